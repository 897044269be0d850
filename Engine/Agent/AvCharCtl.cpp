// AvCharCtl: the character avatars' animation control.
#include "Engine/Agent/AvCharCtl.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharAnim.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/MsCliApi.h"

// Picks the action a character shows, turns it into a model sequence with a speed, and uses timed
// triggers to decide what follows. AvCharPlay resolves an action and AvCharStartSequence records
// its key, index, length and speed in the avatar; nothing reaches the model until
// AvCharApplySequence runs, which also adds the end and footfall triggers. When a trigger fires,
// AvCharOnTrigger passes it on, and the end of a sequence usually plays another action, which
// closes the loop. Movement, status bits, engagement and death enter the same path. They all share
// currentAction, the state and animation flags and the trigger list.
const AvCharTriggerRow CharTriggerTable[AV_TRIG_KINDS] = {
    {1, 0, 0},     {22, 0, 1},  {19, 0, 1},     {22, 0x40, 1}, {22, 0x100, 1}, {22, 0x200, 1},
    {1, 0, 1},     {21, 0, 1},  {22, 0, 1},     {22, 0, 0},    {22, 0x80, 0},  {22, 0, 0},
    {22, 0, 0},    {22, 0, 1},  {22, 0, 1},     {1, 0, 1},     {1, 0, 1},      {22, 0, 0},
    {18, 0, 1},    {22, 0, 1},  {22, 0, 0},     {22, 0, 1},
};

// Indexed by the pose number minus one, so pose 1 reads entry 0; AvCharShowPose checks the range 1
// to 6 before it reads.
const uint32_t CharPoseKeys[6] = {0xb0c99972, 0xd5aa4667, 0x592f606e, 0x3597dd74, 0x34eebc0b, 0x3d020821};

// The index is a random number masked with 7, so the table must keep eight entries. Repeated
// values set the odds: 2 comes up three times in eight, 3 twice, and 4, 5 and 6 once each.
const uint8_t CharHitStrength[8] = {2, 2, 2, 3, 3, 4, 5, 6};

// Columns are the octants of AvCharMoveAction: 0 is along the facing, 4 against it. With the
// facing at (1, 0), a velocity towards +y lands in column 2 and one towards -y in column 6.
// Columns 3 to 5 hold the same actions in all five rows.
const uint8_t CharMoveTables[5][8] = {
    {29, 29, 29, 20, 18, 19, 29, 29},   // A: status bit 0x8
    {30, 30, 26, 20, 18, 19, 25, 30},   // B: player at speed 315 or more
    {24, 28, 26, 20, 18, 19, 25, 27},   // C: speed 150 or more
    {21, 23, 26, 20, 18, 19, 25, 22},   // D: speed 150 or more, engaged
    {17, 17, 17, 20, 18, 19, 17, 17},   // E: slower
};

