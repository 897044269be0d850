// The sight geometry end to end over the props: a props chunk of 30 props
// (Tools/PropsChunk.py, random angles and scales, two keyed doors) is
// imported, its placements go through the sight build (the stored chunk of
// Tools/SightChunk.py, each model's hulls from the tool), the built chunk
// is imported and the two doors' states are set; 500 random segments, with
// and without a radius, agree with the tool's scan of the hulls as it
// places them (plain segments on world-space hulls, exactly; the swept
// rule on the hulls in each instance's own space).
#include <cctype>
#include <map>
#include <sstream>

#include "Engine/Map/MapParts.h"
#include "Engine/Map/Sight.h"
#include "Engine/Map/Tests/Props/PropsKit.h"

namespace {

// np, math, random, P and OUT are used without being imported, so they must be defined before this
// text runs. prism makes planes with n * p + d <= 0 inside: the ring is turned counter-clockwise
// first because (dy, -dx) points outward only in that order, and z0 = -10, z1 = 20 give the caps
// (0, 0, 1, -20) and (0, 0, -1, -10). Values are rounded to float before being written, so the C++
// side reads the same numbers. The fixed seed keeps the scene and the counts checked at the end
// repeatable.
const char* const kSightScript = R"PY(
import os
import SightChunk as S
from shapely.geometry import MultiPoint
F = np.float32
rng = random.Random(77)

def prism(size):
    while True:
        pts = [(rng.uniform(-size, size), rng.uniform(-size, size)) for _ in range(6)]
        poly = MultiPoint(pts).convex_hull
        if poly.geom_type == 'Polygon' and poly.area > size * size * 0.3:
            break
    ring = list(poly.exterior.coords)[:-1]
    if not poly.exterior.is_ccw:
        ring.reverse()
    z0, z1 = -rng.uniform(5, 40), rng.uniform(5, 40)
    planes = []
    for i in range(len(ring)):
        (x0, y0), (x1, y1) = ring[i], ring[(i + 1) % len(ring)]
        nx, ny = y1 - y0, -(x1 - x0)
        l = math.hypot(nx, ny)
        nx, ny = nx / l, ny / l
        planes.append((float(F(nx)), float(F(ny)), 0.0, float(F(-(nx * x0 + ny * y0)))))
    planes += [(0.0, 0.0, 1.0, float(F(-z1))), (0.0, 0.0, -1.0, float(F(z0)))]
    return planes, [(x, y, z) for x, y in ring for z in (z0, z1)]

models = {}
for name, flags in (('a.mdl', [8]), ('b.mdl', [9]), ('c.mdl', [12, 4])):
    models[name] = [(f,) + prism(150.0) for f in flags]
names = ['a.mdl', 'b.mdl', 'c.mdl']
props = []
for i in range(30):
    m = [1, 1, 1][i] if i < 3 else rng.randrange(3)
    props.append({'model': m, 'pos': (rng.uniform(200, 2800), rng.uniform(200, 2800), rng.uniform(-30, 30)),
                  'angles': (rng.randrange(256), rng.randrange(256), rng.randrange(256)),
                  'scale': rng.randrange(256), 'flags': 0, 'points': []})
keys = [(501, 0), (502, 1)]
open(os.path.join(OUT, 'props.bin'), 'wb').write(P.client(props, keys, ['a.mdl', 'b.mdl', 'c.mdl', 'tex.dds'], {}))
open(os.path.join(OUT, 'stored.bin'), 'wb').write(S.write_stored())
with open(os.path.join(OUT, 'hulls.txt'), 'w') as o:
    for name, hulls in models.items():
        for flags, planes, _ in hulls:
            o.write('%s %d %d %s\n' % (name, flags, len(planes), ' '.join(repr(v) for p in planes for v in p)))
# The placements as the tool makes them, the door states the test sets:
# 501 -> 1 (its 0x01 hull is solid), 502 -> 2 (not solid).
recs = P.unpacked_records(props)
states = {0: 1, 1: 2}
world_i, world_m, local_i, local_m, rects = [], {}, [], {}, []
ident = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0]
for k, r in enumerate(recs):
    rows = S.placement_rows([float(v) for v in r['pos']], [float(v) for v in r['forward']],
                            [float(v) for v in r['up']], float(r['scale']))
    rows = [[float(F(v)) for v in row] for row in rows]
    hulls = models[names[r['model']]]
    world_i.append((k, ident, -1))
    world_m[k] = [(f, S.world_planes(pl, rows)) for f, pl, _ in hulls]
    inv = np.linalg.inv(np.array([row[:3] for row in rows]))
    t = -inv @ np.array([row[3] for row in rows])
    local_i.append((r['model'], [float(F(v)) for row in np.hstack([inv, t[:, None]]) for v in row], -1))
    w = [S.apply_rows(sum(rows, []), v) for _, _, vs in hulls for v in vs]
    rects.append([min(p[0] for p in w) - 1, min(p[1] for p in w) - 1, max(p[0] for p in w) + 1, max(p[1] for p in w) + 1])
for m, name in enumerate(names):
    local_m[m] = [(f, pl) for f, pl, _ in models[name]]
with open(os.path.join(OUT, 'segments.txt'), 'w') as o:
    for q in range(500):
        r = 0.0 if q < 350 else float(F(rng.uniform(1, 25)))
        s = [float(F(rng.uniform(0, 3000))), float(F(rng.uniform(0, 3000))), float(F(rng.uniform(-60, 60)))]
        e = [float(F(s[0] + rng.uniform(-900, 900))), float(F(s[1] + rng.uniform(-900, 900))), float(F(rng.uniform(-60, 60)))]
        mask = rng.choice([0, 4, 8, 12])
        if r == 0:
            a = S.answer(world_i, world_m, rects, s, e, mask, states, 0.0)
        else:
            a = S.answer(local_i, local_m, rects, s, e, mask, states, r)
        o.write('%r %r %r %r %r %r %d %r %s\n' % (*s, *e, mask, r, 'skip' if a is None else repr(a)))
)PY";

