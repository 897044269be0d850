// The character client's small per-agent stores: the three time-driven pools
// and the status word of each agent, its morale value and its professions.
// Pool times are the agent clock.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include "Base/rtl/Log.h"
#include "Engine/Agent/AgTimer.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the pools and the status word in a record the caller passes in, while morale and
// professions live in the client context and are looked up by agent id. Each pool setter that
// takes the time reads it once and uses it for all its writes, so pools changed together share one
// moment. Fractions and rates are scaled by a pool's current max, so a max has to be set before
// them. The morale and profession setters store first and then tell the interface, and the getters
// fall back to a default without a context or entry.
constexpr uint32_t kStatusEmpty = 1u << 4;  // pools empty, maxima do not move values
// The primary and secondary getters give this for an agent without an entry, so a caller must not
// test for 0.
constexpr uint32_t kNoProfession = 11;

CharPool& First(ChCliAgentPools* record) { return record->pools[0]; }
CharPool& Second(ChCliAgentPools* record) { return record->pools[1]; }
CharPool& Third(ChCliAgentPools* record) { return record->pools[2]; }

// The result points into context->professions, so use it before anything is inserted or erased
// there.
const ChCliProfession* ProfessionEntry(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    return context != nullptr ? ChCliAgentFind(context->professions, agent) : nullptr;
}

} // namespace

void ChCliPoolsInit(ChCliAgentPools* record)
{
    for (CharPool& pool : record->pools)
        CharPoolInit(&pool);
    record->status = 0;
}

void ChCliPoolsSetSecond(ChCliAgentPools* record, float f, float r)
{
    // The words come from the server as float bits: a NaN or an infinity
    // would stay in the pool for good.
    if (!std::isfinite(f) || !std::isfinite(r)) {
        LogMsg(LOG_LEVEL_ERROR, "ChCli: pool fraction or rate is not a number; the pool is kept");
        return;
    }
    const uint32_t now = AgGetServerTime();
    CharPool& pool = Second(record);
    // With max 40, f 0.5 gives 20, while f 1.25 gives 50 and is cut to 40.
    CharPoolSetValue(&pool, now, std::min(f * pool.max, pool.max));
    CharPoolSetRate(&pool, now, r * pool.max);
}

void ChCliPoolsSetStatus(ChCliAgentPools* record, uint32_t flags)
{
    // The whole word is replaced. Clearing kStatusEmpty later brings no old value or rate back.
    record->status = flags;
    if ((flags & kStatusEmpty) == 0)
        return;
    const uint32_t now = AgGetServerTime();
    for (CharPool& pool : record->pools) {
        // A rate left running would carry the value away from 0 again as time passes.
        CharPoolSetRate(&pool, now, 0.0f);
        CharPoolSetValue(&pool, now, 0.0f);
    }
}

// Returns 0 only for a max of 0, which leaves the pools untouched; an unknown code changes nothing
// and still returns 1.
uint32_t ChCliPoolsSetMax(ChCliAgentPools* record, uint32_t code, uint32_t max)
{
    if (max == 0)
        return 0;
    const uint32_t now = AgGetServerTime();
    const bool follow = (record->status & kStatusEmpty) == 0;
    const float m = static_cast<float>(max);
    switch (code) {
    case 41:
        CharPoolSetMax(&First(record), now, m, follow);
        CharPoolSetMax(&Second(record), now, m, follow);
        break;
    case 42:
        CharPoolSetMax(&Third(record), now, m, follow);
        break;
    case 32:
        // The value need not follow here, since it is set to the new max below: max 500 leaves the
        // pool at 500 with rate 0, even under kStatusEmpty.
        CharPoolSetMax(&Third(record), now, m, false);
        CharPoolSetRate(&Third(record), now, 0.0f);
        CharPoolSetValue(&Third(record), now, m);
        break;
    default:
        break;
    }
    return 1;
}

