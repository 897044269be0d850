// UiClock: a clock of seconds kept as a float, for the count-downs and
// elapsed times the windows show: set to a whole number, advanced by each
// UI step's time, read to the nearest whole second and shown as "mm:ss".
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

// The text of a clock: string 1130 with the minutes (literal 7) and the
// seconds (literal 8).
constexpr uint32_t UI_CLOCK_TEXT_ID = 1130;

struct UiClock {
    float seconds;
};

void UiClockSet(UiClock* clock, uint32_t seconds);
// Adds step (negative for a count-down); true when the whole-second value
// (UiClockSeconds) changed.
bool UiClockAdvance(UiClock* clock, float step);
// The nearest whole second (0 for a clock run below 0).
uint32_t UiClockSeconds(const UiClock* clock);
// String 1130 with the minutes and seconds as two-digit literal parameters
// 7 and 8 ("%02i").
EncodedText UiClockText(const UiClock* clock);
