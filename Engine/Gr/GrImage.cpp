// GrImage: the engine's image calls over the image library (see GrImage.h).

#include "Engine/Gr/GrImage.h"

#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgBmp.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Img/ImgJpeg.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgMip.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/ImgPcx.h"
#include "Engine/Img/ImgPsd.h"
#include "Engine/Img/ImgRaw.h"
#include "Engine/Img/ImgScale.h"
#include "Engine/Img/ImgTga.h"

namespace {

// The flags come from a lookup by format, so the format should already be in range. AssertPalette
// tests the range before it calls this.
bool IsPaletteFormat(ImgFormat format)
{
    return (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) != 0;
}

// The palette a conversion uses on one side: only palette formats have one.
const uint32_t* SidePalette(ImgFormat format, const uint32_t* palette)
{
    // A palette pointer given with a format that has no palette becomes null here. Two formats
    // without palettes therefore compare as having the same palette, whatever the caller passed.
    return IsPaletteFormat(format) ? palette : nullptr;
}

// A palette format must come with its palette.
void AssertPalette(ImgFormat format, const uint32_t* palette)
{
    // The range goes first because the next check looks up the flags of this format.
    ED_ASSERT(format < IMG_FORMAT_COUNT);
    ED_ASSERT(!IsPaletteFormat(format) || palette != nullptr);
}

// levelCount with 0 meaning the full chain and larger counts cut to it.
uint32_t ChainLevels(const ImgSize* size, uint32_t levelCount)
{
    const uint32_t chain = ImgCalcLevelCount(size);
    return levelCount == 0 || levelCount > chain ? chain : levelCount;
}

// Each side halves on its own and stops at 1, since the shorter side reaches 0 before the longer
// one. For 256x16, level 6 shifts to 4 and 0, giving 4x1.
ImgSize LevelSize(const ImgSize* size, uint32_t level)
{
    const uint32_t w = size->width >> level;
    const uint32_t h = size->height >> level;
    return {w != 0 ? w : 1, h != 0 ? h : 1};
}

// Subtracting 1 flips the lowest set bit and those below it, so the AND is 0 only when that was
// the sole bit: 64 & 63 is 0, but 96 & 95 is 64. Zero would pass that test and is ruled out
// separately.
bool IsPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// ImgBlt over any number of levels: runs of at most IMG_MAX_LEVELS, each
// starting at its own level size. The converters were checked by the caller.
void BltLevels(uint8_t* const* dst, const uint32_t* dstPalette, ImgFormat dstFormat, const uint8_t* const* src,
               const uint32_t* srcPalette, ImgFormat srcFormat, const ImgSize* size, uint32_t levels, uint32_t flags,
               uint32_t* outResult)
{
    // The level tables and the size must advance together, because the library takes the first
    // table entry as having the given size. With 14 levels of 8192x8192 and runs of 12, the second
    // run covers levels 12 and 13 and starts at 2x2.
    for (uint32_t first = 0; first < levels; first += IMG_MAX_LEVELS) {
        const uint32_t run = levels - first < IMG_MAX_LEVELS ? levels - first : IMG_MAX_LEVELS;
        const ImgSize runSize = LevelSize(size, first);
        ImgBlt(dst + first, dstPalette, dstFormat, nullptr, src + first, srcPalette, srcFormat, nullptr, &runSize, run,
               flags, outResult);
    }
}

// One image file reader: its content test and its decoder.
struct Reader {
    // Returning true claims the data. The format, size and level count it set are then handed on
    // to load, and they also decide how much memory is allocated.
    bool (*info)(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount);
    // Writes into image memory that the caller has already allocated. The palette is null when the
    // format has none.
    void (*load)(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                 uint8_t* const* levels, uint32_t* palette);
};

// Drops the kind output of ImgDdsGetInfo so that the signature fits the reader table.
// GrImageLoadCube calls ImgDdsGetInfo itself because it needs the kind.
bool DdsInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount)
{
    return ImgDdsGetInfo(data, bytes, format, size, levelCount, nullptr);
}

