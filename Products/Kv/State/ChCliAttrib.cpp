// The character client's attribute store: 46 attribute records per agent,
// its free points, the attributes shown for it and the raises and lowers the
// player asked for that the server has not answered yet. A request changes
// the local copy at once; the server's answer (message 43) undoes it and the
// server's own attribute messages then carry the true values.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include "Base/rtl/Log.h"
#include "Products/Kv/Game/CharMsg.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/ConstAttrib.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr const char* kModule = "ChCli";
constexpr uint32_t kMaxRank = 12;

// A level from the server as the record keeps it (never negative).
int32_t Level(uint32_t value)
{
    // Clamping before the cast keeps a large number from turning negative: 0xFFFFFFFF becomes
    // 2147483647, not -1.
    return static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX));
}

ChCliAttribEntry* Entry(uint32_t agent)
{
    // Null stands for two cases, no client context and no entry for this agent. MessageEntry and
    // ChCliAttribSetAll need to tell them apart or report them, the getters just fall back to null
    // or 0.
    ChCliContext* const context = ChCliGetContext();
    return context != nullptr ? ChCliAgentFind(context->attribs, agent) : nullptr;
}

// The entry a message names, or null after reporting it.
ChCliAttribEntry* MessageEntry(uint32_t code, uint32_t agent)
{
    ChCliAttribEntry* const entry = Entry(agent);
    // With no context at all the message is dropped quietly; the protocol error is kept for a live
    // context that lacks this agent.
    if (entry == nullptr && ChCliGetContext() != nullptr)
        StateProtocolError(kModule, code, "attributes of an agent without an entry");
    return entry;
}

// Professions are 1-10; 0 and 11 both mean none.
bool IsProfession(uint32_t profession)
{
    return profession != 0 && profession < CONST_PROFESSION_ANY;
}

void RaisePoints(const ChCliAttribEntry& entry, int32_t points)
{
    const StateMsgAgentValue record{entry.agent, static_cast<uint32_t>(points)};
    StateMsgSend<UI_MSG_ATTRIB_POINTS>(record);
}

// The message carries a pointer to the record and not a copy, so level, shown, refund and cost
// must be up to date before this is called.
void RaiseRecord(const ChCliAttribEntry& entry, uint32_t attribute)
{
    const StateMsgAttribRecord record{entry.agent, &entry.records[attribute]};
    StateMsgSend<UI_MSG_ATTRIB_RECORD>(record);
}

// The refund and the next cost of the record's level; -1 when the agent
// cannot raise it (not its profession, or a primary-only attribute of its
// secondary profession). A level beyond the last rank cannot be raised.
void Recompute(const ChCliAttribEntry& entry, ChCliAttribRecord* record)
{
    // Ranks past kMaxRank share the refund of rank 12. At level 13, for example, the refund is
    // looked up for rank 12 and the cost becomes -1, so the attribute can still be lowered but not
    // raised.
    const uint32_t level = static_cast<uint32_t>(std::max(record->level, 0));
    record->refund = static_cast<uint32_t>(CharDataGetRankValue(std::min(level, kMaxRank)));
    record->cost = level <= kMaxRank ? CharDataGetNextRankValue(level) : -1;
    const uint32_t profession = ConstGetAttributeProfession(record->attribute);
    // An attribute that belongs to no single profession keeps the cost found above, whatever
    // professions the agent has.
    if (!IsProfession(profession))
        return;
    if (ChCliProfessionHas(entry.agent, profession) == 0 ||
        (ChCliProfessionGetPrimary(entry.agent) != profession && ConstAttributeIsPrimary(record->attribute) != 0))
        record->cost = -1;
}

// Sets the record of attribute to levels, then re-applies the pending
// changes of that attribute, oldest first.
void SetRecord(ChCliAttribEntry* entry, uint32_t attribute, int32_t level, int32_t shown)
{
    ChCliAttribRecord& record = entry->records[attribute];
    record.attribute = attribute;
    record.level = level;
    record.shown = shown;
    // The values passed in do not contain the unanswered requests, so their deltas go on top
    // again. Server level 3 and shown 5 with one pending lower give 2 and 4.
    for (const ChCliAttribChange& change : entry->pending) {
        if (change.attribute != attribute)
            continue;
        // The level cannot go below 0: a lower by 1 on a level of 0 becomes a delta of 0, and
        // shown then stays as it is too.
        const int32_t delta = std::max(change.levelDelta, -record.level);
        record.level += delta;
        record.shown = std::max(record.shown + delta, 0);
    }
    Recompute(*entry, &record);
}

