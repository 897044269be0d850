// Image memory: level counts and sizes, the block layout (pointer-sized
// slots), growing and shrinking chains, the size check for outside data and
// the validity checks on good and damaged blocks.

#include "Engine/Img/ImgMem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgCalc.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint64_t kSlot = sizeof(void*);

// Offset of a level from the start of its block.
uint64_t Offset(uint8_t* const* block, uint32_t level)
{
    return static_cast<uint64_t>(block[level] - reinterpret_cast<const uint8_t*>(block));
}

void Fill(uint8_t* pixels, uint64_t bytes, uint8_t seed)
{
    for (uint64_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<uint8_t>(seed + i * 7);
}

bool Holds(const uint8_t* pixels, uint64_t bytes, uint8_t seed)
{
    for (uint64_t i = 0; i < bytes; ++i) {
        if (pixels[i] != static_cast<uint8_t>(seed + i * 7))
            return false;
    }
    return true;
}

TEST(ImgCalcTest, LevelCount)
{
    struct Row {
        uint32_t width, height, levels;
    };
    const Row rows[] = {{256, 256, 9}, {256, 1, 9}, {1, 256, 9}, {6, 6, 4}, {7, 7, 4}, {5, 5, 3},
                        {3, 3, 3},     {2, 2, 2},   {1, 1, 1},   {2048, 1, 12}, {65535, 65535, 17}};
    for (const Row& row : rows) {
        const ImgSize size = {row.width, row.height};
        EXPECT_EQ(ImgCalcLevelCount(&size), row.levels) << row.width << "x" << row.height;
    }
    const ImgSize empty = {0, 4};
    KV_EXPECT_ASSERTS("ImgCalc\\.cpp", "size->width != 0", ImgCalcLevelCount(&empty));
}

TEST(ImgCalcTest, LevelBytesAndPitches)
{
    const ImgSize size = {8, 4};
    // "DXT1" 8x4: level 0 two blocks, level 1 (4x2) and level 2 (2x1) one whole block each.
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FORMAT_DXT1, &size, 0), 16u);
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FORMAT_DXT1, &size, 1), 8u);
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FORMAT_DXT5, &size, 2), 16u);
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FORMAT_RGB_888, &size, 0), 96u);
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FORMAT_RGB_888, &size, 40), 3u);
    // 64-bit counts do not wrap.
    const ImgSize huge = {0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FORMAT_A_8, &huge, 0), 0xFFFFFFFE00000001ull);
    EXPECT_EQ(ImgCalcLevelBytes(IMG_FORMAT_ARGB_8888, &huge, 0), UINT64_MAX);

    const ImgSize badBlock = {3, 4};
    KV_EXPECT_ASSERTS("ImgMem\\.cpp", "IsPowerOfTwo.*", ImgMemLevelBytes(8, &badBlock, &size, 0));

    uint32_t pitches[IMG_MAX_LEVELS] = {};
    ImgCalcPitches(pitches, IMG_FORMAT_DXT1, 8, 3);
    EXPECT_EQ(pitches[0], 16u);
    EXPECT_EQ(pitches[1], 8u);
    EXPECT_EQ(pitches[2], 8u);
    ImgCalcPitches(pitches, IMG_FORMAT_RGB_888, 5, 4);
    EXPECT_EQ(pitches[0], 15u);
    EXPECT_EQ(pitches[1], 6u);
    EXPECT_EQ(pitches[2], 3u);
    EXPECT_EQ(pitches[3], 3u);
}

