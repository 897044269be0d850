// MapViewSeams: the view passes' calls into the map's components, the
// graphics engine, the model layer and the sound system, as the program
// makes them. The graphics engine and the model layer are bound weakly, as
// the environment binds them (EnvGr.h): a program without them draws
// nothing.
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvGr.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapSnd.h"
#include "Engine/Map/MapView.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Occluders.h"
#include "Engine/Map/PathDebug.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/Shr.h"
#include "Engine/Map/Zones.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnMat.h"

// An unlinked weak function has a null address, so each of these must be tested before it is
// called. Taking the type with decltype keeps the declaration in step with its header.
extern decltype(GrDeviceApplySettings) GrDeviceApplySettings __attribute__((weak));
extern decltype(GrTransSetOccluders) GrTransSetOccluders __attribute__((weak));
extern decltype(GrDeviceSetRenderTarget) GrDeviceSetRenderTarget __attribute__((weak));
extern decltype(GrDeviceClear) GrDeviceClear __attribute__((weak));
extern decltype(GrDeviceRender) GrDeviceRender __attribute__((weak));
extern decltype(GrDeviceFlush) GrDeviceFlush __attribute__((weak));
extern decltype(PostProcRender) PostProcRender __attribute__((weak));
extern decltype(ModelSetView) ModelSetView __attribute__((weak));
extern decltype(ModelDeferUpdates) ModelDeferUpdates __attribute__((weak));
extern decltype(ModelDeferTextureLoads) ModelDeferTextureLoads __attribute__((weak));
// The sound system's frame step and listener are bound weakly too: programs that script
// the listener (the map's tests) do not link the sound system.
extern decltype(SndUpdate) SndUpdate __attribute__((weak));
extern decltype(SndSetListener) SndSetListener __attribute__((weak));

