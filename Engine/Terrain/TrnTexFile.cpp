// TrnTexFile: terrain texture layers, their bloating and loading.
#include "Engine/Terrain/TrnTexFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Terrain/TrnImg.h"

namespace {

// Turns a stored 256 x 256 DXT3 texture into the images a terrain layer needs and keeps the layers
// in name-searchable sets. A load takes the file bytes and looks for the trailer: with one the
// bytes are parsed as they are, without one they are first bloated in memory and the result goes
// through the same parser. The parser replaces a layer's images only when every part was read, and
// any failed load ends with the white images, so a created layer can be used either way. Images
// are image memory owned by the layer, and a layer and its set point at each other, so destroying
// a layer also unlinks it.
constexpr ImgFormat kDxt3 = IMG_FORMAT_DXT3;
constexpr uint32_t kTrailerBytes = 12;
constexpr uint32_t kVariantChunk = 1;
constexpr uint32_t kAverageChunk = 2;
constexpr char16_t kWhiteName[] = u"SolidWhite";

// Owns one image until Release hands it on, so each early return frees what was decoded so far. It
// has no guard against copying: two holders of one pointer would free it twice.
struct ImageHolder {
    uint8_t** image = nullptr;
    ~ImageHolder() { MemFree(image); }
    uint8_t** Release()
    {
        uint8_t** out = image;
        image = nullptr;
        return out;
    }
};

// A level smaller than 4 pixels still takes one whole block: side 256 gives 64 blocks at level 0
// and 1 block from level 6 down to level 8.
uint32_t BlocksAcross(uint32_t side, uint32_t level)
{
    const uint32_t s = side >> level;
    return s < 4 ? 1u : s / 4;
}

// Asserts the image library instead of failing, so callers test TrnImgPresent first. The levels
// come back as a pointer table that a single MemFree on the table releases.
uint8_t** AllocDxt3(uint32_t side, uint32_t levels)
{
    ED_ASSERT(TrnImgPresent());
    const ImgSize size{side, side};
    return ImgMemAlloc(kDxt3, &size, levels, nullptr);
}

// The layer's name as the log lines show it: the archive id "%#08x" for an
// encoded file-id name, else the name in UTF-8.
std::string Shown(const char16_t* name)
{
    // Id 0 means the name is not an encoded file id. The width of 8 counts the 0x, so id 0x1234
    // shows as 0x001234; the longest result is 10 characters and fits the buffer.
    if (const uint32_t id = FileNameToId(name)) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%#08x", id);
        return buffer;
    }
    std::string out(StrUtf8Size(name), '\0');
    // The string is first sized for the worst the size call reports, then cut to the length
    // actually written.
    out.resize(StrToUtf8(out.data(), name, uint32_t(out.size())));
    return out;
}

// Decodes a stored texture file (ATTX/ATEX or DDS) into a new 256 x 256 DXT3
// image of 9 levels whose level 0 comes from the file; null when the file is
// anything else.
uint8_t** DecodeStored(const uint8_t* data, uint32_t size)
{
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize imageSize{0, 0};
    uint32_t levels = 0;
    // ATEX is tried first and DDS only when that fails; the flag is kept because the matching
    // loader has to be picked again below.
    const bool atex = ImgAtexGetInfo(data, size, &format, &imageSize, &levels);
    if (!atex && !ImgDdsGetInfo(data, size, &format, &imageSize, &levels, nullptr))
        return nullptr;
    if (format != kDxt3 || imageSize.width != TRN_TEX_FULL_SIDE || imageSize.height != TRN_TEX_FULL_SIDE ||
        levels == 0)
        return nullptr;
    // All 9 levels are allocated although only level 0 gets filled here; the caller must build
    // levels 1 to 8 before reading them.
    uint8_t** image = AllocDxt3(TRN_TEX_FULL_SIDE, TRN_TEX_FULL_LEVELS);
    // Only level 0 is read: the levels below are rebuilt from it.
    uint8_t* firstOnly[TRN_TEX_FULL_LEVELS] = {image[0]};
    if (atex)
        ImgAtexLoad(data, size, kDxt3, &imageSize, 1, firstOnly, nullptr);
    else
        ImgDdsLoad(data, size, kDxt3, &imageSize, 1, firstOnly, nullptr);
    return image;
}

