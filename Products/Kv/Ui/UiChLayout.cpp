// UiChLayout: the character screens' shared layout and button.
#include "Products/Kv/Ui/UiChLayout.h"

#include "Engine/Controls/CtlBtn.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

// Layout and measure go through the same Arrange, told apart by a null or real total, so a derived
// control describes its children once and the two passes cannot drift apart.
void UiChArranged::OnClientSize(uintptr_t arg)
{
    const auto* msg = reinterpret_cast<const FrClientSizeMsg*>(arg);
    if (msg == nullptr || msg->width == 0 || msg->height == 0) return;
    float rect[4] = {0, 0, msg->width, msg->height};
    Arrange(rect, nullptr);
}

// The rect here is only scratch space for Arrange; the result is what gathers in total from zero,
// which Measured then turns into the size.
void UiChArranged::OnMeasure(uintptr_t arg)
{
    const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (msg == nullptr || msg->size == nullptr) return;
    float rect[4] = {0, 0, MeasureWidth(msg->width), msg->height};
    float total[2] = {0, 0};
    Arrange(rect, total);
    Measured(total, msg->size);
}

HFrame UiChOpenPrompt(HFrame parent, int32_t childId, FrProc proc, const char16_t* name)
{
    const HFrame prompt = FrCreate(parent, 48, childId, proc, reinterpret_cast<uintptr_t>(name), nullptr);
    // Adding the dialog can end the prompt too, so its validity is tested again before it is
    // returned.
    if (FrIsValid(prompt) != 0) FrAddProc(prompt, UiCtlDlgProc, 0);
    return FrIsValid(prompt) != 0 ? prompt : 0;
}

HFrame UiChButton(HFrame parent, uint32_t style, int32_t id, uint32_t caption)
{
    const HFrame b = FrCreate(parent, style, id, UiCtlBtnProc, 0, nullptr);
    if (FrIsValid(b) != 0) CtlButtonSetText(b, TextEncodeId(caption));
    return b;
}
