// GmTipNeighbour: the controls of the character windows that the game view's
// tips and effect icons show, and the game-view queries they read that other
// modules own. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The skill-stat control: parameter {skill id, stat number} (two words);
// shows the stat's icon and value with its own tooltip.
uint32_t GmCtlSkStatProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The parameter record of GmCtlSkStatProc.
struct GmCtlSkStatParam {
    uint32_t skill;
    uint32_t stat;
};

// A note to the help guide that the player met the skill.
void GmHelpGuideNoteSkill(uint32_t skill);
