// UiCtlProgressStat: the thin bar and the stat bar, two more looks of the
// engine progress bar on the shared helpers of UiCtlProgress.h.
//
// The thin bar is a black backing with a coloured fill inset by one pixel,
// both copies of one shared white quad that are only moved, scaled and
// recoloured; its fill flashes white and eases back along a critically
// damped spring. The stat bar shows one of eighteen whole-bar pictures (ten
// types and one picture tinted in eight game colours), a secondary value as
// a second bar, a border, a caption, direction marks, two highlights, a
// dimmed look and a 0.2 s cross-fade between pictures.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/UiCtl/UiCtlProgress.h"

// Picture ids of the stat bar.
enum : uint32_t {
    UI_PROGRESS_STAT_0 = 205426,          // cells 0-8: 205426..205434, 16 x 16
    UI_PROGRESS_STAT_TINTED = 205435,     // cells 10-17: tinted copies of this picture
    UI_PROGRESS_STAT_9 = 205436,          // cell 9
    UI_PROGRESS_STAT_BORDER_WIDE = 205437,  // 32 x 32 nine-part border (style 0x4000)
    UI_PROGRESS_STAT_BORDER = 205438,     // 16 x 16 nine-part border
    UI_PROGRESS_STAT_HIGHLIGHT_A = 205439,  // 16 x 16 nine-part highlights
    UI_PROGRESS_STAT_HIGHLIGHT_B = 205440,
    UI_PROGRESS_STAT_HIGHLIGHT_AB = 205441,
};

// Control messages of the thin bar and the stat bar (the base's are 64-73).
enum : uint32_t {
    UI_PROGRESS_THIN_FLASH = 74,         // no argument
    UI_PROGRESS_THIN_COLOUR = 75,        // pointer to four bytes: blue, green, red, alpha
    UI_PROGRESS_STAT_HIGHLIGHT_A_ON = 74,  // argument not 0: on
    UI_PROGRESS_STAT_SECONDARY = 75,     // u32 value
    UI_PROGRESS_STAT_MARKS = 76,         // signed count
    UI_PROGRESS_STAT_HIGHLIGHT_B_ON = 77,
    UI_PROGRESS_STAT_TYPE = 78,          // 0-9
    UI_PROGRESS_STAT_COLOUR = 79,        // 0-8 (8 = none)
};

// Frame style bits the stat bar reads.
constexpr uint32_t UI_PROGRESS_STAT_OVERFLOW = 0x2000;  // the caption may leave the bar
constexpr uint32_t UI_PROGRESS_STAT_WIDE = 0x4000;      // wide border, no insets
constexpr uint32_t UI_PROGRESS_STAT_DIMMED = 0x8000;    // everything at alpha 60, no cross-fade

constexpr uint32_t UI_PROGRESS_STAT_CELLS = 18;   // cell 18 = none: the fallback bar

// The stat bar's cell for a type (0-9) and colour index (0-8; 8 = none):
// 0-6 -> 0-6, 7 -> 8, 8 -> 9 without colour; type 5 with a colour c -> 10 + c;
// anything else 18.
uint32_t UiProgressStatCellOf(uint32_t type, uint32_t colour);
// A stat bar cell as the class built it (cell < 18), for its callers' checks.
const ProgressCell& UiProgressStatCell(uint32_t cell);

// One step of dt seconds of the thin bar's spring (smoothing time s) towards
// target: value and velocity are updated.
void UiProgressSpringStep(float* value, float* velocity, float target, float smoothing, float dt);

uint32_t UiCtlProgressThinProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlProgressStatProc(const FrMsgRecord* record, uintptr_t arg, void* out);