namespace {

constexpr float kNatural = std::numeric_limits<float>::infinity();
constexpr uint32_t kNameLongFidgets = 0x200;
constexpr uint32_t kNameIdleStance = 0x8000;
constexpr uint32_t kStatusCombatMove = 0x8;
constexpr uint32_t kStatusStanceA = 0x2000;
constexpr uint32_t kStatusStanceB = 0x4000;
constexpr uint32_t kStatusWeaponSet = 0x7fff0000;
constexpr uint32_t kStatusWeaponEffect = 0x8000;
// Largest ratio of a sequence's own length to the requested duration. A 2 second sequence asked to
// finish in 0.02 seconds would need speed 100, so it is logged and played at 1.0 instead.
constexpr float kSpeedLimit = 50.0f;
constexpr float kEngageSeconds = 4.0f;
constexpr float kDeathShadowFade = 5.0f;
constexpr uint32_t kWakeMoving = 0x58ef8db8;
constexpr uint32_t kWakeStanding = 0xc45a93e0;
constexpr uint32_t kStrikeEffectFile = 8502;
constexpr uint32_t kResurrectEffectFile = 14930;
// Marker keys of the left and right footfalls.
constexpr uint32_t kLeftFoot = 2;
constexpr uint32_t kRightFoot = 6;

// A morph's set takes precedence over the body's. The result is null when the avatar has neither,
// which AvCharResolveAction checks for.
CCharAnimSet* SetOf(const CCharAvatar* c)
{
    return c->morphSet ? c->morphSet : c->bodySet;
}

// An action outside the table, such as a negative currentAction, ranks 0, so it does not hold back
// an action that compares priorities.
uint32_t Priority(int32_t action)
{
    return action >= 0 && action < static_cast<int32_t>(AV_CHAR_ACTIONS) ? CharActionTable[action].priority : 0;
}


// Logs through the character's name prefix; a character whose name is not
// known yet logs with its agent id.
void LogAgent(const CCharAvatar* c, const char16_t* text)
{
    const CharCliName name = CharCliGetAgentName(c->agent);
    if (name.encoded != nullptr)
        AvLogAgent(2, name.encoded, u"%s", text);
    else
        LogMsgW(LOG_LEVEL_ERROR, u"agent %u: %s", c->agent, text);
}

// Whether a trigger of kind other than skip is pending and has not fired.
bool HasPending(const CCharAvatar* c, uint32_t kind, const CTrigger* skip)
{
    // AvCharOnTrigger passes the trigger it is handling as skip, so that trigger does not count as
    // a reason to keep its own flag bit.
    for (auto* t = ListHeadT<CTrigger>(&c->triggers); t; t = ListNextT<CTrigger>(&c->triggers, t))
        if (t != skip && t->kind == kind && !t->fired) return true;
    return false;
}

// A trigger with entries in its attached list is left alone. The kind's flag bit can therefore
// stay set after a drop or cancel.
bool Cancellable(const CTrigger* t, uint32_t kind)
{
    return t->kind == kind && !t->fired && ListIsEmpty(&t->attached);
}

// Kinds 3, 4, 5 and 10 own a bit in the table; for the others the mask is zero and this changes
// nothing.
void ClearKindBitUnlessPending(CCharAvatar* c, uint32_t kind)
{
    if (!HasPending(c, kind, nullptr)) c->animFlags &= ~CharTriggerTable[kind].bit;
}

float FloatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void ShowDeathEnd(CCharAvatar* c)
{
    AvCharFinishRunningActions(c);
    if (c->state & AV_CHAR_CONTROLLED) FrUiBroadcast<AV_MSG_OWN_DEATH>();
    ShadowFadeOut(c->shadow, kDeathShadowFade);
}

// Trigger 3: the sequence of action a came to its end.
void EndOfSequence(CCharAvatar* c, uint32_t a)
{
    // Switches on the action stored in the trigger, not on currentAction: a new action may already
    // be recorded while the old sequence's end trigger is still waiting to be dropped by
    // AvCharApplySequence.
    switch (a) {
    case 0: case 1: case 2:
        AvCharPlay(c, a);
        return;
    case 3:
        // Values 0 to 4 of eight choose 7, so 7 is played five times in eight and 3 three times.
        // AvCharIdleAction uses the same odds.
        if (c->state & AV_CHAR_ENGAGED)
            AvCharPlay(c, (RandomGet() & 7) <= 4 ? 7 : 3);
        else
            AvCharPlay(c, AvCharIdleAction(c));
        return;
    case 4: case 5:
        // Undoes the step Fidget made: 4 returns to 0 and 5 to 1, as 6 returns to 2 and 7 to 3
        // below.
        AvCharPlay(c, a - 4);
        return;
    case 6: case 7:
        AvCharPlay(c, a - 4);
        return;
    case 12: case 59: case 58:
        AvCharPlay(c, AvCharIdleAction(c));
        return;
    // Length divided by speed is the time the sequence takes as played. A 2 second sequence at
    // speed 4 gives 0.5, and AvCharStartSequence divides 2 by 0.5 to reach 4 again.
    case 13: case 60:
        // The same key and index again at the speed it plays.
        AvCharStartSequence(c, c->seqId, c->seqIndex, c->seqLength / c->animSpeed);
        return;
    case 17: case 18: case 19: case 20: case 24: case 25: case 26: case 27: case 28: case 29: case 30:
        // For a looping sequence the unchanged index does not request a restart, so the model
        // plays on undisturbed while AvCharApplySequence arms the end and footfall triggers for
        // the next round.
        AvCharStartSequence(c, c->seqId, c->seqIndex, kNatural);
        return;
    case 35: case 36: case 37: case 38: case 39: case 40:
        AvCharPlay(c, static_cast<uint32_t>(c->currentAction));
        return;
    case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52:
        // Engaging comes first because AvCharBaseAction may ask for an idle action, and that
        // choice depends on the engaged state.
        AvCharEngage(c);
        AvCharPlay(c, AvCharBaseAction(c));
        return;
    case 8: case 9: case 10: case 11: case 14: case 15: case 16: case 33: case 34: case 55:
        AvCharPlay(c, AvCharBaseAction(c));
        return;
    case 56:
        if (Priority(c->currentAction) <= 0x200) AvCharPlay(c, 57);
        return;
    case 57:
        AvCharPlay(c, 57);
        return;
    case 62:
        ShowDeathEnd(c);
        return;
    default:
        return;
    }
}

// Trigger 9: the idle fidget.
void Fidget(CCharAvatar* c)
{
    // Returns without scheduling another fidget, so the chain stops here until something calls
    // AvCharScheduleFidget again.
    if (CiCliIsRunning()) return;
    switch (c->currentAction) {
    case 1:
        AvCharPlay(c, 5);
        break;
    case 0:
        AvCharPlay(c, 4);
        break;
    case 2: {
        const uint32_t key =
            (AvCharNameFlags(c) & kNameLongFidgets) && c->bodySet ? AvCharAnimRandomFidget(c->bodySet) : AV_CHAR_NO_KEY;
        if (key == AV_CHAR_NO_KEY) {
            AvCharPlay(c, 6);
            break;
        }
        const int32_t index = AvSeqPickVariant(c->model, key, 0);
        if (index < 0) {
            // The key came from the body model's own sequences; a model that
            // no longer has it (a morph) skips this fidget.
            LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u has no sequence for fidget key %#x", c->agent, key);
            break;
        }
        // The sequence is already chosen, so the action is set directly instead of being resolved
        // by AvCharPlay. The end trigger will carry 12, which leads back to an idle action.
        c->currentAction = 12;
        AvCharStartSequence(c, key, index, kNatural);
        break;
    }
    default:
        break;
    }
    AvCharScheduleFidget(c);
}

// Trigger 19: the knock-down recovery, for duration seconds.
void Knockdown(CCharAvatar* c, float duration)
{
    // The recovery is dropped when the knock-down flag has gone in the meantime or when an action
    // ranking above 0x201 has taken over, so a late trigger cannot interrupt it.
    if (!(c->animFlags & AV_ANIM_KNOCKDOWN) || Priority(c->currentAction) > 0x201) return;
    uint32_t key = 0;
    int32_t index = -1;
    if (AvCharResolveAction(c, 58, &key, &index)) {
        AvCharPlayAction(c, 58, key, index, duration);
        return;
    }
    AvCharPlay(c, AvCharIdleAction(c));
}

// The status bit only prepares the death: bars emptied, effects stopped, held items of non-players
// taken off. The character becomes dead, and action 62 plays, when AvCharShowDeath later consumes
// the pending state.
void ShowDeathPending(CCharAvatar* c)
{
    for (AvCharBar& bar : c->copy.bars) {
        bar.valueB = 0;
        bar.rateB = 0;
    }
    if (c->allegiance != 1) AvSelectDrop(c->agent, 1);
    AvCharStopAllEffects(c, 0);
    AvCharSetHitFlash(c, 0);
    if (c->player == 0) {
        AvCharUnequip(c, 0);
        AvCharUnequip(c, 1);
    }
    AvCharReleaseItemLinks(c->agent);
    c->animFlags &= ~AV_ANIM_BLOCKS_QUEUE;
    c->state |= AV_CHAR_DEATH_PENDING;
    if (void* wake = GhostFindByAgent(c->agent)) GhostEndAfter(wake, 0);
    AvCharRefreshWeaponSet(c);
}

void Resurrect(CCharAvatar* c)
{
    const AvCharBar& health = c->copy.bars[1];
    if (std::fmin(health.valueA, health.valueB) != 0) LogAgent(c, u"Health non-zero on resurrect");
    if (c->player == 0)
        for (uint32_t hand = 0; hand < 2; ++hand) AvCharEquip(c, hand, CharCliGetHeldItem(c->agent, hand));
    const uint32_t kind = MsCliGetMapKind();
    if (c->player != 0 && (kind == 3 || kind == 19)) AvCharStartEffect(c, 2, 0, kResurrectEffectFile, 0, 0);
    // Both bits go, since the character may be revived before its death was shown. The dead bit
    // must be clear before action 34 ends, because that end asks AvCharBaseAction, which answers
    // 61 for a dead character.
    c->state &= ~(AV_CHAR_DEAD | AV_CHAR_DEATH_PENDING);
    AvAgentSetGroundAlign(c, 0);
    AvManagerRefreshLabelFilters(c);
    AvCharBarSetColor(c);
    ShadowFadeOut(c->shadow, 0);
    AvCharPlay(c, 34);
    if (c->state & AV_CHAR_CONTROLLED) FrUiBroadcast<AV_MSG_OWN_RESURRECT>();
    AvAgentFlagsChanged(c, c->flags, c->flags, 1);
    AvSelectRefresh(c->agent);
    AvCharRefreshWeaponSet(c);
}

void PlayWake(const CCharAvatar* c, uint32_t sequence)
{
    if (!(c->state & AV_CHAR_IN_WATER)) return;
    if (void* wake = GhostFindByAgent(c->agent)) GhostPlaySequence(wake, sequence);
}

} // namespace

