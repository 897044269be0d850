// The progress panels' recording fakes: the character client's totals and
// level table, its call-out request and the call-out key.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Engine/Controls/Fr.h"

struct ProgressFakes {
    std::map<uint32_t, uint32_t> totals;   // CharCliGetCharTotal's answers (absent: 0)
    // The level table: the starts of levels 2, 3, ... (level 1 starts at 0);
    // past the last start there is no further level.
    std::vector<uint32_t> levelStarts;
    bool callKey = false;
    std::vector<std::vector<uint32_t>> callOuts;   // CharCliSendRequest27 {kind, agent}
    // The party client: flags 6 and 7, the own party's first player (0:
    // none), the pending request and its cancellations.
    bool flag6 = false, flag7 = false;
    uint32_t firstPlayer = 0;
    bool pending = false;
    uint32_t cancels = 0;
    // Player names (encoded) by number; absent: unknown.
    std::map<uint32_t, std::vector<uint16_t>> names;
    // The mission clock in ms (0: none) and the map kind.
    uint32_t clockMs = 0;
    bool hasClock = false;
    uint32_t mapKind = 0;
    // The score box area's measured size.
    float scoreSize[2] = {200, 50};
};
ProgressFakes& ProgressFake();
void ProgressFakeReset();

// The score box area: a plain frame measuring ProgressFake().scoreSize.
uint32_t ScoreBoxAreaProc(const FrMsgRecord* record, uintptr_t arg, void* out);
