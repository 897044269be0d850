// A map written by Tools/MapWrite.py in its stored form (a hill on flat
// ground, a collision wall, a prop whose model file (Tools/MdlWrite.py)
// carries a walkable plane over a closed footprint with a portal between
// them on one side, one ground seed and an authored checksum that differs)
// goes through the download's unpacking into an archive and the map's
// load: the built path maps route around the wall through ground the numpy
// flood model (Tests/flood_model.py, over the loaded terrain's own samples)
// floods and on through the portal onto the plane, inside the walkable
// region the shapely model (Tests/route_model.py) makes of the flood, the
// wall and the prop's outlines; the ground mask clears the cells the flood
// model floods, and the map reports its path data out of step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/PathDebug.h"
#include "Engine/Map/PathFlood.h"
#include "Engine/Map/PathUnpack.h"
#include "Engine/Map/MapDebug.h"
#include "Engine/Map/Tests/EnvFakes.h"
#include "Engine/Map/Tests/MapFakes.h"
#include "Engine/Img/ImgFmt.h"
#include "Base/rtl/File.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Base/rtl/Handle.h"
#include "Engine/Terrain/TrnTexDebug.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Map/Tests/MapImageChunks.h"

// The terrain's debug texture calls, recorded.
namespace pathmape2etest_kit {
inline std::vector<HGrTexture> g_debugTextures;
inline std::vector<uint32_t> g_debugSwitch;
} // namespace pathmape2etest_kit

// This program keeps the model cache out (its fakes stand for the model
// layer's drawing); the props' unpacking opens a model file's collision
// stream as the cache does for an ordinary path: the file itself. The
// stream is read by the model layer's real reader.
HFile ModelOpenCollisionStream(const char16_t* name, uint32_t* error)
{
    uint32_t code = 0;
    const HFile file = FileOpen(name, FILE_OPEN_READ, &code);
    if (error)
        *error = file ? 0 : code;
    return file;
}

void TrnTexSetDebugTexture(ITerrain*, HGrTexture texture)
{
    pathmape2etest_kit::g_debugTextures.push_back(texture);
}

uint32_t TrnTexSetDebug(ITerrain*, uint32_t on)
{
    pathmape2etest_kit::g_debugSwitch.push_back(on);
    return 0;
}

namespace pathmape2etest_kit {

using trntest::Bytes;

const char kMap[] = R"PY(
import math, MapWrite as M
heights = [[int(-100 - 700 * math.exp(-((x - 25) ** 2 + (y - 7) ** 2) / 6.0)) for x in range(32)] for y in range(32)]
import MdlWrite
# The model's ground footprint (type 0) and its walkable plane (type 1) over
# the same square; the left side is portal 1 on both: from the ground to
# plane 1, from the plane to the ground. The plane's seed comes first.
def entry(t, x, y, flags=0, link=0, second=0):
    return {"type": t, "flags": flags, "link": link, "second": second, "point": [x, y, 0.0]}
ground = [entry(0, -150, -150, link=1, second=1), entry(0, -150, 150), entry(0, 150, 150), entry(0, 150, -150),
          entry(0, -150, -150, flags=2)]
plane = [entry(1, 0, 0, flags=1), entry(1, -150, 150, link=1), entry(1, -150, -150), entry(1, 150, -150),
         entry(1, 150, 150), entry(1, -150, 150, flags=2)]
model = {"collision": {"entries": ground + plane, "kinds": [[0, 200.0]]}}
name = os.path.join(OUT, 'plane.mdl')
open(name, 'wb').write(MdlWrite.build(model)[11])
desc = {"params": {"rect": [0, 0, 3072, 3072], "flags": 0x01000000, "keys": [5, 6, 7, 8]},
        "terrain": {"width": 32, "height": 32, "heights": heights},
        "collision": [[[1000, 600, 0], [1100, 600, 0], [1100, 2400, 0], [1000, 2400, 0], [1000, 600, 0]]],
        "props": {"props": [{"model": 0, "pos": (2500.0, 1500.0, -100.0), "angles": (0, 0, 0), "scale": 128,
                             "flags": 0, "points": []}]},
        "models": {name: model},
        "deps": {"4": [name]},
        "path": {"value": 3, "seeds": [[300, 1500]], "checksum": 0x1234}}
open(os.path.join(OUT, 'map.stored'), 'wb').write(M.Map(desc).stored())
open(os.path.join(OUT, 'map.unpacked'), 'wb').write(M.Map(desc).unpacked())
# The prop's outlines in the world, as the map writer places them.
import PropsChunk as P
verts = P.collision(P.unpacked_records(desc["props"]["props"]), [name], M.Map(desc).model_shapes())[0]
print(name)
print(json.dumps({str(k): [[float(v[0]), float(v[1])] for v in verts if v[3] == k and not v[4] & 1]
                  for k in (0, 1)}))
)PY";

