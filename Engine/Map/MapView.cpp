// MapView: the view passes of the current map. The prepare pass steps the
// environment, the shores, the visibility grids, the terrain, props and
// zones for the camera and places the sound listener; the reflection pass
// gathers the models the water mirrors and hands them to the water; the
// draw list collects the components' models and the environment's, drawn
// around the camera in the sun's light zone. The loading screen's preview
// runs the three passes once.
//
// Every call into another component goes through the seams
// (MapViewSeams.cpp).
#include "Engine/Map/MapView.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Engine/Map/EnvSun.h"
#include "Engine/Map/MapContext.h"

namespace {

// Bits of the map's passFlags. The prepare pass sets or clears the reflection bit and the two
// later passes obey it; the overlay bit is only read here, and masked out for the preview.
constexpr uint32_t kPassOverlays = 1, kPassReflection = 2;
// Bits of the map's viewFlags: one says a prepare pass has completed, the other that the settings
// have been applied and need not be again.
constexpr uint32_t kViewPrepared = MAP_VIEW_PREPARED, kViewSettingsApplied = MAP_VIEW_SETTINGS_APPLIED;
// Without an environment the props list everything their partition reaches.
constexpr float kPropsFar = 21504.0f;
// Beyond this distance from the camera the listener stands this far in
// front of the target, toward the camera.
constexpr float kListenerReach = 360.0f;

Vec3 V(const float v[3])
{
    return Vec3{v[0], v[1], v[2]};
}

} // namespace

// The steps run in bit order, on copies, so eye and at may be the inputs themselves. With flags 5,
// plane 0, camera (100, 50, -20) and target (110, 50, 0), the shift gives (0, 0, -20) and (10, 0,
// 0), and the mirror then turns the eye to (0, 0, 20).
void MapViewLookAtPoints(uint32_t flags, const Vec3& camera, const Vec3& target, float plane, Vec3* eye, Vec3* at)
{
    Vec3 e = camera, t = target;
    if (flags & 1) {
        // The target moves before the eye is zeroed, because the shift is the eye's old position;
        // the direction between the two stays the same.
        t.x -= e.x;
        t.y -= e.y;
        e.x = e.y = 0;
    }
    if (flags & 2) {
        t.z -= e.z;
        e.z = 0;
    }
    if (flags & 4) {
        // Equals 2 x plane - z: with the plane at -5, a height of -105 becomes 95, as far below
        // the plane as it was above.
        e.z = plane - (e.z - plane);
        t.z = plane - (t.z - plane);
    }
    *eye = e;
    *at = t;
}

void MapViewLookAt(uint32_t flags, const Vec3& camera, const Vec3& target, const Vec3& up, float plane)
{
    ED_ASSERT(flags != 0);
    Vec3 eye, at;
    MapViewLookAtPoints(flags, camera, target, plane, &eye, &at);
    MapViewSeamsGet()->viewLookAt(eye, at, up);
}

