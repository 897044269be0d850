// GmItem: the game interface's item helpers that the game windows share.
// Main context.
#pragma once

#include <cstdint>

// The item inventory (its key) of an agent: the item client's own
// inventory for the player's character, a hero's inventory for an active
// hero; 0 when the agent has none (agent 0 included).
uint32_t GmItemGetAgentInventory(uint32_t agent);
// The agent whose inventory (key) it is: the player's character or an
// active hero; 0 when none (inventory 0 included).
uint32_t GmItemGetInventoryAgent(uint32_t inventory);
// Puts the item on the agent (the player's character: game message 41
// {item}; an active hero: 42 {agent, item}) with the equip sound. Any other
// agent (one that stopped being a hero) is logged and nothing is sent.
void GmItemEquip(uint32_t item, uint32_t agent);
// Takes off what the agent wears at an equipment position (0-8) into bag
// number bag at slot (255: the first free one): game message 72 {position,
// bag id, slot} for the player's character, 73 {agent, ...} for a hero,
// with the unequip sound. An agent that is neither is logged.
void GmItemUnequip(uint32_t agent, uint32_t position, uint32_t bag, uint32_t slot);
// The same, under the name the bag bar uses.
void GmItemUnequipToBag(uint32_t agent, uint32_t position, uint32_t bag, uint32_t slot);
// Moves count of the item to bag number bag (0-15) at slot: a whole stack
// moves, part of one is split off, a bag item is equipped into the bag
// position, a worn item is taken off into the slot. Returns 0, or the
// item count of a bag item that still holds items (nothing moves).
uint32_t GmItemMove(uint32_t item, uint32_t count, uint32_t bag, uint32_t slot);
// Equipment position masks (9 bits; more is a programming error): whether
// any of positions 2-8 (armour) or 0-1 (weapons) is named.
bool GmItemSlotMaskHasHigh(uint32_t mask);
bool GmItemSlotMaskHasLow(uint32_t mask);
// 1 when an equipment position mask (9 bits) names an armour position (2-8).
uint32_t GmItemIsArmorMask(uint32_t mask);
