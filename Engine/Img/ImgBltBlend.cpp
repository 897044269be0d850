// The blending converters into uncompressed formats: every format with alpha
// blended onto itself, and "ARGB 8888" blended onto every uncompressed format
// but "R 32F" and "VU 88". Each pixel pair is expanded into ARGB, blended and
// written back by the destination format's rule, so a blend gives the same
// pixels as blending the two images expanded into "ARGB 8888". "ARGB 8888"
// onto itself also keeps either part of the destination: the blend on the
// destination's alpha, the source's colour on the destination's alpha, and
// the source's alpha under the destination's colour (the dye painting writes
// a mask's alpha and then blends the dyed texture over the undyed one).

#include "Engine/Img/ImgBltBlend.h"
#include "Engine/Img/ImgBltFormats.h"

namespace {

// Calls op(dstPixel, srcPixel) for every pixel of a level, rows 0..H-1,
// pixels 0..W-1; pitch padding is neither read nor written.
template <uint32_t DstBytes, uint32_t SrcBytes, typename Op>
void WalkPixels(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch, const ImgSize* size, Op op)
{
    for (uint32_t y = 0; y < size->height; ++y) {
        uint8_t* d = dst + static_cast<uint64_t>(y) * dstPitch;
        const uint8_t* s = src + static_cast<uint64_t>(y) * srcPitch;
        for (uint32_t x = 0; x < size->width; ++x) {
            op(d, s);
            d += DstBytes;
            s += SrcBytes;
        }
    }
}

// "ARGB 8888" onto "ARGB 8888" or "XRGB 8888", and "XRGB 8888" onto itself:
// the fourth byte of each 4-byte pixel is taken as its alpha.
void Blend32(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
             const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    WalkPixels<4, 4>(dst, dstPitch, src, srcPitch, size, [](uint8_t* d, const uint8_t* s) {
        ImgBltStore32(d, ImgBltBlend(ImgBltLoad32(s), ImgBltLoad32(d)));
    });
}

// "ARGB 8888" onto itself keeping the destination's alpha: the colour of the
// blend, the alpha of the destination.
void Blend32KeepAlpha(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
                      const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    WalkPixels<4, 4>(dst, dstPitch, src, srcPitch, size, [](uint8_t* d, const uint8_t* s) {
        const uint32_t from = ImgBltLoad32(s);
        const uint32_t to = ImgBltLoad32(d);
        ImgBltStore32(d, (to & 0xFF000000u) | ImgBltBlendColor(from, to, ImgBltBlendWeight(ImgBltAlphaOf(from))));
    });
}

// "ARGB 8888" onto itself without blending, keeping one part of the
// destination: Keep = 0xFF000000 keeps its alpha (the source's colour is
// written), Keep = 0x00FFFFFF keeps its colour (the source's alpha is written).
template <uint32_t Keep>
void Copy32Keep(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
                const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    WalkPixels<4, 4>(dst, dstPitch, src, srcPitch, size, [](uint8_t* d, const uint8_t* s) {
        ImgBltStore32(d, (ImgBltLoad32(d) & Keep) | (ImgBltLoad32(s) & ~Keep));
    });
}

// Format F blended onto itself: both pixels expanded by F's rule, blended,
// written by F's rule.
template <ImgFormat F>
void BlendSame(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
               const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    using P = ImgBltPixel<F>;
    WalkPixels<P::kBytes, P::kBytes>(dst, dstPitch, src, srcPitch, size, [](uint8_t* d, const uint8_t* s) {
        P::Reduce(d, ImgBltBlend(P::Expand(s, nullptr), P::Expand(d, nullptr)), nullptr);
    });
}

// "P 8" onto "P 8": no weighing; the source entry where its alpha is 128 or
// more, else the destination's entry, written through the destination's
// lookup table (so a kept pixel may be re-indexed).
void BlendPalette(uint8_t* dst, const uint32_t* dstPalette, const ImgPalTable* table, uint32_t dstPitch,
                  const uint8_t* src, const uint32_t* srcPalette, uint32_t srcPitch, const ImgSize* size)
{
    WalkPixels<1, 1>(dst, dstPitch, src, srcPitch, size, [&](uint8_t* d, const uint8_t* s) {
        const uint32_t from = srcPalette[s[0]];
        const uint32_t chosen = ImgBltAlphaOf(from) >= 128 ? from : dstPalette[d[0]];
        d[0] = ImgBltPaletteIndex(chosen, table);
    });
}

// "ARGB 8888" onto format F: the destination pixel expanded by F's rule (a
// "P 8" one through the destination palette), blended, written by F's rule.
template <ImgFormat F>
void BlendOnto(uint8_t* dst, const uint32_t* dstPalette, const ImgPalTable* table, uint32_t dstPitch,
               const uint8_t* src, const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    using P = ImgBltPixel<F>;
    WalkPixels<P::kBytes, 4>(dst, dstPitch, src, srcPitch, size, [&](uint8_t* d, const uint8_t* s) {
        P::Reduce(d, ImgBltBlend(ImgBltLoad32(s), P::Expand(d, dstPalette)), table);
    });
}

using Blend32Converter = ImgBltBodyConverter<Blend32>;
template <ImgFormat F>
using Same = ImgBltBodyConverter<BlendSame<F>>;
template <ImgFormat F>
using Onto = ImgBltBodyConverter<BlendOnto<F>>;

using namespace ImgBltFormats;
constexpr uint32_t B = IMG_BLT_BLEND;
constexpr uint32_t PA = IMG_BLT_PRESERVE_ALPHA;
constexpr uint32_t PR = IMG_BLT_PRESERVE_RGB;

// ---- Same format.

Blend32Converter s_blendArgb8888(ARGB_8888, ARGB_8888, B);
Blend32Converter s_blendXrgb8888(XRGB_8888, XRGB_8888, B);
Same<ARGB_4444> s_blendArgb4444(ARGB_4444, ARGB_4444, B);
Same<ARGB_1555> s_blendArgb1555(ARGB_1555, ARGB_1555, B);
Same<AL_88> s_blendAl88(AL_88, AL_88, B);
Same<AL_44> s_blendAl44(AL_44, AL_44, B);
Same<AL_8> s_blendAl8(AL_8, AL_8, B);
Same<A_8> s_blendA8(A_8, A_8, B);
ImgBltBodyConverter<BlendPalette> s_blendP8(P_8, P_8, B);

// ---- "ARGB 8888" onto itself keeping a part of the destination.

ImgBltBodyConverter<Blend32KeepAlpha> s_blendArgb8888KeepAlpha(ARGB_8888, ARGB_8888, B | PA);
ImgBltBodyConverter<Copy32Keep<0xFF000000u>> s_copyArgb8888KeepAlpha(ARGB_8888, ARGB_8888, PA);
ImgBltBodyConverter<Copy32Keep<0x00FFFFFFu>> s_copyArgb8888KeepRgb(ARGB_8888, ARGB_8888, PR);

// ---- "ARGB 8888" onto other formats.

Blend32Converter s_blendOntoXrgb8888(XRGB_8888, ARGB_8888, B);
Onto<ARGB_4444> s_blendOntoArgb4444(ARGB_4444, ARGB_8888, B);
Onto<ARGB_1555> s_blendOntoArgb1555(ARGB_1555, ARGB_8888, B);
Onto<RGB_888> s_blendOntoRgb888(RGB_888, ARGB_8888, B);
Onto<RGB_565> s_blendOntoRgb565(RGB_565, ARGB_8888, B);
Onto<RGB_555> s_blendOntoRgb555(RGB_555, ARGB_8888, B);
Onto<AL_88> s_blendOntoAl88(AL_88, ARGB_8888, B);
Onto<AL_44> s_blendOntoAl44(AL_44, ARGB_8888, B);
Onto<AL_8> s_blendOntoAl8(AL_8, ARGB_8888, B);
Onto<L_8> s_blendOntoL8(L_8, ARGB_8888, B);
Onto<A_8> s_blendOntoA8(A_8, ARGB_8888, B);
Onto<P_8> s_blendOntoP8(P_8, ARGB_8888, B);

}  // namespace