// Must run before the other two passes: it leaves them the reflection bit, the view counter and
// the stored camera, target and up vector.
void MapPrepareView(const Vec3& camera, const Vec3& target, float frameTime, const Vec3& up, Vec3* direction)
{
    const MapViewSeams& s = *MapViewSeamsGet();
    const Vec3 d = {target.x - camera.x, target.y - camera.y, target.z - camera.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A camera standing on its target gives a zero direction instead of a division by zero.
    const Vec3 unit = length > 0 ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{};
    // Written before the map is looked up, so the caller gets its direction even without a map.
    if (direction)
        *direction = unit;
    MapContext* map = MapGetCurrent();
    if (!map)
        return;
    // Props and zones receive this number in both the reflection pass and the draw list, so the
    // two passes after one prepare carry the same value.
    ++map->viewCounter;
    if (map->sounds)
        s.soundTarget(map->sounds, target.x, target.y);
    if (map->environment)
        s.envUpdate(map->environment, map->water, frameTime, target, unit);
    const float waterLevel = s.waterLevel(map->water);
    if (map->shores)
        s.shoreUpdate(map->shores, camera, frameTime, waterLevel);
    // The reflection plane is the environment's water level, stored upward.
    const float plane = map->environment ? -s.envWaterLevel(map->environment) : std::numeric_limits<float>::infinity();
    // Without an environment the plane is plus infinity, which lies below every finite height
    // because z grows downward. A water level of 50 gives a plane at z = -50.
    bool rebuilt = false, reflection = false;
    s.visUpdate(camera.x, camera.y, camera.z, plane, &rebuilt, &reflection);
    if (reflection)
        map->passFlags |= kPassReflection;
    else
        map->passFlags &= ~kPassReflection;
    // Read before the flag is set at the end of this function. On a first prepare, or after the
    // preview has cleared the flag, everything is made visible whatever the visibility update
    // found.
    const bool prepared = map->viewFlags & kViewPrepared;
    if (!prepared)
        s.visAllVisible();
    if (!(map->viewFlags & kViewSettingsApplied)) {
        s.applySettings();
        map->viewFlags |= kViewSettingsApplied;
    }
    // Comes after the environment's update above, so terrain and shores are lit from this frame's
    // state.
    if (map->environment) {
        EnvSunLight light{};
        s.envSunLight(map->environment, &light);
        const Vec3 sun = s.envSunDirection(map->environment);
        if (map->terrain)
            s.terrainLight(map->terrain, light, sun);
        if (map->shores)
            s.shoreLight(map->shores, light, sun);
    }
    // The last argument is 0 only when an earlier prepare exists and the visibility was rebuilt
    // this time; in the other cases it is 1.
    if (map->terrain)
        s.terrainFrame(map->terrain, camera, target, prepared && rebuilt ? 0 : 1);
    if (map->props)
        s.propsPrepare(map->props, camera, target, map->environment ? s.envFogEnd(map->environment) : kPropsFar);
    if (map->zones)
        s.zonesView(map->zones, camera, target);
    // The listener: the camera while the views are frozen or the target is
    // near, else a point in front of the target toward the camera.
    Vec3 listener = camera;
    // With the camera at the origin and the target at (1000, 0, 0) the listener stands at (640, 0,
    // 0). At a length of exactly 360 both rules give the camera's place, so the listener does not
    // jump at the limit.
    if (!map->viewsFrozen && length > kListenerReach)
        listener = Vec3{target.x - kListenerReach * unit.x, target.y - kListenerReach * unit.y,
                        target.z - kListenerReach * unit.z};
    s.listener(listener, unit);
    s.soundUpdate();
    const float view[9] = {camera.x, camera.y, camera.z, target.x, target.y, target.z, up.x, up.y, up.z};
    float stored[9];
    // Laid out like view: three floats each for camera, target and up vector. The comparison is
    // exact, so the smallest change counts as a move.
    std::memcpy(stored, map->camera, sizeof(map->camera));
    std::memcpy(stored + 3, map->lookAt, sizeof(map->lookAt));
    std::memcpy(stored + 6, map->up, sizeof(map->up));
    bool moved = false;
    for (int i = 0; i < 9; ++i)
        moved |= view[i] != stored[i];
    // The later passes take their view from these stored values, not from parameters. Overlays are
    // marked dirty only on a change, so a still camera does not cause it.
    if (moved) {
        s.overlaysDirty();
        std::memcpy(map->camera, view, sizeof(map->camera));
        std::memcpy(map->lookAt, view + 3, sizeof(map->lookAt));
        std::memcpy(map->up, view + 6, sizeof(map->up));
    }
    map->viewFlags |= kViewPrepared;
    if (MapGetDetailSetting(0) == 1)
        s.visDebugBuild();
}

// Needs a prepare pass first, whose reflection bit and stored view it uses. Between viewPush and
// viewPop there must be no return, or the view stack stays one level too deep.
void MapUpdateViewModels(uint32_t extraCount, const HGrModel* extra, float frameTime)
{
    const MapViewSeams& s = *MapViewSeamsGet();
    MapContext* map = MapGetCurrent();
    if (!map || !(map->passFlags & kPassReflection) || !map->environment)
        return;
    if (!s.envReflection(map->environment))
        return;
    // What the water mirrors: bit 0 the extra models, bit 1 props and
    // zones, bit 2 the terrain.
    const uint32_t f = s.envWaterFlags(map->environment);
    // The mirror plane is the water's own level, not the environment's level that the prepare pass
    // gives to the visibility update.
    const float w = s.waterLevel(map->water);
    // A fixed up vector replaces the stored one; as z grows downward, it points away from the
    // ground.
    const Vec3 camera = V(map->camera), target = V(map->lookAt), down = {0, 0, -1};
    s.viewPush();
    MapViewLookAt(4, camera, target, down, w);
    // MapViewLookAt only loads the transform, so the mirrored points are computed again to give
    // the model layer the same eye and direction.
    Vec3 eye, at;
    MapViewLookAtPoints(4, camera, target, w, &eye, &at);
    const Vec3 d = {at.x - eye.x, at.y - eye.y, at.z - eye.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    s.modelView(eye, length > 0 ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{});
    // This list belongs to the map and the preview builds its draw list in it too, so each user
    // must find it empty and leave it empty.
    TArray<HGrModel>& scratch = map->modelScratch;
    ED_ASSERT(scratch.Empty());
    scratch.Shrink(0);
    // At 0 only the environment's models are mirrored; 1 adds the terrain if its bit is set; 2
    // adds extras, props and zones by their bits; 3 takes all of them whatever the bits say.
    const uint32_t r = MapGetDetailSetting(1);
    if (r >= 2) {
        if (extraCount && extra && ((f & 1) || r == 3))
            scratch.Append(extra, extraCount);
        if ((f & 2) || r == 3) {
            if (map->props)
                s.propsModels(map->props, 1, frameTime, map->viewCounter, &scratch, nullptr);
            if (map->zones)
                s.zonesModels(map->zones, 1, frameTime, map->viewCounter, s.envWind(map->environment), &scratch);
        }
    }
    if (((r >= 1 && (f & 4)) || r == 3) && map->terrain)
        s.terrainModels(map->terrain, 1, &scratch);
    if (map->occluders)
        s.occluderView(map->occluders, camera);
    // Must come before the next look-at: the map's models belong to the mirrored view at the
    // camera's real place, the environment's to the one with the eye at x = y = 0.
    s.attachView(scratch.Count(), scratch.Data());
    MapViewLookAt(5, camera, target, down, w);
    // An index, not a pointer, marks where the environment's models begin, because adding to the
    // list can move its storage.
    const uint32_t first = scratch.Count();
    s.envModels(map->environment, camera, &scratch);
    s.attachView(scratch.Count() - first, scratch.Data() + first);
    s.waterReflect(map->water, scratch.Count(), scratch.Data());
    scratch.Shrink(0);
    s.viewPop();
}

// Uses the view the prepare pass stored. Models are appended, so whatever list already holds is
// kept and attached to the view along with them.
void MapBuildDrawList(TArray<HGrModel>* list, TArray<HGrModel>* second, float frameTime, uint32_t* fogWanted,
                      uint8_t* fogColour)
{
    const MapViewSeams& s = *MapViewSeamsGet();
    ED_ASSERT(list);
    ED_ASSERT(!fogWanted || fogColour);
    // Cleared ahead of the early returns; fogColour is left untouched unless fogWanted ends up 1.
    if (fogWanted)
        *fogWanted = 0;
    MapContext* map = MapGetCurrent();
    if (!list || !map)
        return;
    const float wind = map->environment ? s.envWind(map->environment) : 0.0f;
    if (map->props)
        s.propsModels(map->props, 0, frameTime, map->viewCounter, list, second);
    if (map->zones)
        s.zonesModels(map->zones, 0, frameTime, map->viewCounter, wind, list);
    if (map->passFlags & kPassOverlays)
        s.overlayModels(list, frameTime);
    if (map->terrain)
        s.terrainModels(map->terrain, 0, list);
    if ((map->passFlags & kPassReflection) && map->shores)
        s.shoreModels(map->shores, list);
    const bool debug = MapGetDetailSetting(0) == 1;
    if (debug)
        s.visDebugModels(0, list);
    if (map->pathMaps)
        if (HGrModel debug = s.pathDebugModel(map->pathMaps))
            list->Add(debug);
    const Vec3 camera = V(map->camera), target = V(map->lookAt), up = V(map->up);
    if (map->occluders) {
        s.occluderModels(map->occluders, list);
        s.occluderView(map->occluders, camera);
    }
    // Done while the map's normal view is still loaded, before the camera-centred one replaces it
    // below.
    s.attachView(list->Count(), list->Data());
    if (second)
        s.attachView(second->Count(), second->Data());
    // The environment's models (and the water's) are drawn around the
    // camera, in the sun's light zone.
    s.viewPush();
    // Flag 1 drops only x and y and keeps the eye's height; the plane is not used without bit 2.
    MapViewLookAt(1, camera, target, up, 0);
    const uint32_t first = list->Count();
    if (map->environment)
        s.envModels(map->environment, camera, list);
    if (map->passFlags & kPassReflection)
        s.waterModels(map->water, list);
    // Limits the second attachment and the sun's zone to the environment's and water's models;
    // those before first keep what they have.
    const uint32_t added = list->Count() - first;
    s.attachView(added, list->Data() + first);
    // The sun's zone is current only while these models are assigned to it; the default is put
    // back for whatever follows.
    s.lightZone(2);
    s.setLightZone(added, list->Data() + first);
    s.lightZone(0);
    s.viewPop();
    if (debug)
        s.visDebugModels(1, list);
    // Fog is reported only when the reflection bit is set and there is an environment.
    if (!(map->passFlags & kPassReflection) || !fogWanted || !fogColour || !map->environment)
        return;
    *fogWanted = 1;
    s.envFogColour(map->environment, fogColour);
    // The environment writes three bytes only, so the fourth, the alpha, is set here.
    fogColour[3] = 255;
}

void MapRenderPreview(const Vec3& camera, const Vec3& target, const Vec3& up, HGrTexture renderTarget)
{
    const MapViewSeams& s = *MapViewSeamsGet();
    MapContext* map = MapGetCurrent();
    if (!map)
        return;
    // Makes the next prepare count as a first one, with everything visible and the terrain's last
    // argument 1.
    map->viewFlags &= ~kViewPrepared;
    // Saved before the prepare pass, which overwrites the stored view with the preview's.
    const Vec3 savedCamera = V(map->camera), savedTarget = V(map->lookAt), savedUp = V(map->up);
    ED_ASSERT(map->modelScratch.Empty());
    map->modelScratch.Shrink(0);
    Vec3 direction;
    MapPrepareView(camera, target, 0, up, &direction);
    s.deferUpdates(1);
    s.deferTextures(1);
    // Leaves modelScratch empty again, which lets the draw list below be built in the same array.
    MapUpdateViewModels(0, nullptr, 0);
    s.modelView(camera, direction);
    // Saved after the prepare pass, so the restored flags include the reflection bit it has just
    // decided.
    const uint32_t flags = map->passFlags;
    map->passFlags &= ~kPassOverlays;
    uint32_t fogWanted = 0;
    // Opaque black unless the draw list fills in a fog colour; a render target is cleared to it
    // either way.
    uint8_t fog[4] = {0, 0, 0, 255};
    MapBuildDrawList(&map->modelScratch, nullptr, 0, &fogWanted, fog);
    map->passFlags = flags;
    s.deferUpdates(0);
    s.deferTextures(0);
    if (renderTarget)
        s.renderTo(renderTarget, fog, map->modelScratch.Count(), map->modelScratch.Data());
    else
        s.postRender(map->modelScratch.Count(), map->modelScratch.Data(), fogWanted, fog);
    map->modelScratch.Shrink(0);
    // Cleared once more so the closing prepare does not rely on visibility worked out for the
    // preview's camera.
    map->viewFlags &= ~kViewPrepared;
    // Restored before the prepare, which then sees no movement and does not mark the overlays
    // dirty a second time.
    std::memcpy(map->camera, &savedCamera, sizeof(map->camera));
    std::memcpy(map->lookAt, &savedTarget, sizeof(map->lookAt));
    std::memcpy(map->up, &savedUp, sizeof(map->up));
    MapPrepareView(savedCamera, savedTarget, 0, savedUp, nullptr);
}
