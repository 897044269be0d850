// ConstSkill: the skill records, the skill step table and the skill index
// arrays, with the two rules computed from them: a value scaled by attribute
// rank and the skill bar's conflict rule.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_SKILL_COUNT = 3405;
// The skill id that means no skill (never passed to ConstGetSkill).
constexpr uint32_t CONST_SKILL_NONE = 3405;
constexpr uint32_t CONST_SKILL_VALUE_COUNT = 19;
// Slots of a skill bar.
constexpr uint32_t CONST_SKILL_BAR_SLOTS = 8;

// Skill flags (word 4). The bits not named here are read by their modules.
enum : uint32_t {
    CONST_SKILL_FLAG_COST = 0x1,            // read with the cost byte by the cost display
    CONST_SKILL_FLAG_ELITE = 0x4,           // elite: at most one on a bar
    CONST_SKILL_FLAG_REPEAT = 0x10,         // may stand on a bar more than once
    CONST_SKILL_FLAG_REQUIRE_A = 0x10000,   // requirement text 2481 in item descriptions
    CONST_SKILL_FLAG_REQUIRE_B = 0x20000,   // requirement text 2482 in item descriptions
    CONST_SKILL_FLAG_LIMITED = 0x80000,     // limited group: at most three on a bar
    CONST_SKILL_FLAG_USE_LINKED = 0x400000, // templates and displays use the linked skill instead
};

// A skill record (160 bytes, little-endian). The content values (value1,
// values5, values20, value55) are read by the modules that know them.
struct ConstSkillRecord {
    uint32_t id;            // word 0: the index
    uint32_t value1;
    uint32_t chapter;       // 0: every player; n: players whose chapter access set has bit n
    uint32_t type;          // 0-29 (ConstSkillTypeInSet)
    uint32_t flags;         // CONST_SKILL_FLAG_*
    uint32_t values5[4];    // words 5-8: further bit sets
    uint32_t value9;        // read with iconValue for skills of type 14
    uint8_t profession;     // byte 40: 0 none, 1-10
    uint8_t attribute;      // byte 41: 0-45, 46 none
    uint8_t title;          // byte 42: the title track 0-47, 48 none; titles 5 and 6 exclude each other
    uint8_t reserved43;     // byte 43: 0
    uint32_t linked;        // word 11: linked skill, CONST_SKILL_NONE for none
    uint8_t iconValue;      // byte 48: read by the skill icon and the texts of type-14 skills
    uint8_t checkValue;     // byte 49: handed to the character state's checks
    uint8_t stateValue;     // byte 50: read by the character state
    uint8_t templateFlag;   // byte 51: 1 for a skill a template may hold; 0, 2 or 3 otherwise
    uint8_t cost;           // byte 52: a cost shown as a plain number
    uint8_t costStep;       // byte 53: a cost shown as ConstGetSkillValue(costStep)
    uint8_t costText;       // byte 54: a cost shown as a number inside string 858
    uint8_t value55;        // byte 55
    uint32_t costScaled;    // word 14: a cost shown as round(value x 0.04)
    float time1;            // word 15: first time value (seconds)
    float time2;            // word 16: second time value
    uint32_t scale3[2];     // words 17, 18: third rank-scaled pair (rank 0, rank 15)
    uint32_t value19;       // shown as a plain number
    uint32_t values20[3];   // words 20-22 (word 22 is 0-7)
    uint32_t scale1[2];     // words 23, 24: first rank-scaled pair
    uint32_t scale2[2];     // words 25, 26: second rank-scaled pair
    float distance[2];      // words 27, 28: two distances (0 none)
    uint32_t effects[6];    // words 29-34: effect ids, 2077 none
    uint32_t icon;          // word 35: icon file id
    uint32_t iconAlt;       // word 36: icon file id in regions 5 and 6 (0 none)
    uint32_t name;          // word 37: name string id
    uint32_t desc2;         // word 38: second description string id
    uint32_t desc;          // word 39: description string id
};
static_assert(sizeof(ConstSkillRecord) == 160, "the skill record's layout");

// Skill 0-3404 (above is an assertion: a skill id from a server is checked
// against CONST_SKILL_COUNT first).
const ConstSkillRecord* ConstGetSkill(uint32_t skill);
// Step 0-18: 0-10, 15, 25, 40, 60, 90, 135, 200, 0xFFFFFFFF.
uint32_t ConstGetSkillValue(uint32_t index);

// The value at rank r of a pair given at rank 0 (lo) and rank 15 (hi):
// lo + round((hi - lo) x r x 1/15 in single precision), 0 when negative.
int32_t ConstScaleByRank(uint32_t rank, int32_t lo, int32_t hi);

// The slots of a skill bar (bar[8], 0 an empty slot) that conflict with
// placing skill into slot: bit i for slot i. A bar slot holding an id of
// CONST_SKILL_COUNT or more (a damaged bar) conflicts with nothing.
uint32_t ConstSkillBarConflicts(uint32_t skill, uint32_t slot, const uint32_t* bar);

// Whether a skill type is one of 3, 15, 16 and 20.
bool ConstSkillTypeInSet(uint32_t type);

// The skills of a profession (0-10) or of an attribute (0-46), one a call,
// in table order: *cursor starts at 0; each call returns the next skill id
// and advances the cursor, CONST_SKILL_NONE once there is no further one.
uint32_t ConstNextSkillOfProfession(uint32_t profession, uint32_t* cursor);
uint32_t ConstNextSkillOfAttribute(uint32_t attribute, uint32_t* cursor);
