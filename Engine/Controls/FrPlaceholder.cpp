// Placeholder of the frame framework's calls until it is built: logs once;
// with no frames there is nobody to receive a message or a key map.
#include "Engine/Controls/Fr.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Fr: frame framework not available yet");
}

} // namespace

void FrBroadcastMsg(uint32_t, const void*, void*) { LogOnce(); }

void FrKeyMapSet(uint32_t, const uint32_t*) { LogOnce(); }
