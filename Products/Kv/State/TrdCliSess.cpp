// The trade client's context (slot 22), its requests and its messages (the
// trade group, server codes 471-480, requests 172-179).
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateRec.h"
#include "Products/Kv/State/TrdCli.h"
#include "Products/Kv/State/TrdCliApi.h"

#include "Base/rtl/Prop.h"
#include "Products/Kv/Game/TrdMsg.h"

#include <algorithm>

namespace {

// Quantities travel as one byte.
constexpr uint32_t kMaxQuantity = 255;

// Every request calls this before it sends, so that the answer finds what it applies to in the
// context. All three fields are overwritten: a request without an item or quantity stores 0 and
// leaves no values of an earlier one.
void SetPending(TrdCliContext* ctx, uint32_t request, uint32_t item = 0, uint32_t quantity = 0)
{
    ctx->pending = request;
    ctx->pendingItem = item;
    ctx->pendingQuantity = quantity;
}

// Leaves `pending` itself set: Accepted and Refused clear that last, just before their final
// message.
void ClearPendingItem(TrdCliContext* ctx)
{
    ctx->pendingItem = 0;
    ctx->pendingQuantity = 0;
}

// Closes the trade: each own item leaves the offer (announced in offer
// order), then the closing message, then everything is cleared.
template <uint32_t ClosingMsg>
void CloseTrade(TrdCliContext* ctx)
{
    // A copy: an observer may query the offer while it is announced.
    const std::vector<TrdCliItem> items = ctx->own.items;
    // The offer stays full during this loop, so a listener that queries it on the first removal
    // still counts every item.
    for (const TrdCliItem& item : items)
        StateMsgSend<UI_MSG_TRADE_OWN_ITEM_REMOVED>({item.item});
    // Sent before the reset, so listeners still see the old flags, offers and pending request; a
    // new request made from a listener is refused if one was pending.
    StateMsgSend<ClosingMsg>();
    TrdCliResetContext(ctx);
}

// Each output pointer may be null. Without an offer the results are 0, 0 and null; an empty item
// list also gives a null pointer, since data() of an empty vector need not be null.
void GetOffer(const TrdCliOffer* offer, uint32_t* gold, uint32_t* count, const TrdCliItem** items)
{
    if (gold != nullptr)
        *gold = offer != nullptr ? offer->gold : 0;
    if (count != nullptr)
        *count = offer != nullptr ? static_cast<uint32_t>(offer->items.size()) : 0;
    if (items != nullptr)
        *items = offer != nullptr && !offer->items.empty() ? offer->items.data() : nullptr;
}

// A trade context ready for a new request (null: a request is pending or
// there is no context).
TrdCliContext* Idle()
{
    TrdCliContext* ctx = TrdCliCtx();
    return ctx != nullptr && ctx->pending == TRD_REQ_NONE ? ctx : nullptr;
}

// An idle trade context whose flag is set (or clear, as the request needs);
// null otherwise.
TrdCliContext* IdleWithFlag(uint32_t flag, bool set)
{
    TrdCliContext* ctx = Idle();
    // The masked bit is turned into a bool before the comparison: with flags 5, the accepted bit
    // gives 4, which would not equal `true` (1) directly.
    return ctx != nullptr && ((ctx->flags & flag) != 0) == set ? ctx : nullptr;
}

// Applies the pending request once the server has agreed. `pending` stays set during the item
// messages, so a request made from one of their listeners returns 0; it is cleared before the
// final message, whose listeners can start the next request.
void Accepted(TrdCliContext* ctx)
{
    switch (ctx->pending) {
    case TRD_REQ_OFFER_ITEM: {
        const TrdCliItem item{ctx->pendingItem, ctx->pendingQuantity};
        ctx->own.items.push_back(item);
        ClearPendingItem(ctx);
        StateMsgSend<UI_MSG_TRADE_OWN_ITEM_ADDED>({item.item});
        break;
    }
    case TRD_REQ_WITHDRAW_ACCEPT:
        // Withdrawing the acceptance also takes back the submission: flags 7 (open, submitted,
        // accepted) become 1, and a new submit is possible.
        ctx->flags &= ~(TRD_FLAG_SUBMITTED | TRD_FLAG_ACCEPTED);
        ctx->pendingItem = 0;
        break;
    case TRD_REQ_REMOVE_ITEM: {
        const uint32_t item = ctx->pendingItem;
        const uint32_t quantity = ctx->pendingQuantity;
        ClearPendingItem(ctx);
        auto& items = ctx->own.items;
        // Quantity is compared too because an item may be listed more than once. With {5,10} and
        // {5,20}, TrdCliRemoveItem(5) recorded 10, so the first entry goes and the second stays.
        const auto at = std::find_if(items.begin(), items.end(), [&](const TrdCliItem& e) {
            return e.item == item && e.quantity == quantity;
        });
        if (at != items.end()) {
            items.erase(at);
            StateMsgSend<UI_MSG_TRADE_OWN_ITEM_REMOVED>({item});
        }
        break;
    }
    case TRD_REQ_WITHDRAW_OFFER:
        ctx->flags &= ~TRD_FLAG_SUBMITTED;
        ctx->pendingItem = 0;
        break;
    case TRD_REQ_SUBMIT_OFFER:
        // For a submit, `pendingItem` holds the gold amount. The own gold changes only here, so a
        // refused submit keeps the previous amount.
        ctx->own.gold = ctx->pendingItem;
        ctx->pendingItem = 0;
        break;
    // Cancel and accept change nothing here: the accepted flag was set when the request was sent,
    // and a trade is closed by CloseTrade, not by this answer.
    default:
        break;
    }
    ctx->pending = TRD_REQ_NONE;
    StateMsgSend<UI_MSG_TRADE_ACCEPTED>();
}

// Undoes what a request changed when it was sent. Only accept and submit set a flag early; the own
// items and gold were not touched yet.
void Refused(TrdCliContext* ctx)
{
    switch (ctx->pending) {
    case TRD_REQ_ACCEPT:
        ctx->flags &= ~TRD_FLAG_ACCEPTED;
        break;
    case TRD_REQ_OFFER_ITEM:
    case TRD_REQ_REMOVE_ITEM:
        ClearPendingItem(ctx);
        break;
    case TRD_REQ_SUBMIT_OFFER:
        ctx->pendingItem = 0;
        ctx->flags &= ~TRD_FLAG_SUBMITTED;
        break;
    // Cancel and the two withdrawals changed no flag when they were sent, so there is nothing to
    // restore.
    default:
        break;
    }
    ctx->pending = TRD_REQ_NONE;
    StateMsgSend<UI_MSG_TRADE_REFUSED>();
}

} // namespace

