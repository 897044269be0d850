// AvCharParts: the character avatar's parts built in their own units:
// appearance and colours, animation control, the action and effect queues,
// attached effects and pending models, sounds and the shadow step. The
// character avatar (AvChar) calls them at fixed points of its creation,
// frame, drawing and destruction. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"

namespace IAgentView {
class CCharAvatar;
}
using IAgentView::CCharAvatar;

// Creation: the body composite, model and animation set; the pose of the
// record; the idle action at natural speed; the status effect model; the
// stance from no items, the first fidget, the health bar colour, the
// tracked flag and the display name.
void AvCharBuildAppearance(CCharAvatar* c);
void AvCharShowPose(CCharAvatar* c);
void AvCharPlayIdle(CCharAvatar* c);
void AvCharStartStatusEffect(CCharAvatar* c);
void AvCharFinishInit(CCharAvatar* c);
// Pending models: a model file queued at the avatar for target, and a
// linked model (ghost) playing sequence id for duration with ghost flags.
void AvCharQueueModel(CCharAvatar* c, uint32_t fileId, uint32_t target);
void AvCharQueueLinkedModel(CCharAvatar* c, uint32_t fileId, uint32_t target, uint32_t sequence, float duration,
                            uint32_t ghostFlags);
// Ghosts: the first ghost attached to agent (null: none), ended after
// seconds.
void* GhostFindByAgent(uint32_t agent);
void GhostEndAfter(void* ghost, float seconds);
// The frame's middle steps: the effect queue, the action queue, the last
// sound, the movement animation, the mouth movement, the opacity fade and
// the flourish.
void AvCharStepParts(CCharAvatar* c, float seconds);
// Shows every queued effect and action at once.
void AvCharFlushQueues(CCharAvatar* c);
// Drawing: the pending sequence starts; the shadow step (1 when it drew the
// model itself); the health bar and first-draw dyes.
void AvCharStartPendingSequence(CCharAvatar* c);
uint32_t AvCharShadowStep(CCharAvatar* c, uint32_t wanted);
void AvCharAddBar(CCharAvatar* c, TArray<HHandle>* drawList);
// Re-applies the dyes (guild, team colour).
void AvCharApplyDyes(CCharAvatar* c);
// Destruction: the sounds, queues, pending models, engaged state, flourish,
// item links, animation sets, composites, shadow, attached effects and the
// health bar display.
void AvCharReleaseParts(CCharAvatar* c);
// The queued forms of the record setters (shown in order with the effects).
void AvCharQueueStatus(CCharAvatar* c, uint32_t flags);
void AvCharQueueStatusChange(CCharAvatar* c, uint32_t flags);
void AvCharQueueBarTarget(CCharAvatar* c, uint32_t bar, float value, float rate);
void AvCharQueueBarValue(CCharAvatar* c, uint32_t bar, float value);
void AvCharQueueBarMax(CCharAvatar* c, uint32_t bar, uint32_t maximum);
void AvCharQueueBarRate(CCharAvatar* c, uint32_t bar, float rate);
void AvCharSetLevelNow(CCharAvatar* c, uint32_t level);
