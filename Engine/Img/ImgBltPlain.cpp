// The plain converters: copies of every format, the expansions of every
// uncompressed format into "ARGB 8888", the reductions from "ARGB 8888" into
// every uncompressed format but "R 32F", and three direct conversions that
// give exactly the pixels of the two steps through "ARGB 8888".

#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgBltFormats.h"
#include "Engine/Img/ImgBltPixel.h"

uint32_t ImgBltIntensityFromFloat(float f)
{
    constexpr float kLargest = 4194303.0f;
    float product = f * 255.0f;
    if (!(product >= 0.0f))   // negative or NaN
        product = 0.0f;
    else if (product > kLargest)
        product = kLargest;
    return MathFloorToUInt(product) & 255;
}

namespace {

// Copies a level whose rows are `rowBytes` long, `rows` of them: one move when
// both sides are contiguous, else one move per row leaving the padding alone.
void CopyRows(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch, uint64_t rowBytes,
              uint32_t rows)
{
    if (rowBytes == 0 || rows == 0)
        return;
    if (dstPitch == rowBytes && srcPitch == rowBytes) {
        MemMove(dst, src, rowBytes * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y) {
        MemMove(dst, src, rowBytes);
        dst += dstPitch;
        src += srcPitch;
    }
}

// Copy of a format with `Unit`-byte pixels.
template <uint32_t Unit>
void CopyPixels(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
                const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    CopyRows(dst, dstPitch, src, srcPitch, static_cast<uint64_t>(size->width) * Unit, size->height);
}

// Copy of a block format with `Unit`-byte 4x4 blocks.
template <uint32_t Unit>
void CopyBlocks(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
                const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    const uint64_t blocksPerRow = (static_cast<uint64_t>(size->width) + 3) / 4;
    const uint32_t blockRows = static_cast<uint32_t>((static_cast<uint64_t>(size->height) + 3) / 4);
    CopyRows(dst, dstPitch, src, srcPitch, blocksPerRow * Unit, blockRows);
}

// Expansion, reduction or direct conversion D <- S.
template <ImgFormat D, ImgFormat S>
void Convert(uint8_t* dst, const uint32_t*, const ImgPalTable* table, uint32_t dstPitch, const uint8_t* src,
             const uint32_t* srcPalette, uint32_t srcPitch, const ImgSize* size)
{
    ImgBltConvertRows<D, S>(dst, table, dstPitch, src, srcPalette, srcPitch, size);
}

using Copy4 = ImgBltBodyConverter<CopyPixels<4>>;
using Copy3 = ImgBltBodyConverter<CopyPixels<3>>;
using Copy2 = ImgBltBodyConverter<CopyPixels<2>>;
using Copy1 = ImgBltBodyConverter<CopyPixels<1>>;
using CopyBlock8 = ImgBltBodyConverter<CopyBlocks<8>>;
using CopyBlock16 = ImgBltBodyConverter<CopyBlocks<16>>;
template <ImgFormat D, ImgFormat S>
using Plain = ImgBltBodyConverter<Convert<D, S>>;

using namespace ImgBltFormats;

// ---- Copies, flags 0; those that also serve IMG_BLT_BLEND are for formats
// without alpha, where blending an opaque source replaces the destination.

Copy4 s_copyArgb8888(ARGB_8888, ARGB_8888, 0);
Copy4 s_copyXrgb8888(XRGB_8888, XRGB_8888, 0);
Copy4 s_copyR32f(R_32F, R_32F, 0);
Copy3 s_copyRgb888(RGB_888, RGB_888, 0);
Copy3 s_copyRgb888Blend(RGB_888, RGB_888, IMG_BLT_BLEND);
Copy2 s_copyArgb4444(ARGB_4444, ARGB_4444, 0);
Copy2 s_copyArgb1555(ARGB_1555, ARGB_1555, 0);
Copy2 s_copyAl88(AL_88, AL_88, 0);
Copy2 s_copyRgb565(RGB_565, RGB_565, 0);
Copy2 s_copyRgb565Blend(RGB_565, RGB_565, IMG_BLT_BLEND);
Copy2 s_copyRgb555(RGB_555, RGB_555, 0);
Copy2 s_copyRgb555Blend(RGB_555, RGB_555, IMG_BLT_BLEND);
Copy2 s_copyVu88(VU_88, VU_88, 0);
Copy2 s_copyVu88Blend(VU_88, VU_88, IMG_BLT_BLEND);
Copy1 s_copyAl44(AL_44, AL_44, 0);
Copy1 s_copyAl8(AL_8, AL_8, 0);
Copy1 s_copyA8(A_8, A_8, 0);
// Indices only: ImgBlt picks it only when both palettes are the same.
Copy1 s_copyP8(P_8, P_8, 0);
Copy1 s_copyL8(L_8, L_8, 0);
Copy1 s_copyL8Blend(L_8, L_8, IMG_BLT_BLEND);
CopyBlock8 s_copyDxt1(DXT1, DXT1, 0);
CopyBlock8 s_copyDxta(DXTA, DXTA, 0);
CopyBlock8 s_copyDxtaBlend(DXTA, DXTA, IMG_BLT_BLEND);
CopyBlock16 s_copyDxt2(DXT2, DXT2, 0);
CopyBlock16 s_copyDxt3(DXT3, DXT3, 0);
CopyBlock16 s_copyDxt4(DXT4, DXT4, 0);
CopyBlock16 s_copyDxt5(DXT5, DXT5, 0);
CopyBlock16 s_copyDxtn(DXTN, DXTN, 0);
CopyBlock16 s_copyDxtl(DXTL, DXTL, 0);
CopyBlock16 s_copyDxtlBlend(DXTL, DXTL, IMG_BLT_BLEND);

// ---- Expansions into "ARGB 8888".

Plain<ARGB_8888, XRGB_8888> s_expandXrgb8888(ARGB_8888, XRGB_8888, 0);
Plain<ARGB_8888, ARGB_4444> s_expandArgb4444(ARGB_8888, ARGB_4444, 0);
Plain<ARGB_8888, ARGB_1555> s_expandArgb1555(ARGB_8888, ARGB_1555, 0);
Plain<ARGB_8888, RGB_888> s_expandRgb888(ARGB_8888, RGB_888, 0);
Plain<ARGB_8888, RGB_565> s_expandRgb565(ARGB_8888, RGB_565, 0);
Plain<ARGB_8888, RGB_555> s_expandRgb555(ARGB_8888, RGB_555, 0);
Plain<ARGB_8888, R_32F> s_expandR32f(ARGB_8888, R_32F, 0);
Plain<ARGB_8888, AL_88> s_expandAl88(ARGB_8888, AL_88, 0);
Plain<ARGB_8888, AL_44> s_expandAl44(ARGB_8888, AL_44, 0);
Plain<ARGB_8888, AL_8> s_expandAl8(ARGB_8888, AL_8, 0);
Plain<ARGB_8888, L_8> s_expandL8(ARGB_8888, L_8, 0);
Plain<ARGB_8888, A_8> s_expandA8(ARGB_8888, A_8, 0);
Plain<ARGB_8888, P_8> s_expandP8(ARGB_8888, P_8, 0);
Plain<ARGB_8888, VU_88> s_expandVu88(ARGB_8888, VU_88, 0);

// ---- Reductions from "ARGB 8888".

Plain<XRGB_8888, ARGB_8888> s_reduceXrgb8888(XRGB_8888, ARGB_8888, 0);
Plain<ARGB_4444, ARGB_8888> s_reduceArgb4444(ARGB_4444, ARGB_8888, 0);
Plain<ARGB_1555, ARGB_8888> s_reduceArgb1555(ARGB_1555, ARGB_8888, 0);
Plain<RGB_888, ARGB_8888> s_reduceRgb888(RGB_888, ARGB_8888, 0);
Plain<RGB_565, ARGB_8888> s_reduceRgb565(RGB_565, ARGB_8888, 0);
Plain<RGB_555, ARGB_8888> s_reduceRgb555(RGB_555, ARGB_8888, 0);
Plain<AL_88, ARGB_8888> s_reduceAl88(AL_88, ARGB_8888, 0);
Plain<AL_44, ARGB_8888> s_reduceAl44(AL_44, ARGB_8888, 0);
Plain<AL_8, ARGB_8888> s_reduceAl8(AL_8, ARGB_8888, 0);
Plain<L_8, ARGB_8888> s_reduceL8(L_8, ARGB_8888, 0);
Plain<A_8, ARGB_8888> s_reduceA8(A_8, ARGB_8888, 0);
Plain<P_8, ARGB_8888> s_reduceP8(P_8, ARGB_8888, 0);
Plain<VU_88, ARGB_8888> s_reduceVu88(VU_88, ARGB_8888, 0);

// ---- Direct conversions between other formats.

Plain<RGB_888, P_8> s_directP8ToRgb888(RGB_888, P_8, 0);
Plain<ARGB_4444, A_8> s_directA8ToArgb4444(ARGB_4444, A_8, 0);
Plain<RGB_565, L_8> s_directL8ToRgb565(RGB_565, L_8, 0);

}  // namespace
