// Terrain light: intensities over rectangles, the shadow-grid and light states
// of the texture task against a numpy/scipy model of the light image
// (trn_light_model.py), the DXT5 light texture decoded by Pillow, the costs of
// the states and the chunk light texture lookup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Terrain/TrnCodec.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnLight.h"
#include "Engine/Terrain/TrnTexTask.h"
#include "Engine/Terrain/Tests/TrnCommand.h"

namespace {

namespace fs = std::filesystem;
using trntest::Bytes;
using trntest::LogCapture;

using trntest::RunCommand;

// Returns whatever text the script prints, so callers look for "FAILED" in it and parse the rest.
// Only the script's own path is quoted here; callers put quotes round the paths they pass in args.
std::string Model(const std::string& args)
{
    return RunCommand(std::string("/usr/bin/python3 '") + KV_SOURCE_DIR +
                      "/Engine/Terrain/Tests/trn_light_model.py' " + args);
}

// A file that can't be opened gives an empty result and no error, so a model image that was not
// written shows up as a size mismatch in the caller.
Bytes ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const void* data, size_t size)
{
    // The stream is a temporary, so it is flushed and closed when this statement ends. The model
    // can then read the whole file in the next call.
    std::ofstream(p, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

class TrnLightTest : public ::testing::Test {
protected:
    // A flat terrain of 2 x 2 chunks; chunk (1, 0) is the one textured.
    void SetUp() override
    {
        // Each chunk is 3072 units wide, that is 32 cells of 96 units, so 6144 gives two chunks
        // each way.
        const float rect[4] = {0.0f, 0.0f, 6144.0f, 6144.0f};
        t_ = TrnCreateEmpty(rect, 0);
        ASSERT_NE(t_, nullptr);
        chunk_ = TrnChunkAcquire(&t_->chunks, 1, 0);
        TrnChunkSetPosition(chunk_, 1, 0, t_->rect);
        chunk_->textureLevel = 0;
        std::random_device random;
        // The random suffix keeps test runs that share the temporary directory from overwriting
        // each other's input and model files.
        dir_ = fs::temp_directory_path() / ("kv-trnlight-" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        TrnDestroy(t_);
        // The overload taking an error code does not throw, so a directory that can't be removed
        // does not turn a passing test into a failure.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Random intensities over the chunk's 33 x 33 vertices, a shadow grid of
    // scattered blobs and a few masked cells.
    void MakeInputs(uint32_t seed)
    {
        // The standard fixes the sequence of mt19937, and the values are taken with % instead of a
        // library distribution, so a seed gives the same inputs on every platform.
        std::mt19937 rng(seed);
        intensities_.assign(33 * 33, 0);
        // Each value goes both into the terrain's map, where chunk (1, 0) starts at column 32, and
        // into intensities_, which ModelFill hands to the model. Both sides must compute from the
        // same numbers.
        for (uint32_t y = 0; y < 33; ++y)
            for (uint32_t x = 0; x < 33; ++x)
                intensities_[y * 33 + x] = *TrnGridAt(&t_->maps.intensity, 32 + x, y) = uint8_t(rng() % 256);
        // 272 is 32 cells of 8 samples plus a border of 8 on each side, so the samples of cell (i,
        // j) start at column 8 + 8 i and row 8 + 8 j.
        samples_.assign(272 * 272, 0);
        for (uint32_t blob = 0; blob < 60; ++blob) {
            // Blobs are squares clipped to the grid. With cx = 270 and r = 5 the columns are 265
            // to 271; the test cx > r keeps the unsigned difference from wrapping near column 0.
            const uint32_t cx = rng() % 272, cy = rng() % 272, r = 2 + rng() % 9;
            for (uint32_t y = cy > r ? cy - r : 0; y < std::min(272u, cy + r); ++y)
                for (uint32_t x = cx > r ? cx - r : 0; x < std::min(272u, cx + r); ++x)
                    samples_[y * 272 + x] = 1;
        }
        // Single flipped samples break up the long runs that the blobs leave. A sample drawn twice
        // returns to its old value.
        for (uint32_t i = 0; i < 3000; ++i)
            samples_[rng() % (272 * 272)] ^= 1;
        mask_.assign(1024, 0);
        // Cells are numbered row by row, 32 a row: 0 and 1023 are opposite corners, 33 is (1, 1)
        // and 500 is column 20 of row 15.
        for (uint32_t cell : {0u, 33u, 500u, 1023u})
            mask_[cell] = 1;
        SetShadow(samples_, mask_);
    }
    void SetShadow(const Bytes& samples, const Bytes& mask)
    {
        Bytes packed(TRN_SHADOW_GRID_BYTES, 0);
        // Packs eight samples a byte, the leftmost in the highest bit, 34 bytes a row. Sample x =
        // 10 sets 0x20 in byte 1 of its row.
        for (uint32_t y = 0; y < 272; ++y)
            for (uint32_t x = 0; x < 272; ++x)
                if (samples[y * 272 + x])
                    packed[y * 34 + x / 8] |= uint8_t(0x80 >> (x % 8));
        TrnShadowStore& store = t_->maps.shadows;
        // Taken before encoding, because the encoder adds its bytes to this same array. Read
        // afterwards, the count would point past the new data.
        const uint32_t offset = store.coded.count;
        const uint32_t length = TrnShadowEncodeRows(packed.data(), 272, 34, 272, &store.coded);
        store.entries[1] = TrnShadowEntry{length, offset};
        // A chunk has 1024 mask bits, or 128 bytes, so the masks of chunk (1, 0) start at byte
        // 128, matching entry 1 above.
        uint8_t* bits = store.masks.Data() + 128;
        // The loop below only sets bits, so those of an earlier call have to be cleared first.
        std::memset(bits, 0, 128);
        for (uint32_t cell = 0; cell < 1024; ++cell)
            if (mask[cell])
                bits[cell / 8] |= uint8_t(0x80 >> (cell % 32 % 8));
    }
    // Runs states 1 and 2 up to the end of the fill; returns the light image.
    Bytes Fill(uint32_t level, std::vector<int64_t>* costs = nullptr)
    {
        chunk_->textureLevel = int32_t(level);
        // A fresh record puts the task at the start of state 1. Its row stays 0, which with column
        // 1 names chunk (1, 0).
        task_ = TrnTaskRec{};
        task_.cx = 1;
        task_.step = 1;
        // Large enough that no step has to wait; the cost of a step is then the drop in the budget
        // across its call.
        int64_t budget = 1000000;
        int64_t before = budget;
        EXPECT_TRUE(TrnShadowDecodeStep(t_, chunk_, &task_, &budget));
        if (costs)
            costs->push_back(before - budget);
        EXPECT_EQ(task_.step, 2u);
        // Stops short of the compression, when the light image is complete. task_ is left at that
        // point, so a test can run the compression with one more TrnLightStep call.
        while (task_.step == 2 && task_.extra < TRN_LIGHT_COMPRESS) {
            before = budget;
            EXPECT_TRUE(TrnLightStep(t_, chunk_, &task_, &budget));
            if (costs)
                costs->push_back(before - budget);
        }
        // The sides are 256, 128, 64 and 32 for levels 0 to 3. The image is copied because the
        // buffer belongs to the terrain and the next fill reuses it.
        const uint32_t side = 256 >> level;
        return Bytes(t_->tex.lightBuffer, t_->tex.lightBuffer + side * side);
    }
    Bytes ModelFill(uint32_t level)
    {
        // The model's input is one byte an element with no header: 1089 intensities, 73984 shadow
        // samples and 1024 mask cells, 76097 bytes in all. The order and sizes must stay in step
        // with the script.
        Bytes input = intensities_;
        input.insert(input.end(), samples_.begin(), samples_.end());
        input.insert(input.end(), mask_.begin(), mask_.end());
        WriteFile(dir_ / "input.bin", input.data(), input.size());
        const std::string out = Model("fill '" + (dir_ / "input.bin").string() + "' " + std::to_string(level) + " '" +
                                      (dir_ / "model.bin").string() + "'");
        EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
        return ReadFile(dir_ / "model.bin");
    }

    ITerrain* t_ = nullptr;
    TrnChunkRec* chunk_ = nullptr;
    // Kept between calls: Fill leaves it ready for compression and the tests go on from there.
    TrnTaskRec task_{};
    fs::path dir_;
    // The plain inputs, one byte an element, from which SetShadow packs the terrain's data and
    // ModelFill writes the model's file. A test that changes the terrain's shadows directly must
    // change samples_ to match.
    Bytes intensities_, samples_, mask_;
};

TEST_F(TrnLightTest, FillEqualsTheModelAndTheTextureDecodesToIt)
{
    MakeInputs(7);
    // The same value is passed to the model's dxt5 check further down, so the two must be changed
    // together.
    TrnTexSetShadowColour565(t_, 0x18e3);
    for (uint32_t level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        std::vector<int64_t> costs;
        const Bytes light = Fill(level, &costs);
        const Bytes model = ModelFill(level);
        ASSERT_EQ(light.size(), model.size());
        // Differences are counted so that a mismatch gives one failure with a number, not one for
        // each of up to 65536 texels.
        size_t differ = 0;
        for (size_t i = 0; i < light.size(); ++i)
            differ += light[i] != model[i];
        EXPECT_EQ(differ, 0u);
        // Masked cells are 0 whatever their samples; at level 3 a cell is
        // one texel, c0 x (64 - count) / 64.
        const uint32_t n = 8 >> level, side = 256 >> level;
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_EQ(light[(1 * n + j) * side + 1 * n + i], 0u);   // cell 33: (1, 1)
        // Takes cell (4, 5), whose samples are columns 40 to 47 of rows 48 to 55. The division
        // truncates: intensity 200 with 16 of 64 samples in shadow gives 200 x 48 / 64 = 150.
        if (level == 3) {
            uint32_t count = 0;
            for (uint32_t y = 0; y < 8; ++y)
                for (uint32_t x = 0; x < 8; ++x)
                    count += samples_[(8 + 8 * 5 + y) * 272 + 8 + 8 * 4 + x];
            EXPECT_EQ(light[5 * 32 + 4], intensities_[5 * 33 + 4] * (64 - count) / 64);
        }
        // Costs: 300 for the shadow grid, then the fill slices of the level.
        const std::vector<std::vector<int64_t>> fillCosts = {{300, 1000, 1000}, {300, 1000}, {300, 210}, {300, 125}};
        // The lengths count too: level 0 is filled in two slices, the other levels in one.
        EXPECT_EQ(costs, fillCosts[level]);
        // Compression: its cost, then state 3 for a baked chunk.
        int64_t budget = 1000000;
        ASSERT_TRUE(TrnLightStep(t_, chunk_, &task_, &budget));
        const int64_t compressCost[4] = {1000, 601, 151, 38};
        EXPECT_EQ(1000000 - budget, compressCost[level]);
        EXPECT_EQ(task_.step, 3u);
        EXPECT_EQ(task_.extra, 0u);
        ASSERT_NE(t_->tex.pendingLight, nullptr);
        EXPECT_EQ(t_->tex.pendingLightSide, side);
        // Pillow's decode: alpha is 255 - light within one step of the block's
        // alpha range, the colour is the shadow colour.
        TArray<uint8_t> dds;
        const ImgSize size{side, side};
        ASSERT_TRUE(ImgDdsSave(t_->tex.pendingLight, nullptr, IMG_FORMAT_DXT5, &size, 1, &dds));
        WriteFile(dir_ / "light.dds", dds.Data(), dds.count);
        dds.Free();
        WriteFile(dir_ / "light.bin", light.data(), light.size());
        const std::string check = Model("dxt5 '" + (dir_ / "light.dds").string() + "' '" +
                                        (dir_ / "light.bin").string() + "' " + std::to_string(side) + " " +
                                        std::to_string(0x18e3));
        ASSERT_EQ(check.find("FAILED"), std::string::npos) << check;
        // The model prints a number and a flag with a space between them. strtod stops at the
        // space, and the next check takes what follows it, so a line without a space fails there.
        EXPECT_LE(std::strtod(check.c_str(), nullptr), 1.0) << check;
        EXPECT_EQ(check.substr(check.find(' ') + 1), "1\n") << check;
        // Releases the pending texture before the next level is compressed.
        TrnTexFreePending(&t_->tex);
    }
}

TEST_F(TrnLightTest, LowerLevelsAreTwoByTwoAveragesOfTheLevelAbove)
{
    MakeInputs(11);
    const Bytes light = Fill(2);   // 64 x 64
    int64_t budget = 1000000;
    ASSERT_TRUE(TrnLightStep(t_, chunk_, &task_, &budget));
    // Level 1 of the texture (32 x 32): every block's two alpha endpoints
    // bound 255 - the average of each of its texels' 2 x 2 groups.
    const uint8_t* level1 = t_->tex.pendingLight[1];
    for (uint32_t by = 0; by < 8; ++by) {
        for (uint32_t bx = 0; bx < 8; ++bx) {
            // A DXT5 block is 16 bytes and covers 4 x 4 texels, so the 32-texel level has 8 blocks
            // a row.
            const uint8_t* block = level1 + (by * 8 + bx) * 16;
            uint32_t mn = 255, mx = 0;
            for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t x = bx * 4 + k % 4, y = by * 4 + k / 4;
                // The average is cut, not rounded: 1, 2, 2 and 2 sum to 7 and give 1.
                const uint32_t avg = (light[2 * y * 64 + 2 * x] + light[2 * y * 64 + 2 * x + 1] +
                                      light[(2 * y + 1) * 64 + 2 * x] + light[(2 * y + 1) * 64 + 2 * x + 1]) >>
                                     2;
                mn = std::min(mn, avg);
                mx = std::max(mx, avg);
            }
            // Alpha is the inverse of light, so the darkest texel gives the first and larger
            // endpoint. Both are compared exactly, as endpoints are stored in full bytes.
            EXPECT_EQ(block[0], 255 - mn);
            EXPECT_EQ(block[1], 255 - mx);
        }
    }
    TrnTexFreePending(&t_->tex);
}

TEST_F(TrnLightTest, BlendedChunksGoToTheMaterialAndAreLevelZero)
{
    MakeInputs(3);
    chunk_->flags |= TRN_CHUNK_CELLS;
    // A level other than 0 shows that the light image of a blended chunk ignores it: the pending
    // side below is 256, while the lookup still reports 2.
    chunk_->textureLevel = 2;
    task_ = TrnTaskRec{};
    task_.step = 1;
    int64_t budget = 1000000;
    ASSERT_TRUE(TrnShadowDecodeStep(t_, chunk_, &task_, &budget));
    while (task_.step == 2)
        ASSERT_TRUE(TrnLightStep(t_, chunk_, &task_, &budget));
    // A baked chunk goes on to state 3; a blended one goes straight to state 5.
    EXPECT_EQ(task_.step, 5u);
    EXPECT_EQ(t_->tex.pendingLightSide, 256u);
    // The chunk takes the texture; the lookup hands out new references.
    ASSERT_TRUE(TrnTexTakeLight(t_, chunk_, &budget));
    EXPECT_EQ(t_->tex.pendingLight, nullptr);
    ASSERT_NE(chunk_->chunkTexture, nullptr);
    // Set to a value the lookup does not return, to show that it writes the level even when it
    // finds no chunk.
    uint32_t level = 9;
    HGrTexture texture = TrnTexGetChunkLightTexture(t_, 40, 31, &level);
    EXPECT_NE(texture, nullptr);
    EXPECT_EQ(level, 2u);
    // The lookup gave the caller a reference of its own, which must be closed here.
    HandleCloseSafe(texture);
    level = 9;
    EXPECT_EQ(TrnTexGetChunkLightTexture(t_, 0, 40, &level), nullptr);   // chunk (0, 1) is absent
    EXPECT_EQ(level, 0u);
}

TEST_F(TrnLightTest, StatesWaitForTheirCost)
{
    MakeInputs(5);
    chunk_->textureLevel = 1;
    task_ = TrnTaskRec{};
    task_.step = 1;
    // One short of the cost of 300. A refused step must leave the budget and the task as they
    // were, so that the same call can be made again in a later frame.
    int64_t budget = 299;
    EXPECT_FALSE(TrnShadowDecodeStep(t_, chunk_, &task_, &budget));
    EXPECT_EQ(budget, 299);
    EXPECT_EQ(task_.step, 1u);
    budget = 300;
    ASSERT_TRUE(TrnShadowDecodeStep(t_, chunk_, &task_, &budget));
    budget = 999;
    EXPECT_FALSE(TrnLightStep(t_, chunk_, &task_, &budget));
    EXPECT_EQ(task_.extra, 0u);
    budget = 1000;
    ASSERT_TRUE(TrnLightStep(t_, chunk_, &task_, &budget));
    EXPECT_EQ(task_.extra, TRN_LIGHT_COMPRESS);
    // One short of the 601 that compressing level 1 costs; no pending texture may have been made.
    budget = 600;
    EXPECT_FALSE(TrnLightStep(t_, chunk_, &task_, &budget));
    EXPECT_EQ(t_->tex.pendingLight, nullptr);
}

TEST_F(TrnLightTest, CorruptShadowGridGivesAnUnshadowedTexture)
{
    MakeInputs(9);
    // One byte that makes a row overshoot its 272 bits.
    TrnShadowStore& store = t_->maps.shadows;
    const uint32_t offset = store.coded.count;
    const uint8_t bad[2] = {255, 255};
    store.coded.Append(bad, 2);
    // Replaces the good entry that MakeInputs stored, so the chunk now reads just the two bad
    // bytes.
    store.entries[1] = TrnShadowEntry{2, offset};
    LogCapture log;
    const Bytes light = Fill(2);
    EXPECT_TRUE(log.Has("Shadow decompression failure"));
    // With the samples cleared, the model computes the image without shadows. The mask is kept, so
    // masked cells stay 0 in both images.
    std::fill(samples_.begin(), samples_.end(), 0);
    EXPECT_EQ(light, ModelFill(2));
}

TEST_F(TrnLightTest, BlockCodingOfTheLight)
{
    // The endpoints are 255 less the smallest and 255 less the largest light: 0 to 70 gives 255
    // and 185. With equal values there is no range to divide by, and all indices are 0.
    struct Case {
        const char* what;
        uint8_t light[16];
        uint8_t a0, a1;
        uint64_t indices;   // 16 x 3 bits
    };
    // Positions q = floor(0.5 + 7 (v - mn) / (mx - mn)) stored as {0, 2, 3, 4, 5, 6, 7, 1}[q].
    const Case cases[] = {
        {"equal", {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 155, 155, 0},
        {"ramp", {0, 10, 20, 30, 40, 50, 60, 70, 0, 0, 0, 0, 0, 0, 0, 70}, 255, 185,
         // q: 0 1 2 3 4 5 6 7 -> 0 2 3 4 5 6 7 1; then 0 x 7, 1
         0ull | 2ull << 3 | 3ull << 6 | 4ull << 9 | 5ull << 12 | 6ull << 15 | 7ull << 18 | 1ull << 21 | 1ull << 45},
        {"halves", {0, 5, 255, 250, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 255, 0,
         // 5 x 7 / 255 = 0.137 -> 0; 250 x 7 / 255 = 6.86 -> 7 -> 1
         0ull | 0ull << 3 | 1ull << 6 | 1ull << 9},
    };
    for (const Case& c : cases) {
        uint8_t block[16];
        TrnLightEncodeBlock(block, c.light, 0xabcd1234);
        EXPECT_EQ(block[0], c.a0) << c.what;
        EXPECT_EQ(block[1], c.a1) << c.what;
        uint64_t bits = 0;
        // The 16 indices fill bytes 2 to 7, lowest byte first, so texel k is at bit 3 k.
        for (uint32_t b = 0; b < 6; ++b)
            bits |= uint64_t(block[2 + b]) << (8 * b);
        EXPECT_EQ(bits, c.indices) << c.what;
        EXPECT_EQ(block[8] | block[9] << 8 | block[10] << 16 | uint32_t(block[11]) << 24, 0xabcd1234u) << c.what;
        // Zero colour indices make every texel take the block's first colour.
        EXPECT_EQ(block[12] | block[13] | block[14] | block[15], 0) << c.what;
    }
}

TEST_F(TrnLightTest, IntensityOfFlatAndSlopedGround)
{
    // Left, top, right and bottom, the last two exclusive: 64 samples each way plus the extra
    // column and row.
    const uint32_t all[4] = {0, 0, 65, 65};
    TrnIntensityUpdate(t_, all);
    for (uint32_t y = 0; y < 65; ++y)
        for (uint32_t x = 0; x < 65; ++x)
            ASSERT_EQ(TrnGridGet(&t_->maps.intensity, x, y), 251u) << x << " " << y;
    // A ridge along column 32: west of it z grows westwards (the ground
    // descends towards the west), east of it z grows eastwards.
    for (uint32_t y = 0; y < 65; ++y)
        for (uint32_t x = 0; x < 65; ++x)
            *TrnGridAt(&t_->maps.heights, x, y) = x < 32 ? -100.0f + float(32 - x) * 40.0f : -100.0f + float(x - 32) * 40.0f;
    TrnIntensityUpdate(t_, all);
    const uint32_t west = TrnGridGet(&t_->maps.intensity, 10, 10);
    const uint32_t east = TrnGridGet(&t_->maps.intensity, 50, 10);
    // The two samples lie well away from the ridge on opposite slopes of equal steepness, so only
    // the direction of the light tells them apart.
    EXPECT_GT(west, east);
}

TEST_F(TrnLightTest, UpdateOverARectangleEqualsAFullRecompute)
{
    std::mt19937 rng(4);
    for (uint32_t y = 0; y < 65; ++y)
        for (uint32_t x = 0; x < 65; ++x)
            *TrnGridAt(&t_->maps.heights, x, y) = float(rng() % 4000) / 10.0f;
    const uint32_t all[4] = {0, 0, 65, 65};
    TrnIntensityUpdate(t_, all);
    // Change heights inside [20, 30) x [40, 50); update the rectangle widened by one.
    for (uint32_t y = 40; y < 50; ++y)
        for (uint32_t x = 20; x < 30; ++x)
            *TrnGridAt(&t_->maps.heights, x, y) = float(rng() % 4000) / 10.0f;
    // The intensity of a sample depends on its neighbours' heights, so the samples next to the
    // changed area change as well. Without the extra ring they would keep their old values.
    const uint32_t part[4] = {19, 39, 31, 51};
    TrnIntensityUpdate(t_, part);
    Bytes partial, full;
    for (uint32_t y = 0; y < 65; ++y)
        for (uint32_t x = 0; x < 65; ++x)
            partial.push_back(TrnGridGet(&t_->maps.intensity, x, y));
    // Overwrites the same map, which is why the partial result was copied out first.
    TrnIntensityUpdate(t_, all);
    for (uint32_t y = 0; y < 65; ++y)
        for (uint32_t x = 0; x < 65; ++x)
            full.push_back(TrnGridGet(&t_->maps.intensity, x, y));
    EXPECT_EQ(partial, full);
    // The 64 x 64 samples agree with the bake of the same heights (chunk-tiled).
    std::vector<float> tiled(64 * 64);
    // The bake takes its samples chunk after chunk, 1024 each. Sample (40, 3) is in chunk 1 at
    // column 8 of row 3: 1024 + 3 x 32 + 8 = 1128.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            tiled[((y / 32) * 2 + x / 32) * 1024 + (y % 32) * 32 + x % 32] = TrnGridGet(&t_->maps.heights, x, y);
    // The last row and column repeat their neighbours, as the grids do.
    for (uint32_t i = 0; i < 65; ++i) {
        *TrnGridAt(&t_->maps.heights, 64, i) = TrnGridGet(&t_->maps.heights, 63, i);
        *TrnGridAt(&t_->maps.heights, i, 64) = TrnGridGet(&t_->maps.heights, i, 63);
    }
    // Column and row 64 have just changed, so the intensities beside them are out of date until
    // this update.
    TrnIntensityUpdate(t_, all);
    TArray<uint8_t> baked;
    TrnIntensityBake(64, 64, t_->tex.light, tiled.data(), &baked);
    ASSERT_EQ(baked.count, 4096u);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(baked[((y / 32) * 2 + x / 32) * 1024 + (y % 32) * 32 + x % 32],
                      TrnGridGet(&t_->maps.intensity, x, y))
                << x << " " << y;
    baked.Free();
}

}  // namespace
