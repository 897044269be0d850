// The item client's smaller duties: the timed assignment of an item lying in
// the world, the item agents (agent type 4) that show items in the world, and
// the six merchant lists the server fills.
#include "Products/Kv/State/ItCliInt.h"

#include "Base/rtl/Math.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AgItemAvatar.h"
#include "Engine/Agent/AgType.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <cmath>

using ItemClient::CItem;

namespace {

// The largest milliseconds the rounding call takes.
constexpr float kAssignMsMax = 4194303.0f;

// The per-agent record of an item agent.
struct CItemAgent {
    uint32_t agent = 0;
    // Holds the factory's type word, which is the item id the notifications look the item up by.
    uint32_t item = 0;
};

void Error(uint32_t code, const char* reason) { StateProtocolError("ItCli", code, reason); }

// An agentId of 0 means no agent shows the item, so there is no avatar to tell. An agent created
// later picks the assignee up from the timer in ItemAgentNotify.
void AvatarAssignee(const CItem* item, uint32_t assignee)
{
    if (item->agentId != 0)
        AvSetItemAssignee(item->agentId, assignee);
}

} // namespace

// Assignment ---------------------------------------------------------------------------

ItCliItemTimer::~ItCliItemTimer() { AgTimerUnschedule(this); }

// Runs at the deadline and ends the assignment. The context's timer map owns this object, so
// erasing the entry destroys it.
void ItCliItemTimer::Fire()
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return;
    // The entry must still hold this very timer. If the item's entry is gone or holds another
    // timer, this expiry no longer concerns it.
    const auto found = ctx->timers.find(item);
    if (found == ctx->timers.end() || found->second.get() != this)
        return;
    CItem* record = ItCliFindItem(ctx, item);
    if (record == nullptr || !(record->state & ITCLI_STATE_ASSIGNED)) {
        Error(299, "assignment expired for an item that is not assigned");
        ctx->timers.erase(found);  // destroys this timer: nothing may follow
        return;
    }
    AvatarAssignee(record, 0);
    record->state &= ~ITCLI_STATE_ASSIGNED;
    // Must stay last, because it destroys this timer and with it the item member.
    ctx->timers.erase(found);
}

// Converts to whole milliseconds with a ceiling: 2.5 gives 2500, while 5000 would be 5000000 and
// is cut to 4194303, about 70 minutes.
uint32_t ItCliAssignMs(float seconds)
{
    const float ms = seconds * 1000.0f;
    // Written as a negated comparison because NaN fails every comparison, so it lands here
    // together with zero.
    if (!(ms > 0.0f))
        return 0;  // NaN and negative times
    return MathRoundToUInt(std::fmin(ms, kAssignMsMax));
}

// Starts an assignment or replaces a running one. Only a complete item qualifies; the deadline is
// ms from the current server time.
void ItCliAssign(uint32_t id, uint32_t assignee, uint32_t ms)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return;
    CItem* item = ItCliFindItem(ctx, id);
    if (item == nullptr || !(item->state & ITCLI_STATE_COMPLETE)) {
        Error(299, "assignment of an unknown or incomplete item");
        return;
    }
    // Ends an earlier assignment first, which erases its timer, so the old deadline cannot cut the
    // new assignment short.
    ItCliUnassignItem(ctx, item);
    item->state |= ITCLI_STATE_ASSIGNED;
    // The index operator adds an empty entry for an id without one, and the null pointer then
    // tells that the timer must be made.
    auto& timer = ctx->timers[id];
    if (timer == nullptr) {
        timer = std::make_unique<ItCliItemTimer>();
        timer->item = id;
        timer->key = id;
    }
    // Only the low 16 bits are kept: 0x12345 would be stored as 0x2345.
    timer->assignee = uint16_t(assignee);
    AgTimerScheduleServer(timer.get(), AgGetServerTime() + ms);
}

// Does nothing for an item that is not assigned, so callers need not check. The flag and the map
// entry go together.
void ItCliUnassignItem(ItCliContext* ctx, CItem* item)
{
    if (!(item->state & ITCLI_STATE_ASSIGNED))
        return;
    // The timer's destructor unschedules it, so Fire cannot come for this assignment afterwards.
    ctx->timers.erase(item->id);
    AvatarAssignee(item, 0);
    item->state &= ~ITCLI_STATE_ASSIGNED;
}

// An unknown id is reported, but a known item without an assignment is accepted silently.
void ItCliUnassign(uint32_t id)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return;
    CItem* item = ItCliFindItem(ctx, id);
    if (item == nullptr) {
        Error(335, "unassignment of an unknown item");
        return;
    }
    ItCliUnassignItem(ctx, item);
}

