// The processor's SHA and AES instructions for the digests and the cipher.
//
// Whether they are used is decided once from cpuid (the SHA extensions with
// SSSE3 and SSE4.1 for the digests, AES-NI with SSSE3 for the cipher) and
// can be turned off for the whole process, so that the tests run the
// portable code and the instructions on the same vectors. Both give the same
// bytes; the portable code stays the reference and the fallback.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Crypt {

// Whether the digests use the SHA instructions (present and not turned off). Thread-safe.
bool CryptUseShaInstructions();
// Whether the cipher uses the AES instructions (present and not turned off). Thread-safe.
bool CryptUseAesInstructions();
// Turns the processor's instructions off (portable code only) or back on
// where present. For tests; takes effect at the next block.
void CryptForcePortable(bool portable);

// The SHA-256 round constants (16-byte aligned).
extern const uint32_t CryptSha256Rounds[64];

// count 64-byte blocks into the SHA-1 chaining words (the SHA instructions must be present).
void CryptSha1BlocksNi(uint32_t state[5], const uint8_t* data, size_t count);
// count 64-byte blocks into the SHA-256 chaining words (the SHA instructions must be present).
void CryptSha256BlocksNi(uint32_t state[8], const uint8_t* data, size_t count);

// The AES round keys as the instructions take them: rounds + 1 keys of 16
// bytes, the enciphering ones and the equivalent inverse cipher's.
struct CryptAesNiKeys {
    uint8_t encrypt[15 * 16];
    uint8_t decrypt[15 * 16];
    uint32_t rounds;
};

// Fills keys from the portable code's round-key words (4 per round key, the
// first byte in the most significant bits).
void CryptAesNiSetKeys(CryptAesNiKeys* keys, const uint32_t* encryptWords, const uint32_t* decryptWords,
                       uint32_t rounds);
// Enciphers / deciphers count independent blocks from in to out (which may be the same).
void CryptAesNiEncrypt(const CryptAesNiKeys* keys, const uint8_t* in, uint8_t* out, size_t count);
void CryptAesNiDecrypt(const CryptAesNiKeys* keys, const uint8_t* in, uint8_t* out, size_t count);
// Cipher block chaining over count blocks: chain holds the vector and is left
// holding the last ciphertext block.
void CryptAesNiEncryptCbc(const CryptAesNiKeys* keys, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                          size_t count);

} // namespace Crypt
