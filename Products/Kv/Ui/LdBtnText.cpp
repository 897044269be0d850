// LdFrame: the caption button (LdFrame.h). The front end's button skin gets
// the frame; the caption is the creation parameter's string, set once the
// engine button below the skin exists.
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/LdFrame.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

uint32_t UiCtlBtnTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO: return CtlClassInfo(arg, UiCtlBtnProc, 0, UI_CTL_BTN_FRAMED);
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return 0;
    case FR_MSG_ATTACH:
        // The slot's private word keeps the string id.
        if (record->param != nullptr && arg != 0) *record->param = *reinterpret_cast<const uintptr_t*>(arg);
        return 0;
    case FR_MSG_CREATED:
        if (record->param != nullptr && *record->param != 0)
            CtlButtonSetText(record->frame, TextEncodeId(uint32_t(*record->param)));
        break;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
