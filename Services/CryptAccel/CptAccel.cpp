// SHA-1, SHA-256 and AES on the processor's instructions, chosen at run time.
//
// The functions carry their instruction sets as target attributes, so the
// rest of the library stays built for the baseline processor; nothing here
// runs unless cpuid reported the instructions. SHA-1 and SHA-256 keep their
// chaining words in the portable code's order and AES takes the portable
// key schedule byte for byte, so either path can continue the other's work.
#include "Services/CryptAccel/CptAccel.h"

#include <atomic>
#include <cpuid.h>
#include <immintrin.h>
#include <utility>

// Shared by the portable rounds and the instructions; aligned for the SHA
// instructions, which load four at a time.
alignas(16) const uint32_t Crypt::CryptSha256Rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

// Both flags start as false, so a failed cpuid query leaves the portable code in use.
struct Features {
    bool sha = false;
    bool aes = false;
};

Features Detect()
{
    Features f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    // SSSE3 is required besides the AES bit because the AES functions are compiled with both sets
    // enabled.
    f.aes = ssse3 && (c & bit_AES) != 0;
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    // The SHA bit is in leaf 7, which older processors lack. The query then fails and sha stays
    // false, while the AES answer from leaf 1 is kept.
    if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7))
        f.sha = ssse3 && sse41 && (b7 & bit_SHA) != 0;
    return f;
}

const Features& Present()
{
    // The static is initialized once, even when several threads arrive together, so cpuid is
    // queried only on the first call.
    static const Features features = Detect();
    return features;
}

// Atomic because threads may read it while it is being switched. Relaxed order is enough, as no
// other data is published through it.
std::atomic<bool> g_portable{false};

#define SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))
#define AES_TARGET __attribute__((target("aes,ssse3")))

// Group g of four SHA-1 rounds: its schedule words (group g's overwrite
// those of group g - 4 in the ring of four registers), its e term and the
// rounds, whose function and constant are fixed by g / 5.
template <unsigned G>
SHA_TARGET inline void Sha1Group(__m128i* w, __m128i& abcd, __m128i& before, __m128i e0, const uint8_t* data,
                                 __m128i byteSwap)
{
    // On entry this register still holds the words of group G - 4, which the schedule needs as its
    // oldest input.
    __m128i& word = w[G & 3];
    if constexpr (G < 4) {
        word = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * G)), byteSwap);
    } else {
        // Forms W[t-16] ^ W[t-14] ^ W[t-8] ^ W[t-3], rotated left by one, for four words. For
        // group 4 the register holds W0-3, the next ones in the ring W4-7, W8-11 and W12-15, and
        // the result is W16-19.
        word = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(word, w[(G + 1) & 3]), w[(G + 2) & 3]),
                                  w[(G + 3) & 3]);
    }
    // After four rounds e is the old a rotated by 30, so later groups derive it from the state
    // before the previous group. Group 0 has no previous group and adds the chaining value
    // directly.
    const __m128i e = G == 0 ? _mm_add_epi32(e0, word) : _mm_sha1nexte_epu32(before, word);
    // Must be saved before the rounds overwrite abcd, since the next group takes its e from it.
    before = abcd;
    // The selector must be a compile-time constant, hence the template. G / 5 changes every 20
    // rounds: groups 0-4 give 0, groups 5-9 give 1, up to 3 for groups 15-19.
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
}

// The comma fold runs the groups from left to right. That order is required, as each group reads
// the schedule words and the state left by those before it.
template <unsigned... G>
SHA_TARGET inline void Sha1Groups(std::integer_sequence<unsigned, G...>, __m128i* w, __m128i& abcd, __m128i& before,
                                  __m128i e0, const uint8_t* data, __m128i byteSwap)
{
    (Sha1Group<G>(w, abcd, before, e0, data, byteSwap), ...);
}


} // namespace

