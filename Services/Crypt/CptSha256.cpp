// SHA-256 (FIPS 180-4). The compression function does four rounds per loop
// pass. Final pads and stores the digest but leaves the object open: the TLS
// handshake keeps feeding a digest whose Final it has taken and reads it
// again only after Reset, so later updates are accepted (their result is of
// no use until then).
#include "Services/Crypt/Crypt.h"

#include "Core/Basics/Assert.h"
#include "Services/CryptAccel/CptAccel.h"

#include <cstring>

namespace {

const uint32_t* const kRound = Crypt::CryptSha256Rounds;

constexpr uint32_t kInitial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

inline uint32_t Rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline uint32_t Load(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One round over the working variables a..h, with schedule word w and round constant k.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, w, k)                                                 \
    do {                                                                                           \
        const uint32_t t1 = (h) + (Rotr((e), 6) ^ Rotr((e), 11) ^ Rotr((e), 25)) +                  \
                            (((e) & (f)) ^ (~(e) & (g))) + (k) + (w);                              \
        const uint32_t t2 = (Rotr((a), 2) ^ Rotr((a), 13) ^ Rotr((a), 22)) +                        \
                            (((a) & (b)) ^ ((a) & (c)) ^ ((b) & (c)));                             \
        (d) += t1;                                                                                 \
        (h) = t1 + t2;                                                                             \
    } while (false)

} // namespace

namespace Crypt {

void CCryptDigestSha256::Reset()
{
    m_bits = 0;
    m_buffered = 0;
    std::memcpy(m_state, kInitial, sizeof(m_state));
    m_complete = false;
}

void CCryptDigestSha256::Compress(const uint8_t* block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = Load(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    // Four rounds per pass; the variables rotate through their roles instead of being moved.
    for (int i = 0; i < 64; i += 4) {
        SHA256_ROUND(a, b, c, d, e, f, g, h, w[i], kRound[i]);
        SHA256_ROUND(h, a, b, c, d, e, f, g, w[i + 1], kRound[i + 1]);
        SHA256_ROUND(g, h, a, b, c, d, e, f, w[i + 2], kRound[i + 2]);
        SHA256_ROUND(f, g, h, a, b, c, d, e, w[i + 3], kRound[i + 3]);
        // After four rounds the roles stand shifted by four: swap the halves back.
        uint32_t t = a;
        a = e, e = t;
        t = b, b = f, f = t;
        t = c, c = g, g = t;
        t = d, d = h, h = t;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

// Whole blocks through the SHA instructions where the processor has them.
void CCryptDigestSha256::Blocks(const uint8_t* data, uint32_t count)
{
    if (CryptUseShaInstructions()) {
        CryptSha256BlocksNi(m_state, data, count);
        return;
    }
    for (; count != 0; --count, data += 64)
        Compress(data);
}

void CCryptDigestSha256::Update(const void* buffer, uint32_t bytes)
{
    CORE_ASSERT(!m_complete);
    CORE_ASSERT(buffer || !bytes);
    if (bytes == 0)
        return;   // nothing to add (and no copy from a null buffer)
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    m_bits += uint64_t{bytes} * 8;
    if (m_buffered != 0) {
        const uint32_t take = bytes < 64 - m_buffered ? bytes : 64 - m_buffered;
        std::memcpy(m_buffer + m_buffered, in, take);
        m_buffered += take;
        in += take;
        bytes -= take;
        if (m_buffered < 64)
            return;
        Blocks(m_buffer, 1);
        m_buffered = 0;
    }
    const uint32_t whole = bytes / 64;
    Blocks(in, whole);
    in += 64 * whole;
    bytes -= 64 * whole;
    if (bytes != 0) {
        std::memcpy(m_buffer, in, bytes);
        m_buffered = bytes;
    }
}

const uint8_t* CCryptDigestSha256::Final()
{
    const uint64_t bits = m_bits;
    static const uint8_t kPad[64] = {0x80};
    const uint32_t padBytes = m_buffered < 56 ? 56 - m_buffered : 120 - m_buffered;
    Update(kPad, padBytes);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(length, 8);
    for (int i = 0; i < 8; ++i) {
        m_result[4 * i] = static_cast<uint8_t>(m_state[i] >> 24);
        m_result[4 * i + 1] = static_cast<uint8_t>(m_state[i] >> 16);
        m_result[4 * i + 2] = static_cast<uint8_t>(m_state[i] >> 8);
        m_result[4 * i + 3] = static_cast<uint8_t>(m_state[i]);
    }
    return m_result;
}

} // namespace Crypt

ICryptDigest* CryptDigestCreateSha256()
{
    return new Crypt::CCryptDigestSha256;
}

void CryptSha256Pieces(uint8_t output[32], uint32_t count, const uint32_t* bytes, const void* const* pieces)
{
    Crypt::CCryptDigestSha256 digest;
    for (uint32_t i = 0; i < count; ++i)
        digest.Update(pieces[i], bytes[i]);
    std::memcpy(output, digest.Final(), 32);
}
