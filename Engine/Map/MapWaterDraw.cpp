// MapWaterDraw: the water on the device. Every update the environment hands
// the water its block of settings: the waves move the surface, the form the
// settings ask for is chosen among those the device can draw, the form's
// textures, materials and disc model are made when missing, and the model's
// colour, placement and texture transforms follow the settings, the wind
// and the camera. The view passes append the model and hand the water the
// models its reflection shows.
//
// Forms 0 (the surface texture), 1 (the reflection, the absorption colour,
// the surface and one of 32 animated frames) and 2 (the reflection offset
// by the bump map, the absorption colour and the surface) are built from
// texture layers. The programmed forms 3 (the bump-offset reflection mixed
// with the absorption colour by the view's falloff, the surface colour and
// the pattern) and 4 (form 3 and a second pass adding the sun's glint) draw
// with the programs of MapWaterMatData.cpp on devices with programs
// (capability 0x80); elsewhere both draw its stored material (form 3's look,
// no glint). A device that refuses them makes the choice fall to form 2.
//
// The graphics engine binds weakly, as for the environment (EnvGr.h): a
// program without it (or a context that may not make graphics objects)
// keeps the waves and the reflection flag and draws nothing.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvGr.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/MapWaterMatData.h"

#define WATER_WEAK(f) extern decltype(f) f __attribute__((weak))
WATER_WEAK(GrDevicePrepareMaterial);
WATER_WEAK(GrBuildSolidTextureEx);
WATER_WEAK(GrTextureCreateTarget);
WATER_WEAK(GrDeviceSetRenderTarget);
WATER_WEAK(GrDeviceSetClipPlanes);
WATER_WEAK(GrDeviceClear);
WATER_WEAK(GrDeviceRender);
WATER_WEAK(GrTransRemapRect);
WATER_WEAK(GrTransGetProjectionScale);
WATER_WEAK(GrTransTransformPoints);
WATER_WEAK(GrModelSetBumpEnvMatrix);
WATER_WEAK(GrMaterialProgramCreate);
WATER_WEAK(GrMaterialCreateFromPrograms);
WATER_WEAK(GrDeviceSetConstant);
WATER_WEAK(GrMatConstRegisterVector);
#undef WATER_WEAK

namespace {

constexpr uint32_t kFrames = 32;
constexpr uint32_t kNone = 5;
constexpr uint32_t kModelLayer = 7;
constexpr float kFarRadius = ENV_SKY_DOME_RADIUS;
constexpr uint32_t kTextureSolidFlags = 64;
constexpr uint32_t kClearDepth = 2;
// Layer ops.
constexpr uint32_t kOpReplace = 0;
constexpr uint32_t kOpAdd = 3;
constexpr uint32_t kOpBlend = 7;       // over what lies below by the layer's alpha
constexpr uint32_t kOpModulate2x = 14;
constexpr uint32_t kOpBump = 23;       // offsets the next layer's coordinates
// Texture transforms of the model: 0 surface scroll, 1 screen-space
// reflection, 2 pattern or bump, 3 sun glint.
constexpr uint32_t kSurface = 0, kScreen = 1, kPattern = 2, kGlint = 3;
// The device draws material programs.
constexpr uint32_t kCapsPrograms = 0x80;
// Pass blend modes: opaque, and added to the frame.
constexpr uint32_t kPassOpaque = 0, kPassAdd = 3;
constexpr int32_t kCoordCameraPosition = -1;

// Process-wide: the scroll offsets and the frame clock.
float g_surfaceOffset[2] = {0, 0};
float g_bumpOffset[2] = {0, 0};
float g_frameClock = 0;

bool HaveEngine()
{
    return EnvHasModels() && GrGeosetCreate && GrModelSetMaterial && GrModelSetColor && GrModelSetTexTransform &&
           GrModelSetTransform && GrModelSetLayer && GrTransIdentity && GrTransPush && GrTransPop &&
           GrTransTranslate && GrTransScaleUniform && GrBuildSolidTexture && GrTextureCreateFromImage &&
           GrDeviceGetState && GrDeviceExists && GrDeviceExists();
}

void Close(HHandle* h)
{
    if (*h)
        HandleClose(*h);
    *h = nullptr;
}

uint32_t Alpha(uint32_t argb)
{
    return argb >> 24;
}

// The absorption colour with its alpha kept off 0 and 255.
uint32_t AdjustedAbsorption(uint32_t argb)
{
    uint32_t a = Alpha(argb);
    a = a == 0 ? 1 : (a == 255 ? 254 : a);
    return a << 24 | (argb & 0xFFFFFFu);
}

// A texture of a full mip chain of a generated one-byte (or two-byte) level
// function, from side w x h down to 1 x 1.
template <typename Level>
HHandle ChainTexture(ImgFormat format, uint32_t w, uint32_t h, uint32_t bytes, Level level)
{
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t lw = w, lh = h;; lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1) {
        levels.emplace_back(size_t(lw) * lh * bytes);
        level(lw, lh, uint32_t(levels.size() - 1), levels.back().data());
        if (lw == 1 && lh == 1)
            break;
    }
    std::vector<uint8_t*> pointers;
    for (auto& l : levels)
        pointers.push_back(l.data());
    const ImgSize size = {w, h};
    return GrTextureCreateFromImage(pointers.data(), format, &size, uint32_t(pointers.size()), 0);
}

