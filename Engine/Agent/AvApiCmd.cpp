// AvApiCmd: the avatar interface's character commands: cut-scene sequences
// and layers, morphing, attack timing, fades, rebuilding, the action and
// effect entries, markers, exclamations, glows, damage, bar and energy
// changes and party tracking. Each acts on the agent's character avatar
// (guarded: nothing without one, unless noted) or, for the record
// commands, on the agent's character record.
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvView.h"
#include "Products/Kv/State/MsCliApi.h"

namespace {

// Sizes the saved array and bounds both loops in AvRebuildChar, so the slots read and the slots
// put back stay the same.
constexpr uint32_t kParts = 9;

uint32_t Bits(float v)
{
    // Copies the bit pattern, not the number, so a float can travel in an integer payload word:
    // 1.0f becomes 0x3f800000, whereas a cast would turn 0.5f into 0. Going through memcpy also
    // avoids the undefined behaviour of reading a float through an integer pointer.
    uint32_t u;
    std::memcpy(&u, &v, sizeof(u));
    return u;
}

// Queues action kind on c with up to three payload words; the record (null
// when none was made).
IAgentView::ActionChar* Queue(CCharAvatar* c, uint32_t kind, uint32_t p0 = 0, uint32_t p1 = 0, uint32_t p2 = 0)
{
    IAgentView::ActionChar* action = AvCharQueueAction(c, kind);
    // The first three words are written each time, with 0 for those the caller omits. Words from
    // p[3] on are not touched here, so a caller that uses them must fill them through the returned
    // record, after a null check.
    if (action != nullptr) {
        action->p[0] = p0;
        action->p[1] = p1;
        action->p[2] = p2;
    }
    return action;
}

// The actions whose effects wait for them: the entry makes (kind, agent)
// the action source.
uint32_t QueueSource(uint32_t agent, uint32_t kind)
{
    CCharAvatar* c = AvCharOf(agent);
    // The agent id is returned with or without an avatar, so the result does not tell a caller
    // whether anything was queued.
    if (c == nullptr) return agent;
    Queue(c, kind);
    // Set even when Queue made no record, since its result is not looked at.
    AvCharSetActionSource(agent, kind);
    return agent;
}

void QueuePlain(uint32_t agent, uint32_t kind)
{
    // The action source is left as it was, in contrast to QueueSource and QueueClearing.
    if (CCharAvatar* c = AvCharOf(agent)) Queue(c, kind);
}

// The actions that clear the action source.
void QueueClearing(CCharAvatar* c, uint32_t kind, uint32_t p0, uint32_t p1, uint32_t p2 = 0)
{
    // Callers pass the lookup result straight in, so null is an ordinary case. The source then
    // keeps its value, because the clearing below is skipped too.
    if (c == nullptr) return;
    Queue(c, kind, p0, p1, p2);
    AvCharSetActionSource(0, 0);
}

// The attack and skill attack carry the delayed-hit flag, which they clear.
void QueueAttack(uint32_t agent, uint32_t kind, uint32_t target, uint32_t value)
{
    CCharAvatar* c = AvCharOf(agent);
    if (c == nullptr) return;
    // The target goes in p[0] and the value in p[2], with p[1] left at 0; p[3] is filled below, as
    // Queue takes only three words.
    IAgentView::ActionChar* action = Queue(c, kind, target, 0, value);
    // Taken whether or not a record was made, so a flag meant for this attack cannot carry over to
    // a later one. An agent without an avatar returned earlier and leaves the flag alone.
    const uint32_t delayed = AvCharTakeDelayedHit();
    if (action != nullptr) action->p[3] = delayed;
    AvCharSetActionSource(0, 0);
}

void Effect(uint32_t agent, uint32_t kind, uint32_t q0 = 0, uint32_t q1 = 0)
{
    CCharAvatar* c = AvCharOf(agent);
    if (c == nullptr) return;
    // Effects do not change the action source here. If no effect record is made, the two words are
    // simply dropped.
    if (IAgentView::EffectChar* effect = AvCharQueueEffect(c, kind)) {
        effect->q[0] = q0;
        effect->q[1] = q1;
    }
}

} // namespace

// ---- cut-scene sequences and layers ----

void AvShowCharColors(uint32_t agent, uint32_t on)
{
    if (CCharAvatar* c = AvCharOf(agent)) AvCharSetColorsShown(c, on);
}