// Carries out a new request on the local copy. The clamped deltas are written back into the
// change, so that Revert later takes off what was really added. With 10 free points, a raise that
// costs 3 stores +1 and -3 and leaves 7 points.
void Apply(ChCliAttribEntry* entry, ChCliAttribChange* change)
{
    ChCliAttribRecord& record = entry->records[change->attribute];
    change->levelDelta = std::max(change->levelDelta, -record.level);
    record.level += change->levelDelta;
    record.shown = std::max(record.shown + change->levelDelta, 0);
    // Keeps the free points from going below 0: a delta of -5 against 3 points is stored as -3.
    change->pointsDelta = std::max(change->pointsDelta, -entry->points);
    entry->points += change->pointsDelta;
    RaisePoints(*entry, entry->points);
}

// The reverse of Apply, using the deltas stored in the change. It leaves refund and cost alone, so
// a caller that keeps the record has to run Recompute afterwards.
void Revert(ChCliAttribEntry* entry, const ChCliAttribChange& change)
{
    ChCliAttribRecord& record = entry->records[change.attribute];
    record.level = std::max(record.level - change.levelDelta, 0);
    record.shown = std::max(record.shown - change.levelDelta, 0);
    entry->points = std::max(entry->points - change.pointsDelta, 0);
    RaisePoints(*entry, entry->points);
}

// Adds attribute to the shown list when it is not there.
void Show(ChCliAttribEntry* entry, uint32_t attribute)
{
    // The list stays sorted and free of duplicates; IsShown searches it by halves and depends on
    // that order.
    const auto it = std::lower_bound(entry->shown.begin(), entry->shown.end(), attribute);
    if (it == entry->shown.end() || *it != attribute)
        entry->shown.insert(it, attribute);
}

bool IsShown(const ChCliAttribEntry& entry, uint32_t attribute)
{
    return std::binary_search(entry.shown.begin(), entry.shown.end(), attribute);
}

// The shown list follows the agent's professions: attributes at level 0 the
// agent cannot use leave it, every attribute of its professions joins it
// (a primary-only one only for the primary profession).
void Refresh(ChCliAttribEntry* entry)
{
    const uint32_t agent = entry->agent;
    const uint32_t primary = ChCliProfessionGetPrimary(agent);
    const uint32_t secondary = ChCliProfessionGetSecondary(agent);
    // Runs from the back, so erasing an element does not move those still to be looked at.
    for (size_t i = entry->shown.size(); i-- > 0;) {
        const uint32_t attribute = entry->shown[i];
        const ChCliAttribRecord& record = entry->records[attribute];
        // A record with a level, or with a shown value above 0, stays listed even when the agent's
        // professions no longer cover it.
        if (record.level != 0 || record.shown != 0)
            continue;
        const uint32_t profession = ConstGetAttributeProfession(attribute);
        const bool usable = IsProfession(profession) && ChCliProfessionHas(agent, profession) != 0 &&
                            (profession == primary || ConstAttributeIsPrimary(attribute) == 0);
        if (usable)
            continue;
        entry->shown.erase(entry->shown.begin() + static_cast<std::ptrdiff_t>(i));
        const StateMsgAgentValue record2{agent, attribute};
        StateMsgSend<UI_MSG_ATTRIB_HIDDEN>(record2);
    }
    const uint32_t professions[2] = {primary, secondary};
    for (uint32_t n = 0; n < 2; ++n) {
        if (!IsProfession(professions[n]))
            continue;
        uint32_t cursor = 0;
        for (uint32_t attribute = ConstNextAttributeOfProfession(professions[n], &cursor);
             attribute < CONST_ATTRIBUTE_COUNT; attribute = ConstNextAttributeOfProfession(professions[n], &cursor)) {
            // Attributes already listed are skipped, because SetRecord below would overwrite their
            // levels with 0. Index 1 is the secondary profession, which does not bring its
            // primary-only attributes.
            if (IsShown(*entry, attribute) || (n == 1 && ConstAttributeIsPrimary(attribute) != 0))
                continue;
            Show(entry, attribute);
            // The record starts at level 0, but SetRecord still adds pending changes and works out
            // refund and cost.
            SetRecord(entry, attribute, 0, 0);
            RaiseRecord(*entry, attribute);
        }
    }
}

uint32_t TakeRequestId(ChCliAttribEntry* entry)
{
    // Ids given back by ChCliAttribAnswer or by a full attribute message are used again, the last
    // returned first; the counter grows only when none is free. An id is therefore unique just
    // among the pending changes.
    if (!entry->freeIds.empty()) {
        const uint32_t id = entry->freeIds.back();
        entry->freeIds.pop_back();
        return id;
    }
    return entry->nextId++;
}

// The entry and attribute of a request, or null after logging the caller's
// error.
ChCliAttribEntry* RequestEntry(const char* name, uint32_t agent, uint32_t attribute)
{
    ChCliAttribEntry* const entry = Entry(agent);
    if (entry == nullptr || attribute >= CONST_ATTRIBUTE_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "%s (agent %u, attribute %u): no such agent entry or attribute", name, agent, attribute);
        return nullptr;
    }
    return entry;
}

