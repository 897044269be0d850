// EnvSky: the sky dome, sky blending and the sun sprite (EnvSky.h). On a
// device offering shaders the domes take the material descriptions of
// EnvSkyMaterialData (two layers per record, two records mixed by the
// blend-weight constants, the haze and scroll from constants); a device
// that refuses them, a device of the program form (capability 0x80: its
// sky programs are not written) and a device without shaders draw the
// fixed path: the record's texture 1 layered over its texture 0 (by
// texture alpha), a second record drawn so in a second pass mixed in by
// the outer dome's colour.
#include "Engine/Map/EnvSky.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/EnvGr.h"
#include "Engine/Map/EnvSkyMaterialData.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr GrFvf kFormat = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEX0;
constexpr uint32_t kLayer = 4;
constexpr uint32_t kShaderCaps = 0x1000 | 0x100000;
// Devices with this capability take materials of the program form, whose
// sky programs are not written: they draw the fixed path.
constexpr uint32_t kProgramCaps = 0x80;
constexpr uint32_t kOpBlend = 7;
constexpr uint32_t kOpReplace = 0;
constexpr uint32_t kOpModulate = 13;
// Material creation flag: drawn without the device's fog (the sky lies
// beyond any fog range; its haze is its own).
constexpr uint32_t kNoFog = 0x100;

// The shader path's named constants, in the order of EnvSkyState::constants.
enum : uint32_t { kHaze, kWeights0, kWeights1, kScroll1, kScroll2 };
constexpr const char* kConstantNames[5] = {"skyHazeScale", "skyBlendWeights0", "skyBlendWeights1", "skyCloudScroll1",
                                           "skyCloudScroll2"};

// Ring table: height factor h, radius factor r, value m.
constexpr float kRings[ENV_SKY_RINGS][3] = {
    {0.0f, 1.0f, 1.0f},        {0.03125f, 1.0f, 0.96875f}, {0.0625f, 1.0f, 0.9375f}, {0.125f, 1.0f, 0.875f},
    {0.25f, 1.0f, 0.75f},      {1.0f, 1.0f, 0.25f},        {1.0f, 0.5f, 0.125f},     {1.0f, 0.25f, 0.0625f},
    {1.0f, 0.125f, 0.03125f},  {1.0f, 0.0625f, 0.015625f}, {1.0f, 0.0f, 0.001953125f},
};

void Close(HHandle* h)
{
    if (*h)
        HandleClose(*h);
    *h = nullptr;
}

bool HasGraphics()
{
    return EnvHasModels() && GrGeosetCreate && GrModelSetMaterial && GrModelSetColor && GrModelSetTexTransform &&
           GrModelSetTransform && GrModelSetLayer && GrTransIdentity && GrTransTranslate && GrTransScaleUniform &&
           GrBuildSolidTexture && GrBuildSolidMaterial && GrDeviceGetState;
}

const EnvSettings& RecordSettings(const EnvContext* env, int32_t index)
{
    return index < 0 || uint32_t(index) >= env->volumes.Count() ? env->def.s : env->volumes[uint32_t(index)]->s;
}

// A texture of the cache or loaded by name; the fallback for none. One
// reference for the caller.
HHandle SkyTexture(EnvSkyState* st, const char16_t* name, bool cached)
{
    if (name && cached)
        for (auto& [n, t] : st->cache)
            if (n == name && t)
                return HandleDuplicate(t);
    HHandle t = name ? GrTextureLoad(name, 0) : nullptr;
    if (!t && st->fallback)
        t = HandleDuplicate(st->fallback);
    return t;
}

// A model of one geoset with a solid material (the records' materials are
// set at the first rebuild).
HHandle DomeModel(HHandle geoset)
{
    const uint32_t white = 0xFFFFFFFFu;
    HHandle solid = GrBuildSolidMaterial(&white);
    if (!solid)
        return nullptr;
    const HHandle model = GrModelCreate(1, &geoset, &solid, nullptr, nullptr);
    Close(&solid);
    if (model) {
        GrModelSetLayer(model, kLayer);
        GrTransIdentity(GR_STACK_MODEL);
        GrModelSetTransform(model, 0);
    }
    return model;
}

