// TrdCliApi: the trade client (slot 22): the open trade's flags, the
// player's own offer and the partner's offer, and the one request of the
// player that waits for the server's answer. The trade window calls the
// operations and listens to the UI messages below. The server decides every
// change of the own offer: the client applies a request only when the server
// accepts it (message 472). Main event context's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/FrUiMsg.h"

// Trade flags.
enum : uint32_t {
    TRD_FLAG_OPEN = 1u << 0,
    TRD_FLAG_SUBMITTED = 1u << 1,
    TRD_FLAG_ACCEPTED = 1u << 2,
};

// The pending request (0: none).
enum : uint32_t {
    TRD_REQ_NONE = 0,
    TRD_REQ_CANCEL = 1,
    TRD_REQ_ACCEPT = 2,
    TRD_REQ_OFFER_ITEM = 3,
    TRD_REQ_WITHDRAW_ACCEPT = 4,
    TRD_REQ_REMOVE_ITEM = 5,
    TRD_REQ_WITHDRAW_OFFER = 6,
    TRD_REQ_SUBMIT_OFFER = 7,
};

struct TrdCliItem {
    uint32_t item;
    uint32_t quantity;
};

struct TrdCliOffer {
    uint32_t gold = 0;
    std::vector<TrdCliItem> items;  // in the order they were added
};

struct TrdCliContext {
    uint32_t flags = 0;
    uint32_t pending = TRD_REQ_NONE;
    uint32_t pendingItem = 0;      // item id (3, 5) or gold amount (7)
    uint32_t pendingQuantity = 0;  // quantity (3, 5)
    TrdCliOffer own;
    TrdCliOffer partner;
};

// The current property context's trade context (null: none).
TrdCliContext* TrdCliCtx();

// Queries. The item pointers stay valid until the offer changes.
bool TrdCliIsRequestPending();
void TrdCliGetOffer(uint32_t* gold, uint32_t* count, const TrdCliItem** items);
void TrdCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TrdCliItem** items);

// Requests: each returns 1 when it sent its request (it is then pending) and
// 0 without sending when a request is pending already or its precondition
// fails. TrdCliCancel without an open trade succeeds (1) and sends nothing.
uint32_t TrdCliCancel();
uint32_t TrdCliAccept();
uint32_t TrdCliOfferItem(uint32_t item, uint32_t quantity);
uint32_t TrdCliWithdrawAccept();
uint32_t TrdCliRemoveItem(uint32_t item);
uint32_t TrdCliWithdrawOffer();
uint32_t TrdCliSubmitOffer(uint32_t gold);

// The end of a game (TrdCliReset, declared with the map client's
// neighbours) empties both offers, closes the trade and forgets the pending
// request without a broadcast.
void TrdCliResetContext(TrdCliContext* ctx);
