// BigNum: byte import and export, arithmetic against python3's integers on
// random operands, the seeded expansion against an independent model that
// reads its constant from the protocol header, and the assertions.

#include "Base/rtl/BigNum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/KvTest.h"

namespace {

// The check text is a regular expression, so parentheses and bars of the assertion are escaped by
// the callers. The variadic tail lets a whole braced block pass as one statement even with a bare
// comma in it.
#define EXPECT_ASSERTS(check, ...) KV_EXPECT_ASSERTS("BigNum\\.cpp", check, __VA_ARGS__)

// Big-endian hex text (python's format(x, 'x')) to a number.
void SetHex(BigNum* n, const std::string& hex) {
    std::vector<uint8_t> bytes;   // least significant first
    // Digits are taken in pairs from the right, so an odd count leaves a single digit for the
    // last, most significant byte: "10001" gives 01, 00, 01. Text that is not hex makes std::stoul
    // throw.
    for (size_t end = hex.size(); end > 0;) {
        const size_t begin = end >= 2 ? end - 2 : 0;
        bytes.push_back(uint8_t(std::stoul(hex.substr(begin, end - begin), nullptr, 16)));
        end = begin;
    }
    BigNumFromBytes(n, uint32_t(bytes.size()), bytes.data());
}

// Produces the same text as python's format(x, 'x'), so results can be compared as strings. The
// top word is printed without padding and the lower ones with eight digits: words {0, 1} become
// "1" then "00000000". This relies on the number having no high zero words; a zero top word would
// put an extra "0" in front.
std::string Hex(const BigNum* n) {
    std::string out;
    char word[9];
    // Counts down from the top word; the test comes before the decrement, so the unsigned index is
    // not used after wrapping and zero words skip the loop.
    for (uint32_t k = BigNumWordCount(n); k-- > 0;) {
        std::snprintf(word, sizeof(word), out.empty() ? "%x" : "%08x", BigNumWord(n, k));
        out += word;
    }
    return out.empty() ? "0" : out;
}

// Random hex number of up to words 32-bit words, shaped to hit the edges:
// all-ones top words, zero words inside, one-word values.
std::string RandomHex(std::mt19937& rng, uint32_t words) {
    std::string out;
    // Three of the eight shapes force an edge, the other five leave the words as drawn. Words are
    // appended most significant first, so k == 0 is the top word.
    const uint32_t shape = rng() % 8;
    char text[9];
    for (uint32_t k = 0; k < words; ++k) {
        uint32_t w = rng();
        if (shape == 0 && k == 0)
            w = 0xFFFFFFFFu;                 // top word all ones
        else if (shape == 1 && k > 0 && rng() % 3 == 0)
            w = 0;                           // zero words inside
        else if (shape == 2 && k == 0)
            w = 1 + rng() % 3;               // a tiny top word
        std::snprintf(text, sizeof(text), "%08x", w);
        out += text;
    }
    // Leading zeros are dropped to give the one spelling Hex also gives. With words == 0 nothing
    // was appended, the search finds nothing and the result is "0".
    const size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

// Exactly words random words as hex, leading zeros kept.
std::string WordsHex(std::mt19937& rng, uint32_t words) {
    // Each word keeps its eight digits, so a caller can put a prefix in front and know it fills a
    // word of its own. Stripping zeros here would slide the prefix across a word boundary.
    std::string out;
    char text[9];
    for (uint32_t k = 0; k < words; ++k) {
        // The generator's result type may be wider than 32 bits, while %08x expects an unsigned
        // int, hence the cast.
        std::snprintf(text, sizeof(text), "%08x", uint32_t(rng()));
        out += text;
    }
    return out;
}

TEST(BigNumBytes, ImportAndExportAsDocumented) {
    const uint8_t bytes[] = {0x01, 0x00, 0x01};
    CBigNum n(3, bytes);
    EXPECT_EQ(BigNumWordCount(&n), 1u);
    // The first byte is the least significant: 1 + 0 * 256 + 1 * 65536 = 65537.
    EXPECT_EQ(BigNumWord(&n, 0), 65537u);
    uint32_t length = 0;
    const uint8_t* out = BigNumGetBytes(&n, &length);
    // Export works in whole words, so three bytes in come back as four with a zero on top. The
    // length is asserted first because the next check reads four bytes from the pointer.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00}));

    // 64 bytes whose top 4 are zero export as 60; the high zero words go.
    std::vector<uint8_t> wide(64);
    // None of these 60 bytes is zero (the last is 59 * 7 + 1 = 414, stored as 158), so word 14
    // stays the top word and exactly 15 words remain.
    for (size_t k = 0; k < 60; ++k)
        wide[k] = uint8_t(k * 7 + 1);
    BigNumFromBytes(&n, 64, wide.data());
    out = BigNumGetBytes(&n, &length);
    ASSERT_EQ(length, 60u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 60), std::vector<uint8_t>(wide.begin(), wide.begin() + 60));

    // A last partial word takes the bytes as its low bytes.
    const uint8_t five[] = {1, 2, 3, 4, 0x85};
    // Bytes 1 to 4 form word 0, 0x04030201, and the fifth alone forms word 1, 0x85.
    BigNumFromBytes(&n, 5, five);
    EXPECT_EQ(Hex(&n), "8504030201");
    // All-zero bytes and no bytes are zero.
    BigNumFromBytes(&n, 60, std::vector<uint8_t>(60).data());
    EXPECT_EQ(BigNumWordCount(&n), 0u);
    // A null pointer is accepted only together with length 0; the death test below covers the
    // other case.
    BigNumFromBytes(&n, 0, nullptr);
    // The length variable still holds 60 from the earlier export, so the check also shows that it
    // is written for zero.
    BigNumGetBytes(&n, &length);
    EXPECT_EQ(length, 0u);
}

TEST(BigNumBytes, SmallSettersAndCompare) {
    CBigNum a, b(7);
    BigNumSetU32(&a, 0);
    EXPECT_EQ(BigNumWordCount(&a), 0u);
    EXPECT_EQ(BigNumCompare(&a, &b), -1);
    EXPECT_EQ(BigNumCompare(&b, &a), 1);
    BigNumCopy(&a, &b);
    EXPECT_EQ(BigNumCompare(&a, &b), 0);
    SetHex(&a, "100000000");   // more words wins
    SetHex(&b, "ffffffff");
    EXPECT_EQ(BigNumCompare(&a, &b), 1);
    SetHex(&a, "5ffffffff");   // equal length: by the top words
    SetHex(&b, "600000000");
    EXPECT_EQ(BigNumCompare(&a, &b), -1);

    struct Case {
        uint32_t first, count;
        const char* hex;
    } const cases[] = {{0, 0, "0"}, {40, 0, "0"}, {0, 1, "1"}, {0, 32, "ffffffff"}, {4, 8, "ff0"},
                       {31, 2, "180000000"}, {64, 1, "10000000000000000"}, {30, 36, "3ffffffffc0000000"}};
    // The expected value is (2^count - 1) << first. For {31, 2} bits 31 and 32 are set, 0x80000000
    // + 0x100000000 = 0x180000000, which crosses a word boundary. The same number is reused, so
    // bits left from the previous case would show.
    for (const Case& c : cases) {
        BigNumSetBits(&a, c.first, c.count);
        EXPECT_EQ(Hex(&a), c.hex) << c.first << " " << c.count;
    }
}

// Every operation on random operands, against python3's integers.
TEST(BigNumArithmetic, MatchesPythonIntegers) {
    // A fixed seed with a generator whose sequence the standard defines gives the same operands in
    // each run, so a failure can be repeated.
    std::mt19937 rng(1132);
    std::ostringstream input;
    std::vector<std::vector<std::string>> cases;
    // Stores a case twice: as a line of the script's input and as an entry of cases. The script
    // answers line by line, so the order is what ties an answer to its case. The move must come
    // after the loop that reads the fields.
    auto add = [&](std::vector<std::string> c) {
        for (size_t k = 0; k < c.size(); ++k)
            input << c[k] << (k + 1 < c.size() ? " " : "\n");
        cases.push_back(std::move(c));
    };
    // 1,000 random 512-bit exponentiations, the modulus odd or even.
    for (int k = 0; k < 1000; ++k)
        add({"modexp", RandomHex(rng, 16), RandomHex(rng, 1 + rng() % 16), RandomHex(rng, 1 + rng() % 16)});
    // Divisions: any sizes, dividends smaller than the divisor included.
    for (int k = 0; k < 1000; ++k) {
        std::string d = RandomHex(rng, 1 + rng() % 16);
        // A zero divisor would raise an exception in python and trip the assertion in
        // BigNumDivMod.
        if (d == "0")
            d = "1";
        // Up to 32 words over up to 16; a count of 0 gives the dividend "0".
        add({"divmod", RandomHex(rng, rng() % 33), d});
    }
    // Divisors whose top word is all ones, where the quotient estimate
    // divides by 2^32.
    for (int k = 0; k < 200; ++k)
        add({"divmod", RandomHex(rng, 1 + rng() % 33), "ffffffff" + WordsHex(rng, rng() % 8)});
    for (int k = 0; k < 300; ++k)
        add({"mul", RandomHex(rng, rng() % 20), RandomHex(rng, rng() % 20)});
    for (int k = 0; k < 300; ++k)
        add({"square", RandomHex(rng, rng() % 20)});
    // Shift counts stay within 0 to 31, the range the shifts accept. They are written in decimal,
    // unlike the other operands, and the script reads them again as such.
    for (int k = 0; k < 300; ++k)
        add({"shl", RandomHex(rng, rng() % 20), std::to_string(rng() % 32)});
    for (int k = 0; k < 300; ++k)
        add({"shr", RandomHex(rng, rng() % 20), std::to_string(rng() % 32)});
    // Exponent and base edges.
    add({"modexp", "1234567890abcdef", "0", "fedcba987654321"});
    add({"modexp", "0", "1", "fedcba987654321"});
    add({"modexp", "0", "ffffffffffffffffff", "3"});
    // 0 to the power 0 is expected to be 1, as python's pow gives it.
    add({"modexp", "0", "0", "65"});
    add({"modexp", "ffffffffffffffffffffffffffffffffffffffff", "10001", "c5"});   // base above the modulus
    // The exponent is 2^32: two words, the lower one all zero.
    add({"modexp", "2", "100000000", "ffffffffffffffffffffffffffffffff"});
    add({"modexp", "7", "5", "1"});
    // Everything is 0 modulo 1, so even an exponent of 0 must give 0 and not 1.
    add({"modexp", "7", "0", "1"});

    const std::string out = KvRunPython(R"PY(
import sys
for line in sys.stdin:
    f = line.split()
    op, v = f[0], [int(x, 16) for x in f[1:]]
    if op in ('shl', 'shr'):
        v[1] = int(f[2])   # the shift count is decimal
    if op == 'modexp':
        r = [pow(v[0], v[1], v[2])]
    elif op == 'divmod':
        r = list(divmod(v[0], v[1]))
    elif op == 'mul':
        r = [v[0] * v[1]]
    elif op == 'square':
        r = [v[0] * v[0]]
    elif op == 'shl':
        r = [v[0] << v[1]]
    else:
        r = [v[0] >> v[1]]
    print(' '.join(format(x, 'x') for x in r))
)PY",
                                        input.str());
    ASSERT_FALSE(out.empty()) << "python3 did not run";
    std::istringstream lines(out);
    std::string line;
    // The numbers live across all cases, so a result is often written over a longer or shorter
    // earlier one.
    CBigNum a, b, c, q, r;
    size_t checked = 0;
    for (const auto& cs : cases) {
        // If the script stopped early, the test ends here instead of comparing with leftover text.
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream fields(line);
        std::string e1, e2;
        // Only divmod prints a second field; for the other operations e2 stays empty and is not
        // looked at.
        fields >> e1 >> e2;
        const std::string& op = cs[0];
        SetHex(&a, cs[1]);
        if (op == "modexp") {
            SetHex(&b, cs[2]);
            SetHex(&c, cs[3]);
            BigNumModExp(&r, &a, &b, &c);
            EXPECT_EQ(Hex(&r), e1) << cs[1] << " ^ " << cs[2] << " mod " << cs[3];
        } else if (op == "divmod") {
            SetHex(&b, cs[2]);
            BigNumDivMod(&q, &a, &b, &r);
            EXPECT_EQ(Hex(&q), e1) << cs[1] << " / " << cs[2];
            EXPECT_EQ(Hex(&r), e2) << cs[1] << " % " << cs[2];
            BigNumMod(&r, &a, &b);
            EXPECT_EQ(Hex(&r), e2) << cs[1] << " % " << cs[2];
        } else if (op == "mul") {
            SetHex(&b, cs[2]);
            BigNumMul(&r, &a, &b);
            EXPECT_EQ(Hex(&r), e1) << cs[1] << " * " << cs[2];
        } else if (op == "square") {
            BigNumSquare(&r, &a);
            EXPECT_EQ(Hex(&r), e1) << cs[1] << " ^ 2";
        } else if (op == "shl") {
            BigNumShiftLeft(&r, &a, uint32_t(std::stoul(cs[2])));
            EXPECT_EQ(Hex(&r), e1) << cs[1] << " << " << cs[2];
        } else {
            BigNumShiftRight(&r, &a, uint32_t(std::stoul(cs[2])));
            EXPECT_EQ(Hex(&r), e1) << cs[1] << " >> " << cs[2];
        }
        ++checked;
    }
    EXPECT_EQ(checked, cases.size());
}

