// CptRandom: the random pool. A call (length L, buffer B; N = 20 for L <= 20,
// else L):
//  1. stir: pool byte k mod 20 ^= B[k mod L] for k < N;
//  2. mix the clocks and counters: W0 ^= the millisecond clock, W1 ^= rol(W0, 1);
//     W2 ^= the low word of the file time, W3 ^= rol(W0, 1); W0 ^= counter 5,
//     W1 ^= rol(W0, 1); W2 ^= counter 4, W3 ^= rol(W0, 1);
//  3. stir in 20 bytes of the Host's cryptographic random source (skipped
//     when the source fails), so the output does not rest on the clocks alone;
//  4. D = CptHash of the pool; B[k mod L] ^= D[k mod 20] for the next 20
//     bytes k < N;
//  5. feed back: Wi ^= Di; steps 4 and 5 repeat for every further 20 bytes,
//     so each block of a long request gets fresh output (a single digest
//     repeated over the whole buffer would make its blocks equal).
// The words are atomics changed by exclusive-or, so concurrent calls mix
// their updates instead of racing on plain memory.

#include "Base/rtl/CptRandom.h"

#include <atomic>
#include <cstring>

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeTime.h"
#include "Base/rtl/CptApi.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Host/HostRandom.h"

namespace {

std::atomic<uint32_t> s_pool[5];   // W0..W4, zero at start, never reset
std::atomic<bool> s_hostFailureLogged{false};

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Xors value into word index; returns the word's new value.
inline uint32_t XorWord(uint32_t index, uint32_t value) {
    return s_pool[index].fetch_xor(value, std::memory_order_relaxed) ^ value;
}

void XorWords(const uint32_t words[5]) {
    for (uint32_t k = 0; k < 5; ++k)
        XorWord(k, words[k]);
}

void ReadPool(uint32_t words[5]) {
    for (uint32_t k = 0; k < 5; ++k)
        words[k] = s_pool[k].load(std::memory_order_relaxed);
}

void MixClocks() {
    uint32_t w0 = XorWord(0, ExeTimeGetMs());
    XorWord(1, Rol(w0, 1));
    XorWord(2, uint32_t(ExeTimeGetFileTime()));
    XorWord(3, Rol(w0, 1));
    w0 = XorWord(0, ExeGetCounter(5));
    XorWord(1, Rol(w0, 1));
    XorWord(2, ExeGetCounter(4));
    XorWord(3, Rol(w0, 1));
}

void MixHostRandom() {
    uint32_t words[5];
    if (HostRandomBytes(words, sizeof(words))) {
        XorWords(words);
    } else if (!s_hostFailureLogged.exchange(true)) {
        LogMsg(LOG_LEVEL_WARNING, "Random pool: the system random source failed; using the pool alone");
    }
    CptWipe(words, sizeof(words));
}

}  // namespace

void CptRandomBytes(uint32_t length, void* buffer) {
    ED_ASSERT(buffer || !length);
    if (!length)
        return;
    uint8_t* b = static_cast<uint8_t*>(buffer);
    const uint32_t n = length <= CPT_RANDOM_POOL_BYTES ? CPT_RANDOM_POOL_BYTES : length;

    uint8_t bytes[CPT_RANDOM_POOL_BYTES] = {};
    for (uint32_t k = 0; k < n; ++k)
        bytes[k % CPT_RANDOM_POOL_BYTES] ^= b[k % length];
    uint32_t words[5];
    std::memcpy(words, bytes, sizeof(words));
    XorWords(words);

    MixClocks();
    MixHostRandom();

    uint8_t digest[CPT_HASH_BYTES];
    for (uint32_t start = 0; start < n; start += CPT_HASH_BYTES) {
        ReadPool(words);
        CptHash(CPT_ALG_HASH, digest, sizeof(words), words);
        const uint32_t end = n - start < CPT_HASH_BYTES ? n : start + CPT_HASH_BYTES;
        for (uint32_t k = start; k < end; ++k)
            b[k % length] ^= digest[k % CPT_HASH_BYTES];
        std::memcpy(words, digest, sizeof(words));
        XorWords(words);
    }

    CptWipe(bytes, sizeof(bytes));
    CptWipe(words, sizeof(words));
    CptWipe(digest, sizeof(digest));
}

void CptRandom32(void* out) {
    CptRandomBytes(4, out);
}

void CptRandomGetPool(uint8_t out[CPT_RANDOM_POOL_BYTES]) {
    ED_ASSERT(out);
    uint32_t words[5];
    ReadPool(words);
    std::memcpy(out, words, sizeof(words));
}