// Whether the engine's calls of the shader path are linked and a device
// takes constants.
bool HasShaderCalls()
{
    return GrMaterialCreateFromData && GrMatConstRegisterVector && GrDeviceSetConstant && GrDeviceExists &&
           GrDeviceExists();
}

void SetConstant(EnvSkyState* st, uint32_t which, float x, float y, float z, float w)
{
    if (!HasShaderCalls() || st->constants[which] < 0)
        return;
    const float v[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, uint32_t(st->constants[which]), v);
}

// A material of a stored description over count textures; null when the
// device cannot prepare it (refused, or made but disabled).
HHandle DescriptionMaterial(const EnvSkyMaterialBlob& blob, uint32_t count, const HHandle* textures)
{
    if (!HasShaderCalls())
        return nullptr;
    HHandle m = GrMaterialCreateFromData(uint32_t(blob.size), blob.bytes, count, textures, 0, nullptr,
                                         GR_MAT_TWO_SIDED | kNoFog);
    if (m && GrMaterialIsReady && !GrMaterialIsReady(m))
        Close(&m);
    return m;
}

void BuildSprite(EnvSkyState* st, EnvSky* sky, const EnvSettings& s, const Vec3& direction)
{
    Close(&st->sprite);
    if (!s.sky.sunTexture || s.sky.sunSize == 0.0f || !HasGraphics())
        return;
    EnvSkyVertex corners[4];
    if (!EnvSkySprite(direction, s.sky.sunSize, sky->domeRadius, corners))
        return;
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    HHandle geoset = GrGeosetCreate(4, kFormat, corners, 6, kIndices, 0);
    HHandle texture = GrTextureLoad(s.sky.sunTexture, 0);
    const uint32_t op = kOpReplace;
    const uint32_t flags = GR_LAYER_MODULATE | GR_LAYER_VERTEX_COLOUR;   // the white corners
    HHandle material = texture ? GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, kNoFog, 0) : nullptr;
    if (geoset && material) {
        st->sprite = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        if (st->sprite) {
            GrModelSetLayer(st->sprite, kLayer);
            GrTransIdentity(GR_STACK_MODEL);
            GrModelSetTransform(st->sprite, 0);
        }
    }
    Close(&material);
    Close(&texture);
    Close(&geoset);
}

void Build(EnvSkyState* st, EnvSky* sky, EnvContext* env)
{
    ED_ASSERT(sky->domeRadius != 0.0f);
    st->built = true;
    if (!HasGraphics())
        return;
    const uint32_t black = 0;
    st->fallback = GrBuildSolidTexture(&black);
    st->shader = (GrDeviceGetState(nullptr, GR_STATE_CAPS) & kShaderCaps) == kShaderCaps;
    static EnvSkyVertex vertices[ENV_SKY_VERTICES];
    static uint16_t indices[ENV_SKY_INDICES];
    EnvSkyDome(sky->domeRadius, vertices, indices);
    HHandle geoset = GrGeosetCreate(ENV_SKY_VERTICES, kFormat, vertices, ENV_SKY_INDICES, indices, 0);
    // The fixed path has the outer dome only.
    if (geoset) {
        st->outer = DomeModel(geoset);
        if (st->shader)
            st->innerDome = DomeModel(geoset);
    }
    Close(&geoset);
    if (st->shader && HasShaderCalls())
        for (uint32_t k = 0; k < 5; ++k)
            st->constants[k] = int32_t(GrMatConstRegisterVector(kConstantNames[k]));
    EnvSkyCacheTexture(sky, env->def.s.sky.textures[0]);
    for (const EnvRecord* v : env->volumes)
        if (v->mask & ENV_GROUP_SKY)
            EnvSkyCacheTexture(sky, v->s.sky.textures[0]);
}

