// The map file container and its unpacking, the map object's loading, the
// parameters, mission, locations and collision chunks, checked against the
// map writer (Tools/MapWrite.py): its stored form is what the unpacking
// reads, its unpacked form what the unpacking must produce byte for byte,
// and its key-word salt the reference of the parameters' key formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapCollision.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapDebug.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapSnd.h"
#include "Engine/Map/Shr.h"
#include "Engine/Map/MapView.h"
#include "Engine/Map/Tests/EnvFakes.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/PathData.h"
#include "Engine/Map/Tests/MapFakes.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Map/Tests/MapImageChunks.h"

namespace {

using trntest::Bytes;
using trntest::LogCapture;

// The writer's fixtures, made once for the whole program.
const char kFixtures[] = R"PY(
import MapWrite as M
base = {"params": {"rect": [-3072, -3072, 3072, 3072], "flags": 0x03000000, "keys": [1, 2, 3, 4]},
        "mission": {"start": [10, 20, -30], "direction": [0, 1, 0],
                    "lists": [[[100, -200, 64, 7], [5, 6, -127, 4000000000]], [[1, 2, 3, 4]], [[1.5, 2.5]]]},
        "locations": [[[1.5, -2.5, 64, 65535], [0.0, 0.0, 0, 0]], [[3.0, 4.0, 255, 1]]],
        "collision": [[[0, 0, 1], [100, 0, 0], [100, 100, 2]], [[-50, -50, 0], [-60, -60, 0]]],
        "deps": {"12": ["a.dat", "Textures\\x.tex"], "10": ["loc.bin"]}}
def put(name, data):
    open(os.path.join(OUT, name), 'wb').write(data)
m = M.Map(base)
put('full.stored', m.stored())
put('full.unpacked', m.unpacked())
put('noheader.stored', M.Map(dict(base, header=False)).stored())
put('v2.unpacked', M.Map(dict(base, header_version=2)).unpacked())
put('kind2.stored', M.Map(dict(base, kind=2)).stored())
new_sig = struct.pack('<IB', M.PATH_SIGNATURE, 1)
put('olddeps.stored', m.stored().replace(new_sig, struct.pack('<IB', 0x76981124, 1)))
def with_deps(body):
    chunks = [c for c in m.chunks(1) if c[0] != M.chunk_id(1, 12, True)]
    chunks.append((M.chunk_id(1, 12, True), body))
    return M.riff(3, chunks)
put('longname.stored', with_deps(new_sig + ('x' * 260).encode('utf-16-le') + b'\0\0'))
put('unterminated.stored', with_deps(new_sig + 'a.dat'.encode('utf-16-le') + b'\0\0' + 'bc'.encode('utf-16-le')))
put('unterminated.unpacked', M.Map(dict(base, deps={"12": ["a.dat"], "10": ["loc.bin"]})).unpacked())
cut = [(i, d[:-3] if i == M.chunk_id(1, 14) else d) for i, d in m.chunks(1)]
put('collcut.stored', M.riff(3, cut))
t = T.Terrain(64, 64, T.sine_ridge(64, 64))
terrain = dict(base, params=dict(base['params'], rect=list(t.rect(-3072.0, 3072.0))), terrain={"sine": [64, 64]})
put('terrain.stored', M.Map(terrain).stored())
put('terrain.unpacked', M.Map(terrain).unpacked())
t.stored()
put('terrain.heights', struct.pack('<%df' % (64 * 64), *[v for row in t.decoded for v in row]))
ground = {"polygons": [[[-2000, -2000], [2000, -1990], [1990, 2000], [-1990, 1980]], [[-500, -400], [-510, 420], [480, 410], [490, -390]]],
          "portals": [{"edge": [1, 0], "other": 1, "id": 3}]}
ramp = {"prop": 12, "polygons": [[[-500, -400], [-200, -380], [-210, 390], [-510, 420]]], "portals": [{"edge": [0, 3], "other": 0, "id": 3}]}
put('path.unpacked', M.Map(dict(base, path={"maps": [ground, ramp], "obstacles": [[0, 1500, 40]]})).unpacked())
sound = {"defaults": [1, None], "sources": [
    {"n1": 0, "n2": None, "x": 100, "y": 200, "inner": 50, "outer": 150, "middle": 100},
    {"n1": 1, "n2": 2, "x": -300, "y": 0, "inner": 10, "outer": 20, "middle": 30}]}
shores = [{"flags": 1, "height": 2.0, "opacity": 0.5, "frequency": 0.25, "points": [[0, 0], [500, 0], [500, 500]], "texture": 1}]
put('sound.unpacked', M.Map(dict(terrain, sound=sound, shores=shores,
                                 deps=dict(base['deps'], **{"18": ["Brook", "Wind", "Gulls"], "16": ["a.tex", "b.tex"]}))).unpacked())
put('soundbad.unpacked', M.Map(dict(terrain, sound=dict(sound, defaults=[3, None]), deps=dict(base['deps'], **{"18": ["Brook", "Wind", "Gulls"]}))).unpacked())
json.dump({"salt_a": M.key_salt("MapA"), "salt_b": M.key_salt("mapb2")}, open(os.path.join(OUT, 'salts.json'), 'w'))
)PY";

// Results of one run of the fixture script. The files are keyed by the name the script gave them,
// and the two salts are the writer's reference values for the names "MapA" and "mapb2". The flag
// stays false until a run has reported success.
struct Fixtures {
    std::map<std::string, Bytes> files;
    uint32_t saltA = 0, saltB = 0;
    bool ok = false;
};

