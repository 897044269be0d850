// The Direct3D 9 buffer manager on the headless Host: shared and dedicated
// buffers, alignment, ageing, compaction, lock and creation flags, the
// depth sort against Python's `sorted`, and the release before a reset.
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Tests/Dx9DeviceFixture.h"
#include "Host/Gfx/HostD3d9.h"
#include "TestSupport/KvTest.h"

using namespace dx9test;

namespace {

// Runs each case on the fixture's device and lets it observe the manager from outside, through
// recorded Host calls, statistics and the allocation records themselves.
class Dx9BufferTest : public Dx9DeviceTest {
protected:
    void SetUp() override
    {
        Dx9DeviceTest::SetUp();
        Dx9BufferGuardTestReset();
    }
    // Records the arguments of every call of a method.
    std::vector<HostGfxCall>* Record(const char* method)
    {
        // The lambda and the caller both keep this pointer. The predicate returns false, so a
        // recorded call is never failed and the error code passed below goes unused. Recording
        // starts here: earlier calls are not in the list.
        auto* calls = &recorded_[method];
        HostGfxTestFailWhen(
            method,
            [calls](const HostGfxCall& call) {
                calls->push_back(call);
                return false;
            },
            HOST_E_FAIL);
        return calls;
    }
    void Frames(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            Dx9BufferEndFrame(dev_);
    }
    // A std::map does not move its elements when others are added, so the pointers given out by
    // Record stay valid while further methods are recorded.
    std::map<std::string, std::vector<HostGfxCall>> recorded_;
};

TEST_F(Dx9BufferTest, SharedAndDedicatedBuffers)
{
    struct Case {
        uint32_t bytes;
        uint32_t blockSize;
    };
    // The shared size is 262144 bytes, and two thirds of that, rounded down, is 174762. That is
    // the first size to get a buffer of its own, exactly as large as the request; one byte less
    // still goes into a shared buffer.
    for (const Case& c : {Case{174761, DX9_BUFFER_SHARED_SIZE}, Case{174762, 174762}, Case{300000, 300000}}) {
        for (bool index : {false, true}) {
            Dx9BufferAlloc* alloc = Dx9BufferAllocate(dev_, index, 1, c.bytes, false);
            ASSERT_NE(alloc, nullptr);
            ASSERT_NE(alloc->block, nullptr);
            EXPECT_EQ(alloc->block->size, c.blockSize) << c.bytes;
            EXPECT_EQ(alloc->offset, 0u);
            EXPECT_EQ(alloc->check, DX9_ALLOC_LIVE);
            EXPECT_EQ(Dx9BufferGetStats(dev_).blocks, 1u);
            // Freeing takes effect at the frame's end, and the record can still be read afterwards
            // to see its dead mark.
            Dx9BufferFree(dev_, alloc);
            Dx9BufferEndFrame(dev_);
            // A dedicated buffer goes with its allocation; a shared one stays.
            EXPECT_EQ(Dx9BufferGetStats(dev_).blocks, c.blockSize == DX9_BUFFER_SHARED_SIZE ? 1u : 0u) << c.bytes;
            EXPECT_EQ(alloc->check, DX9_ALLOC_DEAD);
            // Removes the shared buffer that stayed, so the next round counts its blocks from
            // zero.
            Dx9BufferDestroyAll(dev_);
        }
    }
}

// Each offset is rounded up to a multiple of the allocation's own stride, since a draw addresses
// vertices by whole strides from the start of the buffer. The padding is charged to the allocation
// that needed it.
TEST_F(Dx9BufferTest, AlignmentPadsToTheStride)
{
    // a fills bytes 0 to 8. b has stride 12, so it starts at 12 and ends at 36, taking 4 + 24 =
    // 28. c has stride 32, so it starts at 64 and ends at 96, taking 28 + 32 = 60.
    Dx9BufferAlloc* a = Dx9BufferAllocate(dev_, false, 8, 1, false);
    Dx9BufferAlloc* b = Dx9BufferAllocate(dev_, false, 12, 2, false);
    Dx9BufferAlloc* c = Dx9BufferAllocate(dev_, false, 32, 1, false);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->block, a->block);
    EXPECT_EQ(b->offset, 12u);
    EXPECT_EQ(b->taken, 28u);   // 4 bytes of padding
    EXPECT_EQ(c->offset, 64u);
    EXPECT_EQ(a->block->used, 96u);
    EXPECT_EQ(a->block->live, 8u + 28u + 60u);   // c pads 28
    uint32_t first = 0, count = 0;
    // The range is in strides and leaves out the padding: offset 12 over stride 12 gives first 1,
    // and 24 bytes give count 2.
    Dx9BufferRange(b, &first, &count);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(count, 2u);
    // Per-frame space never shares a buffer with static space.
    Dx9BufferAlloc* d = Dx9BufferAllocate(dev_, false, 8, 1, true);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->block, a->block);
    EXPECT_EQ(d->offset, 0u);
}

