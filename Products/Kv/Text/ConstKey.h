// ConstKey: the game constants' default key map.
#pragma once

#include <cstdint>

// The 117 default key-map entries (32 bits each).
const uint32_t* ConstGetKeyTable();
