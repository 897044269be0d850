// GmTrade: the player trade window "DlgTrade" (window registry row 53, child
// 70 of the game view). The game view opens it with {incoming, partner
// player number} when a trade with another player begins. An incoming
// trade shows a prompt first ("BtnView", "BtnDecline"); the trade panel
// shows the partner's offer (text, gold, cart) and the player's own (gold
// editor, cart) with the buttons "BtnModify" (submit, withdraw), "BtnCancel"
// and "BtnAccept".
//
// The window turns the player's actions into the trade client's requests,
// one at a time: while a request waits for the server's answer (broadcasts
// 0x10000163 failed, 0x10000164 succeeded) the player's controls are
// disabled, a dropped item is given back at once, and items taken out of the
// offer wait in a queue. Taking something out of a submitted or accepted
// offer withdraws that first and removes the items once the offer is open
// again. Closing the window asks to cancel the trade and keeps the window
// until the answer. The window ends on the trade's completion (0x1000015d,
// reported in chat), its end without an exchange (0x1000015b) or a
// successful cancel.
//
// Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the window.
enum : int32_t {
    GM_TRADE_BTN_MODIFY = 0,
    GM_TRADE_BTN_CANCEL = 1,
    GM_TRADE_BTN_ACCEPT = 2,
    GM_TRADE_TXT_PARTNER_OFFER = 3,
    GM_TRADE_TXT_PARTNER_MODIFYING = 4,
    GM_TRADE_TXT_WARN_MODIFIED = 5,
    GM_TRADE_TXT_PLAYER_OFFER = 6,
    GM_TRADE_CART_PARTNER = 7,
    GM_TRADE_CART_PLAYER = 8,
    GM_TRADE_GOLD_PARTNER = 9,
    GM_TRADE_GOLD_PLAYER = 10,
    GM_TRADE_CONFIRM = 11,
    GM_TRADE_TXT_PROMPT = 12,
    GM_TRADE_BTN_DECLINE = 13,
    GM_TRADE_BTN_VIEW = 14,
};

// Control messages of the window.
enum : uint32_t {
    GM_TRADE_MSG_VIEW = 64,          // presses "BtnView" when the prompt shows
    GM_TRADE_MSG_BUSY = 65,          // out: 1 while the partner has changed or submitted an offer
    GM_TRADE_MSG_PARTNER = 66,       // out: the partner's player number
};

// Notifications to the game view.
enum : uint32_t {
    GM_TRADE_NOTIFY_ENDED = 6,       // the trade ended (completed or cancelled)
    GM_TRADE_NOTIFY_VIEWED = 7,      // the prompt became the trade panel
};

// The states of the window and the request that waits for its answer.
enum : uint32_t {
    GM_TRADE_STATE_PROMPT = 0,
    GM_TRADE_STATE_COMPOSING = 1,
    GM_TRADE_STATE_SUBMITTED = 2,
    GM_TRADE_STATE_ACCEPTED = 3,
    GM_TRADE_STATE_COMPLETING = 4,
    GM_TRADE_STATE_CLOSING = 5,
};

uint32_t DlgTradeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The window's state (GM_TRADE_STATE_*), for its observers.
uint32_t DlgTradeGetState(HFrame window);
