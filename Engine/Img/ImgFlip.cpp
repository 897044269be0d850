// The flip registry, the 24 flippers and ImgFlip.

#include "Engine/Img/ImgFlip.h"

#include <cstddef>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgRegistry.h"

namespace {

// Mirrors texture levels in place, left to right, top to bottom or both. Static flipper objects
// enter themselves in a shared registry as they are constructed, keyed by flip class and
// direction, and ImgFlip looks one up for the format it is given. That flipper handles the leading
// levels made of whole blocks along the flipped directions. Following levels that fit in one block
// have their per-pixel fields permuted instead, and whatever is left goes through an ARGB 8888
// buffer.
constexpr uint32_t kInitialBuckets = 8;

// The registry: a hash of flipper nodes by key hash. Made by the first
// registration and destroyed after the last flipper has unlinked itself.
using Registry = ImgRegistry<ImgFlipper, ImgFlipNode, &ImgFlipNode::flipper>;

// The function-local static is built inside the first flipper's constructor, whatever the
// initialisation order. Its construction therefore finishes before that flipper's does, and C++
// destroys it later, so every destructor can still call Remove.
Registry& TheRegistry()
{
    static Registry registry(kInitialBuckets);
    return registry;
}

// Gives the side of the next smaller level, rounded down but never 0: 5, 2, 1, 1.
uint32_t Halve(uint32_t side)
{
    return side > 1 ? side >> 1 : 1;
}

// ---- Pixel flips ---------------------------------------------------------------

template <uint32_t Bytes>
void SwapPixels(uint8_t* a, uint8_t* b)
{
    // Going through memcpy puts no alignment demand on 3-byte pixels or 16-byte blocks. The two
    // ranges must not overlap.
    uint8_t t[Bytes];
    std::memcpy(t, a, Bytes);
    std::memcpy(a, b, Bytes);
    std::memcpy(b, t, Bytes);
}

template <uint32_t Bytes>
void ReverseRow(uint8_t* row, uint32_t width)
{
    // Swaps from both ends inwards, so the middle unit of an odd width stays: width 5 swaps 0 with
    // 4 and 1 with 3. The width must be at least 1, because width - 1 wraps for 0. BlockFlipper
    // also uses this with whole blocks as the units.
    for (uint32_t x = 0, mirror = width - 1; x < mirror; ++x, --mirror)
        SwapPixels<Bytes>(row + x * Bytes, row + mirror * Bytes);
}

// Exchanges two rows of width pixels, the second one reversed when mirror.
template <uint32_t Bytes>
void ExchangeRows(uint8_t* a, uint8_t* b, uint32_t width, bool mirror)
{
    // With mirror set, unit x of one row trades places with unit width - 1 - x of the other, so
    // one pass both exchanges and reverses the two rows. They must be different rows.
    for (uint32_t x = 0; x < width; ++x)
        SwapPixels<Bytes>(a + x * Bytes, b + (mirror ? width - 1 - x : x) * Bytes);
}

// Formats without blocks: pixels of Bytes bytes move as units.
template <uint32_t Bytes>
class PixelFlipper final : public ImgFlipper {
public:
    // The key class is the bits per pixel, the same number FlipClassOf returns for formats without
    // blocks.
    PixelFlipper(uint32_t h, uint32_t v) : ImgFlipper(Bytes * 8, h, v) {}

