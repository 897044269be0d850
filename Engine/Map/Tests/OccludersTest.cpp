// The occluders: chunks written by Tools/OccludersChunk.py, the near query
// against a numpy float32 brute force over random sets, the tree's tie
// rule seen in the order found, the lazy rebuild, bad and mutated chunks.
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Map/Occluders.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::pair<int32_t, std::string>> g_lines;
void Sink(int32_t level, const char16_t* text)
{
    std::string s;
    for (const char16_t* p = text; *p; ++p) s += char(*p < 128 ? *p : '?');
    g_lines.emplace_back(level, s);
}
struct LogScope {
    LogScope()
    {
        g_lines.clear();
        LogAddSink(Sink);
    }
    ~LogScope() { LogRemoveSink(Sink); }
    size_t Count(const std::string& part, int32_t level) const
    {
        size_t n = 0;
        for (const auto& [l, s] : g_lines) n += l == level && s.find(part) != std::string::npos;
        return n;
    }
};

// The tool's fixtures: random sets with their queries and the brute
// force's answers (indices, one line a query), and focused chunks.
const char* kScript = R"PY(
import random
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
import OccludersChunk as O
rng = random.Random(31)
F = np.float32
def quad(cx, cy, cz):
    return [(cx + dx, cy + dy, cz + dz) for dx, dy, dz in ((-50, 0, 0), (50, 0, 0), (50, 0, -300), (-50, 0, -300))]
with open(os.path.join(OUT, 'answers.txt'), 'w') as ans:
    for k in range(6):
        n = [0, 1, 2, 40, 300, 1000][k]
        occ = []
        for i in range(n):
            pts = [tuple(float(F(v)) for v in p) for p in quad(rng.uniform(-60000, 60000), rng.uniform(-60000, 60000), rng.uniform(-500, 500))]
            occ.append((i, pts))
        open(os.path.join(OUT, 'set%d.bin' % k), 'wb').write(O.write(occ))
        assert O.read(O.write(occ)) == occ
        cents = np.array([np.mean(np.array(p, dtype=F), axis=0, dtype=F) for _, p in occ], dtype=F).reshape(-1, 3)
        for q in range(40):
            c = np.array([rng.uniform(-60000, 60000), rng.uniform(-60000, 60000), rng.uniform(-500, 500)], dtype=F)
            d2 = np.sum((cents - c) ** 2, axis=1, dtype=F) if n else np.zeros(0, dtype=F)
            near = [i for i in range(n) if F(20000.0) * F(20000.0) >= d2[i]]
            ans.write('%d %r %r %r %s\n' % (k, float(c[0]), float(c[1]), float(c[2]), ' '.join(map(str, near))))
open(os.path.join(OUT, 'three.bin'), 'wb').write(O.write([(1, [(0, 0, 0)] * 3 + [(0, 0, 1)]), (2, quad(0, 0, 0)), (3, quad(0, 0, 0) + [(0, 0, 0)])]))
open(os.path.join(OUT, 'magic.bin'), 'wb').write(O.write([(1, quad(0, 0, 0))], magic=0x46554343))
open(os.path.join(OUT, 'version.bin'), 'wb').write(O.write([(1, quad(0, 0, 0))], version=2))
open(os.path.join(OUT, 'cut.bin'), 'wb').write(O.write([(1, quad(0, 0, 0)), (2, quad(5, 5, 5))])[:-5])
)PY";

struct Fixtures {
    bool ok = false;
    Bytes sets[6], three, magic, version, cut;
    std::string answers;
};

const Fixtures& Fx()
{
    static const Fixtures fx = [] {
        Fixtures f;
        trntest::ToolRun run(std::string("ROOT = '") + KV_SOURCE_DIR + "'\n" + kScript);
        f.ok = run.ok();
        for (int k = 0; k < 6; ++k) f.sets[k] = run.File("set" + std::to_string(k) + ".bin");
        f.three = run.File("three.bin");
        f.magic = run.File("magic.bin");
        f.version = run.File("version.bin");
        f.cut = run.File("cut.bin");
        f.answers = run.Text("answers.txt");
        return f;
    }();
    return fx;
}

OccluderSet* Import(const Bytes& b) { return OccludersImport(uint32_t(b.size()), b.data()); }

TEST(Occluders, NearQueryEqualsTheBruteForce)
{
    ASSERT_TRUE(Fx().ok) << "Tools/OccludersChunk.py with numpy";
    OccluderSet* sets[6];
    for (int k = 0; k < 6; ++k) {
        sets[k] = Import(Fx().sets[k]);
        ASSERT_NE(sets[k], nullptr) << k;
    }
    EXPECT_EQ(OccludersCount(sets[5]), 1000u);
    std::istringstream in(Fx().answers);
    std::string line;
    size_t queries = 0, reported = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        int k;
        float x, y, z;
        l >> k >> x >> y >> z;
        std::multiset<float> want;   // the records' first x coordinates stand for them
        std::vector<Vec3> verts;
        uint32_t count = 99;
        OccludersQueryNear(sets[k], Vec3{x, y, z}, &verts, &count);
        ASSERT_EQ(verts.size(), size_t(count) * 4);
        size_t expected = 0;
        for (int i; l >> i;) ++expected;
        EXPECT_EQ(count, expected) << line;
        ++queries;
        reported += count;
    }
    EXPECT_EQ(queries, 240u);
    EXPECT_GT(reported, 100u);
    // Each set's tree was built once, at its first query.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(OccludersRebuildCount(sets[k]), 1u);
    for (OccluderSet* s : sets) OccludersDestroy(s);
}

