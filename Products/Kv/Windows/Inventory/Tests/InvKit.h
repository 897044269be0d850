// InvKit: recording fakes of the item client, trade client, game view and
// front-end calls the inventory slots and panels make, for their tests
// (linked before the libraries, beside the UI and windows' test kits).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/Fr.h"

struct InvKitState {
    std::vector<std::string> calls;                      // requests and sounds, as text
    std::map<uint32_t, std::vector<uint32_t>> bags;      // bag number -> positions
    std::map<uint32_t, uint32_t> bagItems;               // bag number -> the bag item forming it
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> bagInfo;  // bag item -> {bag formed, items held}
    std::map<uint32_t, uint32_t> equipMask, worn, kitKind, modifier603, material, value, statusFlags;
    std::map<uint32_t, uint32_t> typeSlot;               // item type -> equipment position
    std::set<uint32_t> equippable, dyeable;
    std::set<std::pair<uint32_t, uint32_t>> upgradeFits; // {target, component}
    std::vector<std::pair<uint32_t, uint32_t>> offer;    // the trade offer {item, quantity}
    uint32_t bagReads = 0;                               // ItCliGetBagItems calls
    uint32_t visibilityFlags = 0;                        // CharCliGetVisibilityFlags
    // The windows' neighbours.
    std::set<uint32_t> heroes;                           // CharCliFindHero finds these agents
    uint32_t guildStatus = 0;                            // GuCliGetGuildStatus (0)
    uint32_t pvpCharacter = 0;                           // CharCliIsOwnPlayerFlag11
    uint32_t rosterAgent = 0;                            // the roster selector's answer
    uint32_t gold = 0, storedGold = 0;                   // ItCliGetGold, ItCliGetGoldStorage
    uint32_t storagePanes = 0;                           // ItCliGetStorageBagCount
    std::set<int32_t> bagIds;                            // bags ItCliGetBagId answers non-zero for
    std::map<uint32_t, uint32_t> bagCounts;              // ItCliGetBagItemCount
};
InvKitState& InvKit();
void InvKitReset();
// The calls recorded since the reset that start with prefix.
std::vector<std::string> InvKitCalls(const std::string& prefix);