// The readers in the order their content tests are asked.
const Reader kReaders[] = {
    {ImgAtexGetInfo, ImgAtexLoad}, {DdsInfo, ImgDdsLoad},     {ImgBmpGetInfo, ImgBmpLoad}, {ImgDcxGetInfo, ImgDcxLoad},
    {ImgPcxGetInfo, ImgPcxLoad},   {ImgPsdGetInfo, ImgPsdLoad}, {ImgTgaGetInfo, ImgTgaLoad},
};

// The writers by extension, in the order the extension is compared.
struct Writer {
    // Stored without the dot, since Extension returns the text after it.
    const char16_t* extension;
    // The level count has already gone through ChainLevels, so a writer does not have to treat 0
    // as the full chain. False becomes the result 0 of GrImageSave.
    bool (*save)(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount, Array* out);
};

// A new file type needs only an entry here. Spellings are not merged: "jpg" is listed, so a path
// ending in ".jpeg" finds no writer and GrImageSave returns 0.
const Writer kWriters[] = {
    {u"atex", ImgAtexSave}, {u"attx", ImgAttxSave}, {u"bmp", ImgBmpSave}, {u"dcx", ImgDcxSave},
    {u"dds", ImgDdsSave},   {u"jpg", ImgJpegSave},  {u"pcx", ImgPcxSave}, {u"psd", ImgPsdSave},
    {u"raw", ImgRawSave},   {u"rle", ImgRleSave},   {u"tga", ImgTgaSave},
};

// Sets the outputs a caller asked for (each may be null).
void SetInfo(ImgFormat* outFormat, ImgSize* outSize, uint32_t* outLevelCount, ImgFormat format, ImgSize size,
             uint32_t levelCount)
{
    if (outFormat)
        *outFormat = format;
    if (outSize)
        *outSize = size;
    if (outLevelCount)
        *outLevelCount = levelCount;
}

// The extension of a path: after the last '.' of its file name (after the
// last separator), or the whole path when the file name has none.
const char16_t* Extension(const char16_t* path)
{
    // The file name is located first so that a dot in a directory is not taken for an extension:
    // "maps.v2/tile" has none, while "maps.v2/tile.tga" gives "tga".
    const char16_t* name = path;
    for (const char16_t* p = path; *p; ++p)
        if (*p == u'/' || *p == u'\\')
            name = p + 1;
    const char16_t* dot = nullptr;
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'.')
            dot = p;
    // The fallback is the whole path, not the file name. A bare "tga" therefore selects the TGA
    // writer, but "out/tga" is compared as it stands and matches nothing.
    return dot != nullptr ? dot + 1 : path;
}

// Sharpness of the fallback mip filter (Catmull-Rom); exact halvings take
// ImgScale's box path anyway.
constexpr float kMipFilter = 0.5f;

// A blit whose formats and flags no converter (nor two through "ARGB 8888")
// serves is skipped, and a line says so.
void LogNoConversion(const char* caller, ImgFormat src, ImgFormat dst, uint32_t flags)
{
    LogMsg(LOG_LEVEL_ERROR, "%s: No conversion from %S to %S with blit flags %u; the blit is skipped", caller, ImgFmtGetName(src),
           ImgFmtGetName(dst), flags);
}

}  // namespace

uint8_t** GrImageAlloc(ImgFormat format, const ImgSize* size, uint32_t levelCount, uint32_t** outPalette)
{
    return ImgMemAlloc(format, size, levelCount, outPalette);
}

// One call frees everything, because the level table, the palette and the levels share one block.
// A palette pointer obtained with the image is dead after this.
void GrImageFree(uint8_t** image)
{
    MemFree(image);
}

uint32_t GrImageGetLevelCount(const ImgSize* size)
{
    return ImgCalcLevelCount(size);
}

// Answers beforehand whether a blit can run, so that callers can log and skip it. Equal formats
// with different palettes cannot use the direct converter unless blending, because the indices
// would keep their values but mean other colors; they must take the route through "ARGB 8888".
bool GrImageCanConvert(ImgFormat dst, ImgFormat src, uint32_t flags, bool samePalette)
{
    // The same lookup as ImgBltFindConverters, without its assertions.
    if ((dst != src || samePalette || (flags & IMG_BLT_BLEND)) && ImgBltFind(dst, src, flags) != nullptr)
        return true;
    // The flags belong to the second step alone, the one that writes the destination. The first
    // step only unpacks the source, so it is looked up with 0.
    return ImgBltFind(IMG_FORMAT_ARGB_8888, src, 0) != nullptr && ImgBltFind(dst, IMG_FORMAT_ARGB_8888, flags) != nullptr;
}