    void Flip(uint8_t* level, const ImgSize* size, uint32_t pitch) const override
    {
        ED_ASSERT(level && size);
        const uint32_t w = size->width;
        const uint32_t h = size->height;
        if (!vertical) {
            for (uint32_t y = 0; y < h; ++y)
                ReverseRow<Bytes>(level + static_cast<size_t>(y) * pitch, w);
            return;
        }
        // Rows are exchanged in pairs from the outside in. With h = 5 the pairs are 0 and 4, then
        // 1 and 3; row 2 is its own mirror and has no partner.
        for (uint32_t y = 0; y < h / 2; ++y) {
            ExchangeRows<Bytes>(level + static_cast<size_t>(y) * pitch,
                                level + static_cast<size_t>(h - 1 - y) * pitch, w, horizontal != 0);
        }
        // The unpaired middle row was not reversed by ExchangeRows, so a flip in both directions
        // must still reverse it here.
        if (horizontal && (h & 1))
            ReverseRow<Bytes>(level + static_cast<size_t>(h / 2) * pitch, w);
    }
};

// ---- Block flips ---------------------------------------------------------------

// One per-pixel field array of a block: `bits` bits per pixel, pixel p =
// 4y + x at bit bits x p of the little-endian value of `bytes` bytes at
// `offset`.
struct FieldArray {
    uint32_t offset;
    uint32_t bits;
    uint32_t bytes;
};

// Only per-pixel fields are listed. The endpoints before them (bytes 0-3 of a colour block, bytes
// 0-1 of an interpolated alpha block) belong to the whole block and must not move.
constexpr FieldArray kColorIndices = {4, 2, 4};
constexpr FieldArray kExplicitAlpha = {0, 4, 8};
constexpr FieldArray kInterpAlpha = {2, 3, 6};

// The field arrays and the byte size of a class's blocks.
struct BlockLayout {
    uint32_t blockBytes;
    uint32_t arrayCount;
    // Only the first arrayCount entries are used; the second stays zeroed for 8-byte blocks.
    FieldArray arrays[2];
};

BlockLayout LayoutOf(uint32_t flipClass)
{
    switch (flipClass) {
    case IMG_FLIP_CLASS_DXT1:
        return {8, 1, {kColorIndices, {}}};
    case IMG_FLIP_CLASS_DXT23:
        // The colour block follows the 8-byte alpha block, so its indices start at byte 4 + 8 =
        // 12.
        return {16, 2, {kExplicitAlpha, {kColorIndices.offset + 8, 2, 4}}};
    case IMG_FLIP_CLASS_DXT45L:
        return {16, 2, {kInterpAlpha, {kColorIndices.offset + 8, 2, 4}}};
    case IMG_FLIP_CLASS_DXTA:
        return {8, 1, {kInterpAlpha, {}}};
    default:
        ED_FAIL("Not a block flip class");
    }
}

// Moves the field of every pixel (x, y) with x < w, y < h to the mirrored
// column and/or row of that area; the other fields stay.
void PermuteFields(uint8_t* block, const FieldArray& array, uint32_t w, uint32_t h, bool horizontal,
                   bool vertical)
{
    // Must start at zero, since arrays of 4 or 6 bytes fill only the low part. 64 bits are needed
    // because the last 4-bit field starts at bit 60.
    uint64_t in = 0;
    std::memcpy(&in, block + array.offset, array.bytes);  // little-endian host
    const uint64_t fieldMask = (uint64_t{1} << array.bits) - 1;
    // Starting from a copy keeps the fields outside the w by h area. Reading from `in` while
    // writing to `out` keeps a moved field from being picked up again.
    uint64_t out = in;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t from = (4 * y + x) * array.bits;
            // The row stride stays 4 pixels even when w is smaller. With w = 2, 2-bit fields and a
            // horizontal flip, pixel (0, 1) moves from bit 8 to bit 10.
            const uint32_t to = (4 * (vertical ? h - 1 - y : y) + (horizontal ? w - 1 - x : x)) * array.bits;
            out = (out & ~(fieldMask << to)) | (((in >> from) & fieldMask) << to);
        }
    }
    std::memcpy(block + array.offset, &out, array.bytes);
}

void PermuteBlock(uint8_t* block, const BlockLayout& layout, uint32_t w, uint32_t h, bool horizontal,
                  bool vertical)
{
    // Every array gets the same permutation, so a pixel's alpha and colour index stay together.
    for (uint32_t i = 0; i < layout.arrayCount; ++i)
        PermuteFields(block, layout.arrays[i], w, h, horizontal, vertical);
}

// Block formats: whole blocks move, the fields inside each block mirror.
template <uint32_t FlipClass>
class BlockFlipper final : public ImgFlipper {
public:
    BlockFlipper(uint32_t h, uint32_t v) : ImgFlipper(FlipClass, h, v) {}

    void Flip(uint8_t* level, const ImgSize* size, uint32_t pitch) const override
    {
        ED_ASSERT(level && size);
        // A partly used edge block would bring its padding into the image: at width 6, columns 6
        // and 7 would land in columns 1 and 0. ImgFlip checks the same condition before calling.
        if (horizontal)
            ED_ASSERT((size->width & 3) == 0);
        if (vertical)
            ED_ASSERT((size->height & 3) == 0);
        const BlockLayout layout = LayoutOf(FlipClass);
        // Needed as a compile-time constant for the row templates; it must agree with the
        // blockBytes given by LayoutOf.
        constexpr uint32_t kBytes = FlipClass == IMG_FLIP_CLASS_DXT1 || FlipClass == IMG_FLIP_CLASS_DXTA ? 8 : 16;
        // Rounded up because a direction that is not flipped may end in a partial block.
        const uint32_t columns = (size->width + 3) / 4;
        const uint32_t rows = (size->height + 3) / 4;
        // Mirroring inside the blocks and then moving the blocks adds up to a full mirror. At
        // width 8, pixel 1 first becomes pixel 2 of block 0, then pixel 2 of block 1, which is
        // column 6 = 7 - 1.
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* const row = level + static_cast<size_t>(r) * pitch;
            for (uint32_t c = 0; c < columns; ++c)
                PermuteBlock(row + c * kBytes, layout, 4, 4, horizontal != 0, vertical != 0);
        }
        if (!vertical) {
            for (uint32_t r = 0; r < rows; ++r)
                ReverseRow<kBytes>(level + static_cast<size_t>(r) * pitch, columns);
            return;
        }
        for (uint32_t r = 0; r < rows / 2; ++r) {
            ExchangeRows<kBytes>(level + static_cast<size_t>(r) * pitch,
                                 level + static_cast<size_t>(rows - 1 - r) * pitch, columns, horizontal != 0);
        }
        if (horizontal && (rows & 1))
            ReverseRow<kBytes>(level + static_cast<size_t>(rows / 2) * pitch, columns);
    }
};

