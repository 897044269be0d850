// TrnTex: the terrain's texturing record. This holds the light values, the
// shadow colour, the shiny settings and the layer names the terrain data
// hands over; the textures, layers and tasks that use them are built on it.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Random.h"
#include "Engine/Gr/GrTypes.h"

struct ITerrain;
struct TrnTexLayer;

struct TrnTexState {
    uint32_t detail;         // texture detail preference
    float ambient;
    float diffuse;
    uint32_t shadowColour;   // RGB565 in both halves
    float lightAngle;        // radians
    float light[3];          // cos a, 0, sin a
    uint32_t alternate;      // alternate-material flag
    float normalScale, shinyHeight, shinyScale, shinyStrength;
    TArray<char16_t> shinyName;    // NUL-terminated, empty without a shiny texture
    TArray<char16_t> layerNames;   // each NUL-terminated
    uint32_t layerCount;
    uint32_t displayMode;    // 1: the chunks show the overlay texture (texture transform per chunk)
    // The texture task's work on the chunk being textured (TrnLight,
    // TrnBlend): its decoded shadow grid (272 rows of 34 bytes), its light
    // image (made on first use, 65536 bytes), the light and colour images
    // made for its material (image memory, null when none is pending) and
    // the generator of the layer variants.
    uint8_t shadowGrid[9248];
    uint8_t* lightBuffer;
    uint8_t** pendingLight;    // DXT5, pendingLightSide square, all levels
    uint32_t pendingLightSide;
    uint8_t** pendingColour;   // DXT1, pendingColourSide square, all levels
    uint32_t pendingColourSide;
    RandomGen random;
    // The layers by layer index (their variant images feed the baking) and
    // the layer priority table (256 entries by layer index); both set with
    // the layer list. The layer-order codes of one chunk are cached
    // (orderChunk -1, -1 for none).
    TrnTexLayer* const* layerObjects;
    uint32_t layerObjectCount;
    const uint8_t* priority;
    int32_t orderChunk[2];
    uint8_t orderCodes[1024];
};

// Sets the defaults: detail 2, ambient 0.55, diffuse 0.7, shadow colour 0,
// light angle 40 degrees, normal scale 1, the other shiny values 0.
void TrnTexCreate(TrnTexState* tex);
// Also frees the light buffer and the pending images.
void TrnTexDestroy(TrnTexState* tex);
// Frees both pending images.
void TrnTexFreePending(TrnTexState* tex);
void TrnTexSetAmbient(ITerrain* terrain, float value);
void TrnTexSetDiffuse(ITerrain* terrain, float value);
void TrnTexSetLightAngle(ITerrain* terrain, float angle);
void TrnTexSetShadowColour565(ITerrain* terrain, uint16_t colour);
// An 0xRRGGBB colour, scaled down to a brightest component of 0.15 when
// brighter, kept as RGB565.
void TrnTexSetShadowColour(ITerrain* terrain, uint32_t rgb);
void TrnTexSetAlternate(ITerrain* terrain, uint32_t flag);
// Stores the texture detail preference (0-4).
void TrnTexSetDetail(TrnTexState* tex, uint32_t detail);
// The shiny texture's name (null for none) and its four values.
void TrnTexSetShiny(ITerrain* terrain, const char16_t* name, float normalScale, float height, float scale,
                    float strength);
// The layer list from count NUL-terminated names laid end to end.
void TrnTexSetLayers(ITerrain* terrain, uint32_t count, const char16_t* names);
// The constant intensity of a terrain without intensity data:
// round(min(1, ambient + diffuse x sin(angle)) x 255).
uint8_t TrnTexFlatIntensity(const TrnTexState* tex);

// A new reference to the light texture of the chunk holding vertex (column,
// row), or null when it has none, and the chunk's texture level (0 when the
// chunk is absent).
HGrTexture TrnTexGetChunkLightTexture(ITerrain* terrain, uint32_t column, uint32_t row, uint32_t* level);
