// The TLS 1.2 pseudo-random function: P_SHA256 (secret, label | seed) of
// RFC 5246 section 5, whatever the cipher suite.
//
// SetSecret starts a new stream; AddLabel and AddSeed append to the seed
// until the first Generate, and successive Generate calls continue one
// output stream, so the output does not depend on how it is divided.
#pragma once

#include "Core/Collections/Array.h"

#include <cstdint>

namespace Crypt {
class CCryptHmac;
}

class TlsPrf {
public:
    TlsPrf();
    ~TlsPrf();
    TlsPrf(const TlsPrf&) = delete;
    TlsPrf& operator=(const TlsPrf&) = delete;

    // Stores the secret and starts a new stream with an empty seed.
    void SetSecret(const void* secret, uint32_t bytes);
    // Appends the text's bytes (no terminator) to the seed; asserts a secret and no output yet.
    void AddLabel(const char* label);
    // Appends bytes to the seed; asserts a secret and no output yet.
    void AddSeed(const void* seed, uint32_t bytes);
    // Writes the next count bytes of the stream to out; asserts a secret.
    void Generate(void* out, uint32_t count);

private:
    // A = HMAC (secret, A); block = HMAC (secret, A | seed).
    void NextBlock();

    Crypt::CCryptHmac* m_hmac;        // over SHA-256, owned
    bool m_initialized = false;
    bool m_complete = false;          // output has begun: the seed is fixed
    TFArray<uint8_t> m_block;         // the current output block
    uint32_t m_position = 0;          // the next byte of it
    TFArray<uint8_t> m_a;
    TFArray<uint8_t> m_secret;
    TFArray<uint8_t> m_seed;
};
