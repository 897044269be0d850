// Image memory blocks: allocation, resizing of the level chain and the
// validity checks. Byte counts are 64-bit throughout so that no size can wrap
// before it is compared with the limits.

#include "Engine/Img/ImgMem.h"

#include <climits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgCalc.h"

namespace {

constexpr uint64_t kSlotBytes = sizeof(uint8_t*);
constexpr uint32_t kMinSlots = 12;
constexpr uint32_t kSpareSlots = 5;
constexpr uint64_t kCubeHeaderBytes = 6 * sizeof(uint8_t**);
// How much larger than its expected size a valid block may be (allocator slack).
constexpr uint64_t kSlackBytes = 4096;

uint64_t RoundUp4(uint64_t n)
{
    return n > UINT64_MAX - 3 ? UINT64_MAX : (n + 3) & ~static_cast<uint64_t>(3);
}

uint64_t AddSat(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t MulSat(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

bool IsPowerOfTwo(uint32_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// Asserts what every entry point asserts of a format.
void CheckFormat(ImgFormat format)
{
    ED_ASSERT(format < IMG_FORMAT_COUNT);
    ImgSize block;
    ImgFmtGetBlockSize(&block, format);
    ED_ASSERT(IsPowerOfTwo(block.width) && IsPowerOfTwo(block.height));
}

bool IsPaletteFormat(ImgFormat format)
{
    return (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) != 0;
}

// The level count a call ends up with: the requested count cut to the full
// chain, or the full chain for 0.
uint32_t LevelCount(const ImgSize* size, uint32_t requested)
{
    const uint32_t full = ImgCalcLevelCount(size);
    const uint32_t count = requested == 0 || requested > full ? full : requested;
    ED_ASSERT(count != 0);
    return count;
}

uint32_t SlotCount(uint32_t levels)
{
    return levels + kSpareSlots > kMinSlots ? levels + kSpareSlots : kMinSlots;
}

// Bytes of all levels, each rounded up to 4.
uint64_t LevelsBytes(ImgFormat format, const ImgSize* size, uint32_t levels)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < levels; ++i)
        total = AddSat(total, RoundUp4(ImgCalcLevelBytes(format, size, i)));
    return total;
}

// Writes the level table of a block: levels smallest first from the header
// size on, then zero slots up to `slots`.
void LayOut(uint8_t** table, uint64_t headerBytes, ImgFormat format, const ImgSize* size, uint32_t levels,
            uint32_t slots)
{
    uint8_t* const base = reinterpret_cast<uint8_t*>(table);
    uint64_t offset = headerBytes;
    for (uint32_t i = levels; i-- > 0;) {
        table[i] = base + offset;
        offset += RoundUp4(ImgCalcLevelBytes(format, size, i));
    }
    for (uint32_t i = levels; i < slots; ++i)
        table[i] = nullptr;
}

// Bytes of one face of a cube block: its table and levels, rounded up to
// whole slots so that the next face's level table is pointer-aligned.
uint64_t FaceBytes(uint64_t headerBytes, uint64_t levelsBytes)
{
    const uint64_t bytes = AddSat(headerBytes, levelsBytes);
    return bytes > UINT64_MAX - (kSlotBytes - 1) ? UINT64_MAX : (bytes + kSlotBytes - 1) & ~(kSlotBytes - 1);
}

// Whether the sides are within the limits of image memory.
bool SidesFit(const ImgSize* size)
{
    return size->width != 0 && size->height != 0 && size->width <= IMG_MEM_MAX_SIDE &&
           size->height <= IMG_MEM_MAX_SIDE;
}

// Checks the slots of one level table against the layout for `slots` slots:
// the levels at their offsets and zero after them.
bool TableMatches(uint8_t* const* table, uint64_t headerBytes, ImgFormat format, const ImgSize* size,
                  uint32_t levels, uint32_t slots)
{
    const uint8_t* const base = reinterpret_cast<const uint8_t*>(table);
    uint64_t offset = headerBytes;
    for (uint32_t i = levels; i-- > 0;) {
        if (table[i] != base + offset)
            return false;
        offset += RoundUp4(ImgCalcLevelBytes(format, size, i));
    }
    for (uint32_t i = levels; i < slots; ++i) {
        if (table[i] != nullptr)
            return false;
    }
    return true;
}

// The slot count a table's smallest level implies, or 0 when its address
// does not lie inside the block after `before` bytes.
uint64_t DerivedSlots(const uint8_t* smallest, const void* table, uint64_t before, uint64_t usable)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(smallest);
    const uintptr_t start = reinterpret_cast<uintptr_t>(table) + before;
    if (at < start || at - start > usable)
        return 0;
    return (at - start) / kSlotBytes;
}

}  // namespace