void GrImageBlt(uint8_t* const* dst, const uint32_t* dstPalette, ImgFormat dstFormat, const uint8_t* const* src,
                const uint32_t* srcPalette, ImgFormat srcFormat, const ImgSize* size, uint32_t levelCount,
                uint32_t flags)
{
    AssertPalette(dstFormat, dstPalette);
    AssertPalette(srcFormat, srcPalette);
    ED_ASSERT(dst != nullptr && src != nullptr && size != nullptr);
    const uint32_t* const toPalette = SidePalette(dstFormat, dstPalette);
    const uint32_t* const fromPalette = SidePalette(srcFormat, srcPalette);
    if (!GrImageCanConvert(dstFormat, srcFormat, flags, toPalette == fromPalette)) {
        LogNoConversion("GrImageBlt()", srcFormat, dstFormat, flags);
        return;
    }
    // Starts as direct, so the test after the blit reacts only if the library reports the two-step
    // route.
    uint32_t result = IMG_BLT_DIRECT;
    BltLevels(dst, toPalette, dstFormat, src, fromPalette, srcFormat, size, ChainLevels(size, levelCount), flags,
              &result);
    if (result == IMG_BLT_TWO_STEP)
        GrLogBltFailure("GrImageBlt()", srcFormat, dstFormat, flags);
}

void GrImageStretch(uint8_t* const* dst, ImgFormat dstFormat, const ImgSize* dstSize, const uint32_t* dstPitches,
                    uint32_t x, uint32_t y, const uint8_t* const* src, ImgFormat srcFormat, const ImgSize* srcSize,
                    uint32_t srcLevelCount, const ImgRect* srcRect, uint32_t levelCount, uint32_t flags)
{
    ED_ASSERT(dst != nullptr && src != nullptr && dstSize != nullptr && srcSize != nullptr && srcRect != nullptr);
    // A level count of 0 means no work here, unlike in GrImageBlt, where it means the full chain.
    // GrImageBltRect turns its 0 into a real count before calling.
    if (levelCount == 0 || srcLevelCount == 0 || srcRect->x0 >= srcRect->x1 || srcRect->y0 >= srcRect->y1)
        return;
    if (x >= dstSize->width || y >= dstSize->height || srcRect->x0 >= srcSize->width || srcRect->y0 >= srcSize->height)
        return;
    // No palettes take part in this call, so both sides count as having the same one.
    if (!GrImageCanConvert(dstFormat, srcFormat, flags, true)) {
        LogNoConversion("GrImageStretch()", srcFormat, dstFormat, flags);
        return;
    }
    const uint32_t dstChain = ImgCalcLevelCount(dstSize);
    if (levelCount > dstChain)
        levelCount = dstChain;
    // The levels that can be taken straight from the source are the smallest of its chain, the
    // levels it really holds, the levels wanted and the limit of one library call. With 3 source
    // levels and 6 wanted, levels 0 to 2 are blitted, and 3 to 5 are built from the destination's
    // own level 2 downwards.
    uint32_t shared = ImgCalcLevelCount(srcSize);
    if (shared > srcLevelCount)
        shared = srcLevelCount;
    if (shared > levelCount)
        shared = levelCount;
    if (shared > IMG_MAX_LEVELS)
        shared = IMG_MAX_LEVELS;
    // Both corners are the same point, because the caller gives a position and no extent.
    const ImgRect dstPos = {x, y, x, y};
    ImgBltStretch(dst, nullptr, dstFormat, &dstPos, dstSize, dstPitches, src, nullptr, srcFormat, srcRect, srcSize,
                  nullptr, shared, flags, nullptr);
    // Levels the source's chain (or one library call) does not reach come
    // whole from the destination's level above.
    if (shared < levelCount && ImgMipFind(dstFormat) != nullptr)
        ImgMipBuild(dst, dstFormat, dstSize, dstPitches, shared, levelCount);
}