// Appends change, applies it and tells the interface.
uint32_t Request(ChCliAttribEntry* entry, uint32_t attribute, int32_t levelDelta, int32_t pointsDelta)
{
    const uint32_t id = TakeRequestId(entry);
    // The change joins the end of the list before it is applied, so that Apply clamps the stored
    // copy. The list order is the order of the requests, which ChCliAttribAnswer checks.
    entry->pending.push_back(ChCliAttribChange{id, attribute, levelDelta, pointsDelta});
    Apply(entry, &entry->pending.back());
    // Refund and cost belong to a level, so they are worked out again after Apply has moved it and
    // before the interface sees the record.
    Recompute(*entry, &entry->records[attribute]);
    RaiseRecord(*entry, attribute);
    return id;
}

} // namespace

// The pointer leads into the store itself, so later requests and server messages change what the
// caller reads through it.
const ChCliAttribRecord* ChCliAttribGet(uint32_t agent, uint32_t attribute)
{
    const ChCliAttribEntry* const entry = Entry(agent);
    return entry != nullptr && attribute < CONST_ATTRIBUTE_COUNT ? &entry->records[attribute] : nullptr;
}

int32_t ChCliAttribGetPoints(uint32_t agent)
{
    const ChCliAttribEntry* const entry = Entry(agent);
    return entry != nullptr ? entry->points : 0;
}

uint32_t ChCliAttribGetValue2(uint32_t agent)
{
    const ChCliAttribEntry* const entry = Entry(agent);
    return entry != nullptr ? entry->value2 : 0;
}

// Walks the shown attributes in ascending order. The cursor is an index that the caller starts at
// 0; null ends the walk and leaves it unchanged. If the shown list changes between two calls, the
// index can skip or repeat an attribute.
const ChCliAttribRecord* ChCliAttribNext(uint32_t agent, uint32_t* cursor)
{
    const ChCliAttribEntry* const entry = Entry(agent);
    if (entry == nullptr || *cursor >= entry->shown.size())
        return nullptr;
    return &entry->records[entry->shown[(*cursor)++]];
}

void ChCliAttribIncrease(uint32_t agent, uint32_t attribute)
{
    ChCliAttribEntry* const entry = RequestEntry("ChCliAttribIncrease", agent, attribute);
    if (entry == nullptr)
        return;
    const int32_t cost = entry->records[attribute].cost;
    // A request that cannot be paid ends here with no message and no local change: a cost of 4
    // with 3 free points, for example. The -1 is the mark Recompute sets for an attribute the
    // agent cannot raise.
    if (cost == 0 || cost == -1 || cost > entry->points)
        return;
    // Request runs while the arguments are evaluated, so the local copy has changed and the id
    // exists before the message is sent.
    CharMsgSend7(agent, Request(entry, attribute, 1, -cost), attribute);
}

void ChCliAttribDecrease(uint32_t agent, uint32_t attribute)
{
    ChCliAttribEntry* const entry = RequestEntry("ChCliAttribDecrease", agent, attribute);
    if (entry == nullptr || entry->records[attribute].level <= 0)
        return;
    // Read before Request, which recomputes the record's refund for the lower level.
    const int32_t refund = static_cast<int32_t>(entry->records[attribute].refund);
    CharMsgSend6(agent, Request(entry, attribute, -1, refund), attribute);
}

// Unlike the single raise and lower, this makes no pending change and leaves the local records
// alone; they change when the server reports new values. Pairs beyond CHAR_MSG_LIST_MAX are not
// sent.
void ChCliAttribSetAll(uint32_t agent, uint32_t count, const uint32_t* attributes, const uint32_t* levels)
{
    if (Entry(agent) == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "ChCliAttribSetAll (agent %u): no such agent entry", agent);
        return;
    }
    CharMsgSend8(agent, std::min(count, CHAR_MSG_LIST_MAX), attributes, levels);
}

void ChCliAttribCreate(uint32_t agent, uint32_t points, uint32_t value2)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    // The same search result serves as duplicate check and as insert position, which keeps the
    // list in the order the lookup expects.
    const auto it = ChCliAgentPlace(context->attribs, agent);
    if (it != context->attribs.end() && it->agent == agent) {
        StateProtocolError(kModule, 44, "attributes of an agent that has them already");
        return;
    }
    ChCliAttribEntry entry;
    entry.agent = agent;
    // Each record carries its own number from the start, since Recompute and the interface
    // messages read it from the record.
    for (uint32_t a = 0; a < CONST_ATTRIBUTE_COUNT; ++a)
        entry.records[a].attribute = a;
    entry.points = static_cast<int32_t>(points);
    entry.value2 = value2;
    context->attribs.insert(it, std::move(entry));
}

