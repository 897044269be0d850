// The hardware mouse cursor of the game window, built from the engine's
// cursor texture (always 32 x 32): an AND mask where the texture is
// transparent (alpha below 128) and a colour plane in the display's depth.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Img/ImgFmt.h"

namespace {
constexpr int32_t kSide = 32;
constexpr uint32_t kMaskRowBytes = kSide / 8;
}   // namespace

void DxDevReleaseCursor(DxDevice* dev)
{
    if (!dev->cursor)
        return;
    if (dev->window)
        HostSetClassCursor(dev->window, nullptr);
    HostSetCursor(nullptr);
    HostDestroyCursor(dev->cursor);
    dev->cursor = nullptr;
}

void DxDevBuildCursor(DxDevice* dev)
{
    DxDevReleaseCursor(dev);
    if (dev->cursorTextureId == GR_ID_NONE)
        return;
    // The texture's level 0 as alpha and as colour.
    std::array<uint8_t, kSide * kSide> alpha{};
    DdiTextureBltArgs args{IMG_FORMAT_A_8, kSide, 0};
    g_dxServices.textureBlt(dev->cursorTextureId, alpha.data(), &args);
    const uint32_t display = dev->currentMode.format ? dev->currentMode.format : dev->adapterMode.format;
    const bool deep = Dx9FormatIs32Bit(display) != 0;
    const uint32_t pixelBytes = deep ? 4 : 2;
    std::vector<uint8_t> colour(static_cast<size_t>(kSide) * kSide * pixelBytes);
    args = {deep ? IMG_FORMAT_ARGB_8888 : IMG_FORMAT_RGB_565, kSide * pixelBytes, 0};
    g_dxServices.textureBlt(dev->cursorTextureId, colour.data(), &args);

    // Transparent pixels: colour 0 and the mask bit set (most significant
    // bit first, 4 bytes a row).
    std::array<uint8_t, kMaskRowBytes * kSide> mask{};
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const size_t at = static_cast<size_t>(y) * kSide + static_cast<size_t>(x);
            if (alpha[at] >= 128)
                continue;
            mask[static_cast<size_t>(y) * kMaskRowBytes + static_cast<size_t>(x) / 8] |=
                static_cast<uint8_t>(0x80u >> (x % 8));
            std::memset(&colour[at * pixelBytes], 0, pixelBytes);
        }

    HHostDdb maskBitmap = HostCreateBitmap(kSide, kSide, 1, 1, mask.data());
    HHostDdb colourBitmap = HostCreateBitmap(kSide, kSide, 1, pixelBytes * 8, colour.data());
    if (maskBitmap && colourBitmap) {
        const HostIconInfo info{0, static_cast<uint32_t>(std::clamp(dev->cursorHotX, 0, kSide - 1)),
                                static_cast<uint32_t>(std::clamp(dev->cursorHotY, 0, kSide - 1)), maskBitmap,
                                colourBitmap};
        dev->cursor = HostCreateIconIndirect(&info);
    }
    if (maskBitmap)
        HostDeleteDdb(maskBitmap);
    if (colourBitmap)
        HostDeleteDdb(colourBitmap);
    if (!dev->cursor)
        return;
    HostSetCursor(dev->cursor);
    if (dev->window)
        HostSetClassCursor(dev->window, dev->cursor);
}
