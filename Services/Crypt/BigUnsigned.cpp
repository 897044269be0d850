// Unsigned integers of any length (see BigUnsigned.h).
#include "Services/Crypt/BigUnsigned.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include <cstring>

namespace {

// Words held on the stack for the temporaries of one operation: enough for
// the products of 2048-bit numbers; larger values move to the heap.
constexpr uint32_t kTempWords = 160;

struct BigTemp {
    BigTemp() : value(words, kTempWords) {}
    uint32_t words[kTempWords];
    BigUnsigned value;
};

uint32_t TopBit(uint32_t word)
{
    return 31u - static_cast<uint32_t>(__builtin_clz(word));
}

// -1, 0 or 1 comparing a (an words) with b (bn words), both without
// leading zero words.
int CompareWords(const uint32_t* a, uint32_t an, const uint32_t* b, uint32_t bn)
{
    if (an != bn)
        return an < bn ? -1 : 1;
    for (uint32_t i = an; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// window (n + 1 words) >= divisor (n words)?
bool WindowNotSmaller(const uint32_t* window, const uint32_t* divisor, uint32_t n)
{
    if (window[n] != 0)
        return true;
    for (uint32_t i = n; i-- > 0;) {
        if (window[i] != divisor[i])
            return window[i] > divisor[i];
    }
    return true;
}

// window (n + 1 words) -= factor x divisor (n words); the caller ensures
// the product is not larger than the window.
void SubtractMultiple(uint32_t* window, const uint32_t* divisor, uint32_t n, uint32_t factor)
{
    uint64_t carry = 0;
    int64_t borrow = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t product = static_cast<uint64_t>(divisor[i]) * factor + carry;
        carry = product >> 32;
        const int64_t diff = static_cast<int64_t>(window[i]) - static_cast<int64_t>(product & 0xFFFFFFFFu) + borrow;
        window[i] = static_cast<uint32_t>(diff);
        borrow = diff >> 32;
    }
    const int64_t diff = static_cast<int64_t>(window[n]) - static_cast<int64_t>(carry) + borrow;
    window[n] = static_cast<uint32_t>(diff);
}

// Montgomery arithmetic for an odd modulus, on 64-bit limbs: a residue x is
// held as x R mod m with R = 2^(64 n), n the modulus's limb count, so a
// product is reduced by n multiply-adds of the modulus (no division). Every
// residue in these routines is below m; outputs may be operands.
constexpr uint32_t kMontMaxLimbs = 80;   // moduli up to 5120 bits; larger ones take the division path

using Wide = unsigned __int128;

struct MontModulus {
    uint32_t n = 0;
    uint64_t inverse = 0;   // -m^-1 mod 2^64
    uint64_t m[kMontMaxLimbs] = {};
};

// a's words as n limbs (a has at most 2n words).
void LoadLimbs(uint64_t* limbs, uint32_t n, const BigUnsigned& a)
{
    std::memset(limbs, 0, n * sizeof(uint64_t));
    const uint32_t* words = a.Words();
    for (uint32_t i = 0; i < a.Count(); ++i)
        limbs[i / 2] |= static_cast<uint64_t>(words[i]) << (32 * (i & 1));
}

// t (n + 1 limbs, below 2m) less m if it is not below m, into r.
void MontFinalSubtract(uint64_t* r, const uint64_t* t, const MontModulus& mod)
{
    const uint32_t n = mod.n;
    bool subtract = t[n] != 0;
    if (!subtract) {
        subtract = true;   // equal counts as not below
        for (uint32_t i = n; i-- > 0;) {
            if (t[i] != mod.m[i]) {
                subtract = t[i] > mod.m[i];
                break;
            }
        }
    }
    if (!subtract) {
        std::memmove(r, t, n * sizeof(uint64_t));
        return;
    }
    uint64_t borrow = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Wide diff = static_cast<Wide>(t[i]) - mod.m[i] - borrow;
        r[i] = static_cast<uint64_t>(diff);
        borrow = static_cast<uint64_t>(diff >> 64) & 1;
    }
}

// r = a b R^-1 mod m, the product and its reduction interleaved one limb of
// b at a time.
void MontMultiply(uint64_t* r, const uint64_t* a, const uint64_t* b, const MontModulus& mod)
{
    const uint32_t n = mod.n;
    uint64_t t[kMontMaxLimbs + 2];
    std::memset(t, 0, (n + 2) * sizeof(uint64_t));
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t bi = b[i];
        uint64_t carry = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const Wide sum = static_cast<Wide>(a[j]) * bi + t[j] + carry;
            t[j] = static_cast<uint64_t>(sum);
            carry = static_cast<uint64_t>(sum >> 64);
        }
        Wide sum = static_cast<Wide>(t[n]) + carry;
        t[n] = static_cast<uint64_t>(sum);
        t[n + 1] = static_cast<uint64_t>(sum >> 64);

