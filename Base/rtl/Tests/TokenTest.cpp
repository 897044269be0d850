// Token tables (whole-word and cursor lookups, case folding, collisions),
// the script blocks, the letter test, case mapping, and the ideograph class
// table checked against python3's codecs (Unicode's mapping tables of the
// national character sets).
#include "Base/rtl/Token.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Builds a table that frees itself.
struct Table {
    TokenTable table;
    Table(std::initializer_list<TokenTableEntry> entries) {
        TokenTableInit(&table, uint32_t(entries.size()), entries.begin());
    }
    ~Table() { TokenTableFree(&table); }
};

TEST(TokenTableTest, FindsWholeWordsIgnoringAsciiCase) {
    Table t{{u"b", 1}, {u"bold", 2}, {u"i", 3}, {u"color", 4}, {u"Size", 5}};
    EXPECT_EQ(t.table.minLength, 1u);
    EXPECT_EQ(t.table.slots.Count(), 16u);   // smallest power of two >= 2 x 5

    struct Case {
        const char16_t* word;
        int found;
        int32_t value;
    } cases[] = {
        {u"BOLD", 1, 2}, {u"bold", 1, 2}, {u"bOlD", 1, 2}, {u"b", 1, 1}, {u"B", 1, 1}, {u"I", 1, 3},
        {u"SIZE", 1, 5}, {u"size", 1, 5}, {u"Color", 1, 4},
        {u"bol", 0, -1},      // a prefix of a keyword
        {u"bolder", 0, -1},   // a keyword followed by more text
        {u"", 0, -1}, {u"x", 0, -1},
        {u"b\u00c9", 0, -1},  // only ASCII letters fold
    };
    for (const Case& c : cases) {
        int32_t value = 12345;
        EXPECT_EQ(TokenTableFind(&t.table, c.word, &value), c.found) << std::u16string(c.word).size();
        EXPECT_EQ(value, c.value);
    }
}

