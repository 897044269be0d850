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
// The agent shown as selected: the first slot when set, else the second (0
// when none).
uint32_t AvSelectGetCurrent();
// Puts the agent (0: none) into the first slot; a change raises UI message
// 0x10000020.
void AvSelectSet(uint32_t agent);
