// The skill progress control's recording fake for the warm-up display's and
// the skill monitor's tests: the messages each bar received, and the skill
// a bar answers to message 67.
#pragma once

#include <cstdint>
#include <vector>

struct SkProgressMsg {
    int32_t bar;        // the bar's child id
    uint32_t message;
    double value;       // the argument (the float for message 69)
};
std::vector<SkProgressMsg>& SkProgressMsgs();