// ---- actions and sequences ----

uint32_t AvCharResolveAction(CCharAvatar* c, uint32_t action, uint32_t* key, int32_t* index)
{
    // Both outputs are written on either path, so AvCharPlay can ignore the result. Callers that
    // need a real sequence, such as Knockdown and AvCharShowHitReaction, test it.
    CCharAnimSet* set = SetOf(c);
    uint32_t k = AV_CHAR_NO_KEY, i = 0;
    if (set != nullptr && AvCharAnimResolve(set, c->stance, action, &k, &i)) {
        *key = k;
        *index = static_cast<int32_t>(i);
        return 1;
    }
    // No sequence: the caller plays a length of 1.0 and nothing on the model.
    *key = AV_CHAR_NO_KEY;
    *index = -1;
    return 0;
}

void AvCharPlayAction(CCharAvatar* c, uint32_t action, uint32_t key, int32_t index, float duration)
{
    ED_ASSERT(action < AV_CHAR_ACTIONS);
    uint32_t set = 0, clear = 0;
    // The flag changes depend on the outgoing action as well as the new one, so this must run
    // before currentAction is overwritten. A bit found in both set and clear ends up set.
    AvCharActionFlags(static_cast<uint32_t>(c->currentAction), action, &set, &clear);
    const uint32_t old = c->animFlags;
    c->animFlags = set | (old & ~clear);
    // The exclusive or limits the music calls to a change of the flag: going from one music action
    // to another neither starts nor forgets anything.
    if (c->player != 0 && ((old ^ c->animFlags) & AV_ANIM_MUSIC)) {
        if (c->animFlags & AV_ANIM_MUSIC)
            AvMusicOnAction(c->agent, c->position, key);
        else
            AvMusicForget(c->agent);
    }
    c->currentAction = static_cast<int32_t>(action);
    AvCharStartSequence(c, key, index, duration);
}