// Pitches are bytes per row of blocks, not per row of pixels. Source and destination pitches
// differ because a piece is cut out of a wider image on both sides.
void CopyBlocks(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch, uint32_t across,
                uint32_t down)
{
    for (uint32_t y = 0; y < down; ++y)
        std::memcpy(dst + size_t(y) * dstPitch, src + size_t(y) * srcPitch, size_t(across) * TRN_TEX_BLOCK_BYTES);
}

// One piece of the tile table: quadrant (x, y) of O or of R.
struct Piece {
    bool rotated;
    uint8_t x, y;
    bool present;
};

constexpr Piece O(uint8_t x, uint8_t y) { return {false, x, y, true}; }
constexpr Piece R(uint8_t x, uint8_t y) { return {true, x, y, true}; }
constexpr Piece kNone{false, 0, 0, false};

// Tile k sits at column k % 4, row k / 4. The first piece of every entry is present and covers the
// whole tile, so no block of the variant image stays unwritten; only the second may be kNone. A
// new entry has to keep that order.
constexpr Piece kTiles[16][2] = {
    {R(0, 0), O(0, 0)}, {R(1, 1), kNone},   {O(1, 0), kNone},   {R(0, 0), kNone},
    {R(1, 0), kNone},   {O(0, 1), kNone},   {R(1, 0), O(1, 0)}, {O(0, 1), O(1, 0)},
    {O(1, 1), kNone},   {R(1, 1), O(1, 1)}, {R(0, 1), kNone},   {R(0, 0), O(1, 1)},
    {O(0, 0), kNone},   {O(0, 0), R(1, 1)}, {O(0, 0), O(1, 0)}, {R(0, 1), O(0, 1)},
};