HHandle Solid(uint32_t argb)
{
    return GrBuildSolidTexture(&argb);
}

HHandle LoadOr(const std::u16string& name, uint32_t fallback)
{
    HHandle t = name.empty() ? nullptr : GrTextureLoad(name.c_str(), 0);
    return t ? t : Solid(fallback);
}

// The reflection target for the quality and the screen; a target of the same
// size is kept. True when it was made anew.
bool MakeTarget(EnvWater* w)
{
    uint32_t width = 0, height = 0;
    MapWaterTargetSize(w->quality, GrDeviceGetState(nullptr, GR_STATE_VIDEO_MEMORY),
                       GrDeviceGetState(nullptr, GR_STATE_WIDTH), GrDeviceGetState(nullptr, GR_STATE_HEIGHT), &width,
                       &height);
    if (width == w->targetWidth && height == w->targetHeight && (w->target || !width || !GrTextureCreateTarget))
        return false;
    Close(&w->target);
    w->targetWidth = width;
    w->targetHeight = height;
    if (width && height && GrTextureCreateTarget) {
        const ImgSize size = {width, height};
        w->target = GrTextureCreateTarget(&size, 0);
    }
    return true;
}

void MakeResources(EnvWater* w)
{
    if (!w->absorptionTexture) {
        w->absorption = AdjustedAbsorption(w->absorption);
        const uint32_t c = w->absorption;
        w->absorptionTexture = GrBuildSolidTextureEx ? GrBuildSolidTextureEx(&c, kTextureSolidFlags) : Solid(c);
    }
    if (!w->falloffTexture)
        w->falloffTexture = ChainTexture(IMG_FORMAT_A_8, 256, 4, 1, [](uint32_t lw, uint32_t lh, uint32_t, uint8_t* o) {
            MapWaterFalloffLevel(lw, lh, o);
        });
    for (uint32_t i = 0; i < kFrames; ++i)
        if (!w->frameTextures[i])
            w->frameTextures[i] = w->frames.size() == kFrames ? LoadOr(w->frames[i], 0xFF808080u) : Solid(0xFF808080u);
    if (!w->surfaceTexture)
        w->surfaceTexture = LoadOr(w->surfaceName, 0xFF000000u);
    if (!w->bumpTexture) {
        w->bumpTexture = w->bumpName.empty() ? nullptr : GrTextureLoad(w->bumpName.c_str(), 0);
        if (!w->bumpTexture)
            w->bumpTexture =
                ChainTexture(IMG_FORMAT_VU_88, 256, 256, 2, [](uint32_t lw, uint32_t lh, uint32_t n, uint8_t* o) {
                    MapWaterBumpLevel(lw, lh, std::pow(0.75, double(n)), reinterpret_cast<int8_t*>(o));
                });
    }
    MakeTarget(w);
    if (!w->glintTexture)
        w->glintTexture = ChainTexture(IMG_FORMAT_L_8, 256, 256, 1, [](uint32_t lw, uint32_t lh, uint32_t, uint8_t* o) {
            MapWaterGlintLevel(lw, lh, o);
        });
}

