// AgAvatar: the calls the game-state modules make into the agent and avatar
// layer (each agent's on-screen character, its avatar).
#pragma once

#include <cstdint>

// Stores two small values in the character avatar of agent (or keeps them
// for the agent until it has one); agent 0 is refused.
void AvCharCommand77(uint32_t agent, uint32_t a, uint32_t b);
// Clears the avatar layer's per-agent player record of agent.
void AvResetPlayerRecord(uint32_t agent);
