// The name and e-mail checks: the rules' examples per script and kind, the
// tables of scripts, rules and lengths, the marks of a name too long for its
// buffer, the e-mail patterns and flags, and random input of every kind,
// script, flag and chat territory checked for the invariants of the marked
// copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Token.h"
#include "Products/Kv/Text/GmChatText.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/Tests/TextTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

using texttest::Utf8;

// What one GmNameCheck call hands back: the copy with refused characters turned into '#', the
// fault bits (0 for an accepted name), and how much of the length limit is left. A marked
// character still uses up its weight, so "ann Lee" with its first letter refused leaves 19 - 7 =
// 12.
struct NameResult {
    std::u16string marked;
    uint32_t bits;
    uint32_t remaining;
};

// The default buffer of 33 holds 32 characters and the terminator, one character more than the
// highest limit of 31, so a name can exceed its limit without filling the buffer.
NameResult Check(uint32_t kind, uint32_t script, const std::u16string& input, uint32_t bufferSize = 33) {
    // Starting from '?' makes sure that whatever is compared was written by the call. The cell
    // beyond bufferSize is not offered to it.
    std::vector<char16_t> output(bufferSize + 1, u'?');
    NameResult result{};
    GmNameCheck(kind, output.data(), input.c_str(), bufferSize, script, &result.bits, &result.remaining);
    // Assigning from the pointer stops at the terminator, so the leftover '?' cells do not reach
    // the comparison.
    result.marked = output.data();
    return result;
}