// Context ----------------------------------------------------------------------------------

void* TrdCliContextCreate() { return new TrdCliContext(); }

// The cast is needed for the destructor to run and free both item lists.
void TrdCliContextDestroy(void* context) { delete static_cast<TrdCliContext*>(context); }

TrdCliContext* TrdCliCtx() { return static_cast<TrdCliContext*>(PropGetSlot(CLI_SLOT_TRADE)); }

void TrdCliResetContext(TrdCliContext* ctx)
{
    // Assigning a fresh context also ends the validity of item pointers handed out by the queries.
    if (ctx != nullptr)
        *ctx = TrdCliContext();
}

// Queries -----------------------------------------------------------------------------------

bool TrdCliIsRequestPending()
{
    const TrdCliContext* ctx = TrdCliCtx();
    return ctx != nullptr && ctx->pending != TRD_REQ_NONE;
}

void TrdCliGetOffer(uint32_t* gold, uint32_t* count, const TrdCliItem** items)
{
    const TrdCliContext* ctx = TrdCliCtx();
    GetOffer(ctx != nullptr ? &ctx->own : nullptr, gold, count, items);
}

void TrdCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TrdCliItem** items)
{
    const TrdCliContext* ctx = TrdCliCtx();
    GetOffer(ctx != nullptr ? &ctx->partner : nullptr, gold, count, items);
}

