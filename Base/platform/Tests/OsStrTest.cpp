// Text conversions, checked against python3's codecs as the oracle, and the
// result rules (needed length, cuts, terminators) on a table of cases.
#include "Base/platform/OsStr.h"

#include "PyOracle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Hex(const void* data, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char b = static_cast<const unsigned char*>(data)[i];
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::string ToUtf16Hex(const std::string& narrow, uint32_t codePage)
{
    std::vector<char16_t> wide(narrow.size() * 2 + 2);
    const int32_t n = OsStrToWide(wide.data(), narrow.c_str(), int32_t(wide.size()), codePage);
    return Hex(wide.data(), size_t(n) * 2);
}

std::string ToNarrowHex(const std::u16string& wide, uint32_t codePage)
{
    std::vector<char> narrow(wide.size() * 4 + 2);
    const int32_t n = OsStrToNarrow(narrow.data(), wide.c_str(), int32_t(narrow.size()), codePage);
    return Hex(narrow.data(), size_t(n));
}

// The five bytes Windows-1252 leaves undefined keep their value both ways.
constexpr const char* kUndefined1252 = "undefined = (0x81, 0x8d, 0x8f, 0x90, 0x9d)\n";

TEST(OsStrTest, Cp1252ToWideMatchesPythonsTable)
{
    const std::string expected = RunPython(std::string(kUndefined1252) +
                                           "for b in range(1, 256):\n"
                                           "    c = chr(b) if b in undefined else bytes([b]).decode('cp1252')\n"
                                           "    print('%04x' % ord(c))\n");
    ASSERT_FALSE(expected.empty());
    std::string actual;
    for (int b = 1; b < 256; ++b) {
        const char src[2] = {char(b), 0};
        char16_t dst[4];
        ASSERT_EQ(OsStrToWide(dst, src, 4, OS_CP_1252), 1);
        char line[8];
        std::snprintf(line, sizeof line, "%04x\n", unsigned(dst[0]));
        actual += line;
    }
    EXPECT_EQ(actual, expected);
}

TEST(OsStrTest, WideToCp1252MatchesPythonOverTheWholeBmp)
{
    // Characters outside the code page become its default character "?".
    const std::string expected = RunPython(std::string(kUndefined1252) +
                                           "out = []\n"
                                           "for c in range(1, 0x10000):\n"
                                           "    if 0xd800 <= c < 0xe000: continue\n"
                                           "    b = bytes([c]) if c in undefined else chr(c).encode('cp1252', 'replace')\n"
                                           "    out.append('%02x' % b[0])\n"
                                           "print(''.join(out))\n");
    ASSERT_FALSE(expected.empty());
    std::string actual;
    for (uint32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        const char16_t src[2] = {char16_t(c), 0};
        char dst[4];
        ASSERT_EQ(OsStrToNarrow(dst, src, 4, OS_CP_1252), 1) << c;
        actual += Hex(dst, 1);
    }
    EXPECT_EQ(actual + "\n", expected);
    // A character outside the BMP is one default character, not two.
    EXPECT_EQ(ToNarrowHex(u"a\U0001F600b", OS_CP_1252), "613f62");
}

// Random and hand-picked byte strings, heavy in the bytes that start or
// break multi-byte sequences.
std::vector<std::string> Utf8Samples()
{
    std::vector<std::string> samples = {
        "plain", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80",
        "\xed\x9f\xbf", "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80", "\xff\xfe", "\xe2\x82", "\xf0\x9f\x98",
        "\x80\xbf", "\xc2", "a\xc3", "\xef\xbf\xbd",
    };
    static const unsigned char kBytes[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                           0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    std::mt19937 random(20240601);
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        const int length = int(random() % 12);
        for (int k = 0; k < length; ++k) {
            const unsigned b = random() % 4 == 0 ? 1 + random() % 255 : kBytes[random() % sizeof kBytes];
            s += char(b);
        }
        samples.push_back(s);
    }
    return samples;
}

