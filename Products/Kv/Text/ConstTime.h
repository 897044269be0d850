// ConstTime: the names of weekdays, months and duration units, and encoded
// texts of dates, times of day and durations.
//
// Dates and times of day are shown in local time: a file time (100 ns since
// 1601, UTC) is split with OsTimeFileTimeToLocalParts first. Every result is
// an encoded text in the calling thread's text buffers (valid until its next
// TextBufferRecycleAll).
#pragma once

#include <cstdint>

#include "Base/platform/OsTime.h"
#include "Products/Kv/Text/TextApi.h"

// Duration units: seconds, minutes, hours, days, weeks, months, years
// (TIME_UNIT_*, TimeSplitDuration).
constexpr uint32_t CONST_TIME_UNIT_COUNT = 7;

// The string id of weekday 0-6 (0 Sunday) or month 1-12, long or short
// (shortName non-zero); other values are assertions (a value from outside
// the process is checked first).
uint32_t ConstGetWeekdayName(uint32_t weekday, uint32_t shortName);
uint32_t ConstGetMonthName(uint32_t month, uint32_t shortName);
// The month's name as an encoded text.
EncodedText ConstEncodeMonthName(uint32_t month, uint32_t shortName);

// A date: string 1630 when flag is non-zero, else 61774, with number 2 the
// day, 3 the month and 4 the year.
EncodedText ConstFormatDateSplit(uint32_t flag, const OsTimeParts* split);
EncodedText ConstFormatDate(uint32_t flag, uint64_t fileTime);
// A long date: string 1631 with text 10 the weekday's long name, number 2
// the day, text 12 the month's long name and number 4 the year.
EncodedText ConstFormatDateLong(uint64_t fileTime);
// A time of day: string 1634 with number 1 the hour on the 12-hour clock
// (1-12), literal 7 the minute in two digits, number 3 the hour (0-23) and
// text 11 string 1632 before noon, 1633 from noon.
EncodedText ConstFormatTimeOfDay(uint64_t fileTime);
// A clock of seconds: under an hour string 31896 with literals 8 and 9 the
// minutes and seconds in two digits, otherwise string 31895 with literal 7
// the hours (at least two digits) before them.
EncodedText ConstFormatDuration(uint32_t seconds);
// Hours and minutes: string 59835 with number 1 the hours, text 10 string
// 1638, number 2 the minutes and text 11 string 1637.
EncodedText ConstFormatHoursMinutes(uint32_t seconds);
// A duration as a count of its largest unit (TimeSplitDuration): string 1635
// with number 1 the count and text 10 the unit's name.
EncodedText ConstFormatTime(uint32_t seconds);
// The same for an already split duration; a unit above 6 is an assertion.
EncodedText ConstFormatTimeSplit(uint32_t unit, uint32_t count);
