// The platform's performance counters (see ExePerf.h).
#include "Core/Platform/Windows/Exe/ExePerf.h"

#include "Core/Basics/Assert.h"
#include "Host/HostMemory.h"

#include <atomic>

namespace {

// Keeps one atomic 32-bit slot per counter id, and the operations reach it through one
// bounds-checked accessor. PerfGet answers two ids from the host's memory status instead of from
// their slots.
std::atomic<uint32_t> s_perfs[PERF_COUNT];

std::atomic<uint32_t>& Counter(uint32_t perf)
{
    CORE_ASSERT_MSG(perf < PERF_COUNT, "perf < arrsize(s_perfs)");
    return s_perfs[perf];
}

uint32_t RoundMiB(uint64_t bytes)
{
    // Adds half a MiB before the shift, so it rounds to nearest: 0x180000 bytes (1.5 MiB) gives 2,
    // 0x17FFFF gives 1.
    return static_cast<uint32_t>((bytes + 0x80000) >> 20);
}

} // namespace

void PerfSet(uint32_t perf, uint32_t value)
{
    Counter(perf).exchange(value);
}

void PerfIncrement(uint32_t perf)
{
    Counter(perf).fetch_add(1);
}

void PerfDecrement(uint32_t perf)
{
    // Unsigned, so a decrement at 0 wraps to 4294967295.
    Counter(perf).fetch_sub(1);
}

void PerfAdd(uint32_t perf, uint32_t value)
{
    Counter(perf).fetch_add(value);
}

void PerfSubtract(uint32_t perf, uint32_t value)
{
    Counter(perf).fetch_sub(value);
}

uint32_t PerfGet(uint32_t perf)
{
    std::atomic<uint32_t>& counter = Counter(perf);
    if (perf == PERF_VIRTUAL_TOTAL_MB || perf == PERF_VIRTUAL_USED_MB) {
        HostMemoryStatus status;
        HostGetMemoryStatus(&status);
        return perf == PERF_VIRTUAL_TOTAL_MB ? RoundMiB(status.totalVirtual)
                                             : RoundMiB(status.totalVirtual - status.availVirtual);
    }
    return counter.load();
}
