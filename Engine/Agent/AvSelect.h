// AvSelect: the avatar selection's second slot and the setting of its first
// slot, as the skill helpers use them (the first slot's query is in
// AgAvatar.h). Main context.
#pragma once

#include <cstdint>

// The agent in the selection's second slot (0 when none).
uint32_t AvSelectGetSecond();
// Puts the agent into the selection's first slot, keeping the second; a
// change raises UI message 0x10000020.
void AvSelectSetFirst(uint32_t agent);
