// The map's sound sources against chunks written by Tools/SoundChunk.py and
// its Python model of the listener update, over a recording fake of the
// sound calls: import checks, cut and mutated chunks, interned names,
// weights and volumes, points that are no numbers, the layers' four-entry
// limit, failed starts, the layer switch and the version-1 upgrade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Map/MapSnd.h"
#include "TestSupport/KvTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- The recording fake of the sound calls ---------------------------------

class FakeSound : public CRefCounted {};

// Made for each SndPlay call, also for one that fails; the handle is then null, which lets tests
// count attempts apart from sounds that started.
struct Played {
    std::u16string name;
    uint32_t flags;
    HSound handle;
};

std::vector<Played> g_played;
std::vector<std::pair<HSound, uint32_t>> g_stopped;       // handle, fade
// A handle with no entry here has had no volume set since the last reset; Playing() shows that as
// -1.
std::map<HSound, float> g_volume;                        // last volume set
// Filled by SndPlay and emptied by OnClose when a handle closes. SndStop does not touch it, so a
// sound that was stopped but not closed still counts as open.
std::set<HSound> g_live;                                 // open handles
std::set<std::u16string> g_failing;                      // names whose start fails

void OnClose(HHandle h)
{
    g_live.erase(h);
}

// g_live is left out on purpose of the checks: handles still open across a reset in the middle of
// a test remain visible to TearDown.
void ResetFake()
{
    g_played.clear();
    g_stopped.clear();
    g_volume.clear();
    g_failing.clear();
}

} // namespace

// The three sound calls stand outside the unnamed namespace because they need external linkage for
// the map code's calls to reach them.
HSound SndPlay(const char16_t* reference, uint32_t flags)
{
    // The name must match the set's spelling exactly, case included. The attempt is recorded
    // before the null return, so FailedStartIsNeverRetried can count it.
    if (g_failing.count(reference)) {
        g_played.push_back({reference, flags, nullptr});
        return nullptr;
    }
    // OnClose is the handle's close callback; it is what removes the handle from g_live, so the
    // tests see closing separately from stopping.
    const HSound h = HandleCreate(new FakeSound, u"HSound", 0, OnClose, nullptr);
    g_played.push_back({reference, flags, h});
    g_live.insert(h);
    return h;
}

void SndStop(HSound sound, uint32_t fadeMs)
{
    // Records the request and nothing more. The caller still has to close the handle for the sound
    // to leave Playing().
    g_stopped.emplace_back(sound, fadeMs);
}

void SndSetVolume(HSound sound, float volume)
{
    g_volume[sound] = volume;
}

