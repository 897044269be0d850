// Time: context clocks and the executive's clocks.
//
// Slot 1 of every property context created with its slot constructors holds
// a TimeClock; the constructor is registered by a static initialiser. The
// default context and contexts created bare have none and read the
// executive's clocks.
#include "Base/rtl/Time.h"

#include "Base/platform/ExeTime.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"

#include <atomic>

namespace {

constexpr uint32_t kClockSlot = 1;
constexpr uint64_t kFileTimePerMs = 10000;
constexpr uint64_t kFileTimePerSecond = 10000000;
constexpr uint64_t kFileTimePerMinute = 600000000;

std::atomic<uint32_t> gMode {TIME_MODE_NONE};

void* ClockCtor()
{
    return MEM_ALLOC(sizeof(TimeClock), MEM_FLAG_ZERO);
}

void ClockDtor(void* state)
{
    MemFree(state);
}

const bool gRegistered = (PropRegisterCtor(kClockSlot, ClockCtor), PropRegisterDtor(kClockSlot, ClockDtor), true);

// The clock that TimeGetMs reads: the current context's in mode 1, else null.
TimeClock* ActiveClock()
{
    if (gMode.load(std::memory_order_relaxed) != TIME_MODE_EVENTS)
        return nullptr;
    return static_cast<TimeClock*>(PropGetSlot(kClockSlot));
}

TimeClock* CurrentClock()
{
    auto* clock = static_cast<TimeClock*>(PropGetSlot(kClockSlot));
    ED_ASSERT(clock != nullptr);
    return clock;
}

} // namespace

void TimeSetMode(uint32_t mode)
{
    gMode.store(mode, std::memory_order_relaxed);
}

uint32_t TimeGetMode()
{
    return gMode.load(std::memory_order_relaxed);
}

uint32_t TimeGetMs()
{
    const TimeClock* clock = ActiveClock();
    if (clock == nullptr)
        return ExeTimeGetMs();
    ED_ASSERT(clock->fileTime != 0);
    return clock->ms;
}

uint32_t TimeGetMsRaw()
{
    return ExeTimeGetMs();
}

uint64_t TimeGetFileTime()
{
    const TimeClock* clock = ActiveClock();
    if (clock == nullptr)
        return ExeTimeGetFileTime();
    ED_ASSERT(clock->fileTime != 0);
    return clock->fileTime;
}

uint32_t TimeGetMinutes()
{
    return static_cast<uint32_t>(TimeGetFileTime() / kFileTimePerMinute - TIME_EPOCH_MINUTES);
}

uint32_t TimeGetSeconds()
{
    return static_cast<uint32_t>((TimeGetFileTime() - TIME_EPOCH_FILE_TIME) / kFileTimePerSecond);
}

uint64_t TimeFromSeconds(uint32_t seconds)
{
    return (uint64_t(seconds) + TIME_EPOCH_SECONDS) * kFileTimePerSecond;
}

void TimeSetRecorded(uint32_t ms, uint64_t fileTime)
{
    TimeClock* clock = CurrentClock();
    ED_ASSERT(fileTime != 0);
    ED_ASSERT(clock->fileTime == 0);
    clock->fileTime = fileTime;
    clock->ms = ms;
}

void TimeAdvanceRecorded(uint32_t d)
{
    TimeClock* clock = CurrentClock();
    ED_ASSERT(clock->fileTime != 0);
    clock->ms += d;
    clock->fileTime += uint64_t(d) * kFileTimePerMs;
}

void TimeSplitDuration(uint32_t seconds, uint32_t* unit, uint32_t* count)
{
    ED_ASSERT(unit != nullptr);
    ED_ASSERT(count != nullptr);
    struct Step {
        uint32_t above;   // the unit applies when seconds > above
        uint32_t length;  // seconds per unit
        uint32_t unit;
    };
    static constexpr Step kSteps[] = {
        {31556925, 31556926, TIME_UNIT_YEARS}, {2629743, 2629744, TIME_UNIT_MONTHS},
        {604799, 604800, TIME_UNIT_WEEKS},     {86399, 86400, TIME_UNIT_DAYS},
        {3599, 3600, TIME_UNIT_HOURS},         {59, 60, TIME_UNIT_MINUTES},
    };
    for (const Step& step : kSteps) {
        if (seconds > step.above) {
            *unit = step.unit;
            *count = seconds / step.length;
            return;
        }
    }
    *unit = TIME_UNIT_SECONDS;
    *count = seconds;
}
