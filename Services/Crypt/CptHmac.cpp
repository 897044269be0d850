// HMAC (RFC 2104) over an owned digest. One object serves many MACs: each
// starts with SetKey, which keeps the outer key block and restarts the inner
// digest with the inner one; Final finishes the outer digest once and keeps
// the result in place of the inner key block.
#include "Services/Crypt/Crypt.h"

#include "Core/Basics/Assert.h"

namespace Crypt {

CCryptHmac::~CCryptHmac()
{
    delete m_digest;
}

void CCryptHmac::Reset()
{
    CORE_ASSERT_FAIL("CCryptHmac must be initialized with a key");
}

void CCryptHmac::SetKey(const void* key, uint32_t keyBytes)
{
    CORE_ASSERT(key || !keyBytes);
    const uint32_t blockBytes = m_digest->GetBlockBytes();
    // A key longer than the block is replaced by its digest; the block is zero-padded.
    TFArray<uint8_t> padded;
    padded.SetCount(blockBytes);
    for (uint32_t i = 0; i < blockBytes; ++i)
        padded[i] = 0;
    if (keyBytes > blockBytes) {
        m_digest->Reset();
        m_digest->Update(key, keyBytes);
        const uint8_t* digest = m_digest->Final();
        for (uint32_t i = 0; i < m_digest->GetDigestBytes(); ++i)
            padded[i] = digest[i];
    } else {
        const uint8_t* bytes = static_cast<const uint8_t*>(key);
        for (uint32_t i = 0; i < keyBytes; ++i)
            padded[i] = bytes[i];
    }
    m_outerKey.SetCount(blockBytes);
    m_innerKey.SetCount(blockBytes);
    for (uint32_t i = 0; i < blockBytes; ++i) {
        m_outerKey[i] = static_cast<uint8_t>(padded[i] ^ 0x5c);
        m_innerKey[i] = static_cast<uint8_t>(padded[i] ^ 0x36);
    }
    m_digest->Reset();
    m_digest->Update(m_innerKey.Ptr(), blockBytes);
    m_initialized = true;
    m_complete = false;
}

void CCryptHmac::Update(const void* buffer, uint32_t bytes)
{
    CORE_ASSERT(m_initialized && !m_complete);
    m_digest->Update(buffer, bytes);
}

const uint8_t* CCryptHmac::Final()
{
    CORE_ASSERT(m_initialized);
    if (!m_complete) {
        const uint32_t digestBytes = m_digest->GetDigestBytes();
        uint8_t inner[64];
        CORE_ASSERT(digestBytes <= sizeof(inner));
        const uint8_t* innerDigest = m_digest->Final();
        for (uint32_t i = 0; i < digestBytes; ++i)
            inner[i] = innerDigest[i];
        m_digest->Reset();
        m_digest->Update(m_outerKey.Ptr(), m_outerKey.Count());
        m_digest->Update(inner, digestBytes);
        const uint8_t* result = m_digest->Final();
        m_innerKey.SetCount(digestBytes);
        for (uint32_t i = 0; i < digestBytes; ++i)
            m_innerKey[i] = result[i];
        m_complete = true;
    }
    return m_innerKey.Ptr();
}

} // namespace Crypt
