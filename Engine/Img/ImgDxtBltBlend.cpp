// The blending converters into block formats. "ARGB 8888" (and "ARGB 4444"
// onto "DXT5") sources: each destination block is decoded by the codec,
// the source pixels inside the level are blended over it and the block is
// coded again. Block sources: source and destination advance block by block
// and all 16 pixels of an edge block take part; a source block that is fully
// opaque or fully transparent in its stored bits is handled by copying words
// (or nothing) without decoding or coding.

#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgBltBlend.h"
#include "Engine/Img/ImgBltFormats.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgDxtBlt.h"

namespace {

using namespace ImgBltFormats;

constexpr uint32_t B = IMG_BLT_BLEND;
constexpr uint32_t PA = IMG_BLT_PRESERVE_ALPHA;
constexpr uint32_t PR = IMG_BLT_PRESERVE_RGB;

// Codes 16 pixels as a block of format F and stores the words at `block`.
template <ImgFormat F>
void EncodeInto(uint8_t* block, uint32_t pixels[16])
{
    uint32_t words[4];
    uint32_t count;
    ImgDxtEncodeBlock(words, &count, pixels, kImgDxtLayout<F>, kImgDxtMode<F>);
    ED_ASSERT(count * 4 == ImgDxtBltBlockBytes<F>());
    for (uint32_t w = 0; w < count; ++w)
        ImgDxtBlockStore32(block + 4 * w, words[w]);
}

// ---- Uncompressed sources ----------------------------------------------------

// Source S ("ARGB 8888" or "ARGB 4444") onto block format D: every block is
// decoded, the pixels inside the level blended (with KeepAlpha the colour of
// the blend on the destination's alpha) and the block coded again.
template <ImgFormat D, ImgFormat S, bool KeepAlpha>
void BlendOntoBlocks(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
                     const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    using From = ImgBltPixel<S>;
    constexpr uint32_t kBytes = ImgDxtBltBlockBytes<D>();
    const uint32_t across = ImgDxtBltBlocksAcross(size);
    const uint32_t down = ImgDxtBltBlocksDown(size);
    for (uint32_t j = 0; j < down; ++j) {
        for (uint32_t i = 0; i < across; ++i) {
            uint8_t* const block = dst + static_cast<uint64_t>(j) * dstPitch + static_cast<uint64_t>(i) * kBytes;
            uint32_t pixels[16];
            ImgDxtDecodeBlock(pixels, block, kImgDxtLayout<D>, kImgDxtMode<D>);
            for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t x = 4 * i + k % 4;
                const uint32_t y = 4 * j + k / 4;
                if (x >= size->width || y >= size->height)
                    continue;
                const uint8_t* const p =
                    src + static_cast<uint64_t>(y) * srcPitch + static_cast<uint64_t>(x) * From::kBytes;
                const uint32_t blended = ImgBltBlend(From::Expand(p, nullptr), pixels[k]);
                pixels[k] = KeepAlpha ? (pixels[k] & 0xFF000000) | (blended & 0xFFFFFF) : blended;
            }
            EncodeInto<D>(block, pixels);
        }
    }
}

// ---- Block sources: stored-bit tests -------------------------------------------

// Whether the alpha block of a "DXT2".."DXT5" block is fully opaque (or, with
// Transparent, fully transparent) in one of the recognised bit patterns.
template <ImgFormat S, bool Transparent>
bool AlphaIs(const uint8_t* block)
{
    if constexpr (kImgDxtExplicit<S>) {
        const uint32_t want = Transparent ? 0 : 0xFFFFFFFF;
        return ImgDxtBlockLoad32(block) == want && ImgDxtBlockLoad32(block + 4) == want;
    } else {
        uint64_t codes = 0;
        for (uint32_t b = 0; b < 6; ++b)
            codes |= static_cast<uint64_t>(block[2 + b]) << (8 * b);
        const uint32_t a0 = block[0];
        const uint32_t a1 = block[1];
        constexpr uint64_t kAll1 = 0x249249249249;   // sixteen 3-bit codes of 1
        constexpr uint64_t kAll7 = 0xFFFFFFFFFFFF;
        if constexpr (Transparent)
            return (a1 == 0 && codes == kAll1) || (a0 == 0 && codes == 0);
        else
            return (a0 == 255 && codes == 0) || (a1 >= a0 && codes == kAll7);
    }
}

