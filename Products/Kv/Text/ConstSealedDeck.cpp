// ConstSealedDeck: the sealed-deck builder and its membership test.
//
// A deck follows from its seed alone. A master generator seeded with the
// seed draws 20 values; the professions, in the order 7, 5, 4, 6, 3, 1, 2,
// 10, 8, 9, take the k-th value for their common pick and the (10 + k)-th
// for their elite pick, each pick drawing from a generator of its own seeded
// with that value. So one profession's picks do not depend on which other
// professions take part, and the membership test replays one pick only.
#include "Products/Kv/Text/ConstSealedDeck.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/ConstTables.h"

#include <vector>

namespace {

constexpr uint32_t kOrder[10] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
constexpr uint32_t kDraws = 20;
// The skills of every full deck.
constexpr uint32_t kEverySkillA = 0;
constexpr uint32_t kEverySkillB = 2;
// The deck size whose counts the membership test replays.
constexpr uint32_t kReplaySize = 20;

struct List {
    const uint16_t* ids;
    uint32_t count;
};

const ConstSealedPool& Pool(uint32_t profession)
{
    ED_ASSERT(profession >= 1 && profession <= 10);
    return kConstSealedPools[profession];
}

// The master draws d1..d20 of a seed (d[0] is d1).
void MasterDraws(uint32_t seed, uint32_t* d)
{
    RandomGen master;
    RandomSeed(&master, seed);
    for (uint32_t i = 0; i < kDraws; ++i)
        d[i] = RandomNextState(&master);
}

// The position (0-9) of a profession in the draw order.
uint32_t OrderOf(uint32_t profession)
{
    for (uint32_t k = 0; k < 10; ++k) {
        if (kOrder[k] == profession)
            return k;
    }
    ED_FAIL("profession outside 1-10");
}

// One pick: the chosen element of each forced set, then count - (forced
// chosen) elements drawn one by one from the rest of the sets followed by
// the pool. Each element taken goes to take(id); a true answer from take
// stops the pick (the membership test's early answer) and is returned.
template <typename Take>
bool Pick(List pool, List setA, List setB, uint32_t seed, int32_t count, Take take)
{
    RandomGen gen;
    RandomSeed(&gen, seed);
    std::vector<uint16_t> candidates;
    candidates.reserve(setA.count + setB.count + pool.count);
    for (const List& set : {setA, setB}) {
        if (set.count == 0)
            continue;
        const uint32_t chosen = RandomNextState(&gen) % set.count;
        for (uint32_t i = 0; i < set.count; ++i) {
            if (i != chosen) {
                candidates.push_back(set.ids[i]);
                continue;
            }
            --count;
            if (take(set.ids[i]))
                return true;
        }
    }
    candidates.insert(candidates.end(), pool.ids, pool.ids + pool.count);
    for (int32_t k = 0; k < count && !candidates.empty(); ++k) {
        const uint32_t index = RandomNextState(&gen) % candidates.size();
        const uint16_t id = candidates[index];
        candidates.erase(candidates.begin() + index);
        if (take(id))
            return true;
    }
    return false;
}

// The common pick's count: the common count less the fixed skills appended
// (3405, "none", is not appended). A deck smaller than its fixed skills
// picks nothing more.
int32_t CommonPickCount(uint32_t n, uint32_t profession, uint32_t fixed)
{
    return static_cast<int32_t>(ConstSealedCommonCount(n, profession)) - static_cast<int32_t>(fixed);
}

uint32_t FixedAppended(const ConstSealedPool& p)
{
    uint32_t g = 0;
    for (uint32_t i = 0; i < p.fixedCount; ++i)
        g += p.fixed[i] != CONST_SKILL_NONE;
    return g;
}

bool InList(const uint32_t* list, uint32_t count, uint32_t id)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i] == id)
            return true;
    }
    return false;
}

} // namespace

uint32_t ConstSealedEliteCount(uint32_t n, uint32_t profession)
{
    const ConstSealedPool& p = Pool(profession);
    return n == kReplaySize ? p.eliteCount20 : n / 4;
}

uint32_t ConstSealedCommonCount(uint32_t n, uint32_t profession)
{
    const ConstSealedPool& p = Pool(profession);
    return n == kReplaySize ? p.commonCount20 : n - n / 4;
}

void ConstSealedDeckBuild(Array* out, uint32_t seed, uint32_t n, uint32_t c, bool noElite)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(c <= CONST_SEALED_ALL);
    if (seed == 0)
        return;
    uint32_t d[kDraws];
    MasterDraws(seed, d);
    auto append = [out](uint32_t id) {
        ArrayAdd(out, sizeof(uint32_t), &id);
        return false;
    };
    for (uint32_t k = 0; k < 10; ++k) {
        const uint32_t profession = kOrder[k];
        if (c != CONST_SEALED_ALL && c != profession)
            continue;
        const ConstSealedPool& p = Pool(profession);
        for (uint32_t i = 0; i < p.fixedCount; ++i) {
            if (p.fixed[i] != CONST_SKILL_NONE)
                append(p.fixed[i]);
        }
        Pick({p.common, p.commonCount}, {p.setA, p.setACount}, {p.setB, p.setBCount}, d[k],
             CommonPickCount(n, profession, FixedAppended(p)), append);
        if (!noElite)
            Pick({p.elite, p.eliteCount}, {nullptr, 0}, {nullptr, 0}, d[10 + k],
                 static_cast<int32_t>(ConstSealedEliteCount(n, profession)), append);
    }
    if (c == CONST_SEALED_ALL || c == CONST_SEALED_NONE) {
        append(kEverySkillA);
        append(kEverySkillB);
    }
}

bool ConstSealedDeckContains(uint32_t skill, uint32_t seed, uint32_t profession, bool elite)
{
    if (seed == 0)
        return true;
    if (profession == 0)
        return skill == kEverySkillA || skill == kEverySkillB;
    if (profession > 10) {
        LogMsg(LOG_LEVEL_ERROR, "ConstSealedDeckContains: profession %u has no deck", profession);
        return false;
    }
    uint32_t d[kDraws];
    MasterDraws(seed, d);
    const uint32_t k = OrderOf(profession);
    const ConstSealedPool& p = Pool(profession);
    auto drawn = [skill](uint32_t id) { return id == skill; };
    if (elite) {
        return Pick({p.elite, p.eliteCount}, {nullptr, 0}, {nullptr, 0}, d[10 + k],
                    static_cast<int32_t>(ConstSealedEliteCount(kReplaySize, profession)), drawn);
    }
    for (uint32_t i = 0; i < p.fixedCount; ++i) {
        if (p.fixed[i] == skill)
            return true;
    }
    return Pick({p.common, p.commonCount}, {p.setA, p.setACount}, {p.setB, p.setBCount}, d[k],
                CommonPickCount(kReplaySize, profession, FixedAppended(p)), drawn);
}

bool ConstIsSealedDeckMap(uint32_t map)
{
    return InList(kConstSealedDeckMaps, CONST_SEALED_DECK_MAP_COUNT, map);
}

bool ConstIsMapInSetB(uint32_t map)
{
    return InList(kConstMapSetB, CONST_MAP_SET_B_COUNT, map);
}
