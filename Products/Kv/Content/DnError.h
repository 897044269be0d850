// DnError: what every download window shares (its size, its title and the
// two controls each of its screens begins with) and the download error box,
// which shows one message with an OK button and waits until the user has
// read it.
#pragma once

#include "Products/Kv/Content/DnCtl.h"

#include <cstdint>

// Every download window: 512 x 360, titled "Kavrenth".
constexpr DnSize DN_WINDOW_SIZE {512, 360};
constexpr const char* DN_WINDOW_TITLE = "Kavrenth";

// The first two controls of every download screen: the background pattern
// of the window's four colours over the whole window, and the banner
// centred in (28, 50)-(488, 186).
DnControl* DnScreenPattern(const uint32_t colours[DN_PATTERN_COUNT]);
DnControl* DnScreenBanner();

// Shows the error box with the narrow text and returns once the user pressed
// OK (Enter, Space or a click) or the box's window is gone. Runs its own
// message loop on the calling thread.
void DnErrorShow(const char* text);
