// RAW image files.

#include "Engine/Img/ImgRaw.h"

#include "Base/rtl/Array.h"

// Appends level 0 to `out` as one block, its length taken from the format's bits per pixel;
// refused input returns before `out` is touched.
bool ImgRawSave(const uint8_t* const* levels, const uint32_t*, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out)
{
    if (levelCount == 0 || (ImgFmtGetFlags(format) & IMG_FMT_PALETTE))
        return false;
    const uint64_t bytes = static_cast<uint64_t>(size->width) * size->height * ImgFmtGetBitsPerPixel(format) / 8;
    ArrayAppend(out, 1, levels[0], static_cast<uint32_t>(bytes));
    return true;
}
