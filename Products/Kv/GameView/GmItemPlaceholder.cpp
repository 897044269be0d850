// Placeholder of the agents' inventories until the heroes' inventories are
// built: the player's character has the item client's own inventory; any
// other agent has none (logged once); no inventory has a known owner yet.
#include "Products/Kv/GameView/GmItem.h"

#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"

namespace {
std::atomic<bool> g_gmItemLogged{false};
std::atomic<bool> g_gmOwnerLogged{false};
} // namespace

uint32_t GmItemGetAgentInventory(uint32_t agent)
{
    if (agent != 0 && agent == CharCliGetPlayerAgentId()) return ItCliHasOwnInventory() ? ItCliGetOwnInventoryId() : 0;
    if (!g_gmItemLogged.exchange(true)) LogMsg(1, "GmItem: the heroes' inventories are not available yet");
    return 0;
}

uint32_t GmItemGetInventoryAgent(uint32_t)
{
    if (!g_gmOwnerLogged.exchange(true)) LogMsg(1, "GmItem: the inventories' owners are not available yet");
    return 0;
}