void ReleaseMaterials(EnvWater* w)
{
    for (HHandle& m : w->materials)
        Close(&m);
    Close(&w->model);
}

// The shader forms on a device without material programs: the stored
// material over the bump, reflection, falloff and surface textures and the
// model's transforms 0-3 (one material for both forms: no glint). Null when
// the engine's call is missing or the device refuses it.
HHandle StoredMaterial(EnvWater* w)
{
    if (!GrMaterialCreateFromData)
        return nullptr;
    const HGrTexture textures[4] = {w->bumpTexture, w->target, w->falloffTexture, w->surfaceTexture};
    const uint32_t transforms[4] = {kSurface, kScreen, kPattern, kGlint};
    // Not waiting for the textures (the surface may still be loading): the
    // readiness asked below is whether the device enabled it.
    HHandle m = GrMaterialCreateFromData(uint32_t(g_mapWaterStored.size), g_mapWaterStored.bytes, 4, textures, 4,
                                         transforms, 0);
    if (m && GrMaterialIsReady && !GrMaterialIsReady(m))
        Close(&m);
    return m;
}

// The programmed forms' material: the first pass (bump, reflection,
// falloff, surface) and, for form 4, the glint pass (bump, glint, falloff)
// added to the frame, on a device with material programs; elsewhere the
// stored material. Null when a program or the material cannot be made.
HHandle ProgramMaterial(EnvWater* w, uint32_t form)
{
    if (!(GrDeviceGetState(nullptr, GR_STATE_CAPS) & kCapsPrograms))
        return StoredMaterial(w);
    if (!(GrMaterialProgramCreate && GrMaterialCreateFromPrograms))
        return nullptr;
    const bool glint = form == 4;
    HGrMaterialProgram pixel[2] = {}, vertex[2] = {};
    pixel[0] = GrMaterialProgramCreate(0, uint32_t(g_mapWaterPixel.size), g_mapWaterPixel.bytes, MAP_WATER_PIXEL_NAMES,
                                       g_mapWaterPixelNames);
    vertex[0] = GrMaterialProgramCreate(1, uint32_t(g_mapWaterVertex.size), g_mapWaterVertex.bytes,
                                        MAP_WATER_VERTEX_NAMES, g_mapWaterVertexNames);
    if (glint) {
        pixel[1] = GrMaterialProgramCreate(0, uint32_t(g_mapWaterGlintPixel.size), g_mapWaterGlintPixel.bytes,
                                           MAP_WATER_PIXEL_NAMES, g_mapWaterPixelNames);
        vertex[1] = GrMaterialProgramCreate(1, uint32_t(g_mapWaterGlintVertex.size), g_mapWaterGlintVertex.bytes,
                                            MAP_WATER_VERTEX_NAMES, g_mapWaterVertexNames);
    }
    const uint32_t passes = glint ? 2 : 1;
    HHandle material = nullptr;
    bool made = true;
    for (uint32_t p = 0; p < passes; ++p)
        made = made && pixel[p] && vertex[p];
    if (made) {
        // Stage n's transform reaches the programs as grTexTransn: the bump
        // through the pattern transform, the reflection and the glint
        // projected from the view-space position, the surface through its
        // scroll; the falloff's coordinates are the programs' own.
        const uint32_t kBumpFlags = GR_LAYER_TRANSFORM | GR_LAYER_BUMP;
        const uint32_t kProjected = GR_LAYER_TRANSFORM | GR_LAYER_PROJECTED;
        const HGrTexture textures[7] = {w->bumpTexture, w->target,       w->falloffTexture, w->surfaceTexture,
                                        w->bumpTexture, w->glintTexture, w->falloffTexture};
        const uint32_t flags[7] = {kBumpFlags, kProjected, 0, GR_LAYER_TRANSFORM, kBumpFlags, kProjected, 0};
        const int32_t sources[7] = {0, kCoordCameraPosition, 0, 0, 0, kCoordCameraPosition, 0};
        const int32_t transforms[7] = {int32_t(kPattern), int32_t(kScreen), 0, int32_t(kSurface),
                                       int32_t(kPattern), int32_t(kGlint),  0};
        const uint32_t counts[2] = {4, 3};
        const uint32_t blends[2] = {kPassOpaque, kPassAdd};
        material = GrMaterialCreateFromPrograms(passes, pixel, vertex, counts, textures, flags, sources, transforms,
                                                blends, 0, 0);
    }
    for (uint32_t p = 0; p < 2; ++p) {
        HandleCloseSafe(pixel[p]);
        HandleCloseSafe(vertex[p]);
    }
    return material;
}

