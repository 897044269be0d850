// The skill bar's and the weapon bar's recording fakes: the skill icon
// control, the character client's skill-bar queries and requests, the item
// client's weapon sets and items, the account's unlocked skills, the chat
// log, the call-out key, the skill helpers' map rule and slot use and the
// item icons.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"

// One message the skill icon of a slot received.
struct BarIconMsg {
    int32_t slot;                 // the slot's child id (-1: not a slot's icon)
    uint32_t message;
    uintptr_t arg;                // the argument word
    std::vector<float> values;    // 67: {charge, required} or empty; 78: {remaining, total}; 68: {amount}
};

struct BarSlotState {
    uint32_t skill = 0;
    uint32_t data = 0;
    uint32_t charge = 0;
    uint32_t disabled = 0;
    uint32_t waiting = 0;
    uint32_t active = 0;
    uint32_t recharge = 0;        // ms left
};

struct BarFakes {
    std::vector<BarIconMsg> icon;
    // Skill bars by agent.
    std::map<uint32_t, BarSlotState[8]> bars;
    std::set<uint32_t> known;
    std::set<uint32_t> notAllowed;
    std::vector<uint32_t> unlockedBits = std::vector<uint32_t>(107, 0);
    // Requests and notices in order ("SetSlot(5,3,411,0)").
    std::vector<std::string> requests;
    std::vector<std::pair<uint32_t, std::vector<uint16_t>>> texts;
    bool callKey = false;
    // Weapon sets and items.
    uint32_t activeSet = 0;
    uint32_t sets[4][2] = {};
    std::set<uint32_t> weapons;   // items that are weapons
    std::map<uint32_t, uint32_t> bundles;   // agent -> bundle item
};
BarFakes& BarFake();
void BarFakeReset();
// The icon messages of one slot with one message id.
std::vector<BarIconMsg> BarIconMsgs(int32_t slot, uint32_t message);

// Tooltips as the bars set them, by frame.
struct BarTip {
    FrProc proc = nullptr;
    std::vector<uint32_t> words;   // the copied record
    uint32_t reference = 0;
    uint32_t alignment = 0;
    float offset[2] = {};
    bool placed = false;
};
std::map<HFrame, BarTip>& BarTips();