uint32_t AvPlayCharCineAnim(uint32_t agent, uint32_t key, uint32_t looping, uint32_t variant)
{
    CCharAvatar* c = AvCharOf(agent);
    return c ? AvCharPlayCineAnim(c, key, looping, variant) : 0;
}

void AvEndCharCineAnim(uint32_t agent)
{
    if (CCharAvatar* c = AvCharOf(agent)) AvCharEndCineAnim(c);
}

uint32_t AvPlayCharLayer(uint32_t agent, uint32_t key, uint32_t looping)
{
    CCharAvatar* c = AvCharOf(agent);
    return c ? AvCharPlaySequence(c, key, looping) : 0;
}

void AvStopCharLayer(uint32_t agent, uint32_t key)
{
    if (CCharAvatar* c = AvCharOf(agent)) AvCharStopSequence(c, key);
}

uint32_t AvSetCharLayerWeight(uint32_t agent, uint32_t key, float weight)
{
    CCharAvatar* c = AvCharOf(agent);
    return c ? AvCharSetSequenceValue(c, key, weight) : 0;
}

// ---- shape, timing, fades, rebuilding ----

void AvMorphChar(uint32_t agent, uint32_t nameId)
{
    // Morphing and unmorphing, like the attack timing below, use the asserted lookup: the caller
    // must know that the avatar exists.
    AvCharMorph(AvCharOfAsserted(agent), nameId);
}

void AvUnmorphChar(uint32_t agent)
{
    AvCharUnmorph(AvCharOfAsserted(agent));
}

void AvSetCharAttackTiming(uint32_t agent, float base, float speed)
{
    AvCharSetAttackTiming(AvCharOfAsserted(agent), base, speed);
}

uint32_t AvSetCharFade(uint32_t agent, uint32_t milliseconds, float target)
{
    CCharAvatar* c = AvCharOf(agent);
    // The argument order changes here: AvSetCharFade(agent, 500, 0.0f) becomes AvCharStartFade(c,
    // 0.0f, 500). Both are numbers and convert silently, so a swap would still compile.
    return c ? AvCharStartFade(c, target, milliseconds) : 0;
}

void AvRebuildChar(uint32_t agent)
{
    CCharAvatar* c = AvCharOf(agent);
    if (c == nullptr) return;
    // The new body takes the parts the old one wore.
    uint32_t parts[kParts];
    // Every slot is saved before the appearance is built; reading them afterwards would give the
    // new body's parts instead of the old ones.
    for (uint32_t i = 0; i < kParts; ++i) parts[i] = AvCharGetPart(c, i);
    AvCharBuildAppearance(c);
    // Parts can go back only once the new appearance exists, and the dyes follow so that they are
    // applied with the restored parts in place.
    for (uint32_t i = 0; i < kParts; ++i) AvCharSetPart(c, i, parts[i]);
    AvCharApplyDyes(c);
    // Last, the stance is set again from the two item ids the avatar holds at this point.
    AvCharSetStance(c, c->itemId[0], c->itemId[1]);
}

void AvRebuildCharModel(uint32_t agent)
{
    AvRebuildChar(agent);
}

// ---- actions ----

uint32_t AvQueueCharAction0(uint32_t agent) { return QueueSource(agent, 0); }
// This entry and its neighbours with kinds 0, 17, 18 and 22 make themselves the action source, so
// the order in which they are called decides which action is the source afterwards.
uint32_t AvQueueCharAction1(uint32_t agent) { return QueueSource(agent, 1); }
uint32_t AvQueueCharAction17(uint32_t agent) { return QueueSource(agent, 17); }
uint32_t AvQueueCharAction18(uint32_t agent) { return QueueSource(agent, 18); }
uint32_t AvQueueCharAction22(uint32_t agent) { return QueueSource(agent, 22); }
// Kinds 2, 19 and 23 are queued without payload and leave the current action source standing.
void AvQueueCharAction2(uint32_t agent) { QueuePlain(agent, 2); }
void AvQueueCharAction19(uint32_t agent) { QueuePlain(agent, 19); }
void AvQueueCharAction23(uint32_t agent) { QueuePlain(agent, 23); }
// Both attack entries consume the delayed-hit flag, so AvSetCharDelayedHit has to be called before
// them.
void AvQueueCharAction3(uint32_t agent, uint32_t target, uint32_t value) { QueueAttack(agent, 3, target, value); }
void AvQueueCharAction21(uint32_t agent, uint32_t target, uint32_t skill) { QueueAttack(agent, 21, target, skill); }

