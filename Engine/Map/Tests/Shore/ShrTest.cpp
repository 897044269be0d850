// The shores against chunks written by Tools/ShoreChunk.py and the numpy
// model of the strips and wave curves in this folder (shore_model.py):
// import checks, cut and mutated chunks, strips vertex by vertex, and the
// wave curves.
#include <gtest/gtest.h>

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

#include "Engine/Map/Shr.h"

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
)PY";

class ToolRun {
public:
    ToolRun()
    {
        namespace fs = std::filesystem;
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("kv-shore-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "script.py") << "TOOLS = '" << KV_SOURCE_DIR << "/Tools'\nHERE = '" << KV_SOURCE_DIR
                                          << "/Engine/Map/Tests/Shore'\nOUT = '" << dir_.string() << "'\n"
                                          << kScript;
        const std::string command = "/usr/bin/python3 '" + (dir_ / "script.py").string() + "'";
        ok_ = std::system(command.c_str()) == 0;
    }
    ~ToolRun()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool ok() const { return ok_; }
    Bytes File(const std::string& name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

ToolRun* g_tool = nullptr;
const float kRect[4] = {-3072.0f, -3072.0f, 9216.0f, 9216.0f};

class ShrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!g_tool)
            g_tool = new ToolRun();
    }
    void SetUp() override
    {
        ASSERT_TRUE(g_tool && g_tool->ok()) << "python3 with numpy and Tools/ShoreChunk.py";
        const Bytes n = g_tool->File("names.bin");
        names_.assign(n.size() / 2, u'\0');
        std::memcpy(names_.data(), n.data(), n.size());
    }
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
    const float b[4] = {-500.0f, 2900.0f, 3500.0f, 3300.0f};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(s->chains[3]->bounds[k], b[k]) << k;
    ShrDestroy(s);
}

TEST_F(ShrTest, MalformedChunksFail)
{
    for (const char* name : {"opacity_high.bin", "opacity_low.bin", "opacity_nan.bin", "texture.bin", "onepoint.bin",
                             "noend.bin", "version.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Import(g_tool->File(name)), nullptr);
    }
    const Bytes good = g_tool->File("good.bin");
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(ShrImport(kRect, good.data(), uint32_t(n), names_.data()), nullptr) << n;
    EXPECT_EQ(ShrImport(kRect, good.data(), uint32_t(good.size()), nullptr), nullptr);   // no names
}

TEST_F(ShrTest, MutatedChunksNeverFault)
{
    const Bytes good = g_tool->File("good.bin");
    std::mt19937 rng(207);
    const float cell[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        for (int k = 1 + int(rng() % 4); k > 0; --k)
            b[rng() % b.size()] = uint8_t(rng());
        if (rng() % 4 == 0)
            b.resize(rng() % b.size());
        if (ShrMap* s = Import(b)) {
            std::vector<ShrVertex> v;
            std::vector<uint16_t> i;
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
            ASSERT_LT(vi, got.size());
            float x, y, z, u, v;
            unsigned colour;
            ASSERT_EQ(std::sscanf(line.c_str(), "V %f %f %f %u %f %f", &x, &y, &z, &colour, &u, &v), 6);
            const ShrVertex& g = got[vi++];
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
    c.points = {{10.0f, 10.0f}, {4000.0f, 10.0f}};
    c.opacity = 1.0f;
    const float first[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
    const float second[4] = {3072.0f, 0.0f, 6144.0f, 3072.0f};
    std::vector<ShrVertex> v;
    std::vector<uint16_t> i;
    ASSERT_TRUE(ShrBuildStrip(c, first, 128, 128, &v, &i));
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(i.size(), 6u);
    // Both ends of an open chain take the outer colour.
    for (const ShrVertex& x : v)
        EXPECT_EQ(x.colour, 0x00FFFFFFu);
    // The outer vertices lie 128 x 0.85714287 out along the normal (0, 1).
    EXPECT_NEAR(std::fabs(v[0].y - 10.0f) + std::fabs(v[2].y - 10.0f), 2 * 128 * 0.85714287f, 1e-3f);
    v.clear();
    i.clear();
    EXPECT_FALSE(ShrBuildStrip(c, second, 128, 128, &v, &i));
    EXPECT_TRUE(v.empty());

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
    ShrWavePhases(5.0f, 4.0f, &a, &b);
    EXPECT_NEAR(a, 0.25f, 1e-6f);
    EXPECT_NEAR(b, 0.75f, 1e-6f);
}

int g_built = 0, g_released = 0;
uintptr_t g_nextModel = 1;

void CountBuild(ShrMap*, ShrCell* c)
{
    ++g_built;
    c->models[0] = reinterpret_cast<void*>(g_nextModel++);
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
    s->build = CountBuild;
    s->release = CountRelease;
    g_built = g_released = 0;
    ASSERT_TRUE(ShrMoveWindow(s, 20.5f * SHR_CELL, 20.5f * SHR_CELL));
    EXPECT_EQ(g_built, 100);
    EXPECT_EQ(s->window[0], 15);
    EXPECT_EQ(s->window[2], 25);
    std::vector<std::pair<int, void*>> before;
    for (int32_t j = 15; j < 25; ++j)
        for (int32_t i = 16; i < 25; ++i)
            before.emplace_back(j * 100 + i, ShrWindowCell(s, i, j)->models[0]);
    EXPECT_FALSE(ShrMoveWindow(s, 20.6f * SHR_CELL, 20.5f * SHR_CELL));   // same cell
    ASSERT_TRUE(ShrMoveWindow(s, 21.5f * SHR_CELL, 20.5f * SHR_CELL));
    EXPECT_EQ(g_built, 110);
    EXPECT_EQ(g_released, 10);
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
    EXPECT_EQ(s->colour[1], 89);
    EXPECT_EQ(s->colour[2], 127);
    const float up[3] = {0.0f, 0.0f, -1.0f};
    ShrSetLight(s, up, diffuse, 2.0f, ambient, 0.1f);
    EXPECT_EQ(s->colour[0], 0);   // clamped at 0
    ShrSetLight(s, down, diffuse, 4.0f, ambient, 1.0f);
    EXPECT_EQ(s->colour[0], 255);   // clamped at 255
    ShrDestroy(s);
}

} // namespace
