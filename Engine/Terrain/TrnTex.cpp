// TrnTex: the texturing record: its values, the layer list with the blend
// atlas and the colour table, and the setters that re-light or re-texture
// the terrain.
#include "Engine/Terrain/TrnTex.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnImg.h"
#include "Engine/Terrain/TrnMat.h"

// The graphics engine binds weakly (see the folder's CMakeLists.txt).
extern decltype(GrDeviceExists) GrDeviceExists __attribute__((weak));
extern decltype(GrBuildSolidTexture) GrBuildSolidTexture __attribute__((weak));
extern decltype(GrTextureCreateFromImage) GrTextureCreateFromImage __attribute__((weak));
extern decltype(GrTextureLoad) GrTextureLoad __attribute__((weak));

namespace {

constexpr uint32_t kMaxLayers = 63;
constexpr uint32_t kTaskBudget = 5000;   // thousands, as the terrain's own flushes
// The atlas texture: its 6 levels kept as given, never reduced, preloaded,
// changeable.
constexpr uint32_t kAtlasFlags = GR_TEX_LEVEL_COUNT | GR_TEX_PRELOAD | GR_TEX_DYNAMIC | GR_TEX_FULL_DETAIL;

// A name for the log (characters beyond ASCII as '?').
std::string Narrow(const char16_t* name)
{
    std::string out;
    for (const char16_t* c = name; *c; ++c)
        out.push_back(*c < 128 ? char(*c) : '?');
    return out;
}

bool Device()
{
    return GrDeviceExists && GrDeviceExists();
}

// Re-lights (flags 2) or re-textures (flags 1) the built chunks of the
// update window.
void Invalidate(ITerrain* t, uint32_t flags)
{
    // Before the first camera update the window is empty: no chunk to queue.
    const uint32_t* w = t->update.window;
    if (w[0] < w[2] && w[1] < w[3])
        TrnUpdateInvalidate(t, w, flags);
}

// Runs the pending tasks, applies the change, re-textures every chunk and
// runs the tasks again.
template <typename F>
void Retexture(ITerrain* t, F&& change)
{
    if (t->tasks.pending != 0)
        TrnUpdateRun(t, kTaskBudget);
    change();
    Invalidate(t, 1);
    if (t->tasks.pending != 0)
        TrnUpdateRun(t, kTaskBudget);
}

void FreeLayers(TrnTexState& tex)
{
    while (tex.layerSet.layers.count != 0)
        TrnTexFileDestroy(tex.layerSet.layers[tex.layerSet.layers.count - 1]);
    tex.layerSet.layers.Free();
    tex.layerList.Free();
    tex.colours.Free();
    if (tex.atlas.image)
        TrnBlendAtlasDestroy(&tex.atlas);
    HandleCloseSafe(tex.atlasTexture);
    tex.atlasTexture = nullptr;
    std::memset(tex.layerTable, 0, sizeof tex.layerTable);
    tex.layerObjects = nullptr;
    tex.layerObjectCount = 0;
    tex.priority = nullptr;
    tex.orderChunk[0] = tex.orderChunk[1] = -1;
}

// A layer file of the archive opened for reading and, when that succeeds,
// for reading and writing (so that a stored layer can be written back
// bloated); null for any name that is not an archive file-id name.
HFile OpenLayer(const char16_t* name, bool* writable)
{
    *writable = false;
    if (FileNameToId(name) == 0)
        return nullptr;
    HFile file = FileOpen(name, FILE_OPEN_READ, nullptr);
    if (!file)
        return nullptr;
    if (HFile both = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr)) {
        HandleClose(file);
        *writable = true;
        return both;
    }
    return file;
}

}  // namespace

