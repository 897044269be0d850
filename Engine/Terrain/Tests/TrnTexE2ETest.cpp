// End to end: a terrain of 4 x 4 chunks textured with two stored layers made
// by Tools/TerrainTexture.py and read from an archive (bloated and written
// back on the way), its intensities computed from the heights, every chunk
// run through texture states 1 to 4 at texture levels 0 to 3; Pillow's
// decodes of each chunk's light and colour textures are compared with the
// numpy models (trn_tex_e2e_model.py) at 64 sample texels per chunk.
#include <gtest/gtest.h>

#include <cmath>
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
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Terrain/TrnBlend.h"
#include "Engine/Terrain/TrnCodec.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnLight.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Engine/Terrain/TrnTexTask.h"
#include "Engine/Terrain/Tests/TrnCommand.h"

namespace {

namespace fs = std::filesystem;
using trntest::Bytes;

using trntest::RunCommand;

// A path that can't be opened gives an empty vector, not an error: the stream has nothing to read,
// so the begin iterator already equals the end.
Bytes ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any existing file. The temporary stream closes at the end of the statement, so the
// bytes are on file before a later python3 run opens them.
void Write(const fs::path& p, const void* data, size_t size)
{
    std::ofstream(p, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

// side is the width and height of levels[0], and count the number of levels. ASSERT_TRUE returns
// from this helper only: the failure is recorded, but the calling test runs on.
void SaveDds(const fs::path& p, uint8_t* const* levels, ImgFormat format, uint32_t side, uint32_t count)
{
    TArray<uint8_t> dds;
    const ImgSize size{side, side};
    ASSERT_TRUE(ImgDdsSave(levels, nullptr, format, &size, count, &dds));
    Write(p, dds.Data(), dds.count);
    dds.Free();
}

// The folder is the interface to the model script: layer0.dds and layer1.dds at the top, then per
// chunk level.txt, light.dds, colour.dds, light_input.bin and cells.txt. A change to one of these
// names or layouts has to be made in the script too.
TEST(TrnTexE2E, EveryChunkAtEveryLevelMatchesTheModels)
{
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("kv-trntex-e2e-" + std::to_string(random()));
    fs::create_directories(dir);
    const std::string made = RunCommand(std::string("/usr/bin/python3 '") + KV_SOURCE_DIR +
                                        "/Tools/TerrainTexture.py' make '" + dir.string() + "'");
    ASSERT_EQ(made.find("FAILED"), std::string::npos) << made;

    // The archive with the two stored layers.
    HArchive archive = ArchiveOpen((dir / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr,
                                   nullptr);
    ASSERT_NE(archive, nullptr);
    // The FileOpenInArchive calls below pass nullptr as their archive and rely on this default.
    ArchiveSetDefault(archive);
    const char* stored[2] = {"layer_a.dds", "layer_b.dds"};
    TrnTexLayer* layers[2] = {};
    for (uint32_t k = 0; k < 2; ++k) {
        const Bytes bytes = ReadFile(dir / stored[k]);
        HFile put = FileOpenInArchive(nullptr, 0x200 + k, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(put, nullptr);
        FileWrite(put, bytes.data(), uint32_t(bytes.size()));
        HandleClose(put);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(0x200 + k, name);
        HFile file = FileOpenInArchive(nullptr, 0x200 + k, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
        // Opened for writing and passed as writable, so the bloated form can go back into the
        // archive under the same id.
        layers[k] = TrnTexFileCreate(name, file, true);
        HandleCloseSafe(file);
        ASSERT_NE(layers[k]->full, nullptr);
        // The four levels have sides 128, 64, 32 and 16. The model gets the very tiles the engine
        // blends from.
        SaveDds(dir / ("layer" + std::to_string(k) + ".dds"), layers[k]->variant, IMG_FORMAT_DXT3, 128, 4);
    }

    // 12288 over 4 chunks is 3072 a side, or 96 for each of a chunk's 32 cells.
    const float rect[4] = {0.0f, 0.0f, 12288.0f, 12288.0f};
    ITerrain* t = TrnCreateEmpty(rect, 0);
    ASSERT_EQ(t->chunksAcross, 4u);
    uint8_t priority[256] = {0, 1};
    // The terrain keeps pointers to these local arrays, so layers and priority must outlive it.
    t->tex.layerObjects = layers;
    t->tex.layerObjectCount = 2;
    t->tex.priority = priority;
    // 0x2104 is red 4, green 8, blue 4 in 565: a dark grey.
    TrnTexSetShadowColour565(t, 0x2104);
    // Rolling ground, layer 1 on the higher parts, a few map values.
    for (uint32_t y = 0; y <= 128; ++y) {
        for (uint32_t x = 0; x <= 128; ++x) {
            // Layer 1 goes where h is below -80. At y = 0, x = 10 gives about 299 and layer 0; x =
            // 30 gives about -293 and layer 1.
            const float h = 300.0f * std::sin(float(x) * 0.15f) * std::cos(float(y) * 0.11f);
            *TrnGridAt(&t->maps.heights, x, y) = h;
            *TrnGridAt(&t->maps.surfaceIndex, x, y) = h < -80.0f ? 1 : 0;
        }
    }
    const uint32_t all[4] = {0, 0, 129, 129};
    // Has to follow the height loop, as intensities come from the heights. 129 is one past the
    // last vertex, 128.
    TrnIntensityUpdate(t, all);
    // The fixed seed gives the same map values, discs and masks on every run.
    std::mt19937 rng(21);
    for (uint32_t i = 0; i < 64; ++i)
        t->maps.cellMap[rng() % t->maps.cellMap.count] = uint8_t(rng());
    // Shadow grids of scattered discs and a few masked cells per chunk.
    std::vector<Bytes> samples(16, Bytes(272 * 272, 0)), masks(16, Bytes(1024, 0));
    for (uint32_t k = 0; k < 16; ++k) {
        Bytes packed(TRN_SHADOW_GRID_BYTES, 0);
        for (uint32_t disc = 0; disc < 25; ++disc) {
            const int cx = int(rng() % 272), cy = int(rng() % 272), r = 3 + int(rng() % 8);
            for (int y = std::max(0, cy - r); y < std::min(272, cy + r); ++y)
                for (int x = std::max(0, cx - r); x < std::min(272, cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) {
                        // The same sample is kept twice: a byte for the model and an MSB-first bit
                        // for the encoder, 34 bytes a row. x = 10, y = 2 sets samples[554] and, in
                        // packed[69], the bit 0x20.
                        samples[k][size_t(y) * 272 + size_t(x)] = 1;
                        packed[size_t(y) * 34 + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
                    }
        }
        // Read before encoding, because the encoder appends to coded; afterwards count would be
        // the end of this chunk's rows, not their start.
        const uint32_t offset = t->maps.shadows.coded.count;
        const uint32_t length = TrnShadowEncodeRows(packed.data(), 272, 34, 272, &t->maps.shadows.coded);
        t->maps.shadows.entries[k] = TrnShadowEntry{length, offset};
        for (uint32_t m = 0; m < 3; ++m) {
            const uint32_t cell = rng() % 1024;
            masks[k][cell] = 1;
            // 32 x 32 cells take 128 bytes a chunk. Cell 10 of chunk 2 is bit 0x20 of byte 257.
            t->maps.shadows.masks[k * 128 + cell / 8] |= uint8_t(0x80 >> (cell % 8));
        }
    }

    const uint32_t rowBytes = t->maps.cellsW / 4;
    for (uint32_t k = 0; k < 16; ++k) {
        // Each row of four chunks meets all four levels; chunk 6 (cx 2, cy 1) gets level 3.
        const uint32_t cx = k % 4, cy = k / 4, level = (cx + cy) % 4;
        TrnChunkRec* chunk = TrnChunkAcquire(&t->chunks, cx, cy);
        TrnChunkSetPosition(chunk, cx, cy, t->rect);
        chunk->textureLevel = int32_t(level);
        TrnTaskRec task{};
        task.cx = cx;
        task.cy = cy;
        task.step = 1;
        uint32_t calls = 0;
        // Step 5 means state 4 is done. Each call gets a fresh budget, and the cap of 100 turns a
        // task that never finishes into a failure instead of a hang.
        while (task.step != 5 && calls < 100) {
            int64_t budget = 1000;
            ASSERT_TRUE(TrnTexStep(t, chunk, &task, &budget));
            ++calls;
        }
        ASSERT_EQ(task.step, 5u);
        const fs::path c = dir / ("chunk" + std::to_string(k));
        fs::create_directories(c);
        std::ofstream(c / "level.txt") << level;
        // Sides halve with each level: at level 3 the light texture is 32 and the colour texture
        // 128.
        SaveDds(c / "light.dds", t->tex.pendingLight, IMG_FORMAT_DXT5, 256 >> level, 1);
        SaveDds(c / "colour.dds", t->tex.pendingColour, IMG_FORMAT_DXT1, 1024 >> level, 1);
        Bytes input;
        // 33 vertices bound 32 cells, so neighbouring chunks share their edge values. The file is
        // 1089 intensity bytes, 73984 shadow samples and 1024 mask bytes, in that order.
        for (uint32_t y = 0; y < 33; ++y)
            for (uint32_t x = 0; x < 33; ++x)
                input.push_back(TrnGridGet(&t->maps.intensity, cx * 32 + x, cy * 32 + y));
        input.insert(input.end(), samples[k].begin(), samples[k].end());
        input.insert(input.end(), masks[k].begin(), masks[k].end());
        Write(c / "light_input.bin", input.data(), input.size());
        // The cells as the blend model reads them.
        RandomGen gen;
        // One generator serves the whole chunk, so the row by row order of the cells below is part
        // of the expected result.
        TrnBlendSeedChunk(&gen, cx, cy);
        std::ostringstream text;
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 32; ++x) {
                const uint32_t vx = cx * 32 + x, vy = cy * 32 + y;
                // Four cells share a byte, lowest bits first, unlike the shadow bits: vx = 6 reads
                // byte 1 of its row, shifted by 4. The shift binds tighter than the mask.
                const uint32_t twoBit = t->maps.cellMap[vy * rowBytes + vx / 4] >> (2 * (vx % 4)) & 3;
                const uint32_t v = TrnBlendBaseVariant(&gen, twoBit);
                const uint8_t corner[4] = {TrnGridGet(&t->maps.surfaceIndex, vx, vy),
                                           TrnGridGet(&t->maps.surfaceIndex, vx + 1, vy),
                                           TrnGridGet(&t->maps.surfaceIndex, vx, vy + 1),
                                           TrnGridGet(&t->maps.surfaceIndex, vx + 1, vy + 1)};
                // These are surface indices; with this priority table, 0 and 1 are also their own
                // priorities.
                const uint32_t p[4] = {corner[0], corner[1], corner[2], corner[3]};
                const uint8_t order = TrnBlendOrderCode(p);
                uint32_t groups[2][2];
                const uint32_t n = TrnBlendGroups(corner, order, priority, groups);
                // A line holds the variant, the base layer (the corner named by the low two bits
                // of order), then a pair of numbers per group.
                text << v << ' ' << uint32_t(corner[order & 3]);
                for (uint32_t g = 0; g < n; ++g)
                    text << ' ' << groups[g][0] << ' ' << groups[g][1];
                text << '\n';
            }
        }
        std::ofstream(c / "cells.txt") << text.str();
        // The chunk takes its light texture; the lookup finds it.
        int64_t budget = 0;
        ASSERT_TRUE(TrnTexTakeLight(t, chunk, &budget));
        // 9 is no valid level, so a lookup that leaves found unset fails the check below.
        uint32_t found = 9;
        HGrTexture texture = TrnTexGetChunkLightTexture(t, cx * 32 + 5, cy * 32 + 7, &found);
        EXPECT_NE(texture, nullptr);
        EXPECT_EQ(found, level);
        HandleCloseSafe(texture);
    }

    const std::string report = RunCommand(std::string("/usr/bin/python3 '") + KV_SOURCE_DIR +
                                          "/Engine/Terrain/Tests/trn_tex_e2e_model.py' '" + dir.string() + "'");
    ASSERT_EQ(report.find("FAILED"), std::string::npos) << report;
    std::istringstream lines(report);
    uint32_t k = 0, count = 0;
    double lightSteps = 0.0, colourMean = 0.0;
    // Reading stops at the first line that isn't three numbers; the count check then catches a
    // report that is short of 16 chunks.
    while (lines >> k >> lightSteps >> colourMean) {
        ++count;
        EXPECT_LE(lightSteps, 1.0) << report;   // within one alpha step of its block
        EXPECT_LT(colourMean, 6.0) << report;   // DXT1 at 64 sample texels
    }
    EXPECT_EQ(count, 16u) << report;

    // The terrain goes first because it points at the layers, and the default archive is unset
    // before its handle is closed.
    TrnDestroy(t);
    for (TrnTexLayer* layer : layers)
        TrnTexFileDestroy(layer);
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
