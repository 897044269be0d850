// Alert: the small modal windows that tell the user about a failure of the
// 3D output when the game's own interface cannot be used: a message, a web
// link to a help page, and OK (AlertShow) or Yes and No (AlertAsk). Built on
// the download window framework; each call runs its own message loop on the
// calling thread and leaves nothing behind.
#pragma once

#include <cstdint>

// Shows the message with OK; returns when OK was pressed or the window is
// gone. linkKind is the web-link kind (OsUrlBuild) of the help page.
void AlertShow(const char* message, uint32_t linkKind);
// Shows the message and the question with Yes and No: 1 for Yes, 0 for No
// or when the window is gone.
uint32_t AlertAsk(const char* message, const char* question, uint32_t linkKind);