const Fixtures& Fx()
{
    // The function-local static runs the Python script on the first call only, and every later
    // call in the process gets the same object. The fixtures are therefore shared between tests,
    // and a test that wants to damage one works on a copy.
    static const Fixtures fx = [] {
        Fixtures f;
        // The search path has to be set before the fixtures' text, because that text begins by
        // importing MapWrite. The modules json and struct are imported here because the script
        // uses both without importing them itself.
        trntest::ToolRun run(std::string("import json, struct\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                             "/Tools')\n" + kFixtures);
        f.ok = run.ok();
        // These names must match the names the script writes. A fixture that is missing from this
        // list is not in the map at all, and File() then throws on it instead of reporting a
        // failed check.
        for (const char* n : {"full.stored", "full.unpacked", "noheader.stored", "v2.unpacked", "kind2.stored",
                              "olddeps.stored", "longname.stored", "unterminated.stored", "unterminated.unpacked",
                              "collcut.stored", "terrain.stored", "terrain.unpacked", "terrain.heights", "path.unpacked",
                              "sound.unpacked", "soundbad.unpacked"})
            f.files[n] = run.File(n);
        const std::string salts = run.Text("salts.json");
        // The pattern follows the layout json.dump writes by default, with the keys in the order
        // the script inserts them. If the text does not match, the salts stay 0.
        std::sscanf(salts.c_str(), "{\"salt_a\": %u, \"salt_b\": %u}", &f.saltA, &f.saltB);
        return f;
    }();
    return fx;
}

// Fetches one fixture by name. The checks are EXPECT because the function returns a value, and
// ASSERT compiles only in functions that return void. After a failed check the caller therefore
// goes on with whatever bytes there are, while a name that was never registered throws from at().
const Bytes& File(const std::string& name)
{
    EXPECT_TRUE(Fx().ok) << "the map writer did not run";
    const Bytes& b = Fx().files.at(name);
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

// Runs the unpacking under the fixed name "testmap", which is the name the expected log lines
// quote. The bytes produced are returned even when the call fails, so the caller has to look at ok
// before relying on them.
Bytes Bloat(const Bytes& stored, bool* ok, MsProgress* progress = nullptr)
{
    TArray<uint8_t> out;
    *ok = MapDataBloat(u"testmap", 0, uint32_t(stored.size()), stored.data(), 2, progress, &out, nullptr, 0);
    return Bytes(out.begin(), out.end());
}

using maptest::Chunks;

// The unpacking's output equals the writer's unpacked form byte for byte,
// except the terrain's light intensities, which the writer computes in
// double precision: within 1 there, as in the terrain's own tests.
void ExpectSameMap(const Bytes& out, const Bytes& expected, const std::string& what)
{
    // Both files are split into pairs of chunk id and body, so a mismatch is reported with the id
    // of the chunk it is in. The ASSERTs leave only this helper; the calling test continues with
    // its next case.
    const auto a = Chunks(out);
    const auto b = Chunks(expected);
    ASSERT_EQ(a.size(), b.size()) << what;
    ASSERT_EQ(out.size(), expected.size()) << what;
    // The five bytes ahead of the first chunk belong to no chunk, so they are compared on their
    // own.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), Bytes(expected.begin(), expected.begin() + 5)) << what;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first) << what;
        // The id packs the chunk's form into the bits from 28 up and its type below, so this value
        // is 0x20000002, the unpacked terrain. Every other chunk must match exactly.
        if (a[i].first != ((2u << 28) | 2u)) {
            EXPECT_EQ(a[i].second, b[i].second) << what << " chunk " << std::hex << a[i].first;
            continue;
        }
        ASSERT_EQ(a[i].second.size(), b[i].second.size()) << what;
        // The tolerance holds for each byte of the terrain chunk by itself: 127 against 128
        // passes, 126 against 128 fails. The sizes were asserted equal just before, which keeps
        // the index valid in both bodies.
        for (size_t k = 0; k < a[i].second.size(); ++k)
            ASSERT_LE(std::abs(int(a[i].second[k]) - int(b[i].second[k])), 1) << what << " terrain byte " << k;
    }
}

// Fixture of the tests that need no archive. The fakes record calls in globals, so they are reset
// before each test. Clearing the current map afterwards unloads it, so a test that has made its
// map current does not destroy it; a map that never became current has to be destroyed by the
// test.
class MapTest : public ::testing::Test {
protected:
    void SetUp() override { mapfake::Reset(); }
    void TearDown() override { MapSetCurrent(nullptr); }
};

// ---- Unpacking ----------------------------------------------------------------------------------------

TEST_F(MapTest, UnpackingMatchesTheWriterOrFailsWithItsMessage)
{
    // A null expected form means that only the result and the log are checked. "olddeps" differs
    // from "full" just in the signature of its dependencies list and must give the same output.
    // "unterminated" has the letters "bc" after the last terminator, and they must vanish, leaving
    // the map written with "a.dat" alone. "longname" has a name of 260 characters, one more than
    // the reader takes.
    struct Case {
        const char* file;
        bool ok;
        const char* expected;    // the unpacked form, when it succeeds
        const char* lines[2];    // log lines that must appear
    } cases[] = {
        {"full.stored", true, "full.unpacked", {}},
        {"terrain.stored", true, "terrain.unpacked", {}},
        {"noheader.stored", false, nullptr, {"Map 'testmap' missing chunk 'Header Stripped Data'"}},
        {"kind2.stored", false, nullptr, {"Map 'testmap' is not a valid riff type"}},
        {"olddeps.stored", true, "full.unpacked", {}},
        {"longname.stored", false, nullptr,
         {"MapPath: Invalid filename", "Map 'testmap' corrupt chunk 'Map Parameters Stripped Dependencies'"}},
        {"unterminated.stored", true, "unterminated.unpacked", {}},
        // A collision chunk that does not parse leaves no collision, but the
        // map is still unpacked (the collision is carried as it came).
        {"collcut.stored", true, nullptr, {"collision data do not parse"}},
    };
    for (const Case& c : cases) {
        // Each case has its own capture, so a line logged by an earlier case cannot satisfy a
        // later one.
        LogCapture log;
        bool ok = false;
        const Bytes out = Bloat(File(c.file), &ok);
        EXPECT_EQ(ok, c.ok) << c.file;
        if (c.expected) {
            ExpectSameMap(out, File(c.expected), c.file);
        }
        // A case that lists fewer than two lines has null in the remaining places, because
        // aggregate initialization zeroes them.
        for (const char* line : c.lines) {
            if (line) {
                EXPECT_TRUE(log.Has(line)) << c.file << ": " << line;
            }
        }
    }
}

TEST_F(MapTest, ProgressAdvancesInEqualStepsPerType)
{
    // The callback captures nothing, so it can reach the vector only because the vector is static.
    // For the same reason the vector outlives the test and has to be cleared first, or a repeated
    // run would add to the old values.
    static std::vector<float> values;
    values.clear();
    MsProgress progress;
    progress.callback = [](uint32_t code, uint32_t user, float v) {
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(user, 77u);
        values.push_back(v);
    };
    progress.user = 77;
    bool ok = false;
    Bloat(File("full.stored"), &ok, &progress);
    ASSERT_TRUE(ok);
    // The unpacking reports 19 times, and report i must be (i + 1) / 19: the first about 0.0526,
    // the last 1. The tolerance allows for rounding while the steps are added up.
    ASSERT_EQ(values.size(), 19u);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], float(i + 1) / 19.0f, 1e-5f) << i;
}

// Sub-ranges whose weights add up to more than 1 stop at the end of the
// range around them, so the reported value never falls.
TEST_F(MapTest, ProgressStaysInsideTheEnclosingRange)
{
    static std::vector<float> values;
    values.clear();
    MsProgress progress;
    progress.callback = [](uint32_t, uint32_t, float v) { values.push_back(v); };
    // The outer range covers 0 to 0.5, and the weights below are shares of it. The first three add
    // 0.125, 0.25 and 0.125 and fill it exactly; the last two would add 0.02 and 0.05 more and
    // have to be held at 0.5.
    MsProgressPush(&progress, 0.5f);
    for (float weight : {0.25f, 0.5f, 0.25f, 0.04f, 0.1f}) {
        MsProgressPush(&progress, weight);
        // The end is checked while the sub-range is still open, since clamping only the reported
        // value would leave a range that reaches beyond its parent.
        EXPECT_LE(progress.end, 0.5f);
        MsProgressPop(&progress);
    }
    MsProgressPop(&progress);
    // One value is expected for each pop and none for a push: five from the sub-ranges and a sixth
    // from closing the outer range, which is already at its end.
    const std::vector<float> expected = {0.125f, 0.375f, 0.5f, 0.5f, 0.5f, 0.5f};
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_FLOAT_EQ(values[i], expected[i]) << i;
}

// ---- Dependencies lists -------------------------------------------------------------------------------

