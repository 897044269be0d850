// Placeholder of the agents' server clock and timer queue until the agent
// system is built: the server time stays 0 and nothing is queued, so no timer
// element ever fires. The first call logs once. The three calls are in this
// one unit: a program links either all of them or a complete replacement
// (the tests' fake with a real heap and a settable clock).
#include "Engine/Agent/AgTimer.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Ag: server timer queue not available yet; %s and the other timer calls do nothing", name);
}

} // namespace

uint32_t AgGetServerTime()
{
    Once("AgGetServerTime");
    return 0;
}

void AgTimerScheduleServer(AgTimerLink*, uint32_t) { Once("AgTimerScheduleServer"); }

void AgTimerUnschedule(AgTimerLink*) { Once("AgTimerUnschedule"); }