// Builds names that sit right at or over a length limit; n = 0 gives an empty string.
std::u16string Repeat(const std::u16string& piece, int n) {
    std::u16string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// 中 is in every ideograph set the scripts allow.
const std::u16string kHan = u"\u4E2D";

TEST(GmNameTest, ExamplesPerScriptAndKind) {
    // The rows use this ideograph as an allowed character in scripts 0, 1 and 3. If it lacked one
    // of the three classes, those rows would fail for a reason unrelated to the name rules.
    ASSERT_EQ(TokenCjkClass(kHan[0]) & (TOKEN_CJK_SIMPLIFIED | TOKEN_CJK_TRADITIONAL | TOKEN_CJK_JAPANESE_1),
              TOKEN_CJK_SIMPLIFIED | TOKEN_CJK_TRADITIONAL | TOKEN_CJK_JAPANESE_1);
    // In the rows, bit 0x01 goes with a name too long, 0x02 too short, 0x04 without a character of
    // the script's own, 0x08 without a second word, 0x10 with a refused character or position,
    // 0x20 with a digit and 0x40 with a space where none is allowed. Faults add up: an empty name
    // in script 2 is both too short and without a second word, 0x0A.
    struct Row {
        uint32_t kind, script;
        std::u16string input;
        uint32_t bits;
        std::u16string marked;
        uint32_t remaining;
    };
    // Limits go by weight, not by character count: nine ideographs weigh 18 against 16, so the
    // ninth is marked. The kind matters too: the same 20 Latin letters and space are one over the
    // limit of 19 at kind 0, but leave 31 - 20 = 11 at kind 1. At kind 2 three ideographs pass
    // with nothing remaining, so a remaining of 0 alone does not mean too long.
    const Row rows[] = {
        // Script 2: Latin words with single spaces.
        {0, 2, u"Ann Lee", 0, u"Ann Lee", 12},
        {0, 2, u"ann Lee", 0x10, u"#nn Lee", 12},
        {0, 2, u"Ann", 0x08, u"Ann", 16},
        {0, 2, u"Ann  Lee", 0x10, u"Ann #Lee", 11},
        {0, 2, u"Ann Lee ", 0x10, u"Ann Lee#", 11},
        {0, 2, u" Ann Lee", 0x10, u"#Ann Lee", 11},
        {0, 2, u"Ann2 Lee", 0x20, u"Ann# Lee", 11},
        {0, 2, u"AnnLee Bo", 0x10, u"Ann#ee Bo", 10},
        {0, 2, u"J\u00F6rg Lee", 0x10, u"J##g Lee", 11},
        {0, 2, u"", 0x0A, u"", 19},
        {0, 2, u"A B", 0, u"A B", 16},
        {0, 2, u"A B" + Repeat(u"c", 17), 0x01, u"A B" + Repeat(u"c", 16) + u"#", 0},
        {1, 2, u"A B" + Repeat(u"c", 17), 0, u"A B" + Repeat(u"c", 17), 11},
        // Script 4: Hangul, Latin, digits, spaces.
        {0, 4, u"\uAE40\uCCA0\uC218 12", 0, u"\uAE40\uCCA0\uC218 12", 13},
        {0, 4, u"Kim Lee", 0x04, u"Kim Lee", 12},
        {0, 4, u"\uAE40abc", 0, u"\uAE40abc", 15},
        {0, 4, u"\uAE40 ", 0x12, u"\uAE40#", 17},
        {0, 4, u"\u3131\uAE40\uCCA0", 0x10, u"#\uAE40\uCCA0", 16},
        {0, 4, u"", 0x06, u"", 19},
        // Script 0: ideographs weigh 2 against 4-16; no spaces or digits.
        {0, 0, Repeat(kHan, 8), 0, Repeat(kHan, 8), 0},
        {0, 0, Repeat(kHan, 9), 0x01, Repeat(kHan, 8) + u"#", 0},
        {0, 0, kHan, 0x02, kHan, 14},
        {0, 0, kHan + u"Ab", 0x10, kHan + u"#b", 12},
        {0, 0, u"Ab" + kHan, 0, u"Ab" + kHan, 12},
        {0, 0, u"Abcd", 0x04, u"Abcd", 12},
        {0, 0, kHan + u" " + kHan, 0x40, kHan + u"#" + kHan, 11},
        {0, 0, kHan + kHan + u"1", 0x20, kHan + kHan + u"#", 11},
        // Script 1 and script 3 allow the same ideograph.
        {0, 1, kHan + kHan, 0, kHan + kHan, 12},
        {0, 3, kHan + kHan, 0, kHan + kHan, 12},
        // Script 3: kana, the middle dot and the long mark.
        {0, 3, u"\u30A2\u30A4\u30FB\u30A6\u30A8", 0, u"\u30A2\u30A4\u30FB\u30A6\u30A8", 6},
        {0, 3, u"\u30E9\u30FC\u30E1\u30F3", 0, u"\u30E9\u30FC\u30E1\u30F3", 8},
        {0, 3, u"\u3042\u3044\u3046", 0, u"\u3042\u3044\u3046", 10},
        {0, 3, u"\u30FB\u30A2\u30A4", 0x10, u"#\u30A2\u30A4", 10},
        {0, 3, u"\u30A2\u30A4\u30FB\u30FB\u30A6", 0x10, u"\u30A2\u30A4\u30FB#\u30A6", 6},
        {0, 3, u"\u30A2\u30A4\u30FB\u30FC", 0x10, u"\u30A2\u30A4\u30FB#", 8},
        {0, 3, u"\u30A2\u30A4\u30A6\u30FB", 0x10, u"\u30A2\u30A4\u30A6#", 8},
        {0, 3, u"\u30FC\u30A2\u30A4", 0x10, u"#\u30A2\u30A4", 10},
        {0, 3, u"Ab\u30FB\u30A2", 0, u"Ab\u30FB\u30A2", 10},
        {0, 3, u"\u30A2\u30A4 ", 0x50, u"\u30A2\u30A4#", 11},
        // Kind 2: 2-4 characters, capitals anywhere, no spaces.
        {2, 2, u"AbC", 0, u"AbC", 1},
        {2, 2, u"A B", 0x40, u"A#B", 1},
        {2, 2, u"ab", 0x10, u"#b", 2},
        {2, 2, u"Abcde", 0x01, u"Abcd#", 0},
        {2, 2, u"A", 0x02, u"A", 3},
        {2, 4, u"\uAE40\uCCA01", 0x20, u"\uAE40\uCCA0#", 1},
        {2, 0, kHan + kHan + kHan, 0, kHan + kHan + kHan, 0},
        {2, 0, kHan + kHan + kHan + kHan + kHan, 0x01, kHan + kHan + kHan + kHan + u"#", 0},
    };
    for (const Row& row : rows) {
        const NameResult result = Check(row.kind, row.script, row.input);
        // Kind and script go into the message because the same input appears in several rows with
        // different outcomes.
        const std::string what = "kind " + std::to_string(row.kind) + " script " + std::to_string(row.script) +
                                 ": " + Utf8(row.input);
        EXPECT_EQ(result.bits, row.bits) << what;
        EXPECT_EQ(Utf8(result.marked), Utf8(row.marked)) << what;
        EXPECT_EQ(result.remaining, row.remaining) << what;
    }
}

// Each script with ideographs accepts just its own class. A character known to another class but
// not to the script's own must be marked, while its neighbors stay as they are.
TEST(GmNameTest, AnIdeographOutsideTheScriptsSetIsRefused) {
    // The first ideograph of each set that the other sets lack.
    struct Script {
        uint32_t script;
        uint8_t bit;
    };
    // Scripts 2 and 4 are left out because these ideograph classes belong to scripts 0, 1 and 3.
    for (const Script s : {Script{0, TOKEN_CJK_SIMPLIFIED}, Script{1, TOKEN_CJK_TRADITIONAL},
                           Script{3, TOKEN_CJK_JAPANESE_1}}) {
        char16_t outside = 0;
        // The class must be nonzero as well as lack the script's bit. Otherwise the search could
        // stop at a character in no class at all, which would not show that the sets are told
        // apart. The loop ends at the first hit because outside is then no longer 0.
        for (char16_t c = 0x4E00; c <= 0x9FA5 && !outside; ++c)
            if (TokenCjkClass(c) && !(TokenCjkClass(c) & s.bit))
                outside = c;
        ASSERT_NE(outside, 0);
        // An accepted ideograph on each side supplies enough weight and a character of the
        // script's own, so the refusal bit 0x10 is the only one left to expect.
        const NameResult result = Check(0, s.script, kHan + std::u16string(1, outside) + kHan);
        EXPECT_EQ(result.bits, 0x10u) << s.script;
        EXPECT_EQ(Utf8(result.marked), Utf8(kHan + u"#" + kHan));
        // Hangul is no script character outside script 4.
        EXPECT_EQ(Check(0, s.script, u"\uAE40\uAE40\uAE40\uAE40").bits, 0x14u);
    }
}

// Two limits meet here: the buffer cuts the copy, and the name's own length limit then marks
// characters backward from the end until the rest fits. Twenty ideographs in a buffer of 33 are
// all copied, but only eight fit a limit of 16, so the last twelve are marked.
TEST(GmNameTest, AFilledBufferIsCutAndMarkedFromItsEnd) {
    struct Row {
        uint32_t kind, script;
        std::u16string input;
        uint32_t bufferSize;
        std::u16string marked;
    };
    const Row rows[] = {
        // 33 characters walked, 32 kept, the last marked to fit 31.
        {1, 2, u"Abcdefghijklmnop Abcdefghijklmnopqrstuvwxyz", 33, u"Abcdefghijklmnop Abcdefghijklmn#"},
        // The buffer cuts the name, and the rest still weighs too much.
        {0, 0, Repeat(kHan, 20), 10, Repeat(kHan, 8) + u"#"},
        {0, 0, Repeat(kHan, 20), 33, Repeat(kHan, 8) + Repeat(u"#", 12)},
        // A short buffer: cut, but what is left fits.
        {0, 2, u"Ann Lee", 5, u"Ann "},
        {0, 2, u"Ann", 1, u""},
    };
    for (const Row& row : rows) {
        const NameResult result = Check(row.kind, row.script, row.input, row.bufferSize);
        // Only the too-long bit is tested, since the rows state no expectation for other faults a
        // cut name may have.
        EXPECT_TRUE(result.bits & GM_NAME_TOO_LONG) << Utf8(row.input);
        EXPECT_EQ(Utf8(result.marked), Utf8(row.marked)) << Utf8(row.input);
        // The character that no longer fits still counts. With a buffer of 5, "Ann Lee" keeps four
        // characters but has used five, leaving 19 - 5 = 14. In the rows with long names the limit
        // is used up and 0 remains.
        EXPECT_EQ(result.remaining, 0u + (row.script == 2 && row.bufferSize < 10 ? 19 - row.bufferSize : 0));
    }
}

// Runs of white space shrink to one space and vanish at both ends, and each word gets a capital
// first letter with the rest in lower case. Only a space starts a new word, so the letters after
// the apostrophe and the hyphen in "O'brien-smith" stay small. A result of fewer than two
// characters returns 27, yet the tidied text is still written.
TEST(GmNameTest, NormalizeTidiesSpacingAndCapitals) {
    struct Row {
        std::u16string input;
        std::u16string expected;
        uint32_t result;
    };
    const Row rows[] = {
        {u"  jOHN   smith ", u"John Smith", 0},
        {u"\tann\r\nLEE\v\f", u"Ann Lee", 0},
        {u"x y", u"X Y", 0},
        {u"o'BRIEN-smith", u"O'brien-smith", 0},
        {u"\u00E9mile", u"\u00E9mile", 0},
        {u"  a ", u"A", 27},
        {u"", u"", 27},
        {u"   ", u"", 27},
    };
    for (const Row& row : rows) {
        // The function rewrites the buffer it is given, so it works on a copy and the row stays
        // intact for the messages.
        std::u16string name = row.input;
        EXPECT_EQ(GmNameNormalize(name.data()), row.result) << Utf8(row.input);
        // Read through c_str() because the string object keeps its old length after the call; the
        // text ends at the terminator the function wrote.
        EXPECT_EQ(Utf8(name.c_str()), Utf8(row.expected));
    }
}

TEST(GmNameTest, ScriptsRulesAndLengths) {
    // Expected scripts by kind: long_ serves kinds 0 and 1, short_ serves kind 2. Where a
    // territory has a script of its own it comes first, followed by script 2, and kind 2 offers
    // the first alone.
    struct Territory {
        std::vector<uint32_t> long_, short_;
    };
    const Territory territories[7] = {{{2}, {2}},    {{4, 2}, {4}}, {{2}, {2}},   {{1, 2}, {1}},
                                      {{3, 2}, {3}}, {{0, 2}, {0}}, {{0, 2}, {0}}};
    // Territories 7 and 100 lie outside the table and must answer like territory 0.
    for (uint32_t territory : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 100u}) {
        const Territory& expected = territories[territory < 7 ? territory : 0];
        for (uint32_t kind = 0; kind < 3; ++kind) {
            uint32_t count = 99;
            const uint32_t* scripts = GmNameGetScripts(kind, territory, &count);
            const std::vector<uint32_t>& want = kind == 2 ? expected.short_ : expected.long_;
            // The returned pointer has no end mark, so the count is what bounds the copy into the
            // vector.
            EXPECT_EQ(std::vector<uint32_t>(scripts, scripts + count), want) << territory << " " << kind;
        }
    }
    // One column per script. The sixth belongs to script 5, which is no script: GmNameCheck
    // asserts on it, while the getters answer with zeros.
    const uint32_t rules[6] = {0x77, 0x77, 0x3B, 0x77, 0x17, 0};
    const uint32_t minimum[6] = {4, 3, 3, 4, 3, 0};
    const uint32_t maximum[2][6] = {{16, 16, 19, 16, 19, 0}, {16, 16, 31, 16, 31, 0}};
    for (uint32_t script = 0; script < 6; ++script) {
        for (uint32_t kind = 0; kind < 3; ++kind) {
            uint32_t low = 99;
            uint32_t high = 99;
            GmNameGetLengths(kind, script, &low, &high);
            // Kind 2 replaces the script's rules with one fixed set, and it does so for script 5
            // as well, unlike the lengths below, which stay 0 there.
            EXPECT_EQ(GmNameGetRules(kind, script), kind == 2 ? 0x73u : rules[script]);
            EXPECT_EQ(low, kind == 2 && script < 5 ? 2u : minimum[script]) << kind << " " << script;
            // The maximum table has rows for kinds 0 and 1 only. Kind 2 gets here just for script
            // 5, and mapping it to row 0 keeps the index inside the table while still reading a 0.
            EXPECT_EQ(high, kind == 2 && script < 5 ? 4u : maximum[kind == 2 ? 0 : kind][script]);
        }
    }
}