TEST_F(MapTest, DependenciesListsReadAndWriteBack)
{
    // Builds a dependencies list by hand: four bytes of signature, low byte first, one byte of
    // version, then the names in UTF-16 with the low byte first. Shifting the bytes out keeps the
    // data the same whatever the byte order of the host.
    const auto body = [](uint32_t signature, uint8_t version, std::u16string names) {
        Bytes b = {uint8_t(signature), uint8_t(signature >> 8), uint8_t(signature >> 16), uint8_t(signature >> 24),
                   version};
        for (char16_t c : names) {
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
        }
        return b;
    };
    // The length is given because the names contain null characters, and a string built from the
    // pointer alone would end after "ab". The seven characters are two names, each with its
    // terminator.
    const std::u16string two(u"ab\0cde\0", 7);
    // The rows pin down the limits of the reader: a name of 259 characters passes, data shorter
    // than the five bytes of signature and version fail, and an unterminated last name is dropped
    // without failing the list.
    struct Case {
        Bytes data;
        bool ok;
        std::u16string list;   // the names read, each with its terminator
        const char* line;
    } cases[] = {
        {body(0x29939830, 1, two), true, two, nullptr},
        {body(0x76981124, 1, two), true, two, nullptr},
        {body(0x29939830, 1, std::u16string(u"ab\0cd", 5)), true, std::u16string(u"ab\0", 3), nullptr},
        {body(0x29939830, 2, two), false, u"", "MapPath: Invalid version (found 2, expected 1)"},
        {body(0x12345678, 1, two), false, u"", "MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {Bytes{0x30, 0x98, 0x93, 0x29}, false, u"", "MapPath: Invalid size"},
        {body(0x29939830, 1, std::u16string(u"ab\0\0", 4)), false, u"", "MapPath: Invalid filename ''"},
        {body(0x29939830, 1, std::u16string(259, u'n') + u'\0'), true, std::u16string(259, u'n') + u'\0', nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        TArray<char16_t> list;
        list.Add(u'z');   // what the list held before stays
        list.Add(0);
        EXPECT_EQ(MapPathRead(uint32_t(c.data.size()), c.data.data(), &list), c.ok);
        // The names are appended behind what the list held, and a failed read leaves the list as
        // it was. In the row "ab" followed by an empty name, "ab" is well formed, yet it must not
        // stay in the list.
        EXPECT_EQ(std::u16string(list.begin(), list.end()), std::u16string(u"z\0", 2) + c.list);
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line)) << c.line;
        }
        // The writer finds the end of the list by an empty name, so one more null is added after
        // the last terminator. What it writes carries the signature 29939830 even when the list
        // was read under 76981124.
        if (c.ok && !c.list.empty()) {
            std::u16string terminated = c.list + u'\0';
            TArray<uint8_t> written;
            MapPathWrite(terminated.c_str(), &written);
            EXPECT_EQ(Bytes(written.begin(), written.end()), body(0x29939830, 1, c.list));
        }
    }
}

// ---- Parameters and mission ---------------------------------------------------------------------------

