// BigNum: the arithmetic works on plain word ranges; a public call reads its
// operands, computes into scratch words and only then stores the normalized
// result, so a result may be one of the operands. Scratch words live on the
// stack up to a size that covers the 512-bit key agreement with room to
// spare (larger operands borrow heap blocks) and are wiped when released,
// as is any block a number gives up: the words may be secret exponents.

#include "Base/rtl/BigNum.h"

#include <cstring>

#include "Base/rtl/CptApi.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/ProtoParams.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte import and export assume a little-endian host");

namespace {

// Scratch words, on the stack when they fit.
class Scratch {
public:
    explicit Scratch(uint32_t words)
        : m_words(words ? words : 1),
          m_data(m_words <= kLocal ? m_local : static_cast<uint32_t*>(MEM_ALLOC(size_t(m_words) * 4, 0))) {}
    ~Scratch() {
        CptWipe(m_data, size_t(m_words) * 4);
        if (m_data != m_local)
            MemFree(m_data);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    uint32_t* Data() { return m_data; }
    uint32_t Size() const { return m_words; }

private:
    static constexpr uint32_t kLocal = 72;
    uint32_t m_local[kLocal];
    uint32_t m_words;
    uint32_t* m_data;
};

inline uint32_t* Words(BigNum* n) { return static_cast<uint32_t*>(n->words.data); }
inline const uint32_t* Words(const BigNum* n) { return static_cast<const uint32_t*>(n->words.data); }
inline uint32_t Count(const BigNum* n) { return n->words.count; }

// Count of words without the high zero words.
inline uint32_t Trim(const uint32_t* w, uint32_t n) {
    while (n && !w[n - 1])
        --n;
    return n;
}

bool IsNormalized(const BigNum* n) { return Count(n) == 0 || Words(n)[Count(n) - 1] != 0; }

// Makes room for words words, keeping the current ones. A moved block is
// wiped before it is freed. Borrowed storage cannot grow.
void Reserve(BigNum* n, uint32_t words) {
    Array* a = &n->words;
    if (words <= a->capacity)
        return;
    ED_ASSERT(!n->borrowed);
    uint32_t hint = a->hint ? a->hint : ARRAY_DEFAULT_HINT;
    const uint32_t capacity = ArrayCalcCapacity(words, a->capacity, &hint);
    a->hint = hint;
    uint32_t* block = static_cast<uint32_t*>(MEM_ALLOC(size_t(capacity) * 4, 0));
    if (a->count)
        std::memcpy(block, a->data, size_t(a->count) * 4);
    if (a->data) {
        CptWipe(a->data, size_t(a->capacity) * 4);
        MemFree(a->data);
    }
    a->data = block;
    a->capacity = capacity;
}

// n = the words (which may be n's own), normalized.
void Assign(BigNum* n, const uint32_t* w, uint32_t count) {
    count = Trim(w, count);
    Reserve(n, count);
    if (count && Words(n) != w)
        std::memmove(Words(n), w, size_t(count) * 4);
    n->words.count = count;
}

int CompareWords(const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
    if (na != nb)
        return na > nb ? 1 : -1;
    for (uint32_t k = na; k-- > 0;) {
        if (a[k] != b[k])
            return a[k] > b[k] ? 1 : -1;
    }
    return 0;
}

// out[0 .. n] = in[0 .. n - 1] << bits (n + 1 words), bits 0-31.
void ShiftLeftWords(uint32_t* out, const uint32_t* in, uint32_t n, uint32_t bits) {
    uint32_t carry = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t w = in[k];
        out[k] = bits ? (w << bits) | carry : w;
        carry = bits ? w >> (32 - bits) : 0;
    }
    out[n] = carry;
}

// out[0 .. n - 1] = in[0 .. n - 1] >> bits, bits 0-31; out may be in.
void ShiftRightWords(uint32_t* out, const uint32_t* in, uint32_t n, uint32_t bits) {
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t high = (bits && k + 1 < n) ? in[k + 1] << (32 - bits) : 0;
        out[k] = (in[k] >> bits) | high;
    }
}

