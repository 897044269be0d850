// Shared by the location, route and move tests: the path maps they run on,
// written once per test process by Tools/PathChunk.py and Tools/MapWrite.py
// from polygon descriptions, with the answers of the Python models
// (Tests/route_model.py, on shapely) where they are known in advance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Map/MapContext.h"
#include "Engine/Map/PathData.h"
#include "Engine/Map/PathSearch.h"
#include "Engine/Map/Tests/PathChunkRec.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace routekit {

using Bytes = std::vector<uint8_t>;

// The maps' descriptions (also read back by the checks after a run).
inline const char kMaps[] = R"PY(
import math, random
sys.path.insert(0, os.path.join(SRC, 'Engine', 'Map', 'Tests'))
import MapWrite as M, PathChunk as P, route_model as RM
f = P.f32
RECT = [-3072, -3072, 3072, 3072]

def wavy(amplitude):
    # A strip 60 wide and 1600 tall whose sides have a vertex every unit of
    # y (left side at whole, right side at half units): 3200 slabs.
    xl = lambda y: amplitude * math.sin(y / 80.0)
    right = [[f(xl(0) + 60), 0]] + [[f(xl(k + 0.5) + 60), k + 0.5] for k in range(1600)] + [[f(xl(1600) + 60), 1600]]
    left = [[f(xl(k)), k] for k in range(1600, -1, -1)]
    return {'maps': [{'polygons': [right + left]}]}

MAPS = {
  'room': {'maps': [{'polygons': [[[-500, -500], [500, -500], [500, 500], [-500, 500]]]}]},
  'L': {'maps': [{'polygons': [[[0, 0], [100, 0], [100, 900], [1000, 900], [1000, 1000], [0, 1000]]]}]},
  'baffles': {'maps': [{'polygons': [[[0, 0], [1000, 0], [1000, 2000], [300, 2000], [300, 2100], [1000, 2100],
                                      [1000, 3000], [0, 3000], [0, 1100], [700, 1100], [700, 1000], [0, 1000]]]}]},
  'bend': {'maps': [{'polygons': [[[-500, -500], [500, -500], [500, 900], [0, 900], [0, 500], [-500, 500]]]}]},
  # The ground's upper trapezoid meets a prop plane (1) through a portal on
  # its right side; plane 2 is a surface above the ground's lower trapezoid
  # with no way onto it.
  'portal': {'maps': [
      {'polygons': [[[0, 0], [200, 0], [200, 900], [100, 900], [100, 1000], [0, 1000]]],
       'portals': [{'edge': [0, 3], 'other': 1, 'id': 1}]},
      {'prop': 5, 'polygons': [[[100, 900], [1000, 900], [1000, 1000], [100, 1000]]],
       'portals': [{'edge': [0, 3], 'other': 0, 'id': 1}]},
      {'prop': 6, 'polygons': [[[20, 400], [80, 400], [80, 600], [20, 600]]]}]},
  'ladder': wavy(0),
  'wavy': wavy(200),
  'holes': P.holes_description(3, 6, RECT),
}
MAPS['noSearch'] = json.loads(json.dumps(MAPS['portal']))
MAPS['noSearch']['maps'][0]['portals'][0]['flags'] = 4
# The plane's portal carries another id: neither side has a peer.
MAPS['unpaired'] = json.loads(json.dumps(MAPS['portal']))
MAPS['unpaired']['maps'][1]['portals'][0]['id'] = 2

# The end-to-end map: a ground whose two walls (holes) make a corridor and
# whose third hole holds a prop plane joined to it by a portal.
E2E = {'maps': [
    {'polygons': [[[-3000, -3000], [3000, -3000], [3000, 3000], [-3000, 3000]],
                  [[-1000, 100], [1000, 100], [1000, 200], [-1000, 200]],
                  [[-1000, 500], [1000, 500], [1000, 600], [-1000, 600]],
                  [[1500, -500], [1500, 500], [2000, 500], [2000, -500]]],
     'portals': [{'edge': [3, 0], 'other': 1, 'id': 7}]},
    {'prop': 9, 'polygons': [[[1500, -500], [2000, -500], [2000, 500], [1500, 500]]],
     'portals': [{'edge': [0, 3], 'other': 0, 'id': 7}]}]}
E2E_SLIDE = ((0.0, 350.0), (1.0, -1.0), 500.0)
)PY";

