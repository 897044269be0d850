// AvCharSound: the sounds a character avatar plays at its position: sounds
// the interface asks for (one at a time), a voice whose loudness moves the
// mouth layer, footsteps with their footprints and surface effects, and the
// weapon's swish. Main game thread.
#pragma once

#include <cstdint>

#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

namespace IAgentView {
class CCharAvatar;
}

// Plays the sound name at the avatar unless its last sound still plays
// (then *busy, when given, is 1 and nothing plays). Flag 0x40 is dropped and,
// for a player, 0x2000 added; with flag 0x10000 the sound also becomes the
// voice. Returns the new last sound (the avatar keeps it; valid until its
// next sound or its destruction), null when none started or while busy.
HSound AvCharPlaySound(IAgentView::CCharAvatar* c, const char16_t* name, uint32_t flags, uint32_t* busy);
// The voice: a duplicate of sound kept while it plays, moving the mouth
// layer; cleared (stopped and closed) on request, when it ends or with a
// new one.
void AvCharSetVoice(IAgentView::CCharAvatar* c, HSound sound);
void AvCharClearVoice(IAgentView::CCharAvatar* c);
void AvCharUpdateVoice(IAgentView::CCharAvatar* c);
// The last sound follows the position while it plays; a finished one is
// closed and forgotten.
void AvCharUpdateSounds(IAgentView::CCharAvatar* c);
// A footfall of foot 0 (left) or 1 (right): surface code, effect model,
// weapon and movement sounds, footprint.
void AvCharFootstep(IAgentView::CCharAvatar* c, uint32_t foot);
// The weapon's swish (trigger 18).
void AvCharWeaponSwish(IAgentView::CCharAvatar* c);
// The weapon's model (a new handle the caller closes): null before the
// first draw; the body's model without a main-hand item, else the model of
// composite part 0 (a player's) or null.
HModel AvCharWeaponModel(IAgentView::CCharAvatar* c);
// The surface code a footfall reads (water, the map's surface).
uint32_t AvCharFootSurface(IAgentView::CCharAvatar* c);
// The voice and the last sound released at the avatar's destruction.
void AvCharReleaseSounds(IAgentView::CCharAvatar* c);