namespace {

// Push, pop and look-at must all name this same stack, or the passes would restore a different one
// from the one they changed.
constexpr uint32_t kViewStack = GR_STACK_VIEW;

// The seams carry components as untyped pointers, so MapView.h needs none of their headers. The
// cast must name the type the map context really holds, as the compiler cannot check it.
void SoundTarget(void* sounds, float x, float y)
{
    MapSndUpdate(static_cast<MapSndData*>(sounds), x, y);
}
void SoundEnable(void* sounds, bool second, bool first)
{
    MapSndEnable(static_cast<MapSndData*>(sounds), second, first);
}
void Listener(const Vec3& position, const Vec3& facing)
{
    if (SndSetListener)
        SndSetListener(&position, &facing);
}
void SoundStep()
{
    if (SndUpdate)
        SndUpdate();
}
EnvContext* Env(void* env)
{
    return static_cast<EnvContext*>(env);
}
void EnvStep(void* env, void* water, float t, const Vec3& target, const Vec3& direction)
{
    EnvUpdate(Env(env), static_cast<EnvWater*>(water), t, target, direction);
}
float EnvLevel(void* env)
{
    return EnvGetWaterLevel(Env(env));
}
void EnvSun(void* env, EnvSunLight* out)
{
    EnvGetSunLight(Env(env), 0, out);
}
Vec3 EnvSunDir(void* env)
{
    return EnvGetSunDirection(Env(env));
}
float EnvFogEnd(void* env)
{
    return EnvGetFogEnd(Env(env));
}
uint32_t EnvReflection(void* env)
{
    return EnvGetWaterReflection(Env(env));
}
uint32_t EnvWaterFlags(void* env)
{
    // Keeps the three bits the reflection pass tests: flags of 29 give 5, the extra models and the
    // terrain.
    return Env(env)->effective.water.flags & 7u;
}
float EnvWind(void* env)
{
    return EnvGetWindStrength(Env(env));
}
void EnvModels(void* env, const Vec3& camera, TArray<HGrModel>* list)
{
    EnvAddDrawModels(Env(env), camera, list);
}
void EnvFog(void* env, uint8_t colour[3])
{
    EnvGetFogColor(Env(env), colour);
}
float WaterLevel(void* water)
{
    return MapWaterHeight(static_cast<const EnvWater*>(water));
}
// The water is drawn in the sky's view, around the viewer: its layers are
// laid from the camera's place on the map.
void WaterModels(void* water, TArray<HGrModel>* list)
{
    // The seam passes no camera, so the place comes from the view the prepare pass stored; without
    // a map it is (0, 0).
    const MapContext* map = MapGetCurrent();
    MapWaterAddDrawModels(static_cast<EnvWater*>(water), list, map ? map->camera[0] : 0.0f,
                          map ? map->camera[1] : 0.0f);
}
void WaterReflect(void* water, uint32_t count, const HGrModel* models)
{
    MapWaterReflect(static_cast<EnvWater*>(water), count, models);
}
// The shores' cell window follows the camera; their waves advance and sit
// at the water level.
void ShoreUpdate(void* shores, const Vec3& camera, float frameTime, float waterLevel)
{
    ShrUpdate(static_cast<ShrMap*>(shores), camera.x, camera.y, frameTime, waterLevel);
}
void ShoreLight(void* shores, const EnvSunLight& light, const Vec3& direction)
{
    // Direction goes first here and the colours keep their byte order, unlike the terrain's light
    // below.
    const float d[3] = {direction.x, direction.y, direction.z};
    ShrSetLight(static_cast<ShrMap*>(shores), d, light.colour, light.intensity, light.colour2, light.intensity2);
}
void ShoreModels(void* shores, TArray<HGrModel>* list)
{
    ShrAddDrawModels(static_cast<ShrMap*>(shores), list);
}
void TerrainLight(ITerrain*, const EnvSunLight& light, const Vec3& direction)
{
    // The terrain takes the first and third colour bytes swapped: {10, 20, 30} is handed over as
    // {30, 20, 10}. The constants are set without naming a terrain, so the parameter is unused.
    const uint8_t sun[3] = {light.colour[2], light.colour[1], light.colour[0]};
    const uint8_t ambient[3] = {light.colour2[2], light.colour2[1], light.colour2[0]};
    const float d[3] = {direction.x, direction.y, direction.z};
    TrnTexSetLightConstants(sun, light.intensity, ambient, light.intensity2, d);
}
void TerrainFrame(ITerrain* terrain, const Vec3& camera, const Vec3& target, uint32_t full)
{
    const float c[3] = {camera.x, camera.y, camera.z};
    // The target is handed over as raw 32-bit words. Copying the bytes keeps the float's bits, so
    // 1.0 arrives as 0x3F800000; a numeric conversion would give 1 and lose the fraction of other
    // values.
    uint32_t view[3];
    std::memcpy(view, &target, sizeof(view));
    TrnUpdateFrame(terrain, c, view, full);
}
void TerrainModels(ITerrain* terrain, uint32_t mode, TArray<HGrModel>* list)
{
    TrnUpdateCollectModels(terrain, mode, list);
}
void TerrainSwitch(ITerrain* terrain, uint32_t stop)
{
    // Turns the sense round: freezing passes 1 to stop, which disables the terrain's update.
    TrnUpdateEnable(terrain, stop ? 0 : 1);
}
void TerrainRefresh(ITerrain* terrain)
{
    TrnUpdateReview(terrain);
}
void PropsPrepare(void* props, const Vec3& camera, const Vec3& target, float far)
{
    PrPrepareView(static_cast<Props*>(props), camera, target, far);
}
void PropsModels(void* props, uint32_t mode, float t, uint32_t frame, TArray<HGrModel>* list,
                 TArray<HGrModel>* second)
{
    PrUpdateView(static_cast<Props*>(props), mode, t, frame, list, second);
}
void PropsSwitch(void* props, uint32_t on)
{
    PrEnableFading(static_cast<Props*>(props), on);
}
void ZonesView(void* zones, const Vec3& camera, const Vec3& target)
{
    // ZnUpdateView takes the target first and the eye second, the reverse of the seam's order;
    // both are float arrays, so a mix-up would compile.
    const float focus[3] = {target.x, target.y, target.z}, eye[3] = {camera.x, camera.y, camera.z};
    ZnUpdateView(static_cast<Zones*>(zones), focus, eye);
}
// The ground cover's visible instances (pass 0 the view, 1 the
// reflection), swaying with the wind.
void ZonesModels(void* zones, uint32_t mode, float t, uint32_t frame, float wind, TArray<HGrModel>* list)
{
    // The order changes on the way: time, wind, then the frame number as a signed value.
    ZnCollectModels(static_cast<Zones*>(zones), mode, t, wind, int32_t(frame), list);
}
void ZonesSwitch(void* zones, uint32_t on)
{
    ZnSetHold(static_cast<Zones*>(zones), on);
}
// The occluders near the camera, as quadrilaterals for the engine's
// culling; the engine is told only while there are some, or once to clear
// the last ones.
void OccluderView(void* occluders, const Vec3& camera)
{
    if (!GrTransSetOccluders)
        return;
    // Kept between calls and shared by all occluder sets. For counts of 2, 0 and 0 the engine is
    // called twice: with the 2, then once with 0 to drop them; the third call sends nothing.
    static uint32_t s_sent = 0;
    std::vector<Vec3> quads;
    uint32_t count = 0;
    OccludersQueryNear(static_cast<OccluderSet*>(occluders), camera, &quads, &count);
    if (count > 0 || s_sent > 0)
        GrTransSetOccluders(count, quads.data());
    s_sent = count;
}
// Occluders serve only the culling above and put nothing in the draw list, but the table still
// needs a function here because the draw pass calls it untested.
void OccluderModels(void*, TArray<HGrModel>*) {}
// The path maps' debug model while it is shown, else none.
HGrModel PathDebugModel(void* pathMaps)
{
    // A temporary list collects the drawing; the seam returns a single handle, so only its first
    // model is passed on.
    TArray<HGrModel> one;
    PathDebugDraw(static_cast<const PathFinder*>(pathMaps), &one);
    return one.Count() != 0 ? one.Data()[0] : nullptr;
}
void OverlaysDirty()
{
    MapOverlayMarkDirty();
}
void OverlayModels(TArray<HGrModel>* list, float t)
{
    MapOverlayAddToDrawList(list, t);
}
bool HasStack()
{
    // All four are required together, so a push is never made without a pop to match it, nor a
    // look-at without its level.
    return GrTransPush && GrTransPop && GrTransIdentity && GrTransLookAt;
}
void ViewPush()
{
    if (HasStack())
        GrTransPush(kViewStack);
}
void ViewPop()
{
    if (HasStack())
        GrTransPop(kViewStack, 1);
}
void ViewLookAt(const Vec3& eye, const Vec3& target, const Vec3& up)
{
    if (!HasStack())
        return;
    // Resetting first makes the view depend only on the points given, not on what the level held
    // before.
    GrTransIdentity(kViewStack);
    GrTransLookAt(kViewStack, eye, target, up);
}
void AttachView(uint32_t count, const HGrModel* models)
{
    // A count of 0 stops here, so callers may pass the data pointer of an empty list, or one just
    // past a list's end.
    if (GrModelsAttachView && count)
        GrModelsAttachView(count, models);
}
void SetLightZone(uint32_t count, const HGrModel* models)
{
    if (GrModelsSetCurrentLightZone && count)
        GrModelsSetCurrentLightZone(count, models);
}
void ApplySettings()
{
    // Tests the address of GrDeviceExists before calling it, since it may be unlinked too; without
    // a device there is nothing to apply the settings to.
    if (GrDeviceApplySettings && GrDeviceExists && GrDeviceExists())
        GrDeviceApplySettings(nullptr);
}
void ModelView(const Vec3& position, const Vec3& direction)
{
    if (ModelSetView)
        ModelSetView(position, direction);
}
void DeferUpdates(uint32_t flag)
{
    // The caller must pair a 1 with a 0; the preview holds the deferral only while it collects its
    // models and ends it before rendering.
    if (ModelDeferUpdates)
        ModelDeferUpdates(flag);
}
void DeferTextures(uint32_t flag)
{
    if (ModelDeferTextureLoads)
        ModelDeferTextureLoads(flag);
}
void RenderTo(HGrTexture target, const uint8_t fog[4], uint32_t count, const HGrModel* models)
{
    // Everything is checked before the target is changed, so the device is never left drawing into
    // the texture because a later step is absent.
    if (!GrDeviceSetRenderTarget || !GrDeviceClear || !GrDeviceRender || !GrDeviceFlush || !GrDeviceExists ||
        !GrDeviceExists())
        return;
    // Packed as alpha, red, green, blue from the top byte: {16, 32, 48, 255} becomes 0xFF102030.
    // The casts make the shifts unsigned, since 255 moved up by 24 does not fit a signed int.
    const uint32_t colour = uint32_t(fog[3]) << 24 | uint32_t(fog[0]) << 16 | uint32_t(fog[1]) << 8 | fog[2];
    GrDeviceSetRenderTarget(nullptr, target, 1);   // with a depth buffer
    GrDeviceClear(nullptr, 3, &colour);
    // With no models the target is still cleared and flushed, so it shows the plain fog colour and
    // not its old contents.
    if (count)
        GrDeviceRender(nullptr, count, models, 0);
    // Flushed while the texture is still the target, before the back buffer is put back.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);   // the back buffer
}
void PostRender(uint32_t count, const HGrModel* models, uint32_t fogWanted, const uint8_t fog[4])
{
    if (!PostProcRender)
        return;
    const uint32_t colour = uint32_t(fog[3]) << 24 | uint32_t(fog[0]) << 16 | uint32_t(fog[1]) << 8 | fog[2];
    // Unwanted fog is told by a null pointer, not by a colour; the address of the local is good
    // only during this call.
    PostProcRender(count, models, 0, nullptr, 1, fogWanted ? &colour : nullptr);
}

// Filled by position, so the order must follow the struct's members exactly. Neighbours of one
// type, such as the push and pop or the two deferrals, would compile if exchanged. Functions whose
// signature already fits are entered without a wrapper.
const MapViewSeams kOwn = {
    SoundTarget, SoundEnable, Listener, SoundStep,
    EnvStep, EnvLevel, EnvSun, EnvSunDir, EnvFogEnd, EnvReflection, EnvWaterFlags, EnvWind, EnvModels, EnvFog, EnvSelectLightZone,
    WaterLevel, WaterModels, WaterReflect,
    ShoreUpdate, ShoreLight, ShoreModels,
    MapVisUpdate, MapVisSetAllVisible,
    TerrainLight, TerrainFrame, TerrainModels, TerrainSwitch, TerrainRefresh,
    PropsPrepare, PropsModels, PropsSwitch, ZonesView, ZonesModels, ZonesSwitch,
    OccluderView, OccluderModels, PathDebugModel,
    OverlaysDirty, OverlayModels,
    ViewPush, ViewPop, ViewLookAt, AttachView, SetLightZone, ApplySettings, ModelView, DeferUpdates, DeferTextures,
    RenderTo, PostRender, MapVisDebugDisplay, MapVisDebugModels,
};

// Never null: it starts at the program's own table and the setter turns null back into it, which
// is why the passes use it unchecked.
const MapViewSeams* g_seams = &kOwn;

} // namespace

const MapViewSeams* MapViewSeamsGet()
{
    return g_seams;
}

// Keeps the pointer and does not copy the table, so an installed table must outlive its use and
// have every member a pass reaches filled in, as the passes call them without a test.
void MapViewSeamsSet(const MapViewSeams* seams)
{
    g_seams = seams ? seams : &kOwn;
}
