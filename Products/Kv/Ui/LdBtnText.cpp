// LdFrame: the caption button (LdFrame.h). The front end's button skin gets
// the frame; the caption is the creation parameter's string, set once the
// engine button below the skin exists.
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/LdFrame.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

class CBtnText : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlBtnProc;
        info->baseParam = 0;
        if (info->style != nullptr) *info->style |= UI_CTL_BTN_FRAMED;
    }
    void OnAttach(const uintptr_t* param) { textId = param != nullptr ? uint32_t(*param) : 0; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t, void*, uint32_t*)
    {
        if (record->message == FR_MSG_CREATED && textId != 0) CtlButtonSetText(frame, TextEncodeId(textId));
        return false;
    }

private:
    uint32_t textId = 0;
};

} // namespace

uint32_t UiCtlBtnTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CBtnText>::Proc(record, arg, out);
}
