// AvCharParts: the character avatar's parts built in their own units:
// appearance and colours, animation control, the action and effect queues,
// attached effects and pending models, sounds and the shadow step. The
// character avatar (AvChar) calls them at fixed points of its creation,
// frame, drawing and destruction. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Sound/Snd.h"

namespace IAgentView {
class CCharAvatar;
struct CTrigger;
} // namespace IAgentView
using IAgentView::CCharAvatar;

// Creation: the body composite, model and animation set; the pose of the
// record; the idle action at natural speed; the status effect model; the
// stance from no items, the first fidget, the health bar colour, the
// tracked flag and the display name.
void AvCharBuildAppearance(CCharAvatar* c);
// The pose (on) or its end (off).
void AvCharShowPose(CCharAvatar* c, uint32_t on);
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
uint32_t AvCharShadowStep(CCharAvatar* c, uint32_t wanted, float seconds);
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

// ---- animation control ----
// The cut-scene sequence of key (looping, variant) and model layers by key;
// each result is 0 when nothing was started or changed.
uint32_t AvCharPlayCineAnim(CCharAvatar* c, uint32_t key, uint32_t looping, uint32_t variant);
uint32_t AvCharPlaySequence(CCharAvatar* c, uint32_t key, uint32_t looping);
void AvCharStopSequence(CCharAvatar* c, uint32_t key);
uint32_t AvCharSetSequenceValue(CCharAvatar* c, uint32_t key, float weight);
// The avatar's trigger fired (the OnTrigger operation).
void AvCharOnTrigger(CCharAvatar* c, IAgentView::CTrigger* trigger);
// The next idle fidget is scheduled (creation, and after each fidget).
void AvCharScheduleFidget(CCharAvatar* c);
// Destruction's share of the animation control: music, engaged state,
// triggers and both animation sets.
void AvCharReleaseAnim(CCharAvatar* c);

// ---- the action and effect queues ----
// A new record of kind appended to the avatar's queue (null when none was
// made); the caller fills its payload.
IAgentView::ActionChar* AvCharQueueAction(CCharAvatar* c, uint32_t kind);
IAgentView::EffectChar* AvCharQueueEffect(CCharAvatar* c, uint32_t kind);
// Calls fn at once when no action is queued, else after the queued ones.
uint32_t AvDeferCharCall(void (*fn)());
void AvCharQueueMarker(CCharAvatar* c, uint32_t value);
uint32_t AvCharShowNpcExclamation(CCharAvatar* c, uint32_t npcRecord);
void AvCharClearNpcExclamations(CCharAvatar* c);
void AvCharQueueDamage(CCharAvatar* c, uint32_t source, float amount, uint32_t skill, uint32_t flags);
void AvCharQueueEnergyChange(CCharAvatar* c, uint32_t bar, float amount);
void AvCharQueueBarChange(CCharAvatar* c, uint32_t source, uint32_t bar, float amount, uint32_t skill,
                          uint32_t flags);
void AvCharQueueLevel(CCharAvatar* c, uint32_t level);

// ---- appearance, display and sounds ----
// The name colour (second: the second colour column of team colours).
void AvCharNameColor(CCharAvatar* c, uint32_t* colour, uint32_t second);
// The display name (an encoded text; null: none).
const uint16_t* AvCharDisplayName(CCharAvatar* c);
// The Filter operation: 1 when the avatar matches mask (penalty out).
uint32_t AvCharFilter(CCharAvatar* c, uint32_t mask, uint32_t* penalty);
void AvCharSetColorsShown(CCharAvatar* c, uint32_t on);
void AvCharMorph(CCharAvatar* c, uint32_t nameId);
void AvCharUnmorph(CCharAvatar* c);
uint32_t AvCharStartFade(CCharAvatar* c, float target, uint32_t milliseconds);
// The frame's step of a running fade: the opacity moves towards its target
// at the fade's rate and stops there.
void AvCharStepFade(CCharAvatar* c, float seconds);
// The item of composite part 0-8 (0: none), and setting it.
uint32_t AvCharGetPart(CCharAvatar* c, uint32_t part);
void AvCharSetPart(CCharAvatar* c, uint32_t part, uint32_t item);
// The stance from the items in the hands.
void AvCharSetStance(CCharAvatar* c, uint32_t mainItem, uint32_t offItem);
void AvCharMakePortrait(CCharAvatar* c, HHandle* model, HHandle* composite);
uint32_t AvCharUpdateTracked(CCharAvatar* c);
uint32_t AvCharApplyGlow(CCharAvatar* c, uint32_t glow);
void AvCharSetVoice(CCharAvatar* c, HSound sound);
// A composite's scale brought into (0.05, 20) (logged when it was not).
float AvCharCheckScale(CCharAvatar* c, float scale);
// The primary (0) or secondary (1) profession, 0-10: the avatar's copy,
// a primary of 0 taken from the name record for heroes and henchmen.
uint32_t AvCharGetProfession(const CCharAvatar* c, uint32_t which);
void AvCharClearVoice(CCharAvatar* c);