// The variant image in ordinary block order from O (the full image's levels
// 2 to 5) and R (its own 4 levels), then rearranged tile by tile.
uint8_t** BuildVariant(uint8_t* const* full, uint8_t* const* rotated)
{
    // The tiles are put together in ordinary row order first because the blend works on a
    // rectangle with a pitch, which the final tile-by-tile order does not offer.
    ImageHolder plain{AllocDxt3(TRN_TEX_VARIANT_SIDE, TRN_TEX_VARIANT_LEVELS)};
    for (uint32_t level = 0; level < TRN_TEX_VARIANT_LEVELS; ++level) {
        // Gives 8, 4, 2 and 1 blocks. At level 3 a tile is 4 x 4 pixels, exactly one block, so a
        // fifth level could no longer keep the tiles in separate blocks.
        const uint32_t pieceBlocks = 8 >> level;                  // blocks across a 32 x 32 piece at this level
        const uint32_t dstPitch = BlocksAcross(TRN_TEX_VARIANT_SIDE, level) * TRN_TEX_BLOCK_BYTES;
        const uint32_t srcPitch = BlocksAcross(64, level) * TRN_TEX_BLOCK_BYTES;
        for (uint32_t k = 0; k < 16; ++k) {
            // For k = 6 at level 0 the tile is in row 1, column 2: the pitch is 512 bytes, so it
            // starts at 1 x 8 x 512 + 2 x 8 x 16 = 4352.
            uint8_t* dst = plain.image[level] + size_t(k / 4) * pieceBlocks * dstPitch +
                           size_t(k % 4) * pieceBlocks * TRN_TEX_BLOCK_BYTES;
            for (uint32_t p = 0; p < 2; ++p) {
                const Piece& piece = kTiles[k][p];
                if (!piece.present)
                    continue;
                // Level 2 of the 256 x 256 image is 64 x 64, the same size as level 0 of the
                // rotated image, hence the offset of 2 on one side only.
                const uint8_t* level0 = piece.rotated ? rotated[level] : full[2 + level];
                const uint8_t* src = level0 + size_t(piece.y) * pieceBlocks * srcPitch +
                                     size_t(piece.x) * pieceBlocks * TRN_TEX_BLOCK_BYTES;
                if (p == 0) {
                    CopyBlocks(dst, dstPitch, src, srcPitch, pieceBlocks, pieceBlocks);
                } else {
                    // The second piece is drawn over the first by its alpha.
                    uint8_t* dstLevels[1] = {dst};
                    const uint8_t* srcLevels[1] = {src};
                    // The blit takes its size in pixels, 4 to a block, whereas the copy above
                    // counts blocks.
                    const ImgSize size{pieceBlocks * 4, pieceBlocks * 4};
                    ImgBlt(dstLevels, nullptr, kDxt3, &dstPitch, srcLevels, nullptr, kDxt3, &srcPitch, &size, 1,
                           IMG_BLT_BLEND, nullptr);
                }
            }
        }
    }
    uint8_t** out = AllocDxt3(TRN_TEX_VARIANT_SIDE, TRN_TEX_VARIANT_LEVELS);
    for (uint32_t level = 0; level < TRN_TEX_VARIANT_LEVELS; ++level) {
        const uint32_t across = BlocksAcross(TRN_TEX_VARIANT_SIDE, level);
        // Whole blocks are moved without being decoded, so this step changes only their order and
        // loses no quality.
        for (uint32_t by = 0; by < across; ++by)
            for (uint32_t bx = 0; bx < across; ++bx)
                std::memcpy(out[level] + size_t(TrnTexVariantBlockIndex(level, bx, by)) * TRN_TEX_BLOCK_BYTES,
                            plain.image[level] + (size_t(by) * across + bx) * TRN_TEX_BLOCK_BYTES,
                            TRN_TEX_BLOCK_BYTES);
    }
    return out;
}

// R: the 64 x 64 level with each 32 x 32 quadrant turned by 180 degrees,
// with its lower levels.
uint8_t** BuildRotated(const uint8_t* level2)
{
    uint8_t** rotated = AllocDxt3(64, TRN_TEX_VARIANT_LEVELS);
    for (uint32_t r = 0; r < 16; ++r) {
        for (uint32_t c = 0; c < 16; ++c) {
            // Mirrors the block position inside its own half: rows 0 to 7 become 7 to 0 and rows 8
            // to 15 become 15 to 8. Block (row 9, column 2) lands at (14, 5). Together with the
            // turn inside each block this rotates a quadrant in place, without moving it to
            // another quadrant.
            const uint32_t r2 = r < 8 ? 7 - r : 23 - r;
            const uint32_t c2 = c < 8 ? 7 - c : 23 - c;
            TrnTexRotateBlock(rotated[0] + (size_t(r2) * 16 + c2) * TRN_TEX_BLOCK_BYTES,
                              level2 + (size_t(r) * 16 + c) * TRN_TEX_BLOCK_BYTES);
        }
    }
    const ImgSize size{64, 64};
    // The lower levels are built from the rotated level 0, so only that level needs the
    // block-by-block turn.
    ImgMipBuild(rotated, kDxt3, &size, nullptr, 1, TRN_TEX_VARIANT_LEVELS);
    return rotated;
}

// Frees whatever images the layer holds, so a failed reload also drops the earlier ones. Without
// the image library both pointers stay null and only the average is set; users of the images must
// allow for that.
void SetWhite(TrnTexLayer* layer)
{
    MemFree(layer->variant);
    MemFree(layer->full);
    layer->variant = layer->full = nullptr;
    layer->average = 0xffff;
    if (!TrnImgPresent())
        return;
    layer->variant = TrnTexWhiteImage(TRN_TEX_VARIANT_SIDE, TRN_TEX_VARIANT_LEVELS);
    layer->full = TrnTexWhiteImage(TRN_TEX_FULL_SIDE, TRN_TEX_FULL_LEVELS);
    layer->average = 0xffff;
}

