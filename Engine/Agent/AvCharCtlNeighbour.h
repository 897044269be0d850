// AvCharCtlNeighbour: what the character animation control calls in the
// avatar modules built beside it: agent music, the travel trail, ghosts,
// shadows, selection, attached effects, appearance and equipment, the
// action queue's triggers, sounds and item pickups, and the frame steps of
// the queues, sounds and looks around the movement step. Main game thread.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"

namespace IAgentView {
class CCharAvatar;
struct CTrigger;
} // namespace IAgentView

// Agent music: a player's action that holds animation flag 0x2 started
// (with its sequence key), and its end.
void AvMusicOnAction(uint32_t agent, const Vec3& position, uint32_t key);
void AvMusicForget(uint32_t agent);
// The own character's position joins the travel trail.
void FootprintTrailMark(const Vec3& position);
// A ghost plays the sequence with id.
void GhostPlaySequence(void* ghost, uint32_t sequence);
// The shadow fades out over seconds (0: the fade stops).
void ShadowFadeOut(HHandle shadow, float seconds);
// The selection of agent is applied again.
void AvSelectRefresh(uint32_t agent);

// Attached effects: start one of kind named name with the model file
// (scale, flags; 0 when nothing started), stop those of kind and name, stop
// all (at once, or fading where models still run), remove the fading ones
// of kind and name.
uint32_t AvCharStartEffect(IAgentView::CCharAvatar* c, uint32_t kind, uint32_t name, uint32_t fileId, float scale,
                           uint32_t flags);
void AvCharStopEffect(IAgentView::CCharAvatar* c, uint32_t kind, uint32_t name);
void AvCharStopAllEffects(IAgentView::CCharAvatar* c, uint32_t atOnce);
void AvCharRemoveFadingEffects(IAgentView::CCharAvatar* c, uint32_t kind, uint32_t name);

// Appearance: the hit flash on or off, a hand's item equipped or taken off,
// the weapon set and weapon effect refreshed, the health bar re-coloured.
void AvCharSetHitFlash(IAgentView::CCharAvatar* c, uint32_t on);
void AvCharEquip(IAgentView::CCharAvatar* c, uint32_t hand, uint32_t item);
void AvCharUnequip(IAgentView::CCharAvatar* c, uint32_t hand);
void AvCharRefreshWeaponSet(IAgentView::CCharAvatar* c);
void AvCharRefreshWeaponEffect(IAgentView::CCharAvatar* c);
void AvCharBarSetColor(IAgentView::CCharAvatar* c);

// The action queue: its triggers (kinds 4-8 and 14) fired, and every
// running action shown and freed at once.
void AvCharOnActionTrigger(IAgentView::CCharAvatar* c, IAgentView::CTrigger* trigger);
void AvCharFinishRunningActions(IAgentView::CCharAvatar* c);

// Sounds: a footfall (0 left, 1 right) and the weapon swing.
void AvCharFootstep(IAgentView::CCharAvatar* c, uint32_t foot);
void AvCharWeaponSwish(IAgentView::CCharAvatar* c);
// The item pickups by agent are completed.
void ItemAvatarFinishPickup(uint32_t agent);

// The frame's steps around the movement animation: the ready effects and
// the action queue; the last sound following the position; the mouth
// movement, the opacity fade and the flourish's end.
void AvCharStepQueues(IAgentView::CCharAvatar* c, float seconds);
void AvCharStepSound(IAgentView::CCharAvatar* c);
void AvCharStepLooks(IAgentView::CCharAvatar* c, float seconds);
