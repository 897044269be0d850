// GmStylist: the "HairStyle" game window (registry row 15) and its option
// pickers. The player changes the own character's face, hair style, hair
// colour, skin colour and height (optionally the sex), sees the choice on a
// doll and sends the new appearance word (game message 77), spending one
// appearance credit (account amount 101, else 102; a sex change always 102).
//
// An option picker is a strip of cells, one 3D doll for each value of one
// appearance field of a base word: the front end's scrolling view "Icons"
// (a horizontal bar below) over a frame list that lays the cells out left to
// right, placed by form "GmView-StylistOptions". The mercenary roster
// reuses the strip. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the window.
enum : int32_t {
    GM_STYLIST_APPLY = 0,
    GM_STYLIST_CANCEL = 1,
    GM_STYLIST_RANDOM = 3,
    GM_STYLIST_PREVIEW = 4,
    GM_STYLIST_INFO = 10,
    GM_STYLIST_COST = 11,
    GM_STYLIST_GENDER = 12,
    GM_STYLIST_HELM = 13,
    GM_STYLIST_HAIR_STYLE = 14,
    GM_STYLIST_HAIR_COLOUR = 15,
    GM_STYLIST_FACE = 16,
    GM_STYLIST_SKIN = 17,
    GM_STYLIST_SIZE = 18,
    GM_STYLIST_CONFIRM = 19,
};
// Appearance fields.
enum : uint32_t {
    GM_FIELD_FACE = 0,
    GM_FIELD_HAIR_COLOUR = 1,
    GM_FIELD_HAIR_STYLE = 2,
    GM_FIELD_PROFESSION = 3,
    GM_FIELD_HEIGHT = 5,
    GM_FIELD_SEX = 6,
    GM_FIELD_SKIN = 7,
};
// Picker messages: new base word (78), select (79), highest index (80),
// the varied field (81), rebuild and scroll to the selection (82); queries
// of the selected index (83, out uint32_t) and of the highest (84); the
// scroll to a cell (88) and the scroll offset (89, out float).
enum : uint32_t {
    GM_PICKER_MSG_BASE = 78,
    GM_PICKER_MSG_SELECT = 79,
    GM_PICKER_MSG_HIGHEST = 80,
    GM_PICKER_MSG_FIELD = 81,
    GM_PICKER_MSG_REBUILD = 82,
    GM_PICKER_MSG_GET_SELECTED = 83,
    GM_PICKER_MSG_GET_HIGHEST = 84,
    GM_PICKER_MSG_SCROLL = 88,        // arg: index to scroll into view
    GM_PICKER_MSG_GET_SCROLL = 89,    // out: float offset of the first cell
};
// Cell messages: the doll's appearance (65), view (76) and opacity (72)
// pass on to its doll; 78 {selected}; queries of the background colour (85),
// the last opacity (86, out float) and the appearance word (87).
enum : uint32_t {
    GM_CELL_MSG_SELECTED = 78,
    GM_CELL_MSG_GET_COLOUR = 85,
    GM_CELL_MSG_GET_OPACITY = 86,
    GM_CELL_MSG_GET_WORD = 87,
};
// Preview messages: each sets one part of the shown appearance (arg: the
// value) and shows the preview again, animated.
enum : uint32_t {
    GM_PREVIEW_MSG_FACE = 79,
    GM_PREVIEW_MSG_SEX_CHANGE = 80,
    GM_PREVIEW_MSG_HAIR_COLOUR = 81,
    GM_PREVIEW_MSG_HAIR_STYLE = 82,
    GM_PREVIEW_MSG_HEIGHT = 83,       // shown again without the animation
    GM_PREVIEW_MSG_SKIN = 84,
    GM_PREVIEW_MSG_HELM = 85,
};
// The picker's strip: the view "Icons" (child 0, style 0x2800: a horizontal
// bar at the bottom, content low).
constexpr int32_t GM_PICKER_ICONS = 0;
constexpr uint32_t GM_PICKER_ICONS_STYLE = 0x2800;
// A picker's cell raised this notification with its index.
constexpr uint32_t GM_PICKER_NOTIFY_CHOSEN = 8;
constexpr uint32_t GM_CELL_COLOUR_SELECTED = 0xFFF0D050u;
constexpr uint32_t GM_CELL_COLOUR = 0xFF100060u;
constexpr uint32_t GM_CELL_BORDER = 144524;
constexpr uint32_t GM_CELL_BORDER_SELECTED = 257163;
constexpr float GM_CELL_SIZE = 84.0f;
constexpr float GM_PICKER_TICK = 0.016666668f;

