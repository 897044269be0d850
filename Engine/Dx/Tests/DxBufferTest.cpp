// The Direct3D 8 buffers on the shared pool, through a device made by the
// engine on the headless Host and a test geometry source: block sizes,
// alignment, ageing, compaction (after Present at frame end), lock
// failures, the batch assertion, sort modes against Python, sorted draws,
// processor skinning and faults.
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Dx/DxBuffer.h"
#include "Engine/Dx/DxFvf.h"
#include "Engine/Dx/Tests/DxDeviceFixture.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Tests/Dx9BufferSource.h"
#include "Engine/Dx9/Tests/Dx9BufferWorkload.h"
#include "Engine/Gr/GrDev.h"
#include "TestSupport/KvTest.h"

using namespace dxtest;
using dx9test::GeometrySource;
using dx9test::SourceGeoset;
using dx9test::SourceList;

namespace {

class DxBufferTest : public DxDeviceTest {
protected:
    void SetUp() override
    {
        DxDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        Dx9BufferGuardTestReset();
        source_.Install(g_dxServices);
        // Vertex set 2: 12 skinned vertices (position, bone word, uv), the
        // last one on bone 3; index set 2: 4 triangles.
        SourceGeoset g;
        g.format = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_TEX0;
        g.count = 12;
        for (uint32_t i = 0; i < g.count; ++i) {
            float p[3] = {float(i), float(i % 3), float((i * 5) % 7) - 3.0f};
            uint32_t bone = i == 11 ? 3 : i % 2;
            float uv[2] = {0.1f * float(i), 0.5f};
            const uint8_t* parts[] = {reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(&bone),
                                      reinterpret_cast<uint8_t*>(uv)};
            const size_t sizes[] = {12, 4, 8};
            for (int k = 0; k < 3; ++k)
                g.bytes.insert(g.bytes.end(), parts[k], parts[k] + sizes[k]);
        }
        source_.geosets[2] = g;
        source_.lists[2] = SourceList{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12};
        for (uint32_t b = 0; b < 8; ++b) {   // the skinning cases use bones up to 7
            source_.transforms.push_back(
                GrMatrix{{{1, 0, 0, float(10 * b)}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0});
            source_.depthRows.push_back({0, 0, 1, 0});
        }
    }
    void TearDown() override
    {
        source_.Remove();
        DxDeviceTest::TearDown();
    }
    static DdiDraw Record(uint32_t flags = 0)
    {
        DdiDraw r{};
        r.head = {sizeof r, DDI_OP_DRAW_GEOSET};
        r.modelId = 1;
        r.sourceId = 2;
        r.vertexSetId = 2;
        r.materialFlags = flags;
        return r;
    }
    GeometrySource source_;
};

TEST_F(DxBufferTest, BlockSizesAlignmentAndFrees)
{
    struct Case {
        uint32_t bytes, blockSize;
    };
    for (const Case& c : {Case{524287, DX_BUFFER_SHARED_SIZE}, Case{524288, 524288}}) {
        Dx9BufferAlloc* alloc = DxBufferAllocVertices(dev_, 0x2, 1, c.bytes, false);
        ASSERT_NE(alloc, nullptr);
        EXPECT_EQ(alloc->block->size, c.blockSize);
        DxBufferFree(dev_, alloc);
        DxBufferTrim(dev_);
        EXPECT_EQ(DxBufferGetStats(dev_).blocks, c.blockSize == DX_BUFFER_SHARED_SIZE ? 1u : 0u);
        DxBufferReleaseAll(dev_);
    }
    Dx9BufferAlloc* a = DxBufferAllocVertices(dev_, 0x2, 12, 3, false);
    Dx9BufferAlloc* b = DxBufferAllocVertices(dev_, 0x112, 32, 2, false);
    ASSERT_EQ(a->block, b->block);
    EXPECT_EQ(b->offset, 64u);   // the next multiple of 32 after 36
}

TEST_F(DxBufferTest, IdleBlocksGoAfter600Frames)
{
    Dx9BufferAlloc* a = DxBufferAllocVertices(dev_, 0x2, 12, 3, false);
    Dx9BufferBinding binding;
    DxBufferSetStream(dev_, &binding, a);
    for (uint32_t i = 0; i < 601; ++i)
        DxBufferTrim(dev_);
    EXPECT_NE(a->block, nullptr);   // bound 600 frames ago
    DxBufferTrim(dev_);
    EXPECT_EQ(a->block, nullptr);   // 601
    EXPECT_EQ(DxBufferGetStats(dev_).blocks, 0u);
}

TEST_F(DxBufferTest, CompactedGeosetsAreRewrittenAndCachedAgain)
{
    dev_->adapter.capsFlags |= 0x100000;   // shader skinning: static data
    DdiDraw record = Record();
    DxBufferItem item;
    ASSERT_TRUE(DxBufferOutputGeoset(dev_, 0, &record, &item));
    EXPECT_EQ(item.shaderPath, 1u);
    EXPECT_EQ(DxBufferCached(dev_, 5, 2), item.vertices);
    for (uint32_t i = 0; i < 8; ++i) {
        Dx9BufferAlloc* filler = DxBufferAllocVertices(dev_, 0x2, 4, 100 * 1024 / 4, false);
        ASSERT_EQ(filler->block, item.vertices->block);
        DxBufferFree(dev_, filler);
    }
    DxBufferTrim(dev_);
    EXPECT_EQ(item.vertices->block, nullptr);
    DxBufferItem again;
    ASSERT_TRUE(DxBufferOutputGeoset(dev_, 0, &record, &again));
    EXPECT_NE(again.vertices->block, nullptr);
    EXPECT_EQ(DxBufferCached(dev_, 5, 2), again.vertices);
}

TEST_F(DxBufferTest, FrameEndCompactsAfterPresent)
{
    // A block three quarters used and less than a quarter live is compacted
    // by the frame end's buffer upkeep, which discards it with a lock: that
    // lock must follow the frame's Present.
    for (uint32_t i = 0; i < 8; ++i) {
        Dx9BufferAlloc* filler = DxBufferAllocVertices(dev_, 0x2, 4, 100 * 1024 / 4, false);
        ASSERT_NE(filler, nullptr);
        DxBufferFree(dev_, filler);
    }
    HostGfxTestCallLog(true);
    GrDeviceEndFrame(device_);
    HostGfxTestCallLog(false);
    std::istringstream log(HostGfxTestCallLogText());
    std::string line;
    int presentAt = -1, discardAt = -1;
    for (int n = 0; std::getline(log, line); ++n) {
        if (line.rfind("Present(", 0) == 0 && presentAt < 0)
            presentAt = n;
        if (line.rfind("Lock(", 0) == 0 && line.find("0x2000)") != std::string::npos && discardAt < 0)
            discardAt = n;
    }
    ASSERT_GE(presentAt, 0);
    ASSERT_GE(discardAt, 0);
    EXPECT_LT(presentAt, discardAt);
    EXPECT_EQ(DxBufferGetStats(dev_).blocks, 1u);
}

TEST_F(DxBufferTest, DriverErrorOnALockCachesNothing)
{
    dev_->adapter.capsFlags |= 0x100000;
    HostGfxTestFail("Lock", 0, HOST_D3DERR_DRIVERINTERNALERROR);
    DdiDraw record = Record();
    DxBufferItem item;
    EXPECT_FALSE(DxBufferOutputGeoset(dev_, 0, &record, &item));
    EXPECT_TRUE(dev_->resetNeeded);
    EXPECT_EQ(DxBufferCached(dev_, 5, 2), nullptr);
    EXPECT_TRUE(source_.resident.empty());
    dev_->resetNeeded = false;
}

TEST_F(DxBufferTest, SortedDrawsNeverCacheIndices)
{
    dev_->adapter.capsFlags |= 0x100000;
    DdiDraw plain = Record();
    DxBufferItem item;
    ASSERT_TRUE(DxBufferOutputGeoset(dev_, 0, &plain, &item));
    Dx9BufferAlloc* cached = DxBufferCached(dev_, 4, 2);
    ASSERT_NE(cached, nullptr);
    for (uint32_t mode : {0x20000u, 0x40000u, 0x80000u}) {
        DdiDraw sorted = Record(mode);
        ASSERT_TRUE(DxBufferOutputGeoset(dev_, 0, &sorted, &item));
        EXPECT_TRUE(item.indices->perFrame);
        EXPECT_EQ(DxBufferCached(dev_, 4, 2), nullptr);
    }
    DxBufferTrim(dev_);
    EXPECT_EQ(cached->check, DX9_ALLOC_DEAD);
}

TEST_F(DxBufferTest, ProcessorSkinningRules)
{
    struct Case {
        uint32_t caps, compat, lastBone;
        bool processor;
    };
    const Case cases[] = {
        {0x100000, 0, 3, false},
        {0x100000, 0, 7, true},        // the last vertex's bone word is 7
        {0, 0, 3, true},               // no capability 0x100000
        {0x100000, 0x10000, 3, true},  // compatibility 0x10000
    };
    for (const Case& c : cases) {
        DxBufferReleaseAll(dev_);
        source_.counters.clear();
        dev_->adapter.capsFlags = (dev_->adapter.capsFlags & ~0x100000u) | c.caps;
        dev_->adapter.compatFlags = (dev_->adapter.compatFlags & ~0x10000u) | c.compat;
        std::memcpy(source_.geosets[2].bytes.data() + 11 * 24 + 12, &c.lastBone, 4);
        DdiDraw record = Record();
        DxBufferItem item;
        ASSERT_TRUE(DxBufferOutputGeoset(dev_, 0, &record, &item));
        EXPECT_EQ(item.worldSpace, c.processor ? 1u : 0u) << c.lastBone;
        EXPECT_EQ(item.vertices->perFrame, c.processor);
        EXPECT_EQ(item.fvf, c.processor ? DxFvfFromGr(GR_FVF_POSITION | GR_FVF_TEX0)
                                        : DxFvfFromGr(GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_TEX0));
        EXPECT_EQ(source_.counters[c.processor ? 15 : 14], 12u);
        EXPECT_EQ(DxBufferCached(dev_, 5, 2) != nullptr, !c.processor);
    }
}

// Skinned on the processor, each used vertex takes the part's matrix its
// bone word selects; the words come from model files, so one beyond the
// part's eight matrices drops the draw with a log line instead of reading
// past them, and one on a vertex the index set does not use is never read.
TEST_F(DxBufferTest, ProcessorSkinningReadsOnlyThePartsMatrices)
{
    Dx9BufferSkinSlotsTestReset();
    dev_->adapter.capsFlags &= ~0x100000u;
    auto setBone = [this](uint32_t vertex, uint32_t bone) {
        std::memcpy(source_.geosets[2].bytes.data() + vertex * 24 + 12, &bone, 4);
    };
    DdiDraw record = Record();
    DxBufferItem item;
    setBone(11, 8);
    source_.lists[2].vertexCount = 11;
    ASSERT_TRUE(DxBufferOutputGeoset(dev_, 0, &record, &item));
    EXPECT_EQ(item.worldSpace, 1u);
    EXPECT_EQ(item.vertices->size / item.vertices->stride, 11u);

    setBone(4, 8);
    const std::string needle = "DxBuffer: vertex set 2 selects matrix 8 of a part with 8; not drawn";
    const std::u16string wide(needle.begin(), needle.end());
    EXPECT_EQ(LogText().find(wide), std::u16string::npos);
    EXPECT_FALSE(DxBufferOutputGeoset(dev_, 0, &record, &item));
    EXPECT_FALSE(DxBufferOutputGeoset(dev_, 0, &record, &item));
    const size_t first = LogText().find(wide);
    ASSERT_NE(first, std::u16string::npos);
    EXPECT_EQ(LogText().find(wide, first + 1), std::u16string::npos);
    EXPECT_EQ(DxBufferCached(dev_, 5, 2), nullptr);
}

// Depth sorting reads a depth row by each vertex's bone word: a word past
// every row there is (here 0x20000, on a geoset drawn by the shader path,
// which only looks at the last vertex) gives depths of 0 instead of a read
// past the rows, and the triangles keep their order.
TEST_F(DxBufferTest, SortingWithABoneWordPastTheRowsKeepsTheOrder)
{
    dev_->adapter.capsFlags |= 0x100000;
    const uint32_t wild = 0x20000;
    std::memcpy(source_.geosets[2].bytes.data() + 3 * 24 + 12, &wild, 4);
    DdiDraw sorted = Record(0x20000);
    DxBufferItem item;
    ASSERT_TRUE(DxBufferOutputGeoset(dev_, 0, &sorted, &item));
    EXPECT_EQ(item.shaderPath, 1u);
    std::vector<uint8_t> expected(24);
    for (uint16_t i = 0; i < 12; ++i)
        std::memcpy(expected.data() + 2 * i, &i, 2);
    EXPECT_EQ(dx9test::ReadAlloc(item.indices), expected);
}

TEST_F(DxBufferTest, FaultsAreLoggedOnceAndDropTheDraw)
{
    dev_->adapter.capsFlags |= 0x100000;
    source_.convertFault = true;
    DdiDraw record = Record();
    DxBufferItem item;
    EXPECT_FALSE(DxBufferOutputGeoset(dev_, 0, &record, &item));
    EXPECT_FALSE(DxBufferOutputGeoset(dev_, 0, &record, &item));
    const std::string needle = "Exception while outputting static geoset vertices to 0x";
    const std::u16string log = LogText();
    const std::u16string wide(needle.begin(), needle.end());
    const size_t first = log.find(wide);
    ASSERT_NE(first, std::u16string::npos);
    EXPECT_EQ(log.find(wide, first + 1), std::u16string::npos);
    EXPECT_EQ(DxBufferCached(dev_, 5, 2), nullptr);
    // Out of memory for a buffer: a log line and no draw, not a fatal report.
    source_.convertFault = false;
    DxBufferReleaseAll(dev_);
    HostGfxTestFail("CreateVertexBuffer", 0, static_cast<HostHResult>(HOST_E_OUTOFMEMORY));
    EXPECT_FALSE(DxBufferOutputGeoset(dev_, 0, &record, &item));
    EXPECT_TRUE(Logged("DxBuffer: out of memory for a vertex buffer of 1048576 bytes; the geometry is not drawn"));
}

TEST_F(DxBufferTest, ReleaseAllInsideABatchAsserts)
{
    EXPECT_DEATH(
        {
            dev_->inBatch = true;
            DxBufferReleaseAll(dev_);
        },
        "");
}

TEST_F(DxBufferTest, ResetReleasesTheBuffers)
{
    ASSERT_NE(DxBufferAllocVertices(dev_, 0x2, 12, 10, false), nullptr);
    DdiApplyChanges record{{sizeof record, DDI_OP_APPLY_CHANGES}, 0x2000};
    GrDeviceSetState(device_, DX_MODE_WINDOWED, GR_STATE_WIDTH, 80);
    EXPECT_EQ(DxDdiProcess(dev_->slot, sizeof record, &record), DDI_OK);
    EXPECT_FALSE(dev_->lost);
    EXPECT_EQ(dev_->buffers, nullptr);
    // Made again on the next use, and gone at destroy with nothing left alive.
    ASSERT_NE(DxBufferAllocIndices(dev_, 30, true), nullptr);
    HostGfxTestSetStrict(true);
    HandleClose(device_);
    device_ = nullptr;
    EXPECT_TRUE(HostGfxTestStrictErrors().empty());
}

}   // namespace