namespace Crypt {

bool CryptUseShaInstructions()
{
    return Present().sha && !g_portable.load(std::memory_order_relaxed);
}

bool CryptUseAesInstructions()
{
    return Present().aes && !g_portable.load(std::memory_order_relaxed);
}

// Can only turn the instructions off: passing false returns to what the processor supports. The
// flag is read on each query, so a change affects later queries in the whole process.
void CryptForcePortable(bool portable)
{
    g_portable.store(portable, std::memory_order_relaxed);
}

// Twenty groups of four rounds per block.
SHA_TARGET void CryptSha1BlocksNi(uint32_t state[5], const uint8_t* data, size_t count)
{
    // Reverses all 16 bytes, which makes the words big-endian and puts the first one in the
    // highest lane, where the SHA-1 instructions expect it.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // The shuffle 0x1b reverses the four lanes so that a is on top. The same shuffle restores the
    // order on the way out.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; count != 0; --count, data += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        __m128i w[4];
        __m128i before = abcd;   // abcd before the last group's rounds
        Sha1Groups(std::make_integer_sequence<unsigned, 20>(), w, abcd, before, e0, data, byteSwap);
        // Does two steps at once: it rotates the a from before the last four rounds into the final
        // e and adds the block's starting e.
        e0 = _mm_sha1nexte_epu32(before, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

// The instructions keep the state as the pairs ABEF and CDGH.
SHA_TARGET void CryptSha256BlocksNi(uint32_t state[8], const uint8_t* data, size_t count)
{
    // Swaps the bytes within each word but keeps the word order, unlike the SHA-1 mask, since
    // SHA-256 takes its first word from the lowest lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
    // From the highest lane down the inputs are c, d, a, b and e, f, g, h. Joining the low half of
    // the first to the high half of the second gives a, b, e, f, and the blend below gives c, d,
    // g, h.
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xf0);
    for (; count != 0; --count, data += 64) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i w[4];
        for (unsigned g = 0; g < 16; ++g) {
            __m128i& word = w[g & 3];
            if (g < 4) {
                word = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byteSwap);
            } else {
                const __m128i last = w[(g + 3) & 3];
                // Adds the four terms of the schedule: W[t-16] and sigma0 of W[t-15] from msg1,
                // W[t-7] from the alignr, and sigma1 of W[t-2] in msg2. For group 4 the alignr
                // picks W9 to W12 out of W8-11 and W12-15.
                word = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(word, w[(g + 1) & 3]), _mm_alignr_epi8(last, w[(g + 2) & 3], 4)),
                    last);
            }
            __m128i message =
                _mm_add_epi32(word, _mm_load_si128(reinterpret_cast<const __m128i*>(CryptSha256Rounds + 4 * g)));
            // Two rounds turn the old ABEF into the new CDGH, so only the other half is computed
            // and the two variables swap roles. The shuffle then brings the upper two words down
            // for the next two rounds, after which the names fit again.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            message = _mm_shuffle_epi32(message, 0x0e);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    // Undoes the pairing: the low halves of the two shuffled values give a, b, c, d and the high
    // halves e, f, g, h.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

void CryptAesNiSetKeys(CryptAesNiKeys* keys, const uint32_t* encryptWords, const uint32_t* decryptWords,
                       uint32_t rounds)
{
    // One 16-byte key for each round plus the initial one: 10 rounds make 44 words, or 176 bytes,
    // in each array.
    const uint32_t words = 4 * (rounds + 1);
    for (uint32_t i = 0; i < words; ++i) {
        for (uint32_t b = 0; b < 4; ++b) {
            // Stores the most significant byte first, so 0x01020304 becomes 01 02 03 04 whatever
            // the byte order of the machine.
            keys->encrypt[4 * i + b] = static_cast<uint8_t>(encryptWords[i] >> (24 - 8 * b));
            // Decryption reads these keys upwards from 0 with aesdec, so the words must come in
            // order of use, the inner round keys already passed through InvMixColumns.
            keys->decrypt[4 * i + b] = static_cast<uint8_t>(decryptWords[i] >> (24 - 8 * b));
        }
    }
    keys->rounds = rounds;
}

namespace {

AES_TARGET inline __m128i RoundKey(const uint8_t* keys, uint32_t i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 16 * i));
}

AES_TARGET inline __m128i EncryptOne(const CryptAesNiKeys* keys, __m128i block)
{
    block = _mm_xor_si128(block, RoundKey(keys->encrypt, 0));
    for (uint32_t r = 1; r < keys->rounds; ++r)
        block = _mm_aesenc_si128(block, RoundKey(keys->encrypt, r));
    // The last round has its own instruction because AES omits MixColumns there.
    return _mm_aesenclast_si128(block, RoundKey(keys->encrypt, keys->rounds));
}

// Four blocks at a time keep the unit busy: the blocks are independent.
template <bool Decrypt>
AES_TARGET inline void Blocks(const CryptAesNiKeys* keys, const uint8_t* in, uint8_t* out, size_t count)
{
    const uint8_t* schedule = Decrypt ? keys->decrypt : keys->encrypt;
    const uint32_t rounds = keys->rounds;
    // Six blocks, for example, take one pass here and two through the single-block loop below.
    for (; count >= 4; count -= 4, in += 64, out += 64) {
        __m128i b[4];
        const __m128i first = RoundKey(schedule, 0);
        // All four blocks are loaded before the first is stored, so in and out may be the same
        // buffer.
        for (int k = 0; k < 4; ++k)
            b[k] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k)), first);
        for (uint32_t r = 1; r < rounds; ++r) {
            const __m128i key = RoundKey(schedule, r);
            for (int k = 0; k < 4; ++k)
                b[k] = Decrypt ? _mm_aesdec_si128(b[k], key) : _mm_aesenc_si128(b[k], key);
        }
        const __m128i last = RoundKey(schedule, rounds);
        for (int k = 0; k < 4; ++k) {
            b[k] = Decrypt ? _mm_aesdeclast_si128(b[k], last) : _mm_aesenclast_si128(b[k], last);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), b[k]);
        }
    }
    for (; count != 0; --count, in += 16, out += 16) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), RoundKey(schedule, 0));
        for (uint32_t r = 1; r < rounds; ++r)
            b = Decrypt ? _mm_aesdec_si128(b, RoundKey(schedule, r)) : _mm_aesenc_si128(b, RoundKey(schedule, r));
        b = Decrypt ? _mm_aesdeclast_si128(b, RoundKey(schedule, rounds))
                    : _mm_aesenclast_si128(b, RoundKey(schedule, rounds));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b);
    }
}

} // namespace

AES_TARGET void CryptAesNiEncrypt(const CryptAesNiKeys* keys, const uint8_t* in, uint8_t* out, size_t count)
{
    Blocks<false>(keys, in, out, count);
}

// Each block is decrypted by itself without any chaining, so a caller that needs a mode has to
// combine the blocks.
AES_TARGET void CryptAesNiDecrypt(const CryptAesNiKeys* keys, const uint8_t* in, uint8_t* out, size_t count)
{
    Blocks<true>(keys, in, out, count);
}

AES_TARGET void CryptAesNiEncryptCbc(const CryptAesNiKeys* keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                                     size_t count)
{
    __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
    // One block at a time, because each input is first XORed with the previous ciphertext block
    // and so cannot start earlier.
    for (; count != 0; --count, in += 16, out += 16) {
        value = EncryptOne(keys, _mm_xor_si128(value, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
    }
    // The last ciphertext block becomes the next call's chain, so a message may be split at any
    // block boundary. With count 0 the chain stays as it was.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), value);
}

} // namespace Crypt
