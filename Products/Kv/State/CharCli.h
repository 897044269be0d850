// CharCli: the character module's calls that other areas make.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

// Sends the character preference record (size bytes) to the game server when
// the character session allows it; otherwise drops it. Main context.
void CharCliSavePreferences(uint32_t size, const void* data);

// The name of player number n as an encoded text, or null when the player is
// unknown (the chat lines' player parameters become names through it).
EncodedText CharCliGetPlayerName(uint32_t n);