        const uint64_t q = t[0] * mod.inverse;
        sum = static_cast<Wide>(q) * mod.m[0] + t[0];
        carry = static_cast<uint64_t>(sum >> 64);
        for (uint32_t j = 1; j < n; ++j) {
            sum = static_cast<Wide>(q) * mod.m[j] + t[j] + carry;
            t[j - 1] = static_cast<uint64_t>(sum);
            carry = static_cast<uint64_t>(sum >> 64);
        }
        sum = static_cast<Wide>(t[n]) + carry;
        t[n - 1] = static_cast<uint64_t>(sum);
        t[n] = t[n + 1] + static_cast<uint64_t>(sum >> 64);
    }
    MontFinalSubtract(r, t, mod);
}

// r = a^2 R^-1 mod m: the square with each cross product once, then n
// reduction steps.
void MontSquare(uint64_t* r, const uint64_t* a, const MontModulus& mod)
{
    const uint32_t n = mod.n;
    uint64_t p[2 * kMontMaxLimbs + 1];
    std::memset(p, 0, (2 * n + 1) * sizeof(uint64_t));
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint64_t carry = 0;
        for (uint32_t j = i + 1; j < n; ++j) {
            const Wide sum = static_cast<Wide>(a[i]) * a[j] + p[i + j] + carry;
            p[i + j] = static_cast<uint64_t>(sum);
            carry = static_cast<uint64_t>(sum >> 64);
        }
        p[i + n] = carry;
    }
    uint64_t top = 0;
    for (uint32_t i = 0; i < 2 * n; ++i) {
        const uint64_t next = p[i] >> 63;
        p[i] = (p[i] << 1) | top;
        top = next;
    }
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Wide square = static_cast<Wide>(a[i]) * a[i];
        Wide sum = static_cast<Wide>(p[2 * i]) + static_cast<uint64_t>(square) + carry;
        p[2 * i] = static_cast<uint64_t>(sum);
        sum = static_cast<Wide>(p[2 * i + 1]) + static_cast<uint64_t>(square >> 64) + static_cast<uint64_t>(sum >> 64);
        p[2 * i + 1] = static_cast<uint64_t>(sum);
        carry = static_cast<uint64_t>(sum >> 64);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t q = p[i] * mod.inverse;
        uint64_t c = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const Wide sum = static_cast<Wide>(q) * mod.m[j] + p[i + j] + c;
            p[i + j] = static_cast<uint64_t>(sum);
            c = static_cast<uint64_t>(sum >> 64);
        }
        for (uint32_t k = i + n; c != 0 && k <= 2 * n; ++k) {
            const Wide sum = static_cast<Wide>(p[k]) + c;
            p[k] = static_cast<uint64_t>(sum);
            c = static_cast<uint64_t>(sum >> 64);
        }
    }
    MontFinalSubtract(r, p + n, mod);
}

