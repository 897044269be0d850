// UiNeighbours: the front-end screens and services the root and the Game
// frame create or call that other work builds: the account wizards and the
// concise skill text offer, character creation, the loading screen, the
// screenshots and the character summary store's own-character summary. Each
// is defined by the area that builds it; until then a placeholder in this
// folder logs once and takes the caller's empty path (docs/placeholders.md).
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Account creation (child 1 of the Game frame; parameter: the territory
// word pointer or 0) and editing (child 2); each raises 6 when it ends.
uint32_t ActCreateProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ActEditProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The concise skill text offer (child 7): 6 concise chosen, 7 full kept.
uint32_t ActDlgConciseSkillTextOfferProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Character creation (child 3; parameter: {creation style, pre-game
// frame}); answers 0x10000165 and 0x10000166 through an out integer and
// notifies 6 (leave creation), 7 (back) and 8 (play the created character,
// value: the record below). Built in CharCreate.cpp.
uint32_t CharCreateProc(const FrMsgRecord* record, uintptr_t arg, void* out);
struct UiCreatedCharacter {
    uint8_t instance[16];
    char16_t name[20];
    uint32_t mission;
    uint32_t count;          // bytes of summary data (at most 64)
    uint8_t data[64];        // the packed character summary
};

// The loading screen (child 0) and the status indicators' switch: LdFrame.h.
#include "Products/Kv/Ui/LdFrame.h"

// Screenshots: the key starts a shot (show: 0 hides the interface for it);
// the next drawn frame finishes it.
void UiScreenBegin(uint32_t show);
void UiScreenFinish();

// The own character's summary parts: whether each equipped item is an item
// composite, and the profession (0: no own character).
struct UiChSummaryParts {
    uint32_t itemCount;
    uint8_t itemIsComposite[16];
    uint32_t profession;
};
uint32_t UiChSummaryGetOwnParts(UiChSummaryParts* out);
// Builds the summary record of the parts for a map into data (64 bytes);
// its size, 0 when none was made.
uint32_t UiChSummaryBuild(const UiChSummaryParts* parts, uint32_t map, uint32_t value, uint8_t* data);
// Where a found character last played: its instance id (zero: none) and mission.
struct UiChSummaryPlace {
    uint8_t instance[16];
    uint32_t mission;
};
void UiChSummaryGetPlace(uint32_t handle, UiChSummaryPlace* out);
