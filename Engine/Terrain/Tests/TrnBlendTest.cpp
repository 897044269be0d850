// Terrain blending: the atlas layout and its empty tile (decoded by Pillow),
// the slots of a cell, the base variants and the texture coordinates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Random.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Terrain/TrnBlend.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Engine/Terrain/Tests/TrnCommand.h"

namespace {

namespace fs = std::filesystem;

using trntest::RunCommand;

// Layer priorities by layer index: layer k has priority k, except layer 5,
// which shares layer 4's.
struct Priorities {
    uint8_t table[256];
    Priorities()
    {
        for (uint32_t i = 0; i < 256; ++i)
            table[i] = uint8_t(i);
        table[5] = 4;
    }
};

// The layer-order code of a cell: corners by ascending priority, ties by
// corner number.
uint8_t Order(const uint8_t layers[4], const uint8_t* priority)
{
    uint32_t corners[4] = {0, 1, 2, 3};
    std::stable_sort(corners, corners + 4, [&](uint32_t a, uint32_t b) { return priority[layers[a]] < priority[layers[b]]; });
    return uint8_t(corners[0] | corners[1] << 2 | corners[2] << 4 | corners[3] << 6);
}

TEST(TrnBlendTest, AtlasTilesColumnsAndRows)
{
    struct Case {
        uint32_t layers, tiles, columns, rows;
    };
    const Case cases[] = {{1, 2, 2, 1}, {3, 4, 2, 2}, {4, 8, 4, 2}, {7, 8, 4, 2}, {8, 16, 4, 4}, {63, 64, 8, 8}};
    for (const Case& c : cases) {
        TrnBlendAtlas atlas{};
        TrnBlendAtlasCreate(&atlas, c.layers);
        EXPECT_EQ(atlas.tiles, c.tiles) << c.layers;
        EXPECT_EQ(atlas.columns, c.columns) << c.layers;
        EXPECT_EQ(atlas.rows, c.rows) << c.layers;
        EXPECT_EQ(atlas.column, 1u) << c.layers;   // past the empty tile
        EXPECT_EQ(atlas.row, 0u) << c.layers;
        TrnBlendAtlasDestroy(&atlas);
    }
}

TEST(TrnBlendTest, ThreeLayersFillA512AtlasAroundTheEmptyTile)
{
    TrnBlendAtlas atlas{};
    TrnBlendAtlasCreate(&atlas, 3);
    TrnTexLayer* layers[3];
    for (TrnTexLayer*& layer : layers) {
        layer = TrnTexFileCreateWhite();
        TrnBlendAtlasAddLayer(&atlas, layer);
        EXPECT_EQ(layer->full, nullptr);   // released into the atlas
    }
    EXPECT_EQ(layers[0]->atlasU, 0.5f);
    EXPECT_EQ(layers[0]->atlasV, 0.0f);
    EXPECT_EQ(layers[1]->atlasU, 0.0f);
    EXPECT_EQ(layers[1]->atlasV, 0.5f);
    EXPECT_EQ(layers[2]->atlasU, 0.5f);
    EXPECT_EQ(layers[2]->atlasV, 0.5f);
    EXPECT_EQ(atlas.emptyU, 0.25f);
    EXPECT_EQ(atlas.emptyV, 0.25f);
    // Pillow's decode of the 512 x 512 top level and of level 5 (16 x 16):
    // the empty tile is transparent grey (16, 32, 16 in 565 units: 132, 130,
    // 132 widened), the layer tiles opaque white.
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("kv-trnblend-" + std::to_string(random()));
    fs::create_directories(dir);
    for (uint32_t level : {0u, 5u}) {
        const uint32_t side = 512 >> level;
        const ImgSize size{side, side};
        TArray<uint8_t> dds;
        const uint8_t* levels[1] = {atlas.image[level]};
        ASSERT_TRUE(ImgDdsSave(levels, nullptr, IMG_FORMAT_DXT3, &size, 1, &dds));
        const fs::path p = dir / "atlas.dds";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(dds.Data()), dds.count);
        dds.Free();
        const std::string out = RunCommand(
            "/usr/bin/python3 -c \"from PIL import Image; import numpy as np; "
            "a = np.asarray(Image.open('" + p.string() + "').convert('RGBA')).astype(int); h = a.shape[0] // 2; "
            "e = a[:h, :h].reshape(-1, 4); w = np.concatenate([a[:h, h:].reshape(-1, 4), a[h:].reshape(-1, 4)]); "
            "print(sorted(set(map(tuple, e.tolist()))), sorted(set(map(tuple, w.tolist()))))\"");
        EXPECT_EQ(out, "[(132, 130, 132, 0)] [(255, 255, 255, 255)]\n") << level;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    for (TrnTexLayer* layer : layers)
        TrnTexFileDestroy(layer);
    TrnBlendAtlasDestroy(&atlas);
}

TEST(TrnBlendTest, SlotsOfACell)
{
    const Priorities p;
    struct Case {
        const char* what;
        uint8_t layers[4];
        uint32_t variant;
        uint32_t slots[3];
    };
    const uint32_t E = TRN_BLEND_EMPTY;
    auto slot = [](uint32_t layer, uint32_t code) { return layer | code << 16; };
    const Case cases[] = {
        {"one layer", {3, 3, 3, 3}, 1, {slot(3, 1), E, E}},
        // Corners 1 and 3 of a higher layer: mask 10, quadrant 2 turned.
        {"mask 10", {2, 7, 2, 7}, 0, {slot(2, 0), slot(7, 0x8002), E}},
        // Corner 0 higher: mask 1, R3 alone.
        {"mask 1", {6, 1, 1, 1}, 3, {slot(1, 3), slot(6, 0x8003), E}},
        // Two higher layers of different priorities: one group each (masks 2: O1, 4: R1).
        {"two groups", {1, 2, 3, 1}, 2, {slot(1, 2), slot(2, 1), slot(3, 0x8001)}},
        // Corners 0, 1 higher (mask 3: R0 alone) with the base on 2 and 3.
        {"mask 3", {9, 9, 4, 4}, 0, {slot(4, 0), slot(9, 0x8000), E}},
        // Equal priorities of different layers form one group named by its
        // first corner: layers 4 and 5 share a priority (mask 6: R1 and O1).
        {"shared priority", {0, 4, 5, 0}, 0, {slot(0, 0), slot(4, 0x8001), slot(4, 1)}},
        // A base-priority corner of another layer is ignored.
        {"base tie", {4, 5, 4, 5}, 0, {slot(4, 0), E, E}},
    };
    for (const Case& c : cases) {
        uint32_t slots[3];
        TrnBlendSlots(c.layers, Order(c.layers, p.table), p.table, c.variant, slots);
        EXPECT_EQ(slots[0], c.slots[0]) << c.what;
        EXPECT_EQ(slots[1], c.slots[1]) << c.what;
        EXPECT_EQ(slots[2], c.slots[2]) << c.what;
    }
}

TEST(TrnBlendTest, TheMapValueOverridesButTheGeneratorStillAdvances)
{
    RandomGen a, b;
    TrnBlendSeedChunk(&a, 3, 5);
    RandomSeed(&b, 5 ^ 3 << 16);
    EXPECT_EQ(TrnBlendBaseVariant(&a, 2), 2u);
    RandomNextState(&b);
    // The next cell's random choice is the generator's second state.
    const uint32_t want = RandomNextState(&b) & 3;
    EXPECT_EQ(TrnBlendBaseVariant(&a, 0), want);
    // Seed 0 (chunk 0, 0) behaves as the generator's zero seed.
    TrnBlendSeedChunk(&a, 0, 0);
    RandomSeed(&b, 0);
    EXPECT_EQ(TrnBlendBaseVariant(&a, 0), RandomNextState(&b) & 3);
}

TEST(TrnBlendTest, TextureCoordinatesKeepMarginsAndTurnedCodesSwapCorners)
{
    TrnBlendAtlas atlas{};
    TrnBlendAtlasCreate(&atlas, 3);   // 2 x 2 tiles: a texel is 1/512
    TrnTexLayer* white = TrnTexFileCreateWhite();
    TrnBlendAtlasAddLayer(&atlas, white);   // tile (1, 0)
    TrnTexLayer* objects[8] = {};
    objects[2] = objects[7] = white;
    const Priorities p;
    const uint8_t layers[4] = {2, 7, 2, 7};
    RandomGen random;
    TrnBlendSeedChunk(&random, 0, 0);
    uint32_t slots[3];
    float uv[4][6];
    TrnBlendCellSlots(&random, &atlas, objects, layers, Order(layers, p.table), p.table, 3, slots, uv);
    const float t = 1.0f / 512.0f;
    // Base: quadrant 3 of tile (1, 0): (0.5 + 0.25 + 8.5 t, 0.25 + 8.5 t), 111 texels across.
    const float ub = 0.75f + 8.5f * t, vb = 0.25f + 8.5f * t, s = 0.25f - 17.0f * t;
    EXPECT_FLOAT_EQ(uv[0][0], ub);
    EXPECT_FLOAT_EQ(uv[0][1], vb);
    EXPECT_FLOAT_EQ(uv[3][0], ub + s);
    EXPECT_FLOAT_EQ(uv[3][1], vb + s);
    EXPECT_FLOAT_EQ(s * 512.0f, 111.0f);
    // Overlay R2: quadrant 2 turned, corner 0 takes the far corner.
    const float u2 = 0.5f + 8.5f * t, v2 = 0.25f + 8.5f * t;
    EXPECT_FLOAT_EQ(uv[0][2], u2 + s);
    EXPECT_FLOAT_EQ(uv[0][3], v2 + s);
    EXPECT_FLOAT_EQ(uv[1][2], u2);
    EXPECT_FLOAT_EQ(uv[1][3], v2 + s);
    EXPECT_FLOAT_EQ(uv[2][2], u2 + s);
    EXPECT_FLOAT_EQ(uv[2][3], v2);
    EXPECT_FLOAT_EQ(uv[3][2], u2);
    EXPECT_FLOAT_EQ(uv[3][3], v2);
    // Empty slot: one texel around the empty tile's centre.
    EXPECT_FLOAT_EQ(uv[0][4], 0.25f);
    EXPECT_FLOAT_EQ(uv[3][4], 0.25f + t);
    EXPECT_FLOAT_EQ(uv[3][5], 0.25f + t);
    TrnTexFileDestroy(white);
    TrnBlendAtlasDestroy(&atlas);
}

}  // namespace
