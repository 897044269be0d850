// MsCliFeat: the feat boards of the map and mission client: lists of ranked
// entries, each with a title and up to eight names, grouped by board id and
// page. Messages 388 add entries, 389 marks a board complete; a board asked
// for within a minute of its completion is answered from the store. Main
// event context's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Engine/Controls/FrUiMsg.h"

// UI message {board id, page}: a feat board is complete and can be read.
// A board completed less than this many ms ago is answered from the store.
constexpr uint32_t MSCLI_FEAT_FRESH_MS = 60000;
constexpr uint32_t MSCLI_FEAT_NAMES = 8;

// One entry of a board: its board id, byte value, page, index and u32 value,
// the number of names, the title and the names (null past the count). The
// texts live in the entry's own buffer.
struct MsCliFeatEntry {
    uint32_t boardId;
    uint32_t byteValue;
    uint32_t page;
    uint32_t index;
    uint32_t value;
    uint32_t count;
    const char16_t* title;
    const char16_t* names[MSCLI_FEAT_NAMES];
    std::unique_ptr<char16_t[]> buffer;
};

struct MsCliFeatArg {
    uint32_t boardId;
    uint32_t page;
};

// The entry, or null when the board does not exist or the index is outside
// its entries.
const MsCliFeatEntry* MsCliGetFeatEntry(uint32_t boardId, uint32_t page, uint32_t index);
// Request 134, unless the board was completed less than a minute ago: then
// only UI_MSG_FEAT_BOARD.
void MsCliRequestFeatBoard(uint32_t boardId, uint32_t page);

// The store in the map and mission context ---------------------------------------------------------

struct MsCliFeatGroup {
    uint32_t key;
    uint32_t boardId;
    uint32_t page;
    std::vector<std::unique_ptr<MsCliFeatEntry>> entries;   // by index; null places
    uint32_t time = 0;       // ms of the last completion; 0 none
    uint32_t complete = 0;
};

struct MsCliFeatStore {
    std::unordered_map<uint32_t, std::unique_ptr<MsCliFeatGroup>> groups;
};

void MsCliFeatReset(MsCliFeatStore* store);
