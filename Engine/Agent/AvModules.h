// AvModules: the avatar modules the avatar interface starts, stops and
// steps that are built in their own units beside it: selection, sounds,
// music, flags, projectiles, streaks, ghosts, footprints, shadows, item
// avatars, mannequins, the character animation sets and pending models and
// the gadget avatars' pending items. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"

namespace IAgentView {
class CAvatar;
class CCharAvatar;
}

// A footprint's facing, model scale and foot code (0-1 bare feet by
// foot, 2-3 shoes by foot).
struct FootprintInfo {
    float facing;
    float scale;
    uint32_t foot;
};
// A footprint at the ground point (x, y, plane) placed at foot.
void FootprintAdd(float x, float y, uint32_t plane, const Vec3& foot, const FootprintInfo& info);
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
// The ghosts, projectiles and streaks advance by seconds and append their
// models to the draw list.
void GhostUpdateAll(float seconds, TArray<HHandle>* drawList);
void StreakShutdown();
void StreakUpdateAll(TArray<HHandle>* drawList, float seconds);
void AvProjShutdown();
void AvProjDraw(TArray<HHandle>* drawList, float seconds);
void AvFlagShutdown();
void ItemAvatarShutdown();
void AvMannequinShutdown();
void AvCharAnimShutdown();
void AvGadgetFreePending();
// Builds the character models whose files have arrived.
void AvCharUpdatePending(float seconds);
// The character avatar leaves its cut-scene sequence.
void AvCharEndCineAnim(IAgentView::CCharAvatar* avatar);
// A new item avatar of agent showing item (null when none can be made).
IAgentView::CAvatar* ItemAvatarCreate(uint32_t agent, uint32_t item);

// Item avatars: the flags (0x10000: a pickup is pending), the item id given
// at creation, pickup by a character, removal, owner, model, the drop an
// item agent waits for and its release with the drop effect.
uint32_t ItemAvatarGetFlags(IAgentView::CAvatar* item);
uint32_t ItemAvatarGetItemId(IAgentView::CAvatar* item);
void ItemAvatarStartPickup(IAgentView::CAvatar* item, uint32_t picker);
void ItemAvatarRemove(IAgentView::CAvatar* item);
void ItemAvatarSetOwner(IAgentView::CAvatar* item, uint32_t owner);
void ItemAvatarBuildModel(IAgentView::CAvatar* item);
void ItemAvatarExpectDrop(uint32_t itemAgent);
void ItemAvatarRelease(IAgentView::CAvatar* item, uint32_t showDrop);

// Gadget avatars (kind 512) of the gadget table's entries.
IAgentView::CAvatar* AvGadgetCreate(uint32_t agent, uint32_t entry);
void AvGadgetPlayActivate(IAgentView::CAvatar* gadget, uint32_t flags);
void AvGadgetPlayIdle(IAgentView::CAvatar* gadget, uint32_t flags);
void AvGadgetLaunch(IAgentView::CAvatar* gadget);
void AvGadgetQueueShot(IAgentView::CAvatar* gadget, const Vec3& point, float flightTime, uint32_t effect, uint32_t c);
void AvGadgetQueueHit(IAgentView::CAvatar* gadget, uint32_t impact, uint32_t b);
uint32_t AvGadgetGetEntryValue(IAgentView::CAvatar* gadget);
void AvGadgetSetColor(IAgentView::CAvatar* gadget, uint32_t colour);
void AvGadgetSetInstanceDye(IAgentView::CAvatar* gadget, uint32_t key);
void AvGadgetSetStateBits(IAgentView::CAvatar* gadget, uint32_t bits, uint32_t on);
void AvGadgetAddPending(IAgentView::CAvatar* gadget, uint32_t item, uint32_t holder);

// Mannequins of the equipment preview.
void AvMannequinDress(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* items,
                      const uint32_t* valuesA, const uint32_t* valuesB);
void AvMannequinUndress(uint32_t index);
void AvMannequinPlace(uint32_t index, const Vec3& position, const Vec2& facing);