TEST(ImgMemTest, FullChainLayout)
{
    // "ARGB 8888" 4x4: 3 levels, 12 slots of 8 bytes, then levels 2, 1, 0.
    const ImgSize size = {4, 4};
    uint8_t** block = ImgMemAlloc(IMG_FORMAT_ARGB_8888, &size, 0, nullptr);
    EXPECT_EQ(Offset(block, 2), 12 * kSlot);
    EXPECT_EQ(Offset(block, 1), 12 * kSlot + 4);
    EXPECT_EQ(Offset(block, 0), 12 * kSlot + 20);
    EXPECT_EQ(Offset(block, 0) + 64, 180u);
    EXPECT_GE(MemSize(block), 180u);
    for (uint32_t i = 3; i < 12; ++i)
        EXPECT_EQ(block[i], nullptr) << i;
    // Every byte of every level is usable (the sanitizer checks the bounds).
    Fill(block[0], 64, 1);
    Fill(block[1], 16, 2);
    Fill(block[2], 4, 3);
    EXPECT_TRUE(Holds(block[0], 64, 1) && Holds(block[1], 16, 2) && Holds(block[2], 4, 3));
    MemFree(block);
}

TEST(ImgMemTest, BlockFormatsPalettesAndSmallLevels)
{
    const ImgSize eight = {8, 8};
    uint8_t** dxt = ImgMemAlloc(IMG_FORMAT_DXT1, &eight, 0, nullptr);
    EXPECT_EQ(Offset(dxt, 3), 12 * kSlot);
    EXPECT_EQ(Offset(dxt, 2), 12 * kSlot + 8);
    EXPECT_EQ(Offset(dxt, 1), 12 * kSlot + 16);
    EXPECT_EQ(Offset(dxt, 0), 12 * kSlot + 24);
    EXPECT_EQ(dxt[4], nullptr);
    EXPECT_TRUE(ImgMemIsValid(dxt, IMG_FORMAT_DXT1, &eight, 4, false));
    MemFree(dxt);

    // A palette follows the table of a "P 8" block; other formats store null.
    const ImgSize four = {4, 4};
    uint32_t* palette = nullptr;
    uint8_t** indexed = ImgMemAlloc(IMG_FORMAT_P_8, &four, 0, &palette);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(palette), reinterpret_cast<uint8_t*>(indexed) + 12 * kSlot);
    EXPECT_EQ(Offset(indexed, 2), 12 * kSlot + 1024);
    std::memset(palette, 0xAB, 1024);
    EXPECT_TRUE(ImgMemIsValid(indexed, IMG_FORMAT_P_8, &four, 3, true));
    EXPECT_FALSE(ImgMemIsValid(indexed, IMG_FORMAT_P_8, &four, 3, false));
    MemFree(indexed);
    uint32_t* none = reinterpret_cast<uint32_t*>(&palette);
    uint8_t** plain = ImgMemAlloc(IMG_FORMAT_ARGB_8888, &four, 0, &none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Offset(plain, 2), 12 * kSlot);
    // The palette flag counts only for palette formats.
    EXPECT_TRUE(ImgMemIsValid(plain, IMG_FORMAT_ARGB_8888, &four, 3, true));
    MemFree(plain);

    // "RGB 888" 1x1: 3 bytes that take 4.
    const ImgSize one = {1, 1};
    uint8_t** tiny = ImgMemAlloc(IMG_FORMAT_RGB_888, &one, 0, nullptr);
    EXPECT_EQ(Offset(tiny, 0), 12 * kSlot);
    EXPECT_EQ(tiny[1], nullptr);
    EXPECT_GE(MemSize(tiny), 12 * kSlot + 4);
    MemFree(tiny);

    // A chain longer than 7 levels gets 5 spare slots; a count above the
    // full chain is cut.
    const ImgSize big = {256, 256};
    uint8_t** chain = ImgMemAlloc(IMG_FORMAT_L_8, &big, 40, nullptr);
    EXPECT_EQ(Offset(chain, 8), 14 * kSlot);
    for (uint32_t i = 9; i < 14; ++i)
        EXPECT_EQ(chain[i], nullptr);
    EXPECT_TRUE(ImgMemIsValid(chain, IMG_FORMAT_L_8, &big, 0, false));
    MemFree(chain);
}

