// TrnLight: intensities, the shadow decoding and the light textures.
#include "Engine/Terrain/TrnLight.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnImg.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

// Lights one chunk at a time in steps paid from a budget. Step 1 decodes the chunk's shadows into
// a grid; step 2 combines them with the vertex intensities in a light buffer, slice by slice, and
// then codes that buffer as a DXT5 image left pending in the texturing state. Grid, buffer and
// pending image are shared by the whole terrain, so one chunk must get through both steps before
// another starts. A step that cannot be paid for returns false and leaves the task as it was, so
// it can be tried again.
constexpr uint32_t kFillCost[4] = {1500, 1300, 210, 125};
// For each level, slices times rows per slice must be 32, the cell rows of a chunk.
constexpr uint32_t kSlices[4] = {2, 1, 1, 1};
constexpr uint32_t kRowsPerSlice[4] = {16, 32, 32, 32};
constexpr uint32_t kCompressCost[4] = {1000, 601, 151, 38};
// Room for the largest level, 256 x 256 texels of one byte.
constexpr uint32_t kLightBufferBytes = 65536;
// Maps a brightness step from 0 to 7 to a DXT5 alpha index. In that format index 0 is the first
// end value, 1 the second, and 2 to 7 run between them.
constexpr uint8_t kAlphaIndex[8] = {0, 2, 3, 4, 5, 6, 7, 1};

bool Pay(int64_t* budget, uint32_t cost)
{
    if (*budget < int64_t(cost))
        return false;
    *budget -= cost;
    return true;
}

// Sample (x, y) of a decoded shadow grid, most significant bit first.
uint32_t Sample(const uint8_t* grid, uint32_t x, uint32_t y)
{
    // Sample 10 of a row is in byte 1, shifted down by 7 - 2 = 5.
    return grid[y * TRN_SHADOW_ROW_BYTES + x / 8] >> (7 - x % 8) & 1;
}

// Set samples of the w x h samples from (x, y).
uint32_t CountSamples(const uint8_t* grid, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    uint32_t n = 0;
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i)
            n += Sample(grid, x + i, y + j);
    return n;
}

// Shadow coverage s and its divisor D of texel (i, j) of cell (cx, cy) at
// level L: 1-2-1 weights over 3 x 3 samples (L 0) or 3 x 3 blocks of 2 x 2
// samples (L 1), the set samples of the texel's 4 x 4 (L 2) or 8 x 8 (L 3).
uint32_t Coverage(const uint8_t* grid, uint32_t level, uint32_t cx, uint32_t cy, uint32_t i, uint32_t j,
                  uint32_t* divisor)
{
    static constexpr uint32_t kWeight[3] = {1, 2, 1};
    const uint32_t n = 8 >> level;
    const uint32_t per = 8 / n;   // samples across a texel
    // The grid has a border of 8 samples before the first cell, so the filters below can step back
    // 1 or 2 samples without wrapping. At level 1, cell 2 and texel 3 give 8 + 16 + 6 = 30.
    const uint32_t sx = 8 + 8 * cx + per * i, sy = 8 + 8 * cy + per * j;
    switch (level) {
    case 0: {
        uint32_t s = 0;
        for (uint32_t b = 0; b < 3; ++b)
            for (uint32_t a = 0; a < 3; ++a)
                s += kWeight[a] * kWeight[b] * Sample(grid, sx + a - 1, sy + b - 1);
        *divisor = 16;
        return s;
    }
    case 1: {
        uint32_t s = 0;
        for (uint32_t b = 0; b < 3; ++b)
            for (uint32_t a = 0; a < 3; ++a)
                s += kWeight[a] * kWeight[b] * CountSamples(grid, sx + 2 * a - 2, sy + 2 * b - 2, 2, 2);
        *divisor = 64;
        return s;
    }
    case 2:
        *divisor = 16;
        return CountSamples(grid, sx, sy, 4, 4);
    default:
        *divisor = 64;
        return CountSamples(grid, sx, sy, 8, 8);
    }
}