Bytes ParamsChunk(uint32_t flags, uint32_t size = 41)
{
    Bytes b(size, 0);
    const uint32_t head[] = {0x5943EEEF};
    std::memcpy(b.data(), head, 4);
    if (size > 4)
        b[4] = 2;
    if (size >= 41) {
        // The order is least x, least y, greatest x, greatest y.
        const float rect[4] = {-6144, -3072, 3072, 9216};
        std::memcpy(b.data() + 5, rect, 16);
        std::memcpy(b.data() + 21, &flags, 4);
        const uint32_t keys[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
        std::memcpy(b.data() + 25, keys, 16);
    }
    return b;
}

TEST_F(MapTest, ParametersAreCheckedSaltedAndLevelled)
{
    // A size of 40 is one byte less than the full chunk, so it tests the exact limit, while 16
    // ends inside the rectangle.
    for (uint32_t size : {16u, 40u}) {
        MapParams p{};
        const Bytes b = ParamsChunk(0x02000000, size);
        EXPECT_FALSE(MapParamsParse(&p, u"MapA", size, b.data())) << size;
    }
    Bytes badVersion = ParamsChunk(0x02000000);
    badVersion[4] = 3;
    MapParams p{};
    EXPECT_FALSE(MapParamsParse(&p, u"MapA", 41, badVersion.data()));
    // None of the refused chunks may have changed the texture setting; a chunk is checked
    // completely before it has effects outside its own structure.
    EXPECT_TRUE(mapfake::g_textureSettings.empty());

    // One chunk under two names: the key words differ by the writer's salt
    // of each name; the rectangle and flags do not.
    const Bytes good = ParamsChunk(0x02000000);
    MapParams a{}, b{};
    ASSERT_TRUE(MapParamsParse(&a, u"MapA", 41, good.data()));
    ASSERT_TRUE(MapParamsParse(&b, u"mapb2", 41, good.data()));
    ASSERT_TRUE(Fx().ok);
    const uint32_t stored[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    for (int i = 0; i < 4; ++i) {
        // The salt depends only on the map's name, and the same salt is XORed into all four words.
        // Loading a chunk under a different name therefore gives different keys from the same
        // bytes.
        EXPECT_EQ(a.keys[i], stored[i] ^ Fx().saltA) << i;
        EXPECT_EQ(b.keys[i], stored[i] ^ Fx().saltB) << i;
    }
    EXPECT_EQ(0, std::memcmp(a.rect, b.rect, sizeof(a.rect)));
    EXPECT_EQ(a.rect[0], -6144.0f);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.flags, 0x02000000u);

    // Each row gives the stored flags, the flags after parsing and the texture setting passed on.
    // A top byte of 0 is raised to 1, a top byte of 3 gains the bit 0x20 and asks for setting 1,
    // and a top byte of 2 leaves the flags alone.
    struct Level {
        uint32_t flags, expected;
        int32_t setting;
    } levels[] = {{0x00000004, 0x01000004, 0}, {0x03000000, 0x03000020, 1}, {0x02000000, 0x02000000, 0}};
    for (const Level& l : levels) {
        // The reset empties the recorded settings, so that the comparison below can demand exactly
        // one entry from this parse.
        mapfake::Reset();
        const Bytes c = ParamsChunk(l.flags);
        MapParams q{};
        ASSERT_TRUE(MapParamsParse(&q, u"MapA", 41, c.data()));
        EXPECT_EQ(q.flags, l.expected);
        EXPECT_EQ(mapfake::g_textureSettings, std::vector<int32_t>{l.setting});
    }

    // A rectangle no terrain can cover is refused with the chunk.
    Bytes huge = ParamsChunk(0x02000000);
    const float wide[4] = {0, 0, 1e9f, 10};
    std::memcpy(huge.data() + 5, wide, 16);
    EXPECT_FALSE(MapParamsParse(&p, u"MapA", 41, huge.data()));
}

// Builds a mission chunk: five bytes of head, 24 bytes of start position and direction, two lists
// of 13-byte records and a list of points, 77 bytes in all. The cut removes bytes from the end,
// which is where the points are.
Bytes MissionChunk(uint32_t cut)
{
    Bytes b = {0x20, 0x00, 0x01, 0x40, 10};
    const float start[6] = {1, 2, 3, 0, 1, 0};
    b.insert(b.end(), reinterpret_cast<const uint8_t*>(start), reinterpret_cast<const uint8_t*>(start) + 24);
    const auto add = [&b](const void* p, size_t n) {
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    for (int list = 0; list < 2; ++list) {
        const uint16_t count = 1;
        add(&count, 2);
        const int32_t xy[2] = {-5 - list, 7};
        add(xy, 8);
        // The stored angle is a signed byte in which 127 stands for half a turn, so the two lists
        // test both ends of the range, plus and minus pi.
        const int8_t angle = list ? -127 : 127;
        add(&angle, 1);
        const uint32_t value = 9;
        add(&value, 4);
    }
    const uint16_t count = 2;
    add(&count, 2);
    const float pts[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    add(pts, 16);
    // Taking one byte off damages only the second of the two points; all that comes before it
    // stays whole.
    b.resize(b.size() - cut);
    return b;
}

TEST_F(MapTest, MissionListsAndTheDefaultMission)
{
    for (uint32_t cut : {0u, 1u}) {
        MapMission m;
        const Bytes c = MissionChunk(cut);
        // A mission whose point list is cut still parses. The list that does not fit is left empty
        // as a whole, so the intact first point is dropped too, while the two earlier lists keep
        // their records.
        ASSERT_TRUE(MapMissionParse(&m, uint32_t(c.size()), c.data()));
        ASSERT_EQ(m.lists[0].Count(), 1u);
        ASSERT_EQ(m.lists[1].Count(), 1u);
        EXPECT_EQ(m.lists[0][0].x, -5.0f);
        EXPECT_NEAR(m.lists[0][0].angle, 3.1415927f, 1e-6f);
        EXPECT_NEAR(m.lists[1][0].angle, -3.1415927f, 1e-6f);
        EXPECT_EQ(m.lists[1][0].value, 9u);
        EXPECT_EQ(m.lists[2].Count(), cut ? 0u : 2u);
    }
    MapMission m;
    const Bytes shortChunk = MissionChunk(0);
    // The head and the start view take 29 bytes and cannot be left out, so 28 bytes fail the
    // chunk.
    EXPECT_FALSE(MapMissionParse(&m, 28, shortChunk.data()));

    // The name "(null)" asks for the default map, which is built without reading a file and counts
    // as a successful load.
    ASSERT_EQ(MapLoad(u"(null)", nullptr, 0), 1u);
    float pos[3], dir[3];
    MapGetStartView(pos, dir);
    EXPECT_EQ(std::vector<float>(pos, pos + 3), (std::vector<float>{0, 0, -7000}));
    EXPECT_EQ(std::vector<float>(dir, dir + 3), (std::vector<float>{0, 1, 0}));
    for (uint32_t list = 0; list < 3; ++list) {
        ASSERT_EQ(MapMissionGetCount(list), 1u);
        const MapMissionEntry* e = MapMissionGetEntry(list, 0);
        ASSERT_NE(e, nullptr);
        // The default mission has a single zeroed entry in each list, so code that takes entry 0
        // finds one even without a mission chunk.
        EXPECT_EQ(e->x + e->y + e->angle + float(e->value), 0.0f);
        EXPECT_EQ(MapMissionGetEntry(list, 1), nullptr);
    }
}

// The developer key's map flag: flipped, and the current map is refreshed
// (its next view is prepared anew and takes the settings again).
TEST_F(MapTest, TheDebugFlagFlipsAndRefreshesTheCurrentMap)
{
    // The starting value is read and not assumed. The flag belongs to the process, and the two
    // toggles of this test bring it back to what it was.
    const uint32_t before = MapGetDebugFlag();
    MapToggleDebugFlag();
    EXPECT_EQ(MapGetDebugFlag(), before ^ 1) << "no map: the flag alone";
    ASSERT_EQ(MapLoad(u"(null)", nullptr, 0), 1u);
    constexpr uint32_t kOther = 0x100;
    // The extra bit shows that the refresh clears only the two view bits and keeps the others.
    MapGetCurrent()->viewFlags = MAP_VIEW_PREPARED | MAP_VIEW_SETTINGS_APPLIED | kOther;
    MapToggleDebugFlag();
    EXPECT_EQ(MapGetDebugFlag(), before);
    EXPECT_EQ(MapGetCurrent()->viewFlags, kOther);
}

// ---- Locations and collision --------------------------------------------------------------------------

TEST_F(MapTest, LocationsRefuseUnknownListsAndExpandAngles)
{
    // Stored: header, list 0 with one record (angle byte 64), end.
    Bytes stored = {0xF8, 0x23, 0x09, 0x09, 0, 0, 0, 0, 0, 1, 0};
    const float xy[2] = {12.5f, -3.0f};
    stored.insert(stored.end(), reinterpret_cast<const uint8_t*>(xy), reinterpret_cast<const uint8_t*>(xy) + 8);
    // These bytes finish the record with the angle 64 and the value 0xFFFF, low byte first. The
    // 255 after them stands where the next list's id would be and ends the chunk.
    stored.insert(stored.end(), {64, 0xFF, 0xFF, 255});
    TArray<uint8_t> out;
    ASSERT_TRUE(MapLocationsBloat(uint32_t(stored.size()), stored.data(), &out));
    MapLocations* loc = MapLocationsImport(out.Count(), out.Data());
    ASSERT_NE(loc, nullptr);
    ASSERT_EQ(loc->lists[0].Count(), 1u);
    EXPECT_EQ(loc->lists[0][0].x, 12.5f);
    EXPECT_EQ(loc->lists[0][0].y, -3.0f);
    // A location's angle has 256 steps to the full turn, so 64 is a quarter turn. The mission's
    // angle byte has a different scale, 127 steps to half a turn, and the same 64 gives about
    // 1.583 there.
    EXPECT_FLOAT_EQ(loc->lists[0][0].angle, 1.5707963f);
    // The stored number is scaled by slightly less than 1, so 65535 comes out as about 65534.
    EXPECT_FLOAT_EQ(loc->lists[0][0].value, 65535.0f * 0.99998474f);
    EXPECT_EQ(loc->lists[1].Count(), 0u);
    MapLocationsDestroy(loc);

    Bytes bad = stored;
    // Byte 8 is the id of the first list, behind eight bytes of head, in the stored and the
    // unpacked form alike. Lists 0 and 1 exist, so 2 is the first unknown id.
    bad[8] = 2;
    TArray<uint8_t> out2;
    EXPECT_FALSE(MapLocationsBloat(uint32_t(bad.size()), bad.data(), &out2));
    Bytes badUnpacked(out.begin(), out.end());
    badUnpacked[8] = 2;
    EXPECT_EQ(MapLocationsImport(uint32_t(badUnpacked.size()), badUnpacked.data()), nullptr);
    // A record cut off at the end fails both forms.
    EXPECT_FALSE(MapLocationsBloat(uint32_t(stored.size() - 2), stored.data(), &out2));
    EXPECT_EQ(MapLocationsImport(out.Count() - 2, out.Data()), nullptr);

    // A list of no records (its storage still null) imports as empty.
    const Bytes none = {0xF8, 0x23, 0x09, 0x09, 0, 0, 0, 0, 0, 0, 0, 255};
    TArray<uint8_t> out3;
    ASSERT_TRUE(MapLocationsBloat(uint32_t(none.size()), none.data(), &out3));
    MapLocations* empty = MapLocationsImport(out3.Count(), out3.Data());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->lists[0].Count(), 0u);
    MapLocationsDestroy(empty);
}

TEST_F(MapTest, CollisionBecomesPathInputs)
{
    // Two polygons; the first's last vertex starts a segment, closed by the
    // second polygon's first vertex.
    const struct {
        int32_t x, y;
        uint8_t flags;
    } polys[2][2] = {{{0, 0, 1}, {10, 0, 2}}, {{20, 20, 0}, {30, 30, 0}}};
    // The head ends with two 16-bit counts, two polygons and four vertices in total. Each polygon
    // then has a one-byte vertex count and nine bytes for each vertex.
    Bytes b = {0x50, 0x85, 0x9A, 0xFA, 0, 2, 0, 4, 0};
    for (const auto& poly : polys) {
        b.push_back(2);
        for (const auto& v : poly) {
            // The members are appended one at a time because the struct is padded to 12 bytes in
            // memory, while the stored vertex has nine.
            b.insert(b.end(), reinterpret_cast<const uint8_t*>(&v.x), reinterpret_cast<const uint8_t*>(&v.x) + 4);
            b.insert(b.end(), reinterpret_cast<const uint8_t*>(&v.y), reinterpret_cast<const uint8_t*>(&v.y) + 4);
            b.push_back(v.flags);
        }
    }
    MapCollision* c = MapCollisionParse(uint32_t(b.size()), b.data());
    ASSERT_NE(c, nullptr);
    TArray<PathingVertex> vertices;
    TArray<float> segments;
    CollGetPathInputs(c, &vertices, &segments);
    ASSERT_EQ(vertices.Count(), 4u);
    // The bit 0x02 marks the last vertex of each polygon. The stored flag 1 becomes 0x0C and the
    // stored flag 2 becomes 0x14, and both start a segment.
    const uint32_t flags[4] = {0x0C, 0x14 | 0x02, 0, 0x02};
    // A vertex that starts a segment holds the segment's index with the top bit set. The bit tells
    // segment 0, written 0x8000, from a vertex without a segment, which holds 0.
    const uint16_t numbers[4] = {0x8000, 0x8001, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(vertices[i].flags, flags[i]) << i;
        EXPECT_EQ(vertices[i].segment, numbers[i]) << i;
    }
    EXPECT_EQ(vertices[2].x, 20.0f);
    // Each segment runs from its vertex to the next one in the combined list, as two points of two
    // floats. The second goes from (10, 0) to (20, 20), the next polygon's first vertex, and does
    // not return to (0, 0).
    EXPECT_EQ(std::vector<float>(segments.begin(), segments.end()), (std::vector<float>{0, 0, 10, 0, 10, 0, 20, 20}));
    MapCollisionDestroy(c);
    // A null collision leaves both arrays untouched; they are not cleared, so the four vertices of
    // the call before are still there.
    CollGetPathInputs(nullptr, &vertices, &segments);   // nothing without collision
    EXPECT_EQ(vertices.Count(), 4u);

    // Past the data or past the declared vertex count: no collision.
    EXPECT_EQ(MapCollisionParse(uint32_t(b.size() - 1), b.data()), nullptr);
    // This is the low byte of the declared vertex total. The polygons still carry four vertices,
    // one more than the three now announced.
    b[7] = 3;
    EXPECT_EQ(MapCollisionParse(uint32_t(b.size()), b.data()), nullptr);
}

// ---- Loading ------------------------------------------------------------------------------------------

// A map carrying "Sound" and "Shore" chunks loads them with the types' names;
// the prepare pass weighs them for the view target. A name index past the
// names fails the map.
TEST_F(MapTest, SoundSourcesLoadWithTheMap)
{
    const Bytes& unpacked = File("sound.unpacked");
    MapContext* map = MapDataImport(0, u"MapA", uint32_t(unpacked.size()), unpacked.data(), nullptr);
    ASSERT_NE(map, nullptr);
    // The context keeps its sounds behind an untyped pointer, so the test has to cast to the type
    // the sound loading creates.
    auto* sounds = static_cast<MapSndData*>(map->sounds);
    ASSERT_NE(sounds, nullptr);
    ASSERT_EQ(sounds->sources.size(), 1u);   // radii (10, 30, 20) dropped
    // The chunk stores indices into the sound names "Brook", "Wind" and "Gulls", and loading turns
    // them into the names: the source has index 0, the defaults index 1.
    EXPECT_EQ(std::u16string(sounds->sources[0].names[0]), u"Brook");
    EXPECT_EQ(std::u16string(sounds->defaults.names[0]), u"Wind");
    // The same map's shore chain with its texture name.
    auto* shores = static_cast<ShrMap*>(map->shores);
    ASSERT_NE(shores, nullptr);
    ASSERT_EQ(shores->chains.size(), 1u);
    EXPECT_EQ(shores->chains[0]->texture, u"b.tex");
    EXPECT_EQ(shores->chains[0]->points.size(), 3u);
    MapSetCurrent(map);
    // The environment's calls are cleared after the load, so the plays counted below come from
    // preparing this one view.
    envfake::Reset();
    Vec3 direction{};
    MapPrepareView(Vec3{100, 0, -500}, Vec3{100, 240, 0}, 0, Vec3{0, 0, -1}, &direction);
    // Target 40 units from the source: inside its inner radius, weight 1,
    // so the default does not sound.
    const auto plays = envfake::CallsOf("SndPlay");
    ASSERT_EQ(plays.size(), 1u);
    // The fake keeps the first letter of the name played, enough to tell "Brook" from the default
    // "Wind".
    EXPECT_EQ(plays[0].extra, uint32_t(u'B'));
    EXPECT_EQ(plays[0].word, 0u);
    MapSetCurrent(nullptr);   // unloads the map
    // The names are counted by use, and unloading the map must give back its share; a count above
    // 0 would keep the name held after the map is gone.
    EXPECT_EQ(MapSndNameCount(u"Brook"), 0u);

    const Bytes& bad = File("soundbad.unpacked");
    // The default's index here is 3 while the map has three names, 0 to 2, so it is the first
    // index out of range.
    EXPECT_EQ(MapDataImport(0, u"MapA", uint32_t(bad.size()), bad.data(), nullptr), nullptr);
}

TEST_F(MapTest, LoadingAnUnpackedMapAndTheDefaultMap)
{
    ASSERT_EQ(MapLoad(u"(null)", nullptr, 0), 1u);   // no archive is set: none is touched
    ASSERT_TRUE(MapIsLoaded());
    float rect[4];
    ASSERT_TRUE(MapGetRect(rect));
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{-3072, -3072, 3072, 3072}));
    // The default parameters go through the same levelling as a loaded chunk, which is where the
    // bit 0x20 comes from.
    EXPECT_EQ(MapGetCurrent()->params.flags, 0x03000020u);
    ASSERT_NE(MapGetCurrent()->terrain, nullptr);
    MapSetId(41);
    EXPECT_EQ(MapGetId(), 41u);

    // An import from the unpacked form: the description's values.
    const Bytes& unpacked = File("terrain.unpacked");
    MapContext* map = MapDataImport(0, u"MapA", uint32_t(unpacked.size()), unpacked.data(), nullptr);
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
    // The id is kept with the map: the 41 set on the default map does not carry over to the map
    // that replaces it, which starts at 0.
    EXPECT_EQ(MapGetId(), 0u);
    ASSERT_TRUE(MapGetRect(rect));
    EXPECT_EQ(rect[0], -3072.0f);
    EXPECT_EQ(rect[2], 3072.0f);
    ASSERT_NE(map->terrain, nullptr);
    EXPECT_EQ(map->terrain->width, 64u);
    // The fixture's first key word is 1, and the salt belongs to the name given to the import.
    // Importing the same bytes under another name than "MapA" would fail this check.
    EXPECT_EQ(map->params.keys[0], 1u ^ Fx().saltA);
    float pos[3], dir[3];
    MapGetStartView(pos, dir);
    EXPECT_EQ(std::vector<float>(pos, pos + 3), (std::vector<float>{10, 20, -30}));
    ASSERT_EQ(MapMissionGetCount(0), 2u);
    // The value is larger than a signed 32-bit number can hold, so it shows that the field is
    // carried as unsigned from the writer to the query.
    EXPECT_EQ(MapMissionGetEntry(0, 1)->value, 4000000000u);
    EXPECT_EQ(MapMissionGetEntry(0, 2), nullptr);
    EXPECT_EQ(MapMissionGetEntry(2, 0)->x, 1.5f);
    ASSERT_NE(map->locations, nullptr);
    ASSERT_EQ(map->locations->lists[1].Count(), 1u);
    EXPECT_EQ(map->locations->lists[1][0].x, 3.0f);
    // The largest angle byte is one step short of a full turn, about 6.259, so it does not fall
    // together with angle 0.
    EXPECT_FLOAT_EQ(map->locations->lists[1][0].angle, 255 * 0.024543693f);

    // The reset comes after the load, so the lists checked below hold only what unloading did.
    mapfake::Reset();
    MapUnload();
    EXPECT_FALSE(MapIsLoaded());
    EXPECT_FALSE(MapGetRect(rect));
    EXPECT_EQ(mapfake::g_stopAll, std::vector<uint32_t>{500});
    EXPECT_EQ(mapfake::g_textureSettings, std::vector<int32_t>{0});   // destroying resets the setting
}

