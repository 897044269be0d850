// The shores against chunks written by Tools/ShoreChunk.py and the numpy
// model of the strips and wave curves in this folder (shore_model.py):
// import checks, cut and mutated chunks, strips vertex by vertex, and the
// wave curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Map/Shr.h"
#include "Engine/Map/Tests/Shore/ShrGrFake.h"
#include "TestSupport/KvTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kScript = R"PY(
import sys, struct, math
sys.dont_write_bytecode = True
sys.path.insert(0, TOOLS)
sys.path.insert(0, HERE)
import ShoreChunk as S
import shore_model as M

names = ['sand.tex', 'Foam.tex']

def save(name, data):
    open(OUT + '/' + name, 'wb').write(data)

save('names.bin', b''.join(n.encode('utf-16-le') + b'\0\0' for n in names) + b'\0\0')

def chain(points, closed=False, height=4.0, opacity=0.75, frequency=0.5, texture=1):
    return {'flags': 1 if closed else 0, 'height': height, 'opacity': opacity, 'frequency': frequency,
            'points': points, 'texture': texture}

# Irregular loops, so that the neighbouring segments a normal sums matter.
pentagon = [(1000 + (300 + 90 * k) * math.cos(k * 2 * math.pi / 5), 1000 + (300 + 90 * k) * math.sin(k * 2 * math.pi / 5)) for k in range(5)]
octagon = [(3000 + (500 - 40 * (k % 3)) * math.cos(-k * 2 * math.pi / 8), 1500 + (300 + 25 * k) * math.sin(-k * 2 * math.pi / 8)) for k in range(8)]
chains = [
    chain([(100.0, 200.0), (600.0, 450.0)], opacity=1.0, texture=0),
    chain(pentagon, closed=True, height=2.0),
    chain(octagon, closed=True, opacity=0.3, frequency=0.0),
    chain([(-500.0, 3000.0), (200.0, 3100.0), (900.0, 3050.0), (1500.0, 2900.0), (2600.0, 3300.0), (3500.0, 3200.0)],
          height=-6.0, opacity=0.5),
]
save('good.bin', S.write(chains))
assert len(S.read(open(OUT + '/good.bin', 'rb').read())) == 4
save('opacity_high.bin', S.write([chain([(0, 0), (1, 1)], opacity=1.5)]))
save('opacity_low.bin', S.write([chain([(0, 0), (1, 1)], opacity=-0.25)]))
save('opacity_nan.bin', S.write([chain([(0, 0), (1, 1)], opacity=float('nan'))]))
save('texture.bin', S.write([chain([(0, 0), (1, 1)], texture=2)]))
save('onepoint.bin', S.write([chain([(0, 0)])]))
save('noend.bin', S.write(chains, end=False))
save('version.bin', S.write(chains, version=2))

cells = [(0, 0.0, 0.0, 3072.0, 3072.0, 64, 128), (1, 0.0, 0.0, 3072.0, 3072.0, 256, 64),
         (1, 0.0, 0.0, 1000.0, 3072.0, 128, 128), (2, 3072.0, 0.0, 6144.0, 3072.0, 128, 32),
         (2, 0.0, 0.0, 3072.0, 3072.0, 128, 32), (3, 0.0, 3072.0, 3072.0, 6144.0, 100, 70),
         (3, 0.0, 0.0, 3072.0, 3072.0, 100, 70), (3, 3072.0, 3072.0, 6144.0, 6144.0, 100, 70),
         (3, -3072.0, 0.0, 0.0, 3072.0, 100, 70)]
lines = []
for c, x0, y0, x1, y1, tw, th in cells:
    r = M.strip(chains[c], (x0, y0, x1, y1), tw, th)
    lines.append('C %d %r %r %r %r %d %d' % (c, x0, y0, x1, y1, tw, th))
    if r is None:
        lines.append('N')
        continue
    v, idx = r
    for x in v:
        lines.append('V %.9g %.9g %.9g %u %.9g %.9g' % x)
    lines.append('I ' + ' '.join(str(i) for i in idx))
for p in (0.1, 0.4, 0.5, 0.6, 0.9):
    lines.append('W %r %.9g %.9g' % ((p,) + M.wave(p)))
open(OUT + '/expected.txt', 'w').write('\n'.join(lines) + '\n')

