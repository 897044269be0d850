// The map's "Zones" row: a map written by Tools/MapWrite.py with a Zones
// chunk unpacks to the writer's unpacked form (the zones' coverage computed
// by the writer with shapely) and loads with its zones; a map whose Zones
// chunk is broken does not load; the row's create, import, unpacking and
// destroy keep the map's and the unpacking run's zones.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/Tests/MapFakes.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Map/Tests/MapImageChunks.h"

namespace {

using trntest::Bytes;

const char kZoneMaps[] = R"PY(
import MapWrite as M
import ZonesChunk as Z
layer = {'class': 0, 'radius': 5.0, 'clearance': 10.0, 'density': 0.5, 'scale': 0.25, 'noise': 1,
         'models': [(0.5, 0), (1.0, 0x40)]}
zones = {'defs': [{'id': 1, 'name': 'Meadow', 'layers': [layer]}],
         'models': {'indexes': [0, 1], 'codes': [2, 9]},
         'zones': [{'def': 1, 'value': 4, 'h': 32768,
                    'vertices': [(-1000.5, -900.25), (-950.75, 800.5), (700.25, 650.5), (500.5, -1200.75)]},
                   {'def': 0, 'value': 8, 'h': 40000,
                    'vertices': [(1200.5, 1200.5), (1300.5, 2900.5), (2900.5, 2000.5), (2500.5, 1100.5)]}]}
base = {"params": {"rect": [-3072, -3072, 3072, 3072], "flags": 0x03000000, "keys": [1, 2, 3, 4]},
        "mission": {"start": [10, 20, -30], "direction": [0, 1, 0], "lists": [[], [], []]},
        "zones": zones, "deps": {"3": ["grass.mdl", "flower.mdl"]}}
m = M.Map(base)
open(os.path.join(OUT, 'zones.stored'), 'wb').write(m.stored())
open(os.path.join(OUT, 'zones.unpacked'), 'wb').write(m.unpacked())
# The same map with path data (loaded after the zones).
path = {"maps": [{"polygons": [[[-2000, -2000], [2000, -2000], [2000, 2000], [-2000, 2000]]]}]}
open(os.path.join(OUT, 'zonespath.unpacked'), 'wb').write(M.Map(dict(base, path=path)).unpacked())
bad = [(i, d[:-2] if i == M.chunk_id(2, 3) else d) for i, d in m.chunks(2)]
open(os.path.join(OUT, 'zonescut.unpacked'), 'wb').write(M.riff(3, bad))
)PY";

struct ZoneMaps {
    std::map<std::string, Bytes> files;
    bool ok = false;
};

const ZoneMaps& Maps()
{
    static const ZoneMaps maps = [] {
        ZoneMaps z;
        trntest::ToolRun run(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR + "/Tools')\n" + kZoneMaps);
        z.ok = run.ok();
        for (const char* n : {"zones.stored", "zones.unpacked", "zonespath.unpacked", "zonescut.unpacked"})
            z.files[n] = run.File(n);
        return z;
    }();
    return maps;
}

using maptest::ChunkOf;

class ZnMapRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mapfake::Reset();
        ASSERT_TRUE(Maps().ok) << "the map writer did not run (python3 with numpy and shapely)";
    }
    void TearDown() override { MapSetCurrent(nullptr); }
};

} // namespace

