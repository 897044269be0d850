// Whole generated worlds (Tools/MapWorld.py: terrain, props, zones, a
// shore, sound sources, occluders, the stored sight chunk and the path
// chunk) through the real map: unpacked by MapBloat into an archive (the
// writer's own unpacked form) and loaded by MapLoad with rising progress,
// every component in place and handed to its neighbours; the loaded
// terrain's altitude and sight segments against the terrain query oracle
// (Engine/Terrain/Tests/trn_query_model.py: the smallest z in a disc, a
// brute-force segment scan) over the generator's heights on the cells'
// triangle split; the sight tests against a slab scan of the props' cube
// hulls (the box models written into the archive), gated by the states
// set by prop key; the surface kinds against the generated surface words;
// the sound layers against the sound update's model (Tools/SoundChunk.py);
// the gadget calls by prop key reaching the keyed prop; the ground cover
// placed alike in two loads; a broken shore chunk refused without an
// assertion; three loads in a row leave nothing behind; and a thirty-second
// flight through the map's passes on the headless Direct3D 9 device, every
// prop's box model made from the model file written into the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapProps.h"
#include "Engine/Map/MapSight.h"
#include "Engine/Map/MapSnd.h"
#include "Engine/Map/MapSurface.h"
#include "Engine/Map/MapView.h"
#include "Engine/Map/PropsInt.h"
#include "Engine/Map/Shr.h"
#include "Engine/Map/Sight.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Model/ModelView.h"
#include "TestSupport/KvWait.h"
#include "Engine/Map/Zones.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Engine/Model/Model.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Gr/grint.h"
#include "Engine/Map/Tests/MapImageChunks.h"
#include "Host/Gfx/HostGfxTest.h"
#include "TestSupport/KvTest.h"

namespace {

using trntest::Bytes;
using trntest::LogCapture;

// Both worlds, their query points and answers by the oracles, made once.
const char kWorlds[] = R"PY(
import numpy as np
import MapWorld as W
sys.path.insert(0, os.path.join(TOOLS, '..', 'Engine', 'Terrain', 'Tests'))
import trn_query_model as Q
def put(name, data):
    open(os.path.join(OUT, name), 'wb').write(data)
def box_hit(box, s, e):
    # The first entry of the segment into an axis-aligned box (slabs), or
    # None; a segment starting inside does not enter it.
    t0, t1 = 0.0, 1.0
    if all(box[a] <= s[a] <= box[a + 3] for a in range(3)):
        return None
    for a in range(3):
        d = e[a] - s[a]
        if d == 0.0:
            if not box[a] <= s[a] <= box[a + 3]:
                return None
            continue
        lo, hi = (box[a] - s[a]) / d, (box[a + 3] - s[a]) / d
        t0, t1 = max(t0, min(lo, hi)), min(t1, max(lo, hi))
    return t0 if t0 < t1 and t0 < 1.0 else None
def hull_scan(boxes, s, e, states):
    # The nearest hit over the placed hulls a state lets through (-1 none).
    best = None
    for key, box, need in boxes:
        if need is not None and states.get(key, 0) != need:
            continue
        t = box_hit(box, s, e)
        if t is not None and (best is None or t < best):
            best = t
    return -1.0 if best is None else best
def near_face(boxes, p):
    # Within a unit of a hull's box: a point the test's tolerance cannot judge.
    return any(all(b[a] - 1 <= p[a] <= b[a + 3] + 1 for a in range(3)) and
               min(min(abs(p[a] - b[a]), abs(p[a] - b[a + 3])) for a in range(3)) < 1 for _, b, _ in boxes)
for n, seed in ((2, 5), (8, 6)):
    w = W.generate(n, seed, hulls=True)
    boxes = w.hull_boxes()
    # The hull models' files and the boxes' texture: u32 id, u32 stream,
    # u32 size, the bytes.
    files = sorted(w.model_files().items()) + [(W.HULL_TEXTURE_ID, {0: W.hull_texture()}),
                                               (W.SHORE_TEXTURE_ID, {0: W.shore_texture()})]
    put('w%d.models' % n, b''.join(struct.pack('<3I', i, k, len(d)) + d
                                   for i, streams in files for k, d in sorted(streams.items())))
    stored = w.stored()
    put('w%d.stored' % n, stored)
    put('w%d.unpacked' % n, w.unpacked())
    # A stored world whose Shore chunk is cut short.
    import MapWrite as M
    cut = [(i, d[:-6] if i == M.chunk_id(1, M.T_SHORE) else d) for i, d in w._map.chunks(1)]
    put('w%d.badshore' % n, M.riff(3, cut))
    rect = w.rect
    # The altitude: 200 points, the vertex grid's last row and column
    # repeating the samples' (rows from the north edge).
    h = np.pad(np.array(w.heights, dtype=np.float64), ((0, 1), (0, 1)), mode='edge')
    rng = np.random.default_rng(n)
    x = rng.uniform(rect[0] + 1, rect[2] - 1, 200).astype(np.float32)
    y = rng.uniform(rect[1] + 1, rect[3] - 1, 200).astype(np.float32)
    # The terrain's altitude is the smallest z of the surface in a disc of
    # at least one unit around the point.
    soup = Q.grid_soup(h, rect)
    z = np.array([Q.disc(soup, float(px), float(py), 0.0)[1] for px, py in zip(x, y)])
    put('w%d.alt' % n, np.stack([x, y, z.astype(np.float32)], axis=1).astype('<f4').tobytes())
    # Sight: 500 segments from above the ground, half of them ending below
    # it; the terrain's first hit from above by brute force over the
    # triangles, and the placed hulls' first hit (every state 0).
    segs = []
    k = 0
    while len(segs) < 500:
        k += 1
        sx, sy = rng.uniform(rect[0] + 200, rect[2] - 200, 2)
        ang, length = rng.uniform(0, 2 * np.pi), rng.uniform(100, 1500)
        ex = float(np.clip(sx + length * np.cos(ang), rect[0] + 1, rect[2] - 1))
        ey = float(np.clip(sy + length * np.sin(ang), rect[1] + 1, rect[3] - 1))
        sz = Q.disc(soup, sx, sy, 0.0)[1] - rng.uniform(20, 400)
        ez = Q.disc(soup, ex, ey, 0.0)[1] + (rng.uniform(20, 200) if k % 2 else -rng.uniform(20, 400))
        s3 = np.array([sx, sy, sz], dtype=np.float32)
        e3 = np.array([ex, ey, ez], dtype=np.float32)
        if near_face(boxes, s3) or near_face(boxes, e3):
            continue
        f = Q.segment(soup, s3.astype(float), e3.astype(float), rect, 0)
        h = hull_scan(boxes, [float(v) for v in s3], [float(v) for v in e3], {})
        segs.append(struct.pack('<6fff', *s3, *e3, -1.0 if f is None else f, h))
    put('w%d.sight' % n, b''.join(segs))
    # 300 segments aimed at the props' hulls from around them, each with the
    # hulls' first hit at every state 0, then with every gated prop in the
    # state its hull needs, and the terrain's.
    wanted = {key: need for key, _, need in boxes if need is not None}
    aimed = []
    while len(aimed) < 300:
        _, box, _ = boxes[len(aimed) % len(boxes)]
        c = [(box[a] + box[a + 3]) / 2 for a in range(3)]
        ang, r = rng.uniform(0, 2 * np.pi), rng.uniform(300, 900)
        s3 = np.array([c[0] + r * np.cos(ang), c[1] + r * np.sin(ang), c[2] - rng.uniform(0, 300)], dtype=np.float32)
        e3 = np.array([c[a] + rng.uniform(-250, 250) for a in range(3)], dtype=np.float32)
        if near_face(boxes, s3) or near_face(boxes, e3):
            continue
        sf, ef = [float(v) for v in s3], [float(v) for v in e3]
        f = Q.segment(soup, s3.astype(float), e3.astype(float), rect, 0)
        aimed.append(struct.pack('<9f', *s3, *e3, hull_scan(boxes, sf, ef, {}), hull_scan(boxes, sf, ef, wanted),
                                 -1.0 if f is None else f))
    put('w%d.aimed' % n, b''.join(aimed))
    put('w%d.states' % n, b''.join(struct.pack('<2I', key, need) for key, need in sorted(wanted.items())))
    # The sound layers at three listener points in turn (two sources'
    # centres and the world's north-west corner), by the update's model:
    # lines "layer name" per entry, a blank line after each point.
    import SoundChunk as S
    snd = w.desc['sound']
    model = S.Model(snd['defaults'], snd['sources'], W.SOUND_NAMES)
    points = [(snd['sources'][0]['x'], snd['sources'][0]['y']), (snd['sources'][1]['x'], snd['sources'][1]['y']),
              (rect[0] + 10.0, rect[3] - 10.0)]
    text = ''
    for px, py in points:
        out = model.update(px, py)
        text += 'P %r %r\n' % (float(px), float(py))
        text += ''.join('%d %s\n' % (layer, name) for layer in (0, 1) for _, name, _ in sorted(out[layer]))
    open(os.path.join(OUT, 'w%d.sound' % n), 'w').write(text)
    # The surface: points inside cells whose four corners lie on one layer.
    t = w.desc['terrain']
    idx, words = np.array(t['surface_index']), t['surface_words']
    out = []
    for k in range(4000):
        c, r = int(rng.integers(0, len(idx[0]) - 1)), int(rng.integers(0, len(idx) - 1))
        corners = {idx[r, c], idx[r, c + 1], idx[r + 1, c], idx[r + 1, c + 1]}
        if len(corners) != 1:
            continue
        kind = words[idx[r, c]] & 0x3C or 4
        out.append(struct.pack('<ffI', rect[0] + 96.0 * c + 30.0, rect[3] - 96.0 * r - 40.0, kind))
        if len(out) == 60:
            break
    put('w%d.surface' % n, b''.join(out))
    # The props by key: key, position.
    props = w.desc['props']
    put('w%d.props' % n, b''.join(struct.pack('<I3f', key, *props['props'][i]['pos']) for key, i in props['keys']))
)PY";