void GrImageBltRect(uint8_t* const* dst, const uint32_t* dstPalette, ImgFormat dstFormat, const ImgRect* dstRect,
                    const ImgSize* dstSize, const uint8_t* const* src, const uint32_t* srcPalette,
                    ImgFormat srcFormat, const ImgRect* srcRect, const ImgSize* srcSize, uint32_t levelCount,
                    uint32_t flags)
{
    AssertPalette(dstFormat, dstPalette);
    AssertPalette(srcFormat, srcPalette);
    ED_ASSERT(dst != nullptr && src != nullptr && dstRect != nullptr && dstSize != nullptr && srcRect != nullptr &&
              srcSize != nullptr);
    ImgSize block;
    ImgFmtGetBlockSize(&block, dstFormat);
    // The width stands for both directions, so blocks are taken to be square. The destination's
    // block side also governs the source rectangle: with a side of 4, a source edge at 8 passes
    // and one at 6 asserts.
    const uint32_t b = block.width;
    ED_ASSERT(dstRect->x0 % b == 0 && dstRect->y0 % b == 0);
    ED_ASSERT(dstSize->width % b == 0 && dstSize->height % b == 0);
    ED_ASSERT(srcRect->x0 % b == 0 && srcRect->x1 % b == 0 && srcRect->y0 % b == 0 && srcRect->y1 % b == 0);
    ED_ASSERT(srcSize->width % b == 0 && srcSize->height % b == 0);
    ED_ASSERT(IsPowerOfTwo(dstSize->width) && IsPowerOfTwo(dstSize->height));
    ED_ASSERT(IsPowerOfTwo(srcSize->width) && IsPowerOfTwo(srcSize->height));
    // The count becomes the smaller of both chains, and a nonzero levelCount can only lower it. A
    // levelCount of 0 is settled here, since GrImageStretch would take it as nothing to do.
    uint32_t levels = ImgCalcLevelCount(dstSize);
    const uint32_t srcChain = ImgCalcLevelCount(srcSize);
    if (srcChain < levels)
        levels = srcChain;
    if (levelCount != 0 && levelCount < levels)
        levels = levelCount;
    const uint32_t* const toPalette = SidePalette(dstFormat, dstPalette);
    const uint32_t* const fromPalette = SidePalette(srcFormat, srcPalette);
    // Both pointers have been through SidePalette, so this tests the formats and not what the
    // caller passed. GrImageStretch has no palette parameters and can serve only this case.
    if (toPalette == nullptr && fromPalette == nullptr) {
        GrImageStretch(dst, dstFormat, dstSize, nullptr, dstRect->x0, dstRect->y0, src, srcFormat, srcSize, srcChain,
                       srcRect, levels, flags);
        return;
    }
    // With palettes, one library call of the levels both chains share.
    if (srcRect->x0 >= srcRect->x1 || srcRect->y0 >= srcRect->y1 || dstRect->x0 >= dstSize->width ||
        dstRect->y0 >= dstSize->height)
        return;
    if (!GrImageCanConvert(dstFormat, srcFormat, flags, toPalette == fromPalette)) {
        LogNoConversion("GrImageBltRect()", srcFormat, dstFormat, flags);
        return;
    }
    ImgBltStretch(dst, toPalette, dstFormat, dstRect, dstSize, nullptr, src, fromPalette, srcFormat, srcRect, srcSize,
                  nullptr, levels < IMG_MAX_LEVELS ? levels : IMG_MAX_LEVELS, flags, nullptr);
}

void GrImageFillLevels(uint8_t* const* image, ImgFormat format, const ImgSize* size, uint32_t start, uint32_t end)
{
    // Level 0 has no level above it to be built from.
    ED_ASSERT(image != nullptr && start != 0);
    if (start >= end)
        return;
    if (ImgMipFind(format) != nullptr) {
        ImgMipBuild(image, format, size, nullptr, start, end);
        return;
    }
    // Both directions are needed: the level above is expanded to "ARGB 8888", scaled there and
    // packed again. Palette formats are left out because this function receives no palette, and
    // GrImageBlt would assert without one.
    if (!IsPaletteFormat(format) && GrImageCanConvert(IMG_FORMAT_ARGB_8888, format, 0, true) &&
        GrImageCanConvert(format, IMG_FORMAT_ARGB_8888, 0, true)) {
        // Here end is greater than start and so at least 2. GrImageBuildMips therefore never sees
        // the 0 that would stand for the full chain.
        GrImageBuildMips(image, nullptr, format, size, start, end, kMipFilter);
        return;
    }
    // With no way to compute the levels, they get defined contents instead of whatever the memory
    // held.
    for (uint32_t level = start; level < end; ++level) {
        const ImgSize levelSize = LevelSize(size, level);
        MemZero(image[level], size_t(ImgCalcLevelBytes(format, &levelSize, 0)));
    }
}

