// Crypt: one hash (SHA-1) and one cipher (RC4), each chosen by an algorithm
// number. The hash output holds the five SHA-1 chaining words H0..H4, each
// least significant byte first (the standard digest with every 4-byte group
// reversed); the login digests and the random pool rely on this order.
//
// Keys are objects behind handles of type "HCryptKey" (access key 'cryp'),
// closed with HandleClose. Key material and hash states are wiped from
// memory when they are no longer needed, and nothing here is ever logged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/rtl/Handle.h"

struct Array;

// Algorithm numbers; any other number is an assertion.
enum : uint32_t {
    CPT_ALG_HASH = 0,   // SHA-1
    CPT_ALG_KEY = 1,    // RC4
};

// Bytes of a hash output.
constexpr uint32_t CPT_HASH_BYTES = 20;
// Bytes of the key material made by CptKeyDerive.
constexpr uint32_t CPT_KEY_MATERIAL_BYTES = 20;
// Access key of "HCryptKey" handles.
constexpr uint32_t CPT_KEY_ACCESS = HandleKey("cryp");

// A key handle.
typedef HHandle HCryptKey;

// Hashes length bytes into out (20 bytes). The algorithm must be
// CPT_ALG_HASH and bytes may be null only when length is 0 (both asserted).
void CptHash(uint32_t algorithm, uint8_t out[CPT_HASH_BYTES], uint32_t length, const void* bytes);
// Hashes the concatenation of count buffers (pointers[k], lengths[k]).
void CptHashList(uint32_t algorithm, uint8_t out[CPT_HASH_BYTES], uint32_t count, const void* const* pointers,
                 const uint32_t* lengths);

// A new RC4 key (algorithm CPT_ALG_KEY) from length >= 1 key bytes; close it
// with HandleClose. Any thread; one key is used by one thread at a time.
HCryptKey CptKeyCreate(uint32_t algorithm, uint32_t length, const void* keyBytes);
// Sets out's count (a byte Array) to length and writes input XOR the key's
// keystream; the key state moves on. input may be out's own storage.
void CptKeyCrypt(HCryptKey key, Array* out, uint32_t length, const void* input);
// Makes the 20 bytes of key material for CptKeyCreate from length >= 1 bytes:
// repeated or folded to 20 bytes, then mixed (constants in ProtoParams.h).
void CptKeyDerive(uint32_t algorithm, uint32_t length, const void* bytes, Array* out);

// Zeroes n bytes in a way the compiler may not leave out (for secrets).
void CptWipe(void* bytes, size_t n);
