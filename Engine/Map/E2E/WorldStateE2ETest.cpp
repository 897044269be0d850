// The game state's calls on a generated world (Tools/MapWorld.py, the small
// world of two by two terrain chunks) loaded through the real map: the
// character client's message 156 plays its sound, an MP3 file of the
// archive, through the real sound system on its silent device at the
// altitude of the loaded terrain under the message's point, as the terrain
// query oracle (Engine/Terrain/Tests/trn_query_model.py) gives it over the
// generator's heights.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Host/HostClock.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kSoundFile = 0x00271001;

// The world's stored form and, per line "x y z", points of the message and
// the oracle's altitude under a disc of one unit there.
const char kWorld[] = R"PY(
import os, struct, sys
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, 'Tools'))
sys.path.insert(0, os.path.join(SOURCE, 'Engine', 'Terrain', 'Tests'))
import numpy as np
import MapWorld as W
import trn_query_model as Q
w = W.generate(2, 5)
open(os.path.join(OUT, 'world.stored'), 'wb').write(w.stored())
h = np.pad(np.array(w.heights, dtype=np.float64), ((0, 1), (0, 1)), mode='edge')
soup = Q.grid_soup(h, w.rect)
lines = []
for x, y in ((-1000.5, 700.25), (333.0, -1222.0), (1800.75, 1500.5)):
    lines.append('%r %r %r' % (x, y, Q.disc(soup, x, y, 1.0)[1]))
open(os.path.join(OUT, 'points.txt'), 'w').write('\n'.join(lines) + '\n')
)PY";

class WorldStateE2E : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("kv-world-state-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
        const std::string script = (dir_ / "world.py").string();
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "SOURCE = '%s'\nOUT = '%s'\n%s", KV_SOURCE_DIR, dir_.string().c_str(), kWorld);
        std::fclose(f);
        ASSERT_EQ(KvRunCommand("/usr/bin/python3 '" + script + "'"), 0);

        uint32_t error = 0;
        archive_ = ArchiveOpen((dir_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                               nullptr);
        ASSERT_NE(archive_, nullptr);
        ArchiveSetDefault(archive_);
        previous_ = PropGetContext();
        context_ = PropCreate(PROP_FLAG_BARE);
        PropSetContext(context_);
        HostClockUseManual(9000000);
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
    }
    void TearDown() override
    {
        MapSetCurrent(nullptr);
        SndTestReset();
        HostClockUseSystem();
        PropSetContext(previous_);
        PropDestroy(context_);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::vector<uint8_t> Read(const std::string& name) const { return mp3test::ReadFile(dir_ / name); }
    void Write(uint32_t file, const std::vector<uint8_t>& bytes)
    {
        HFile out = FileOpenInArchive(nullptr, file, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        FileWrite(out, bytes.data(), uint32_t(bytes.size()));
        HandleClose(out);
    }

    std::filesystem::path dir_;
    HArchive archive_ = nullptr;
    PropContext* previous_ = nullptr;
    PropContext* context_ = nullptr;
};

TEST_F(WorldStateE2E, Message156PlaysItsSoundAtTheLoadedTerrainsAltitude)
{
    const mp3test::Recipe recipe = {"worldstate156", 22050, 1, "synth 2 sine 440", "-b 32 --resample 22.05"};
    const std::vector<uint8_t>& mp3 = mp3test::Encode(recipe);
    ASSERT_FALSE(mp3.empty());
    ASSERT_NO_FATAL_FAILURE(Write(kSoundFile, mp3));

    const std::vector<uint8_t> stored = Read("world.stored");
    ASSERT_FALSE(stored.empty());
    TArray<uint8_t> unpacked;
    ASSERT_TRUE(MapDataBloat(u"worldstate", 0, uint32_t(stored.size()), stored.data(), 2, nullptr, &unpacked,
                             nullptr, 0));
    MapContext* const map = MapDataImport(0, u"worldstate", unpacked.count, unpacked.Data(), nullptr);
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);

    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndStartup(0);
    ASSERT_FALSE(SndIsOff());
    void* const chars = ChCliContextCreate();
    ASSERT_NE(chars, nullptr);
    PropSetSlot(CLI_SLOT_CHARACTER, chars);
    ChCliContext* const character = ChCliGetContext();
    ASSERT_EQ(character, chars);

    const std::vector<uint8_t> text = Read("points.txt");
    const std::string lines(text.begin(), text.end());
    size_t at = 0, played = 0;
    while (at < lines.size()) {
        float x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(lines.c_str() + at, "%f %f %f", &x, &y, &z), 3);
        at = lines.find('\n', at) + 1;
        const ChCliPos pos{x, y, 0, 0};
        ChCliMsg156(&pos, kSoundFile);
        ASSERT_EQ(character->sounds.size(), ++played);
        Vec3 where{};
        ASSERT_TRUE(SndTestGetPosition(character->sounds.back(), &where));
        EXPECT_EQ(where.x, x);
        EXPECT_EQ(where.y, y);
        EXPECT_NEAR(where.z, z, 0.01f) << x << ", " << y;
    }
    EXPECT_EQ(played, 3u);
    ChCliContextReset();
    EXPECT_TRUE(character->sounds.empty());
    PropSetSlot(CLI_SLOT_CHARACTER, nullptr);
    ChCliContextDestroy(chars);
}

} // namespace