// Requests ----------------------------------------------------------------------------------

uint32_t TrdCliCancel()
{
    TrdCliContext* ctx = Idle();
    if (ctx == nullptr)
        return 0;
    // Tested after Idle, so a pending request gives 0 even when no trade is open. Nothing is
    // recorded on this path, since no answer will come to clear it.
    if ((ctx->flags & TRD_FLAG_OPEN) == 0)
        return 1;
    SetPending(ctx, TRD_REQ_CANCEL);
    TrdMsgSend173();
    return 1;
}

uint32_t TrdCliAccept()
{
    TrdCliContext* ctx = Idle();
    if (ctx == nullptr)
        return 0;
    SetPending(ctx, TRD_REQ_ACCEPT);
    // Set ahead of the answer: flags 3 become 7 now, and a refusal brings them back to 3.
    ctx->flags |= TRD_FLAG_ACCEPTED;
    TrdMsgSend179();
    return 1;
}

uint32_t TrdCliOfferItem(uint32_t item, uint32_t quantity)
{
    TrdCliContext* ctx = Idle();
    // The quantity travels as one byte: a larger one would offer another
    // amount than the one the own offer records.
    if (ctx == nullptr || quantity > kMaxQuantity)
        return 0;
    // The own list is left alone until the server accepts; Accepted then builds the entry from
    // these two values.
    SetPending(ctx, TRD_REQ_OFFER_ITEM, item, quantity);
    TrdMsgSend174(item, quantity);
    return 1;
}

uint32_t TrdCliWithdrawAccept()
{
    TrdCliContext* ctx = IdleWithFlag(TRD_FLAG_ACCEPTED, true);
    if (ctx == nullptr)
        return 0;
    SetPending(ctx, TRD_REQ_WITHDRAW_ACCEPT);
    TrdMsgSend176();
    return 1;
}

uint32_t TrdCliRemoveItem(uint32_t item)
{
    TrdCliContext* ctx = Idle();
    if (ctx == nullptr)
        return 0;
    const auto& items = ctx->own.items;
    // Takes the first entry with this id, whatever its quantity, and sends that entry's whole
    // quantity; a part of it cannot be removed.
    const auto at = std::find_if(items.begin(), items.end(), [&](const TrdCliItem& e) { return e.item == item; });
    if (at == items.end())
        return 0;
    SetPending(ctx, TRD_REQ_REMOVE_ITEM, item, at->quantity);
    TrdMsgSend177(item, at->quantity);
    return 1;
}

uint32_t TrdCliWithdrawOffer()
{
    TrdCliContext* ctx = IdleWithFlag(TRD_FLAG_SUBMITTED, true);
    if (ctx == nullptr)
        return 0;
    SetPending(ctx, TRD_REQ_WITHDRAW_OFFER);
    TrdMsgSend178();
    return 1;
}

uint32_t TrdCliSubmitOffer(uint32_t gold)
{
    // A submitted offer must be withdrawn or refused before another amount can be submitted.
    TrdCliContext* ctx = IdleWithFlag(TRD_FLAG_SUBMITTED, false);
    if (ctx == nullptr)
        return 0;
    SetPending(ctx, TRD_REQ_SUBMIT_OFFER, gold);
    ctx->flags |= TRD_FLAG_SUBMITTED;
    TrdMsgSend175(gold);
    return 1;
}

// Messages ----------------------------------------------------------------------------------

// Message 471 (trade): Int(4).
uint32_t TrdCliMsg471(const void* record, void*)
{
    CStateRec r(record);
    const uint32_t agent = r.U();
    // Set before the broadcast, so a listener of the opening message already finds the trade open.
    if (TrdCliContext* ctx = TrdCliCtx())
        ctx->flags |= TRD_FLAG_OPEN;
    TrdMsgSend172(agent);
    StateMsgSend<UI_MSG_TRADE_OPENED>({1, agent});
    return 1;
}