TEST(BigNumArithmetic, ResultsMayBeOperands) {
    CBigNum a, b, m, check;
    SetHex(&a, "123456789abcdef0fedcba9876543210");
    SetHex(&b, "fedcba98765432100123456789");
    SetHex(&m, "ffffffff00000001");

    // The pattern of this test: compute into a separate number first, then again with the
    // destination doubling as an operand. An implementation that overwrote operand words it still
    // had to read would give a different text.
    BigNumMul(&check, &a, &a);
    CBigNum x;
    BigNumCopy(&x, &a);
    BigNumMul(&x, &x, &x);
    EXPECT_EQ(Hex(&x), Hex(&check));
    BigNumCopy(&x, &a);
    BigNumSquare(&x, &x);
    EXPECT_EQ(Hex(&x), Hex(&check));

    BigNumCopy(&x, &a);
    // The 125-bit value grows to 156 bits, from four words to five, and must shrink back to four.
    BigNumShiftLeft(&x, &x, 31);
    BigNumShiftRight(&x, &x, 31);
    EXPECT_EQ(Hex(&x), Hex(&a));

    // Quotient into the dividend, remainder into the divisor.
    CBigNum q, r, dividend, divisor;
    BigNumDivMod(&q, &a, &b, &r);
    BigNumCopy(&dividend, &a);
    BigNumCopy(&divisor, &b);
    // Both outputs overwrite inputs here, which is allowed as long as quotient and remainder are
    // different objects.
    BigNumDivMod(&dividend, &dividend, &divisor, &divisor);
    EXPECT_EQ(Hex(&dividend), Hex(&q));
    EXPECT_EQ(Hex(&divisor), Hex(&r));

    BigNumModExp(&check, &a, &b, &m);
    BigNumCopy(&x, &a);
    BigNumModExp(&x, &x, &b, &m);
    EXPECT_EQ(Hex(&x), Hex(&check));
    // The modulus is overwritten this time; above it was the base.
    BigNumCopy(&x, &m);
    BigNumModExp(&x, &a, &b, &x);
    EXPECT_EQ(Hex(&x), Hex(&check));
}

