// UiCtlUrl: the web link text (UiCtlPanel.h).
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

// Index: link id, caption string id.
constexpr UiCtlUrlLink kLinks[UI_CTL_URL_COUNT] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

void AssertIndex(uintptr_t index, const char* what)
{
    ED_ASSERT_MSG(index < UI_CTL_URL_COUNT, what);
}

} // namespace

const UiCtlUrlLink& UiCtlUrlGetLink(uint32_t index)
{
    AssertIndex(index, "UiCtlUrl: link index above 25");
    return kLinks[index];
}

namespace {

class CUrl : public CtlInstanceOps {
public:
    // The engine text button is created with the index's caption.
    static void ClassInfo(FrClassInfo* info)
    {
        // The creation parameter is the table index itself, so it is checked before the caption
        // lookup below uses it as a subscript.
        AssertIndex(info->param, "UiCtlUrl: link index above 25");
        info->base = CtlTextBtnProc;
        // The base button receives its caption as an encoded string id. For index 11 the row is
        // {4, 12}: the button shows string 12 and a click opens link 4.
        info->baseParam = reinterpret_cast<uintptr_t>(TextEncodeId(kLinks[info->param].captionId));
    }
    // Keeps the index for later clicks; without a parameter the control stands on row 0.
    void OnAttach(const uintptr_t* param) { index = param != nullptr ? *param : 0; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case UI_CTL_URL_MSG_SET:
            // The new index is checked before it is used or stored. Caption and index then change
            // together, so that a click opens the link belonging to the caption on display.
            AssertIndex(arg, "UiCtlUrl: link index above 25");
            CtlTextBtnSetText(frame, TextEncodeId(kLinks[arg].captionId));
            index = arg;
            return true;
        case FR_MSG_OWN_NOTIFY:
            // The button's own notification carries no link, so the stored index supplies it. The
            // result is false even after opening the link, the same as for a message this class
            // does not handle.
            if (const auto* const notify = reinterpret_cast<const FrNotifyRecord*>(arg);
                notify != nullptr && notify->code == FR_NOTIFY_CONTROL) {
                AssertIndex(index, "UiCtlUrl: link index above 25");
                UiOpenUrl(kLinks[index].linkId);
            }
            return false;
        default:
            return false;
        }
    }

private:
    uintptr_t index = 0;
};

} // namespace

uint32_t UiCtlUrlProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CUrl>::Proc(record, arg, out);
}
