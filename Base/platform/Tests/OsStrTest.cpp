// Text conversions, checked against python3's codecs as the oracle, and the
// result rules (needed length, cuts, terminators) on a table of cases.
#include "Base/platform/OsStr.h"

#include "TestSupport/KvTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives the converted text as hex in memory order, low byte first on a little-endian machine,
// which is what python's utf-16-le yields. No input byte makes more than one UTF-16 unit, so the
// buffer never causes a cut. The input must hold no zero byte, since the conversion reads it as a
// C string.
std::string ToUtf16KvHex(const std::string& narrow, uint32_t codePage)
{
    std::vector<char16_t> wide(narrow.size() * 2 + 2);
    const int32_t n = OsStrToWide(wide.data(), narrow.c_str(), int32_t(wide.size()), codePage);
    return KvHex(wide.data(), size_t(n) * 2);
}

// The counterpart for the other direction. A UTF-16 unit needs at most three bytes in UTF-8, and a
// surrogate pair four, so four bytes per unit plus the terminator leave the result uncut.
std::string ToNarrowHex(const std::u16string& wide, uint32_t codePage)
{
    std::vector<char> narrow(wide.size() * 4 + 2);
    const int32_t n = OsStrToNarrow(narrow.data(), wide.c_str(), int32_t(narrow.size()), codePage);
    return KvHex(narrow.data(), size_t(n));
}

// The five bytes Windows-1252 leaves undefined keep their value both ways.
constexpr const char* kUndefined1252 = "undefined = (0x81, 0x8d, 0x8f, 0x90, 0x9d)\n";