TEST_F(MapTest, DetailSettingsReachTheTerrainPreferences)
{
    // Kind 0 is kept by the map code and never reaches the terrain preferences, which is why the
    // recorded list has entries only for kinds 1 and 2.
    MapSetDetailSetting(0, 1);
    MapSetDetailSetting(1, 3);
    MapSetDetailSetting(2, 1);
    MapSetDetailSetting(7, 2);   // unknown kinds are ignored
    EXPECT_EQ(mapfake::g_prefsSet, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}, {2, 1}}));
    EXPECT_EQ(MapGetDetailSetting(0), 1u);
    EXPECT_EQ(MapGetDetailSetting(1), 3u);
    // The fake answers 4 although 1 was set above, which proves that the getter asks the
    // preferences and keeps no copy for this kind.
    mapfake::g_prefsKind2 = 4;   // kind 2 is read from the terrain preferences
    EXPECT_EQ(MapGetDetailSetting(2), 4u);
    // The settings outlive the test, so kinds 0 and 1 are set again here and later tests in the
    // same process do not inherit the values 1 and 3.
    MapSetDetailSetting(0, 0);
    MapSetDetailSetting(1, 2);

    // Without a map the terrain detail is not applied; with one it is.
    MapApplyTerrainDetail();
    ASSERT_EQ(MapLoad(u"(null)", nullptr, 0), 1u);
    MapApplyTerrainDetail();
}