// The route's faults against the walkable region of each map index: the
// ground is the flooded triangles less the wall and the prop's footprint,
// the plane its outline (both as the map writer places the prop's model
// entries). Printed one a line; then "legs N, portal crossings M".
const char kRouteCheck[] = R"PY(
import route_model as RM, flood_model as FM
from shapely.geometry import LineString, Polygon
field = json.load(open(OUT_ROUTE))
flooded = np.fromfile(field['flooded'], dtype=np.uint8)
outlines = field['outlines']
ground = FM.flooded_region(flooded, field['columns'], field['rows'], -96.0, 3072.0 + 96.0, 96.0)
wall = Polygon([(1000, 600), (1100, 600), (1100, 2400), (1000, 2400)])
regions = {0: ground.difference(wall).difference(Polygon(outlines['0'])), 1: Polygon(outlines['1'])}
pts = [tuple(p) for p in field['points']]
for fault in RM.check_route(regions, tuple(field['start']), tuple(field['goal']), pts, tolerance=0.5):
    print(fault)
portal = LineString(outlines['0'][:2])
legs = list(zip([tuple(field['start'])] + pts, pts))
crossings = sum(1 for a, b in legs if a[2] != b[2] and LineString([a[:2], b[:2]]).distance(portal) < 0.5)
print('legs %d, portal crossings %d' % (len(legs), crossings))
)PY";

using maptest::ChunkOf;