// Whether the bytes end in the trailer of a bloated file; offset receives
// the chunk file's offset.
bool HasTrailer(const uint8_t* data, uint32_t size, uint32_t* offset)
{
    // Keeps the subtraction below from wrapping, here and in ParseBloated, which relies on at
    // least 12 bytes being there.
    if (size < kTrailerBytes)
        return false;
    uint32_t words[3];
    // Copied out because the trailer follows data of arbitrary length and need not be aligned for
    // 32-bit reads.
    std::memcpy(words, data + size - kTrailerBytes, sizeof words);
    if (words[2] != TRN_TEX_FILE_MAGIC || words[1] != 0)
        return false;
    *offset = words[0];
    return true;
}

// The offset is passed on unchecked; its range is tested by ParseBloated.
enum class Parse { Ok, Failed };

// Parses a bloated file into the layer's images (the trailer is present).
// Anything that does not fit the form leaves the layer unchanged and fails.
Parse ParseBloated(TrnTexLayer* layer, const uint8_t* data, uint32_t size, uint32_t offset)
{
    const std::string shown = Shown(layer->name);
    // The chunk file lies between the offset and the trailer: with 1000 bytes and offset 600 it
    // has 1000 - 12 - 600 = 388 bytes. Without this test the unsigned difference below could wrap.
    if (offset > size - kTrailerBytes) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain texture '%s': the chunk file offset %u lies outside the file", shown.c_str(), offset);
        return Parse::Failed;
    }
    const uint32_t riffBytes = size - kTrailerBytes - offset;
    if (RiffGetType(riffBytes, data + offset) != TRN_TEX_FILE_KIND) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain texture '%s': no chunk file of type 7 after the texture", shown.c_str());
        return Parse::Failed;
    }
    // The chunk file is opened in place on the caller's bytes, so they must stay loaded until the
    // handle is closed at the end of this function.
    const HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, riffBytes, data + offset);
    if (!riff)
        return Parse::Failed;
    ImageHolder variant;
    ImageHolder full;
    uint16_t average = 0;
    // Set only at the innermost step, after the variant tiles, the average and the leading image
    // have all been accepted, so every other path falls through to the cleanup and fails.
    bool ok = false;
    uint32_t chunkSize = 0;
    if (const void* chunk = RiffGetChunk(riff, kVariantChunk, &chunkSize)) {
        ImgFormat format = IMG_FORMAT_NONE;
        ImgSize imageSize{0, 0};
        uint32_t levels = 0;
        const auto* bytes = static_cast<const uint8_t*>(chunk);
        if (ImgDdsGetInfo(bytes, chunkSize, &format, &imageSize, &levels, nullptr) && format == kDxt3 &&
            imageSize.width == TRN_TEX_VARIANT_SIDE && imageSize.height == TRN_TEX_VARIANT_SIDE &&
            levels >= TRN_TEX_VARIANT_LEVELS) {
            // A file with more than 4 levels is accepted, but only the first 4 are read.
            variant.image = AllocDxt3(TRN_TEX_VARIANT_SIDE, TRN_TEX_VARIANT_LEVELS);
            ImgDdsLoad(bytes, chunkSize, kDxt3, &imageSize, TRN_TEX_VARIANT_LEVELS, variant.image, nullptr);
        } else {
            LogMsg(LOG_LEVEL_ERROR, "Terrain texture '%s': its variant tiles are not a 128 x 128 DXT3 image of 4 levels",
                   shown.c_str());
        }
        RiffReleaseChunk(riff, kVariantChunk);
    }
    if (variant.image) {
        if (const void* chunk = RiffGetChunk(riff, kAverageChunk, &chunkSize)) {
            // The average is a raw 16-bit value; a chunk of any other size fails the parse without
            // a log line of its own.
            if (chunkSize == 2) {
                std::memcpy(&average, chunk, 2);
                ImgFormat format = IMG_FORMAT_NONE;
                ImgSize imageSize{0, 0};
                uint32_t levels = 0;
                // The leading texture is given the offset as its size, since it ends where the
                // chunk file begins.
                if (ImgAtexGetInfo(data, offset, &format, &imageSize, &levels) && format == kDxt3 &&
                    imageSize.width == TRN_TEX_FULL_SIDE && imageSize.height == TRN_TEX_FULL_SIDE) {
                    full.image = AllocDxt3(TRN_TEX_FULL_SIDE, TRN_TEX_FULL_LEVELS);
                    // A texture with fewer levels is completed from those it has: with 6 stored,
                    // levels 0 to 5 are loaded and 6 to 8 are built.
                    const uint32_t held = levels < TRN_TEX_FULL_LEVELS ? levels : TRN_TEX_FULL_LEVELS;
                    ImgAtexLoad(data, offset, kDxt3, &imageSize, held, full.image, nullptr);
                    if (held < TRN_TEX_FULL_LEVELS)
                        ImgMipBuild(full.image, kDxt3, &imageSize, nullptr, held, TRN_TEX_FULL_LEVELS);
                    ok = true;
                } else {
                    LogMsg(LOG_LEVEL_ERROR, "Terrain texture '%s': its leading image is not a 256 x 256 DXT3 texture",
                           shown.c_str());
                }
            }
            RiffReleaseChunk(riff, kAverageChunk);
        }
    }
    // Closed before the result is tested so that failure and success both give the handle back.
    HandleClose(riff);
    if (!ok)
        return Parse::Failed;
    // From here nothing can fail. The old images go only now, which is what leaves the layer
    // untouched by a failed parse.
    MemFree(layer->variant);
    MemFree(layer->full);
    layer->variant = variant.Release();
    layer->full = full.Release();
    layer->average = average;
    return Parse::Ok;
}

