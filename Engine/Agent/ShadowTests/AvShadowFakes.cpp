/*
 * Answers the shadow module's graphics, map and model calls without drawing. One global world
 * holds both the values a test scripts, such as capabilities, model bounds and light, and the
 * counters and call log it reads afterwards. Graphics objects are plain counted objects tagged
 * with a kind, which is how a test tells a blob texture from a slot texture. Each overlay has a
 * record keyed by its handle, made on creation and erased by the close callback.
 */
#include "Engine/Agent/ShadowTests/AvShadowFakes.h"

#include <map>

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapOverlayMake.h"
#include "Engine/Map/MapSunLight.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"

namespace {

// The kind sits in the object rather than in the handle, so a duplicated texture handle still
// reports what it was made as.
struct FakeObject : CRefCounted {
    uint32_t kind = 0;  // 1 blob texture, 2 slot target, 3 projection target, 4 other
};

ShadowFakeWorld g_world;
std::map<HHandle, ShadowFakeOverlay> g_overlays;
std::map<HHandle, uint32_t> g_kinds;
// Made by the first animation update that passes an array, then handed out again by later ones.
HHandle g_model = nullptr;

HHandle MakeObject(uint32_t kind)
{
    auto* o = new FakeObject;
    o->kind = kind;
    HHandle h = HandleCreate(o, u"FakeShadowObject", HANDLE_KEY_NONE, nullptr, nullptr);
    g_kinds[h] = kind;
    return h;
}

HHandle Dup(HHandle h) { return h ? HandleDuplicate(h) : nullptr; }

// Gives 0 for a handle that yields no object, which matches none of the texture kinds.
uint32_t KindOf(HHandle h)
{
    auto* o = static_cast<FakeObject*>(HandleGet(h, HANDLE_KEY_NONE));
    return o ? o->kind : 0;
}

void OverlayClosed(HHandle h) { g_overlays.erase(h); }

// Records the first layer only: its texture, as a reference of the overlay's own, and its flags,
// or 0 when no flags are passed.
HMapOverlay MakeOverlay(const HGrTexture* textures, const uint32_t* flags)
{
    HHandle h = HandleCreate(new FakeObject, u"FakeOverlay", HANDLE_KEY_NONE, OverlayClosed, nullptr);
    ShadowFakeOverlay& o = g_overlays[h];
    o.texture = textures[0] ? Dup(textures[0]) : nullptr;
    o.flags = flags ? flags[0] : 0;
    return h;
}

} // namespace

ShadowFakeWorld& ShadowFake() { return g_world; }

// Puts the scripted values and counters back to their defaults in the header. Overlay records and
// the shared model handle are not touched, so shadows still open keep their overlays.
void ShadowFakeReset()
{
    g_world = ShadowFakeWorld{};
}

// A test may hold the pointer over many frames, as later overlays do not move the record; it ends
// when this overlay closes.
ShadowFakeOverlay* ShadowFakeOverlayOf(void* overlay)
{
    auto it = g_overlays.find(static_cast<HHandle>(overlay));
    return it == g_overlays.end() ? nullptr : &it->second;
}

bool ShadowFakeIsSlotTexture(HHandle texture) { return texture && KindOf(texture) == 2; }
bool ShadowFakeIsBlobTexture(HHandle texture) { return texture && KindOf(texture) == 1; }

bool GrDeviceExists() { return g_world.device; }
// Only the capability query is scripted. A test clears bit 0x10000 to play a device without render
// targets.
uint32_t GrDeviceGetState(HGrDevice, uint32_t id) { return id == GR_STATE_CAPS ? g_world.caps : 0; }
// Any loaded texture counts as the blob, whatever its path; the log keeps the flags.
HGrTexture GrTextureLoad(const char16_t*, uint32_t flags)
{
    g_world.calls.push_back("GrTextureLoad " + std::to_string(flags));
    return MakeObject(1);
}
HGrTexture GrTextureCreateTarget(const ImgSize* size, uint32_t)
{
    ++g_world.targetsMade;
    // The size alone decides the kind: width 256 is the projection target at any height, 128 x 128
    // is a slot, and 128 x 64, for example, would be 4.
    return MakeObject(size->width == 256 ? 3 : size->width == 128 && size->height == 128 ? 2 : 4);
}
void GrDeviceTouchTextures(HGrDevice, uint32_t, const HGrTexture*) {}
HGrMaterial GrMaterialCreate(uint32_t, const HGrTexture*, const uint32_t*, const uint32_t*, const uint32_t*,
                             const uint32_t*, uint32_t, uint32_t)
{
    return MakeObject(4);
}
HGrModel GrBuildQuadModel(const float*, uint32_t, float, HGrMaterial) { return MakeObject(4); }
void GrTransIdentity(uint32_t) {}
void GrTransOrtho(uint32_t, const GrRectF*, float) {}
void GrTransLookAt(uint32_t, const Vec3&, const Vec3&, const Vec3&) {}
void GrModelSetTransform(HGrModel, uint32_t) {}
void GrModelAttachView(HGrModel) {}
CGrView* GrModelsAttachView(uint32_t, const HGrModel*) { return nullptr; }
// Push and pop go into the same log as texture loads, so their order can be checked.
void GrDevicePushFog(HGrDevice) { g_world.calls.push_back("PushFog"); }
void GrDeviceSetFog(HGrDevice, const uint32_t*, float, float) {}
void GrDevicePopFog(HGrDevice) { g_world.calls.push_back("PopFog"); }
void GrDeviceSetRenderTarget(HGrDevice, HGrTexture, uint32_t) {}
void GrDeviceClear(HGrDevice, uint32_t, const uint32_t*) {}
void GrDeviceSetViewport(HGrDevice, const GrRectF*) {}
// Counts calls, not models: one call with three models adds 1.
void GrDeviceRender(HGrDevice, uint32_t, const HGrModel*, uint32_t) { ++g_world.renders; }
uint32_t GrDeviceFlush(HGrDevice) { return 1; }
// Ignores the models and gives the scripted bound. With the default reach 30 and lowest z -90, the
// extent test expects a fitted radius of 40 and a height of 100.
void GrBoundModels(uint32_t, const HGrModel*, float, float, float* reach, float zRange[2])
{
    *reach = g_world.reach;
    zRange[0] = g_world.zLow;
    zRange[1] = g_world.zHigh;
}

