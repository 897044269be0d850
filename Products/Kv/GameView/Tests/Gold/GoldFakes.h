// The recording fakes of the gold and item tests (GoldFakes.cpp): the item
// client's gold totals and the frame cursor calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"

struct GoldFakes {
    uint32_t carried = 0;
    uint32_t stored = 0;
    // Cursor calls: {frame, "image <file id> <x> <y>" | "name <file id>" | "clear"}.
    std::vector<std::pair<HFrame, std::string>> cursor;
};
GoldFakes& GoldFake();
void GoldFakeReset();
