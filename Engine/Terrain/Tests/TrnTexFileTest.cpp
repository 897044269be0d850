// Terrain texture layers: bloating stored layers made by Tools/TerrainTexture.py
// (pictures compressed by nvcompress), the bloated form checked by the same
// tool's checker (Pillow and numpy decodes), loading through an archive with
// its write-back, and the white fallback layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Engine/Terrain/Tests/TrnCommand.h"

namespace {

namespace fs = std::filesystem;
using trntest::Bytes;
using trntest::LogCapture;

Bytes ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const void* data, size_t size)
{
    std::ofstream(p, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

using trntest::RunCommand;

std::string Tool(const std::string& args)
{
    return RunCommand(std::string("/usr/bin/python3 '") + KV_SOURCE_DIR + "/Tools/TerrainTexture.py' " + args);
}

// A number of the checker's one-line JSON output.
double JsonNumber(const std::string& json, const std::string& key)
{
    const size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return -1.0;
    return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

class TrnTexFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::random_device random;
        Dir() = fs::temp_directory_path() / ("kv-trntex-" + std::to_string(random()));
        fs::create_directories(Dir());
        Made() = Tool("make '" + Dir().string() + "'");
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(Dir(), ignored);
    }
    static fs::path& Dir()
    {
        static fs::path dir;
        return dir;
    }
    static std::string& Made()
    {
        static std::string made;
        return made;
    }
    static Bytes Stored(const std::string& name) { return ReadFile(Dir() / (name + ".dds")); }
    static Bytes Bloat(const Bytes& stored)
    {
        TArray<uint8_t> out;
        Bytes result;
        if (TrnTexFileBloat(uint32_t(stored.size()), stored.data(), &out))
            result.assign(out.Data(), out.Data() + out.count);
        out.Free();
        return result;
    }
    void SetUp() override { ASSERT_EQ(Made().find("FAILED"), std::string::npos) << Made(); }
};

TEST_F(TrnTexFileTest, BloatedFormHoldsTheTexturesVariantTilesAndAverage)
{
    const Bytes stored = Stored("layer_a");
    const Bytes bloated = Bloat(stored);
    ASSERT_FALSE(bloated.empty());
    const fs::path path = Dir() / "layer_a.bloated";
    WriteFile(path, bloated.data(), bloated.size());
    // The leading image: an ATTX texture of 256 x 256 DXT3 with all 9 levels.
    const uint32_t offset = trntest::U32(bloated, bloated.size() - 12);
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size{0, 0};
    uint32_t levels = 0;
    ASSERT_TRUE(ImgAtexGetInfo(bloated.data(), offset, &format, &size, &levels));
    EXPECT_EQ(format, IMG_FORMAT_DXT3);
    EXPECT_EQ(size.width, 256u);
    EXPECT_EQ(size.height, 256u);
    EXPECT_EQ(levels, 9u);

    const std::string report = Tool("check '" + path.string() + "' '" + (Dir() / "layer_a.dds").string() + "'");
    ASSERT_EQ(report.find("FAILED"), std::string::npos) << report;
    EXPECT_EQ(JsonNumber(report, "offset"), double(offset));
    EXPECT_EQ(JsonNumber(report, "levels"), 4.0);
    // Our block decoder agrees with Pillow's (which rounds the two mixed
    // palette entries down where the format rounds them to nearest).
    EXPECT_GE(JsonNumber(report, "pillow_max_diff"), 0.0) << report;
    EXPECT_LE(JsonNumber(report, "pillow_max_diff"), 1.0) << report;
    // R quadrants are PIL's rotate(180) of the O quadrants, exactly at level 0
    // (block rotation), within the mip filters' rounding below.
    EXPECT_EQ(JsonNumber(report, "rotation_max_diff"), 0.0) << report;
    EXPECT_LT(JsonNumber(report, "lower_rotation_mean_diff"), 6.0) << report;
    // Two-piece tiles: the second piece drawn over the first by its alpha.
    // Mean absolute differences in 8-bit units: a wrong piece or quadrant
    // differs by tens.
    EXPECT_LT(JsonNumber(report, "blend_mean_diff"), 8.0) << report;
    // O is the 64 x 64 level of the stored picture (4 x 4 box within DXT rounding).
    EXPECT_GE(JsonNumber(report, "quadrant_mean_diff"), 0.0) << report;
    EXPECT_LT(JsonNumber(report, "quadrant_mean_diff"), 10.0) << report;
}

TEST_F(TrnTexFileTest, VariantImageReadsAsFourLevelDxt3InNvddsinfo)
{
    const Bytes bloated = Bloat(Stored("layer_b"));
    ASSERT_FALSE(bloated.empty());
    // Chunk 1 follows the chunk-file header (5 bytes) and its chunk head (8 bytes).
    const uint32_t offset = trntest::U32(bloated, bloated.size() - 12);
    ASSERT_EQ(trntest::U32(bloated, offset + 5), 1u);
    const uint32_t ddsBytes = trntest::U32(bloated, offset + 9);
    const fs::path dds = Dir() / "variant_b.dds";
    WriteFile(dds, bloated.data() + offset + 13, ddsBytes);
    const std::string info = RunCommand("nvddsinfo '" + dds.string() + "'");
    EXPECT_NE(info.find("Height: 128"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 128"), std::string::npos) << info;
    EXPECT_NE(info.find("Mipmap count: 4"), std::string::npos) << info;
    EXPECT_NE(info.find("FourCC: 'DXT3'"), std::string::npos) << info;
}

TEST_F(TrnTexFileTest, PureRedLayerAveragesToF800)
{
    const Bytes bloated = Bloat(Stored("red"));
    ASSERT_FALSE(bloated.empty());
    const fs::path path = Dir() / "red.bloated";
    WriteFile(path, bloated.data(), bloated.size());
    const std::string report = Tool("check '" + path.string() + "'");
    EXPECT_EQ(JsonNumber(report, "average"), double(0xf800)) << report;
}

TEST_F(TrnTexFileTest, AverageColourTakesThePaletteEntryOfTheFirstPixel)
{
    // Colours 0xf800 (red) and 0x001f (blue); palette entries by the first
    // pixel's index: 0 red, 1 blue, 2 (2 red + blue + 1) / 3, 3 (red + 2 blue + 1) / 3.
    struct Case {
        uint8_t index;
        uint16_t average;
    };
    // Entry 2: r = 170, b = 85 -> r5 = (170 - 5 + 4) / 8 = 21, b5 = (85 - 2 + 4) / 8 = 10.
    // Entry 3: r = 85, b = 170 -> r5 = 10, b5 = 21.
    const Case cases[] = {{0, 0xf800}, {1, 0x001f}, {2, uint16_t(21 << 11 | 10)}, {3, uint16_t(10 << 11 | 21)}};
    for (const Case& c : cases) {
        uint8_t block[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0xf8, 0x1f, 0x00, c.index, 0, 0, 0};
        EXPECT_EQ(TrnTexAverageColour(block), c.average) << int(c.index);
    }
}

TEST_F(TrnTexFileTest, StoredImagesThatAreNot256Dxt3DoNotBloat)
{
    LogCapture log;
    EXPECT_TRUE(Bloat(Stored("big")).empty());
    const Bytes png = ReadFile(Dir() / "red.png");
    EXPECT_TRUE(Bloat(png).empty());
    const Bytes junk(100, 0x5a);
    EXPECT_TRUE(Bloat(junk).empty());
}

// Layers loaded through an archive of the test's own.
class TrnTexFileArchiveTest : public TrnTexFileTest {
protected:
    static constexpr uint32_t kId = 0x1234;
    void SetUp() override
    {
        TrnTexFileTest::SetUp();
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("kv-trntex-arc-" + std::to_string(random()));
        fs::create_directories(dir_);
        uint32_t error = 0;
        archive_ = ArchiveOpen((dir_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                               nullptr);
        ASSERT_NE(archive_, nullptr);
        ArchiveSetDefault(archive_);
        FileIdName(kId, name_);
    }
    void TearDown() override
    {
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    void Put(const Bytes& bytes)
    {
        HFile file = FileOpenInArchive(nullptr, kId, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }
    Bytes Get()
    {
        HFile file = FileOpenInArchive(nullptr, kId, 0, FILE_OPEN_READ, nullptr);
        Bytes out;
        if (!file)
            return out;
        uint32_t size = 0;
        if (const void* data = FileLoad(file, &size)) {
            out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            FileUnload(file, data);
        }
        HandleClose(file);
        return out;
    }
    // A layer created from the archive file, opened for reading and writing
    // (writable) or for reading only.
    TrnTexLayer* Create(bool writable)
    {
        HFile file = FileOpenInArchive(nullptr, kId, 0, writable ? FILE_OPEN_READ | FILE_OPEN_WRITE : FILE_OPEN_READ,
                                       nullptr);
        TrnTexLayer* layer = TrnTexFileCreate(name_, file, writable);
        HandleCloseSafe(file);
        return layer;
    }
    fs::path dir_;
    HArchive archive_ = nullptr;
    char16_t name_[FILE_ID_NAME_CHARS] = {};
};

TEST_F(TrnTexFileArchiveTest, StoredLayerIsBloatedOnceAndWrittenBack)
{
    const Bytes stored = Stored("layer_a");
    Put(stored);
    {
        LogCapture log;
        TrnTexLayer* layer = Create(true);
        EXPECT_TRUE(log.Has("Bloating terrain texture: '0x001234'"));
        EXPECT_FALSE(log.Has("failed to load"));
        ASSERT_NE(layer->full, nullptr);
        EXPECT_NE(layer->average, 0xffff);
        TrnTexFileDestroy(layer);
    }
    // The archive now holds the bloated form, byte for byte what the bloat gives.
    EXPECT_EQ(Get(), Bloat(stored));
    {
        LogCapture log;
        TrnTexLayer* layer = Create(true);
        EXPECT_FALSE(log.Has("Bloating terrain texture"));
        EXPECT_FALSE(log.Has("failed to load"));
        const Bytes bloated = Get();
        uint16_t average = 0;
        std::memcpy(&average, bloated.data() + bloated.size() - 14, 2);
        EXPECT_EQ(layer->average, average);
        TrnTexFileDestroy(layer);
    }
}

TEST_F(TrnTexFileArchiveTest, UnwritableFileLoadsFromMemoryWithoutLooping)
{
    const Bytes stored = Stored("layer_b");
    Put(stored);
    LogCapture log;
    TrnTexLayer* layer = Create(false);
    EXPECT_TRUE(log.Has("Bloating terrain texture: '0x001234'"));
    EXPECT_TRUE(log.Has("not written back"));
    EXPECT_FALSE(log.Has("failed to load"));
    EXPECT_NE(layer->full, nullptr);
    EXPECT_EQ(log.Count(), 2u);
    // The archive keeps the stored file.
    EXPECT_EQ(Get(), stored);
    TrnTexFileDestroy(layer);
}

TEST_F(TrnTexFileArchiveTest, TrailerWithNonZeroSecondWordIsNotBloated)
{
    Bytes bloated = Bloat(Stored("layer_a"));
    ASSERT_FALSE(bloated.empty());
    bloated[bloated.size() - 8] = 1;   // {A, 1, "XTTA"}
    Put(bloated);
    LogCapture log;
    TrnTexLayer* layer = Create(false);
    // Taken as a stored file: bloated again (its leading ATTX image decodes).
    EXPECT_TRUE(log.Has("Bloating terrain texture"));
    TrnTexFileDestroy(layer);
}

TEST_F(TrnTexFileArchiveTest, LargeTextureGivesTheWhiteLayerWithTheLogLine)
{
    Put(Stored("big"));
    LogCapture log;
    TrnTexLayer* layer = Create(true);
    EXPECT_TRUE(log.Has("Terrain texture '0x001234' failed to load.Solid texture substituted."));
    EXPECT_EQ(layer->average, 0xffff);
    TrnTexFileDestroy(layer);
}

TEST_F(TrnTexFileArchiveTest, BloatedFilesThatDoNotFitGiveTheWhiteLayer)
{
    const Bytes good = Bloat(Stored("layer_a"));
    ASSERT_FALSE(good.empty());
    const uint32_t offset = trntest::U32(good, good.size() - 12);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    Bytes b = good;
    b[good.size() - 12] = 0xff;   // offset beyond the file
    b[good.size() - 11] = 0xff;
    b[good.size() - 10] = 0xff;
    cases.push_back({"offset outside", b});
    b = good;
    b[offset + 4] = 3;   // chunk file of another kind
    cases.push_back({"chunk file kind", b});
    b = good;
    // The variant DDS says 64 pixels high (its header height at byte 12).
    b[offset + 13 + 12] = 64;
    cases.push_back({"variant size", b});
    b = good;
    b[7] = '1';   // the leading image is a DXT1 texture
    cases.push_back({"leading image", b});
    b = good;
    b.insert(b.end() - 12, 0);   // chunk 2 of 3 bytes
    b[b.size() - 12 - 3 - 4] = 3;
    cases.push_back({"average size", b});
    for (const Case& c : cases) {
        Put(c.bytes);
        LogCapture log;
        TrnTexLayer* layer = Create(false);
        EXPECT_TRUE(log.Has("failed to load.Solid texture substituted.")) << c.what;
        EXPECT_EQ(layer->average, 0xffff) << c.what;
        TrnTexFileDestroy(layer);
    }
}

TEST_F(TrnTexFileTest, PlainPathsAreNeverWrittenBack)
{
    const Bytes stored = Stored("layer_a");
    const fs::path path = Dir() / "plain.dds";
    WriteFile(path, stored.data(), stored.size());
    HFile file = FileOpen(path.u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    LogCapture log;
    TrnTexLayer* layer = TrnTexFileCreate(path.u16string().c_str(), file, true);
    HandleClose(file);
    EXPECT_TRUE(log.Has("not written back"));
    EXPECT_NE(layer->full, nullptr);
    EXPECT_EQ(ReadFile(path), stored);
    TrnTexFileDestroy(layer);
}

TEST_F(TrnTexFileTest, WhiteLayerIsOpaqueWhite)
{
    TrnTexLayer* white = TrnTexFileCreateWhite();
    EXPECT_EQ(white->average, 0xffff);
    // Both images decoded by Pillow through DDS files.
    TArray<uint8_t> dds;
    const ImgSize full{256, 256}, variant{128, 128};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ImgDdsSave(i == 0 ? white->full : white->variant, nullptr, IMG_FORMAT_DXT3,
                               i == 0 ? &full : &variant, 1, &dds));
        const fs::path p = Dir() / ("white" + std::to_string(i) + ".dds");
        WriteFile(p, dds.Data(), dds.count);
        const std::string out = RunCommand("/usr/bin/python3 -c \"from PIL import Image; import numpy as np; "
                                    "a = np.asarray(Image.open('" +
                                    p.string() + "').convert('RGBA')); print(int(a.min()), a.shape[0])\"");
        EXPECT_EQ(out, i == 0 ? "255 256\n" : "255 128\n");
        ArrayShrinkCount(&dds, 0);
    }
    dds.Free();
    // The white layer has all levels.
    uint8_t block[16];
    std::memcpy(block, white->full[8], 16);
    EXPECT_EQ(block[0], 0xff);
    EXPECT_EQ(block[8], 0xff);
    EXPECT_EQ(block[9], 0xff);
    TrnTexFileDestroy(white);
}

TEST_F(TrnTexFileTest, FindIgnoresCaseAndDestroyUnlinks)
{
    TrnTexLayerSet set;
    TrnTexLayer* a = TrnTexFileCreateWhite();
    TrnTexFileAdd(&set, a);
    TrnTexLayer* b = TrnTexFileCreate(u"Grass", nullptr, false);
    TrnTexFileAdd(&set, b);
    EXPECT_EQ(TrnTexFileFind(&set, u"solidwhite"), a);
    EXPECT_EQ(TrnTexFileFind(&set, u"GRASS"), b);
    EXPECT_EQ(TrnTexFileFind(&set, u"Gras"), nullptr);
    TrnTexFileDestroy(a);
    EXPECT_EQ(TrnTexFileFind(&set, u"SolidWhite"), nullptr);
    EXPECT_EQ(TrnTexFileFind(&set, u"grass"), b);
    TrnTexFileDestroy(b);
    EXPECT_EQ(set.layers.count, 0u);
    set.layers.Free();
}

TEST_F(TrnTexFileTest, VariantBlockOrderRunsTileByTile)
{
    // Level 0: tile 5 (row 1, column 1) starts at block 5 x 64; its block
    // (2, 3) is 5 x 64 + 3 x 8 + 2.
    EXPECT_EQ(TrnTexVariantBlockIndex(0, 8 + 2, 8 + 3), 5u * 64 + 3 * 8 + 2);
    EXPECT_EQ(TrnTexVariantBlockIndex(1, 15, 15), 15u * 16 + 15);
    EXPECT_EQ(TrnTexVariantBlockIndex(3, 3, 2), 11u);
}

}  // namespace
