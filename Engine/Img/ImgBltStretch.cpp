// ImgBltStretch and ImgBltRebuildRect.

#include "Engine/Img/ImgBltStretch.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMip.h"
#include "Engine/Img/ImgPal.h"

namespace {

// Copies a rectangle between two images over a chain of mip levels in two phases that share a pair
// of Axis records, one per direction. The copy phase converts from the source while the two start
// positions, tracked as exact fractions, stay aligned, and filters partly covered edges from the
// destination level above. Once alignment or the interior is lost, the filter phase rebuilds whole
// rectangles. Levels must go in ascending order, since a rebuilt level reads the one before it.
// The trace pointer and its context are globals without locking.
ImgBltStretchTrace s_trace = nullptr;
void* s_traceContext = nullptr;

void Trace(uint32_t level, bool copied, const ImgRect& rect, uint32_t srcX = 0, uint32_t srcY = 0)
{
    if (!s_trace)
        return;
    // The step lives in this stack frame, so a trace that wants to keep it has to copy it.
    const ImgBltStretchStep step = {level, copied, rect, srcX, srcY};
    s_trace(s_traceContext, &step);
}

bool IsPowerOfTwo(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

uint32_t Log2(uint32_t v)
{
    uint32_t n = 0;
    while ((1u << n) < v)
        ++n;
    return n;
}

// Bytes of one block (one pixel for formats without blocks).
uint32_t BlockBytes(ImgFormat format, const ImgSize& block)
{
    // Multiplying before dividing keeps formats under 8 bits per pixel exact: 4 bits in 4x4 blocks
    // give 4 * 4 * 4 / 8 = 8 bytes.
    return ImgFmtGetBitsPerPixel(format) * block.width * block.height / 8;
}

// Gives null for a format without a palette, whatever the caller passed, so two such formats count
// as having equal palettes when converters are looked up.
const uint32_t* SidePalette(ImgFormat format, const uint32_t* palette)
{
    if ((ImgFmtGetFlags(format) & IMG_FMT_PALETTE) == 0)
        return nullptr;
    ED_ASSERT(palette != nullptr);
    return palette;
}

// One axis of the rectangle at the current level, in blocks of each image:
// the destination's block range [d0, d1) with its copied end de, and the
// exact starts d0 + df / ds (destination) and g0 + gf / gs (source).
struct Axis {
    uint32_t d0, d1, de;
    uint64_t df, ds;
    uint32_t g0;
    uint64_t gf, gs;
    uint32_t dl, sl;   // log2 of the destination's and the source's block side

    // The first destination block and the source block of the copied interior.
    void InteriorStart(uint32_t* c, uint32_t* s) const
    {
        // A start with a fraction lies inside a block, so the first whole block is the next one. u
        // / ds and z / gs are the distances to it, each in its own image's blocks.
        int64_t dc = d0 + (df != 0 ? 1 : 0);
        int64_t sc = g0 + (gf != 0 ? 1 : 0);
        const int64_t u = df != 0 ? static_cast<int64_t>(ds - df) : 0;
        const int64_t z = gf != 0 ? static_cast<int64_t>(gs - gf) : 0;
        const int64_t unit = static_cast<int64_t>(gs * ds);
        // The side with smaller blocks moves on to the other side's block boundary. With 4-pixel
        // destination blocks starting at 0 + 1/2 and source pixels at 0, u = 1, ds = 2 and gs = 1
        // give (1 * 4 - 0) / 2 = 2, so destination block 1 is fed from source pixel 2.
        if (sl < dl)
            sc += (u * static_cast<int64_t>(gs << (dl - sl)) - z * static_cast<int64_t>(ds)) / unit;
        else if (sl > dl)
            dc += (z * static_cast<int64_t>(ds << (sl - dl)) - u * static_cast<int64_t>(gs)) / unit;
        ED_ASSERT(dc >= d0 && sc >= 0);
        *c = static_cast<uint32_t>(dc);
        *s = static_cast<uint32_t>(sc);
    }

    // The next level's values.
    void Halve()
    {
        // An odd start leaves half a block over, which joins the fraction, so nothing is rounded
        // away: 5 becomes 2 + 1/2, then 1 + 1/4, then 0 + 5/8.
        if (d0 & 1) {
            df += ds;
            ds *= 2;
        } else if (df != 0) {
            ds *= 2;
        }
        d0 /= 2;
        if (g0 & 1) {
            gf += gs;
            gs *= 2;
        } else if (gf != 0) {
            gs *= 2;
        }
        g0 /= 2;
        // The outer end rounds up to keep partly covered blocks, the copied end rounds down to
        // leave them out: an end of 7 gives d1 = 4 and de = 3.
        d1 = (d1 + 1) / 2;
        de /= 2;
    }

    // Whether source and destination starts still have the same sub-pixel
    // (and, with blocks, sub-block) phase.
    bool InPhase() const
    {
        const uint64_t unit = ds * gs;
        // Compares the fractions in pixels over the common denominator, whole pixels dropped.
        // Without blocks, starts of 1 and 0 give 1/2 against 0 at level 1 and fail.
        if (((gf << sl) * ds) % unit != ((df << dl) * gs) % unit)
            return false;
        if (sl == 0 && dl == 0)
            return true;
        // Blocks must also line up, so the fractions are compared again in units of the smaller
        // block. With 4-pixel blocks on both sides, starts at pixels 4 and 0 become 2 and 0 at
        // level 1: whole pixels, yet half a block apart.
        const uint32_t up = sl > dl ? sl - dl : 0;
        const uint32_t down = dl > sl ? dl - sl : 0;
        return ((gf * ds) << up) % unit == ((df * gs) << down) % unit;
    }
};

// Relies on block-aligned starts and ends, which ImgBltStretch asserts; that is why the fractions
// begin at 0 / 1 and the copied end equals the outer end.
Axis MakeAxis(uint32_t dstStart, uint32_t dstEnd, uint32_t srcStart, uint32_t dstBlock, uint32_t srcBlock)
{
    Axis a = {};
    a.d0 = dstStart / dstBlock;
    a.d1 = a.de = dstEnd / dstBlock;
    a.g0 = srcStart / srcBlock;
    a.df = a.gf = 0;
    a.ds = a.gs = 1;
    a.dl = Log2(dstBlock);
    a.sl = Log2(srcBlock);
    return a;
}

}  // namespace

void ImgBltStretchSetTrace(ImgBltStretchTrace trace, void* context)
{
    s_trace = trace;
    s_traceContext = context;
}

void ImgBltRebuildRect(uint8_t* const* dstLevels, ImgFormat format, const ImgSize* size, const uint32_t* pitches,
                       const ImgSize* blockSize, uint32_t blockBytes, const ImgRect* rect, uint32_t level)
{
    ED_ASSERT(dstLevels && size && blockSize && rect);
    ED_ASSERT(IsPowerOfTwo(blockSize->width) && IsPowerOfTwo(blockSize->height));
    ED_ASSERT(rect->x0 < rect->x1);
    ED_ASSERT(rect->y0 < rect->y1);
    ED_ASSERT(level != 0);
    ED_ASSERT(level < IMG_MAX_LEVELS);

    uint32_t defaults[IMG_MAX_LEVELS];
    if (!pitches) {
        ImgCalcPitches(defaults, format, size->width, level + 1);
        pitches = defaults;
    }
    const uint32_t above = level - 1;
    // Block x0 of this level covers blocks 2 * x0 and 2 * x0 + 1 above, and rows likewise, so the
    // whole offset doubles.
    uint8_t* const src =
        dstLevels[above] + (static_cast<uint64_t>(blockBytes) * rect->x0 + static_cast<uint64_t>(rect->y0) * pitches[above]) * 2;
    uint8_t* const dst =
        dstLevels[level] + static_cast<uint64_t>(blockBytes) * rect->x0 + static_cast<uint64_t>(rect->y0) * pitches[level];

    // The source rectangle, but never wider or taller than level - 1.
    const auto side = [above](uint64_t blocks, uint32_t block, uint32_t full) {
        // Doubling overshoots where the level above is too small. In an 8-pixel-wide image, one
        // pixel at level 4 would ask for 2 pixels, but 2 << 3 = 16 exceeds 8, so 8 >> 3 = 1 is
        // used.
        const uint64_t pixels = blocks * block * 2;
        if ((pixels << above) <= full)
            return static_cast<uint32_t>(pixels);
        const uint32_t levelSide = full >> above;
        return levelSide ? levelSide : 1;
    };
    const ImgSize srcSize = {side(rect->x1 - rect->x0, blockSize->width, size->width),
                             side(rect->y1 - rect->y0, blockSize->height, size->height)};
    uint8_t* const levels[2] = {src, dst};
    const uint32_t levelPitches[2] = {pitches[above], pitches[level]};
    ImgMipBuild(levels, format, &srcSize, levelPitches, 1, 2);
}

void ImgBltStretch(uint8_t* const* dstLevels, const uint32_t* dstPalette, ImgFormat dstFormat, const ImgRect* dstPos,
                   const ImgSize* dstSize, const uint32_t* dstPitches, const uint8_t* const* srcLevels,
                   const uint32_t* srcPalette, ImgFormat srcFormat, const ImgRect* srcRect, const ImgSize* srcSize,
                   const uint32_t* srcPitches, uint32_t levelCount, uint32_t flags, uint32_t* outResult)
{
    // 1. Checks.
    ED_ASSERT(dstLevels && dstPos && dstSize && srcLevels && srcRect && srcSize);
    const uint32_t* const toPalette = SidePalette(dstFormat, dstPalette);
    const uint32_t* const fromPalette = SidePalette(srcFormat, srcPalette);
    ED_ASSERT(IsPowerOfTwo(dstSize->width) && IsPowerOfTwo(dstSize->height));
    ED_ASSERT(IsPowerOfTwo(srcSize->width) && IsPowerOfTwo(srcSize->height));
    ED_ASSERT(dstPos->x0 <= dstSize->width && dstPos->y0 <= dstSize->height);
    ED_ASSERT(srcRect->x0 <= srcSize->width && srcRect->y0 <= srcSize->height);
    ED_ASSERT(srcRect->x1 >= srcRect->x0 && srcRect->y1 >= srcRect->y0);
    ED_ASSERT((flags & (IMG_BLT_PRESERVE_RGB | IMG_BLT_PRESERVE_ALPHA)) !=
              (IMG_BLT_PRESERVE_RGB | IMG_BLT_PRESERVE_ALPHA));
    ED_ASSERT(!(flags & IMG_BLT_PRESERVE_RGB) || (ImgFmtGetFlags(dstFormat) & IMG_FMT_COLOR));
    ED_ASSERT(!(flags & IMG_BLT_PRESERVE_ALPHA) || (ImgFmtGetFlags(dstFormat) & IMG_FMT_ALPHA));
    ImgSize dstBlock;
    ImgSize srcBlock;
    ImgFmtGetBlockSize(&dstBlock, dstFormat);
    ImgFmtGetBlockSize(&srcBlock, srcFormat);
    ED_ASSERT(dstSize->width % dstBlock.width == 0 && dstSize->height % dstBlock.height == 0);
    ED_ASSERT(srcSize->width % srcBlock.width == 0 && srcSize->height % srcBlock.height == 0);
    ED_ASSERT(levelCount != 0);
    ED_ASSERT(levelCount <= IMG_MAX_LEVELS);
    ED_ASSERT(levelCount <= ImgCalcLevelCount(dstSize) && levelCount <= ImgCalcLevelCount(srcSize));

    // 2. The rectangles at level 0. The source rectangle's end is clipped to
    // the source image, so that no rectangle reads outside it.
    const uint32_t srcX1 = srcRect->x1 < srcSize->width ? srcRect->x1 : srcSize->width;
    const uint32_t srcY1 = srcRect->y1 < srcSize->height ? srcRect->y1 : srcSize->height;
    const uint32_t roomX = dstSize->width - dstPos->x0;
    const uint32_t roomY = dstSize->height - dstPos->y0;
    // The asserted starts keep these subtractions from wrapping. A 32-pixel source placed at 48 in
    // a 64-pixel destination is cut to 16.
    const uint32_t width = srcX1 - srcRect->x0 < roomX ? srcX1 - srcRect->x0 : roomX;
    const uint32_t height = srcY1 - srcRect->y0 < roomY ? srcY1 - srcRect->y0 : roomY;
    const ImgRect dst = {dstPos->x0, dstPos->y0, dstPos->x0 + width, dstPos->y0 + height};
    ED_ASSERT(dst.x0 % dstBlock.width == 0 && dst.x1 % dstBlock.width == 0);
    ED_ASSERT(dst.y0 % dstBlock.height == 0 && dst.y1 % dstBlock.height == 0);
    ED_ASSERT(srcRect->x0 % srcBlock.width == 0 && srcX1 % srcBlock.width == 0);
    ED_ASSERT(srcRect->y0 % srcBlock.height == 0 && srcY1 % srcBlock.height == 0);

    // 3. Converters, the temporary buffer, pitches and the palette table.
    const ImgBltConverter* first = nullptr;
    const ImgBltConverter* second = nullptr;
    ImgBltFindConverters(dstFormat, srcFormat, flags, toPalette == fromPalette, &first, &second);
    uint8_t* temp = nullptr;
    // Sized for level 0, the largest part copied, at 4 bytes per pixel, and reused for the smaller
    // parts of later levels.
    if (second && width != 0 && height != 0)
        temp = static_cast<uint8_t*>(MEM_ALLOC(static_cast<uint64_t>(width) * height * 4, 0));
    uint32_t dstDefaults[IMG_MAX_LEVELS];
    uint32_t srcDefaults[IMG_MAX_LEVELS];
    if (!dstPitches) {
        ImgCalcPitches(dstDefaults, dstFormat, dstSize->width, levelCount);
        dstPitches = dstDefaults;
    }
    if (!srcPitches) {
        ImgCalcPitches(srcDefaults, srcFormat, srcSize->width, levelCount);
        srcPitches = srcDefaults;
    }
    ImgPalTable* const palTable = toPalette ? ImgPalBuild(toPalette) : nullptr;
    const uint32_t dstBytes = BlockBytes(dstFormat, dstBlock);
    const uint32_t srcBytes = BlockBytes(srcFormat, srcBlock);

    // 4. The axes.
    Axis ax = MakeAxis(dst.x0, dst.x1, srcRect->x0, dstBlock.width, srcBlock.width);
    Axis ay = MakeAxis(dst.y0, dst.y1, srcRect->y0, dstBlock.height, srcBlock.height);

    // Takes destination blocks and ignores empty strips, so the edge code need not test which
    // edges exist.
    const auto rebuild = [&](uint32_t level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        if (x0 >= x1 || y0 >= y1)
            return;
        const ImgRect rect = {x0, y0, x1, y1};
        Trace(level, false, rect);
        ImgBltRebuildRect(dstLevels, dstFormat, dstSize, dstPitches, &dstBlock, dstBytes, &rect, level);
    };

    // 5. Copy phase: convert the interior, rebuild the edges around it.
    uint32_t level = 0;
    for (;;) {
        uint32_t cx, sx, cy, sy;
        ax.InteriorStart(&cx, &sx);
        ay.InteriorStart(&cy, &sy);
        // No whole block is left inside the rectangle. The axes already describe this level, so
        // the filter phase takes over here without another halving.
        if (cx >= ax.de || cy >= ay.de) {
            ED_ASSERT_MSG(level != 0, "Empty rectangle");
            break;
        }
        ED_ASSERT(dstLevels[level] != nullptr);
        ED_ASSERT(srcLevels[level] != nullptr);
        uint8_t* const to =
            dstLevels[level] + static_cast<uint64_t>(cy) * dstPitches[level] + static_cast<uint64_t>(cx) * dstBytes;
        const uint8_t* const from =
            srcLevels[level] + static_cast<uint64_t>(sy) * srcPitches[level] + static_cast<uint64_t>(sx) * srcBytes;
        const ImgSize part = {(ax.de - cx) * dstBlock.width, (ay.de - cy) * dstBlock.height};
        Trace(level, true, {cx, cy, ax.de, ay.de}, sx, sy);
        if (!second) {
            first->Convert(to, toPalette, palTable, dstPitches[level], from, fromPalette, srcPitches[level], &part);
        } else {
            // Rows in the buffer are packed to the current part's width. The source palette goes
            // only to the first step and the destination palette only to the second.
            const uint32_t tempPitch = part.width * 4;
            first->Convert(temp, nullptr, nullptr, tempPitch, from, fromPalette, srcPitches[level], &part);
            second->Convert(to, toPalette, palTable, dstPitches[level], temp, nullptr, tempPitch, &part);
        }
        // At level 0 the interior is the whole rectangle and no level above exists. Later, the top
        // and bottom strips take the full width with the corners and the side strips only the rows
        // between, so no block is rebuilt twice.
        if (level != 0) {
            rebuild(level, ax.d0, ay.d0, ax.d1, cy);
            rebuild(level, ax.d0, ay.de, ax.d1, ay.d1);
            rebuild(level, ax.d0, cy, cx, ay.de);
            rebuild(level, ax.de, cy, ax.d1, ay.de);
        }
        if (++level == levelCount)
            break;
        ax.Halve();
        ay.Halve();
        // Tested after halving, so that on a break the axes match the level where the filter phase
        // starts.
        if (ax.d0 >= ax.de || ay.d0 >= ay.de || !ax.InPhase() || !ay.InPhase())
            break;
    }

    // 6. Filter phase: whole rectangles from the level above.
    for (; level < levelCount; ++level) {
        // From here only the outer range matters; the fractions and the copied end are no longer
        // kept up to date.
        rebuild(level, ax.d0, ay.d0, ax.d1, ay.d1);
        ax.d0 /= 2;
        ax.d1 = (ax.d1 + 1) / 2;
        ay.d0 /= 2;
        ay.d1 = (ay.d1 + 1) / 2;
    }

    // 7. Clean up.
    if (palTable)
        ImgPalFree(palTable);
    if (outResult)
        *outResult = second ? IMG_BLT_TWO_STEP : IMG_BLT_DIRECT;
    MemFree(temp);
}
