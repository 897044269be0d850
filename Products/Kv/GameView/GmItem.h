// GmItem: the game interface's item helpers that the game windows share.
// Main context.
#pragma once

#include <cstdint>

// The item inventory (its key) of an agent: the item client's own
// inventory for the player's character, a hero's inventory for a hero; 0
// when the agent has none.
uint32_t GmItemGetAgentInventory(uint32_t agent);
// The agent whose inventory (key) it is: the player's character or a hero;
// 0 when none.
uint32_t GmItemGetInventoryAgent(uint32_t inventory);
// Asks the item client to move the item the agent wears at an equipment
// position (0-8) into a bag (position 255: the first free one).
void GmItemUnequipToBag(uint32_t agent, uint32_t position, uint32_t bag, uint32_t slot);
// 1 when an equipment position mask (9 bits) names an armour position (2-8).
uint32_t GmItemIsArmorMask(uint32_t mask);