void AvCharPlay(CCharAvatar* c, uint32_t action)
{
    uint32_t key = 0;
    int32_t index = -1;
    AvCharResolveAction(c, action, &key, &index);
    AvCharPlayAction(c, action, key, index, kNatural);
}

void AvCharStartSequence(CCharAvatar* c, uint32_t key, int32_t index, float duration)
{
    // A character without a model (a morph whose shape could not be made)
    // resolves its actions through the set it had: it has no sequence to run.
    if (c->model == nullptr) index = -1;
    c->state |= AV_CHAR_PENDING_SEQ;
    // The loop flag still describes the sequence applied last. The same index on a looping
    // sequence continues without a jump; a different index, or a sequence that does not loop,
    // starts from the beginning.
    if (index != c->seqIndex || !(c->animFlags & AV_ANIM_LOOPS)) c->state |= AV_CHAR_RESTART_SEQ;
    float length = 1.0f, speed = 1.0f;
    // Without a sequence, length and speed stay 1.0, so the end trigger still comes after one
    // second and the chain of actions goes on. With one, 3 seconds fitted into 1.5 gives speed 2;
    // an infinite duration skips the division.
    if (index >= 0) {
        length = AvSeqGetDuration(c->model, index);
        if (std::isfinite(duration)) speed = length / duration;
        if (speed > kSpeedLimit) {
            LogAgent(c, u"Animation scale limit exceeded");
            speed = 1.0f;
        }
    }
    c->seqIndex = index;
    c->seqId = key;
    c->seqLength = length;
    c->animSpeed = speed;
}

void AvCharApplySequence(CCharAvatar* c)
{
    uint32_t f = c->currentAction >= 0 && c->currentAction < static_cast<int32_t>(AV_CHAR_ACTIONS)
                     ? CharActionTable[c->currentAction].seqFlags
                     : 0;
    if ((c->state & AV_CHAR_RESTART_SEQ) && c->seqIndex != -1) {
        // Before the first draw the sequence cuts in without a cross-fade.
        if (!(c->flags & AV_FLAG_DRAWN)) f |= 0x2;
        if (c->model) ModelSetSequence(c->model, static_cast<uint32_t>(c->seqIndex), f);
    }
    if (c->state & AV_CHAR_PENDING_SEQ) {
        if (f & 0x4)
            c->animFlags &= ~AV_ANIM_LOOPS;
        else
            c->animFlags |= AV_ANIM_LOOPS;
        // Old end and footfall triggers must go before new ones are added; otherwise the previous
        // sequence's end would start another action partway through this one.
        if (c->animFlags & 0x40) AvCharDropTriggers(c, AV_TRIG_END);
        if (c->animFlags & 0x80) AvCharDropTriggers(c, AV_TRIG_FOOTSTEP);
        const bool footsteps = MsCliGetInstanceType() == 1 ? (c->state & AV_CHAR_TRACKED) != 0
                                                             : (c->state & AV_CHAR_OWN) != 0;
        if (footsteps) {
            const float left = AvSeqFindEventTime(c->model, c->seqIndex, kLeftFoot);
            // A sequence without this marker gives a time that is not finite and gets no trigger.
            // Marker times are in the sequence's own time, so a footfall at 0.4 seconds played at
            // speed 2 is due after 0.2.
            if (std::isfinite(left)) AvCharAddTrigger(c, left / c->animSpeed, AV_TRIG_FOOTSTEP, 0, 0);
            const float right = AvSeqFindEventTime(c->model, c->seqIndex, kRightFoot);
            if (std::isfinite(right)) AvCharAddTrigger(c, right / c->animSpeed, AV_TRIG_FOOTSTEP, 1, 0);
        }
        AvCharAddTrigger(c, c->seqLength / c->animSpeed, AV_TRIG_END, static_cast<uint32_t>(c->currentAction), 0);
    }
    c->state &= ~(AV_CHAR_RESTART_SEQ | AV_CHAR_PENDING_SEQ);
}

