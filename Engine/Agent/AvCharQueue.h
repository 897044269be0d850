// AvCharQueue: the character avatars' action queue, effect queue and bars,
// attached effects and pending models.
//
// Actions (IAgentView::ActionChar) are what the server reports a character
// does; each avatar shows them one after another, timed against its
// animations. Effects (IAgentView::EffectChar) are what happens to a
// character; an effect queued right after an action waits on it (its
// source) and is shown when the action releases it. Attached effects
// (IAgentView::LinkObject) are effect models linked to the character's
// model while a state lasts; pending models (IAgentView::PendingGhost) are
// one-off effect models that may wait for their file. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Model/Model.h"

namespace IAgentView {
// An attached effect: kind 0-10, a caller's name (0: unnamed), fading while
// it waits for its models to end, its one or two models and the link keys
// they hang at.
struct LinkObject {
    ListNode link;
    uint32_t kind = 0;
    uint32_t name = 0;
    uint32_t fading = 0;
    HModel models[2] = {nullptr, nullptr};
    uint32_t keys[2] = {0, 0};
};

// A pending model. flags: 0x1 link to the character's model when the model
// has a link key, 0x2 scale the ghost by the character's radius / 14, 0x4
// attach the ghost to the character, 0x8 a free-standing ghost at the
// position.
struct PendingGhost {
    ListNode link;
    CCharAvatar* avatar = nullptr;
    float duration = 0;
    uint32_t fileId = 0;
    char16_t name[32] = {};
    uint32_t flags = 0;
    uint32_t sequence = 0;
    uint32_t colour = 0;
    uint32_t ghostFlags = 0;
    uint32_t mode = 0;
    Vec3 position{0, 0, 0};
    uint32_t target = 0;
};
} // namespace IAgentView

// The attach table: bit 1 attaches to the pending release trigger (kind 8
// with bit 4, else 6), bit 2 to the pending hit trigger (kind 7).
extern const uint8_t CharActionAttach[28];
// Archive file ids of the gesture models (index 0 and 8 unused).
extern const uint32_t CharGestureFiles[21];

// ---- the action queue ----
void AvCharFreeAction(IAgentView::ActionChar* action);
void AvCharStartAction(CCharAvatar* c, IAgentView::ActionChar* action, uint32_t leaveGlobal);
void AvCharRunDeferred();
void AvCharStepQueue(CCharAvatar* c);
void AvCharProcessQueue(CCharAvatar* c);
void AvCharReleaseFollowers(IAgentView::ActionChar* action);
// Plays attack action a (key, index) so that its release falls at the
// release time of duration; the triggers of the swing follow. The outputs
// (when given) get the speed-duration and the release time; hitWord the
// hit-kind value v when the main-hand item asks for it.
void AvCharScheduleAttack(CCharAvatar* c, uint32_t action, uint32_t key, int32_t index, uint32_t delayedHit,
                          float duration, uint32_t streak, uint32_t hitValue, float* speedDuration,
                          float* releaseTime, uint32_t* hitWord);
// On the attacker's avatar: the hit on target (flags, sound override).
void AvCharShowHit(CCharAvatar* c, uint32_t target, uint32_t flags, uint32_t soundOverride);
// On the target's avatar: the spark of kind 0-2 from source.
void AvCharShowSpark(CCharAvatar* c, uint32_t source, uint32_t kind);
void AvCharLaunchProjectile(CCharAvatar* c, IAgentView::ActionChar* action);
// The impact of projectile: on the world avatar, the first queued kind 12
// action of it releases its followers and is freed.
void AvCharReleaseImpact(uint32_t projectile);
// Destruction: every queued effect, queued and running action and pending
// model of the avatar is freed.
void AvCharReleaseQueues(CCharAvatar* c);
// Module shut-down: the global list, pending models and flourishes go.
void AvCharQueueShutdown();
// The number of records in the global list (deferred calls included).
uint32_t AvCharGlobalCount();

// ---- the effect queue and bars ----
void AvCharFreeEffect(IAgentView::EffectChar* effect);
void AvCharShowEffect(CCharAvatar* c, IAgentView::EffectChar* effect);
void AvCharShowReadyEffects(CCharAvatar* c);
// Shows the avatar's queue up to and including effect, then refreshes the
// shown bars.
void AvCharShowEffectsUpTo(CCharAvatar* c, IAgentView::EffectChar* effect);
void AvCharShowBarChange(CCharAvatar* c, uint32_t source, float amount, float actual, uint32_t skill, uint32_t flags);
// The clamped add: the new value of start + delta, never above 1 and never
// below min(start, 0); the actual change out when given.
float AvCharBarAdd(float start, float delta, float* actual);
void AvCharBarStep(AvCharBar* bar, float seconds);
void AvCharBarSetMax(AvCharBar* bar, uint32_t maximum);

// ---- attached effects and pending models ----
uint32_t AvCharEffectModelCount(uint32_t kind);
uint32_t AvCharEffectLinkKey(CCharAvatar* c, uint32_t kind, HModel model, uint32_t index);
// The model file of effect id (0-2076; 0 for another id).
uint32_t AvCharEffectFile(uint32_t effect);
void AvCharQueueModelByName(CCharAvatar* c, const char16_t* name, uint32_t target);
// A pending model of file id at the avatar with creation mode (flags 0x1).
void AvCharQueueModelMode(CCharAvatar* c, uint32_t fileId, uint32_t target, uint32_t mode);
// A free-standing ghost of file id at position (flags 0x8) for duration
// seconds, or until its sequence ends for duration 0.
void AvCharQueueModelAt(CCharAvatar* c, uint32_t fileId, const Vec3& position, uint32_t mode, float duration,
                        uint32_t colour);
void AvCharProcessPending(IAgentView::PendingGhost* record);
uint32_t AvCharPendingCount();
void AvCharShowProfessionEffect(CCharAvatar* c);
uint32_t AvCharShowFlourishEffect(CCharAvatar* c);
uint32_t AvCharShowFlourishModel(CCharAvatar* c);
// Releases the avatar's flourish ghosts and clears state 0x80.
void AvCharRemoveFlourish(CCharAvatar* c);
// The frame's flourish end: outside actions 12 and 13 the flourish effects
// stop and the flourish ghost goes.
void AvCharEndFlourish(CCharAvatar* c);
// Frees the pending models of the avatar or of agent, and the avatar's
// attached effects at once.
void AvCharReleaseLinks(CCharAvatar* c);
void AvCharLinkShutdown();