// The frame's world: the small hull world whose terrain layers are solid
// colours of the archive (Tools/TerrainTexture.py's stored layers, read
// back) and whose environment's only light is a white ambient one; the
// camera looks down on its first prop from the south. frame.json holds
// what world_frame_model.py needs; frame.files the archive's files (u32
// id, u32 stream, u32 size, the bytes).
const char kFrameWorld[] = R"PY(
import math
import tempfile
import MapWorld as W
import TerrainTexture as TT
LAYERS = (0x4DA04E20, 0x4DA04E21)
w = W.generate(2, 5, hulls=True)
env = {'variant': 0,
       'tables': {'fog': [[0, 0, 0, 1000000, 2000000, 0, 0]], 'sun': [[0, 0, 0, 0, 255, 255, 255, 255]],
                  'names': [[0xFFFF]]},
       'default': {'refs': [0] * 8, 'angle': 64}}
deps = dict(w.desc['deps'], **{'2': [W.archive_name(i) for i in LAYERS]})
# The shore: a loop in front of the camera, its far side at the bottom of
# the frame over the nearest ground in view, whose strip stands out of the
# ground (its inner edge 120 units above the highest ground under the loop's
# points, its outer edge below the ground).
centre, radius = (1700.0, -700.0), 200.0
loop = [(round(centre[0] + radius * math.cos(a * math.tau / 10), 2),
         round(centre[1] + radius * math.sin(a * math.tau / 10), 2)) for a in range(10)]
top = min(w.altitude(x, y) for x, y in loop)
shore = {'flags': 1, 'height': top - 120.0 + 1.0, 'opacity': 1.0, 'frequency': 0.25, 'points': loop, 'texture': 0}
world = W.from_description(dict(w.desc, environment=env, deps=deps, shores=[shore]))
files = sorted(world.model_files().items()) + [(W.HULL_TEXTURE_ID, {0: W.hull_texture()}),
                                               (W.SHORE_TEXTURE_ID, {0: W.shore_texture()})]
decoded = []
with tempfile.TemporaryDirectory() as tmp:
    for i, rgb in zip(LAYERS, W.LAYER_COLOURS):
        dds = os.path.join(tmp, 'layer.dds')
        decoded.append(TT.solid_layer(rgb, dds))
        files.append((i, {0: open(dds, 'rb').read()}))
open(os.path.join(OUT, 'frame.files'), 'wb').write(
    b''.join(struct.pack('<3I', i, k, len(d)) + d for i, streams in files for k, d in sorted(streams.items())))
open(os.path.join(OUT, 'frame.stored'), 'wb').write(world.stored())
key, box, _ = world.hull_boxes()[0]
cx, cy, cz = [(box[a] + box[a + 3]) / 2 for a in range(3)]
eye, target = [cx + 300.0, cy - 1600.0, cz - 500.0], [cx, cy, cz - 150.0]
open(os.path.join(OUT, 'camera.txt'), 'w').write('%r %r %r %r %r %r\n' % tuple(eye + target))
json.dump({'eye': eye, 'target': target, 'up': [0.0, 0.0, -1.0],
           'fov': 0.9, 'far': 20000.0, 'width': 256, 'height': 192, 'clear': 0xFF406080,
           'rect': world.rect, 'heights': world.heights, 'surface': world.desc['terrain']['surface_index'],
           'layers': decoded, 'boxes': [b for _, b, _ in world.hull_boxes()], 'box_grey': W.HULL_TEXTURE_GREY,
           'shore': shore, 'shore_texture': [W.SHORE_TEXTURE_SIDE, list(W.SHORE_TEXTURE_RGB)]},
          open(os.path.join(OUT, 'frame.json'), 'w'))
)PY";