// Each call breaks one precondition and keeps the other arguments valid, so the assertion that
// fires belongs to that argument. Where the pattern is ".*", only the file is pinned and the
// wording of the condition is free to change.
TEST(GmNameTest, ProgrammingErrorsAssert) {
    char16_t out[8];
    uint32_t bits = 0;
    uint32_t remaining = 0;
    KV_EXPECT_ASSERTS("GmName\\.cpp", "script < GM_NAME_SCRIPT_COUNT", GmNameCheck(0, out, u"Ann", 8, 5, &bits, &remaining));
    KV_EXPECT_ASSERTS("GmName\\.cpp", "bufferSize != 0", GmNameCheck(1, out, u"Ann", 0, 2, &bits, &remaining));
    KV_EXPECT_ASSERTS("GmName\\.cpp", ".*", GmNameCheck(2, out, nullptr, 8, 2, &bits, &remaining));
    KV_EXPECT_ASSERTS("GmName\\.cpp", "kind < GM_NAME_KIND_COUNT", GmNameCheck(3, out, u"Ann", 8, 2, &bits, &remaining));
    KV_EXPECT_ASSERTS("GmName\\.cpp", ".*", GmNameCheckEmail(out, u"a@b.c", 0, 0));
    KV_EXPECT_ASSERTS("GmChatText\\.cpp", ".*", GmChatTextCheck(out, u"a", 8, 0, false, nullptr));
}