// Whether a colour block reads the same in "DXT1" as in the other formats:
// in four-colour mode, or without any pixel on index 3 (which "DXT1" shows
// transparent in three-colour mode).
bool ColorBlockFitsDxt1(const uint8_t* color)
{
    if (ImgDxtBlockLoad16(color) > ImgDxtBlockLoad16(color + 2))
        return true;
    const uint32_t indices = ImgDxtBlockIndices(color);
    for (uint32_t k = 0; k < 16; ++k) {
        if (((indices >> (2 * k)) & 3) == 3)
            return false;
    }
    return true;
}

// The 16 pixels of a source block as the blend reads them: its alpha, and
// its stored colour by the palette rule of the non-"DXT1" formats (a
// premultiplied source keeps its premultiplied colour).
template <ImgFormat S>
void DecodeSource(uint32_t pixels[16], const uint8_t* block)
{
    if constexpr (S == DXT2)
        ImgDxtBltDecodeBlock<DXT3>(pixels, block);
    else if constexpr (S == DXT4)
        ImgDxtBltDecodeBlock<DXT5>(pixels, block);
    else
        ImgDxtBltDecodeBlock<S>(pixels, block);
}

// ---- Block sources: per-pixel rules ----------------------------------------------

// Premultiplied source colour s over destination d: per channel
// min(255, S[15 - k][c_d] + c_s); alpha max(a_s, a_d).
uint32_t PremultipliedOver(uint32_t s, uint32_t d)
{
    const uint32_t as = ImgBltAlphaOf(s);
    const uint32_t ad = ImgBltAlphaOf(d);
    const uint32_t* const down = ImgAlphaScale4[15 - ImgBltBlendWeight(as)];
    const auto channel = [&](uint32_t cs, uint32_t cd) {
        const uint32_t v = down[cd] + cs;
        return v < 255 ? v : 255;
    };
    return ((as > ad ? as : ad) << 24) | (channel(ImgBltRedOf(s), ImgBltRedOf(d)) << 16) |
           (channel(ImgBltGreenOf(s), ImgBltGreenOf(d)) << 8) | channel(ImgBltBlueOf(s), ImgBltBlueOf(d));
}

enum class Rule { Straight, Premultiplied, KeepColor };

// The general way for one block pair: both blocks decoded, every pixel
// computed by the rule (KeepAlpha: the colour on the destination's alpha),
// the block coded in the destination's format.
template <ImgFormat D, ImgFormat S, Rule R, bool KeepAlpha>
void BlendBlock(uint8_t* dstBlock, const uint8_t* srcBlock)
{
    uint32_t source[16];
    uint32_t pixels[16];
    DecodeSource<S>(source, srcBlock);
    ImgDxtBltDecodeBlock<D>(pixels, dstBlock);
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t d = pixels[k];
        uint32_t out;
        if constexpr (R == Rule::Straight)
            out = ImgBltBlend(source[k], d);
        else if constexpr (R == Rule::Premultiplied)
            out = PremultipliedOver(source[k], d);
        else
            out = ImgBltBlend(source[k], d) & 0xFF000000;
        if constexpr (R == Rule::KeepColor)
            pixels[k] = out | (d & 0xFFFFFF);
        else
            pixels[k] = KeepAlpha ? (d & 0xFF000000) | (out & 0xFFFFFF) : out;
    }
    EncodeInto<D>(dstBlock, pixels);
}

// What an opaque source block does to the destination block.
enum class Opaque {
    Replace,        // the source block replaces the destination block
    TakeColor,      // the destination keeps its alpha block, takes the source's colour block
    TakeAlpha,      // the destination takes the source's alpha block, keeps its colour block
    ColorToDxt1,    // the source's colour block becomes the "DXT1" destination block
    ColorToDxt1If4, // the same, only when the destination block is in four-colour mode
};