void AvCharStartPendingSequence(CCharAvatar* c)
{
    AvCharApplySequence(c);
}

// Returns AV_CHAR_ACTION_KEEP for a character that neither moves nor turns, which callers must
// test before using the result as an action. The zero check also protects the division by length
// below.
int32_t AvCharMoveAction(CCharAvatar* c)
{
    const float vx = c->velocity.x, vy = c->velocity.y;
    if (vx == 0 && vy == 0) {
        if (c->flags & AV_FLAG_TURN_UP) return 31;
        if (c->flags & AV_FLAG_TURN_DOWN) return 32;
        return AV_CHAR_ACTION_KEEP;
    }
    const float speed2 = vx * vx + vy * vy;
    const float length = std::sqrt(speed2);
    const float ux = vx / length, uy = vy / length;
    const float fx = c->facing.x, fy = c->facing.y;
    const float d = ux * fx + uy * fy;
    const float cross = ux * fy - fx * uy;
    uint32_t octant;
    // The limits are the cosines of 22.5 and 67.5 degrees, giving eight sectors of 45 degrees
    // centred on the facing, which is taken as unit length. The sign of cross tells the two sides
    // apart.
    if (d > 0.92388f)
        octant = 0;
    else if (d < -0.92388f)
        octant = 4;
    else if (cross >= 0)
        octant = d > 0.382683f ? 7 : d > -0.382683f ? 6 : 5;
    else
        octant = d > 0.382683f ? 1 : d > -0.382683f ? 2 : 3;
    // Compares squared speeds: 315 squared is 99225 and 150 squared is 22500. The status bit wins
    // over speed, and the fastest row is for players alone. An unengaged character at speed 200 in
    // octant 2 has 40000, so row 2 gives action 26.
    uint32_t table;
    if (c->copy.status & kStatusCombatMove)
        table = 0;
    else if (c->player != 0 && speed2 >= 99225.0f)
        table = 1;
    else if (speed2 >= 22500.0f)
        table = (c->state & AV_CHAR_ENGAGED) ? 3 : 2;
    else
        table = 4;
    return CharMoveTables[table][octant];
}

uint32_t AvCharIdleAction(CCharAvatar* c)
{
    if (c->state & AV_CHAR_DEAD) return 61;
    if (c->copy.status & kStatusStanceB) return 0;
    if (c->copy.status & kStatusStanceA) return 1;
    // An unengaged character with the name flag passes this test one time in four, so it gets 7 in
    // 5 of 32 calls, 3 in 3 of 32 and otherwise 2. The draw is repeated on each call, so two calls
    // may differ.
    if ((c->state & AV_CHAR_ENGAGED) || ((AvCharNameFlags(c) & kNameIdleStance) && (RandomGet() & 3) == 3))
        return (RandomGet() & 7) < 5 ? 7 : 3;
    return 2;
}

uint32_t AvCharBaseAction(CCharAvatar* c)
{
    if (c->state & AV_CHAR_DEAD) return 61;
    const int32_t m = AvCharMoveAction(c);
    return m == AV_CHAR_ACTION_KEEP ? AvCharIdleAction(c) : static_cast<uint32_t>(m);
}

uint32_t AvCharHitStrength()
{
    return CharHitStrength[RandomGet() & 7];
}

void AvCharPlayIdle(CCharAvatar* c)
{
    AvCharPlay(c, AvCharIdleAction(c));
}

// ---- triggers ----

CTrigger* AvCharAddTrigger(CCharAvatar* c, float delay, uint32_t kind, uint32_t a, uint32_t b)
{
    ED_ASSERT(kind < AV_TRIG_KINDS);
    c->animFlags |= CharTriggerTable[kind].bit;
    CTrigger* t = AvTriggerAdd(kind, c->agent, AvTriggerArgs{delay, a, b});
    ListLink(&c->triggers, t, LIST_LINK_BEFORE, nullptr);
    return t;
}