TEST_F(MapTest, TheTerrainGridAnswersTheWritersHeights)
{
    float rect[4] = {-3000, -3000, -2800, -2900};
    MapTerrainGrid grid;
    TArray<Vec3> corners;
    // The stale corner shows that the query empties the list even when it fails, so a caller
    // cannot mistake old corners for an answer.
    corners.Add(Vec3{1, 2, 3});
    EXPECT_FALSE(MapQueryTerrainMap(rect, &grid, &corners));   // no map
    EXPECT_EQ(corners.Count(), 0u);

    const Bytes& unpacked = File("terrain.unpacked");
    const Bytes& heights = File("terrain.heights");
    // The lambda below indexes this buffer without a check of its own, so the full 64 by 64 floats
    // must be there.
    ASSERT_EQ(heights.size(), 64u * 64u * 4u);
    MapContext* map = MapDataImport(0, u"MapA", uint32_t(unpacked.size()), unpacked.data(), nullptr);
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
    // The writer's height of vertex (column, row), rows running down from
    // the top edge; the last vertex row and column repeat the ones before.
    auto height = [&](uint32_t column, uint32_t row) {
        float v;
        std::memcpy(&v, &heights[((std::min(row, 63u)) * 64 + std::min(column, 63u)) * 4], 4);
        return v;
    };
    // A rectangle and the cells it should touch, both ends included. With the origin at -3072 and
    // cells of 96 units, x from -3000 to -2800 gives 0.75 and 2.83, so cells 0 to 2, and the point
    // (100, 200) gives 33.04 and 34.08, so cell (33, 34).
    struct Case {
        float rect[4];
        uint32_t x0, y0, x1, y1;
    } cases[] = {
        {{-3000, -3000, -2800, -2900}, 0, 0, 2, 1},
        {{-10000, -10000, 10000, 10000}, 0, 0, 63, 63},   // clamped to the grid
        {{100, 200, 100, 200}, 33, 34, 33, 34},           // one point
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(MapQueryTerrainMap(c.rect, &grid, &corners)) << c.rect[0];
        EXPECT_EQ(grid.originX, -3072.0f);
        EXPECT_EQ(grid.originY, -3072.0f);
        EXPECT_EQ(grid.cellSize, 96.0f);
        EXPECT_EQ(grid.columns, 64u);
        EXPECT_EQ(grid.rows, 64u);
        EXPECT_EQ(std::vector<uint32_t>({grid.cellX0, grid.cellY0, grid.cellX1, grid.cellY1}),
                  std::vector<uint32_t>({c.x0, c.y0, c.x1, c.y1}));
        // The cells are counted inclusively, and a row of n cells has n + 1 corners, hence the 2.
        // The first case has three cells by two and so 4 by 3 corners; the whole grid has 65 by
        // 65.
        const uint32_t across = c.x1 - c.x0 + 2;
        ASSERT_EQ(corners.Count(), across * (c.y1 - c.y0 + 2));
        for (uint32_t k = 0; k < corners.Count(); ++k) {
            // The corners are listed row by row with x running fastest, starting from the corner
            // with the least x and y.
            const uint32_t i = c.x0 + k % across, j = c.y0 + k / across;
            ASSERT_EQ(corners[k].x, -3072.0f + 96.0f * float(i)) << k;
            ASSERT_EQ(corners[k].y, -3072.0f + 96.0f * float(j)) << k;
            // Here j counts upward from the lower edge and the writer's rows count downward from
            // the top, so corner j is row 64 - j. For j = 0 that is row 64, which the lambda
            // clamps to the last row, 63.
            ASSERT_EQ(corners[k].z, height(i, 64 - j)) << i << "," << j;
        }
    }
    const float outside[4] = {4000, 0, 5000, 100};
    EXPECT_FALSE(MapQueryTerrainMap(outside, &grid, &corners));
    EXPECT_EQ(corners.Count(), 0u);
}

