// Baked chunk colour textures: layers made by Tools/TerrainTexture.py, a
// chunk baked through texture states 3 and 4, its levels decoded by Pillow
// and compared with a numpy composite of the decoded variant tiles
// (trn_blend_model.py); the block composition and the DXT1 coding by table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Random.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Terrain/TrnBlend.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Engine/Terrain/TrnTexTask.h"
#include "Engine/Terrain/Tests/TrnCommand.h"

namespace {

namespace fs = std::filesystem;

using trntest::RunCommand;

void SaveDds(const fs::path& p, const uint8_t* level, ImgFormat format, uint32_t side, uint32_t levels = 1,
             uint8_t* const* all = nullptr)
{
    TArray<uint8_t> dds;
    const ImgSize size{side, side};
    const uint8_t* one[1] = {level};
    ASSERT_TRUE(ImgDdsSave(all ? all : one, nullptr, format, &size, levels, &dds));
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(dds.Data()), dds.count);
    dds.Free();
}

class TrnBlendBakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("kv-trnbake-" + std::to_string(random()));
        fs::create_directories(dir_);
        const std::string made =
            RunCommand(std::string("/usr/bin/python3 '") + KV_SOURCE_DIR + "/Tools/TerrainTexture.py' make '" + dir_.string() + "'");
        ASSERT_EQ(made.find("FAILED"), std::string::npos) << made;
        const float rect[4] = {0.0f, 0.0f, 6144.0f, 6144.0f};
        t_ = TrnCreateEmpty(rect, 0);
        chunk_ = TrnChunkAcquire(&t_->chunks, 1, 0);
        TrnChunkSetPosition(chunk_, 1, 0, t_->rect);
        const char* names[3] = {"layer_a", "layer_b", "red"};
        for (uint32_t k = 0; k < 3; ++k) {
            const std::u16string path = (dir_ / (std::string(names[k]) + ".dds")).u16string();
            HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
            layers_[k] = TrnTexFileCreate(path.c_str(), file, false);
            HandleCloseSafe(file);
            ASSERT_NE(layers_[k]->full, nullptr);
        }
        for (uint32_t i = 0; i < 256; ++i)
            priority_[i] = uint8_t(i);
        t_->tex.layerObjects = layers_;
        t_->tex.layerObjectCount = 3;
        t_->tex.priority = priority_;
        // Layers of the chunk's vertices: layer 0, discs of layer 1, a band of layer 2.
        for (uint32_t y = 0; y <= 32; ++y) {
            for (uint32_t x = 0; x <= 32; ++x) {
                uint8_t layer = 0;
                if ((x % 11 - 5) * (x % 11 - 5) + (y % 9 - 4) * (y % 9 - 4) < 9)
                    layer = 1;
                if ((x + 2 * y) % 13 < 3)
                    layer = 2;
                *TrnGridAt(&t_->maps.surfaceIndex, 32 + x, y) = layer;
            }
        }
        // A few cells whose map value chooses the variant.
        const uint32_t rowBytes = t_->maps.cellsW / 4;
        t_->maps.cellMap[3 * rowBytes + 40 / 4] = uint8_t(2 << (2 * (40 % 4)));
        t_->maps.cellMap[7 * rowBytes + 33 / 4] = uint8_t(3 << (2 * (33 % 4)));
    }
    void TearDown() override
    {
        TrnDestroy(t_);
        for (TrnTexLayer* layer : layers_)
            TrnTexFileDestroy(layer);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // The cells as the model reads them (variant, base layer, groups).
    void WriteCells()
    {
        RandomGen gen;
        TrnBlendSeedChunk(&gen, 1, 0);
        std::ostringstream text;
        const uint32_t rowBytes = t_->maps.cellsW / 4;
        for (uint32_t cy = 0; cy < 32; ++cy) {
            for (uint32_t cx = 0; cx < 32; ++cx) {
                const uint32_t vx = 32 + cx;
                const uint32_t twoBit = t_->maps.cellMap[cy * rowBytes + vx / 4] >> (2 * (vx % 4)) & 3;
                const uint32_t v = TrnBlendBaseVariant(&gen, twoBit);
                const uint8_t layers[4] = {TrnGridGet(&t_->maps.surfaceIndex, vx, cy),
                                           TrnGridGet(&t_->maps.surfaceIndex, vx + 1, cy),
                                           TrnGridGet(&t_->maps.surfaceIndex, vx, cy + 1),
                                           TrnGridGet(&t_->maps.surfaceIndex, vx + 1, cy + 1)};
                const uint32_t p[4] = {layers[0], layers[1], layers[2], layers[3]};
                const uint8_t order = TrnBlendOrderCode(p);
                uint32_t groups[2][2];
                const uint32_t n = TrnBlendGroups(layers, order, priority_, groups);
                text << v << ' ' << uint32_t(layers[order & 3]);
                for (uint32_t g = 0; g < n; ++g)
                    text << ' ' << groups[g][0] << ' ' << groups[g][1];
                text << '\n';
            }
        }
        std::ofstream(dir_ / "cells.txt") << text.str();
    }

    fs::path dir_;
    ITerrain* t_ = nullptr;
    TrnChunkRec* chunk_ = nullptr;
    TrnTexLayer* layers_[3] = {};
    uint8_t priority_[256];
};

