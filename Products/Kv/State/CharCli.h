// CharCli: the character module's calls that other areas make.
#pragma once

#include <cstdint>

// Sends the character preference record (size bytes) to the game server when
// the character session allows it; otherwise drops it. Main context.
void CharCliSavePreferences(uint32_t size, const void* data);
