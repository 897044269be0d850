// The recording fakes of the gold and item tests (GoldFakes.cpp): the item
// client's gold totals and the frame cursor calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"

struct GoldFakes {
    uint32_t carried = 0;
    uint32_t stored = 0;
    // Cursor calls: {frame, "image <file id> <x> <y>" | "name <file id>" | "clear"}.
    std::vector<std::pair<HFrame, std::string>> cursor;
    // Items: quantity (0: unknown), worn position (unset: 9), the bag a bag
    // item provides {number, item count} (unset: none), the inventory.
    struct Item {
        uint32_t quantity = 1;
        uint32_t worn = 9;
        uint32_t bagNumber = 16;
        uint32_t bagHeld = 0;
        uint32_t inventory = 0;
        // The bag number holding it (16: none), its item flags, whether it
        // is placed; its name is string 7000 + the item id.
        uint32_t heldIn = 0;
        uint32_t itemFlags = 0;
        bool placed = false;
    };
    std::map<uint32_t, Item> items;
    uint32_t ownInventory = 0;   // 0: none
    // The item and character requests and sounds, in order ("CharCliSendRequest41 7",
    // "UiPlaySound 91608").
    std::vector<std::string> calls;
    // The last caption each button was given (encoded, terminator included).
    std::map<HFrame, std::vector<uint16_t>> captions;
};
GoldFakes& GoldFake();
void GoldFakeReset();
