// Placeholder of the terrain preferences until the terrain's update and
// preference step is built: the values the map's detail settings hand over
// are kept (kind 1: 0-3, initially 2; kind 2, the texture detail: 0-4,
// initially 3) and read back, but no terrain applies them; the first call
// logs once.
#include <atomic>
#include <cstdint>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};
uint32_t g_values[3] = {0, 2, 3};
const uint32_t kMaximum[3] = {0, 3, 4};

void LogOnce()
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Terrain: the terrain preferences are kept but not applied to the terrain yet");
}

} // namespace

uint32_t TrnPrefsGet(uint32_t kind)
{
    ED_ASSERT(kind == 1 || kind == 2);
    LogOnce();
    return kind == 1 || kind == 2 ? g_values[kind] : 0;
}

void TrnPrefsSet(uint32_t kind, uint32_t value)
{
    ED_ASSERT((kind == 1 || kind == 2) && value <= kMaximum[kind < 3 ? kind : 0]);
    LogOnce();
    if ((kind == 1 || kind == 2) && value <= kMaximum[kind])
        g_values[kind] = value;
}