HMapOverlay MapOverlayCreate(float radius, const HGrTexture* textures, uint32_t, const uint32_t* layerFlags)
{
    HMapOverlay h = MakeOverlay(textures, layerFlags);
    g_overlays[h].radius = radius;
    return h;
}
HMapOverlay MapOverlayCreateRect(const float rect[4], uint32_t, const HGrTexture* textures, const uint32_t* layerFlags)
{
    HMapOverlay h = MakeOverlay(textures, layerFlags);
    g_overlays[h].rect = true;
    for (int i = 0; i < 4; ++i) g_overlays[h].bounds[i] = rect[i];
    return h;
}
void MapOverlayUpdate(HMapOverlay overlay, const AgPoint*, const Vec2&) { ++g_overlays[overlay].updates; }
// The counter rises even when the colour is unchanged, so a test can tell a repeated set from
// none.
void MapOverlaySetColor(HMapOverlay overlay, uint32_t colour)
{
    g_overlays[overlay].colour = colour;
    ++g_overlays[overlay].colourSets;
}
void MapOverlaySetRadius(HMapOverlay overlay, float radius) { g_overlays[overlay].radius = radius; }
void MapOverlaySetRect(HMapOverlay overlay, const float rect[4])
{
    g_overlays[overlay].rect = true;
    for (int i = 0; i < 4; ++i) g_overlays[overlay].bounds[i] = rect[i];
}
void MapOverlaySetTexture(HMapOverlay overlay, uint32_t, HGrTexture texture)
{
    ShadowFakeOverlay& o = g_overlays[overlay];
    HandleCloseSafe(o.texture);
    o.texture = Dup(texture);
}
// Returns a new reference, which the caller has to close, or null without a texture.
HGrTexture MapOverlayGetTexture(HMapOverlay overlay, uint32_t) { return Dup(g_overlays[overlay].texture); }

bool MapGetSunLight(uint32_t kind, EnvSunLight* out)
{
    *out = EnvSunLight{};
    for (int i = 0; i < 3; ++i) {
        out->colour[i] = g_world.colourA[i];
        out->colour2[i] = g_world.colourB[i];
    }
    out->intensity = g_world.a;
    out->intensity2 = g_world.b;
    // The angle is given for selector 1 alone; other selectors get 0 with the same colours.
    out->angle = kind == 1 ? g_world.sunAngle : 0.0f;
    return true;
}

// Slot 0 gives radius, top and bottom; any other slot gives the second radius with zero heights.
// Values are unscaled: radius 75 at scale 2 is what the oversize test counts as 150.
void ModelGetVector(HModel, uint32_t slot, float* radius, float* top, float* bottom)
{
    *radius = slot == 0 ? g_world.vector0[0] : g_world.vector1;
    *top = slot == 0 ? g_world.vector0[1] : 0;
    *bottom = slot == 0 ? g_world.vector0[2] : 0;
}
float ModelGetScale(HModel) { return g_world.scale; }
// Adds the one shared model to the caller's array, so a projected update has something to draw.
// The time step is ignored, and a null array is left alone.
uint32_t ModelUpdateAnimation(HModel, Array* models, float, uint32_t)
{
    if (models) {
        if (!g_model) g_model = MakeObject(4);
        static_cast<TArray<HHandle>*>(models)->Add(g_model);
    }
    return 0;
}
