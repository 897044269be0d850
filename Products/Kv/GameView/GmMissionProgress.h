// GmMissionProgress: the mission progress bars, the HUD panel
// "MissionProgress" (game view child 83). For every mission objective the
// map client reports (MsCliGetObjective) the panel holds an item (child id =
// the objective's slot): a caption over a tinted bar, with the objective's
// second text as its tooltip. Items fade in over 0.2 s when the objective
// arrives and out over 0.4 s when it leaves. The panel stacks its items
// along its long side from the corner nearest the screen edge; a panel
// at least as tall as wide stands its bars upright side by side and hides
// their captions. On map 467 the bars ease towards new values along a
// critically damped spring instead of jumping. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

enum : int32_t {
    GMMPROG_ITEM_BAR = 0,       // the item's bar
    GMMPROG_ITEM_CAPTION = 1,   // the item's caption
    GMMPROG_BAR_CONTROL = 0,    // the bar's tinted progress bar
};

// Message 64 to an item or a bar: the orientation, 0 across (with caption)
// or 1 upright (bar only).
constexpr uint32_t GMMPROG_MSG_ORIENTATION = 64;
// The map whose bars ease, the bars' range and the easing's smoothing time.
constexpr uint32_t GMMPROG_EASED_MAP = 467;
constexpr uint32_t GMMPROG_RANGE = 2048;
constexpr float GMMPROG_SMOOTHING = 0.5f;
// The fades of arriving and leaving items.
constexpr float GMMPROG_FADE_IN = 0.2f;
constexpr float GMMPROG_FADE_OUT = 0.4f;

uint32_t GmMissionProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Creation parameter of an item and a bar: a pointer to the objective's slot.
uint32_t GmMissionProgressItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmMissionProgressBarProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The item placement of the panel's layout: count items of the given sizes
// (w, h pairs) in a w x h panel; flag A: the panel's centre is in the lower
// half of its parent, flag B: in the left half. Writes the items' lower-left
// corners (x, y pairs).
void GmMissionProgressPlace(float w, float h, bool flagA, bool flagB, uint32_t count, const float* sizes,
                            float* corners);
// The bar's value for a fraction: round(max(fraction, 0) x 2048).
uint32_t GmMissionProgressBarValue(float fraction);