// Block format S onto block format D ("DXT2".."DXT5" sources).
template <ImgFormat D, ImgFormat S, uint32_t Flags, Opaque O, Rule R>
void BlendBlocks(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
                 const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    constexpr bool kKeepAlpha = (Flags & PA) != 0;
    ImgDxtBltWalkBlocks<ImgDxtBltBlockBytes<D>(), ImgDxtBltBlockBytes<S>()>(
        dst, dstPitch, src, srcPitch, size, [](uint8_t* d, const uint8_t* s) {
            if (AlphaIs<S, false>(s)) {
                const uint8_t* const color = s + IMG_DXT_HALF_BYTES;
                if constexpr (O == Opaque::Replace) {
                    std::memcpy(d, s, IMG_DXT_FULL_BYTES);
                    return;
                } else if constexpr (O == Opaque::TakeColor) {
                    std::memcpy(d + IMG_DXT_HALF_BYTES, color, IMG_DXT_HALF_BYTES);
                    return;
                } else if constexpr (O == Opaque::TakeAlpha) {
                    std::memcpy(d, s, IMG_DXT_HALF_BYTES);
                    return;
                } else {
                    // A source colour block in three-colour mode would turn
                    // its index-3 pixels transparent in "DXT1": those take
                    // the general way.
                    const bool four = ImgDxtBlockLoad16(d) > ImgDxtBlockLoad16(d + 2);
                    if (ColorBlockFitsDxt1(color) && (O == Opaque::ColorToDxt1 || four)) {
                        std::memcpy(d, color, IMG_DXT_HALF_BYTES);
                        return;
                    }
                }
            } else if (AlphaIs<S, true>(s)) {
                return;
            }
            BlendBlock<D, S, R, kKeepAlpha>(d, s);
        });
}

// "DXT1" onto "DXT1": a source index 3 always shows the destination; other
// pixels take the source pixel (KeepAlpha: its colour on the destination's
// alpha). Without KeepAlpha a four-colour source block is copied; a source
// block whose index word is all 3 changes nothing (without KeepAlpha only in
// three-colour mode, where index 3 is transparent).
template <bool KeepAlpha>
void BlendDxt1(uint8_t* dst, const uint32_t*, const ImgPalTable*, uint32_t dstPitch, const uint8_t* src,
               const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    ImgDxtBltWalkBlocks<IMG_DXT_HALF_BYTES, IMG_DXT_HALF_BYTES>(
        dst, dstPitch, src, srcPitch, size, [](uint8_t* d, const uint8_t* s) {
            const bool four = ImgDxtBlockLoad16(s) > ImgDxtBlockLoad16(s + 2);
            const uint32_t indices = ImgDxtBlockIndices(s);
            if (!KeepAlpha && four) {
                std::memcpy(d, s, IMG_DXT_HALF_BYTES);
                return;
            }
            if (indices == 0xFFFFFFFF)
                return;
            uint32_t source[16];
            uint32_t pixels[16];
            ImgDxtBltDecodeDxt1(source, s);
            ImgDxtBltDecodeDxt1(pixels, d);
            for (uint32_t k = 0; k < 16; ++k) {
                if (((indices >> (2 * k)) & 3) == 3)
                    continue;
                pixels[k] = KeepAlpha ? (pixels[k] & 0xFF000000) | (source[k] & 0xFFFFFF) : source[k];
            }
            EncodeInto<DXT1>(d, pixels);
        });
}

template <ImgFormat D, ImgFormat S, bool KeepAlpha>
using Onto = ImgBltBodyConverter<BlendOntoBlocks<D, S, KeepAlpha>>;
template <ImgFormat D, ImgFormat S, uint32_t Flags, Opaque O, Rule R>
using Blocks = ImgBltBodyConverter<BlendBlocks<D, S, Flags, O, R>>;

constexpr Rule kStraight = Rule::Straight;
constexpr Rule kPremul = Rule::Premultiplied;

// ---- "ARGB 8888" and "ARGB 4444" sources.

