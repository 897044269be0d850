// AgAvatarValueOps: the character client's agent-value operations, avatar
// commands and totals (declared in AgAvatarValue.h) on the avatar
// interface's entries. Each kind goes to the entry its arguments and its
// place among the character messages point to:
//   kinds that name the agent alone queue the character's action or effect
//   steps: 1 action 0, 2 action 1, 3 action 2 (attack interrupted), 9 the
//   delayed hit, 12 action 17, 13 action 18, 19 action 19 (skill
//   interrupted), 45 and 57 action 22, 46 action 23, 47 action 13 (pick-up),
//   49 effect 1, 58 the NPC exclamations cleared, 59 the cut-scene sequence
//   ended;
//   kinds with one value: 11 the marker, 29 the glow, 30 the guild at once,
//   31 the guild, 36 the level, 37 the level later (the level-up effect),
//   39 action 15, 61 action 24 (a cast time in seconds), 63 effect 19 (a
//   knock-down time in seconds), 65 the team colour, 66 the pose;
//   kinds with a target: 4 action 3 (the attack), 50 action 21 (the skill
//   attack), 60 action 25 (the skill activation), 20 and 21 effect 9 (an
//   effect bound to the other agent, or to itself), 38 effect 13 (a value
//   shown from the other agent);
//   kind 22's pending words: a keyed gesture with a tier (action 7) or a
//   count (action 8), a layer (AvPlayCharLayer), else the gesture with
//   flags and variant (action 5);
//   bars (the character client's pool 0, the first pool, is the health bar
//   1, pool 1 the energy bar 0, as for kinds 33, 41 and 43): 16 the damage,
//   52 a bar change, 62 the first pool's change (a bar change without a
//   source), 54 action 6 (its payload is the second word);
//   152 and 155 a projectile shot and its impact (character action 11 and
//   12, or the gadget's shot and hit); 123-125 the equipment preview's
//   mannequins; the totals' gains effects 4 and 5.
// The entries that keep a value for an agent without an avatar (guild,
// levels, team colour, pose, damage and bar changes) are reached for agent
// ids the game state holds; the others only for an agent with the avatar
// they act on. Server words that would reach an assertion or a record at
// any id (agent 0 or beyond the ids, a float that is not a number, a
// mannequin index or item count beyond the preview's) are logged and the
// call does nothing; so is a call for an agent without the avatar.
#include <cmath>

#include "Engine/Agent/AgAvatarGuard.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"

using agavatar::BarOfPool;
using agavatar::FloatOf;
using agavatar::HasChar;
using agavatar::Valid;

namespace {

// The equipment preview keeps mannequins 0-63; message 123 carries five
// items at most.
constexpr uint32_t kMannequins = 64;
constexpr uint32_t kMannequinItems = 5;

// True for an agent with a gadget avatar (the shot and hit act on it alone).
bool HasGadget(const char* name, uint32_t agent)
{
    if (!agavatar::Valid(name, agent)) return false;
    if (AvGadgetExists(agent)) return true;
    LogMsg(LOG_LEVEL_ERROR, "%s: agent %u has no gadget avatar", name, agent);
    return false;
}

// The mannequins live with the avatars, from a map's start to its end
// (which frees them).
bool MannequinOk(const char* name, uint32_t index)
{
    if (!AvManagerIsStarted()) {
        LogMsg(LOG_LEVEL_ERROR, "%s: no map is shown, mannequin %u is left alone", name, index);
        return false;
    }
    if (index < kMannequins) return true;
    LogMsg(LOG_LEVEL_ERROR, "%s: no mannequin %u", name, index);
    return false;
}

} // namespace

// ---- the agent alone ----

void AvCharValue1(uint32_t agent)
{
    if (HasChar("AvCharValue1", agent)) AvQueueCharAction0(agent);
}

void AvCharValue2(uint32_t agent)
{
    if (HasChar("AvCharValue2", agent)) AvQueueCharAction1(agent);
}

void AvCharValue3(uint32_t agent)
{
    if (HasChar("AvCharValue3", agent)) AvQueueCharAction2(agent);
}

void AvCharValue9(uint32_t agent)
{
    if (HasChar("AvCharValue9", agent)) AvSetCharDelayedHit(agent);
}

void AvCharValue12(uint32_t agent)
{
    if (HasChar("AvCharValue12", agent)) AvQueueCharAction17(agent);
}

void AvCharValue13(uint32_t agent)
{
    if (HasChar("AvCharValue13", agent)) AvQueueCharAction18(agent);
}

void AvCharValue19(uint32_t agent)
{
    if (HasChar("AvCharValue19", agent)) AvQueueCharAction19(agent);
}

void AvCharValue45(uint32_t agent)
{
    if (HasChar("AvCharValue45", agent)) AvQueueCharAction22(agent);
}

