// ScoreBox: the score boxes of a competitive game's heads-up display and the
// area that holds them. A box shows an icon of file 332780 tinted in a
// side's colour, a label (a score or a name) that flashes a burst when it
// changes, optionally a clock refreshed twice a second, and a second line
// under it. Up to six boxes (keys 0-5, the boxes' child ids) sit in the
// area around the centre of its rectangle: in a row when it is wide, in a
// column when it is tall, with the single box 3 beside the row on the side
// away from the nearer screen edge. The game state adds and updates boxes
// with broadcast 0x100000AE and removes them with 0x100000AF; the mission
// status panel creates the area as its child. Main event context's thread.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The icon art: 18 cells of 52 x 52 on a 512 x 128 sheet.
constexpr uint32_t SCORE_BOX_ICON_FILE = 332780;
constexpr float SCORE_BOX_ICON_SIZE = 52.0f;
constexpr uint32_t SCORE_BOX_ICON_CELLS = 18;

// Flags of a box's data (MsnScoreEntry::flags).
enum : uint32_t {
    SCORE_BOX_LABEL_LARGE = 0x1,   // the label in font 10, else font 0
    SCORE_BOX_CLOCK = 0x2,         // show the clock
    SCORE_BOX_TOOLTIP = 0x4,       // push the tooltip look
};

// Children of a box.
enum : int32_t {
    SCORE_BOX_BURST = 0,
    SCORE_BOX_ICON = 1,
    SCORE_BOX_CLOCK_TEXT = 2,
    SCORE_BOX_LABEL = 3,
    SCORE_BOX_SECOND = 4,
};

// Message 64 of a box: a new record (arg: const StateMsgScore*).
constexpr uint32_t SCORE_BOX_MSG_RECORD = 64;
// The box's clock timer and its period in seconds.
constexpr int32_t SCORE_BOX_TIMER = 0;
constexpr float SCORE_BOX_TICK = 0.5f;

// Placement flags of the area.
enum : uint32_t {
    SCORE_AREA_RIGHT = 0x1,   // the centre lies right of the screen's middle
    SCORE_AREA_UPPER = 0x2,   // above it
    SCORE_AREA_TALL = 0x4,    // the area is taller than wide
};
// The keys that have a place in the area.
constexpr uint32_t SCORE_AREA_KEYS = 6;
// The slot every box is offered and placed in.
constexpr float SCORE_AREA_SLOT_W = 150.0f, SCORE_AREA_SLOT_H = 100.0f;

// Whether a box's icon kind selects a cell of the icon art.
bool ScoreBoxIconKindHasCell(uint32_t kind);
// Where the area lays out the box of a key (0-5) of height boxHeight in an
// area of size (w, h) with the placement flags: the box's bottom-left.
// False for a key without a place.
bool ScoreBoxAreaPlace(uint32_t flags, float w, float h, uint32_t key, float boxHeight, float* pos);
// The area's desired size for an available size.
void ScoreBoxAreaMeasure(float availableWidth, float availableHeight, float* out);

// The area (the mission status panel's child) and a box (the area's child
// with the key as its child id; creation parameter: const StateMsgScore*).
uint32_t ScoreBoxAreaProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ScoreBoxProc(const FrMsgRecord* record, uintptr_t arg, void* out);