namespace {

std::u16string Name(const Played& p)
{
    return p.name;
}

// The names of the handles still open, with their last volume.
std::multimap<std::u16string, float> Playing()
{
    // A multimap, because two entries of one layer, or one from each layer, may play the same
    // name. The -1 for an unset volume lies outside 0 to 1, so it cannot pass for a real one.
    std::multimap<std::u16string, float> out;
    for (const Played& p : g_played)
        if (p.handle && g_live.count(p.handle))
            out.emplace(p.name, g_volume.count(p.handle) ? g_volume[p.handle] : -1.0f);
    return out;
}

// ---- The tool's fixtures, written once -----------------------------------

const char* const kScript = R"PY(
import sys, struct, random
sys.dont_write_bytecode = True
sys.path.insert(0, TOOLS)
import SoundChunk as S

names = ['Wind', 'Sea', 'Birds', 'Bell', 'WIND', 'Crickets']

def save(name, data):
    open(OUT + '/' + name, 'wb').write(data)

save('names.bin', S.names_block(names))

def src(n1, n2, x, y, inner, outer, middle):
    return {'n1': n1, 'n2': n2, 'x': x, 'y': y, 'inner': inner, 'outer': outer, 'middle': middle}

# Radii (0, 0, 0) and (10, 30, 20) are dropped; two kept.
basic = [src(0, 1, 0, 0, 10, 30, 20), src(None, None, 5, 5, 0, 0, 0), src(2, None, 9, 9, 10, 20, 30),
         src(2, 3, 100, -50, 5, 40, 20)]
save('basic.bin', S.v2((4, 1), basic))
assert S.read(open(OUT + '/basic.bin', 'rb').read())[2] == basic

save('badname.bin', S.v2((None, None), [src(0, 6, 0, 0, 10, 30, 20)]))
save('baddefault.bin', S.v2((6, None), []))
save('version1.bin', S.v1((0, 1), [src(0, 1, 0, 0, 10, 30, None)]))

# The walk: overlapping sources of both layers, more than four in reach at
# times, shared names, and defaults for both layers.
rng = random.Random(215)
walk_sources = []
for i in range(9):
    inner = rng.randint(5, 40)
    middle = inner + rng.randint(0, 40)
    outer = middle + rng.randint(1, 60)
    walk_sources.append(src(rng.choice([0, 2, 5, None, 0]), rng.choice([1, 3, None, 1]),
                            rng.randint(-60, 60), rng.randint(-60, 60), inner, outer, middle))
save('walk.bin', S.v2((4, 3), walk_sources))
model = S.Model((4, 3), walk_sources, names)
lines = []
for k in range(20):
    x, y = rng.uniform(-90, 90), rng.uniform(-90, 90)
    out = model.update(x, y)
    lines.append('P %.9g %.9g' % (x, y))
    for layer in (0, 1):
        for key, name, vol in out[layer]:
            lines.append('E %d %s %.9g' % (layer, name, vol))
open(OUT + '/walk.txt', 'w').write('\n'.join(lines) + '\n')

# The upgrade: a version-1 chunk with an extra sub-chunk, and the expected
# version-2 output with the middle radius halfway.
up = [src(0, 1, -7, 8, 10, 31, None), src(2, None, 3, 4, 1, 2, None), src(None, 3, 0, 0, 7, 7, None),
      src(5, 5, 1, 1, 100, 4000001, None)]
save('up1.bin', S.v1((1, 2), up, extra=(9, b'abc')))
for s in up:
    s['middle'] = int(round((s['inner'] + s['outer']) * 0.5))
save('up2.bin', S.v2((1, 2), up))
)PY";

