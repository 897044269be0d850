// The library's own ciphers, digests and MAC.
//
// ICrypt is a cipher: AES (FIPS-197) as a key object that enciphers whole
// 16-byte blocks independently, and two mode objects that wrap a key object
// and own it: CBC and cipher feedback with a full-block feedback register
// (CFB-128 of NIST SP 800-38A, byte by byte). ICryptDigest is a digest:
// SHA-1 and SHA-256 (FIPS 180), and HMAC (RFC 2104) over either.
//
// Every cipher operation writes its output into a growable byte array that
// it first sizes to the byte count. Misuse (a wrong key length, a missing
// initialisation vector, partial blocks, updates after completion, an HMAC
// without key) is a fatal assertion; no operation fails on data. Objects are
// allocated from the library's heap and destroyed with delete.
#pragma once

#include "Core/Collections/Array.h"
#include "Services/CryptAccel/CptAccel.h"

#include <cstddef>
#include <cstdint>

namespace Crypt {
class CCryptCbc;
class CCryptOfb;
class CCryptHmac;
} // namespace Crypt

// A cipher. Not thread-safe: one user at a time.
class ICrypt {
public:
    // Deciphers bytes (a multiple of GetBlockBytes) from source into *output, sized to bytes.
    virtual void Decrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source) = 0;
    // Enciphers bytes (a multiple of GetBlockBytes) from source into *output, sized to bytes.
    virtual void Encrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source) = 0;
    // The unit every byte count must be a multiple of.
    virtual uint32_t GetBlockBytes() const = 0;
    // The size of the initialisation vector; 0 for none.
    virtual uint32_t GetInitVectorBytes() const = 0;
    // Sets the key (keyBytes bytes).
    virtual void SetKey(uint32_t keyBytes, const void* key) = 0;
    // Sets the initialisation vector; bytes must equal GetInitVectorBytes.
    virtual void SetInitVector(uint32_t bytes, const void* vector) = 0;
    virtual ~ICrypt() = default;

    // Wraps this key object in a new CBC mode object, which owns it.
    Crypt::CCryptCbc* CreateCbc();
    // Wraps this key object in a new cipher-feedback mode object, which owns it.
    Crypt::CCryptOfb* CreateOfb();

    // Objects live on the library's heap.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);
};

// A digest. Not thread-safe: one user at a time.
class ICryptDigest {
public:
    // Starts a new digest.
    virtual void Reset() = 0;
    // Adds bytes of buffer (buffer may be null only with 0 bytes).
    virtual void Update(const void* buffer, uint32_t bytes) = 0;
    // Completes the digest; points at GetDigestBytes bytes owned by the object.
    virtual const uint8_t* Final() = 0;
    // The size of the digest.
    virtual uint32_t GetDigestBytes() const = 0;
    // The size of the compression block (64 for SHA-1 and SHA-256).
    virtual uint32_t GetBlockBytes() const = 0;
    virtual ~ICryptDigest() = default;

    // A new HMAC over this digest, which it owns; start it with SetKey.
    Crypt::CCryptHmac* CreateHmac();

    // Objects live on the library's heap.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);
};

// A keyed digest (a MAC).
class ICryptSignedDigest : public ICryptDigest {
public:
    // Sets the key and starts a new MAC.
    virtual void SetKey(const void* key, uint32_t keyBytes) = 0;
};

namespace Crypt {

// AES with a 128-, 192- or 256-bit key; electronic code book over whole blocks.
class CKeyAes final : public ICrypt {
public:
    static constexpr uint32_t BLOCK_SIZE = 16;

    CKeyAes() = default;
    ~CKeyAes() override = default;
    void Decrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source) override;
    void Encrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source) override;
    uint32_t GetBlockBytes() const override { return BLOCK_SIZE; }
    uint32_t GetInitVectorBytes() const override { return 0; }
    // keyBytes must be 16, 24 or 32.
    void SetKey(uint32_t keyBytes, const void* key) override;
    // Always an assertion: the key object has no vector.
    void SetInitVector(uint32_t bytes, const void* vector) override;

    // One block in place (16 bytes at block); a key must be set.
    void EncryptBlock(uint8_t* block) const;
    void DecryptBlock(uint8_t* block) const;
    // Cipher block chaining over count blocks from in to out; chain holds the
    // vector and is left holding the last ciphertext block.
    void EncryptCbc(uint8_t chain[BLOCK_SIZE], const uint8_t* in, uint8_t* out, uint32_t count) const;

private:
    TFArray<uint32_t> m_encryptKey;   // the round keys, 4 words per round plus one
    TFArray<uint32_t> m_decryptKey;   // the equivalent inverse cipher's round keys
    uint32_t m_encryptRounds = 0;
    uint32_t m_decryptRounds = 0;
    CryptAesNiKeys m_niKeys = {};     // the same round keys as the AES instructions take them
};

// Cipher block chaining over an owned key object.
class CCryptCbc final : public ICrypt {
public:
    explicit CCryptCbc(ICrypt* crypt) : m_crypt(crypt) {}
    ~CCryptCbc() override;
    // Both assert a vector and whole blocks; the last ciphertext block becomes the next vector.
    void Decrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source) override;
    void Encrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source) override;
    uint32_t GetBlockBytes() const override { return m_crypt->GetBlockBytes(); }
    uint32_t GetInitVectorBytes() const override { return m_crypt->GetBlockBytes(); }
    void SetKey(uint32_t keyBytes, const void* key) override { m_crypt->SetKey(keyBytes, key); }
    void SetInitVector(uint32_t bytes, const void* vector) override;

