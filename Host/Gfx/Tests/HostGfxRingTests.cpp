// The streaming ring against a GPU model that runs behind the CPU: a part
// is never handed out again while a command that read it is still
// pending, and the fences the rings place are one a frame unless a ring
// comes round within a frame.
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace hostgfx_ring_tests {

// Commands are numbered as issued; a fence stands after the commands issued
// before it and has signalled once the GPU has completed that many. The GPU
// completes commands only when the test runs it, or when the CPU blocks on
// a fence (then up to that fence).
struct LaggingGpu {
    uint64_t issued = 0, completed = 0;
    uint64_t blocks = 0;         // blocking waits
    int64_t fencesAlive = 0;
    HostGfxFenceOps ops {};

    LaggingGpu()
    {
        ops.place = [](void* c) -> void* {
            auto* g = static_cast<LaggingGpu*>(c);
            g->fencesAlive++;
            return new uint64_t(g->issued);
        };
        ops.signalled = [](void* c, void* fence, bool block) {
            auto* g = static_cast<LaggingGpu*>(c);
            const uint64_t at = *static_cast<uint64_t*>(fence);
            if (block && at > g->completed) {
                g->blocks++;
                g->completed = at;
            }
            return at <= g->completed;
        };
        ops.drop = [](void* c, void* fence) {
            static_cast<LaggingGpu*>(c)->fencesAlive--;
            delete static_cast<uint64_t*>(fence);
        };
        ops.finish = [](void* c) {
            auto* g = static_cast<LaggingGpu*>(c);
            g->completed = g->issued;
        };
        ops.context = this;
    }
};

struct RingCase {
    const char* name;
    uint32_t parts;
    uint32_t rangesPerFrame;   // each a draw reading it
    uint32_t rangeParts;       // ranges that fill one part
    bool turn;                 // whole parts by HostGfxRingTurn, else ranges by HostGfxRingAlloc
    uint32_t lagFrames;        // the GPU completes a frame this many presents later
    uint32_t frames;           // 0: no present at all (one long frame of 64 ranges)
    bool fencesOnlyAtPresent;  // no fence but the frame's
    bool noWait;               // the CPU never blocks
};

void PrintTo(const RingCase& c, std::ostream* os)
{
    *os << c.name;
}

class RingTest : public testing::TestWithParam<RingCase> {};

// Each range handed out is checked against every pending command: none
// may read the part the range lies in.
TEST_P(RingTest, NoPartIsWrittenWhileACommandStillReadsIt)
{
    const RingCase& c = GetParam();
    LaggingGpu gpu;
    HostGfxFences fences;
    HostGfxFencesInit(&fences, &gpu.ops);
    constexpr uint32_t kPartSize = 4096;
    std::vector<uint8_t> memory(size_t(c.parts) * kPartSize);
    HostGfxRing ring;
    HostGfxRingInit(&ring, &fences, memory.data(), uint32_t(memory.size()), 16, c.parts);
    ASSERT_EQ(ring.parts, c.parts);
    const uint32_t rangeBytes = kPartSize / c.rangeParts;

    struct Range {
        uint32_t at, end;
    };
    std::vector<Range> reads;                 // what command n + 1 reads
    std::vector<uint64_t> frameEnds;          // commands issued at each present
    const uint64_t waitsBefore = HostGfxCounters().waits;
    const uint32_t frames = c.frames == 0 ? 1 : c.frames;
    const uint32_t perFrame = c.frames == 0 ? 64 : c.rangesPerFrame;
    uint32_t early = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t r = 0; r < perFrame; ++r) {
            const uint32_t at = c.turn ? HostGfxRingTurn(&ring) : HostGfxRingAlloc(&ring, rangeBytes);
            ASSERT_LE(at + rangeBytes, memory.size());
            for (uint64_t n = gpu.completed; n < gpu.issued; ++n)
                if (at < reads[n].end && reads[n].at < at + rangeBytes && ++early <= 3)
                    ADD_FAILURE() << "frame " << f << ", range " << r << ": bytes " << at << " written while command "
                                  << n + 1 << " still reads them";
            reads.push_back({at, at + rangeBytes});
            gpu.issued++;
        }
        if (c.frames == 0)
            break;
        HostGfxFencesEndFrame(&fences);
        frameEnds.push_back(gpu.issued);
        if (f >= c.lagFrames)
            gpu.completed = std::max(gpu.completed, frameEnds[f - c.lagFrames]);
    }
    EXPECT_EQ(early, 0u);
    if (c.fencesOnlyAtPresent)
        EXPECT_EQ(fences.placed, frames) << "a ring turn placed a fence within a frame";
    else
        EXPECT_GT(fences.placed, uint64_t(c.frames));
    EXPECT_EQ(gpu.blocks == 0, c.noWait) << gpu.blocks << " blocking waits";
    // Every blocking wait is counted.
    EXPECT_EQ(HostGfxCounters().waits - waitsBefore, gpu.blocks);
    HostGfxFencesDestroy(&fences);
    EXPECT_EQ(gpu.fencesAlive, 0);
}