// Runs the Python script once in the constructor and then serves its output files from a temporary
// directory, which lives as long as the object. Check ok() before using File() or Text().
class ToolRun {
public:
    ToolRun()
    {
        namespace fs = std::filesystem;
        std::random_device random;
        // Two random draws in the name keep test processes that run at the same time out of each
        // other's directory.
        dir_ = fs::temp_directory_path() / ("kv-sound-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(dir_);
        // TOOLS and OUT go ahead of the script, which uses them from its first lines. The stream
        // is a temporary, so the file is flushed and closed at the end of this statement, before
        // Python is started on it.
        std::ofstream(dir_ / "script.py") << "TOOLS = '" << KV_SOURCE_DIR << "/Tools'\nOUT = '" << dir_.string()
                                          << "'\n"
                                          << kScript;
        const std::string command = "/usr/bin/python3 '" + (dir_ / "script.py").string() + "'";
        // A failed import or assertion in the script ends Python with a nonzero status, so the
        // fixtures count as usable only after a complete run.
        ok_ = KvRunCommand(command) == 0;
    }
    ~ToolRun()
    {
        // The overload with an error code reports a failed removal there instead of throwing,
        // which a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool ok() const { return ok_; }
    Bytes File(const std::string& name) const
    {
        // A file that cannot be opened yields an empty vector, not an error.
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Text(const std::string& name) const
    {
        const Bytes b = File(name);
        return std::string(b.begin(), b.end());
    }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

ToolRun* g_tool = nullptr;

class MapSndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The suite's set-up can run again when tests are repeated; the check keeps the first
        // run's fixtures instead of starting Python once more.
        if (!g_tool)
            g_tool = new ToolRun();
    }
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no test goes on with missing fixtures.
        ASSERT_TRUE(g_tool && g_tool->ok()) << "python3 with numpy and Tools/SoundChunk.py";
        ResetFake();
        const Bytes n = g_tool->File("names.bin");
        // Two bytes make one UTF-16 unit. The block is copied as it is, so the file's byte order
        // has to be the host's.
        names_.assign(n.size() / 2, u'\0');
        std::memcpy(names_.data(), n.data(), n.size());
    }
    // Runs after the locals of the test body are gone, so a Built has already destroyed its data.
    // A test that imports a chunk itself must call MapSndDestroy before it ends.
    void TearDown() override { EXPECT_TRUE(g_live.empty()) << "sound handles left open"; }

    // The name list goes in as a bare pointer with no length; names_ is a fixture member and so
    // outlives the call.
    MapSndData* Import(const Bytes& b) { return MapSndImport(b.data(), uint32_t(b.size()), names_.data()); }
    MapSndData* Import(const std::string& file) { return Import(g_tool->File(file)); }

    std::u16string names_;
};

// A hand-built source list for the weight cases (names interned here).
struct Built {
    MapSndData* data = MapSndCreate();
    // The radii come as inner, middle, outer, while src() in the script takes inner, outer,
    // middle. Mind this when copying a case from one to the other.
    void Add(const char16_t* n1, const char16_t* n2, float x, float y, float inner, float middle, float outer)
    {
        MapSndRecord r;
        // Each add takes a reference on the name, or gives null for a null name, which leaves that
        // layer without a sound from this source.
        r.names[0] = MapSndNameAdd(n1);
        r.names[1] = MapSndNameAdd(n2);
        r.x = x;
        r.y = y;
        // Radii are stored squared, to be compared with squared distances without a square root.
        r.inner2 = inner * inner;
        r.middle2 = middle * middle;
        r.outer2 = outer * outer;
        data->sources.push_back(r);
    }
    void Defaults(const char16_t* n1, const char16_t* n2)
    {
        data->defaults.names[0] = MapSndNameAdd(n1);
        data->defaults.names[1] = MapSndNameAdd(n2);
    }
    ~Built() { MapSndDestroy(data); }
};

TEST_F(MapSndTest, ImportKeepsUsableSourcesAndInternsNames)
{
    MapSndData* s = Import("basic.bin");
    ASSERT_NE(s, nullptr);
    // Radii (0, 0, 0) and (10, 30, 20) are dropped silently.
    ASSERT_EQ(s->sources.size(), 2u);
    EXPECT_EQ(s->sources[0].x, 0.0f);
    EXPECT_EQ(s->sources[0].inner2, 100.0f);
    EXPECT_EQ(s->sources[0].middle2, 400.0f);
    EXPECT_EQ(s->sources[0].outer2, 900.0f);
    // This is the fourth record of the fixture; it has moved up to index 1 because the two between
    // were dropped, and the order of the rest is kept.
    EXPECT_EQ(s->sources[1].x, 100.0f);
    EXPECT_EQ(s->sources[1].y, -50.0f);
    EXPECT_EQ(std::u16string(s->sources[1].names[1]), u"Bell");
    // "Wind" (source) and "WIND" (default) share one node.
    EXPECT_EQ(s->sources[0].names[0], s->defaults.names[0]);
    EXPECT_EQ(s->defaults.names[1], s->sources[0].names[1]);
    // The lookup ignores case. The two references are the first source's "Wind" and the default's
    // "WIND"; the other kept source uses "Birds" or "Bell" alone.
    EXPECT_EQ(MapSndNameCount(u"wInD"), 2u);
    MapSndDestroy(s);
    EXPECT_EQ(MapSndNameCount(u"Wind"), 0u);
    EXPECT_EQ(MapSndNameCount(u"Bell"), 0u);
}

TEST_F(MapSndTest, InternedNamesShareOneNodeUntilBothAreReleased)
{
    const char16_t* a = MapSndNameAdd(u"Wind");
    const char16_t* b = MapSndNameAdd(u"WIND");
    EXPECT_EQ(a, b);
    EXPECT_EQ(MapSndNameCount(u"wind"), 2u);
    // A null name takes no node, so callers can pass absent names straight through.
    EXPECT_EQ(MapSndNameAdd(nullptr), nullptr);
    MapSndNameRelease(a);
    EXPECT_EQ(MapSndNameCount(u"wind"), 1u);
    MapSndNameRelease(b);
    EXPECT_EQ(MapSndNameCount(u"wind"), 0u);
    // A new node after the old one is gone.
    const char16_t* c = MapSndNameAdd(u"WIND");
    // A node keeps the spelling of the add that created it. Getting "WIND" back, not "Wind", shows
    // that the first node really went away.
    EXPECT_EQ(std::u16string(c), u"WIND");
    MapSndNameRelease(c);
}

TEST_F(MapSndTest, MalformedChunksFailWithoutLeftovers)
{
    Bytes basic = g_tool->File("basic.bin");
    Bytes wrongMagic = basic;
    // One changed bit in the first byte is enough to spoil the magic.
    wrongMagic[0] ^= 1;
    Bytes trailingOk = basic;   // bytes after the end are not read
    trailingOk.push_back(7);
    // The two index cases use 6 with a list of six names, whose last valid index is 5: the
    // smallest index that must be refused.
    const struct {
        const char* what;
        Bytes bytes;
        bool ok;
    } cases[] = {
        {"source name index past the list", g_tool->File("badname.bin"), false},
        {"default name index past the list", g_tool->File("baddefault.bin"), false},
        {"version 1", g_tool->File("version1.bin"), false},
        {"wrong magic", wrongMagic, false},
        {"missing end", Bytes(basic.begin(), basic.end() - 1), false},
        {"short record", Bytes(basic.begin(), basic.end() - 2), false},
        {"trailing byte", trailingOk, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MapSndData* s = Import(c.bytes);
        EXPECT_EQ(s != nullptr, c.ok);
        // For the failing cases this passes null, which MapSndDestroy has to accept.
        MapSndDestroy(s);
        // A refused chunk may have interned some names before the bad part was met; the zero
        // counts require those references to be given back.
        EXPECT_EQ(MapSndNameCount(u"Wind"), 0u);
        EXPECT_EQ(MapSndNameCount(u"Bell"), 0u);
    }
    // Every cut-short prefix fails; an empty name list fails any name.
    for (size_t n = 0; n < basic.size(); ++n)
        EXPECT_EQ(MapSndImport(basic.data(), uint32_t(n), names_.data()), nullptr) << n;
    // Without a name list no index can be resolved, and basic.bin names sounds, so the import has
    // to fail.
    EXPECT_EQ(MapSndImport(basic.data(), uint32_t(basic.size()), nullptr), nullptr);
    EXPECT_EQ(MapSndNameCount(u"Wind"), 0u);
}

TEST_F(MapSndTest, MutatedChunksNeverFault)
{
    const Bytes seeds[] = {g_tool->File("basic.bin"), g_tool->File("walk.bin")};
    // The fixed seed gives the same sequence of mutations on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(2151);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = seeds[round % 2];
        // One to four bytes are overwritten. In about a third of the rounds the chunk is then also
        // cut to a random shorter length, possibly zero.
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k)
            b[rng() % b.size()] = uint8_t(rng());
        if (rng() % 3 == 0)
            b.resize(rng() % b.size());
        // Either result is fine here. A chunk that still imports is also updated once, at a
        // whole-number point from -100 to 99 on both axes, so odd radii and positions reach the
        // weight calculation.
        MapSndData* s = Import(b);
        if (s) {
            MapSndUpdate(s, float(int(rng() % 200) - 100), float(int(rng() % 200) - 100));
            MapSndDestroy(s);
        }
    }
    // Zero after all rounds means that neither failed imports nor destroyed data kept a reference.
    EXPECT_EQ(MapSndNameCount(u"Wind"), 0u);
    EXPECT_EQ(MapSndNameCount(u"Sea"), 0u);
}