TEST(OsStrTest, Utf8ToWideMatchesPythonsReplacementRule)
{
    const std::vector<std::string> samples = Utf8Samples();
    std::string input;
    for (const std::string& s : samples)
        input += Hex(s.data(), s.size()) + "\n";
    const std::string expected = RunPython("import sys\n"
                                           "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                                           "    b = bytes.fromhex(line)\n"
                                           "    print(b.decode('utf-8', 'replace').encode('utf-16-le').hex())\n",
                                           input);
    ASSERT_FALSE(expected.empty());
    std::string actual, actualAcp;
    for (const std::string& s : samples) {
        actual += ToUtf16Hex(s, OS_CP_UTF8) + "\n";
        actualAcp += ToUtf16Hex(s, OS_CP_ACP) + "\n";
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(actualAcp, expected);   // the ANSI code page is UTF-8
}

TEST(OsStrTest, WideToUtf8MatchesPythonWithLoneSurrogatesReplaced)
{
    static const char16_t kUnits[] = {0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xD7FF, 0xD800, 0xDBFF,
                                      0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    std::mt19937 random(777);
    std::vector<std::u16string> samples;
    std::string input;
    for (int i = 0; i < 3000; ++i) {
        std::u16string s;
        const int length = int(random() % 8);
        for (int k = 0; k < length; ++k)
            s += random() % 4 == 0 ? char16_t(1 + random() % 0xFFFF) : kUnits[random() % (sizeof kUnits / 2)];
        samples.push_back(s);
        input += Hex(s.data(), s.size() * 2) + "\n";
    }
    const std::string expected = RunPython("import sys\n"
                                           "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                                           "    b = bytes.fromhex(line)\n"
                                           "    print(b.decode('utf-16-le', 'replace').encode('utf-8').hex())\n",
                                           input);
    ASSERT_FALSE(expected.empty());
    std::string actual;
    for (const std::u16string& s : samples)
        actual += ToNarrowHex(s, OS_CP_UTF8) + "\n";
    EXPECT_EQ(actual, expected);
}

// ---- Result rules ---------------------------------------------------------------------------------------

struct NarrowCase {
    const char16_t* src;
    uint32_t codePage;
    int32_t n;
    int32_t result;
    const char* text;   // what stands in the buffer (null: nothing written)
};

TEST(OsStrTest, ToNarrowResultRules)
{
    const NarrowCase cases[] = {
        {u"abc", OS_CP_UTF8, 0, 3, nullptr},         // the needed length
        {u"abc", OS_CP_UTF8, 4, 3, "abc"},
        {u"abc", OS_CP_UTF8, 3, 2, "ab"},           // cut at n - 1
        {u"abc", OS_CP_UTF8, 1, 0, ""},
        {u"a\u20ac", OS_CP_UTF8, 0, 4, nullptr},
        {u"a\u20ac", OS_CP_UTF8, 5, 4, "a\xe2\x82\xac"},
        {u"a\u20ac", OS_CP_UTF8, 4, 1, "a"},        // no half character
        {u"\U0001F600", OS_CP_UTF8, 0, 4, nullptr},
        {u"\U0001F600", OS_CP_UTF8, 5, 4, "\xf0\x9f\x98\x80"},
        {u"a\u20ac", OS_CP_1252, 3, 2, "a\x80"},
        {u"abc", 437, 8, 0, ""},                    // a code page this platform lacks
        {u"abc", 437, 0, 0, nullptr},
        {nullptr, OS_CP_UTF8, 8, 0, ""},
    };
    for (const NarrowCase& c : cases) {
        char buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), 'Z');
        EXPECT_EQ(OsStrToNarrow(buffer, c.src, c.n, c.codePage), c.result) << c.n;
        if (c.text == nullptr) {
            EXPECT_EQ(buffer[0], 'Z');
        } else {
            EXPECT_STREQ(buffer, c.text);
        }
        for (int i = c.n; i < 16; ++i)
            ASSERT_EQ(buffer[i], 'Z') << "written beyond n = " << c.n;
    }
    char buffer[8];
    EXPECT_EQ(OsStrToAnsi(buffer, u"\u00e9", 8), 2);
    EXPECT_STREQ(buffer, "\xc3\xa9");
}

struct WideCase {
    const char* src;
    uint32_t codePage;
    int32_t n;
    int32_t result;
    const char16_t* text;
};

TEST(OsStrTest, ToWideResultRules)
{
    const WideCase cases[] = {
        {"abc", OS_CP_UTF8, 0, 3, nullptr},
        {"abc", OS_CP_UTF8, 3, 2, u"ab"},
        {"a\xf0\x9f\x98\x80", OS_CP_UTF8, 0, 3, nullptr},
        {"a\xf0\x9f\x98\x80", OS_CP_UTF8, 4, 3, u"a\U0001F600"},
        {"a\xf0\x9f\x98\x80", OS_CP_UTF8, 3, 1, u"a"},   // no half surrogate pair
        {"\x80\x9f", OS_CP_1252, 3, 2, u"\u20ac\u0178"},
        {"abc", 437, 4, 0, u""},
        {nullptr, OS_CP_ACP, 4, 0, u""},
    };
    for (const WideCase& c : cases) {
        char16_t buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), u'Z');
        EXPECT_EQ(OsStrToWide(buffer, c.src, c.n, c.codePage), c.result) << c.n;
        if (c.text == nullptr)
            EXPECT_EQ(buffer[0], u'Z');
        else
            EXPECT_EQ(std::u16string(buffer), c.text);
        for (int i = c.n; i < 8; ++i)
            ASSERT_EQ(buffer[i], u'Z') << "written beyond n = " << c.n;
    }
    char16_t buffer[8];
    EXPECT_EQ(OsStrFromAnsi(buffer, "\xc3\xa9!", 8), 2);
    EXPECT_EQ(std::u16string(buffer), u"\u00e9!");
}

TEST(OsStrDeathTest, NullDestinationOrNegativeSizeAsserts)
{
    const auto noSanitizer = ::testing::Not(::testing::HasSubstr("Sanitizer"));
    char narrow[4];
    char16_t wide[4];
    EXPECT_EXIT(OsStrToNarrow(nullptr, u"a", 4, OS_CP_UTF8), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(OsStrToNarrow(narrow, u"a", -1, OS_CP_UTF8), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(OsStrToWide(nullptr, "a", 4, OS_CP_UTF8), ::testing::ExitedWithCode(1), noSanitizer);
    EXPECT_EXIT(OsStrToWide(wide, "a", -1, OS_CP_UTF8), ::testing::ExitedWithCode(1), noSanitizer);
}

} // namespace