void TrnTexCreate(TrnTexState* tex)
{
    ED_ASSERT(tex);
    tex->detail = 2;
    tex->samplerFlags = TRN_MAT_SAMPLER_LOW;
    tex->ambient = 0.55f;
    tex->diffuse = 0.7f;
    tex->shadowColour = 0;
    tex->lightAngle = 0.6981317f;
    tex->light[0] = std::cos(tex->lightAngle);
    tex->light[1] = 0.0f;
    tex->light[2] = std::sin(tex->lightAngle);
    tex->alternate = 0;
    tex->displayMode = 0;
    tex->debug = tex->debugSavedMode = 0;
    tex->normalScale = 1.0f;
    tex->shinyHeight = tex->shinyScale = tex->shinyStrength = 0.0f;
    tex->shinyName.Free();
    tex->layerNames.Free();
    tex->layerCount = 0;
    tex->lightBuffer = nullptr;
    tex->pendingLight = tex->pendingColour = nullptr;
    tex->pendingLightSide = tex->pendingColourSide = 0;
    RandomSeed(&tex->random, 0);
    tex->layerObjects = nullptr;
    tex->layerObjectCount = 0;
    tex->priority = nullptr;
    tex->orderChunk[0] = tex->orderChunk[1] = -1;
    tex->atlas = TrnBlendAtlas{};
    tex->atlasTexture = nullptr;
    std::memset(tex->layerTable, 0, sizeof tex->layerTable);
    std::memset(tex->priorityTable, 0, sizeof tex->priorityTable);
    tex->overlay = tex->shiny = nullptr;
    tex->solid = nullptr;
    for (uint32_t& state : tex->matState)
        state = TRN_MAT_UNTRIED;
    // The solid texture of display mode 3: one texel of colour 0.
    if (Device() && GrBuildSolidTexture) {
        const uint32_t black = 0;
        tex->solid = GrBuildSolidTexture(&black);
    }
}

void TrnTexFreePending(TrnTexState* tex)
{
    ED_ASSERT(tex);
    MemFree(tex->pendingLight);
    MemFree(tex->pendingColour);
    tex->pendingLight = tex->pendingColour = nullptr;
    tex->pendingLightSide = tex->pendingColourSide = 0;
}

void TrnTexDestroy(TrnTexState* tex)
{
    ED_ASSERT(tex);
    tex->shinyName.Free();
    tex->layerNames.Free();
    tex->layerCount = 0;
    FreeLayers(*tex);
    HandleCloseSafe(tex->overlay);
    HandleCloseSafe(tex->solid);
    HandleCloseSafe(tex->shiny);
    tex->overlay = tex->solid = tex->shiny = nullptr;
    TrnTexFreePending(tex);
    MemFree(tex->lightBuffer);
    tex->lightBuffer = nullptr;
}

void TrnTexSetAmbient(ITerrain* terrain, float value)
{
    terrain->tex.ambient = value;
    Invalidate(terrain, 2);
}

void TrnTexSetDiffuse(ITerrain* terrain, float value)
{
    terrain->tex.diffuse = value;
    Invalidate(terrain, 2);
}

void TrnTexSetLightAngle(ITerrain* terrain, float angle)
{
    terrain->tex.lightAngle = angle;
    terrain->tex.light[0] = std::cos(angle);
    terrain->tex.light[1] = 0.0f;
    terrain->tex.light[2] = std::sin(angle);
    Invalidate(terrain, 2);
}

void TrnTexSetShadowColour565(ITerrain* terrain, uint16_t colour)
{
    terrain->tex.shadowColour = uint32_t(colour) | uint32_t(colour) << 16;
    Invalidate(terrain, 2);
}

void TrnTexSetShadowColour(ITerrain* terrain, uint32_t rgb)
{
    // Shadows stay dark: a colour brighter than 0.15 is scaled down to it.
    uint32_t r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    const uint32_t top = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const float m = float(top) / 255.0f;
    if (m > 0.15f) {
        const float k = 0.15f / m;
        r = uint32_t(std::lround(float(r) * k));
        g = uint32_t(std::lround(float(g) * k));
        b = uint32_t(std::lround(float(b) * k));
    }
    TrnTexSetShadowColour565(terrain,
                             uint16_t(((r * 31 + 128) / 255) << 11 | ((g * 63 + 128) / 255) << 5 | ((b * 31 + 128) / 255)));
}

uint32_t TrnTexSetDisplayMode(ITerrain* terrain, uint32_t mode)
{
    ED_ASSERT(terrain && mode <= 4);
    if (mode != terrain->tex.displayMode)
        Retexture(terrain, [&] { terrain->tex.displayMode = mode; });
    return mode;
}

void TrnTexSetAlternate(ITerrain* terrain, uint32_t flag)
{
    ED_ASSERT(terrain);
    if (flag != terrain->tex.alternate)
        Retexture(terrain, [&] { terrain->tex.alternate = flag; });
}

void TrnTexSetOverlayTexture(ITerrain* terrain, HGrTexture texture)
{
    ED_ASSERT(terrain);
    TrnTexState& tex = terrain->tex;
    HandleCloseSafe(tex.overlay);
    tex.overlay = texture ? static_cast<HGrTexture>(HandleDuplicate(texture)) : nullptr;
    Invalidate(terrain, 1);
}

