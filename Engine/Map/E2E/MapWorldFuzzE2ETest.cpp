// A whole map under fire: a seed map of Tools/MapWorld.py's small world with
// every chunk type the client reads (terrain, props, zones, path, sight,
// shore, sound, occluders, a cube map, water, the environment, lights, the
// visibility data, mission, locations and collision) is mutated with a
// fixed seed: bits flipped, the file cut short, chunk lengths changed,
// 32-bit fields set to NaN, infinities, huge and tiny values or to maximal
// counts. Each mutant goes through the real map: a stored mutant through
// the unpacking (MapBloat) into the archive and MapLoad (which falls back
// to the default map when the data is refused), an unpacked mutant
// through the import (MapDataImport); a loaded map answers altitude and
// sight queries before it is let go. The run must end without a sanitizer
// report, an assertion or a hang, and leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapCubeMap.h"
#include "Engine/Map/MapSight.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

// A namespace of its own: the program's sources may be built as one unit.
namespace mapfuzz {
namespace {

using trntest::Bytes;
using trntest::LogCapture;

// The seed map: the small hull world with the chunk types the world
// generator leaves out added, its models' files (u32 id, u32 stream, u32
// size, the bytes) and the chunk types each form holds.
const char kSeedMap[] = R"PY(
import MapWorld as W
import MapWrite as M
import CubeTexture as C
w = W.generate(2, 5, hulls=True)
desc = dict(w.desc)
desc['deps'] = dict(desc.get('deps', {}), **{'6': ['water%02d.dds' % i for i in range(32)], '10': ['loc.bin']})
desc['water'] = {'version': 1, 'quality': 1}
desc['cubemaps'] = {'samples': [[0, 0, -100, 1, C.solid_cube((90, 120, 200), 4).hex()],
                                [500, 0, -100, 0, C.solid_cube((200, 90, 40), 4).hex()]]}
desc['lights'] = [[0, 0, -200, 100, 800, 255, 200, 100, 3], [900, -400, -150, 50, 300, 20, 40, 250, 1]]
desc['environment'] = {'tables': {'fog': [[10, 20, 30, 1000, 9000, 500, 8000]]},
                       'default': {'refs': [0] * 8, 'angle': 64},
                       'volumes': [{'refs': [0] * 8, 'centre': [100, 100], 'radii': [200, 800]}]}
desc['visdata'] = {'version': 0, 'margin': 240.0,
                   'blocks': [[0, 0, 0.0, -10.0, [k % 7 for k in range(256)]], [1, 1, 5.0, -3.0, [200] * 256]]}
desc['mission'] = {'start': [10, 20, -30], 'direction': [0, 1, 0],
                   'lists': [[[100, -200, 64, 7], [5, 6, -127, 4000000000]], [[1, 2, 3, 4]], [[1.5, 2.5]]]}
desc['locations'] = [[[1.5, -2.5, 64, 65535], [0.0, 0.0, 0, 0]], [[3.0, 4.0, 255, 1]]]
desc['collision'] = [[[-2900, -2900, 0], [-2950, -2950, 0]]]
m = M.Map(desc)
# Maps whose one cube sample claims faces of 6 x 6 or 2 x 2 (a cube of 8 x 8
# under a patched header): sizes a cube texture cannot have.
for side in (6, 2):
    cube = bytearray(C.solid_cube((10, 200, 30), 8))
    struct.pack_into('<II', cube, 12, side, side)
    bad = M.Map({'params': desc['params'], 'cubemaps': {'samples': [[0, 0, 0, 1, bytes(cube).hex()]]}})
    open(os.path.join(OUT, 'cube%d.unpacked' % side), 'wb').write(bad.unpacked())
open(os.path.join(OUT, 'seed.stored'), 'wb').write(m.stored())
open(os.path.join(OUT, 'seed.unpacked'), 'wb').write(m.unpacked())
files = sorted(w.model_files().items()) + [(W.HULL_TEXTURE_ID, {0: W.hull_texture()}),
                                           (W.SHORE_TEXTURE_ID, {0: W.shore_texture()})]
open(os.path.join(OUT, 'seed.models'), 'wb').write(
    b''.join(struct.pack('<3I', i, k, len(d)) + d for i, streams in files for k, d in sorted(streams.items())))
)PY";

struct Seed {
    Bytes stored, unpacked, models, cube6, cube2;
    bool ok = false;
};

const Seed& Fx()
{
    static const Seed fx = [] {
        Seed s;
        trntest::ToolRun run(kSeedMap);
        s.ok = run.ok();
        s.stored = run.File("seed.stored");
        s.unpacked = run.File("seed.unpacked");
        s.models = run.File("seed.models");
        s.cube6 = run.File("cube6.unpacked");
        s.cube2 = run.File("cube2.unpacked");
        return s;
    }();
    return fx;
}

// Where the chunks of a map file lie: (offset of the chunk's head, body size).
std::vector<std::pair<size_t, uint32_t>> ChunkPlaces(const Bytes& file)
{
    std::vector<std::pair<size_t, uint32_t>> out;
    for (size_t at = 5; at + 8 <= file.size();) {
        uint32_t size;
        std::memcpy(&size, &file[at + 4], 4);
        if (size > file.size() - at - 8)
            break;
        out.emplace_back(at, size);
        at += 8 + size;
    }
    return out;
}

// The chunk types present in a map file.
std::vector<uint32_t> ChunkTypes(const Bytes& file)
{
    std::vector<uint32_t> types;
    for (const auto& [at, size] : ChunkPlaces(file)) {
        uint32_t id;
        std::memcpy(&id, &file[at], 4);
        if (!(id & 0x1000000u))
            types.push_back(id & 0xFFFFu);
    }
    return types;
}

void Put32(Bytes& m, size_t at, uint32_t v)
{
    if (at + 4 <= m.size())
        std::memcpy(&m[at], &v, 4);
}

uint32_t Bits(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// One mutant of base: one to three edits drawn by rng.
Bytes Mutate(const Bytes& base, std::mt19937& rng)
{
    static const float kFloats[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1e30f,
                                    -1e30f, std::numeric_limits<float>::denorm_min(), -0.0f, 3e9f, -3e9f};
    static const uint32_t kWords[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFu, 0x10000u, 0x8000u, 0u};
    Bytes m = base;
    const int edits = 1 + int(rng() % 3);
    for (int e = 0; e < edits && m.size() > 5; ++e) {
        const auto places = ChunkPlaces(m);
        // The chunks are drawn evenly, so the small ones are hit as often
        // as the terrain.
        const auto [head, size] = places.empty() ? std::pair<size_t, uint32_t>{5, 0} : places[rng() % places.size()];
        const size_t body = head + 8;
        const size_t at = size ? body + rng() % size : 5 + rng() % (m.size() - 5);
        switch (rng() % 6) {
        case 0: m[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: m.resize(5 + rng() % (m.size() - 5)); break;
        case 2: {
            // The chunk's length: gone, a little off, past the file, huge.
            const uint32_t lengths[] = {0u, size - 1, size + 1, size - 4, size + 4, uint32_t(m.size()), 0xFFFFFFFFu,
                                        0x80000000u, uint32_t(rng() % (2 * size + 16))};
            Put32(m, head + 4, lengths[rng() % std::size(lengths)]);
            break;
        }
        case 3: Put32(m, at, Bits(kFloats[rng() % std::size(kFloats)])); break;
        case 4: Put32(m, at, kWords[rng() % std::size(kWords)]); break;
        default: {
            // A 16-bit count or length at its maximum or just past the data.
            const uint16_t v = rng() % 2 ? 0xFFFFu : uint16_t(0x8000u + rng() % 0x100u);
            if (at + 2 <= m.size())
                std::memcpy(&m[at], &v, 2);
            break;
        }
        }
    }
    return m;
}

class MapWorldFuzzE2E : public ::testing::Test {
protected:
    static constexpr uint32_t kFirstId = 0x00262000;

    void SetUp() override
    {
        ASSERT_TRUE(Fx().ok) << "the seed map writer did not run";
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("kv-mapfuzz-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
        uint32_t error = 0;
        archive_ = ArchiveOpen((dir_ / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                               nullptr);
        ASSERT_NE(archive_, nullptr);
        ArchiveSetDefault(archive_);
        handles_ = HandleLiveCount();
        const Bytes& m = Fx().models;
        for (size_t at = 0; at + 12 <= m.size();) {
            uint32_t head[3];
            std::memcpy(head, &m[at], 12);
            ASSERT_LE(at + 12 + head[2], m.size());
            Write(head[0], head[1], Bytes(m.begin() + long(at) + 12, m.begin() + long(at + 12 + head[2])));
            at += 12 + head[2];
        }
    }
    void TearDown() override
    {
        MapSetCurrent(nullptr);
        EXPECT_EQ(HandleLiveCount(), handles_) << "a map left handles open";
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void Write(uint32_t id, uint32_t stream, const Bytes& bytes)
    {
        HFile file = FileOpenInArchive(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr) << id;
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }
    // A stored map under file id through the unpacking and the load; true
    // when the load took it (not the default map).
    bool LoadStored(uint32_t id, const Bytes& stored)
    {
        Write(id, 0, stored);
        TArray<uint8_t> out;
        MapBloat(id, uint32_t(stored.size()), stored.data(), &out, nullptr, 0);
        char16_t name[FILE_ID_NAME_CHARS] = {};
        FileIdName(id, name);
        return MapLoad(name, nullptr, 0) == 1u;
    }
    // Queries of the current map: the loaded data is read, not only kept.
    static void Query()
    {
        for (float x = -3000.0f; x <= 3000.0f; x += 1500.0f) {
            MapGetAltitude(x, -x * 0.5f, 0, 0.0f);
            const Vec3 from{x, 100.0f, -2000.0f}, to{-x, -100.0f, 500.0f};
            float fraction = 0.0f;
            MapTestSight(&from, &to, 0, &fraction, 0);
        }
    }

    std::filesystem::path dir_;
    HArchive archive_ = nullptr;
    uint32_t handles_ = 0;
};

// Not a mutant: the seed carries every chunk type, and the whole map loads
// with each component in place (else the mutants would test less than
// they claim).
TEST_F(MapWorldFuzzE2E, TheSeedMapCarriesEveryChunkTypeAndLoads)
{
    const std::vector<uint32_t> types = ChunkTypes(Fx().stored);
    for (uint32_t type : {MAP_TYPE_HEADER, MAP_TYPE_PARAMETERS, MAP_TYPE_TERRAIN, MAP_TYPE_PROPS, MAP_TYPE_ZONES,
                          MAP_TYPE_PATH, MAP_TYPE_SIGHT, MAP_TYPE_SHORE, MAP_TYPE_SOUND, MAP_TYPE_CUBEMAP,
                          MAP_TYPE_WATER, MAP_TYPE_ENVIRONMENT, MAP_TYPE_LIGHT, MAP_TYPE_VISDATA, MAP_TYPE_OCCLUDERS,
                          MAP_TYPE_MISSION, MAP_TYPE_LOCATIONS, MAP_TYPE_COLLISION})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << "chunk type " << type;
    LogCapture log;
    ASSERT_TRUE(LoadStored(kFirstId, Fx().stored)) << ::testing::PrintToString(log.All());
    const MapContext* map = MapGetCurrent();
    ASSERT_NE(map, nullptr);
    const std::vector<const void*> parts = {map->terrain,  map->props,     map->zones,    map->shores,
                                            map->sight,    map->sounds,    map->occluders, map->pathMaps,
                                            map->cubeMaps, map->water,     map->environment, map->lights,
                                            map->visData,  map->locations, map->collision};
    for (size_t i = 0; i < parts.size(); ++i)
        EXPECT_NE(parts[i], nullptr) << "component " << i;
    Query();
    // The unpacked form imports as well.
    const Bytes& unpacked = Fx().unpacked;
    MapContext* imported = MapDataImport(0, u"seed", uint32_t(unpacked.size()), unpacked.data(), nullptr);
    EXPECT_NE(imported, nullptr);
    if (imported)
        MapDataDestroy(imported);
}

// A cube sample whose image has faces no cube texture can have (a size
// under 4 or not a power of two) keeps its place with the white cube and
// one log line; the map loads.
TEST_F(MapWorldFuzzE2E, ACubeSampleOfAnImpossibleFaceSizeIsWhite)
{
    for (const Bytes* file : {&Fx().cube6, &Fx().cube2}) {
        LogCapture log;
        MapContext* map = MapDataImport(0, u"cube", uint32_t(file->size()), file->data(), nullptr);
        ASSERT_NE(map, nullptr) << ::testing::PrintToString(log.All());
        const auto* set = static_cast<const MapCubeMapSet*>(map->cubeMaps);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->samples.Count(), 1u);
        EXPECT_NE(set->samples[0].texture, nullptr);
        EXPECT_TRUE(log.Has(file == &Fx().cube6 ? "a sample's image of 6 x 6, 4 levels, is no cube texture"
                                                : "a sample's image of 2 x 2, 2 levels, is no cube texture"))
            << ::testing::PrintToString(log.All());
        MapDataDestroy(map);
    }
}

// A few hundred mutants in one process, half of each form; at least some
// of each form must still load (the edits hit every chunk, not only the
// header), and none may end the process. KV_MAP_FUZZ_MUTANTS and
// KV_MAP_FUZZ_SEED set a longer run by hand.
TEST_F(MapWorldFuzzE2E, MutatedWholeMapsLoadOrFailWithoutHarm)
{
    const char* count = std::getenv("KV_MAP_FUZZ_MUTANTS");
    const char* seed = std::getenv("KV_MAP_FUZZ_SEED");
    const int kMutants = count ? std::max(2, std::atoi(count)) : 300;
    std::mt19937 rng(seed ? uint32_t(std::strtoul(seed, nullptr, 10)) : 20261217u);
    int loaded[2] = {0, 0};
    for (int i = 0; i < kMutants; ++i) {
        LogCapture log;
        if (i % 2 == 0) {
            const Bytes m = Mutate(Fx().stored, rng);
            if (LoadStored(kFirstId + 1 + uint32_t(i), m)) {
                ++loaded[0];
                Query();
            }
            MapSetCurrent(nullptr);
        } else {
            const Bytes m = Mutate(Fx().unpacked, rng);
            if (MapContext* map = MapDataImport(0, u"fuzz", uint32_t(m.size()), m.data(), nullptr)) {
                ++loaded[1];
                MapDataDestroy(map);
            }
        }
    }
    EXPECT_GT(loaded[0], 0);
    EXPECT_GT(loaded[1], 0);
    EXPECT_LT(loaded[0] + loaded[1], kMutants) << "the edits refused nothing";
}

} // namespace
} // namespace mapfuzz
