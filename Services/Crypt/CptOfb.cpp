// Cipher feedback with a full-block feedback register (CFB-128 of NIST SP
// 800-38A), byte by byte: each output byte is the input XOR the register's
// byte at the position, and the ciphertext byte replaces it; a used-up
// register is enciphered in place. So the keystream is E(vector), then E of
// each previous ciphertext block, however the bytes are divided among calls.
#include "Services/Crypt/Crypt.h"

#include "Core/Basics/Assert.h"
#include "Services/Crypt/CptInt.h"

namespace Crypt {

CCryptOfb::~CCryptOfb()
{
    delete m_crypt;
}

void CCryptOfb::Advance()
{
    CBlockEncipher(m_crypt).Apply(m_shift.Ptr(), &m_block);
    m_position = 0;
}

void CCryptOfb::SetInitVector(uint32_t initVectorBytes, const void* vector)
{
    CORE_ASSERT(initVectorBytes == GetInitVectorBytes());
    m_shift.SetCount(0);
    m_shift.Add(static_cast<const uint8_t*>(vector), initVectorBytes);
    Advance();
}

void CCryptOfb::Encrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source)
{
    CORE_ASSERT(m_shift.Count());
    Process(output, bytes, source, true);
}

void CCryptOfb::Decrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source)
{
    CORE_ASSERT(m_shift.Count());
    Process(output, bytes, source, false);
}

void CCryptOfb::Process(TFArray<uint8_t>* output, uint32_t bytes, const void* source, bool encrypt)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    output->SetCount(bytes);
    uint8_t* out = output->Ptr();
    uint8_t* shift = m_shift.Ptr();
    const uint32_t blockBytes = m_shift.Count();
    const CBlockEncipher encipher(m_crypt);
    uint32_t position = m_position;
    for (uint32_t i = 0; i < bytes;) {
        // Whole blocks at once where the register is fresh, single bytes otherwise.
        const uint32_t run = position == 0 && bytes - i >= blockBytes ? blockBytes : 1;
        for (uint32_t k = 0; k < run; ++k, ++i, ++position) {
            const uint8_t byte = in[i];
            const uint8_t result = static_cast<uint8_t>(byte ^ shift[position]);
            out[i] = result;
            shift[position] = encrypt ? result : byte;
        }
        if (position == blockBytes) {
            encipher.Apply(shift, &m_block);
            position = 0;
        }
    }
    m_position = position;
}

} // namespace Crypt
