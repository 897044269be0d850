// GmCtlColorPick: a grid of colour swatches from which the player picks one
// colour (the guild cape designer, the starting item colours of character
// creation). Each swatch is a push button showing the shared swatch art
// tinted with its colour; the chosen one stays pushed in, is ringed by the
// animated selection and grows to full size, as does a pressed, hovered or
// focused one, on a critically damped spring. The picker raises code 6 with
// the chosen index. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Creation record (the create parameter is a pointer to it).
struct GmCtlColorPickCreate {
    const uint32_t* colors;   // count colour values
    uint32_t colorMode;       // non-zero: dye bytes (hue << 4 | shade); 0: item colour values
    uint32_t firstBlank;      // non-zero: swatch 0 shows only its art
    uint32_t count;
    uint32_t rows;            // at least 1
    int32_t selected;         // -1: none
};

// Message 66's record: new colour values (the count stays) and the selection.
struct GmCtlColorPickColors {
    const uint32_t* colors;
    int32_t selected;
};

// Message 75 of a swatch: the shared art, the picker's swatch cells, blank.
struct GmCtlColorPickSwatchArt {
    const HHandle* art;       // the class's art list holder
    const HHandle* swatches;  // the picker's swatch list holder
    uint32_t blank;
};

// A swatch's spring state (message 76).
struct GmCtlColorPickScale {
    float current;
    float target;
    float velocity;
};

enum : uint32_t {
    GM_COLOR_PICK_MSG_GET = 64,          // out: int32_t selected index (-1 none)
    GM_COLOR_PICK_MSG_SELECT = 65,       // arg: index below the count
    GM_COLOR_PICK_MSG_SET_COLORS = 66,   // arg: const GmCtlColorPickColors*
    GM_COLOR_PICK_NOTE_PICKED = 6,       // arg: the chosen index
    GM_COLOR_PICK_SWATCH_MSG_ART = 75,   // arg: const GmCtlColorPickSwatchArt*
    GM_COLOR_PICK_SWATCH_MSG_SCALE = 76, // out: GmCtlColorPickScale
};

// The swatch art: cell 0 a resting face, 2 an active face, 3 the base the
// colours tint (four 32 x 32 cells of a 128 x 32 texture).
constexpr uint32_t GM_COLOR_PICK_ART = 175123;
constexpr uint32_t GM_COLOR_PICK_CELL = 32;
constexpr float GM_COLOR_PICK_REST_SCALE = 0.85f;
constexpr float GM_COLOR_PICK_SMOOTH_TIME = 0.075f;

// One step of the scale spring: a critically damped spring of smoothing time
// smooth moves current towards target over dt seconds.
void GmCtlColorPickSpring(float* current, float* velocity, float target, float smooth, float dt);

uint32_t GmCtlColorPickProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCtlColorPickSwatchProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The swatch's base: a push button without face or insets of its own.
uint32_t GmCtlColorPickButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
