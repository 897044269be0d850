// The cube-map samples of maps written by Tools/MapWrite.py: the nearest
// sample, the kind query, the grey fallback and the chunk's refusals. Cube
// images and textures are the recording fakes of EnvFakes.cpp ("DDS" data
// decodes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapCubeMap.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/Tests/EnvFakes.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

using trntest::LogCapture;

// Each sample is x, y, z, a flag and the image as hex. The third image of 'three' does not start
// with the DDS mark, so it cannot decode. 'empty' has a cube-map chunk with no samples, 'none' has
// no chunk at all, and 'noend' is written without its end marker.
const char kCubeMaps[] = R"PY(
import MapWrite as M
base = {'params': {'rect': [-3072, -3072, 3072, 3072], 'flags': 0x03000000, 'keys': [1, 2, 3, 4]}}
dds = b'DDS '.hex()
maps = {
    'three': [[0, 0, 0, 1, dds + '01'], [10, 0, 0, 0, dds + '02'], [100, 0, 0, 0, 'beef']],
    'clear': [[0, 0, 0, 0, dds]],
    'empty': [],
}
for name, samples in maps.items():
    open(os.path.join(OUT, name + '.map'), 'wb').write(M.Map(dict(base, cubemaps={'samples': samples})).unpacked())
open(os.path.join(OUT, 'none.map'), 'wb').write(M.Map(base).unpacked())
open(os.path.join(OUT, 'noend.map'), 'wb').write(
    M.Map(dict(base, cubemaps={'samples': maps['clear'], 'end': False})).unpacked())
)PY";

// The script runs once, on first use, and the bytes are shared as const; a test that damages a map
// copies them.
const std::vector<uint8_t>& CubeMapFile(const std::string& name)
{
    static const std::map<std::string, std::vector<uint8_t>> files = [] {
        trntest::ToolRun run(kCubeMaps);
        EXPECT_TRUE(run.ok()) << "python3, Tools/MapWrite.py";
        std::map<std::string, std::vector<uint8_t>> f;
        for (const char* n : {"three", "clear", "empty", "none", "noend"})
            f[n] = run.File(std::string(n) + ".map");
        return f;
    }();
    return files.at(name);
}

class MapCubeMapTest : public ::testing::Test {
protected:
    void SetUp() override { envfake::Reset(); }
    void TearDown() override { MapSetCurrent(nullptr); }
    // Makes the map current because the cube-map queries take no map argument. A refused map
    // returns null and leaves the current map as it was.
    MapContext* Load(const std::string& name)
    {
        const std::vector<uint8_t>& b = CubeMapFile(name);
        MapContext* map = MapDataImport(0, u"cube", uint32_t(b.size()), b.data(), nullptr);
        if (map)
            MapSetCurrent(map);
        return map;
    }
};

