// The observer ranking: the allegiance groups of the active players, scored
// by how close their characters stand to the observed agent or marker, most
// worth watching first. The ranking re-runs on the agent clock every
// 5,000 ms while there is a point to watch.
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgTimer.h"
#include "Products/Kv/Text/CharData.h"

#include <algorithm>

namespace {

// Ranks allegiance groups for an observer. The setters store an observed agent or marker and call
// Recompute, which collects the allegiances of active players, scores them from nearby characters,
// sends the ranking and arms a timer. Fire re-enters Recompute through the context, so the cycle
// goes on until a run finds no point to watch. The kArmed bit in timerBits records whether the
// timer is queued, and groups stays sorted by allegiance outside the ranking step.
constexpr uint32_t kArmed = 1;
// Character objects that count: NPC flag bits (3, 4) and minions (6), or
// any player character.
constexpr uint32_t kCountedFlags = 0x08 | 0x10 | 0x40;
// The top four bits of a name id give its kind, so 0x30000005 counts as a player and 0x20000005
// does not.
constexpr uint32_t kNameIdKind = 0xF0000000u;
constexpr uint32_t kPlayerNameId = 0x30000000u;
constexpr float kWatched = 100.0f;
// Squared, so Worth compares without a square root: 1,250 becomes 1,562,500 and 2,000 becomes
// 4,000,000.
constexpr float kNear = 1250.0f * 1250.0f;
constexpr float kFar = 2000.0f * 2000.0f;

bool ByAllegiance(const ChCliObserverGroup& a, const ChCliObserverGroup& b)
{
    return a.allegiance < b.allegiance;
}

// Binary search, so groups must be sorted by allegiance. Returns null when no active player has
// that allegiance; the pointer holds only until groups changes.
ChCliObserverGroup* Group(ChCliObserver* observer, uint32_t allegiance)
{
    const ChCliObserverGroup key{0.0f, allegiance};
    const auto it = std::lower_bound(observer->groups.begin(), observer->groups.end(), key, ByAllegiance);
    return it != observer->groups.end() && it->allegiance == allegiance ? &*it : nullptr;
}

// The observed point: the observed agent's position while it is active,
// else the observed marker's; false when there is neither.
bool ObservedPoint(const ChCliContext& context, const ChCliObserver& observer, AgPoint* point)
{
    if (observer.agent != 0 && AgIsActive(observer.agent) && AgGetPosition(point, observer.agent))
        return true;
    const uint32_t n = observer.marker;
    // A marker must sit at the index equal to its own number; number 0 means none.
    if (n == 0 || n >= context.markers.size() || context.markers[n].number != n)
        return false;
    point->x = context.markers[n].position.x;
    point->y = context.markers[n].position.y;
    return true;
}

float Worth(const ChCliObserver& observer, uint32_t agent, const AgPoint& point)
{
    // Distance is ignored here, and 100 outweighs 99 other characters close by.
    if (agent == observer.agent || agent == AvSelectGetFirst())
        return kWatched;
    AgPoint at{};
    AgGetPosition(&at, agent);
    const float dx = at.x - point.x;
    const float dy = at.y - point.y;
    const float d = dx * dx + dy * dy;
    // An offset of 1,500 on one axis gives 2,250,000, hence 0.5. Exactly 1,250 away still earns
    // 1.0.
    return d > kFar ? 0.25f : d > kNear ? 0.5f : 1.0f;
}

void Recompute(ChCliContext* context)
{
    ChCliObserver& observer = *context->observer;
    observer.groups.clear();
    for (const ChCliPlayer& player : context->players) {
        if (player.agent == 0 || !AgIsActive(player.agent))
            continue;
        const uint32_t allegiance = AgGetAllegiance(player.agent);
        const ChCliObserverGroup group{0.0f, allegiance};
        const auto it = std::lower_bound(observer.groups.begin(), observer.groups.end(), group, ByAllegiance);
        // Skips allegiance 0 and duplicates; inserting at the lower bound keeps the order that the
        // search relies on.
        if (allegiance != 0 && (it == observer.groups.end() || it->allegiance != allegiance))
            observer.groups.insert(it, group);
    }
    AgPoint point{};
    // Without a point nothing is sent and this run does not arm the timer again.
    if (!ObservedPoint(*context, observer, &point))
        return;
    for (const CChCliChar* object : context->chars) {
        const bool counted =
            (object->objectFlags & kCountedFlags) != 0 || (object->nameId & kNameIdKind) == kPlayerNameId;
        if (!counted || !AgIsActive(object->agent))
            continue;
        if (ChCliObserverGroup* group = Group(&observer, AgGetAllegiance(object->agent)))
            group->score += Worth(observer, object->agent, point);
    }

    // Equal scores keep the allegiance order.
    std::stable_sort(observer.groups.begin(), observer.groups.end(),
                     [](const ChCliObserverGroup& a, const ChCliObserverGroup& b) { return a.score > b.score; });
    std::vector<uint32_t> ranking;
    ranking.reserve(observer.groups.size());
    for (const ChCliObserverGroup& group : observer.groups)
        ranking.push_back(group.allegiance);
    // The record points into ranking, which lives only until this function returns.
    const StateMsgObserverRanking record{static_cast<uint32_t>(ranking.size()), ranking.data()};
    StateMsgSend<UI_MSG_OBSERVER_RANKING>(record);

    // Back to allegiance order, which Group needs.
    std::sort(observer.groups.begin(), observer.groups.end(), ByAllegiance);
    observer.timerBits |= kArmed;
    // At server time 12,000 the next run is due at 17,000.
    observer.due = AgGetServerTime() + CHCLI_OBSERVER_PERIOD_MS;
    CharTimerSchedule(&observer, observer.timerBits, 1, &observer.due);
}

} // namespace

ChCliObserver::~ChCliObserver()
{
    // Queued exactly while the recompute timer is armed.
    if ((timerBits & kArmed) != 0)
        AgTimerUnschedule(this);
}

void ChCliObserver::Fire()
{
    // Cleared first because the timer has just fired; Recompute sets the bit again if it
    // reschedules.
    timerBits &= ~kArmed;
    ChCliObserverRecompute();
}

void ChCliObserverRecompute()
{
    if (ChCliContext* const context = ChCliGetContext())
        Recompute(context);
}

void ChCliObserverReset()
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    ChCliObserver* const observer = context->observer.get();
    // The bit must be tested before it is zeroed below, or a queued timer would stay behind.
    if ((observer->timerBits & kArmed) != 0)
        AgTimerUnschedule(observer);
    observer->groups.clear();
    observer->timerBits = 0;
    observer->due = 0;
    observer->agent = 0;
    observer->marker = 0;
}

void ChCliObserveAgent(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    context->observer->agent = agent;
    // Agent and marker exclude each other, so losing the agent does not fall back to an earlier
    // marker.
    context->observer->marker = 0;
    AvSetViewAgent(agent);
    Recompute(context);
}

void ChCliObserveMarker(uint32_t marker)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    context->observer->agent = 0;
    context->observer->marker = marker;
    AvViewMarker(marker);
    Recompute(context);
}
