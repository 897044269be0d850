// DXT block codec: turns the 16 ARGB pixels of one 4x4 block into one
// compressed block and back, for the block formats "DXT1" to "DXT5", "DXTA"
// and "DXTL" ("DXTN" is coded by its converters). Pixels are u32 ARGB
// (alpha bits 24-31, red 16-23, green 8-15, blue 0-7), pixel k of a block is
// row k / 4, column k % 4. All words of a block are little-endian.
//
// The colour encoder favours quality over speed: it fits the two end colours
// along the dominant axis of the block in an integer Y'CbCr space and then
// refines them by a bounded search over single 565 steps. The operations keep
// no state; any thread may call them.
#pragma once

#include <cstdint>

// Block layouts.
enum ImgDxtLayout : uint32_t {
    IMG_DXT_LAYOUT_COLOR_ALL = 0,  // colour block only, every pixel taking part (encoder only); 8 bytes
    IMG_DXT_LAYOUT_COLOR = 1,      // colour block only, alpha below 128 transparent; 8 bytes
    IMG_DXT_LAYOUT_EXPLICIT = 2,   // explicit (4-bit) alpha block, then colour block; 16 bytes
    IMG_DXT_LAYOUT_INTERP = 3,     // interpolated alpha block, then colour block; 16 bytes
};

// How alpha and colour relate in a block.
enum ImgDxtAlphaMode : uint32_t {
    IMG_DXT_ALPHA_STRAIGHT = 0,       // pixels coded as they are
    IMG_DXT_ALPHA_PREMULTIPLIED = 1,  // colour stored multiplied by the (coded) alpha
    IMG_DXT_ALPHA_MAX_CHANNEL = 2,    // alpha holds max(R, G, B), colour stored divided by it
    IMG_DXT_ALPHA_ONLY = 3,           // only the alpha block; colour decodes as 0
};

// A colour in the encoder's Y'CbCr space: BT.709 weights scaled by 65793, so
// 8-bit 255 maps to 0xFFFFFF; Cb and Cr are offset by 0x7FFF80.
struct ImgDxtYcc {
    uint32_t y;
    uint32_t cb;
    uint32_t cr;
};

// A colour block's palette as the encoder sees it: four ARGB entries (alpha 0)
// and the same entries in Y'CbCr.
struct ImgDxtPalette {
    uint32_t argb[4];
    ImgDxtYcc ycc[4];
};

// ---- Blocks ----------------------------------------------------------------

// Encodes one block into out and sets *outCount to the number of u32 words
// written: 2 for layouts 0 and 1, 4 for layouts 2 and 3, 2 for layout 2 or 3
// with IMG_DXT_ALPHA_ONLY, 0 for layout 0 or 1 with IMG_DXT_ALPHA_ONLY. The
// alpha block (if any) is words 0-1, the colour block follows. The 16 pixels
// are working storage and are changed in place.
void ImgDxtEncodeBlock(uint32_t out[4], uint32_t* outCount, uint32_t pixels[16], ImgDxtLayout layout,
                       ImgDxtAlphaMode mode);
// Decodes one block of 8 or 16 bytes into 16 pixels. The layout must be 1, 2
// or 3 (asserts). With IMG_DXT_ALPHA_ONLY only the alpha block is read.
void ImgDxtDecodeBlock(uint32_t pixels[16], const uint8_t* block, ImgDxtLayout layout, ImgDxtAlphaMode mode);

// ---- Alpha blocks ----------------------------------------------------------

// Codes the 16 alphas as an explicit alpha block: 4 bits each, (a 15 + 128) / 255.
void ImgDxtEncodeExplicitAlpha(uint32_t out[2], const uint32_t pixels[16]);
// Replaces the alpha byte of each pixel by its explicit alpha value times 17.
void ImgDxtDecodeExplicitAlpha(uint32_t pixels[16], const uint32_t block[2]);
// Codes the 16 alphas as an interpolated alpha block (a0, a1, 16 3-bit codes),
// choosing the eight- or six-value mode and the end values in one pass.
void ImgDxtEncodeInterpAlpha(uint32_t out[2], const uint32_t pixels[16]);
// Replaces the alpha byte of each pixel by its value from the 8-byte
// interpolated alpha block.
void ImgDxtDecodeInterpAlpha(uint32_t pixels[16], const uint8_t* block);

// ---- Solid blocks ----------------------------------------------------------

// A colour block showing one RGB colour (alpha ignored) on every pixel, as
// near as the 565 end colours and their mixes allow; three-colour mode (whose
// midpoint may be nearer) only when allowThreeColor is set.
void ImgDxtEncodeSolidColor(uint32_t out[2], uint32_t color, bool allowThreeColor);
// An interpolated alpha block decoding to alpha on every pixel; alpha must be
// below 256 (asserts).
void ImgDxtEncodeSolidAlpha(uint32_t out[2], uint32_t alpha);

// ---- Colour encoder steps (exposed for tests) -------------------------------

// The Y'CbCr value of an ARGB pixel's colour.
ImgDxtYcc ImgDxtToYcc(uint32_t argb);
// The RGB colour (alpha 0) of a Y'CbCr value; values need not come from
// ImgDxtToYcc (any u32s), each channel is clamped to 0..255.
uint32_t ImgDxtFromYcc(const ImgDxtYcc& ycc);
// Codes the colour block of 16 pixels: pixels whose alpha is at least the
// threshold take part; endpoints[0..1] receive c0 and c1 (RGB 565) and
// *indices the index word. With every pixel taking part the block is in
// four-colour mode (c0 >= c1), otherwise in three-colour mode (c0 <= c1) with
// index 3 on the other pixels.
void ImgDxtEncodeColor(uint32_t endpoints[2], uint32_t* indices, const uint32_t pixels[16], uint32_t threshold);
// Builds the palette of (c0, c1) for four-colour (fourColor) or three-colour
// mode; a pair that differs and is ordered against the mode asserts.
void ImgDxtBuildPalette(ImgDxtPalette* palette, uint32_t c0, uint32_t c1, bool fourColor);