void ChCliAttribAnswer(uint32_t agent, uint32_t id)
{
    ChCliAttribEntry* const entry = Entry(agent);
    if (entry == nullptr)
        return;
    // Answers have to come in the order of the requests. With ids 5 and 6 pending, an answer to 6
    // is reported and changes nothing.
    if (entry->pending.empty() || entry->pending.front().id != id) {
        StateProtocolError(kModule, 43, "answer to a request that is not the oldest pending one");
        return;
    }
    // A copy, because the erase below destroys the list element while its deltas and id are still
    // needed.
    const ChCliAttribChange change = entry->pending.front();
    entry->pending.erase(entry->pending.begin());
    Revert(entry, change);
    entry->freeIds.push_back(change.id);
    // The level went back: its refund and cost with it.
    Recompute(*entry, &entry->records[change.attribute]);
    RaiseRecord(*entry, change.attribute);
}

void ChCliAttribSetPoints(uint32_t agent, uint32_t points)
{
    ChCliAttribEntry* const entry = MessageEntry(45, agent);
    if (entry == nullptr)
        return;
    entry->points = static_cast<int32_t>(points);
    // The server's number leaves out the requests it has not answered, so their costs and refunds
    // are applied again: 10 points with a pending raise of cost 3 are kept as 7.
    for (const ChCliAttribChange& change : entry->pending)
        entry->points = std::max(entry->points + change.pointsDelta, 0);
    RaisePoints(*entry, static_cast<int32_t>(points));
}

void ChCliAttribSetValue2(uint32_t agent, uint32_t value)
{
    ChCliAttribEntry* const entry = MessageEntry(46, agent);
    if (entry == nullptr)
        return;
    entry->value2 = value;
    const StateMsgAgentValue record{agent, value};
    StateMsgSend<UI_MSG_ATTRIB_VALUE2>(record);
}

void ChCliAttribSetAllFromServer(uint32_t agent, uint32_t n, const uint32_t* attributes, const uint32_t* levels,
                                 const uint32_t* shown)
{
    ChCliAttribEntry* const entry = MessageEntry(47, agent);
    if (entry == nullptr)
        return;
    // The whole list is checked before anything changes, so a message with one bad number leaves
    // the entry as it was.
    for (uint32_t i = 0; i < n; ++i)
        if (attributes[i] >= CONST_ATTRIBUTE_COUNT) {
            StateProtocolError(kModule, 47, "attribute number above 45");
            return;
        }
    // Pending changes first go back, so the new values do not count them twice.
    for (const ChCliAttribChange& change : entry->pending) {
        // For the levels this makes no difference, as they are wiped below, but it also takes the
        // pending costs and refunds out of the free points.
        Revert(entry, change);
        entry->freeIds.push_back(change.id);
    }
    // With the list empty, SetRecord below takes the server's levels as they are. An answer that
    // still arrives for one of these requests is reported as a protocol error.
    entry->pending.clear();
    // Attributes the message does not name fall back to level 0. Those of the agent's professions
    // return to the shown list through Refresh at the end.
    for (uint32_t a = 0; a < CONST_ATTRIBUTE_COUNT; ++a)
        entry->records[a] = ChCliAttribRecord{a, 0, 0, 0, 0};
    entry->shown.clear();
    for (uint32_t i = 0; i < n; ++i) {
        Show(entry, attributes[i]);
        SetRecord(entry, attributes[i], Level(levels[i]), Level(shown[i]));
        RaiseRecord(*entry, attributes[i]);
    }
    Refresh(entry);
}

void ChCliAttribSetOne(uint32_t agent, uint32_t attribute, uint32_t level, uint32_t shown)
{
    ChCliAttribEntry* const entry = MessageEntry(48, agent);
    if (entry == nullptr)
        return;
    if (attribute >= CONST_ATTRIBUTE_COUNT) {
        StateProtocolError(kModule, 48, "attribute number above 45");
        return;
    }
    // The attribute is listed first and Refresh decides last: if both values are 0 and the agent
    // cannot use it, it leaves the list again with a hidden message. Pending changes stay pending
    // here, unlike with the full message.
    Show(entry, attribute);
    SetRecord(entry, attribute, Level(level), Level(shown));
    RaiseRecord(*entry, attribute);
    Refresh(entry);
}

void ChCliAttribRefresh(uint32_t agent)
{
    // Professions reach agents that have no attributes (message 171 for
    // any character); those have nothing to show.
    if (ChCliAttribEntry* const entry = Entry(agent))
        Refresh(entry);
}

void ChCliAttribForgetAgent(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    ChCliAgentErase(context->attribs, agent);
}
