// Date, time-of-day and duration texts, compared as the Python oracle reads
// them, under fixed time zones.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "Host/HostClock.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

using namespace consttest;

namespace {

// The process's time zone for the scope.
class ScopedZone {
public:
    // Changing TZ is not enough by itself: tzset makes the C library read it again, and it must
    // come after m_env has set the variable.
    explicit ScopedZone(const char* zone) : m_env("TZ", zone) { tzset(); }

private:
    // Members are destroyed in reverse order, so m_env restores TZ first and this destructor then
    // has the C library read the restored value. A tzset in ~ScopedZone itself would run before
    // either member is destroyed and read the scope's zone again. Swapping the two members would
    // have the same effect.
    struct ReadZone {
        ~ReadZone() { tzset(); }
    };
    ReadZone m_read;    // destroyed after m_env has put TZ back
    KvScopedEnv m_env;
};

// Takes the time as UTC. The day is the fourth field here, after one left at 0, while in the
// OsTimeParts used below the day is third and the weekday follows it.
uint64_t FileTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
    const HostSystemTime t = {year, month, 0, day, hour, minute, 0, 0};
    uint64_t fileTime = 0;
    EXPECT_TRUE(HostSystemTimeToFileTime(&t, &fileTime));
    return fileTime;
}

// All texts go through one Python run, and the results are matched by position.
void ExpectTexts(const std::vector<std::pair<EncodedText, std::string>>& cases) {
    std::vector<Words> texts;
    for (const auto& c : cases)
        texts.push_back(texttest::Of(c.first));
    const std::vector<std::string> readable = Readable(texts);
    // Guards the indexing below. ASSERT leaves only this helper, so the calling test carries on.
    ASSERT_EQ(readable.size(), cases.size()) << "python3 did not run";
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(readable[i], cases[i].second) << "case " << i;
}

}  // namespace

TEST(ConstTime, Names) {
    texttest::ScopedTextContext context;
    // The ids run without gaps: the second form of the weekdays starts 7 after the first, that of
    // the months 12 after. Month 12 in form 1 is 1606 + 12 + 11 = 1629. Weekdays count from 0 but
    // months from 1, so month 0 must assert too.
    EXPECT_EQ(ConstGetWeekdayName(0, 0), 1592u);
    EXPECT_EQ(ConstGetWeekdayName(6, 0), 1598u);
    EXPECT_EQ(ConstGetWeekdayName(0, 1), 1599u);
    EXPECT_EQ(ConstGetWeekdayName(6, 1), 1605u);
    EXPECT_EQ(ConstGetMonthName(1, 0), 1606u);
    EXPECT_EQ(ConstGetMonthName(12, 0), 1617u);
    EXPECT_EQ(ConstGetMonthName(1, 1), 1618u);
    EXPECT_EQ(ConstGetMonthName(12, 1), 1629u);
    EXPECT_EQ(Readable(ConstEncodeMonthName(12, 1)), "id(1629)");
    KV_EXPECT_ASSERTS("ConstTime\\.cpp", "weekday < 7", ConstGetWeekdayName(7, 0));
    KV_EXPECT_ASSERTS("ConstTime\\.cpp", "month >= 1 && month <= 12", ConstGetMonthName(0, 0));
    KV_EXPECT_ASSERTS("ConstTime\\.cpp", "month >= 1 && month <= 12", ConstGetMonthName(13, 1));
}

