// GmTipNeighbour: the controls that the game view's tips and effect icons
// show (the skill-stat control, GmCtlSkStat.cpp), and the help guide's note
// they make, which another module owns. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// The skill-stat control: parameter {skill id, stat number 0-9} (two words);
// child 0 the stat's icon (an image-list cell), child 1 its value (text) to
// the left of it; its tooltip names the stat with the value.
uint32_t GmCtlSkStatProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The parameter record of GmCtlSkStatProc.
struct GmCtlSkStatParam {
    uint32_t skill;
    uint32_t stat;
};
// The value text of a stat (skill in the table, stat 0-9) and its icon cell
// (-1 for a stat above 9).
EncodedText GmCtlSkStatValueText(uint32_t skill, uint32_t stat);
int32_t GmCtlSkStatCell(uint32_t stat);

// A note to the help guide that the player met the skill.
void GmHelpGuideNoteSkill(uint32_t skill);
