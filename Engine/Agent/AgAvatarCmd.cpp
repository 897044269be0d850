// AgAvatarCmd: the character client's avatar commands (declared in
// AgAvatar.h) on the avatar interface's character entries. The character
// messages number some of them; what each becomes:
//   77 and 154, the professions: AvSetCharProfessions (0x1000001d);
//   42, the attack timing (two floats): AvSetCharAttackTiming;
//   60, a byte on a character: AvShowCharColors;
//   80, a value the own player sees on another agent: AvShowCharExclamation;
//   178, a character's body made anew: AvRebuildCharModel;
//   228 and 229, the status flags: AvSetCharStatus and AvChangeCharStatus;
// the relation is effect 8, an aura effect 0, an NPC name the morph, the
// pool bar (the second pool, the first pool's cap) the health bar's target.
// Agent ids come from the server: the entries that keep a value for an
// agent without an avatar are reached for agent ids the game state holds,
// the others only for an agent with a character avatar; otherwise the call
// is logged and dropped.
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgAvatarGuard.h"
#include "Engine/Agent/AvApi.h"

using agavatar::FloatOf;
using agavatar::HasChar;
using agavatar::Valid;

void AvCharCommand77(uint32_t agent, uint32_t a, uint32_t b)
{
    if (Valid("AvCharCommand77", agent)) AvSetCharProfessions(agent, a, b);
}

void AvCharCommand60(uint32_t agent, uint32_t value)
{
    if (HasChar("AvCharCommand60", agent)) AvShowCharColors(agent, value);
}

void AvCharCommand80(uint32_t agent, uint32_t value)
{
    if (HasChar("AvCharCommand80", agent)) AvShowCharExclamation(agent, value);
}

void AvCharCommand178(uint32_t agent)
{
    if (HasChar("AvCharCommand178", agent)) AvRebuildCharModel(agent);
}

void AvSetRelation(uint32_t agent, uint32_t relation)
{
    if (HasChar("AvSetRelation", agent)) AvQueueCharEffect8(agent, relation);
}

void AvSetCharAura(uint32_t agent, uint32_t aura, uint32_t on)
{
    if (HasChar("AvSetCharAura", agent)) AvQueueCharEffect0(agent, aura, on);
}

void AvSetCharNpcName(uint32_t agent, uint32_t nameId)
{
    if (HasChar("AvSetCharNpcName", agent)) AvMorphChar(agent, nameId);
}

void AvClearCharNpcName(uint32_t agent)
{
    if (HasChar("AvClearCharNpcName", agent)) AvUnmorphChar(agent);
}

void AvSetPoolBar(uint32_t agent, uint32_t which, float a, float b)
{
    // The second pool caps the first: it is the target of the first pool's
    // bar.
    if (!Valid("AvSetPoolBar", agent)) return;
    const int bar = agavatar::BarOfPool("AvSetPoolBar", agent, which);
    if (bar < 0) return;
    if (!std::isfinite(a) || !std::isfinite(b)) {
        LogMsg(LOG_LEVEL_ERROR, "AvSetPoolBar: agent %u: the pool's fraction or rate is not a number", agent);
        return;
    }
    AvSetCharBarTarget(agent, static_cast<uint32_t>(bar), a, b);
}

void AvCharCommand42(uint32_t agent, uint32_t a, uint32_t b)
{
    if (!HasChar("AvCharCommand42", agent)) return;
    // The two timings are floats the avatar divides by.
    float base = 0, speed = 0;
    if (!FloatOf("AvCharCommand42", agent, a, &base) || !FloatOf("AvCharCommand42", agent, b, &speed)) return;
    if (base == 0 || speed == 0) {
        LogMsg(LOG_LEVEL_ERROR, "AvCharCommand42: agent %u: an attack timing of 0", agent);
        return;
    }
    AvSetCharAttackTiming(agent, base, speed);
}

void AvCharCommand228(uint32_t agent, uint32_t flags)
{
    if (Valid("AvCharCommand228", agent)) AvSetCharStatus(agent, flags);
}

void AvCharCommand229(uint32_t agent, uint32_t flags)
{
    if (Valid("AvCharCommand229", agent)) AvChangeCharStatus(agent, flags);
}