// Weights: the Part's worked cases.
TEST_F(MapSndTest, WeightsAndVolumes)
{
    {
        SCOPED_TRACE("at the inner radius 1, at the outer radius 0");
        Built b;
        b.Add(u"A", nullptr, 0, 0, 10, 20, 30);
        // The squared distance is 100, equal to the inner radius squared, so the weight is (900 -
        // 100) / (900 - 100) = 1.
        MapSndUpdate(b.data, 10, 0);
        ASSERT_EQ(g_played.size(), 1u);
        EXPECT_FLOAT_EQ(g_volume[g_played[0].handle], 1.0f);
        EXPECT_EQ(g_played[0].flags, 0u);
        // Squared distance 900 is exactly the outer radius squared: the weight is 0, but the
        // source still counts as in reach, so its sound goes on at volume 0 and is not stopped.
        MapSndUpdate(b.data, 0, 30);
        EXPECT_EQ(g_volume[g_played[0].handle], 0.0f);
        EXPECT_TRUE(g_stopped.empty());
    }
    ResetFake();
    {
        SCOPED_TRACE("0.5 and 0.7 share a total of 1.2");
        Built b;
        b.Add(u"A", nullptr, 0, 0, 10, 20, 30);   // d2 500: weight 0.5
        b.Add(u"B", nullptr, 2, 6, 10, 20, 30);   // d2 340: weight 0.7
        MapSndUpdate(b.data, 20, 10);
        const auto playing = Playing();
        ASSERT_EQ(playing.size(), 2u);
        // First-layer weight is (outer2 - d2) / (outer2 - inner2): 400 / 800 = 0.5 and 560 / 800 =
        // 0.7. Their total is above 1, so each is divided by it, giving about 0.417 and 0.583.
        EXPECT_NEAR(playing.find(u"A")->second, 0.5f / 1.2f, 1e-6);
        EXPECT_NEAR(playing.find(u"B")->second, 0.7f / 1.2f, 1e-6);
    }
    ResetFake();
    {
        SCOPED_TRACE("a default fills up to 1");
        Built b;
        b.Defaults(u"Calm", nullptr);
        b.Add(u"A", nullptr, 0, 0, 10, 15, 20);   // d2 325: weight 0.25
        MapSndUpdate(b.data, 18, 1);
        const auto playing = Playing();
        ASSERT_EQ(playing.size(), 2u);
        // The weight is (400 - 325) / (400 - 100) = 0.25. A total below 1 is not scaled up; the
        // default takes the remaining 0.75.
        EXPECT_NEAR(playing.find(u"A")->second, 0.25f, 1e-6);
        EXPECT_NEAR(playing.find(u"Calm")->second, 0.75f, 1e-6);
    }
    ResetFake();
    {
        SCOPED_TRACE("two sources of one name give two entries");
        Built b;
        b.Add(u"A", nullptr, 0, 0, 10, 20, 30);
        b.Add(u"a", nullptr, 1, 0, 10, 20, 30);
        MapSndUpdate(b.data, 0, 0);
        EXPECT_EQ(b.data->layers[0].entries.size(), 2u);
        // Both play as "A" because "a" was interned onto the node that "A" had created.
        EXPECT_EQ(Playing().count(u"A"), 2u);
        // The listener is inside both inner radii, so each weight is 1 and the total of 2 halves
        // both volumes.
        EXPECT_NEAR(Playing().begin()->second, 0.5f, 1e-6);
    }
}

