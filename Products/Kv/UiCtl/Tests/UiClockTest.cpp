// The float clock: whole-second changes as a count-down and a count-up run,
// the nearest second, and its "mm:ss" text.
#include <gtest/gtest.h>

#include "Products/Kv/UiCtl/UiClock.h"

namespace {

TEST(UiClock, ReportsOnlyWholeSecondChanges)
{
    UiClock clock;
    UiClockSet(&clock, 10);
    EXPECT_EQ(UiClockSeconds(&clock), 10u);
    // A count-down in steps of 0.1 s: the value changes at the half seconds.
    std::vector<uint32_t> reported;
    for (int i = 0; i < 30; ++i) {
        if (UiClockAdvance(&clock, -0.1f)) reported.push_back(UiClockSeconds(&clock));
    }
    EXPECT_EQ(reported, (std::vector<uint32_t> {9, 8, 7}));
    EXPECT_FALSE(UiClockAdvance(&clock, 0.2f));
    UiClockSet(&clock, 1);
    EXPECT_TRUE(UiClockAdvance(&clock, -5));
    EXPECT_EQ(UiClockSeconds(&clock), 0u) << "a clock run below 0 reads 0";
    EXPECT_FALSE(UiClockAdvance(&clock, -1));
}

TEST(UiClock, TextIsMinutesAndSecondsOfTwoDigits)
{
    struct Case {
        uint32_t seconds;
        const char16_t *minutes, *secs;
    };
    for (const Case& c : {Case {75, u"01", u"15"}, Case {0, u"00", u"00"}, Case {3599, u"59", u"59"},
                          Case {6000, u"100", u"00"}}) {
        SCOPED_TRACE(c.seconds);
        UiClock clock;
        UiClockSet(&clock, c.seconds);
        const EncodedText text = UiClockText(&clock);
        const EncodedText want = TextEncodeIdArgs(1130, 7, c.minutes, 8, c.secs, 0);
        ASSERT_EQ(TextLength(text), TextLength(want));
        EXPECT_TRUE(std::equal(text, text + TextLength(text), want));
    }
}

} // namespace
