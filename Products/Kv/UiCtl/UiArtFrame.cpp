// UiArtFrame: the front end's art frame procedure (see the header).
#include "Products/Kv/UiCtl/UiArtFrame.h"

uint32_t UiArtProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH: return 0;
    default: return FrCallBaseProc(record, arg, out);
    }
}
