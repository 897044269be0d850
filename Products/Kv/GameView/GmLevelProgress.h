// GmLevelProgress: the level progress bar, the HUD panel "LevelProgress"
// (game view child 78). A thin stat bar (child 1) shows the player's
// experience inside the current level, its thickness 8% of its length (at
// least 4); a refresh after the character's total 9 changed writes that
// total as the bar's caption (text 821) and sets on/off preference 49. While
// preference 49 is set a text button (child 0, text 822) stands beside the
// bar on the side facing the middle of the parent; clicking it notifies the
// parent (code 6) and clears the preference, which removes the button.
// Clicking the bar selects the player's avatar and, with the call-out key
// held, calls out the player's experience (request 27, kind 2).
// Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

enum : int32_t {
    GMLEVEL_CHILD_BUTTON = 0,
    GMLEVEL_CHILD_BAR = 1,
};

// The preference that keeps the button.
constexpr uint32_t GMLEVEL_PREF_BUTTON = 49;

uint32_t GmLevelProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The bar's value and maximum for an experience total inside the level
// range [start, next) (next 0xFFFFFFFF: no further level, a full bar of
// maximum 1). Ranges that do not hold the total (outside data) clamp.
struct GmLevelBarValue {
    uint32_t value;
    uint32_t maximum;
};
GmLevelBarValue GmLevelProgressValue(uint32_t xp, uint32_t start, uint32_t next);

// The measured size for an offered w x h.
void GmLevelProgressMeasure(float w, float h, float* size);