uint64_t ImgMemLevelBytes(uint32_t bitsPerPixel, const ImgSize* blockSize, const ImgSize* size, uint32_t level)
{
    ED_ASSERT(blockSize && size);
    ED_ASSERT(IsPowerOfTwo(blockSize->width) && IsPowerOfTwo(blockSize->height));
    const uint64_t width = level < 32 ? size->width >> level : 0;
    const uint64_t height = level < 32 ? size->height >> level : 0;
    const uint64_t w = ((width ? width : 1) + blockSize->width - 1) & ~static_cast<uint64_t>(blockSize->width - 1);
    const uint64_t h = ((height ? height : 1) + blockSize->height - 1) & ~static_cast<uint64_t>(blockSize->height - 1);
    const uint64_t pixels = MulSat(w, h);
    if (bitsPerPixel % 8 == 0)
        return MulSat(pixels, bitsPerPixel / 8);
    return AddSat(MulSat(pixels / 8, bitsPerPixel), (pixels % 8) * bitsPerPixel / 8);
}

bool ImgMemCheckSize(ImgFormat format, const ImgSize* size, uint32_t levelCount, bool palette)
{
    CheckFormat(format);
    ED_ASSERT(size);
    if (!SidesFit(size))
        return false;
    const uint32_t levels = LevelCount(size, levelCount);
    uint64_t total = SlotCount(levels) * kSlotBytes;
    if (palette && IsPaletteFormat(format))
        total += IMG_PALETTE_BYTES;
    total = AddSat(total, LevelsBytes(format, size, levels));
    return total <= IMG_MEM_MAX_BYTES;
}

bool ImgMemCheckSizeCube(ImgFormat format, const ImgSize* size, uint32_t levelCount)
{
    CheckFormat(format);
    ED_ASSERT(size);
    if (!SidesFit(size))
        return false;
    const uint32_t levels = LevelCount(size, levelCount);
    const uint64_t face = FaceBytes(SlotCount(levels) * kSlotBytes, LevelsBytes(format, size, levels));
    return AddSat(MulSat(face, 6), kCubeHeaderBytes) <= IMG_MEM_MAX_BYTES;
}

uint8_t** ImgMemAlloc(ImgFormat format, const ImgSize* size, uint32_t levelCount, uint32_t** outPalette)
{
    CheckFormat(format);
    ED_ASSERT(size);
    const bool palette = outPalette != nullptr && IsPaletteFormat(format);
    ED_ASSERT(ImgMemCheckSize(format, size, levelCount, palette));
    const uint32_t levels = LevelCount(size, levelCount);
    const uint32_t slots = SlotCount(levels);
    const uint64_t header = slots * kSlotBytes + (palette ? IMG_PALETTE_BYTES : 0);
    const uint64_t total = header + LevelsBytes(format, size, levels);

    uint8_t** const block = static_cast<uint8_t**>(MEM_ALLOC(total, 0));
    LayOut(block, header, format, size, levels, slots);
    if (outPalette) {
        *outPalette = palette ? reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(block) + slots * kSlotBytes)
                              : nullptr;
    }
    return block;
}

uint8_t*** ImgMemAllocCube(ImgFormat format, const ImgSize* size, uint32_t levelCount)
{
    CheckFormat(format);
    ED_ASSERT(size);
    ED_ASSERT(!IsPaletteFormat(format));
    ED_ASSERT(ImgMemCheckSizeCube(format, size, levelCount));
    const uint32_t levels = LevelCount(size, levelCount);
    const uint32_t slots = SlotCount(levels);
    const uint64_t header = slots * kSlotBytes;
    const uint64_t face = FaceBytes(header, LevelsBytes(format, size, levels));

    uint8_t*** const faces = static_cast<uint8_t***>(MEM_ALLOC(kCubeHeaderBytes + 6 * face, 0));
    uint8_t* const base = reinterpret_cast<uint8_t*>(faces);
    for (uint32_t f = 0; f < 6; ++f) {
        faces[f] = reinterpret_cast<uint8_t**>(base + kCubeHeaderBytes + f * face);
        LayOut(faces[f], header, format, size, levels, slots);
    }
    return faces;
}

