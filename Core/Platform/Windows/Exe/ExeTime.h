// Clock functions of the library.
//
// Durations and time-outs use the 32-bit millisecond clock, compared by
// signed difference so that its wrap-around is harmless.
#pragma once

#include <cstdint>

// File times of 2001-01-01 00:00:00 UTC (100 ns units since 1601-01-01).
constexpr uint64_t CORE_TIME_FILETIME_2001 = 126227808000000000ull;

// The current system time as a file time (100 ns units since 1601-01-01 UTC).
uint64_t CoreTimeGetFileTime();
// Whole seconds since 2001-01-01 00:00:00 UTC of a file time, as an unsigned
// 64-bit value.
uint64_t CoreTimeFileTimeToSeconds(uint64_t fileTime);
// The millisecond clock (wraps after about 49.7 days).
uint32_t CoreTimeGetMs();
// Signed difference a - b of two millisecond clock values.
inline int32_t CoreTimeDiff(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b);
}
