// GmGoldLimits: the gold limits of the account storage (GmGold.h) and the
// armour mask of the equipment positions (GmItem.h).
#include <algorithm>

#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmItem.h"

uint32_t GmGoldMaxDeposit(uint32_t carried, uint32_t stored)
{
    return stored >= GM_GOLD_STORAGE_MAX ? 0 : std::min(carried, GM_GOLD_STORAGE_MAX - stored);
}

uint32_t GmGoldMaxWithdraw(uint32_t carried, uint32_t stored)
{
    return carried >= GM_GOLD_CARRIED_MAX ? 0 : std::min(stored, GM_GOLD_CARRIED_MAX - carried);
}

uint32_t GmItemIsArmorMask(uint32_t mask) { return (mask & 0x1FCu) != 0 ? 1 : 0; }
