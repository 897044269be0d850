// TrnTex: the texturing record's values.
#include "Engine/Terrain/TrnTex.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Terrain/TrnCreate.h"

void TrnTexCreate(TrnTexState* tex)
{
    ED_ASSERT(tex);
    tex->detail = 2;
    tex->ambient = 0.55f;
    tex->diffuse = 0.7f;
    tex->shadowColour = 0;
    tex->lightAngle = 0.6981317f;
    tex->light[0] = std::cos(tex->lightAngle);
    tex->light[1] = 0.0f;
    tex->light[2] = std::sin(tex->lightAngle);
    tex->alternate = 0;
    tex->displayMode = 0;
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
    TrnTexFreePending(tex);
    MemFree(tex->lightBuffer);
    tex->lightBuffer = nullptr;
}

void TrnTexSetAmbient(ITerrain* terrain, float value)
{
    terrain->tex.ambient = value;
}

void TrnTexSetDiffuse(ITerrain* terrain, float value)
{
    terrain->tex.diffuse = value;
}

void TrnTexSetLightAngle(ITerrain* terrain, float angle)
{
    terrain->tex.lightAngle = angle;
    terrain->tex.light[0] = std::cos(angle);
    terrain->tex.light[1] = 0.0f;
    terrain->tex.light[2] = std::sin(angle);
}

void TrnTexSetShadowColour565(ITerrain* terrain, uint16_t colour)
{
    terrain->tex.shadowColour = uint32_t(colour) | uint32_t(colour) << 16;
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

void TrnTexSetAlternate(ITerrain* terrain, uint32_t flag)
{
    terrain->tex.alternate = flag;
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
}

void TrnTexSetLayers(ITerrain* terrain, uint32_t count, const char16_t* names)
{
    TrnTexState& tex = terrain->tex;
    tex.layerNames.Shrink(0);
    tex.layerCount = count;
    const char16_t* p = names;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = StrLenW(p) + 1;
        tex.layerNames.Append(p, n);
        p += n;
    }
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
}