TEST(ImgMemTest, GrowAndShrinkKeepPixels)
{
    const ImgSize small = {64, 64};
    const ImgSize large = {128, 128};
    uint8_t** block = ImgMemAlloc(IMG_FORMAT_ARGB_8888, &small, 2, nullptr);
    Fill(block[0], 64 * 64 * 4, 10);
    Fill(block[1], 32 * 32 * 4, 20);

    block = ImgMemResize(block, IMG_FORMAT_ARGB_8888, &large, 3);
    ASSERT_TRUE(ImgMemIsValid(block, IMG_FORMAT_ARGB_8888, &large, 3, false));
    EXPECT_TRUE(Holds(block[1], 64 * 64 * 4, 10));
    EXPECT_TRUE(Holds(block[2], 32 * 32 * 4, 20));
    Fill(block[0], 128 * 128 * 4, 30);

    block = ImgMemResize(block, IMG_FORMAT_ARGB_8888, &small, 2);
    ASSERT_TRUE(ImgMemIsValid(block, IMG_FORMAT_ARGB_8888, &small, 2, false));
    EXPECT_TRUE(Holds(block[0], 64 * 64 * 4, 10));
    EXPECT_TRUE(Holds(block[1], 32 * 32 * 4, 20));
    EXPECT_EQ(block[2], nullptr);

    // The same count returns the block unchanged.
    EXPECT_EQ(ImgMemResize(block, IMG_FORMAT_ARGB_8888, &small, 2), block);
    MemFree(block);
}

TEST(ImgMemTest, ResizeInPlaceWithinSlack)
{
    // A block shrunk where it stands and grown back keeps its address and
    // its levels; a block far larger than its chain is moved so that it
    // still passes the validity check.
    const ImgSize size = {16, 16};
    const ImgSize half = {8, 8};
    uint8_t** block = ImgMemAlloc(IMG_FORMAT_A_8, &size, 3, nullptr);
    Fill(block[1], 64, 5);
    Fill(block[2], 16, 6);
    uint8_t** shrunk = ImgMemResize(block, IMG_FORMAT_A_8, &half, 2);
    EXPECT_EQ(shrunk, block);
    ASSERT_TRUE(ImgMemIsValid(shrunk, IMG_FORMAT_A_8, &half, 2, false));
    EXPECT_TRUE(Holds(shrunk[0], 64, 5));
    uint8_t** grown = ImgMemResize(shrunk, IMG_FORMAT_A_8, &size, 3);
    EXPECT_EQ(grown, block);
    EXPECT_TRUE(Holds(grown[1], 64, 5));
    EXPECT_TRUE(Holds(grown[2], 16, 6));
    MemFree(grown);

    const ImgSize big = {512, 512};
    const ImgSize tiny = {4, 4};
    uint8_t** large = ImgMemAlloc(IMG_FORMAT_ARGB_8888, &big, 0, nullptr);
    Fill(large[7], 16, 9);
    uint8_t** cut = ImgMemResize(large, IMG_FORMAT_ARGB_8888, &tiny, 3);
    EXPECT_TRUE(ImgMemIsValid(cut, IMG_FORMAT_ARGB_8888, &tiny, 3, false));
    EXPECT_TRUE(Holds(cut[0], 16, 9));
    MemFree(cut);
}

