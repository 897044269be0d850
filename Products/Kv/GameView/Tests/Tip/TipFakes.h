// The tips' and the effect monitor's recording fakes: the skill-stat and
// skill icon controls (recording procedures with a scripted natural size),
// the item client's names and item state, the owner of an inventory, the
// avatars' existence and levels, the call-out key and the character
// client's requests and the selection broadcasts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"

struct TipFakeItem {
    uint32_t quantity = 1;
    uint32_t descId = 0;        // 0: no description
    std::u16string longDesc;    // a literal description instead, when set
    uint32_t bag = 16;          // bag number (16: not in a bag)
    uint32_t inventory = 0;
};

struct TipFakes {
    // Stat controls created: {skill, stat}; their natural size.
    std::vector<std::pair<uint32_t, uint32_t>> stats;
    float statSize[2] = {20, 30};
    // Skill icons: messages 64 and up received {child id of the icon's parent, message, arg}.
    std::vector<std::vector<uintptr_t>> iconMsgs;
    // The model a skill icon answers for its image (0: none; a new reference per answer).
    HGrModel iconModel = 0;
    // Items by id; the calls of ItCliGetItemName {item, flags, quantity, owner level}.
    std::map<uint32_t, TipFakeItem> items;
    std::vector<std::vector<uint32_t>> nameCalls;
    // Inventory owners and character avatars' levels.
    std::map<uint32_t, uint32_t> owners;
    std::map<uint32_t, uint32_t> levels;
    // Requests and notices, in order ("Request27(8,5)").
    std::vector<std::string> requests;
    bool callKey = false;
    std::vector<std::string> avCalls;
    // The character client's counters and morale by agent (unset: 0 and 100).
    std::map<uint32_t, uint32_t> counters;
    std::map<uint32_t, uint32_t> morale;
    // The map progress's open and done counts.
    uint32_t mapOpen = 0, mapDone = 0;
};
TipFakes& TipFake();
void TipFakeReset();