TEST_F(TrnBlendBakeTest, LevelTwoChunkMatchesTheModelOfItsLayers)
{
    chunk_->textureLevel = 2;
    TrnTaskRec task{};
    task.cx = 1;
    task.step = 3;
    std::vector<int64_t> costs;
    while (task.step == 3) {
        int64_t budget = 5000;
        ASSERT_TRUE(TrnTexStep(t_, chunk_, &task, &budget));
        costs.push_back(5000 - budget);
    }
    // Variant level 2 (16 rows a step) and level 3 (32 rows a step).
    EXPECT_EQ(costs, (std::vector<int64_t>{1000, 1000, 1000}));
    ASSERT_EQ(task.step, 4u);
    int64_t budget = 264;
    EXPECT_FALSE(TrnTexStep(t_, chunk_, &task, &budget));
    budget = 265;
    ASSERT_TRUE(TrnTexStep(t_, chunk_, &task, &budget));
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(task.step, 5u);
    ASSERT_NE(t_->tex.pendingColour, nullptr);
    EXPECT_EQ(t_->tex.pendingColourSide, 256u);

    for (uint32_t k = 0; k < 3; ++k)
        SaveDds(dir_ / ("layer" + std::to_string(k) + ".dds"), nullptr, IMG_FORMAT_DXT3, 128, 4, layers_[k]->variant);
    for (uint32_t n = 0; (256u >> n) >= 4; ++n)
        SaveDds(dir_ / ("colour" + std::to_string(n) + ".dds"), t_->tex.pendingColour[n], IMG_FORMAT_DXT1, 256 >> n);
    WriteCells();
    const std::string report = RunCommand(std::string("/usr/bin/python3 '") + KV_SOURCE_DIR +
                                          "/Engine/Terrain/Tests/trn_blend_model.py' '" + dir_.string() + "' 2");
    ASSERT_EQ(report.find("FAILED"), std::string::npos) << report;
    std::istringstream lines(report);
    uint32_t n = 0, count = 0;
    double mean = 0.0;
    int worst = 0;
    while (lines >> n >> mean >> worst) {
        ++count;
        // Mean absolute differences in 8-bit units. The composed levels (from
        // variant levels 2 and 3) follow the model closely; a block mixing
        // several layers' colours keeps only four of them, so single texels
        // may be far off. The lower levels are coded from 2 x 2 averages of
        // blocks of mixed layers, within a wider bound. A wrong tile, variant
        // or layer moves the mean by tens.
        EXPECT_LT(mean, n < 2 ? 3.0 : 10.0) << report;
        EXPECT_LT(worst, 128) << report;
    }
    EXPECT_EQ(count, 7u) << report;   // 256 down to 4
    TrnTexFreePending(&t_->tex);
}