TEST(ImgMemTest, ValidityOfDamagedBlocks)
{
    const ImgSize size = {32, 16};
    uint8_t** block = ImgMemAlloc(IMG_FORMAT_RGB_565, &size, 0, nullptr);
    EXPECT_TRUE(ImgMemIsValid(block, IMG_FORMAT_RGB_565, &size, 6, false));
    EXPECT_TRUE(ImgMemIsValid(block, IMG_FORMAT_RGB_565, &size, 0, false));
    // Another shape: fewer levels, another size with as many levels, another format.
    EXPECT_FALSE(ImgMemIsValid(block, IMG_FORMAT_RGB_565, &size, 5, false));
    const ImgSize other = {32, 32};
    EXPECT_FALSE(ImgMemIsValid(block, IMG_FORMAT_RGB_565, &other, 6, false));
    EXPECT_FALSE(ImgMemIsValid(block, IMG_FORMAT_ARGB_8888, &size, 6, false));
    EXPECT_FALSE(ImgMemIsValid(nullptr, IMG_FORMAT_RGB_565, &size, 6, false));

    // Damaged tables: a moved level, a non-zero spare slot, and a smallest
    // level inside the table (a slot count not above the level count), which
    // is answered with 0 rather than an assertion.
    uint8_t* const saved1 = block[1];
    block[1] += 4;
    EXPECT_FALSE(ImgMemIsValid(block, IMG_FORMAT_RGB_565, &size, 6, false));
    block[1] = saved1;
    block[9] = block[0];
    EXPECT_FALSE(ImgMemIsValid(block, IMG_FORMAT_RGB_565, &size, 6, false));
    block[9] = nullptr;
    uint8_t* const saved5 = block[5];
    block[5] = reinterpret_cast<uint8_t*>(block) + 3 * kSlot;
    EXPECT_FALSE(ImgMemIsValid(block, IMG_FORMAT_RGB_565, &size, 6, false));
    block[5] = reinterpret_cast<uint8_t*>(block) - 64;
    EXPECT_FALSE(ImgMemIsValid(block, IMG_FORMAT_RGB_565, &size, 6, false));
    block[5] = reinterpret_cast<uint8_t*>(block) + (1u << 30);
    EXPECT_FALSE(ImgMemIsValid(block, IMG_FORMAT_RGB_565, &size, 6, false));
    block[5] = saved5;
    EXPECT_TRUE(ImgMemIsValid(block, IMG_FORMAT_RGB_565, &size, 6, false));
    MemFree(block);

    // A block too small to hold the table.
    void* scrap = MEM_ALLOC(16, MEM_FLAG_ZERO);
    EXPECT_FALSE(ImgMemIsValid(static_cast<uint8_t**>(scrap), IMG_FORMAT_RGB_565, &size, 6, false));
    MemFree(scrap);
}

TEST(ImgMemTest, CubeBlocks)
{
    const ImgSize size = {8, 8};
    uint8_t*** faces = ImgMemAllocCube(IMG_FORMAT_ARGB_8888, &size, 0);
    const uint8_t* base = reinterpret_cast<uint8_t*>(faces);
    // Face bytes: 12 slots plus levels 1x1, 2x2, 4x4, 8x8 of 4 bytes (436),
    // rounded up to whole slots so that each face's table is aligned.
    const uint64_t face = 440;
    static_assert(sizeof(void*) == 8);
    for (uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(reinterpret_cast<uint8_t*>(faces[f]) - base, static_cast<ptrdiff_t>(6 * kSlot + f * face));
        EXPECT_EQ(Offset(faces[f], 3), 12 * kSlot);
        EXPECT_EQ(Offset(faces[f], 0), 12 * kSlot + 4 * (1 + 4 + 16));
        Fill(faces[f][0], 256, static_cast<uint8_t>(f));
    }
    EXPECT_TRUE(ImgMemIsValidCube(faces, IMG_FORMAT_ARGB_8888, &size, 4));
    EXPECT_FALSE(ImgMemIsValidCube(faces, IMG_FORMAT_ARGB_8888, &size, 3));
    EXPECT_FALSE(ImgMemIsValidCube(faces, IMG_FORMAT_A_8, &size, 4));
    uint8_t** const saved = faces[4];
    faces[4] = faces[3];
    EXPECT_FALSE(ImgMemIsValidCube(faces, IMG_FORMAT_ARGB_8888, &size, 4));
    faces[4] = saved;
    faces[2][5] = faces[2][0];
    EXPECT_FALSE(ImgMemIsValidCube(faces, IMG_FORMAT_ARGB_8888, &size, 4));
    faces[2][5] = nullptr;
    faces[0] = faces[1];
    EXPECT_FALSE(ImgMemIsValidCube(faces, IMG_FORMAT_ARGB_8888, &size, 4));
    MemFree(faces);

    KV_EXPECT_ASSERTS("ImgMem\\.cpp", "!IsPaletteFormat\\(format\\)", ImgMemAllocCube(IMG_FORMAT_P_8, &size, 0));
}