// The map goes through a scratch archive that is the default one while the
// test runs.
class PathMapE2ETest : public ::testing::Test {
protected:
    static constexpr uint32_t kFileId = 4243;
    void SetUp() override
    {
        mapfake::Reset();
        g_debugTextures.clear();
        g_debugSwitch.clear();
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("kv-pathmap-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
        uint32_t error = 0;
        archive_ = ArchiveOpen((dir_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                               nullptr);
        ASSERT_NE(archive_, nullptr);
        ArchiveSetDefault(archive_);
    }
    void TearDown() override
    {
        // The current map is destroyed when another (none) becomes current.
        MapSetCurrent(nullptr);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    MapContext* map = nullptr;
    std::filesystem::path dir_;
    HArchive archive_ = nullptr;
};

TEST_F(PathMapE2ETest, AStoredMapUnpacksLoadsAndRoutesOnTheFloodedGround)
{
    trntest::ToolRun writer(std::string("sys.path.insert(0, '") + KV_SOURCE_DIR + "/Tools')\n" + kMap);
    ASSERT_TRUE(writer.ok());
    const Bytes stored = writer.File("map.stored");
    // The writer prints the model file's name, then the prop's outlines.
    const std::string printed = writer.Text("stdout.txt");
    const size_t lineEnd = printed.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    const std::string modelName = printed.substr(0, lineEnd), outlines = printed.substr(lineEnd + 1);

    // The model layer reads the model file's collision stream: the
    // footprint's 5 entries, the plane's seed and 5 entries, one radius kind.
    {
        const std::u16string wide(modelName.begin(), modelName.end());
        uint32_t error = 1;
        const HFile file = ModelOpenCollisionStream(wide.c_str(), &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(error, 0u);
        TArray<ModelCollisionRecord> entries, kinds;
        ModelReadCollision(file, nullptr, nullptr, &entries, &kinds);
        HandleClose(file);
        EXPECT_EQ(entries.count, 11u);
        EXPECT_EQ(kinds.count, 1u);
    }
    // The download leaves the stored map as stream 0 of its file in the
    // archive; its unpacking writes the unpacked stream the load reads.
    {
        HFile file = FileOpenInArchive(nullptr, kFileId, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, stored.data(), uint32_t(stored.size()));
        HandleClose(file);
    }
    trntest::LogCapture log;
    TArray<uint8_t> unpacked;
    ASSERT_EQ(MapBloat(kFileId, uint32_t(stored.size()), stored.data(), &unpacked, nullptr, 0), 1u)
        << ::testing::PrintToString(log.All());
    // The props' collision outlines come from the model file's collision
    // stream as the map writer computes them from the same description.
    const Bytes props = ChunkOf(writer.File("map.unpacked"), MapChunkId(2, MAP_TYPE_PROPS, false));
    ASSERT_FALSE(props.empty());
    EXPECT_EQ(ChunkOf(Bytes(unpacked.begin(), unpacked.end()), MapChunkId(2, MAP_TYPE_PROPS, false)), props)
        << ::testing::PrintToString(log.All());
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdName(kFileId, name);
    ASSERT_EQ(MapLoad(name, nullptr, 0), 1u);
    EXPECT_FALSE(log.Has("re-bloat"));
    map = MapGetCurrent();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->pathMaps, nullptr);
    ASSERT_NE(map->terrain, nullptr);
    // The authored checksum is not the built data's.
    EXPECT_FALSE(MapPathingInSync());
    EXPECT_EQ(MapPathDataMatches(), 0u);

    // The flood of the loaded terrain's samples from the seed, by the model.
    uint32_t w = 0, h = 0;
    std::vector<float> samples;
    PathReadTerrainSamples(map->terrain, &w, &h, &samples);
    // The field goes to a file the model reads.
    Bytes field;
    auto put = [&](const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        field.insert(field.end(), c, c + n);
    };
    const uint32_t head[5] = {w, h, 1, map->params.flags, 1};
    const float origin[2] = {0, 3072}, seed[2] = {300, 1500};
    put(head, sizeof head);
    put(origin, sizeof origin);
    put(samples.data(), samples.size() * 4);
    put(seed, sizeof seed);
    const std::string fieldPath = (dir_ / "path.field").string();
    std::ofstream(fieldPath, std::ios::binary).write(reinterpret_cast<const char*>(field.data()), long(field.size()));
    trntest::ToolRun model("sys.path.insert(0, '" + std::string(KV_SOURCE_DIR) +
                           "/Engine/Map/Tests')\nimport flood_model as F\nF.flood_file('" + fieldPath +
                           "', os.path.join(OUT, 'flooded.bin'))\n");
    ASSERT_TRUE(model.ok());
    const Bytes flooded = model.File("flooded.bin");
    const uint32_t columns = w + 2, rows = h + 2;
    ASSERT_EQ(flooded.size(), size_t(columns) * rows * 2);
    auto floodedAt = [&](float x, float y) {
        const float fx = (x + 96.0f) / 96.0f, fy = (3072.0f + 96.0f - y) / 96.0f;
        const uint32_t c = uint32_t(fx), r = uint32_t(fy);
        const uint32_t k = (fx - float(c)) + (fy - float(r)) <= 1.0f ? 0 : 1;
        return (flooded[(size_t(r) * columns + c) * 2 + k] & 4) != 0;
    };
    // The hill's top is not reached; the seed's ground is.
    EXPECT_FALSE(floodedAt(25 * 96.0f, 3072.0f - 7 * 96.0f));
    EXPECT_TRUE(floodedAt(300, 1500));

    // A route from the seed's side of the wall to the far side goes around
    // the wall's end, on flooded ground.
    const AgPoint start{300, 1500, 0, 0}, goal{1700, 1500, 0, 0};
    AgPoint points[32];
    uint32_t count = 0;
    MapPathFind(&start, &goal, 10000, 32, &count, points);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(points[count - 1].x, 1700);
    EXPECT_EQ(points[count - 1].y, 1500);
    bool around = false;
    for (uint32_t i = 0; i < count; ++i) {
        around = around || points[i].y <= 600 || points[i].y >= 2400;
        EXPECT_TRUE(floodedAt(points[i].x, points[i].y)) << points[i].x << ", " << points[i].y;
    }
    EXPECT_TRUE(around);
    // The prop's footprint closes its square on the ground; the square is
    // walkable on the prop's plane (map index 1).
    EXPECT_EQ(MapPathIsFree(&goal), 1u);
    const AgPoint inBox{2500, 1500, 0, 0}, onPlane{2500, 1500, 1, 0};
    EXPECT_EQ(MapPathIsFree(&inBox), 0u);
    EXPECT_EQ(MapPathIsFree(&onPlane), 1u);

    // From the seed's side of the wall onto the plane: around the wall's
    // end on the ground, then through the portal.
    AgPoint toPlane[32];
    uint32_t planeCount = 0;
    MapPathFind(&start, &onPlane, 10000, 32, &planeCount, toPlane);
    ASSERT_GE(planeCount, 2u);
    EXPECT_EQ(toPlane[planeCount - 1].x, 2500);
    EXPECT_EQ(toPlane[planeCount - 1].y, 1500);
    EXPECT_EQ(toPlane[planeCount - 1].plane, 1u);
    bool aroundOnGround = false;
    for (uint32_t i = 0; i < planeCount; ++i)
        aroundOnGround = aroundOnGround || ((toPlane[i].y <= 600 || toPlane[i].y >= 2400) && toPlane[i].plane == 0);
    EXPECT_TRUE(aroundOnGround);
    {
        std::string points;
        for (uint32_t i = 0; i < planeCount; ++i)
            points += (i ? ", [" : "[") + std::to_string(toPlane[i].x) + ", " + std::to_string(toPlane[i].y) +
                      ", " + std::to_string(toPlane[i].plane) + "]";
        const std::string routePath = (dir_ / "route.json").string();
        const std::string floodedPath = (dir_ / "flooded.bin").string();
        std::ofstream(floodedPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(flooded.data()), long(flooded.size()));
        std::ofstream(routePath) << "{\"flooded\": \"" << floodedPath << "\", \"outlines\": "
                                 << outlines << ", \"columns\": " << columns
                                 << ", \"rows\": " << rows << ", \"start\": [300, 1500, 0], \"goal\": [2500, 1500, 1], "
                                 << "\"points\": [" << points << "]}";
        trntest::ToolRun check("sys.path.insert(0, '" + std::string(KV_SOURCE_DIR) + "/Engine/Map/Tests')\n" +
                               "OUT_ROUTE = '" + routePath + "'\n" + kRouteCheck);
        ASSERT_TRUE(check.ok());
        EXPECT_EQ(check.Text("stdout.txt"), "legs " + std::to_string(planeCount) + ", portal crossings 1\n");
    }

    // The ground mask clears every cell the model floods wholly, away from
    // the wall and the box, and keeps every cell with no flooded triangle
    // within a cell.
    uint32_t maskColumns = 0, maskRows = 0;
    TArray<uint8_t> mask;
    ASSERT_TRUE(PathDebugFlood(map->pathMaps, map->params.rect, &maskColumns, &maskRows, &mask));
    ASSERT_EQ(maskColumns, 32u);
    ASSERT_EQ(maskRows, 32u);
    uint32_t cleared = 0, kept = 0;
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 32; ++c) {
            const float x0 = 96.0f * float(c), y1 = 3072.0f - 96.0f * float(r);
            const bool nearWall = x0 + 96 >= 1000 - 96 && x0 <= 1100 + 96 && y1 >= 600 - 96 && y1 - 96 <= 2400 + 96;
            const bool nearBox = x0 + 96 >= 2349 - 96 && x0 <= 2651 + 96 && y1 >= 1349 - 96 && y1 - 96 <= 1651 + 96;
            const size_t g = (size_t(r + 1) * columns + (c + 1)) * 2;   // the grid's cell of the mask cell
            const bool whole = (flooded[g] & 4) && (flooded[g + 1] & 4);
            bool anyNear = false;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const size_t n = (size_t(int(r) + 1 + dr) * columns + size_t(int(c) + 1 + dc)) * 2;
                    anyNear = anyNear || (flooded[n] & 4) || (flooded[n + 1] & 4);
                }
            const uint8_t m = mask[r * 32 + c];
            if (whole && !nearWall && !nearBox) {
                EXPECT_EQ(m, 0) << c << "," << r;
                ++cleared;
            }
            if (!anyNear) {
                EXPECT_EQ(m, 1) << c << "," << r;
                ++kept;
            }
        }
    EXPECT_GT(cleared, 500u);
    EXPECT_GT(kept, 0u);

    // The developer key lays the mask over the terrain as an RGB565
    // texture of 32 x 32 (0x7800 per cell the ground does not cover), and
    // takes it off again.
    envfake::Reset();
    MapPathToggleDebugTexture();
    const std::vector<envfake::Call> made = envfake::CallsOf("GrTextureCreateFromImage");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].word, uint32_t(IMG_FORMAT_RGB_565));
    EXPECT_EQ(made[0].a, 32.0f);
    EXPECT_EQ(made[0].b, 32.0f);
    const auto* pixels = reinterpret_cast<const uint16_t*>(envfake::g_lastImage.data());
    ASSERT_GE(envfake::g_lastImage.size(), 1024u);
    for (uint32_t i = 0; i < 512; ++i)
        EXPECT_EQ(pixels[i], mask[i] ? 0x7800 : 0) << i;
    EXPECT_EQ(g_debugTextures, std::vector<HGrTexture>{made[0].handle});
    EXPECT_EQ(g_debugSwitch, std::vector<uint32_t>{1});
    MapPathToggleDebugTexture();
    EXPECT_EQ(g_debugSwitch, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(envfake::CallsOf("GrTextureCreateFromImage").size(), 1u);
    envfake::Reset();
}

} // namespace pathmape2etest_kit