void AvCharValue46(uint32_t agent)
{
    if (HasChar("AvCharValue46", agent)) AvQueueCharAction23(agent);
}

void AvCharValue47(uint32_t agent)
{
    if (HasChar("AvCharValue47", agent)) AvQueueCharAction13(agent);
}

void AvCharValue49(uint32_t agent)
{
    if (HasChar("AvCharValue49", agent)) AvQueueCharEffect1(agent);
}

void AvCharValue58(uint32_t agent)
{
    if (HasChar("AvCharValue58", agent)) AvClearCharExclamations(agent);
}

void AvCharValue59(uint32_t agent)
{
    if (HasChar("AvCharValue59", agent)) AvEndCharCineAnim(agent);
}

// ---- one value ----

void AvCharValue11(uint32_t agent, uint32_t value)
{
    if (HasChar("AvCharValue11", agent)) AvSetCharMarker(agent, value);
}

void AvCharValue29(uint32_t agent, uint32_t value)
{
    if (HasChar("AvCharValue29", agent)) AvSetCharGlow(agent, value);
}

void AvCharValue30(uint32_t agent, uint32_t value)
{
    if (HasChar("AvCharValue30", agent)) AvSetCharGuildNow(agent, value);
}

void AvCharValue31(uint32_t agent, uint32_t value)
{
    if (Valid("AvCharValue31", agent)) AvSetCharGuild(agent, value);
}

void AvCharValue36(uint32_t agent, uint32_t value)
{
    if (Valid("AvCharValue36", agent)) AvSetCharLevel(agent, value);
}

void AvCharValue37(uint32_t agent, uint32_t value)
{
    if (Valid("AvCharValue37", agent)) AvSetCharLevelLater(agent, value);
}

void AvCharValue39(uint32_t agent, uint32_t value)
{
    if (HasChar("AvCharValue39", agent)) AvQueueCharAction15(agent, value);
}

void AvCharValue61(uint32_t agent, uint32_t value)
{
    float seconds = 0;
    if (HasChar("AvCharValue61", agent) && FloatOf("AvCharValue61", agent, value, &seconds))
        AvQueueCharAction24(agent, seconds);
}

void AvCharValue63(uint32_t agent, uint32_t value)
{
    float seconds = 0;
    if (HasChar("AvCharValue63", agent) && FloatOf("AvCharValue63", agent, value, &seconds))
        AvQueueCharEffect19(agent, value);
}

void AvCharValue65(uint32_t agent, uint32_t value)
{
    if (Valid("AvCharValue65", agent)) AvSetCharTeamColor(agent, value);
}

void AvCharValue66(uint32_t agent, uint32_t value)
{
    if (Valid("AvCharValue66", agent)) AvSetCharPose(agent, value);
}

// ---- with a target or a second word ----

void AvCharValue4(uint32_t agent, uint32_t extra, uint32_t value)
{
    if (HasChar("AvCharValue4", agent)) AvQueueCharAction3(agent, extra, value);
}

void AvCharValue38(uint32_t agent, uint32_t extra, uint32_t value)
{
    if (HasChar("AvCharValue38", agent)) AvQueueCharEffect13(agent, extra, value);
}

void AvCharValue50(uint32_t agent, uint32_t extra, uint32_t value)
{
    if (HasChar("AvCharValue50", agent)) AvQueueCharAction21(agent, extra, value);
}

void AvCharValue60(uint32_t agent, uint32_t extra, uint32_t value)
{
    if (HasChar("AvCharValue60", agent)) AvQueueCharAction25(agent, extra, value);
}

void AvCharValue20(uint32_t agent, uint32_t other, uint32_t value)
{
    if (HasChar("AvCharValue20", agent)) AvQueueCharEffect9(agent, other, value);
}

void AvCharValue22A(uint32_t agent, uint32_t value, uint32_t word)
{
    if (HasChar("AvCharValue22A", agent)) AvQueueCharAction7(agent, value, word);
}

void AvCharValue22B(uint32_t agent, uint32_t value, uint32_t word)
{
    if (HasChar("AvCharValue22B", agent)) AvQueueCharAction8(agent, value, word);
}

void AvCharValue22C(uint32_t agent, uint32_t value, uint32_t word)
{
    if (HasChar("AvCharValue22C", agent)) AvPlayCharLayer(agent, value, word);
}

void AvCharValue22D(uint32_t agent, uint32_t value, uint32_t word2, uint32_t word1)
{
    // Word 1 holds the gesture's flags (kind 28 adds 0x10), word 2 its
    // variant.
    if (HasChar("AvCharValue22D", agent)) AvQueueCharAction5(agent, value, word1, word2);
}

// ---- bars ----

