// CptRc4: the RC4 stream cipher: the standard key schedule (S[k] = k, then
// j = j + S[k] + key[k mod length], swap) and the standard keystream.

#include "Base/rtl/CptRc4.h"

#include <cstring>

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

namespace {

// From this length on the keystream runs over a copy of S widened to 32-bit
// entries (copied back at the end): byte stores followed by loads of the
// same entries stall the byte table, and the copy costs less than those
// stalls for a few hundred bytes.
constexpr size_t kWideFrom = 192;

// The keystream over table s (bytes or 32-bit entries holding bytes), with
// the next S[i] loaded after the swap that may change it, and eight bytes
// of keystream XORed at once. i is the index of the last byte produced.
template <typename T>
void Keystream(T* s, uint32_t* iState, uint32_t* jState, uint8_t* dst, const uint8_t* src, size_t length) {
    uint32_t i = (*iState + 1) & 255, j = *jState & 255;
    uint32_t si = s[i];
    size_t n = 0;
    const auto step = [&](uint32_t* out) {
        j = (j + si) & 255;
        const uint32_t sj = s[j];
        const uint32_t next = (i + 1) & 255;
        s[j] = T(si);
        s[i] = T(sj);
        *out = s[(si + sj) & 255];
        si = s[next];
        i = next;
    };
    for (; n + 8 <= length; n += 8) {
        uint64_t keys = 0;
        for (uint32_t b = 0; b < 8; ++b) {
            uint32_t k;
            step(&k);
            keys |= uint64_t(k) << (8 * b);
        }
        uint64_t word;
        std::memcpy(&word, src + n, 8);
        word ^= keys;
        std::memcpy(dst + n, &word, 8);
    }
    for (; n < length; ++n) {
        uint32_t k;
        step(&k);
        dst[n] = uint8_t(src[n] ^ k);
    }
    *iState = (i - 1) & 255;
    *jState = j;
}

} // namespace

void CptRc4Crypt(CptRc4State* state, void* out, const void* in, size_t length) {
    ED_ASSERT(state);
    ED_ASSERT((out && in) || !length);
    if (length == 0)
        return;
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    if (length < kWideFrom) {
        Keystream(state->s, &state->i, &state->j, dst, src, length);
        return;
    }
    uint32_t wide[256];
    for (uint32_t k = 0; k < 256; ++k)
        wide[k] = state->s[k];
    Keystream(wide, &state->i, &state->j, dst, src, length);
    for (uint32_t k = 0; k < 256; ++k)
        state->s[k] = uint8_t(wide[k]);
}
