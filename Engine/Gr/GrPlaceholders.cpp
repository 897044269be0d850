// Placeholders of the graphics engine's image calls until the engine is
// built: each logs once and takes its caller's failure path (no image, no
// levels, nothing converted or written). Memory that reaches GrImageFree is
// still freed.
#include "Engine/Gr/GrImage.h"

#include <atomic>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

// The exchange sets the flag and returns its former value in one atomic step, so when several
// threads make the first call together exactly one of them sees false and logs.
void LogOnce(std::atomic<bool>* logged, const char* name)
{
    if (!logged->exchange(true))
        LogMsg(1, "%s: placeholder, the graphics engine is not built", name);
}

// One flag for each call, so that the first use of one does not silence the report of another.
std::atomic<bool> g_alloc{false}, g_free{false}, g_levels{false}, g_blt{false}, g_resize{false}, g_load{false},
    g_save{false};

}  // namespace

// The palette output is cleared along with the null result, so a caller that looks at it finds no
// stale pointer.
uint8_t** GrImageAlloc(ImgFormat, const ImgSize*, uint32_t, uint32_t** outPalette)
{
    LogOnce(&g_alloc, "GrImageAlloc");
    if (outPalette)
        *outPalette = nullptr;
    return nullptr;
}

// The image is released as one block through its outer pointer; the level pointers inside it are
// not followed.
void GrImageFree(uint8_t** image)
{
    LogOnce(&g_free, "GrImageFree");
    MemFree(image);
}

uint32_t GrImageGetLevelCount(const ImgSize*)
{
    LogOnce(&g_levels, "GrImageGetLevelCount");
    return 0;
}

// The destination keeps whatever it held before the call.
void GrImageBlt(uint8_t* const*, const uint32_t*, ImgFormat, const uint8_t* const*, const uint32_t*, ImgFormat,
                const ImgSize*, uint32_t, uint32_t)
{
    LogOnce(&g_blt, "GrImageBlt");
}

void GrImageResize(uint8_t*, uint32_t*, ImgFormat, const ImgSize*, const uint8_t*, const uint32_t*, ImgFormat,
                   const ImgSize*, float)
{
    LogOnce(&g_resize, "GrImageResize");
}

// Every output is optional, and each one given is set to its empty value before the 0 is returned,
// so a caller that reads them despite the failure sees no image, size or levels.
uint32_t GrImageLoad(uint32_t, const uint8_t*, uint8_t*** outImage, uint32_t** outPalette, ImgFormat* outFormat,
                     ImgSize* outSize, uint32_t* outLevelCount)
{
    LogOnce(&g_load, "GrImageLoad");
    if (outImage)
        *outImage = nullptr;
    if (outPalette)
        *outPalette = nullptr;
    if (outFormat)
        *outFormat = IMG_FORMAT_NONE;
    if (outSize)
        *outSize = {0, 0};
    if (outLevelCount)
        *outLevelCount = 0;
    return 0;
}

// The output array is not touched, so it keeps its former contents.
uint32_t GrImageSave(Array*, const char16_t*, const uint8_t* const*, const uint32_t*, ImgFormat, const ImgSize*,
                     uint32_t)
{
    LogOnce(&g_save, "GrImageSave");
    return 0;
}