uint8_t** ImgMemResize(uint8_t** block, ImgFormat format, const ImgSize* size, uint32_t levelCount)
{
    CheckFormat(format);
    ED_ASSERT(block && size);
    ED_ASSERT(!IsPaletteFormat(format));
    ED_ASSERT(block[0] != nullptr);
    ED_ASSERT(ImgMemCheckSize(format, size, levelCount, false));
    const uint32_t newLevels = LevelCount(size, levelCount);
    uint32_t oldLevels = 0;
    while (block[oldLevels] != nullptr)
        ++oldLevels;
    if (newLevels == oldLevels)
        return block;

    // The slot count is where the smallest level starts.
    const uint64_t slots =
        static_cast<uint64_t>(block[oldLevels - 1] - reinterpret_cast<uint8_t*>(block)) / kSlotBytes;
    if (slots >= newLevels + 1) {
        const uint64_t total = slots * kSlotBytes + LevelsBytes(format, size, newLevels);
        // The heap may grant an in-place resize by leaving the block as it
        // is; a block much larger than its chain would no longer pass
        // ImgMemIsValid, so that case takes the copying path too.
        if (MEM_REALLOC(block, total, MEM_FLAG_INPLACE) != nullptr && MemSize(block) <= total + kSlackBytes) {
            LayOut(block, slots * kSlotBytes, format, size, newLevels, static_cast<uint32_t>(slots));
            return block;
        }
    }

    uint8_t** const fresh = ImgMemAlloc(format, size, newLevels, nullptr);
    if (newLevels > oldLevels) {
        const uint32_t added = newLevels - oldLevels;
        for (uint32_t i = added; i < newLevels; ++i)
            MemMove(fresh[i], block[i - added], ImgCalcLevelBytes(format, size, i));
    } else {
        const uint32_t dropped = oldLevels - newLevels;
        for (uint32_t i = 0; i < newLevels; ++i)
            MemMove(fresh[i], block[i + dropped], ImgCalcLevelBytes(format, size, i));
    }
    MemFree(block);
    return fresh;
}

bool ImgMemIsValid(uint8_t* const* block, ImgFormat format, const ImgSize* size, uint32_t levelCount, bool palette)
{
    CheckFormat(format);
    ED_ASSERT(size);
    if (!block)
        return false;
    const uint32_t levels = LevelCount(size, levelCount);
    const uint64_t usable = MemSize(block);
    if (usable <= (levels + 1) * kSlotBytes)
        return false;

    const uint64_t paletteBytes = palette && IsPaletteFormat(format) ? IMG_PALETTE_BYTES : 0;
    const uint64_t slots = DerivedSlots(block[levels - 1], block, paletteBytes, usable);
    if (slots <= levels)
        return false;
    const uint64_t header = slots * kSlotBytes + paletteBytes;
    const uint64_t expected = AddSat(header, LevelsBytes(format, size, levels));
    if (usable < expected || usable > AddSat(expected, kSlackBytes))
        return false;
    return TableMatches(block, header, format, size, levels, static_cast<uint32_t>(slots));
}

bool ImgMemIsValidCube(uint8_t** const* faces, ImgFormat format, const ImgSize* size, uint32_t levelCount)
{
    CheckFormat(format);
    ED_ASSERT(size);
    ED_ASSERT(!IsPaletteFormat(format));
    if (!faces)
        return false;
    const uint32_t levels = LevelCount(size, levelCount);
    const uint64_t usable = MemSize(faces);
    if (usable <= levels * kSlotBytes + kCubeHeaderBytes + kSlotBytes)
        return false;

    // Face 0 must start right after the face addresses before its slots are read.
    const uint8_t* const base = reinterpret_cast<const uint8_t*>(faces);
    if (reinterpret_cast<const uint8_t*>(faces[0]) != base + kCubeHeaderBytes)
        return false;
    const uint64_t slots = DerivedSlots(faces[0][levels - 1], faces[0], 0, usable - kCubeHeaderBytes);
    if (slots <= levels)
        return false;
    const uint64_t header = slots * kSlotBytes;
    const uint64_t face = FaceBytes(header, LevelsBytes(format, size, levels));
    const uint64_t expected = AddSat(MulSat(face, 6), kCubeHeaderBytes);
    if (usable < expected || usable > AddSat(expected, kSlackBytes))
        return false;
    for (uint32_t f = 0; f < 6; ++f) {
        if (reinterpret_cast<const uint8_t*>(faces[f]) != base + kCubeHeaderBytes + f * face)
            return false;
        if (!TableMatches(faces[f], header, format, size, levels, static_cast<uint32_t>(slots)))
            return false;
    }
    return true;
}
