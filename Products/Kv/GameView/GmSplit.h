// GmSplit: the two small modal prompts that ask for an amount: the gold
// prompt ("GmGoldSplit": an amount of gold up to a maximum, through the gold
// editor) and the item prompt ("GmItemSplit": how many of a stacked item).
// Each reports the answer to its parent with notification 6 and closes.
// Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The creation parameter of both prompts: the item (the item prompt's; 0
// for gold), the OK button's caption and the prompt's text (string ids).
struct GmSplitParam {
    uint32_t item;
    uint32_t textOk;
    uint32_t textPrompt;
};

// Children of the gold prompt (form "GmGoldSplit").
enum : int32_t {
    GM_GOLD_SPLIT_PROMPT = 0,
    GM_GOLD_SPLIT_EDIT = 1,     // the gold editor; its maximum follows the prompt's style:
    GM_GOLD_SPLIT_MAX = 2,      // 0x400 deposit, 0x800 withdrawal, else the carried gold
    GM_GOLD_SPLIT_OK = 3,
    GM_GOLD_SPLIT_CANCEL = 4,
};
// Children of the item prompt (form "GmItemSplit").
enum : int32_t {
    GM_ITEM_SPLIT_PROMPT = 0,
    GM_ITEM_SPLIT_EDIT = 1,
    GM_ITEM_SPLIT_SPINNER = 2,
    GM_ITEM_SPLIT_OK = 3,
    GM_ITEM_SPLIT_MAX = 4,
    GM_ITEM_SPLIT_CANCEL = 5,
};
// Item prompt messages: 64 answers the two words the opener stored with 65
// (out: uint32_t[2]); 65 stores them (arg: const uint32_t[2]).
enum : uint32_t {
    GM_ITEM_SPLIT_MSG_GET_WORDS = 64,
    GM_ITEM_SPLIT_MSG_SET_WORDS = 65,
};
constexpr uint32_t GM_SPLIT_NOTIFY_DONE = 6;   // gold: arg = amount; items: arg = const uint32_t[2] {item, count}

// The gold prompt.
uint32_t GmGoldSplitProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The item prompt.
uint32_t GmItemSplitProc(const FrMsgRecord* record, uintptr_t arg, void* out);
