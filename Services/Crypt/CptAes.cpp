// AES (FIPS-197) with 128-, 192- and 256-bit keys over whole 16-byte blocks.
//
// A round is four look-ups in 32-bit round tables per column and exclusive-
// ors; the tables are built at compile time from the S-box, which is itself
// derived from inversion in GF(2^8) and the affine map. Deciphering uses the
// equivalent inverse cipher (FIPS-197 section 5.3.5), whose round keys are
// the enciphering ones reversed with InvMixColumns applied to the inner ones.
#include "Services/Crypt/Crypt.h"

#include "Core/Basics/Assert.h"
#include "Services/CryptAccel/CptAccel.h"

#include <array>

namespace {

using Table = std::array<uint32_t, 256>;
using Box = std::array<uint8_t, 256>;

// Multiplies in GF(2^8) one bit of b at a time: a is doubled on each turn and joins the product by
// exclusive-or where b has a one. A doubling that pushes out bit 7 is reduced with 0x1b. Mul(0x80,
// 2) skips the first turn's sum, doubles a to 0x00, reduces it to 0x1b and takes that in on the
// second turn.
constexpr uint8_t Mul(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1)
            product = static_cast<uint8_t>(product ^ a);
        // Read before the shift, which discards the top bit.
        const bool carry = (a & 0x80) != 0;
        a = static_cast<uint8_t>(a << 1);
        if (carry)
            a = static_cast<uint8_t>(a ^ 0x1b);
        b = static_cast<uint8_t>(b >> 1);
    }
    return product;
}

constexpr uint8_t Rotl8(uint8_t x, int n)
{
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr Box MakeSbox()
{
    // Inverses through powers of the generator 3: x^-1 = 3^(255 - log3 x).
    Box power{};
    Box log{};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        log[x] = static_cast<uint8_t>(i);
        x = Mul(x, 3);
    }
    Box box{};
    for (int v = 0; v < 256; ++v) {
        // Zero has no inverse and stands for itself, which makes its entry 0x63. The remainder
        // matters for v = 1: its log is 0, and index 255 was not filled by the loop, while
        // power[0] = 1 is the right inverse.
        const uint8_t inverse = v == 0 ? 0 : power[(255 - log[v]) % 255];
        // The affine map written as rotations. For v = 1 the inverse is 1, the five terms combine
        // to 0x1f, and 0x1f ^ 0x63 gives 0x7c.
        box[v] = static_cast<uint8_t>(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^ Rotl8(inverse, 3) ^
                                      Rotl8(inverse, 4) ^ 0x63);
    }
    return box;
}

constexpr Box kSbox = MakeSbox();

// Swaps index and value. This fills the whole box because the S-box is a permutation, so no two
// inputs share an entry.
constexpr Box MakeInverseSbox()
{
    Box box{};
    for (int x = 0; x < 256; ++x)
        box[kSbox[x]] = static_cast<uint8_t>(x);
    return box;
}

constexpr Box kInverseSbox = MakeInverseSbox();

// Puts the first byte on top, so row 0 of a state column is bits 24 to 31. Load, Store, Byte and
// the round tables rely on this same order and must change together.
constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | b3;
}

// Zero is handled apart because shifting a 32-bit value by 32 is undefined; tables 0 are built
// with n = 0.
constexpr uint32_t Rotr(uint32_t x, int n)
{
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

// Table 0 of the forward rounds: the column {2s, s, s, 3s}; table k is it rotated right by 8k bits.
constexpr Table MakeForward(int k)
{
    Table t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kSbox[x];
        // One entry combines SubBytes with that byte's share of MixColumns. For x = 0, s is 0x63,
        // so table 0 holds 0xc66363a5 and table 1 holds 0xa5c66363.
        t[x] = Rotr(Word(Mul(s, 2), s, s, Mul(s, 3)), 8 * k);
    }
    return t;
}

// Table 0 of the inverse rounds: the column {14s, 9s, 13s, 11s} of the inverse S-box.
constexpr Table MakeInverse(int k)
{
    Table t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kInverseSbox[x];
        // For x = 0, s is 0x52 and table 0 holds 0x51f4a750.
        t[x] = Rotr(Word(Mul(s, 14), Mul(s, 9), Mul(s, 13), Mul(s, 11)), 8 * k);
    }
    return t;
}

