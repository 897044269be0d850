// The map's sound sources end to end through the real sound system on its
// silent device: MP3 files made by sox and lame, a Sound chunk written by
// Tools/SoundChunk.py naming them, and a listener walking 20 points on the
// manual clock. After each point's update (and a sound frame), the sounds
// of the layers' entries are playing (SndIsPlaying) with the own volumes
// the sound system converted from the shares (2000 log10 v mB, truncated)
// of SoundChunk.py's Python model of the update.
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

#include "Base/rtl/Log.h"
#include "Engine/Map/MapSnd.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Host/HostClock.h"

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
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + (dir_ / "script.py").string() + "'").c_str()), 0);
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

} // namespace