// The expansion against a model written from its description, with the
// constant read from the protocol header as the test servers read it.
TEST(BigNumExpand, MatchesIndependentModel) {
    struct Case {
        uint32_t bits;
        std::vector<uint32_t> seed;
    };
    const std::vector<Case> cases = {
        {512, {0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0x00C0FFEE, 0x7FFFFFFF}},   // 5 words: rotated by 16 mod 5
        {100, {1, 2, 3, 4, 5}},                                                // top word masked to 4 bits
        {64, {0xFFFFFFFF, 0x80000000, 5, 0x11111111, 0x22222222}},             // fewer outputs than seed words
        {512, {0xCAFEBABE}},
        {33, {}},                                                              // empty seed: one zero word
        {0, {9, 8, 7}},
        {160, {1, 2, 3, 4, 5}},                                                // ends at j = 0: no rotation
    };
    std::ostringstream input;
    for (const Case& c : cases) {
        // Seed words go out in decimal, as the script's int(x) reads them. An empty seed leaves
        // the bit count alone on its line, and the model puts one zero word in its place.
        input << c.bits;
        for (uint32_t w : c.seed)
            input << " " << w;
        input << "\n";
    }
    // In the model the constant is mixed in only on the first pass over the seed, while j == i.
    // Two steps make one output word, the first giving the low 16 bits. For 512 bits and five seed
    // words that is 16 rounds, so j ends at 1 and the seed is rotated by one.
    const std::string script = std::string("HEADER = '") + KV_SOURCE_DIR + "/Base/rtl/ProtoParams.h'\n" + R"PY(
import re, sys
consts = {}
for line in open(HEADER):
    m = re.match(r'#define (\w+) (0x[0-9A-Fa-f]+|\d+)u?\s*$', line)
    if m:
        consts[m.group(1)] = int(m.group(2), 0)
K = consts['PROTO_EXPAND_SEED_XOR']
def step(x):
    return ((x // 44488) + x * 48271) & 0x7FFFFFFF
for line in sys.stdin:
    f = [int(x) for x in line.split()]
    bits, seed = f[0], f[1:] or [0]
    c = (bits + 31) // 32
    out, j = [], 0
    for i in range(c):
        x = seed[j] ^ (K if j == i else 0)
        x = step(x)
        low = x & 0xFFFF
        x = step(x)
        out.append(low | ((x & 0xFFFF) << 16))
        seed[j] = x
        j = (j + 1) % len(seed)
    if c and bits % 32:
        out[-1] &= (1 << (bits % 32)) - 1
    seed = seed[j:] + seed[:j]
    value = sum(w << (32 * k) for k, w in enumerate(out))
    seedValue = sum(w << (32 * k) for k, w in enumerate(seed))
    print(format(value, 'x'), format(seedValue, 'x'), len(out))
)PY";
    const std::string out = KvRunPython(script, input.str());
    ASSERT_FALSE(out.empty()) << "python3 did not run";
    std::istringstream lines(out);
    for (const Case& c : cases) {
        std::string value, seedValue;
        uint32_t words = 0;
        ASSERT_TRUE(lines >> value >> seedValue >> words);
        CBigNum seed, to;
        // The seed words are imported as raw memory, which matches the least-significant-first
        // import on a little-endian machine. An empty seed leaves the number at its default, zero.
        if (!c.seed.empty())
            BigNumFromBytes(&seed, uint32_t(c.seed.size() * 4), c.seed.data());
        // Expansion also replaces the seed with its stepped and rotated words, so both numbers are
        // compared afterwards.
        BigNumExpand(&to, c.bits, &seed);
        EXPECT_EQ(Hex(&to), value) << c.bits;
        EXPECT_EQ(Hex(&seed), seedValue) << c.bits;
        // The model counts words before high zeros are dropped, so its count is only an upper
        // bound.
        EXPECT_LE(BigNumWordCount(&to), words);
        if (c.bits == 512 && c.seed.size() == 5) {
            // 16 words from the five seed words; the seed now starts at its
            // former word 1.
            EXPECT_EQ(BigNumWordCount(&to), 16u);
            EXPECT_EQ(BigNumWordCount(&seed), 5u);
        }
    }
}

// Each block breaks one precondition and expects the text of that assertion. The last one writes 0
// straight into the only word of a number, since the count then still says one word while the top
// word is zero.
TEST(BigNumDeath, MisuseAsserts) {
    EXPECT_ASSERTS("Count\\(divisor\\) != 0", {
        CBigNum a(5);
        CBigNum zero;
        BigNumDivMod(nullptr, &a, &zero, &a);
    });
    EXPECT_ASSERTS("!quotient \\|\\| quotient != remainder", {
        CBigNum a(5);
        CBigNum b(3);
        CBigNum r;
        BigNumDivMod(&r, &a, &b, &r);
    });
    EXPECT_ASSERTS("bits <= 31", {
        CBigNum a(5);
        BigNumShiftLeft(&a, &a, 32);
    });
    EXPECT_ASSERTS("bits <= 31", {
        CBigNum a(5);
        BigNumShiftRight(&a, &a, 40);
    });
    EXPECT_ASSERTS("bytes \\|\\| !length", {
        CBigNum a;
        BigNumFromBytes(&a, 4, nullptr);
    });
    // The expansion writes its result and the advanced seed, so one object cannot serve as both.
    EXPECT_ASSERTS("to != seed", {
        CBigNum a(5);
        BigNumExpand(&a, 64, &a);
    });
    EXPECT_ASSERTS("Count\\(modulus\\) != 0", {
        CBigNum a(5);
        CBigNum zero;
        BigNumModExp(&a, &a, &a, &zero);
    });
    // A number whose top word is 0 is not normalized.
    EXPECT_ASSERTS("IsNormalized\\(a\\) && IsNormalized\\(b\\)", {
        CBigNum a(5);
        CBigNum b(7);
        static_cast<uint32_t*>(a.words.data)[0] = 0;
        BigNumCompare(&a, &b);
    });
}

}  // namespace