void GrImageBuildMips(uint8_t* const* image, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                      uint32_t start, uint32_t levelCount, float filter)
{
    ED_ASSERT(format < IMG_FORMAT_COUNT);
    ED_ASSERT(start > 0);
    ED_ASSERT(image != nullptr && size != nullptr);
    const uint32_t count = ChainLevels(size, levelCount);
    if (start >= count)
        return;
    // An "ARGB 8888" image is scaled in place: levels then points at the image's own table and
    // nothing has to be copied back. For other formats it points at a working copy.
    uint8_t** work = nullptr;
    uint8_t* const* levels = image;
    if (format != IMG_FORMAT_ARGB_8888) {
        work = ImgMemAlloc(IMG_FORMAT_ARGB_8888, size, count, nullptr);
        // Only the levels before start are expanded, since the later ones are about to be
        // produced. A palette format needs its palette here, or GrImageBlt asserts.
        GrImageBlt(work, nullptr, IMG_FORMAT_ARGB_8888, image, palette, format, size, start, 0);
        levels = work;
    }
    // The order must be ascending, because each level is scaled from the one written just before
    // it.
    for (uint32_t i = start; i < count; ++i) {
        const ImgSize from = LevelSize(size, i - 1);
        const ImgSize to = LevelSize(size, i);
        ImgScale(levels[i], &to, levels[i - 1], &from, filter);
    }
    if (work != nullptr) {
        const ImgSize startSize = LevelSize(size, start);
        // Only the new levels are packed back, so those before start keep their exact bytes, which
        // matters for lossy formats. For 256x64 with start 3 and a count of 5, this converts two
        // levels beginning at 32x8. The count cannot be 0, which GrImageBlt would read as the full
        // chain, because start >= count returned earlier.
        GrImageBlt(image + start, palette, format, work + start, nullptr, IMG_FORMAT_ARGB_8888, &startSize,
                   count - start, 0);
        MemFree(work);
    }
}

void GrImageResize(uint8_t* dst, uint32_t* dstPalette, ImgFormat dstFormat, const ImgSize* dstSize, const uint8_t* src,
                   const uint32_t* srcPalette, ImgFormat srcFormat, const ImgSize* srcSize, float filter)
{
    ED_ASSERT(dstFormat < IMG_FORMAT_COUNT && srcFormat < IMG_FORMAT_COUNT);
    ED_ASSERT(dst != nullptr && src != nullptr && dstSize != nullptr && srcSize != nullptr);
    ED_ASSERT(dstSize->width != 0 && dstSize->height != 0 && srcSize->width != 0 && srcSize->height != 0);
    const uint8_t* from = src;
    uint8_t* expanded = nullptr;
    if (srcFormat != IMG_FORMAT_ARGB_8888) {
        // The product is taken in 64 bits. At 65536x16384 with 4 bytes a pixel it is 2^32, which
        // would wrap to 0 in 32 bits.
        expanded = static_cast<uint8_t*>(MEM_ALLOC(uint64_t(srcSize->width) * srcSize->height * 4, 0));
        // GrImageBlt expects level tables, so the plain pixel pointers are wrapped in tables of
        // one entry. The level count must then be exactly 1, as 0 would make it read past them.
        uint8_t* const toLevels[1] = {expanded};
        const uint8_t* const fromLevels[1] = {src};
        GrImageBlt(toLevels, nullptr, IMG_FORMAT_ARGB_8888, fromLevels, srcPalette, srcFormat, srcSize, 1, 0);
        from = expanded;
    }
    // The scaler writes straight into the destination when that is "ARGB 8888"; otherwise it
    // writes into a temporary that is converted afterwards.
    uint8_t* to = dst;
    uint8_t* scaled = nullptr;
    if (dstFormat != IMG_FORMAT_ARGB_8888) {
        scaled = static_cast<uint8_t*>(MEM_ALLOC(uint64_t(dstSize->width) * dstSize->height * 4, 0));
        to = scaled;
    }
    ImgScale(to, dstSize, from, srcSize, filter);
    if (scaled != nullptr) {
        uint8_t* const toLevels[1] = {dst};
        const uint8_t* const fromLevels[1] = {scaled};
        GrImageBlt(toLevels, dstPalette, dstFormat, fromLevels, nullptr, IMG_FORMAT_ARGB_8888, dstSize, 1, 0);
    }
    // Either temporary is null when its side was already "ARGB 8888". They are freed last because
    // the final conversion still reads the scaled pixels.
    MemFree(expanded);
    MemFree(scaled);
}

