// MapView: the view passes the current map runs as far as its components
// exist: the prepare pass counts the view, gives the view direction, steps
// the environment for the view target, places the sound listener and tells
// the overlays when the camera moved, and moves the ground cover's windows
// with the view target; the draw list carries the props, the ground
// cover's visible instances, the overlays, the environment's clouds, sky and fireworks (drawn around the
// camera in the sky's light zone) and the fog. The visibility grids are not
// built, so the prepare pass reports the reflection as not visible (pass
// flags bit 1 clear): no reflection pass runs and no fog is wanted until
// they are.
#include "Engine/Map/MapView.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvGr.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapSnd.h"
#include "Engine/Map/Occluders.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/Zones.h"
#include "Engine/Sound/Snd.h"

// The engine's culling, bound weakly as the environment binds the engine.
extern decltype(GrTransSetOccluders) GrTransSetOccluders __attribute__((weak));

namespace {

constexpr uint32_t kPassOverlays = 1, kPassReflection = 2;
// The map keeps no far distance of its own yet: the props list everything
// their partition reaches.
constexpr float kPropsFar = 21504.0f;
// Beyond this distance from the camera the listener stands this far in
// front of the target, toward the camera.
constexpr float kListenerReach = 360.0f;

// The view level the sky, clouds and fireworks are drawn from: the eye at
// x = y = 0 and the target moved by the same horizontal offset (the
// environment's models are centred on the world's origin).
void MapPushSkyView(const Vec3& camera, const Vec3& target, const Vec3& up)
{
    GrTransPush(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, Vec3{0, 0, camera.z}, Vec3{target.x - camera.x, target.y - camera.y, target.z}, up);
}

bool MapHasSkyView()
{
    return GrTransPush && GrTransPop && GrTransIdentity && GrTransLookAt && GrModelsAttachView &&
           GrModelsSetCurrentLightZone;
}

} // namespace

void MapPrepareView(const Vec3& camera, const Vec3& target, float frameTime, const Vec3& up, Vec3* direction)
{
    const Vec3 d = {target.x - camera.x, target.y - camera.y, target.z - camera.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const Vec3 unit = length > 0 ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{};
    if (direction)
        *direction = unit;
    MapContext* map = MapGetCurrent();
    if (!map)
        return;
    ++map->viewCounter;
    // The ambient sound sources follow the view target on the ground plane.
    MapSndUpdate(static_cast<MapSndData*>(map->sounds), target.x, target.y);
    if (map->environment)
        EnvUpdate(static_cast<EnvContext*>(map->environment), nullptr, frameTime, target, unit);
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
    // The ground cover's windows follow the view target.
    if (map->zones) {
        const float focus[3] = {target.x, target.y, target.z}, eye[3] = {camera.x, camera.y, camera.z};
        ZnUpdateView(static_cast<Zones*>(map->zones), focus, eye);
    }
    // The listener: the camera while the views are frozen or the target is
    // near, else a point in front of the target toward the camera.
    Vec3 listener = camera;
    if (!map->viewsFrozen && length > kListenerReach)
        listener = Vec3{target.x - kListenerReach * unit.x, target.y - kListenerReach * unit.y,
                        target.z - kListenerReach * unit.z};
    SndSetListener(&listener, &unit);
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
    // The occluders near the camera, as quadrilaterals for the culling; the
    // engine is told only while there are some, or to clear the last ones.
    if (map->occluders && GrTransSetOccluders) {
        static uint32_t s_sent = 0;
        std::vector<Vec3> quads;
        uint32_t count = 0;
        OccludersQueryNear(static_cast<OccluderSet*>(map->occluders),
                           Vec3{map->camera[0], map->camera[1], map->camera[2]}, &quads, &count);
        if (count > 0 || s_sent > 0)
            GrTransSetOccluders(count, quads.data());
        s_sent = count;
    }
    // The ground cover's visible instances, swaying with the wind.
    if (map->zones) {
        const float wind = map->environment ? EnvGetWindStrength(static_cast<const EnvContext*>(map->environment)) : 0.0f;
        ZnCollectModels(static_cast<Zones*>(map->zones), 0, frameTime, wind, int32_t(map->viewCounter), list);
    }
    if (map->passFlags & kPassOverlays)
        MapOverlayAddToDrawList(list, frameTime);
    if (map->environment) {
        const Vec3 camera = {map->camera[0], map->camera[1], map->camera[2]};
        const Vec3 target = {map->lookAt[0], map->lookAt[1], map->lookAt[2]};
        const Vec3 up = {map->up[0], map->up[1], map->up[2]};
        auto* env = static_cast<EnvContext*>(map->environment);
        const uint32_t first = list->Count();
        EnvAddDrawModels(env, camera, list);
        const uint32_t added = list->Count() - first;
        if (added > 0 && MapHasSkyView()) {
            MapPushSkyView(camera, target, up);
            GrModelsAttachView(added, list->Data() + first);
            EnvSelectLightZone(2);
            GrModelsSetCurrentLightZone(added, list->Data() + first);
            EnvSelectLightZone(0);
            GrTransPop(GR_STACK_VIEW, 1);
        }
    }
    if (!(map->passFlags & kPassReflection) || !fogWanted || !fogColour || !map->environment)
        return;
    *fogWanted = 1;
    EnvGetFogColor(static_cast<const EnvContext*>(map->environment), fogColour);
    fogColour[3] = 255;
}