TEST(TokenTableTest, MatchTakesTheFirstKeywordOnTheProbeSequence) {
    // b and bold share their hashed first character; b was placed first, so
    // it is met first and wins although bold is longer.
    Table t{{u"b", 1}, {u"bold", 2}, {u"i", 3}};
    const char16_t* text = u"bold text";
    const char16_t* cursor = text;
    int32_t value = 0;
    EXPECT_EQ(TokenTableMatch(&t.table, &cursor, &value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(cursor, text + 1);

    // Entered the other way round, bold is met first.
    Table r{{u"bold", 2}, {u"b", 1}, {u"i", 3}};
    cursor = text;
    EXPECT_EQ(TokenTableMatch(&r.table, &cursor, &value), 1);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(cursor, text + 4);
}

TEST(TokenTableTest, MatchLongestTakesTheLongestKeywordAtTheCursor) {
    Table t{{u"b", 1}, {u"br", 2}, {u"brx", 3}, {u"BR", 4}, {u"i", 5}};
    struct Case {
        const char16_t* text;
        int found;
        int32_t value;
        size_t advance;
    } cases[] = {
        {u"brx>", 1, 3, 3}, {u"BRX", 1, 3, 3}, {u"br>", 1, 2, 2},   // br before its twin BR
        {u"brk>", 1, 2, 2}, {u"b>", 1, 1, 1}, {u"bx", 1, 1, 1}, {u"i", 1, 5, 1},
        {u"x", 0, -1, 0}, {u"", 0, -1, 0},
    };
    for (const Case& c : cases) {
        const char16_t* cursor = c.text;
        int32_t value = 99;
        EXPECT_EQ(TokenTableMatchLongest(&t.table, &cursor, &value), c.found);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(size_t(cursor - c.text), c.advance);
    }
}

TEST(TokenTableTest, MatchAtCursorCases) {
    Table t{{u"{s}", 0}, {u"{sc}", 1}, {u"color=", 7}};
    EXPECT_EQ(t.table.minLength, 3u);
    struct Case {
        const char16_t* text;
        int found;
        int32_t value;
        size_t advance;
    } cases[] = {
        {u"{s}rest", 1, 0, 3},
        {u"{SC}rest", 1, 1, 4},
        {u"COLOR=red", 1, 7, 6},
        {u"{sc", 0, -1, 0},     // the text ends inside the keyword
        {u"colo", 0, -1, 0},
        {u"{x}", 0, -1, 0},
        {u"", 0, -1, 0},
        {u"a{s}", 0, -1, 0},    // only the text at the cursor counts
    };
    for (const Case& c : cases) {
        const char16_t* cursor = c.text;
        int32_t value = 99;
        EXPECT_EQ(TokenTableMatch(&t.table, &cursor, &value), c.found);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(size_t(cursor - c.text), c.advance);
    }
}

TEST(TokenTableTest, KeywordsWhoseSlotsCollideAreAllFound) {
    // 40 keywords in 128 slots: probing must walk past taken slots, and an
    // absent word must stop at the first empty slot rather than loop.
    std::u16string words[40];
    TokenTableEntry entries[40];
    for (int i = 0; i < 40; ++i) {
        words[i] = u"key" + std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(size_t(i / 26) + 1, u'x');
        entries[i] = TokenTableEntry{words[i].c_str(), i * 10};
    }
    TokenTable table;
    TokenTableInit(&table, 40, entries);
    EXPECT_EQ(table.slots.Count(), 128u);
    for (int i = 0; i < 40; ++i) {
        int32_t value = -5;
        std::u16string upper = words[i];
        for (char16_t& c : upper) c = StrCharUpper(c);
        EXPECT_EQ(TokenTableFind(&table, upper.c_str(), &value), 1);
        EXPECT_EQ(value, i * 10);
    }
    int32_t value = 0;
    EXPECT_EQ(TokenTableFind(&table, u"keyzzz", &value), 0);
    EXPECT_EQ(value, -1);
    TokenTableFree(&table);
}

TEST(TokenTableDeathTest, ArgumentErrorsAreAssertions) {
    TokenTable table;
    const TokenTableEntry empty[] = {{u"ok", 1}, {u"", 2}};
    const TokenTableEntry null[] = {{nullptr, 1}};
    EXPECT_EXIT(TokenTableInit(&table, 0, empty), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(TokenTableInit(&table, 2, empty), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(TokenTableInit(&table, 1, null), ::testing::ExitedWithCode(1), "");
}

TEST(TextCharBlockTest, EdgesOfEveryBlock) {
    const struct {
        char16_t first, last;
    } blocks[17] = {
        {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
        {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
        {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
        {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
    };
    for (int32_t i = 0; i < 17; ++i) {
        EXPECT_EQ(TextCharBlock(blocks[i].first), i);
        EXPECT_EQ(TextCharBlock(blocks[i].last), i);
        EXPECT_EQ(TextCharBlock(char16_t((blocks[i].first + blocks[i].last) / 2)), i);
    }
    // Every character is either in exactly the block the table says or none.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        int32_t expected = -1;
        for (int32_t i = 0; i < 17; ++i) {
            if (c >= blocks[i].first && c <= blocks[i].last) expected = i;
        }
        ASSERT_EQ(TextCharBlock(char16_t(c)), expected) << c;
    }
    EXPECT_EQ(TextCharBlock(0x00A0), -1);
    EXPECT_EQ(TextCharBlock(0x007F), -1);
    EXPECT_EQ(TextCharBlock(0x3000), 6);
    EXPECT_EQ(TextCharBlock(0xFFE6), 16);
    EXPECT_EQ(TextCharBlock(0xFFE7), -1);
    EXPECT_EQ(TextCharBlock(0xD800), -1);
}

TEST(StrIsLetterWTest, LetterRanges) {
    struct Case {
        char16_t c;
        int letter;
    } cases[] = {
        {u'A', 1}, {u'Z', 1}, {u'a', 1}, {u'z', 1}, {u'@', 0}, {u'[', 0}, {u'`', 0}, {u'{', 0},
        {u'0', 0}, {u'_', 0}, {0x00BF, 0}, {0x00C0, 1}, {0x00D7, 1}, {0x017F, 1}, {0x0180, 0},
        {0x0390, 0}, {0x0391, 1}, {0x045F, 1}, {0x3040, 0}, {0x3041, 1}, {0x3094, 1}, {0x30A0, 0},
        {0x30FE, 1}, {0x3105, 1}, {0x3129, 1}, {0x3131, 1}, {0x318E, 1}, {0x4DFF, 0}, {0x4E00, 1},
        {0x9FA5, 1}, {0x9FA6, 0}, {0xAC00, 1}, {0xD7A3, 1}, {0xF900, 1}, {0xFA6A, 1}, {0xFF20, 0},
        {0xFF21, 1}, {0xFF3A, 1}, {0xFF3B, 0}, {0xFF41, 1}, {0xFF5A, 1}, {0xFF5B, 0}, {0x3000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(StrIsLetterW(c.c), c.letter) << std::hex << unsigned(c.c);
}

TEST(StrCharCaseTest, AsciiOnly) {
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        const char16_t ch = char16_t(c);
        const char16_t upper = c >= 'a' && c <= 'z' ? char16_t(c - 32) : ch;
        const char16_t lower = c >= 'A' && c <= 'Z' ? char16_t(c + 32) : ch;
        ASSERT_EQ(StrCharUpper(ch), upper) << c;
        ASSERT_EQ(StrCharLower(ch), lower) << c;
    }
    EXPECT_EQ(StrCharUpper(0x00E9), 0x00E9);
    EXPECT_EQ(StrCharLower(0x00C9), 0x00C9);
}

// The generator's rules for the codec-derived bits, run by python3.
constexpr const char* kCjkOracle = R"(
import sys
def enc(ch, codec):
    try:
        return ch.encode(codec)
    except UnicodeEncodeError:
        return None
out = []
for code in range(0x4E00, 0x9FA6):
    ch = chr(code)
    v = 0x80
    if enc(ch, 'euc_kr') is not None: v |= 0x02
    e = enc(ch, 'euc_jp')
    if e is not None and len(e) == 2 and 16 <= e[0] - 0xA0 <= 47: v |= 0x04
    elif enc(ch, 'cp932') is not None: v |= 0x08
    b = enc(ch, 'cp950')
    if b is not None and len(b) == 2 and 0xA440 <= int.from_bytes(b, 'big') <= 0xC67E: v |= 0x10
    if enc(ch, 'gb2312') is not None: v |= 0x40
    out.append('%02x' % v)
sys.stdout.write(''.join(out))
)";

TEST(TokenCjkClassTest, MatchesTheNationalCharacterSets) {
    const std::string expected = KvRunPython(kCjkOracle);
    ASSERT_EQ(expected.size(), 2u * 20902);
    uint32_t mismatches = 0;
    uint32_t alone = 0;
    uint32_t basic = 0;
    for (uint32_t i = 0; i < 20902; ++i) {
        const uint8_t value = TokenCjkClass(char16_t(0x4E00 + i));
        const uint32_t want = uint32_t(std::strtoul(expected.substr(2 * i, 2).c_str(), nullptr, 16));
        if ((value & ~TOKEN_CJK_KOREAN_BASIC) != want && mismatches++ < 5) {
            ADD_FAILURE() << "U+" << std::hex << 0x4E00 + i << ": " << unsigned(value) << " != " << want;
        }
        if (value == TOKEN_CJK_ANY) ++alone;
        if (value & TOKEN_CJK_KOREAN_BASIC) ++basic;
        EXPECT_EQ(value & 0x20, 0);
    }
    EXPECT_EQ(mismatches, 0u);
    // About half of the ideographs are in no national set but GBK.
    EXPECT_GT(alone, 20902u * 2 / 5);
    EXPECT_LT(alone, 20902u * 3 / 5);
    // The 1800 basic education hanja, one of which is a compatibility
    // ideograph outside this range.
    EXPECT_EQ(basic, 1799u);
}

TEST(TokenCjkClassTest, KnownIdeographsAndTheEdges) {
    EXPECT_EQ(TokenCjkClass(0x4DFF), 0);
    EXPECT_EQ(TokenCjkClass(0x9FA6), 0);
    EXPECT_EQ(TokenCjkClass(u'A'), 0);
    EXPECT_EQ(TokenCjkClass(0xF900), 0);
    // One (U+4E00) is in every set, the basic Korean hanja included.
    EXPECT_EQ(TokenCjkClass(0x4E00), 0xD7);
    // U+4EEC (simplified "men") is GB 2312 only; U+5011 (its traditional
    // form) is Big5 level 1 and not GB 2312.
    EXPECT_EQ(TokenCjkClass(0x4EEC) & (TOKEN_CJK_SIMPLIFIED | TOKEN_CJK_TRADITIONAL), TOKEN_CJK_SIMPLIFIED);
    EXPECT_EQ(TokenCjkClass(0x5011) & (TOKEN_CJK_SIMPLIFIED | TOKEN_CJK_TRADITIONAL), TOKEN_CJK_TRADITIONAL);
    // U+5CE0 (the Japanese-made "touge") is JIS level 1 and in no Chinese set.
    EXPECT_EQ(TokenCjkClass(0x5CE0) & (TOKEN_CJK_JAPANESE_1 | TOKEN_CJK_SIMPLIFIED | TOKEN_CJK_TRADITIONAL),
              TOKEN_CJK_JAPANESE_1);
}

// The forwarders reach the process's clipboard: a copy comes back, cut to
// the capacity, and a capacity of 1 gives only the terminator.
TEST(TextClipboardTest, CopyAndPaste) {
    ASSERT_TRUE(TextClipboardSet(u"Fire Storm \u706b"));
    struct Case {
        uint32_t capacity;
        std::u16string text;
    } cases[] = {{64, u"Fire Storm \u706b"}, {5, u"Fire"}, {1, u""}};
    for (const Case& c : cases) {
        TArray<char16_t> text;
        EXPECT_EQ(TextClipboardGet(c.capacity, &text), c.text.size() + 1);
        ASSERT_EQ(text.Count(), c.text.size() + 1);
        EXPECT_EQ(std::u16string(text.Data()), c.text);
    }
}

}  // namespace
