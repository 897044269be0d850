// Direct3D surface formats on OpenGL: which formats the Host offers, how
// each is stored, uploaded and sampled in GL, its Direct3D memory layout
// (pitch, blocks, levels), and a CPU decoder of that layout.
//
// Stands for the format side of the Direct3D runtime: CheckDeviceFormat's
// answers come from this table (and the adapter profile), LockRect's pitch
// and level sizes from the functions below.
//
// Invariants:
// - Memory keeps Direct3D's layout and row order (row 0 at the top); GL
//   gets the rows as they are (t = 0 is row 0), so nothing is flipped here.
// - Uncompressed pitches are width × texel size rounded up to 16 bytes, so
//   a caller that assumes pitch = width × size shows up at once; DXT pitches
//   are one row of 4×4 blocks.
// - Level n is max(1, size >> n) texels; a DXT level below 4×4 is one block.
// - Formats not in the table (P8, A8P8, G16R16, V16U16, R3G3B2, A8R3G3B2,
//   INDEX32, depth formats but D16 and D24S8, volumes) are not available.
#pragma once

#include <cstdint>
#include <vector>

// What a format is in GL and in memory. GL values are GLenums.
struct HostGfxFormatInfo {
    uint32_t format;          // D3DFORMAT
    uint32_t texelBytes;      // bytes a texel (0 for block formats)
    uint32_t blockBytes;      // bytes a 4×4 block (DXT), else 0
    uint32_t glInternal;      // internal format
    uint32_t glFormat;        // upload / read-back format (0 for compressed)
    uint32_t glType;          // upload / read-back type
    int32_t swizzle[4];       // GL_TEXTURE_SWIZZLE_RGBA when sampled
    bool renderTarget;        // can be a colour render target
    bool depth;               // a depth (and stencil) format
    bool hasAlpha;            // sampling reads a stored alpha
    bool converted;           // rows are converted on the CPU before upload (A4L4, R8G8B8)
};

// The format's entry, or null when the Host does not offer it.
const HostGfxFormatInfo* HostGfxFormatFind(uint32_t format);
// The formats the Host offers, in table order (textures, depth, the float
// test target last). `count` receives the number of entries.
const HostGfxFormatInfo* HostGfxFormatTable(uint32_t* count);
// The GL internal format used with the context's features: R5G6B5 falls
// back to RGB8 where RGB565 is not a GL format (below 4.1).
uint32_t HostGfxFormatGlInternal(const HostGfxFormatInfo* info, bool rgb565);

// max(1, size >> level).
uint32_t HostGfxLevelSize(uint32_t size, uint32_t level);
// The full mip chain's length for a width × height texture.
uint32_t HostGfxFullLevelCount(uint32_t width, uint32_t height);
// LockRect's pitch of a `width`-texel row (block row for DXT).
uint32_t HostGfxFormatPitch(const HostGfxFormatInfo* info, uint32_t width);
// Rows of `pitch` bytes that hold `height` texel rows (block rows for DXT).
uint32_t HostGfxFormatRows(const HostGfxFormatInfo* info, uint32_t height);
// Bytes of a width × height level (pitch × rows).
uint32_t HostGfxFormatLevelBytes(const HostGfxFormatInfo* info, uint32_t width, uint32_t height);
// Byte offset of texel (x, y) in a level of the given pitch; for DXT, of
// the block holding it.
uint32_t HostGfxFormatOffset(const HostGfxFormatInfo* info, uint32_t pitch, uint32_t x, uint32_t y);
// Whether a lock or dirty rectangle fits a level: inside it, not empty, and
// for DXT on the 4-texel grid (right and bottom may end at the level edge).
bool HostGfxFormatRectValid(const HostGfxFormatInfo* info, uint32_t levelWidth, uint32_t levelHeight, int32_t left,
                            int32_t top, int32_t right, int32_t bottom);

// Decodes the rectangle (x, y, w, h) of a level in Direct3D layout into
// w × h texels of (r, g, b, a) floats, as a sampler reads them (swizzles,
// missing channels, signed bytes, DXT blocks). False for a format without a
// CPU decoder (depth).
bool HostGfxFormatDecode(const HostGfxFormatInfo* info, const uint8_t* level, uint32_t pitch, uint32_t x, uint32_t y,
                         uint32_t w, uint32_t h, float* rgba);

// The bytes GL is given for the rectangle (x, y, w, h) of a level: for
// uncompressed formats, rows of w texels packed without padding (A4L4
// widened to two bytes, R8G8B8 rows repacked); for DXT, the blocks covering
// the rectangle, block rows packed. `x`, `y` are block-aligned for DXT.
void HostGfxFormatUploadBytes(const HostGfxFormatInfo* info, const uint8_t* level, uint32_t pitch, uint32_t x,
                              uint32_t y, uint32_t w, uint32_t h, std::vector<uint8_t>* out);
// The DXT blocks covering the rectangle (x, y, w, h) of a level, decoded to
// w × h texels of RGBA bytes, rows packed (what GL_RGBA / GL_UNSIGNED_BYTE
// uploads), interpolated as the software renderer's sampler interpolates
// (so that a decoded texture samples as the compressed one would). `x`, `y`
// are block-aligned.
void HostGfxFormatDecodeBlocks(const HostGfxFormatInfo* info, const uint8_t* level, uint32_t pitch, uint32_t x,
                               uint32_t y, uint32_t w, uint32_t h, std::vector<uint8_t>* out);
