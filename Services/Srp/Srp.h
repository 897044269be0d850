// The library's own SRP client: SRP over the 1024-bit group of RFC 5054
// (g = 2) with SHA-256 and little-endian numbers.
//
// Numbers travel as their little-endian 32-bit words ("LE bytes": four bytes
// per significant word, zero has none). A digest read as a number takes its
// eight 32-bit words, each little-endian, the first word most significant.
// The client proves knowledge of the password without sending it, and the
// exchange yields a 64-byte session key; it serves the login's key data
// exchange, the making of a salt and verifier, and the private TLS suites.
//
// A client is used for one exchange and belongs to one owner at a time. Every
// secret exponent comes from the random source given at creation; when the
// source fails the exchange is refused rather than run on a guessable secret.
// Server data is validated: refused data answers false, never an assertion.
#pragma once

#include "Core/Collections/Array.h"

#include <cstddef>
#include <cstdint>

// Mixes bytes random bytes into buffer (XOR); false when the source failed
// (the buffer is then unchanged). CoreRandomFill is one.
using SrpRandomSource = bool (*)(size_t bytes, void* buffer);

// Bytes of the password hash H(I:P), of the identity hash and of a proof.
constexpr uint32_t SRP_HASH_BYTES = 32;
// Bytes of the session key.
constexpr uint32_t SRP_SESSION_KEY_BYTES = 64;
// Bytes of the salt MakeVerifier draws.
constexpr uint32_t SRP_SALT_BYTES = 8;

class ISrpClient {
public:
    // Wipes the password hash and every secret of the exchange.
    virtual ~ISrpClient() = default;
    // Hashes identity ":" password (UTF-8 texts, bytes as given) and starts an exchange.
    virtual void SetCredentials(const char* identity, const char* password) = 0;
    // Starts an exchange with a ready password hash; bytes must be 32 (else an assertion).
    virtual void SetIdentityHash(const char* identity, const void* hash, uint32_t bytes) = 0;
    // The 32 bytes of the password hash; *bytes gets 32.
    virtual const uint8_t* GetPasswordHash(uint32_t* bytes) const = 0;
    // Draws an 8-byte salt and makes its verifier (asserts an exchange was
    // started); false, with both arrays emptied, when the random source fails.
    virtual bool MakeVerifier(TFArray<uint8_t>* salt, TFArray<uint8_t>* verifier) = 0;
    // Takes the server's key data: its salt and B (answered by A and the
    // proof M1 in *message), then its proof M2 (*message emptied, *done set).
    // False, with *done set, when the data is refused or the proof is wrong.
    virtual bool ProcessKeyData(bool* done, TFArray<uint8_t>* message, uint32_t bytes, const void* data) = 0;
    // The 64-byte session key of a completed exchange; *bytes gets 64.
    virtual const uint8_t* GetSessionKey(uint32_t* bytes) const = 0;
    // The verifier (LE bytes of g^x mod N) for a given salt; asserts an exchange was started.
    virtual void MakeVerifierForSalt(TFArray<uint8_t>* verifier, const void* salt, uint32_t saltBytes) = 0;
    // Takes a TLS ServerKeyExchange body (salt and B as in the key data) and
    // gives the ClientKeyExchange body and the premaster secret; ends the exchange.
    virtual bool ProcessServerKeyExchange(TFArray<uint8_t>* clientKeyExchange, TFArray<uint8_t>* premasterSecret,
                                          uint32_t bytes, const void* data) = 0;

    // Clients live on the library's heap.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);
};

// A new client that has not started an exchange; the caller deletes it.
ISrpClient* SrpClientCreate(SrpRandomSource random);

// The number of a 32-byte SHA-256 digest (eight little-endian words, the first
// most significant) written as LE bytes into output (32 bytes, top zeros kept).
// Tests: makes the scrambling value u of later exchanges zero (a hash
// never gives it on purpose), to show that such an exchange ends.
void SrpClientZeroScrambleForTests(bool zero);
void SrpDigestNumber(uint8_t output[32], const uint8_t digest[32]);
// The 64-byte session key of the LE bytes of S: leading zero bytes dropped
// while more than 4 remain, then the SHA-256 digests of the odd and even
// bytes counted from the end, interleaved.
void SrpInterleave(uint8_t output[SRP_SESSION_KEY_BYTES], uint32_t bytes, const void* data);
