// CptSha: SHA-1 as published in FIPS 180-1: 64-byte blocks read as
// big-endian words, 80 rounds, padding with 0x80, zeros and the 64-bit
// big-endian bit length. Only the output differs from the usual form: each
// chaining word is stored least significant byte first. Whole blocks go
// through the processor's SHA instructions where it has them, by the same
// rule as the authentication library's digests (one dispatch, which tests
// can turn to the portable rounds).

#include "Base/rtl/CptSha.h"

#include <cstring>

#include "Base/rtl/CptApi.h"
#include "Base/rtl/Ed.h"
#include "Services/CryptAccel/CptAccel.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the hash output order assumes a little-endian host");

namespace {

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBig(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

// The rounds, unrolled: instead of moving the five working values along
// after each round, the next round names them in rotated order. The message
// schedule is a ring of 16 words.
#define SHA_W(t) (w[(t) & 15] = Rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define SHA_CH(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define SHA_PAR(b, c, d) ((b) ^ (c) ^ (d))
#define SHA_MAJ(b, c, d) ((((b) | (c)) & (d)) | ((b) & (c)))
#define SHA_R(f, k, word, a, b, c, d, e)            \
    do {                                            \
        e += Rol(a, 5) + f(b, c, d) + (k) + (word); \
        b = Rol(b, 30);                             \
    } while (0)
#define SHA_5(f, k, t, word)                      \
    SHA_R(f, k, word(t), a, b, c, d, e);          \
    SHA_R(f, k, word((t) + 1), e, a, b, c, d);    \
    SHA_R(f, k, word((t) + 2), d, e, a, b, c);    \
    SHA_R(f, k, word((t) + 3), c, d, e, a, b);    \
    SHA_R(f, k, word((t) + 4), b, c, d, e, a)
#define SHA_LOAD(t) (w[t])

// One 64-byte block.
void Compress(uint32_t hash[5], const uint8_t* block) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBig(block + 4 * t);
    uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];

    SHA_5(SHA_CH, 0x5A827999u, 0, SHA_LOAD);
    SHA_5(SHA_CH, 0x5A827999u, 5, SHA_LOAD);
    SHA_5(SHA_CH, 0x5A827999u, 10, SHA_LOAD);
    SHA_R(SHA_CH, 0x5A827999u, w[15], a, b, c, d, e);
    SHA_R(SHA_CH, 0x5A827999u, SHA_W(16), e, a, b, c, d);
    SHA_R(SHA_CH, 0x5A827999u, SHA_W(17), d, e, a, b, c);
    SHA_R(SHA_CH, 0x5A827999u, SHA_W(18), c, d, e, a, b);
    SHA_R(SHA_CH, 0x5A827999u, SHA_W(19), b, c, d, e, a);
    SHA_5(SHA_PAR, 0x6ED9EBA1u, 20, SHA_W);
    SHA_5(SHA_PAR, 0x6ED9EBA1u, 25, SHA_W);
    SHA_5(SHA_PAR, 0x6ED9EBA1u, 30, SHA_W);
    SHA_5(SHA_PAR, 0x6ED9EBA1u, 35, SHA_W);
    SHA_5(SHA_MAJ, 0x8F1BBCDCu, 40, SHA_W);
    SHA_5(SHA_MAJ, 0x8F1BBCDCu, 45, SHA_W);
    SHA_5(SHA_MAJ, 0x8F1BBCDCu, 50, SHA_W);
    SHA_5(SHA_MAJ, 0x8F1BBCDCu, 55, SHA_W);
    SHA_5(SHA_PAR, 0xCA62C1D6u, 60, SHA_W);
    SHA_5(SHA_PAR, 0xCA62C1D6u, 65, SHA_W);
    SHA_5(SHA_PAR, 0xCA62C1D6u, 70, SHA_W);
    SHA_5(SHA_PAR, 0xCA62C1D6u, 75, SHA_W);

    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
    CptWipe(w, sizeof(w));
}

#undef SHA_W
#undef SHA_CH
#undef SHA_PAR
#undef SHA_MAJ
#undef SHA_R
#undef SHA_5
#undef SHA_LOAD

// count whole blocks.
void Blocks(uint32_t hash[5], const uint8_t* data, size_t count) {
    if (Crypt::CryptUseShaInstructions()) {
        Crypt::CryptSha1BlocksNi(hash, data, count);
        return;
    }
    for (; count != 0; --count, data += 64)
        Compress(hash, data);
}

}  // namespace

void CptShaInit(CptShaContext* ctx) {
    ED_ASSERT(ctx);
    ctx->bitsLow = 0;
    ctx->bitsHigh = 0;
    ctx->hash[0] = 0x67452301u;
    ctx->hash[1] = 0xEFCDAB89u;
    ctx->hash[2] = 0x98BADCFEu;
    ctx->hash[3] = 0x10325476u;
    ctx->hash[4] = 0xC3D2E1F0u;
}

void CptShaUpdate(CptShaContext* ctx, const void* bytes, size_t length) {
    ED_ASSERT(ctx);
    ED_ASSERT(bytes || !length);
    if (!length)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    size_t used = (ctx->bitsLow >> 3) & 63;

    // The 64-bit bit count, kept as two words.
    const uint64_t bits = (uint64_t(ctx->bitsHigh) << 32 | ctx->bitsLow) + uint64_t(length) * 8;
    ctx->bitsLow = uint32_t(bits);
    ctx->bitsHigh = uint32_t(bits >> 32);

    if (used) {
        const size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(ctx->block + used, in, take);
        in += take;
        length -= take;
        used += take;
        if (used < 64)
            return;
        Blocks(ctx->hash, ctx->block, 1);
    }
    const size_t whole = length / 64;
    Blocks(ctx->hash, in, whole);
    in += whole * 64;
    length -= whole * 64;
    if (length)
        std::memcpy(ctx->block, in, length);
}

void CptShaFinal(CptShaContext* ctx, uint8_t out[20]) {
    ED_ASSERT(ctx && out);
    const uint32_t high = ctx->bitsHigh, low = ctx->bitsLow;
    size_t used = (low >> 3) & 63;
    ctx->block[used++] = 0x80;
    if (used > 56) {
        std::memset(ctx->block + used, 0, 64 - used);
        Blocks(ctx->hash, ctx->block, 1);
        used = 0;
    }
    std::memset(ctx->block + used, 0, 56 - used);
    const uint32_t tail[2] = {__builtin_bswap32(high), __builtin_bswap32(low)};
    std::memcpy(ctx->block + 56, tail, 8);
    Blocks(ctx->hash, ctx->block, 1);
    // Little-endian host: the words as they lie in memory are the output.
    std::memcpy(out, ctx->hash, 20);
    CptWipe(ctx, sizeof(*ctx));
}