struct World {
    Bytes stored, unpacked, badShore, altitude, surface, props, sight;
    std::string sound;
    Bytes models, aimed, states;
};

struct Worlds {
    std::map<int, World> byChunks;
    bool ok = false;
};

const Worlds& Fx()
{
    static const Worlds fx = [] {
        Worlds w;
        trntest::ToolRun run(std::string("TOOLS = '") + KV_SOURCE_DIR + "/Tools'\n" + kWorlds);
        w.ok = run.ok();
        for (int n : {2, 8}) {
            const std::string p = "w" + std::to_string(n);
            w.byChunks[n] = {run.File(p + ".stored"), run.File(p + ".unpacked"), run.File(p + ".badshore"),
                             run.File(p + ".alt"), run.File(p + ".surface"), run.File(p + ".props"),
                             run.File(p + ".sight"), run.Text(p + ".sound"), run.File(p + ".models"),
                             run.File(p + ".aimed"), run.File(p + ".states")};
        }
        return w;
    }();
    return fx;
}

// The progress values reported to the callback.
std::vector<float> g_progress;

void Record(uint32_t, uint32_t, float value)
{
    g_progress.push_back(value);
}

void ExpectRisingToOne(const char* what)
{
    ASSERT_FALSE(g_progress.empty()) << what;
    for (size_t i = 1; i < g_progress.size(); ++i)
        EXPECT_GE(g_progress[i], g_progress[i - 1]) << what << " step " << i << ": "
                                                    << ::testing::PrintToString(g_progress);
    EXPECT_NEAR(g_progress.back(), 1.0f, 1e-5f) << what;
}

class MapWorldE2E : public ::testing::TestWithParam<int> {
protected:
    static constexpr uint32_t kFileId = 0x00261234;