void Depalettize(uint8_t*** image, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount)
{
    // The palette usually lies inside the image's own block, so the conversion must finish before
    // the old image is freed, and the caller must drop its palette pointer afterwards.
    ED_ASSERT(image != nullptr && *image != nullptr && palette != nullptr);
    // Memory is allocated for the full chain, but only levelCount levels are converted into it.
    uint8_t** const converted = ImgMemAlloc(format, size, 0, nullptr);
    GrImageBlt(converted, nullptr, format, *image, palette, IMG_FORMAT_P_8, size, levelCount, 0);
    MemFree(*image);
    *image = converted;
}

uint32_t GrImageLoad(uint32_t bytes, const uint8_t* data, uint8_t*** outImage, uint32_t** outPalette,
                     ImgFormat* outFormat, ImgSize* outSize, uint32_t* outLevelCount)
{
    ED_ASSERT(outPalette == nullptr || outImage != nullptr);
    // The outputs are cleared before anything can fail, so each early return leaves them at none.
    // Results stay in local variables until the decoding is done.
    if (outImage)
        *outImage = nullptr;
    if (outPalette)
        *outPalette = nullptr;
    SetInfo(outFormat, outSize, outLevelCount, IMG_FORMAT_NONE, {0, 0}, 0);
    if (bytes == 0 || data == nullptr)
        return 0;

    const Reader* reader = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size = {0, 0};
    uint32_t levels = 0;
    // The first reader to accept the data wins, so the table order matters. TGA files have no
    // signature at their start, which makes a late place in the table the sensible one for them.
    for (const Reader& candidate : kReaders) {
        if (candidate.info(data, bytes, &format, &size, &levels)) {
            reader = &candidate;
            break;
        }
    }
    if (reader == nullptr)
        return 0;

    const bool palette = IsPaletteFormat(format);
    uint8_t** image = nullptr;
    uint32_t* imagePalette = nullptr;
    // A palette image is decoded even when only its format is asked for, because the reported
    // format depends on whether palette entries are translucent, and that is known only once the
    // palette is loaded. Other formats are answered from the content test alone.
    if (outImage != nullptr || (outFormat != nullptr && palette)) {
        // The readers check the file's own levels; the whole chain, which is
        // what is allocated, must fit image memory too.
        if (!ImgMemCheckSize(format, &size, 0, palette))
            return 0;
        image = ImgMemAlloc(format, &size, 0, palette ? &imagePalette : nullptr);
        // The reader fills the levels the file holds, though the full chain is allocated. The
        // reported count stays the file's, so a caller can tell where the filled levels end and
        // build the rest with GrImageFillLevels.
        reader->load(data, bytes, format, &size, levels, image, imagePalette);
        if (palette && outPalette == nullptr) {
            const ImgFormat to = ImgPalHasAlpha(imagePalette) ? IMG_FORMAT_ARGB_8888 : IMG_FORMAT_RGB_888;
            Depalettize(&image, imagePalette, to, &size, levels);
            // The palette was part of the image that Depalettize has just freed.
            imagePalette = nullptr;
            format = to;
        }
    }
    // The image passes to the caller, who releases it with GrImageFree. If it was decoded only to
    // find the format, it is freed here.
    if (outImage)
        *outImage = image;
    else
        MemFree(image);
    // Points into the image's block, so it lives as long as the image and is not freed separately.
    // It is null for formats without a palette.
    if (outPalette)
        *outPalette = imagePalette;
    SetInfo(outFormat, outSize, outLevelCount, format, size, levels);
    return 1;
}