// The user data that StBloat hands through to ReadHulls: the hulls of hulls.txt by lower-case
// model name.
struct Hulls {
    // A model may own several hulls, kept in file order; c.mdl has two, with flags 12 and 4.
    std::map<std::u16string, std::vector<StHull>> models;
};

// Finds a model by the end of its path, so a folder in front of the name does not matter, and
// copies out its whole hull list.
bool ReadHulls(const char16_t* model, std::vector<StHull>* hulls, void* user)
{
    const auto& m = static_cast<Hulls*>(user)->models;
    std::u16string name(model);
    // The keys are lower case, so the asked name is lowered before the comparison.
    for (char16_t& c : name) c = char16_t(std::tolower(c));
    // The size check comes first because the subtraction would wrap for a name shorter than the
    // key. A name of 7 characters against the 5 of "a.mdl" compares from position 2.
    for (const auto& [key, value] : m)
        if (name.size() >= key.size() && name.compare(name.size() - key.size(), key.size(), key) == 0) {
            *hulls = value;
            return true;
        }
    // This marks the test as failed without leaving the callback, so the build still gets its
    // false answer.
    ADD_FAILURE() << "no hulls for a model";
    return false;
}

using SightPropsTest = MapFixture;

TEST_F(SightPropsTest, PropsThroughTheBuildAgreeWithTheToolsHulls)
{
    ToolRun run(kSightScript);
    ASSERT_TRUE(run.ok()) << "Tools/PropsChunk.py and Tools/SightChunk.py with numpy and shapely";
    Props* props = Import(run.File("props.bin"));
    ASSERT_NE(props, nullptr);
    Hulls hulls;
    // The lambda takes begin and end from one byte vector; two separate calls to File would give
    // iterators of two different vectors.
    std::istringstream in([&] {
        const Bytes b = run.File("hulls.txt");
        return std::string(b.begin(), b.end());
    }());
    std::string name;
    uint32_t flags, count;
    // One hull a line: name, flags, plane count, then four floats a plane. The loop ends when no
    // further name can be read.
    while (in >> name >> flags >> count) {
        // A prism over a six-cornered ring has 6 sides and 2 caps, so 8 planes and 32 floats.
        StHull h{flags, std::vector<float>(count * 4)};
        for (float& v : h.planes) in >> v;
        // A repeated name appends to the same entry, which is how c.mdl gets its second hull.
        // Widening char by char is enough for these ASCII names.
        hulls.models[std::u16string(name.begin(), name.end())].push_back(h);
    }
    ASSERT_EQ(hulls.models.size(), 3u);

    std::vector<StSource> sources;
    StCollectSources(props, nullptr, &sources);
    ASSERT_EQ(sources.size(), 30u);
    // The script keys props 0 and 1 and leaves prop 2 without a key, although all three use the
    // same model; -1 stands for no key.
    EXPECT_EQ(sources[0].key, 501);
    EXPECT_EQ(sources[1].key, 502);
    EXPECT_EQ(sources[2].key, -1);
    const Bytes stored = run.File("stored.bin");
    Array out;
    ArrayInit(&out);
    ASSERT_TRUE(StBloat(uint32_t(stored.size()), stored.data(), map.params.rect, sources, ReadHulls, &hulls, &out));
    Sight* sight = StImport(out.count, static_cast<const uint8_t*>(out.data));
    // Freed before the null check, because a failed ASSERT returns from the test at once.
    ArrayFree(&out);
    ASSERT_NE(sight, nullptr);
    EXPECT_EQ(StInstanceCount(sight), 30u);
    // These must equal the script's states table (instance 0 at 1, instance 1 at 2) and be set
    // before the first segment, as the expected answers were computed with them.
    StSetState(sight, 501, 1);
    StSetState(sight, 502, 2);

    const Bytes seg = run.File("segments.txt");
    // Each line holds start, end, mask, radius and the tool's answer.
    std::istringstream lines(std::string(seg.begin(), seg.end()));
    std::string line;
    size_t checked = 0, hits = 0, swept = 0;
    while (std::getline(lines, line)) {
        std::istringstream l(line);
        float p[6], radius;
        uint32_t mask;
        // Read as text first, since the answer is either a number or the word skip.
        std::string want;
        for (float& v : p) l >> v;
        l >> mask >> radius >> want;
        // The script writes skip where the tool's scan returns None; such a line is not counted as
        // checked.
        if (want == "skip")
            continue;
        const double expect = std::stod(want);
        float f = 0;
        const bool hit = StTestSegment(sight, Vec3{p[0], p[1], p[2]}, Vec3{p[3], p[4], p[5]}, mask, &f, radius);
        // A negative answer means a miss, so its sign alone gives the expected result, and f is
        // compared only on a hit.
        ASSERT_EQ(hit, expect >= 0.0) << line;
        if (hit)
            EXPECT_NEAR(f, expect, 1e-3) << line;
        ++checked;
        hits += hit;
        swept += radius > 0.0f;
    }
    // An empty or mostly skipped file would pass the loop unnoticed. Of 500 segments at most 29
    // may be skipped, and of the 150 with a radius at least 121 must have been compared.
    EXPECT_GT(checked, 470u);
    EXPECT_GT(hits, 40u);
    EXPECT_GT(swept, 120u);
    StDestroy(sight);
}

} // namespace