CTrigger* AvCharAddMarkerTrigger(CCharAvatar* c, uint32_t kind)
{
    ED_ASSERT(kind < AV_TRIG_KINDS);
    const uint32_t marker = CharTriggerTable[kind].marker;
    // Kinds without a marker get no trigger, and the caller receives null. If the kind has a
    // marker but the sequence lacks it, the trigger is added with no delay instead.
    if (marker == 22) return nullptr;
    float t = AvSeqFindEventTime(c->model, c->seqIndex, marker);
    if (!std::isfinite(t)) t = 0;
    return AvCharAddTrigger(c, t / c->animSpeed, kind, 0, 0);
}

void AvCharDropTriggers(CCharAvatar* c, uint32_t kind)
{
    auto* t = ListHeadT<CTrigger>(&c->triggers);
    while (t) {
        // The next trigger is fetched before the cancel, since t may no longer be linked
        // afterwards.
        auto* next = ListNextT<CTrigger>(&c->triggers, t);
        if (Cancellable(t, kind)) AvTriggerCancel(t);
        t = next;
    }
    ClearKindBitUnlessPending(c, kind);
}

void AvCharCancelTrigger(CCharAvatar* c, uint32_t kind)
{
    for (auto* t = ListHeadT<CTrigger>(&c->triggers); t; t = ListNextT<CTrigger>(&c->triggers, t)) {
        if (!Cancellable(t, kind)) continue;
        AvTriggerCancel(t);
        // Stops after the first match, unlike AvCharDropTriggers, which goes through the whole
        // list.
        break;
    }
    ClearKindBitUnlessPending(c, kind);
}

// Takes triggers of all kinds, including those with attached entries that the other two functions
// spare. The loop relies on AvTriggerCancel unlinking the head. With the list empty, the four kind
// bits can be cleared without a search.
void AvCharCancelAllTriggers(CCharAvatar* c)
{
    while (auto* t = ListHeadT<CTrigger>(&c->triggers)) AvTriggerCancel(t);
    c->animFlags &= ~(0x40u | 0x80u | 0x100u | 0x200u);
}

void AvCharOnTrigger(CCharAvatar* c, CTrigger* t)
{
    const uint32_t kind = t->kind;
    ED_ASSERT(kind < AV_TRIG_KINDS);
    // The bit is cleared before the handler runs, so the handler sees the flags without this
    // trigger and may add a new one of the same kind.
    if (!HasPending(c, kind, t)) c->animFlags &= ~CharTriggerTable[kind].bit;
    switch (kind) {
    case AV_TRIG_DISENGAGE:
        AvCharDisengage(c, 1);
        break;
    case AV_TRIG_STRIKE:
        AvCharStartEffect(c, 0, 0, kStrikeEffectFile, 0, 0);
        break;
    case AV_TRIG_END:
        EndOfSequence(c, t->value);
        break;
    case 4: case 5: case 6: case 7: case 8: case 14:
        AvCharOnActionTrigger(c, t);
        break;
    case AV_TRIG_FIDGET:
        Fidget(c);
        break;
    case AV_TRIG_FOOTSTEP:
        AvCharFootstep(c, t->value);
        break;
    case AV_TRIG_HIT_FLASH:
        AvCharSetHitFlash(c, 0);
        break;
    case AV_TRIG_PICKUP:
        ItemAvatarFinishPickup(c->agent);
        break;
    case AV_TRIG_SWING_SOUND:
        AvCharWeaponSwish(c);
        break;
    case AV_TRIG_KNOCKDOWN:
        // The effect queue stores the recovery's duration as float bits.
        Knockdown(c, FloatOf(t->value));
        break;
    case AV_TRIG_FADED:
        AvCharRemoveFadingEffects(c, t->value, t->data);
        break;
    default:
        break;
    }
}

// ---- engagement and fidgets ----

void AvCharEngage(CCharAvatar* c)
{
    // Engaging again restarts the timer: a character engaged at second 0 and again at second 3
    // stays engaged until second 7. The manager's count rises only on the change into the state.
    if (c->state & AV_CHAR_ENGAGED) {
        AvCharCancelTrigger(c, AV_TRIG_DISENGAGE);
    } else {
        if (c->state & AV_CHAR_TRACKED) AvManagerEngagedInc();
        if (c->currentAction == 2 || c->currentAction == 6) AvCharPlay(c, 3);
        c->state |= AV_CHAR_ENGAGED;
    }
    AvCharAddTrigger(c, kEngageSeconds, AV_TRIG_DISENGAGE, 0, 0);
}

void AvCharDisengage(CCharAvatar* c, uint32_t fromTimer)
{
    if (!(c->state & AV_CHAR_ENGAGED)) return;
    c->state &= ~AV_CHAR_ENGAGED;
    // When the timer itself called, its trigger is already firing and needs no cancel. The early
    // return above keeps the manager's count from dropping twice for one engagement.
    if (!fromTimer) AvCharCancelTrigger(c, AV_TRIG_DISENGAGE);
    if (c->state & AV_CHAR_TRACKED) AvManagerEngagedDec();
    if (c->currentAction == 3 || c->currentAction == 7) AvCharPlay(c, 2);
}

