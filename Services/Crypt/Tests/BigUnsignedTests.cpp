// Multi-precision integers against Python's int as the oracle.
#include "Services/Crypt/BigUnsigned.h"

#include "Core/Tests/CoreTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks BigUnsigned by doing the same sums twice: each test turns its operands into hex text,
// sends the batch to Python through Oracle, and compares the answer lines with its own results.
// FromWords and RandomWords build the operands, and Hex writes values as Python's %x does, so
// equal numbers give equal strings. Cases and answers are paired by index, so operands and request
// lines must be appended in the same order, with one answer per line. The generators have fixed
// seeds, so a failing case comes back on the next run.
std::string Hex(const BigUnsigned& value)
{
    // Zero has no words, so the loop would return an empty string where Python prints "0".
    if (value.Count() == 0)
        return "0";
    std::string out;
    char piece[9];
    // The test lowers i before the body runs, so i is already the index of the word and i + 1 ==
    // Count() marks the top one.
    for (uint32_t i = value.Count(); i-- > 0;) {
        // Only the top word goes without leading zeros. Words {5, 1} give "1" and then "00000005",
        // which is 2^32 + 5; unpadded they would read "15".
        std::snprintf(piece, sizeof piece, i + 1 == value.Count() ? "%x" : "%08x", value.Words()[i]);
        out += piece;
    }
    return out;
}

// Takes the words least significant first and goes through FromBytes, which also drops zero words
// at the top.
BigUnsigned FromWords(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) {
        // Low byte first, whatever the byte order of the machine: 0x04030201 becomes 1, 2, 3, 4.
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    }
    BigUnsigned value;
    value.FromBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
    return value;
}

// Random words, count from 1 to maxWords; the top word is drawn from a mix
// of small, large and all-ones values so that division sees every kind of
// divisor.
std::vector<uint32_t> RandomWords(std::mt19937& rng, uint32_t maxWords)
{
    std::vector<uint32_t> words(1 + rng() % maxWords);
    for (auto& w : words)
        w = rng();
    // No branch leaves the top word zero, so the number keeps the drawn word count and can serve
    // as a divisor or modulus.
    switch (rng() % 4) {
    case 0: words.back() = 0xFFFFFFFFu; break;
    case 1: words.back() = 1 + rng() % 7; break;
    default: words.back() |= 1; break;
    }
    return words;
}

// Runs python over lines of "op operands..." (hex) and returns its answer lines.
std::vector<std::string> Oracle(const std::string& lines)
{
    // Each operation prints its results in the order in which the calling test joins its Hex
    // strings; change one side and the other must follow. Blank lines give no answer.
    const std::string script = R"(
import sys
for line in sys.stdin:
    f = line.split()
    if not f: continue
    op, v = f[0], [int(x, 16) for x in f[1:]]
    if op == 'divmod':
        q, r = divmod(v[0], v[1]); print('%x %x' % (q, r))
    elif op == 'modexp':
        print('%x' % pow(v[0], v[1], v[2]))
    elif op == 'arith':
        a, b = v
        lo, hi = min(a, b), max(a, b)
        print('%x %x %x %x %x %x' % (a + b, hi - lo, a * b, a * a, (a << 13), (a >> 13)))
)";
    std::istringstream out(KvRunPython(script, lines));
    std::vector<std::string> answers;
    for (std::string line; std::getline(out, line);)
        answers.push_back(line);
    return answers;
}