// The intensity at (i/n, j/n) of a cell on the triangle of its split that
// holds the point, nearest integer with halves going up.
uint32_t Interpolate(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t i, uint32_t j, uint32_t n)
{
    int32_t num;
    // The cell is split along the diagonal from c1 to c2, and both formulas agree on it. With n =
    // 8, i = 6, j = 4 and corners 0, 80, 40, 200, the second gives 200 * 2 + 40 * 2 + 80 * 4 =
    // 800, hence 100.
    if (i + j <= n)
        num = int32_t(c0 * n) + (int32_t(c1) - int32_t(c0)) * int32_t(i) + (int32_t(c2) - int32_t(c0)) * int32_t(j);
    else
        num = int32_t(c3 * (i + j - n) + c2 * (n - i) + c1 * (n - j));
    // Adding n before dividing by 2n rounds to nearest. The numerator cannot be negative, as it is
    // a weighted mean of the corners times n.
    return uint32_t((2 * num + int32_t(n)) / int32_t(2 * n));
}

void FillSlice(ITerrain* t, TrnChunkRec* chunk, uint32_t level, uint32_t slice)
{
    TrnTexState& tex = t->tex;
    // A cell is n texels wide and a row of the buffer 32 * n: 8 and 256 at level 0, 1 and 32 at
    // level 3.
    const uint32_t n = 8 >> level;
    const uint32_t stride = 256 >> level;
    const uint32_t rows = kRowsPerSlice[level];
    // A terrain without shadow data has no masks: no cell is masked.
    static constexpr uint8_t kClear[TRN_SHADOW_MASK_BYTES] = {};
    const size_t at = size_t(chunk->cy * t->chunksAcross + chunk->cx) * TRN_SHADOW_MASK_BYTES;
    const uint8_t* mask =
        at + TRN_SHADOW_MASK_BYTES <= t->maps.shadows.masks.Count() ? t->maps.shadows.masks.Data() + at : kClear;
    const TrnByteGrid& grid = t->maps.intensity;
    const uint32_t vx = chunk->cx * 32, vy = chunk->cy * 32;
    for (uint32_t cy = slice * rows; cy < (slice + 1) * rows; ++cy) {
        for (uint32_t cx = 0; cx < 32; ++cx) {
            uint8_t* out = tex.lightBuffer + size_t(cy * n) * stride + cx * n;
            const uint32_t cell = 32 * cy + cx;
            // A masked cell is fully dark, so its texels are zeroed without looking at intensities
            // or samples.
            if (mask[cell / 8] >> (7 - cx % 8) & 1) {
                for (uint32_t j = 0; j < n; ++j)
                    std::memset(out + size_t(j) * stride, 0, n);
                continue;
            }
            // Cells in the last column or row use vertices at offset 32, which belong to the next
            // chunk or to the grid's extra column and row.
            const uint32_t c0 = TrnGridGet(&grid, vx + cx, vy + cy), c1 = TrnGridGet(&grid, vx + cx + 1, vy + cy);
            const uint32_t c2 = TrnGridGet(&grid, vx + cx, vy + cy + 1);
            const uint32_t c3 = TrnGridGet(&grid, vx + cx + 1, vy + cy + 1);
            for (uint32_t j = 0; j < n; ++j) {
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t value = Interpolate(c0, c1, c2, c3, i, j, n);
                    uint32_t divisor = 1;
                    const uint32_t s = Coverage(tex.shadowGrid, level, cx, cy, i, j, &divisor);
                    // The intensity is scaled by the unshadowed share: 200 with 4 of 16 covered
                    // gives 200 * 12 / 16 = 150. The coverage never exceeds the divisor, so the
                    // subtraction cannot wrap.
                    out[size_t(j) * stride + i] = uint8_t(value * (divisor - s) / divisor);
                }
            }
        }
    }
}

