// UiCardSelect: the front end's card selection control. A row of cards on a
// curved track inside the control's frame: the player scrolls the row with
// the mouse at the frame's sides, hovers and chooses a card with the mouse
// or the key actions 28-31, and the cards flip in one after another when the
// row is revealed. Each card is a textured quad with a caption, four corner
// ornaments (one shared four-part mesh for every control of the process) and
// a scrolling glow border; the chosen and the hovered card grow.
//
// Invariants:
// - The visible count V is at least 3: the track has V - 1 control points
//   and the card places divide by V - 2 (a smaller count is a programming
//   error; callers pass 4 to 10).
// - The scroll offset stays within +-m, m = ((n - 1) / 2 - (V / 2 - 2)) /
//   (V - 1), and is 0 while n <= V - 2 (the whole row fits).
// - The chosen index is -1 or a card's index; message 66 moves it to the
//   next selectable card, or keeps it when no card is selectable.
// - The shared ornament model lives from the first card of the process to
//   the release of the last.
// Main event context's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"

// Creation parameters (message 9's argument points at one; longer records
// whose first 24 bytes are these are accepted).
struct UiCardSelectParams {
    float cardWidth;
    float cardHeight;
    float nearDepth;
    float farDepth;
    float textScale;
    uint32_t visible;    // V, at least 3
};
static_assert(sizeof(UiCardSelectParams) == 24);

// Control messages.
enum : uint32_t {
    UI_CARD_MSG_ADD = 64,          // UiCardAdd*
    UI_CARD_MSG_CLEAR = 65,
    UI_CARD_MSG_DISABLE = 66,      // card index
    UI_CARD_MSG_ENABLE = 67,       // card index
    UI_CARD_MSG_SELECTED = 68,     // out int32_t
    UI_CARD_MSG_IN_VIEW = 69,      // card index, out uint32_t
    UI_CARD_MSG_REVEAL = 70,
    UI_CARD_MSG_SELECT = 71,       // card index (-1 none)
    UI_CARD_MSG_MATERIAL = 72,     // UiCardMaterial*
    UI_CARD_MSG_CAPTION = 73,      // UiCardCaption*
};
// Notifications to the parent.
enum : uint32_t {
    UI_CARD_NOTE_HOVER = 6,        // UiCardNote* {hovered, index}
    UI_CARD_NOTE_CHOSEN = 7,       // UiCardNote* {value, index}; the parent may set value
    UI_CARD_NOTE_DISABLED = 8,     // card index
};

// Message 64: the selectable flag, the picture's material (the card takes
// its own reference) and the part of its texture shown.
struct UiCardAdd {
    uint32_t selectable;
    HGrMaterial material;
    float origin[2];
    float extent[2];
};
struct UiCardMaterial {
    int32_t index;
    HGrMaterial material;
};
// Message 73: the caption's encoded text is asked for at once and arrives
// as frame message 48 {card index, text}, when the caption is built. The
// frame word is the caller's copy of the control's own frame; the text
// always comes back to the control.
struct UiCardCaption {
    int32_t index;
    uint32_t flags;              // bit 0: vertical caption
    HFrame frame;
    const uint16_t* text;        // encoded text (null: no caption)
};
struct UiCardNote {
    uint32_t value;
    int32_t index;
};

uint32_t UiCardSelect(const FrMsgRecord* record, uintptr_t arg, void* out);

// The control's geometry and motion, shared with its tests --------------------------

// A critically damped spring {smoothing time, current, target, velocity}.
struct UiCardSpring {
    float time;
    float current;
    float target;
    float velocity;
};
static_assert(sizeof(UiCardSpring) == 16);
void UiCardSpringStep(UiCardSpring* spring, float seconds);

struct UiCardTrack {
    float fov = 0;           // horizontal field of view (radians)
    float width = 0;         // track width
    std::vector<float> points;   // V - 1 control points, x y z each
};
// The track for a frame of a x b.
void UiCardTrackLayout(const UiCardSelectParams& params, float a, float b, UiCardTrack* track);
// The track parameter of card i of n at the scroll offset.
float UiCardPlace(uint32_t visible, uint32_t n, uint32_t i, float offset);
// Position and unit direction on the track at t (0..1; outside asserts).
void UiCardTrackEval(const UiCardTrack& track, float t, float* position, float* direction);
// The scroll bound m (0 when the row fits).
float UiCardScrollLimit(uint32_t visible, uint32_t n);
// The text cell {width, height} in pixels of a frame of a x b: the card's
// inner rectangle (0.875 of the card) projected at the track's centre, over
// the text scale; and the pixel-to-card scale that lays a caption laid out
// in pixels onto the card in card units.
void UiCardTextCell(const UiCardSelectParams& params, float a, float b, float* cell, float* scale);
// The next selectable card from `from` going by step (+1 or -1), wrapping;
// from -1 starts before the first (+1) or after the last (-1); -1 when none.
int32_t UiCardNextSelectable(const std::vector<bool>& selectable, int32_t from, int32_t step);
