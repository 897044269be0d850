// The texturing record and the chunk materials on the real graphics engine
// with its recording back end (Engine/Gr/Tests/DdiRecorder.h): the layer
// list from the map's names (white layers, shared names, archive layers and
// plain paths), the atlas texture, the display-mode and light setters with
// the tasks they queue, the layer-order codes, the material state's costs,
// the material choice with scripted capability words and probe answers, and
// the shader constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Base/platform/ExeFileInternal.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Tests/DdiRecorder.h"
#include "Engine/Terrain/Tests/TrnCommand.h"
#include "Engine/Terrain/Tests/TrnDrawKit.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Terrain/Tests/TrnUpdateTestKit.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnMat.h"
#include "Engine/Terrain/TrnMatData.h"
#include "Engine/Terrain/TrnTexDebug.h"
#include "Engine/Terrain/TrnTexTask.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Host/HostFile.h"

namespace {

namespace fs = std::filesystem;
using trntest::Bytes;
using trntest::LogCapture;

// The four capability bits the material tests work with. Tests take single bits away to reach the
// lower tiers: without TRN_MAT_CAP_MATERIALS the built-in definitions are used, without
// TRN_MAT_CAP_PROGRAMS the four-stage material, and without TRN_MAT_CAP_VERTEX the shiny variant
// falls back to the plain look.
constexpr uint32_t kAllCaps = TRN_MAT_CAP_MATERIALS | TRN_MAT_CAP_PIXEL | TRN_MAT_CAP_PROGRAMS | TRN_MAT_CAP_VERTEX;

// Reads through stream buffer iterators in binary mode, so no byte is translated or skipped. A
// file that cannot be opened gives an empty result and no error, so a wrong path shows up only in
// a later comparison.
Bytes MatReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names laid end to end, each NUL-terminated.
std::u16string MatNames(const std::vector<std::u16string>& names)
{
    std::u16string out;
    for (const std::u16string& n : names) {
        out += n;
        // Appending a string copies its characters but not its terminator, so the NUL is added by
        // hand. {"ab", "c"} gives the five characters a, b, NUL, c, NUL; the caller passes the
        // number of names separately.
        out.push_back(u'\0');
    }
    return out;
}

// What the back end reports about one texture. The fields start at zero, so a query that writes
// nothing cannot leave random values to compare.
struct TexInfo {
    ImgSize size{};
    uint32_t levels = 0, flags = 0;
    ImgFormat format{};
};

// Goes from the handle to the texture reference and on to the back end's id, then asks the DDI.
// The tests thus see the size, level count and format the texture was created with, not what the
// terrain code believes.
TexInfo MatTexInfo(HGrTexture texture)
{
    TexInfo info;
    const uint32_t id = GrTextureRefGetId(GrTextureGetRef(texture));
    DdiTextureGetInfo(id, &info.size, &info.levels, &info.flags);
    uint32_t bits = 0;
    DdiTextureGetFormat(id, 0, &info.format, &bits);
    return info;
}

// A device of the recording back end whose capability word the test sets,
// and a terrain of 2 x 2 chunks made while it exists.
class TrnTexMatTest : public ::testing::Test {
protected:
    // Runs once per suite, before its first test. The Python tool fills the directory with the
    // layer files the tests copy or store (layer_a.dds, layer_b.dds). TrnTexShinyTest inherits
    // this, so its suite makes and removes a directory of its own through the same static s_dir.
    static void SetUpTestSuite()
    {
        std::random_device random;
        // The random number in the name keeps test processes that run at the same time out of each
        // other's directory.
        s_dir = fs::temp_directory_path() / ("kv-trntexmat-" + std::to_string(random()));
        fs::create_directories(s_dir);
        // The paths stand in single quotes because the command is a shell line. Success is judged
        // by the tool's output: the word FAILED anywhere in it stops the suite and prints the
        // whole output.
        const std::string made = trntest::RunCommand(std::string("/usr/bin/python3 '") + KV_SOURCE_DIR +
                                                     "/Tools/TerrainTexture.py' make '" + s_dir.string() + "'");
        ASSERT_EQ(made.find("FAILED"), std::string::npos) << made;
    }
    static void TearDownTestSuite()
    {
        // The error_code overload of remove_all reports a failure through its argument instead of
        // throwing, so a file that cannot be deleted does not turn into a test error.
        std::error_code ignored;
        fs::remove_all(s_dir, ignored);
    }
    void SetUp() override
    {
        // The recorder is cleared before the device exists, so records and scripted answers of an
        // earlier test do not count in Probes() or decide a material here.
        ddirec::Reset();
        device_ = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        // Every test starts with all capabilities; one that needs fewer calls SetCaps() again
        // before it asks for a material.
        SetCaps(kAllCaps);
    }
    // Takes things down in the reverse order of their use: the terrain first, since it refers to
    // textures, then the fixture's textures, then the device. Members a test never filled are
    // still null here, which the test of t_ and HandleCloseSafe allow for.
    void TearDown() override
    {
        if (t_)
            TrnDestroy(t_);
        HandleCloseSafe(light_);
        HandleCloseSafe(colour_);
        HandleCloseSafe(device_);
        if (archive_) {
            // The default archive is unset before its handle is closed, so the default does not
            // name a closed archive in between.
            ArchiveSetDefault(nullptr);
            HandleCloseSafe(archive_);
        }
    }
    void SetCaps(uint32_t caps)
    {
        // The capability word is one state of the currently selected state set. An index of
        // GR_STATE_SETS or more is no valid set, so set 0 is selected first and the write below
        // has somewhere to go.
        if (GrDeviceGetStateSet(device_) >= GR_STATE_SETS)
            GrDeviceSelectStateSet(device_, 0);
        GrDeviceSetState(device_, GrDeviceGetStateSet(device_), GR_STATE_CAPS, caps);
    }
    // Makes the terrain and stores it in t_, which TearDown() destroys. The pointer is simply
    // overwritten, so a test that wants a second terrain must destroy the first one before calling
    // this again.
    ITerrain* Terrain()
    {
        // A chunk is 3072 units wide, so 6144 x 6144 units make 2 x 2 chunks.
        const float rect[4] = {0.0f, 0.0f, 6144.0f, 6144.0f};
        t_ = TrnCreateEmpty(rect, 0);
        TrnTexSetDetail(&t_->tex, 2);
        return t_;
    }
    // Probes offered to the device so far.
    static size_t Probes() { return ddirec::RecordsOf(DDI_OP_PREPARE_MATERIAL).size(); }
    // A chunk record of the terrain's first chunk, blended or baked.
    TrnChunkRec Chunk(bool blended, int32_t level = 0)
    {
        // The record is a value of the test's own and not an entry of the terrain's chunk table.
        // It starts zeroed, so it holds no material or texture until the code under test puts one
        // there.
        TrnChunkRec rec{};
        rec.flags = TRN_CHUNK_BUILT | (blended ? uint32_t(TRN_CHUNK_CELLS) : 0u);
        rec.textureLevel = level;
        // Heights are stored negated, so the largest stored value belongs to the lowest point. The
        // shiny tests compare the resulting elevation of 100 with shiny heights of 99, 100 and
        // 101.
        rec.largest = -100.0f;   // the lowest point at elevation 100
        return rec;
    }
    // Made at the first call and kept until TearDown(), so later calls in a test return the same
    // handle. That lets a test pass Light() to the material and afterwards compare the stage's
    // texture with Light().
    HGrTexture Light()
    {
        if (!light_) {
            const uint32_t grey = 0x80808080;
            light_ = GrBuildSolidTexture(&grey);
        }
        return light_;
    }
    // Made once and kept, as in Light(). Being a different handle from the light texture, it shows
    // whether a baked material has its colour and light stages the right way round.
    HGrTexture Colour()
    {
        if (!colour_) {
            const uint32_t green = 0xff00ff00;
            colour_ = GrBuildSolidTexture(&green);
        }
        return colour_;
    }
    // An archive of the test's own, the default one while the test runs.
    void OpenArchive()
    {
        // A new random directory for each call, so a test starts with an empty archive whatever
        // earlier tests wrote. The path is kept in a member because ReopenArchive() must find the
        // same file again.
        archiveDir_ = s_dir / ("arc-" + std::to_string(std::random_device()()));
        fs::create_directories(archiveDir_);
        archive_ = ArchiveOpen((archiveDir_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                               nullptr, nullptr);
        ASSERT_NE(archive_, nullptr);
        ArchiveSetDefault(archive_);
    }
    // Closes the archive, waits until the file layer has run its queued
    // writes and closed it (it finishes a close in the background), and opens
    // it again: nothing written earlier is still in flight afterwards.
    void ReopenArchive()
    {
        // Unset before the close, as in TearDown(), and set again only once the new handle has
        // been checked.
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        // The close is finished on another thread, so this gives up its time slice until the file
        // table is empty. The loop has no time limit: it ends only when the file layer has let go
        // of its files.
        while (!ExeFileTableEmpty())
            std::this_thread::yield();
        archive_ = ArchiveOpen((archiveDir_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                               nullptr, nullptr);
        ASSERT_NE(archive_, nullptr);
        ArchiveSetDefault(archive_);
    }
    // Stores bytes under a numeric id. The archive argument is null, which leaves the choice to
    // the default archive, so OpenArchive() has to come first.
    void Put(uint32_t id, const Bytes& bytes)
    {
        HFile file = FileOpenInArchive(nullptr, id, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }
    // Reads a stored file back from the default archive. An id that cannot be opened or loaded
    // gives an empty result, which is why callers check the size before they look at the end of
    // the data.
    Bytes Get(uint32_t id)
    {
        Bytes out;
        HFile file = FileOpenInArchive(nullptr, id, 0, FILE_OPEN_READ, nullptr);
        if (!file)
            return out;
        uint32_t size = 0;
        if (const void* data = FileLoad(file, &size)) {
            // The loaded block is given back by FileUnload, so the bytes are copied out before
            // that call.
            out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            FileUnload(file, data);
        }
        HandleClose(file);
        return out;
    }
    // Turns an id into the name form under which a map refers to an archive file. The tests build
    // their layer names with it, so they do not depend on how that form is spelled.
    static std::u16string IdName(uint32_t id)
    {
        char16_t name[FILE_ID_NAME_CHARS] = {};
        FileIdName(id, name);
        return std::u16string(name);
    }

    // Shared by all tests of the suite, not made anew for each. Files one test leaves here are
    // still present for the next, hence the separate file names and the overwrite option of the
    // copies.
    static inline fs::path s_dir;
    HGrDevice device_ = nullptr;
    ITerrain* t_ = nullptr;
    HGrTexture light_ = nullptr, colour_ = nullptr;
    HArchive archive_ = nullptr;
    fs::path archiveDir_;
};

// ---- Layers ------------------------------------------------------------------------------------

TEST_F(TrnTexMatTest, MapWithoutNamesTexturesEveryLayerIndexWithTheWhiteLayer)
{
    // TrnTexSetLayers is not called here: a newly created empty terrain must already have a
    // complete layer set and atlas.
    ITerrain* t = Terrain();
    ASSERT_EQ(t->tex.layerList.count, 1u);
    const TrnTexLayer* white = t->tex.layerList[0];
    EXPECT_EQ(StrCmpNW(white->name, u"SolidWhite"), 0);
    // A surface index is one byte, so all 256 values can occur in a map. Each must lead to a
    // layer, because a null entry would be followed when a chunk is textured.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(t->tex.layerObjects[i], white) << i;
    uint32_t count = 0;
    const uint16_t* colours = TrnTexGetLayerColours(t, &count);
    ASSERT_EQ(count, 1u);
    // 0xffff is white in RGB565, with 31, 63 and 31 at their maximum.
    EXPECT_EQ(colours[0], 0xffff);
    // One layer and the empty tile: two tiles side by side.
    ASSERT_NE(t->tex.atlasTexture, nullptr);
    // Tiles are 256 texels square: two side by side make 512 x 256, so the atlas need not be
    // square.
    const TexInfo info = MatTexInfo(t->tex.atlasTexture);
    EXPECT_EQ(info.size.width, 512u);
    EXPECT_EQ(info.size.height, 256u);
}

TEST_F(TrnTexMatTest, ThreeLayersGiveAnAtlasOfFourTilesInSixLevels)
{
    ITerrain* t = Terrain();
    // Three distinct names and the empty tile make four tiles, which fill a square of 2 x 2, or
    // 512 x 512 texels.
    const std::u16string names = MatNames({u"grass", u"rock", u"sand"});
    LogCapture log;
    TrnTexSetLayers(t, 3, names.c_str());
    ASSERT_NE(t->tex.atlasTexture, nullptr);
    const TexInfo info = MatTexInfo(t->tex.atlasTexture);
    EXPECT_EQ(info.size.width, 512u);
    EXPECT_EQ(info.size.height, 512u);
    // Six levels halve a 256-texel tile to 128, 64, 32, 16 and 8 texels, so the smallest level
    // still gives each tile 8 x 8 texels.
    EXPECT_EQ(info.levels, 6u);
    // Compared under the mask, so these bits must be set while others may be set as well.
    EXPECT_EQ(info.flags & 848u, 848u);
    EXPECT_EQ(info.format, IMG_FORMAT_DXT3);
    // Layers 1-3 in tiles (1, 0), (0, 1), (1, 1) after the empty tile.
    EXPECT_EQ(t->tex.layerList[0]->atlasU, 0.5f);
    // The offset is the tile's column or row divided by the two tiles of a side. Layer 1 sits in
    // tile 1, column 1 and row 0, which gives (0.5, 0); layer 3 sits in tile 3, column 1 and row
    // 1, which gives (0.5, 0.5).
    EXPECT_EQ(t->tex.layerList[0]->atlasV, 0.0f);
    EXPECT_EQ(t->tex.layerList[2]->atlasU, 0.5f);
    EXPECT_EQ(t->tex.layerList[2]->atlasV, 0.5f);
}

TEST_F(TrnTexMatTest, NamesDifferingInLetterCaseShareOneLayer)
{
    ITerrain* t = Terrain();
    const std::u16string names = MatNames({u"Grass", u"GRASS", u"rock"});
    LogCapture log;
    TrnTexSetLayers(t, 3, names.c_str());
    // The list has one entry per name, so an index from the map can be used directly, while the
    // layer set checked below holds one entry per distinct layer. Three names with one repeat give
    // 3 and 2.
    ASSERT_EQ(t->tex.layerList.count, 3u);
    EXPECT_EQ(t->tex.layerList[0], t->tex.layerList[1]);
    EXPECT_NE(t->tex.layerList[0], t->tex.layerList[2]);
    EXPECT_EQ(t->tex.layerSet.layers.count, 2u);
    uint32_t count = 0;
    // The colours follow the list and not the set: a shared layer's colour is repeated, so the
    // array can be indexed with the map's layer index.
    TrnTexGetLayerColours(t, &count);
    EXPECT_EQ(count, 3u);
    // Layer indices beyond the list take the first layer.
    EXPECT_EQ(t->tex.layerObjects[3], t->tex.layerList[0]);
    EXPECT_EQ(t->tex.layerObjects[255], t->tex.layerList[0]);
}

TEST_F(TrnTexMatTest, MoreThan63NamesAreCutWithALogLine)
{
    ITerrain* t = Terrain();
    std::vector<std::u16string> list;
    // Seventy names that all differ, so it is the limit that shortens the list and not the sharing
    // of equal names.
    for (uint32_t i = 0; i < 70; ++i) {
        const std::string n = "layer" + std::to_string(i);
        // The names are plain ASCII, so widening each char to a char16_t gives the correct UTF-16
        // text.
        list.emplace_back(n.begin(), n.end());
    }
    const std::u16string names = MatNames(list);
    LogCapture log;
    TrnTexSetLayers(t, 70, names.c_str());
    EXPECT_TRUE(log.Has("Terrain: 70 texture layers; only the first 63 are used"));
    // The limit leaves room for the empty tile: 63 layers and that tile make 64, the 8 x 8 grid
    // checked below.
    EXPECT_EQ(t->tex.layerList.count, 63u);
    uint32_t count = 0;
    TrnTexGetLayerColours(t, &count);
    EXPECT_EQ(count, 63u);
    // 64 tiles: 8 x 8 of 256 texels.
    EXPECT_EQ(MatTexInfo(t->tex.atlasTexture).size.width, 2048u);
    // Index 63 belongs to the first name that was cut. It falls back to the first layer like any
    // index beyond the list.
    EXPECT_EQ(t->tex.layerObjects[63], t->tex.layerList[0]);
}

TEST_F(TrnTexMatTest, PlainPathGetsTheWhiteLayerAndIsNeverOpened)
{
    // A stored layer that an open for writing would bloat and rewrite.
    const fs::path path = s_dir / "plain_layer.dds";
    // The file is a valid layer, so the refusal below can come only from the form of its name and
    // not from its contents.
    fs::copy_file(s_dir / "layer_a.dds", path, fs::copy_options::overwrite_existing);
    const Bytes before = MatReadFile(path);
    // The time is kept along with the bytes, since a rewrite with the same contents would show
    // only in the time.
    const auto stamp = fs::last_write_time(path);
    ITerrain* t = Terrain();
    const std::u16string names = MatNames({path.u16string()});
    LogCapture log;
    TrnTexSetLayers(t, 1, names.c_str());
    // The name is a real path, yet the outcome is the one for a missing texture: a log line and
    // the white substitute.
    EXPECT_TRUE(log.Has("Terrain texture '" + path.string() + "' failed to load.Solid texture substituted."));
    EXPECT_FALSE(log.Has("Bloating"));
    ASSERT_EQ(t->tex.layerList.count, 1u);
    EXPECT_EQ(t->tex.layerList[0]->average, 0xffff);
    EXPECT_EQ(MatReadFile(path), before);
    EXPECT_EQ(fs::last_write_time(path), stamp);
}

TEST_F(TrnTexMatTest, ArchiveLayerIsBloatedWrittenBackAndColoured)
{
    OpenArchive();
    const Bytes stored = MatReadFile(s_dir / "layer_a.dds");
    // Stored as the tool made it, without the trailer that bloating adds, so the first load has
    // that work to do.
    Put(0x310, stored);
    ITerrain* t = Terrain();
    // The archive layer, and an id the archive does not hold.
    const std::u16string names = MatNames({IdName(0x310), IdName(0x311)});
    {
        // A scope of its own for the first load, so the check for "Bloating" after the second load
        // looks at that load's lines only.
        LogCapture log;
        TrnTexSetLayers(t, 2, names.c_str());
        EXPECT_TRUE(log.Has("Bloating terrain texture: '0x000310'"));
        EXPECT_TRUE(log.Has("Terrain texture '0x000311' failed to load.Solid texture substituted."));
        EXPECT_FALSE(log.Has("could not be written back"));
    }
    const Bytes bloated = Get(0x310);
    // The checks below count back 14 and 4 bytes from the end, so a short or empty result must
    // stop the test here.
    ASSERT_GT(bloated.size(), 14u);
    // The rewritten file ends in a trailer whose last four bytes are this tag. The average colour
    // is a 16-bit value that begins 14 bytes before the end.
    EXPECT_EQ(std::string(bloated.end() - 4, bloated.end()), "XTTA");
    uint16_t average = 0;
    // Copied with memcpy because the offset depends on the file's size and need not be aligned for
    // a 16-bit read.
    std::memcpy(&average, bloated.data() + bloated.size() - 14, 2);
    uint32_t count = 0;
    const uint16_t* colours = TrnTexGetLayerColours(t, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(colours[0], average);
    // The substitute layer's colour is 0xffff, so this shows that the stored picture was used and
    // not the white layer.
    EXPECT_NE(colours[0], 0xffff);
    EXPECT_EQ(colours[1], 0xffff);
    // A second terrain loads the bloated form without bloating again.
    LogCapture log;
    // The same names again: the file in the archive now carries the trailer, so it is taken as it
    // is.
    TrnTexSetLayers(t, 2, names.c_str());
    EXPECT_FALSE(log.Has("Bloating"));
    // Asked for again instead of read through the earlier pointer, which was obtained before the
    // layers were replaced.
    EXPECT_EQ(TrnTexGetLayerColours(t, &count)[0], average);
}

TEST_F(TrnTexMatTest, ArchiveWriteFaultStillLoadsTheLayerFromMemoryOnce)
{
    OpenArchive();
    const Bytes stored = MatReadFile(s_dir / "layer_b.dds");
    Put(0x320, stored);
    // The stored layer on disk before the fault starts: a write of it still
    // queued would fail with the others and leave no layer to read.
    ReopenArchive();
    ITerrain* t = Terrain();
    const std::u16string names = MatNames({IdName(0x320)});
    // Every write to the disk fails (a write fault, 29) while the layers load.
    LogCapture log;
    // The fault is a setting of the host file layer and hits every write, so it is switched on
    // just before the call under test and off right after it, before the log is read or anything
    // is torn down.
    HostFileSetWriteFailure(29);
    TrnTexSetLayers(t, 1, names.c_str());
    HostFileSetWriteFailure(0);
    // Bloated once, no second attempt, the layer from the bloated bytes.
    uint32_t bloating = 0;
    // Has() says only whether a line occurs. The lines are counted here so that a second bloating
    // attempt after the failed write would make the sum 2.
    for (const std::string& line : log.All())
        bloating += line.find("Bloating terrain texture: '0x000320'") != std::string::npos;
    EXPECT_EQ(bloating, 1u);
    // 0x1d is 29, the code set above. Finding it shows that the write really failed, without which
    // the rest of the test would prove nothing.
    EXPECT_TRUE(log.Has("failed [0x1d]"));   // the archive's own report of the fault
    EXPECT_FALSE(log.Has("failed to load"));
    ASSERT_EQ(t->tex.layerList.count, 1u);
    // Any colour but white means the layer came from the bloated bytes in memory and was not
    // replaced by the white layer.
    EXPECT_NE(t->tex.layerList[0]->average, 0xffff);
    EXPECT_NE(t->tex.atlasTexture, nullptr);
}

TEST_F(TrnTexMatTest, ShinyTextureIsLoadedOnlyByArchiveName)
{
    ITerrain* t = Terrain();
    const fs::path path = s_dir / "shiny.dds";
    // A copy of a valid layer: the texture is refused for its name alone, as the same bytes are
    // accepted from the archive further down.
    fs::copy_file(s_dir / "layer_a.dds", path, fs::copy_options::overwrite_existing);
    {
        LogCapture log;
        TrnTexSetShiny(t, path.u16string().c_str(), 1.0f, 10.0f, 64.0f, 0.5f);
        EXPECT_TRUE(log.Has("is not an archive name"));
        EXPECT_EQ(t->tex.shiny, nullptr);
    }
    OpenArchive();
    Put(0x330, MatReadFile(s_dir / "layer_a.dds"));
    // The same settings as in the refused call with only the name changed, so the name is what
    // makes the difference.
    TrnTexSetShiny(t, IdName(0x330).c_str(), 1.0f, 10.0f, 64.0f, 0.5f);
    EXPECT_NE(t->tex.shiny, nullptr);
}

// ---- Setters and the tasks they queue ------------------------------------------------------------

// A terrain of 4 x 4 chunks on the recording seams, every chunk built.
class TrnTexSetterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With 3072 units to a chunk, 12288 units make four chunks a side.
        const float rect[4] = {0.0f, 0.0f, 12288.0f, 12288.0f};
        t_ = TrnCreateEmpty(rect, 0);
        // Near the middle of the terrain and, as z grows downwards, 1000 units above height zero.
        const float camera[3] = {6000.0f, 6000.0f, -1000.0f};
        const uint32_t view[3] = {};
        // The frame call decides which chunks are wanted and queues their work; TrnUpdateRun then
        // works the queues off with the budget given. The assertion makes sure that no task is
        // left over to be mistaken for a test's own.
        TrnUpdateFrame(t_, camera, view, 0);
        TrnUpdateRun(t_, 5000);
        ASSERT_EQ(t_->tasks.pending, 0u);
        for (uint32_t cy = 0; cy < 4; ++cy)
            for (uint32_t cx = 0; cx < 4; ++cx)
                if (const TrnChunkRec* r = TrnChunkGet(&t_->chunks, cx, cy)) {
                    // The number of chunks that were built, and of those in the per-cell form, is
                    // counted instead of written down, so the tests hold for whatever set of
                    // chunks the update chose.
                    built_ += (r->flags & TRN_CHUNK_BUILT) != 0;
                    cells_ += (r->flags & TRN_CHUNK_BUILT) && (r->flags & TRN_CHUNK_CELLS);
                }
        ASSERT_GT(built_, 0u);
        // Setting up recorded steps too. They are dropped, so a test sees only the steps it
        // causes.
        rec_.steps.clear();
    }
    void TearDown() override { TrnDestroy(t_); }
    uint32_t Queued(uint32_t list) const { return t_->tasks.lists[list].count; }

    trntest::Recorder rec_;
    // Declared after rec_, so it is destroyed before it. The terrain is already gone by then,
    // because TearDown() runs before the members are destroyed.
    trntest::SeamScope scope_;
    ITerrain* t_ = nullptr;
    uint32_t built_ = 0, cells_ = 0;
};

TEST_F(TrnTexSetterTest, SettingTheCurrentDisplayModeOrAlternateFlagDoesNothing)
{
    // The generation counter goes up with each effective change, so an equal value at the end
    // shows that the setters returned early and did not merely queue nothing.
    const uint32_t generation = t_->update.generation;
    // The mode in force is 0 after creation, and the setter answers with the mode that holds
    // afterwards.
    EXPECT_EQ(TrnTexSetDisplayMode(t_, 0), 0u);
    TrnTexSetAlternate(t_, 0);
    EXPECT_TRUE(rec_.steps.empty());
    EXPECT_EQ(t_->tasks.pending, 0u);
    EXPECT_EQ(t_->update.generation, generation);
}

TEST_F(TrnTexSetterTest, ModeChangeRunsPendingTasksBeforeAndTheRetexturingAfter)
{
    // Changing the ambient light only queues work, one Light task for each built chunk, and so
    // provides the pending tasks that the mode change has to deal with.
    TrnTexSetAmbient(t_, 0.4f);   // pending Light tasks
    ASSERT_EQ(Queued(TRN_TASK_LIGHT), built_);
    EXPECT_EQ(TrnTexSetDisplayMode(t_, 3), 3u);
    EXPECT_EQ(t_->tex.displayMode, 3u);
    // The mode change does its work before it returns: neither the old Light tasks nor the texture
    // tasks it caused are still waiting.
    EXPECT_EQ(t_->tasks.pending, 0u);
    // Every light step ran before the first texture step.
    size_t lastLight = 0, firstTexture = rec_.steps.size();
    // firstTexture starts past the last index so that std::min can lower it. With no texture step
    // at all the order check would pass, and so would prove nothing; the two counts make sure that
    // both kinds occurred.
    uint32_t lights = 0, textures = 0;
    for (size_t i = 0; i < rec_.steps.size(); ++i) {
        if (rec_.steps[i].list == TRN_TASK_LIGHT) {
            lastLight = i;
            ++lights;
        }
        // A texture task can take several steps, so only step 0 is counted, which marks where a
        // task starts.
        if (rec_.steps[i].list == TRN_TASK_TEXTURE && rec_.steps[i].step == 0) {
            firstTexture = std::min(firstTexture, i);
            ++textures;
        }
    }
    EXPECT_EQ(lights, built_);
    EXPECT_GT(textures, 0u);
    EXPECT_LT(lastLight, firstTexture);
}

TEST_F(TrnTexSetterTest, RelightingQueuesLightTasksAndRetexturingQueuesTextureWork)
{
    struct Case {
        const char* what;
        void (*set)(ITerrain*);
        bool light;
    };
    // The lambdas capture nothing, so they convert to the plain function pointers of the table.
    // The flag says which kind of work the setter must queue.
    const Case cases[] = {
        {"ambient", [](ITerrain* t) { TrnTexSetAmbient(t, 0.3f); }, true},
        {"diffuse", [](ITerrain* t) { TrnTexSetDiffuse(t, 0.3f); }, true},
        {"angle", [](ITerrain* t) { TrnTexSetLightAngle(t, 1.0f); }, true},
        {"shadow", [](ITerrain* t) { TrnTexSetShadowColour(t, 0x102030); }, true},
        {"overlay", [](ITerrain* t) { TrnTexSetOverlayTexture(t, nullptr); }, false},
    };
    for (const Case& c : cases) {
        const uint32_t generation = t_->update.generation;
        c.set(t_);
        // Exactly one step up: a setter that counted its change twice would fail here.
        EXPECT_EQ(t_->update.generation, generation + 1) << c.what;
        if (c.light) {
            EXPECT_EQ(Queued(TRN_TASK_LIGHT), built_) << c.what;
            EXPECT_EQ(Queued(TRN_TASK_TEXTURE), 0u) << c.what;
        } else {
            // Every chunk is re-textured; those of the per-cell form are
            // also rebuilt (their vertices carry the atlas coordinates).
            EXPECT_EQ(Queued(TRN_TASK_LIGHT), 0u) << c.what;
            EXPECT_EQ(Queued(TRN_TASK_TEXTURE), built_) << c.what;
            // Only the chunks in the per-cell form get a Build task, so the count is cells_ and
            // not built_.
            EXPECT_EQ(Queued(TRN_TASK_BUILD), cells_) << c.what;
        }
        // The queues are emptied after each case, so the next one counts its own tasks from zero.
        TrnUpdateRun(t_, 5000);
        ASSERT_EQ(t_->tasks.pending, 0u);
    }
}

// Each channel of 255 is limited to 38 and then rounded to RGB565: 38 * 31 / 255 = 4.6 gives 5 and
// 38 * 63 / 255 = 9.4 gives 9. The result 0x2925 is stored in both halves of the word as
// 0x29252925.
TEST(TrnTexShadow, WhiteShadowIsLimitedToTheRgb565OfGrey38InBothHalves)
{
    const float rect[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
    ITerrain* t = TrnCreateEmpty(rect, 0);
    TrnTexSetShadowColour(t, 0xffffff);
    // (38, 38, 38): 5 of 31, 9 of 63, 5 of 31.
    const uint32_t grey = 5u << 11 | 9u << 5 | 5u;
    EXPECT_EQ(t->tex.shadowColour, grey | grey << 16);
    TrnDestroy(t);
}

// ---- Layer-order codes -------------------------------------------------------------------------

TEST(TrnTexLayerOrder, EveryPriorityPatternIsOrderedAndCached)
{
    const float rect[4] = {0.0f, 0.0f, 6144.0f, 3072.0f};
    ITerrain* t = TrnCreateEmpty(rect, 0);
    // With the identity table a layer's number is also its priority, so a pattern of layers can be
    // read as a pattern of priorities.
    for (uint32_t i = 0; i < 256; ++i)
        t->tex.priorityTable[i] = uint8_t(i);
    t->tex.priority = t->tex.priorityTable;
    // The 256 patterns of four corner layers 0-3 in the cells at even
    // columns and rows of chunk (1, 0); layer = priority.
    for (uint32_t n = 0; n < 256; ++n) {
        // The pattern number holds the four corner layers, two bits each. n = 27 gives layers 3,
        // 2, 1, 0 in the cell at x = 54, y = 2. Cells lie two apart so that no two patterns share
        // a corner; 16 x 16 of them fill the chunk's 32 x 32 cells.
        const uint32_t x = 32 + 2 * (n % 16), y = 2 * (n / 16);
        *TrnGridAt(&t->maps.surfaceIndex, x, y) = uint8_t(n & 3);
        *TrnGridAt(&t->maps.surfaceIndex, x + 1, y) = uint8_t(n >> 2 & 3);
        *TrnGridAt(&t->maps.surfaceIndex, x, y + 1) = uint8_t(n >> 4 & 3);
        *TrnGridAt(&t->maps.surfaceIndex, x + 1, y + 1) = uint8_t(n >> 6 & 3);
    }
    TrnTexBuildLayerOrder(t, 1, 0);
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t p[4] = {n & 3, n >> 2 & 3, n >> 4 & 3, n >> 6 & 3};
        // Codes are stored by row, 32 to a row, with the column counted from the chunk's own edge:
        // n = 27 lies at 2 * 32 + 22 = 86.
        const uint8_t code = t->tex.orderCodes[(2 * (n / 16)) * 32 + 2 * (n % 16)];
        uint32_t corners[4], seen = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            // A code lists the corners in order of rising priority, two bits for each place, the
            // first place in the lowest bits. For n = 27 the corners come out as 3, 2, 1, 0.
            corners[k] = code >> (2 * k) & 3;
            seen |= 1u << corners[k];
        }
        // Four bits set mean that each corner occurs once. Without this a code that named one
        // corner four times would pass the order check below.
        ASSERT_EQ(seen, 15u) << n;
        for (uint32_t k = 0; k < 3; ++k)
            ASSERT_LE(p[corners[k]], p[corners[k + 1]]) << n;
        // Corners of equal priority may stand in more than one order and still pass the check
        // above. This one fixes how ties are settled, so the table must agree with
        // TrnBlendOrderCode for every pattern.
        ASSERT_EQ(code, TrnBlendOrderCode(p)) << n;
    }
    // Asked again for the cached chunk, nothing is read; another chunk is.
    const uint8_t first = t->tex.orderCodes[0];
    *TrnGridAt(&t->maps.surfaceIndex, 32, 0) = 3;
    *TrnGridAt(&t->maps.surfaceIndex, 33, 0) = 2;
    *TrnGridAt(&t->maps.surfaceIndex, 32, 1) = 1;
    *TrnGridAt(&t->maps.surfaceIndex, 33, 1) = 0;
    // The same chunk as last time, so the changed corners must not show yet.
    TrnTexBuildLayerOrder(t, 1, 0);
    EXPECT_EQ(t->tex.orderCodes[0], first);
    // The cache holds a single chunk. Building chunk (0, 0) displaces (1, 0), and the next request
    // for (1, 0) has to read the map again.
    TrnTexBuildLayerOrder(t, 0, 0);
    TrnTexBuildLayerOrder(t, 1, 0);
    EXPECT_EQ(t->tex.orderCodes[0], uint8_t(3 | 2 << 2 | 1 << 4 | 0 << 6));
    // A released rectangle forgets the cached chunk only when it holds it.
    const uint32_t other[4] = {0, 0, 1, 1}, holding[4] = {1, 0, 2, 1};
    // Rectangles are in chunks and leave out their upper bounds: {0, 0, 1, 1} covers chunk (0, 0)
    // alone, and {1, 0, 2, 1} covers (1, 0).
    TrnTexForget(t, other);
    EXPECT_EQ(t->tex.orderChunk[0], 1);
    TrnTexForget(t, holding);
    // -1 in both coordinates stands for no chunk, so the next request builds its codes whatever
    // chunk it asks for.
    EXPECT_EQ(t->tex.orderChunk[0], -1);
    EXPECT_EQ(t->tex.orderChunk[1], -1);
    TrnDestroy(t);
}

// ---- The material state's costs --------------------------------------------------------------------

TEST_F(TrnTexMatTest, MaterialStateChargesItsCostOrNothing)
{
    ITerrain* t = Terrain();
    struct Case {
        bool blended;
        int32_t level;
        uint32_t cost;
    };
    // A blended chunk costs a flat 500. For a baked one the cost depends on the texture level and
    // falls from 1000 at level 0 to 50 at level 3.
    const Case cases[] = {{true, 0, 500}, {false, 0, 1000}, {false, 1, 900}, {false, 2, 90}, {false, 3, 50}};
    for (const Case& c : cases) {
        TrnChunkRec rec = Chunk(c.blended, c.level);
        EXPECT_EQ(TrnTexMaterialCost(&rec), c.cost);
        // One unit short of the cost: the state must refuse and leave the budget untouched, with
        // no part of it spent.
        int64_t budget = c.cost - 1;
        EXPECT_FALSE(TrnTexBuildChunkMaterial(t, &rec, &budget));
        EXPECT_EQ(budget, int64_t(c.cost - 1));
        // Seven units more than the cost, so the 7 left over shows that exactly the cost was
        // taken.
        budget = c.cost + 7;
        EXPECT_TRUE(TrnTexBuildChunkMaterial(t, &rec, &budget));
        EXPECT_EQ(budget, 7);
        // The record belongs to the test and not to the chunk table, so what the build gave it is
        // released here.
        TrnChunkReset(&t->chunks, &rec, false);
    }
}

// ---- Material choice -------------------------------------------------------------------------------

TEST_F(TrnTexMatTest, PlainLookIsTheProgramMaterialWithTheDetailsSamplerFlags)
{
    ITerrain* t = Terrain();
    for (const uint32_t detail : {2u, 3u}) {
        TrnTexSetDetail(&t->tex, detail);
        // The two values differ by 8192, a single extra bit. From detail 3 on the atlas and colour
        // stages carry it, while the light stage keeps 384.
        const uint32_t layer = detail < 3 ? 384u : 8576u;
        TrnChunkRec blended = Chunk(true), baked = Chunk(false, 1);
        // An optional report of what the function chose. The tests read the form, stages, flags
        // and textures from it instead of taking the finished material apart.
        TrnMatStages made{};
        HGrMaterial m = TrnMatBlended(t, &blended, Light(), &made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(made.form, TRN_MAT_FORM_PROGRAM);
        EXPECT_EQ(made.program, &g_trnBlendedPlain);
        EXPECT_EQ(std::vector<uint32_t>(made.flags, made.flags + 4), (std::vector<uint32_t>{layer, layer, layer, 384}));
        EXPECT_EQ(std::vector<uint32_t>(made.coords, made.coords + 4), (std::vector<uint32_t>{0, 1, 2, 3}));
        EXPECT_EQ(made.textures[0], t->tex.atlasTexture);
        EXPECT_EQ(made.textures[3], Light());
        // The caller owns each material it gets, so it is closed before the variable is used
        // again.
        HandleClose(m);
        m = TrnMatBaked(t, &baked, Colour(), Light(), &made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(made.form, TRN_MAT_FORM_PROGRAM);
        EXPECT_EQ(made.program, &g_trnBakedPlain);
        EXPECT_EQ(std::vector<uint32_t>(made.flags, made.flags + 2), (std::vector<uint32_t>{layer, 384}));
        HandleClose(m);
    }
    // One probe per kind for the life of the terrain.
    EXPECT_EQ(Probes(), 2u);
}

TEST_F(TrnTexMatTest, RefusedProgramIsProbedOnceThenTheFourStageThenTheAtlasAlone)
{
    ITerrain* t = Terrain();
    // The program refused, the four-stage material accepted.
    ddirec::SetScript(DDI_OP_PREPARE_MATERIAL, ddirec::Answers({1, 0}));
    TrnChunkRec rec = Chunk(true);
    // The first round makes both probes. The two that follow must reach the same form from the
    // remembered answers.
    for (int i = 0; i < 3; ++i) {
        TrnMatStages made{};
        HGrMaterial m = TrnMatBlended(t, &rec, Light(), &made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(made.form, TRN_MAT_FORM_FOUR_STAGE);
        EXPECT_EQ(std::vector<uint32_t>(made.ops, made.ops + 4), (std::vector<uint32_t>{0, 7, 7, 7}));
        EXPECT_EQ(std::vector<uint32_t>(made.flags, made.flags + 4), (std::vector<uint32_t>{384, 384, 384, 0}));
        HandleClose(m);
    }
    EXPECT_EQ(Probes(), 2u);
    // A refused program is remembered as 0 and an accepted form as TRN_MAT_ACCEPTED. Both differ
    // from TRN_MAT_UNTRIED, the state in which the device is still asked.
    EXPECT_EQ(t->tex.matState[TRN_MAT_STATE_BLENDED_PROGRAM], 0u);
    EXPECT_EQ(t->tex.matState[TRN_MAT_STATE_BLENDED_STAGES], uint32_t(TRN_MAT_ACCEPTED));

    // A terrain whose device refuses both: the atlas alone, without light.
    TrnDestroy(t_);
    // The answers are kept in the terrain, so only a new terrain asks the device again.
    t = Terrain();
    // Clears the two probes recorded so far, so that the count below starts from zero, and makes
    // way for a script that refuses every probe.
    ddirec::Reset();
    ddirec::SetScript(DDI_OP_PREPARE_MATERIAL, ddirec::Answers({1}));
    for (int i = 0; i < 2; ++i) {
        TrnMatStages made{};
        HGrMaterial m = TrnMatBlended(t, &rec, Light(), &made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(made.form, TRN_MAT_FORM_ATLAS);
        // One stage less than the other forms: the light stage is missing.
        EXPECT_EQ(made.count, 3u);
        EXPECT_EQ(std::vector<uint32_t>(made.ops, made.ops + 3), (std::vector<uint32_t>{0, 7, 7}));
        // The first stage gets the bits of 0x62 on top of the usual 384, which makes 482.
        EXPECT_EQ(made.flags[0], 384u | 0x62u);
        HandleClose(m);
    }
    EXPECT_EQ(Probes(), 2u);
    // A baked chunk whose program is refused: its colour texture alone.
    TrnChunkRec baked = Chunk(false, 2);
    // The refusing script is still in force, so the baked program, which this terrain has not
    // tried yet, is refused as well.
    TrnMatStages made{};
    HGrMaterial m = TrnMatBaked(t, &baked, Colour(), Light(), &made);
    EXPECT_EQ(made.form, TRN_MAT_FORM_COLOUR);
    EXPECT_EQ(made.textures[0], Colour());
    HandleClose(m);
}

TEST_F(TrnTexMatTest, DeviceWithoutPixelProgramsGetsTheStageMaterial)
{
    SetCaps(TRN_MAT_CAP_MATERIALS | TRN_MAT_CAP_PIXEL);
    ITerrain* t = Terrain();
    TrnChunkRec rec = Chunk(true);
    TrnMatStages made{};
    HGrMaterial m = TrnMatBlended(t, &rec, Light(), &made);
    EXPECT_EQ(made.form, TRN_MAT_FORM_FOUR_STAGE);
    // The program is not even offered to the device when the capability is missing, so the one
    // probe is that of the four-stage material.
    EXPECT_EQ(Probes(), 1u);
    HandleClose(m);
}

TEST_F(TrnTexMatTest, OverlayAndSolidModesUseTheirStageMaterials)
{
    ITerrain* t = Terrain();
    const uint32_t white = 0xffffffff;
    HGrTexture overlay = GrBuildSolidTexture(&white);
    // The terrain keeps a handle of its own to the texture. The table below therefore compares
    // with t->tex.overlay, and is filled in after this call, because it copies the handle.
    TrnTexSetOverlayTexture(t, overlay);
    struct Case {
        uint32_t mode;
        TrnMatForm form;
        uint32_t op, flags;
        HGrTexture texture;
    };
    // One row per display mode: the form, then the operation, flags and texture of the last stage.
    // The same values are expected in stage 3 of the blended material and stage 1 of the baked
    // one.
    const Case cases[] = {{1, TRN_MAT_FORM_OVERLAY, 3, 2432, t->tex.overlay}, {3, TRN_MAT_FORM_SOLID, 13, 4194688, t->tex.solid}};
    for (const Case& c : cases) {
        TrnTexSetDisplayMode(t, c.mode);
        TrnChunkRec blended = Chunk(true), baked = Chunk(false);
        TrnMatStages made{};
        HGrMaterial m = TrnMatBlended(t, &blended, Light(), &made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(made.form, c.form);
        EXPECT_EQ(std::vector<uint32_t>(made.ops, made.ops + 4), (std::vector<uint32_t>{0, 7, 7, c.op}));
        EXPECT_EQ(std::vector<uint32_t>(made.flags, made.flags + 4), (std::vector<uint32_t>{384, 384, 384, c.flags}));
        EXPECT_EQ(made.textures[3], c.texture);
        HandleClose(m);
        m = TrnMatBaked(t, &baked, Colour(), Light(), &made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(std::vector<uint32_t>(made.ops, made.ops + 2), (std::vector<uint32_t>{0, c.op}));
        EXPECT_EQ(std::vector<uint32_t>(made.flags, made.flags + 2), (std::vector<uint32_t>{384, c.flags}));
        EXPECT_EQ(made.textures[1], c.texture);
        HandleClose(m);
    }
    // No probe for either mode.
    EXPECT_EQ(Probes(), 0u);
    HandleClose(overlay);
}

// The debug display: on with a debug texture shows it as the overlay of
// display mode 1 and answers the previous setting; off puts back the mode it
// replaced; on without a texture, or dropping the texture, leaves the
// terrain in (or returns it to) its own mode.
TEST_F(TrnTexMatTest, DebugDisplayShowsItsTextureInModeOneAndPutsTheModeBack)
{
    ITerrain* t = Terrain();
    // A mode other than the initial 0, so that putting the mode back can be told from resetting
    // it.
    TrnTexSetDisplayMode(t, 3);
    EXPECT_EQ(TrnTexSetDebug(t, 1), 0u);   // no texture yet: stays off
    EXPECT_EQ(t->tex.displayMode, 3u);
    const uint32_t red = 0xffff0000;
    HGrTexture texture = GrBuildSolidTexture(&red);
    TrnTexSetDebugTexture(t, texture);
    ASSERT_NE(t->tex.overlay, nullptr);   // a reference of its own to the texture
    EXPECT_EQ(GrTextureGetRef(t->tex.overlay), GrTextureGetRef(texture));
    struct Step {
        uint32_t on, previous, mode;
    };
    // Each row holds the switch, the previous setting it must answer and the display mode
    // afterwards. The second row is the delicate one: switching on twice must not save mode 1 as
    // the mode to go back to, or the third row would end in 1 and not in 3. The last row leaves
    // the display on for the material check.
    const Step steps[] = {{1, 0, 1}, {1, 1, 1}, {0, 1, 3}, {0, 0, 3}, {1, 0, 1}};
    for (const Step& s : steps) {
        EXPECT_EQ(TrnTexSetDebug(t, s.on), s.previous) << s.on;
        EXPECT_EQ(t->tex.displayMode, s.mode) << s.on;
    }
    // The chunks' material shows the texture.
    TrnChunkRec blended = Chunk(true);
    TrnMatStages made{};
    HGrMaterial m = TrnMatBlended(t, &blended, Light(), &made);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(made.form, TRN_MAT_FORM_OVERLAY);
    EXPECT_EQ(made.textures[3], t->tex.overlay);
    HandleClose(m);
    // Dropping the texture while it shows puts the mode back.
    TrnTexSetDebugTexture(t, nullptr);
    EXPECT_EQ(t->tex.overlay, nullptr);
    // The saved mode returns although nobody switched the display off, and the next call reports
    // the setting as already 0.
    EXPECT_EQ(t->tex.displayMode, 3u);
    EXPECT_EQ(TrnTexSetDebug(t, 0), 0u);
    HandleClose(texture);
}

TEST_F(TrnTexMatTest, ShinyChunksAreDrawnSolidInModeTwo)
{
    ITerrain* t = Terrain();
    // Mode 2 marks the shiny chunks with the solid material, and the others keep the plain look.
    TrnTexSetDisplayMode(t, 2);
    // The lowest point at elevation 100: at or below a shiny height of 100,
    // above one of 99.
    struct Case {
        float strength, height;
        TrnMatForm form;
    };
    // A chunk counts as shiny when the strength is above zero and its lowest point is not above
    // the shiny height. Elevation 100 passes for heights 100 and 101 but not for 99, and strength
    // 0 switches the look off at any height.
    const Case cases[] = {{0.0f, 100.0f, TRN_MAT_FORM_PROGRAM},
                          {0.5f, 100.0f, TRN_MAT_FORM_SOLID},
                          {0.5f, 99.0f, TRN_MAT_FORM_PROGRAM},
                          {0.5f, 101.0f, TRN_MAT_FORM_SOLID}};
    for (const Case& c : cases) {
        TrnTexSetShiny(t, nullptr, 1.0f, c.height, 64.0f, c.strength);
        TrnChunkRec rec = Chunk(true);
        TrnMatStages made{};
        HGrMaterial m = TrnMatBlended(t, &rec, Light(), &made);
        EXPECT_EQ(made.form, c.form) << c.strength << ' ' << c.height;
        HandleClose(m);
    }
}

// ---- Built-in definitions and the shiny variant ----------------------------------------------------

// The map's cube map as the terrain asks for it: the positions asked, and a
// solid texture handed out (a new reference each time) or none.
struct MatCubeFake {
    static inline std::vector<std::vector<float>> asked;
    static inline HGrTexture cube = nullptr;
    static inline HGrTexture given = nullptr;   // the last handle handed out (compared, never used)
    static HGrTexture Get(const float position[3])
    {
        asked.push_back({position[0], position[1], position[2]});
        // The caller closes the handle it gets. Handing out a duplicate leaves the fake's own
        // handle valid for the next request.
        given = cube ? static_cast<HGrTexture>(HandleDuplicate(cube)) : nullptr;
        return given;
    }
};

class TrnTexShinyTest : public TrnTexMatTest {
protected:
    void SetUp() override
    {
        // The base class comes first, as the solid texture below needs the device it creates.
        TrnTexMatTest::SetUp();
        MatCubeFake::asked.clear();
        const uint32_t grey = 0xff808080;
        MatCubeFake::cube = GrBuildSolidTexture(&grey);
        // Starts from the seams in force and replaces only the cube map request, so the rest works
        // as usual. The copy is a member and so lives as long as the test.
        seams_ = *TrnSeamsGet();
        seams_.cubeTexture = MatCubeFake::Get;
        TrnSeamsSet(&seams_);
    }
    void TearDown() override
    {
        // The fake is unhooked and its texture closed before the base class destroys the terrain
        // and closes the device.
        TrnSeamsSet(nullptr);
        HandleCloseSafe(MatCubeFake::cube);
        MatCubeFake::cube = nullptr;
        TrnTexMatTest::TearDown();
    }
    // The first texel of a texture's top level (ARGB).
    static uint32_t FirstTexel(HGrTexture texture)
    {
        const uint32_t id = GrTextureRefGetId(GrTextureGetRef(texture));
        ImgSize size{};
        uint32_t levels = 0, flags = 0;
        DdiTextureGetInfo(id, &size, &levels, &flags);
        // The transfer writes the whole top level, so the buffer has room for every texel although
        // only the first is used. The row length passed below is in bytes, four to a texel.
        std::vector<uint32_t> pixels(size_t(size.width) * size.height);
        const DdiTextureBltArgs args = {IMG_FORMAT_ARGB_8888, size.width * 4, 0};
        DdiTextureBlt(id, reinterpret_cast<uint8_t*>(pixels.data()), &args);
        return pixels.empty() ? 0 : pixels[0];
    }
    TrnSeams seams_{};
};

TEST_F(TrnTexMatTest, DeviceWithoutTheMaterialsBitUsesTheBuiltInDefinitions)
{
    // Pixel and vertex programs but no bit 7: no program and no four-stage
    // material is tried.
    SetCaps(TRN_MAT_CAP_PIXEL | TRN_MAT_CAP_PROGRAMS | TRN_MAT_CAP_VERTEX);
    // The terrain is made after the capabilities are cut, so none of its materials is chosen under
    // the full word.
    ITerrain* t = Terrain();
    for (const uint32_t alternate : {0u, 1u}) {
        TrnTexSetAlternate(t, alternate);
        TrnChunkRec blended = Chunk(true), baked = Chunk(false, 1);
        TrnMatStages made{};
        HGrMaterial m = TrnMatBlended(t, &blended, Light(), &made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(made.form, TRN_MAT_FORM_BUILTIN);
        // The alternate flag picks the second index of the table; the kind of chunk and look picks
        // the first.
        EXPECT_EQ(made.builtin, &g_trnBuiltin[TRN_MAT_BUILTIN_BLENDED_PLAIN][alternate]);
        ASSERT_EQ(made.count, 4u);
        EXPECT_EQ(made.textures[0], t->tex.atlasTexture);
        EXPECT_EQ(made.textures[2], t->tex.atlasTexture);
        EXPECT_EQ(made.textures[3], Light());
        // The engine holds it as a definition of the file form.
        GrMaterialRenderInfo info{};
        // Looks past the report into the engine: the material must really rest on a definition of
        // the file form and be enabled.
        GrMaterialGetRenderInfo(GrMaterialFromHandle(m), &info);
        EXPECT_EQ(GrMaterialDefIsFile(info.definitionId), 1u);
        EXPECT_EQ(GrMaterialIsEnabled(GrMaterialFromHandle(m)), 1u);
        HandleClose(m);
        m = TrnMatBaked(t, &baked, Colour(), Light(), &made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(made.form, TRN_MAT_FORM_BUILTIN);
        EXPECT_EQ(made.builtin, &g_trnBuiltin[TRN_MAT_BUILTIN_BAKED_PLAIN][alternate]);
        EXPECT_EQ(std::vector<HGrTexture>(made.textures, made.textures + made.count),
                  (std::vector<HGrTexture>{Colour(), Light()}));
        HandleClose(m);
    }
    EXPECT_EQ(Probes(), 0u);
    // Still untried and not refused: the missing bit skips both forms without using up the
    // device's answer for them.
    EXPECT_EQ(t->tex.matState[TRN_MAT_STATE_BLENDED_PROGRAM], uint32_t(TRN_MAT_UNTRIED));
    EXPECT_EQ(t->tex.matState[TRN_MAT_STATE_BLENDED_STAGES], uint32_t(TRN_MAT_UNTRIED));
}

TEST_F(TrnTexMatTest, DisplayModeFourIsTheBuiltInPlainLookWithItsSecondPass)
{
    // Even on a device that would take the programs.
    ITerrain* t = Terrain();
    // SetUp() left all capabilities on, so it is the mode that leads to the built-in definitions
    // here and not a missing bit.
    TrnTexSetDisplayMode(t, 4);
    TrnChunkRec blended = Chunk(true), baked = Chunk(false, 3);
    for (const uint32_t alternate : {0u, 1u}) {
        TrnTexSetAlternate(t, alternate);
        TrnMatStages made{};
        HGrMaterial m = TrnMatBlended(t, &blended, Light(), &made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(made.form, TRN_MAT_FORM_HALF);
        EXPECT_EQ(made.builtin, &g_trnBuiltin[TRN_MAT_BUILTIN_BLENDED_HALF][alternate]);
        EXPECT_EQ(made.textures[3], Light());
        HandleClose(m);
        m = TrnMatBaked(t, &baked, Colour(), Light(), &made);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(made.builtin, &g_trnBuiltin[TRN_MAT_BUILTIN_BAKED_HALF][alternate]);
        HandleClose(m);
    }
    EXPECT_EQ(Probes(), 0u);
}

TEST_F(TrnTexShinyTest, ShinyVariantTiers)
{
    constexpr uint32_t kNoMaterialsBit = TRN_MAT_CAP_PIXEL | TRN_MAT_CAP_PROGRAMS | TRN_MAT_CAP_VERTEX;
    constexpr uint32_t kNoVertex = TRN_MAT_CAP_MATERIALS | TRN_MAT_CAP_PIXEL | TRN_MAT_CAP_PROGRAMS;
    // One tier: the device and settings, then the form expected. cubeAsked tells apart two ways to
    // the plain look: given up before the cube map is asked for, or asked for and not available.
    struct Case {
        const char* what;
        uint32_t caps, detail;
        float strength, height;
        bool cube;
        TrnMatForm form;
        bool builtin;      // the built-in definition rather than programs
        bool cubeAsked;
    };
    // The chunk's lowest point lies at elevation 100.
    const Case cases[] = {
        {"no strength: the plain look", kAllCaps, 2, 0.0f, 100.0f, true, TRN_MAT_FORM_PROGRAM, false, false},
        {"above the shiny height", kAllCaps, 2, 0.5f, 99.0f, true, TRN_MAT_FORM_PROGRAM, false, false},
        {"detail 2: reflective", kAllCaps, 2, 0.5f, 100.0f, true, TRN_MAT_FORM_REFLECT, false, true},
        {"detail 3: bump-reflective", kAllCaps, 3, 0.5f, 100.0f, true, TRN_MAT_FORM_BUMP, false, true},
        {"detail 3 without vertex programs: plain at once", kNoVertex, 3, 0.5f, 100.0f, true, TRN_MAT_FORM_PROGRAM,
         false, false},
        {"detail 2 without vertex programs: plain", kNoVertex, 2, 0.5f, 100.0f, true, TRN_MAT_FORM_PROGRAM, false,
         false},
        {"no cube map: plain", kAllCaps, 2, 0.5f, 100.0f, false, TRN_MAT_FORM_PROGRAM, false, true},
        {"no bit 7, detail 2: built-in reflective", kNoMaterialsBit, 2, 0.5f, 100.0f, true, TRN_MAT_FORM_REFLECT,
         true, true},
        {"no bit 7, detail 3: built-in bump-reflective", kNoMaterialsBit, 3, 0.5f, 100.0f, true, TRN_MAT_FORM_BUMP,
         true, true},
        {"no bit 7, no cube map: built-in plain", kNoMaterialsBit, 3, 0.5f, 100.0f, false, TRN_MAT_FORM_BUILTIN, true,
         true},
    };
    const uint32_t grey = 0xff808080;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool blended : {true, false}) {
            SCOPED_TRACE(blended ? "blended" : "baked");
            SetCaps(c.caps);
            // A new terrain for each case and kind of chunk, since probe answers and the default
            // shiny texture are kept in the terrain and would carry over.
            ITerrain* t = Terrain();
            TrnTexSetDetail(&t->tex, c.detail);
            TrnTexSetShiny(t, nullptr, 1.0f, c.height, 64.0f, c.strength);
            // The cube map is made anew or left out as the case wants, and the record of requests
            // is cleared so that the size check counts this case only.
            HandleCloseSafe(MatCubeFake::cube);
            MatCubeFake::cube = c.cube ? GrBuildSolidTexture(&grey) : nullptr;
            MatCubeFake::asked.clear();
            MatCubeFake::given = nullptr;
            TrnChunkRec rec = Chunk(blended);
            // Distinct values for x and y, so that the position handed to the cube map request
            // shows whether the coordinates were mixed up. Its third value is the record's stored
            // height of -100.
            rec.x = 3072.0f;
            rec.y = 6144.0f;
            TrnMatStages made{};
            HGrMaterial m = blended ? TrnMatBlended(t, &rec, Light(), &made)
                                    : TrnMatBaked(t, &rec, Colour(), Light(), &made);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(made.form, c.form);
            EXPECT_EQ(made.builtin != nullptr, c.builtin);
            if (c.cubeAsked) {
                ASSERT_EQ(MatCubeFake::asked.size(), 1u);
                EXPECT_EQ(MatCubeFake::asked[0], (std::vector<float>{3072.0f, 6144.0f, -100.0f}));
            } else {
                EXPECT_TRUE(MatCubeFake::asked.empty());
            }
            // The plain pass takes four stages for a blended chunk and two for a baked one, so
            // this is the index of the first stage of the shiny pass.
            const uint32_t first = blended ? 4 : 2;
            const HGrTexture cube = c.cube ? MatCubeFake::given : nullptr;
            if (c.form == TRN_MAT_FORM_REFLECT) {
                // The plain pass, then the cube map alone; no shiny texture.
                EXPECT_EQ(made.count, first + 1);
                EXPECT_EQ(made.textures[first], cube);
                EXPECT_EQ(t->tex.shiny, nullptr);
                if (c.builtin) {
                    // The alternate flag was not set, so the definition is the one at index 0.
                    EXPECT_EQ(made.builtin, &g_trnBuiltin[blended ? TRN_MAT_BUILTIN_BLENDED_REFLECT
                                                                  : TRN_MAT_BUILTIN_BAKED_REFLECT][0]);
                } else {
                    EXPECT_EQ(made.firstCount, first);
                    EXPECT_EQ(made.program, blended ? &g_trnBlendedPlain : &g_trnBakedPlain);
                    EXPECT_EQ(made.secondPixel, &g_trnReflectPixel);
                    EXPECT_EQ(made.secondVertex, &g_trnReflectVertex);
                }
            }
            if (c.form == TRN_MAT_FORM_BUMP) {
                // The default shiny texture: bytes 255, 0, 0, 255 on the
                // blended path and 255, 128, 128, 255 on the baked one, blue
                // first.
                ASSERT_NE(t->tex.shiny, nullptr);
                // Read back through the back end and compared channel by channel with a tolerance
                // of 4, so small rounding in the stored format does not matter.
                const uint32_t texel = FirstTexel(t->tex.shiny);
                const uint32_t want = blended ? TRN_MAT_SHINY_BLENDED : TRN_MAT_SHINY_BAKED;
                for (uint32_t shift : {0u, 8u, 16u, 24u})
                    EXPECT_NEAR(int(texel >> shift & 255), int(want >> shift & 255), 4) << std::hex << texel;
                // Pins the constants themselves, so a changed constant cannot slip through the
                // comparison above. 0xFF0000FF is blue 255, green 0, red 0, alpha 255, which is
                // the byte order in memory on a little-endian machine.
                EXPECT_EQ(want, blended ? 0xFF0000FFu : 0xFF8080FFu);
                // The bump pass reads the shiny texture in three stages when made of programs and
                // in one when built in, with the cube map last. A blended program material thus
                // has 4 + 3 + 1 = 8 stages, a baked built-in one 2 + 1 + 1 = 4.
                const uint32_t shinyStages = c.builtin ? 1 : 3;
                ASSERT_EQ(made.count, first + shinyStages + 1);
                for (uint32_t i = 0; i < shinyStages; ++i)
                    EXPECT_EQ(made.textures[first + i], t->tex.shiny);
                EXPECT_EQ(made.textures[made.count - 1], cube);
                if (!c.builtin) {
                    EXPECT_EQ(made.secondPixel, &g_trnBumpReflectPixel);
                    EXPECT_EQ(made.secondVertex, &g_trnBumpReflectVertex);
                }
            } else if (c.detail > 2) {
                // Made before the cube map is asked for; not at all when
                // the device has no vertex programs.
                EXPECT_EQ(t->tex.shiny != nullptr, c.cubeAsked);
            }
            HandleClose(m);
            TrnDestroy(t_);
            // Cleared because TearDown() destroys whatever t_ still points to.
            t_ = nullptr;
        }
    }
}

TEST_F(TrnTexShinyTest, DefaultShinyTextureIsMadeOnceAndKept)
{
    ITerrain* t = Terrain();
    TrnTexSetDetail(&t->tex, 3);
    TrnTexSetShiny(t, nullptr, 1.0f, 100.0f, 64.0f, 0.5f);
    // The baked chunk comes first on purpose: its default has 128 in red where the blended one has
    // 0, so the texel shows which of the two was kept.
    TrnChunkRec rec = Chunk(false);
    TrnMatStages made{};
    HGrMaterial m = TrnMatBaked(t, &rec, Colour(), Light(), &made);
    ASSERT_EQ(made.form, TRN_MAT_FORM_BUMP);
    HandleClose(m);
    const HGrTexture made1 = t->tex.shiny;
    // A second chunk, blended this time, keeps the shiny texture made first.
    TrnChunkRec blended = Chunk(true);
    m = TrnMatBlended(t, &blended, Light(), &made);
    EXPECT_EQ(t->tex.shiny, made1);
    // Shifting by 16 takes the red byte. A texture made again on the blended path would give 0
    // here, even if it reused the same handle value.
    EXPECT_NEAR(int(FirstTexel(t->tex.shiny) >> 16 & 255), 128, 4);
    HandleClose(m);
}

// ---- The task loop ---------------------------------------------------------------------------------

TEST_F(TrnTexMatTest, TaskLoopGivesEveryChunkItsTexturesAndMaterial)
{
    ITerrain* t = Terrain();
    TrnSeams seams = *TrnSeamsGet();
    // Shows every chunk, so none is left without work for being out of view.
    seams.viewMask = trntest::AllChunksShown;
    TrnSeamsSet(&seams);
    const float camera[3] = {1600.0f, 1600.0f, -1000.0f};
    const uint32_t view[3] = {};
    // Nothing is pending before the first frame, hence the test for f == 0. The limit of 200
    // frames turns a loop that does not settle into a failed check below instead of a hang.
    for (uint32_t f = 0; f < 200 && (f == 0 || t->tasks.pending != 0); ++f)
        TrnUpdateFrame(t, camera, view, 1);
    EXPECT_EQ(t->tasks.pending, 0u);
    TArray<HGrModel> models;
    TrnUpdateCollectModels(t, 0, &models);
    EXPECT_GE(models.count, 4u);
    models.Free();
    uint32_t blended = 0;
    for (uint32_t cy = 0; cy < 2; ++cy) {
        for (uint32_t cx = 0; cx < 2; ++cx) {
            const TrnChunkRec* r = TrnChunkGet(&t->chunks, cx, cy);
            ASSERT_NE(r, nullptr);
            EXPECT_NE(r->model, nullptr) << cx << ',' << cy;
            EXPECT_NE(r->material, nullptr) << cx << ',' << cy;
            EXPECT_NE(r->chunkTexture, nullptr) << cx << ',' << cy;
            const bool cells = (r->flags & TRN_CHUNK_CELLS) != 0;
            // The material must be of the same kind as the geometry: a per-cell chunk carries the
            // atlas coordinates that the blended material needs.
            EXPECT_EQ((r->flags & TRN_CHUNK_MATERIAL_CELLS) != 0, cells);
            if (!cells || !r->geoset)
                continue;
            ++blended;
            // The per-cell vertices carry the atlas coordinates: slot 0 in the
            // white layer's tile (right half), slots 1 and 2 at the empty
            // tile's centre.
            const CGrGeoset* g = GrGeosetFromHandle(r->geoset);
            ASSERT_EQ(g->vertices->format, 3845u);
            // Checks a sample of the vertices. A step of 97 shares no factor with groups of four
            // or six, so the sample does not hit the same corner each time.
            for (uint32_t v = 0; v < g->vertices->vertexCount; v += 97) {
                float uv[6];
                // Three pairs of coordinates begin 24 bytes into the vertex. They are copied out
                // because the buffer is raw bytes.
                std::memcpy(uv, g->vertices->bytes.Data() + size_t(v) * g->vertexSize + 24, sizeof uv);
                EXPECT_GT(uv[0], 0.5f) << v;
                EXPECT_LT(uv[0], 1.0f) << v;
                EXPECT_GT(uv[1], 0.0f) << v;
                EXPECT_LT(uv[1], 1.0f) << v;
                // The atlas is two tiles wide and one high, with the empty tile on the left, so
                // that tile's centre is (0.25, 0.5). uv[2] is the u of slot 1 and uv[5] the v of
                // slot 2.
                EXPECT_NEAR(uv[2], 0.25f, 0.01f) << v;
                EXPECT_NEAR(uv[5], 0.5f, 0.01f) << v;
            }
        }
    }
    // Without a per-cell chunk the vertex checks above would not have run at all.
    EXPECT_GT(blended, 0u);
    // The table set above is a local variable, so it is unhooked before the test returns.
    TrnSeamsSet(nullptr);
}

// ---- Constants ------------------------------------------------------------------------------------

std::vector<float> MatConstant(const char* name)
{
    uint32_t count = 0;
    const float* data = nullptr;
    GrDeviceSlotGetConstants(GrDeviceGetDefaultSlot(), &count, &data);
    const uint32_t reg = GrMatConstRegisterVector(name);
    if (reg >= count)
        return {};
    return std::vector<float>(data + 4 * reg, data + 4 * reg + 4);
}

TEST_F(TrnTexMatTest, ShinyConstants)
{
    ITerrain* t = Terrain();
    TrnTexSetShiny(t, nullptr, 0.75f, 200.0f, 64.0f, 0.5f);
    EXPECT_EQ(MatConstant("trnShinyStep"), (std::vector<float>{-0.472f, 17.857141f, -2.0f, 3.0f}));
    // The factor is -1 / (2 h), which is -1/400 for a shiny height of 200. Multiplied by a negated
    // elevation equal to the height it gives 0.5, the middle of the step.
    EXPECT_EQ(MatConstant("trnShinyHeight"), (std::vector<float>{-1.0f / 400.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(MatConstant("trnShinyScale"), (std::vector<float>(4, 1.0f / 64.0f)));
    EXPECT_EQ(MatConstant("trnShinyStrength"), (std::vector<float>(4, 0.5f)));
    EXPECT_EQ(MatConstant("trnNScale"), (std::vector<float>{0.75f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(MatConstant("trnConst0"), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
    // A scale of zero has no reciprocal, so the constant must come out as 0 and not as infinity.
    TrnTexSetShiny(t, nullptr, 1.0f, 200.0f, 0.0f, 0.5f);
    EXPECT_EQ(MatConstant("trnShinyScale"), (std::vector<float>(4, 0.0f)));
    // The step's smooth factor: f = 1 - s^2 (3 - 2 s) with s from the
    // elevation; 1 up to 0.944 h and 0 from 1.056 h.
    const std::vector<float> step = MatConstant("trnShinyStep");
    const float hv = MatConstant("trnShinyHeight")[0];
    // Works out the factor from the constants as they were set. At elevation 200: 200 / 400 -
    // 0.472 = 0.028, times 17.857 gives s = 0.5, and f = 1 - 0.25 * (3 - 1) = 0.5.
    auto f = [&](float elevation) {
        const float s = std::clamp((-elevation * hv + step[0]) * step[1], 0.0f, 1.0f);
        return 1.0f - s * s * (s * step[2] + step[3]);
    };
    // Just outside both ends of the step, where s is clamped to 0 or 1. At the height itself f
    // must lie strictly in between.
    EXPECT_NEAR(f(0.943f * 200.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(f(1.057f * 200.0f), 0.0f, 1e-5f);
    EXPECT_GT(f(200.0f), 0.0f);
    EXPECT_LT(f(200.0f), 1.0f);
}

TEST_F(TrnTexMatTest, LightConstantsFromBlueGreenRedBytesWithCachedRegisters)
{
    const uint8_t sun[3] = {50, 100, 200};       // blue, green, red
    const uint8_t ambient[3] = {255, 0, 51};
    const float direction[3] = {0.0f, 0.6f, 0.8f};
    TrnTexSetLightConstants(sun, 1.5f, ambient, 0.5f, direction);
    // The first call has looked up the registers by name. The second, with the same arguments,
    // must leave the counter where it is.
    const uint32_t lookups = TrnMatConstLookups();
    TrnTexSetLightConstants(sun, 1.5f, ambient, 0.5f, direction);
    EXPECT_EQ(TrnMatConstLookups(), lookups);
    // c is 1/255, which brings bytes to the range 0 to 1. k is the sun's intensity times the third
    // component of the direction, 1.5 * 0.8 = 1.2.
    const float c = 0.003921569f, k = 1.5f * 0.8f;
    // The input bytes run blue, green, red but the constant runs red, green, blue: 51 * 0.5 / 255
    // = 0.1 comes first and 255 * 0.5 / 255 = 0.5 last.
    const float a[3] = {51 * 0.5f * c, 0.0f, 255 * 0.5f * c};
    const std::vector<float> amb = MatConstant("lightAmbient");
    ASSERT_EQ(amb.size(), 4u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(amb[i], a[i], 1e-6f) << i;
    EXPECT_EQ(amb[3], 1.0f);
    const std::vector<float> dif = MatConstant("lightDiffusePlusAmbient");
    ASSERT_EQ(dif.size(), 4u);
    // The sum is limited to 1 for each channel. Green, 1.2 * 100 / 255 = 0.47, and blue, 1.2 * 50
    // / 255 + 0.5 = 0.74, stay below the limit and so show the plain sum.
    EXPECT_EQ(dif[0], 1.0f);   // red: 0.94 + 0.1 saturates
    EXPECT_NEAR(dif[1], k * 100 * c + a[1], 1e-6f);
    EXPECT_NEAR(dif[2], k * 50 * c + a[2], 1e-6f);
    EXPECT_EQ(dif[3], 1.0f);
}

}  // namespace
