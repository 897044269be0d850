// CommMsg: the builder of the text channel's one client message: the typed
// text (code 93), sent on the game connection (GameMsgSend: dropped with a
// log line when there is none). Main event context's thread.
#pragma once

#include <cstdint>

// Message 93: text cut to 137 characters (null: empty) and the agent id the
// text names (0 for none).
void CommMsgSend93(const char16_t* text, uint32_t agent);