void AvCharScheduleFidget(CCharAvatar* c)
{
    // The pending fidget is cancelled even when no new one follows, so at most one stays
    // scheduled. For a random value of 0.5 the delays below are 12.5, 230 and 10 seconds.
    AvCharCancelTrigger(c, AV_TRIG_FIDGET);
    if (CiCliIsRunning()) return;
    const float r = RandomGetFloat();
    float delay;
    if (c->player != 0)
        delay = 5.0f + 15.0f * r;
    else if (AvCharNameFlags(c) & kNameLongFidgets)
        delay = 60.0f + 340.0f * r;
    else
        delay = 5.0f + 10.0f * r;
    AvCharAddTrigger(c, delay, AV_TRIG_FIDGET, 0, 0);
}

// ---- status, death and poses ----

void AvCharApplyStatus(CCharAvatar* c, uint32_t flags)
{
    const uint32_t changed = c->copy.status ^ flags;
    if (changed == 0) return;
    if ((changed & AV_STATUS_MATERIAL) && c->model) {
        if (flags & AV_STATUS_MATERIAL)
            ModelAddMaterialKey(c->model, 3);
        else
            ModelRemoveMaterialKey(c->model, 3);
    }
    if (changed & AV_STATUS_DEAD) {
        if (flags & AV_STATUS_DEAD)
            ShowDeathPending(c);
        else
            Resurrect(c);
    }
    if (changed & AV_STATUS_POSE) {
        if (flags & AV_STATUS_POSE)
            AvCharPlay(c, 14);
        else
            AvCharShowPose(c, 0);
    }
    // When one stance replaces the other, both lines play an action in the same call.
    // AvCharStartSequence only records, so the later one is what gets applied: from 0x2000 to
    // 0x4000, 11 is overwritten by 8.
    if (changed & kStatusStanceA) AvCharPlay(c, (flags & kStatusStanceA) ? 10 : 11);
    if (changed & kStatusStanceB) AvCharPlay(c, (flags & kStatusStanceB) ? 8 : 9);
    if (changed & kStatusWeaponSet) AvCharRefreshWeaponSet(c);
    if (changed & kStatusWeaponEffect) AvCharRefreshWeaponEffect(c);
    if (changed & AV_STATUS_EFFECT) {
        if (flags & AV_STATUS_EFFECT)
            AvCharStartStatusEffect(c);
        else
            AvCharStopEffect(c, 6, 0);
    }
    // Stored after the handlers above, which therefore still read the old status, and before the
    // broadcast, whose listeners find the new one in place.
    c->copy.status = flags;
    if (changed & AV_STATUS_ANNOUNCED) {
        const uint32_t words[3] = {c->agent, flags & AV_STATUS_ANNOUNCED, changed & AV_STATUS_ANNOUNCED};
        FrUiBroadcast<AV_MSG_CHAR_STATUS>(words);
    }
}

void AvCharShowDeath(CCharAvatar* c)
{
    c->state &= ~AV_CHAR_DEATH_PENDING;
    // Disengaging cancels the timer and corrects the manager's count while the character is not
    // yet marked dead. Any idle action it plays is replaced by 62 below, whose end trigger
    // finishes the death in ShowDeathEnd.
    AvCharDisengage(c, 0);
    c->state |= AV_CHAR_DEAD;
    AvManagerRefreshLabelFilters(c);
    AvCharFlushQueues(c);
    AvAgentSetGroundAlign(c, 1);
    AvCharPlay(c, 62);
    AvAgentFlagsChanged(c, c->flags, c->flags, 1);
    AvSelectRefresh(c->agent);
}

void AvCharShowPose(CCharAvatar* c, uint32_t on)
{
    if (!on) {
        // A pose shown since creation is left as one received later.
        c->state &= ~AV_CHAR_POSED;
        AvCharPlay(c, 16);
        return;
    }
    c->state |= AV_CHAR_POSED;
    const uint32_t pose = c->copy.pose;
    // A pose byte above 6 names no pose.
    if (pose >= 1 && pose <= 6 && c->model) {
        const uint32_t key = CharPoseKeys[pose - 1];
        const int32_t index = AvSeqPickVariant(c->model, key, 0);
        if (index >= 0) {
            // Set directly because AvCharPlay would resolve 16 to the action's own sequence
            // instead of the pose's. A pose with no sequence on this model falls through to that
            // plain 16.
            c->currentAction = 16;
            AvCharStartSequence(c, key, index, kNatural);
            return;
        }
    }
    AvCharPlay(c, 16);
}

