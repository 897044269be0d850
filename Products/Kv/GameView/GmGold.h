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
    GM_GOLD_FROM_LEFT = 0x400,
    GM_GOLD_CARRIED = 0x2000,   // shows and drags the character's gold (drag kind 3)
    GM_GOLD_STORED = 0x4000,    // shows and drags the storage gold (drag kind 4)
};
// Drag kinds of the coin icons.
enum : uint32_t {
    GM_GOLD_DRAG_CARRIED = 3,
    GM_GOLD_DRAG_STORED = 4,
};
// The gold amount display: message 64 sets the amount; notifies 6 when a
// coin drag ended.
uint32_t GmGoldProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The hero roster selector: message 64 answers the selected agent in the
// out word; notifies 6 {agent} when another is chosen.
constexpr uint32_t GM_POSSE_MSG_AGENT = 64;
uint32_t GmPosseRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The doll of an agent: message 78 sets the agent.
constexpr uint32_t GM_AGENT_DOLL_MSG_AGENT = 78;
uint32_t GmAgentDollProc(const FrMsgRecord* record, uintptr_t arg, void* out);
