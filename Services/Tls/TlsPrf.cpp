// The TLS 1.2 pseudo-random function (see TlsPrf.h).
#include "Services/Tls/TlsPrf.h"

#include "Core/Basics/Assert.h"
#include "Services/Crypt/Crypt.h"

#include <cstring>

// Expands a secret and a seed into a byte stream of any length, one HMAC block at a time.
// SetSecret must come first, then the label and seed pieces, then Generate, whose first call fixes
// the seed. Generate copies from the current block and calls NextBlock when that block is used up;
// the position kept between calls lets a later call go on in mid-block.
TlsPrf::TlsPrf() : m_hmac(CryptDigestCreateSha256()->CreateHmac())
{
}

TlsPrf::~TlsPrf()
{
    delete m_hmac;
    // The secret does not outlive the object.
    if (m_secret.Count() != 0)
        std::memset(m_secret.Ptr(), 0, m_secret.Count());
}

void TlsPrf::SetSecret(const void* secret, uint32_t bytes)
{
    m_secret.SetCount(0);
    if (bytes != 0)
        m_secret.Add(static_cast<const uint8_t*>(secret), bytes);
    m_seed.SetCount(0);
    m_initialized = true;
    // The old block and position may stay, since the first Generate calls NextBlock, which
    // replaces both.
    m_complete = false;
}

void TlsPrf::AddLabel(const char* label)
{
    AddSeed(label, static_cast<uint32_t>(std::strlen(label)));
}

void TlsPrf::AddSeed(const void* seed, uint32_t bytes)
{
    CORE_ASSERT(m_initialized && !m_complete);
    if (bytes != 0)
        m_seed.Add(static_cast<const uint8_t*>(seed), bytes);
}

void TlsPrf::NextBlock()
{
    m_hmac->SetKey(m_secret.Ptr(), m_secret.Count());
    if (m_a.Count() != 0)   // A(0) is the seed, which may be empty
        m_hmac->Update(m_a.Ptr(), m_a.Count());
    const uint32_t size = m_hmac->GetDigestBytes();
    m_a.SetCount(0);
    m_a.Add(m_hmac->Final(), size);

    m_hmac->SetKey(m_secret.Ptr(), m_secret.Count());
    m_hmac->Update(m_a.Ptr(), m_a.Count());
    if (m_seed.Count() != 0)
        m_hmac->Update(m_seed.Ptr(), m_seed.Count());
    m_block.SetCount(0);
    m_block.Add(m_hmac->Final(), size);
    m_position = 0;
}

void TlsPrf::Generate(void* out, uint32_t count)
{
    CORE_ASSERT(m_initialized);
    if (!m_complete) {
        m_a.SetCount(0);
        if (m_seed.Count() != 0)
            m_a.Add(m_seed.Ptr(), m_seed.Count());
        NextBlock();
        m_complete = true;
    }
    auto* dest = static_cast<uint8_t*>(out);
    while (count != 0) {
        // With 32-byte blocks, a request for 48 bytes takes one whole block and 16 bytes of the
        // next, leaving m_position at 16.
        if (m_position == m_block.Count())
            NextBlock();
        uint32_t take = m_block.Count() - m_position;
        if (take > count)
            take = count;
        std::memcpy(dest, m_block.Ptr() + m_position, take);
        m_position += take;
        dest += take;
        count -= take;
    }
}
