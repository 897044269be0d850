// PtSearchKit: the party client's search store for the party search tests:
// entries by id, the own entry id, the two request sets, and the requests
// the window sends (recorded in PtKit().requests as "163 type text target",
// "164", "165 id", "166 id", "167 type"; "152 agent" adds a henchman). The
// chat filter stands in as a counter that writes every 'x' of a text as '*'.
// FrSetTipParams records its reference and alignment per frame.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/PyCliApi.h"

struct PtSearchKitState {
    std::map<uint32_t, PyCliSearchEntry> entries;
    uint32_t own = 0;
    std::set<uint32_t> incoming, outgoing;   // PyCliIsSearchEntryA, PyCliIsSearchEntryB
    uint32_t filterRuns = 0;                 // CtFilterText calls
    uint32_t filterLevel = 0;                // the level of the last call
    std::map<HFrame, std::pair<uint32_t, uint32_t>> tipParams;   // FrSetTipParams' {reference, alignment}
};
PtSearchKitState& PtSearchKit();
void PtSearchKitReset();

// An entry: {id, type, language, party size, leader}, district 1, the rest 0.
PyCliSearchEntry PtSearchKitEntry(uint32_t id, uint32_t type, uint32_t language = 0, uint32_t size = 1,
                                  const std::u16string& leader = u"Lead");
// Puts the entry into the store (replacing one with its id).
void PtSearchKitPut(const PyCliSearchEntry& entry);