// Writes the bloated bytes back to the layer's archive file, once, and
// checks that the file now holds them; a failure is logged and the caller
// goes on with the bytes in memory.
void WriteBack(const TrnTexLayer* layer, HFile file, bool writable, const Array& bloated)
{
    const std::string shown = Shown(layer->name);
    if (!writable || FileNameToId(layer->name) == 0) {
        LogMsg(LOG_LEVEL_WARNING, "Terrain texture '%s' is used bloated from memory; it is not written back", shown.c_str());
        return;
    }
    // The file is loaded again and compared byte for byte, so a write that did not take is noticed
    // by its content. The result only affects the log, because the layer already has its images.
    FileWrite(file, bloated.data, bloated.count);
    uint32_t size = 0;
    const void* content = FileLoad(file, &size);
    const bool took = content && size == bloated.count && std::memcmp(content, bloated.data, size) == 0;
    if (content)
        FileUnload(file, content);
    if (!took)
        LogMsg(LOG_LEVEL_ERROR, "Terrain texture '%s': the bloated form could not be written back", shown.c_str());
}

} // namespace

void TrnTexRotateBlock(uint8_t out[16], const uint8_t in[16])
{
    // The result is assembled in a local block, so out may be the same memory as in.
    uint8_t block[16];
    // Alpha: pixel i of 16 becomes pixel 15 - i; two pixels a byte, low nibble first.
    for (uint32_t i = 0; i < 8; ++i) {
        // The byte order is reversed and the nibbles within each byte are swapped: in[7] = 0x3A
        // becomes out[0] = 0xA3.
        const uint8_t b = in[7 - i];
        block[i] = uint8_t(b >> 4 | b << 4);
    }
    std::memcpy(block + 8, in + 8, 4);   // both colours unchanged
    // Colour indices: four 2-bit pixels a byte, pixel 0 in the lowest bits.
    for (uint32_t i = 0; i < 4; ++i) {
        // Reverses the four pixels of a row, and the index i reverses the rows: 0xE4 (pixels 0, 1,
        // 2, 3) becomes 0x1B (3, 2, 1, 0). The indices keep their meaning because the two colours
        // were not swapped.
        const uint8_t b = in[15 - i];
        block[12 + i] = uint8_t((b & 3) << 6 | (b >> 2 & 3) << 4 | (b >> 4 & 3) << 2 | (b >> 6 & 3));
    }
    std::memcpy(out, block, 16);
}

