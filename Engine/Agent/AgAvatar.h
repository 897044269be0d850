// AgAvatar: the calls the game-state modules make into the agent and avatar
// layer (each agent's on-screen character, its avatar).
#pragma once

#include <cstdint>

// Stores two small values in the character avatar of agent (or keeps them
// for the agent until it has one); agent 0 is refused.
void AvCharCommand77(uint32_t agent, uint32_t a, uint32_t b);
// Clears the avatar layer's per-agent player record of agent.
void AvResetPlayerRecord(uint32_t agent);
// Equips the item's model on avatar part 0-8 of agent.
void AvEquipCharPart(uint32_t agent, uint32_t part, uint32_t item);
// Takes the model off avatar part 0-8 of agent.
void AvUnequipCharPart(uint32_t agent, uint32_t part);
