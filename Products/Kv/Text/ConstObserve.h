// ConstObserve: the observer windows' texts.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_OBSERVE_TEXT_COUNT = 10;

// String id 0-9.
uint32_t ConstGetObserveText(uint32_t index);
// The string id of observer mode 1-24 or 100-102; 99835 for any other.
uint32_t ConstGetObserveModeText(uint32_t mode);
