// The game state's calls on a generated world (Tools/MapWorld.py, the small
// world of two by two terrain chunks) loaded through the real map:
// - message 156 (character client) plays its sound, an MP3 file of the
//   archive, through the real sound system on its silent device at the
//   altitude of the loaded terrain under the message's point, as the
//   terrain query oracle (Engine/Terrain/Tests/trn_query_model.py) gives it
//   over the generator's heights;
// - message 385 (mission client) copies one tagged environment's settings
//   into another on the world with an Environment chunk of three tags (two
//   volumes of their own fog and one bound to the default record), as the
//   description's fog rows say;
// - message 411 starts the fireworks on that world's environment and mode
//   2 gives the default record back as it was;
// - message 356 keeps the server's flags and logs the out-of-sync line on
//   the world whose authored path checksum is not the one the unpacking
//   computes, and not on the same world written with the checksum zlib's
//   CRC-32 gives over the client's unpacked path maps and obstacle grid.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/Tests/MapLogLines.h"
#include "Base/rtl/Prop.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Host/HostClock.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/MsCli.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Host/Gfx/HostGfxTest.h"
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
# The same world with an Environment chunk: the default record (fog row 0),
# two volumes of fog rows 1 and 2, tags 21 and 22 on the volumes and 23 on
# the default record; the fog rows as 'fog.txt' (r g b per row).
fog = [[90, 90, 90, 1000, 40000, 0, 0], [200, 40, 40, 100, 5000, 0, 0], [40, 60, 220, 300, 9000, 0, 0]]
env = {'variant': 0, 'tables': {'fog': fog}, 'default': {'refs': [0] * 8, 'angle': 64},
       'volumes': [{'refs': [0, 0, 1, 0, 0, 0, 0, 0], 'centre': [-1500, 0], 'radii': [200, 400]},
                   {'refs': [0, 0, 2, 0, 0, 0, 0, 0], 'centre': [1500, 0], 'radii': [200, 400]}],
       'tags': [[21, 0, 0], [22, 1, 0], [23, 0xFFFF, 0]]}
open(os.path.join(OUT, 'env.stored'), 'wb').write(W.from_description(dict(w.desc, environment=env)).stored())
open(os.path.join(OUT, 'fog.txt'), 'w').write(''.join('%d %d %d\n' % tuple(row[:3]) for row in fog))
)PY";

// The generated world again, its path chunk's authored checksum the one
// zlib's CRC-32 gives over the client's unpacked path maps (sub-record 8)
// and obstacle grid (13), the two combined by exclusive or.
const char kSynced[] = R"PY(
import os, struct, sys, zlib
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, 'Tools'))
import MapWorld as W
import MapWrite as M
import MsChunk
body = M.read(open(os.path.join(OUT, 'client.unpacked'), 'rb').read())[M.chunk_id(2, M.T_PATH)]
r = MsChunk.Reader(MsChunk.SIZED, body)
r.pos = 12
subs = {}
for tag in (7, 8, 12, 13, 14, 255):
    ok, size = r.read(tag)
    assert ok, tag
    subs[tag] = body[r.pos:r.pos + size]
    r.pos += size
w = W.generate(2, 5)
path = dict(w.desc['path'], checksum=zlib.crc32(subs[8]) ^ zlib.crc32(subs[13]))
open(os.path.join(OUT, 'synced.stored'), 'wb').write(W.from_description(dict(w.desc, path=path)).stored())
)PY";