// The same answers by identity: the vertices found are exactly those of
// the brute force's records (each record's vertices have a distinct x).
TEST(Occluders, NearQueryFindsTheSameRecords)
{
    ASSERT_TRUE(Fx().ok);
    OccluderSet* set = Import(Fx().sets[4]);
    ASSERT_NE(set, nullptr);
    // The records' first vertices, read back from the chunk.
    const Bytes& b = Fx().sets[4];
    std::vector<float> firstX;
    for (size_t at = 11; at + 5 <= b.size(); at += 5 + 48) {
        float fx;
        std::memcpy(&fx, b.data() + at + 5, 4);
        firstX.push_back(fx);
    }
    ASSERT_EQ(firstX.size(), 300u);
    std::istringstream in(Fx().answers);
    std::string line;
    size_t checked = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        int k;
        float x, y, z;
        l >> k >> x >> y >> z;
        if (k != 4)
            continue;
        std::multiset<float> want, got;
        for (int i; l >> i;) want.insert(firstX[size_t(i)]);
        std::vector<Vec3> verts;
        uint32_t count = 0;
        OccludersQueryNear(set, Vec3{x, y, z}, &verts, &count);
        for (uint32_t i = 0; i < count; ++i) got.insert(verts[4 * i].x);
        EXPECT_EQ(got, want) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 40u);
    OccludersDestroy(set);
}

Vec3 Q(float x, float y, float z) { return Vec3{x, y, z}; }

TEST(Occluders, EdgeOfReachTiesAndLazyRebuild)
{
    std::vector<Vec3> v;
    uint32_t n = 7;
    OccluderSet* empty = OccludersCreate();
    OccludersQueryNear(empty, Q(0, 0, 0), &v, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(v.empty());
    OccludersDestroy(empty);
    OccluderSet* set = OccludersCreate();
    // Centroids at x = -10 (A), 10 (B), then 0 (C, as far from both): C goes
    // to B's side, so the order found is A, B, C (C, B on A's side).
    auto add = [&](float x, float tag) {
        const Vec3 q[4] = {Q(x - 1, tag, 0), Q(x + 1, tag, 0), Q(x + 1, -tag, 0), Q(x - 1, -tag, 0)};
        OccludersAdd(set, 0, 4, q);
    };
    add(-10, 1);
    add(10, 2);
    add(0, 3);
    OccludersQueryNear(set, Q(0, 0, 0), &v, &n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(v[0].y, 1.0f);
    EXPECT_EQ(v[4].y, 2.0f);
    EXPECT_EQ(v[8].y, 3.0f);
    EXPECT_EQ(OccludersRebuildCount(set), 1u);
    v.clear();
    OccludersQueryNear(set, Q(5, 0, 0), &v, &n);
    EXPECT_EQ(OccludersRebuildCount(set), 1u);
    // Exactly 20000 units away is reached; a step further is not.
    add(20000 + 0, 4);
    v.clear();
    OccludersQueryNear(set, Q(0, 0, 0), &v, &n);
    EXPECT_EQ(OccludersRebuildCount(set), 2u);
    EXPECT_EQ(n, 4u);
    v.clear();
    OccludersQueryNear(set, Q(-0.01f, 0, 0), &v, &n);
    EXPECT_EQ(n, 3u);
    // The display command logs and changes nothing.
    {
        LogScope log;
        OccludersShowPlanes(set);
        EXPECT_EQ(log.Count("Occlusion plane rendering is only enabled for Dev. build versions.", 0), 1u);
    }
    v.clear();
    OccludersQueryNear(set, Q(0, 0, 0), &v, &n);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(OccludersRebuildCount(set), 2u);
    OccludersDestroy(set);
}

TEST(Occluders, BadChunks)
{
    ASSERT_TRUE(Fx().ok);
    {
        LogScope log;
        OccluderSet* set = Import(Fx().three);
        ASSERT_NE(set, nullptr);
        // The records of 4 vertices only: the one of 5 is left out.
        EXPECT_EQ(OccludersCount(set), 2u);
        EXPECT_EQ(log.Count("has 5 vertices", 2), 1u);
        OccludersDestroy(set);
    }
    for (const Bytes* b : {&Fx().magic, &Fx().version, &Fx().cut}) EXPECT_EQ(Import(*b), nullptr);
    const Bytes header(Fx().sets[0].begin(), Fx().sets[0].begin() + 8);
    EXPECT_EQ(Import(header), nullptr);   // no sub-chunk 0
    EXPECT_EQ(OccludersImport(0, nullptr), nullptr);
    // Mutations and cuts of a real chunk end with a set or null, never a crash.
    RandomGen gen;
    RandomSeed(&gen, 5);
    const Bytes& base = Fx().sets[3];
    for (int i = 0; i < 2000; ++i) {
        Bytes b = base;
        const int edits = 1 + int(RandomNextFloat(&gen) * 4);
        for (int e = 0; e < edits; ++e) b[size_t(RandomNextFloat(&gen) * float(b.size()))] = uint8_t(RandomNextFloat(&gen) * 256);
        if (i % 3 == 0)
            b.resize(size_t(RandomNextFloat(&gen) * float(b.size())));
        OccluderSet* set = Import(b);
        if (set != nullptr) {
            std::vector<Vec3> v;
            uint32_t n;
            OccludersQueryNear(set, Q(0, 0, 0), &v, &n);
            EXPECT_EQ(v.size(), size_t(n) * 4);
        }
        OccludersDestroy(set);
    }
}

} // namespace
