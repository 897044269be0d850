// AgTimerApi: the server clock and the server timer queue as other modules
// use them (the character module queues its own records there).
#include "Engine/Agent/AgTimer.h"

#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AgInt.h"

namespace {

std::atomic<bool> g_logged{false};

// Without a manager in the context there is no queue: nothing is scheduled.
CAgentMgr* Mgr(const char* name)
{
    CAgentMgr* mgr = AgMgrGet();
    if (!mgr && !g_logged.exchange(true))
        LogMsg(LOG_LEVEL_ERROR, "Ag: no agent manager in this context; %s and the other timer calls do nothing", name);
    return mgr;
}

} // namespace

uint32_t AgGetServerTime()
{
    CAgentMgr* mgr = Mgr("AgGetServerTime");
    return mgr ? mgr->tables[0].queue.clock : 0;
}

void AgTimerScheduleServer(AgTimerLink* link, uint32_t dueTime)
{
    CAgentMgr* mgr = Mgr("AgTimerScheduleServer");
    if (!mgr) return;
    AgTimerQueue* queue = &mgr->tables[0].queue;
    // Due times come from the server's clock, which the server may set back
    // under an armed record: a time already passed is due now.
    if (static_cast<int32_t>(dueTime - queue->clock) < 0) dueTime = queue->clock;
    AgTimerQueueSchedule(queue, link, dueTime);
}

void AgTimerUnschedule(AgTimerLink* link)
{
    AgTimerQueueRemove(link);
}