// A listening point that is not a number (a view broken by the server's
// data) leaves the sounds as they are: no weight of NaN reaches a volume.
TEST_F(MapSndTest, PointsThatAreNoNumbersChangeNothing)
{
    Built b;
    b.Defaults(u"Calm", u"Wind");
    b.Add(u"A", u"Birds", 0, 0, 10, 20, 30);
    MapSndUpdate(b.data, 18, 1);
    const auto before = Playing();
    const size_t played = g_played.size(), stopped = g_stopped.size();
    // The three are "A" and "Calm" in the first layer and "Birds" in the second. Squared distance
    // 325 is within the middle radius squared, 400, so the second layer's default "Wind" stays
    // silent.
    ASSERT_EQ(before.size(), 3u);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each coordinate is bad alone and both together, so checking just one of them would not be
    // enough.
    const float points[][2] = {{nan, 1}, {18, nan}, {nan, nan}, {inf, 1}, {-inf, -inf}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << " " << p[1]);
        MapSndUpdate(b.data, p[0], p[1]);
        // A NaN volume would also fail this comparison, since NaN is not equal to itself.
        EXPECT_EQ(Playing(), before);
        EXPECT_EQ(g_played.size(), played);
        EXPECT_EQ(g_stopped.size(), stopped);
    }
    for (const auto& [handle, volume] : g_volume)
        EXPECT_TRUE(volume >= 0.0f && volume <= 1.0f) << volume;
}