private:
    ICrypt* m_crypt;                 // owned
    TFArray<uint8_t> m_initVector;   // the chaining value
};

// Cipher feedback with a full-block feedback register, any byte count: the
// first keystream block is E(vector), each further one E(the previous
// ciphertext block), however the bytes are divided among calls.
class CCryptOfb final : public ICrypt {
public:
    explicit CCryptOfb(ICrypt* crypt) : m_crypt(crypt) {}
    ~CCryptOfb() override;
    // Both assert that a vector was set.
    void Decrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source) override;
    void Encrypt(TFArray<uint8_t>* output, uint32_t bytes, const void* source) override;
    uint32_t GetBlockBytes() const override { return 1; }
    uint32_t GetInitVectorBytes() const override { return m_crypt->GetBlockBytes(); }
    void SetKey(uint32_t keyBytes, const void* key) override { m_crypt->SetKey(keyBytes, key); }
    // Enciphers the vector into the feedback register; set it after the key.
    void SetInitVector(uint32_t bytes, const void* vector) override;

private:
    // Enciphers the feedback register in place with the key.
    void Advance();
    // Either direction: the register takes the ciphertext byte.
    void Process(TFArray<uint8_t>* output, uint32_t bytes, const void* source, bool encrypt);

    ICrypt* m_crypt;            // owned
    TFArray<uint8_t> m_shift;   // the feedback register, one block
    TFArray<uint8_t> m_block;   // scratch output of the key object
    uint32_t m_position = 0;    // the next byte of m_shift to use
};

// SHA-256 (FIPS 180). Final leaves the object open: later updates are
// accepted (their result is of no use until Reset).
class CCryptDigestSha256 final : public ICryptDigest {
public:
    CCryptDigestSha256() { Reset(); }
    ~CCryptDigestSha256() override = default;
    void Reset() override;
    void Update(const void* buffer, uint32_t bytes) override;
    const uint8_t* Final() override;
    uint32_t GetDigestBytes() const override { return 32; }
    uint32_t GetBlockBytes() const override { return 64; }
    bool IsComplete() const { return m_complete; }   // never set by Final

private:
    // The portable compression function, one block.
    void Compress(const uint8_t* block);
    // count blocks, on the processor's instructions where present.
    void Blocks(const uint8_t* data, uint32_t count);

    uint64_t m_bits = 0;
    uint32_t m_buffered = 0;
    uint32_t m_state[8] = {};
    uint8_t m_buffer[64] = {};
    uint8_t m_result[32] = {};
    bool m_complete = false;
};

// SHA-1 (FIPS 180). After Final no update is allowed; Final again returns the same bytes.
class CCryptDigestSha1 final : public ICryptDigest {
public:
    CCryptDigestSha1() { Reset(); }
    ~CCryptDigestSha1() override = default;
    void Reset() override;
    void Update(const void* buffer, uint32_t bytes) override;
    const uint8_t* Final() override;
    uint32_t GetDigestBytes() const override { return 20; }
    uint32_t GetBlockBytes() const override { return 64; }
    bool IsComplete() const { return m_complete; }

private:
    // The portable compression function, one block.
    void Compress(const uint8_t* block);
    // count blocks, on the processor's instructions where present.
    void Blocks(const uint8_t* data, uint32_t count);

    uint64_t m_bits = 0;
    uint8_t m_buffer[64] = {};
    uint32_t m_state[5] = {};   // turned into the big-endian digest in place by Final
    bool m_complete = false;
};

// HMAC over an owned digest. Start every MAC with SetKey; Reset is an assertion.
class CCryptHmac final : public ICryptSignedDigest {
public:
    explicit CCryptHmac(ICryptDigest* digest) : m_digest(digest) {}
    ~CCryptHmac() override;
    // Always an assertion: a new MAC starts with SetKey.
    void Reset() override;
    // Asserts a key and that Final was not called.
    void Update(const void* buffer, uint32_t bytes) override;
    // Asserts a key; the first call computes the MAC, later calls return it.
    const uint8_t* Final() override;
    uint32_t GetDigestBytes() const override { return m_digest->GetDigestBytes(); }
    uint32_t GetBlockBytes() const override { return m_digest->GetBlockBytes(); }
    // A key longer than the block is replaced by its digest.
    void SetKey(const void* key, uint32_t keyBytes) override;

private:
    TFArray<uint8_t> m_outerKey;   // key XOR 0x5c, one block
    TFArray<uint8_t> m_innerKey;   // key XOR 0x36, one block; the result after Final
    bool m_initialized = false;
    bool m_complete = false;
    ICryptDigest* m_digest;        // owned
};

} // namespace Crypt

// A new AES key object with the given key (16, 24 or 32 bytes).
ICrypt* CryptKeyCreateAes(uint32_t keyBytes, const void* key);
// A new SHA-1 digest, started.
ICryptDigest* CryptDigestCreateSha1();
// A new SHA-256 digest, started.
ICryptDigest* CryptDigestCreateSha256();
// SHA-256 over count pieces in order (bytes[i] bytes at pieces[i]) into output.
void CryptSha256Pieces(uint8_t output[32], uint32_t count, const uint32_t* bytes, const void* const* pieces);
// SHA-1 of one buffer into output.
void CryptSha1Buffer(uint8_t output[20], uint32_t bytes, const void* buffer);
// 1 when the two ranges of count bytes are equal, else 0; the time depends only on count.
int CryptEqualConstTime(const void* a, const void* b, uint32_t count);
