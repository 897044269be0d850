// A recording fake of the item, map and mission, and party clients' message
// handlers (it replaces their placeholders in this folder's tests). Each call
// is kept as one line "Name hex": the handler's name and the bytes of the
// record it was given, as far as the record bound of the message's layout
// reaches (bytes past the received part are whatever the buffer held).
#pragma once

#include <string>
#include <vector>

// The calls recorded since the last clear, oldest first.
const std::vector<std::string>& ItMsPyFakeCalls();
// Forgets the recorded calls.
void ItMsPyFakeClear();