TEST(TrnBlendBlocks, CompositionTakesTheTopmostOpaqueBlock)
{
    // DXT3 blocks: alpha (8 bytes), colours, indices.
    auto block = [](uint8_t alpha, uint16_t c0, uint16_t c1, uint32_t indices) {
        std::vector<uint8_t> b(16, alpha);
        std::memcpy(&b[8], &c0, 2);
        std::memcpy(&b[10], &c1, 2);
        std::memcpy(&b[12], &indices, 4);
        return b;
    };
    const auto opaqueTop = block(0xff, 0xf800, 0x001f, 0x1b1b1b1b);
    const auto clear = block(0x00, 0x07e0, 0x0000, 0);
    const auto opaqueMid = block(0xff, 0x07e0, 0x0010, 0xe4e4e4e4);
    const auto base = block(0xff, 0x8410, 0x0000, 0x55555555);
    uint8_t out[8];
    // A fully opaque top block is copied exactly.
    TrnBlendComposeBlock(out, base.data(), opaqueMid.data(), opaqueTop.data());
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(opaqueTop.begin() + 8, opaqueTop.end()));
    // A fully transparent top passes the test to the middle, then the base.
    TrnBlendComposeBlock(out, base.data(), opaqueMid.data(), clear.data());
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(opaqueMid.begin() + 8, opaqueMid.end()));
    TrnBlendComposeBlock(out, base.data(), clear.data(), clear.data());
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(base.begin() + 8, base.end()));
    // A colour half whose first colour is the smaller reads the same as DXT1:
    // colours swapped, indices 0 <-> 1, 2 <-> 3.
    const auto swapped = block(0xff, 0x001f, 0xf800, 0x000000e4);
    TrnBlendComposeBlock(out, swapped.data(), clear.data(), clear.data());
    const uint8_t want[8] = {0x00, 0xf8, 0x1f, 0x00, 0xb1, 0x55, 0x55, 0x55};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(want, want + 8));
    // Equal colours: one colour in four-colour mode.
    const auto flat = block(0xff, 0x1234, 0x1234, 0xffffffff);
    TrnBlendComposeBlock(out, flat.data(), clear.data(), clear.data());
    const uint8_t wantFlat[8] = {0x34, 0x12, 0x33, 0x12, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(wantFlat, wantFlat + 8));
    // Half transparent top (alpha 8 x 17 = 136) over an opaque base:
    // composited and coded in four-colour mode.
    const auto half = block(0x88, 0xffff, 0xffff, 0);
    const auto black = block(0xff, 0x0000, 0x0000, 0);
    TrnBlendComposeBlock(out, black.data(), clear.data(), half.data());
    uint16_t c0, c1;
    std::memcpy(&c0, out, 2);
    std::memcpy(&c1, out + 2, 2);
    EXPECT_GT(c0, c1);
    // 255 x 136 / 255 = 136 per channel: red 136 -> 17 of 31 units.
    EXPECT_EQ(c0 >> 11, 17);
}

TEST(TrnBlendBlocks, OrderCodesFollowAscendingPriority)
{
    struct Case {
        uint32_t p[4];
        uint8_t code;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, uint8_t(0 | 1 << 2 | 2 << 4 | 3 << 6)},
        {{3, 2, 1, 0}, uint8_t(3 | 2 << 2 | 1 << 4 | 0 << 6)},
        {{5, 5, 5, 5}, uint8_t(0 | 1 << 2 | 2 << 4 | 3 << 6)},
        // Ties keep the order the comparisons give: corner 2 before corner 0.
        {{2, 0, 2, 1}, uint8_t(1 | 3 << 2 | 2 << 4 | 0 << 6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrnBlendOrderCode(c.p), c.code);
}

}  // namespace