// Codes every level of the light buffer into the pending DXT5 image; each
// level's 2 x 2 averages become the next level in the buffer.
void Compress(TrnTexState& tex, uint32_t side)
{
    const ImgSize size{side, side};
    uint8_t** image = ImgMemAlloc(IMG_FORMAT_DXT5, &size, 0, nullptr);
    // Large enough for the first halving of the largest side, 256.
    uint8_t next[128 * 128];
    uint32_t level = 0;
    for (uint32_t w = side;; w /= 2, ++level) {
        const uint32_t blocks = std::max(1u, w / 4);
        for (uint32_t by = 0; by < blocks; ++by) {
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                uint8_t texels[16];
                for (uint32_t k = 0; k < 16; ++k) {
                    // Levels narrower than a 4 x 4 block repeat their last texel: at w = 2 the
                    // columns read are 0, 1, 1, 1.
                    const uint32_t x = std::min(bx * 4 + k % 4, w - 1), y = std::min(by * 4 + k / 4, w - 1);
                    texels[k] = tex.lightBuffer[size_t(y) * w + x];
                }
                TrnLightEncodeBlock(image[level] + (size_t(by) * blocks + bx) * 16, texels, tex.shadowColour);
            }
        }
        if (w == 1)
            break;
        const uint32_t half = w / 2;
        for (uint32_t y = 0; y < half; ++y) {
            for (uint32_t x = 0; x < half; ++x) {
                const uint8_t* p = tex.lightBuffer + size_t(2 * y) * w + 2 * x;
                next[y * half + x] = uint8_t((p[0] + p[1] + p[w] + p[w + 1]) >> 2);
            }
        }
        // The smaller level overwrites the start of the buffer, with rows now half texels apart.
        // The filled light is lost, so another compression needs a new fill.
        std::memcpy(tex.lightBuffer, next, size_t(half) * half);
    }
    tex.pendingLight = image;
    tex.pendingLightSide = side;
}

}  // namespace

uint32_t TrnLightFillCost(uint32_t level)
{
    ED_ASSERT(level < 4);
    // The cap makes levels 0 and 1 both cost 1000.
    return std::min(kFillCost[level], 1000u);
}

uint32_t TrnLightCompressCost(uint32_t level)
{
    ED_ASSERT(level < 4);
    return kCompressCost[level];
}

uint32_t TrnLightChunkLevel(const TrnChunkRec* chunk)
{
    // A chunk with the cells flag uses the finest level whatever its texture level says; for
    // others a negative level counts as 0.
    ED_ASSERT(chunk);
    if (chunk->flags & TRN_CHUNK_CELLS)
        return 0;
    return uint32_t(std::clamp(chunk->textureLevel, 0, 3));
}

void TrnLightEncodeBlock(uint8_t out[16], const uint8_t light[16], uint32_t shadowColour)
{
    uint32_t mn = 255, mx = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        mn = std::min<uint32_t>(mn, light[k]);
        mx = std::max<uint32_t>(mx, light[k]);
    }
    // Alpha stores darkness, the inverse of light, so the darkest texel gives the first and larger
    // end value. That order selects the format's eight-step mode; when both are equal, every texel
    // uses index 0.
    out[0] = uint8_t(255 - mn);
    out[1] = uint8_t(255 - mx);
    // 458752 is 7 * 65536, so q is the 16.16 fixed-point position between the extremes, rounded to
    // 0 to 7. With extremes 100 and 170 the reciprocal is 6553, and light 120 gives (20 * 6553 +
    // 32768) >> 16 = 2, coded as index 3.
    const uint32_t reciprocal = mx == mn ? 0 : 458752 / (mx - mn);
    uint64_t bits = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t q = ((light[k] - mn) * reciprocal + 32768) >> 16;
        bits |= uint64_t(kAlphaIndex[q]) << (3 * k);
    }
    for (uint32_t b = 0; b < 6; ++b)
        out[2 + b] = uint8_t(bits >> (8 * b));
    // These bytes are the two 565 end colours of the colour block; the zero indices after them
    // select the first colour for every texel.
    std::memcpy(out + 8, &shadowColour, 4);
    std::memset(out + 12, 0, 4);
}

void TrnIntensityUpdate(ITerrain* t, const uint32_t rect[4])
{
    ED_ASSERT(t && rect);
    ED_ASSERT(t->tex.light[1] == 0.0f);
    // There is one more vertex than cells each way. The rectangle's far edges are exclusive and
    // are clamped to that count.
    const uint32_t vw = t->maps.cellsW + 1, vh = t->maps.cellsH + 1;
    const uint32_t x0 = std::min(rect[0], vw), y0 = std::min(rect[1], vh);
    const uint32_t x1 = std::min(rect[2], vw), y1 = std::min(rect[3], vh);
    const TrnFloatGrid& heights = t->maps.heights;
    // A neighbour outside the vertex grid is replaced by the vertex itself.
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const float h = TrnGridGet(&heights, x, y);
            const float north = y > 0 ? TrnGridGet(&heights, x, y - 1) : h;
            const float south = y + 1 < vh ? TrnGridGet(&heights, x, y + 1) : h;
            const float west = x > 0 ? TrnGridGet(&heights, x - 1, y) : h;
            const float east = x + 1 < vw ? TrnGridGet(&heights, x + 1, y) : h;
            *TrnGridAt(&t->maps.intensity, x, y) = TrnIntensityCompute(h, north, west, east, south, t->tex.light);
        }
    }
}

