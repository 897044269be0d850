// AvNeighbour: the calls the avatar base, the avatar manager and the avatar
// preferences make into the avatar modules built beside them: selection
// (rings, suspension, removal, target cycling), the character avatars, the
// item avatars, the mannequins and the shadows.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Map/MapOverlay.h"

namespace IAgentView {
class CAvatar;
}

// Selection: a ring overlay of kind 0-2 with the radius (0 when none is
// made); told that the display is suspended (1) or resumed (0); told that an
// avatar goes away; an avatar in the target-cycling list leaves it.
HMapOverlay AvSelectMakeRing(uint32_t kind, float radius);
void AvSelectSuspend(uint32_t suspend);
void AvSelectDrop(uint32_t agent, uint32_t isCharacter);
void AvCycleRemove(IAgentView::CAvatar* avatar);

// Character avatars: the health-bar marker's step, the per-agent records'
// step, whether the action queue is congested, halting the world avatar,
// and telling a character avatar that it is (1) or is no longer (0) the
// controlled one.
void AvCharBarAdvanceMarker(float seconds);
void AvCharUpdateData(float seconds);
uint32_t AvCharQueueCongested();
void AvCharFlushWorld();
void AvCharSetControlled(IAgentView::CAvatar* avatar, uint32_t on);

// Item avatars re-evaluate their state (label flag) after the controlled
// agent changed.
void ItemAvatarRefreshState(IAgentView::CAvatar* avatar);

// Mannequins near the view point add their graphics models to the draw list.
void AvMannequinCollect(const Vec3& viewPoint, TArray<HHandle>* drawList);

// The avatar shadows' quality level 0-3.
uint32_t ShadowGetQuality();
void ShadowSetQuality(uint32_t level);
