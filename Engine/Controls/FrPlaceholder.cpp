// Placeholder of the key map until keyboard focus and the key map are built:
// logs once; no frame has key registrations to follow a key map.
#include "Engine/Controls/Fr.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

void FrKeyMapSet(uint32_t, const uint32_t*)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Fr: key map not available yet");
}
