// GmGold: the game interface's gold pieces that the inventory windows share:
// the gold amount display (GmGoldProc), the limits of moving gold between
// the character and the account storage, and the hero roster selector and
// agent doll the equipment panel embeds. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The most gold the account storage and the character may hold.
constexpr uint32_t GM_GOLD_STORAGE_MAX = 1000000;
constexpr uint32_t GM_GOLD_CARRIED_MAX = 100000;

// The gold that may move from the character into storage: min(carried,
// 1,000,000 - stored), 0 when storage is full.
uint32_t GmGoldMaxDeposit(uint32_t carried, uint32_t stored);
// The gold that may move from storage onto the character: min(stored,
// 100,000 - carried), 0 when the character's purse is full.
uint32_t GmGoldMaxWithdraw(uint32_t carried, uint32_t stored);

// Gold display style bits.
enum : uint32_t {
    GM_GOLD_FROM_LEFT = 0x400,      // laid out from the left (default: from the right)
    GM_GOLD_ALWAYS_PLATINUM = 0x800,
    GM_GOLD_NO_DRAG = 0x1000,       // the coins are no drag sources
    GM_GOLD_CARRIED = 0x2000,       // shows and drags the character's gold (drag kind 3)
    GM_GOLD_STORED = 0x4000,        // shows and drags the storage gold (drag kind 4)
    GM_GOLD_RED_CARRIED = 0x8000,   // red when the amount exceeds the carried gold
    GM_GOLD_RED_TOTAL = 0x10000,    // red when it exceeds carried plus stored gold
    GM_GOLD_LABELLED = 0x20000,     // one number with a label, no platinum
};
// Drag kinds of the coin icons.
enum : uint32_t {
    GM_GOLD_DRAG_CARRIED = 3,
    GM_GOLD_DRAG_STORED = 4,
};
// The display's children.
enum : int32_t {
    GM_GOLD_CHILD_GOLD_COIN = 0,
    GM_GOLD_CHILD_PLATINUM_COIN = 1,
    GM_GOLD_CHILD_GOLD = 2,
    GM_GOLD_CHILD_PLATINUM = 3,
    GM_GOLD_CHILD_LABEL = 4,
};
constexpr uint32_t GM_GOLD_MSG_AMOUNT = 64;       // arg: the amount in gold
constexpr uint32_t GM_GOLD_NOTIFY_DRAG_END = 6;   // arg: the coin's drag-end record (FrDragRecord*)
constexpr uint32_t GM_GOLD_COLOUR = 0xFFFFEAB8;
constexpr uint32_t GM_GOLD_COLOUR_SHORT = 0xFFFC423B;
constexpr uint32_t GM_GOLD_COIN_ART = 122674;     // two 32 x 32 coins on a 64 x 32 texture
// The gold amount display: message 64 sets the amount (styles 0x2000 and
// 0x4000 follow the item client's totals instead); notifies 6 with the
// drag-end record when a coin drag ended.
uint32_t GmGoldProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// A coin icon: style 0x400 drags carried gold (kind 3), 0x800 stored gold
// (kind 4), neither: a disabled picture. The creation parameter points to a
// GmGoldCoin (the list is referenced by the icon).
struct GmGoldCoin {
    uint32_t cell;
    HFrameImageList list;
};
enum : uint32_t {
    GM_GOLD_COIN_DRAGS_CARRIED = 0x400,
    GM_GOLD_COIN_DRAGS_STORED = 0x800,
};
uint32_t GmGoldCoinProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The coin pictures (two 32 x 32 cells of one sheet) as an image list made
// with the given flags, kept in *list (which must be empty: a class makes its
// list once, at its start-up) until GmGoldCloseCoinImages.
void GmGoldMakeCoinImages(HFrameImageList* list, uint32_t flags, const char* twice);
void GmGoldCloseCoinImages(HFrameImageList* list);

// The hero roster selector: message 64 answers the selected agent in the
// out word; notifies 6 {agent} when another is chosen.
constexpr uint32_t GM_POSSE_MSG_AGENT = 64;
uint32_t GmPosseRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The doll of an agent: message 78 sets the agent.
constexpr uint32_t GM_AGENT_DOLL_MSG_AGENT = 78;
uint32_t GmAgentDollProc(const FrMsgRecord* record, uintptr_t arg, void* out);
