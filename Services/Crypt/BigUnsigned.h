// Unsigned integers of any length for the SRP key exchange.
//
// A number is an array of 32-bit words, least significant first, with a
// count of significant words (the top counted word is never zero; zero has
// count 0). Arithmetic uses 64-bit intermediate products; nothing is
// constant-time. Every operation writes its result into the number it is
// called on, and operands may be that number itself. Temporaries live in
// stack words that the number borrows; borrowed words are never freed, and
// a number that outgrows them moves to words of its own.
#pragma once

#include <cstdint>

class BigUnsigned {
public:
    // Zero, with no words.
    BigUnsigned();
    // The value of word (0 gives zero).
    explicit BigUnsigned(uint32_t word);
    // A copy of other.
    BigUnsigned(const BigUnsigned& other);
    // Zero over the caller's words (capacity words, borrowed: never freed).
    BigUnsigned(uint32_t* words, uint32_t capacity);
    // Frees the words unless borrowed.
    ~BigUnsigned();
    BigUnsigned& operator=(const BigUnsigned&) = delete;

    // Takes source's value (nothing happens when source is this number).
    void Copy(const BigUnsigned& source);
    // The value of word.
    void SetWord(uint32_t word);
    // Zero.
    void SetZero();
    // Writes zero into every counted word; the count stays.
    void ClearWords();
    // The little-endian integer of byteCount bytes (a last partial word is
    // zero-extended); the count is normalised.
    void FromBytes(uint32_t byteCount, const void* bytes);
    // The words as little-endian bytes; *byteCount gets 4 x count.
    const uint8_t* ToBytes(uint32_t* byteCount) const;
    // The value whose bits first .. first + count - 1 are one (count 0: zero).
    void SetBitRange(uint32_t first, uint32_t count);
    // Resizes the word array to capacity words (keeping the counted words
    // that fit) and sets the count (at most capacity); new words are zero.
    void Reserve(uint32_t capacity, uint32_t count);
    // Sets the count, growing the capacity by the growth step as needed;
    // words above the old count are zero.
    void EnsureCount(uint32_t count);

    // -1, 0 or 1 as a is smaller than, equal to or larger than b.
    static int Compare(const BigUnsigned& a, const BigUnsigned& b);
    // -1, 0 or 1 comparing a with a 32-bit value.
    static int CompareWord(const BigUnsigned& a, uint32_t word);

    // a + b.
    void Add(const BigUnsigned& a, const BigUnsigned& b);
    // a - b; asserts a >= b.
    void Subtract(const BigUnsigned& a, const BigUnsigned& b);
    // a x word.
    void MultiplyWord(const BigUnsigned& a, uint32_t word);
    // a x b.
    void Multiply(const BigUnsigned& a, const BigUnsigned& b);
    // a x a, each cross product computed once.
    void Square(const BigUnsigned& a);
    // a shifted left by bits (0 to 31; 0 copies).
    void ShiftLeft(const BigUnsigned& a, uint32_t bits);
    // a shifted right by bits (0 to 31; 0 copies).
    void ShiftRight(const BigUnsigned& a, uint32_t bits);

    // Schoolbook division: quotient and remainder (either may be null) of
    // dividend / divisor; asserts a divisor that is not zero. The outputs
    // may be the operands. Fastest with a divisor whose top bit is set.
    static void DivMod(BigUnsigned* quotient, const BigUnsigned& dividend, const BigUnsigned& divisor,
                       BigUnsigned* remainder);
    // DivMod with dividend and divisor first shifted so that the divisor's
    // top bit is set; the same results, quickly for any divisor.
    static void DivModNormalised(BigUnsigned* quotient, const BigUnsigned& dividend, const BigUnsigned& divisor,
                                 BigUnsigned* remainder);
    // a mod m.
    void Mod(const BigUnsigned& a, const BigUnsigned& m);
    // (a x b) mod m.
    void ModMultiply(const BigUnsigned& a, const BigUnsigned& b, const BigUnsigned& m);
    // base to the exponent, mod m (m not zero).
    void ModExp(const BigUnsigned& base, const BigUnsigned& exponent, const BigUnsigned& m);
    // The 32-bit base to the exponent, mod m (m not zero).
    void ModExpWord(uint32_t base, const BigUnsigned& exponent, const BigUnsigned& m);

    // The count of significant words.
    uint32_t Count() const { return m_count; }
    // The words, least significant first.
    const uint32_t* Words() const { return m_words; }
    // The capacity in words.
    uint32_t Capacity() const { return m_capacity; }
    // Whether the words belong to someone else.
    bool IsBorrowed() const { return m_borrowed; }

private:
    void Grow(uint32_t capacity);
    void Normalise();

    uint32_t* m_words = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_growStep = 64;
    bool m_borrowed = false;
};
