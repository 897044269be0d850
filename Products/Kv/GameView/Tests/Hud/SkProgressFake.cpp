// The skill progress control's recording fake (see SkProgressFake.h).
#include "Products/Kv/GameView/Tests/Hud/SkProgressFake.h"

#include <map>

#include "Products/Kv/GameView/GmCtlSkProgress.h"

// Keeps one process-wide list of the messages sent to the bars: the control's proc appends to it
// and answers the skill query from it. Callers get the list by reference, and nothing here empties
// it between tests.
std::vector<SkProgressMsg>& SkProgressMsgs()
{
    static std::vector<SkProgressMsg> msgs;
    return msgs;
}

uint32_t GmCtlSkProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const uint32_t m = record->message;
    if (m < GMCTL_SKPROG_MSG_COMPLETED || m > GMCTL_SKPROG_MSG_TIME) return FrCallBaseProc(record, arg, out);
    const int32_t bar = FrGetChildId(record->frame);
    if (m == GMCTL_SKPROG_MSG_COMPLETED || m == GMCTL_SKPROG_MSG_FULL || m == GMCTL_SKPROG_MSG_INTERRUPTED ||
        m == GMCTL_SKPROG_MSG_SKILL)
        SkProgressMsgs().push_back({bar, m, double(arg)});
    // The float is read during the call, so the entry does not depend on the sender's memory
    // afterwards.
    if (m == GMCTL_SKPROG_MSG_TIME && arg != 0)
        SkProgressMsgs().push_back({bar, m, double(*reinterpret_cast<const float*>(arg))});
    // Message 67: the bar's skill (the last one sent to it).
    if (m == 67 && out != nullptr) {
        // Searching backwards finds the newest skill: after 5 and then 8 for this bar, the answer
        // is 8. With none recorded, *out stays untouched.
        for (auto it = SkProgressMsgs().rbegin(); it != SkProgressMsgs().rend(); ++it)
            if (it->bar == bar && it->message == GMCTL_SKPROG_MSG_SKILL) {
                *static_cast<uint32_t*>(out) = uint32_t(it->value);
                break;
            }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