// Five sources in reach leave four entries; the one dropped is the lightest
// (last in sort order); the survivors are ordered by weight.
TEST_F(MapSndTest, AtMostFourEntriesPerLayer)
{
    Built b;
    const char16_t* n[] = {u"A", u"B", u"C", u"D", u"E"};
    // The sources stand at x = 0, 3, 6, 9 and 12 with equal radii, all in reach of the listener,
    // so weight depends on distance alone and no two are equal at x = 20.
    for (int i = 0; i < 5; ++i)
        b.Add(n[i], nullptr, float(i) * 3.0f, 0, 1, 50, 100);
    MapSndUpdate(b.data, 20, 0);   // E nearest, A farthest
    const auto& entries = b.data->layers[0].entries;
    ASSERT_EQ(entries.size(), 4u);
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_GT(entries[i - 1].weight, entries[i].weight);
    EXPECT_EQ(std::u16string(entries[0].name), u"E");
    EXPECT_EQ(std::u16string(entries[3].name), u"B");
    EXPECT_EQ(Playing().count(u"A"), 0u);
    // Four starts, not five: the surplus source is dropped before any sound is opened for it.
    EXPECT_EQ(g_played.size(), 4u);
    // Moving past A's side makes A heavier than E: E's entry is stopped with
    // a fade of 1000 ms, A starts.
    MapSndUpdate(b.data, -10, 0);
    // At x = -10 the distances run from 10 for A to 22 for E. A single stop shows that B, C and D
    // carry on with their handles instead of being restarted.
    ASSERT_EQ(g_stopped.size(), 1u);
    EXPECT_EQ(g_stopped[0].second, 1000u);
    EXPECT_EQ(Playing().count(u"E"), 0u);
    EXPECT_EQ(Playing().count(u"A"), 1u);
}

TEST_F(MapSndTest, FailedStartIsNeverRetried)
{
    Built b;
    b.Add(u"Broken", nullptr, 0, 0, 10, 20, 30);
    b.Add(u"Fine", nullptr, 0, 0, 10, 20, 30);
    g_failing.insert(u"Broken");
    MapSndUpdate(b.data, 0, 0);
    // The listener stays within the inner radius, so the failed entry remains in its layer from
    // update to update and must not be started again.
    MapSndUpdate(b.data, 1, 0);
    MapSndUpdate(b.data, 2, 0);
    size_t tries = 0;
    for (const Played& p : g_played)
        tries += Name(p) == u"Broken";
    EXPECT_EQ(tries, 1u);
    // The failed entry still counts in the total.
    EXPECT_NEAR(Playing().find(u"Fine")->second, 0.5f, 1e-6);
}