TEST(BigUnsignedTest, FromBytesCountsAndNormalises)
{
    // Five bytes fill one word and begin a second, whose missing high bytes must read as zero.
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    BigUnsigned v;
    v.FromBytes(5, five);
    ASSERT_EQ(v.Count(), 2u);
    EXPECT_EQ(v.Words()[0], 0x04030201u);
    EXPECT_EQ(v.Words()[1], 5u);
    uint32_t bytes = 0;
    const uint8_t* out = v.ToBytes(&bytes);
    // ToBytes hands out whole words, so the five bytes taken in come back as eight.
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));

    // Nine bytes make three words; the third is zero and must not be counted.
    const uint8_t highZeros[9] = {0xAA, 0, 0, 0, 0xBB, 0, 0, 0, 0};
    v.FromBytes(9, highZeros);
    EXPECT_EQ(v.Count(), 2u);
    const uint8_t zeros[6] = {};
    v.FromBytes(6, zeros);
    EXPECT_EQ(v.Count(), 0u);

    // The arguments are the lowest bit and the number of ones: bits 4 to 43 are set here. A count
    // of 0 gives zero wherever the range starts.
    v.SetBitRange(4, 40);
    EXPECT_EQ(Hex(v), "ffffffffff0");   // forty ones above four zeros
    v.SetBitRange(7, 0);
    EXPECT_EQ(v.Count(), 0u);
    EXPECT_EQ(BigUnsigned(0u).Count(), 0u);
    EXPECT_EQ(BigUnsigned::CompareWord(BigUnsigned(7u), 7), 0);
    EXPECT_EQ(BigUnsigned::CompareWord(BigUnsigned(7u), 8), -1);
    EXPECT_EQ(BigUnsigned::CompareWord(v, 0), 0);
}

TEST(BigUnsignedTest, BorrowedWordsAreLeftAloneWhenOutgrown)
{
    // The object works directly in this array while its value fits in two words.
    uint32_t stack[2] = {0xDEAD, 0xBEEF};
    {
        BigUnsigned v(stack, 2);
        v.SetWord(9);
        EXPECT_TRUE(v.IsBorrowed());
        v.SetBitRange(0, 100);   // four words: moves to words of its own
        EXPECT_FALSE(v.IsBorrowed());
        // A hundred ones are twenty-five hex digits f.
        EXPECT_EQ(Hex(v), "fffffffffffffffffffffffff");
    }
    // SetWord wrote its 9 through to the array. Had the hundred ones been started there before the
    // move, this word would be all ones.
    EXPECT_EQ(stack[0], 9u);
}

TEST(BigUnsignedTest, ArithmeticMatchesPython)
{
    std::mt19937 rng(1234);
    std::vector<std::pair<BigUnsigned, BigUnsigned>> cases;
    std::string lines;
    for (int i = 0; i < 200; ++i) {
        BigUnsigned a = FromWords(RandomWords(rng, 64));
        BigUnsigned b = FromWords(RandomWords(rng, 64));
        lines += "arith " + Hex(a) + " " + Hex(b) + "\n";
        cases.emplace_back(a, b);
    }
    const auto answers = Oracle(lines);
    // Stops the test before answers is indexed beyond its end, should the script print fewer
    // lines.
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const BigUnsigned& a = cases[i].first;
        const BigUnsigned& b = cases[i].second;
        BigUnsigned sum, diff, prod, sq, left, right;
        sum.Add(a, b);
        // Subtract requires its first operand to be at least the second, so the larger goes first,
        // just as the script prints hi - lo.
        if (BigUnsigned::Compare(a, b) >= 0)
            diff.Subtract(a, b);
        else
            diff.Subtract(b, a);
        prod.Multiply(a, b);
        sq.Square(a);
        left.ShiftLeft(a, 13);
        right.ShiftRight(a, 13);
        EXPECT_EQ(Hex(sum) + " " + Hex(diff) + " " + Hex(prod) + " " + Hex(sq) + " " + Hex(left) + " " + Hex(right),
                  answers[i]);
        // The result may be an operand.
        BigUnsigned inPlace(a);
        // The product is written over an operand that is still being read, so it must match the
        // one formed in a separate object.
        inPlace.Multiply(inPlace, b);
        EXPECT_EQ(Hex(inPlace), Hex(prod));
        // inPlace holds the product by now and needs a again. The next sum has one object as
        // result and both operands, and a + a must equal a shifted left by one.
        inPlace.Copy(a);
        inPlace.Add(inPlace, inPlace);
        BigUnsigned twice;
        twice.ShiftLeft(a, 1);
        EXPECT_EQ(Hex(inPlace), Hex(twice));
    }
}