// out[0 .. na + nb - 1] = a x b (schoolbook, 64-bit partial products).
void MulWords(uint32_t* out, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
    std::memset(out, 0, size_t(na + nb) * 4);
    for (uint32_t i = 0; i < na; ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a[i];
        for (uint32_t j = 0; j < nb; ++j) {
            const uint64_t t = ai * b[j] + out[i + j] + carry;
            out[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        out[i + nb] = uint32_t(carry);
    }
}

// out[0 .. 2n - 1] = a x a: each cross product once, doubled, then the squares.
void SquareWords(uint32_t* out, const uint32_t* a, uint32_t n) {
    std::memset(out, 0, size_t(2 * n) * 4);
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a[i];
        for (uint32_t j = i + 1; j < n; ++j) {
            const uint64_t t = ai * a[j] + out[i + j] + carry;
            out[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        out[i + n] = uint32_t(carry);
    }
    // Double the cross products.
    uint32_t top = 0;
    for (uint32_t k = 0; k < 2 * n; ++k) {
        const uint32_t w = out[k];
        out[k] = (w << 1) | top;
        top = w >> 31;
    }
    // Add the squares on the diagonal.
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t sq = uint64_t(a[i]) * a[i];
        uint64_t t = uint64_t(out[2 * i]) + uint32_t(sq) + carry;
        out[2 * i] = uint32_t(t);
        t = uint64_t(out[2 * i + 1]) + (sq >> 32) + (t >> 32);
        out[2 * i + 1] = uint32_t(t);
        carry = t >> 32;
    }
}

// The long-division core. u holds nv + m + 1 words (the shifted dividend
// with a top word), v holds nv words with its top bit set. Leaves the
// remainder in u[0 .. nv - 1] and, when q is not null, the quotient in
// q[0 .. m].
void DivCore(uint32_t* q, uint32_t* u, uint32_t m, const uint32_t* v, uint32_t nv) {
    ED_ASSERT(v[nv - 1] & 0x80000000u);
    const uint64_t divisorTop = uint64_t(v[nv - 1]) + 1;   // 2^32 when the top word is all ones
    for (uint32_t j = m + 1; j-- > 0;) {
        uint32_t* window = u + j;   // nv + 1 words, below v x 2^32
        const uint64_t top2 = uint64_t(window[nv]) << 32 | window[nv - 1];
        // Dividing by the divisor's top word + 1 never over-estimates.
        uint32_t estimate = uint32_t(top2 / divisorTop);

        // window -= estimate x v
        uint64_t carry = 0;
        int64_t borrow = 0;
        for (uint32_t k = 0; k < nv; ++k) {
            const uint64_t p = uint64_t(estimate) * v[k] + carry;
            carry = p >> 32;
            const int64_t t = int64_t(window[k]) - int64_t(uint32_t(p)) + borrow;
            window[k] = uint32_t(t);
            borrow = t >> 32;
        }
        window[nv] = uint32_t(int64_t(window[nv]) - int64_t(carry) + borrow);

        // The estimate may be short by a little: subtract the divisor while
        // the window still reaches it.
        while (window[nv] || CompareWords(window, nv, v, nv) >= 0) {
            int64_t b = 0;
            for (uint32_t k = 0; k < nv; ++k) {
                const int64_t t = int64_t(window[k]) - int64_t(v[k]) + b;
                window[k] = uint32_t(t);
                b = t >> 32;
            }
            window[nv] = uint32_t(int64_t(window[nv]) + b);
            ++estimate;
        }
        if (q)
            q[j] = estimate;
    }
}

// Division of word ranges: q (na - nd + 1 words, may be null) and r (nd
// words, may be null). a normalized, d normalized and nonzero.
void DivModWords(uint32_t* q, uint32_t* r, const uint32_t* a, uint32_t na, const uint32_t* d, uint32_t nd) {
    if (CompareWords(a, na, d, nd) < 0) {
        if (q)
            std::memset(q, 0, size_t(na >= nd ? na - nd + 1 : 1) * 4);
        if (r) {
            std::memset(r, 0, size_t(nd) * 4);
            std::memcpy(r, a, size_t(na) * 4);
        }
        return;
    }
    const uint32_t shift = uint32_t(__builtin_clz(d[nd - 1]));
    Scratch v(nd + 1);
    ShiftLeftWords(v.Data(), d, nd, shift);   // the top word shifted out is 0
    Scratch u(na + 1);
    ShiftLeftWords(u.Data(), a, na, shift);
    DivCore(q, u.Data(), na - nd, v.Data(), nd);
    if (r)
        ShiftRightWords(r, u.Data(), nd, shift);
}

// r (nm words) = x mod m for word ranges (x may have high zero words).
void ModWords(uint32_t* r, const uint32_t* x, uint32_t nx, const uint32_t* m, uint32_t nm) {
    DivModWords(nullptr, r, x, Trim(x, nx), m, nm);
}

// A number over scratch storage: its words are borrowed and never freed.
void InitBorrowed(BigNum* n, Scratch* storage) {
    ArrayInitEmpty(&n->words);
    n->words.hint = ARRAY_DEFAULT_HINT;
    n->words.data = storage->Data();
    n->words.capacity = storage->Size();
    n->borrowed = true;
}

// One step of the expansion's generator, in 32-bit arithmetic.
inline uint32_t ExpandStep(uint32_t x) { return (x / 44488u + x * 48271u) & 0x7FFFFFFFu; }

}  // namespace

void BigNumInit(BigNum* n) {
    ED_ASSERT(n);
    ArrayInit(&n->words);
    n->borrowed = false;
}

void BigNumInitU32(BigNum* n, uint32_t value) {
    BigNumInit(n);
    BigNumSetU32(n, value);
}

void BigNumInitBytes(BigNum* n, uint32_t length, const void* bytes) {
    BigNumInit(n);
    BigNumFromBytes(n, length, bytes);
}

void BigNumDestroy(BigNum* n) {
    ED_ASSERT(n);
    Array* a = &n->words;
    if (a->data) {
        CptWipe(a->data, size_t(a->capacity) * 4);
        if (!n->borrowed)
            MemFree(a->data);
    }
    a->data = nullptr;
    a->capacity = 0;
    a->count = 0;
    n->borrowed = false;
}

void BigNumFromBytes(BigNum* n, uint32_t length, const void* bytes) {
    ED_ASSERT(n);
    ED_ASSERT(bytes || !length);
    const uint32_t words = uint32_t((uint64_t(length) + 3) / 4);
    Reserve(n, words);
    if (words) {
        Words(n)[words - 1] = 0;   // a partial last word is filled from its low bytes
        std::memcpy(Words(n), bytes, length);
    }
    n->words.count = Trim(Words(n), words);
}

const uint8_t* BigNumGetBytes(const BigNum* n, uint32_t* length) {
    ED_ASSERT(n && length);
    ED_ASSERT(IsNormalized(n));
    *length = Count(n) * 4;
    return static_cast<const uint8_t*>(n->words.data);
}

uint32_t BigNumWordCount(const BigNum* n) {
    ED_ASSERT(n);
    return Count(n);
}

uint32_t BigNumWord(const BigNum* n, uint32_t index) {
    ED_ASSERT(n && index < Count(n));
    return Words(n)[index];
}

int BigNumCompare(const BigNum* a, const BigNum* b) {
    ED_ASSERT(a && b);
    ED_ASSERT(IsNormalized(a) && IsNormalized(b));
    return CompareWords(Words(a), Count(a), Words(b), Count(b));
}

void BigNumCopy(BigNum* to, const BigNum* from) {
    ED_ASSERT(to && from);
    if (to != from)
        Assign(to, Words(from), Count(from));
}

void BigNumSetU32(BigNum* n, uint32_t value) {
    ED_ASSERT(n);
    Assign(n, &value, 1);
}

void BigNumSetBits(BigNum* n, uint32_t first, uint32_t count) {
    ED_ASSERT(n);
    if (!count) {
        n->words.count = 0;
        return;
    }
    const uint64_t end = uint64_t(first) + count;   // one past the last set bit
    ED_ASSERT(end <= 0xFFFFFFFFu);
    const uint32_t words = uint32_t((end + 31) / 32);
    Reserve(n, words);
    uint32_t* w = Words(n);
    std::memset(w, 0, size_t(words) * 4);
    for (uint64_t bit = first; bit < end; ++bit)
        w[bit / 32] |= 1u << (bit % 32);
    n->words.count = words;
}

void BigNumShiftLeft(BigNum* to, const BigNum* from, uint32_t bits) {
    ED_ASSERT(to && from);
    ED_ASSERT(bits <= 31);
    const uint32_t n = Count(from);
    Scratch out(n + 1);
    ShiftLeftWords(out.Data(), Words(from), n, bits);
    Assign(to, out.Data(), n + 1);
}

void BigNumShiftRight(BigNum* to, const BigNum* from, uint32_t bits) {
    ED_ASSERT(to && from);
    ED_ASSERT(bits <= 31);
    const uint32_t n = Count(from);
    Scratch out(n);
    ShiftRightWords(out.Data(), Words(from), n, bits);
    Assign(to, out.Data(), n);
}

void BigNumMul(BigNum* to, const BigNum* a, const BigNum* b) {
    ED_ASSERT(to && a && b);
    const uint32_t na = Count(a), nb = Count(b);
    Scratch out(na + nb);
    MulWords(out.Data(), Words(a), na, Words(b), nb);
    Assign(to, out.Data(), na + nb);
}

void BigNumSquare(BigNum* to, const BigNum* a) {
    ED_ASSERT(to && a);
    const uint32_t n = Count(a);
    Scratch out(2 * n);
    SquareWords(out.Data(), Words(a), n);
    Assign(to, out.Data(), 2 * n);
}

void BigNumDivMod(BigNum* quotient, const BigNum* a, const BigNum* divisor, BigNum* remainder) {
    ED_ASSERT(a && divisor);
    ED_ASSERT(!quotient || quotient != remainder);
    ED_ASSERT(Count(divisor) != 0);
    ED_ASSERT(IsNormalized(a) && IsNormalized(divisor));
    const uint32_t na = Count(a), nd = Count(divisor);
    const uint32_t nq = na >= nd ? na - nd + 1 : 1;
    Scratch q(nq);
    Scratch r(nd);
    DivModWords(quotient ? q.Data() : nullptr, remainder ? r.Data() : nullptr, Words(a), na, Words(divisor), nd);
    if (quotient)
        Assign(quotient, q.Data(), nq);
    if (remainder)
        Assign(remainder, r.Data(), nd);
}

void BigNumMod(BigNum* to, const BigNum* a, const BigNum* modulus) {
    BigNumDivMod(nullptr, a, modulus, to);
}

void BigNumModExp(BigNum* to, const BigNum* base, const BigNum* exponent, const BigNum* modulus) {
    ED_ASSERT(to && base && exponent && modulus);
    ED_ASSERT(Count(modulus) != 0);
    ED_ASSERT(IsNormalized(base) && IsNormalized(exponent) && IsNormalized(modulus));
    const uint32_t nm = Count(modulus);

    // The window table: base, base^2 and base^3, each reduced modulo m.
    Scratch storage1(nm), storage2(2 * nm), storage3(2 * nm);
    BigNum table[4];
    InitBorrowed(&table[1], &storage1);
    InitBorrowed(&table[2], &storage2);
    InitBorrowed(&table[3], &storage3);
    BigNumMod(&table[1], base, modulus);
    BigNumSquare(&table[2], &table[1]);
    BigNumMod(&table[2], &table[2], modulus);
    BigNumMul(&table[3], &table[2], &table[1]);
    BigNumMod(&table[3], &table[3], modulus);

    // The modulus shifted left by d so that its top bit is set; the running
    // value is kept shifted by d as well.
    const uint32_t d = uint32_t(__builtin_clz(Words(modulus)[nm - 1]));
    Scratch shifted(nm + 1);
    ShiftLeftWords(shifted.Data(), Words(modulus), nm, d);
    const uint32_t* mod = shifted.Data();

    Scratch running(nm);     // value x 2^d, below the shifted modulus
    Scratch product(2 * nm + 1);
    // The start value 1 x 2^d, reduced (it is 0 for the modulus 1).
    const uint32_t one = 1u << d;
    ModWords(running.Data(), &one, 1, mod, nm);

    bool started = false;
    const uint32_t* e = Words(exponent);
    for (uint32_t wi = Count(exponent); wi-- > 0;) {
        for (int bit = 30; bit >= 0; bit -= 2) {
            if (started) {
                for (int k = 0; k < 2; ++k) {
                    SquareWords(product.Data(), running.Data(), nm);   // value^2 x 2^2d
                    ShiftRightWords(product.Data(), product.Data(), 2 * nm, d);
                    ModWords(running.Data(), product.Data(), 2 * nm, mod, nm);
                }
            }
            const uint32_t w = (e[wi] >> bit) & 3;
            if (w) {
                const BigNum* t = &table[w];
                const uint32_t nt = Count(t);
                MulWords(product.Data(), running.Data(), nm, Words(t), nt);
                ModWords(running.Data(), product.Data(), nm + nt, mod, nm);
                started = true;
            }
        }
    }
    ShiftRightWords(running.Data(), running.Data(), nm, d);
    Assign(to, running.Data(), nm);
    for (int k = 1; k <= 3; ++k)
        BigNumDestroy(&table[k]);
}

void BigNumExpand(BigNum* to, uint32_t bits, BigNum* seed) {
    ED_ASSERT(to && seed);
    ED_ASSERT(to != seed);
    if (Count(seed) == 0) {
        Reserve(seed, 1);
        Words(seed)[0] = 0;
        seed->words.count = 1;
    }
    uint32_t* s = Words(seed);
    const uint32_t ns = Count(seed);
    const uint32_t c = uint32_t((uint64_t(bits) + 31) / 32);
    Scratch out(c);
    uint32_t j = 0;
    for (uint32_t i = 0; i < c; ++i) {
        uint32_t x = s[j];
        if (j == i)
            x ^= PROTO_EXPAND_SEED_XOR;
        x = ExpandStep(x);
        const uint32_t low = x & 0xFFFFu;
        x = ExpandStep(x);
        out.Data()[i] = low | (x << 16);
        s[j] = x;
        if (++j == ns)
            j = 0;
    }
    if (c && bits % 32)
        out.Data()[c - 1] &= (1u << (bits % 32)) - 1;
    Assign(to, out.Data(), c);

    if (j) {
        // Rotate so that seed word j comes first.
        Scratch rotated(ns);
        for (uint32_t k = 0; k < ns; ++k)
            rotated.Data()[k] = s[(j + k) % ns];
        std::memcpy(s, rotated.Data(), size_t(ns) * 4);
    }
    seed->words.count = Trim(s, ns);
}
