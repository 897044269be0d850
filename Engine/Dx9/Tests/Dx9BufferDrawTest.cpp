// Draw records as buffer allocations, driven the way the draw code drives
// them, with a test geometry source: resident geosets and index lists,
// software skinning checked against numpy, depth-sorted lists, compaction
// and release, and faults while the engine writes.
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Tests/Dx9BufferSource.h"
#include "Engine/Dx9/Tests/Dx9BufferWorkload.h"
#include "Engine/Dx9/Tests/Dx9DeviceFixture.h"
#include "Host/Gfx/HostD3d9.h"
#include "TestSupport/KvTest.h"

using namespace dx9test;

namespace {

constexpr uint32_t kSkinned = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_NORMAL | GR_FVF_TEX0;

struct Vertex {
    float p[3];
    uint32_t bone;
    float n[3];
    float uv[2];
};
static_assert(sizeof(Vertex) == 36);

// The first count skinned vertices of a per-frame allocation (position,
// normal, uv: 8 floats) against numpy's, and nothing after them.
void ExpectSkinned(const Dx9BufferAlloc* vertices, const std::vector<float>& expected, uint32_t count)
{
    const std::vector<uint8_t> bytes = ReadAlloc(vertices);
    ASSERT_EQ(bytes.size(), size_t(count) * 32);
    for (uint32_t i = 0; i < count * 8; ++i) {
        float got;
        std::memcpy(&got, bytes.data() + 4 * i, 4);
        EXPECT_NEAR(got, expected[i], 1e-5f) << "vertex " << i / 8 << " value " << i % 8;
    }
}

class Dx9BufferDrawTest : public Dx9DeviceTest {
protected:
    void SetUp() override
    {
        Dx9DeviceTest::SetUp();
        Dx9BufferGuardTestReset();
        source_.Install();
        std::mt19937 random(11);
        auto uniform = [&random](float lo, float hi) {
            return lo + (hi - lo) * float(random() % 10000) / 10000.0f;
        };
        for (uint32_t b = 0; b < 4; ++b) {
            const float a = 0.3f * float(b + 1), c = std::cos(a), s = std::sin(a);
            GrMatrix m{{{c, -s, 0, float(b)}, {s, c, 0, 2.0f * float(b)}, {0, 0, 1, -1.0f}}, GR_MATRIX_ROTATION};
            source_.transforms.push_back(m);
            source_.depthRows.push_back({0, 0, 1, float(b)});
        }
        // Geoset 3: 24 skinned vertices over 4 bones, list 3: 10 triangles.
        SourceGeoset g;
        g.format = kSkinned;
        g.count = 24;
        for (uint32_t i = 0; i < g.count; ++i) {
            Vertex v{{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)}, i % 4, {0, 0, 1}, {uniform(0, 1), uniform(0, 1)}};
            const float len = std::sqrt(v.p[0] * v.p[0] + v.p[1] * v.p[1] + v.p[2] * v.p[2]) + 1.0f;
            v.n[0] = v.p[0] / len;
            v.n[1] = v.p[1] / len;
            v.n[2] = 1.0f / len;
            const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
            g.bytes.insert(g.bytes.end(), bytes, bytes + sizeof v);
        }
        source_.geosets[3] = g;
        SourceList l;
        l.vertexCount = g.count;
        for (uint32_t t = 0; t < 10; ++t)
            for (uint32_t k = 0; k < 3; ++k)
                l.indices.push_back(uint16_t((t * 7 + k * 5) % g.count));
        source_.lists[3] = l;
    }
    void TearDown() override
    {
        source_.Remove();
        Dx9DeviceTest::TearDown();
    }
    static DdiDraw Record(uint32_t list, uint32_t geoset, uint32_t flags = 0)
    {
        DdiDraw r{};
        r.head = {sizeof r, DDI_OP_DRAW_GEOSET};
        r.modelId = 1;
        r.sourceId = list;
        r.vertexSetId = geoset;
        r.materialFlags = flags;
        return r;
    }
    GeometrySource source_;
};