TEST(BigUnsignedTest, DivModMatchesPython)
{
    std::mt19937 rng(99);
    struct Case {
        BigUnsigned a, d;
    };
    std::vector<Case> cases;
    std::string lines;
    for (int i = 0; i < 300; ++i) {
        BigUnsigned a = FromWords(RandomWords(rng, 64));
        // Every third divisor has at most four words, which favours long quotients; the others may
        // exceed the dividend, giving quotient 0.
        BigUnsigned d = FromWords(RandomWords(rng, i % 3 == 0 ? 4 : 64));
        lines += "divmod " + Hex(a) + " " + Hex(d) + "\n";
        cases.push_back({a, d});
    }
    // A divisor whose top word is 0xFFFFFFFF over a much longer dividend,
    // and a dividend smaller than the divisor.
    cases.push_back({FromWords(std::vector<uint32_t>(40, 0xFFFFFFFFu)), FromWords({5, 0xFFFFFFFFu})});
    cases.push_back({FromWords({7, 8}), FromWords({1, 2, 3})});
    // Adds lines just for the two fixed cases; the loop above has already written those of the
    // random ones.
    for (size_t i = cases.size() - 2; i < cases.size(); ++i)
        lines += "divmod " + Hex(cases[i].a) + " " + Hex(cases[i].d) + "\n";
    const auto answers = Oracle(lines);
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        BigUnsigned q, r, qn, rn;
        BigUnsigned::DivMod(&q, cases[i].a, cases[i].d, &r);
        EXPECT_EQ(Hex(q) + " " + Hex(r), answers[i]) << i;
        // Both division routines and Mod are held to the same answer for each case.
        BigUnsigned::DivModNormalised(&qn, cases[i].a, cases[i].d, &rn);
        EXPECT_EQ(Hex(qn) + " " + Hex(rn), answers[i]) << i;
        BigUnsigned m;
        m.Mod(cases[i].a, cases[i].d);
        EXPECT_EQ(Hex(m), Hex(r));
    }
    // The last case divides {7, 8}, which is 8 * 2^32 + 7, by a longer number: quotient 0,
    // remainder the dividend. It relies on that case staying last.
    EXPECT_EQ(answers.back(), "0 800000007");
    // Outputs may be the operands.
    BigUnsigned a(cases[0].a), d(cases[0].d);
    // The quotient replaces the dividend and the remainder the divisor, so neither operand may be
    // spoilt while it is still needed.
    BigUnsigned::DivMod(&a, a, d, &d);
    EXPECT_EQ(Hex(a) + " " + Hex(d), answers[0]);
}

TEST(BigUnsignedTest, ModExpMatchesPython)
{
    std::mt19937 rng(7);
    struct Case {
        BigUnsigned base, exp, m;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 40; ++i)
        cases.push_back({FromWords(RandomWords(rng, 64)), FromWords(RandomWords(rng, 8)), FromWords(RandomWords(rng, 64))});
    // Odd moduli take Montgomery multiplication, even ones division; long
    // exponents use the widest window; odd moduli over 160 words fall back
    // to division; a modulus of an odd word count fills half its top limb.
    for (int i = 0; i < 6; ++i) {
        auto m = RandomWords(rng, i < 3 ? 64 : 180);
        // Word 0 is the lowest, so this makes the modulus odd, and the resizing below, which works
        // at the top end, keeps it so.
        m[0] |= 1;
        // The resize can only lengthen: a modulus of 20 words gets 141 words of fill on top, one
        // of 170 stays as it is. Each ends above the 160-word limit.
        if (i >= 3)
            m.resize(std::max<size_t>(m.size(), 161), 0x5a5a5a5au);
        // Cuts or extends to exactly 33 words, the odd word count spoken of above.
        if (i == 1)
            m.resize(33, 0x80000001u);
        auto e = RandomWords(rng, 24);
        // At least 17 words make an exponent of more than 512 bits.
        e.resize(std::max<size_t>(e.size(), 17), 0xdeadbeefu);
        cases.push_back({FromWords(RandomWords(rng, 200)), FromWords(e), FromWords(m)});
    }
    // The base is 7 * (2^32 + 1) and the modulus 2^64 - 1, so they share the factor 2^32 + 1.
    cases.push_back({FromWords({7, 7}), FromWords({0xFFFFFFFFu, 0xFFFFFFFFu}), FromWords({0xFFFFFFFFu, 0xFFFFFFFFu})});
    // Exponent zero gives 1; a one-word modulus with its top bit set needs no shift; modulus 1 gives 0.
    cases.push_back({BigUnsigned(12345u), BigUnsigned(), FromWords({3, 9})});
    cases.push_back({FromWords({0x12345678u, 0x9abcdef0u}), FromWords({65537}), BigUnsigned(0xFFFFFFFBu)});
    cases.push_back({BigUnsigned(5u), BigUnsigned(0u), BigUnsigned(1u)});
    std::string lines;
    for (const Case& c : cases)
        lines += "modexp " + Hex(c.base) + " " + Hex(c.exp) + " " + Hex(c.m) + "\n";
    const auto answers = Oracle(lines);
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        BigUnsigned r;
        r.ModExp(cases[i].base, cases[i].exp, cases[i].m);
        EXPECT_EQ(Hex(r), answers[i]) << i;
    }
    // Counts back to the exponent-zero case, which has two cases after it; appending another would
    // shift the index.
    EXPECT_EQ(answers[answers.size() - 3], "1");
}

