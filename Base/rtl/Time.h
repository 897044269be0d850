// Time: the millisecond clock and the wall clock as the client's code reads
// them. While the event scheduler runs, code inside an event context reads
// the context's own clock (slot 1 of its property context): started by the
// context's time-sync event and advanced by each tick event, so all work of
// one step sees one time and a recorded session replays with its recorded
// times. Elsewhere the executive's clocks are read.
//
// Millisecond times wrap after about 49.7 days: compare them only by signed
// difference. A file time counts 100 ns units since 1601-01-01 UTC; the
// game's epoch is 2001-01-01 00:00:00 UTC.
#pragma once

#include <cstdint>

// A context clock (slot 1 of a property context); zero until started.
struct TimeClock {
    uint64_t fileTime;   // 0 = not started
    uint32_t ms;
    uint32_t reserved;
};
static_assert(sizeof(TimeClock) == 16);

// Time modes (process-wide), set by the event system.
enum : uint32_t {
    TIME_MODE_NONE = 0,      // no event context has existed yet
    TIME_MODE_EVENTS = 1,    // the scheduler runs: contexts read their own clocks
    TIME_MODE_STOPPED = 2,   // the last context has ended
};

// Duration units of TimeSplitDuration.
enum : uint32_t {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS = 2,
    TIME_UNIT_DAYS = 3,
    TIME_UNIT_WEEKS = 4,
    TIME_UNIT_MONTHS = 5,
    TIME_UNIT_YEARS = 6,
};

// File time of the game's epoch, and its offset in seconds and minutes.
constexpr uint64_t TIME_EPOCH_FILE_TIME = 126227808000000000ull;
constexpr uint64_t TIME_EPOCH_SECONDS = 12622780800ull;
constexpr uint32_t TIME_EPOCH_MINUTES = 210379680u;

// Sets the time mode (the event system: 1 when its first context is
// created, 2 when its last one ends).
void TimeSetMode(uint32_t mode);
uint32_t TimeGetMode();

// Milliseconds: in mode 1 the current context's clock when it has one
// (which must have been started), else the executive's clock.
uint32_t TimeGetMs();
// The executive's millisecond clock, never a context clock.
uint32_t TimeGetMsRaw();
// The file time, chosen as TimeGetMs chooses its clock.
uint64_t TimeGetFileTime();
// Whole minutes since the game's epoch (TimeGetFileTime).
uint32_t TimeGetMinutes();
// Whole seconds since the game's epoch (TimeGetFileTime).
uint32_t TimeGetSeconds();
// The file time of seconds since the game's epoch.
uint64_t TimeFromSeconds(uint32_t seconds);

// Starts the current context's clock (its time-sync event). The context
// must have a clock that is not started yet; fileTime must not be 0.
void TimeSetRecorded(uint32_t ms, uint64_t fileTime);
// Advances the current context's started clock by d ms (a tick event).
void TimeAdvanceRecorded(uint32_t d);

// The largest unit (TIME_UNIT_*) that a duration of seconds reaches and the
// whole count of it. unit and count must not be null.
void TimeSplitDuration(uint32_t seconds, uint32_t* unit, uint32_t* count);