// The outer dome's material on the fixed path. One record: texture 0
// modulated by the rings' greys, texture 1 blended over it by its alpha
// and scrolled by the dome's texture transform 0.
// Two records: each record so in a pass of its own, the second pass blended
// over the first by the texture factor's alpha (the model colour: the
// dome's colour, the second record's share in all four channels), so the
// dome shows (1 - c) x first + c x second.
HHandle OuterMaterial(HHandle textures[2][3], uint32_t n)
{
    HHandle layers[4] = {textures[0][0], textures[0][1], textures[1][0], textures[1][1]};
    if (n < 2 || !GrMaterialCreateEx) {
        const uint32_t ops[2] = {kOpReplace, kOpBlend};
        const uint32_t flags[2] = {GR_LAYER_MODULATE | GR_LAYER_VERTEX_COLOUR, GR_LAYER_TRANSFORM};
        return GrMaterialCreate(2, layers, ops, flags, nullptr, nullptr, GR_MAT_TWO_SIDED, 0);
    }
    static constexpr uint32_t kBlends[2] = {0, kOpBlend};
    static constexpr uint32_t kCounts[2] = {2, 2};
    // Per pass: the texture times the vertex colour (alpha: the pass's
    // own), then the second texture blended over by its alpha.
    static constexpr uint32_t kArgs[4] = {GR_ARG_COLOUR_TEXTURE | GR_ARG2_COLOUR_VERTEX, GR_ARG_COLOUR_TEXTURE,
                                          GR_ARG_COLOUR_TEXTURE | GR_ARG2_COLOUR_VERTEX | GR_ARG_ALPHA_CONSTANT,
                                          GR_ARG_COLOUR_TEXTURE};
    static constexpr uint32_t kColour[4] = {kOpModulate, kOpBlend, kOpModulate, kOpBlend};
    static constexpr uint32_t kAlpha[4] = {GR_BLEND_KEEP, GR_BLEND_KEEP, kOpReplace, GR_BLEND_KEEP};
    // Each record's texture 1 (its clouds) scrolls by the dome's texture
    // transform 0.
    static constexpr uint32_t kFlags[4] = {0, GR_LAYER_TRANSFORM, 0, GR_LAYER_TRANSFORM};
    return GrMaterialCreateEx(2, kBlends, kCounts, 4, kArgs, layers, kColour, kAlpha, kFlags, nullptr, nullptr,
                              GR_MAT_TWO_SIDED, 0);
}

// The outer and inner materials of the one or two records of the list.
void RebuildMaterials(EnvSkyState* st, EnvSky* sky, const EnvContext* env)
{
    ++st->rebuilds;
    if (!HasGraphics() || !st->outer)
        return;
    const uint32_t n = std::min<uint32_t>(sky->weights.Count(), 2);
    HHandle textures[2][3] = {};
    st->inner = false;
    for (uint32_t r = 0; r < n; ++r) {
        const EnvSkyParams& p = RecordSettings(env, sky->weights[r].index).sky;
        for (uint32_t slot = 0; slot < 3; ++slot)
            textures[r][slot] = SkyTexture(st, p.textures[slot], slot == 0);
        if (p.textures[2])
            st->inner = true;
    }
    Close(&st->materials[0]);
    // The domes are seen from inside: their materials are two-sided. On the
    // shader path the outer dome takes the description of one or two
    // records; one the device cannot prepare falls back to the fixed path.
    HHandle layers[4] = {textures[0][0], textures[0][1], textures[1][0], textures[1][1]};
    const bool descriptions = st->shader && !(GrDeviceGetState(nullptr, GR_STATE_CAPS) & kProgramCaps);
    st->materials[0] =
        descriptions ? DescriptionMaterial(n < 2 ? g_envSkyOuter1 : g_envSkyOuter2, 2 * n, layers) : nullptr;
    st->programs = st->materials[0] != nullptr;
    if (!st->programs)
        st->materials[0] = OuterMaterial(textures, n);
    Close(&st->materials[1]);
    HHandle inner[2];
    for (uint32_t r = 0; r < n; ++r)
        inner[r] = textures[r][2];
    if (st->programs && st->innerDome)
        st->materials[1] = DescriptionMaterial(n < 2 ? g_envSkyInner1 : g_envSkyInner2, n, inner);
    if (!st->materials[1]) {
        uint32_t innerOps[2] = {kOpReplace, kOpBlend};
        st->materials[1] = GrMaterialCreate(n, inner, innerOps, nullptr, nullptr, nullptr, GR_MAT_TWO_SIDED, 0);
    }
    // A material the device refuses leaves the dome's previous one.
    if (st->materials[0])
        GrModelSetMaterial(st->outer, 0, st->materials[0]);
    if (st->innerDome && st->materials[1])
        GrModelSetMaterial(st->innerDome, 0, st->materials[1]);
    for (auto& record : textures)
        for (HHandle& t : record)
            Close(&t);
}