uint16_t TrnTexAverageColour(const uint8_t block[16])
{
    uint16_t c0, c1;
    std::memcpy(&c0, block + 8, 2);
    std::memcpy(&c1, block + 10, 2);
    // Widens to 8 bits by repeating the top bits, so 31 becomes 255 and 16 becomes 132.
    auto expand = [](uint32_t c, uint32_t* rgb) {
        const uint32_t r5 = c >> 11 & 31, g6 = c >> 5 & 63, b5 = c & 31;
        rgb[0] = r5 << 3 | r5 >> 2;
        rgb[1] = g6 << 2 | g6 >> 4;
        rgb[2] = b5 << 3 | b5 >> 2;
    };
    uint32_t p[4][3];
    expand(c0, p[0]);
    expand(c1, p[1]);
    for (uint32_t ch = 0; ch < 3; ++ch) {
        // The two in-between colours of the block, at one and two thirds; adding 1 before dividing
        // by 3 rounds to the nearest value. From 255 and 0 this gives 170 and 85.
        p[2][ch] = (2 * p[0][ch] + p[1][ch] + 1) / 3;
        p[3][ch] = (p[0][ch] + 2 * p[1][ch] + 1) / 3;
    }
    // Only pixel 0 is looked up, since in a 1 x 1 level the other 15 pixels of the block are
    // padding.
    const uint32_t* e = p[block[12] & 3];
    // Undoes the widening exactly. 255 gives (255 - 7 + 4) / 8 = 31, and 132 gives 16; without the
    // subtraction 255 would give 32, which spills out of the 5 bits. Green does the same with 6
    // bits.
    const uint32_t r5 = (e[0] - e[0] / 32 + 4) / 8;
    const uint32_t g6 = (e[1] - e[1] / 64 + 2) / 4;
    const uint32_t b5 = (e[2] - e[2] / 32 + 4) / 8;
    return uint16_t(r5 << 11 | g6 << 5 | b5);
}

uint32_t TrnTexVariantBlockIndex(uint32_t level, uint32_t bx, uint32_t by)
{
    ED_ASSERT(level < TRN_TEX_VARIANT_LEVELS);
    const uint32_t tileBlocks = 8 >> level;
    ED_ASSERT(bx < 4 * tileBlocks && by < 4 * tileBlocks);
    // At level 0, block (10, 3) is in tile 1, at column 2, row 3 of it: 1 x 64 + 3 x 8 + 2 = 90,
    // where ordinary order would give 3 x 32 + 10 = 106.
    const uint32_t tile = (by / tileBlocks) * 4 + bx / tileBlocks;
    return tile * tileBlocks * tileBlocks + (by % tileBlocks) * tileBlocks + bx % tileBlocks;
}

uint8_t** TrnTexWhiteImage(uint32_t side, uint32_t levels)
{
    uint8_t** image = AllocDxt3(side, levels);
    // The first 8 bytes make all 16 alphas full, the next two pairs are the colours white and
    // black, and the zero indices pick the first colour for each pixel. As all blocks are equal,
    // the image is valid in ordinary and in tile order.
    static constexpr uint8_t kWhite[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                           0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t blocks = BlocksAcross(side, level) * BlocksAcross(side, level);
        for (uint32_t i = 0; i < blocks; ++i)
            std::memcpy(image[level] + size_t(i) * TRN_TEX_BLOCK_BYTES, kWhite, TRN_TEX_BLOCK_BYTES);
    }
    return image;
}

