// AvCharCtl: the character avatars' animation control. It picks which of
// the 63 actions a character shows (movement octants, idle and base
// actions, stance changes from the server's status bits, death and
// resurrection, poses, fidgets, cut-scene sequences), starts the chosen
// sequence on the model at the right speed and keeps the avatar's triggers:
// the end of a sequence, footfalls, the end of the combat stance, fidgets.
//
// Invariants: an animation-flag bit of a trigger kind (0x40, 0x80, 0x100,
// 0x200) is set while a trigger of that kind is pending on the avatar; the
// engaged state 0x1 always has one pending kind 1 trigger. A duration of
// +infinity plays at natural speed. Main game thread only.
#pragma once

#include <cstdint>

#include "Engine/Agent/AvCharParts.h"
#include "Engine/Controls/FrUiMsg.h"

namespace IAgentView {
class CCharAvatar;
struct CTrigger;
} // namespace IAgentView

// Animation flags of a character avatar.
enum : uint32_t {
    AV_ANIM_MUSIC = 0x2,
    AV_ANIM_LOOPS = 0x4,
    AV_ANIM_MOVING = 0x8,
    AV_ANIM_KNOCKDOWN = 0x10,
    AV_ANIM_SWING = 0x20,
    AV_ANIM_BLOCKS_QUEUE = 0x400,
};

// State flags the animation control keeps.
constexpr uint32_t AV_CHAR_DEATH_PENDING = 0x10000;
constexpr uint32_t AV_CHAR_POSED = 0x40000;

// Trigger kinds.
enum : uint32_t {
    AV_TRIG_DISENGAGE = 1,
    AV_TRIG_STRIKE = 2,
    AV_TRIG_END = 3,
    AV_TRIG_FIDGET = 9,
    AV_TRIG_FOOTSTEP = 10,
    AV_TRIG_HIT_FLASH = 13,
    AV_TRIG_PICKUP = 16,
    AV_TRIG_SWING_SOUND = 18,
    AV_TRIG_KNOCKDOWN = 19,
    AV_TRIG_FADED = 21,
    AV_TRIG_KINDS = 22,
};

// The trigger table: marker key (22: none), animation-flag bit held while
// pending, flush flag.
struct AvCharTriggerRow {
    uint32_t marker;
    uint32_t bit;
    uint32_t flush;
};
extern const AvCharTriggerRow CharTriggerTable[AV_TRIG_KINDS];
extern const uint32_t CharPoseKeys[6];
extern const uint8_t CharHitStrength[8];
// Movement tables A-E by octant.
extern const uint8_t CharMoveTables[5][8];

// The action's key and sequence index in the avatar's set and stance.
uint32_t AvCharResolveAction(CCharAvatar* c, uint32_t action, uint32_t* key, int32_t* index);
void AvCharPlayAction(CCharAvatar* c, uint32_t action, uint32_t key, int32_t index, float duration);
// Resolves and plays action at natural speed.
void AvCharPlay(CCharAvatar* c, uint32_t action);
void AvCharStartSequence(CCharAvatar* c, uint32_t key, int32_t index, float duration);
void AvCharApplySequence(CCharAvatar* c);
int32_t AvCharMoveAction(CCharAvatar* c);
uint32_t AvCharIdleAction(CCharAvatar* c);
uint32_t AvCharBaseAction(CCharAvatar* c);
uint32_t AvCharHitStrength();
IAgentView::CTrigger* AvCharAddTrigger(CCharAvatar* c, float delay, uint32_t kind, uint32_t a, uint32_t b);
IAgentView::CTrigger* AvCharAddMarkerTrigger(CCharAvatar* c, uint32_t kind);
void AvCharDropTriggers(CCharAvatar* c, uint32_t kind);
void AvCharCancelTrigger(CCharAvatar* c, uint32_t kind);
// Cancels every trigger of the avatar (its flush and destruction).
void AvCharCancelAllTriggers(CCharAvatar* c);
void AvCharEngage(CCharAvatar* c);
void AvCharDisengage(CCharAvatar* c, uint32_t fromTimer);
void AvCharApplyStatus(CCharAvatar* c, uint32_t flags);
// The pending death shown (the action queue's step, state 0x10000).
void AvCharShowDeath(CCharAvatar* c);
void AvCharShowHitReaction(CCharAvatar* c, uint32_t strong);
// The movement animation of the frame step.
void AvCharMoveStep(CCharAvatar* c);
