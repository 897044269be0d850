// MsCliObserve: the observed-match list of the map and mission client: the
// matches a player may watch in observer mode, with up to two sides each.
// Messages 398 collect a list, 399 publishes it in one step (records of an
// older list never mix with it); the observer windows read the published
// list and ask to observe one match. Main event context's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Controls/FrUiMsg.h"

// UI message: the published list changed, or a list request came too soon
// (no argument).

// The most records one list may collect before its 399; beyond it 398 is
// refused.
constexpr uint32_t MSCLI_OBSERVED_MAX = 4096;
// A list request within this many ms of the last one sends nothing.
constexpr uint32_t MSCLI_MATCH_LIST_SPACING_MS = 15000;

// One side of an observed match (the group entry of 398): its second byte,
// bits 0 and 1 of its first byte, the five bytes after them, the u16, the
// last byte and the side's name (null for a side that did not come).
struct MsCliObservedSide {
    uint32_t value;
    uint32_t bit0;
    uint32_t bit1;
    uint32_t bytes[5];
    uint32_t value16;
    uint32_t last;
    const char16_t* name;
};

// A published match: key, the two u16 and three byte fields of 398, the
// number of sides (0-2) and the sides (zero past the count).
struct MsCliObservedMatch {
    uint32_t key;
    uint32_t valueA;
    uint32_t valueB;
    uint32_t valueC;
    uint32_t valueD;
    uint32_t valueE;
    uint32_t sideCount;
    MsCliObservedSide sides[2];
};

// The published record at index (arrival order), or null.
const MsCliObservedMatch* MsCliGetObservedMatch(uint32_t index);
// The published record with key, or null (the latest one of that key).
const MsCliObservedMatch* MsCliFindObservedMatch(uint32_t key);
uint32_t MsCliGetObservedMatchCount();
// Request 135 to observe the match with key, which must be published.
void MsCliRequestObserve(uint32_t key);
// Request 136, unless the last one was less than 15 s ago: then only
// UI_MSG_OBSERVED_MATCHES.
void MsCliRequestMatchList();

// The store in the map and mission context ---------------------------------------------------------

struct MsCliObservedRecord {
    MsCliObservedMatch match {};
    std::u16string names;   // the sides' names, each with its terminator
};

struct MsCliObserveStore {
    std::vector<std::unique_ptr<MsCliObservedRecord>> incoming;
    std::vector<std::unique_ptr<MsCliObservedRecord>> published;
    std::unordered_map<uint32_t, MsCliObservedRecord*> byKey;
};

// Frees the published and the incoming records.
void MsCliObserveReset(MsCliObserveStore* store);