void AvCharValue54(uint32_t agent, uint32_t zero, uint32_t value)
{
    if (HasChar("AvCharValue54", agent)) AvQueueCharAction6(agent, zero, value);
}

void AvCharValue62(uint32_t agent, uint32_t zero, uint32_t value)
{
    // The first pool's change from the smaller of it and its cap, without a
    // source: the health bar's change.
    float amount = 0;
    if (!Valid("AvCharValue62", agent) || !FloatOf("AvCharValue62", agent, value, &amount)) return;
    const int bar = BarOfPool("AvCharValue62", agent, zero);
    if (bar >= 0) AvChangeCharBar(agent, 0, static_cast<uint32_t>(bar), amount, 0, 0);
}

void AvCharValue16(uint32_t agent, uint32_t target, uint32_t value, uint32_t stored, uint32_t which)
{
    float amount = 0;
    if (Valid("AvCharValue16", agent) && FloatOf("AvCharValue16", agent, value, &amount))
        AvDamageChar(agent, target, amount, stored, which);
}

void AvCharValue52(uint32_t agent, uint32_t target, uint32_t flag, uint32_t value, uint32_t stored, uint32_t which)
{
    // The 0 or 1 names the pool: kinds 52/53 the first, 55/56 the third.
    float amount = 0;
    if (!Valid("AvCharValue52", agent) || !FloatOf("AvCharValue52", agent, value, &amount)) return;
    const int bar = BarOfPool("AvCharValue52", agent, flag);
    if (bar >= 0) AvChangeCharBar(agent, target, static_cast<uint32_t>(bar), amount, stored, which);
}

// ---- projectiles ----

void AvCharValue152(uint32_t agent, const AgPoint* position, uint32_t a, uint32_t b, uint32_t c)
{
    float flight = 0;
    if (HasChar("AvCharValue152", agent) && FloatOf("AvCharValue152", agent, b, &flight))
        AvQueueCharAction11(agent, *position, a, flight, c);
}

void AvCharValue155(uint32_t agent, uint32_t a, uint32_t b)
{
    if (HasChar("AvCharValue155", agent)) AvQueueCharAction12(agent, a, b);
}

void AvGadgetCommand152(uint32_t agent, const AgPoint* position, uint32_t a, uint32_t b, uint32_t c)
{
    // The gadget's shot holds the projectile id last, as the character's
    // holds it first.
    float flight = 0;
    if (HasGadget("AvGadgetCommand152", agent) && FloatOf("AvGadgetCommand152", agent, b, &flight))
        AvGadgetQueueShot(agent, Vec3{position->x, position->y, static_cast<float>(position->plane)}, flight, c, a);
}

void AvGadgetCommand155(uint32_t agent, uint32_t a, uint32_t b)
{
    if (HasGadget("AvGadgetCommand155", agent)) AvGadgetQueueHit(agent, a, b);
}

// ---- the equipment preview's mannequins ----

void AvCharCommand123(uint32_t a, uint32_t b, uint32_t c, const uint32_t* group1, const uint32_t* group2,
                      const uint32_t* group3)
{
    if (!MannequinOk("AvCharCommand123", a)) return;
    if (c > kMannequinItems) {
        LogMsg(LOG_LEVEL_ERROR, "AvCharCommand123: mannequin %u: %u items, the message holds %u", a, c, kMannequinItems);
        return;
    }
    for (uint32_t i = 0; i < c; ++i)
        if (group1[i] == 0) {
            LogMsg(LOG_LEVEL_ERROR, "AvCharCommand123: mannequin %u: item %u of %u is 0, no item", a, i, c);
            return;
        }
    AvDressMannequin(a, b, c, group1, group2, group3);
}

void AvCharCommand124(uint32_t a)
{
    if (MannequinOk("AvCharCommand124", a)) AvUndressMannequin(a);
}

void AvCharCommand125(uint32_t a, const float* three, const float* position)
{
    if (!MannequinOk("AvCharCommand125", a)) return;
    // The three floats are where the mannequin stands, the pair its facing.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(three[i]) || (i < 2 && !std::isfinite(position[i]))) {
            LogMsg(LOG_LEVEL_ERROR, "AvCharCommand125: mannequin %u: a place that is not a number", a);
            return;
        }
    AvPlaceMannequin(a, Vec3{three[0], three[1], three[2]}, Vec2{position[0], position[1]});
}

// ---- gains of the totals ----

void AvCharShowGain(uint32_t agent, uint32_t amount)
{
    if (HasChar("AvCharShowGain", agent)) AvQueueCharEffect4(agent, amount);
}

void AvCharShowGainKind(uint32_t agent, uint32_t kind, uint32_t amount)
{
    if (HasChar("AvCharShowGainKind", agent)) AvQueueCharEffect5(agent, kind, amount);
}
