// CommCli: the text channel client's calls that other game-state modules
// make: the text of a messaging result code, and a line shown in chat.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

// The string id of a messaging result code's text, 0 for a code with none.
uint32_t CommText(uint32_t result);
// Shows an encoded text (a valid one, built with the text layer) as a line
// of chat channel channel. Main context.
void CommCliShowText(uint32_t channel, EncodedText text);