TEST_F(MapCubeMapTest, TheNearestSampleAnswersAndBadImagesAreWhite)
{
    LogCapture log;
    ASSERT_NE(Load("three"), nullptr);
    EXPECT_TRUE(log.Has("Failed to load cubeMap sample cube texture data."));
    const std::vector<envfake::Call> made = envfake::CallsOf("GrTextureCubeCreate");
    const std::vector<envfake::Call> white = envfake::CallsOf("GrBuildSolidTextureCube");
    // Two images decode, in the order they are stored, so made[0] belongs to the sample at x = 0
    // and made[1] to the one at x = 10. The third sample gets the solid white cube.
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(white.size(), 1u);
    EXPECT_EQ(white[0].word, 0xFFFFFFFFu);
    // At x = 5 the first two samples are both 5 away, and the earlier one wins. At 5.01 the
    // distances are 5.01 and 4.99, so the second wins. At 90 the white one is 10 away.
    struct {
        float p[3];
        HHandle want;
    } const cases[] = {
        {{5, 0, 0}, made[0].handle},      // equidistant: the first stored
        {{5.01f, 0, 0}, made[1].handle},
        {{-50, 3, 3}, made[0].handle},
        {{90, 0, 0}, white[0].handle},
    };
    // The query hands out the set's own handle, so the result is not closed here, unlike the two
    // below.
    for (const auto& c : cases)
        EXPECT_EQ(MapGetCubeMap(c.p), c.want) << c.p[0];
    // The terrain takes a reference of its own.
    const HGrTexture own = MapEnvCubeTexture(cases[0].p);
    EXPECT_NE(own, made[0].handle);
    HandleClose(own);

    // Kind 1 with the first sample's flag set: a new reference to its texture.
    const HGrTextureCube first = MapGetCubeMapByIndex(1);
    ASSERT_NE(first, nullptr);
    // The handles are separate references, so the objects behind them are compared.
    EXPECT_EQ(HandleGet(first, 0), HandleGet(made[0].handle, 0));
    HandleClose(first);
    for (uint32_t kind : {0u, 2u})
        EXPECT_EQ(MapGetCubeMapByIndex(kind), nullptr) << kind;
    ASSERT_NE(Load("clear"), nullptr);
    // The only sample of this map has its flag clear, so even kind 1 finds nothing.
    EXPECT_EQ(MapGetCubeMapByIndex(1), nullptr);
}

TEST_F(MapCubeMapTest, AMapWithoutSamplesAnswersGreyMadeOnce)
{
    const float p[3] = {1, 2, 3};
    // A chunk without samples and a missing chunk must behave alike.
    for (const char* name : {"empty", "none"}) {
        envfake::Reset();
        ASSERT_NE(Load(name), nullptr) << name;
        const HGrTextureCube grey = MapGetCubeMap(p);
        EXPECT_NE(grey, nullptr);
        // The second query must give back the same handle. Together with the single build call
        // below, this shows that the grey cube is kept and not built for each query.
        EXPECT_EQ(MapGetCubeMap(p), grey);
        const std::vector<envfake::Call> solid = envfake::CallsOf("GrBuildSolidTextureCube");
        ASSERT_EQ(solid.size(), 1u) << name;
        EXPECT_EQ(solid[0].word, 0xFF808080u);
        EXPECT_EQ(MapGetCubeMapByIndex(1), nullptr);
    }
}

TEST_F(MapCubeMapTest, DamagedChunksAreRefused)
{
    EXPECT_EQ(Load("noend"), nullptr);
    // A copy, because the version is overwritten at the end of the test.
    std::vector<uint8_t> good = CubeMapFile("clear");
    // Cut the chunk at every length: a short chunk is refused, never read past.
    const uint8_t magic[4] = {0x43, 0x55, 0x42, 0x45};
    const auto at = std::search(good.begin(), good.end(), magic, magic + 4);
    ASSERT_NE(at, good.end());
    const size_t offset = size_t(at - good.begin());
    uint32_t body = 0;
    // The four bytes before the magic hold the chunk's body size, which counts from the magic on.
    std::memcpy(&body, &good[offset - 4], 4);
    for (uint32_t size = 0; size < body; ++size) {
        // The buffer behind the pointer stays whole and only the stated size is short, so the
        // refusal must come from the size.
        MapCubeMapSet* set = MapCubeMapImport(size, &good[offset]);
        EXPECT_EQ(set, nullptr) << size;
        MapCubeMapDestroy(set);
    }
    // The same bytes at full size import, which shows that the refusals above came from the length
    // alone.
    MapCubeMapSet* whole = MapCubeMapImport(body, &good[offset]);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->samples.Count(), 1u);
    MapCubeMapDestroy(whole);
    // The version follows directly after the four magic bytes. The rest of the map is unchanged,
    // so a refused chunk makes the whole map import fail.
    good[offset + 4] = 3;   // version 3
    EXPECT_EQ(MapDataImport(0, u"cube", uint32_t(good.size()), good.data(), nullptr), nullptr);
}

} // namespace
