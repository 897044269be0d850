// The map's sound sources end to end through the real sound system on its
// silent device: MP3 files made by sox and lame, a Sound chunk written by
// Tools/SoundChunk.py naming them, and a listener walking 20 points on the
// manual clock. After each point's update (and a sound frame), the sounds
// of the layers' entries are playing (SndIsPlaying) with the own volumes
// the sound system converted from the shares (2000 log10 v mB, truncated)
// of SoundChunk.py's Python model of the update. A generated world with
// sight hulls (Tools/MapWorld.py) loaded as the current map muffles a
// voice whose line to the listener's ear enters a prop's hull, and leaves
// one with a clear line alone (places checked by a slab scan of the hulls
// and the terrain query model).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapSnd.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndProfileFile.h"
#include "Engine/Sound/Tests/SndRecorder.h"
#include "Host/HostClock.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kFrameMs = 100;
constexpr int kFiles = 5;

// Names (as paths) and the walk from the tool and its model: OUT/names.txt
// holds the paths in order; OUT/walk.bin the chunk; OUT/walk.txt lines
// "P x y" and, after each, "E layer name volume" per entry of the model.
const char* const kScript = R"PY(
import random, sys
sys.dont_write_bytecode = True
sys.path.insert(0, TOOLS)
import SoundChunk as S

names = open(OUT + '/names.txt').read().split('\n')
open(OUT + '/names.bin', 'wb').write(S.names_block(names))

def src(n1, n2, x, y, inner, outer, middle):
    return {'n1': n1, 'n2': n2, 'x': x, 'y': y, 'inner': inner, 'outer': outer, 'middle': middle}

rng = random.Random(211)
sources = []
for i in range(8):
    inner = rng.randint(5, 40)
    middle = inner + rng.randint(0, 40)
    outer = middle + rng.randint(1, 60)
    sources.append(src(rng.choice([0, 1, 2, None]), rng.choice([3, 4, None, 3]), rng.randint(-60, 60),
                       rng.randint(-60, 60), inner, outer, middle))
data = S.v2((1, 4), sources)
assert S.read(data)[2] == sources
open(OUT + '/walk.bin', 'wb').write(data)
model = S.Model((1, 4), sources, names)
lines = []
for k in range(20):
    x, y = rng.uniform(-90, 90), rng.uniform(-90, 90)
    out = model.update(x, y)
    lines.append('P %.9g %.9g' % (x, y))
    for layer in (0, 1):
        for key, name, vol in out[layer]:
            lines.append('E %d %s %.9g' % (layer, name, vol))
open(OUT + '/walk.txt', 'w').write('\n'.join(lines) + '\n')
)PY";

std::string Lower(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    return out;
}

// The sound system's conversion of a linear volume to millibels.
int32_t Millibels(double v)
{
    return v < 0.01 ? -10000 : int32_t(2000.0 * std::log10(v));
}

class MapSndE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(sndlog::Sink);
        HostClockUseManual(9000000);
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
    }
    void TearDown() override
    {
        SndTestReset();
        HostClockUseSystem();
        LogRemoveSink(sndlog::Sink);
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }
    std::vector<uint8_t> File(const std::string& name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path dir_;
};