Onto<DXT1, ARGB_8888, false> s_ontoDxt1(DXT1, ARGB_8888, B);
Onto<DXT2, ARGB_8888, false> s_ontoDxt2(DXT2, ARGB_8888, B);
Onto<DXT3, ARGB_8888, false> s_ontoDxt3(DXT3, ARGB_8888, B);
Onto<DXT4, ARGB_8888, false> s_ontoDxt4(DXT4, ARGB_8888, B);
Onto<DXT5, ARGB_8888, false> s_ontoDxt5(DXT5, ARGB_8888, B);
Onto<DXTA, ARGB_8888, false> s_ontoDxta(DXTA, ARGB_8888, B);
Onto<DXTL, ARGB_8888, false> s_ontoDxtl(DXTL, ARGB_8888, B);
Onto<DXT1, ARGB_8888, true> s_ontoDxt1KeepAlpha(DXT1, ARGB_8888, B | PA);
Onto<DXT2, ARGB_8888, true> s_ontoDxt2KeepAlpha(DXT2, ARGB_8888, B | PA);
Onto<DXT3, ARGB_8888, true> s_ontoDxt3KeepAlpha(DXT3, ARGB_8888, B | PA);
Onto<DXT4, ARGB_8888, true> s_ontoDxt4KeepAlpha(DXT4, ARGB_8888, B | PA);
Onto<DXT5, ARGB_8888, true> s_ontoDxt5KeepAlpha(DXT5, ARGB_8888, B | PA);
Onto<DXTA, ARGB_8888, true> s_ontoDxtaKeepAlpha(DXTA, ARGB_8888, B | PA);
Onto<DXTL, ARGB_8888, true> s_ontoDxtlKeepAlpha(DXTL, ARGB_8888, B | PA);
Onto<DXT5, ARGB_4444, false> s_ontoDxt5From4444(DXT5, ARGB_4444, B);

// ---- Block formats onto themselves.

ImgBltBodyConverter<BlendDxt1<false>> s_blendDxt1(DXT1, DXT1, B);
ImgBltBodyConverter<BlendDxt1<true>> s_blendDxt1KeepAlpha(DXT1, DXT1, B | PA);
Blocks<DXT2, DXT2, B, Opaque::Replace, kPremul> s_blendDxt2(DXT2, DXT2, B);
Blocks<DXT3, DXT3, B, Opaque::Replace, kStraight> s_blendDxt3(DXT3, DXT3, B);
Blocks<DXT4, DXT4, B, Opaque::Replace, kPremul> s_blendDxt4(DXT4, DXT4, B);
Blocks<DXT5, DXT5, B, Opaque::Replace, kStraight> s_blendDxt5(DXT5, DXT5, B);
Blocks<DXT2, DXT2, B | PA, Opaque::TakeColor, kPremul> s_blendDxt2KeepAlpha(DXT2, DXT2, B | PA);
Blocks<DXT3, DXT3, B | PA, Opaque::TakeColor, kStraight> s_blendDxt3KeepAlpha(DXT3, DXT3, B | PA);
Blocks<DXT4, DXT4, B | PA, Opaque::TakeColor, kPremul> s_blendDxt4KeepAlpha(DXT4, DXT4, B | PA);
Blocks<DXT5, DXT5, B | PA, Opaque::TakeColor, kStraight> s_blendDxt5KeepAlpha(DXT5, DXT5, B | PA);
Blocks<DXT5, DXT5, B | PR, Opaque::TakeAlpha, Rule::KeepColor> s_blendDxt5KeepColor(DXT5, DXT5, B | PR);

// ---- Between block formats.

Blocks<DXT3, DXT2, B, Opaque::Replace, kPremul> s_blendDxt2OntoDxt3(DXT3, DXT2, B);
Blocks<DXT3, DXT2, B | PA, Opaque::TakeColor, kPremul> s_blendDxt2OntoDxt3KeepAlpha(DXT3, DXT2, B | PA);
Blocks<DXT1, DXT2, B, Opaque::ColorToDxt1, kPremul> s_blendDxt2OntoDxt1(DXT1, DXT2, B);
Blocks<DXT1, DXT3, B, Opaque::ColorToDxt1, kStraight> s_blendDxt3OntoDxt1(DXT1, DXT3, B);
Blocks<DXT1, DXT5, B | PA, Opaque::ColorToDxt1If4, kStraight> s_blendDxt5OntoDxt1KeepAlpha(DXT1, DXT5, B | PA);

}  // namespace