// The word with a field set (the field's bits replaced by value).
uint32_t GmStylistSetField(uint32_t word, uint32_t field, uint32_t value);
// The current appearance with the choices set: hair style below 64, hair
// colour, skin colour and face below 32, field 5 = (height mod 16) - 8 for a
// height below 16; a sex change flips field 6. A value out of range leaves
// its field.
uint32_t GmStylistPackAppearance(uint32_t current, uint32_t hairStyle, uint32_t hairColour, uint32_t skinColour,
                                 uint32_t face, uint32_t height, uint32_t sexChange);
// The hair style a hair-colour preview shows for a word (the first row of
// the fix-up table that matches profession, sex and hair style replaces the
// hair style).
uint32_t GmStylistFixHairPreview(uint32_t word);
// The wrap of a chosen index against its maximum: m + 1 gives 0, any larger
// (a step below 0 taken unsigned) gives m.
uint32_t GmStylistWrap(uint32_t index, uint32_t maximum);
// The credit kind a change spends (102 with a sex change or without a
// kind-101 credit, else 101), the info text (87540 when either credit is
// not 0, else 87739) and the cost text (87542 with a sex change or when
// only kind-102 credits remain, else 87541).
uint32_t GmStylistCreditKind(uint32_t sexChange, uint32_t remaining101);
uint32_t GmStylistInfoText(uint32_t remaining101, uint32_t remaining102);
uint32_t GmStylistCostText(uint32_t sexChange, uint32_t remaining101, uint32_t remaining102);
// The counts of profession p and sex s: faces (the three sets), hair
// styles, hair colours, skin colours; the counts of the random draws (each
// the three sets of kinds 0, 1, 2 and 7). 0 for a profession outside 1-10.
struct GmStylistCounts {
    uint32_t faces, hairStyles, hairColours, skinColours;
};
GmStylistCounts GmStylistMaxCounts(uint32_t profession, uint32_t sex);
GmStylistCounts GmStylistRandomCounts(uint32_t profession, uint32_t sex);
// Where a cell draws its border: the texture file and the rectangle (grown
// by 4 on every side when selected).
uint32_t GmStylistCellBorder(uint32_t selected, const float* rect, float* out);

uint32_t HairStyleWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmStylistPickerProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmStylistCellProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmStylistPreviewProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Scrolls a picker so that its cell index shows (at once when the strip
// already scrolls, else after the strip's next layout).
void GmViewScrollToCell(HFrame picker, uint32_t index);

// The strip inside a picker frame: creates the "Icons" view with its cell
// list and binds the picker to form "GmView-StylistOptions"; empties the
// list and fills it with count stylist cells (child id = index, 0 to
// count - 1) at the doll framing preset; the cell of an index (0 when
// none); moves the selection mark from cell from (none when negative) to
// cell to.
HFrame GmPickerCreateStrip(HFrame picker);
void GmPickerMakeCells(HFrame picker, uint32_t count, uint32_t framing);
HFrame GmStylistPickerCell(HFrame picker, uint32_t index);
void GmPickerMoveSelection(HFrame picker, int32_t from, uint32_t to);
// 1 and the cell's index when a picker's notification is a cell's press
// (code 8) relayed by the strip.
uint32_t GmPickerCellChosen(const FrNotifyRecord* notify, uint32_t* index);