# The parts of the window cell [0, 3072)^2 when sand.tex is 64 x 128 and
# Foam.tex cannot be read (128 x 128): the chains in order whose strip has
# geometry there, with their wave periods.
sizes = [(64, 128), (128, 128)]
parts = []
for k, ch in enumerate(chains):
    r = M.strip(ch, (0.0, 0.0, 3072.0, 3072.0), *sizes[ch['texture']])
    if r is None:
        continue
    parts.append('P %d %.9g' % (k, 1 / ch['frequency'] if ch['frequency'] > 0 else 0))
    parts += ['V %.9g %.9g %.9g %u %.9g %.9g' % x for x in r[0]]
    parts.append('I ' + ' '.join(str(i) for i in r[1]))
open(OUT + '/parts.txt', 'w').write('\n'.join(parts) + '\n')
)PY";

// Runs the script once in a temporary directory of its own and serves the files it wrote; the
// destructor removes the directory.
class ToolRun {
public:
    ToolRun()
    {
        namespace fs = std::filesystem;
        std::random_device random;
        // Two random numbers in the name keep test processes that run at the same time out of each
        // other's files.
        dir_ = fs::temp_directory_path() / ("kv-shore-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(dir_);
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before Python opens it.
        std::ofstream(dir_ / "script.py") << "TOOLS = '" << KV_SOURCE_DIR << "/Tools'\nHERE = '" << KV_SOURCE_DIR
                                          << "/Engine/Map/Tests/Shore'\nOUT = '" << dir_.string() << "'\n"
                                          << kScript;
        const std::string command = "/usr/bin/python3 '" + (dir_ / "script.py").string() + "'";
        // A Python exception, the script's own assert included, ends with a nonzero status and
        // leaves ok_ false.
        ok_ = KvRunCommand(command) == 0;
    }
    ~ToolRun()
    {
        // The error_code form does not throw on a file system error, which matters inside a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool ok() const { return ok_; }
    Bytes File(const std::string& name) const
    {
        // A file that cannot be opened gives an empty vector, so the tests notice it through their
        // own checks or counts.
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

ToolRun* g_tool = nullptr;
// 12288 a side makes 4 x 4 cells of 3072. As the map starts at -3072, the cell [0, 3072)^2 that
// the script works with is map cell (1, 1).
const float kRect[4] = {-3072.0f, -3072.0f, 9216.0f, 9216.0f};

class ShrTest : public ::testing::Test {
protected:
    // Runs for this suite and again for ShrModelTest, which inherits it; the pointer check keeps
    // it to one run of the script.
    static void SetUpTestSuite()
    {
        if (!g_tool)
            g_tool = new ToolRun();
    }
    void SetUp() override
    {
        ASSERT_TRUE(g_tool && g_tool->ok()) << "python3 with numpy and Tools/ShoreChunk.py";
        const Bytes n = g_tool->File("names.bin");
        // Two bytes a character: 8 + 1 for each of the two names and a closing zero make 19
        // characters from 38 bytes. The terminators stay inside the string, since the import is
        // given the whole block.
        names_.assign(n.size() / 2, u'\0');
        std::memcpy(names_.data(), n.data(), n.size());
    }
    // A chain's texture number counts into the names, so 1 is Foam.tex. A refused chunk gives
    // null.
    ShrMap* Import(const Bytes& b) { return ShrImport(kRect, b.data(), uint32_t(b.size()), names_.data()); }

    std::u16string names_;
};

TEST_F(ShrTest, ImportReadsChains)
{
    ShrMap* s = Import(g_tool->File("good.bin"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cellsX, 4u);
    EXPECT_EQ(s->cellsY, 4u);
    ASSERT_EQ(s->chains.size(), 4u);
    EXPECT_EQ(s->chains[0]->texture, u"sand.tex");
    EXPECT_EQ(s->chains[1]->texture, u"Foam.tex");
    EXPECT_EQ(s->chains[0]->points.size(), 2u);
    EXPECT_EQ(s->chains[0]->opacity, 1.0f);
    EXPECT_EQ(s->chains[1]->flags, 1u);
    EXPECT_EQ(s->chains[2]->frequency, 0.0f);
    EXPECT_EQ(s->chains[3]->height, -6.0f);
    // Lowest x and y, then highest x and y, over the six points; the lowest y, 2900, comes from
    // the fourth point and the highest, 3300, from the fifth.
    const float b[4] = {-500.0f, 2900.0f, 3500.0f, 3300.0f};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(s->chains[3]->bounds[k], b[k]) << k;
    ShrDestroy(s);
}

TEST_F(ShrTest, MalformedChunksFail)
{
    // Each file breaks one rule only. texture.bin asks for name 2 where the block has names 0 and
    // 1, and the NaN opacity must fail too, although it compares false with both limits.
    for (const char* name : {"opacity_high.bin", "opacity_low.bin", "opacity_nan.bin", "texture.bin", "onepoint.bin",
                             "noend.bin", "version.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Import(g_tool->File(name)), nullptr);
    }
    const Bytes good = g_tool->File("good.bin");
    // Every proper prefix, the empty one included, must be refused; a chunk cut between two chains
    // is still short of its end.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(ShrImport(kRect, good.data(), uint32_t(n), names_.data()), nullptr) << n;
    EXPECT_EQ(ShrImport(kRect, good.data(), uint32_t(good.size()), nullptr), nullptr);   // no names
}

// Whether a damaged chunk imports is left open. What does import must build strips whose indices
// stay inside the vertices.
TEST_F(ShrTest, MutatedChunksNeverFault)
{
    const Bytes good = g_tool->File("good.bin");
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(207);
    const float cell[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        // One to four bytes are replaced; a drawn byte can equal the old one, so some rounds may
        // leave the chunk as it was.
        for (int k = 1 + int(rng() % 4); k > 0; --k)
            b[rng() % b.size()] = uint8_t(rng());
        // About a quarter of the rounds also cut the chunk, to a length from 0 to one byte less
        // than before.
        if (rng() % 4 == 0)
            b.resize(rng() % b.size());
        if (ShrMap* s = Import(b)) {
            std::vector<ShrVertex> v;
            std::vector<uint16_t> i;
            // All chains of the chunk write into the same two lists, and the indices are checked
            // after the last one.
            for (const ShrChain* c : s->chains)
                ShrBuildStrip(*c, cell, 128, 128, &v, &i);
            for (uint16_t k : i)
                ASSERT_LT(k, v.size());
            ShrDestroy(s);
        }
    }
}

// Every strip case equals the numpy model vertex by vertex, and the wave
// curves equal its curves.
TEST_F(ShrTest, StripsAndWavesMatchTheModel)
{
    ShrMap* s = Import(g_tool->File("good.bin"));
    ASSERT_NE(s, nullptr);
    const Bytes text = g_tool->File("expected.txt");
    std::istringstream in(std::string(text.begin(), text.end()));
    std::string line;
    std::vector<ShrVertex> got;
    std::vector<uint16_t> gotIdx;
    bool built = false;
    size_t vi = 0, cases = 0, quads = 0, waves = 0;
    std::string trace;
    while (std::getline(in, line)) {
        SCOPED_TRACE(trace + " / " + line);
        if (line[0] == 'C') {
            unsigned c, tw, th;
            float r[4];
            ASSERT_EQ(std::sscanf(line.c_str(), "C %u %f %f %f %f %u %u", &c, &r[0], &r[1], &r[2], &r[3], &tw, &th),
                      7);
            trace = line;
            // Emptied for each case, so that an N line can require that the call added nothing.
            got.clear();
            gotIdx.clear();
            built = ShrBuildStrip(*s->chains[c], r, tw, th, &got, &gotIdx);
            vi = 0;
            ++cases;
        } else if (line[0] == 'N') {
            EXPECT_FALSE(built);
            EXPECT_TRUE(got.empty());
        } else if (line[0] == 'V') {
            ASSERT_TRUE(built);
            // Checked before got[vi++] reads; a strip with too few vertices stops here.
            ASSERT_LT(vi, got.size());
            float x, y, z, u, v;
            unsigned colour;
            ASSERT_EQ(std::sscanf(line.c_str(), "V %f %f %f %u %f %f", &x, &y, &z, &colour, &u, &v), 6);
            const ShrVertex& g = got[vi++];
            // Near x = 3000 neighbouring floats are about 0.00024 apart, so this allows roughly
            // four steps. Colour and v below must match exactly.
            EXPECT_NEAR(g.x, x, 1e-3f) << vi;
            EXPECT_NEAR(g.y, y, 1e-3f) << vi;
            EXPECT_NEAR(g.z, z, 1e-5f) << vi;
            EXPECT_EQ(g.colour, colour) << vi;
            EXPECT_NEAR(g.u, u, 1e-5f) << vi;
            EXPECT_EQ(g.v, v) << vi;
        } else if (line[0] == 'I') {
            EXPECT_EQ(vi, got.size());
            std::istringstream is(line.substr(2));
            std::vector<uint16_t> want;
            unsigned k;
            while (is >> k)
                want.push_back(uint16_t(k));
            EXPECT_EQ(gotIdx, want);
            // Two triangles, six indices, a quad.
            quads += want.size() / 6;
        } else if (line[0] == 'W') {
            float p, offset, alpha, o, a;
            ASSERT_EQ(std::sscanf(line.c_str(), "W %f %f %f", &p, &offset, &alpha), 3);
            ShrWaveCurve(p, &o, &a);
            EXPECT_NEAR(o, offset, 1e-5f);
            EXPECT_NEAR(a, alpha, 1e-5f);
            ++waves;
        }
    }
    // Nine cells and five phases are listed in the script. The counts catch a file that is empty
    // or cut short, for which the loop would have nothing to compare.
    EXPECT_EQ(cases, 9u);
    EXPECT_GE(quads, 10u);
    EXPECT_EQ(waves, 5u);
    ShrDestroy(s);
}

// The Part's fixed cases: a 2-point chain makes one quad in the cell of its
// first point; a still chain shows both layers at phase 0.5 (offset 0.0625,
// alpha 0.9) at every time; a moving one's layers are half a period apart.
TEST_F(ShrTest, FixedCases)
{
    ShrChain c;
    // The segment crosses the cell border at x = 3072 but must come out whole in the first cell
    // and not at all in the second.
    c.points = {{10.0f, 10.0f}, {4000.0f, 10.0f}};
    c.opacity = 1.0f;
    const float first[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
    const float second[4] = {3072.0f, 0.0f, 6144.0f, 3072.0f};
    std::vector<ShrVertex> v;
    std::vector<uint16_t> i;
    // Vertices 0 and 2 are the outer ones: 128 x 0.85714287 is about 109.71, and the two distances
    // from y = 10 add up to about 219.43.
    ASSERT_TRUE(ShrBuildStrip(c, first, 128, 128, &v, &i));
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(i.size(), 6u);
    // Both ends of an open chain take the outer colour.
    for (const ShrVertex& x : v)
        EXPECT_EQ(x.colour, 0x00FFFFFFu);
    // The outer vertices lie 128 x 0.85714287 out along the normal (0, 1).
    EXPECT_NEAR(std::fabs(v[0].y - 10.0f) + std::fabs(v[2].y - 10.0f), 2 * 128 * 0.85714287f, 1e-3f);
    // Cleared so that the empty check below speaks of the second call alone.
    v.clear();
    i.clear();
    EXPECT_FALSE(ShrBuildStrip(c, second, 128, 128, &v, &i));
    EXPECT_TRUE(v.empty());

    // A period of 0 marks a still chain; the time must then have no effect, not even at 1000
    // seconds.
    for (float t : {0.0f, 1.5f, 1000.0f}) {
        float a, b, o, al;
        ShrWavePhases(t, 0.0f, &a, &b);
        EXPECT_EQ(a, 0.5f);
        EXPECT_EQ(b, 0.5f);
        ShrWaveCurve(a, &o, &al);
        EXPECT_NEAR(o, 0.0625f, 1e-6f);
        EXPECT_NEAR(al, 0.9f, 1e-6f);
    }
    float a, b;
    // 5 seconds at a period of 4 is 1.25 turns, so phase 0.25, and the other layer stands half a
    // turn on at 0.75.
    ShrWavePhases(5.0f, 4.0f, &a, &b);
    EXPECT_NEAR(a, 0.25f, 1e-6f);
    EXPECT_NEAR(b, 0.75f, 1e-6f);
}

// The hooks are plain functions, so their counts live here; the window test sets them to zero
// before its first move.
int g_built = 0, g_released = 0;
// Starts at 1, because a model handle of 0 would read as an empty cell.
uintptr_t g_nextModel = 1;

// Stands in for the real build: each built cell gets its own number as a handle. The number is
// only compared, so an unchanged one shows that the cell was kept and not built again.
void CountBuild(ShrMap*, ShrCell* c)
{
    ++g_built;
    c->models[0] = reinterpret_cast<HGrModel>(g_nextModel++);
}

void CountRelease(ShrMap*, ShrCell* c)
{
    ++g_released;
    c->models[0] = nullptr;
}

// The window: 10 x 10 cells around the camera's cell; one cell's move keeps
// 90 cells (the same contents at the same map cells), releases 10 and builds
// 10; a camera off the map counts as on its nearest edge.
TEST_F(ShrTest, WindowFollowsTheCamera)
{
    const float rect[4] = {0.0f, 0.0f, 40 * SHR_CELL, 40 * SHR_CELL};
    ShrMap* s = ShrCreate(rect);
    ASSERT_EQ(s->cellsX, 40u);
    // Both hooks are set before the first move, so no cell goes through the real model building.
    s->build = CountBuild;
    s->release = CountRelease;
    g_built = g_released = 0;
    // The camera is in cell 20, and the window runs from 5 cells below it up to 5 above, the end
    // not included: 15 to 25 on each axis, 100 cells.
    ASSERT_TRUE(ShrMoveWindow(s, 20.5f * SHR_CELL, 20.5f * SHR_CELL));
    EXPECT_EQ(g_built, 100);
    EXPECT_EQ(s->window[0], 15);
    EXPECT_EQ(s->window[2], 25);
    std::vector<std::pair<int, HGrModel>> before;
    // Row and column go into one key: row 17, column 20 is 1720, taken apart again by / 100 and %
    // 100. Column 15 is left out because the next move drops it, so 10 x 9 = 90 cells are
    // remembered.
    for (int32_t j = 15; j < 25; ++j)
        for (int32_t i = 16; i < 25; ++i)
            before.emplace_back(j * 100 + i, ShrWindowCell(s, i, j)->models[0]);
    EXPECT_FALSE(ShrMoveWindow(s, 20.6f * SHR_CELL, 20.5f * SHR_CELL));   // same cell
    ASSERT_TRUE(ShrMoveWindow(s, 21.5f * SHR_CELL, 20.5f * SHR_CELL));
    EXPECT_EQ(g_built, 110);
    EXPECT_EQ(g_released, 10);
    // Column 15 has left the window, and a cell outside it is answered with null.
    EXPECT_EQ(ShrWindowCell(s, 15, 20), nullptr);
    for (const auto& [key, model] : before) {
        const ShrCell* c = ShrWindowCell(s, key % 100, key / 100);
        ASSERT_NE(c, nullptr) << key;
        EXPECT_EQ(c->models[0], model) << key;
        EXPECT_EQ(c->mapX, key % 100);
        EXPECT_EQ(c->mapY, key / 100);
    }
    for (int32_t j = 15; j < 25; ++j)
        ASSERT_NE(ShrWindowCell(s, 25, j), nullptr);

    // Off the map to the left and below: clamped to the corner cell.
    ASSERT_TRUE(ShrMoveWindow(s, -1.0e6f, -5.0f));
    EXPECT_EQ(s->camera[0], 0.0f);
    EXPECT_EQ(s->camera[1], 0.0f);
    const int32_t corner[4] = {0, 0, 5, 5};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(s->window[k], corner[k]) << k;
    EXPECT_EQ(g_built - g_released, 25);
    ShrDestroy(s);
    // ShrDestroy must release the cells still in the window, so that builds and releases balance.
    EXPECT_EQ(g_built, g_released);
}

// The chains' colour: ambient plus diffuse scaled by the light's z, clamped.
TEST_F(ShrTest, LightColour)
{
    ShrMap* s = ShrCreate(kRect);
    const uint8_t diffuse[3] = {255, 128, 0}, ambient[3] = {51, 51, 255};
    const float down[3] = {0.0f, 0.6f, 0.5f};
    ShrSetLight(s, down, diffuse, 1.0f, ambient, 0.5f);
    // r: 25.5 + 127.5 = 153; g: 25.5 + 64 = 89.5; b: 127.5 + 0.
    EXPECT_EQ(s->colour[0], 153);
    // Fractions are cut off, not rounded: 89.5 gives 89 and the 127.5 of blue gives 127.
    EXPECT_EQ(s->colour[1], 89);
    EXPECT_EQ(s->colour[2], 127);
    const float up[3] = {0.0f, 0.0f, -1.0f};
    // Red is 51 x 0.1 - 255 x 2 = -504.9. The sum is what gets clamped; clamping the diffuse term
    // alone would leave 5.
    ShrSetLight(s, up, diffuse, 2.0f, ambient, 0.1f);
    EXPECT_EQ(s->colour[0], 0);   // clamped at 0
    // Red is 51 + 255 x 4 x 0.5 = 561 before the clamp.
    ShrSetLight(s, down, diffuse, 4.0f, ambient, 1.0f);
    EXPECT_EQ(s->colour[0], 255);   // clamped at 255
    ShrDestroy(s);
}

// ---- The cells' models over the recording fakes ---------------------------

struct Part {
    // The index into the map's chains. Chains without geometry in the cell have no part, so it can
    // differ from the part's own position.
    unsigned chain = 0;
    // One over the chain's frequency, or 0 for a still chain.
    float period = 0.0f;
    std::vector<ShrVertex> vertices;
    std::vector<uint16_t> indices;
};

// parts.txt: the model's parts of the cell [0, 3072)^2.
std::vector<Part> ModelParts()
{
    const Bytes text = g_tool->File("parts.txt");
    std::istringstream in(std::string(text.begin(), text.end()));
    std::vector<Part> parts;
    std::string line;
    while (std::getline(in, line)) {
        if (line[0] == 'P') {
            parts.emplace_back();
            std::sscanf(line.c_str(), "P %u %f", &parts.back().chain, &parts.back().period);
        } else if (line[0] == 'V') {
            ShrVertex v{};
            // %u needs an unsigned int to write to, so the colour takes a detour through this
            // local.
            unsigned colour = 0;
            std::sscanf(line.c_str(), "V %f %f %f %u %f %f", &v.x, &v.y, &v.z, &colour, &v.u, &v.v);
            v.colour = colour;
            parts.back().vertices.push_back(v);
        } else if (line[0] == 'I') {
            std::istringstream is(line.substr(2));
            unsigned k;
            while (is >> k)
                parts.back().indices.push_back(uint16_t(k));
        }
    }
    return parts;
}

// The wave curve of a phase from the model's lines of expected.txt.
void ModelWave(float phase, float* offset, float* alpha)
{
    const Bytes text = g_tool->File("expected.txt");
    std::istringstream in(std::string(text.begin(), text.end()));
    std::string line;
    while (std::getline(in, line)) {
        float p;
        // sscanf writes offset and alpha for every W line it tries; returning at the first match
        // keeps that line's values from being overwritten by the next.
        if (line[0] == 'W' && std::sscanf(line.c_str(), "W %f %f %f", &p, offset, alpha) == 3 &&
            std::fabs(p - phase) < 1e-6f)
            return;
    }
    ADD_FAILURE() << "no model wave for phase " << phase;
}

std::vector<std::string> g_log;
void Capture(int32_t, const char16_t* text)
{
    // Narrows each UTF-16 unit to a char, which is enough to find an ASCII message.
    g_log.emplace_back(text, text + std::char_traits<char16_t>::length(text));
}

// Starts each test with fresh records and an undecided material form, and ends it by requiring
// that no fake object is alive. Tests must therefore destroy their maps themselves.
class ShrModelTest : public ShrTest {
protected:
    void SetUp() override
    {
        ShrTest::SetUp();
        // Reset does not touch g_live, so an object leaked by an earlier test still shows up in
        // TearDown.
        shrfake::Reset();
        // Foam.tex is left out on purpose, which makes its size lookup fail.
        shrfake::g_sizes[u"sand.tex"] = (64u << 16) | 128u;
        // The choice of material form outlasts a map, so without this a test would inherit the
        // answer of the one before.
        ShrResetShaderPath();
        g_log.clear();
        LogAddSink(Capture);
    }
    void TearDown() override
    {
        // Removed so that later tests do not write into g_log.
        LogRemoveSink(Capture);
        ShrResetShaderPath();
        EXPECT_EQ(shrfake::g_live["model"], 0);
        EXPECT_EQ(shrfake::g_live["geoset"], 0);
        EXPECT_EQ(shrfake::g_live["material"], 0);
        EXPECT_EQ(shrfake::g_live["texture"], 0);
    }
    // A part's expected texture translation and ARGB colour for a phase.
    static void ExpectLayer(const shrfake::Model& m, uint32_t part, float phase, float shiftU, uint32_t rgb)
    {
        SCOPED_TRACE("part " + std::to_string(part) + " phase " + std::to_string(phase));
        float offset = 0.0f, alpha = 0.0f;
        ModelWave(phase, &offset, &alpha);
        // Asserted before at(), which would throw for a part whose transform was not set.
        ASSERT_EQ(m.texTransforms.count(part), 1u);
        const Vec3 t = m.texTransforms.at(part);
        EXPECT_EQ(t.x, shiftU);
        EXPECT_NEAR(t.y, offset, 1e-5f);
        EXPECT_EQ(t.z, 0.0f);
        ASSERT_EQ(m.colours.count(part), 1u);
        const uint32_t c = m.colours.at(part);
        EXPECT_EQ(c & 0xFFFFFFu, rgb);
        // The alpha byte is alpha x 255 cut down, 229 for 0.9. One step either way is allowed,
        // since float rounding can carry the product over a whole number.
        EXPECT_NEAR(double(c >> 24), std::floor(alpha * 255.0), 1.0);
    }
};

// The camera's cell [0, 3072)^2: model A holds one part per chain with
// geometry there, in order, each the model's strip (Foam.tex unreadable:
// 128 x 128, logged) with the pass-form material of its texture and
// transform index (offered to the device once); model B is its clone.
// Transform 0 is (0, 0, min(level, 0)); the layers' texture offsets and
// colours follow the wave curves at the clock's phases (frequency 0.5:
// 0.1 and 0.6 at 0.2 s, 0.4 and 0.9 at 0.8 s; frequency 0: 0.5 for ever).
TEST_F(ShrModelTest, CellModelsHoldTheStripsAndFollowTheWaves)
{
    ShrMap* s = Import(g_tool->File("good.bin"));
    ASSERT_NE(s, nullptr);
    const uint8_t diffuse[3] = {255, 128, 0}, ambient[3] = {51, 51, 255};
    const float down[3] = {0.0f, 0.6f, 0.5f};
    ShrSetLight(s, down, diffuse, 1.0f, ambient, 0.5f);   // (153, 89, 127)
    // 153, 89 and 127 pack to 0x99597F.
    const uint32_t rgb = (153u << 16) | (89u << 8) | 127u;
    // A clock of 0.2 s at a frequency of 0.5 is phase 0.1, with the second layer at 0.6.
    ShrUpdate(s, 1500.0f, 1500.0f, 0.2f, 25.0f);
    EXPECT_NE(std::find_if(g_log.begin(), g_log.end(),
                           [](const std::string& l) {
                               return l.rfind("Could not get texture dimensions for shore texture.", 0) == 0;
                           }),
              g_log.end());
    // Several materials are made, but only the first is offered; its answer holds for the rest.
    EXPECT_EQ(shrfake::g_prepared, 1u);
    EXPECT_TRUE(ShrShaderPathOn());

    // (1500 + 3072) / 3072 is about 1.49, so the camera is in map cell 1 on both axes.
    const ShrCell* cell = ShrWindowCell(s, 1, 1);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->models[0], nullptr);
    ASSERT_NE(cell->models[1], nullptr);
    // References into a std::map stay valid when entries are added, so a and b also show what the
    // later updates record.
    const shrfake::Model& a = shrfake::g_models.at(cell->models[0]);
    const shrfake::Model& b = shrfake::g_models.at(cell->models[1]);
    EXPECT_EQ(b.cloneOf, cell->models[0]);
    const std::vector<Part> parts = ModelParts();
    // Keeps the loop below from passing with next to nothing to compare.
    ASSERT_GE(parts.size(), 3u);
    ASSERT_EQ(a.geosets.size(), parts.size());
    ASSERT_EQ(cell->periods.size(), parts.size());
    for (uint32_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        const Part& p = parts[i];
        EXPECT_NEAR(cell->periods[i], p.period, 1e-6f);
        const std::vector<uint8_t>& bytes = shrfake::g_geosets.at(a.geosets[i]);
        // 24 bytes a vertex and 2 an index, laid out as the fake stores them.
        ASSERT_EQ(bytes.size(), p.vertices.size() * 24 + p.indices.size() * 2);
        for (size_t k = 0; k < p.vertices.size(); ++k) {
            ShrVertex g;
            std::memcpy(&g, bytes.data() + k * 24, 24);
            EXPECT_NEAR(g.x, p.vertices[k].x, 1e-3f) << k;
            EXPECT_NEAR(g.y, p.vertices[k].y, 1e-3f) << k;
            EXPECT_NEAR(g.z, p.vertices[k].z, 1e-5f) << k;
            EXPECT_EQ(g.colour, p.vertices[k].colour) << k;
            EXPECT_NEAR(g.u, p.vertices[k].u, 1e-5f) << k;
            EXPECT_EQ(g.v, p.vertices[k].v) << k;
        }
        std::vector<uint16_t> idx(p.indices.size());
        std::memcpy(idx.data(), bytes.data() + p.vertices.size() * 24, idx.size() * 2);
        EXPECT_EQ(idx, p.indices);
        const shrfake::Material& m = shrfake::g_materials.at(a.materials[i]);
        EXPECT_TRUE(m.passForm);
        EXPECT_EQ(m.texture, s->chains[p.chain]->texture);
        // Each part has its own texture transform, numbered like the part, so that chains with
        // different periods can move apart.
        EXPECT_EQ(m.transform, i);
    }

    // dt adds to the clock, which already stands at 0.2 s: the first step stays there and the
    // second reaches 0.8 s. The level 25 must give z 0, while -40 is passed on.
    const struct {
        float dt, level, z, phaseA, phaseB;
    } steps[] = {{0.0f, 25.0f, 0.0f, 0.1f, 0.6f}, {0.6f, -40.0f, -40.0f, 0.4f, 0.9f}};
    for (const auto& st : steps) {
        SCOPED_TRACE(st.z);
        ShrUpdate(s, 1500.0f, 1500.0f, st.dt, st.level);
        for (const shrfake::Model* m : {&a, &b}) {
            EXPECT_EQ(m->transform0.x, 0.0f);
            EXPECT_EQ(m->transform0.y, 0.0f);
            EXPECT_EQ(m->transform0.z, st.z);
        }
        for (uint32_t i = 0; i < parts.size(); ++i) {
            // A still chain keeps phase 0.5 in both layers, so there A and B differ only by their
            // shift in u.
            const bool still = parts[i].period == 0.0f;
            ExpectLayer(a, i, still ? 0.5f : st.phaseA, 0.0f, rgb);
            ExpectLayer(b, i, still ? 0.5f : st.phaseB, -0.65f, rgb);
        }
    }
    // The textures, geosets and materials are the models' now.
    EXPECT_EQ(shrfake::g_live["geoset"], 0);
    EXPECT_EQ(shrfake::g_live["material"], 0);
    // More than one pair, so cells other than the camera's have models too.
    EXPECT_GT(shrfake::g_live["model"], 2);
    ShrDestroy(s);
}

// A device that refuses the first (pass-form) material switches every
// later material, of this map and the next, to the layer form: texture op
// 7 with flags 10594, and no further offer.
TEST_F(ShrModelTest, ARefusedProbeSwitchesToTheLayerFormForTheRun)
{
    shrfake::g_prepareAnswer = 0;
    // Nothing is reset between the rounds: the second map must take over the first one's decision,
    // so the number of offers stays at 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ShrMap* s = Import(g_tool->File("good.bin"));
        ASSERT_NE(s, nullptr);
        ShrUpdate(s, 1500.0f, 1500.0f, 0.1f, 0.0f);
        EXPECT_FALSE(ShrShaderPathOn());
        EXPECT_EQ(shrfake::g_prepared, 1u);
        uint32_t models = 0;
        for (const ShrCell& c : s->cells) {
            // Cells without a chain's geometry have no models and are passed over.
            if (!c.models[0])
                continue;
            ++models;
            const shrfake::Model& m = shrfake::g_models.at(c.models[0]);
            for (uint32_t i = 0; i < m.materials.size(); ++i) {
                const shrfake::Material& mat = shrfake::g_materials.at(m.materials[i]);
                EXPECT_FALSE(mat.passForm);
                EXPECT_EQ(mat.op, 7u);
                EXPECT_EQ(mat.layerFlags, 10594u);
                EXPECT_EQ(mat.transform, i);
            }
        }
        EXPECT_GE(models, 3u);
        ShrDestroy(s);
    }
    // The pass-form material the device refused was made and closed.
    uint32_t passForm = 0;
    // The fake's records remain after a material is closed, so the refused one can still be
    // counted.
    for (const auto& [h, m] : shrfake::g_materials)
        passForm += m.passForm;
    EXPECT_EQ(passForm, 1u);
}

// The draw list takes the models (A, then B) of the cells the level-4 grid
// marks, at the cell's offset from the camera's cell plus 8, the rows
// counted from the map's max-y edge: the cell one above the camera's (y + 1)
// is row 7.
TEST_F(ShrModelTest, DrawModelsFollowTheVisibilityGrid)
{
    ShrMap* s = Import(g_tool->File("good.bin"));
    ASSERT_NE(s, nullptr);
    ShrUpdate(s, 1500.0f, 1500.0f, 0.1f, 0.0f);
    TArray<HGrModel> all(8);
    // Reset has marked all 17 columns in all 17 rows, so here the grid hides no cell of the
    // window.
    ShrAddDrawModels(s, &all);
    std::vector<HGrModel> want;
    // Row by row, and A before B in each cell; the comparison below depends on this order.
    for (int32_t j = s->window[1]; j < s->window[3]; ++j)
        for (int32_t i = s->window[0]; i < s->window[2]; ++i)
            if (const ShrCell* c = ShrWindowCell(s, i, j); c && c->models[0])
                want.insert(want.end(), {c->models[0], c->models[1]});
    // Three cells with a pair each; otherwise two nearly empty lists could agree.
    ASSERT_GE(want.size(), 6u);
    EXPECT_EQ(std::vector<HGrModel>(all.Data(), all.Data() + all.Count()), want);

    const ShrCell* above = ShrWindowCell(s, 1, 2);
    ASSERT_TRUE(above && above->models[0]);
    for (uint32_t& w : shrfake::g_grid)
        w = 0;
    // The camera's cell is row 8, bit 8. Rows count down from the max-y edge, so y + 1 is row 7,
    // and the unchanged x keeps bit 8.
    shrfake::g_grid[7] = 1u << 8;
    TArray<HGrModel> one(8);
    ShrAddDrawModels(s, &one);
    // With one bit set, exactly one cell's pair may come through.
    ASSERT_EQ(one.Count(), 2u);
    EXPECT_EQ(one[0], above->models[0]);
    EXPECT_EQ(one[1], above->models[1]);
    ShrDestroy(s);
}

} // namespace
