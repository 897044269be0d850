// Placeholder of the map's altitude and terrain queries until the map's
// queries are built: no altitude is found and no ray hits the terrain; the
// first call logs once.
#include "Engine/Map/MapAltitude.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: altitude and terrain queries are not available yet; nothing is found");
}

} // namespace

uint32_t MapQueryAltitude(const AgPoint*, float* altitude, float, Vec3* normal)
{
    LogOnce();
    if (altitude) *altitude = 0.0f;
    if (normal) *normal = Vec3{0, 0, -1};
    return 0;
}

uint32_t MapIntersectTerrain(const Vec3&, const Vec3&, float*)
{
    LogOnce();
    return 0;
}
