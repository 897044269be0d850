// The block decoders: each block format into "ARGB 8888", and a few straight
// into the 16-bit and 8-bit formats that devices without block textures use.
// A decoder into another format gives exactly the pixels of the decoding into
// "ARGB 8888" followed by the reduction into that format, in one pass.

#include "Engine/Img/ImgBltFormats.h"
#include "Engine/Img/ImgDxtBlt.h"

namespace {

// Decodes a level of block format S into format D. Each block is decoded
// whole, and only its pixels inside the level are stored: the pitch padding
// and the pixels beyond the level's right and bottom edges are never written.
template <ImgFormat D, ImgFormat S>
void Decode(uint8_t* dst, const uint32_t*, const ImgPalTable* table, uint32_t dstPitch, const uint8_t* src,
            const uint32_t*, uint32_t srcPitch, const ImgSize* size)
{
    using To = ImgBltPixel<D>;
    const uint32_t across = ImgDxtBltBlocksAcross(size);
    const uint32_t down = ImgDxtBltBlocksDown(size);
    for (uint32_t j = 0; j < down; ++j) {
        const uint8_t* block = src + static_cast<uint64_t>(j) * srcPitch;
        const uint32_t rows = size->height - 4 * j < 4 ? size->height - 4 * j : 4;
        for (uint32_t i = 0; i < across; ++i, block += ImgDxtBltBlockBytes<S>()) {
            uint32_t pixels[16];
            ImgDxtBltDecodeBlock<S>(pixels, block);
            const uint32_t columns = size->width - 4 * i < 4 ? size->width - 4 * i : 4;
            for (uint32_t r = 0; r < rows; ++r) {
                uint8_t* out =
                    dst + static_cast<uint64_t>(4 * j + r) * dstPitch + static_cast<uint64_t>(4 * i) * To::kBytes;
                for (uint32_t c = 0; c < columns; ++c, out += To::kBytes)
                    To::Reduce(out, pixels[4 * r + c], table);
            }
        }
    }
}

template <ImgFormat D, ImgFormat S>
using Decoder = ImgBltBodyConverter<Decode<D, S>>;

using namespace ImgBltFormats;

// ---- Every block format into "ARGB 8888".

Decoder<ARGB_8888, DXT1> s_decodeDxt1(ARGB_8888, DXT1, 0);
Decoder<ARGB_8888, DXT2> s_decodeDxt2(ARGB_8888, DXT2, 0);
Decoder<ARGB_8888, DXT3> s_decodeDxt3(ARGB_8888, DXT3, 0);
Decoder<ARGB_8888, DXT4> s_decodeDxt4(ARGB_8888, DXT4, 0);
Decoder<ARGB_8888, DXT5> s_decodeDxt5(ARGB_8888, DXT5, 0);
Decoder<ARGB_8888, DXTA> s_decodeDxta(ARGB_8888, DXTA, 0);
Decoder<ARGB_8888, DXTL> s_decodeDxtl(ARGB_8888, DXTL, 0);
Decoder<ARGB_8888, DXTN> s_decodeDxtn(ARGB_8888, DXTN, 0);

// ---- Straight into smaller formats.

Decoder<RGB_565, DXT1> s_decodeDxt1To565(RGB_565, DXT1, 0);
Decoder<RGB_565, DXTL> s_decodeDxtlTo565(RGB_565, DXTL, 0);
Decoder<ARGB_1555, DXT1> s_decodeDxt1To1555(ARGB_1555, DXT1, 0);
Decoder<L_8, DXT1> s_decodeDxt1ToL8(L_8, DXT1, 0);
Decoder<A_8, DXT1> s_decodeDxt1ToA8(A_8, DXT1, 0);
Decoder<ARGB_4444, DXT2> s_decodeDxt2To4444(ARGB_4444, DXT2, 0);
Decoder<ARGB_4444, DXT3> s_decodeDxt3To4444(ARGB_4444, DXT3, 0);
Decoder<ARGB_4444, DXT4> s_decodeDxt4To4444(ARGB_4444, DXT4, 0);
Decoder<ARGB_4444, DXT5> s_decodeDxt5To4444(ARGB_4444, DXT5, 0);
Decoder<ARGB_4444, DXTA> s_decodeDxtaTo4444(ARGB_4444, DXTA, 0);

}  // namespace
