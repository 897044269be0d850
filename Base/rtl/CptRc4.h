// CptRc4: the RC4 stream cipher state of the crypt module's keys.
#pragma once

#include <cstddef>
#include <cstdint>

// RC4 state: the two indices and the permutation.
struct CptRc4State {
    uint32_t i;
    uint32_t j;
    uint8_t s[256];
};
static_assert(sizeof(CptRc4State) == 264);

// Runs the standard key schedule over length (>= 1) key bytes (both asserted).
void CptRc4Init(CptRc4State* state, const void* key, uint32_t length);
// out = in XOR the next length keystream bytes; out may equal in. The state
// moves on.
void CptRc4Crypt(CptRc4State* state, void* out, const void* in, size_t length);
