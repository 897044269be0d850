// AvSelect: which agents the player has selected and how their avatars show
// it. The first slot is the player's explicit choice; the second slot is an
// automatic target (the best one in front of the view, recomputed every
// second frame, or the nearest pick-up target); the hover target is the
// avatar under the pointer. The module also makes the selection rings (map
// overlays), places the walk-target marker and runs target cycling (next
// and previous target by a score of angle and distance from the controlled
// avatar, remembering the targets already offered).
//
// Ids that come from data (the server's observe messages, the game view's
// picks) are checked at the public entries: one without an avatar is logged
// and refused. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Map/MapOverlay.h"

namespace IAgentView {
class CAvatar;
}

// UI message of a selection change: {current, current changed, second,
// second changed, first, first changed}.
struct AvSelectionMsg {
    uint32_t current;
    uint32_t currentChanged;
    uint32_t second;
    uint32_t secondChanged;
    uint32_t first;
    uint32_t firstChanged;
};

// The two slots together (each non-zero id must have an avatar); nothing
// while the display is suspended or when both are unchanged. Returns 0.
uint32_t AvSelectSet(uint32_t first, uint32_t second);
// The agent in the selection's first slot, keeping the second (0 clears);
// an id without an avatar is logged and refused.
void AvSelectSetFirst(uint32_t agent);
uint32_t AvSelectGetCurrent();
uint32_t AvSelectGetSecond();
uint32_t AvSelectGetHover();
// The hover target (0 clears); an id without an avatar is logged and
// refused.
void AvSelectSetHover(uint32_t agent);
// The automatic second slot's modes; a change recomputes at once.
void AvSelectSetAutoTarget(uint32_t on);
void AvSelectSetAutoNear(uint32_t on);
// The automatic second slot now: the best front target, else the nearest
// pick-up target, as the modes allow.
void AvSelectRecompute();
// The best target in front of the view (0 when none), with the current
// second slot's advantage while the hold timer runs.
uint32_t AvSelectFindFront();
// The nearest pick-up target within 200 units of the view (0 when none).
uint32_t AvSelectFindNear();
// 1 when the agent can be selected: a combat-capable instance, an avatar,
// and for a character a name record without flag 0x10000.
uint32_t AvSelectIsSelectable(uint32_t agent);
// Marks of the agent re-applied (after its avatar was rebuilt).
void AvSelectRefresh(uint32_t agent);
// The walk-target marker at the point (the old one goes away).
void AvSelectPlaceWalkMarker(const Vec3& point);

// Target cycling: a step with the filter mask; its result (0 when none)
// becomes the first slot.
uint32_t AvSelectTargetNearest(uint32_t mask);
uint32_t AvSelectTargetNext(uint32_t mask);
uint32_t AvSelectTargetPrev(uint32_t mask);
// The scoring of a cycling candidate against the stored reference: 1 when
// accepted, with the score.
uint32_t AvCycleScore(IAgentView::CAvatar* avatar, float* score);
// The cycled target (0 when none) and the number of targets offered.
uint32_t AvCycleGetCurrent();
uint32_t AvCycleVisitedCount();

// The game view's names: the hovered avatar, and cycling steps whose result
// becomes the first slot.
void AvSelectSetSecond(uint32_t agent);
void AvSelectNearest(uint32_t mask);
void AvSelectNext(uint32_t mask);
void AvSelectPrevious(uint32_t mask);

// State for tests: the hold timer, the frames until the next recompute and
// the first slot waiting for its avatar.
struct AvSelectInfo {
    float hold;
    uint32_t countdown;
    uint32_t pendingFirst;
};
void AvSelectGetInfo(AvSelectInfo* out);
