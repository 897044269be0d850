// GmAgentStatusDot: the row of up to five 16-unit icons beside an agent's
// name (a marker dot of three kinds and four icons driven by the character's
// status flags), and the upkeep tip of a maintained effect (the skill's
// name, who maintains it and a fixed hint line). Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Archive pictures.
enum : uint32_t {
    GMSTATUSDOT_ART_ICONS = 143004,    // four 16 x 16 cells on 32 x 32
    GMSTATUSDOT_ART_MARKER = 164481,   // three 16 x 16 cells on 32 x 32
};

// Control message of the icons: arg the agent id.
constexpr uint32_t GMSTATUSDOT_MSG_AGENT = 64;

// The status flags the icons show, children 1-4 in order, and the changed
// bits a status broadcast must carry to be applied.
constexpr uint32_t kGmStatusDotFlags[4] = {0x80, 0x02, 0x800, 0x8000};
constexpr uint32_t GMSTATUSDOT_CHANGED_MASK = 0x8882;

// The upkeep tip's parameter (the effect monitor's record).
struct GmUpkeepInfoArg {
    uint32_t reserved;
    uint32_t skill;
    uint32_t caster;
};

uint32_t GmAgentStatusDotProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmUpkeepInfoProc(const FrMsgRecord* record, uintptr_t arg, void* out);