uint32_t GrImageLoadFile(const char16_t* path, uint8_t*** outImage, uint32_t** outPalette, ImgFormat* outFormat,
                         ImgSize* outSize, uint32_t* outLevelCount)
{
    ED_ASSERT(path != nullptr);
    const HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    // Decoding no data sets all requested outputs to none and gives 0, so a missing file and an
    // unreadable one look alike to the caller.
    if (file == nullptr)
        return GrImageLoad(0, nullptr, outImage, outPalette, outFormat, outSize, outLevelCount);
    uint32_t bytes = 0;
    const void* const data = FileLoad(file, &bytes);
    // Decoding copies the pixels into new image memory and must come before the unload, which ends
    // the use of the file data.
    const uint32_t result =
        GrImageLoad(bytes, static_cast<const uint8_t*>(data), outImage, outPalette, outFormat, outSize, outLevelCount);
    if (data != nullptr)
        FileUnload(file, data);
    HandleClose(file);
    return result;
}

uint32_t GrImageLoadCube(uint32_t bytes, const uint8_t* data, uint8_t**** outFaces, ImgFormat* outFormat,
                         ImgSize* outSize, uint32_t* outLevelCount)
{
    if (outFaces)
        *outFaces = nullptr;
    SetInfo(outFormat, outSize, outLevelCount, IMG_FORMAT_NONE, {0, 0}, 0);
    if (bytes == 0 || data == nullptr)
        return 0;
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size = {0, 0};
    uint32_t levels = 0;
    uint32_t kind = IMG_DDS_PLAIN;
    // A DDS file that is not a cube map is refused here, with the outputs still at none because
    // its values went only into locals.
    if (!ImgDdsGetInfo(data, bytes, &format, &size, &levels, &kind) || kind != IMG_DDS_CUBE)
        return 0;
    // Without a faces output, only the format, size and level count are reported and nothing is
    // allocated.
    if (outFaces != nullptr) {
        if (!ImgMemCheckSizeCube(format, &size, 0))
            return 0;
        uint8_t*** const faces = ImgMemAllocCube(format, &size, 0);
        ImgDdsLoadCube(data, bytes, format, &size, levels, faces);
        *outFaces = faces;
    }
    SetInfo(outFormat, outSize, outLevelCount, format, size, levels);
    return 1;
}

uint32_t GrImageExpandAtex(uint32_t bytes, const uint8_t* data, Array* output, ImgAtexBloatState** state)
{
    // The length test comes first because the comparison reads four bytes. Data tagged "ATTX"
    // gives 0 here, although GrImageSave can write that type.
    if (bytes <= 3 || data == nullptr || std::memcmp(data, "ATEX", 4) != 0)
        return 0;
    return ImgAtexBloat(bytes, data, output, state) ? 1 : 0;
}

uint32_t GrImageSave(Array* out, const char16_t* path, const uint8_t* const* image, const uint32_t* palette,
                     ImgFormat format, const ImgSize* size, uint32_t levelCount)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(path != nullptr && image != nullptr && size != nullptr);
    AssertPalette(format, palette);
    const char16_t* const extension = Extension(path);
    for (const Writer& writer : kWriters) {
        if (StrCmpNIW(extension, writer.extension) != 0)
            continue;
        // The buffer is reset only once a writer is found, so an unknown extension leaves its
        // contents alone.
        out->count = 0;
        out->hint = 65536;
        return writer.save(image, palette, format, size, ChainLevels(size, levelCount), out) ? 1 : 0;
    }
    return 0;
}

uint32_t GrImageSaveFile(const char16_t* path, const uint8_t* const* image, const uint32_t* palette, ImgFormat format,
                         const ImgSize* size, uint32_t levelCount)
{
    AssertPalette(format, palette);
    TArray<uint8_t> buffer;
    // The whole image is encoded in memory before the file is opened, so a failed encoding leaves
    // an existing file at that path untouched.
    if (!GrImageSave(&buffer, path, image, palette, format, size, levelCount))
        return 0;
    // Cut to the new length, so that a shorter image never keeps the tail of
    // an older, longer file of the same name.
    const HFile file = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_FIT, nullptr);
    if (file == nullptr)
        return 0;
    FileWrite(file, buffer.Data(), buffer.Count());
    HandleClose(file);
    return 1;
}