uint32_t ChCliPoolsSetValue(ChCliAgentPools* record, uint32_t code, float a)
{
    if (!std::isfinite(a))
        return 0;
    const uint32_t now = AgGetServerTime();
    CharPool& first = First(record);
    CharPool& third = Third(record);
    switch (code) {
    case 16:
    case 55:
        // Adds to the value as of now, so what the rate has already changed is kept: 50 of 200
        // with a -0.1 asks for 30.
        CharPoolSetValue(&third, now, CharPoolValueAt(&third, now) + a * third.max);
        break;
    case 33:
    case 34:
        // These codes set an absolute share of max, hence the range; the other codes take signed
        // changes or rates.
        if (!(a >= 0.0f && a <= 1.0f))
            return 0;
        CharPoolSetValue(code == 33 ? &first : &third, now, a * (code == 33 ? first.max : third.max));
        break;
    case 43:
        CharPoolSetRate(&first, now, a * first.max);
        break;
    case 44:
        CharPoolSetRate(&third, now, a * third.max);
        break;
    case 52:
    case 62: {
        // Starts from the lower of the two pools: first 80, second 60, max 100 and a 0.1 give 70.
        const float low = std::min(CharPoolValueAt(&first, now), CharPoolValueAt(&Second(record), now));
        CharPoolSetValue(&first, now, low + a * first.max);
        break;
    }
    default:
        break;
    }
    return 1;
}

uint32_t ChCliMoraleGet(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return 0;
    // A lookup with find adds no entry for an unknown agent, as indexing would.
    const auto it = context->morale.find(agent);
    return it != context->morale.end() ? it->second : 0;
}

void ChCliMoraleSet(uint32_t agent, uint32_t value)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    if (agent >= STATE_CAP_AGENT_ID) {
        StateProtocolError("ChCli", 144, "agent id beyond the table");
        return;
    }
    context->morale[agent] = value;
    const StateMsgAgentValue record{agent, value};
    StateMsgSend<UI_MSG_MORALE>(record);
}

uint32_t ChCliProfessionGetPrimary(uint32_t agent)
{
    const ChCliProfession* entry = ProfessionEntry(agent);
    return entry != nullptr ? entry->primary : kNoProfession;
}

uint32_t ChCliProfessionGetSecondary(uint32_t agent)
{
    const ChCliProfession* entry = ProfessionEntry(agent);
    return entry != nullptr ? entry->secondary : kNoProfession;
}

uint32_t ChCliProfessionGetBits(uint32_t agent)
{
    const ChCliProfession* entry = ProfessionEntry(agent);
    return entry != nullptr ? entry->bits : 0;
}

uint32_t ChCliProfessionGetFlag(uint32_t agent)
{
    const ChCliProfession* entry = ProfessionEntry(agent);
    return entry != nullptr ? entry->flag : 0;
}

uint32_t ChCliProfessionHas(uint32_t agent, uint32_t profession)
{
    const ChCliProfession* entry = ProfessionEntry(agent);
    // A missing entry gives 0 even when asked for kNoProfession.
    return entry != nullptr && (entry->primary == profession || entry->secondary == profession) ? 1 : 0;
}

void ChCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flag)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    auto it = ChCliAgentPlace(context->professions, agent);
    // Inserting at the place found keeps the entries ordered by agent, which the lookups rely on.
    // An existing entry keeps its bits; a new one starts with none.
    if (it == context->professions.end() || it->agent != agent)
        it = context->professions.insert(it, ChCliProfession{agent, 0, 0, 0, 0});
    it->primary = primary;
    it->secondary = secondary;
    it->flag = flag;
    const StateMsgProfession record{agent, primary, secondary};
    StateMsgSend<UI_MSG_PROFESSION>(record);
}

void OnProfessionSecondaryBits(uint32_t agent, uint32_t bits)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    const auto it = ChCliAgentPlace(context->professions, agent);
    // No entry is created here, so ChCliProfessionSet must have run for the agent first.
    if (it == context->professions.end() || it->agent != agent) {
        LogMsg(LOG_LEVEL_ERROR, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
               static_cast<int>(agent), static_cast<int>(bits));
        return;
    }
    it->bits = bits;
    const StateMsgAgentValue record{agent, bits};
    StateMsgSend<UI_MSG_PROFESSION_BITS>(record);
}

void ChCliProfessionRemove(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    // The interface is not told; the getters return their defaults from here on.
    ChCliAgentErase(context->professions, agent);
}