// The 24 flippers: every class in each of the three directions.
#define KV_FLIPPERS(Type, name) \
    Type s_##name##H(1, 0);     \
    Type s_##name##V(0, 1);     \
    Type s_##name##HV(1, 1);

// Constructing these objects is what registers them. A lookup made before their constructors have
// run finds nothing.
KV_FLIPPERS(PixelFlipper<1>, flip8)
KV_FLIPPERS(PixelFlipper<2>, flip16)
KV_FLIPPERS(PixelFlipper<3>, flip24)
KV_FLIPPERS(PixelFlipper<4>, flip32)
KV_FLIPPERS(BlockFlipper<IMG_FLIP_CLASS_DXT1>, flipDxt1)
KV_FLIPPERS(BlockFlipper<IMG_FLIP_CLASS_DXT23>, flipDxt23)
KV_FLIPPERS(BlockFlipper<IMG_FLIP_CLASS_DXT45L>, flipDxt45l)
KV_FLIPPERS(BlockFlipper<IMG_FLIP_CLASS_DXTA>, flipDxta)

#undef KV_FLIPPERS

// The flip class of a format; false for "DXTN", which has none.
bool FlipClassOf(ImgFormat format, uint32_t* flipClass)
{
    // The block class constants must differ from the bit depths used by the default case, since
    // both share one key space.
    switch (format) {
    case IMG_FORMAT_DXT1:
        *flipClass = IMG_FLIP_CLASS_DXT1;
        return true;
    case IMG_FORMAT_DXT2:
    case IMG_FORMAT_DXT3:
        *flipClass = IMG_FLIP_CLASS_DXT23;
        return true;
    case IMG_FORMAT_DXT4:
    case IMG_FORMAT_DXT5:
    case IMG_FORMAT_DXTL:
        *flipClass = IMG_FLIP_CLASS_DXT45L;
        return true;
    case IMG_FORMAT_DXTA:
        *flipClass = IMG_FLIP_CLASS_DXTA;
        return true;
    case IMG_FORMAT_DXTN:
        return false;
    default:
        *flipClass = ImgFmtGetBitsPerPixel(format);
        return true;
    }
}

// The remaining levels through an "ARGB 8888" copy: converted out, flipped
// and converted back, one level at a time.
void FlipThroughArgb(uint8_t* const* levels, ImgFormat format, uint32_t first, uint32_t count, ImgSize level,
                     uint32_t horizontal, uint32_t vertical)
{
    // Sized for the first remaining level and reused, as later levels are never larger. Block
    // formats are re-encoded on the way back, which can lose precision, so ImgFlip uses this path
    // last.
    const uint64_t bytes = static_cast<uint64_t>(level.width) * level.height * 4;
    uint8_t* const buffer = static_cast<uint8_t*>(MEM_ALLOC(bytes, 0));
    const ImgFlipper* const flipper = ImgFlipFind(32, horizontal, vertical);
    ED_ASSERT_MSG(flipper != nullptr, "No ARGB 8888 flipper");
    for (uint32_t i = first; i < count; ++i) {
        uint8_t* const level0 = levels[i];
        ED_ASSERT(level0 != nullptr);
        ImgBlt(&buffer, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &level0, nullptr, format, nullptr, &level, 1, 0,
               nullptr);
        flipper->Flip(buffer, &level, level.width * 4);
        const uint8_t* const source = buffer;
        ImgBlt(&level0, nullptr, format, nullptr, &source, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &level, 1, 0,
               nullptr);
        level.width = Halve(level.width);
        level.height = Halve(level.height);
    }
    MemFree(buffer);
}

}  // namespace

ImgFlipper::ImgFlipper(uint32_t keyClass, uint32_t keyHorizontal, uint32_t keyVertical)
{
    // Only the base part exists at this point, so registration may store the pointer and key but
    // must not call Flip.
    ImgFlipRegister(this, keyClass, keyHorizontal, keyVertical);
}

ImgFlipper::~ImgFlipper()
{
    TheRegistry().Remove(&node);
}

