// Placeholder of the map module until it is built: each call logs once that
// maps are not available yet. The download service stores a file as it came
// when its unpacker writes nothing, so both unpackers report success
// without output (a failure would make it fetch such files again for ever).
#include "Engine/Map/Map.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: maps not available yet");
}

} // namespace

uint32_t MapBloat(uint32_t, uint32_t, const void*, Array*, MsProgressCallback, uint32_t)
{
    LogOnce();
    return 1;
}

uint32_t MapBloatTerrainTexture(uint32_t, const void*, Array*)
{
    LogOnce();
    return 1;
}