TEST(OsStrTest, Cp1252ToWideMatchesPythonsTable)
{
    // Python's cp1252 codec refuses the five undefined bytes, so the script maps them to
    // themselves. Both sides print one line of four hex digits per byte, which makes the position
    // in the output name the byte.
    const std::string expected = KvRunPython(std::string(kUndefined1252) +
                                           "for b in range(1, 256):\n"
                                           "    c = chr(b) if b in undefined else bytes([b]).decode('cp1252')\n"
                                           "    print('%04x' % ord(c))\n");
    ASSERT_FALSE(expected.empty());
    std::string actual;
    for (int b = 1; b < 256; ++b) {
        // Byte 0 is left out of both loops because it would end the string and give a length of 0.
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
    const std::string expected = KvRunPython(std::string(kUndefined1252) +
                                           "out = []\n"
                                           "for c in range(1, 0x10000):\n"
                                           "    if 0xd800 <= c < 0xe000: continue\n"
                                           "    b = bytes([c]) if c in undefined else chr(c).encode('cp1252', 'replace')\n"
                                           "    out.append('%02x' % b[0])\n"
                                           "print(''.join(out))\n");
    ASSERT_FALSE(expected.empty());
    std::string actual;
    for (uint32_t c = 1; c < 0x10000; ++c) {
        // Surrogates are no characters on their own. The script skips the same range, which keeps
        // the two strings aligned at two hex digits per character.
        if (c >= 0xD800 && c < 0xE000)
            continue;
        const char16_t src[2] = {char16_t(c), 0};
        char dst[4];
        ASSERT_EQ(OsStrToNarrow(dst, src, 4, OS_CP_1252), 1) << c;
        actual += KvHex(dst, 1);
    }
    // The added newline matches the one that python's print writes at the end.
    EXPECT_EQ(actual + "\n", expected);
    // A character outside the BMP is one default character, not two.
    EXPECT_EQ(ToNarrowHex(u"a\U0001F600b", OS_CP_1252), "613f62");
}

// Random and hand-picked byte strings, heavy in the bytes that start or
// break multi-byte sequences.
std::vector<std::string> Utf8Samples()
{
    // Among these are overlong forms (c0 af and e0 80 af), an encoded surrogate (ed a0 80), the
    // last code points before the surrogates and of all Unicode (ed 9f bf and f4 8f bf bf), the
    // first value beyond it (f4 90 80 80) and sequences that stop too early.
    std::vector<std::string> samples = {
        "plain", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80",
        "\xed\x9f\xbf", "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80", "\xff\xfe", "\xe2\x82", "\xf0\x9f\x98",
        "\x80\xbf", "\xc2", "a\xc3", "\xef\xbf\xbd",
    };
    // The values sit on the edges of the ranges that decide validity. For example, the byte after
    // E0 must be A0 to BF, after ED 80 to 9F, after F0 90 to BF and after F4 80 to 8F.
    static const unsigned char kBytes[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                           0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    // The fixed seed gives the same samples in every run, so a mismatch can be reproduced.
    std::mt19937 random(20240601);
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        // Lengths run from 0 to 11, so empty strings are among the samples too.
        const int length = int(random() % 12);
        for (int k = 0; k < length; ++k) {
            // About one byte in four comes from the whole range 1 to 255, the others from the edge
            // list. Zero is never drawn, since it would end the C string early and python would
            // see more text than the converter.
            const unsigned b = random() % 4 == 0 ? 1 + random() % 255 : kBytes[random() % sizeof kBytes];
            s += char(b);
        }
        samples.push_back(s);
    }
    return samples;
}

// One replacement character stands for the longest valid start of a sequence: the cut e2 82 gives
// one, while ed a0 80 gives three, because a0 cannot follow ed and each byte is then judged anew.
TEST(OsStrTest, Utf8ToWideMatchesPythonsReplacementRule)
{
    const std::vector<std::string> samples = Utf8Samples();
    std::string input;
    for (const std::string& s : samples)
        input += KvHex(s.data(), s.size()) + "\n";
    // Samples travel as one hex line each, so arbitrary bytes pass through the pipe unchanged. The
    // slice drops only the empty piece after the last newline; empty lines from empty samples stay
    // and keep the order of the answers.
    const std::string expected = KvRunPython("import sys\n"
                                           "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                                           "    b = bytes.fromhex(line)\n"
                                           "    print(b.decode('utf-8', 'replace').encode('utf-16-le').hex())\n",
                                           input);
    ASSERT_FALSE(expected.empty());
    std::string actual;
    for (const std::string& s : samples)
        actual += ToUtf16KvHex(s, OS_CP_UTF8) + "\n";
    EXPECT_EQ(actual, expected);
}

TEST(OsStrTest, WideToUtf8MatchesPythonWithLoneSurrogatesReplaced)
{
    // These units lie on both sides of the steps in UTF-8 length (7F and 80, 7FF and 800) and at
    // the ends of both surrogate ranges, so random neighbours form valid pairs as well as lone
    // halves.
    static const char16_t kUnits[] = {0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xD7FF, 0xD800, 0xDBFF,
                                      0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    std::mt19937 random(777);
    std::vector<std::u16string> samples;
    std::string input;
    for (int i = 0; i < 3000; ++i) {
        std::u16string s;
        const int length = int(random() % 8);
        // As with the byte samples, zero is never drawn, because the conversion stops at the first
        // zero unit.
        for (int k = 0; k < length; ++k)
            s += random() % 4 == 0 ? char16_t(1 + random() % 0xFFFF) : kUnits[random() % (sizeof kUnits / 2)];
        samples.push_back(s);
        input += KvHex(s.data(), s.size() * 2) + "\n";
    }
    // A lone half becomes U+FFFD and the unit after it is still read: D800 0041 must give
    // efbfbd41.
    const std::string expected = KvRunPython("import sys\n"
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

// ---- The code pages converted through the C library ------------------------------------------------

struct PageCase {
    uint32_t codePage;
    // Key into the maps built from the script's output, so it must equal the page name used in the
    // script. A name without rows is caught by the row count check.
    const char* pythonName;
    // Only chooses the least number of rows the table must have; the conversions themselves do not
    // depend on it.
    bool doubleByte;
};

constexpr PageCase kIconvPages[] = {
    {OS_CP_932, "cp932", true},   {OS_CP_936, "cp936", true},   {OS_CP_949, "cp949", true},
    {OS_CP_950, "cp950", true},   {OS_CP_1250, "cp1250", false}, {OS_CP_1251, "cp1251", false},
};

// Every character of the code page (every one- and two-byte sequence that
// python3 decodes to one character) against python3's tables, where they are
// Windows': decoding the bytes must give python3's character, and encoding a
// character must give python3's bytes or, for a character with several codes,
// one of them (Windows writes the IBM code of code page 932's doubles, python3
// the NEC one). In code page 950 Windows maps the user-defined rows C6A1-C8FE
// to private-use characters where python3 has another vendor's kana; there
// the bytes must survive a round trip.
TEST(OsStrTest, CodePagesMatchPythonsTablesBothWays)
{
    // One python3 run lists every page: "page bytes character python3's-encoding".
    const std::string table = KvRunPython("pages = [('cp932', 1), ('cp936', 1), ('cp949', 1), ('cp950', 1),\n"
                                        "         ('cp1250', 0), ('cp1251', 0)]\n"
                                        "out = []\n"
                                        "for page, double in pages:\n"
                                        "    seqs = [bytes([b]) for b in range(1, 256)]\n"
                                        "    if double:\n"
                                        "        seqs += [bytes([l, t]) for l in range(0x81, 0xff) for t in range(0x40, 0xff)]\n"
                                        "    for s in seqs:\n"
                                        "        try: c = s.decode(page)\n"
                                        "        except UnicodeDecodeError: continue\n"
                                        "        if len(c) != 1: continue\n"
                                        "        out.append('%s %s %04x %s' % (page, s.hex(), ord(c), c.encode(page).hex()))\n"
                                        "print('\\n'.join(out))\n");
    ASSERT_FALSE(table.empty());
    struct Row {
        // The sequence as raw bytes for the converter, the same sequence as hex for comparing, and
        // the hex that python writes when it encodes the character again. The two hex texts differ
        // for a character with several codes.
        std::string bytes, bytesHex, encodedHex;
        char16_t c;
    };
    std::map<std::string, std::vector<Row>> pages;
    std::map<std::string, std::map<char16_t, std::set<std::string>>> allCodes;   // every code of a character
    std::istringstream lines(table);
    for (std::string name, bytesHex, charHex, encodedHex; lines >> name >> bytesHex >> charHex >> encodedHex;) {
        Row row {"", bytesHex, encodedHex, char16_t(std::stoi(charHex, nullptr, 16))};
        for (size_t i = 0; i < bytesHex.size(); i += 2)
            row.bytes += char(std::stoi(bytesHex.substr(i, 2), nullptr, 16));
        // Collects the alternatives that the encoding check may accept. In cp932, for example,
        // U+2252 is listed under both 81e0 and 8790.
        allCodes[name][row.c].insert(bytesHex);
        pages[name].push_back(row);
    }
    for (const PageCase& page : kIconvPages) {
        const std::vector<Row>& rows = pages[page.pythonName];
        std::map<char16_t, std::set<std::string>>& codes = allCodes[page.pythonName];
        int decodeErrors = 0, encodeErrors = 0;
        for (const Row& row : rows) {
            // Decided by the lead byte alone, so every two-byte sequence starting with C6, C7 or
            // C8 gets the round trip check instead of the comparison with python.
            const bool userDefined950 = page.codePage == OS_CP_950 && row.bytes.size() == 2 &&
                                        uint8_t(row.bytes[0]) >= 0xC6 && uint8_t(row.bytes[0]) <= 0xC8;
            char16_t wide[4];
            const int32_t length = OsStrToWide(wide, row.bytes.c_str(), 4, page.codePage);
            char narrow[8];
            if (userDefined950) {
                // Encodes the unit just decoded, without looking at which character it is; only
                // the return to the same bytes counts.
                const int32_t back = OsStrToNarrow(narrow, wide, 8, page.codePage);
                if (length != 1 || KvHex(narrow, size_t(back)) != row.bytesHex)
                    ADD_FAILURE() << "cp950 round trip of " << row.bytesHex;
                continue;
            }
            // The counter rises on every mismatch but only the first four are printed, so a wrong
            // table does not flood the log while the check after the loop still shows the total.
            if ((length != 1 || wide[0] != row.c) && ++decodeErrors < 5)
                ADD_FAILURE() << page.pythonName << " decodes " << row.bytesHex << " as " << KvHex(wide, 2);
            const char16_t src[2] = {row.c, 0};
            const std::string ours = KvHex(narrow, size_t(OsStrToNarrow(narrow, src, 8, page.codePage)));
            // An error only if the bytes are neither python's choice nor another code of the same
            // character.
            if (ours != row.encodedHex && codes[row.c].count(ours) == 0 && ++encodeErrors < 5)
                ADD_FAILURE() << page.pythonName << " encodes " << std::hex << unsigned(row.c) << " as " << ours;
        }
        EXPECT_EQ(decodeErrors, 0) << page.pythonName;
        EXPECT_EQ(encodeErrors, 0) << page.pythonName;
        // Without this, an empty or shortened table would pass, since the loop above would have
        // little or nothing to compare.
        EXPECT_GT(rows.size(), page.doubleByte ? 5000u : 200u) << page.pythonName;
    }
    // Spot checks of Windows' choices.
    EXPECT_EQ(ToNarrowHex(u"\u7e8a\u2252\u2160\uffe2", OS_CP_932), "fa5c81e0875481ca");
    EXPECT_EQ(ToUtf16KvHex("\xc6\xa1", OS_CP_950), "b1f6");   // U+F6B1
}

TEST(OsStrTest, JapaneseTextThroughCp932IsPythonsCp932)
{
    // Kana and kanji take two bytes each, the ASCII and the half-width katakana U+FF71 and U+FF72
    // one each, so the character length changes within one string.
    const std::u16string text = u"\u30b2\u30fc\u30e0\u3092\u59cb\u3081\u308b: C:\\\u30c7\u30fc\u30bf\\\u6587\u5b57 \uff71\uff72";
    const std::string expected = KvRunPython("import sys\n"
                                           "t = bytes.fromhex(sys.stdin.read()).decode('utf-16-le')\n"
                                           "print(t.encode('cp932').hex())\n",
                                           KvHex(text.data(), text.size() * 2));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ToNarrowHex(text, OS_CP_932) + "\n", expected);
    // And back: the bytes decode to the same text.
    std::string bytes;
    // The expected text ends with a newline and so has an odd length; the bound stops the loop
    // before that last character.
    for (size_t i = 0; i + 1 < expected.size(); i += 2)
        bytes += char(std::stoi(expected.substr(i, 2), nullptr, 16));
    EXPECT_EQ(ToUtf16KvHex(bytes, OS_CP_932), KvHex(text.data(), text.size() * 2));
}

TEST(OsStrTest, DoubleByteCutsAndBrokenSequences)
{
    char narrow[8];
    // "a" + HIRAGANA A (82 a0): the two-byte character needs two bytes before the terminator.
    EXPECT_EQ(OsStrToNarrow(narrow, u"a\u3042", 0, OS_CP_932), 3);
    // A size of 3 leaves two bytes for text. The "a" takes one, the pair 82 a0 does not fit in the
    // other, so the cut falls before it and the result is 1.
    EXPECT_EQ(OsStrToNarrow(narrow, u"a\u3042", 3, OS_CP_932), 1);
    EXPECT_STREQ(narrow, "a");
    EXPECT_EQ(OsStrToNarrow(narrow, u"a\u3042", 4, OS_CP_932), 3);
    EXPECT_STREQ(narrow, "a\x82\xa0");
    // A character the code page lacks is its default character.
    EXPECT_EQ(OsStrToNarrow(narrow, u"\u0100x", 8, OS_CP_932), 2);
    EXPECT_STREQ(narrow, "?x");
    char16_t wide[8];
    // A size of 0 only asks for the length: one unit for 82 a0 and one for the replacement of the
    // lone 82.
    EXPECT_EQ(OsStrToWide(wide, "\x82\xa0\x82", 0, OS_CP_932), 2);   // a lead byte at the end
    EXPECT_EQ(OsStrToWide(wide, "\x82\xa0\x82", 8, OS_CP_932), 2);
    EXPECT_EQ(std::u16string(wide), u"\u3042\ufffd");
    // A lead byte before a byte that cannot trail it: the second byte is read again.
    EXPECT_EQ(OsStrToWide(wide, "\x82\x5c" "a", 8, OS_CP_932), 3);
    EXPECT_EQ(std::u16string(wide), u"\ufffd\\a");
    // The undefined byte of 1251 keeps its value, as 1252's do.
    EXPECT_EQ(OsStrToWide(wide, "\x98", 8, OS_CP_1251), 1);
    EXPECT_EQ(wide[0], u'\u0098');
}

// ---- Result rules ---------------------------------------------------------------------------------------

struct NarrowCase {
    const char16_t* src;
    uint32_t codePage;
    // The size passed to the call, in bytes and including the terminator; 0 asks for the needed
    // length and writes nothing.
    int32_t n;
    // Counts bytes without the terminator, whether it is a needed length or the length of a cut
    // text.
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
        // The filler shows which bytes the call wrote, both for the cases that must write nothing
        // and for the tail check below.
        std::fill(std::begin(buffer), std::end(buffer), 'Z');
        EXPECT_EQ(OsStrToNarrow(buffer, c.src, c.n, c.codePage), c.result) << c.n;
        if (c.text == nullptr) {
            EXPECT_EQ(buffer[0], 'Z');
        } else {
            EXPECT_STREQ(buffer, c.text);
        }
        // Starts at n, so when the size is 0 the whole buffer must be untouched.
        for (int i = c.n; i < 16; ++i)
            ASSERT_EQ(buffer[i], 'Z') << "written beyond n = " << c.n;
    }
    char buffer[8];
    EXPECT_EQ(OsStrToAnsi(buffer, u"\u00e9\u20ac", 8), 2);   // the ANSI code page is 1252 by default
    EXPECT_STREQ(buffer, "\xe9\x80");
}

struct WideCase {
    const char* src;
    uint32_t codePage;
    int32_t n;
    // Counts UTF-16 units without the terminator, so "a" and an emoji make 3.
    int32_t result;
    const char16_t* text;
};

TEST(OsStrTest, ToWideResultRules)
{
    // The emoji needs both halves of its pair and a terminator after the "a", so it fits at size
    // 4; at size 3 it is left out whole and the result is 1.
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
    // The two UTF-8 bytes of an accented letter come out as two characters, which shows that the
    // default code page is read byte by byte as 1252; UTF-8 would give 2 here.
    EXPECT_EQ(OsStrFromAnsi(buffer, "\xc3\xa9!", 8), 3);
    EXPECT_EQ(std::u16string(buffer), u"\u00c3\u00a9!");
}

// A null source is not among these cases: the tables above expect it to return 0 and leave an
// empty string.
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
