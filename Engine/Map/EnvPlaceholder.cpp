// Placeholder of the zones' hand-over of the environment until the path
// chunk hands its data over: the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Map/Env.h"

namespace {

std::atomic<bool> g_logged{false};

void Once()
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Map: the zones take no environment yet");
}

} // namespace

void ZnSetEnvironment(void*, EnvContext*) { Once(); }