void TrnLightBakeChunk(ITerrain* t, TrnChunkRec* chunk)
{
    ED_ASSERT(t && chunk);
    // 33 vertices each way, so the row and column shared with the next chunks are updated too.
    const uint32_t rect[4] = {chunk->cx * 32, chunk->cy * 32, chunk->cx * 32 + 33, chunk->cy * 32 + 33};
    TrnIntensityUpdate(t, rect);
}

bool TrnShadowDecodeStep(ITerrain* t, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget)
{
    ED_ASSERT(t && chunk && task && budget && task->step == 1);
    if (!Pay(budget, TRN_COST_SHADOW_DECODE))
        return false;
    if (!TrnShadowStoreDecode(&t->maps.shadows, chunk->cx, chunk->cy, t->tex.shadowGrid)) {
        // A failed decode leaves the chunk without cast shadows but still moves on to step 2, so
        // the task does not stall.
        std::memset(t->tex.shadowGrid, 0, sizeof t->tex.shadowGrid);
        LogMsg(LOG_LEVEL_ERROR, "Shadow decompression failure");
    }
    task->step = 2;
    task->extra = 0;
    return true;
}

bool TrnLightStep(ITerrain* t, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget)
{
    ED_ASSERT(t && chunk && task && budget && task->step == 2);
    ED_ASSERT(task->extra <= 131071);
    TrnTexState& tex = t->tex;
    const uint32_t level = TrnLightChunkLevel(chunk);
    if (task->extra < TRN_LIGHT_COMPRESS) {
        if (!Pay(budget, TrnLightFillCost(level)))
            return false;
        // Allocated at the first fill and then kept for later chunks.
        if (!tex.lightBuffer)
            tex.lightBuffer = static_cast<uint8_t*>(MemAlloc(kLightBufferBytes, 0, "TrnLight", __LINE__));
        const uint32_t slice = task->extra;
        ED_ASSERT(slice < kSlices[level]);
        FillSlice(t, chunk, level, slice);
        // The extra field holds the next slice until all are filled, then the compress marker:
        // level 0 goes 0, 1, marker, while the others go straight from 0 to the marker.
        task->extra = slice + 1 < kSlices[level] ? slice + 1 : TRN_LIGHT_COMPRESS;
        return true;
    }
    if (!Pay(budget, TrnLightCompressCost(level)))
        return false;
    // The previous image must have been taken before a new one is made, or its pointer would be
    // overwritten.
    ED_ASSERT(!tex.pendingLight);
    // Without the image library nothing becomes pending, yet the task still advances.
    if (TrnImgPresent())
        Compress(tex, 256 >> level);
    task->step = (chunk->flags & TRN_CHUNK_CELLS) ? 5 : 3;
    task->extra = 0;
    return true;
}

HGrTexture TrnTexGetChunkLightTexture(ITerrain* t, uint32_t column, uint32_t row, uint32_t* level)
{
    ED_ASSERT(t && t->busy == 0);
    ED_ASSERT(column < t->width && row < t->height);
    // A recording seam answers in the tests that install one.
    if (const auto lookup = TrnSeamsGet()->chunkLightTexture)
        return lookup(t, column, row, level);
    const TrnChunkRec* rec = TrnChunkGet(&t->chunks, column / 32, row / 32);
    // The level is written even when null is returned, and a negative one is reported as 0.
    if (level)
        *level = rec ? uint32_t(std::max(rec->textureLevel, 0)) : 0;
    if (!rec || !rec->chunkTexture)
        return nullptr;
    // The caller receives a handle of its own, separate from the one the chunk keeps.
    return HandleDuplicate(rec->chunkTexture);
}
