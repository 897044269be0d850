/*
 * Turns a 32 x 32 texture into a host cursor and takes it down again. Building copies the texture
 * twice through the engine's services, as alpha and as colour, cuts the transparent pixels out of
 * both planes and wraps them in two temporary bitmaps. The caller keeps the returned handle and
 * gives it back through the release call.
 */
#include "Engine/Dx9/Dx9Cursor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Img/ImgFmt.h"

namespace {
constexpr int32_t kSide = 32;
constexpr uint32_t kMaskRowBytes = kSide / 8;
}   // namespace

void Dx9CursorPlanes(const uint8_t alpha[32 * 32], uint8_t* colour, bool colour32, uint8_t andMask[32 * 4])
{
    const uint32_t pixelBytes = colour32 ? 4 : 2;
    std::fill(andMask, andMask + kMaskRowBytes * kSide, 0);
    for (uint32_t at = 0; at < uint32_t(kSide * kSide); ++at) {
        if (alpha[at] >= 0x80)
            continue;
        // Rows need no padding, since 32 pixels fill 4 bytes: pixel 35 (row 1, column 3) is bit
        // 0x10 of byte 4.
        andMask[at / 8] |= static_cast<uint8_t>(0x80u >> (at % 8));
        // Where the AND bit is 1 the colour is XORed onto the screen, so any colour but 0 would
        // tint the background.
        std::memset(colour + at * pixelBytes, 0, pixelBytes);
    }
}

HHostCursor Dx9CursorBuild(const GrDdiServiceTable& services, uint32_t textureId, uint32_t displayFormat,
                           int32_t hotX, int32_t hotY, HHostWnd window)
{
    // The texture's level 0 as alpha and as colour.
    std::array<uint8_t, kSide * kSide> alpha{};
    DdiTextureBltArgs args{IMG_FORMAT_A_8, kSide, 0};
    services.textureBlt(textureId, alpha.data(), &args);
    const bool deep = Dx9FormatIs32Bit(displayFormat) != 0;
    const uint32_t pixelBytes = deep ? 4 : 2;
    std::vector<uint8_t> colour(static_cast<size_t>(kSide) * kSide * pixelBytes);
    args = {deep ? IMG_FORMAT_ARGB_8888 : IMG_FORMAT_RGB_565, kSide * pixelBytes, 0};
    services.textureBlt(textureId, colour.data(), &args);
    std::array<uint8_t, kMaskRowBytes * kSide> mask{};
    Dx9CursorPlanes(alpha.data(), colour.data(), deep, mask.data());

    HHostCursor cursor = nullptr;
    HHostDdb maskBitmap = HostCreateBitmap(kSide, kSide, 1, 1, mask.data());
    HHostDdb colourBitmap = HostCreateBitmap(kSide, kSide, 1, pixelBytes * 8, colour.data());
    if (maskBitmap && colourBitmap) {
        // The leading 0 asks for a cursor, not an icon; a hot spot of (40, -3) becomes (31, 0).
        const HostIconInfo info{0, static_cast<uint32_t>(std::clamp(hotX, 0, kSide - 1)),
                                static_cast<uint32_t>(std::clamp(hotY, 0, kSide - 1)), maskBitmap, colourBitmap};
        cursor = HostCreateIconIndirect(&info);
    }
    if (maskBitmap)
        HostDeleteDdb(maskBitmap);
    if (colourBitmap)
        HostDeleteDdb(colourBitmap);
    if (!cursor)
        return nullptr;
    HostSetCursor(cursor);
    if (window)
        HostSetClassCursor(window, cursor);
    return cursor;
}

void Dx9CursorRelease(HHostCursor* cursor, HHostWnd window)
{
    if (!*cursor)
        return;
    if (window)
        HostSetClassCursor(window, nullptr);
    // Out of use first, since a cursor in force must not be destroyed.
    HostSetCursor(nullptr);
    HostDestroyCursor(*cursor);
    *cursor = nullptr;
}
