// SRP-6a as TLS uses it (RFC 5054): SHA-1, big-endian numbers, the 1024-bit
// group of RFC 5054 with g = 2.
//
// The client keeps the inner password hash SHA-1 (identity | ":" | password)
// (the identity's ASCII letters lower-cased) or, for the earlier login
// method, a 20-byte hash of the password and identity in its place. It turns
// a server's ServerKeyExchange into the ClientKeyExchange body and the
// premaster secret, and makes verifiers. Server values are validated: a
// group other than the 1024-bit one, B = 0 or B >= N are refused. Secret
// exponents come from the random source given at creation; when it fails
// the exchange is refused.
#pragma once

#include "Core/Collections/Array.h"
#include "Services/Crypt/Crypt.h"

#include <cstddef>
#include <cstdint>

class BigUnsigned;

// Mixes bytes random bytes into buffer (XOR); false when the source failed
// (the buffer is then unchanged). CoreRandomFill is one.
using Srp2RandomSource = bool (*)(size_t bytes, void* buffer);

// Bytes of the padded numbers (the length of N).
constexpr uint32_t SRP2_PAD_BYTES = 128;
// Bytes of the salt MakeVerifier draws.
constexpr uint32_t SRP2_SALT_BYTES = 8;
// Bytes of the earlier login method's password hash.
constexpr uint32_t SRP2_KV1_HASH_BYTES = 20;

class ISrp2Client {
public:
    // Stores SHA-1 (identity, ASCII A-Z lower-cased | ":" | password); bytes
    // is the password's byte count, or -1 for a NUL-terminated password.
    virtual void SetCredentials(const char* identity, const void* password, int32_t bytes) = 0;
    // Stores the given bytes as the inner password hash.
    virtual void SetPasswordHash(const void* hash, uint32_t bytes) = 0;
    // The inner password hash with its count (0 before any credentials).
    virtual const uint8_t* GetPasswordHash(uint32_t* bytes) const = 0;
    // Draws an 8-byte salt and makes its verifier (asserts credentials);
    // false, with both arrays emptied, when the random source fails.
    virtual bool MakeVerifier(TFArray<uint8_t>* salt, TFArray<uint8_t>* verifier) = 0;
    // Takes a ServerKeyExchange body (N, g, s, B) and gives the
    // ClientKeyExchange body (srp_A) and the premaster secret (BE bytes of S).
    // False, with nothing produced, when the values are refused.
    virtual bool ProcessServerKeyExchange(TFArray<uint8_t>* clientKeyExchange, TFArray<uint8_t>* premasterSecret,
                                          uint32_t bytes, const void* data) = 0;
    // The verifier (BE bytes of g^x mod N) for a salt read big-endian; asserts credentials.
    virtual void MakeVerifierForSalt(TFArray<uint8_t>* verifier, const void* salt, uint32_t saltBytes) = 0;
    // Wipes the password hash.
    virtual ~ISrp2Client() = default;

    // Clients live on the library's heap.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);
};

// A SHA-1 digest (owned) that also takes numbers as big-endian bytes.
class CSrp2Digest final : public ICryptDigest {
public:
    CSrp2Digest();
    ~CSrp2Digest() override;
    CSrp2Digest(const CSrp2Digest&) = delete;
    CSrp2Digest& operator=(const CSrp2Digest&) = delete;

    // The digest operations, forwarded to the SHA-1 digest.
    void Reset() override { m_digest->Reset(); }
    void Update(const void* buffer, uint32_t bytes) override { m_digest->Update(buffer, bytes); }
    const uint8_t* Final() override { return m_digest->Final(); }
    uint32_t GetDigestBytes() const override { return m_digest->GetDigestBytes(); }
    uint32_t GetBlockBytes() const override { return m_digest->GetBlockBytes(); }

    // Adds the BE bytes of number, first padded with zero bytes to pad bytes
    // when pad is not 0 (asserts they fit).
    void UpdatePadded(const BigUnsigned& number, uint32_t pad);
    // Completes the digest and reads it big-endian into *number.
    void FinalNumber(BigUnsigned* number);

private:
    ICryptDigest* m_digest;   // SHA-1, owned
};

// A new client without credentials; the caller deletes it.
ISrp2Client* Srp2ClientCreate(Srp2RandomSource random);

// The earlier login method's password hash: SHA-1 over the UTF-16 code units
// (each two little-endian bytes) of the password followed by the identity
// with A-Z lower-cased; given to the client's SetCredentials as its password.
// Tests: makes the scrambling value u of later exchanges zero (a hash
// never gives it on purpose), to show that such an exchange ends.
void Srp2ClientZeroScrambleForTests(bool zero);
void SrpKv1PasswordHash(ISrp2Client* client, const char* identity, const char* password);

// The BE bytes of number (no leading zeros; zero gives none) into *out.
void Srp2NumberToBytes(TFArray<uint8_t>* out, const BigUnsigned& number);
// The number whose BE bytes are given (leading zeros allowed).
void Srp2NumberFromBytes(BigUnsigned* number, uint32_t bytes, const void* data);