uint32_t TrnTexFileBloat(uint32_t size, const void* data, Array* out)
{
    ED_ASSERT(out);
    // Emptied before any test, so each early return leaves out empty.
    ArrayShrinkCount(out, 0);
    if (!data || size == 0 || !TrnImgPresent())
        return 0;
    ImageHolder full{DecodeStored(static_cast<const uint8_t*>(data), size)};
    if (!full.image)
        return 0;
    const ImgSize fullSize{TRN_TEX_FULL_SIDE, TRN_TEX_FULL_SIDE};
    // Has to come before the variant tiles and the average: those read levels 2 to 5 and level 8,
    // which the decoding left unfilled.
    ImgMipBuild(full.image, kDxt3, &fullSize, nullptr, 1, TRN_TEX_FULL_LEVELS);
    TArray<uint8_t> attx;
    if (!ImgAttxSave(full.image, nullptr, kDxt3, &fullSize, TRN_TEX_FULL_LEVELS, &attx)) {
        attx.Free();
        return 0;
    }
    ArrayAppend(out, 1, attx.data, attx.count);
    attx.Free();
    // The length of the texture so far is where the chunk file will begin; the trailer carries it
    // to the parser.
    const uint32_t offset = out->count;

    ImageHolder rotated{BuildRotated(full.image[2])};
    ImageHolder variant{BuildVariant(full.image, rotated.image)};
    const HRiff riff = RiffCreate(TRN_TEX_FILE_KIND);
    const ImgSize variantSize{TRN_TEX_VARIANT_SIDE, TRN_TEX_VARIANT_SIDE};
    TArray<uint8_t>* chunk = RiffAddChunk(riff, kVariantChunk);
    const bool saved = ImgDdsSave(variant.image, nullptr, kDxt3, &variantSize, TRN_TEX_VARIANT_LEVELS, chunk);
    RiffCloseChunk(riff, kVariantChunk);
    const uint16_t average = TrnTexAverageColour(full.image[TRN_TEX_FULL_LEVELS - 1]);
    chunk = RiffAddChunk(riff, kAverageChunk);
    chunk->Append(reinterpret_cast<const uint8_t*>(&average), 2);
    RiffCloseChunk(riff, kAverageChunk);
    if (saved)
        RiffSave(riff, out);
    HandleClose(riff);
    // By now out already holds the texture, so it is emptied again to keep a half-written file
    // from reaching the caller.
    if (!saved) {
        ArrayShrinkCount(out, 0);
        return 0;
    }
    const uint32_t trailer[3] = {offset, 0, TRN_TEX_FILE_MAGIC};
    ArrayAppend(out, 1, trailer, sizeof trailer);
    return 1;
}

uint32_t TrnTexFileLoad(TrnTexLayer* layer, HFile file, bool writable)
{
    ED_ASSERT(layer && layer->name);
    if (file && TrnImgPresent()) {
        uint32_t size = 0;
        const auto* data = static_cast<const uint8_t*>(FileLoad(file, &size));
        if (data) {
            uint32_t offset = 0;
            Parse parsed = Parse::Failed;
            // A file that has the trailer but does not parse is not bloated afresh; it goes
            // straight to the white images.
            if (HasTrailer(data, size, &offset)) {
                parsed = ParseBloated(layer, data, size, offset);
                FileUnload(file, data);
            } else {
                LogMsg(LOG_LEVEL_WARNING, "Bloating terrain texture: '%s'", Shown(layer->name).c_str());
                TArray<uint8_t> bloated(256);
                const uint32_t ok = TrnTexFileBloat(size, data, &bloated);
                // The bloated bytes are a separate copy, so the file's own bytes can go before
                // WriteBack writes and reloads the same file.
                FileUnload(file, data);
                // The load goes on from the bloated bytes in memory; the
                // write-back is tried once and never makes the load repeat.
                if (ok && HasTrailer(bloated.Data(), bloated.count, &offset)) {
                    parsed = ParseBloated(layer, bloated.Data(), bloated.count, offset);
                    if (parsed == Parse::Ok)
                        WriteBack(layer, file, writable, bloated);
                }
                bloated.Free();
            }
            if (parsed == Parse::Ok)
                return 1;
        }
    }
    // Reached with no file, no image library, unreadable data, or a failed bloat or parse.
    SetWhite(layer);
    return 0;
}

