// Enciphered game texts: the set of string ids whose texts are enciphered.
#pragma once

#include <cstdint>

// Installs the set of enciphered string ids: count ids, one bit each.
void TextSetSecurityBits(uint32_t count, const uint8_t* bits);
// The constant bit array of enciphered string ids (99835 bits), or null.
const uint8_t* ConstGetSecurityBits();
