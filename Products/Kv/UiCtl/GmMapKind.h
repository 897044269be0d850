// GmMapKind: the kind of a map as the map labels and the world map show it:
// the mission record's kind, except for maps the character has not opened
// yet. Main event context's thread only.
#pragma once

#include <cstdint>

// The map kind of map (a mission id; ids outside the mission table are
// logged and give 0). Map 38 gives 5 once its three progress bits 116-118
// are each set in one of the character's two map-tag sets (a set is read
// only when it holds more than 3 words), else 10. A map of type 4 or 5 with
// flag 0x100, at progress level 0 and with an unlock quest other than 1439,
// gives 10 while that quest's bit is clear in the character's completed
// quests. Otherwise word 3 of its mission record.
uint32_t GmGetMapKind(uint32_t map);
// The same rules for map with its mission record given.
struct ConstMissionRecord;
uint32_t GmMapKindFor(uint32_t map, const ConstMissionRecord& record);