TEST(ImgMemTest, SizeCheckForOutsideData)
{
    struct Row {
        ImgFormat format;
        uint32_t width, height, levels;
        bool fits;
    };
    const Row rows[] = {
        {IMG_FORMAT_ARGB_8888, 1, 1, 0, true},
        {IMG_FORMAT_ARGB_8888, 0, 16, 0, false},
        {IMG_FORMAT_ARGB_8888, 16, 0, 1, false},
        {IMG_FORMAT_A_8, 65535, 1, 0, true},
        {IMG_FORMAT_A_8, 65536, 1, 0, false},
        {IMG_FORMAT_A_8, 1, 0xFFFFFFFF, 0, false},
        // 16384 squared: 1 GiB at level 0, about 1.33 GiB with the chain.
        {IMG_FORMAT_ARGB_8888, 16384, 16384, 0, true},
        // 23170 squared is just below 2^31 bytes alone; the chain goes over.
        {IMG_FORMAT_ARGB_8888, 23170, 23170, 1, true},
        {IMG_FORMAT_ARGB_8888, 23170, 23170, 0, false},
        {IMG_FORMAT_ARGB_8888, 65535, 65535, 1, false},
        {IMG_FORMAT_DXT1, 32768, 32768, 0, true},
        {IMG_FORMAT_DXT1, 65535, 65535, 0, false},
    };
    for (const Row& row : rows) {
        const ImgSize size = {row.width, row.height};
        EXPECT_EQ(ImgMemCheckSize(row.format, &size, row.levels, false), row.fits)
            << row.width << "x" << row.height << " " << row.levels;
    }
    // Six faces of 16384 squared do not fit; of 4096 squared they do.
    const ImgSize face = {16384, 16384};
    EXPECT_FALSE(ImgMemCheckSizeCube(IMG_FORMAT_ARGB_8888, &face, 1));
    const ImgSize smaller = {4096, 4096};
    EXPECT_TRUE(ImgMemCheckSizeCube(IMG_FORMAT_ARGB_8888, &smaller, 0));

    // A size that does not fit is refused by the allocator itself.
    const ImgSize wide = {65536, 4};
    KV_EXPECT_ASSERTS("ImgMem\\.cpp", "ImgMemCheckSize.*", ImgMemAlloc(IMG_FORMAT_A_8, &wide, 0, nullptr));
    const ImgSize tooBig = {65535, 65535};
    KV_EXPECT_ASSERTS("ImgMem\\.cpp", "ImgMemCheckSize.*", ImgMemAlloc(IMG_FORMAT_ARGB_8888, &tooBig, 1, nullptr));
}

TEST(ImgMemTest, Assertions)
{
    const ImgSize size = {4, 4};
    KV_EXPECT_ASSERTS("ImgMem\\.cpp", "format < IMG_FORMAT_COUNT", ImgMemAlloc(IMG_FORMAT_NONE, &size, 0, nullptr));
    uint8_t** block = ImgMemAlloc(IMG_FORMAT_P_8, &size, 0, nullptr);
    KV_EXPECT_ASSERTS("ImgMem\\.cpp", "!IsPaletteFormat\\(format\\)", ImgMemResize(block, IMG_FORMAT_P_8, &size, 1));
    MemFree(block);
    block = ImgMemAlloc(IMG_FORMAT_L_8, &size, 0, nullptr);
    block[0] = nullptr;
    KV_EXPECT_ASSERTS("ImgMem\\.cpp", "block\\[0\\] != nullptr", ImgMemResize(block, IMG_FORMAT_L_8, &size, 1));
    MemFree(block);
}

}  // namespace