// base^exponent mod m by Montgomery multiplication with a fixed window of
// the exponent's bits; false (nothing written) for an even modulus or one
// too long for the limb arrays, which take the division path.
bool ModExpMontgomery(BigUnsigned* out, const BigUnsigned& base, const BigUnsigned& exponent, const BigUnsigned& m)
{
    if (m.Count() == 0 || (m.Words()[0] & 1u) == 0 || m.Count() > 2 * kMontMaxLimbs)
        return false;
    MontModulus mod;
    mod.n = (m.Count() + 1) / 2;
    const uint32_t n = mod.n;
    LoadLimbs(mod.m, n, m);
    // Newton's iteration doubles the correct low bits of m0^-1 from 3.
    uint64_t inverse = mod.m[0];
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - mod.m[0] * inverse;
    mod.inverse = 0 - inverse;

    // R^2 mod m turns a residue into Montgomery form in one multiplication.
    uint64_t rr[kMontMaxLimbs];
    {
        BigUnsigned power;
        power.SetBitRange(128 * n, 1);
        power.Mod(power, m);
        LoadLimbs(rr, n, power);
    }
    BigTemp reduced;
    reduced.value.Mod(base, m);

    uint32_t bits = 0;
    if (exponent.Count() != 0)
        bits = 32 * (exponent.Count() - 1) + TopBit(exponent.Words()[exponent.Count() - 1]) + 1;
    const uint32_t window = bits > 512 ? 5 : bits > 128 ? 4 : bits > 24 ? 3 : 1;

    uint64_t table[1u << 5][kMontMaxLimbs];
    uint64_t one[kMontMaxLimbs];
    LoadLimbs(one, n, BigUnsigned(1u));
    MontMultiply(table[0], one, rr, mod);   // 1 in Montgomery form (0 when m is 1)
    LoadLimbs(table[1], n, reduced.value);
    MontMultiply(table[1], table[1], rr, mod);
    for (uint32_t k = 2; k < (1u << window); ++k)
        MontMultiply(table[k], table[k - 1], table[1], mod);

    // Bit i of the exponent.
    const auto bit = [&exponent](uint32_t i) { return (exponent.Words()[i / 32] >> (i % 32)) & 1u; };
    uint64_t x[kMontMaxLimbs];
    std::memcpy(x, table[0], n * sizeof(uint64_t));
    uint32_t next = bits;   // the bits above next are in x
    if (bits % window != 0) {
        uint32_t value = 0;
        while (next % window != 0)
            value = (value << 1) | bit(--next);
        std::memcpy(x, table[value], n * sizeof(uint64_t));
    }
    while (next > 0) {
        uint32_t value = 0;
        for (uint32_t k = 0; k < window; ++k) {
            MontSquare(x, x, mod);
            value = (value << 1) | bit(--next);
        }
        if (value != 0)
            MontMultiply(x, x, table[value], mod);
    }
    MontMultiply(x, x, one, mod);   // out of Montgomery form
    out->FromBytes(n * sizeof(uint64_t), x);
    return true;
}

} // namespace

BigUnsigned::BigUnsigned() = default;

BigUnsigned::BigUnsigned(uint32_t word)
{
    SetWord(word);
}

BigUnsigned::BigUnsigned(const BigUnsigned& other)
{
    Copy(other);
}

BigUnsigned::BigUnsigned(uint32_t* words, uint32_t capacity) : m_words(words), m_capacity(capacity), m_borrowed(true)
{
}

BigUnsigned::~BigUnsigned()
{
    if (!m_borrowed)
        MemBasicFree(m_words);
}

void BigUnsigned::Grow(uint32_t capacity)
{
    auto* words = static_cast<uint32_t*>(MEM_BASIC_ALLOC(static_cast<size_t>(capacity) * 4u, false));
    const uint32_t keep = m_count < capacity ? m_count : capacity;
    if (keep != 0)
        std::memcpy(words, m_words, keep * 4u);
    if (!m_borrowed)
        MemBasicFree(m_words);
    m_words = words;
    m_capacity = capacity;
    m_borrowed = false;
    if (m_count > capacity)
        m_count = capacity;
}