// Results are 0 for an accepted address, 27 for an incomplete one and 28 for one with a refused
// character. Flag 2 lifts the need for a dot after the at sign, and flag 4 lets a backslash stand
// for it.
TEST(GmNameTest, Email) {
    struct Row {
        uint32_t flags;
        std::u16string input;
        uint32_t result;
        std::u16string marked;
    };
    // Position matters as much as the character. A second dot in a row, a second at sign, a '+'
    // after the at sign and a dot at the end are marked, though each of these characters is valid
    // elsewhere. With flags 6, "a@b\c" marks the backslash because it would be a second at sign.
    const Row rows[] = {
        {0, u"abc@def.gh", 0, u"abc@def.gh"},
        {0, u"Abc@def.gh", 28, u"#bc@def.gh"},
        {0, u"abc@defgh", 27, u"abc@defgh"},
        {2, u"abc@defgh", 0, u"abc@defgh"},
        {0, u"@abc.de", 27, u"@abc.de"},
        {0, u"ab..c@d.ef", 28, u"ab.#c@d.ef"},
        {0, u"a+b@c.de", 0, u"a+b@c.de"},
        {0, u"ab@c+d.ef", 28, u"ab@c#d.ef"},
        {0, u"ab@.cd.ef", 28, u"ab@#cd.ef"},
        {0, u"ab@@cd.ef", 28, u"ab@#cd.ef"},
        {0, u"ab@c.d.e", 0, u"ab@c.d.e"},
        {0, u"ab@cd.ef.", 28, u"ab@cd.ef#"},
        {0, u"ab@cd.e_", 28, u"ab@cd.e#"},
        {0, u"a-b_c@d-e.f9", 0, u"a-b_c@d-e.f9"},
        {0, u"a b@c.de", 28, u"a#b@c.de"},
        {0, u"\u00E9t\u00E9@c.de", 28, u"#t#@c.de"},
        // Incomplete wins over a refused character.
        {0, u"A@bc", 27, u"#@bc"},
        {0, u"", 27, u""},
        // Flag 4: a backslash is an at sign; ";" and "\" are allowed.
        {6, u"dom\\user", 0, u"dom\\user"},
        {4, u"dom\\user.x", 0, u"dom\\user.x"},
        {4, u"a;b@c.de", 0, u"a;b@c.de"},
        {0, u"a;b@c.de", 28, u"a#b@c.de"},
        {2, u"dom\\user", 27, u"dom#user"},
        {6, u"a@b\\c", 28, u"a@b#c"},
    };
    // The copy is compared for every result, as marks are written even when the answer is 27.
    for (const Row& row : rows) {
        char16_t out[64];
        EXPECT_EQ(GmNameCheckEmail(out, row.input.c_str(), 64, row.flags), row.result) << Utf8(row.input);
        EXPECT_EQ(Utf8(out), Utf8(row.marked)) << Utf8(row.input);
    }
    // GmEmailCharValid looks at one character without its position. Capitals are not valid, so
    // addresses must already be in lower case, and flag 4 adds the semicolon and the backslash and
    // nothing else.
    for (char16_t c = 0; c < 0x100; ++c) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' ||
                           c == u'.' || c == u'@' || c == u'_';
        EXPECT_EQ(GmEmailCharValid(c, 0), plain) << int(c);
        EXPECT_EQ(GmEmailCharValid(c, 4), plain || c == u';' || c == u'\\') << int(c);
    }
    // Lies beyond the loop's range and shows that a wide form is not folded to its plain letter.
    EXPECT_FALSE(GmEmailCharValid(0xFF41, 0));   // full-width a
}

