// TrnBlend: the layers of a cell and the blend atlas. Every cell is textured
// with the layer of its lowest-priority corner as base and up to two overlay
// slots for the corners of higher priority, each cut to the shape of the
// corners it covers (one or two quadrants of the layer's image, possibly
// turned by 180 degrees). Blended chunks sample the layers from one atlas
// of 256 x 256 tiles (tile 0 is a transparent grey tile for empty slots)
// through three texture-coordinate sets per vertex.
//
// Slot entries are layer | code << 16; code bits 0-1 select a quadrant
// (bit 0 right, bit 1 lower), bit 15 turns it by 180 degrees; an entry whose
// code is 65535 is empty.
#pragma once

#include <cstdint>

#include "Base/rtl/Random.h"

struct TrnTexLayer;

constexpr uint32_t TRN_BLEND_EMPTY = 0xffff0000u;
constexpr uint16_t TRN_BLEND_TURNED = 0x8000;
constexpr uint16_t TRN_BLEND_NONE = 0xffff;
constexpr uint32_t TRN_BLEND_TILE = 256;
constexpr uint32_t TRN_BLEND_LEVELS = 6;

struct TrnBlendAtlas {
    uint32_t tiles;              // n + 1 raised to a power of two
    uint32_t columns, rows;
    uint32_t column, row;        // the cursor
    float tu, tv;                // one texel
    float tileU, tileV;          // one tile
    float emptyU, emptyV;        // centre of the empty tile
    uint8_t** image;             // DXT3, (256 columns) x (256 rows), 6 levels (image memory)
};

// The shape table: the one or two quadrant codes of a corner mask (second
// TRN_BLEND_NONE for none).
void TrnBlendShape(uint32_t mask, uint16_t codes[2]);

// Makes the atlas for n layers (n <= 63, asserted) with the empty tile
// written and the cursor past it.
void TrnBlendAtlasCreate(TrnBlendAtlas* atlas, uint32_t layerCount);
void TrnBlendAtlasDestroy(TrnBlendAtlas* atlas);
// Copies the layer's full image (6 levels) into the cursor tile, records the
// tile origin in the layer, releases the layer's full image and advances.
void TrnBlendAtlasAddLayer(TrnBlendAtlas* atlas, TrnTexLayer* layer);
// Origin (u, v) of quadrant q (0-3) of a tile at (0, 0), with its 8.5-texel
// margin, and the extent of a quadrant.
void TrnBlendQuadrantOffset(const TrnBlendAtlas* atlas, uint32_t quadrant, float* u, float* v);
void TrnBlendQuadrantExtent(const TrnBlendAtlas* atlas, float* su, float* sv);

// Seeds the generator for chunk (column, row): row ^ column << 16.
void TrnBlendSeedChunk(RandomGen* random, uint32_t column, uint32_t row);
// The base variant of the next cell (row-major): the two-bit map value when
// it is not 0, else the low two bits of the generator's next state; the
// generator advances either way.
uint32_t TrnBlendBaseVariant(RandomGen* random, uint32_t twoBit);
// The overlay groups of a cell: {layer, corner mask} of each run of corners
// of equal priority above the base priority (at most 2); returns the count.
uint32_t TrnBlendGroups(const uint8_t layers[4], uint8_t order, const uint8_t* priority, uint32_t groups[2][2]);
// The three slots of a cell from its corner layers, its layer-order code
// (corners by ascending priority, two bits each), the priority table
// (indexed by layer) and its base variant.
void TrnBlendSlots(const uint8_t layers[4], uint8_t order, const uint8_t* priority, uint32_t variant,
                   uint32_t slots[3]);
// The three slots of a cell and the texture coordinates of its four corner
// vertices: uv[corner][2 slot + 0/1]. layers maps a layer index to its layer
// object (for its atlas tile).
void TrnBlendCellSlots(RandomGen* random, const TrnBlendAtlas* atlas, TrnTexLayer* const* layerObjects,
                       const uint8_t layers[4], uint8_t order, const uint8_t* priority, uint32_t twoBit,
                       uint32_t slots[3], float uv[4][6]);

// ---- Baked colour textures -------------------------------------------------

struct ITerrain;
struct TrnChunkRec;
struct TrnTaskRec;

// Codes 16 RGB pixels (row by row) as one DXT1 block in four-colour mode
// (first colour larger): the ends of the bounding box diagonal that follows
// the pixels (integer covariances) as end colours, each
// pixel the nearest palette entry.
void TrnBlendEncodeDxt1(uint8_t out[8], const uint8_t rgb[16][3]);
// One output DXT1 block from three DXT3 source blocks (base, middle, top;
// an empty slot passes a fully transparent block): the colour half of the
// topmost fully opaque block above any partly transparent one, else the
// three composited bottom-up by alpha and coded again.
void TrnBlendComposeBlock(uint8_t out[8], const uint8_t* base, const uint8_t* middle, const uint8_t* top);
// The layer-order code of a cell from its corners' priorities.
uint8_t TrnBlendOrderCode(const uint32_t priorities[4]);
// Fills the texturing record's layer-order codes of chunk (cx, cy) from the
// surface-index grid unless they are cached.
void TrnTexBuildLayerOrder(ITerrain* terrain, uint32_t cx, uint32_t cy);
// Cost of one baking step at variant level d (1000 for every level).
uint32_t TrnBlendBakeCost(uint32_t d);
// Texture task state 3 (task->step 3, the step counter in task->extra: cell
// row in the low 16 bits, level offset in the high 16): bakes some cell rows
// of the chunk's pending DXT1 colour image; after the last level offset the
// state becomes 4. False, nothing done, when the budget is smaller than the
// cost.
bool TrnBlendBakeStep(ITerrain* terrain, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget);
// Texture task state 4 (cost 265): the remaining levels, each block from the
// 2 x 2 blocks above; the state becomes 5.
bool TrnBlendBakeLowerLevels(ITerrain* terrain, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget);
