// PvpKit: the PvP item window's scripted neighbours for its tests (see
// PvpKitFakes.cpp); the items, the player's agent and the inventories are
// the windows' kit's (WinKit).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "Products/Kv/Text/ConstItemPvp.h"

struct PvpKitState {
    std::vector<ConstPvpItem> items;
    std::vector<ConstPvpItemEntry> upgrades;
    uint32_t chapters = 1;                          // MsCliGetChapterSet
    uint32_t unlocked[13] = {};                     // AcctCliGetPvpUpgradeBits
    bool tableLoaded = false;                       // AcctCliIsPvpUpgradeTableLoaded
    bool flag11 = true;                             // CharCliIsOwnPlayerFlag11
    uint32_t agent = 0;                             // the roster's selected agent
    std::map<uint32_t, uint32_t> professions;       // CharCliGetPrimaryProfession
    std::map<std::pair<uint32_t, uint32_t>, int32_t> attributes;        // {agent, attribute} -> level
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> requirements;     // PvP item -> {attribute, value}
    std::map<uint32_t, std::array<uint32_t, 50>> records;               // inventory -> equipment record
    std::vector<uint32_t> recordRequests;                               // request 126's inventories
    std::vector<std::vector<uint32_t>> created;                         // request 127's words
};
PvpKitState& PvpKit();
void PvpKitReset();
// A present PvP item / upgrade record with the fields the lists read.
void PvpKitItem(uint32_t id, uint32_t type, uint32_t profession, uint32_t chapter = 0);
void PvpKitUpgrade(uint32_t id, uint32_t type, uint32_t mask, uint32_t profession, uint32_t sort, uint32_t flags = 0,
                   uint32_t chapter = 0);
