// The hero roster as a plain frame for the heads-up tests: the game view's
// windows (the deck builder) create it, and its agent dolls need models the
// kit's graphics fake does not make. It keeps the chosen agent (the own
// character when asked to choose none) and answers it, as the roster does.
// Linked before the libraries, so it stands in for GmPosseRosterProc.
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/CharCliApi.h"

uint32_t GmPosseRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    }
    if (record->message == 65) {
        FrSetUserValue(record->frame, arg != 0 ? uint32_t(arg) : CharCliGetPlayerAgentId());
        return 0;
    }
    if (record->message == 64) {
        if (out != nullptr) *static_cast<uint32_t*>(out) = FrGetUserValue(record->frame);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
