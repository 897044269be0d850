// TrnTex: the terrain's texturing record. This holds the light values, the
// shadow colour, the shiny settings and the layer names the terrain data
// hands over; the textures, layers and tasks that use them are built on it.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Random.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Terrain/TrnBlend.h"
#include "Engine/Terrain/TrnTexFile.h"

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
    uint32_t displayMode;    // 0-4 (TrnMat.h); 1: the chunks show the overlay texture
    // The debug display (TrnTexDebug.h): on shows the overlay texture in
    // display mode 1; the mode it replaced comes back when it goes off.
    uint32_t debug;
    uint32_t debugSavedMode;
    // The layer list in the map's order (the set finds a layer by name, case
    // ignored), each layer's average colour (RGB565), the blend atlas with
    // its texture (made when a device exists) and the layers and priorities
    // by layer index (256 entries each; an index beyond the list takes layer
    // 0 and the priorities beyond the map's surface list are 0).
    TrnTexLayerSet layerSet;
    TArray<TrnTexLayer*> layerList;
    TArray<uint16_t> colours;
    TrnBlendAtlas atlas;
    HGrTexture atlasTexture;
    TrnTexLayer* layerTable[256];
    uint8_t priorityTable[256];
    // The materials' inputs (TrnMat): the overlay texture of display mode 1,
    // the 1 x 1 solid texture of colour 0, the shiny texture, the sampler
    // flags of the layer stages (384, or 8576 for a detail above 2) and the
    // three probed material states (blended program, blended four-stage,
    // baked program; bit 0 not yet tried, bit 1 accepted).
    HGrTexture overlay;
    HGrTexture solid;
    HGrTexture shiny;
    uint32_t samplerFlags;
    uint32_t matState[3];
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
// light angle 40 degrees, normal scale 1, the other shiny values 0; with a
// graphics device also the solid texture.
void TrnTexCreate(TrnTexState* tex);
// Also frees the layers, the atlas, the textures, the light buffer and the
// pending images.
void TrnTexDestroy(TrnTexState* tex);
// Frees both pending images.
void TrnTexFreePending(TrnTexState* tex);
// The light setters store the value and re-light every built chunk (Light
// tasks, TrnUpdateInvalidate with flags 2).
void TrnTexSetAmbient(ITerrain* terrain, float value);
void TrnTexSetDiffuse(ITerrain* terrain, float value);
void TrnTexSetLightAngle(ITerrain* terrain, float angle);
void TrnTexSetShadowColour565(ITerrain* terrain, uint16_t colour);
// An 0xRRGGBB colour, scaled down to a brightest component of 0.15 when
// brighter, kept as RGB565.
void TrnTexSetShadowColour(ITerrain* terrain, uint32_t rgb);
// The re-texturing setters: when the value changes they run the pending
// tasks (budget 5000 thousands), store it, queue the texture work of every
// built chunk (TrnUpdateInvalidate with flags 1) and run the tasks again.
// Display modes are 0-4 (asserted); the mode is returned.
uint32_t TrnTexSetDisplayMode(ITerrain* terrain, uint32_t mode);
void TrnTexSetAlternate(ITerrain* terrain, uint32_t flag);
// Replaces the overlay texture (a new reference is kept; null for none) and
// re-textures every built chunk.
void TrnTexSetOverlayTexture(ITerrain* terrain, HGrTexture texture);
// Stores the texture detail preference (0-4) and the layer stages' sampler
// flags.
void TrnTexSetDetail(TrnTexState* tex, uint32_t detail);
// The shiny texture's name (null for none) and its four values; with a
// device the shiny texture is loaded and the shiny constants set (TrnMat).
void TrnTexSetShiny(ITerrain* terrain, const char16_t* name, float normalScale, float height, float scale,
                    float strength);
// The layer list from count NUL-terminated names laid end to end. Only
// archive files (file-id names) are opened; any other name gets the white
// layer. With count 0 the list is the one "SolidWhite" layer. Without the
// image library the list stays empty.
void TrnTexSetLayers(ITerrain* terrain, uint32_t count, const char16_t* names);
// The layer colour table (RGB565 by layer) and its count.
const uint16_t* TrnTexGetLayerColours(const ITerrain* terrain, uint32_t* count);
// The constant intensity of a terrain without intensity data:
// round(min(1, ambient + diffuse x sin(angle)) x 255).
uint8_t TrnTexFlatIntensity(const TrnTexState* tex);

// A new reference to the light texture of the chunk holding vertex (column,
// row), or null when it has none, and the chunk's texture level (0 when the
// chunk is absent).
HGrTexture TrnTexGetChunkLightTexture(ITerrain* terrain, uint32_t column, uint32_t row, uint32_t* level);
