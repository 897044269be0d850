// The map's "Sight", "Occluders" and "PathEngine" rows: a map written by
// Tools/MapWrite.py with props and those chunks unpacks to the writer's
// unpacked form (the sight build reads the props, whose models have no
// hulls here: one empty root) and loads with its sight set and occluders;
// without a registered path library the PathEngine data leave the map
// without a binding; a sight chunk with a wrong magic fails the unpacking,
// and one whose tree is cut fails the load.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/Occluders.h"
#include "Engine/Map/Sight.h"
#include "Engine/Map/Tests/MapFakes.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Map/Tests/MapImageChunks.h"

namespace {

using trntest::Bytes;

const char kSightMaps[] = R"PY(
import MapWrite as M
props = [{'model': i % 2, 'pos': (100.0 * i, -50.0 * i, 0.0), 'angles': (i, 2 * i, 0), 'scale': 128, 'flags': 0,
          'points': []} for i in range(3)]
quad = [(0, 0, 0), (100, 0, 0), (100, 0, -300), (0, 0, -300)]
base = {"params": {"rect": [-3072, -3072, 6144, 3072], "flags": 0x03000000, "keys": [1, 2, 3, 4]},
        "mission": {"start": [10, 20, -30], "direction": [0, 1, 0], "lists": [[], [], []]},
        "props": {"props": props, "keys": [[44, 1]]}, "deps": {"4": ["a.mdl", "b.mdl"]},
        "sight": {}, "occluders": [[1, quad], [2, [(x + 500, y, z) for x, y, z in quad]]],
        "pathengine": "mesh -1000 -1000 1000 1000 25\nwall 0 1000 0 -500\n"}
m = M.Map(base)
open(os.path.join(OUT, 'sight.stored'), 'wb').write(m.stored())
open(os.path.join(OUT, 'sight.unpacked'), 'wb').write(m.unpacked())
open(os.path.join(OUT, 'magic.stored'), 'wb').write(M.Map(dict(base, sight={'magic': 0x53474855})).stored())
bad = [(i, d[:13] + b'\x08' + d[14:] if i == M.chunk_id(2, 17) else d) for i, d in m.chunks(2)]
open(os.path.join(OUT, 'cut.unpacked'), 'wb').write(M.riff(3, bad))
)PY";

struct SightMaps {
    std::map<std::string, Bytes> files;
    bool ok = false;
};

const SightMaps& Maps()
{
    static const SightMaps maps = [] {
        SightMaps z;
        trntest::ToolRun run(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR + "/Tools')\n" + kSightMaps);
        z.ok = run.ok();
        for (const char* n : {"sight.stored", "sight.unpacked", "magic.stored", "cut.unpacked"})
            z.files[n] = run.File(n);
        return z;
    }();
    return maps;
}

using maptest::ChunkOf;

class MapSightRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mapfake::Reset();
        ASSERT_TRUE(Maps().ok) << "the map writer did not run (python3 with numpy and shapely)";
    }
    void TearDown() override { MapSetCurrent(nullptr); }
};

} // namespace

TEST_F(MapSightRowTest, AMapWithSightOccludersAndPathEngineDataUnpacksAndLoads)
{
    const Bytes& stored = Maps().files.at("sight.stored");
    const Bytes& unpacked = Maps().files.at("sight.unpacked");
    TArray<uint8_t> out;
    ASSERT_TRUE(MapDataBloat(u"sightmap", 0, uint32_t(stored.size()), stored.data(), 2, nullptr, &out, nullptr, 0));
    const Bytes mine(out.begin(), out.end());
    for (uint32_t type : {MAP_TYPE_SIGHT, MAP_TYPE_OCCLUDERS, MAP_TYPE_PATHENGINE}) {
        const Bytes chunk = ChunkOf(unpacked, MapChunkId(2, type, false));
        ASSERT_FALSE(chunk.empty()) << type;
        EXPECT_EQ(ChunkOf(mine, MapChunkId(2, type, false)), chunk) << type;
    }

    MapContext* map = MapDataImport(0, u"sightmap", uint32_t(mine.size()), mine.data(), nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->sight, nullptr);
    EXPECT_EQ(StInstanceCount(static_cast<Sight*>(map->sight)), 0u);
    ASSERT_NE(map->occluders, nullptr);
    EXPECT_EQ(OccludersCount(static_cast<OccluderSet*>(map->occluders)), 2u);
    EXPECT_EQ(map->pathEngine, nullptr);   // no path library: the map's own path data answer
    MapDataDestroy(map);

    TArray<uint8_t> bad;
    const Bytes& magic = Maps().files.at("magic.stored");
    EXPECT_FALSE(MapDataBloat(u"sightmap", 0, uint32_t(magic.size()), magic.data(), 2, nullptr, &bad, nullptr, 0));
    const Bytes& cut = Maps().files.at("cut.unpacked");
    EXPECT_EQ(MapDataImport(0, u"sightmap", uint32_t(cut.size()), cut.data(), nullptr), nullptr);
}