TEST(ConstTime, DurationsAndClocks) {
    texttest::ScopedTextContext context;
    // From 3600 seconds the text changes to the one with hours, which are not cut to two digits:
    // 360061 gives 100:01:01. Hours and minutes drop the seconds, so 3725 is 1 and 2. The unit
    // texts are 1636 plus the unit's number, and amounts are rounded down: 7199 seconds is one
    // hour, not two, and 14 days become 2 of the seven-day unit.
    ExpectTexts({
        {ConstFormatDuration(0), R"(id(31896, str8="00", str9="00"))"},
        {ConstFormatDuration(59), R"(id(31896, str8="00", str9="59"))"},
        {ConstFormatDuration(3599), R"(id(31896, str8="59", str9="59"))"},
        {ConstFormatDuration(3600), R"(id(31895, str7="01", str8="00", str9="00"))"},
        {ConstFormatDuration(360000 + 61), R"(id(31895, str7="100", str8="01", str9="01"))"},
        {ConstFormatHoursMinutes(3725), "id(59835, num1=1, text10=id(1638), num2=2, text11=id(1637))"},
        {ConstFormatHoursMinutes(59), "id(59835, num1=0, text10=id(1638), num2=0, text11=id(1637))"},
        // The largest unit that fits, counted whole.
        {ConstFormatTime(59), "id(1635, num1=59, text10=id(1636))"},
        {ConstFormatTime(60), "id(1635, num1=1, text10=id(1637))"},
        {ConstFormatTime(7199), "id(1635, num1=1, text10=id(1638))"},
        {ConstFormatTime(3 * 86400), "id(1635, num1=3, text10=id(1639))"},
        {ConstFormatTime(14 * 86400), "id(1635, num1=2, text10=id(1640))"},
        {ConstFormatTime(40000000), "id(1635, num1=1, text10=id(1642))"},
        {ConstFormatTimeSplit(5, 4), "id(1635, num1=4, text10=id(1641))"},
    });
    KV_EXPECT_ASSERTS("ConstTime\\.cpp", "unit < CONST_TIME_UNIT_COUNT", ConstFormatTimeSplit(7, 1));
}

TEST(ConstTime, DatesAndTimesOfDayInLocalTime) {
    texttest::ScopedTextContext context;
    {
        ScopedZone utc("UTC0");
        const OsTimeParts split = {2007, 6, 15, 5, 10, 30, 0};
        // The hour is given twice: num1 on the 12-hour clock, where 0 and 12 both read 12, and
        // num3 from 0 to 23. 13:07 gives 1 and 13. The last text is 1632 before noon and 1633 from
        // noon on.
        ExpectTexts({
            {ConstFormatTimeOfDay(FileTime(2007, 6, 15, 0, 5)),
             R"(id(1634, num1=12, str7="05", num3=0, text11=id(1632)))"},
            {ConstFormatTimeOfDay(FileTime(2007, 6, 15, 12, 0)),
             R"(id(1634, num1=12, str7="00", num3=12, text11=id(1633)))"},
            {ConstFormatTimeOfDay(FileTime(2007, 6, 15, 11, 59)),
             R"(id(1634, num1=11, str7="59", num3=11, text11=id(1632)))"},
            {ConstFormatTimeOfDay(FileTime(2007, 6, 15, 13, 7)),
             R"(id(1634, num1=1, str7="07", num3=13, text11=id(1633)))"},
            {ConstFormatDateSplit(1, &split), "id(1630, num2=15, num3=6, num4=2007)"},
            {ConstFormatDateSplit(0, &split), "id(61774, num2=15, num3=6, num4=2007)"},
            {ConstFormatDate(1, FileTime(2007, 6, 15, 10, 30)), "id(1630, num2=15, num3=6, num4=2007)"},
            // Friday 15 June 2007: weekday 5, month 6.
            {ConstFormatDateLong(FileTime(2007, 6, 15, 10, 30)),
             "id(1631, text10=id(1597), num2=15, text12=id(1611), num4=2007)"},
        });
    }
    // An hour east of UTC, 23:30 on the last day of 2007 is 00:30 on the
    // first of 2008, a Tuesday.
    ScopedZone east("CET-1");
    // In a TZ string the offset is what is added to local time to reach UTC, so "CET-1" lies east.
    // The weekday text is 1592 + 2 = 1594, and 00:30 reads as 12 with num3=0.
    const uint64_t late = FileTime(2007, 12, 31, 23, 30);
    ExpectTexts({
        {ConstFormatDate(0, late), "id(61774, num2=1, num3=1, num4=2008)"},
        {ConstFormatDateLong(late), "id(1631, text10=id(1594), num2=1, text12=id(1606), num4=2008)"},
        {ConstFormatTimeOfDay(late), R"(id(1634, num1=12, str7="30", num3=0, text11=id(1632)))"},
    });
}