// Message 472 (trade): Int(1).
uint32_t TrdCliMsg472(const void* record, void*)
{
    CStateRec r(record);
    const uint32_t answer = r.U();
    TrdCliContext* ctx = TrdCliCtx();
    // Such an answer is dropped but still counts as handled, and a pending request stays pending.
    if (ctx == nullptr || (ctx->flags & TRD_FLAG_OPEN) == 0 || answer > 3)
        return 1;
    switch (answer) {
    case 0:
        Accepted(ctx);
        break;
    case 1:
        Refused(ctx);
        break;
    case 2:
        CloseTrade<UI_MSG_TRADE_ENDED>(ctx);
        break;
    default:
        // Only announced: the flags, the offers and the pending request stay as they are.
        StateMsgSend<UI_MSG_TRADE_ANSWER_3>();
        break;
    }
    return 1;
}

// Message 473 (trade): Int(1), Int(4).
uint32_t TrdCliMsg473(const void* record, void*)
{
    CStateRec r(record);
    const uint32_t first = r.U();
    const uint32_t value = r.U();
    // A non-zero first field is reported and its value is not broadcast, yet the message counts as
    // handled.
    if (first != 0) {
        StateProtocolError("TrdCli", 473, "first byte is not 0");
        return 1;
    }
    StateMsgSend<UI_MSG_TRADE_473>({value});
    return 1;
}

// Message 474 (trade): Int(4).
uint32_t TrdCliMsg474(const void* record, void*)
{
    CStateRec r(record);
    const uint32_t gold = r.U();
    if (TrdCliContext* ctx = TrdCliCtx())
        ctx->partner.gold = gold;
    StateMsgSend<UI_MSG_TRADE_PARTNER_GOLD>();
    return 1;
}

// Message 475 (trade): Int(4), Int(1).
uint32_t TrdCliMsg475(const void* record, void*)
{
    CStateRec r(record);
    const uint32_t item = r.U();
    const uint32_t quantity = r.U();
    // Entries are appended without merging equal ids, and no UI message is sent for them.
    if (TrdCliContext* ctx = TrdCliCtx())
        ctx->partner.items.push_back({item, quantity});
    return 1;
}

// Message 476 (trade): Int(4).
uint32_t TrdCliMsg476(const void* record, void*)
{
    CStateRec r(record);
    const uint32_t agent = r.U();
    if (TrdCliContext* ctx = TrdCliCtx())
        ctx->flags |= TRD_FLAG_OPEN;
    // The leading 0 tells this opening from that of message 471, which passes 1 and also sends
    // request 172.
    StateMsgSend<UI_MSG_TRADE_OPENED>({0, agent});
    return 1;
}

// Message 477 (trade): no field.
uint32_t TrdCliMsg477(const void* record, void*) { return StateMsgRelay<UI_MSG_TRADE_477>(record); }

// Message 478 (trade): no field.
uint32_t TrdCliMsg478(const void*, void*)
{
    if (TrdCliContext* ctx = TrdCliCtx()) {
        ctx->partner = TrdCliOffer();
        // Only the own acceptance falls with the partner's offer: flags 7 become 3, so the own
        // offer stays submitted. Message 479 leaves the flags alone.
        ctx->flags &= ~TRD_FLAG_ACCEPTED;
    }
    StateMsgSend<UI_MSG_TRADE_PARTNER_EMPTIED>();
    return 1;
}

// Message 479 (trade): no field.
uint32_t TrdCliMsg479(const void*, void*)
{
    if (TrdCliContext* ctx = TrdCliCtx())
        ctx->partner = TrdCliOffer();
    StateMsgSend<UI_MSG_TRADE_PARTNER_EMPTIED>();
    return 1;
}

// Message 480 (trade): no field.
uint32_t TrdCliMsg480(const void*, void*)
{
    // The open flag is not tested, so the closing message goes out whenever a context exists;
    // without one, nothing is sent.
    if (TrdCliContext* ctx = TrdCliCtx())
        CloseTrade<UI_MSG_TRADE_CLOSED>(ctx);
    return 1;
}
