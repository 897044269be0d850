// Placeholders of the screens the login and pre-game frames host until
// they are built. Each logs once. The two login-sequence
// dialogs answer 7 right after their creation, so the login ends as when
// the player declines.
#include "Products/Kv/Ui/UiScreenNeighbours.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<uint32_t> g_logged{0};

void LogOnce(uint32_t bit, const char* name)
{
    if ((g_logged.fetch_or(bit) & bit) == 0) LogMsg(1, "%s: not available yet", name);
}

// Answers 7 from a timer of 0 seconds: the parent then destroys the dialog
// outside its creation.
uint32_t Declining(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t bit, const char* name)
{
    if (record->message == FR_MSG_CREATED) {
        LogOnce(bit, name);
        FrSetTimer(record->frame, 1, 0);
    } else if (record->message == FR_MSG_TIMER && arg != 0 && reinterpret_cast<const FrTimerMsg*>(arg)->id == 1) {
        FrKillTimer(record->frame, 1);
        FrNotifyParent(record->frame, 7, 0, 0);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

// LdStatusIndicatorProc's placeholder is the game view's neighbour
// placeholder (Products/Kv/GameView), shared by both hosts of "DnStat".

uint32_t ActCtlChangeEmailProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return Declining(record, arg, out, 8, "ActCtlChangeEmailProc");
}

uint32_t ActDlgValidationErrorProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return Declining(record, arg, out, 16, "ActDlgValidationErrorProc");
}