// The form's material of frame i (form 1) or the only one.
HHandle Material(EnvWater* w, uint32_t form, uint32_t i)
{
    const uint32_t kProjected = GR_LAYER_TRANSFORM | GR_LAYER_PROJECTED;
    switch (form) {
    case 0: {
        // The surface texture times the surface colour, over the frame by its
        // alpha.
        const HHandle t[1] = {w->surfaceTexture};
        const uint32_t ops[1] = {kOpBlend};
        const uint32_t flags[1] = {GR_LAYER_TRANSFORM | GR_LAYER_MODULATE | GR_LAYER_CONSTANT_COLOUR |
                                   GR_LAYER_CONSTANT_ALPHA};
        const uint32_t transforms[1] = {kSurface};
        return GrMaterialCreate(1, t, ops, flags, nullptr, transforms, 0, 0);
    }
    case 1: {
        // The reflection in screen space, the absorption colour over it by its
        // alpha, the surface added, the animated frame's pattern.
        const HHandle t[4] = {w->target, w->absorptionTexture, w->surfaceTexture, w->frameTextures[i]};
        const uint32_t ops[4] = {kOpReplace, kOpBlend, kOpAdd, kOpModulate2x};
        const uint32_t flags[4] = {kProjected, 0, GR_LAYER_TRANSFORM, GR_LAYER_TRANSFORM};
        const uint32_t coords[4] = {uint32_t(kCoordCameraPosition), 0, 0, 0};
        const uint32_t transforms[4] = {kScreen, 0, kSurface, kPattern};
        return GrMaterialCreate(4, t, ops, flags, coords, transforms, 0, 0);
    }
    case 2: {
        // The bump map offsets the reflection's coordinates; the absorption
        // colour over it, the surface added.
        const HHandle t[4] = {w->bumpTexture, w->target, w->absorptionTexture, w->surfaceTexture};
        const uint32_t ops[4] = {kOpBump, kOpReplace, kOpBlend, kOpAdd};
        const uint32_t flags[4] = {GR_LAYER_TRANSFORM | GR_LAYER_BUMP, kProjected, 0, GR_LAYER_TRANSFORM};
        const uint32_t coords[4] = {0, uint32_t(kCoordCameraPosition), 0, 0};
        const uint32_t transforms[4] = {kPattern, kScreen, 0, kSurface};
        return GrMaterialCreate(4, t, ops, flags, coords, transforms, 0, 0);
    }
    default:
        return ProgramMaterial(w, form);
    }
}

// Whether the device draws the form's (first) material; the material is
// kept in materials[0] when it does.
bool Prepare(uint32_t form, void* user)
{
    EnvWater* w = static_cast<EnvWater*>(user);
    if ((form == 1 || form >= 3) && !w->target)
        return false;
    HHandle m = Material(w, form, 0);
    if (m && GrDevicePrepareMaterial && !GrDevicePrepareMaterial(nullptr, m))
        Close(&m);
    if (!m)
        return false;
    w->materials[0] = m;
    return true;
}

bool FormUses(uint32_t form, uint32_t what)
{
    // what: 0 absorption, 1 frames, 2 bump, 3 falloff, 4 glint, 5 target
    static const bool kUse[5][6] = {{false, false, false, false, false, false},
                                    {true, true, false, false, false, true},
                                    {true, false, true, false, false, true},
                                    {false, false, true, true, false, true},
                                    {false, false, true, true, true, true}};
    return form < 5 && kUse[form][what];
}

void ReleaseUnused(EnvWater* w)
{
    if (!FormUses(w->form, 0))
        Close(&w->absorptionTexture);
    if (!FormUses(w->form, 1))
        for (HHandle& t : w->frameTextures)
            Close(&t);
    if (!FormUses(w->form, 2))
        Close(&w->bumpTexture);
    if (!FormUses(w->form, 3))
        Close(&w->falloffTexture);
    if (!FormUses(w->form, 4))
        Close(&w->glintTexture);
    if (!FormUses(w->form, 5)) {
        Close(&w->target);
        w->targetWidth = w->targetHeight = 0;
    }
}

