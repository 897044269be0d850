// Recording fakes of the appearance and dye windows' tests: the item
// client's queries of the items a test declares, the requests the windows
// send (recorded with their words), the sounds played, the account amounts
// and the instance table of a match. The player's agent and the instance
// type are the doll fakes' (Tests/Doll/DollFakes.h: Doll().player,
// Doll().instanceType), which the program links as well.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct StyleItem {
    uint32_t type = 0;
    uint32_t dyes = 0;        // the dye value ItCliGetItemDyes writes
    uint32_t quantity = 1;
    uint32_t itemFlags = 0;
    uint32_t colour = 57400;
    uint32_t bag = 16;        // 16: not in a bag
    uint32_t inventory = 0;   // the inventory key holding it
};
struct StyleEntry {
    std::u16string name;
    uint32_t rank = 0;
    uint32_t rating = 0;
    uint32_t region = 7;
    uint32_t value = 0;
};
// The mercenary slots' records are the doll fakes' (Doll().heroRecords).
struct StyleFakeState {
    std::u16string ownName;                     // the own player's name
    std::map<uint32_t, StyleItem> items;
    std::map<uint32_t, uint32_t> inventoryAgents;   // inventory key -> agent
    uint32_t ownInventory = 0;                      // ItCliGetOwnInventoryId
    std::vector<std::vector<uint32_t>> sent;        // {message, words...}
    std::vector<uint32_t> sounds;                   // file ids
    std::map<uint32_t, uint32_t> remaining;         // account amount -> remaining
    std::map<uint32_t, uint32_t> limits;            // account amount -> limit
    // The match: map kind, entries by key; entries listed but
    // missing from the table (gone) are named in gone.
    uint32_t mapKind = 0;
    std::map<uint32_t, StyleEntry> entries;
    std::vector<uint32_t> gone;
};
StyleFakeState& StyleFake();
