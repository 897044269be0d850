// CharCli: the character module's calls that other areas make.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

// Sends the character preference record (at most 256 bytes) to the game
// server when there is an own character; otherwise drops it. Main context.
void CharCliSendPrefsBlock(uint32_t size, const void* data);

// The name of player number n as an encoded text, or null when the player is
// unknown (the chat lines' player parameters become names through it).
EncodedText CharCliGetPlayerName(uint32_t n);
