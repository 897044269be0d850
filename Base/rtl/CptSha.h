// CptSha: the SHA-1 core of the crypt module (FIPS 180-1), fed in pieces of
// any size. The digest is written as the five chaining words H0..H4, each
// least significant byte first: the standard digest with every 4-byte group
// reversed. CptHash (CptApi.h) is the entry point other modules use.
#pragma once

#include <cstddef>
#include <cstdint>

// Hashing state: message length in bits, the pending partial block and the
// chaining values (which become the output).
struct CptShaContext {
    uint32_t bitsLow;
    uint32_t bitsHigh;
    uint8_t block[64];
    uint32_t hash[5];
};

// Starts a hash with the standard initial values.
void CptShaInit(CptShaContext* ctx);
// Adds length bytes; bytes may be null only when length is 0 (asserts).
void CptShaUpdate(CptShaContext* ctx, const void* bytes, size_t length);
// Pads, writes the 20-byte digest in the word order above and wipes the state.
void CptShaFinal(CptShaContext* ctx, uint8_t out[20]);
