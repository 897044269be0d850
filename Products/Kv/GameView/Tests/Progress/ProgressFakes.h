// The progress panels' recording fakes: the character client's totals and
// level table, its call-out request and the call-out key.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct ProgressFakes {
    std::map<uint32_t, uint32_t> totals;   // CharCliGetCharTotal's answers (absent: 0)
    // The level table: the starts of levels 2, 3, ... (level 1 starts at 0);
    // past the last start there is no further level.
    std::vector<uint32_t> levelStarts;
    bool callKey = false;
    std::vector<std::vector<uint32_t>> callOuts;   // CharCliSendRequest27 {kind, agent}
};
ProgressFakes& ProgressFake();
void ProgressFakeReset();
