// TrnTexFile: the terrain's texture layers and their files. A layer file of
// the archive comes as a plain 256 x 256 DXT3 texture; the first load bloats
// it: the texture is re-coded as an ATTX file with all its levels and
// followed by a chunk file (type 7) holding the layer's 16 variant tiles
// (chunk 1, a 128 x 128 DXT3 DDS of 4 levels) and its average colour
// (chunk 2, RGB565), then a 12-byte trailer {offset of the chunk file, 0,
// "XTTA"}. The bloated form is written back through the archive so that
// later loads only parse it. A layer that cannot be loaded is solid white.
//
// Variant tiles: a 4 x 4 grid of 32 x 32 tiles, each made of one or two
// 32 x 32 quadrants of the texture's 64 x 64 level (O) or of that level with
// each quadrant turned by 180 degrees (R); in each of the 4 levels the
// blocks are stored tile after tile, row by row inside a tile, so that tile
// k of level n is one run of (8 >> n)^2 blocks.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"

struct TrnTexLayerSet;

struct TrnTexLayer {
    char16_t* name;          // owned copy; "SolidWhite" for the fallback layer
    uint8_t** variant;       // 128 x 128 DXT3, 4 levels, blocks tile by tile (image memory)
    uint8_t** full;          // 256 x 256 DXT3, 9 levels; null once the blend atlas holds it
    float atlasU, atlasV;    // origin of the layer's atlas tile
    uint16_t average;        // RGB565; 0xffff for the white layer
    uint32_t hash;           // case-insensitive hash of the name
    TrnTexLayerSet* set;     // the set that holds the layer, or null
};

// The layers of a terrain, found by name.
struct TrnTexLayerSet {
    TArray<TrnTexLayer*> layers;
};

constexpr uint32_t TRN_TEX_FILE_MAGIC = 0x41545458;   // "XTTA" read as a little-endian u32
constexpr uint32_t TRN_TEX_FILE_KIND = 7;            // chunk-file kind of the bloated part
constexpr uint32_t TRN_TEX_VARIANT_SIDE = 128;
constexpr uint32_t TRN_TEX_VARIANT_LEVELS = 4;
constexpr uint32_t TRN_TEX_FULL_SIDE = 256;
constexpr uint32_t TRN_TEX_FULL_LEVELS = 9;
constexpr uint32_t TRN_TEX_BLOCK_BYTES = 16;          // one DXT3 block

// A layer named name loaded from file (null: none). writable tells whether
// the file was opened for writing: only then, and only for a file of the
// archive (an encoded file-id name), is a bloated form written back. On any
// failure the layer gets the white images and the average 0xffff, and
// "Terrain texture '%s' failed to load.Solid texture substituted." is logged.
TrnTexLayer* TrnTexFileCreate(const char16_t* name, HFile file, bool writable);
// The "SolidWhite" layer.
TrnTexLayer* TrnTexFileCreateWhite();
// Loads the layer's images from file: 1 when parsed (bloating a stored file
// first; after bloating the images come from the bloated bytes in memory and
// the write-back is tried once), else 0 with the white images in place.
uint32_t TrnTexFileLoad(TrnTexLayer* layer, HFile file, bool writable);
// Bloats a stored texture file (a 256 x 256 DXT3 image) into out: 1 and the
// bloated file, else 0 and out empty.
uint32_t TrnTexFileBloat(uint32_t size, const void* data, Array* out);
// The layer of that name (case ignored), or null.
TrnTexLayer* TrnTexFileFind(const TrnTexLayerSet* set, const char16_t* name);
// Adds a layer to a set (it must not be in one).
void TrnTexFileAdd(TrnTexLayerSet* set, TrnTexLayer* layer);
// Releases both images, unlinks the layer from its set and frees it.
void TrnTexFileDestroy(TrnTexLayer* layer);
// Releases the full image (once the blend atlas holds it).
void TrnTexFileReleaseFull(TrnTexLayer* layer);

// Pieces of the work, for the blending and the tests.
// Turns one DXT3 block by 180 degrees.
void TrnTexRotateBlock(uint8_t out[16], const uint8_t in[16]);
// The average colour from the single block of a 1 x 1 level.
uint16_t TrnTexAverageColour(const uint8_t block[16]);
// Index of block (column bx, row by) of a 128 x 128 variant level n in the
// tile-by-tile order.
uint32_t TrnTexVariantBlockIndex(uint32_t level, uint32_t bx, uint32_t by);
// A new DXT3 image of side x side pixels and the given levels whose every
// block is opaque white.
uint8_t** TrnTexWhiteImage(uint32_t side, uint32_t levels);
