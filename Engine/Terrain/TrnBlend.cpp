// TrnBlend: cell slots, their texture coordinates and the blend atlas.
#include "Engine/Terrain/TrnBlend.h"

#include <cstring>
#include <utility>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnImg.h"
#include "Engine/Terrain/TrnTexFile.h"

namespace {

// A code holds a quadrant of the layer's tile in its low two bits; O uses it as it lies, R turned
// by 180 degrees.
constexpr uint16_t O(uint16_t q) { return q; }
constexpr uint16_t R(uint16_t q) { return uint16_t(TRN_BLEND_TURNED | q); }
constexpr uint16_t kNone = TRN_BLEND_NONE;

// By corner mask: the same pieces as the variant tiles of the layer files.
constexpr uint16_t kShapes[16][2] = {
    {R(0), O(0)}, {R(3), kNone}, {O(1), kNone}, {R(0), kNone}, {R(1), kNone}, {O(2), kNone},
    {R(1), O(1)}, {O(2), O(1)},  {O(3), kNone}, {R(3), O(3)},  {R(2), kNone}, {R(0), O(3)},
    {O(0), kNone}, {O(0), R(3)}, {O(0), O(1)},  {R(2), O(2)},
};

// The RGB565 grey of the empty tile: red 16, green 32, blue 16.
constexpr uint16_t kGrey = uint16_t(16 << 11 | 32 << 5 | 16);

// DXT blocks cover 4 by 4 texels, and a mip level narrower than that still takes one whole block.
uint32_t BlocksAcross(uint32_t side) { return side < 4 ? 1u : side / 4; }

}  // namespace

// Bit k of mask stands for cell corner k. One piece can cover some masks, and then the second code
// is TRN_BLEND_NONE; the diagonals 6 and 9 and all three-corner masks need two.
void TrnBlendShape(uint32_t mask, uint16_t codes[2])
{
    ED_ASSERT(mask < 16);
    codes[0] = kShapes[mask][0];
    codes[1] = kShapes[mask][1];
}

void TrnBlendAtlasCreate(TrnBlendAtlas* atlas, uint32_t layerCount)
{
    ED_ASSERT(atlas && layerCount <= 63);
    ED_ASSERT(TrnImgPresent());
    // One tile beyond the layers is reserved for the empty tile, and the count is rounded up to a
    // power of two. Five layers need 6 tiles, so c is 3 and the atlas gets 8 tiles in 4 columns
    // and 2 rows. An odd c gives the extra doubling to the columns.
    uint32_t c = 0;
    while ((1u << c) < layerCount + 1)
        ++c;
    atlas->tiles = 1u << c;
    atlas->columns = 1u << (c - c / 2);
    atlas->rows = 1u << (c / 2);
    atlas->tu = 1.0f / float(TRN_BLEND_TILE * atlas->columns);
    atlas->tv = 1.0f / float(TRN_BLEND_TILE * atlas->rows);
    atlas->tileU = 1.0f / float(atlas->columns);
    atlas->tileV = 1.0f / float(atlas->rows);
    const ImgSize size{TRN_BLEND_TILE * atlas->columns, TRN_BLEND_TILE * atlas->rows};
    atlas->image = ImgMemAlloc(IMG_FORMAT_DXT3, &size, TRN_BLEND_LEVELS, nullptr);
    // Every tile starts as the empty tile: alpha 0, both colours grey.
    uint8_t block[16] = {};
    // In a DXT3 block the first 8 bytes are alpha and the two end colours follow. With both equal,
    // the zero indices that remain give plain grey.
    std::memcpy(block + 8, &kGrey, 2);
    std::memcpy(block + 10, &kGrey, 2);
    for (uint32_t level = 0; level < TRN_BLEND_LEVELS; ++level) {
        const uint32_t blocks = BlocksAcross(size.width >> level) * BlocksAcross(size.height >> level);
        for (uint32_t i = 0; i < blocks; ++i)
            std::memcpy(atlas->image[level] + size_t(i) * 16, block, 16);
    }
    atlas->emptyU = 0.5f * atlas->tileU;
    atlas->emptyV = 0.5f * atlas->tileV;
    // Tile 0 stays empty, so layers start at the next one. With no layers the atlas is a single
    // tile, and row 1 already marks it as full.
    atlas->column = atlas->columns > 1 ? 1 : 0;
    atlas->row = atlas->columns > 1 ? 0 : 1;
}