TEST_F(ZnMapRowTest, AMapWithZonesUnpacksAndLoads)
{
    const Bytes& stored = Maps().files.at("zones.stored");
    const Bytes& unpacked = Maps().files.at("zones.unpacked");
    TArray<uint8_t> out;
    ASSERT_TRUE(MapDataBloat(u"zonemap", 0, uint32_t(stored.size()), stored.data(), 2, nullptr, &out, nullptr, 0));
    const Bytes mine(out.begin(), out.end());
    const Bytes chunk = ChunkOf(unpacked, MapChunkId(2, MAP_TYPE_ZONES, false));
    ASSERT_FALSE(chunk.empty());
    EXPECT_EQ(ChunkOf(mine, MapChunkId(2, MAP_TYPE_ZONES, false)), chunk);
    EXPECT_EQ(ChunkOf(mine, MapChunkId(2, MAP_TYPE_ZONES, true)), ChunkOf(unpacked, MapChunkId(2, MAP_TYPE_ZONES, true)));

    MapContext* map = MapDataImport(0, u"zonemap", uint32_t(unpacked.size()), unpacked.data(), nullptr);
    ASSERT_NE(map, nullptr);
    const auto* zones = static_cast<const Zones*>(map->zones);
    ASSERT_NE(zones, nullptr);
    ASSERT_EQ(zones->set.zones.size(), 2u);
    EXPECT_EQ(zones->set.zones[0]->def, ZnDefGet(&zones->defs, 1));
    EXPECT_EQ(zones->set.zones[1]->height, 5518.0f);   // 40000 x 50000 / 65536 - 25000 = 5517.58, whole
    ASSERT_NE(ZnModelFindRegistration(&zones->models, u"flower.mdl"), nullptr);
    EXPECT_EQ(ZnModelFindRegistration(&zones->models, u"flower.mdl")->width, 256u);
    // The terrain, loaded after the zones, was handed to them.
    EXPECT_EQ(zones->set.terrain, map->terrain);
    EXPECT_NE(map->terrain, nullptr);
    // So were the path data (made empty: the map has no Path chunk).
    EXPECT_EQ(zones->set.pathData, map->pathMaps);
    EXPECT_EQ(ZnZoneContains(&zones->set, zones->set.zones[0], Vec2{0, 0}), 1u);
    MapDataDestroy(map);

    // The path data, loaded after the zones, are handed to them too.
    const Bytes& withPath = Maps().files.at("zonespath.unpacked");
    map = MapDataImport(0, u"zonemap", uint32_t(withPath.size()), withPath.data(), nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->pathMaps, nullptr);
    EXPECT_EQ(static_cast<const Zones*>(map->zones)->set.pathData, map->pathMaps);
    MapDataDestroy(map);

    // A Zones chunk cut short fails the map as a corrupt chunk.
    const Bytes& cut = Maps().files.at("zonescut.unpacked");
    EXPECT_EQ(MapDataImport(0, u"zonemap", uint32_t(cut.size()), cut.data(), nullptr), nullptr);
}

TEST_F(ZnMapRowTest, TheRowKeepsTheMapsAndTheRunsZones)
{
    const MapChunkOps& ops = MapChunkTypeGet(MAP_TYPE_ZONES)->ops;
    MapContext map;
    MapParamsRectFromSize(6144, 6144, map.params.rect);
    ASSERT_TRUE(ops.create(&map, 6144, 6144, 0, 2, nullptr));
    ASSERT_NE(map.zones, nullptr);
    EXPECT_TRUE(static_cast<Zones*>(map.zones)->set.zones.empty());

    const Bytes stored = ChunkOf(Maps().files.at("zones.stored"), MapChunkId(1, MAP_TYPE_ZONES, false));
    const Bytes good = ChunkOf(Maps().files.at("zones.unpacked"), MapChunkId(2, MAP_TYPE_ZONES, false));
    const char16_t names[] = u"grass.mdl\0flower.mdl\0";
    ASSERT_TRUE(ops.import(&map, 2, u"map", 0, uint32_t(good.size()), good.data(), names, nullptr));
    EXPECT_EQ(static_cast<Zones*>(map.zones)->set.zones.size(), 2u);
    EXPECT_FALSE(ops.import(&map, 2, u"map", 0, 8, good.data(), names, nullptr));
    EXPECT_EQ(map.zones, nullptr);
    EXPECT_FALSE(ops.import(&map, 2, u"map", 0, 0, nullptr, names, nullptr));

    // Unpacking appends the imported form and keeps its import for the run.
    MapBloatState state{};
    MapParamsRectFromSize(6144, 6144, state.params.rect);
    TArray<uint8_t> out;
    const uint8_t prefix[3] = {1, 2, 3};
    out.Append(prefix, 3);
    ASSERT_TRUE(ops.bloat(2, 0, uint32_t(stored.size()), stored.data(), names, &state, nullptr, &out));
    EXPECT_EQ(Bytes(out.begin() + 3, out.end()), good);
    ASSERT_NE(state.zones, nullptr);
    EXPECT_EQ(static_cast<Zones*>(state.zones)->set.zones.size(), 2u);
    MapBloatStateDestroy(&state);
    EXPECT_EQ(state.zones, nullptr);

    ASSERT_TRUE(ops.import(&map, 2, u"map", 0, uint32_t(good.size()), good.data(), names, nullptr));

    // The path row hands its data to the zones and takes it back before
    // freeing it; zones made after the path data take it at once.
    const MapChunkOps& path = MapChunkTypeGet(MAP_TYPE_PATH)->ops;
    ASSERT_TRUE(path.create(&map, 6144, 6144, 0, 2, nullptr));
    ASSERT_NE(map.pathMaps, nullptr);
    EXPECT_EQ(static_cast<Zones*>(map.zones)->set.pathData, map.pathMaps);
    ASSERT_TRUE(ops.import(&map, 2, u"map", 0, uint32_t(good.size()), good.data(), names, nullptr));
    EXPECT_EQ(static_cast<Zones*>(map.zones)->set.pathData, map.pathMaps);
    path.destroy(&map, 2);
    EXPECT_EQ(static_cast<Zones*>(map.zones)->set.pathData, nullptr);
    ops.destroy(&map, 2);
    EXPECT_EQ(map.zones, nullptr);
}
