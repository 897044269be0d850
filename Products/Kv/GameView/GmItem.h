// GmItem: the game interface's item helpers that the game windows share.
// Main context.
#pragma once

#include <cstdint>

// The item inventory (its key) of an agent: the item client's own
// inventory for the player's character, a hero's inventory for a hero; 0
// when the agent has none.
uint32_t GmItemGetAgentInventory(uint32_t agent);
