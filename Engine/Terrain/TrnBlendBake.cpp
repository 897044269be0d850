// TrnBlendBake: baked colour textures of chunks, composed block by block from
// the layers' variant tiles in the compressed domain, and their lower levels.
#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnBlend.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnImg.h"
#include "Engine/Terrain/TrnTexFile.h"

namespace {

// Output blocks of one cell row by variant level d: 32 cells of (8 >> d) squared blocks, so 32 *
// 64 = 2048 at d = 0 and 32 * 1 = 32 at d = 3.
constexpr uint32_t kBlocksPerRow[4] = {2048, 512, 128, 32};
// Each entry divides 32, so a level's steps end exactly on the last cell row; 32 of them are
// needed at d = 0 and a single one at d = 3.
constexpr uint32_t kRowsPerStep[4] = {1, 4, 16, 32};
constexpr uint32_t kBlockCost[4] = {700, 748, 983, 1147};
// Indexed by the base variant (0-3). Overlays need no such table, because their corner mask is the
// tile index itself.
constexpr uint32_t kBaseTile[4] = {12, 2, 5, 8};
// Stands in for an empty overlay slot: its alpha half is all zero, so TrnBlendComposeBlock passes
// over it, or blends it with weight 0 and leaves the colour below unchanged.
constexpr uint8_t kTransparent[16] = {};

struct Rgb {
    uint32_t r, g, b;
};

// Widens 5-6-5 to 8 bits by repeating the high bits in the low ones, so the full range is reached:
// 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
Rgb Expand(uint32_t c)
{
    const uint32_t r5 = c >> 11 & 31, g6 = c >> 5 & 63, b5 = c & 31;
    return {r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2};
}

// Rounds to the nearest 5-6-5 step and undoes Expand: red 132 gives (132 * 31 + 127) / 255 = 16.
// Channels must not exceed 255, or they would spill into the neighbouring bit field.
uint32_t Reduce(const Rgb& c)
{
    return (c.r * 31 + 127) / 255 << 11 | (c.g * 63 + 127) / 255 << 5 | (c.b * 31 + 127) / 255;
}

uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The four-colour palette of a colour block (the reading of DXT2-DXT5
// colour halves, and of DXT1 blocks whose first colour is the larger).
void Palette(const uint8_t* colour, Rgb pal[4])
{
    // The order of the two colours is not looked at. DXT1 blocks read through here must therefore
    // have the larger colour first, which both writers of such blocks in this file ensure.
    pal[0] = Expand(Load16(colour));
    pal[1] = Expand(Load16(colour + 2));
    pal[2] = {(2 * pal[0].r + pal[1].r + 1) / 3, (2 * pal[0].g + pal[1].g + 1) / 3, (2 * pal[0].b + pal[1].b + 1) / 3};
    pal[3] = {(pal[0].r + 2 * pal[1].r + 1) / 3, (pal[0].g + 2 * pal[1].g + 1) / 3, (pal[0].b + 2 * pal[1].b + 1) / 3};
}

// Decodes a DXT3 block's colour and alpha.
void DecodeDxt3(const uint8_t* block, Rgb rgb[16], uint32_t alpha[16])
{
    Rgb pal[4];
    Palette(block + 8, pal);
    for (uint32_t k = 0; k < 16; ++k) {
        // Colour indices take one byte per pixel row, with the leftmost pixel in the lowest two
        // bits.
        rgb[k] = pal[block[12 + k / 4] >> (2 * (k % 4)) & 3];
        // Alpha is four bits per pixel, low nibble first; times 17 maps 0-15 onto 0-255 exactly
        // (15 * 17 = 255).
        alpha[k] = (block[k / 2] >> (4 * (k % 2)) & 15) * 17;
    }
}

// Compares whole bytes, two pixels at a time, so value has to hold the same nibble twice, as 0xff
// and 0x00 do.
bool AlphaAll(const uint8_t* block, uint8_t value)
{
    for (uint32_t i = 0; i < 8; ++i)
        if (block[i] != value)
            return false;
    return true;
}

// The DXT1 block that reads as a DXT3 block's colour half: the same words
// when the first colour is the larger (four-colour mode); with the colours
// swapped and the indices remapped when it is the smaller; one colour with
// indices 0 when both are equal (every entry of the four-colour palette is
// that colour, while DXT1 would show index 3 transparent).
void ColourHalfAsDxt1(uint8_t out[8], const uint8_t* colour)
{
    const uint16_t c0 = Load16(colour), c1 = Load16(colour + 2);
    if (c0 > c1) {
        std::memcpy(out, colour, 8);
        return;
    }
    if (c0 == c1) {
        // Colour c0 in four-colour mode: c0 over c0 - 1 with indices 0, or
        // for black 1 over 0 with indices 1.
        const uint16_t a = c0 == 0 ? 1 : c0, b = c0 == 0 ? 0 : uint16_t(c0 - 1);
        std::memcpy(out, &a, 2);
        std::memcpy(out + 2, &b, 2);
        std::memset(out + 4, c0 == 0 ? 0x55 : 0x00, 4);
        return;
    }
    // Swapping the ends also swaps the two blended entries, since two thirds of one end is one
    // third from the other. Flipping the low bit of the indices follows both swaps: the byte 0xe4
    // (0, 1, 2, 3) becomes 0xb1 (1, 0, 3, 2).
    std::memcpy(out, &c1, 2);
    std::memcpy(out + 2, &c0, 2);
    for (uint32_t i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(colour[4 + i] ^ 0x55);   // 0 <-> 1, 2 <-> 3
}

// Squared and unweighted; the largest value, 3 * 255 * 255 = 195075, fits easily.
uint32_t Distance(const Rgb& a, const Rgb& b)
{
    const int32_t dr = int32_t(a.r) - int32_t(b.r), dg = int32_t(a.g) - int32_t(b.g), db = int32_t(a.b) - int32_t(b.b);
    return uint32_t(dr * dr + dg * dg + db * db);
}

}  // namespace

void TrnBlendEncodeDxt1(uint8_t out[8], const uint8_t rgb[16][3])
{
    // End colours: the ends of the bounding box's diagonal that follows the
    // pixels: a channel that falls while the channel of the largest spread
    // rises is taken from its other end (integer covariances).
    Rgb lo{255, 255, 255}, hi{0, 0, 0};
    // Holds the sums over the 16 pixels, not the means. The covariances below use 16 * value - sum
    // instead of dividing, which keeps them exact and merely scales them all alike.
    int32_t mean[3] = {0, 0, 0};
    for (uint32_t k = 0; k < 16; ++k) {
        lo = {std::min<uint32_t>(lo.r, rgb[k][0]), std::min<uint32_t>(lo.g, rgb[k][1]), std::min<uint32_t>(lo.b, rgb[k][2])};
        hi = {std::max<uint32_t>(hi.r, rgb[k][0]), std::max<uint32_t>(hi.g, rgb[k][1]), std::max<uint32_t>(hi.b, rgb[k][2])};
        for (uint32_t ch = 0; ch < 3; ++ch)
            mean[ch] += rgb[k][ch];
    }
    int64_t cov[3][3] = {};
    for (uint32_t k = 0; k < 16; ++k)
        for (uint32_t a = 0; a < 3; ++a)
            for (uint32_t b = 0; b < 3; ++b)
                cov[a][b] += int64_t(16 * rgb[k][a] - mean[a]) * (16 * rgb[k][b] - mean[b]);
    // The channel of the largest variance leads; on a tie the earlier channel stays.
    uint32_t main = 0;
    for (uint32_t ch = 1; ch < 3; ++ch)
        if (cov[ch][ch] > cov[main][main])
            main = ch;
    uint32_t top[3] = {hi.r, hi.g, hi.b}, bottom[3] = {lo.r, lo.g, lo.b};
    // With red rising from 0 to 200 while blue falls from 200 to 0, the ends become (200, 0) and
    // (0, 200) instead of (200, 200) and (0, 0), colours the block does not contain. The leading
    // channel never swaps, as its own variance is not negative.
    for (uint32_t ch = 0; ch < 3; ++ch)
        if (cov[main][ch] < 0)
            std::swap(top[ch], bottom[ch]);
    hi = {top[0], top[1], top[2]};
    lo = {bottom[0], bottom[1], bottom[2]};
    uint32_t c0 = Reduce(hi), c1 = Reduce(lo);
    // Exchanged channels or a falling red can make the first word the smaller, which DXT1 would
    // read as three colours plus transparent. Swapping here is free because the indices are not
    // chosen yet.
    if (c0 < c1)
        std::swap(c0, c1);
    // Equal words would also select the transparent mode, so they are forced one apart. The exact
    // colour remains one of the two ends, and the search below finds it: black becomes 1 over 0
    // and its pixels take index 1.
    if (c0 == c1) {
        if (c0 == 0)
            c0 = 1;
        else
            c1 = c0 - 1;
    }
    const uint16_t w0 = uint16_t(c0), w1 = uint16_t(c1);
    std::memcpy(out, &w0, 2);
    std::memcpy(out + 2, &w1, 2);
    Rgb pal[4];
    // Built from the reduced words just written, so pixels are matched against the colours a
    // decoder will show rather than the unrounded ends.
    Palette(out, pal);
    uint32_t indices = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        const Rgb p{rgb[k][0], rgb[k][1], rgb[k][2]};
        uint32_t best = 0, bestDistance = Distance(p, pal[0]);
        for (uint32_t i = 1; i < 4; ++i) {
            const uint32_t d = Distance(p, pal[i]);
            // The strict comparison keeps the lowest index on a tie.
            if (d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        indices |= best << (2 * k);
    }
    std::memcpy(out + 4, &indices, 4);
}

void TrnBlendComposeBlock(uint8_t out[8], const uint8_t* base, const uint8_t* middle, const uint8_t* top)
{
    const uint8_t* layers[3] = {base, middle, top};
    // From the top: a fully opaque block is the output as it stands; a partly
    // transparent one makes the three be composited; a fully transparent one
    // passes the test on to the slot below.
    for (uint32_t s = 2; s >= 1; --s) {
        if (AlphaAll(layers[s], 0xff)) {
            ColourHalfAsDxt1(out, layers[s] + 8);
            return;
        }
        if (!AlphaAll(layers[s], 0x00)) {
            uint8_t rgb[16][3];
            Rgb c[16], over[16];
            uint32_t alpha[16];
            // The base counts as opaque: its alpha is decoded but then overwritten by the
            // overlay's before it is used.
            DecodeDxt3(base, c, alpha);
            for (uint32_t k = 1; k < 3; ++k) {
                DecodeDxt3(layers[k], over, alpha);
                for (uint32_t i = 0; i < 16; ++i) {
                    const uint32_t a = alpha[i];
                    // Weighted mean rounded to nearest. An overlay value of 200 over 100 at alpha
                    // 136 gives (27200 + 11900 + 127) / 255 = 153; alpha 0 and 255 return the
                    // lower and upper colour exactly.
                    c[i] = {(over[i].r * a + c[i].r * (255 - a) + 127) / 255, (over[i].g * a + c[i].g * (255 - a) + 127) / 255,
                            (over[i].b * a + c[i].b * (255 - a) + 127) / 255};
                }
            }
            for (uint32_t i = 0; i < 16; ++i) {
                rgb[i][0] = uint8_t(c[i].r);
                rgb[i][1] = uint8_t(c[i].g);
                rgb[i][2] = uint8_t(c[i].b);
            }
            TrnBlendEncodeDxt1(out, rgb);
            return;
        }
    }
    ColourHalfAsDxt1(out, base + 8);
}

// Sorts the four corners with at most five comparisons, moving corner numbers rather than
// priorities. Priorities {5, 2, 9, 2} give the order 1, 3, 0, 2 and the code 1 | 3 << 2 | 0 << 4 |
// 2 << 6 = 141. Four equal priorities give 0, 1, 2, 3, which is 228.
uint8_t TrnBlendOrderCode(const uint32_t p[4])
{
    uint32_t a = 0, b = 1;
    if (p[1] < p[0])
        std::swap(a, b);
    uint32_t low, m;
    // a is the smaller of corners 0 and 1, so comparing corners 2 and 3 with the running minimum
    // is enough to find the lowest of all four.
    if (p[2] < p[a]) {
        low = 2;
        m = a;
    } else {
        low = a;
        m = 2;
    }
    uint32_t c;
    if (p[3] < p[low]) {
        c = low;
        low = 3;
    } else {
        c = 3;
    }
    uint32_t x, y;
    // low is settled; the remaining corners b, m and c are now put in order.
    if (p[m] < p[b]) {
        x = m;
        y = b;
    } else {
        x = b;
        y = m;
    }
    uint32_t z;
    if (p[c] < p[x]) {
        z = x;
        x = c;
    } else {
        z = c;
    }
    uint32_t third, fourth;
    if (p[z] < p[y]) {
        third = z;
        fourth = y;
    } else {
        third = y;
        fourth = z;
    }
    return uint8_t(low | x << 2 | third << 4 | fourth << 6);
}

void TrnTexBuildLayerOrder(ITerrain* t, uint32_t cx, uint32_t cy)
{
    TrnTexState& tex = t->tex;
    ED_ASSERT(tex.priority);
    // The table holds one chunk at a time and its key is just the chunk position. Changed
    // priorities or surface indices are not noticed while the same chunk stays cached.
    if (tex.orderChunk[0] == int32_t(cx) && tex.orderChunk[1] == int32_t(cy))
        return;
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const uint32_t vx = cx * 32 + x, vy = cy * 32 + y;
            // Corners run left to right, then top to bottom, the same numbering as layers in
            // TrnBlendBakeStep. At x or y = 31 the far corners belong to the next chunk.
            const uint32_t p[4] = {tex.priority[TrnGridGet(&t->maps.surfaceIndex, vx, vy)],
                                   tex.priority[TrnGridGet(&t->maps.surfaceIndex, vx + 1, vy)],
                                   tex.priority[TrnGridGet(&t->maps.surfaceIndex, vx, vy + 1)],
                                   tex.priority[TrnGridGet(&t->maps.surfaceIndex, vx + 1, vy + 1)]};
            tex.orderCodes[y * 32 + x] = TrnBlendOrderCode(p);
        }
    }
    // The key is written after the table is filled, so it never names a chunk whose codes are
    // incomplete.
    tex.orderChunk[0] = int32_t(cx);
    tex.orderChunk[1] = int32_t(cy);
}

uint32_t TrnBlendBakeCost(uint32_t d)
{
    ED_ASSERT(d < 4);
    // Blocks per step times block cost / 1024 gives 1400, 1496, 1966 and 1147 for the four levels,
    // so the cap of 1000 decides in each case.
    return std::min(1000u, (kBlocksPerRow[d] * kRowsPerStep[d] * kBlockCost[d]) >> 10);
}

// Each call bakes kRowsPerStep[d] cell rows and stores its place in task->extra. The generator in
// tex.random carries on between calls, so other draws from it in between would change the
// remaining cells' variants.
bool TrnBlendBakeStep(ITerrain* t, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget)
{
    ED_ASSERT(t && chunk && task && budget && task->step == 3);
    TrnTexState& tex = t->tex;
    const uint32_t level = uint32_t(std::clamp(chunk->textureLevel, 0, 3));
    const uint32_t row = task->extra & 0xffff, offset = task->extra >> 16;
    // Image level offset is composed from the layers' variant level d; both have a side of 1024 >>
    // d pixels.
    const uint32_t d = level + offset;
    ED_ASSERT(d <= 3);
    if (*budget < int64_t(TrnBlendBakeCost(d)))
        return false;
    *budget -= TrnBlendBakeCost(d);
    // Zero occurs just at the first step, since later values hold a row or an offset above 0. The
    // image is thus allocated once per task.
    if (task->extra == 0) {
        TrnBlendSeedChunk(&tex.random, chunk->cx, chunk->cy);
        ED_ASSERT(!tex.pendingColour);
        ED_ASSERT(TrnImgPresent());
        const ImgSize size{1024u >> level, 1024u >> level};
        tex.pendingColour = ImgMemAlloc(IMG_FORMAT_DXT1, &size, 0, nullptr);
        tex.pendingColourSide = size.width;
    }
    // Called at every step because the code table is shared; for an unchanged chunk it returns at
    // once.
    TrnTexBuildLayerOrder(t, chunk->cx, chunk->cy);
    const uint32_t per = 8 >> d;                       // output blocks across a cell
    const uint32_t runBlocks = per * per;              // blocks of one variant tile at level d
    const uint32_t outAcross = 32 * per;
    uint8_t* out = tex.pendingColour[offset];
    const uint32_t rowBytes = t->maps.cellsW / 4;
    for (uint32_t cy = row; cy < row + kRowsPerStep[d] && cy < 32; ++cy) {
        for (uint32_t cx = 0; cx < 32; ++cx) {
            const uint32_t vx = chunk->cx * 32 + cx, vy = chunk->cy * 32 + cy;
            const size_t at = size_t(vy) * rowBytes + vx / 4;
            // Four cells share a byte, two bits each: vx = 6 reads bits 4-5 of the row's byte 1. A
            // cell past the end of the map counts as 0 and leaves the choice to the generator.
            const uint32_t twoBit = at < t->maps.cellMap.Count() ? t->maps.cellMap[uint32_t(at)] >> (2 * (vx % 4)) & 3 : 0;
            // Must run for each cell in row-major order, even where the map decides, or the cells
            // after it would draw other variants.
            const uint32_t v = TrnBlendBaseVariant(&tex.random, twoBit);
            const uint8_t layers[4] = {TrnGridGet(&t->maps.surfaceIndex, vx, vy),
                                       TrnGridGet(&t->maps.surfaceIndex, vx + 1, vy),
                                       TrnGridGet(&t->maps.surfaceIndex, vx, vy + 1),
                                       TrnGridGet(&t->maps.surfaceIndex, vx + 1, vy + 1)};
            const uint8_t order = tex.orderCodes[cy * 32 + cx];
            uint32_t groups[2][2];
            const uint32_t count = TrnBlendGroups(layers, order, tex.priority, groups);
            auto tileOf = [&](uint32_t layer, uint32_t tile) -> const uint8_t* {
                ED_ASSERT(layer < tex.layerObjectCount && tex.layerObjects[layer]);
                // Tiles lie one after another, each runBlocks DXT3 blocks of 16 bytes.
                return tex.layerObjects[layer]->variant[d] + size_t(tile) * runBlocks * 16;
            };
            const uint8_t* base = tileOf(layers[order & 3], kBaseTile[v]);
            const uint8_t* middle = count > 0 ? tileOf(groups[0][0], groups[0][1]) : nullptr;
            const uint8_t* top = count > 1 ? tileOf(groups[1][0], groups[1][1]) : nullptr;
            for (uint32_t i = 0; i < runBlocks; ++i) {
                // Turns the tile's block number into a position in the chunk: at d = 1 (per = 4),
                // block 6 of cell column 3 lands in column 3 * 4 + 2 = 14, one block row below the
                // cell's top.
                const uint32_t bx = cx * per + i % per, by = cy * per + i / per;
                TrnBlendComposeBlock(out + (size_t(by) * outAcross + bx) * 8, base + size_t(i) * 16,
                                     middle ? middle + size_t(i) * 16 : kTransparent,
                                     top ? top + size_t(i) * 16 : kTransparent);
            }
        }
    }
    uint32_t next = row + kRowsPerStep[d];
    if (next >= 32) {
        // Restarting the sequence gives the next, smaller level the same base variant in each
        // cell, so the levels show the same picture.
        TrnBlendSeedChunk(&tex.random, chunk->cx, chunk->cy);
        // True once d has reached 3, the last variant level. A chunk at level 1 bakes offsets 0, 1
        // and 2.
        if (offset + 1 > 3 - level) {
            task->step = 4;
            task->extra = 0;
            return true;
        }
        task->extra = (offset + 1) << 16;
        return true;
    }
    task->extra = offset << 16 | next;
    return true;
}

// Runs in a single call after TrnBlendBakeStep has finished, and clamps textureLevel the same way,
// since the first level to fill is worked out from it.
bool TrnBlendBakeLowerLevels(ITerrain* t, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget)
{
    ED_ASSERT(t && chunk && task && budget && task->step == 4);
    TrnTexState& tex = t->tex;
    ED_ASSERT(tex.pendingColour);
    if (*budget < 265)
        return false;
    *budget -= 265;
    const uint32_t level = uint32_t(std::clamp(chunk->textureLevel, 0, 3));
    uint32_t levels = 0;
    // Counts down to a side of 1: 1024 gives 11 levels.
    for (uint32_t s = tex.pendingColourSide; s >= 1; s /= 2)
        ++levels;
    // The baked levels are 0 to 3 - level, so this starts at a side of 64. Levels must go in
    // descending size because each reads the finished blocks of the one before.
    for (uint32_t n = 4 - level; n < levels; ++n) {
        const uint32_t above = tex.pendingColourSide >> (n - 1), side = above / 2;
        const uint32_t aboveBlocks = std::max(1u, above / 4), blocks = std::max(1u, side / 4);
        // The level above decoded (at most 8 x 8 pixels per new block).
        for (uint32_t by = 0; by < blocks; ++by) {
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                uint32_t sum[16][3] = {};
                uint8_t rgb[16][3];
                for (uint32_t k = 0; k < 16; ++k) {
                    // For sides 2 and 1 the block reaches past the image; the clamp repeats the
                    // last column and row there.
                    const uint32_t x = std::min(bx * 4 + k % 4, side - 1), y = std::min(by * 4 + k / 4, side - 1);
                    for (uint32_t q = 0; q < 4; ++q) {
                        // Pixel (2, 1) averages the pixels (4, 2), (5, 2), (4, 3) and (5, 3) of
                        // the level above.
                        const uint32_t sx = 2 * x + q % 2, sy = 2 * y + q / 2;
                        const uint8_t* block = tex.pendingColour[n - 1] + (size_t(sy / 4) * aboveBlocks + sx / 4) * 8;
                        Rgb pal[4];
                        Palette(block, pal);
                        const Rgb c = pal[block[4 + sy % 4] >> (2 * (sx % 4)) & 3];
                        sum[k][0] += c.r;
                        sum[k][1] += c.g;
                        sum[k][2] += c.b;
                    }
                    for (uint32_t ch = 0; ch < 3; ++ch)
                        rgb[k][ch] = uint8_t((sum[k][ch] + 2) / 4);
                }
                TrnBlendEncodeDxt1(tex.pendingColour[n] + (size_t(by) * blocks + bx) * 8, rgb);
            }
        }
    }
    task->step = 5;
    task->extra = 0;
    return true;
}
