// The executive's clocks.
//
// The millisecond clock's offset is written once, by the first reader (a
// compare-and-swap settles a race between two first readers); it is never
// 0, so 0 means "not fixed yet".
#include "Base/platform/ExeTime.h"

#include "Base/rtl/Ed.h"
#include "Host/HostClock.h"

#include <atomic>

namespace {

std::atomic<uint32_t> gOffset {0};

// The high-resolution reading follows the counter while it stays this close
// to the tick clock.
constexpr int32_t kMaxDriftMs = 100;
constexpr uint32_t kRebaseMs = 1000;

uint32_t FixOffset(uint32_t tick)
{
    uint32_t expected = 0;
    const uint32_t offset = ExeTimeOffsetFor(tick);
    if (gOffset.compare_exchange_strong(expected, offset, std::memory_order_relaxed))
        return offset;
    return expected;
}

} // namespace

uint32_t ExeTimeOffsetFor(uint32_t firstTick)
{
    // Bits 16-30 set, bit 31 from bit 7 of the tick (inverted), the low 16
    // bits from the tick: a value in the last 65,536 ms below 2^31 or 2^32.
    const uint32_t target = ((firstTick << 24) ^ 0xFFFF0000u) | (firstTick & 0xFFFFu) | 0x7FFF0000u;
    return (target - firstTick) | 1u;
}

uint32_t ExeTimeGetMs()
{
    const uint32_t tick = HostGetTickCount();
    uint32_t offset = gOffset.load(std::memory_order_relaxed);
    if (offset == 0)
        offset = FixOffset(tick);
    return tick + offset;
}

uint64_t ExeTimeGetFileTime()
{
    return HostGetSystemTimeAsFileTime();
}

void ExeHiResInit(ExeHiResClock* clock)
{
    ED_ASSERT(clock != nullptr);
    clock->frequency = HostQueryPerformanceFrequency();
    ED_ASSERT(clock->frequency != 0);
    clock->baseCounter = HostQueryPerformanceCounter();
    clock->baseTime = ExeTimeGetMs();
    clock->last = clock->baseTime;
}

uint32_t ExeHiResGetMs(ExeHiResClock* clock)
{
    const uint64_t counter = HostQueryPerformanceCounter();
    const uint32_t now = ExeTimeGetMs();
    const uint64_t elapsed = (counter - clock->baseCounter) * 1000u / clock->frequency;
    const uint32_t f = static_cast<uint32_t>(elapsed);
    const uint32_t following = clock->baseTime + f;
    const int32_t drift = static_cast<int32_t>(following - now);
    if (elapsed <= 0xFFFFFFFFu && drift >= -kMaxDriftMs && drift <= kMaxDriftMs) {
        clock->last = following;
        if (f > kRebaseMs && static_cast<int32_t>(now - clock->baseTime) > static_cast<int32_t>(kRebaseMs)) {
            clock->baseCounter += clock->frequency;
            clock->baseTime += kRebaseMs;
        }
        return clock->last;
    }
    // Re-synchronise with the tick clock, but never go back behind the last
    // result.
    const uint32_t result = clock->last - now < 0x7FFFFFFFu ? clock->last : now;
    clock->baseCounter = counter;
    clock->baseTime = result;
    clock->last = result;
    return result;
}
