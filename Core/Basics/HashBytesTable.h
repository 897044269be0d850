// The 256-entry table of the library's byte hash (see HashBytes in Str.h).
#pragma once

#include <cstdint>

// T of HashBytes, indexed by a byte. Constant for the life of the library.
extern const uint32_t g_hashBytesTable[256];
