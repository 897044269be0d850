// The operating system's clock: the high-resolution counter, calendar parts
// of file times, and the servers' packed day-and-minute times.
//
// A file time counts 100-nanosecond intervals since 1601-01-01 00:00 UTC.
#pragma once

#include <cstdint>

// Calendar parts of a file time (milliseconds dropped).
struct OsTimeParts {
    uint32_t year;
    uint32_t month;       // 1-12
    uint32_t day;         // 1-31
    uint32_t dayOfWeek;   // 0 = Sunday
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};

// The performance-counter value (counts of the Host's performance frequency).
uint64_t OsTimeGetPerfCounter();
// Fills the parts from the file time as UTC. parts must not be null. A file
// time beyond the calendar's range clears the parts and returns false.
bool OsTimeFileTimeToParts(OsTimeParts* parts, uint64_t fileTime);
// The same after converting the file time to local time.
bool OsTimeFileTimeToLocalParts(OsTimeParts* parts, uint64_t fileTime);
// File time of a packed time as the servers send it: low 16 bits = days since
// 1900-01-01, high 16 bits = minute of that day. No range check on either half.
uint64_t OsTimeDayMinuteToFileTime(uint32_t packed);
