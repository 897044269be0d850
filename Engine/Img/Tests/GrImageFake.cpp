// Recording fake of the graphics engine's image calls (see GrImageFake.h).

#include "Engine/Img/Tests/GrImageFake.h"

#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgScale.h"
#include "Engine/Img/ImgTga.h"

namespace grfake {

std::vector<std::string>& Calls()
{
    // Function-local, so the list is built on first use, and returning it by reference lets tests
    // and Record share the same strings. Entries pile up across tests until Reset is called.
    static std::vector<std::string> calls;
    return calls;
}

void Reset()
{
    Calls().clear();
}

}  // namespace grfake

namespace {

void Record(const std::string& call)
{
    grfake::Calls().push_back(call);
}

std::string SizeText(const ImgSize* size)
{
    return std::to_string(size->width) + "x" + std::to_string(size->height);
}

// Zero or too large a count means the full chain: if the size allows 5 levels, 0 and 9 both give 5
// while 3 stays 3. It asks ImgCalcLevelCount directly, because going through GrImageGetLevelCount
// would add a log entry the caller never made.
uint32_t CapLevels(const ImgSize* size, uint32_t levelCount)
{
    const uint32_t chain = ImgCalcLevelCount(size);
    return levelCount == 0 || levelCount > chain ? chain : levelCount;
}

// Drops the sixth argument of ImgDdsGetInfo so that DDS fits the Info signature in GrImageLoad's
// reader table.
bool DdsInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levels)
{
    return ImgDdsGetInfo(data, bytes, format, size, levels, nullptr);
}

}  // namespace

uint8_t** GrImageAlloc(ImgFormat format, const ImgSize* size, uint32_t levelCount, uint32_t** outPalette)
{
    // Logs the format as its enum number; the level count is left out of the text and passed on
    // uncapped.
    Record("Alloc " + std::to_string(format));
    return ImgMemAlloc(format, size, levelCount, outPalette);
}

void GrImageFree(uint8_t** image)
{
    Record("Free");
    MemFree(image);
}

uint32_t GrImageGetLevelCount(const ImgSize* size)
{
    Record("GetLevelCount");
    return ImgCalcLevelCount(size);
}

void GrImageBlt(uint8_t* const* dst, const uint32_t* dstPalette, ImgFormat dstFormat, const uint8_t* const* src,
                const uint32_t* srcPalette, ImgFormat srcFormat, const ImgSize* size, uint32_t levelCount,
                uint32_t flags)
{
    const uint32_t levels = CapLevels(size, levelCount);
    // The capped count is logged, so a request for 0 levels shows up as the length of the full
    // chain.
    Record("Blt " + std::to_string(dstFormat) + "<-" + std::to_string(srcFormat) + " " + std::to_string(levels));
    ImgBlt(dst, dstPalette, dstFormat, nullptr, src, srcPalette, srcFormat, nullptr, size, levels, flags, nullptr);
}

void GrImageResize(uint8_t* dst, uint32_t*, ImgFormat dstFormat, const ImgSize* dstSize, const uint8_t* src,
                   const uint32_t*, ImgFormat srcFormat, const ImgSize* srcSize, float filter)
{
    // std::to_string prints a float with six decimals, so halving 64x32 with filter 1 logs "Resize
    // 32x16<-64x32 1.000000".
    Record("Resize " + SizeText(dstSize) + "<-" + SizeText(srcSize) + " " + std::to_string(filter));
    // The bloat scales only between "ARGB 8888" levels.
    ASSERT_EQ(dstFormat, IMG_FORMAT_ARGB_8888);
    // A failed ASSERT returns from the function, so on a format mismatch the call is logged but
    // dst is never written.
    ASSERT_EQ(srcFormat, IMG_FORMAT_ARGB_8888);
    ImgScale(dst, dstSize, src, srcSize, filter);
}

// The outputs are cleared first, so every return of 0 leaves a null image and zero levels.
// outPalette only selects the logged text.
uint32_t GrImageLoad(uint32_t bytes, const uint8_t* data, uint8_t*** outImage, uint32_t** outPalette,
                     ImgFormat* outFormat, ImgSize* outSize, uint32_t* outLevelCount)
{
    Record(outPalette ? "Load palette" : "Load");
    *outImage = nullptr;
    *outFormat = IMG_FORMAT_NONE;
    *outSize = {0, 0};
    *outLevelCount = 0;
    using Info = bool (*)(const uint8_t*, uint32_t, ImgFormat*, ImgSize*, uint32_t*);
    using Load = void (*)(const uint8_t*, uint32_t, ImgFormat, const ImgSize*, uint32_t, uint8_t* const*, uint32_t*);
    const struct {
        Info info;
        Load load;
    } readers[] = {{ImgAtexGetInfo, ImgAtexLoad}, {DdsInfo, ImgDdsLoad}, {ImgTgaGetInfo, ImgTgaLoad}};
    if (bytes == 0 || data == nullptr)
        return 0;
    // The first reader whose info call accepts the data wins, so the table order decides between
    // formats.
    for (const auto& r : readers) {
        ImgFormat format;
        ImgSize size;
        uint32_t levels;
        if (!r.info(data, bytes, &format, &size, &levels))
            continue;
        // Palette images are not among the fake's cases.
        if (ImgFmtGetFlags(format) & IMG_FMT_PALETTE)
            return 0;
        uint8_t** image = ImgMemAlloc(format, &size, 0, nullptr);
        r.load(data, bytes, format, &size, levels, image, nullptr);
        *outImage = image;
        *outFormat = format;
        *outSize = size;
        *outLevelCount = levels;
        // The caller now owns the image and releases it with GrImageFree.
        return 1;
    }
    return 0;
}

uint32_t GrImageSave(Array* out, const char16_t* path, const uint8_t* const* image, const uint32_t* palette,
                     ImgFormat format, const ImgSize* size, uint32_t levelCount)
{
    std::string name;
    // Keeps only the low byte of each UTF-16 unit, which is enough for ASCII names.
    for (const char16_t* p = path; *p; ++p)
        name += static_cast<char>(*p);
    const uint32_t levels = CapLevels(size, levelCount);
    Record("Save " + name + " " + std::to_string(levels));
    // Set before the name is examined, so an unknown name returns 0 with an empty array. The
    // comparison is exact: "atex" matches, "a.atex" does not.
    out->count = 0;
    out->hint = 65536;
    if (name == "atex")
        return ImgAtexSave(image, palette, format, size, levels, out);
    if (name == "attx")
        return ImgAttxSave(image, palette, format, size, levels, out);
    return 0;
}