TrnTexLayer* TrnTexFileCreate(const char16_t* name, HFile file, bool writable)
{
    ED_ASSERT(name);
    // The zeroed memory matters: the load frees the layer's previous images, which must start as
    // null, and the layer starts in no set.
    auto* layer = static_cast<TrnTexLayer*>(MemAlloc(sizeof(TrnTexLayer), MEM_FLAG_ZERO, "TrnTexFile", __LINE__));
    // The name is set before loading because the load asserts it and uses it for the log lines and
    // the archive id.
    layer->name = StrDupW(name);
    layer->hash = StrHashIW(name);
    if (!TrnTexFileLoad(layer, file, writable))
        LogMsg(LOG_LEVEL_ERROR, "Terrain texture '%s' failed to load.Solid texture substituted.", Shown(name).c_str());
    return layer;
}

TrnTexLayer* TrnTexFileCreateWhite()
{
    auto* layer = static_cast<TrnTexLayer*>(MemAlloc(sizeof(TrnTexLayer), MEM_FLAG_ZERO, "TrnTexFile", __LINE__));
    layer->name = StrDupW(kWhiteName);
    layer->hash = StrHashIW(kWhiteName);
    SetWhite(layer);
    return layer;
}

TrnTexLayer* TrnTexFileFind(const TrnTexLayerSet* set, const char16_t* name)
{
    ED_ASSERT(set && name);
    const uint32_t hash = StrHashIW(name);
    // The hash rules out nearly all layers cheaply, and the name comparison settles collisions.
    // With duplicate names the layer added first is found.
    for (TrnTexLayer* layer : set->layers)
        if (layer->hash == hash && StrCmpNIW(layer->name, name) == 0)
            return layer;
    return nullptr;
}

void TrnTexFileAdd(TrnTexLayerSet* set, TrnTexLayer* layer)
{
    // A layer has room for one set only. Names are not checked for duplicates here.
    ED_ASSERT(set && layer && !layer->set);
    set->layers.Add(layer);
    layer->set = set;
}

void TrnTexFileReleaseFull(TrnTexLayer* layer)
{
    ED_ASSERT(layer);
    MemFree(layer->full);
    // Cleared so that a later destroy or reload does not free the image a second time; the variant
    // image stays.
    layer->full = nullptr;
}

void TrnTexFileDestroy(TrnTexLayer* layer)
{
    if (!layer)
        return;
    if (TrnTexLayerSet* set = layer->set) {
        for (uint32_t i = 0; i < set->layers.count; ++i) {
            if (set->layers[i] == layer) {
                // Closes the gap and keeps the order of the rest: taking index 1 out of 4 moves
                // the last 2 down by one. As the list shrinks here, a caller destroying all layers
                // of a set must not walk that list forwards by index.
                set->layers.MoveRange(i, i + 1, set->layers.count - i - 1);
                set->layers.Shrink(set->layers.count - 1);
                break;
            }
        }
    }
    MemFree(layer->variant);
    MemFree(layer->full);
    MemFree(layer->name);
    MemFree(layer);
}
