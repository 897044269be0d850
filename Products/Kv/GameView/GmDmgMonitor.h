// GmDmgMonitor: the damage monitor, the HUD panel "DamageMonitor" (game view
// child 14). It lists the skills that just damaged the player's character,
// top to bottom: each entry pops the skill's icon in, names the skill and,
// when the same skill hits again, shows the repeat count and adds the
// damage. An entry fades out 4.75 s after its last hit, unless the pointer
// rests on its icon or the character is dead (while not observing); an
// expired entry is reused before a row is added, and a full panel reuses
// its oldest entry. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// The avatars' broadcast of damage the player's character took.
struct GmDmgHit {
    uint32_t amount;
    uint32_t skill;
};

// Entry messages.
enum : uint32_t {
    GMDMG_ENTRY_MSG_RESET_COUNT = 64,
    GMDMG_ENTRY_MSG_AGE = 65,       // out: float
    GMDMG_ENTRY_MSG_GET = 66,       // out: GmDmgHit {damage total, skill}
    GMDMG_ENTRY_MSG_COUNT_UP = 67,
    GMDMG_ENTRY_MSG_SET = 68,       // arg: const GmDmgHit* {damage total, skill}
    GMDMG_ENTRY_MSG_COUNT = 69,     // out: int32_t the repeat count (tests)
};
// The age at which an entry starts to fade, and the fade's length.
constexpr float GMDMG_ENTRY_HOLD = 4.75f;
constexpr float GMDMG_ENTRY_FADE = 0.25f;

uint32_t GmDmgMonitorProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmDmgMonitorEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The height of one row for a font height: font height / 2 + 32.
float GmDmgRowHeight(float fontHeight);