TEST_F(MapSndTest, SecondLayerSwitchFadesAndRestarts)
{
    Built b;
    b.Add(nullptr, u"Surf", 0, 0, 10, 20, 30);
    MapSndUpdate(b.data, 0, 0);
    ASSERT_EQ(g_played.size(), 1u);
    // Second-layer sounds start with flags 3, first-layer ones with 0 as in WeightsAndVolumes.
    EXPECT_EQ(g_played[0].flags, 3u);
    MapSndEnable(b.data, false, true);
    ASSERT_EQ(g_stopped.size(), 1u);
    // The switch fades over 500 ms, not the 1000 ms used when an update drops an entry.
    EXPECT_EQ(g_stopped[0].second, 500u);
    // Switching off also closes the handle at once, without waiting for the next update.
    EXPECT_TRUE(Playing().empty());
    MapSndUpdate(b.data, 0, 0);
    EXPECT_EQ(g_played.size(), 1u);   // off: nothing starts
    MapSndEnable(b.data, true, true);
    // Switching on starts nothing by itself; the next update picks the source and opens a new
    // sound.
    EXPECT_EQ(g_played.size(), 1u);
    MapSndUpdate(b.data, 0, 0);
    ASSERT_EQ(g_played.size(), 2u);
    EXPECT_EQ(Name(g_played[1]), u"Surf");
}