TEST(BigUnsignedTest, ModExpWordMatchesPythonForTheSrpGroup)
{
    // The 1024-bit group of RFC 5054, generator 2: the two-bit window.
    const char* nHex =
        "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E2"
        "50B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC0"
        "2FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3";
    std::vector<uint8_t> be;
    // Reads two digits at a time up to the terminating null, so the literal must hold an even
    // number of digits.
    for (size_t i = 0; nHex[i] != 0; i += 2)
        be.push_back(static_cast<uint8_t>(std::stoi(std::string(nHex + i, 2), nullptr, 16)));
    // The literal has its most significant byte first, while FromBytes wants the least significant
    // first.
    std::vector<uint8_t> le(be.rbegin(), be.rend());
    BigUnsigned n;
    n.FromBytes(static_cast<uint32_t>(le.size()), le.data());
    // 1024 bits are 32 words; a digit pair lost from the literal's high end alone would not change
    // this count.
    ASSERT_EQ(n.Count(), 32u);

    std::mt19937 rng(5054);
    std::vector<std::pair<uint32_t, BigUnsigned>> cases;
    std::string lines;
    for (int i = 0; i < 20; ++i) {
        // Base 2 uses the window table; a base whose cube overflows a word goes bit by bit.
        const uint32_t base = i % 2 == 0 ? 2u : rng();
        std::vector<uint32_t> e(1 + rng() % 32);
        for (auto& w : e)
            w = rng();
        cases.emplace_back(base, FromWords(e));
        lines += "modexp " + Hex(BigUnsigned(base)) + " " + Hex(cases.back().second) + " " + Hex(n) + "\n";
    }
    // A default-constructed exponent is zero, and base^0 must give 1.
    cases.emplace_back(2u, BigUnsigned());
    lines += "modexp 2 0 " + Hex(n) + "\n";
    const auto answers = Oracle(lines);
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        BigUnsigned r, general;
        r.ModExpWord(cases[i].first, cases[i].second, n);
        EXPECT_EQ(Hex(r), answers[i]) << i;
        // The single-word routine and the general one must agree on the same base, exponent and
        // modulus.
        general.ModExp(BigUnsigned(cases[i].first), cases[i].second, n);
        EXPECT_EQ(Hex(general), answers[i]) << i;
    }
    EXPECT_EQ(answers.back(), "1");
}

TEST(BigUnsignedDeathTest, MisuseAsserts)
{
    // Must exist before the first death statement, as the report is read through it afterwards.
    coretest::ScopedReportFolder reports;
    // The statement runs in a child process, so the fatal exit ends that child and the test goes
    // on.
    EXPECT_EXIT(
        {
            BigUnsigned q;
            BigUnsigned::DivMod(&q, BigUnsigned(5u), BigUnsigned(), nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    // The empty pattern above accepts whatever is on stderr, so it is the report text that shows
    // which assertion fired.
    EXPECT_NE(reports.Report().find("Fatal error (0): n != 0\r\n"), std::string::npos) << reports.Report();
    EXPECT_EXIT(
        {
            BigUnsigned r;
            r.Subtract(BigUnsigned(3u), BigUnsigned(4u));
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): Compare(a, b) >= 0\r\n"), std::string::npos);
}

} // namespace