void TrnBlendAtlasDestroy(TrnBlendAtlas* atlas)
{
    ED_ASSERT(atlas);
    MemFree(atlas->image);
    atlas->image = nullptr;
}

// Copies the layer's compressed blocks into the next free tile, row by row on each mip level, and
// records the tile's corner in the layer. The layer's full image must be loaded, and the call
// fails an assertion once all tiles are taken.
void TrnBlendAtlasAddLayer(TrnBlendAtlas* atlas, TrnTexLayer* layer)
{
    ED_ASSERT(atlas && atlas->image && layer && layer->full);
    ED_ASSERT(atlas->row < atlas->rows);
    const uint32_t width = TRN_BLEND_TILE * atlas->columns;
    for (uint32_t level = 0; level < TRN_BLEND_LEVELS; ++level) {
        const uint32_t tileBlocks = (TRN_BLEND_TILE >> level) / 4;
        // Bytes in one row of blocks across the whole atlas; the layer's own rows are only
        // tileBlocks * 16 bytes long, so each row is copied separately.
        const uint32_t pitch = BlocksAcross(width >> level) * 16;
        uint8_t* dst = atlas->image[level] + size_t(atlas->row) * tileBlocks * pitch +
                       size_t(atlas->column) * tileBlocks * 16;
        for (uint32_t y = 0; y < tileBlocks; ++y)
            std::memcpy(dst + size_t(y) * pitch, layer->full[level] + size_t(y) * tileBlocks * 16,
                        size_t(tileBlocks) * 16);
    }
    layer->atlasU = float(atlas->column) * atlas->tileU;
    layer->atlasV = float(atlas->row) * atlas->tileV;
    // The full image is released only after every level has been copied out of it.
    TrnTexFileReleaseFull(layer);
    if (++atlas->column == atlas->columns) {
        atlas->column = 0;
        ++atlas->row;
    }
}

// The start is inset 8.5 texels from the quadrant's edges, and the extent is 17 texels shorter
// than the quadrant, which leaves the same margin on the far side. This keeps filtering from
// picking up the neighbouring quadrant or tile.
void TrnBlendQuadrantOffset(const TrnBlendAtlas* atlas, uint32_t quadrant, float* u, float* v)
{
    ED_ASSERT(atlas && quadrant < 4);
    *u = ((quadrant & 1) ? 0.5f * atlas->tileU : 0.0f) + 8.5f * atlas->tu;
    *v = ((quadrant & 2) ? 0.5f * atlas->tileV : 0.0f) + 8.5f * atlas->tv;
}

void TrnBlendQuadrantExtent(const TrnBlendAtlas* atlas, float* su, float* sv)
{
    ED_ASSERT(atlas);
    *su = 0.5f * atlas->tileU - 17.0f * atlas->tu;
    *sv = 0.5f * atlas->tileV - 17.0f * atlas->tv;
}

void TrnBlendSeedChunk(RandomGen* random, uint32_t column, uint32_t row)
{
    ED_ASSERT(random);
    // The shift binds tighter than the xor, so column 2, row 3 seeds with 0x20003. A chunk repeats
    // its variants as long as its cells are visited in the same order.
    RandomSeed(random, row ^ column << 16);
}

uint32_t TrnBlendBaseVariant(RandomGen* random, uint32_t twoBit)
{
    ED_ASSERT(random && twoBit < 4);
    // Drawn even when twoBit already fixes the variant, so that one cell's setting does not shift
    // the random variants of the cells after it.
    const uint32_t next = RandomNextState(random);
    return twoBit != 0 ? twoBit : next & 3;
}

// Sorts the cell's corners into overlay groups of a layer and a corner mask. The order byte lists
// the corners in two-bit fields, lowest first, and the first one gives the base. With layers {5,
// 5, 7, 7}, order 0xE4 and layer 7 of another priority than layer 5, the result is one group:
// layer 7, mask 12.
uint32_t TrnBlendGroups(const uint8_t layers[4], uint8_t order, const uint8_t* priority, uint32_t groups[2][2])
{
    ED_ASSERT(layers && priority && groups);
    uint32_t corners[4];
    for (uint32_t i = 0; i < 4; ++i)
        corners[i] = order >> (2 * i) & 3;
    const uint32_t basePriority = priority[layers[corners[0]]];
    uint32_t count = 0;
    uint32_t groupPriority = 0;
    for (uint32_t i = 1; i < 4; ++i) {
        const uint32_t corner = corners[i];
        const uint32_t p = priority[layers[corner]];
        // Priority decides, not the layer number: a corner of another layer with the base's
        // priority gets no overlay.
        if (p == basePriority)
            continue;
        // Only the latest group is compared, so corners of equal priority must be adjacent in
        // order. The count test is needed because 0 can be a real priority.
        if (count != 0 && p == groupPriority) {
            groups[count - 1][1] |= 1u << corner;
            continue;
        }
        // A third group would need a third overlay slot.
        ED_ASSERT(count < 2);
        groups[count][0] = layers[corner];
        groups[count][1] = 1u << corner;
        groupPriority = p;
        ++count;
    }
    return count;
}

