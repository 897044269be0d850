// The block encoders and transcoders: "ARGB 8888" (and "ARGB 4444" into
// "DXT5") coded block by block by the block codec; the encoders that write
// only the alpha or only the colour of an existing destination; and the
// conversions between block formats, which read the result off the source
// block wherever they can and call the codec only where they cannot.

#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgBltFormats.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgDxtBlt.h"

namespace {

using namespace ImgBltFormats;

constexpr uint32_t kHalf = IMG_DXT_HALF_BYTES;
constexpr uint32_t kFull = IMG_DXT_FULL_BYTES;

// The codec's layout and alpha mode for a destination format ("DXTN" is
// coded as "DXT5" after its swizzle).

// "DXTN" keeps red in the alpha block: (A, R, G, B) becomes (R, 128, G, B).
uint32_t SwizzleNormal(uint32_t argb)
{
    return ((argb & 0xFF0000) << 8) | 0x800000 | (argb & 0xFFFF);
}

void StoreWords(uint8_t* out, const uint32_t* words, uint32_t count)
{
    for (uint32_t w = 0; w < count; ++w)
        ImgDxtBlockStore32(out + 4 * w, words[w]);
}

// Calls block(dstBlock, x0, y0) for each block of a block-format destination
// level, x0 and y0 being the block's top-left pixel.
template <uint32_t DstBytes, typename Block>
void WalkLevel(uint8_t* dst, uint32_t dstPitch, const ImgSize* size, Block block)
{
    const uint32_t across = ImgDxtBltBlocksAcross(size);
    const uint32_t down = ImgDxtBltBlocksDown(size);
    for (uint32_t j = 0; j < down; ++j) {
        uint8_t* d = dst + static_cast<uint64_t>(j) * dstPitch;
        for (uint32_t i = 0; i < across; ++i)
            block(d + static_cast<uint64_t>(i) * DstBytes, 4 * i, 4 * j);
    }
}

uint32_t Identity(uint32_t, uint32_t argb)
{
    return argb;
}

// ---- Encoders ------------------------------------------------------------------

// Codes each block of an S level as format D and stores the words the codec
// reports, each block right after the previous one.
template <ImgFormat D, ImgFormat S>
void Encode(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src, const uint32_t*,
            uint32_t srcPitch, const ImgSize* size)
{
    const uint32_t across = ImgDxtBltBlocksAcross(size);
    const uint32_t down = ImgDxtBltBlocksDown(size);
    for (uint32_t j = 0; j < down; ++j) {
        uint8_t* out = dst + static_cast<uint64_t>(j) * dstPitch;
        for (uint32_t i = 0; i < across; ++i) {
            uint32_t pixels[16];
            ImgDxtBltGather<S>(pixels, src, srcPitch, 4 * i, 4 * j, size, Identity);
            if constexpr (D == DXTN) {
                for (uint32_t& p : pixels)
                    p = SwizzleNormal(p);
            }
            uint32_t words[4];
            uint32_t count;
            ImgDxtEncodeBlock(words, &count, pixels, kImgDxtLayout<D>, kImgDxtMode<D>);
            StoreWords(out, words, count);
            out += 4 * count;
        }
    }
}

// IMG_BLT_PRESERVE_RGB into "DXT3" or "DXT5": only the alpha block (bytes 0-7)
// of each destination block is written; its colour block stays. The block is
// coded in the alpha-only mode, which gives the alpha block of the full coding
// without the colour search whose result would be thrown away.
template <ImgFormat D>
void EncodeAlphaOnly(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
                     const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    WalkLevel<kFull>(dst, dstPitch, size, [&](uint8_t* block, uint32_t x0, uint32_t y0) {
        uint32_t pixels[16];
        ImgDxtBltGather<ARGB_8888>(pixels, src, srcPitch, x0, y0, size, Identity);
        uint32_t words[4];
        uint32_t count;
        ImgDxtEncodeBlock(words, &count, pixels, kImgDxtLayout<D>, IMG_DXT_ALPHA_ONLY);
        ED_ASSERT(count == 2);
        StoreWords(block, words, 2);
    });
}

// Into an existing "DXT1" level: each block is decoded, its pixels merged
// with the source's (keepRgb: the source's alpha on the destination's colour;
// otherwise the source's colour on the destination's alpha) and re-coded.
template <bool KeepRgb>
void EncodeMergeDxt1(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
                     const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    WalkLevel<kHalf>(dst, dstPitch, size, [&](uint8_t* block, uint32_t x0, uint32_t y0) {
        uint32_t old[16];
        ImgDxtBltDecodeDxt1(old, block);
        const auto merge = [&old](uint32_t k, uint32_t argb) {
            return KeepRgb ? (argb & 0xFF000000) | (old[k] & 0xFFFFFF) : (old[k] & 0xFF000000) | (argb & 0xFFFFFF);
        };
        uint32_t pixels[16];
        ImgDxtBltGather<ARGB_8888>(pixels, src, srcPitch, x0, y0, size, merge);
        uint32_t words[4];
        uint32_t count;
        ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
        ED_ASSERT(count == 2);
        StoreWords(block, words, 2);
    });
}

// ---- Transcoders ---------------------------------------------------------------

// One block converted by `Block(dstBlock, srcBlock)`, over the whole level.
template <uint32_t DstBytes, uint32_t SrcBytes, void (*Block)(uint8_t*, const uint8_t*)>
void Transcode(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
               const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    ImgDxtBltWalkBlocks<DstBytes, SrcBytes>(dst, dstPitch, src, srcPitch, size, Block);
}

void Copy8(uint8_t* dst, const uint8_t* src)
{
    for (uint32_t b = 0; b < kHalf; ++b)
        dst[b] = src[b];
}

bool IsFourColor(const uint8_t* colorBlock)
{
    return ImgDxtBlockLoad16(colorBlock) > ImgDxtBlockLoad16(colorBlock + 2);
}

// Whether "DXT1" reads a colour block (taken from another format, where index
// 3 is always opaque) with the same colours and every pixel opaque: in
// four-colour mode, or in three-colour mode without index 3.
bool ReadsOpaqueAsDxt1(const uint8_t* colorBlock)
{
    if (IsFourColor(colorBlock))
        return true;
    const uint32_t indices = ImgDxtBlockIndices(colorBlock);
    for (uint32_t k = 0; k < 16; ++k) {
        if (((indices >> (2 * k)) & 3) == 3)
            return false;
    }
    return true;
}

// The 16 alphas of a "DXT1" block: 0 for index 3 in three-colour mode, else 255.
void Dxt1Alphas(uint32_t pixels[16], const uint8_t* block)
{
    const bool fourColor = IsFourColor(block);
    const uint32_t indices = ImgDxtBlockIndices(block);
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = !fourColor && ((indices >> (2 * k)) & 3) == 3 ? 0 : 0xFF000000;
}

// The alpha block at dst of a "DXT1" block's alphas, coded by `encode`.
void AlphaOfDxt1(uint8_t* dst, const uint8_t* src, void (*encode)(uint32_t*, const uint32_t*))
{
    uint32_t pixels[16];
    Dxt1Alphas(pixels, src);
    uint32_t words[2];
    encode(words, pixels);
    StoreWords(dst, words, 2);
}

// The explicit alpha block at dst of the interpolated alpha block at src:
// each alpha re-quantised to 4 bits.
void ExplicitOfInterpAlpha(uint8_t* dst, const uint8_t* src)
{
    uint32_t alphas[16];
    ImgDxtBlockInterpAlphas(alphas, src);
    for (uint32_t& a : alphas)
        a <<= 24;
    uint32_t words[2];
    ImgDxtEncodeExplicitAlpha(words, alphas);
    StoreWords(dst, words, 2);
}

// Codes 16 pixels as a "DXT1" block at dst.
void RecodeDxt1(uint8_t* dst, uint32_t pixels[16], ImgDxtLayout layout, ImgDxtAlphaMode mode)
{
    uint32_t words[4];
    uint32_t count;
    ImgDxtEncodeBlock(words, &count, pixels, layout, mode);
    ED_ASSERT(count == 2);
    StoreWords(dst, words, 2);
}

// "DXT1" -> "DXT3": the colour block as it is, alpha 15 or (three-colour
// index 3) 0.
void Dxt1ToDxt3(uint8_t* dst, const uint8_t* src)
{
    AlphaOfDxt1(dst, src, ImgDxtEncodeExplicitAlpha);
    Copy8(dst + kHalf, src);
}

// "DXT1" -> "DXT5": the colour block as it is; all opaque gives eight 0xFF
// bytes, otherwise the interpolated block of the alphas 0 and 255.
void Dxt1ToDxt5(uint8_t* dst, const uint8_t* src)
{
    if (IsFourColor(src)) {
        for (uint32_t b = 0; b < kHalf; ++b)
            dst[b] = 0xFF;
    } else {
        AlphaOfDxt1(dst, src, ImgDxtEncodeInterpAlpha);
    }
    Copy8(dst + kHalf, src);
}

// "DXT3" -> "DXT1": an opaque block keeps its colour block when "DXT1" reads
// it the same, a transparent one becomes (c0, c0, all index 3); any other
// block is decoded and re-coded.
void Dxt3ToDxt1(uint8_t* dst, const uint8_t* src)
{
    const uint32_t alpha0 = ImgDxtBlockLoad32(src);
    const uint32_t alpha1 = ImgDxtBlockLoad32(src + 4);
    const uint8_t* color = src + kHalf;
    if (alpha0 == 0xFFFFFFFF && alpha1 == 0xFFFFFFFF && ReadsOpaqueAsDxt1(color)) {
        Copy8(dst, color);
        return;
    }
    if (alpha0 == 0 && alpha1 == 0) {
        const uint32_t c0 = ImgDxtBlockLoad16(color);
        ImgDxtBlockStore32(dst, c0 | (c0 << 16));
        ImgDxtBlockStore32(dst + 4, 0xFFFFFFFF);
        return;
    }
    uint32_t pixels[16];
    ImgDxtBltDecodeBlock<DXT3>(pixels, src);
    RecodeDxt1(dst, pixels, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
}

// "DXT5" -> "DXT3": the colour block copied, each alpha re-quantised to 4 bits.
void Dxt5ToDxt3(uint8_t* dst, const uint8_t* src)
{
    ExplicitOfInterpAlpha(dst, src);
    Copy8(dst + kHalf, src + kHalf);
}

// "DXTL" -> "DXT1": full brightness keeps the colour block (when "DXT1" reads
// it the same), zero brightness is all black; otherwise the colours scaled by
// their brightness are re-coded with every pixel taking part.
void DxtlToDxt1(uint8_t* dst, const uint8_t* src)
{
    uint32_t alphas[16];
    ImgDxtBlockInterpAlphas(alphas, src);
    bool allFull = true;
    bool allZero = true;
    for (const uint32_t a : alphas) {
        allFull = allFull && a == 255;
        allZero = allZero && a == 0;
    }
    const uint8_t* color = src + kHalf;
    if (allFull && ReadsOpaqueAsDxt1(color)) {
        Copy8(dst, color);
        return;
    }
    if (allZero) {
        ImgDxtBlockStore32(dst, 0x00000001);  // c0 = 1, c1 = 0: four-colour
        ImgDxtBlockStore32(dst + 4, 0x55555555);
        return;
    }
    uint32_t pixels[16];
    ImgDxtBltDecodeBlock<DXT5>(pixels, src);
    RecodeDxt1(dst, pixels, IMG_DXT_LAYOUT_COLOR_ALL, IMG_DXT_ALPHA_PREMULTIPLIED);
}

// "DXTA" -> "DXT5": the alpha block as it is under an all-white colour block.
void DxtaToDxt5(uint8_t* dst, const uint8_t* src)
{
    Copy8(dst, src);
    ImgDxtBlockStore32(dst + kHalf, 0xFFFEFFFF);  // c0 = 0xFFFF, c1 = 0xFFFE
    ImgDxtBlockStore32(dst + kHalf + 4, 0);
}

// "DXT1" onto "DXT1" keeping the destination's colour: left as it is when
// both blocks are opaque (four-colour) or both wholly transparent; otherwise
// the destination's pixels take the source's alpha and are re-coded.
void Dxt1KeepRgb(uint8_t* dst, const uint8_t* src)
{
    const bool srcFour = IsFourColor(src);
    const bool dstFour = IsFourColor(dst);
    if (srcFour && dstFour)
        return;
    const auto allTransparent = [](const uint8_t* block) {
        return ImgDxtBlockLoad16(block) < ImgDxtBlockLoad16(block + 2) && ImgDxtBlockIndices(block) == 0xFFFFFFFF;
    };
    if (allTransparent(src) && allTransparent(dst))
        return;
    uint32_t alphas[16];
    Dxt1Alphas(alphas, src);
    uint32_t pixels[16];
    ImgDxtBltDecodeDxt1(pixels, dst);
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = alphas[k] | (pixels[k] & 0xFFFFFF);
    RecodeDxt1(dst, pixels, IMG_DXT_LAYOUT_COLOR, IMG_DXT_ALPHA_STRAIGHT);
}

// Onto itself keeping the colour: the alpha block (bytes 0-7) from the source.
void AlphaBlockKeepRgb(uint8_t* dst, const uint8_t* src)
{
    Copy8(dst, src);
}

template <ImgFormat D, ImgFormat S>
using Encoder = ImgBltBodyConverter<Encode<D, S>>;
template <uint32_t DstBytes, uint32_t SrcBytes, void (*Block)(uint8_t*, const uint8_t*)>
using Transcoder = ImgBltBodyConverter<Transcode<DstBytes, SrcBytes, Block>>;

// ---- Encoders, flags 0.

Encoder<DXT1, ARGB_8888> s_encodeDxt1(DXT1, ARGB_8888, 0);
Encoder<DXT2, ARGB_8888> s_encodeDxt2(DXT2, ARGB_8888, 0);
Encoder<DXT3, ARGB_8888> s_encodeDxt3(DXT3, ARGB_8888, 0);
Encoder<DXT4, ARGB_8888> s_encodeDxt4(DXT4, ARGB_8888, 0);
Encoder<DXT5, ARGB_8888> s_encodeDxt5(DXT5, ARGB_8888, 0);
Encoder<DXTA, ARGB_8888> s_encodeDxta(DXTA, ARGB_8888, 0);
Encoder<DXTL, ARGB_8888> s_encodeDxtl(DXTL, ARGB_8888, 0);
Encoder<DXTN, ARGB_8888> s_encodeDxtn(DXTN, ARGB_8888, 0);
Encoder<DXT5, ARGB_4444> s_encodeDxt5From4444(DXT5, ARGB_4444, 0);

// ---- Encoders into an existing destination.

ImgBltBodyConverter<EncodeAlphaOnly<DXT3>> s_encodeDxt3KeepRgb(DXT3, ARGB_8888, IMG_BLT_PRESERVE_RGB);
ImgBltBodyConverter<EncodeAlphaOnly<DXT5>> s_encodeDxt5KeepRgb(DXT5, ARGB_8888, IMG_BLT_PRESERVE_RGB);
ImgBltBodyConverter<EncodeMergeDxt1<true>> s_encodeDxt1KeepRgb(DXT1, ARGB_8888, IMG_BLT_PRESERVE_RGB);
ImgBltBodyConverter<EncodeMergeDxt1<false>> s_encodeDxt1KeepAlpha(DXT1, ARGB_8888, IMG_BLT_PRESERVE_ALPHA);

// ---- Transcoders, flags 0.

Transcoder<kFull, kHalf, Dxt1ToDxt3> s_dxt1ToDxt3(DXT3, DXT1, 0);
Transcoder<kFull, kHalf, Dxt1ToDxt5> s_dxt1ToDxt5(DXT5, DXT1, 0);
Transcoder<kHalf, kFull, Dxt3ToDxt1> s_dxt3ToDxt1(DXT1, DXT3, 0);
Transcoder<kFull, kFull, Dxt5ToDxt3> s_dxt5ToDxt3(DXT3, DXT5, 0);
Transcoder<kHalf, kFull, DxtlToDxt1> s_dxtlToDxt1(DXT1, DXTL, 0);
Transcoder<kFull, kHalf, DxtaToDxt5> s_dxtaToDxt5(DXT5, DXTA, 0);

// ---- Transcoders keeping the destination's colour.

Transcoder<kHalf, kHalf, Dxt1KeepRgb> s_dxt1ToDxt1KeepRgb(DXT1, DXT1, IMG_BLT_PRESERVE_RGB);
Transcoder<kFull, kFull, AlphaBlockKeepRgb> s_dxt3ToDxt3KeepRgb(DXT3, DXT3, IMG_BLT_PRESERVE_RGB);
Transcoder<kFull, kFull, AlphaBlockKeepRgb> s_dxt5ToDxt5KeepRgb(DXT5, DXT5, IMG_BLT_PRESERVE_RGB);
// "DXTA" onto "DXT3" keeping the colour: the alphas re-quantised to 4 bits.
Transcoder<kFull, kHalf, ExplicitOfInterpAlpha> s_dxtaToDxt3KeepRgb(DXT3, DXTA, IMG_BLT_PRESERVE_RGB);
Transcoder<kFull, kHalf, AlphaBlockKeepRgb> s_dxtaToDxt5KeepRgb(DXT5, DXTA, IMG_BLT_PRESERVE_RGB);

}  // namespace
