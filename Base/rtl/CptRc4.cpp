// CptRc4: the RC4 stream cipher: the standard key schedule (S[k] = k, then
// j = j + S[k] + key[k mod length], swap) and the standard keystream.

#include "Base/rtl/CptRc4.h"

#include "Base/rtl/Ed.h"

void CptRc4Init(CptRc4State* state, const void* key, uint32_t length) {
    ED_ASSERT(state);
    ED_ASSERT(length >= 1);
    ED_ASSERT(key);
    const uint8_t* k = static_cast<const uint8_t*>(key);
    uint8_t* s = state->s;
    for (uint32_t n = 0; n < 256; ++n)
        s[n] = uint8_t(n);
    uint8_t j = 0;
    uint32_t at = 0;
    for (uint32_t n = 0; n < 256; ++n) {
        const uint8_t t = s[n];
        j = uint8_t(j + t + k[at]);
        s[n] = s[j];
        s[j] = t;
        if (++at == length)
            at = 0;
    }
    state->i = 0;
    state->j = 0;
}

void CptRc4Crypt(CptRc4State* state, void* out, const void* in, size_t length) {
    ED_ASSERT(state);
    ED_ASSERT((out && in) || !length);
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    uint8_t* s = state->s;
    uint8_t i = uint8_t(state->i), j = uint8_t(state->j);
    for (size_t n = 0; n < length; ++n) {
        i = uint8_t(i + 1);
        const uint8_t si = s[i];
        j = uint8_t(j + si);
        const uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        dst[n] = src[n] ^ s[uint8_t(si + sj)];
    }
    state->i = i;
    state->j = j;
}