constexpr Table kTe0 = MakeForward(0);
constexpr Table kTe1 = MakeForward(1);
constexpr Table kTe2 = MakeForward(2);
constexpr Table kTe3 = MakeForward(3);
constexpr Table kTd0 = MakeInverse(0);
constexpr Table kTd1 = MakeInverse(1);
constexpr Table kTd2 = MakeInverse(2);
constexpr Table kTd3 = MakeInverse(3);

static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xed && kInverseSbox[0x63] == 0x00);

inline uint32_t Load(const uint8_t* p)
{
    return Word(p[0], p[1], p[2], p[3]);
}

inline void Store(uint8_t* p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

inline uint32_t SubWord(uint32_t w)
{
    return Word(kSbox[w >> 24], kSbox[(w >> 16) & 0xff], kSbox[(w >> 8) & 0xff], kSbox[w & 0xff]);
}

// InvMixColumns of one round-key word, through the inverse tables.
inline uint32_t InverseMixWord(uint32_t w)
{
    // The inverse tables apply the inverse S-box before multiplying, so each byte goes through the
    // S-box first to cancel it; only the column mixing remains.
    return kTd0[kSbox[w >> 24]] ^ kTd1[kSbox[(w >> 16) & 0xff]] ^ kTd2[kSbox[(w >> 8) & 0xff]] ^
           kTd3[kSbox[w & 0xff]];
}

inline uint8_t Byte(uint32_t w, int index)
{
    return static_cast<uint8_t>(w >> (24 - 8 * index));
}

} // namespace