// The best second-layer source: an inner one holds against a later middle
// one; a later source at the same distance wins a tie; outside every middle
// radius the default plays with the outer share.
TEST_F(MapSndTest, BestSourceRules)
{
    const struct {
        const char* what;
        float lx;
        const char16_t* expect;
        float volume;
    } cases[] = {
        {"inside the first's inner radius", 0, u"First", 1.0f},
        {"tie inside both inner radii: the later wins", 50, u"Second", 1.0f},
        {"middle of the second beats the first's outer", 75, u"Second", (900.0f - 625.0f) / (900.0f - 100.0f)},
        {"outside both middles: the default", 200, u"Deep", (10000.0f - 900.0f) / (32400.0f - 900.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetFake();
        Built b;
        b.Defaults(nullptr, u"Deep");
        b.Add(nullptr, u"First", 0, 0, 60, 70, 150);
        b.Add(nullptr, u"Second", 100, 0, 10, 30, 180);
        // The tie: both inner radii 60, the listener halfway.
        if (c.lx == 50) {
            // Gives the second source inner radius 60 and middle radius 70, squared. With its own
            // radii, 10 and 30, it would be 50 away and outside its middle, and the first would
            // win without a tie.
            b.data->sources[1].inner2 = 3600.0f;
            b.data->sources[1].middle2 = 4900.0f;
        }
        MapSndUpdate(b.data, c.lx, 0);
        const auto playing = Playing();
        // The second layer plays one sound at a time, unlike the first, which mixes.
        ASSERT_EQ(playing.size(), 1u);
        EXPECT_EQ(playing.begin()->first, std::u16string(c.expect));
        // At x = 75 the second source is 25 away: 275 / 800 = 0.34375, measured between inner and
        // middle. At x = 200 it is 100 away, between middle and outer, so the default gets 9100 /
        // 31500, about 0.289, which rises to 1 at the outer radius.
        EXPECT_NEAR(playing.begin()->second, c.volume, 1e-5);
    }
}

// A listener walks 20 points over nine overlapping sources; after each the
// open sounds and their volumes equal the tool's Python model.
TEST_F(MapSndTest, WalkMatchesPythonModel)
{
    MapSndData* s = Import("walk.bin");
    ASSERT_NE(s, nullptr);
    std::istringstream in(g_tool->Text("walk.txt"));
    std::string line;
    std::vector<std::string> block;
    int points = 0;
    // Compares the sounds now open with the "E" lines of one point. An ASSERT in here returns from
    // the lambda only, so the walk continues with the next point.
    auto check = [&](const std::vector<std::string>& expected) {
        std::multimap<std::u16string, float> want;
        for (const std::string& e : expected) {
            int layer;
            char name[64];
            float volume;
            // The layer number is read but not compared: sounds of both layers are matched
            // together by name and volume. The width 63 leaves room for the terminator in name.
            ASSERT_EQ(std::sscanf(e.c_str(), "E %d %63s %f", &layer, name, &volume), 3);
            std::u16string n;
            for (const char* p = name; *p; ++p)
                n += char16_t(*p);
            want.emplace(n, volume);
        }
        std::multimap<std::u16string, float> got;
        for (const auto& [n, v] : Playing()) {
            std::u16string lower;
            // Interned names keep the spelling of whoever added them first, so they are lowered
            // before being matched; the expected names are used as written in the file.
            for (char16_t ch : n)
                lower += char16_t(ch >= u'A' && ch <= u'Z' ? ch + 32 : ch);
            got.emplace(lower, v);
        }
        // The paired loop below tests only g against its end, so unequal sizes have to stop here.
        ASSERT_EQ(got.size(), want.size());
        for (auto g = got.begin(), w = want.begin(); g != got.end(); ++g, ++w) {
            EXPECT_EQ(g->first, w->first);
        }
        // Volumes compared as sorted lists per name.
        for (auto it = want.begin(); it != want.end();) {
            const auto range = want.equal_range(it->first);
            std::vector<float> a, b;
            for (auto x = range.first; x != range.second; ++x)
                a.push_back(x->second);
            const auto grange = got.equal_range(it->first);
            for (auto x = grange.first; x != grange.second; ++x)
                b.push_back(x->second);
            // Equal keys in a multimap stay in insertion order, which may differ between the two
            // sides; sorting removes that.
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i)
                EXPECT_NEAR(a[i], b[i], 1e-5);
            it = range.second;
        }
    };
    bool any = false;
    size_t most = 0;
    while (std::getline(in, line)) {
        if (line.rfind("P ", 0) == 0) {
            // A new "P" line closes the block of the point before, so the check must come before
            // the update moves the listener. At the first point there is nothing to check yet.
            if (points)
                check(block);
            block.clear();
            float x, y;
            ASSERT_EQ(std::sscanf(line.c_str(), "P %f %f", &x, &y), 2);
            // All points go through the same data, so sounds carry over from one to the next as
            // they do in the model.
            MapSndUpdate(s, x, y);
            ++points;
        } else if (!line.empty()) {
            block.push_back(line);
            any = true;
        }
        most = std::max(most, Playing().size());
    }
    // No "P" line follows the last point, so its block is checked here.
    check(block);
    EXPECT_EQ(points, 20);
    // Together with the next check this makes sure the walk really had sounds, at some point three
    // or more at once; otherwise empty lists would match without proving anything.
    EXPECT_TRUE(any);
    EXPECT_GE(most, 3u);
    MapSndDestroy(s);
}

TEST_F(MapSndTest, UpgradeConvertsVersionOne)
{
    const Bytes v1 = g_tool->File("up1.bin");
    TArray<uint8_t> out;
    ASSERT_TRUE(MapSndUpgrade(v1.data(), uint32_t(v1.size()), &out));
    const Bytes got(out.Data(), out.Data() + out.count);
    // Byte for byte, so the extra sub-chunk of the input must be gone and the middle radii rounded
    // as in Python, halves to even: 10 and 31 give 20.5 and then 20, while 1 and 2 give 1.5 and
    // then 2.
    EXPECT_EQ(got, g_tool->File("up2.bin"));
    MapSndData* s = Import(got);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sources.size(), 4u);   // halfway middles keep every source usable
    // Half of 100 + 4000001 is 2000050.5, which rounds to the even 2000050.
    EXPECT_EQ(s->sources[3].middle2, 2000050.0f * 2000050.0f);
    MapSndDestroy(s);
    for (size_t n = 0; n < v1.size(); ++n) {
        TArray<uint8_t> cut;
        // A version-1 chunk cut at any length is refused, including the empty one.
        EXPECT_FALSE(MapSndUpgrade(v1.data(), uint32_t(n), &cut)) << n;
    }
    const Bytes v2 = g_tool->File("basic.bin");
    TArray<uint8_t> again;
    // A chunk that is already version 2 is refused, not copied through, so callers cannot use the
    // upgrade on chunks of either version alike.
    EXPECT_FALSE(MapSndUpgrade(v2.data(), uint32_t(v2.size()), &again));
}

} // namespace