TEST(GmNameTest, EmailBufferLimitAndInPlace) {
    // 64 characters without a terminator in a 64-character buffer.
    std::u16string address = Repeat(u"a", 60) + u"@b.cd";
    char16_t out[64];
    // No terminator turns up within the 64 characters the call may read, so it returns 30. The
    // copy keeps the first 63 and uses the last cell for its terminator.
    EXPECT_EQ(GmNameCheckEmail(out, address.c_str(), 64, 0), 30u);
    EXPECT_EQ(Utf8(out), Utf8(address.substr(0, 63)));
    // 63 characters and the terminator fit.
    address = Repeat(u"a", 58) + u"@b.cd";
    // 58 + 5 = 63 characters, the longest address this buffer can take.
    EXPECT_EQ(GmNameCheckEmail(out, address.c_str(), 64, 0), 0u);
    // Output and input the same buffer.
    std::u16string same = u"Ab..c@d.e";
    // In place, a mark overwrites the input as the walk goes on, and it must not change how later
    // characters are judged. Here the capital and the second dot are marked and everything after
    // them is kept.
    EXPECT_EQ(GmNameCheckEmail(same.data(), same.data(), 64, 0), 28u);
    EXPECT_EQ(Utf8(same.c_str()), "#b.#c@d.e");
}

