// The animation tests' recording fakes of the character's own sounds and
// its frame steps of sounds and looks (a unit of its own, so that the look
// tests link the real ones beside the other animation fakes).
#include <string>

#include "Engine/Agent/AnimTests/AvAnimFakes.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharSound.h"

void AvCharFootstep(CCharAvatar*, uint32_t foot)
{
    g_anim.calls.push_back("AvCharFootstep " + std::to_string(foot));
}

void AvCharWeaponSwish(CCharAvatar*)
{
    g_anim.calls.push_back("AvCharWeaponSwish");
}

void AvCharStepSound(CCharAvatar*) {}
void AvCharStepLooks(CCharAvatar*, float) {}
void AvCharReleaseSounds(CCharAvatar*) {}
void AvCharSetVoice(CCharAvatar*, HSound) { g_anim.calls.push_back("AvCharSetVoice"); }
void AvCharClearVoice(CCharAvatar*) { g_anim.calls.push_back("AvCharClearVoice"); }
