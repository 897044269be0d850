// AvModules: the avatar modules the avatar interface starts, stops and
// steps that are built in their own units beside it: selection, sounds,
// music, flags, projectiles, streaks, ghosts, footprints, shadows, item
// avatars, mannequins, the character animation sets and pending models and
// the gadget avatars' pending items. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"

namespace IAgentView {
class CAvatar;
class CCharAvatar;
}

void FootprintStartup();
void FootprintShutdown();
// The footprints' graphics models are appended to the draw list.
void FootprintDraw(TArray<HHandle>* drawList);
void ShadowStartup();
void ShadowShutdown();
void ShadowUpdateSlots();
// Ranks the shadow slots around the controlled agent.
void ShadowRankAround(uint32_t agent);
void AvSelectStartup();
void AvSelectShutdown();
void AvSelectUpdate(float seconds);
// Re-applies a selection that waited for the avatar of agent.
void AvSelectOnCreate(uint32_t agent);
void AvSoundStartup();
void AvSoundShutdown();
void AvMusicStartup();
void AvMusicShutdown();
void AvMusicUpdate(float seconds);
void GhostShutdown();
void GhostUpdateAll(TArray<HHandle>* drawList);
void StreakShutdown();
void StreakUpdateAll(TArray<HHandle>* drawList);
void AvProjShutdown();
void AvProjDraw(TArray<HHandle>* drawList);
void AvFlagShutdown();
void ItemAvatarShutdown();
void AvMannequinShutdown();
void AvCharAnimShutdown();
void AvGadgetFreePending();
// Builds the character models whose files have arrived.
void AvCharUpdatePending(float seconds);
// The character avatar leaves its cut-scene sequence.
void AvCharEndCineAnim(IAgentView::CCharAvatar* avatar);
// Queues action kind on the character avatar with two values.
void AvCharQueueAction(IAgentView::CCharAvatar* avatar, uint32_t kind, uint32_t a, uint32_t b);
// A new item avatar of agent showing item (null when none can be made).
IAgentView::CAvatar* ItemAvatarCreate(uint32_t agent, uint32_t item);