void BigUnsigned::Normalise()
{
    while (m_count != 0 && m_words[m_count - 1] == 0)
        --m_count;
}

void BigUnsigned::Reserve(uint32_t capacity, uint32_t count)
{
    CORE_ASSERT(count <= capacity);
    const uint32_t old = m_count;
    if (capacity != m_capacity)
        Grow(capacity);
    for (uint32_t i = old < count ? old : count; i < count; ++i)
        m_words[i] = 0;
    m_count = count;
}

void BigUnsigned::EnsureCount(uint32_t count)
{
    if (count > m_capacity) {
        uint32_t capacity = m_capacity;
        while (capacity < count)
            capacity += m_growStep;
        Grow(capacity);
    }
    for (uint32_t i = m_count; i < count; ++i)
        m_words[i] = 0;
    m_count = count;
}

void BigUnsigned::Copy(const BigUnsigned& source)
{
    if (&source == this)
        return;
    EnsureCount(source.m_count);
    if (source.m_count != 0)
        std::memcpy(m_words, source.m_words, source.m_count * 4u);
}

void BigUnsigned::SetWord(uint32_t word)
{
    if (word == 0) {
        m_count = 0;
        return;
    }
    EnsureCount(1);
    m_words[0] = word;
}

void BigUnsigned::SetZero()
{
    m_count = 0;
}

void BigUnsigned::ClearWords()
{
    for (uint32_t i = 0; i < m_count; ++i)
        m_words[i] = 0;
}

void BigUnsigned::FromBytes(uint32_t byteCount, const void* bytes)
{
    CORE_ASSERT(bytes != nullptr || byteCount == 0);
    const auto* in = static_cast<const uint8_t*>(bytes);
    EnsureCount((byteCount + 3) / 4);
    for (uint32_t i = 0; i < m_count; ++i) {
        uint32_t word = 0;
        for (uint32_t b = 0; b < 4 && i * 4 + b < byteCount; ++b)
            word |= static_cast<uint32_t>(in[i * 4 + b]) << (8 * b);
        m_words[i] = word;
    }
    Normalise();
}

const uint8_t* BigUnsigned::ToBytes(uint32_t* byteCount) const
{
    *byteCount = m_count * 4;
    return reinterpret_cast<const uint8_t*>(m_words);
}

void BigUnsigned::SetBitRange(uint32_t first, uint32_t count)
{
    if (count == 0) {
        SetZero();
        return;
    }
    const uint32_t end = first + count;
    EnsureCount((end + 31) / 32);
    ClearWords();
    for (uint32_t bit = first; bit < end; ++bit)
        m_words[bit / 32] |= 1u << (bit % 32);
}

int BigUnsigned::Compare(const BigUnsigned& a, const BigUnsigned& b)
{
    return CompareWords(a.m_words, a.m_count, b.m_words, b.m_count);
}

int BigUnsigned::CompareWord(const BigUnsigned& a, uint32_t word)
{
    if (a.m_count > 1)
        return 1;
    const uint32_t value = a.m_count == 0 ? 0 : a.m_words[0];
    return value == word ? 0 : (value < word ? -1 : 1);
}

