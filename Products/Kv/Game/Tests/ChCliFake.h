// A recording fake of the character client's message functions for the
// stub tests: every call is kept as one line "Name(arg,arg,...)" in the
// notation of charstub.py (numbers in decimal, positions {x,y,plane,0} with
// raw float bits in hex, texts as UTF-16 units in hex, arrays as [v v ...]).
#pragma once

#include <string>
#include <vector>

// The calls recorded since the last clear, oldest first.
const std::vector<std::string>& ChCliFakeCalls();
// Forgets the recorded calls.
void ChCliFakeClear();
