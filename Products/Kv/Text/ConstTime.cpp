// ConstTime: weekday, month and unit names, and the date, time-of-day and
// duration texts.
#include "Products/Kv/Text/ConstTime.h"

#include <cinttypes>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Products/Kv/Text/ConstTables.h"

namespace {

// Strings of the formats.
constexpr uint32_t kDateText = 1630;
constexpr uint32_t kDateTextOther = 61774;
constexpr uint32_t kDateLongText = 1631;
constexpr uint32_t kTimeOfDayText = 1634;
constexpr uint32_t kBeforeNoonText = 1632;
constexpr uint32_t kAfterNoonText = 1633;
constexpr uint32_t kClockText = 31896;
constexpr uint32_t kClockHoursText = 31895;
constexpr uint32_t kHoursMinutesText = 59835;
constexpr uint32_t kHoursUnitText = 1638;
constexpr uint32_t kMinutesUnitText = 1637;
constexpr uint32_t kDurationText = 1635;

// Room for a 32-bit number in two or more digits.
constexpr uint32_t kDigitsChars = 12;

// The local calendar parts of a file time. A time outside the calendar
// (which no server time reaches) reads as the calendar's first day, so that
// every formatter has a month and a weekday to name.
OsTimeParts Split(uint64_t fileTime) {
    OsTimeParts parts;
    if (!OsTimeFileTimeToLocalParts(&parts, fileTime)) {
        LogMsg(LOG_LEVEL_ERROR, "Const: file time %" PRIu64 " is outside the calendar", fileTime);
        // 1 January 1601 was a Monday, which is weekday 1 when Sunday is 0. Month and weekday are
        // both 1, so the fallback stays inside the assertions of ConstGetMonthName and
        // ConstGetWeekdayName.
        parts = OsTimeParts{1601, 1, 1, 1, 0, 0, 0};
    }
    return parts;
}

// Pads to two digits but does not cut a longer number, so out must have room for kDigitsChars
// characters: 5 gives "05", and the largest 32-bit value takes ten digits and the terminator, 11
// of the 12.
void TwoDigits(char16_t* out, uint32_t value) {
    StrPrintfW(out, kDigitsChars, u"%02u", value);
}

}  // namespace

uint32_t ConstGetWeekdayName(uint32_t weekday, uint32_t shortName) {
    ED_ASSERT(weekday < 7);
    return shortName ? kConstWeekdayShort[weekday] : kConstWeekdayLong[weekday];
}

uint32_t ConstGetMonthName(uint32_t month, uint32_t shortName) {
    ED_ASSERT(month >= 1 && month <= 12);
    // Months count from 1 and the tables from 0, so month 12 reads element 11.
    return shortName ? kConstMonthShort[month - 1] : kConstMonthLong[month - 1];
}

EncodedText ConstEncodeMonthName(uint32_t month, uint32_t shortName) {
    return TextEncodeId(ConstGetMonthName(month, shortName));
}

EncodedText ConstFormatDateSplit(uint32_t flag, const OsTimeParts* split) {
    ED_ASSERT(split != nullptr);
    // After the string id come pairs of a slot and its value, closed by a 0 in the slot's place.
    // In these formatters slots 1-4 carry numbers, 7-9 literal characters and 10-12 encoded texts,
    // so a changed slot needs a value of the matching kind.
    return TextEncodeIdArgs(flag ? kDateText : kDateTextOther, 2, split->day, 3, split->month, 4, split->year, 0);
}

EncodedText ConstFormatDate(uint32_t flag, uint64_t fileTime) {
    const OsTimeParts split = Split(fileTime);
    return ConstFormatDateSplit(flag, &split);
}

EncodedText ConstFormatDateLong(uint64_t fileTime) {
    const OsTimeParts split = Split(fileTime);
    const EncodedText weekday = TextEncodeId(ConstGetWeekdayName(split.dayOfWeek, 0));
    const EncodedText month = ConstEncodeMonthName(split.month, 0);
    return TextEncodeIdArgs(kDateLongText, 10, weekday, 2, split.day, 12, month, 4, split.year, 0);
}

EncodedText ConstFormatTimeOfDay(uint64_t fileTime) {
    const OsTimeParts split = Split(fileTime);
    // The remainder alone would show midnight and noon as 0, so 0 becomes 12: hours 0 and 12 both
    // give 12, and hour 15 gives 3.
    const uint32_t hour12 = split.hour % 12 == 0 ? 12 : split.hour % 12;
    char16_t minute[kDigitsChars];
    TwoDigits(minute, split.minute);
    const EncodedText half = TextEncodeId(split.hour < 12 ? kBeforeNoonText : kAfterNoonText);
    return TextEncodeIdArgs(kTimeOfDayText, 1, hour12, 7, static_cast<const char16_t*>(minute), 3, split.hour, 11,
                            half, 0);
}

EncodedText ConstFormatDuration(uint32_t seconds) {
    char16_t minutes[kDigitsChars];
    char16_t rest[kDigitsChars];
    // Whole minutes past the last full hour: for 3725 seconds, 3725 % 3600 is 125 and 125 / 60
    // gives "02"; the seconds below give "05".
    TwoDigits(minutes, seconds % 3600 / 60);
    TwoDigits(rest, seconds % 60);
    const char16_t* const m = minutes;
    const char16_t* const s = rest;
    // 3599 still shows as 59 and 59; 3600 takes the text with hours, as 01, 00 and 00.
    if (seconds < 3600)
        return TextEncodeIdArgs(kClockText, 8, m, 9, s, 0);
    char16_t hours[kDigitsChars];
    // Hours do not wrap at a day: 90000 seconds give 25.
    TwoDigits(hours, seconds / 3600);
    const char16_t* const h = hours;
    return TextEncodeIdArgs(kClockHoursText, 7, h, 8, m, 9, s, 0);
}

EncodedText ConstFormatHoursMinutes(uint32_t seconds) {
    // Both divisions round down and leftover seconds are dropped: 3725 gives 1 hour and 2 minutes,
    // 59 gives 0 and 0.
    return TextEncodeIdArgs(kHoursMinutesText, 1, seconds / 3600, 10, TextEncodeId(kHoursUnitText), 2,
                            seconds % 3600 / 60, 11, TextEncodeId(kMinutesUnitText), 0);
}

EncodedText ConstFormatTime(uint32_t seconds) {
    uint32_t unit = 0;
    uint32_t count = 0;
    TimeSplitDuration(seconds, &unit, &count);
    return ConstFormatTimeSplit(unit, count);
}

EncodedText ConstFormatTimeSplit(uint32_t unit, uint32_t count) {
    ED_ASSERT(unit < CONST_TIME_UNIT_COUNT);
    return TextEncodeIdArgs(kDurationText, 1, count, 10, TextEncodeId(kConstDurationUnits[unit]), 0);
}
