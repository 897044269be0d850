// Text bands: the visible rectangle, strips and pages.

#include "Engine/Img/FntBand.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

// Works out which pixels of a line of text fall inside a clip rectangle and how they are cut into
// strips that stack in pages. FntBandInit finds the rectangle and ends in FntBandSetup, which
// sizes the strips and the one buffer they share. For strip k, FntBandGetStrip gives the columns,
// FntBandClear empties level 0 and FntBandStripPos gives the place in a page. The buffer holds one
// strip at a time, so a strip must be used up before the next is cleared.
constexpr uint32_t kMaxStrip = 256;
constexpr uint32_t kMinStrip = 4;
constexpr uint32_t kPageSize = 256;
// Largest value the float-to-unsigned conversions take.
constexpr float kConvertLimit = 4194303.0f;

uint32_t Min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

uint32_t Max(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

// v when v is a power of two (or 0), else the next power of two above it.
uint32_t Pow2Ceil(uint32_t v)
{
    if ((v & (v - 1)) == 0)
        return v;
    // At least two bits are set here, so the answer lies one above the top bit: 5 has top bit 2
    // and gives 2 << 2 = 8.
    return 2u << MathHighBit(v);
}

uint32_t Log2(uint32_t v)
{
    return MathHighBit(v);
}

// floor(v) limited to 0 .. limit; anything at or above limit (or not a
// number) gives limit. A clip far away from the text thus gives an empty
// rectangle rather than a value out of range.
uint32_t FloorWithin(float v, uint32_t limit)
{
    // The tests are negated because a NaN fails every comparison and so ends up here, before the
    // conversion.
    if (!(v < static_cast<float>(limit)) || !(v < kConvertLimit))
        return limit;
    return v <= 0.0f ? 0 : MathFloorToUInt(v);
}

// ceil(v) limited the same way.
uint32_t CeilWithin(float v, uint32_t limit)
{
    if (!(v < static_cast<float>(limit)) || !(v < kConvertLimit))
        return limit;
    return v <= 0.0f ? 0 : MathCeilToUInt(v);
}

size_t LevelBytes(uint32_t sw, uint32_t sh, uint32_t level)
{
    const size_t w = Max(1, sw >> level);
    const size_t h = Max(1, sh >> level);
    return w * h;
}

}  // namespace

void FntBandInit(FntBand* band, float scale, const Vec2* position, const RectF* clip, const ImgSize* textSize)
{
    ED_ASSERT(band && position && clip && textSize);
    band->stripWidth = band->stripHeight = kMinStrip;
    band->buffer = nullptr;
    band->levels = nullptr;
    band->levelCount = 0;
    // Stays empty if the text has no pixels or lies outside the clip. The band then measures 2 x 1
    // and still gets a 4 x 4 strip.
    band->x0 = band->y0 = band->x1 = band->y1 = 0;

    const uint32_t w = textSize->width;
    const uint32_t h = textSize->height;
    if (w != 0 && h != 0) {
        const float fw = static_cast<float>(w);
        const float fh = static_cast<float>(h);
        const float worldWidth = fw * scale / fh;
        // Both are divisors below.
        if (worldWidth != 0.0f && scale != 0.0f) {
            uint32_t x0 = 0, y0 = 0, x1 = w, y1 = h;
            // Floor here and ceil for the right edge keep partly covered columns. A 200 x 50 text
            // at scale 2 is 8 units wide, so a clip starting 2 units in gives x0 = 2 * 200 / 8 =
            // 50.
            if (clip->left > position->x)
                x0 = FloorWithin((clip->left - position->x) * fw / worldWidth, w);
            if (worldWidth + position->x > clip->right) {
                const float right = clip->right - position->x;
                x1 = CeilWithin((right > 0.0f ? right : 0.0f) * fw / worldWidth, w);
            }
            // Rows count from the top; the clip's y grows upwards. A clip
            // wholly above or below the text empties the rows.
            if (clip->top > position->y)
                y1 = h - FloorWithin((clip->top - position->y) * fh / scale, h);
            if (scale + position->y > clip->bottom)
                y0 = FloorWithin((scale + position->y - clip->bottom) * fh / scale, h);
            if (x0 < x1 && y0 < y1) {
                band->x0 = x0;
                band->y0 = y0;
                band->x1 = x1;
                band->y1 = y1;
            }
        }
    }
    FntBandSetup(band, 1);
}

void FntBandSetup(FntBand* band, int withLevels)
{
    ED_ASSERT(band);
    const ImgSize size = FntBandGetSize(band);
    uint32_t sw, sh, levelCount;
    if (withLevels) {
        // A 602 x 41 band gets strips of 256 x 64 and, from the longer side, 8 + 1 = 9 levels.
        sw = Max(Pow2Ceil(Min(size.width, kMaxStrip)), kMinStrip);
        sh = Max(Pow2Ceil(Min(size.height, kMaxStrip)), kMinStrip);
        levelCount = Max(Log2(sw), Log2(sh)) + 1;
    } else {
        sw = Max(size.width, kMinStrip);
        sh = Max(size.height, kMinStrip);
        levelCount = 1;
    }
    band->stripWidth = sw;
    band->stripHeight = sh;
    band->levelCount = levelCount;

    // One block holds the address table and then the levels. The table comes first because the
    // pointers need alignment and the coverage bytes do not.
    size_t bytes = sizeof(uint8_t*) * levelCount;
    for (uint32_t l = 0; l < levelCount; ++l)
        bytes += LevelBytes(sw, sh, l);
    // The block may move, so the table is rebuilt below and level addresses taken earlier are no
    // longer valid.
    band->buffer = static_cast<uint8_t*>(MEM_REALLOC(band->buffer, bytes, 0));
    band->levels = reinterpret_cast<uint8_t**>(band->buffer);
    uint8_t* level = band->buffer + sizeof(uint8_t*) * levelCount;
    for (uint32_t l = 0; l < levelCount; ++l) {
        band->levels[l] = level;
        level += LevelBytes(sw, sh, l);
    }
}