uint32_t ImgFlipKeyHash(uint32_t flipClass, uint32_t horizontal, uint32_t vertical)
{
    // Horizontal-only and vertical-only keys have the same sum and so the same hash. The full
    // comparison in ImgFlipFind tells them apart.
    const uint32_t high = flipClass >= 8 ? MathHighBit(flipClass) : 0;
    return ((horizontal + vertical) ^ (flipClass << 2)) ^ high;
}

void ImgFlipRegister(ImgFlipper* flipper, uint32_t flipClass, uint32_t horizontal, uint32_t vertical)
{
    ED_ASSERT(flipper);
    ED_ASSERT(horizontal <= 1 && vertical <= 1 && (horizontal | vertical));
    // A key may be registered only once.
    ED_ASSERT(ImgFlipFind(flipClass, horizontal, vertical) == nullptr);
    // The key fields must match the hash passed to Add, because lookups compare them after
    // hashing.
    flipper->flipClass = flipClass;
    flipper->horizontal = horizontal;
    flipper->vertical = vertical;
    TheRegistry().Add(flipper, &flipper->node, ImgFlipKeyHash(flipClass, horizontal, vertical));
}

const ImgFlipper* ImgFlipFind(uint32_t flipClass, uint32_t horizontal, uint32_t vertical)
{
    return TheRegistry().Find(ImgFlipKeyHash(flipClass, horizontal, vertical), [&](const ImgFlipper& f) {
        return f.flipClass == flipClass && f.horizontal == horizontal && f.vertical == vertical;
    });
}

void ImgFlipPartialBlock(uint32_t flipClass, uint8_t* level, const ImgSize* size, uint32_t horizontal,
                         uint32_t vertical)
{
    ED_ASSERT(level && size);
    ED_ASSERT(size->width != 0);
    ED_ASSERT(size->height != 0);
    ED_ASSERT(size->width <= 4 && size->height <= 4);
    // Mirroring a side of 1 changes nothing, so that direction is dropped. A 2x1 level flipped
    // both ways just swaps its two pixels.
    const bool flipH = horizontal && size->width > 1;
    const bool flipV = vertical && size->height > 1;
    if (!flipH && !flipV)
        return;
    PermuteBlock(level, LayoutOf(flipClass), size->width, size->height, flipH, flipV);
}

void ImgFlip(uint8_t* const* levels, ImgFormat format, const ImgFlipDesc* desc)
{
    ED_ASSERT(levels && desc);
    if (!desc->horizontal && !desc->vertical)
        return;
    ED_ASSERT(desc->width != 0 && desc->height != 0);
    // Any non-zero request becomes 1, because registry keys are compared exactly.
    const uint32_t horizontal = desc->horizontal ? 1 : 0;
    const uint32_t vertical = desc->vertical ? 1 : 0;
    ImgSize block;
    ImgFmtGetBlockSize(&block, format);
    const uint32_t bitsPerPixel = ImgFmtGetBitsPerPixel(format);

    ImgSize level = {desc->width, desc->height};
    uint32_t i = 0;
    uint32_t flipClass = 0;
    // When this returns false, i is still 0 and every level takes the ARGB 8888 path.
    if (FlipClassOf(format, &flipClass)) {
        const ImgFlipper* const flipper = ImgFlipFind(flipClass, horizontal, vertical);
        ED_ASSERT_MSG(flipper != nullptr, "No flipper for the format");
        // Whole levels: whole blocks in every flipped direction.
        for (; i < desc->levelCount && (!horizontal || level.width % block.width == 0) &&
               (!vertical || level.height % block.height == 0);
             ++i) {
            ED_ASSERT(levels[i] != nullptr);
            // The pitch is the bytes in one row of blocks. For DXT1 at width 10, the width rounds
            // up to 12 and 12 * 4 * 4 / 8 gives 24 bytes, three 8-byte blocks.
            const uint32_t blockWidth = (level.width + block.width - 1) / block.width * block.width;
            const uint32_t pitch = blockWidth * bitsPerPixel * block.height / 8;
            flipper->Flip(levels[i], &level, pitch);
            level.width = Halve(level.width);
            level.height = Halve(level.height);
        }
        // Levels inside one block.
        for (; i < desc->levelCount && level.width <= block.width && level.height <= block.height; ++i) {
            ED_ASSERT(levels[i] != nullptr);
            ImgFlipPartialBlock(flipClass, levels[i], &level, horizontal, vertical);
            level.width = Halve(level.width);
            level.height = Halve(level.height);
        }
    }
    // Once one level needs the buffer, all later ones follow. A 12x12 DXT1 chain flips 12x12
    // directly, but 6x6 is neither whole blocks nor inside one, so 6x6, 3x3 and 1x1 are converted.
    if (i < desc->levelCount)
        FlipThroughArgb(levels, format, i, desc->levelCount, level, horizontal, vertical);
}