// The disc's vertices carry their x and y as texture coordinates: the
// model moves only along z, so the surface, pattern and bump layers are laid
// over the map's plane whatever the camera, and their transforms scale and
// scroll them in map units.
void BuildModel(EnvWater* w)
{
    std::vector<float> disc;
    std::vector<uint16_t> indices;
    MapWaterDisc(w->discRadius, &disc, &indices);
    const uint32_t count = uint32_t(disc.size() / 6);
    std::vector<float> vertices;
    vertices.reserve(size_t(count) * 8);
    for (uint32_t i = 0; i < count; ++i) {
        vertices.insert(vertices.end(), disc.begin() + 6 * i, disc.begin() + 6 * i + 6);
        vertices.push_back(disc[6 * i]);
        vertices.push_back(disc[6 * i + 1]);
    }
    HHandle geoset = GrGeosetCreate(count, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0, vertices.data(),
                                    uint32_t(indices.size()), indices.data(), 0);
    if (!geoset)
        return;
    w->model = GrModelCreate(1, &geoset, &w->materials[0], nullptr, nullptr);
    HandleClose(geoset);
    if (w->model)
        GrModelSetLayer(w->model, kModelLayer);
}

// Steps 2-7 of the upkeep: release on a change, keep a built model (its
// materials rebuilt when the target was made anew), else make the
// resources, choose the form and build the model.
void Upkeep(EnvWater* w, const float values[9], uint32_t absorption)
{
    const uint32_t wanted = MapWaterWantedForm(values);
    if ((wanted != w->form && w->available[wanted]) || w->discRadius != kFarRadius) {
        MapWaterRelease(w);
        w->discRadius = kFarRadius;
    }
    if (w->model) {
        if (MapWaterFormReflects(w->form) && MakeTarget(w)) {
            const uint32_t form = w->form;
            ReleaseMaterials(w);
            w->materials[0] = Material(w, form, 0);
            if (form == 1)
                for (uint32_t i = 1; i < kFrames; ++i)
                    w->materials[i] = Material(w, form, i);
            if (w->materials[0])
                BuildModel(w);
            w->frame = 0;
        }
        return;
    }
    // The absorption texture is made in the colour the settings ask for.
    if (!w->absorptionTexture)
        w->absorption = absorption;
    MakeResources(w);
    MapWaterApplyCaps(GrDeviceGetState(nullptr, GR_STATE_CAPS), w->available);
    const uint32_t form = MapWaterChooseForm(wanted, w->available, Prepare, w);
    if (form == 0 && !w->materials[0])
        w->materials[0] = Material(w, 0, 0);
    if (form == 1)
        for (uint32_t i = 1; i < kFrames; ++i)
            w->materials[i] = Material(w, 1, i);
    w->form = form;
    w->frame = 0;
    ReleaseUnused(w);
    if (w->materials[0])
        BuildModel(w);
}

void TexTransform(HHandle model, uint32_t n)
{
    GrModelSetTexTransform(model, n);
}

// Layers 0 and 2 lie on the map's plane: the disc's coordinates are its own
// x and y, and the disc is drawn around the viewer (the view passes draw it
// with the sky's view, the eye moved to x = y = 0), so the eye's place is
// added before the scale: the surface, pattern and bump stay on the map as
// the viewer moves. uv = scale x (disc x, y + eye x, y) + scroll.
void PlaneLayers(EnvWater* w)
{
    if (!w->model)
        return;
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransTranslate(GR_STACK_TEXTURE, Vec3{g_surfaceOffset[0] + w->surfaceScale * w->eye[0],
                                            g_surfaceOffset[1] + w->surfaceScale * w->eye[1], 0.0f});
    GrTransScaleUniform(GR_STACK_TEXTURE, w->surfaceScale);
    TexTransform(w->model, kSurface);
    if (w->form >= 1 && w->form <= 4) {
        const float bump[2] = {w->form == 1 ? 0.0f : g_bumpOffset[0], w->form == 1 ? 0.0f : g_bumpOffset[1]};
        GrTransIdentity(GR_STACK_TEXTURE);
        GrTransTranslate(GR_STACK_TEXTURE, Vec3{bump[0] + w->patternScale * w->eye[0],
                                                bump[1] + w->patternScale * w->eye[1], 0.0f});
        GrTransScaleUniform(GR_STACK_TEXTURE, w->patternScale);
        TexTransform(w->model, kPattern);
    }
    GrTransPop(GR_STACK_TEXTURE, 1);
}

