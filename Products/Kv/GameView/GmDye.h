// GmDye: the "Dye" game window (registry row 11). Up to four dye items go
// into four slots; their colours are mixed into a 16-bit mix code (one
// colour number 1-15 a digit, the last four colours count), shown on a doll
// of the own character wearing the item to be dyed, checked, and sent with
// the target as game message 99.
//
// Children: 0 "Apply", 1 "Cancel", 2-5 "Dye1"-"Dye4" (dye slots), 6
// "Preview" (the doll the target is dropped on), 7 "MixWarning" (the red
// warning line). Opened by the game view with an optional GmDyeOpen record
// (the creation argument points to the record's address). Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Whether the item can be dyed here: a known item without item flag 0x200,
// not a dye, lying in a bag of the player's own character's inventory.
bool GmDyeCanDyeItem(uint32_t item);

struct GmDyeOpen {
    uint32_t dye;      // goes into slot 0 (0: none)
    uint32_t target;   // the item to dye (0: none)
};

constexpr uint32_t GM_DYE_SLOTS = 4;
enum : int32_t {
    GM_DYE_CHILD_APPLY = 0,
    GM_DYE_CHILD_CANCEL = 1,
    GM_DYE_CHILD_SLOT0 = 2,
    GM_DYE_CHILD_PREVIEW = 6,
    GM_DYE_CHILD_WARNING = 7,
};
// The warning line's colour.
constexpr uint32_t GM_DYE_WARNING_COLOUR = 0xFFFC423Bu;
// The item type of dyes and the drag kinds a slot takes.
constexpr uint32_t GM_DYE_ITEM_TYPE = 10;
constexpr uint32_t GM_DYE_DRAG_SLOT = 2;
constexpr uint32_t GM_DYE_DRAG_ITEM = 5;
// The UI broadcast of an item that disappeared ({-, item, ...}).
// Control messages: a slot's item (out: uint32_t), empty a slot without
// notification; the preview's mix code and target (out: uint32_t), its
// background colour (out: uint32_t).
enum : uint32_t {
    GM_DYE_SLOT_MSG_GET_ITEM = 64,
    GM_DYE_SLOT_MSG_EMPTY = 71,
    GM_DYE_PREVIEW_MSG_MIX = 78,
    GM_DYE_PREVIEW_MSG_CLEAR = 79,
    GM_DYE_PREVIEW_MSG_GET_TARGET = 80,
    GM_DYE_PREVIEW_MSG_GET_COLOUR = 81,
};

// The mix code of four dye values (0 for an empty slot): every colour
// number of each value, least significant first, shifted in at the bottom;
// the low 16 bits kept.
uint32_t GmDyeMixCode(const uint32_t values[GM_DYE_SLOTS]);
// The 2-bit counts of each colour c (1-15) of a code at bits 2c and 2c + 1.
uint32_t GmDyeSignature(uint32_t code);
// The preview colour of a code: 0xFF808080 for 0, else each channel the
// rounded-up average of the colours' swatch channels (ConstItemDyeToRgb of
// the colour on material 0), alpha 255. Colour numbers without a swatch
// (14, 15) are left out with a log line.
uint32_t GmDyeMixColour(uint32_t code);
// What the window checks: the slots' dye values, whether a target is set,
// the target's item flags and colour word.
struct GmDyeCheck {
    uint32_t values[GM_DYE_SLOTS];
    uint32_t hasTarget;
    uint32_t targetFlags;
    uint32_t targetColour;
};
// The warning's string id: 56451 no target, 56450 no colour, 56400 plain
// and mixed dyes together, 56453 one colour repeated, 56452 the target
// already has this mix; 1 when the mix may be applied.
uint32_t GmDyeWarning(const GmDyeCheck& check);
// Puts item (quantity q) into slot k of items: the other slots holding it,
// in slot order, numbered 1, 2, ..., are emptied from number q on. Returns
// the mask of the slots emptied.
uint32_t GmDyeTake(uint32_t items[GM_DYE_SLOTS], uint32_t k, uint32_t item, uint32_t quantity);

uint32_t DyeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmDyeSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmDyePreviewProc(const FrMsgRecord* record, uintptr_t arg, void* out);