TEST_F(MapSndE2E, AListenersWalkPlaysTheModelsSoundsAtItsVolumes)
{
    // Five files of four seconds: the first layer's sounds play once, and
    // the walk lasts two.
    dir_ = mp3test::Folder() / "mapsnd";
    std::filesystem::create_directories(dir_);
    std::string names;
    for (int i = 0; i < kFiles; ++i) {
        const mp3test::Recipe r = {"mapsnd" + std::to_string(i), 22050, 1, "synth 4 sine " + std::to_string(300 + 50 * i),
                                   "-b 32 --resample 22.05"};
        ASSERT_FALSE(mp3test::Encode(r).empty()) << r.name;
        names += (i ? "\n" : "") + mp3test::Path(r.name + ".mp3");
    }
    std::ofstream(dir_ / "names.txt") << names;
    std::ofstream(dir_ / "script.py") << "TOOLS = '" << KV_SOURCE_DIR << "/Tools'\nOUT = '" << dir_.string() << "'\n"
                                      << kScript;
    ASSERT_EQ(KvRunCommand("/usr/bin/python3 '" + (dir_ / "script.py").string() + "'"), 0);
    const std::vector<uint8_t> block = File("names.bin"), chunk = File("walk.bin");
    std::u16string list(block.size() / 2, u'\0');
    std::memcpy(list.data(), block.data(), block.size());

    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndStartup(0);
    ASSERT_FALSE(SndIsOff());
    MapSndData* s = MapSndImport(chunk.data(), uint32_t(chunk.size()), list.data());
    ASSERT_NE(s, nullptr);

    const Vec3 facing = {0.0f, 1.0f, 0.0f};
    const std::vector<uint8_t> walk = File("walk.txt");
    std::istringstream in(std::string(walk.begin(), walk.end()));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    int points = 0;
    size_t most = 0;
    for (size_t k = 0; k < lines.size();) {
        float x = 0.0f, y = 0.0f;
        ASSERT_EQ(std::sscanf(lines[k].c_str(), "P %f %f", &x, &y), 2) << lines[k];
        SCOPED_TRACE(lines[k]);
        ++points;
        std::multimap<std::string, int32_t> want;
        for (++k; k < lines.size() && lines[k].rfind("E ", 0) == 0; ++k) {
            int layer = 0;
            char name[512];
            double volume = 0;
            ASSERT_EQ(std::sscanf(lines[k].c_str(), "E %d %511s %lf", &layer, name, &volume), 3);
            want.emplace(std::to_string(layer) + " " + name, Millibels(volume));
        }
        MapSndUpdate(s, x, y);
        ASSERT_NO_FATAL_FAILURE(SndTestFrame(kFrameMs, Vec3{x, y, 0.0f}, facing));
        std::multimap<std::string, int32_t> got;
        for (int layer = 0; layer < 2; ++layer) {
            for (const MapSndEntry& e : s->layers[layer].entries) {
                ASSERT_NE(e.sound, nullptr) << Lower(e.name);
                EXPECT_TRUE(SndIsPlaying(e.sound)) << Lower(e.name);
                got.emplace(std::to_string(layer) + " " + Lower(e.name), SndTestGetOwnVolume(e.sound));
            }
        }
        most = std::max(most, got.size());
        ASSERT_EQ(got.size(), want.size());
        // Per name, the volumes as sorted lists (entries of one name may
        // come from two sources), each within 1 mB of the truncation.
        for (auto it = want.begin(); it != want.end();) {
            const auto w = want.equal_range(it->first);
            const auto g = got.equal_range(it->first);
            std::vector<int32_t> a, b;
            for (auto i = w.first; i != w.second; ++i)
                a.push_back(i->second);
            for (auto i = g.first; i != g.second; ++i)
                b.push_back(i->second);
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            ASSERT_EQ(a.size(), b.size()) << it->first;
            for (size_t i = 0; i < a.size(); ++i)
                EXPECT_NEAR(b[i], a[i], 1) << it->first;
            it = w.second;
        }
    }
    EXPECT_EQ(points, 20);
    EXPECT_GE(most, 3u);
    EXPECT_FALSE(sndlog::Logged("not found"));
    MapSndDestroy(s);
}

// The world, its hull models and three places: the ear, a source behind an
// always-solid prop's hull, a source as far off the other way.
const char* const kOccluderScript = R"PY(
import os, struct, sys
sys.dont_write_bytecode = True
sys.path.insert(0, TOOLS)
sys.path.insert(0, os.path.join(TOOLS, '..', 'Engine', 'Terrain', 'Tests'))
import numpy as np
import MapWorld as W
import trn_query_model as Q
w = W.generate(2, 5, hulls=True)
open(os.path.join(OUT, 'stored'), 'wb').write(w.stored())
open(os.path.join(OUT, 'models'), 'wb').write(b''.join(
    struct.pack('<3I', i, k, len(d)) + d for i, streams in sorted(w.model_files().items())
    for k, d in sorted(streams.items())))
boxes = w.hull_boxes()
h = np.pad(np.array(w.heights, dtype=np.float64), ((0, 1), (0, 1)), mode='edge')
soup = Q.grid_soup(h, w.rect)
def inside(b, p, m=0.0):
    return all(b[a] - m <= p[a] <= b[a + 3] + m for a in range(3))
def hull_hit(s, e):
    best = None
    for _, b, need in boxes:
        if need is not None or inside(b, s):
            continue
        t0, t1 = 0.0, 1.0
        for a in range(3):
            d = e[a] - s[a]
            if d == 0.0:
                if not b[a] <= s[a] <= b[a + 3]:
                    t0 = 2.0
                continue
            lo, hi = (b[a] - s[a]) / d, (b[a + 3] - s[a]) / d
            t0, t1 = max(t0, min(lo, hi)), min(t1, max(lo, hi))
        if t0 < t1 and t0 < 1.0 and (best is None or t0 < best):
            best = t0
    return best
# The listener west of an always-solid prop's box, its ear at the box's
# middle height; one source behind the box (the segment enters it before
# three quarters of the way), one as far off the other way (nothing between).
def f(p):
    return [float(v) for v in p]
def above(p):
    return Q.disc(soup, float(p[0]), float(p[1]), 0.0)[1] > float(p[2]) + 20.0
def places():
    for key, b, need in boxes:
        if need is not None:
            continue
        c = [(b[a] + b[a + 3]) / 2 for a in range(3)]
        half = (b[3] - b[0]) / 2
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            z = c[2] - half / 2
            ear = np.array([c[0] - dx * (half + 150.0), c[1] - dy * (half + 150.0), z], dtype=np.float32)
            behind = np.array([c[0] + dx * (half + 350.0), c[1] + dy * (half + 350.0), z], dtype=np.float32)
            clear = np.array([2 * ear[0] - behind[0], 2 * ear[1] - behind[1], z], dtype=np.float32)
            tb = hull_hit(f(ear), f(behind))
            if tb is None or tb >= 0.7 or hull_hit(f(ear), f(clear)) is not None:
                continue
            if not (above(ear) and above(behind) and above(clear)):
                continue
            if any(Q.segment(soup, ear.astype(float), p.astype(float), w.rect, 0) is not None for p in (behind, clear)):
                continue
            return ear, behind, clear
    raise ValueError('no place')
