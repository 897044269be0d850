// UiClock: see the header.
#include "Products/Kv/UiCtl/UiClock.h"

#include <cmath>
#include <cstdio>

#include "Base/rtl/Ed.h"

namespace {

// A number of at most 99999 as at least two digits.
void TwoDigits(uint32_t value, char16_t* out)
{
    char narrow[8];
    // The modulo keeps the number to five digits, which with the terminator fit the 8 characters
    // here and in the caller's arrays: 7 gives "07", 123 gives "123".
    std::snprintf(narrow, sizeof narrow, "%02u", value % 100000);
    uint32_t i = 0;
    for (; narrow[i] != 0; ++i) out[i] = char16_t(narrow[i]);
    out[i] = 0;
}

} // namespace

void UiClockSet(UiClock* clock, uint32_t seconds)
{
    ED_ASSERT(clock != nullptr);
    clock->seconds = float(seconds);
}

bool UiClockAdvance(UiClock* clock, float step)
{
    ED_ASSERT(clock != nullptr);
    const uint32_t before = UiClockSeconds(clock);
    clock->seconds += step;
    // Compares rounded values: 10.6 to 10.4 reads 11 then 10 and reports a change, 10.4 to 10.3
    // does not.
    return UiClockSeconds(clock) != before;
}

uint32_t UiClockSeconds(const UiClock* clock)
{
    ED_ASSERT(clock != nullptr);
    // Halves round up, so 59.5 reads as 60; the test keeps a negative value out of the unsigned
    // cast.
    return clock->seconds <= 0 ? 0 : uint32_t(std::lround(clock->seconds));
}

EncodedText UiClockText(const UiClock* clock)
{
    const uint32_t total = UiClockSeconds(clock);
    char16_t minutes[8], seconds[8];
    // 125 seconds give "02" and "05"; 3600 give "60" and "00".
    TwoDigits(total / 60, minutes);
    TwoDigits(total % 60, seconds);
    return TextEncodeIdArgs(UI_CLOCK_TEXT_ID, 7, static_cast<const char16_t*>(minutes), 8,
                            static_cast<const char16_t*>(seconds), 0);
}
