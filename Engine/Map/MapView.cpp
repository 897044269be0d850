// MapView: the view passes the current map runs as far as its components
// exist: the prepare pass counts the view, gives the view direction and
// tells the overlays when the camera moved; the draw list carries the
// props and overlays and the fog. The visibility grids are not built, so the prepare
// pass reports the reflection as not visible (pass flags bit 1 clear): no
// reflection pass runs and no fog is wanted until they are.
#include "Engine/Map/MapView.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/Props.h"

namespace {

constexpr uint32_t kPassOverlays = 1, kPassReflection = 2;
// The map keeps no far distance of its own yet: the props list everything
// their partition reaches.
constexpr float kPropsFar = 21504.0f;

} // namespace

void MapPrepareView(const Vec3& camera, const Vec3& target, float, const Vec3& up, Vec3* direction)
{
    const Vec3 d = {target.x - camera.x, target.y - camera.y, target.z - camera.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (direction)
        *direction = length > 0 ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{};
    MapContext* map = MapGetCurrent();
    if (!map)
        return;
    ++map->viewCounter;
    map->passFlags &= ~kPassReflection;
    const float view[9] = {camera.x, camera.y, camera.z, target.x, target.y, target.z, up.x, up.y, up.z};
    float stored[9];
    std::memcpy(stored, map->camera, sizeof(map->camera));
    std::memcpy(stored + 3, map->lookAt, sizeof(map->lookAt));
    std::memcpy(stored + 6, map->up, sizeof(map->up));
    bool moved = false;
    for (int i = 0; i < 9; ++i)
        moved |= view[i] != stored[i];
    if (moved) {
        MapOverlayMarkDirty();
        std::memcpy(map->camera, view, sizeof(map->camera));
        std::memcpy(map->lookAt, view + 3, sizeof(map->lookAt));
        std::memcpy(map->up, view + 6, sizeof(map->up));
    }
    map->viewFlags |= 1;
    if (map->props)
        PrPrepareView(static_cast<Props*>(map->props), camera, target, kPropsFar);
}

void MapBuildDrawList(TArray<HGrModel>* list, TArray<HGrModel>* second, float frameTime, uint32_t* fogWanted,
                      uint8_t* fogColour)
{
    ED_ASSERT(list);
    ED_ASSERT(!fogWanted || fogColour);
    if (fogWanted)
        *fogWanted = 0;
    MapContext* map = MapGetCurrent();
    if (!list || !map)
        return;
    if (map->props)
        PrUpdateView(static_cast<Props*>(map->props), 0, frameTime, map->viewCounter, list, second);
    if (map->passFlags & kPassOverlays)
        MapOverlayAddToDrawList(list, frameTime);
    if (!(map->passFlags & kPassReflection) || !fogWanted || !fogColour || !map->environment)
        return;
    *fogWanted = 1;
    EnvGetFogColor(static_cast<const EnvContext*>(map->environment), fogColour);
    fogColour[3] = 255;
}
