// AgItemAvatar: the avatar layer's calls for items that lie in the world,
// made by the item client.
#pragma once

#include <cstdint>

// Rebuilds the item avatar of agent after its item changed.
void AvRefreshItemAvatar(uint32_t agent);
// When character is a known character, the item avatar of agent goes to that
// character's avatar; else it is removed.
void AvHandItemAvatar(uint32_t agent, uint32_t character);
// Applies the value of item message 350 to the avatar of agent.
void AvItemMessage(uint32_t value, uint32_t agent);
// Creates the avatar that shows item for agent (an item agent appeared).
void AvCreateItemAvatar(uint32_t agent, uint32_t item);
// Stores the assignee on the item avatar of agent; nothing for an unknown agent.
void AvSetItemAssignee(uint32_t agent, uint32_t assignee);
// Removes the item avatar of agent unless it is being handed to a character.
void AvRemoveItemAvatar(uint32_t agent);