ear, behind, clear = places()
open(os.path.join(OUT, 'places'), 'wb').write(struct.pack('<9f', *ear, *behind, *clear))
)PY";

std::vector<uint8_t> Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The occlusion word of the last environment record the device got.
int32_t Occlusion(RecordingDevice& device)
{
    return device.With([&] {
        for (const auto& [voice, record] : device.voices)
            if (!record.environments.empty())
                return record.environments.back().words[8].i;
        return INT32_MIN;
    });
}

TEST_F(MapSndE2E, APropsHullBetweenTheEarAndASourceMufflesItsVoice)
{
    dir_ = mp3test::Folder() / "mapocclusion";
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "script.py") << "TOOLS = '" << KV_SOURCE_DIR << "/Tools'\nOUT = '" << dir_.string()
                                      << "'\n" << kOccluderScript;
    ASSERT_EQ(KvRunCommand("/usr/bin/python3 '" + (dir_ / "script.py").string() + "'"), 0);
    const std::vector<uint8_t> stored = Slurp(dir_ / "stored"), models = Slurp(dir_ / "models"),
                               places = Slurp(dir_ / "places");
    ASSERT_EQ(places.size(), 36u);
    float p[9];
    std::memcpy(p, places.data(), 36);

    // The world in an archive of its own, unpacked and loaded.
    uint32_t error = 0;
    HArchive archive = ArchiveOpen((dir_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                   nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    const auto put = [](uint32_t id, uint32_t stream, const uint8_t* data, uint32_t size) {
        HFile file = FileOpenInArchive(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr) << id;
        FileWrite(file, data, size);
        HandleClose(file);
    };
    for (size_t at = 0; at + 12 <= models.size();) {
        uint32_t head[3];
        std::memcpy(head, &models[at], 12);
        ASSERT_LE(at + 12 + head[2], models.size());
        put(head[0], head[1], &models[at + 12], head[2]);
        at += 12 + head[2];
    }
    constexpr uint32_t kMapId = 0x00261235;
    put(kMapId, 0, stored.data(), uint32_t(stored.size()));
    TArray<uint8_t> unpacked;
    ASSERT_EQ(MapBloat(kMapId, uint32_t(stored.size()), stored.data(), &unpacked, nullptr, 0), 1u);
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdName(kMapId, name);
    ASSERT_EQ(MapLoad(name, nullptr, 0), 1u);
    ASSERT_TRUE(MapIsLoaded());

    // The sound system on the recording device, its environment on.
    RecordingDevice device;
    SndLoadCategories(SndTestWriteProfile("occlcat.ini",
                                          "[default]\r\nEffects = -200\r\nMinSounds = 20\r\nMaxSounds = 20\r\n")
                          .c_str());
    SndTestUseMuteDevice(&device);
    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndStartup(0);
    ASSERT_FALSE(SndIsOff());
    SndSetEaxEnabled(true);
    SndSetQuality(3);
    ASSERT_FALSE(mp3test::Encode({"occlloop", 22050, 1, "synth 0.3 sine 440", "-b 64"}).empty());
    const std::string path = mp3test::Path("occlloop.mp3");
    const std::u16string tone(path.begin(), path.end());
    // The listener stands kEarHeight (120) below its ear.
    const Vec3 listener{p[0], p[1], p[2] + 120.0f};
    const Vec3 facing{0.0f, 1.0f, 0.0f};
    SndTestFrame(0, listener, facing);
    for (int which = 0; which < 2; ++which) {
        const Vec3 at{p[3 + 3 * which], p[4 + 3 * which], p[5 + 3 * which]};
        device.With([&] { device.voices.clear(); });
        HSound h = SndPlay3d(tone.c_str(), 0x10, &at, 0);
        for (int i = 0; i < 100000 && SndIsPlaying(h) && !SndTestHasVoice(h); ++i)
            SndTestFrame(1, listener, facing);
        ASSERT_TRUE(SndTestHasVoice(h)) << which;
        SndTestFrame(1, listener, facing);
        const double dx = at.x - p[0], dy = at.y - p[1], dz = at.z - p[2];
        const double d2 = dx * dx + dy * dy + dz * dz;
        // Behind the hull: the occlusion target at once on the first test;
        // the clear line: none.
        const double linear = which == 0 ? 0.4 - 0.2 * std::min(d2 * 2.7822294e-8, 1.0) : 1.0;
        const int32_t want = linear >= 1.0 ? 0 : int32_t(2000.0 * std::log10(linear));
        EXPECT_NEAR(Occlusion(device), want, 1) << which;
        HandleClose(h);
    }
    SndTestReset();
    SndTestUseMuteDevice(nullptr);
    MapSetCurrent(nullptr);
    ArchiveSetDefault(nullptr);
    HandleCloseSafe(archive);
}

} // namespace