void SetConstant(const char* name, const float value[4])
{
    if (GrDeviceSetConstant && GrMatConstRegisterVector)
        GrDeviceSetConstant(nullptr, GrMatConstRegisterVector(name), value);
}

// The programmed forms' constants: the absorption colour (its alpha kept
// off 0 and 255), the surface colour, the pattern strength and, for form 4,
// the glint's colour: the sun's specular colour by the specular strength.
void ProgramConstants(const EnvWater* w, const EnvWaterParams& p, const uint8_t specular[3])
{
    auto channels = [](uint32_t argb, float out[4]) {
        out[0] = float((argb >> 16) & 0xFF) / 255.0f;
        out[1] = float((argb >> 8) & 0xFF) / 255.0f;
        out[2] = float(argb & 0xFF) / 255.0f;
        out[3] = float(argb >> 24) / 255.0f;
    };
    float absorption[4], surface[4];
    channels(AdjustedAbsorption(p.colours[0]), absorption);
    channels(p.colours[1], surface);
    const float pattern[4] = {p.values[6], p.values[6], p.values[6], p.values[6]};
    SetConstant("waterAbsorption", absorption);
    SetConstant("waterFresnel", surface);
    SetConstant("waterPattern", pattern);
    if (w->form == 4) {
        const float k = p.values[7] / 255.0f;
        const float colour[4] = {float(specular[2]) * k, float(specular[1]) * k, float(specular[0]) * k, 1.0f};
        SetConstant("waterSpecularColor", colour);
    }
}