// The line profile follows the writer's heights: along a vertex column every
// sample after the first (the start's altitude under a one-unit disc) lies
// on a cell edge that both triangles share, so its height is the linear
// blend of the two vertices; across cells it stays within the cells'
// corners. It starts and ends at the line's ends; without a map it is empty.
TEST_F(MapTest, TheTerrainLineFollowsTheWritersHeights)
{
    TArray<Vec3> samples;
    samples.Add(Vec3{1, 2, 3});
    EXPECT_EQ(MapQueryTerrainLine(0, 0, 500, 500, &samples), 0u);   // no map
    EXPECT_EQ(samples.Count(), 0u);

    const Bytes& unpacked = File("terrain.unpacked");
    const Bytes& heights = File("terrain.heights");
    MapContext* map = MapDataImport(0, u"MapA", uint32_t(unpacked.size()), unpacked.data(), nullptr);
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
    // The clamp of j comes before the subtraction because the numbers are unsigned: a j above 64
    // would otherwise wrap to a huge row and be taken for row 63 instead of row 0.
    auto corner = [&](uint32_t i, uint32_t j) {   // corner (i, j) from the grid's origin
        float v;
        const uint32_t row = std::min(64u - std::min(j, 64u), 63u), column = std::min(i, 63u);
        std::memcpy(&v, &heights[(row * 64 + column) * 4], 4);
        return v;
    };
    const float origin = -3072.0f, cell = 96.0f;

    // This is x = -2112, exactly on vertex column 10, so the blend below needs the heights of that
    // one column.
    const float x = origin + cell * 10.0f;
    ASSERT_NE(MapQueryTerrainLine(x, -2000, x, 1000, &samples), 0u);
    ASSERT_GE(samples.Count(), 2u);
    EXPECT_EQ(samples[0].y, -2000.0f);
    EXPECT_EQ(samples[samples.Count() - 1].y, 1000.0f);
    for (uint32_t k = 0; k < samples.Count(); ++k) {
        const Vec3& p = samples[k];
        EXPECT_NEAR(p.x, x, 1e-2f) << k;
        if (k == 0)
            continue;
        EXPECT_GE(p.y, samples[k - 1].y) << k;
        // The sample's position in cells: y = -2000 gives 11.17, so it lies a sixth of the way
        // from corner 11 to corner 12.
        const float v = (p.y - origin) / cell;
        const uint32_t j = uint32_t(std::floor(v));
        const float f = v - float(j);
        const float expected = corner(10, j) + (corner(10, j + 1) - corner(10, j)) * f;
        // The relative part of the tolerance lets the permitted rounding error grow with the
        // height.
        EXPECT_NEAR(p.z, expected, 1e-2f + 1e-4f * std::fabs(expected)) << "sample " << k << " at y " << p.y;
    }

    // This line crosses both axes at an angle, so its samples need not lie on vertex columns, and
    // the test bounds the heights instead of computing them.
    ASSERT_NE(MapQueryTerrainLine(-2500, -2400, -1000, -1900, &samples), 0u);
    ASSERT_GE(samples.Count(), 2u);
    EXPECT_NEAR(samples[0].x, -2500.0f, 1e-2f);
    EXPECT_NEAR(samples[samples.Count() - 1].x, -1000.0f, 1e-2f);
    EXPECT_NEAR(samples[samples.Count() - 1].y, -1900.0f, 1e-2f);
    for (uint32_t k = 0; k < samples.Count(); ++k) {
        const Vec3& p = samples[k];
        // A sample on a cell edge may come out slightly to either side. The small shift picks the
        // lower cell, and the three by three corners below then cover both neighbours: x = -2496
        // is 6 cells from the origin, gives 5 here, and corners 5 to 7 are searched.
        const uint32_t i = uint32_t(std::floor((p.x - origin) / cell - 1e-3f));
        const uint32_t j = uint32_t(std::floor((p.y - origin) / cell - 1e-3f));
        float lo = corner(i, j), hi = lo;
        for (uint32_t c = 0; c < 9; ++c) {   // the corners of the cells the sample may touch
            const float h = corner(i + c % 3, j + c / 3);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
        EXPECT_GE(p.z, lo - 1e-2f) << k;
        EXPECT_LE(p.z, hi + 1e-2f) << k;
    }
}

TEST_F(MapTest, AContextsMapIsDestroyedWithTheContext)
{
    PropContext* previous = PropGetContext();
    // The current map is kept per property context, so a map loaded while this context is set
    // belongs to it and is not seen from the previous one.
    PropContext* context = PropCreate(PROP_FLAG_BARE);
    PropSetContext(context);
    ASSERT_EQ(MapLoad(u"(null)", nullptr, 0), 1u);
    ASSERT_TRUE(MapIsLoaded());
    // The earlier context is put back before the new one is destroyed, so the map has to be
    // released through the context that owns it, not as the current map.
    PropSetContext(previous);
    EXPECT_FALSE(MapIsLoaded());
    mapfake::Reset();
    PropDestroy(context);   // the leak check sees a map left behind
    // The recorded setting 0 is the trace that destroying a map leaves, here without any call to
    // unload it.
    EXPECT_EQ(mapfake::g_textureSettings, std::vector<int32_t>{0});
}

TEST_F(MapTest, AFailedImportLeavesNothingBuilt)
{
    // Locations come after the terrain and the collision in the load order;
    // a corrupt Locations chunk fails the map and the components already
    // built are destroyed (the leak check sees any left).
    Bytes bad = File("terrain.unpacked");
    // The unpacked Locations chunk, built from form 2 and type 10.
    const uint32_t id = (2u << 28) | 10u;
    size_t at = 5;
    // Walks the chunks from behind the five-byte file head. Each has a 32-bit id, a 32-bit body
    // size and the body, so the next one begins 8 + size further on. The condition keeps the read
    // of both numbers inside the data.
    while (at + 8 <= bad.size()) {
        uint32_t cid, size;
        std::memcpy(&cid, &bad[at], 4);
        std::memcpy(&size, &bad[at + 4], 4);
        if (cid == id) {
            // The first 8 skips the chunk's id and size, the second the head of the Locations
            // body.
            bad[at + 8 + 8] = 7;   // the first list's id
            break;
        }
        at += 8 + size;
    }
    // When the chunk is not found, the walk stops with fewer than eight bytes left and this check
    // fails, so the test cannot go on with an undamaged map.
    ASSERT_LT(at + 8, bad.size());
    LogCapture log;
    EXPECT_EQ(MapDataImport(0, u"MapA", uint32_t(bad.size()), bad.data(), nullptr), nullptr);
    EXPECT_TRUE(log.Has("Map 'MapA' corrupt chunk 'Locations Bloated Data'"));

    // A header of version 2 fails the import as a corrupt Header.
    const Bytes& v2 = File("v2.unpacked");
    EXPECT_EQ(MapDataImport(0, u"MapA", uint32_t(v2.size()), v2.data(), nullptr), nullptr);
    EXPECT_TRUE(log.Has("Map incorrect header version (found 2, expected 3)"));
    EXPECT_TRUE(log.Has("Map 'MapA' corrupt chunk 'Header Bloated Data'"));
}

// ---- Fuzz ---------------------------------------------------------------------------------------------

TEST_F(MapTest, MutatedMapsNeitherCrashNorLeak)
{
    const Bytes& stored = File("full.stored");
    const Bytes& unpacked = File("full.unpacked");
    // The fixed seed makes a failure repeatable, since the standard defines the generator's
    // output. Taking remainders avoids the library's distributions, whose results may differ
    // between implementations.
    std::mt19937 rng(20261214);
    for (int i = 0; i < 10000; ++i) {
        Bytes m = (i & 1) ? unpacked : stored;
        const int edits = 1 + int(rng() % 4);
        // The first five bytes are never edited, so the damage falls on the chunks and not on the
        // file head. The XOR uses 1 to 255 and so changes its byte in every case, the resize
        // leaves between 5 bytes and one less than before, and the overwrite may happen to keep
        // the old value.
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
            case 0: m[5 + rng() % (m.size() - 5)] ^= uint8_t(1 + rng() % 255); break;
            case 1: m.resize(5 + rng() % (m.size() - 5)); break;
            default: m[5 + rng() % (m.size() - 5)] = uint8_t(rng()); break;
            }
            // With only the head left, the next edit would take a remainder by zero.
            if (m.size() <= 5)
                break;
        }
        TArray<uint8_t> out;
        // The result is ignored, as failing is a valid answer to damaged input. Both functions get
        // the same bytes, so each of them also meets the form that was made for the other.
        MapDataBloat(u"fuzz", 0, uint32_t(m.size()), m.data(), 2, nullptr, &out, nullptr, 0);
        if (MapContext* map = MapDataImport(0, u"fuzz", uint32_t(m.size()), m.data(), nullptr))
            MapDataDestroy(map);
    }
}

} // namespace

// ---- Through the archive ------------------------------------------------------------------------------

// A map file stored as the download leaves it (stream 0) in a scratch
// archive that is the default one while the test runs.
class MapArchiveTest : public MapTest {
protected:
    // In hexadecimal this is 0x1092, which is how the expected log lines name the map.
    static constexpr uint32_t kFileId = 4242;