TEST_F(Dx9BufferDrawTest, StaticGeosetsStayResident)
{
    dev_->boneCapacity = 20;   // hardware skinning: the geoset keeps its bone words
    DdiDraw record = Record(3, 3);
    Dx9BufferItem item;
    ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &record, 0, &item));
    EXPECT_EQ(item.code, 0x8116u);
    EXPECT_EQ(item.preTransformed, 0u);
    EXPECT_EQ(item.vertexCount, 24u);
    EXPECT_TRUE(source_.IsResident(5, 3));
    EXPECT_TRUE(source_.IsResident(4, 3));
    EXPECT_EQ(source_.counters[14], 24u);
    // The Host holds the engine's bytes and indices as they are.
    EXPECT_EQ(ReadAlloc(item.vertices), source_.geosets[3].bytes);
    std::vector<uint8_t> indexBytes(60);
    std::memcpy(indexBytes.data(), source_.lists[3].indices.data(), 60);
    EXPECT_EQ(ReadAlloc(item.indices), indexBytes);
    // The next frame reuses both without writing.
    Dx9BufferEndFrame(dev_);
    const uint64_t locks = HostGfxTestCallCount("Lock");
    Dx9BufferItem again;
    ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &record, 0, &again));
    EXPECT_EQ(again.vertices, item.vertices);
    EXPECT_EQ(again.indices, item.indices);
    EXPECT_EQ(HostGfxTestCallCount("Lock"), locks);

    // Opcode 28 releases both at the frame's end.
    Call release;
    release.Add<DdiRelease>(DDI_OP_RELEASE) = {{sizeof(DdiRelease), DDI_OP_RELEASE}, 5, 3};
    release.Add<DdiRelease>(DDI_OP_RELEASE) = {{sizeof(DdiRelease), DDI_OP_RELEASE}, 4, 3};
    EXPECT_EQ(release.Run(dev_->slot), DDI_OK);
    EXPECT_EQ(Dx9BufferResident(dev_, 5, 3), nullptr);
    EXPECT_EQ(Dx9BufferResident(dev_, 4, 3), nullptr);
    Dx9BufferEndFrame(dev_);
    EXPECT_EQ(item.vertices->check, DX9_ALLOC_DEAD);
    EXPECT_EQ(item.indices->check, DX9_ALLOC_DEAD);
    EXPECT_EQ(Dx9BufferGetStats(dev_).live, 0u);
}

TEST_F(Dx9BufferDrawTest, BonesPastTheCapacityAreSkinnedEveryFrame)
{
    dev_->boneCapacity = 3;   // the geoset uses 4
    const std::vector<float> expected = NumpySkin(source_, 3);
    ASSERT_EQ(expected.size(), 24u * 8);
    DdiDraw record = Record(3, 3);
    for (uint32_t frame = 0; frame < 3; ++frame) {
        Dx9BufferItem item;
        ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &record, 0, &item));
        EXPECT_EQ(item.code, 0x112u);
        EXPECT_EQ(item.preTransformed, 1u);
        ASSERT_TRUE(item.vertices->perFrame);
        ExpectSkinned(item.vertices, expected, 24);
        Dx9BufferEndFrame(dev_);
    }
    EXPECT_FALSE(source_.IsResident(5, 3));
    EXPECT_EQ(Dx9BufferResident(dev_, 5, 3), nullptr);
    EXPECT_EQ(source_.counters[15], 3u * 24);
    // Compatibility 0x20000 skins in software whatever the capacity.
    dev_->boneCapacity = 100;
    dev_->adapter.compatFlags |= 0x20000;
    Dx9BufferItem item;
    ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &record, 0, &item));
    EXPECT_TRUE(item.vertices->perFrame);
}

// Skinned in software, a geoset's vertices take the part's matrices by their
// index words, which come from model files: only the vertices the index
// list uses are skinned, and a word beyond the part's matrices drops the
// item with a log line instead of reading past them.
TEST_F(Dx9BufferDrawTest, SoftwareSkinningReadsOnlyThePartsMatrices)
{
    Dx9BufferSkinSlotsTestReset();
    dev_->boneCapacity = 3;
    const std::vector<float> expected = NumpySkin(source_, 3);
    DdiDraw record = Record(3, 3);
    auto setWord = [this](uint32_t vertex, uint32_t word) {
        std::memcpy(source_.geosets[3].bytes.data() + vertex * sizeof(Vertex) + 12, &word, 4);
    };

    // The list uses the first 20 vertices; vertex 21 names a fifth matrix
    // the part lacks and is left alone.
    source_.lists[3].vertexCount = 20;
    setWord(21, 4);
    Dx9BufferItem item;
    ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &record, 0, &item));
    EXPECT_EQ(item.vertexCount, 20u);
    ExpectSkinned(item.vertices, expected, 20);
    Dx9BufferEndFrame(dev_);

    // A used vertex naming it: not drawn, logged once.
    setWord(5, 4);
    const std::string line = "Dx9Buffer: vertex set 3 selects matrix 4 of a part with 4; not drawn";
    EXPECT_FALSE(Logged(line.c_str()));
    EXPECT_FALSE(Dx9BufferFromGeoset(dev_, &record, 0, &item));
    EXPECT_TRUE(Logged(line.c_str()));
    const size_t logLength = LogText().size();
    EXPECT_FALSE(Dx9BufferFromGeoset(dev_, &record, 0, &item));
    EXPECT_EQ(LogText().size(), logLength);
    EXPECT_EQ(Dx9BufferResident(dev_, 5, 3), nullptr);
}

