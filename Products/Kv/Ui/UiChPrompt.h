// UiChPrompt: the rename and delete prompts of the character selection
// screen. Each is a child dialog of the screen (style 48 with the front
// end's dialog procedure pushed on it, dialog flags 0; UiChRenameOpen and
// UiChDeleteOpen make them so) that reports to its parent and then destroys
// itself:
// - the rename prompt (child 20): asks a character that must be renamed
//   before play for a valid new name (the name entry, UiNameCreator.h) and
//   sends the rename request (GcRenameCharacter). Notifies 6 with a
//   UiChRenameDone after a successful rename, 7 when cancelled. A refused
//   rename shows the request's error dialog (child 3) and stays open.
// - the delete prompt (child 15): the player types the character's name;
//   the delete button is enabled only while the typed text, normalised
//   (GmNameNormalize), equals the name exactly. Notifies 6 with the name
//   (a char16_t pointer) when confirmed, 7 when cancelled.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/UiCtl/UiChDeleteMeasure.h"

// Child ids on the selection screen.
constexpr int32_t UI_CHRENAME_CHILD = 20;
constexpr int32_t UI_CHDELETE_CHILD = 15;

// The rename prompt's children.
enum : int32_t {
    UI_CHRENAME_CANCEL = 0,
    UI_CHRENAME_RENAME = 1,
    UI_CHRENAME_WAIT = 2,
    UI_CHRENAME_ERROR = 3,
    UI_CHRENAME_ENTRY = 4,
    UI_CHRENAME_TEXT = 5,
};
// The delete prompt's children (UI_CHDELETE_TEXT, _EDIT, _DELETE, _CANCEL)
// and its measure, UiChDeleteMeasure, are in UiChDeleteMeasure.h.

// Notification 6 of the rename prompt (a pointer to one).
struct UiChRenameDone {
    char16_t oldName[20];
    char16_t newName[20];
};

// Creation parameter of both: a pointer to the character's name (wide,
// terminated, at most 20 characters kept; required).
uint32_t UiChRenameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiChDeleteProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The prompts as the screen opens them (style 48, the dialog pushed).
HFrame UiChRenameOpen(HFrame parent, const char16_t* oldName);
HFrame UiChDeleteOpen(HFrame parent, const char16_t* name);