void AvCharShowHitReaction(CCharAvatar* c, uint32_t strong)
{
    if ((c->animFlags & AV_ANIM_KNOCKDOWN) || (c->state & AV_CHAR_DEAD)) return;
    uint32_t key = 0;
    int32_t index = -1;
    if (!AvCharResolveAction(c, (c->copy.status & kStatusStanceB) ? 54 : 53, &key, &index)) return;
    if (c->model == nullptr) return;
    const float weight = strong ? 0.8f : 0.5f;
    const float fadeIn = strong ? 0.1f : 0.05f;
    const float hold = strong ? 0.3f : 0.2f;
    // Blends over the running sequence and leaves currentAction and the triggers untouched, so the
    // action below carries on. A strong hit lasts 0.3 + 0.1 = 0.4 seconds at weight 0.8, a weak
    // one 0.25 at 0.5.
    ModelBlendSequence(c->model, static_cast<uint32_t>(index), 0, hold + fadeIn, fadeIn, hold, weight);
}

// ---- cut-scene sequences and layers ----

uint32_t AvCharPlayCineAnim(CCharAvatar* c, uint32_t key, uint32_t looping, uint32_t variant)
{
    // Returns 0x300 when the current action ranks too high to be replaced, 0xffffffff when there
    // is no model or no such sequence, and 0 once the sequence is recorded.
    if (Priority(c->currentAction) > 0x300) return 0x300;
    uint32_t first = 0, count = 0;
    if (c->model) ModelGetSequenceInfo(c->model, key, &first, &count);
    if (count == 0) return 0xffffffffu;
    const uint32_t action = looping ? 60 : 59;
    uint32_t set = 0, clear = 0;
    AvCharActionFlags(static_cast<uint32_t>(c->currentAction), action, &set, &clear);
    c->animFlags = set | (c->animFlags & ~clear);
    c->currentAction = static_cast<int32_t>(action);
    AvCharStartSequence(c, key, AvSeqPickVariant(c->model, key, variant), kNatural);
    return 0;
}

void AvCharEndCineAnim(CCharAvatar* c)
{
    // Only the looping action 60 needs ending from outside, because 59 goes to an idle action at
    // its own end.
    if (c->currentAction == 60) AvCharPlay(c, AvCharBaseAction(c));
}

uint32_t AvCharPlaySequence(CCharAvatar* c, uint32_t key, uint32_t looping)
{
    // Runs as a layer on the model beside the current action, so no trigger or flag changes. The
    // result is 0 even without a model.
    if (c->model) ModelAddDeformer(c->model, key, 1.0f, looping ? 4 : 12);
    return 0;
}

void AvCharStopSequence(CCharAvatar* c, uint32_t key)
{
    if (c->model) ModelRemoveDeformer(c->model, key);
}

uint32_t AvCharSetSequenceValue(CCharAvatar* c, uint32_t key, float weight)
{
    if (c->model) ModelSetLayerWeight(c->model, key, weight);
    return 0;
}

// ---- the frame's movement step and destruction ----

void AvCharMoveStep(CCharAvatar* c)
{
    const int32_t m = AvCharMoveAction(c);
    if (m == AV_CHAR_ACTION_KEEP) {
        // The moving flag limits this to the frame in which movement stops; otherwise a standing
        // character would pick a new idle action every frame.
        if (!(c->animFlags & AV_ANIM_MOVING)) return;
        if (c->player != 0) AvCharScheduleFidget(c);
        AvCharPlay(c, AvCharIdleAction(c));
        PlayWake(c, kWakeStanding);
        return;
    }
    // An action already playing is not started again each frame. One of equal priority may be
    // replaced, a higher one plays on until it ends.
    if (m != c->currentAction && Priority(m) >= Priority(c->currentAction)) {
        AvCharPlay(c, static_cast<uint32_t>(m));
        PlayWake(c, kWakeMoving);
    }
    if ((c->state & AV_CHAR_OWN) && !AvManagerIsObserving()) FootprintTrailMark(c->position);
}

void AvCharReleaseAnim(CCharAvatar* c)
{
    if (c->player != 0 && (c->animFlags & AV_ANIM_MUSIC)) AvMusicForget(c->agent);
    // Disengaging may still resolve and play an action, which reads the animation sets, so it has
    // to come before they are released. It also takes the character out of the manager's count.
    if (c->state & AV_CHAR_ENGAGED) AvCharDisengage(c, 0);
    AvCharCancelAllTriggers(c);
    if (c->bodySet) AvCharAnimReleaseSet(c->bodySet);
    if (c->morphSet) AvCharAnimReleaseSet(c->morphSet);
    // Cleared so that a second call releases nothing and SetOf finds no set.
    c->bodySet = nullptr;
    c->morphSet = nullptr;
}
