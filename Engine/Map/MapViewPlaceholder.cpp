// Placeholder of the map's view passes until they are built: the first
// call logs once; nothing is prepared, the direction is the camera's unit
// direction to the target, nothing is drawn and no fog is wanted.
#include "Engine/Map/MapView.h"

#include <atomic>
#include <cmath>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: view passes are not available yet; the map is not drawn");
}

} // namespace

void MapPrepareView(const Vec3& camera, const Vec3& target, float, const Vec3&, Vec3* direction)
{
    LogOnce();
    const Vec3 d = {target.x - camera.x, target.y - camera.y, target.z - camera.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (direction != nullptr) *direction = length > 0 ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{};
}

void MapUpdateViewModels(uint32_t, const HGrModel*, float) { LogOnce(); }

void MapBuildDrawList(TArray<HGrModel>*, TArray<HGrModel>*, float, uint32_t* fogWanted, uint8_t* fogColour)
{
    LogOnce();
    if (fogWanted != nullptr) *fogWanted = 0;
    if (fogColour != nullptr) fogColour[0] = fogColour[1] = fogColour[2] = fogColour[3] = 0;
}