// Form 4, layer 3: the sun's glint. The point the sun mirrors to (the view
// target moved against the sun's direction by the disc's radius, mirrored in
// the water's plane) is projected to the screen; a rectangle centred there,
// of half size 1 / (2 x glint scale) of the view's half extent, maps onto the
// glint texture from the view-space position, as layer 1 maps the view.
void GlintLayer(EnvWater* w, const Vec3& target, const Vec3& sun, float glintScale)
{
    if (!(GrTransRemapRect && GrTransGetProjectionScale && GrTransTransformPoints) || !(glintScale > 0.0f))
        return;
    Vec3 point{target.x - sun.x * w->discRadius, target.y - sun.y * w->discRadius,
               target.z - sun.z * w->discRadius};
    point.z = 2.0f * w->surfaceZ - point.z;
    GrTransTransformPoints(GR_STACK_VIEW, 0, 1, &point);
    const Vec2 half = GrTransGetProjectionScale();
    // A point behind the viewer puts the glint off the screen.
    const float cx = point.z > 0.0f ? point.x / point.z : 1e6f;
    const float cy = point.z > 0.0f ? point.y / point.z : 1e6f;
    const float hx = half.x / (2.0f * glintScale), hy = half.y / (2.0f * glintScale);
    const GrRectF view = {cx - hx, cy - hy, cx + hx, cy + hy};
    const GrRectF texture = {0.0f, 0.0f, 1.0f, 1.0f};
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransRemapRect(GR_STACK_TEXTURE, &view, &texture, Vec2{0.0f, 0.0f}, Vec2{1.0f, 1.0f}, 1);
    TexTransform(w->model, kGlint);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

// The bump scale: the bump-environment matrices (a uniform scale) of the
// transforms whose layers the bump map offsets: the pattern layer's in
// form 2, the surface's and the reflection's in form 3, and the glint's as
// well in form 4. The device reads a bumped stage's matrix by the stage's
// transform index, and in forms 3 and 4 it looks up the entries of every
// transform their stages read (the bump map's own, the pattern's, among
// them): that entry is set too, and no stage bumps by it.
void BumpMatrices(EnvWater* w, float scale)
{
    if (!GrModelSetBumpEnvMatrix)
        return;
    static const uint32_t kForm2[] = {kPattern}, kForm3[] = {kScreen, kSurface, kPattern},
                          kForm4[] = {kScreen, kSurface, kGlint, kPattern};
    const uint32_t* n = w->form == 2 ? kForm2 : (w->form == 3 ? kForm3 : kForm4);
    const uint32_t count = w->form == 2 ? 1 : (w->form == 3 ? 3 : 4);
    // The bump stack takes positive scales below 10000 only: the settings'
    // bump scale of 0 (or below, or not a number) leaves a scale too small to
    // move a texel.
    const float k = scale > 1e-6f ? std::fmin(scale, 9999.0f) : 1e-6f;
    GrTransPush(GR_STACK_BUMP);
    GrTransIdentity(GR_STACK_BUMP);
    GrTransScaleUniform(GR_STACK_BUMP, k);
    for (uint32_t i = 0; i < count; ++i)
        GrModelSetBumpEnvMatrix(w->model, n[i]);
    GrTransPop(GR_STACK_BUMP, 1);
}

// The per-frame settings of the model.
void UpdateModel(EnvWater* w, float elapsed, const EnvWaterParams& p, const float wind[2], const Vec3& target,
                 const Vec3& sun, const uint8_t specular[3])
{
    const float* v = p.values;   // wave height, pattern scale, bump scale, bump scroll, surface scale,
                                 // surface scroll, pattern strength, specular, glint scale
    const uint32_t surface = p.colours[1];
    GrModelSetColor(w->model, surface);
    // Placement at the surface.
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransTranslate(GR_STACK_MODEL, Vec3{0.0f, 0.0f, w->surfaceZ});
    GrModelSetTransform(w->model, 0);
    GrTransPop(GR_STACK_MODEL, 1);
    GrTransPush(GR_STACK_TEXTURE);
    // Layer 0: the surface scrolls with the wind.
    const float s = elapsed * v[5] * 0.01f;
    g_surfaceOffset[0] += wind[0] * s;
    g_surfaceOffset[1] += wind[1] * s;
    w->surfaceScale = v[4] * 0.00025f;
    // Layer 1: the view rectangle at unit distance onto 0..1 of the target.
    // The reflection pass looks from the mirrored camera with the same up
    // direction, so its picture is the reflection upside down: the bottom
    // of the view samples the target's top row.
    if (MapWaterFormReflects(w->form) && GrTransRemapRect && GrTransGetProjectionScale) {
        const Vec2 half = GrTransGetProjectionScale();
        const GrRectF view = {-half.x, -half.y, half.x, half.y};
        const GrRectF texture = {0.0f, 0.0f, 1.0f, 1.0f};
        GrTransIdentity(GR_STACK_TEXTURE);
        GrTransRemapRect(GR_STACK_TEXTURE, &view, &texture, Vec2{0.0f, 0.0f}, Vec2{1.0f, 1.0f}, 1);
        TexTransform(w->model, kScreen);
    }
    // Layer 2: the bump scroll (forms 2-4) or the pattern (form 1).
    if (w->form >= 2 && w->form <= 4) {
        const float b = elapsed * v[3] * 0.02f;
        g_bumpOffset[0] -= wind[0] * b;
        g_bumpOffset[1] -= wind[1] * b;
        w->patternScale = v[1] * 0.0005f;
    } else if (w->form == 1) {
        w->patternScale = v[1] * 0.001f;
    }
    GrTransPop(GR_STACK_TEXTURE, 1);
    PlaneLayers(w);
    if (w->form >= 2 && w->form <= 4)
        BumpMatrices(w, v[2] * 0.04f);
    if (w->form == 3 || w->form == 4)
        ProgramConstants(w, p, specular);
    if (w->form == 4)
        GlintLayer(w, target, sun, v[8]);
    // The absorption texture follows the absorption colour.
    if (w->form == 1 || w->form == 2) {
        const uint32_t colour = AdjustedAbsorption(p.colours[0]);
        if (colour != w->absorption) {
            // A new solid texture replaces the old in every material.
            w->absorption = colour;
            Close(&w->absorptionTexture);
            w->absorptionTexture = GrBuildSolidTextureEx ? GrBuildSolidTextureEx(&colour, kTextureSolidFlags)
                                                         : Solid(colour);
            const uint32_t form = w->form;
            for (HHandle& m : w->materials)
                Close(&m);
            w->materials[0] = Material(w, form, 0);
            if (form == 1)
                for (uint32_t i = 1; i < kFrames; ++i)
                    w->materials[i] = Material(w, form, i);
            GrModelSetMaterial(w->model, 0, w->materials[w->frame < kFrames && w->materials[w->frame] ? w->frame : 0]);
        }
    }
    // Form 1: the animated frames.
    if (w->form == 1 && v[1] != 0.0f) {
        g_frameClock += elapsed * 10.666667f;
        g_frameClock = std::fmod(g_frameClock, 32.0f);
        if (g_frameClock < 0)
            g_frameClock += 32.0f;
        const uint32_t frame = uint32_t(g_frameClock) % kFrames;
        if (frame != w->frame && w->materials[frame]) {
            w->frame = frame;
            GrModelSetMaterial(w->model, 0, w->materials[frame]);
        }
    }
}

} // namespace