void TrnTexSetShiny(ITerrain* terrain, const char16_t* name, float normalScale, float height, float scale,
                    float strength)
{
    TrnTexState& tex = terrain->tex;
    tex.shinyName.Shrink(0);
    if (name)
        tex.shinyName.Append(name, StrLenW(name) + 1);
    tex.normalScale = normalScale;
    tex.shinyHeight = height;
    tex.shinyScale = scale;
    tex.shinyStrength = strength;
    if (!Device())
        return;
    // The map names the shiny texture: only an archive file is loaded.
    if (name && GrTextureLoad) {
        HandleCloseSafe(tex.shiny);
        tex.shiny = nullptr;
        if (FileNameToId(name) != 0)
            tex.shiny = GrTextureLoad(name, 0);
        else
            LogMsg(LOG_LEVEL_WARNING, "Terrain shiny texture: '%s' is not an archive name; none is loaded", Narrow(name).c_str());
    }
    TrnMatSetShinyConstants(&tex);
}

void TrnTexSetLayers(ITerrain* terrain, uint32_t count, const char16_t* names)
{
    ED_ASSERT(terrain && (names || count == 0));
    TrnTexState& tex = terrain->tex;
    FreeLayers(tex);
    // The atlas holds at most 63 layers (and the empty tile); the map's
    // list is cut there.
    if (count > kMaxLayers) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: %u texture layers; only the first %u are used", count, kMaxLayers);
        count = kMaxLayers;
    }
    tex.layerNames.Shrink(0);
    tex.layerCount = count;
    const char16_t* p = names;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = StrLenW(p) + 1;
        tex.layerNames.Append(p, n);
        p += n;
    }
    // The priorities by layer index: the map's surface bytes, 0 beyond them.
    const TArray<uint8_t>& bytes = terrain->maps.surfaceBytes;
    for (uint32_t i = 0; i < 256; ++i)
        tex.priorityTable[i] = i < bytes.count ? bytes[i] : 0;
    // Without the image library (a program that draws nothing) there are no
    // layer images to hold.
    if (!TrnImgPresent())
        return;
    const uint32_t layers = count != 0 ? count : 1;
    TrnBlendAtlasCreate(&tex.atlas, layers);
    if (count == 0) {
        TrnTexLayer* white = TrnTexFileCreateWhite();
        TrnTexFileAdd(&tex.layerSet, white);
        tex.layerList.Add(white);
    }
    p = tex.layerNames.Data();
    for (uint32_t i = 0; i < count; ++i, p += StrLenW(p) + 1) {
        TrnTexLayer* layer = TrnTexFileFind(&tex.layerSet, p);
        if (!layer) {
            bool writable = false;
            HFile file = OpenLayer(p, &writable);
            layer = TrnTexFileCreate(p, file, writable);
            HandleCloseSafe(file);
            TrnTexFileAdd(&tex.layerSet, layer);
        }
        tex.layerList.Add(layer);
    }
    // Each layer's image goes to the atlas once; its colour to the table.
    for (TrnTexLayer* layer : tex.layerList) {
        if (layer->full)
            TrnBlendAtlasAddLayer(&tex.atlas, layer);
        tex.colours.Add(layer->average);
    }
    for (uint32_t i = 0; i < 256; ++i)
        tex.layerTable[i] = tex.layerList[i < tex.layerList.count ? i : 0];
    tex.layerObjects = tex.layerTable;
    tex.layerObjectCount = 256;
    tex.priority = tex.priorityTable;
    if (Device() && GrTextureCreateFromImage) {
        const ImgSize size{TRN_BLEND_TILE * tex.atlas.columns, TRN_BLEND_TILE * tex.atlas.rows};
        tex.atlasTexture = GrTextureCreateFromImage(tex.atlas.image, IMG_FORMAT_DXT3, &size, TRN_BLEND_LEVELS,
                                                    kAtlasFlags);
    }
}

const uint16_t* TrnTexGetLayerColours(const ITerrain* terrain, uint32_t* count)
{
    ED_ASSERT(terrain && count);
    *count = terrain->tex.colours.count;
    return terrain->tex.colours.Data();
}

uint8_t TrnTexFlatIntensity(const TrnTexState* tex)
{
    float v = tex->ambient + tex->diffuse * std::sin(tex->lightAngle);
    v = v < 1.0f ? v : 1.0f;
    v = v > 0.0f ? v : 0.0f;
    return uint8_t(std::lround(v * 255.0f));
}

void TrnTexSetDetail(TrnTexState* tex, uint32_t detail)
{
    ED_ASSERT(tex && detail <= 4);
    tex->detail = detail;
    tex->samplerFlags = detail < 3 ? TRN_MAT_SAMPLER_LOW : TRN_MAT_SAMPLER_HIGH;
}