    void SetUp() override
    {
        MapTest::SetUp();
        std::random_device random;
        // The random suffix keeps test processes that run at the same time out of each other's
        // directories.
        dir_ = std::filesystem::temp_directory_path() / ("kv-map-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
        uint32_t error = 0;
        archive_ = ArchiveOpen((dir_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                               nullptr);
        ASSERT_NE(archive_, nullptr);
        // This has to come before the first Write, because Write and Read pass no archive and so
        // reach the default one.
        ArchiveSetDefault(archive_);
        Write(0, File("full.stored"));
        FileIdName(kFileId, name_);
    }
    void TearDown() override
    {
        // The order matters: the map is unloaded while the archive is still there, the archive
        // stops being the default before its handle is closed, and the directory goes last because
        // Windows does not delete a file that is open. The error code keeps a failed removal from
        // throwing.
        MapTest::TearDown();
        ArchiveSetDefault(nullptr);
        // GoogleTest runs TearDown even when SetUp stopped at a failed ASSERT, so the handle may
        // still be null here.
        HandleCloseSafe(archive_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void Write(uint32_t stream, const Bytes& bytes)
    {
        HFile file = FileOpenInArchive(nullptr, kFileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }
    // Returns a stream's bytes, or nothing when the stream cannot be opened or loaded, so a
    // comparison with a fixture fails in both cases. The bytes are copied before they are
    // released, and they are released before the file they came from is closed.
    Bytes Read(uint32_t stream)
    {
        HFile file = FileOpenInArchive(nullptr, kFileId, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        uint32_t size = 0;
        const void* data = FileLoad(file, &size);
        Bytes out;
        if (data) {
            out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            FileUnload(file, data);
        }
        HandleClose(file);
        return out;
    }
    // Checks the values that the fixtures' base description gives, so it fits every fixture
    // derived from it that leaves the parameters, mission and locations unchanged. It calls for
    // the map to be current already.
    void ExpectDescription()
    {
        ASSERT_TRUE(MapIsLoaded());
        float rect[4], pos[3], dir[3];
        ASSERT_TRUE(MapGetRect(rect));
        EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{-3072, -3072, 3072, 3072}));
        MapGetStartView(pos, dir);
        EXPECT_EQ(std::vector<float>(pos, pos + 3), (std::vector<float>{10, 20, -30}));
        EXPECT_EQ(std::vector<float>(dir, dir + 3), (std::vector<float>{0, 1, 0}));
        ASSERT_EQ(MapMissionGetCount(0), 2u);
        EXPECT_EQ(MapMissionGetEntry(0, 0)->x, 100.0f);
        EXPECT_EQ(MapMissionGetEntry(0, 0)->y, -200.0f);
        EXPECT_FLOAT_EQ(MapMissionGetEntry(0, 0)->angle, 64 * 0.02473695f);
        EXPECT_EQ(MapMissionGetCount(1), 1u);
        ASSERT_EQ(MapMissionGetCount(2), 1u);
        EXPECT_EQ(MapMissionGetEntry(2, 0)->y, 2.5f);
        const MapLocations* loc = MapGetCurrent()->locations;
        ASSERT_NE(loc, nullptr);
        ASSERT_EQ(loc->lists[0].Count(), 2u);
        EXPECT_EQ(loc->lists[0][0].x, 1.5f);
        EXPECT_EQ(loc->lists[0][0].y, -2.5f);
        EXPECT_FLOAT_EQ(loc->lists[0][0].angle, 1.5707963f);
    }

    std::filesystem::path dir_;
    HArchive archive_ = nullptr;
    // The file id in the form of a name, filled in by SetUp. Loading by this name goes to the
    // archive, in contrast to a plain path.
    char16_t name_[FILE_ID_NAME_CHARS] = {};
};

TEST_F(MapArchiveTest, TheDownloadsUnpackingFeedsTheLoad)
{
    const Bytes& stored = File("full.stored");
    TArray<uint8_t> out;
    // The unpacked form is handed back in the array and also stored as stream 1 of the same file,
    // which is what the load reads. This map has no terrain, so the comparison can be exact.
    ASSERT_EQ(MapBloat(kFileId, uint32_t(stored.size()), stored.data(), &out, nullptr, 0), 1u);
    EXPECT_EQ(Bytes(out.begin(), out.end()), File("full.unpacked"));
    EXPECT_EQ(Read(1), File("full.unpacked"));
    LogCapture log;
    ASSERT_EQ(MapLoad(name_, nullptr, 0), 1u);
    // Without this check a load that rejected stream 1 and unpacked stream 0 again would pass too.
    EXPECT_FALSE(log.Has("re-bloat"));
    ExpectDescription();
}

TEST_F(MapArchiveTest, AnUnpackedStreamWithPathDataLoads)
{
    // Stream 0 still holds the plain map without path data, so the path checked below can only
    // have come from stream 1.
    Write(1, File("path.unpacked"));
    ASSERT_EQ(MapLoad(name_, nullptr, 0), 1u);
    ExpectDescription();
    const PathFinder* path = MapGetCurrent()->pathMaps;
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->data->maps.size(), 2u);
    EXPECT_EQ(path->data->maps[1].propId, 12u);
    // The two portals carry the same id, and each names the other's map. The load links them by
    // pointer, so the list of portals must not move afterwards.
    EXPECT_EQ(path->data->maps[0].portals[0].peer, &path->data->maps[1].portals[0]);
    // The point is 10 units from the obstacle, which was written at (0, 1500).
    EXPECT_EQ(PathObstacleContains(&path->data->obstacles, MapGetCurrent()->params.rect, {10, 1500}), 1u);
}

TEST_F(MapArchiveTest, ADamagedUnpackedStreamIsUnpackedOnceAgain)
{
    Bytes damaged = File("full.unpacked");
    // Five bytes of file head and eight of chunk id and size come before the body of the first
    // chunk.
    damaged[5 + 8] ^= 0xFF;   // the header's magic
    Write(1, damaged);
    LogCapture log;
    ASSERT_EQ(MapLoad(name_, nullptr, 0), 1u);
    EXPECT_TRUE(log.Has("Map file '0x001092' failed to load.  Attempting to re-bloat."));
    EXPECT_FALSE(log.Has("Creating default map"));
    // The repair is stored, not just used in memory: stream 1 holds the good form again, and the
    // next load need not unpack.
    EXPECT_EQ(Read(1), File("full.unpacked"));
    ExpectDescription();
}

TEST_F(MapArchiveTest, AMapThatCannotLoadLeavesTheDefaultMapCurrent)
{
    // Both streams bad: one re-unpack, then the default map, and the caller
    // learns that the named map did not load.
    Bytes bad = File("noheader.stored");
    Write(0, bad);
    Write(1, bad);
    // In playback the load still fails over to the default map and still returns 0, but the two
    // messages about it are not logged.
    for (uint32_t playback : {0u, 1u}) {
        mapfake::g_playback = playback;
        LogCapture log;
        EXPECT_EQ(MapLoad(name_, nullptr, 0), 0u);
        EXPECT_TRUE(log.Has("Attempting to re-bloat"));
        EXPECT_EQ(log.Has("Creating default map"), playback == 0);
        EXPECT_EQ(log.Has("Map '0x001092' failed to load"), playback == 0);
        float rect[4];
        ASSERT_TRUE(MapGetRect(rect));
        EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{-3072, -3072, 3072, 3072}));
    }

    // A plain path is not unpacked again.
    const std::filesystem::path plain = dir_ / "plain.map";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the load opens it.
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), long(bad.size()));
    // The loop above left playback switched on, which would suppress the message expected below.
    mapfake::g_playback = 0;
    LogCapture log;
    EXPECT_EQ(MapLoad(plain.u16string().c_str(), nullptr, 0), 0u);
    // Only a file in the archive has a stored stream to unpack from; a plain file that fails goes
    // straight to the default map.
    EXPECT_FALSE(log.Has("Attempting to re-bloat"));
    EXPECT_TRUE(log.Has("Creating default map"));
    EXPECT_TRUE(MapIsLoaded());
}
