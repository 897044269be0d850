// Shared by the mode objects: enciphering one block in place with a key object.
#pragma once

#include "Services/Crypt/Crypt.h"

namespace Crypt {

// Enciphers one block of crypt's block size at block in place. An AES key
// object is called directly; any other goes through Encrypt with scratch.
class CBlockEncipher {
public:
    explicit CBlockEncipher(ICrypt* crypt) : m_crypt(crypt), m_aes(dynamic_cast<CKeyAes*>(crypt)) {}

    void Apply(uint8_t* block, TFArray<uint8_t>* scratch) const
    {
        if (m_aes != nullptr) {
            m_aes->EncryptBlock(block);
            return;
        }
        const uint32_t blockBytes = m_crypt->GetBlockBytes();
        m_crypt->Encrypt(scratch, blockBytes, block);
        for (uint32_t i = 0; i < blockBytes; ++i)
            block[i] = (*scratch)[i];
    }

private:
    ICrypt* m_crypt;
    const CKeyAes* m_aes;
};

} // namespace Crypt
