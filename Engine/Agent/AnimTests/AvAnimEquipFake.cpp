// The animation tests' recording fakes of the character's equipment,
// weapon-set refreshes and hit flash (a unit of its own, so that the look tests link the
// real ones beside the other animation fakes).
#include <string>

#include "Engine/Agent/AnimTests/AvAnimFakes.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"

void AvCharEquip(CCharAvatar*, uint32_t hand, uint32_t item)
{
    g_anim.calls.push_back("AvCharEquip " + std::to_string(hand) + " " + std::to_string(item));
}

void AvCharUnequip(CCharAvatar*, uint32_t hand)
{
    g_anim.calls.push_back("AvCharUnequip " + std::to_string(hand));
}

void AvCharRefreshWeaponSet(CCharAvatar*)
{
    g_anim.calls.push_back("AvCharRefreshWeaponSet");
}

void AvCharRefreshWeaponEffect(CCharAvatar*)
{
    g_anim.calls.push_back("AvCharRefreshWeaponEffect");
}

void AvCharSetHitFlash(CCharAvatar*, uint32_t on)
{
    g_anim.calls.push_back("AvCharSetHitFlash " + std::to_string(on));
}