inline const char kWrite[] = R"PY(
for name, desc in MAPS.items():
    open(os.path.join(OUT, name + '.path'), 'wb').write(P.Path(desc, RECT).stage2())
m = M.Map({'params': {'rect': RECT, 'flags': 0x03000000, 'keys': [1, 2, 3, 4]}, 'path': E2E})
open(os.path.join(OUT, 'e2e.map'), 'wb').write(m.unpacked())
(sx, sy), (dx, dy), dist = E2E_SLIDE
n = math.hypot(dx, dy)
end = RM.slide_end(RM.region(E2E['maps'][0]), (sx, sy), (dx / n, dy / n), dist)
open(os.path.join(OUT, 'e2e.slide'), 'wb').write(struct.pack('<2f', *end))

# Location on the map with holes: random points, the trapezoid that holds
# each (brute force over the writer's trapezoids) and its distance from
# the walkable region (shapely).
lay = P.Path(MAPS['holes'], RECT).layout()['maps'][0]['trapezoids']
area = RM.region(MAPS['holes']['maps'][0])
rng = random.Random(11)
out = []
while len(out) < 1500:
    x, y = f(rng.uniform(-3100, 3100)), f(rng.uniform(-3100, 3100))
    index = RM.trapezoid_index(lay, x, y)
    if index is None:
        continue
    out.append(struct.pack('<2fif', x, y, index, area.distance(RM.Point(x, y))))
open(os.path.join(OUT, 'holes.points'), 'wb').write(b''.join(out))
)PY";

struct Fixtures {
    std::map<std::string, Bytes> paths;
    Bytes e2e, holesPoints;
    float slideEnd[2] = {};
    bool ok = false;
};

inline std::string Prelude()
{
    return std::string("import math\nSRC = '") + KV_SOURCE_DIR + "'\n" + kMaps;
}

inline const Fixtures& Fx()
{
    static const Fixtures fx = [] {
        Fixtures f;
        trntest::ToolRun run(Prelude() + kWrite);
        f.ok = run.ok();
        for (const char* name : {"room", "L", "baffles", "bend", "portal", "noSearch", "unpaired", "ladder", "wavy",
                                 "holes"})
            f.paths[name] = run.File(std::string(name) + ".path");
        f.e2e = run.File("e2e.map");
        f.holesPoints = run.File("holes.points");
        const Bytes slide = run.File("e2e.slide");
        if (slide.size() == 8)
            std::memcpy(f.slideEnd, slide.data(), 8);
        return f;
    }();
    EXPECT_TRUE(fx.ok) << "python3 with shapely, Tools/MapWrite.py and Tools/PathChunk.py";
    return fx;
}

// One of the written path maps, imported; null (and a failure) when absent.
inline PathFinder* Load(const char* name)
{
    static const uint32_t keys[4] = {1, 2, 3, 4};
    const Bytes& b = Fx().paths.at(name);
    PathFinder* f = PathImport(keys, uint32_t(b.size()), b.data(), nullptr);
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// Runs a check script after the maps' descriptions; its standard output
// (the faults it found, one a line) comes back in faults.
inline bool Check(const std::string& script, std::string* faults)
{
    trntest::ToolRun run(Prelude() + script);
    *faults = run.Text("stdout.txt");
    return run.ok();
}

// Whether every search node is back in the pool (the node-by-serial array
// all null) and the visited set empty.
inline bool SearchStateEmpty(const PathFinder* f)
{
    for (void* node : f->nodesBySerial)
        if (node)
            return false;
    return f->visited.empty() && f->nodes.Empty() && PriQCount(&f->open) == 0 && f->corridor.Empty();
}

inline MapPos Pos(float x, float y, uint32_t plane = 0)
{
    return MapPos{x, y, plane, 0};
}

// A test that loads written path maps (freed at its end) and may make a
// map current (released at its end).
class PathFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        MapSetCurrent(nullptr);
        for (PathFinder* f : finders_)
            PathDestroy(f);
    }
    PathFinder* Map(const char* name) { return Keep(Load(name)); }
    // A chunk of the record writer, imported.
    PathFinder* Import(const pathrec::ChunkRec& c)
    {
        const pathrec::Bytes b = pathrec::Write(c);
        const uint32_t keys[4] = {};
        return Keep(PathImport(keys, uint32_t(b.size()), b.data(), nullptr));
    }
    PathFinder* Keep(PathFinder* f)
    {
        if (f)
            finders_.push_back(f);
        return f;
    }

    std::vector<PathFinder*> finders_;
};

} // namespace routekit