// Whether the sky draws on the shader path: decided when it is built, or
// from the device's capabilities for a texture cached before that.
bool ShaderPath(const EnvSkyState* st)
{
    if (st->built)
        return st->shader;
    return (GrDeviceGetState(nullptr, GR_STATE_CAPS) & kShaderCaps) == kShaderCaps;
}

// The fixed path's cached texture: the image file read and converted to
// 16-bit RGB 565 in every level it holds (the texture builds the rest of the
// chain from them); null when the file cannot be read or converted.
HHandle Texture565(const char16_t* name)
{
    if (!GrImageLoadFile || !GrImageAlloc || !GrImageBlt || !GrImageFree)
        return nullptr;
    uint8_t** source = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size = {0, 0};
    uint32_t levels = 0;
    if (!GrImageLoadFile(name, &source, nullptr, &format, &size, &levels) || !source || levels == 0) {
        GrImageFree(source);
        LogMsg(LOG_LEVEL_ERROR, "Sky texture %S cannot be read.", name);
        return nullptr;
    }
    uint8_t** image = GrImageAlloc(IMG_FORMAT_RGB_565, &size, 0, nullptr);
    HHandle t = nullptr;
    if (image) {
        GrImageBlt(image, nullptr, IMG_FORMAT_RGB_565, source, nullptr, format, &size, levels, 0);
        t = GrTextureCreateFromImage(image, IMG_FORMAT_RGB_565, &size, levels, 0);
        GrImageFree(image);
    }
    GrImageFree(source);
    return t;
}

} // namespace

void EnvSkyDome(float radius, EnvSkyVertex vertices[ENV_SKY_VERTICES], uint16_t indices[ENV_SKY_INDICES])
{
    for (uint32_t k = 0; k < ENV_SKY_RINGS; ++k) {
        const float h = kRings[k][0], r = kRings[k][1], m = kRings[k][2];
        const float grey = std::max((1.0f - m) * (1.0f - m) * 255.0f, 1.0f);
        const uint32_t g = uint32_t(grey);
        const uint32_t colour = 0xFF000000u | g << 16 | g << 8 | g;
        for (uint32_t i = 0; i < ENV_SKY_RING_VERTICES; ++i) {
            const uint32_t at = i == ENV_SKY_RING_VERTICES - 1 ? 0 : i;   // vertex 23 repeats vertex 0
            const float a = kTwoPi * float(at) / 23.0f;
            EnvSkyVertex& v = vertices[k * ENV_SKY_RING_VERTICES + i];
            v.x = radius * r * std::cos(a);
            v.y = radius * r * std::sin(a);
            v.z = -radius * h;
            v.colour = colour;
            v.u = i == ENV_SKY_RING_VERTICES - 1 ? 0.0f : 1.0f - float(i) / 23.0f;
            v.v = m;
        }
    }
    uint32_t o = 0;
    for (uint32_t k = 0; k + 1 < ENV_SKY_RINGS; ++k)
        for (uint32_t i = 0; i + 1 < ENV_SKY_RING_VERTICES; ++i) {
            const uint16_t a = uint16_t(24 * k + i), b = uint16_t(24 * k + (i + 1) % 24);
            const uint16_t tri[6] = {a, uint16_t(b + 24), b, a, uint16_t(a + 24), uint16_t(b + 24)};
            for (uint16_t x : tri)
                indices[o++] = x;
        }
}

