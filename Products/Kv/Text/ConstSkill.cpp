// ConstSkill: skill records, steps, the index arrays and the skill rules.
#include "Products/Kv/Text/ConstSkill.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Products/Kv/Text/ConstIndex.h"
#include "Products/Kv/Text/ConstTables.h"

namespace {

// Titles whose skills exclude each other on a bar.
constexpr uint8_t kTitleA = 5;
constexpr uint8_t kTitleB = 6;
// Limited-group skills a bar may hold.
constexpr uint32_t kLimitedMax = 2;

} // namespace

const ConstSkillRecord* ConstGetSkill(uint32_t skill)
{
    ED_ASSERT(skill < CONST_SKILL_COUNT);
    return &kConstSkills[skill];
}

uint32_t ConstGetSkillValue(uint32_t index)
{
    ED_ASSERT(index < CONST_SKILL_VALUE_COUNT);
    return kConstSkillValues[index];
}

int32_t ConstScaleByRank(uint32_t rank, int32_t lo, int32_t hi)
{
    // The product in 32-bit arithmetic, then one single-precision multiply
    // by 1/15 (the servers' order of operations, so the rounding agrees).
    const int32_t product = static_cast<int32_t>((static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo)) * rank);
    const float scaled = static_cast<float>(product) * (1.0f / 15.0f);
    const int32_t value = MathRoundToInt(scaled) + lo;
    return value < 0 ? 0 : value;
}

uint32_t ConstSkillBarConflicts(uint32_t skill, uint32_t slot, const uint32_t* bar)
{
    ED_ASSERT(bar != nullptr);
    const ConstSkillRecord* placed = ConstGetSkill(skill);
    const uint32_t flags = placed->flags;
    const uint8_t title = placed->title;
    uint32_t limited = 0;
    uint32_t conflicts = 0;
    for (uint32_t i = CONST_SKILL_BAR_SLOTS; i-- > 0;) {
        const uint32_t id = bar[i];
        if (id >= CONST_SKILL_COUNT) {
            // The bar comes from the server's reports: a damaged slot is
            // left alone rather than ending the process.
            LogMsg(LOG_LEVEL_ERROR, "ConstSkillBarConflicts: slot %u holds skill %u, past the table", i, id);
            continue;
        }
        const ConstSkillRecord* held = ConstGetSkill(id);
        if (id == skill && (flags & CONST_SKILL_FLAG_REPEAT) == 0) {
            conflicts |= 1u << i;
            continue;
        }
        if ((flags & CONST_SKILL_FLAG_ELITE) != 0 && (held->flags & CONST_SKILL_FLAG_ELITE) != 0 && i != slot) {
            conflicts |= 1u << i;
            continue;
        }
        if ((flags & CONST_SKILL_FLAG_LIMITED) != 0 && (held->flags & CONST_SKILL_FLAG_LIMITED) != 0 && i != slot) {
            if (++limited > kLimitedMax) {
                conflicts |= 1u << i;
                continue;
            }
        }
        if ((title == kTitleA && held->title == kTitleB) || (title == kTitleB && held->title == kTitleA))
            conflicts |= 1u << i;
    }
    return conflicts;
}

bool ConstSkillTypeInSet(uint32_t type)
{
    return type == 3 || type == 15 || type == 16 || type == 20;
}

uint32_t ConstNextSkillOfProfession(uint32_t profession, uint32_t* cursor)
{
    ED_ASSERT(cursor != nullptr);
    return ConstIndexNext(
        kConstSkillByProfession, CONST_SKILL_COUNT, [](uint16_t s) { return uint32_t{kConstSkills[s].profession}; },
        profession, cursor);
}

uint32_t ConstNextSkillOfAttribute(uint32_t attribute, uint32_t* cursor)
{
    ED_ASSERT(cursor != nullptr);
    return ConstIndexNext(
        kConstSkillByAttribute, CONST_SKILL_COUNT, [](uint16_t s) { return uint32_t{kConstSkills[s].attribute}; },
        attribute, cursor);
}