TEST_F(Dx9BufferDrawTest, SortedListsArePerFrameInDepthOrder)
{
    dev_->boneCapacity = 20;
    // A cached list is released once the draw sorts it.
    DdiDraw plain = Record(3, 3);
    Dx9BufferItem item;
    ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &plain, 0, &item));
    Dx9BufferAlloc* cached = item.indices;
    DdiDraw sorted = Record(3, 3, DX9_SORT_MAX);
    ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &sorted, 0, &item));
    EXPECT_TRUE(item.indices->perFrame);
    EXPECT_EQ(Dx9BufferResident(dev_, 4, 3), nullptr);
    Dx9BufferEndFrame(dev_);
    EXPECT_EQ(cached->check, DX9_ALLOC_DEAD);
    // Depth of a vertex: z + row w of its bone; the Host holds the list in
    // the order of Dx9SortTriangles over those depths.
    const SourceGeoset& g = source_.geosets[3];
    std::vector<float> depths(g.count);
    for (uint32_t i = 0; i < g.count; ++i) {
        Vertex v;
        std::memcpy(&v, g.bytes.data() + i * sizeof v, sizeof v);
        depths[i] = v.p[2] + float(v.bone);
    }
    std::vector<uint16_t> want = source_.lists[3].indices;
    Dx9SortTriangles(want.data(), uint32_t(want.size()), depths.data(), g.count, DX9_SORT_MAX);
    ASSERT_NE(want, source_.lists[3].indices);
    ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &sorted, 0, &item));
    std::vector<uint8_t> bytes(want.size() * 2);
    std::memcpy(bytes.data(), want.data(), bytes.size());
    EXPECT_EQ(ReadAlloc(item.indices), bytes);
}

TEST_F(Dx9BufferDrawTest, CompactedGeosetsRebuildAtTheirNextDraw)
{
    dev_->boneCapacity = 20;
    DdiDraw record = Record(3, 3);
    Dx9BufferItem item;
    ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &record, 0, &item));
    // Fill the geoset's buffer past three quarters with space freed again.
    for (uint32_t i = 0; i < 4; ++i) {
        Dx9BufferAlloc* filler = Dx9BufferAllocVertices(dev_, 0x8116, 36, 50 * 1024 / 36, nullptr, false);
        ASSERT_EQ(filler->block, item.vertices->block);
        Dx9BufferFree(dev_, filler);
    }
    Dx9BufferEndFrame(dev_);
    EXPECT_EQ(item.vertices->block, nullptr);
    source_.resident.clear();
    Dx9BufferItem again;
    ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &record, 0, &again));
    EXPECT_NE(again.vertices->block, nullptr);
    EXPECT_TRUE(source_.IsResident(5, 3));
    EXPECT_EQ(ReadAlloc(again.vertices), source_.geosets[3].bytes);
    Dx9BufferEndFrame(dev_);
    EXPECT_EQ(item.vertices->check, DX9_ALLOC_DEAD);   // the old record went back
}

TEST_F(Dx9BufferDrawTest, FaultsWhileTheEngineWritesDropTheItem)
{
    dev_->boneCapacity = 20;
    SourceDynaset d;
    d.format = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    d.count = 6;
    d.bytes.assign(6 * 16, 0x5A);
    d.indices = {0, 1, 2, 3, 4, 5};
    source_.dynasets[9] = d;
    DdiDraw dynaset{};
    dynaset.head = {sizeof dynaset, DDI_OP_DRAW_DYNASET};
    dynaset.sourceId = 9;
    Dx9BufferItem item;
    ASSERT_TRUE(Dx9BufferFromDynaset(dev_, &dynaset, &item));
    EXPECT_EQ(item.code, 0x42u);
    EXPECT_EQ(ReadAlloc(item.vertices), d.bytes);
    EXPECT_TRUE(item.vertices->perFrame && item.indices->perFrame);

    // A fault: the item is not drawn, the line is logged once per process.
    source_.dynasets[9].fault = true;
    EXPECT_FALSE(Dx9BufferFromDynaset(dev_, &dynaset, &item));
    EXPECT_TRUE(Logged("Exception while outputting dynamic dynaset vertices to 0x"));
    EXPECT_TRUE(Logged("size 96."));
    source_.convertFault = true;
    DdiDraw record = Record(3, 3);
    const size_t logLength = LogText().size();
    EXPECT_FALSE(Dx9BufferFromGeoset(dev_, &record, 0, &item));
    EXPECT_EQ(LogText().size(), logLength);
    // Nothing half written is kept: no entry, not resident, rebuilt next time.
    EXPECT_EQ(Dx9BufferResident(dev_, 5, 3), nullptr);
    EXPECT_FALSE(source_.IsResident(5, 3));
    Dx9BufferEndFrame(dev_);
    EXPECT_EQ(Dx9BufferGetStats(dev_).live, 0u);
    source_.convertFault = false;
    ASSERT_TRUE(Dx9BufferFromGeoset(dev_, &record, 0, &item));
    EXPECT_TRUE(source_.IsResident(5, 3));
}

}   // namespace