void FntBandFree(FntBand* band)
{
    ED_ASSERT(band);
    MemFree(band->buffer);
    band->buffer = nullptr;
    band->levels = nullptr;
    band->levelCount = 0;
}

ImgSize FntBandGetSize(const FntBand* band)
{
    ED_ASSERT(band);
    // The width counts column x0 - 1 on the left and column x1 on the right; the height counts one
    // row more than the visible ones.
    return ImgSize{band->x1 - band->x0 + 2, band->y1 - band->y0 + 1};
}

void FntBandLayoutPages(const FntBand* band, uint32_t* pageCount, ImgSize* fullSize, ImgSize* lastSize,
                        uint32_t* fullLevels, uint32_t* lastLevels)
{
    ED_ASSERT(band && pageCount && fullSize && lastSize);
    const uint32_t wm = band->x1 - band->x0 + 2;
    const uint32_t sh = band->stripHeight;
    const uint32_t perPage = kPageSize / sh;
    // Holds for the power-of-two heights that FntBandSetup makes with levels; a height such as 41
    // stops here.
    ED_ASSERT(sh * perPage == kPageSize);
    // The first strip covers 256 columns and each further one adds 255, as one is shared. A width
    // of 256 gives 509 / 255 = 1 strip, 257 gives 2 and 602 gives 3.
    const uint32_t strips = (wm + 253) / 255;
    const uint32_t pages = (perPage + strips - 1) / perPage;
    const uint32_t onLast = (perPage + strips - 1) % perPage + 1;

    // With 602 columns in 3 strips, the last one has 602 - 765 + 255 = 92.
    const uint32_t lastWidth = wm <= kMaxStrip ? wm : wm - 255 * strips + 255;
    ImgSize last;
    if (onLast <= 1) {
        last.width = Max(Max(Pow2Ceil(lastWidth), sh), 4);
        last.height = sh;
    } else {
        last.width = kPageSize;
        last.height = Max(Pow2Ceil(onLast * sh), 4);
    }
    // Pages are at most 8:1.
    while (Log2(last.width) > Log2(last.height) + 3)
        last.height *= 2;

    *pageCount = pages;
    *lastSize = last;
    *fullSize = pages > 1 ? ImgSize{kPageSize, kPageSize} : last;
    // A narrow last page can have fewer levels than the band: 32 x 32 has 6 where strips of 256 x
    // 32 have 9.
    const uint32_t lastLevelCount = Min(band->levelCount, Max(Log2(last.width), Log2(last.height)) + 1);
    if (lastLevels)
        *lastLevels = lastLevelCount;
    if (fullLevels)
        *fullLevels = pages > 1 ? band->levelCount : lastLevelCount;
}

int FntBandGetStrip(const FntBand* band, uint32_t k, ImgSize* size, FntStripRect* rect, int32_t* lastColumn)
{
    ED_ASSERT(band);
    ED_ASSERT(size || rect || lastColumn);
    if (size)
        *size = ImgSize{band->stripWidth, band->stripHeight};
    const int64_t x1 = band->x1;
    // Signed 64-bit arithmetic lets the first strip start at -1 and keeps a large k from wrapping.
    // The step of stripWidth - 1 makes neighbours share a column.
    const int64_t s = static_cast<int64_t>(band->x0) + static_cast<int64_t>(k) * (band->stripWidth - 1) - 1;
    if (s >= x1)
        return 0;
    int64_t e = s + band->stripWidth;
    if (e > x1 + 1) {
        e = x1 + 1;
        if (size)
            size->width = Max(Pow2Ceil(static_cast<uint32_t>(x1 + 1 - s)), kMinStrip);
    }
    if (rect) {
        rect->x0 = static_cast<int32_t>(s);
        rect->y0 = static_cast<int32_t>(band->y0);
        rect->x1 = static_cast<int32_t>(e);
        rect->y1 = static_cast<int32_t>(band->y1);
    }
    if (lastColumn)
        *lastColumn = static_cast<int32_t>(e - 1);
    return 1;
}

void FntBandStripPos(const FntBand* band, uint32_t k, uint32_t* page, FntPos* position)
{
    ED_ASSERT(band && page && position);
    // Without levels a strip can be taller than a page; Max then avoids a division by zero.
    const uint32_t perPage = Max(1, kPageSize / band->stripHeight);
    *page = k / perPage;
    *position = FntPos{0, band->stripHeight * (k % perPage)};
}

uint8_t* FntBandClear(FntBand* band, const ImgSize* size)
{
    ED_ASSERT(band && size);
    ED_ASSERT(band->levels != nullptr);
    ED_ASSERT(size->width <= band->stripWidth && size->height <= band->stripHeight);
    uint8_t* const level = band->levels[0];
    // Rows are packed at size->width, not stripWidth, and the lower levels are left as they were.
    MemZero(level, static_cast<size_t>(size->width) * size->height);
    return level;
}