void AvQueueCharAction5(uint32_t agent, uint32_t key, uint32_t flags, uint32_t variant)
{
    // Kind 5 uses all three payload words; the two-value entries below leave the third at its
    // default of 0.
    QueueClearing(AvCharOf(agent), 5, key, flags, variant);
}

void AvQueueCharAction6(uint32_t agent, uint32_t a, uint32_t b) { QueueClearing(AvCharOf(agent), 6, a, b); }
void AvQueueCharAction7(uint32_t agent, uint32_t a, uint32_t b) { QueueClearing(AvCharOf(agent), 7, a, b); }
void AvQueueCharAction8(uint32_t agent, uint32_t a, uint32_t b) { QueueClearing(AvCharOf(agent), 8, a, b); }
void AvQueueCharAction25(uint32_t agent, uint32_t a, uint32_t b) { QueueClearing(AvCharOf(agent), 25, a, b); }
// Unlike its neighbours, this one asserts the avatar, which is why AvRefreshCharHeld checks for
// one before it loops over the hands.
void AvQueueCharAction9(uint32_t agent, uint32_t hand, uint32_t item) { QueueClearing(AvCharOfAsserted(agent), 9, hand, item); }

void AvQueueCharAction11(uint32_t agent, const AgPoint& point, uint32_t projectile, float flightTime, uint32_t effect)
{
    CCharAvatar* c = AvCharOf(agent);
    if (c == nullptr) return;
    // Six words are used: projectile, flight time and effect through Queue, then x, y and plane by
    // hand. The floats are stored as bits, so whoever reads p[1], p[3] and p[4] must turn them
    // back the same way.
    if (IAgentView::ActionChar* action = Queue(c, 11, projectile, Bits(flightTime), effect)) {
        action->p[3] = Bits(point.x);
        action->p[4] = Bits(point.y);
        action->p[5] = point.plane;
    }
    // Outside the block above on purpose of order: the source becomes (agent, 11) even when no
    // record was made.
    AvCharSetActionSource(agent, 11);
}

void AvQueueCharAction12(uint32_t agent, uint32_t projectile, uint32_t value)
{
    CCharAvatar* c = AvCharOf(agent);
    if (c == nullptr) return;
    // The value is an integer and is stored as it is; only float payloads go through Bits.
    Queue(c, 12, projectile, value);
    AvCharSetActionSource(agent, 12);
}

void AvQueueCharAction13(uint32_t agent) { QueueClearing(AvCharOf(agent), 13, 0, 0); }
void AvQueueCharAction15(uint32_t agent, uint32_t a) { QueueClearing(AvCharOf(agent), 15, a, 0); }

void AvQueueCharAction24(uint32_t agent, float activation)
{
    // The activation is stored as float bits, and the action source is not touched.
    if (CCharAvatar* c = AvCharOf(agent)) Queue(c, 24, Bits(activation));
}

void AvQueueCharAction27(uint32_t agent, uint32_t hand)
{
    QueueClearing(AvCharOfAsserted(agent), 27, hand, 0);
}

void* AvSetCharDelayedHit(uint32_t agent)
{
    CCharAvatar* c = AvCharOf(agent);
    // The flag is set and taken without an agent id, so it is not tied to this agent: the next
    // QueueAttack for an agent with an avatar takes it. The returned pointer is null exactly when
    // no flag was set.
    if (c != nullptr) AvCharSetDelayedHit();
    return c;
}

// ---- effects ----

void AvQueueCharEffect0(uint32_t agent, uint32_t a, uint32_t b) { Effect(agent, 0, a, b); }
void AvQueueCharEffect5(uint32_t agent, uint32_t a, uint32_t b) { Effect(agent, 5, a, b); }
void AvQueueCharEffect7(uint32_t agent, uint32_t a, uint32_t b) { Effect(agent, 7, a, b); }
void AvQueueCharEffect9(uint32_t agent, uint32_t a, uint32_t b) { Effect(agent, 9, a, b); }
void AvQueueCharEffect13(uint32_t agent, uint32_t a, uint32_t b) { Effect(agent, 13, a, b); }
// Entries with fewer than two values rely on the defaults of Effect, so the unused words hold 0.
void AvQueueCharEffect1(uint32_t agent) { Effect(agent, 1); }
void AvQueueCharEffect4(uint32_t agent, uint32_t a) { Effect(agent, 4, a); }
void AvQueueCharEffect8(uint32_t agent, uint32_t a) { Effect(agent, 8, a); }
void AvQueueCharEffect19(uint32_t agent, uint32_t a) { Effect(agent, 19, a); }

