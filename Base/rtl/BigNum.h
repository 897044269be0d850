// BigNum: unsigned multi-precision integers for the key agreement of the
// message connections (512-bit numbers): import and export as bytes,
// comparison, shifts, multiplication and squaring, division with remainder,
// modular exponentiation, and the seeded expansion that turns random seed
// words into an exponent.
//
// A number is an Array of 32-bit words, least significant word first. It is
// normalized when its top word is not 0; zero is the empty array. Every
// result is normalized. Numbers may hold key material: their words are wiped
// before their storage is freed or moved. Misuse is an assertion.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

struct BigNum {
    Array words;     // uint32_t words, least significant first
    bool borrowed;   // storage lent by this module (stack); never freed
};

// Empty number (zero).
void BigNumInit(BigNum* n);
// The number value (0 gives the empty number).
void BigNumInitU32(BigNum* n, uint32_t value);
// The number of length bytes, least significant byte first (BigNumFromBytes).
void BigNumInitBytes(BigNum* n, uint32_t length, const void* bytes);
// Wipes the words and frees the storage (unless borrowed); n becomes zero.
void BigNumDestroy(BigNum* n);

// Sets n from length bytes, least significant byte first; a last partial
// word takes the remaining bytes as its low bytes. bytes may be null only
// when length is 0 (asserts).
void BigNumFromBytes(BigNum* n, uint32_t length, const void* bytes);
// The word storage as bytes, least significant byte first, and its length
// (4 x words, without high zero words; 0 and possibly null for zero). Valid
// until n changes.
const uint8_t* BigNumGetBytes(const BigNum* n, uint32_t* length);
// Number of words (0 for zero).
uint32_t BigNumWordCount(const BigNum* n);
// Word index (< BigNumWordCount).
uint32_t BigNumWord(const BigNum* n, uint32_t index);

// 1, 0 or -1 as a > b, a == b, a < b; both normalized (asserts).
int BigNumCompare(const BigNum* a, const BigNum* b);
// to = from (to may be from).
void BigNumCopy(BigNum* to, const BigNum* from);
// n = value.
void BigNumSetU32(BigNum* n, uint32_t value);
// n = the number whose bits first .. first + count - 1 are 1, all others 0.
void BigNumSetBits(BigNum* n, uint32_t first, uint32_t count);

// to = from << bits, bits 0-31 (asserts). to may be from.
void BigNumShiftLeft(BigNum* to, const BigNum* from, uint32_t bits);
// to = from >> bits, bits 0-31 (asserts). to may be from.
void BigNumShiftRight(BigNum* to, const BigNum* from, uint32_t bits);

// to = a x b (to may be either operand).
void BigNumMul(BigNum* to, const BigNum* a, const BigNum* b);
// to = a x a (to may be a).
void BigNumSquare(BigNum* to, const BigNum* a);

// quotient = a / divisor and remainder = a mod divisor, either of them
// optional (null). The divisor is nonzero and normalized, a is normalized,
// and quotient and remainder are different numbers (all asserted); either
// may be an operand.
void BigNumDivMod(BigNum* quotient, const BigNum* a, const BigNum* divisor, BigNum* remainder);
// to = a mod modulus.
void BigNumMod(BigNum* to, const BigNum* a, const BigNum* modulus);

// to = base ^ exponent mod modulus (modulus nonzero; to may be an operand).
// Left to right with 2-bit windows on the modulus shifted to a set top bit.
void BigNumModExp(BigNum* to, const BigNum* base, const BigNum* exponent, const BigNum* modulus);

// Expands the seed words into a number of bits bits (the key-agreement
// exponent from 20 random bytes): one output word per 32 bits from two
// generator steps of a seed word, the first pass over the seed mixed with
// PROTO_EXPAND_SEED_XOR (ProtoParams.h). The seed is changed: each word used
// is replaced by its last generator state, the words are rotated so that the
// next unused word comes first, and the seed is normalized. An empty seed
// counts as one zero word. to must not be seed (asserts).
void BigNumExpand(BigNum* to, uint32_t bits, BigNum* seed);

// A number that destroys itself (for C++ callers and tests).
struct CBigNum : BigNum {
    CBigNum() { BigNumInit(this); }
    explicit CBigNum(uint32_t value) { BigNumInitU32(this, value); }
    CBigNum(uint32_t length, const void* bytes) { BigNumInitBytes(this, length, bytes); }
    CBigNum(const CBigNum&) = delete;
    CBigNum& operator=(const CBigNum&) = delete;
    ~CBigNum() { BigNumDestroy(this); }
};