// Each timer unschedules itself as it is destroyed. Item flags and avatars are not touched here.
void ItCliTimersReset(ItCliContext* ctx) { ctx->timers.clear(); }

// Item agents ----------------------------------------------------------------------------

namespace {

// Kind 0 is the agent's creation and kind 1 its removal. The record from ItCliAgentFactory lives
// between the two and is deleted on removal.
void ItemAgentNotify(const AgNotification* n)
{
    auto* record = static_cast<CItemAgent*>(n->data);
    if (record == nullptr || (n->kind != 0 && n->kind != 1))
        return;
    ItCliContext* ctx = ItCliCtx();
    // The item is looked up anew for each notification instead of keeping a pointer, since it may
    // have gone while its agent lives.
    CItem* item = ctx != nullptr ? ItCliFindItem(ctx, record->item) : nullptr;
    if (n->kind == 0) {
        if (item == nullptr) {
            Error(0, "item agent created for an unknown item");
            return;
        }
        record->agent = n->agent;
        item->agentId = n->agent;
        AvCreateItemAvatar(n->agent, item->id);
        // The assignment may have come before the agent did, so the new avatar takes its assignee
        // from the running timer.
        if (item->state & ITCLI_STATE_ASSIGNED) {
            const auto timer = ctx->timers.find(item->id);
            if (timer == ctx->timers.end())
                Error(0, "assigned item without a timer");
            else
                AvSetItemAssignee(n->agent, timer->second->assignee);
        }
        return;
    }
    // Removed: the record goes whatever the item's state, so nothing leaks.
    if (item == nullptr)
        Error(0, "item agent removed for an unknown item");
    else if (item->agentId == n->agent)
        item->agentId = 0;
    AvRemoveItemAvatar(n->agent);
    delete record;
}

} // namespace

// The record passes to ItemAgentNotify as its data, and that function frees it.
AgFactoryResult ItCliAgentFactory(uint32_t agent, uint32_t typeWord, uint32_t reserved)
{
    (void)reserved;
    auto* record = new CItemAgent();
    record->agent = agent;
    record->item = typeWord;
    return {ItemAgentNotify, record};
}

// Merchant lists -------------------------------------------------------------------------

void ItCliMarketAdd(uint32_t id, uint32_t b, uint32_t c, uint32_t age)
{
    // The age is turned into a point in time: with a clock of 10000 and an age of 300, 9700 is
    // stored. Offers collect here until ItCliMarketCommit moves them into a list.
    if (ItCliContext* ctx = ItCliCtx())
        ctx->pendingOffers.push_back({id, b, c, TimeGetSeconds() - age});
}

void ItCliMarketCommit(uint32_t index, uint32_t value)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return;
    if (index >= ITCLI_MERCHANT_LISTS) {
        Error(334, "merchant list beyond 5");
        return;
    }
    auto& list = ctx->lists[index];
    if (list == nullptr)
        list = std::make_unique<ItCliMerchantList>();
    // Emptied before the swap, so the pending list receives an empty vector and the next batch
    // starts from nothing. A commit without pending offers therefore empties the merchant list.
    list->offers.clear();
    list->offers.swap(ctx->pendingOffers);
    list->value = value;
    StateMsgSend<UI_MSG_ITEM_MERCHANT_LIST>({index, uint32_t(list->offers.size())});
}

void ItCliMarketRemoveItem(uint32_t id)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return;
    for (uint32_t i = 0; i < ITCLI_MERCHANT_LISTS; ++i) {
        ItCliMerchantList* list = ctx->lists[i].get();
        if (list == nullptr)
            continue;
        for (auto& offer : list->offers) {
            if (offer.item != id)
                continue;
            // The last offer fills the gap, so the order of offers is not kept. The loop must end
            // after the pop, which invalidates its iterators; at most one offer per list is
            // removed.
            offer = list->offers.back();
            list->offers.pop_back();
            StateMsgSend<UI_MSG_ITEM_MERCHANT_LIST>({i, 0});
            break;
        }
    }
}

// Only lists that exist are dropped and announced; offers still waiting for a commit are discarded
// too.
void ItCliMarketReset(ItCliContext* ctx)
{
    for (uint32_t i = 0; i < ITCLI_MERCHANT_LISTS; ++i) {
        if (ctx->lists[i] == nullptr)
            continue;
        ctx->lists[i].reset();
        StateMsgSend<UI_MSG_ITEM_MERCHANT_LIST>({i, 0});
    }
    ctx->pendingOffers.clear();
}

void ItCliMarketClear()
{
    if (ItCliContext* ctx = ItCliCtx())
        ItCliMarketReset(ctx);
}