namespace Crypt {

// Expands the key into both schedules and hands them to the accelerated code too, so either path
// can serve later calls. The round counts are set here, and the block methods assert that they are
// not zero.
void CKeyAes::SetKey(uint32_t keyBytes, const void* key)
{
    CORE_ASSERT_MSG(keyBytes == 16 || keyBytes == 24 || keyBytes == 32, "AES key must be 128, 192, or 256 bits");
    CORE_ASSERT(key);
    const uint8_t* bytes = static_cast<const uint8_t*>(key);
    const uint32_t nk = keyBytes / 4;
    // A 16-byte key gives nk = 4, 10 rounds and 44 words; a 32-byte key gives nk = 8, 14 rounds
    // and 60 words. The extra four words are for the key added before the first round.
    const uint32_t rounds = nk + 6;
    const uint32_t words = 4 * (rounds + 1);

    m_encryptKey.SetCount(words);
    uint32_t* w = m_encryptKey.Ptr();
    for (uint32_t i = 0; i < nk; ++i)
        w[i] = Load(bytes + 4 * i);
    uint8_t rcon = 1;
    for (uint32_t i = nk; i < words; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            // Rotates the word left by one byte, substitutes its bytes and adds the round constant
            // to the top byte.
            t = SubWord((t << 8) | (t >> 24)) ^ (uint32_t{rcon} << 24);
            // Doubling in the field rather than in plain integers: a 128-bit key uses ten
            // constants, and after 0x80 come 0x1b and 0x36.
            rcon = Mul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            // Only 256-bit keys get here: an extra substitution halfway through each group of
            // eight words, without rotation or constant.
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }

    // The equivalent inverse cipher: round keys in reverse order, inner ones through InvMixColumns.
    m_decryptKey.SetCount(words);
    uint32_t* d = m_decryptKey.Ptr();
    for (uint32_t round = 0; round <= rounds; ++round) {
        for (uint32_t c = 0; c < 4; ++c) {
            // With 10 rounds, deciphering round 0 takes words 40 to 43 and round 1 takes words 36
            // to 39. The order of the four columns within a round key is kept.
            const uint32_t source = w[4 * (rounds - round) + c];
            d[4 * round + c] = (round == 0 || round == rounds) ? source : InverseMixWord(source);
        }
    }
    m_encryptRounds = rounds;
    m_decryptRounds = rounds;
    CryptAesNiSetKeys(&m_niKeys, w, d, rounds);
}

// A bare block cipher has no chaining state; CCryptCbc and CCryptOfb keep the vector themselves.
void CKeyAes::SetInitVector(uint32_t, const void*)
{
    CORE_ASSERT_FAIL("CKeyAes does not have an initialization vector");
}

// Enciphers 16 bytes in place, by processor instructions or by tables.
void CKeyAes::EncryptBlock(uint8_t* block) const
{
    CORE_ASSERT(m_encryptRounds);
    if (CryptUseAesInstructions()) {
        CryptAesNiEncrypt(&m_niKeys, block, block, 1);
        return;
    }
    const uint32_t* rk = m_encryptKey.Ptr();
    uint32_t s0 = Load(block) ^ rk[0];
    uint32_t s1 = Load(block + 4) ^ rk[1];
    uint32_t s2 = Load(block + 8) ^ rk[2];
    uint32_t s3 = Load(block + 12) ^ rk[3];
    // Runs one round fewer than the count, nine for a 128-bit key, since the last round is done
    // apart below.
    for (uint32_t round = 1; round < m_encryptRounds; ++round) {
        rk += 4;
        // ShiftRows is folded into the choice of words: column c takes its row r byte from column
        // c + r, modulo 4. All four results are computed before any state word is replaced,
        // because each needs the old values.
        const uint32_t t0 = kTe0[s0 >> 24] ^ kTe1[(s1 >> 16) & 0xff] ^ kTe2[(s2 >> 8) & 0xff] ^ kTe3[s3 & 0xff] ^ rk[0];
        const uint32_t t1 = kTe0[s1 >> 24] ^ kTe1[(s2 >> 16) & 0xff] ^ kTe2[(s3 >> 8) & 0xff] ^ kTe3[s0 & 0xff] ^ rk[1];
        const uint32_t t2 = kTe0[s2 >> 24] ^ kTe1[(s3 >> 16) & 0xff] ^ kTe2[(s0 >> 8) & 0xff] ^ kTe3[s1 & 0xff] ^ rk[2];
        const uint32_t t3 = kTe0[s3 >> 24] ^ kTe1[(s0 >> 16) & 0xff] ^ kTe2[(s1 >> 8) & 0xff] ^ kTe3[s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns: S-box and ShiftRows only.
    const uint32_t s[4] = {s0, s1, s2, s3};
    for (int c = 0; c < 4; ++c) {
        // The state was copied to an array so that the column index can wrap with & 3; column 3
        // takes its bytes from columns 3, 0, 1 and 2.
        const uint32_t out = Word(kSbox[Byte(s[c], 0)], kSbox[Byte(s[(c + 1) & 3], 1)], kSbox[Byte(s[(c + 2) & 3], 2)],
                                  kSbox[Byte(s[(c + 3) & 3], 3)]) ^
                             rk[c];
        Store(block + 4 * c, out);
    }
}

void CKeyAes::DecryptBlock(uint8_t* block) const
{
    CORE_ASSERT(m_decryptRounds);
    if (CryptUseAesInstructions()) {
        CryptAesNiDecrypt(&m_niKeys, block, block, 1);
        return;
    }
    const uint32_t* rk = m_decryptKey.Ptr();
    uint32_t s0 = Load(block) ^ rk[0];
    uint32_t s1 = Load(block + 4) ^ rk[1];
    uint32_t s2 = Load(block + 8) ^ rk[2];
    uint32_t s3 = Load(block + 12) ^ rk[3];
    for (uint32_t round = 1; round < m_decryptRounds; ++round) {
        rk += 4;
        // InvShiftRows goes the other way: column c takes its row r byte from column c - r, hence
        // s0, s3, s2, s1. The round key can come last because the inner keys already went through
        // InvMixColumns.
        const uint32_t t0 = kTd0[s0 >> 24] ^ kTd1[(s3 >> 16) & 0xff] ^ kTd2[(s2 >> 8) & 0xff] ^ kTd3[s1 & 0xff] ^ rk[0];
        const uint32_t t1 = kTd0[s1 >> 24] ^ kTd1[(s0 >> 16) & 0xff] ^ kTd2[(s3 >> 8) & 0xff] ^ kTd3[s2 & 0xff] ^ rk[1];
        const uint32_t t2 = kTd0[s2 >> 24] ^ kTd1[(s1 >> 16) & 0xff] ^ kTd2[(s0 >> 8) & 0xff] ^ kTd3[s3 & 0xff] ^ rk[2];
        const uint32_t t3 = kTd0[s3 >> 24] ^ kTd1[(s2 >> 16) & 0xff] ^ kTd2[(s1 >> 8) & 0xff] ^ kTd3[s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round: inverse S-box and InvShiftRows only.
    const uint32_t s[4] = {s0, s1, s2, s3};
    for (int c = 0; c < 4; ++c) {
        const uint32_t out = Word(kInverseSbox[Byte(s[c], 0)], kInverseSbox[Byte(s[(c + 3) & 3], 1)],
                                  kInverseSbox[Byte(s[(c + 2) & 3], 2)], kInverseSbox[Byte(s[(c + 1) & 3], 3)]) ^
                             rk[c];
        Store(block + 4 * c, out);
    }
}

// Enciphers each block independently, with no chaining, so equal input blocks give equal output
// blocks. The length must be a multiple of 16; no padding is added.
void CKeyAes::Encrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source)
{
    CORE_ASSERT_MSG(!(bytes % BLOCK_SIZE), "!(sourceBytes % BLOCK_SIZE)");
    CORE_ASSERT(output && (source || !bytes));
    output->SetCount(bytes);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = output->Ptr();
    if (CryptUseAesInstructions()) {
        CORE_ASSERT(m_encryptRounds);
        CryptAesNiEncrypt(&m_niKeys, in, out, bytes / BLOCK_SIZE);
        return;
    }
    for (uint32_t offset = 0; offset < bytes; offset += BLOCK_SIZE) {
        // A local copy is needed because EncryptBlock overwrites its argument and the source is
        // const.
        uint8_t block[BLOCK_SIZE];
        for (uint32_t i = 0; i < BLOCK_SIZE; ++i)
            block[i] = in[offset + i];
        EncryptBlock(block);
        for (uint32_t i = 0; i < BLOCK_SIZE; ++i)
            out[offset + i] = block[i];
    }
}

// The blocks do not depend on each other, which lets CCryptCbc::Decrypt pass a whole message here
// and undo the chaining afterwards.
void CKeyAes::Decrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source)
{
    CORE_ASSERT_MSG(!(bytes % BLOCK_SIZE), "!(sourceBytes % BLOCK_SIZE)");
    CORE_ASSERT(output && (source || !bytes));
    output->SetCount(bytes);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = output->Ptr();
    if (CryptUseAesInstructions()) {
        CORE_ASSERT(m_decryptRounds);
        CryptAesNiDecrypt(&m_niKeys, in, out, bytes / BLOCK_SIZE);
        return;
    }
    for (uint32_t offset = 0; offset < bytes; offset += BLOCK_SIZE) {
        uint8_t block[BLOCK_SIZE];
        for (uint32_t i = 0; i < BLOCK_SIZE; ++i)
            block[i] = in[offset + i];
        DecryptBlock(block);
        for (uint32_t i = 0; i < BLOCK_SIZE; ++i)
            out[offset + i] = block[i];
    }
}

// Here count is in blocks, not bytes. In the table path, chain ends up holding the last ciphertext
// block, so a following call continues the same message; CCryptCbc passes its stored vector for
// this.
void CKeyAes::EncryptCbc(uint8_t chain[BLOCK_SIZE], const uint8_t* in, uint8_t* out, uint32_t count) const
{
    CORE_ASSERT(m_encryptRounds);
    if (CryptUseAesInstructions()) {
        CryptAesNiEncryptCbc(&m_niKeys, chain, in, out, count);
        return;
    }
    for (; count != 0; --count, in += BLOCK_SIZE, out += BLOCK_SIZE) {
        // The input block is fully read before its output is written, so in and out may be the
        // same buffer in this loop.
        for (uint32_t i = 0; i < BLOCK_SIZE; ++i)
            chain[i] = static_cast<uint8_t>(chain[i] ^ in[i]);
        EncryptBlock(chain);
        for (uint32_t i = 0; i < BLOCK_SIZE; ++i)
            out[i] = chain[i];
    }
}

} // namespace Crypt

// The caller owns the returned object. Handing it to a mode object passes that on, since CCryptCbc
// and CCryptOfb delete their key object.
ICrypt* CryptKeyCreateAes(uint32_t keyBytes, const void* key)
{
    Crypt::CKeyAes* aes = new Crypt::CKeyAes;
    aes->SetKey(keyBytes, key);
    return aes;
}
