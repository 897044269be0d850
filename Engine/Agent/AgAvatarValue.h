// AgAvatarValue: the avatar operations the character client's agent values,
// avatar commands and totals hand to a character's (or a gadget's) avatar.
// Each takes the agent id first and does nothing for an agent without the
// avatar. Values are the server's 32-bit words, handed on unchanged (some
// operations read them as float bits).
#pragma once

#include "Engine/Agent/AgAvatar.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>

// Re-applies the character avatar's composite parts and look.
void AvCharRefreshLook(uint32_t agent);

// Operations of one agent-value kind each (the number is the kind's).
void AvCharValue1(uint32_t agent);
void AvCharValue2(uint32_t agent);
void AvCharValue3(uint32_t agent);
void AvCharValue9(uint32_t agent);
void AvCharValue12(uint32_t agent);
void AvCharValue13(uint32_t agent);
void AvCharValue19(uint32_t agent);
void AvCharValue45(uint32_t agent);
void AvCharValue46(uint32_t agent);
void AvCharValue47(uint32_t agent);
void AvCharValue49(uint32_t agent);
void AvCharValue58(uint32_t agent);
void AvCharValue59(uint32_t agent);
void AvCharValue11(uint32_t agent, uint32_t value);
void AvCharValue29(uint32_t agent, uint32_t value);
void AvCharValue30(uint32_t agent, uint32_t value);
void AvCharValue31(uint32_t agent, uint32_t value);
void AvCharValue36(uint32_t agent, uint32_t value);
void AvCharValue37(uint32_t agent, uint32_t value);
void AvCharValue39(uint32_t agent, uint32_t value);
void AvCharValue61(uint32_t agent, uint32_t value);
void AvCharValue63(uint32_t agent, uint32_t value);
void AvCharValue65(uint32_t agent, uint32_t value);
void AvCharValue66(uint32_t agent, uint32_t value);
void AvCharValue4(uint32_t agent, uint32_t extra, uint32_t value);
void AvCharValue38(uint32_t agent, uint32_t extra, uint32_t value);
void AvCharValue50(uint32_t agent, uint32_t extra, uint32_t value);
void AvCharValue60(uint32_t agent, uint32_t extra, uint32_t value);
void AvCharValue20(uint32_t agent, uint32_t other, uint32_t value);
void AvCharValue22A(uint32_t agent, uint32_t value, uint32_t word);
void AvCharValue22B(uint32_t agent, uint32_t value, uint32_t word);
void AvCharValue22C(uint32_t agent, uint32_t value, uint32_t word);
void AvCharValue22D(uint32_t agent, uint32_t value, uint32_t word2, uint32_t word1);
// The value (float bits), maximum and rate (float bits) of a shown bar:
// pool 0 is the health bar, pool 1 the energy bar.
void AvCharValue33(uint32_t agent, uint32_t which, uint32_t value);
void AvCharValue41(uint32_t agent, uint32_t which, uint32_t value);
void AvCharValue43(uint32_t agent, uint32_t which, uint32_t value);
void AvCharValue54(uint32_t agent, uint32_t zero, uint32_t value);
void AvCharValue62(uint32_t agent, uint32_t zero, uint32_t value);
void AvCharValue16(uint32_t agent, uint32_t target, uint32_t value, uint32_t stored, uint32_t which);
void AvCharValue52(uint32_t agent, uint32_t target, uint32_t flag, uint32_t value, uint32_t stored, uint32_t which);
void AvCharValue152(uint32_t agent, const AgPoint* position, uint32_t a, uint32_t b, uint32_t c);
void AvCharValue155(uint32_t agent, uint32_t a, uint32_t b);
// The same two operations on a gadget's avatar (agent type 2).
void AvGadgetCommand152(uint32_t agent, const AgPoint* position, uint32_t a, uint32_t b, uint32_t c);
void AvGadgetCommand155(uint32_t agent, uint32_t a, uint32_t b);

// Avatar-layer operations of character messages 123-125, and an effect at a
// position.
void AvCharCommand123(uint32_t a, uint32_t b, uint32_t c, const uint32_t* group1, const uint32_t* group2,
                      const uint32_t* group3);
void AvCharCommand124(uint32_t a);
void AvCharCommand125(uint32_t a, const float* three, const float* position);
void AvPlayEffectAt(const AgPoint* position, uint32_t agent, uint32_t b, uint32_t c, uint32_t d);
// Plays a sound file at the agent's character avatar (unless its previous
// sound still plays); the sound, or null.
HSound AvPlayCharSound(uint32_t agent, const char16_t* name, uint32_t flags);
// Shows a gain of a character total over the agent's avatar: total 0, or
// a kind 0-3 of the others.
void AvCharShowGain(uint32_t agent, uint32_t amount);
void AvCharShowGainKind(uint32_t agent, uint32_t kind, uint32_t amount);
