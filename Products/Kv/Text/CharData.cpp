// CharData: the packed fields of a character's appearance word, the
// experience curve, the rank values and the character timer's scheduling.
//
// Experience values come from the server, so every value 0-0xFFFFFFFF has a
// level: the curve is computed in 64 bits (the linear part's x + 147400 does
// not fit 32 bits near the top), and the start of a level beyond 32 bits reads
// as 0xFFFFFFFF.
#include "Products/Kv/Text/CharData.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AgTimer.h"

namespace {

struct CharDataFieldRow {
    uint32_t field;
    uint32_t shift;
    uint32_t width;
};

// Row n describes field n (the rows are checked against their position).
constexpr CharDataFieldRow kFields[8] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

constexpr uint32_t Mask(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// The last level of the quadratic part of the curve, and the experience at
// which the linear part starts (level 22).
constexpr uint32_t kQuadraticLast = 21;
constexpr uint32_t kLinearStartXp = 182600;

constexpr uint64_t StartXp(uint64_t level)
{
    return level <= kQuadraticLast ? (300 * level + 1700) * level : 15000 * level - 147400;
}

constexpr int32_t kRankValues[13] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20};

} // namespace

uint32_t CharDataGetField(uint32_t field, uint32_t word)
{
    ED_ASSERT(field <= 7);
    const CharDataFieldRow& row = kFields[field];
    ED_ASSERT(row.field == field);
    return (word >> row.shift) & Mask(row.width);
}

uint32_t CharDataPackField(uint32_t field, uint32_t value)
{
    ED_ASSERT(field <= 7);
    const CharDataFieldRow& row = kFields[field];
    ED_ASSERT(row.field == field);
    return (value & Mask(row.width)) << row.shift;
}

uint32_t CharDataXpForLevel(uint32_t level)
{
    const uint64_t start = StartXp(level);
    return start > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(start);
}

uint32_t CharDataLevelFromXp(uint32_t xp)
{
    uint64_t level;
    if (xp >= kLinearStartXp) {
        level = (uint64_t(xp) + 147400) / 15000;
    } else {
        // Solve (300 L + 1700) L = x, then correct the float's rounding.
        const float root = std::sqrt(float(1200.0f * float(xp) + 2890000.0f)) - 1700.0f;
        level = MathRoundToUInt(root) / 600;
        if (xp < StartXp(level))
            --level;
        else if (xp >= StartXp(level + 1))
            ++level;
    }
    ED_ASSERT(StartXp(level) <= xp);
    ED_ASSERT(xp < StartXp(level + 1));
    return uint32_t(level);
}

void CharDataGetLevelXpRange(uint32_t xp, uint32_t* start, uint32_t* next)
{
    const uint32_t level = CharDataLevelFromXp(xp);
    if (start) *start = CharDataXpForLevel(level);
    if (next) *next = CharDataXpForLevel(level + 1);
}

int32_t CharDataGetRankValue(uint32_t rank)
{
    ED_ASSERT(rank <= 12);
    return kRankValues[rank];
}

int32_t CharDataGetNextRankValue(uint32_t rank)
{
    ED_ASSERT(rank <= 12);
    return rank == 12 ? -1 : kRankValues[rank + 1];
}

void CharTimerSchedule(AgTimerLink* owner, uint32_t mask, uint32_t count, const uint32_t* times)
{
    ED_ASSERT(owner);
    ED_ASSERT(count <= 32);
    bool found = false;
    uint32_t due = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!(mask & (1u << i))) continue;
        if (!found || int32_t(times[i] - due) < 0) due = times[i];
        found = true;
    }
    if (found)
        AgTimerScheduleServer(owner, due);
    else if (owner->queue)
        AgTimerUnschedule(owner);
}
