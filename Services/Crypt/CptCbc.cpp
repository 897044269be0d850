// Cipher block chaining (NIST SP 800-38A) over an owned key object. The
// chaining value is kept after each call, so a message may be enciphered or
// deciphered in several calls of whole blocks.
#include "Services/Crypt/Crypt.h"

#include "Core/Basics/Assert.h"
#include "Services/Crypt/CptInt.h"

namespace Crypt {

CCryptCbc::~CCryptCbc()
{
    delete m_crypt;
}

void CCryptCbc::SetInitVector(uint32_t initVectorBytes, const void* vector)
{
    CORE_ASSERT(initVectorBytes == GetInitVectorBytes());
    m_initVector.SetCount(0);
    m_initVector.Add(static_cast<const uint8_t*>(vector), initVectorBytes);
}

void CCryptCbc::Encrypt(TFArray<uint8_t>* output, uint32_t sourceBytes, const void* source)
{
    CORE_ASSERT(m_initVector.Count());
    CORE_ASSERT(!(sourceBytes % m_crypt->GetBlockBytes()));
    const uint32_t blockBytes = m_crypt->GetBlockBytes();
    const uint8_t* in = static_cast<const uint8_t*>(source);
    output->SetCount(sourceBytes);
    if (const CKeyAes* aes = dynamic_cast<const CKeyAes*>(m_crypt)) {
        aes->EncryptCbc(m_initVector.Ptr(), in, output->Ptr(), sourceBytes / blockBytes);
        return;
    }
    TFArray<uint8_t> scratch;
    const CBlockEncipher encipher(m_crypt);
    uint8_t* chain = m_initVector.Ptr();
    for (uint32_t offset = 0; offset < sourceBytes; offset += blockBytes) {
        for (uint32_t i = 0; i < blockBytes; ++i)
            chain[i] = static_cast<uint8_t>(chain[i] ^ in[offset + i]);
        encipher.Apply(chain, &scratch);
        uint8_t* out = output->Ptr() + offset;
        for (uint32_t i = 0; i < blockBytes; ++i)
            out[i] = chain[i];
    }
}

void CCryptCbc::Decrypt(TFArray<uint8_t>* output, uint32_t sourceBytes, const void* source)
{
    CORE_ASSERT(m_initVector.Count());
    CORE_ASSERT(!(sourceBytes % m_crypt->GetBlockBytes()));
    const uint32_t blockBytes = m_crypt->GetBlockBytes();
    const uint8_t* in = static_cast<const uint8_t*>(source);
    // The key object deciphers every block at once (they are independent);
    // the chaining then combines each with the ciphertext block before it.
    TFArray<uint8_t> plain;
    m_crypt->Decrypt(&plain, sourceBytes, source);
    output->SetCount(sourceBytes);
    uint8_t* out = output->Ptr();
    uint8_t* chain = m_initVector.Ptr();
    for (uint32_t offset = 0; offset < sourceBytes; offset += blockBytes) {
        for (uint32_t i = 0; i < blockBytes; ++i) {
            const uint8_t cipher = in[offset + i];
            out[offset + i] = static_cast<uint8_t>(plain[offset + i] ^ chain[i]);
            chain[i] = cipher;
        }
    }
}

} // namespace Crypt