bool EnvSkySprite(const Vec3& d, float size, float radius, EnvSkyVertex corners[4])
{
    const Vec3 centre = {-d.x * radius, -d.y * radius, -d.z * radius};
    // Perpendicular to the direction and to the vertical (0, 0, 1).
    Vec3 right = {d.y, -d.x, 0.0f};
    const float length = std::sqrt(right.x * right.x + right.y * right.y);
    if (length == 0.0f)
        return false;
    right = {right.x / length, right.y / length, 0.0f};
    const Vec3 up = {right.y * d.z - right.z * d.y, right.z * d.x - right.x * d.z, right.x * d.y - right.y * d.x};
    const float s = size * ENV_SKY_SUN_SCALE;
    // Seen from the dome's centre looking at the sun (the world's up, -z,
    // at the top), "right" points to the viewer's left and "up" downwards
    // (its z is never below 0): the texture's u runs against "right" and
    // its v along "up", so the image shows upright and unmirrored.
    const float signs[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    const float uv[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    for (int c = 0; c < 4; ++c) {
        const float a = signs[c][0] * s, b = signs[c][1] * s;
        corners[c] = {centre.x + right.x * a + up.x * b, centre.y + right.y * a + up.y * b,
                      centre.z + right.z * a + up.z * b, 0xFFFFFFFFu, uv[c][0], uv[c][1]};
    }
    return true;
}

void EnvWeightListKeepHeaviest(EnvWeightList* list, uint32_t n)
{
    if (list->Count() > 1)
        std::stable_sort(list->begin(), list->end(),
                         [](const EnvWeight& a, const EnvWeight& b) { return a.weight > b.weight; });
    if (list->Count() > n) {
        list->Shrink(n);
        float total = 0.0f;
        for (const EnvWeight& w : *list)
            total += w.weight;
        if (total > 0.0f)
            EnvWeightListDivide(list, total);
    }
}

int32_t EnvWeightListKey(const EnvWeightList* list)
{
    // Each index's low byte (the default record's -1 ORed in whole would
    // fill every bit and hide the other index), and the pair count in the
    // top byte, so that one record and a pair ending in it differ.
    uint32_t key = 0;
    for (const EnvWeight& w : *list)
        key = key << 8 | (uint32_t(w.index) & 0xFFu);
    return int32_t(list->Count() << 24 | (key & 0xFFFFFFu));
}

void EnvSkyHazeConstant(const EnvSkyParams* p, float out[4])
{
    out[0] = p->hazeHeight != 0.0f ? 1.0f / (p->hazeHeight * p->hazeHeight) : 1e8f;
    out[1] = -p->hazeOffset;
    out[2] = out[3] = 0.0f;
}

float EnvSkyScroll(float phase)
{
    return std::fmod(phase / kTwoPi, 1.0f);
}

EnvSkyState* EnvSkyStateOf(EnvSky* sky)
{
    if (!sky->impl)
        sky->impl = new EnvSkyState;
    return static_cast<EnvSkyState*>(sky->impl);
}

void EnvSkyCacheTexture(EnvSky* sky, const char16_t* name)
{
    if (!name)
        return;
    EnvSkyState* const st = EnvSkyStateOf(sky);
    for (const auto& entry : st->cache)
        if (entry.first == name)
            return;
    HHandle t = nullptr;
    if (HasGraphics())
        t = ShaderPath(st) ? GrTextureLoad(name, 0) : Texture565(name);
    if (!t && st->fallback)
        t = HandleDuplicate(st->fallback);
    st->cache.emplace_back(name, t);
}

void EnvSkyUpdate(EnvSky* sky, float elapsed, EnvContext* env, const EnvSettings* next)
{
    EnvSkyState* const st = EnvSkyStateOf(sky);
    const EnvSettings& previous = env->effective;
    if (!st->built) {
        Build(st, sky, env);
        BuildSprite(st, sky, *next, EnvSunDirection(next->sun.angle));
    } else if (previous.sky.sunSize != next->sky.sunSize || previous.sky.sunTexture != next->sky.sunTexture ||
               previous.sun.angle != next->sun.angle) {
        BuildSprite(st, sky, *next, EnvSunDirection(next->sun.angle));
    }
    ED_ASSERT(sky->weights.Count() >= 1);
    if (sky->weights.Count() == 0)
        return;
    EnvWeightListKeepHeaviest(&sky->weights, 2);
    const int32_t key = EnvWeightListKey(&sky->weights);
    if (key != sky->key) {
        RebuildMaterials(st, sky, env);
        sky->key = key;
    }
    if (sky->weights.Count() == 2 && st->programs) {
        SetConstant(st, kWeights0, 0.0f, 0.0f, 0.0f, sky->weights[0].weight);
        SetConstant(st, kWeights1, 0.0f, 0.0f, 0.0f, sky->weights[1].weight);
    } else if (sky->weights.Count() == 2) {
        // Every channel, alpha too: the second pass is blended in by the
        // texture factor's alpha.
        const uint32_t c = 255u - uint32_t(sky->weights[0].weight * 255.0f);
        st->domeColour = c << 24 | c << 16 | c << 8 | c;
        if (st->outer)
            GrModelSetColor(st->outer, st->domeColour);
    }
    st->phases[0] += previous.sky.scroll[0] * elapsed / 32.0f;
    st->phases[1] += previous.sky.scroll[1] * elapsed / 32.0f;
}

void EnvSkyAddDrawModels(EnvSky* sky, const EnvSkyParams* params, TArray<HHandle>* list)
{
    EnvSkyState* const st = EnvSkyStateOf(sky);
    if (!st->outer)
        return;
    if (st->programs) {
        float haze[4];
        EnvSkyHazeConstant(params, haze);
        SetConstant(st, kHaze, haze[0], haze[1], haze[2], haze[3]);
        SetConstant(st, kScroll1, EnvSkyScroll(st->phases[0]), 0.0f, 0.0f, 0.0f);
        if (st->innerDome)
            SetConstant(st, kScroll2, EnvSkyScroll(st->phases[1]), 0.0f, 0.0f, 0.0f);
    } else {
        GrTransIdentity(GR_STACK_TEXTURE);
        GrTransTranslate(GR_STACK_TEXTURE, Vec3{EnvSkyScroll(st->phases[0]), 0.0f, 0.0f});
        GrModelSetTexTransform(st->outer, 0);
    }
    list->Add(st->outer);
    if (st->innerDome && st->inner) {
        GrTransIdentity(GR_STACK_MODEL);
        GrTransScaleUniform(GR_STACK_MODEL, (std::min(params->domeScale, 0.95f) + 1.0f) * 0.5f);
        GrModelSetTransform(st->innerDome, 0);
        list->Add(st->innerDome);
    }
    if (st->sprite)
        list->Add(st->sprite);
}

void EnvSkyDestroy(EnvSky* sky)
{
    auto* const st = static_cast<EnvSkyState*>(sky->impl);
    if (!st)
        return;
    for (HHandle* h : {&st->outer, &st->innerDome, &st->sprite, &st->materials[0], &st->materials[1]})
        Close(h);
    for (auto& entry : st->cache)
        Close(&entry.second);
    Close(&st->fallback);
    delete st;
    sky->impl = nullptr;
}