void AvQueueCharEffect10(const AgPoint& point, uint32_t value, uint32_t effect, uint32_t duration, uint32_t colour)
{
    // This effect belongs to a point rather than an agent, so it is queued on the world avatar,
    // which may be absent.
    CCharAvatar* world = AvCharWorld();
    if (world == nullptr) return;
    IAgentView::EffectChar* e = AvCharQueueEffect(world, 10);
    if (e == nullptr) return;
    // q4: the plane's low half, then the duration and colour bytes.
    e->q[0] = value;
    e->q[1] = effect;
    e->q[2] = Bits(point.x);
    e->q[3] = Bits(point.y);
    // The masks keep each field out of its neighbours: plane 2, duration 5 and colour 3 pack to
    // 0x03050002. Larger values lose their upper bits, so a duration of 300 is stored as 44.
    e->q[4] = (point.plane & 0xffff) | ((duration & 0xff) << 16) | ((colour & 0xff) << 24);
    // The world avatar has no frame step: what waits for nothing is shown
    // at once.
    AvCharShowReadyEffects(world);
}

// ---- markers, exclamations, glows ----

void AvSetCharMarker(uint32_t agent, uint32_t value)
{
    if (CCharAvatar* c = AvCharOf(agent)) AvCharQueueMarker(c, value);
}

uint32_t AvShowCharExclamation(uint32_t agent, uint32_t npcRecord)
{
    CCharAvatar* c = AvCharOf(agent);
    return c ? AvCharShowNpcExclamation(c, npcRecord) : 0;
}

void AvClearCharExclamations(uint32_t agent)
{
    if (CCharAvatar* c = AvCharOf(agent)) AvCharClearNpcExclamations(c);
}

uint32_t AvSetCharGlow(uint32_t agent, uint32_t glow)
{
    CCharAvatar* c = AvCharOf(agent);
    return c ? AvCharApplyGlow(c, glow) : 0;
}

// ---- level, damage, bars ----

void AvSetCharLevelLater(uint32_t agent, uint32_t level)
{
    // With an avatar the level waits in its queue; without one there is no queue to wait in, and
    // the record changes at once.
    if (CCharAvatar* c = AvCharOf(agent))
        AvCharQueueLevel(c, level);
    else
        AvCharDataSetLevel(agent, level);
}

void AvDamageChar(uint32_t agent, uint32_t source, float amount, uint32_t skill, uint32_t flags)
{
    ED_ASSERT(agent != 0);
    // The record path keeps only the amount and flags; source and skill matter only to an avatar.
    if (CCharAvatar* c = AvCharOf(agent))
        AvCharQueueDamage(c, source, amount, skill, flags);
    else
        AvCharDataDamage(agent, amount, flags);
}

void AvChangeCharBar(uint32_t agent, uint32_t source, uint32_t bar, float amount, uint32_t skill, uint32_t flags)
{
    ED_ASSERT(agent != 0);
    // As with damage, source and skill are dropped on the record path, but the bar index is kept.
    if (CCharAvatar* c = AvCharOf(agent))
        AvCharQueueBarChange(c, source, bar, amount, skill, flags);
    else
        AvCharDataChangeBar(agent, bar, amount, flags);
}

void AvChangeCharEnergy(uint32_t agent, uint32_t bar, float amount)
{
    // Only bar 0 is accepted, though the index is still passed on to both functions.
    ED_ASSERT(bar == 0);
    if (CCharAvatar* c = AvCharOf(agent))
        AvCharQueueEnergyChange(c, bar, amount);
    else
        AvCharDataChangeEnergy(agent, bar, amount);
}

// ---- party tracking ----

uint32_t AvUpdateCharTracked(uint32_t agent)
{
    // With instance type 0 nothing is updated and the avatar is not even looked up.
    if (MsCliGetInstanceType() == 0) return 0;
    CCharAvatar* c = AvCharOf(agent);
    return c ? AvCharUpdateTracked(c) : 0;
}

void AvUpdateCharTrackedAll()
{
    if (MsCliGetInstanceType() == 0) return;
    TArray<uint32_t> chars;
    AvManagerCollect(AV_KIND_CHAR, &chars);
    // The loop runs over a collected list of ids, not over the manager's own storage, and looks
    // each one up again, so an agent whose avatar has gone in the meantime is skipped.
    for (uint32_t agent : chars)
        if (CCharAvatar* c = AvCharOf(agent)) AvCharUpdateTracked(c);
}