void EnvWaterSetSurfaceTexture(EnvWater* water, const char16_t* name)
{
    if (!water)
        return;
    water->surfaceName = name ? name : u"";
    MapWaterRelease(water);
}

void EnvWaterSetBumpTexture(EnvWater* water, const char16_t* name)
{
    if (!water)
        return;
    water->bumpName = name ? name : u"";
    MapWaterRelease(water);
}

uint32_t EnvWaterUpdate(EnvWater* water, const Vec3& target, float elapsed, const Vec3& sunDirection,
                        const uint8_t specular[3], const EnvWaterParams* block, const float wind[2])
{
    if (!water || !block)
        return 0;
    MapWaterWavesStep(elapsed);
    water->surfaceZ = MapWaterSurfaceZ(block->level, block->values[0]);
    water->updated = true;
    water->visible = MapWaterVisible(block->colours[0], block->colours[1]);
    if (HaveEngine()) {
        Upkeep(water, block->values, block->colours[0]);
        if (water->model && water->visible)
            UpdateModel(water, elapsed, *block, wind, target, sunDirection, specular);
    }
    // Without the device the form stays undecided; the flag follows the
    // form the settings would ask for.
    const uint32_t form = water->form < kNone ? water->form : MapWaterWantedForm(block->values);
    return MapWaterReflectionFlag(form, block->colours[0], block->colours[1]);
}

float MapWaterHeight(const EnvWater* water)
{
    return water && water->updated ? water->surfaceZ : std::numeric_limits<float>::infinity();
}

void MapWaterAddDrawModels(EnvWater* water, TArray<HHandle>* list, float eyeX, float eyeY)
{
    if (!water || !water->model || !water->visible)
        return;
    if (eyeX != water->eye[0] || eyeY != water->eye[1]) {
        water->eye[0] = eyeX;
        water->eye[1] = eyeY;
        if (HaveEngine())
            PlaneLayers(water);
    }
    list->Add(water->model);
}

void MapWaterReflect(EnvWater* water, uint32_t count, const HHandle* models)
{
    if (!water || !water->target || !GrDeviceSetRenderTarget || !GrDeviceClear || !GrDeviceRender ||
        !GrDeviceSetClipPlanes)
        return;
    GrDeviceSetRenderTarget(nullptr, water->target, 1);   // with a depth buffer
    const float plane[4] = {0.0f, 0.0f, -1.0f, water->surfaceZ + 1.0f};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    const uint32_t unused = 0;   // the colour a depth clear leaves alone
    GrDeviceClear(nullptr, kClearDepth, &unused);
    if (count)
        GrDeviceRender(nullptr, count, models, 0);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);   // the back buffer
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

void MapWaterRelease(EnvWater* water)
{
    if (!water)
        return;
    ReleaseMaterials(water);
    Close(&water->absorptionTexture);
    Close(&water->falloffTexture);
    Close(&water->surfaceTexture);
    Close(&water->bumpTexture);
    Close(&water->glintTexture);
    Close(&water->target);
    for (HHandle& t : water->frameTextures)
        Close(&t);
    water->targetWidth = water->targetHeight = 0;
    water->form = kNone;
    water->frame = 0;
}

void MapWaterClocksReset()
{
    MapWaterWavesReset();
    g_surfaceOffset[0] = g_surfaceOffset[1] = 0;
    g_bumpOffset[0] = g_bumpOffset[1] = 0;
    g_frameClock = 0;
}