void TrnBlendSlots(const uint8_t layers[4], uint8_t order, const uint8_t* priority, uint32_t variant,
                   uint32_t slots[3])
{
    ED_ASSERT(layers && priority && slots && variant < 4);
    // A slot packs the layer in the low 16 bits and the piece's code in the high 16. The base
    // variant 0 to 3 is thus an unturned quadrant.
    slots[0] = layers[order & 3] | variant << 16;
    slots[1] = slots[2] = TRN_BLEND_EMPTY;
    uint32_t groups[2][2];
    const uint32_t count = TrnBlendGroups(layers, order, priority, groups);
    uint32_t used = 1;
    for (uint32_t g = 0; g < count; ++g) {
        uint16_t codes[2];
        TrnBlendShape(groups[g][1], codes);
        for (uint16_t code : codes) {
            if (code == TRN_BLEND_NONE)
                continue;
            // The pieces of all groups together have to fit the two overlay slots; a three-corner
            // group fills both alone.
            ED_ASSERT(used < 3);
            slots[used++] = groups[g][0] | uint32_t(code) << 16;
        }
    }
}

// Writes the cell's three slots and, for each corner k, the u and v of slot s at uv[k][2 * s] and
// the element after it. It advances the generator once per call, and the layers used must already
// have their place in the atlas.
void TrnBlendCellSlots(RandomGen* random, const TrnBlendAtlas* atlas, TrnTexLayer* const* layerObjects,
                       const uint8_t layers[4], uint8_t order, const uint8_t* priority, uint32_t twoBit,
                       uint32_t slots[3], float uv[4][6])
{
    ED_ASSERT(atlas && layerObjects && uv);
    TrnBlendSlots(layers, order, priority, TrnBlendBaseVariant(random, twoBit), slots);
    float su = 0.0f, sv = 0.0f;
    TrnBlendQuadrantExtent(atlas, &su, &sv);
    for (uint32_t s = 0; s < 3; ++s) {
        const uint32_t code = slots[s] >> 16;
        float (*corner)[6] = uv;
        // An unused slot spans one texel from the middle of the empty tile, where alpha is 0.
        if (code == TRN_BLEND_NONE) {
            const float cu = atlas->emptyU, cv = atlas->emptyV;
            const float at[4][2] = {{cu, cv}, {cu + atlas->tu, cv}, {cu, cv + atlas->tv}, {cu + atlas->tu, cv + atlas->tv}};
            for (uint32_t k = 0; k < 4; ++k) {
                corner[k][2 * s] = at[k][0];
                corner[k][2 * s + 1] = at[k][1];
            }
            continue;
        }
        const TrnTexLayer* layer = layerObjects[slots[s] & 0xffff];
        ED_ASSERT(layer);
        float ub = 0.0f, vb = 0.0f;
        TrnBlendQuadrantOffset(atlas, code & 3, &ub, &vb);
        ub += layer->atlasU;
        vb += layer->atlasV;
        // Corner order is start, u advanced, v advanced, both advanced, the same as for an unused
        // slot.
        float at[4][2] = {{ub, vb}, {ub + su, vb}, {ub, vb + sv}, {ub + su, vb + sv}};
        if (code & TRN_BLEND_TURNED) {
            // Turned by 180 degrees: corner k takes corner 3 - k's coordinates.
            for (uint32_t k = 0; k < 2; ++k) {
                // Swapping 0 with 3 and 1 with 2 turns all four corners; running k up to 3 would
                // swap them back.
                std::swap(at[k][0], at[3 - k][0]);
                std::swap(at[k][1], at[3 - k][1]);
            }
        }
        for (uint32_t k = 0; k < 4; ++k) {
            corner[k][2 * s] = at[k][0];
            corner[k][2 * s + 1] = at[k][1];
        }
    }
}
