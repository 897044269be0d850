// Enciphered game texts: the constant set of string ids whose texts are
// enciphered, which the start-up installs with TextSetSecurityBits.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

// The constant bit array of enciphered string ids (99835 bits), or null.
const uint8_t* ConstGetSecurityBits();