class WorldStateE2E : public testing::Test {
protected:
    void SetUp() override
    {
        // The world is generated once a program; each case gets its own
        // copy of the files, and its own archive made beside them.
        std::string folder;
        ASSERT_NO_FATAL_FAILURE(mdldev::MakeFixtureFolder(
            "kv-world-state", "world.py",
            [](const std::string& dir) { return RunPythonIn(dir, "world.py", kWorld); }, &folder));
        dir_ = folder;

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
    // Runs a Python script with SOURCE and OUT (the test's folder) set.
    void RunPython(const std::string& name, const char* body)
    {
        ASSERT_TRUE(RunPythonIn(dir_.string(), name, body)) << name;
    }
    // Runs a Python script with SOURCE and OUT (folder) set, written into
    // folder; whether it succeeded.
    static bool RunPythonIn(const std::string& folder, const std::string& name, const char* body)
    {
        const std::string script = folder + "/" + name;
        FILE* f = std::fopen(script.c_str(), "w");
        if (!f)
            return false;
        std::fprintf(f, "SOURCE = '%s'\nOUT = '%s'\n%s", KV_SOURCE_DIR, folder.c_str(), body);
        std::fclose(f);
        return KvRunCommand("/usr/bin/python3 '" + script + "'") == 0;
    }
    // A stored world of the folder unpacked, loaded and made current; the
    // unpacked form in *unpacked when asked.
    MapContext* LoadStored(const std::string& name, std::vector<uint8_t>* unpackedOut = nullptr)
    {
        const std::vector<uint8_t> stored = Read(name);
        EXPECT_FALSE(stored.empty()) << name;
        TArray<uint8_t> unpacked;
        if (stored.empty() || !MapDataBloat(u"worldstate", 0, uint32_t(stored.size()), stored.data(), 2, nullptr,
                                            &unpacked, nullptr, 0))
            return nullptr;
        if (unpackedOut)
            unpackedOut->assign(unpacked.begin(), unpacked.end());
        MapContext* const map = MapDataImport(0, u"worldstate", unpacked.count, unpacked.Data(), nullptr);
        if (map)
            MapSetCurrent(map);
        return map;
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

using maptest::LogLines;

// The mission client's context in the state's slot while it lives.
class MissionSlot {
public:
    MissionSlot() : context_(MsCliContextCreate()) { PropSetSlot(CLI_SLOT_MISSION, context_); }
    ~MissionSlot()
    {
        PropSetSlot(CLI_SLOT_MISSION, nullptr);
        MsCliContextDestroy(context_);
    }
    MissionSlot(const MissionSlot&) = delete;
    MissionSlot& operator=(const MissionSlot&) = delete;
    const MsCliContext* Get() const { return static_cast<const MsCliContext*>(context_); }

private:
    void* context_;
};

std::vector<uint8_t> FogColour(const EnvRecord& r)
{
    return {r.s.fog.colour[0], r.s.fog.colour[1], r.s.fog.colour[2]};
}

TEST_F(WorldStateE2E, Message385CopiesTheTaggedEnvironmentsOfTheLoadedWorld)
{
    MissionSlot mission;
    MapContext* const map = LoadStored("env.stored");
    ASSERT_NE(map, nullptr);
    auto* const env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->volumes.Count(), 2u);
    std::vector<std::vector<uint8_t>> rows;
    {
        const std::vector<uint8_t> text = Read("fog.txt");
        std::istringstream in(std::string(text.begin(), text.end()));
        int r = 0, g = 0, b = 0;
        while (in >> r >> g >> b)
            rows.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
    }
    ASSERT_EQ(rows.size(), 3u);
    // As loaded: each record holds its own fog row.
    EXPECT_EQ(FogColour(env->def), rows[0]);
    EXPECT_EQ(FogColour(*env->volumes[0]), rows[1]);
    EXPECT_EQ(FogColour(*env->volumes[1]), rows[2]);

    // 385: destination tag, source tag, milliseconds.
    const auto send = [](uint32_t destination, uint32_t source) {
        const uint32_t record[4] = {385, destination, source, 1500};
        EXPECT_EQ(MsCliMsg385(record, nullptr), 1u);
    };
    send(21, 22);
    EXPECT_EQ(FogColour(*env->volumes[0]), rows[2]);
    EXPECT_EQ(std::memcmp(&env->volumes[0]->s.fog, &env->volumes[1]->s.fog, sizeof(EnvFog)), 0);
    EXPECT_EQ(FogColour(env->def), rows[0]);
    EXPECT_EQ(env->sky.key, -2);
    // The tag on the default record takes the source's settings there.
    send(23, 22);
    EXPECT_EQ(FogColour(env->def), rows[2]);
    EXPECT_EQ(FogColour(*env->volumes[1]), rows[2]);
    // An unknown source is logged and changes nothing.
    {
        LogLines log;
        send(22, 99);
        EXPECT_EQ(log.Count(u"EnvFade() could not find tagged environment 99"), 1u);
    }
    EXPECT_EQ(FogColour(*env->volumes[1]), rows[2]);
    MapSetCurrent(nullptr);
}

TEST_F(WorldStateE2E, Message411StartsTheShowOnTheLoadedWorldAndMode2GivesTheSkyBack)
{
    // The show makes graphics objects and draws random numbers: the
    // program's own context, as the client's.
    PropSetContext(previous_);
    mdldev::UseHeadlessDevice();
    HGrDevice device = nullptr;
    ASSERT_NO_FATAL_FAILURE(mdldev::MakeDevice(64, 48, &device));
    MapContext* const map = LoadStored("env.stored");
    ASSERT_NE(map, nullptr);
    auto* const env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    const EnvSettings before = env->def.s;
    const auto send = [](uint32_t mode) {
        const uint32_t record[2] = {411, mode};
        EXPECT_EQ(MsCliMsg411(record, nullptr), 1u);
    };
    send(0);
    ASSERT_NE(env->show, nullptr);
    EnvShow* const show = env->show;
    // The night settings: no sun.
    EXPECT_EQ(env->def.s.sky.sunSize, 0.0f);
    EXPECT_EQ(env->sky.key, -2);
    send(1);   // running: nothing changes
    EXPECT_EQ(env->show, show);
    send(2);
    EXPECT_EQ(env->show, nullptr);
    EXPECT_EQ(std::memcmp(&env->def.s, &before, sizeof before), 0) << "the default record's settings restored";
    MapSetCurrent(nullptr);
    MdlTexFreeIdleSets();
    ModelCacheFlush();
    HandleCloseSafe(device);
    for (const std::string& e : HostGfxTestStrictErrors())
        ADD_FAILURE() << "host: " << e;
    LogRemoveSink(mdldev::LogOnStderr);
    PropSetContext(context_);
}

TEST_F(WorldStateE2E, Message356LogsTheOutOfSyncLineOnlyWhenTheWorldsPathChecksumDiffers)
{
    const std::u16string outOfSync = u"Client pathing data out of sync with server.";
    MissionSlot mission;
    const auto send = [](uint32_t flags) {
        const uint32_t record[2] = {356, flags};
        EXPECT_EQ(MsCliMsg356(record, nullptr), 1u);
    };
    // The writer's authored checksum (0) is not the one the unpacking
    // computes.
    std::vector<uint8_t> unpacked;
    MapContext* const world = LoadStored("world.stored", &unpacked);
    ASSERT_NE(world, nullptr);
    ASSERT_NE(world->pathMaps, nullptr);
    {
        LogLines log;
        send(5);
        EXPECT_EQ(log.Count(outOfSync), 1u);
    }
    EXPECT_TRUE(mission.Get()->mapFlags & MSCLI_MF_SERVER0);
    EXPECT_FALSE(mission.Get()->mapFlags & MSCLI_MF_SERVER2);
    EXPECT_TRUE(mission.Get()->mapFlags & MSCLI_MF_SERVER3);

    // The world written with the checksum of the client's own unpacked path
    // data is in step.
    {
        std::ofstream out(dir_ / "client.unpacked", std::ios::binary);
        out.write(reinterpret_cast<const char*>(unpacked.data()), std::streamsize(unpacked.size()));
    }
    ASSERT_NO_FATAL_FAILURE(RunPython("synced.py", kSynced));
    MapContext* const synced = LoadStored("synced.stored");
    ASSERT_NE(synced, nullptr);
    ASSERT_NE(synced->pathMaps, nullptr);
    {
        LogLines log;
        send(2);
        EXPECT_EQ(log.Count(outOfSync), 0u);
    }
    EXPECT_FALSE(mission.Get()->mapFlags & MSCLI_MF_SERVER0);
    EXPECT_TRUE(mission.Get()->mapFlags & MSCLI_MF_SERVER2);
    EXPECT_FALSE(mission.Get()->mapFlags & MSCLI_MF_SERVER3);
    MapSetCurrent(nullptr);
}

} // namespace