TEST_F(Dx9BufferTest, BuffersAgeOutAfter601FramesUndrawn)
{
    Dx9BufferBinding binding;
    Dx9BufferAlloc* alloc = Dx9BufferAllocVertices(dev_, 0x112, 32, 10, nullptr, false);
    ASSERT_NE(alloc, nullptr);
    Dx9BufferSetStream(dev_, &binding, alloc);
    // Drawn in frame 1; at the end of frame 601 it is 600 frames old.
    Frames(601);
    EXPECT_NE(alloc->block, nullptr);
    EXPECT_EQ(Dx9BufferGetStats(dev_).blocks, 1u);
    // One more frame makes the age 601, the first past the limit. The buffer goes but the record
    // stays live with a null block, so whoever holds a record must check its block before drawing
    // from it.
    Frames(1);
    EXPECT_EQ(alloc->block, nullptr);
    EXPECT_EQ(Dx9BufferGetStats(dev_).blocks, 0u);
    EXPECT_EQ(alloc->check, DX9_ALLOC_LIVE);   // its owner builds it again
}

TEST_F(Dx9BufferTest, SparseStaticBuffersAreCompacted)
{
    // 200 KB used, 60 KB live: compacted at the frame's end.
    std::vector<Dx9BufferAlloc*> allocs;
    // 20 allocations of 10240 bytes make 204800, a little over three quarters of the 262144-byte
    // buffer (196608).
    for (uint32_t i = 0; i < 20; ++i)
        allocs.push_back(Dx9BufferAllocate(dev_, false, 1024, 10, false));
    for (uint32_t i = 6; i < 20; ++i)
        Dx9BufferFree(dev_, allocs[i]);
    // Fetched before the frame ends, because compaction clears the block pointer of the surviving
    // allocations.
    Dx9BufferBlock* block = allocs[0]->block;
    auto* discards = Record("Lock");
    Dx9BufferEndFrame(dev_);
    // The buffer itself is kept and starts again from offset 0. Nothing is copied: the six live
    // allocations lose their place, and their owners must write them again.
    EXPECT_EQ(block->used, 0u);
    EXPECT_EQ(block->live, 0u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(allocs[i]->block, nullptr);
    // Recording began after the allocations, so this single lock belongs to the compaction.
    // Discarding lets the driver hand out fresh memory while earlier draws may still read the old
    // contents.
    ASSERT_EQ(discards->size(), 1u);
    EXPECT_EQ((*discards)[0].args[3], uint64_t(HOST_D3DLOCK_DISCARD));
    // 200 KB used and 70 KB live is not sparse enough.
    Dx9BufferDestroyAll(dev_);
    allocs.clear();
    for (uint32_t i = 0; i < 20; ++i)
        allocs.push_back(Dx9BufferAllocate(dev_, false, 1024, 10, false));
    // Frees one allocation fewer than before, which leaves 7 × 10 KB live and tips the result to
    // keeping the buffer as it is.
    for (uint32_t i = 7; i < 20; ++i)
        Dx9BufferFree(dev_, allocs[i]);
    Dx9BufferEndFrame(dev_);
    EXPECT_NE(allocs[0]->block, nullptr);
    EXPECT_EQ(allocs[0]->block->used, 200u * 1024);
}

TEST_F(Dx9BufferTest, LockFlags)
{
    auto* locks = Record("Lock");
    Dx9BufferAlloc* a = Dx9BufferAllocate(dev_, false, 4, 4, true);
    Dx9BufferAlloc* b = Dx9BufferAllocate(dev_, false, 4, 4, true);
    Dx9BufferAlloc* s = Dx9BufferAllocate(dev_, true, 2, 6, false);
    for (Dx9BufferAlloc* alloc : {a, b, s}) {
        ASSERT_NE(Dx9BufferLock(dev_, alloc), nullptr);
        Dx9BufferUnlock(alloc);
    }
    // Ends the frame so that c is the first per-frame lock of a new one.
    Dx9BufferEndFrame(dev_);
    Dx9BufferAlloc* c = Dx9BufferAllocate(dev_, false, 4, 4, true);
    ASSERT_NE(Dx9BufferLock(dev_, c), nullptr);
    Dx9BufferUnlock(c);
    dev_->adapter.compatFlags |= 0x100;
    Dx9BufferAlloc* d = Dx9BufferAllocate(dev_, false, 4, 4, true);
    ASSERT_NE(Dx9BufferLock(dev_, d), nullptr);
    Dx9BufferUnlock(d);
    std::vector<uint64_t> flags;
    for (const HostGfxCall& call : *locks)
        flags.push_back(call.args[3]);
    // In Direct3D 9, 0x2000 is discard, 0x1000 no-overwrite and 0x800 no system lock. a opens the
    // per-frame buffer and discards; b follows it in the same frame and must not disturb a, so it
    // uses no-overwrite, as does the static s. c discards again in the new frame. d is locked
    // under compatibility 0x100, which drops all the flags.
    EXPECT_EQ(flags, (std::vector<uint64_t>{0x2800, 0x1800, 0x1800, 0x2800, 0}));
    EXPECT_EQ((*locks)[1].args[1], 16u);   // the offset of b
    EXPECT_EQ((*locks)[1].args[2], 16u);   // its size
    // A driver-internal error on a lock gives null and is noted.
    HostGfxTestFail("Lock", 0, HOST_D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(Dx9BufferLock(dev_, d), nullptr);
    EXPECT_TRUE(dev_->driverError);
    dev_->driverError = false;
}

TEST_F(Dx9BufferTest, CreationFallsBackToSystemMemory)
{
    auto* creates = Record("CreateVertexBuffer");
    // The number picks the call to fail, counted from 1; 0 fails all of them. Here the first two
    // attempts fail and the third succeeds.
    HostGfxTestFail("CreateVertexBuffer", 1, HOST_D3DERR_OUTOFVIDEOMEMORY);
    HostGfxTestFail("CreateVertexBuffer", 2, HOST_D3DERR_OUTOFVIDEOMEMORY);
    Dx9BufferAlloc* alloc = Dx9BufferAllocate(dev_, false, 12, 3, false);
    ASSERT_NE(alloc, nullptr);
    ASSERT_EQ(creates->size(), 3u);
    EXPECT_EQ(HostGfxTestCallCount("EvictManagedResources"), 1u);
    std::vector<uint64_t> pools, usages;
    for (const HostGfxCall& call : *creates) {
        pools.push_back(call.args[3]);
        usages.push_back(call.args[1]);
    }
    // Two attempts go to video memory, with managed resources evicted once along the way, before
    // the last one settles for system memory.
    EXPECT_EQ(pools, (std::vector<uint64_t>{HOST_D3DPOOL_DEFAULT, HOST_D3DPOOL_DEFAULT, HOST_D3DPOOL_SYSTEMMEM}));
    // 0x208 is dynamic plus write-only. The usage stays the same across the attempts, and a static
    // allocation gets it too.
    EXPECT_EQ(usages, (std::vector<uint64_t>{0x208, 0x208, 0x208}));
}

TEST_F(Dx9BufferTest, CreationFailures)
{
    // Out of memory logs once and skips the draw (no fatal report).
    HostGfxTestFail("CreateIndexBuffer", 0, static_cast<HostHResult>(HOST_E_OUTOFMEMORY));
    EXPECT_EQ(Dx9BufferAllocIndices(dev_, 30, false), nullptr);
    EXPECT_EQ(Dx9BufferAllocIndices(dev_, 30, true), nullptr);
    // Two allocations with three attempts each: a failed creation is tried afresh by the next
    // allocation.
    EXPECT_EQ(HostGfxTestCallCount("CreateIndexBuffer"), 6u);
    // The 30 indices need just 60 bytes; the size reported is that of the shared buffer that could
    // not be made.
    EXPECT_TRUE(Logged("Dx9Buffer: out of memory for an index buffer of 262144 bytes"));
    // A failed allocation leaves no record behind.
    EXPECT_EQ(Dx9BufferGetStats(dev_).allocs, 0u);
    // A driver-internal error stops at the first attempt and is noted.
    HostGfxTestFail("CreateVertexBuffer", 0, HOST_D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(Dx9BufferAllocate(dev_, false, 4, 4, false), nullptr);
    // No second attempt and no fall back to system memory, unlike the out-of-memory case.
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexBuffer"), 1u);
    EXPECT_TRUE(dev_->driverError);
    dev_->driverError = false;
}

TEST_F(Dx9BufferTest, StreamsAreSetOnlyWhenTheyChange)
{
    Dx9BufferAlloc* a = Dx9BufferAllocVertices(dev_, 0x112, 32, 4, nullptr, false);
    Dx9BufferAlloc* b = Dx9BufferAllocVertices(dev_, 0x112, 32, 4, nullptr, false);
    Dx9BufferAlloc* c = Dx9BufferAllocVertices(dev_, 0x102, 20, 4, nullptr, false);
    Dx9BufferAlloc* i = Dx9BufferAllocIndices(dev_, 6, false);
    Dx9BufferAlloc* j = Dx9BufferAllocIndices(dev_, 6, false);
    // Taken after the allocations, so the differences below count just the calls made by the
    // binding functions.
    const uint64_t streams = HostGfxTestCallCount("SetStreamSource");
    const uint64_t indices = HostGfxTestCallCount("SetIndices");
    Dx9BufferBinding binding;
    for (Dx9BufferAlloc* v : {a, b, c, c})
        Dx9BufferSetStream(dev_, &binding, v);
    Dx9BufferSetIndices(dev_, &binding, i);
    Dx9BufferSetIndices(dev_, &binding, j);
    // The three allocations lie in one shared buffer. b matches a in buffer and stride and is
    // skipped, c changes the stride from 32 to 20, and the repeated c is skipped again.
    EXPECT_EQ(HostGfxTestCallCount("SetStreamSource") - streams, 2u);   // a, then c's stride
    // Index buffers carry no stride, so j, in the same buffer as i, needs no call.
    EXPECT_EQ(HostGfxTestCallCount("SetIndices") - indices, 1u);
    // The buffers drawn from move to the end of the list.
    EXPECT_EQ(Dx9BufferBlocks(dev_)->back(), i->block);
}

TEST(Dx9SortTest, DepthOrderEqualsPythonSorted)
{
    std::mt19937 random(7);
    const uint32_t vertexCount = 40, triangles = 300;
    // Depths are multiples of 0.5 from -1.0 to 1.5. They print exactly and their sums are exact in
    // float, so rounding cannot make the order differ from Python's doubles.
    std::vector<float> depths(vertexCount);
    // Few distinct depths, so that ties by the index triples matter.
    for (float& d : depths)
        d = float(random() % 6) * 0.5f - 1.0f;
    std::vector<uint16_t> indices(triangles * 3);
    for (uint16_t& i : indices)
        i = uint16_t(random() % vertexCount);
    std::ostringstream input;
    for (float d : depths)
        input << d << ' ';
    input << '\n';
    for (uint16_t i : indices)
        input << i << ' ';
    input << '\n';
    // Negating the key puts the largest depth first, and equal keys fall back to the triple in
    // ascending order. Each of min, sum and max prints one line.
    const std::string script = R"(import sys
lines = sys.stdin.read().split('\n')
d = [float(x) for x in lines[0].split()]
ix = [int(x) for x in lines[1].split()]
tris = [tuple(ix[i:i + 3]) for i in range(0, len(ix), 3)]
for key in (min, sum, max):
    order = sorted(tris, key=lambda t: (-key([d[t[0]], d[t[1]], d[t[2]]]), t))
    print(' '.join(str(v) for t in order for v in t))
)";
    const std::string expected = KvRunPython(script, input.str());
    ASSERT_FALSE(expected.empty());
    std::string got;
    // The flags must follow the order of the script's keys, since the three lines are compared as
    // one string.
    for (uint32_t flag : {uint32_t(DX9_SORT_MIN), uint32_t(DX9_SORT_SUM), uint32_t(DX9_SORT_MAX)}) {
        std::vector<uint16_t> sorted = indices;
        Dx9SortTriangles(sorted.data(), uint32_t(sorted.size()), depths.data(), vertexCount, flag);
        for (size_t k = 0; k < sorted.size(); ++k)
            got += (k ? " " : "") + std::to_string(sorted[k]);
        got += "\n";
    }
    EXPECT_EQ(got, expected);
    // One triangle (and a stray index) stays as it is.
    uint16_t one[4] = {3, 1, 2, 0};
    // Four indices hold one whole triangle; the fourth belongs to none and must not be moved. The
    // order inside a triangle is its winding, so 3, 1, 2 is not sorted either.
    Dx9SortTriangles(one, 4, depths.data(), vertexCount, DX9_SORT_MAX);
    EXPECT_EQ(one[0], 3);
    EXPECT_EQ(one[1], 1);
    EXPECT_EQ(one[3], 0);
    EXPECT_EQ(Dx9TriangleCompareMin(3.0f, -1.0f, 2.0f), -1.0f);
}

TEST_F(Dx9BufferTest, DestroyAllInsideABatchAsserts)
{
    // The statement runs in a child process, so inBatch is not changed on this process's device
    // and the normal teardown can follow.
    EXPECT_DEATH(
        {
            dev_->inBatch = true;
            Dx9BufferDestroyAll(dev_);
        },
        "");
}

TEST_F(Dx9BufferTest, BuffersGoBeforeEveryResetAndAtDestroy)
{
    // The Host refuses a Reset while a default-pool buffer lives; the
    // device releases its buffers first, so the change succeeds.
    ASSERT_NE(Dx9BufferAllocate(dev_, false, 12, 100, false), nullptr);
    ASSERT_NE(Dx9BufferAllocate(dev_, true, 2, 100, true), nullptr);
    HostD3dPresentParameters9 pp{64, 48, dev_->desktopMode.format, 0, 0, 0, 1, dev_->window, 1, 1, DX9_DEPTH_D16,
                                 0, 0, 0};
    // Confirms that the Host really refuses while the two buffers live; otherwise the success
    // below would prove nothing.
    EXPECT_NE(dev_->device->Reset(&pp), HOST_D3D_OK);
    // Switched on only after the refused Reset, so that the error list checked at the end covers
    // just the device's own reset and destruction.
    HostGfxTestSetStrict(true);
    DdiApplyChanges record{{sizeof record, DDI_OP_APPLY_CHANGES}, 0x2000};
    EXPECT_EQ(Dx9DdiProcess(dev_->slot, sizeof record, &record), DDI_OK);
    EXPECT_FALSE(dev_->lost);
    EXPECT_EQ(dev_->buffers, nullptr);
    // Made again on the next use, and gone again at destroy with nothing left.
    ASSERT_NE(Dx9BufferAllocate(dev_, false, 12, 100, false), nullptr);
    HandleClose(device_);
    // The handle is already closed here, so the fixture must not find it again at teardown.
    device_ = nullptr;
    EXPECT_TRUE(HostGfxTestStrictErrors().empty());
}

}   // namespace