// clang-format off
const RingCase kRingCases[] = {
    // name                    parts ranges rangeParts turn  lag frames onlyPresent noWait
    {"BlockOncePerFrame",         4,    1,      1,     true,  2,   40,   true,       true},
    {"GpuBehindTheWholeRing",     4,    1,      1,     true,  6,   40,   true,       false},
    {"SixteenPartsFourAFrame",   16,    4,      1,     true,  2,   40,   true,       true},
    {"RangesHalfARingAFrame",     4,    8,      4,     false, 0,   40,   true,       true},
    {"RangesBehindByAFrame",      4,    8,      4,     false, 1,   40,   true,       false},
    {"ComesRoundWithinAFrame",    4,   10,      2,     false, 1,   40,   false,      false},
    {"TurnsManyTimesAFrame",      4,    9,      1,     true,  0,   20,   false,      false},
    {"NoPresentAtAll",            4,    0,      8,     false, 0,    0,   false,      false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, RingTest, testing::ValuesIn(kRingCases),
                         [](const testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

// The fences in order: waiting for a serial retires the ones before it,
// waiting for the open serial closes it first, and a full list of
// unsignalled fences waits for its oldest before it takes one more.
TEST(FencesTest, SerialsSignalInOrderAndTheListStaysBounded)
{
    LaggingGpu gpu;
    HostGfxFences fences;
    HostGfxFencesInit(&fences, &gpu.ops);
    gpu.issued = 10;
    EXPECT_EQ(HostGfxFencesClose(&fences), 1u);
    gpu.issued = 20;
    EXPECT_EQ(HostGfxFencesClose(&fences), 2u);
    EXPECT_EQ(fences.done, 0u);
    gpu.completed = 10;
    HostGfxFencesWait(&fences, 1);
    EXPECT_EQ(fences.done, 1u);
    EXPECT_EQ(gpu.blocks, 0u);
    // The open serial (3): closed after command 25, then waited for (one
    // wait covers serial 2 as well).
    gpu.issued = 25;
    HostGfxFencesWait(&fences, 3);
    EXPECT_EQ(fences.done, 3u);
    EXPECT_EQ(fences.serial, 4u);
    EXPECT_EQ(gpu.completed, 25u);
    EXPECT_EQ(gpu.blocks, 1u);
    // A GPU that never catches up: the list holds HOST_GFX_FENCES_IN_FLIGHT.
    for (uint32_t i = 0; i < 3 * HOST_GFX_FENCES_IN_FLIGHT; ++i) {
        gpu.issued++;
        HostGfxFencesEndFrame(&fences);
        EXPECT_LE(fences.count, HOST_GFX_FENCES_IN_FLIGHT);
        EXPECT_EQ(fences.done + fences.count + 1, fences.serial);
    }
    EXPECT_EQ(gpu.blocks, 1u + 2 * HOST_GFX_FENCES_IN_FLIGHT);
    EXPECT_EQ(gpu.fencesAlive, int64_t(fences.count));
    HostGfxFencesDestroy(&fences);
    EXPECT_EQ(gpu.fencesAlive, 0);
}

// A fence that cannot be placed: everything issued is waited for, and the
// serial counts as signalled.
TEST(FencesTest, AFenceThatCannotBePlacedWaitsForEverything)
{
    LaggingGpu gpu;
    HostGfxFenceOps failing = gpu.ops;
    failing.place = [](void*) -> void* { return nullptr; };
    HostGfxFences fences;
    HostGfxFencesInit(&fences, &failing);
    gpu.issued = 7;
    HostGfxFencesWait(&fences, 1);
    EXPECT_EQ(fences.done, 1u);
    EXPECT_EQ(gpu.completed, 7u);
    HostGfxFencesDestroy(&fences);
}

} // namespace hostgfx_ring_tests
