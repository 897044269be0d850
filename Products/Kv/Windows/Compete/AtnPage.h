// AtnPage: the tournament page of the automated tournament window: one
// tournament's detail panel at the top, a header strip with the page title,
// the drop list of its rounds and the drop menu that chooses how the
// parties are grouped, the party list of the chosen round, and the back and
// close buttons. The window says which tournament, round and grouping to
// show and when to refresh; the page reports the user's choices back as
// notifications and never asks the server for anything. Main event
// context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Messages of the page.
enum : uint32_t {
    ATN_PAGE_MSG_BACK_SHOWN = 64,   // arg: 1 shows the back button, 0 hides it
    ATN_PAGE_MSG_REFRESH = 65,      // rebuild the party list, the detail and the title
    ATN_PAGE_MSG_ROUND = 66,        // arg: the round to show (1-based; 0 is a caller error)
    ATN_PAGE_MSG_GROUPING = 67,     // arg: the grouping value (0 paired, 1 server order)
    ATN_PAGE_MSG_UPDATE = 68,       // re-read the tournament record
    ATN_PAGE_MSG_TOURNAMENT = 69,   // arg: the tournament key
};
// Notifications the page raises to the window.
enum : uint32_t {
    ATN_PAGE_BACK = 6,       // the back button, or the tournament vanished with it shown
    ATN_PAGE_CLOSE = 7,      // the close button, or the tournament vanished with it hidden
    ATN_PAGE_ROUND = 8,      // arg: the round the user chose
    ATN_PAGE_GROUPING = 9,   // arg: the grouping value the user chose
};
// Children of the page.
enum : int32_t {
    ATN_PAGE_DETAIL = 0,
    ATN_PAGE_BACK_BUTTON = 1,
    ATN_PAGE_CLOSE_BUTTON = 2,
    ATN_PAGE_TITLE = 3,
    ATN_PAGE_ROUNDS = 4,
    ATN_PAGE_GROUPING_MENU = 5,
    ATN_PAGE_PARTIES = 6,
};

// The page's texts.
enum : uint32_t {
    ATN_PAGE_TEXT_BACK = 27,
    ATN_PAGE_TEXT_CLOSE = 40,
    ATN_PAGE_TEXT_TITLE_OPEN = 59858,       // state 1
    ATN_PAGE_TEXT_TITLE_WAITING = 59860,    // states 0 and 5
    ATN_PAGE_TEXT_TITLE_ROUND = 73505,      // 10 the round text
    ATN_PAGE_TEXT_ROUND_PLAIN = 63454,      // 1 the round (status 0)
    ATN_PAGE_TEXT_ROUND = 63059,            // 1 the round
    ATN_PAGE_TEXT_ROUND_REGISTERED = 63060, // 1 the round the player is registered for
    ATN_PAGE_TIP_PAIRED = 64052,            // the menu button's tip for grouping 0
    ATN_PAGE_TIP_SERVER_ORDER = 64054,      // for grouping 1
    ATN_PAGE_TIP_NONE = 99835,
    ATN_PAGE_ITEM_TIP_PAIRED = 64051,       // the menu's item 0
    ATN_PAGE_ITEM_TIP_SERVER_ORDER = 64053, // the menu's item 1
};
// The grouping values.
constexpr uint32_t ATN_GROUPING_PAIRED = 0;
constexpr uint32_t ATN_GROUPING_SERVER_ORDER = 1;
// The numeric preference that keeps the grouping value.
constexpr uint32_t ATN_PREF_GROUPING = 0;
// The most rounds the round list offers: the count is the server's word.
constexpr uint32_t ATN_PAGE_ROUNDS_MAX = 256;

// The grouping menu's art, made once per class of AtnSortItemProc.
enum : uint32_t {
    ATN_SORT_ART_A = 293024,   // 128 x 32, 24 x 24 cells: the two grouping pictures in two states
    ATN_SORT_ART_B = 293022,   // 64 x 64, 24 x 24 cells: the button's backgrounds
    ATN_SORT_ART_C = 152636,   // 32 x 32: the highlight
};

uint32_t AtnPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The drawing class of the grouping menu's button and of its items' icons
// (a toggle box whose value is the grouping value it shows).
uint32_t AtnSortItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The image-list cell an element of AtnSortItemProc draws: {list (0 A, 1 B,
// 2 C), cell}, or false for nothing.
bool AtnSortItemCell(uint32_t kind, uint32_t value, uint32_t* list, uint32_t* cell);
