// SHA-1 (FIPS 180-4). The compression function is written out round by
// round over a 16-word circular schedule. Final turns the state words into
// the big-endian digest in place and closes the object.
#include "Services/Crypt/Crypt.h"

#include "Core/Basics/Assert.h"
#include "Services/CryptAccel/CptAccel.h"

#include <cstring>

namespace {

// Needs n from 1 to 31, as 0 would shift by 32; the rounds use 1, 5 and 30.
inline uint32_t Rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// SHA-1 reads its message words big-endian, whatever the processor's own order.
inline uint32_t Load(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

} // namespace

// The schedule word of round i (i >= 16), computed into the circular buffer.
#define SHA1_W(i) (w[(i) & 15] = Rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
// Chooses bit by bit: c where b is one, d where b is zero.
#define SHA1_F0(b, c, d) (((b) & (c)) | (~(b) & (d)))
#define SHA1_F1(b, c, d) ((b) ^ (c) ^ (d))
// The majority of the three bits at each position.
#define SHA1_F2(b, c, d) (((b) & (c)) | ((b) & (d)) | ((c) & (d)))
// Changes only e and b. The word argument must appear just once in the expansion, because SHA1_W
// also stores into the schedule.
#define SHA1_STEP(a, b, c, d, e, f, k, word)                  \
    do {                                                      \
        (e) += Rotl((a), 5) + f((b), (c), (d)) + (k) + (word); \
        (b) = Rotl((b), 30);                                  \
    } while (false)
#define SHA1_R0(a, b, c, d, e, i) SHA1_STEP(a, b, c, d, e, SHA1_F0, 0x5a827999u, w[i])
// Rounds 16 to 19 keep the first function and constant but need computed schedule words. Each
// SHA1_W overwrites the word from 16 rounds earlier, so rounds must run in order without gaps.
#define SHA1_R1(a, b, c, d, e, i) SHA1_STEP(a, b, c, d, e, SHA1_F0, 0x5a827999u, SHA1_W(i))
#define SHA1_R2(a, b, c, d, e, i) SHA1_STEP(a, b, c, d, e, SHA1_F1, 0x6ed9eba1u, SHA1_W(i))
#define SHA1_R3(a, b, c, d, e, i) SHA1_STEP(a, b, c, d, e, SHA1_F2, 0x8f1bbcdcu, SHA1_W(i))
#define SHA1_R4(a, b, c, d, e, i) SHA1_STEP(a, b, c, d, e, SHA1_F1, 0xca62c1d6u, SHA1_W(i))
// Five rounds; the variables take their roles in turn, so no values are moved.
#define SHA1_FIVE(R, i)               \
    R(a, b, c, d, e, (i));            \
    R(e, a, b, c, d, (i) + 1);        \
    R(d, e, a, b, c, (i) + 2);        \
    R(c, d, e, a, b, (i) + 3);        \
    R(b, c, d, e, a, (i) + 4)

namespace Crypt {

void CCryptDigestSha1::Reset()
{
    m_bits = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_state[4] = 0xc3d2e1f0;
    m_complete = false;
}

// Mixes one 64-byte block into the state.
void CCryptDigestSha1::Compress(const uint8_t* block)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = Load(block + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    SHA1_FIVE(SHA1_R0, 0);
    SHA1_FIVE(SHA1_R0, 5);
    SHA1_FIVE(SHA1_R0, 10);
    // Written singly because the switch from loaded to computed words falls inside this group of
    // five.
    SHA1_R0(a, b, c, d, e, 15);
    SHA1_R1(e, a, b, c, d, 16);
    SHA1_R1(d, e, a, b, c, 17);
    SHA1_R1(c, d, e, a, b, 18);
    SHA1_R1(b, c, d, e, a, 19);
    SHA1_FIVE(SHA1_R2, 20);
    SHA1_FIVE(SHA1_R2, 25);
    SHA1_FIVE(SHA1_R2, 30);
    SHA1_FIVE(SHA1_R2, 35);
    SHA1_FIVE(SHA1_R3, 40);
    SHA1_FIVE(SHA1_R3, 45);
    SHA1_FIVE(SHA1_R3, 50);
    SHA1_FIVE(SHA1_R3, 55);
    SHA1_FIVE(SHA1_R4, 60);
    SHA1_FIVE(SHA1_R4, 65);
    SHA1_FIVE(SHA1_R4, 70);
    SHA1_FIVE(SHA1_R4, 75);
    // 80 rounds are 16 full turns of the five roles, so each variable is back in its own place for
    // the addition.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

// Whole blocks through the SHA instructions where the processor has them.
void CCryptDigestSha1::Blocks(const uint8_t* data, uint32_t count)
{
    if (CryptUseShaInstructions()) {
        CryptSha1BlocksNi(m_state, data, count);
        return;
    }
    for (; count != 0; --count, data += 64)
        Compress(data);
}

// Tops up a partial block first, then compresses whole blocks straight from the input and keeps
// the rest, at most 63 bytes, for the next call.
void CCryptDigestSha1::Update(const void* buffer, uint32_t bytes)
{
    CORE_ASSERT(!m_complete);
    CORE_ASSERT(buffer || !bytes);
    if (bytes == 0)
        return;   // nothing to add (and no copy from a null buffer)
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    // The buffer's fill level is not stored but derived from the bit count, so it must be read
    // before the count grows.
    uint32_t buffered = static_cast<uint32_t>((m_bits >> 3) & 63);
    m_bits += uint64_t{bytes} * 8;
    if (buffered != 0) {
        const uint32_t take = bytes < 64 - buffered ? bytes : 64 - buffered;
        std::memcpy(m_buffer + buffered, in, take);
        buffered += take;
        in += take;
        bytes -= take;
        if (buffered < 64)
            return;
        Blocks(m_buffer, 1);
    }
    const uint32_t whole = bytes / 64;
    Blocks(in, whole);
    in += 64 * whole;
    bytes -= 64 * whole;
    if (bytes != 0)
        std::memcpy(m_buffer, in, bytes);
}

// Returns a pointer into the state, so Reset overwrites the digest; CCryptHmac copies it out
// first. Repeated calls return the same bytes without padding again.
const uint8_t* CCryptDigestSha1::Final()
{
    uint8_t* digest = reinterpret_cast<uint8_t*>(m_state);
    if (m_complete)
        return digest;
    // Saved now because the padding also passes through Update, which raises m_bits, while the
    // trailer must hold the message length alone.
    const uint64_t bits = m_bits;
    static const uint8_t kPad[64] = {0x80};
    const uint32_t buffered = static_cast<uint32_t>((bits >> 3) & 63);
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes buffered it
    // adds 53; with 60 it adds 60, spilling into another block.
    Update(kPad, buffered < 56 ? 56 - buffered : 120 - buffered);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(length, 8);
    for (int i = 0; i < 5; ++i) {
        // Copied first, since the digest bytes overwrite this very word.
        const uint32_t word = m_state[i];
        digest[4 * i] = static_cast<uint8_t>(word >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(word >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(word >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(word);
    }
    // Set only after the padding, because Update asserts that the digest is still open.
    m_complete = true;
    return digest;
}

} // namespace Crypt

ICryptDigest* CryptDigestCreateSha1()
{
    return new Crypt::CCryptDigestSha1;
}

void CryptSha1Buffer(uint8_t output[20], uint32_t bytes, const void* buffer)
{
    Crypt::CCryptDigestSha1 digest;
    digest.Update(buffer, bytes);
    // Copied out because the digest lives inside the local object.
    std::memcpy(output, digest.Final(), 20);
}