void BigUnsigned::Add(const BigUnsigned& a, const BigUnsigned& b)
{
    const uint32_t an = a.m_count;
    const uint32_t bn = b.m_count;
    const uint32_t n = an > bn ? an : bn;
    EnsureCount(n + 1);   // a or b may be this number: read their words only after growing
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t sum = carry + (i < an ? a.m_words[i] : 0u) + (i < bn ? b.m_words[i] : 0u);
        m_words[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
    m_words[n] = static_cast<uint32_t>(carry);
    Normalise();
}

void BigUnsigned::Subtract(const BigUnsigned& a, const BigUnsigned& b)
{
    CORE_ASSERT(Compare(a, b) >= 0);
    const uint32_t an = a.m_count;
    const uint32_t bn = b.m_count;
    EnsureCount(an);
    int64_t borrow = 0;
    for (uint32_t i = 0; i < an; ++i) {
        const int64_t diff = static_cast<int64_t>(a.m_words[i]) - (i < bn ? b.m_words[i] : 0u) + borrow;
        m_words[i] = static_cast<uint32_t>(diff);
        borrow = diff >> 32;
    }
    Normalise();
}

void BigUnsigned::MultiplyWord(const BigUnsigned& a, uint32_t word)
{
    const uint32_t an = a.m_count;
    EnsureCount(an + 1);
    uint64_t carry = 0;
    for (uint32_t i = 0; i < an; ++i) {
        const uint64_t product = static_cast<uint64_t>(a.m_words[i]) * word + carry;
        m_words[i] = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    m_words[an] = static_cast<uint32_t>(carry);
    Normalise();
}

void BigUnsigned::Multiply(const BigUnsigned& a, const BigUnsigned& b)
{
    if (&a == &b) {
        Square(a);
        return;
    }
    BigTemp temp;
    BigUnsigned& out = temp.value;
    const uint32_t an = a.m_count;
    const uint32_t bn = b.m_count;
    out.EnsureCount(an + bn);
    out.ClearWords();
    for (uint32_t i = 0; i < an; ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a.m_words[i];
        for (uint32_t j = 0; j < bn; ++j) {
            const uint64_t t = ai * b.m_words[j] + out.m_words[i + j] + carry;
            out.m_words[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        out.m_words[i + bn] = static_cast<uint32_t>(carry);
    }
    out.Normalise();
    Copy(out);
}

void BigUnsigned::Square(const BigUnsigned& a)
{
    BigTemp temp;
    BigUnsigned& out = temp.value;
    const uint32_t n = a.m_count;
    out.EnsureCount(2 * n);
    out.ClearWords();
    // The cross products a[i] x a[j] for i < j, once each...
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a.m_words[i];
        for (uint32_t j = i + 1; j < n; ++j) {
            const uint64_t t = ai * a.m_words[j] + out.m_words[i + j] + carry;
            out.m_words[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        out.m_words[i + n] = static_cast<uint32_t>(carry);
    }
    // ...doubled, then the squares of the words added.
    uint32_t high = 0;
    for (uint32_t k = 0; k < 2 * n; ++k) {
        const uint32_t w = out.m_words[k];
        out.m_words[k] = (w << 1) | high;
        high = w >> 31;
    }
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t sq = static_cast<uint64_t>(a.m_words[i]) * a.m_words[i];
        uint64_t t = static_cast<uint64_t>(out.m_words[2 * i]) + static_cast<uint32_t>(sq) + carry;
        out.m_words[2 * i] = static_cast<uint32_t>(t);
        t = static_cast<uint64_t>(out.m_words[2 * i + 1]) + (sq >> 32) + (t >> 32);
        out.m_words[2 * i + 1] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    out.Normalise();
    Copy(out);
}

void BigUnsigned::ShiftLeft(const BigUnsigned& a, uint32_t bits)
{
    CORE_ASSERT(bits < 32);
    if (bits == 0) {
        Copy(a);
        return;
    }
    const uint32_t an = a.m_count;
    if (an == 0) {
        SetZero();
        return;
    }
    EnsureCount(an + 1);
    const uint32_t* in = a.m_words;
    // From the top down, so that shifting in place reads each word before it is overwritten.
    m_words[an] = in[an - 1] >> (32 - bits);
    for (uint32_t i = an - 1; i > 0; --i)
        m_words[i] = (in[i] << bits) | (in[i - 1] >> (32 - bits));
    m_words[0] = in[0] << bits;
    Normalise();
}

void BigUnsigned::ShiftRight(const BigUnsigned& a, uint32_t bits)
{
    CORE_ASSERT(bits < 32);
    if (bits == 0) {
        Copy(a);
        return;
    }
    const uint32_t an = a.m_count;
    if (an == 0) {
        SetZero();
        return;
    }
    EnsureCount(an);
    const uint32_t* in = a.m_words;
    for (uint32_t i = 0; i + 1 < an; ++i)
        m_words[i] = (in[i] >> bits) | (in[i + 1] << (32 - bits));
    m_words[an - 1] = in[an - 1] >> bits;
    Normalise();
}

void BigUnsigned::DivMod(BigUnsigned* quotient, const BigUnsigned& dividend, const BigUnsigned& divisor,
                         BigUnsigned* remainder)
{
    const uint32_t n = divisor.m_count;
    CORE_ASSERT(n != 0);
    if (Compare(dividend, divisor) < 0) {
        if (remainder != nullptr)
            remainder->Copy(dividend);
        if (quotient != nullptr)
            quotient->SetZero();
        return;
    }
    // The remainder works in a temporary with one extra top word, so that
    // every window has n + 1 words and the outputs may be the operands.
    const uint32_t m = dividend.m_count;
    BigTemp remTemp;
    BigUnsigned& rem = remTemp.value;
    rem.EnsureCount(m + 1);
    std::memcpy(rem.m_words, dividend.m_words, m * 4u);
    rem.m_words[m] = 0;
    BigTemp quoTemp;
    BigUnsigned& quo = quoTemp.value;
    quo.EnsureCount(m - n + 1);

    const uint32_t* d = divisor.m_words;
    const uint32_t top = d[n - 1];
    for (uint32_t j = m - n + 1; j-- > 0;) {
        uint32_t* window = rem.m_words + j;
        // The window is below divisor x 2^32, so the quotient word fits. Each
        // estimate divides the window's top two words by the divisor's top
        // word plus one and never exceeds the true quotient; repeating it
        // until the window is below the divisor converges in a few passes
        // even when the divisor's top word is small.
        uint64_t q = 0;
        for (;;) {
            const uint64_t high = (static_cast<uint64_t>(window[n]) << 32) | window[n - 1];
            uint64_t estimate = top == 0xFFFFFFFFu ? window[n] : high / (static_cast<uint64_t>(top) + 1);
            if (estimate == 0) {
                if (!WindowNotSmaller(window, d, n))
                    break;
                estimate = 1;
            }
            SubtractMultiple(window, d, n, static_cast<uint32_t>(estimate));
            q += estimate;
        }
        quo.m_words[j] = static_cast<uint32_t>(q);
    }
    rem.m_count = n;
    rem.Normalise();
    quo.Normalise();
    if (quotient != nullptr)
        quotient->Copy(quo);
    if (remainder != nullptr)
        remainder->Copy(rem);
}

void BigUnsigned::DivModNormalised(BigUnsigned* quotient, const BigUnsigned& dividend, const BigUnsigned& divisor,
                                   BigUnsigned* remainder)
{
    CORE_ASSERT(divisor.m_count != 0);
    const uint32_t shift = 31 - TopBit(divisor.m_words[divisor.m_count - 1]);
    if (shift == 0) {
        DivMod(quotient, dividend, divisor, remainder);
        return;
    }
    BigTemp a;
    BigTemp d;
    a.value.ShiftLeft(dividend, shift);
    d.value.ShiftLeft(divisor, shift);
    if (remainder == nullptr) {
        DivMod(quotient, a.value, d.value, nullptr);
        return;
    }
    BigTemp r;
    DivMod(quotient, a.value, d.value, &r.value);
    remainder->ShiftRight(r.value, shift);
}

void BigUnsigned::Mod(const BigUnsigned& a, const BigUnsigned& m)
{
    DivModNormalised(nullptr, a, m, this);
}

void BigUnsigned::ModMultiply(const BigUnsigned& a, const BigUnsigned& b, const BigUnsigned& m)
{
    BigTemp product;
    product.value.Multiply(a, b);
    DivModNormalised(nullptr, product.value, m, this);
}

void BigUnsigned::ModExp(const BigUnsigned& base, const BigUnsigned& exponent, const BigUnsigned& m)
{
    CORE_ASSERT(m.m_count != 0);
    if (ModExpMontgomery(this, base, exponent, m))
        return;
    const uint32_t shift = 31 - TopBit(m.m_words[m.m_count - 1]);
    // The running value x is held as x x 2^shift, reduced modulo the
    // shifted modulus, whose top bit is set: each reduction is a plain
    // DivMod with quick estimates.
    BigTemp shifted;
    shifted.value.ShiftLeft(m, shift);
    const BigUnsigned& mm = shifted.value;

    BigTemp table[3];
    table[0].value.Mod(base, m);
    table[1].value.ModMultiply(table[0].value, table[0].value, m);
    table[2].value.ModMultiply(table[1].value, table[0].value, m);

    BigTemp running;
    BigUnsigned& r = running.value;
    r.SetWord(1u << shift);
    DivMod(nullptr, r, mm, &r);   // 1 mod 1 is 0
    bool seen = false;
    for (uint32_t w = exponent.m_count; w-- > 0;) {
        const uint32_t word = exponent.m_words[w];
        for (int bit = 30; bit >= 0; bit -= 2) {
            if (seen) {
                for (int k = 0; k < 2; ++k) {
                    r.Square(r);
                    r.ShiftRight(r, shift);
                    DivMod(nullptr, r, mm, &r);
                }
            }
            const uint32_t pair = (word >> bit) & 3u;
            if (pair != 0) {
                seen = true;
                r.Multiply(r, table[pair - 1].value);
                DivMod(nullptr, r, mm, &r);
            }
        }
    }
    ShiftRight(r, shift);
}

void BigUnsigned::ModExpWord(uint32_t base, const BigUnsigned& exponent, const BigUnsigned& m)
{
    CORE_ASSERT(m.m_count != 0);
    if (ModExpMontgomery(this, BigUnsigned(base), exponent, m))
        return;
    const uint32_t shift = 31 - TopBit(m.m_words[m.m_count - 1]);
    BigTemp shifted;
    shifted.value.ShiftLeft(m, shift);
    const BigUnsigned& mm = shifted.value;

    BigTemp running;
    BigUnsigned& r = running.value;
    r.SetWord(1u << shift);
    DivMod(nullptr, r, mm, &r);

    const uint64_t square = static_cast<uint64_t>(base) * base;
    const uint64_t cube = square <= 0xFFFFFFFFu ? square * base : UINT64_MAX;
    const bool window = cube <= 0xFFFFFFFFu && CompareWord(m, static_cast<uint32_t>(cube)) > 0;
    bool seen = false;
    if (window) {
        const uint32_t table[4] = {1u, base, static_cast<uint32_t>(square), static_cast<uint32_t>(cube)};
        for (uint32_t w = exponent.m_count; w-- > 0;) {
            const uint32_t word = exponent.m_words[w];
            for (int bit = 30; bit >= 0; bit -= 2) {
                if (seen) {
                    for (int k = 0; k < 2; ++k) {
                        r.Square(r);
                        r.ShiftRight(r, shift);
                        DivMod(nullptr, r, mm, &r);
                    }
                }
                const uint32_t pair = (word >> bit) & 3u;
                if (pair != 0) {
                    seen = true;
                    r.MultiplyWord(r, table[pair]);
                    DivMod(nullptr, r, mm, &r);
                }
            }
        }
    } else {
        for (uint32_t w = exponent.m_count; w-- > 0;) {
            const uint32_t word = exponent.m_words[w];
            for (int bit = 31; bit >= 0; --bit) {
                if (seen) {
                    r.Square(r);
                    r.ShiftRight(r, shift);
                    DivMod(nullptr, r, mm, &r);
                }
                if ((word >> bit) & 1u) {
                    seen = true;
                    r.MultiplyWord(r, base);
                    DivMod(nullptr, r, mm, &r);
                }
            }
        }
    }
    ShiftRight(r, shift);
}