    void SetUp() override
    {
        ASSERT_TRUE(Fx().ok) << "the world writer did not run";
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("kv-world-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
        uint32_t error = 0;
        archive_ = ArchiveOpen((dir_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                               nullptr);
        ASSERT_NE(archive_, nullptr);
        ArchiveSetDefault(archive_);
        FileIdName(kFileId, name_);
    }
    void TearDown() override
    {
        MapSetCurrent(nullptr);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const World& W() const { return Fx().byChunks.at(GetParam()); }
    void Write(uint32_t stream, const Bytes& bytes)
    {
        HFile file = FileOpenInArchive(nullptr, kFileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }
    // The hull models' files into the archive.
    void WriteModels() { WriteFiles(W().models); }
    // Archive files (u32 id, u32 stream, u32 size, the bytes) into the archive.
    void WriteFiles(const Bytes& m)
    {
        ASSERT_GE(m.size(), 12u);
        for (size_t at = 0; at + 12 <= m.size();) {
            uint32_t head[3];
            std::memcpy(head, &m[at], 12);
            ASSERT_LE(at + 12 + head[2], m.size());
            HFile file = FileOpenInArchive(nullptr, head[0], head[1], FILE_OPEN_WRITE, nullptr);
            ASSERT_NE(file, nullptr) << head[0];
            FileWrite(file, &m[at + 12], head[2]);
            HandleClose(file);
            at += 12 + head[2];
        }
    }
    // Unpacks the stored world into the archive and loads it; every
    // component is there.
    void BloatAndLoad()
    {
        ASSERT_NO_FATAL_FAILURE(WriteModels());
        Write(0, W().stored);
        g_progress.clear();
        TArray<uint8_t> out;
        {
            LogCapture log;
            ASSERT_EQ(MapBloat(kFileId, uint32_t(W().stored.size()), W().stored.data(), &out, Record, 0), 1u)
                << ::testing::PrintToString(log.All());
        }
        unpacked_.assign(out.begin(), out.end());
        ExpectRisingToOne("unpacking");
        g_progress.clear();
        LogCapture log;
        ASSERT_EQ(MapLoad(name_, Record, 0), 1u) << ::testing::PrintToString(log.All());
        EXPECT_FALSE(log.Has("re-bloat"));
        ExpectRisingToOne("loading");
        map_ = MapGetCurrent();
        ASSERT_NE(map_, nullptr);
        const std::vector<const void*> parts = {map_->terrain, map_->props,  map_->zones,     map_->shores,
                                                map_->sight,   map_->sounds, map_->occluders, map_->pathMaps};
        for (size_t i = 0; i < parts.size(); ++i)
            ASSERT_NE(parts[i], nullptr) << "component " << i;
    }

    std::filesystem::path dir_;
    HArchive archive_ = nullptr;
    char16_t name_[FILE_ID_NAME_CHARS] = {};
    MapContext* map_ = nullptr;
    Bytes unpacked_;   // what the unpacking wrote
};

using maptest::Chunks;

// The map's destroy operations of every chunk type, counted around the real
// ones while a DestroyCounter lives: which map, which type, and the
// component field before and after the call.
struct DestroyCall {
    const MapContext* map;
    uint32_t type;
    const void* before;
    const void* after;
};
std::vector<DestroyCall> g_destroys;
MapChunkOps g_realOps[MAP_TYPE_COUNT];

// The field of the map object a type's component lives in (null for the
// types without one here).
const void* ComponentOf(const MapContext* map, uint32_t type)
{
    switch (type) {
    case MAP_TYPE_TERRAIN: return map->terrain;
    case MAP_TYPE_ZONES: return map->zones;
    case MAP_TYPE_PROPS: return map->props;
    case MAP_TYPE_WATER: return map->water;
    case MAP_TYPE_PATH: return map->pathMaps;
    case MAP_TYPE_ENVIRONMENT: return map->environment;
    case MAP_TYPE_LOCATIONS: return map->locations;
    case MAP_TYPE_COLLISION: return map->collision;
    case MAP_TYPE_LIGHT: return map->lights;
    case MAP_TYPE_SHORE: return map->shores;
    case MAP_TYPE_SIGHT: return map->sight;
    case MAP_TYPE_SOUND: return map->sounds;
    case MAP_TYPE_CUBEMAP: return map->cubeMaps;
    case MAP_TYPE_VISDATA: return map->visData;
    case MAP_TYPE_OCCLUDERS: return map->occluders;
    case MAP_TYPE_PATHENGINE: return map->pathEngine;
    default: return nullptr;
    }
}

template <uint32_t T>
void CountedDestroy(MapContext* map, uint32_t stage)
{
    const void* before = ComponentOf(map, T);
    g_realOps[T].destroy(map, stage);
    g_destroys.push_back({map, T, before, ComponentOf(map, T)});
}

template <uint32_t... T>
constexpr std::array<void (*)(MapContext*, uint32_t), sizeof...(T)> Counted(std::integer_sequence<uint32_t, T...>)
{
    return {CountedDestroy<T>...};
}

constexpr uint32_t kClientProfile = 0;

class DestroyCounter {
public:
    DestroyCounter()
    {
        static constexpr auto kCounted = Counted(std::make_integer_sequence<uint32_t, MAP_TYPE_COUNT>());
        for (uint32_t t = 0; t < MAP_TYPE_COUNT; ++t) {
            g_realOps[t] = MapChunkTypeGet(t)->ops;
            if (!g_realOps[t].destroy)
                continue;
            MapChunkOps ops = g_realOps[t];
            ops.destroy = kCounted[t];
            MapChunkTypeSetOps(t, &ops);
        }
    }
    ~DestroyCounter()
    {
        for (uint32_t t = 0; t < MAP_TYPE_COUNT; ++t)
            MapChunkTypeSetOps(t, nullptr);
    }
    // The profile's types that have a destroy operation, last first.
    static std::vector<uint32_t> ReverseProfile(uint32_t profile)
    {
        const MapProfile* p = MapProfileGet(profile);
        std::vector<uint32_t> out;
        for (uint32_t e = p->count; e-- > 0;)
            if (MapChunkTypeGet(p->types[e])->ops.destroy)
                out.push_back(p->types[e]);
        return out;
    }
};

TEST_P(MapWorldE2E, TheStoredWorldUnpacksAndLoadsWithEveryComponentHandedOver)
{
    ASSERT_NO_FATAL_FAILURE(BloatAndLoad());
    // What the unpacking wrote equals the writer's own unpacked form, but
    // for the terrain's light intensities (the writer's are computed in
    // double precision: within 1) and the path maps (the unpacking builds
    // them from the flooded ground, the writer from its walkable polygons)
    // and the sight geometry (the writer's is a map's whose models have no
    // hulls; the unpacking's holds every prop over its model's hull).
    const auto mine = Chunks(unpacked_), writer = Chunks(W().unpacked);
    ASSERT_EQ(mine.size(), writer.size());
    uint32_t same = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
        const uint32_t id = mine[i].first;
        EXPECT_EQ(id, writer[i].first) << i;
        if (id == MapChunkId(2, MAP_TYPE_PATH, false) || id == MapChunkId(2, MAP_TYPE_SIGHT, false))
            continue;
        const Bytes &a = mine[i].second, &b = writer[i].second;
        ASSERT_EQ(a.size(), b.size()) << std::hex << id;
        if (id != MapChunkId(2, MAP_TYPE_TERRAIN, false)) {
            EXPECT_TRUE(a == b) << std::hex << id;
            same += a == b;
            continue;
        }
        for (size_t k = 0; k < a.size(); ++k)
            ASSERT_LE(std::abs(int(a[k]) - int(b[k])), 1) << "terrain byte " << k;
    }
    EXPECT_GE(same, 10u);
    // The zones hold the map's terrain and path data.
    const auto* zones = static_cast<const Zones*>(map_->zones);
    EXPECT_EQ(zones->set.terrain, map_->terrain);
    EXPECT_EQ(zones->set.pathData, map_->pathMaps);
    EXPECT_EQ(zones->set.zones.size(), 2u);
    const auto* props = static_cast<const Props*>(map_->props);
    EXPECT_EQ(props->props.size(), W().props.size() / 16);
    // The sight geometry places every prop: the ground cover's models have
    // no hulls.
    EXPECT_EQ(StInstanceCount(static_cast<const Sight*>(map_->sight)), W().props.size() / 16);

    // A second load reads the unpacked stream without unpacking again.
    MapSetCurrent(nullptr);
    LogCapture log;
    ASSERT_EQ(MapLoad(name_, nullptr, 0), 1u);
    EXPECT_FALSE(log.Has("re-bloat"));
    EXPECT_NE(MapGetCurrent()->zones, nullptr);
}

TEST_P(MapWorldE2E, AltitudesEqualTheTerrainOracleOnTheTriangleSplit)
{
    ASSERT_NO_FATAL_FAILURE(BloatAndLoad());
    const Bytes& alt = W().altitude;
    ASSERT_EQ(alt.size(), 200u * 12u);
    for (size_t i = 0; i < 200; ++i) {
        float p[3];
        std::memcpy(p, &alt[i * 12], 12);
        EXPECT_NEAR(MapGetAltitude(p[0], p[1], 0, 0.0f), p[2], 0.01f) << p[0] << ", " << p[1];
    }
}

// The answer of a sight test against an oracle's fraction (-1 no hit).
void ExpectSight(const Vec3& from, const Vec3& to, uint32_t flags, float want, size_t i)
{
    float fraction = 2.0f;
    const bool hit = MapTestSight(&from, &to, flags, &fraction, 0);
    ASSERT_EQ(hit, want >= 0.0f) << "segment " << i << " flags " << flags << ": " << from.x << ", " << from.y
                                 << ", " << from.z << " -> " << to.x << ", " << to.y << ", " << to.z;
    if (hit)
        EXPECT_NEAR(fraction, want, 1e-4f) << "segment " << i << " flags " << flags;
}

float Nearest(float a, float b)
{
    return a < 0.0f ? b : b < 0.0f ? a : std::min(a, b);
}

TEST_P(MapWorldE2E, SightTestsEqualABruteForceScanOfTheTerrainAndTheHulls)
{
    ASSERT_NO_FATAL_FAILURE(BloatAndLoad());
    const Bytes& segs = W().sight;
    ASSERT_EQ(segs.size(), 500u * 32u);
    uint32_t hits = 0;
    for (size_t i = 0; i < 500; ++i) {
        float v[8];
        std::memcpy(v, &segs[i * 32], 32);
        const Vec3 from{v[0], v[1], v[2]}, to{v[3], v[4], v[5]};
        float fraction = 2.0f;
        // Without the terrain flag the placed hulls alone (the default
        // mask), with both flags the nearer of the two.
        ASSERT_NO_FATAL_FAILURE(ExpectSight(from, to, 0, v[7], i));
        ASSERT_NO_FATAL_FAILURE(ExpectSight(from, to, MAP_SIGHT_TERRAIN | 0x08, Nearest(v[6], v[7]), i));
        const bool hit = MapTestSight(&from, &to, MAP_SIGHT_TERRAIN, &fraction, 0);
        ASSERT_EQ(hit, v[6] >= 0.0f) << i << ": " << v[0] << ", " << v[1] << ", " << v[2] << " -> " << v[3] << ", "
                                     << v[4] << ", " << v[5];
        if (hit) {
            EXPECT_NEAR(fraction, v[6], 1e-4f) << i;
            ++hits;
        }
    }
    // Both answers are met often.
    EXPECT_GT(hits, 150u);
    EXPECT_LT(hits, 350u);
}

// Segments aimed at the props' hulls: the hulls gated by a state block the
// sight only once the prop's key is set to that state.
TEST_P(MapWorldE2E, SightStatesByPropKeyGateTheirHullsAsTheScanSays)
{
    ASSERT_NO_FATAL_FAILURE(BloatAndLoad());
    const Bytes& segs = W().aimed;
    ASSERT_EQ(segs.size(), 300u * 36u);
    const auto each = [&](int column, uint32_t flags) {
        uint32_t hits = 0;
        for (size_t i = 0; i < 300; ++i) {
            float v[9];
            std::memcpy(v, &segs[i * 36], 36);
            const Vec3 from{v[0], v[1], v[2]}, to{v[3], v[4], v[5]};
            const float want = flags & MAP_SIGHT_TERRAIN ? Nearest(v[column], v[8]) : v[column];
            ExpectSight(from, to, flags, want, i);
            hits += v[column] >= 0.0f;
        }
        return hits;
    };
    const uint32_t closed = each(6, 0);
    EXPECT_NO_FATAL_FAILURE(each(6, MAP_SIGHT_TERRAIN | 0x08));
    const Bytes& states = W().states;
    ASSERT_GE(states.size(), 8u);
    // The wrong state leaves a gated hull open.
    for (size_t i = 0; i < states.size() / 8; ++i) {
        uint32_t ks[2];
        std::memcpy(ks, &states[i * 8], 8);
        MapSightSetState(ks[0], ks[1] ^ 3);
    }
    EXPECT_EQ(each(6, 0), closed);
    for (size_t i = 0; i < states.size() / 8; ++i) {
        uint32_t ks[2];
        std::memcpy(ks, &states[i * 8], 8);
        MapSightSetState(ks[0], ks[1]);
    }
    const uint32_t open = each(7, 0);
    EXPECT_NO_FATAL_FAILURE(each(7, MAP_SIGHT_TERRAIN | 0x08));
    // The gated hulls stop segments the others let through.
    EXPECT_GT(closed, 30u);
    EXPECT_GT(open, closed);
    // A key no prop has changes nothing.
    MapSightSetState(99999, 1);
    EXPECT_EQ(each(7, 0), open);
}

TEST_P(MapWorldE2E, TheSoundLayersHoldTheModelsNamesAtThreeListenerPoints)
{
    ASSERT_NO_FATAL_FAILURE(BloatAndLoad());
    auto* sounds = static_cast<MapSndData*>(map_->sounds);
    std::istringstream in(W().sound);
    std::string line;
    std::vector<std::string> want, got;
    int points = 0;
    size_t most = 0;
    const auto compare = [&] {
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << "point " << points;
        most = std::max(most, got.size());
    };
    while (std::getline(in, line)) {
        float x = 0.0f, y = 0.0f;
        if (std::sscanf(line.c_str(), "P %f %f", &x, &y) == 2) {
            if (points++)
                compare();
            want.clear();
            got.clear();
            MapSndUpdate(sounds, x, y);
            for (int layer = 0; layer < 2; ++layer)
                for (const MapSndEntry& e : sounds->layers[layer].entries) {
                    std::string name;
                    for (const char16_t* c = e.name; c && *c; ++c)
                        name += char(*c >= u'A' && *c <= u'Z' ? *c + 32 : *c);
                    got.push_back(std::to_string(layer) + " " + name);
                }
        } else if (!line.empty()) {
            want.push_back(line);
        }
    }
    compare();
    EXPECT_EQ(points, 3);
    EXPECT_GE(most, 2u);
}

TEST_P(MapWorldE2E, SurfaceKindsAreTheGeneratedSurfaceWords)
{
    ASSERT_NO_FATAL_FAILURE(BloatAndLoad());
    const Bytes& s = W().surface;
    ASSERT_EQ(s.size(), 60u * 12u);
    std::map<uint32_t, int> seen;
    for (size_t i = 0; i < 60; ++i) {
        float p[2];
        uint32_t kind;
        std::memcpy(p, &s[i * 12], 8);
        std::memcpy(&kind, &s[i * 12 + 8], 4);
        EXPECT_EQ(MapGetSurfaceKind(p[0], p[1], 0), kind) << p[0] << ", " << p[1];
        ++seen[kind];
    }
    // Both layers' words are met.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_P(MapWorldE2E, GadgetCallsByKeyReachTheKeyedProp)
{
    ASSERT_NO_FATAL_FAILURE(BloatAndLoad());
    const auto* props = static_cast<const Props*>(map_->props);
    const Bytes& keyed = W().props;
    ASSERT_GE(keyed.size() / 16, 2u);
    for (size_t i = 0; i < keyed.size() / 16; ++i) {
        uint32_t key;
        float pos[3];
        std::memcpy(&key, &keyed[i * 16], 4);
        std::memcpy(pos, &keyed[i * 16 + 4], 12);
        MapPropSetSequence(key, int32_t(10 + i), 4);
        const MapPropDye dye{{float(i) + 0.5f, 1, 2, 3, 4}};
        MapPropSetDye(key, &dye);
        // The prop that changed stands where the generator put the key's prop.
        const Prop* hit = nullptr;
        for (const Prop* p : props->props)
            if (p->seqSet && p->seqA == int32_t(10 + i))
                hit = p;
        ASSERT_NE(hit, nullptr) << key;
        EXPECT_EQ(std::vector<float>(hit->pos, hit->pos + 3), std::vector<float>(pos, pos + 3)) << key;
        EXPECT_EQ(hit->seqB, 4);
        ASSERT_NE(hit->adjust, 0u);
        EXPECT_EQ(props->adjusts[hit->adjust].values[0], float(i) + 0.5f);
    }
    // A key no prop has changes nothing.
    MapPropSetSequence(99999, 77, 3);
    for (const Prop* p : props->props)
        EXPECT_NE(p->seqA, 77);
}

// The shore is carried unchanged by the unpacking and read when the map
// loads: a shore chunk cut short fails the load as a corrupt chunk (after
// one more unpacking), and the game gets the default map.
TEST_P(MapWorldE2E, ABrokenShoreChunkFailsTheLoadWithoutAnAssertion)
{
    const Bytes& bad = W().badShore;
    ASSERT_NO_FATAL_FAILURE(WriteModels());
    Write(0, bad);
    TArray<uint8_t> out;
    ASSERT_EQ(MapBloat(kFileId, uint32_t(bad.size()), bad.data(), &out, nullptr, 0), 1u);
    DestroyCounter counter;
    g_destroys.clear();
    LogCapture log;
    EXPECT_EQ(MapLoad(name_, nullptr, 0), 0u);
    EXPECT_TRUE(log.Has("corrupt chunk 'Shore Bloated Data'")) << ::testing::PrintToString(log.All());
    EXPECT_TRUE(log.Has("Creating default map"));
    ASSERT_NE(MapGetCurrent(), nullptr);
    // The default map holds none of the world's props.
    const auto* props = static_cast<const Props*>(MapGetCurrent()->props);
    EXPECT_TRUE(props == nullptr || props->props.empty());
    // Every attempt on the broken world (the load retries after one more
    // unpacking) destroyed the components built before the shore once
    // each, last first, and none of the types after it; the default map
    // holds its own.
    const std::vector<uint32_t> order = DestroyCounter::ReverseProfile(kClientProfile);
    const auto shore = std::find(order.begin(), order.end(), uint32_t(MAP_TYPE_SHORE));
    ASSERT_NE(shore, order.end());
    std::map<const MapContext*, std::vector<uint32_t>> byMap;
    for (const DestroyCall& call : g_destroys) {
        EXPECT_NE(call.map, MapGetCurrent());
        EXPECT_EQ(call.after, nullptr) << call.type;
        byMap[call.map].push_back(call.type);
    }
    EXPECT_FALSE(byMap.empty());
    for (auto& [map, types] : byMap) {
        // The shore's own destroy may run once or not (its import failed).
        EXPECT_LE(std::count(types.begin(), types.end(), uint32_t(MAP_TYPE_SHORE)), 1);
        types.erase(std::remove(types.begin(), types.end(), uint32_t(MAP_TYPE_SHORE)), types.end());
        std::vector<uint32_t> before(shore + 1, order.end());
        EXPECT_EQ(types, before);
    }
    g_destroys.clear();
    MapSetCurrent(nullptr);
    std::vector<uint32_t> leaving;
    for (const DestroyCall& call : g_destroys)
        leaving.push_back(call.type);
    EXPECT_EQ(leaving, order);
}

// The ground cover the zones place is the same in two loads of the world.
TEST_P(MapWorldE2E, TheGroundCoverInstancesAreTheSameInTwoLoads)
{
    std::vector<std::vector<float>> runs[2];
    for (auto& run : runs) {
        ASSERT_NO_FATAL_FAILURE(BloatAndLoad());
        TArray<ZnExportRecord> out;
        ZnExportInstances(static_cast<Zones*>(map_->zones), 0, 0, &out);
        for (const ZnExportRecord& r : out) {
            std::vector<float> v(r.position, r.position + 3);
            v.insert(v.end(), r.forward, r.forward + 3);
            v.insert(v.end(), r.up, r.up + 3);
            v.push_back(r.scale);
            v.push_back(float(r.model ? r.model[0] : 0));
            run.push_back(v);
        }
        MapSetCurrent(nullptr);
    }
    EXPECT_GT(runs[0].size(), 10u);
    EXPECT_EQ(runs[0], runs[1]);
}

// Thirty seconds of flight over the world through the map's passes on the
// Direct3D 9 back end of the headless Host: every frame prepares the view
// (terrain, sound sources, zones, props, shores), builds the draw list and
// draws it, with no assertion and no device fault; the draw lists hold the
// terrain, the props, the ground cover, the shores and the water.
class MapWorldFlight : public MapWorldE2E {};

// What each of the map's components added to the frame's draw list (the
// list MapBuildDrawList fills; the reflection's scratch list is not
// counted), through the real calls.
struct DrawKinds {
    const TArray<HGrModel>* list = nullptr;
    MapViewSeams real{};
    uint32_t terrain = 0, props = 0, cover = 0, water = 0, waterCalls = 0, shores = 0;
    // Every model the props appended was one of the props' own.
    bool propsOwn = true;
};
DrawKinds g_kinds;

void CountTerrain(ITerrain* terrain, uint32_t mode, TArray<HGrModel>* list)
{
    const uint32_t before = list->Count();
    g_kinds.real.terrainModels(terrain, mode, list);
    if (list == g_kinds.list)
        g_kinds.terrain += list->Count() - before;
}

void CountProps(void* props, uint32_t mode, float t, uint32_t frame, TArray<HGrModel>* list, TArray<HGrModel>* second)
{
    const uint32_t before = list->Count();
    g_kinds.real.propsModels(props, mode, t, frame, list, second);
    if (list != g_kinds.list)
        return;
    g_kinds.props += list->Count() - before;
    const auto* p = static_cast<const Props*>(props);
    for (uint32_t i = before; i < list->Count(); ++i) {
        bool own = false;
        for (uint32_t k = 0; k < p->models.count; ++k)
            own |= p->models.Data()[k] == list->Data()[i];
        g_kinds.propsOwn &= own;
    }
}

void CountCover(void* zones, uint32_t mode, float t, uint32_t frame, float wind, TArray<HGrModel>* list)
{
    const uint32_t before = list->Count();
    g_kinds.real.zonesModels(zones, mode, t, frame, wind, list);
    if (list == g_kinds.list)
        g_kinds.cover += list->Count() - before;
}

void CountShores(void* shores, TArray<HGrModel>* list)
{
    const uint32_t before = list->Count();
    g_kinds.real.shoreModels(shores, list);
    if (list == g_kinds.list)
        g_kinds.shores += list->Count() - before;
}

void CountWater(void* water, TArray<HGrModel>* list)
{
    const uint32_t before = list->Count();
    g_kinds.real.waterModels(water, list);
    if (list == g_kinds.list) {
        ++g_kinds.waterCalls;
        g_kinds.water += list->Count() - before;
    }
}

TEST_P(MapWorldFlight, AThirtySecondFlightRunsTheMapsFrame)
{
    mdldev::UseHeadlessDevice();
    HGrDevice device = nullptr;
    ASSERT_NO_FATAL_FAILURE(mdldev::MakeDevice(128, 96, &device));
    ASSERT_NO_FATAL_FAILURE(BloatAndLoad());
    const Vec3 up{0.0f, 0.0f, -1.0f};
    const uint32_t clear = 0xFF406080;
    uint32_t most = 0;
    g_kinds = DrawKinds{};
    g_kinds.real = *MapViewSeamsGet();
    MapViewSeams counting = g_kinds.real;
    counting.terrainModels = CountTerrain;
    counting.propsModels = CountProps;
    counting.zonesModels = CountCover;
    counting.waterModels = CountWater;
    counting.shoreModels = CountShores;
    MapViewSeamsSet(&counting);
    uint32_t framesWithNearProps = 0, framesWithProps = 0;
    // One frame of the flight, at the given second.
    auto fly = [&](int second) {
        const float a = float(second) * 0.21f;
        const Vec3 eye{2000.0f * std::cos(a), 2000.0f * std::sin(a), -1200.0f};
        const Vec3 target{300.0f * std::cos(a + 1.0f), 300.0f * std::sin(a + 1.0f), -200.0f};
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransPerspective(GR_STACK_PROJECTION, 0.9f, 20000.0f);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransLookAt(GR_STACK_VIEW, eye, target, up);
        // A second a frame on the model layer's clock, as the game view's
        // frame advances it: the props' models fade in on it.
        ModelUpdateTime(1.0f);
        Vec3 direction{};
        MapPrepareView(eye, target, 1.0f, up, &direction);
        MapUpdateViewModels(0, nullptr, 1.0f);
        TArray<HGrModel> list(64);
        uint32_t fogWanted = 0;
        uint8_t fog[4] = {};
        g_kinds.list = &list;
        const uint32_t propsBefore = g_kinds.props;
        MapBuildDrawList(&list, nullptr, 1.0f, &fogWanted, fog);
        g_kinds.list = nullptr;
        framesWithNearProps += static_cast<const Props*>(map_->props)->nearList.empty() ? 0 : 1;
        framesWithProps += g_kinds.props > propsBefore ? 1 : 0;
        most = std::max(most, list.Count());
        PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &clear);
        GrDeviceEndFrame(device);
    };
    // The props' box texture is read from the archive in the background
    // and loaded by the device's frames; a model is drawn once its
    // materials are ready. The first view is held until every prop's are
    // (the bound only keeps a fault from hanging the test).
    const auto* props = static_cast<const Props*>(map_->props);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    auto allReady = [&] {
        for (const Prop* p : props->props)
            if (!p->model || !ModelMaterialsReady(p->model))
                return false;
        return true;
    };
    do
        fly(0);
    while (!allReady() && std::chrono::steady_clock::now() < until);
    ASSERT_TRUE(allReady());
    const DrawKinds seams = g_kinds;
    g_kinds = DrawKinds{};
    g_kinds.real = seams.real;
    framesWithNearProps = framesWithProps = 0;
    for (int second = 0; second < 30; ++second)
        fly(second);
    MapViewSeamsSet(&g_kinds.real);
    EXPECT_GT(most, 0u);
    // The draw lists held the terrain's and the ground cover's models, and
    // the water's whenever the water was asked. The props stand near the
    // middle and the camera circles it looking inward: their partition
    // cells are seen in most frames, so the props are listed for the view
    // (their placement takes the box models' bounding cylinder, read from
    // the model files) and their models are drawn; what they appended to
    // the draw list was their own.
    EXPECT_GT(g_kinds.terrain, 0u);
    EXPECT_GT(g_kinds.cover, 0u);
    EXPECT_GT(framesWithNearProps, 15u);
    EXPECT_GT(g_kinds.props, 0u);
    EXPECT_GT(framesWithProps, 15u);
    EXPECT_TRUE(g_kinds.propsOwn);
    // The shore strips are drawn with the water; the occluders add no
    // model of their own (they go to the view's culler).
    EXPECT_GT(g_kinds.shores, 0u);
    for (const Prop* p : static_cast<const Props*>(map_->props)->props)
        EXPECT_EQ(p->file->radius, 180.0f) << p->key;
    if (g_kinds.waterCalls)
        EXPECT_GT(g_kinds.water, 0u);
    // Every prop's box model was made from the archive's model file.
    EXPECT_FALSE(props->props.empty());
    for (const Prop* p : props->props)
        EXPECT_NE(p->model, nullptr) << p->key;
    MapSetCurrent(nullptr);
    ModelShutdown();
    HandleCloseSafe(device);
    for (const std::string& e : HostGfxTestStrictErrors())
        ADD_FAILURE() << "host: " << e;
    LogRemoveSink(mdldev::LogOnStderr);
}

// One frame of the small world on the Direct3D 9 back end of the headless
// Host, through the map's passes as the game view draws them, against
// world_frame_model.py (rays against the generator's heights, the props'
// boxes and the shore's strip): a camera south of the first prop looking
// down on it; the props' boxes in their texture's grey and the clear colour
// above the terrain's far edge within 3 units, the terrain in its layers'
// colours on flat and sloped ground (where the layers' shared tile picture's
// coarsest level is sampled, mixed with its empty tile's grey as far as the
// filter reaches), and a shore loop's strip standing out of the near ground,
// its two wave layers over the ground behind it.
class MapWorldFrame : public MapWorldE2E {};

TEST_P(MapWorldFrame, AFrameOfTheWorldMatchesTheNumpyModel)
{
    trntest::ToolRun run(std::string("TOOLS = '") + KV_SOURCE_DIR + "/Tools'\n" + kFrameWorld);
    ASSERT_TRUE(run.ok()) << "the frame's world was not written";
    const Bytes stored = run.File("frame.stored");
    const std::string json = run.Text("frame.json");
    std::istringstream camera(run.Text("camera.txt"));
    Vec3 eye{}, target{};
    ASSERT_TRUE(camera >> eye.x >> eye.y >> eye.z >> target.x >> target.y >> target.z);
    const Vec3 up{0.0f, 0.0f, -1.0f};
    constexpr uint32_t kW = 256, kH = 192, kClear = 0xFF406080;
    constexpr float kFar = 20000.0f, kFieldOfView = 0.9f;
    constexpr uint32_t kFirstKey = 100;   // the prop the camera looks at
    constexpr uint32_t kLayerIds[2] = {0x4DA04E20, 0x4DA04E21};   // the frame world's layer files

    mdldev::UseHeadlessDevice();
    HGrDevice device = nullptr;
    ASSERT_NO_FATAL_FAILURE(mdldev::MakeDevice(kW, kH, &device));
    ASSERT_NO_FATAL_FAILURE(WriteFiles(run.File("frame.files")));
    Write(0, stored);
    TArray<uint8_t> out;
    ASSERT_EQ(MapBloat(kFileId, uint32_t(stored.size()), stored.data(), &out, nullptr, 0), 1u);
    ASSERT_EQ(MapLoad(name_, nullptr, 0), 1u);
    map_ = MapGetCurrent();
    ASSERT_NE(map_, nullptr);
    ASSERT_NE(map_->terrain, nullptr);
    ASSERT_NE(map_->environment, nullptr);
    const auto* props = static_cast<const Props*>(map_->props);
    ASSERT_FALSE(props->props.empty());
    const auto* shores = static_cast<const ShrMap*>(map_->shores);
    ASSERT_NE(shores, nullptr);
    ASSERT_EQ(shores->chains.size(), 1u);
    // The shore's texture, read in the background: held here to see it ready.
    HGrTexture shoreTexture = GrTextureLoad(shores->chains[0]->texture.c_str(), 0);
    ASSERT_NE(shoreTexture, nullptr);

    // The camera's transforms first: the map's view culls by them. The
    // terrain builds and textures its chunks over the frames (its layers
    // load on the archive's threads); the props' models fade in on the
    // model layer's clock once their materials are ready.
    // One frame as the game view draws it; the draw list is left for the
    // capture.
    TArray<HGrModel> list(64);
    const auto step = [&] {
        GrTransIdentity(GR_STACK_MODEL);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransPerspective(GR_STACK_PROJECTION, kFieldOfView, kFar);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransLookAt(GR_STACK_VIEW, eye, target, up);
        ModelUpdateTime(0.05f);
        Vec3 direction{};
        MapPrepareView(eye, target, 0.05f, up, &direction);
        MapUpdateViewModels(0, nullptr, 0.05f);
        GrTextureFrameUpdate();
        list.Shrink(0);
        uint32_t fogWanted = 0;
        uint8_t fog[4] = {};
        MapBuildDrawList(&list, nullptr, 0.05f, &fogWanted, fog);
        PostProcRender(list.Count(), list.Data(), 0, nullptr, 1, &kClear);
    };
    // The terrain's chunks built and textured, the prop in view (the
    // generator's first key) made, every made prop's materials ready, the
    // shore's texture ready and its loop's cells built.
    const auto settled = [&] {
        if (map_->terrain->tasks.pending != 0 || !GrTextureIsReady(GrTextureGetRef(shoreTexture)))
            return false;
        uint32_t shoreModels = 0;
        for (const ShrCell& c : shores->cells)
            shoreModels += c.built && c.models[0] && c.models[1] ? 1 : 0;
        if (shoreModels == 0)
            return false;
        for (uint32_t cy = 0; cy < 2; ++cy)
            for (uint32_t cx = 0; cx < 2; ++cx)
                if (const TrnChunkRec* r = TrnChunkGet(&map_->terrain->chunks, cx, cy); !r || !r->model)
                    return false;
        bool inView = false;
        for (const Prop* p : props->props) {
            if (p->model && !ModelMaterialsReady(p->model))
                return false;
            inView |= p->key == kFirstKey && p->model != nullptr;
        }
        return inView;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    do {
        step();
        GrDeviceEndFrame(device);
    } while (!settled() && std::chrono::steady_clock::now() < until);
    ASSERT_TRUE(settled()) << "tasks pending " << map_->terrain->tasks.pending;
    // Half a second more: the prop's fade-in (0.4 s from its materials'
    // readiness) has passed. The last frame is captured.
    for (int i = 0; i < 10; ++i) {
        if (i)
            GrDeviceEndFrame(device);
        step();
    }
    ASSERT_GE(list.Count(), 4u);
    const std::string frame = mdldev::CaptureToFile(device, kW, kH, (dir_ / "frame.argb").string());
    HandleClose(shoreTexture);
    // The shore's wave clock and its chains' colour at the capture: the
    // environment's white ambient light gives white (each channel's float
    // product truncated).
    for (uint8_t c : shores->colour)
        EXPECT_GE(c, 254);
    char clock[96];
    std::snprintf(clock, sizeof clock, ", \"shore_clock\": %.9g, \"shore_colour\": [%u, %u, %u]}",
                  double(shores->clock), shores->colour[0], shores->colour[1], shores->colour[2]);
    const size_t end = json.rfind('}');
    ASSERT_NE(end, std::string::npos);
    std::ofstream(dir_ / "frame.json") << json.substr(0, end) << clock;
    // The layers as the client re-coded them on loading: their files in the
    // archive (the stored picture, then the client's own levels and tiles).
    for (uint32_t i = 0; i < 2; ++i) {
        HFile file = FileOpenInArchive(nullptr, kLayerIds[i], 0, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr) << i;
        uint32_t size = 0;
        const void* bytes = FileLoad(file, &size);
        ASSERT_NE(bytes, nullptr) << i;
        std::ofstream(dir_ / ("layer" + std::to_string(i) + ".bin"), std::ios::binary)
            .write(static_cast<const char*>(bytes), size);
        FileUnload(file, bytes);
        HandleClose(file);
    }
    EXPECT_EQ(KvRunCommand("/usr/bin/python3 " + std::string(KV_SOURCE_DIR) + "/Engine/Map/E2E/world_frame_model.py " +
                           frame + " " + (dir_ / "frame.json").string() + " " + (dir_ / "layer0.bin").string() + " " +
                           (dir_ / "layer1.bin").string()),
              0);
    list.Free();
    MapSetCurrent(nullptr);
    ModelShutdown();
    HandleCloseSafe(device);
    for (const std::string& e : HostGfxTestStrictErrors())
        ADD_FAILURE() << "host: " << e;
    LogRemoveSink(mdldev::LogOnStderr);
}

// Each load's components are destroyed once each when the world is left, in
// the reverse of the profile's order, each freeing the component the load
// made and clearing its field; LSan finds nothing left after three rounds.
TEST_P(MapWorldE2E, LoadingTheWorldThreeTimesLeavesNothingBehind)
{
    DestroyCounter counter;
    const std::vector<uint32_t> order = DestroyCounter::ReverseProfile(kClientProfile);
    ASSERT_GE(order.size(), 8u);
    for (int round = 0; round < 3; ++round) {
        ASSERT_NO_FATAL_FAILURE(BloatAndLoad()) << round;
        MapContext* loaded = map_;
        std::map<uint32_t, const void*> held;
        for (uint32_t type : order)
            held[type] = ComponentOf(loaded, type);
        g_destroys.clear();
        MapSetCurrent(nullptr);
        EXPECT_EQ(MapGetCurrent(), nullptr);
        std::vector<uint32_t> types;
        for (const DestroyCall& call : g_destroys) {
            EXPECT_EQ(call.map, loaded) << round << ": type " << call.type;
            types.push_back(call.type);
            EXPECT_EQ(call.before, held[call.type]) << round << ": type " << call.type;
            EXPECT_EQ(call.after, nullptr) << round << ": type " << call.type;
        }
        EXPECT_EQ(types, order) << round;
        // The world's components were there to be freed.
        for (uint32_t type : {MAP_TYPE_TERRAIN, MAP_TYPE_PROPS, MAP_TYPE_ZONES, MAP_TYPE_SHORE, MAP_TYPE_SIGHT,
                              MAP_TYPE_SOUND, MAP_TYPE_OCCLUDERS, MAP_TYPE_PATH})
            EXPECT_NE(held[type], nullptr) << round << ": type " << type;
    }
}

std::string ChunksName(const ::testing::TestParamInfo<int>& info)
{
    return "Chunks" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Worlds, MapWorldE2E, ::testing::Values(2, 8), ChunksName);
// The flight runs over the small world.
INSTANTIATE_TEST_SUITE_P(Worlds, MapWorldFlight, ::testing::Values(2), ChunksName);
// The frame is of the small world.
INSTANTIATE_TEST_SUITE_P(Worlds, MapWorldFrame, ::testing::Values(2), ChunksName);

} // namespace
