// GmTipSkill: the tip of a skill: its name, a row of stat controls (costs and
// times) and its description worded for an attribute rank. Windows set it on
// their skill frames with FrSetTip(frame, style, GmTipSkillProc, &record,
// sizeof record); the tip rebuilds only its description, when the concise
// preference (50) changes and, in mode 0, when the agent's attribute or the
// skill's title changes. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Modes of the description.
enum : int32_t {
    GMTIP_SKILL_AGENT_RANK = 0,   // at the rank the agent has now
    GMTIP_SKILL_NO_RANK = 1,      // value ranges
    GMTIP_SKILL_GIVEN_RANK = 2,   // at the given rank
};
// Hint bits: a key hint line (at most one of the two).
enum : uint32_t {
    GMTIP_SKILL_HINT_USE = 1,     // string 54515
    GMTIP_SKILL_HINT_OTHER = 2,   // string 56680
};

// The tip's parameter record (five words, copied by the framework).
struct GmTipSkillParam {
    uint32_t skill;   // 1 or more (0 is a programming error)
    uint32_t hints;
    int32_t mode;
    uint32_t agent;   // mode 0
    uint32_t rank;    // mode 2
};
static_assert(sizeof(GmTipSkillParam) == 20);

// Child ids: the stat controls carry their stat number (1, 3, 4, 5, 6, 7, 9).
enum : int32_t {
    GMTIP_SKILL_CHILD_DESC = 11,
    GMTIP_SKILL_CHILD_NAME = 12,
};

uint32_t GmTipSkillProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The stats (1-9) a skill shows, in the order they stand from the right;
// returns how many (at most 7).
uint32_t GmTipSkillStats(uint32_t skill, uint32_t* stats);
// The same for a skill record as it stands.
struct ConstSkillRecord;
uint32_t GmTipSkillStatsOf(const ConstSkillRecord* record, uint32_t* stats);