// Random input of every kind, script, flag and territory: never an
// assertion, and the copy is the input cut to the buffer, each character
// kept or marked.
TEST(GmNameTest, RandomInputGivesAMarkedCopy) {
    // The fixed seed repeats the same inputs on every run, so a failing round can be reproduced.
    std::mt19937 random(20240531);
    // Characters the checks treat specially, such as separators, marks, kana, Hangul and
    // ideographs, next to a lone surrogate and 0xFFFF. Evenly drawn characters would rarely hit
    // them. None is 0, since a terminator inside the input would make its length wrong.
    const char16_t pool[] = {u'A', u'b', u'z', u' ', u'0', u'7', u'@', u'.', u'+', u'\\', u';', u'#', 0x09,
                             0x4E2D, 0x6211, 0x5011, 0x3042, 0x30A2, 0x30FB, 0x30FC, 0xAC00, 0xD7A3, 0x3131,
                             0x00E9, 0x2014, 0xFF21, 0xFFFF, 0xD800};
    auto next = [&](uint32_t n) { return uint32_t(random() % n); };
    std::u16string input;
    // Must hold the largest bufferSize drawn below, which is 40.
    std::vector<char16_t> output(48);
    // Expects the first bufferSize - 1 characters or fewer, each unchanged or '#', with the
    // terminator right behind. An ASSERT in here leaves only the lambda, so the rounds carry on
    // after a failure.
    auto checkCopy = [&](uint32_t bufferSize, const char* what) {
        // The subtraction needs a bufferSize of at least 1, which the draw below guarantees; 0
        // would wrap to a huge count.
        const uint32_t kept = std::min<uint32_t>(uint32_t(input.size()), bufferSize - 1);
        for (uint32_t i = 0; i < kept; ++i)
            ASSERT_TRUE(output[i] == input[i] || output[i] == u'#') << what << " at " << i;
        ASSERT_EQ(output[kept], 0) << what;
    };
    for (int round = 0; round < 100000; ++round) {
        input.clear();
        const uint32_t length = next(41);
        // Three characters in four come from the pool and the rest from 1 to 0xFFFF, again without
        // 0.
        for (uint32_t i = 0; i < length; ++i)
            input += next(4) ? pool[next(sizeof pool / sizeof pool[0])] : char16_t(1 + next(0xFFFF));
        // Sizes from 1 to 40 against lengths from 0 to 40 give both names that fit and names that
        // are cut.
        const uint32_t bufferSize = 1 + next(40);
        for (uint32_t kind = 0; kind < 3; ++kind) {
            for (uint32_t script = 0; script < 5; ++script) {
                uint32_t bits = 0;
                uint32_t remaining = 0;
                GmNameCheck(kind, output.data(), input.c_str(), bufferSize, script, &bits, &remaining);
                uint32_t low = 0;
                uint32_t high = 0;
                GmNameGetLengths(kind, script, &low, &high);
                ASSERT_EQ(bits & ~0x7Fu, 0u);
                // Remaining is unsigned, so a weight over the limit that was subtracted without a
                // stop at 0 would show up here as a huge number.
                ASSERT_LE(remaining, high);
                // Holds in one direction only: a name that fits the buffer can still be too long
                // by weight.
                if (length >= bufferSize) {
                    ASSERT_TRUE(bits & GM_NAME_TOO_LONG);
                }
                // With no fault reported, the copy has to be the whole input, neither cut nor
                // marked.
                if (bits == 0) {
                    ASSERT_EQ(std::u16string(output.data()), input);
                }
                checkCopy(bufferSize, "name");
            }
        }
        const uint32_t flags = next(8);
        const uint32_t result = GmNameCheckEmail(output.data(), input.c_str(), bufferSize, flags);
        ASSERT_TRUE(result == 0 || result == 27 || result == 28 || result == 30);
        // An address that does not fit returns 30 whatever else is wrong with it, and one that
        // fits never does. This sets it apart from the name check above, where the too-long bit
        // has two causes.
        ASSERT_EQ(result == 30, length >= bufferSize);
        checkCopy(bufferSize, "e-mail");
        uint32_t faults = 0;
        // Drawing from 0 to 11 includes territory numbers with no entry of their own, which have
        // to be handled without an assertion.
        const uint32_t chat = GmChatTextCheck(output.data(), input.c_str(), bufferSize, next(12), next(2), &faults);
        ASSERT_EQ(chat, faults ? 138u : 0u);
        // Only fault bits 0x01, 0x02 and 0x08 may appear, and the line above ties any of them to
        // the single result 138.
        ASSERT_EQ(faults & ~0x0Bu, 0u);
        checkCopy(bufferSize, "chat");
    }
}

}  // namespace
