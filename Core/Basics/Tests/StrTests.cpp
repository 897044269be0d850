// The text routines: the formatter against the C library's printf for the
// conversions both share, the Windows meanings of %s / %S, cutting, the
// UTF-8 / UTF-16 conversions against the compiler's own encoding and
// Python's, number conversion against the C library, tokens, and the hashes
// against Python models.
#include "Core/Basics/Str.h"

#include "Core/Basics/HashBytesTable.h"
#include "Core/Basics/Tests/PythonOracle.h"
#include "Core/Collections/Array.h"
#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats through StrPrintfV into a 512-byte buffer, so it also covers the va_list entry point.
// The returned length is checked against the terminator's position on each call, which makes every
// comparison below test the return value too. Longer output is cut to 511 characters.
std::string Ours(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const size_t length = StrPrintfV(buffer, sizeof(buffer), format, args);
    va_end(args);
    EXPECT_EQ(length, std::char_traits<char>::length(buffer));
    return buffer;
}

// The reference side: the same arguments through the C library, with a buffer of the same size as
// in Ours so that both cut at the same character. The result of vsnprintf is ignored because it
// reports the uncut length, which is not what StrPrintfV returns.
std::string Libc(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// The arguments are expanded twice, once per formatter, so they must have no side effects. Only
// conversions with the same meaning in both formatters belong here; those with a Windows meaning
// are checked against literal text instead.
#define EXPECT_LIKE_LIBC(...) EXPECT_EQ(Ours(__VA_ARGS__), Libc(__VA_ARGS__)) << "format " << #__VA_ARGS__

TEST(StrPrintf, IntegerConversionsMatchTheCLibrary)
{
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int, and
    // its negation would reach the variadic call as a wider type than %d reads.
    for (int v : {0, 1, -1, 42, -42, 123456789, 2147483647, -2147483647 - 1}) {
        // Zero is the telling value for %.0d, which prints no digits at all for it. The number of
        // v arguments must equal the number of conversions, since a variadic call does not check
        // it.
        EXPECT_LIKE_LIBC("%d|%i|%5d|%-5d|%05d|%+d|% d|%.3d|%.0d|%8.3d|%-+8d", v, v, v, v, v, v, v, v, v, v, v);
        const unsigned u = static_cast<unsigned>(v);
        // With u = 0 the # flag adds no 0x prefix, while %#.5o must not add a further zero to
        // digits that the precision already pads to 00000.
        EXPECT_LIKE_LIBC("%u|%x|%X|%#x|%#X|%o|%#o|%08x|%-8X|%.10u|%#.5o", u, u, u, u, u, u, u, u, u, u, u);
    }
    for (long long v : {0LL, -1LL, 9223372036854775807LL, -9223372036854775807LL - 1, 1234567890123LL}) {
        // The casts give each argument the type its conversion reads. Where long has 32 bits the
        // value is narrowed before the call, so both formatters still receive the same number.
        EXPECT_LIKE_LIBC("%lld|%llx|%20lld|%-20llu|%ld", v, v, v, static_cast<unsigned long long>(v), static_cast<long>(v));
    }
    // The modifiers narrow the promoted int before printing: 300 becomes 300 - 256 = 44 and 70000
    // becomes 70000 - 65536 = 4464, for the signed and unsigned forms alike.
    EXPECT_LIKE_LIBC("%hhd %hhu %hd %hu", 300, 300, 70000, 70000);
    // The braces reject a narrowing conversion, so this line compiles only where size_t has 64
    // bits.
    EXPECT_LIKE_LIBC("%zu %zd %jd %td", size_t{18446744073709551615u}, ptrdiff_t{-5}, intmax_t{-7}, ptrdiff_t{9});
    // Each * takes an int ahead of the value. The last group passes width -6 and precision 3: a
    // negative width means left-justified, so 42 prints as "042" followed by three spaces.
    EXPECT_LIKE_LIBC("%*d|%-*d|%.*d|%*.*d", 6, 42, 6, 42, 4, 42, -6, 3, 42);
}

TEST(StrPrintf, TextAndFloatConversionsMatchTheCLibrary)
{
    EXPECT_LIKE_LIBC("%s|%10s|%-10s|%.2s|%c|%3c|%-3c|%%|100%%", "text", "text", "text", "text", 'x', 'y', 'z');
    for (double v : {0.0, 1.5, -2.25, 3.14159265358979, 1e-7, 6.02e23, -1e300}) {
        // For -1e300 the first %f alone takes 309 characters (sign, 301 digits, point, six
        // decimals), so the second conversion runs past the buffers. Both helpers then cut at 511
        // characters and the comparison covers that common prefix.
        EXPECT_LIKE_LIBC("%f|%.2f|%10.3f|%-10.1f|%e|%.3E|%g|%G|%+08.2f|%#.0f|%a", v, v, v, v, v, v, v, v, v, v, v);
    }
}

// The expected texts are spelled out here because the C library gives %S, %hs and wide %s meanings
// that depend on the platform.
TEST(StrPrintf, WindowsMeaningsOfTextConversions)
{
    char narrow[64];
    // In a narrow format %S takes wide text (written as UTF-8), %hs and %ls name the width.
    StrPrintf(narrow, sizeof(narrow), "[%S|%s|%ls|%hs|%C]", u"d\u00e9j\u00e0 \u20ac", "x", u"w", "n", u'\u00e9');
    // The u8 literal has char8_t elements, hence the cast before its bytes can be compared with
    // narrow text.
    EXPECT_EQ(std::string(narrow), std::string(reinterpret_cast<const char*>(u8"[d\u00e9j\u00e0 \u20ac|x|w|n|\u00e9]")));

    char16_t wide[64];
    // In a wide format %s takes wide text and %S narrow (UTF-8) text.
    StrPrintfW(wide, 64, u"[%s|%S|%hs|%ls|%c|%5s|%-4S|%d]", u"\u20ac", reinterpret_cast<const char*>(u8"\u00e9t\u00e9"),
               "n", u"w", u'\u00e9', u"ab", "cd", -3);
    // Widths in a wide format count UTF-16 units: %5s puts three spaces before "ab", and %-4S puts
    // two after "cd".
    EXPECT_EQ(std::u16string(wide), u"[\u20ac|\u00e9t\u00e9|n|w|\u00e9|   ab|cd  |-3]");

    // The casts matter in a variadic call: a bare nullptr would arrive as void* instead of the
    // text pointer type that each conversion reads.
    StrPrintf(narrow, sizeof(narrow), "%s %S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr));
    EXPECT_STREQ(narrow, "(null) (null)");
}

TEST(StrPrintf, PointerIsSixteenUpperCaseDigits)
{
    char buffer[64];
    // The value has 11 hexadecimal digits, so five zeros fill it up to 16. A null pointer prints
    // as zeros and gets no special text.
    StrPrintf(buffer, sizeof(buffer), "%p|%p", reinterpret_cast<void*>(0xABCDEF12345ull), nullptr);
    EXPECT_STREQ(buffer, "00000ABCDEF12345|0000000000000000");
}

TEST(StrPrintf, Int64Modifiers)
{
    char buffer[64];
    // Each argument must have exactly the width its modifier names: 64 bits for I64, 32 for I32
    // and the size of size_t for a plain I. A mismatch would shift the arguments read after it.
    StrPrintf(buffer, sizeof(buffer), "%I64u %I64d %I32u %Iu", 18446744073709551615ull, -5ll, 7u, size_t{9});
    EXPECT_STREQ(buffer, "18446744073709551615 -5 7 9");
}

TEST(StrPrintf, CutsAtTheBufferAndAlwaysTerminates)
{
    char buffer[8];
    // The filler makes stray writes visible. With n = 5 only indexes 0 to 4 may change, so the 'Z'
    // at index 5 must survive although the array itself is larger.
    std::memset(buffer, 'Z', sizeof(buffer));
    EXPECT_EQ(StrPrintf(buffer, 5, "%s", "abcdef"), 4u);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'Z');
    // A text of exactly n - 1 characters fits; one of n is cut to n - 1.
    EXPECT_EQ(StrPrintf(buffer, 5, "%d", 1234), 4u);
    EXPECT_STREQ(buffer, "1234");
    // The result is 4 both for 1234, which fits, and for 12345, which is cut. A return of n - 1
    // therefore cannot tell a caller whether text was lost.
    EXPECT_EQ(StrPrintf(buffer, 5, "%d", 12345), 4u);
    EXPECT_STREQ(buffer, "1234");
    // n = 0 writes nothing at all.
    buffer[0] = 'Q';
    EXPECT_EQ(StrPrintf(buffer, 0, "abc"), 0u);
    EXPECT_EQ(buffer[0], 'Q');
    char16_t wide[4];
    EXPECT_EQ(StrPrintfW(wide, 4, u"%s", u"\u20ac\u20ac\u20ac\u20ac"), 3u);
    EXPECT_EQ(std::u16string(wide), u"\u20ac\u20ac\u20ac");
    // A wide argument written as UTF-8 is cut between whole bytes of the room.
    EXPECT_EQ(StrPrintf(buffer, 5, "%S", u"\u20ac\u20ac"), 4u);
    // Two euro signs need six bytes and there is room for four, so the second is cut after its
    // lead byte E2. StrToUtf8 differs: it does not start a character that cannot be completed.
    EXPECT_EQ(std::string(buffer, 4), "\xE2\x82\xAC\xE2");
}

TEST(StrPrintf, UnknownDirectivesArePrintedAsTheyStand)
{
    char buffer[32];
    int ignored = 0;
    // A working %n would store 1 here, the number of characters before it. The variable staying 0
    // shows that the pointer is not written through.
    StrPrintf(buffer, sizeof(buffer), "a%nb%qc", &ignored);
    EXPECT_STREQ(buffer, "a%nb%qc");
    EXPECT_EQ(ignored, 0);
}

TEST(StrUtf8, EncodesLikeTheCompiler)
{
    // The last sample sits on the edges of the encoded sizes: U+007F takes 1 byte, U+0080 and
    // U+07FF take 2, U+0800 and U+FFFF take 3, which makes 11 bytes in all.
    const char16_t* samples[] = {u"plain", u"\u00e9", u"\u20ac", u"h\u00e9llo w\u00f6rld \u20ac \u4e2d\u6587",
                                 u"\u007f\u0080\u07ff\u0800\uffff"};
    // Paired with samples by index, so a new sample needs its UTF-8 twin at the same position.
    const char8_t* expected[] = {u8"plain", u8"\u00e9", u8"\u20ac", u8"h\u00e9llo w\u00f6rld \u20ac \u4e2d\u6587",
                                 u8"\u007f\u0080\u07ff\u0800\uffff"};
    for (size_t i = 0; i < std::size(samples); ++i) {
        const std::string want(reinterpret_cast<const char*>(expected[i]));
        char buffer[64];
        EXPECT_EQ(StrToUtf8(buffer, sizeof(buffer), samples[i]), want.size());
        EXPECT_EQ(std::string(buffer), want);
        // StrUtf8Length counts the terminator and the result of StrToUtf8 does not, hence the + 1.
        EXPECT_EQ(StrUtf8Length(samples[i]), want.size() + 1);

        char16_t back[64];
        EXPECT_EQ(StrFromUtf8(back, 64, want.c_str()), StrLenW(samples[i]));
        EXPECT_EQ(std::u16string(back), std::u16string(samples[i]));
    }
}

TEST(StrUtf8, EdgeCases)
{
    char buffer[16];
    // A surrogate pair is encoded unit by unit: six bytes.
    EXPECT_EQ(StrToUtf8(buffer, sizeof(buffer), u"\U0001F600"), 6u);
    EXPECT_EQ(std::string(buffer), "\xED\xA0\xBD\xED\xB8\x80");
    // A character that does not fit with the terminator is not started.
    EXPECT_EQ(StrToUtf8(buffer, 3, u"\u20ac"), 0u);
    EXPECT_EQ(buffer[0], '\0');
    // After 'a' three bytes remain, but the euro sign needs three plus the terminator. The text
    // ends after one byte instead of holding part of a character.
    EXPECT_EQ(StrToUtf8(buffer, 4, u"a\u20ac"), 1u);
    EXPECT_STREQ(buffer, "a");
    // The count limits the units read.
    EXPECT_EQ(StrToUtf8(buffer, sizeof(buffer), u"abcdef", 3), 3u);
    EXPECT_STREQ(buffer, "abc");

    char16_t wide[16];
    // The 4-byte form of U+1F600: its lead and continuation bytes are each skipped.
    EXPECT_EQ(StrFromUtf8(wide, 16, "\xF0\x9F\x98\x80"), 0u);
    EXPECT_EQ(wide[0], 0);
    // A following byte that is not a continuation is consumed without its bits.
    EXPECT_EQ(StrFromUtf8(wide, 16, "\xC3\x41z"), 2u);
    // The lead byte C3 contributes its low five bits, the value 3. The byte 0x41 is swallowed
    // without shifting or adding anything, so the unit stays 0x03 and decoding resumes at 'z'.
    EXPECT_EQ(wide[0], 0x03);
    EXPECT_EQ(wide[1], u'z');
    // The destination's size stops decoding.
    EXPECT_EQ(StrFromUtf8(wide, 3, "abcdef"), 2u);
    EXPECT_EQ(std::u16string(wide), u"ab");
}

TEST(StrUtf8, SequenceCutByTheCountReadsNothingBeyondIt)
{
    // Exactly the counted bytes are allocated, so a read past them is a
    // sanitizer report.
    for (const std::string& text : {std::string("ab\xE2\x82"), std::string("ab\xC3"), std::string("\xE2")}) {
        // The vector holds no terminator, so the count is the only thing that can stop the
        // decoder.
        std::vector<char> bytes(text.begin(), text.end());
        char16_t wide[8];
        const size_t units = StrFromUtf8(wide, 8, bytes.data(), bytes.size());
        // The texts starting with 'a' give the two units of "ab" and nothing for the cut sequence;
        // the lone E2 gives none.
        EXPECT_EQ(units, text[0] == 'a' ? 2u : 0u);
    }
}

TEST(StrCopyAndCompare, BoundedAndTerminated)
{
    char buffer[4];
    EXPECT_EQ(StrCopyCount(buffer, "abcdef", sizeof(buffer)), 3u);
    EXPECT_STREQ(buffer, "abc");
    char16_t wide[3];
    StrCopyW(wide, u"xyz", 3);
    EXPECT_EQ(std::u16string(wide), u"xy");
    EXPECT_EQ(StrCmpN("abc", "abd", -1), -1);
    EXPECT_EQ(StrCmpN("abc", "abd", 2), 0);
    EXPECT_EQ(StrCmpN("b", "a", -1), 1);
    // A text that is a prefix of the other sorts first, because its terminator compares below any
    // further character.
    EXPECT_EQ(StrCmpN("ab", "abc", -1), -1);
    EXPECT_EQ(StrCmpNW(u"\u00e9", u"e", -1), 1);
    EXPECT_EQ(StrLen(""), 0u);
    EXPECT_EQ(StrLenW(u"\u20ac\u20ac"), 2u);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the suffix should be
// kept.
TEST(StrDeathTest, NullFormatAsserts)
{
    // The asserting call runs in a child process that must exit with code 1. The parent then reads
    // the message through this object, so it has to be set up before the call.
    coretest::ScopedReportFolder reports;
    char buffer[8];
    EXPECT_EXIT(StrPrintf(buffer, sizeof(buffer), nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): format != nullptr\r\n"), std::string::npos) << reports.Report();
}

// ---- Unicode against Python ------------------------------------------------

TEST(StrUtf8, SurrogatesAreEncodedOneByOneAsPythonsSurrogatePass)
{
    // Random UTF-16 text, lone and adjacent surrogates included, against
    // Python's encoder with "surrogatepass", each unit taken as a code point.
    std::mt19937 random(7);
    std::u16string text;
    std::string input;
    for (int i = 0; i < 600; ++i) {
        const uint32_t pick = random() % 6;
        // The picks cover 1 to 0x7F, 0x80 to 0x7FF and the surrogates D800 to DFFF; the other
        // three of six draw from 0x800 to 0xFFFE. None of the ranges contains 0, which would end
        // the text early for the routines that stop at a NUL.
        char16_t unit = pick == 0   ? static_cast<char16_t>(1 + random() % 0x7F)
                        : pick == 1 ? static_cast<char16_t>(0x80 + random() % 0x780)
                        : pick == 2 ? static_cast<char16_t>(0xD800 + random() % 0x800)
                                    : static_cast<char16_t>(0x800 + random() % 0xF7FF);
        if (unit == 0)
            unit = 1;
        text.push_back(unit);
    }
    for (char16_t unit : text) {
        // The low byte goes first to match the little-endian '<' in the Python unpack format,
        // whatever the byte order of the host: 0x20AC is sent as AC 20.
        input.push_back(static_cast<char>(unit & 0xFF));
        input.push_back(static_cast<char>(unit >> 8));
    }
    // Python keeps two adjacent surrogates as two code points when they are joined by chr, so each
    // is encoded in three bytes, just as StrToUtf8 does. The bytes come back as hexadecimal text
    // for the comparison with Hex.
    const std::string expected = coretest::RunPython(
        "import sys, struct\n"
        "data = sys.stdin.buffer.read()\n"
        "units = struct.unpack('<%dH' % (len(data) // 2), data)\n"
        "sys.stdout.write(''.join(chr(u) for u in units).encode('utf-8', 'surrogatepass').hex())\n",
        input);
    // Sized exactly by StrUtf8Length, terminator included. Too small a result would make StrToUtf8
    // drop the last characters, and the length check below would fail.
    std::vector<char> buffer(StrUtf8Length(text.c_str()));
    const size_t bytes = StrToUtf8(buffer.data(), buffer.size(), text.c_str());
    EXPECT_EQ(bytes + 1, buffer.size());
    EXPECT_EQ(coretest::Hex(buffer.data(), bytes), expected);

    // Decoding gives the units back (each 3-byte sequence is one unit).
    std::vector<char16_t> back(text.size() + 1);
    EXPECT_EQ(StrFromUtf8(back.data(), back.size(), buffer.data()), text.size());
    EXPECT_EQ(std::u16string(back.data()), text);
}

TEST(StrUtf8, AcceptanceCases)
{
    const std::string pair = coretest::RunPython("import sys\nsys.stdout.write('\\ud83d\\ude00'.encode('utf-8', 'surrogatepass').hex())\n");
    char buffer[16];
    EXPECT_EQ(StrToUtf8(buffer, sizeof(buffer), u"\u00e9"), 2u);
    EXPECT_EQ(StrToUtf8(buffer, sizeof(buffer), u"\u20ac"), 3u);
    // The surrogates are given as raw units. This must remain the last write to buffer before the
    // comparison, which reads the six bytes it leaves there.
    EXPECT_EQ(StrToUtf8(buffer, sizeof(buffer), u"\xD83D\xDE00"), 6u);
    EXPECT_EQ(coretest::Hex(buffer, 6), pair);
    // Three bytes of room hold no 3-byte character with its terminator.
    std::memset(buffer, 'Z', sizeof(buffer));
    EXPECT_EQ(StrToUtf8(buffer, 3, u"\u20ac"), 0u);
    EXPECT_EQ(buffer[0], '\0');
    // Only the terminator at index 0 is written; the filler after it shows that no part of the
    // rejected character was stored.
    EXPECT_EQ(buffer[1], 'Z');

    char16_t wide[8];
    EXPECT_EQ(StrFromUtf8(wide, 8, "\xF0\x9F\x98\x80"), 0u);
    EXPECT_EQ(wide[0], 0);

    EXPECT_EQ(StrToAscii(buffer, sizeof(buffer), u"\u00e9"), 1u);
    EXPECT_STREQ(buffer, "?");
    EXPECT_EQ(StrFromAscii(wide, 8, "\xE9"), 0u);
    EXPECT_EQ(wide[0], 0);
    // Room for three characters: 'a', the '?' that replaces the euro sign, and 'b'. A replaced
    // unit uses room like any other, while StrFromAscii uses none for the bytes it drops.
    EXPECT_EQ(StrToAscii(buffer, 4, u"a\u20acbcd"), 3u);
    EXPECT_STREQ(buffer, "a?b");
    EXPECT_EQ(StrFromAscii(wide, 8, "x\x80y\xFFz"), 3u);
    EXPECT_EQ(std::u16string(wide), u"xyz");
}

TEST(StrUtf8, CopyUtf8KeepsWholeValidCharacters)
{
    // One row drives both StrCopyUtf8 and StrUtf8Chars. The character limit n applies only to the
    // copy, so the row with n = 3 copies two characters in three bytes while chars is 4.
    struct Case {
        std::string source;
        size_t count;      // bytes of source to read
        size_t n;          // character limit
        std::string copy;  // expected copy
        size_t chars;      // StrUtf8Chars over the same count
    };
    // Literals such as "\x80" "cd" are split because c, d and A are hexadecimal digits and would
    // otherwise be taken into the escape.
    const Case cases[] = {
        {"abc", STR_NO_LIMIT, 10, "abc", 3},
        {"a\xC3\xA9\xE2\x82\xACz", STR_NO_LIMIT, 10, "a\xC3\xA9\xE2\x82\xACz", 4},
        {"a\xC3\xA9\xE2\x82\xACz", STR_NO_LIMIT, 3, "a\xC3\xA9", 4},    // two characters fit the limit
        {"ab\xF0\x9F\x98\x80" "cd", STR_NO_LIMIT, 10, "ab", 2},          // a 4-byte lead stops
        {"ab\x80" "cd", STR_NO_LIMIT, 10, "ab", 2},                        // a stray continuation byte
        {"ab\xC3" "A", STR_NO_LIMIT, 10, "ab", 2},                      // a missing continuation byte
        {"ab\xE2\x82\xAC", 4, 10, "ab", 2},                            // cut by the count
        {"ab\xE2\x82\xAC", 5, 10, "ab\xE2\x82\xAC", 3},
    };
    for (const Case& c : cases) {
        // Exactly the counted bytes are allocated, so an over-read shows.
        const size_t length = c.count == STR_NO_LIMIT ? c.source.size() + 1 : c.count;
        std::vector<char> source(c.source.begin(), c.source.end());
        // Without a count this adds the NUL that ends the text. With a count it trims the source
        // instead: count 4 leaves "ab" and the bytes E2 82, without the final AC.
        source.resize(length, '\0');
        // n limits characters, not bytes, so the destination gets three bytes for each plus the
        // terminator; n = 10 gives 31.
        std::vector<char> dest(3 * c.n + 1, 'Z');
        EXPECT_EQ(StrCopyUtf8(dest.data(), c.n, source.data(), c.count), c.copy.size()) << coretest::Hex(c.source.data(), c.source.size());
        EXPECT_EQ(std::string(dest.data()), c.copy);
        EXPECT_EQ(StrUtf8Chars(source.data(), c.count), c.chars);
    }
}

// ---- Tokens ---------------------------------------------------------------------

TEST(StrToken, QuotedTokensKeepTheirSeparators)
{
    // The quote has to be listed among the separators, since only a skipped quote opens a quoted
    // token. After "a" the comma and the quote are skipped, "b,c" runs to the closing quote, and
    // "d" ends at the terminator.
    const char* cursor = "a,\"b,c\",d";
    char token[16];
    std::vector<std::string> tokens;
    while (StrToken(&cursor, token, sizeof(token), ",\""))
        tokens.emplace_back(token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b,c", "d"}));
    // The cursor rests on the terminator, not beyond it, so calling StrToken again at the end of
    // the text is harmless and returns false.
    EXPECT_EQ(*cursor, '\0');

    // An empty quoted token counts; leading separators are skipped; an
    // unterminated quote runs to the end.
    const char16_t* wide = u" ,\"\", x \"open";
    char16_t w[16];
    std::vector<std::u16string> wideTokens;
    while (StrTokenW(&wide, w, 16, u" ,\""))
        wideTokens.emplace_back(w);
    EXPECT_EQ(wideTokens, (std::vector<std::u16string>{u"", u"x", u"open"}));

    // Characters beyond the room are dropped while the cursor moves on.
    cursor = "abcdefgh ij";
    ASSERT_TRUE(StrToken(&cursor, token, 4, " "));
    EXPECT_STREQ(token, "abc");
    EXPECT_STREQ(cursor, " ij");
    ASSERT_TRUE(StrToken(&cursor, token, 4, " "));
    EXPECT_STREQ(token, "ij");
    // At the end of the text the call still terminates token, so the earlier "ij" does not linger
    // in it.
    EXPECT_FALSE(StrToken(&cursor, token, 4, " "));
    EXPECT_STREQ(token, "");
}

// ---- Hexadecimal --------------------------------------------------------------

TEST(StrHex, DigitsValuesAndBytes)
{
    // Running to 31 shows that higher bits are ignored: 17 gives '1', as 1 does.
    for (unsigned v = 0; v < 32; ++v)
        EXPECT_EQ(StrHexDigit(v), "0123456789ABCDEF"[v % 16]);
    EXPECT_EQ(StrHexValue('7'), 7u);
    EXPECT_EQ(StrHexValue('b'), 11u);
    EXPECT_EQ(StrHexValue('F'), 15u);
    EXPECT_EQ(StrHexValue('g'), 0u);
    EXPECT_EQ(StrHexValue('-'), 0u);

    uint8_t bytes[16];
    // Eight groups of four digits make the 32 digits needed for 16 bytes. The '!' is not a digit
    // or a separator, yet it does no harm because reading stops after the last digit needed.
    const char* text = "0x0123-4567-89ab-CDEF-0011-2233-4455-6677!";
    const char* cursor = text;
    ASSERT_TRUE(StrHexToBytes(&cursor, 16, bytes, "-"));
    EXPECT_EQ(coretest::Hex(bytes, 16), "0123456789abcdef0011223344556677");
    EXPECT_STREQ(cursor, "!");

    struct Failure {
        const char* text;
        size_t n;
    };
    const Failure failures[] = {
        {"0123 4567", 4},     // a space is not a separator here
        {"012", 2},           // too few digits
        {"01g2", 2},          // not a digit
        {"", 1},
    };
    for (const Failure& f : failures) {
        cursor = f.text;
        EXPECT_FALSE(StrHexToBytes(&cursor, f.n, bytes, "-")) << f.text;
        // EXPECT_EQ compares the pointers themselves, not the text, which is what an unchanged
        // cursor means.
        EXPECT_EQ(cursor, f.text);
    }
    cursor = "01 23";
    EXPECT_TRUE(StrHexToBytes(&cursor, 2, bytes, " "));
}

// ---- Numbers ------------------------------------------------------------------------

TEST(StrNumbers, ConversionsFollowTheCLibrary)
{
    // Inputs whose value fits 32 bits behave exactly like strtol / strtoul.
    const char* texts[] = {"0", "42", "  -17xyz", "+9", "0x1F", "0X1f", "017", "08", "0x", "0xg", "-0x10", "\t\n 123",
                           "abc", "", "-", "2147483647", "-2147483648", "4294967295", "  0777 "};
    for (const char* text : texts) {
        // Base 36 makes letters digits: "abc" is 10 * 1296 + 11 * 36 + 12 = 13368. Base 0 reads
        // "08" as an octal 0 and stops at the 8.
        for (int base : {0, 8, 10, 16, 36}) {
            char* libcEnd = nullptr;
            // The 64-bit strtoll serves as reference because the width of long differs between
            // platforms.
            const long long expected = std::strtoll(text, &libcEnd, base);
            const char* end = nullptr;
            // Values outside the 32-bit range, such as 4294967295, are left out here because
            // StrToInt saturates where strtoll does not.
            if (expected >= INT32_MIN && expected <= INT32_MAX) {
                EXPECT_EQ(StrToInt(text, &end, base), expected) << text << " base " << base;
                EXPECT_EQ(end, libcEnd) << text << " base " << base;
            }
            EXPECT_EQ(StrToInt64(text, &end, base), expected) << text << " base " << base;
            EXPECT_EQ(end, libcEnd);
            const unsigned long long u = std::strtoull(text, &libcEnd, base);
            // A negative text such as "-17" becomes 2^64 - 17 in strtoull, far above the 32-bit
            // range, so it is skipped. Negation modulo 2^32 is checked separately below.
            if (u <= UINT32_MAX) {
                EXPECT_EQ(StrToUInt(text, &end, base), static_cast<uint32_t>(u)) << text << " base " << base;
                EXPECT_EQ(end, libcEnd);
            }
        }
    }
    // 32-bit saturation, as with a 32-bit long.
    EXPECT_EQ(StrToInt("2147483648", nullptr, 10), INT32_MAX);
    EXPECT_EQ(StrToInt("-2147483649", nullptr, 10), INT32_MIN);
    EXPECT_EQ(StrToUInt("4294967296", nullptr, 10), UINT32_MAX);
    EXPECT_EQ(StrToUInt("-1", nullptr, 10), UINT32_MAX);
    // This separates negation from saturation: "-1" yields UINT32_MAX, the same as an overflow,
    // but "-2" must yield one less.
    EXPECT_EQ(StrToUInt("-2", nullptr, 0), UINT32_MAX - 1);
    EXPECT_EQ(StrToInt64("99999999999999999999", nullptr, 10), INT64_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808", nullptr, 10), INT64_MIN);
    const char16_t* wide = u" 0x10;";
    const char16_t* wideEnd = nullptr;
    EXPECT_EQ(StrToUIntW(wide, &wideEnd, 0), 16u);
    EXPECT_EQ(*wideEnd, u';');

    // Ten digits for the largest 32-bit value plus the terminator.
    char buffer[11];
    EXPECT_EQ(StrFromUInt(buffer, sizeof(buffer), 4294967295u), 10u);
    EXPECT_STREQ(buffer, "4294967295");
    // Cutting keeps the leading digits, so 123456 becomes 123 and not 456.
    EXPECT_EQ(StrFromUInt(buffer, 4, 123456u), 3u);
    EXPECT_STREQ(buffer, "123");
    char16_t wbuffer[4];
    EXPECT_EQ(StrFromUIntW(wbuffer, 4, 0u), 1u);
    EXPECT_EQ(std::u16string(wbuffer), u"0");
}

// ---- Hashes ---------------------------------------------------------------------

// The text hash and the byte hash as Python models of their definitions.
const char kHashModels[] = R"(
import sys, hashlib
M = [0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
     0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F]
def hash_i(units):
    r, mix, s = 0x325D1EAE, 0xE2C15C9D, 0x2170A28A
    for c in units:
        if ord('a') <= c <= ord('z'): c -= 32
        mix = ((mix << 3) ^ c) & 0xFFFFFFFF
        s = (s + M[mix & 15]) & 0xFFFFFFFF
        r ^= (s + mix) & 0xFFFFFFFF
    return r
first = [int(x, 16) for x in "2EB3C21D A6F1D482 BE24628F 35699E30 C87EE224 04BA0097 791F0EAF A162D466 685B376A F82133BA 4682D46B CB25C0C5 AC3F9D22 ABF17202 EF987728 3E400B83".split()]
last = [int(x, 16) for x in "BE5D2B36 62C59613 C9FEDD64 ADD07A1E 757A7679 D78B6DCC 56F88B2C 4CC020BB A88B51FE F47F7691 48587EDD 3FCEC5DB A7E127AC 561F6161 37AB9607 FE23282B".split()]
T = first + [int.from_bytes(hashlib.sha256(b"HashBytes T[%d]" % i).digest()[:4], 'big') for i in range(16, 240)] + last
def hash_bytes(data):
    h = 0x325D1EAE
    for b in data:
        h = (h + (T[h >> 24] ^ T[b] ^ (h >> 6))) & 0xFFFFFFFF
    return h
out = []
for line in sys.stdin.read().split():
    kind, hexdata = line.split(':')
    data = bytes.fromhex(hexdata)
    out.append('%08x' % (hash_i(list(data)) if kind == 'i' else hash_bytes(data)))
out.append(' '.join('%08x' % t for t in T))
print(' '.join(out))
)";

// Each sample is sent as an "i:" and a "b:" item in hexadecimal. Python answers with one hash per
// item in the same order and then the 256 table words, so the reads below must follow that order
// exactly.
TEST(StrHash, HashesMatchModelsOfTheirDefinitions)
{
    // A fixed seed, so a failing sample comes back on the next run. The random characters run from
    // 1 to 255: a NUL would stop StrHashI at the terminator while the model hashes all the bytes.
    std::mt19937 random(11);
    std::vector<std::string> samples = {"", "a", "Content-Length", "JoinExisting", "\x7F\x80\xFF"};
    for (int i = 0; i < 40; ++i) {
        std::string sample(random() % 40, ' ');
        for (char& c : sample)
            c = static_cast<char>(1 + random() % 255);
        samples.push_back(sample);
    }
    std::string input;
    for (const std::string& sample : samples)
        input += "i:" + coretest::Hex(sample.data(), sample.size()) + " b:" + coretest::Hex(sample.data(), sample.size()) + "\n";
    std::istringstream results(coretest::RunPython(kHashModels, input));
    for (const std::string& sample : samples) {
        std::string textHash, byteHash;
        results >> textHash >> byteHash;
        // Eight hexadecimal digits and the terminator. %08x keeps leading zeros, as the model's
        // output does.
        char ours[9];
        StrPrintf(ours, sizeof(ours), "%08x", StrHashI(sample.c_str(), sample.size()));
        EXPECT_EQ(ours, textHash) << coretest::Hex(sample.data(), sample.size());
        StrPrintf(ours, sizeof(ours), "%08x", HashBytes(sample.data(), sample.size()));
        EXPECT_EQ(ours, byteHash) << coretest::Hex(sample.data(), sample.size());
    }
    // The whole table: the fixed rows and the generated ones.
    for (int i = 0; i < 256; ++i) {
        std::string word;
        results >> word;
        char ours[9];
        StrPrintf(ours, sizeof(ours), "%08x", g_hashBytesTable[i]);
        // The stream is positioned at the table only once two hashes have been read for every
        // sample.
        EXPECT_EQ(ours, word) << "row " << i;
    }
}

TEST(StrHash, TextHashIgnoresCaseStopsAtTheLimitAndMatchesItsWideTwin)
{
    EXPECT_EQ(StrHashI("Content-Type"), StrHashI("CONTENT-type"));
    EXPECT_EQ(StrHashI("Content-Type"), StrHashIW(u"content-TYPE"));
    EXPECT_NE(StrHashI("Join"), StrHashI("Joim"));
    EXPECT_EQ(StrHashI("JoinExisting", 4), StrHashI("join"));
    EXPECT_EQ(StrHashIW(u"JoinExisting", 4), StrHashI("JOIN"));
    // With no input both hashes return their common start value, the one r and h begin with in the
    // Python models.
    EXPECT_EQ(StrHashI(""), 0x325D1EAEu);
    EXPECT_EQ(HashBytes(nullptr, 0), 0x325D1EAEu);
    // Case folding covers A-Z only.
    EXPECT_NE(StrHashIW(u"\u00e9"), StrHashIW(u"\u00c9"));
}

// ---- Copies, comparisons, searches and bytes ----------------------------------------

TEST(StrCopyAndCompare, CaseFoldingSearchesAndAppends)
{
    EXPECT_EQ(StrCmpNI("Hello", "hELLO", -1), 0);
    EXPECT_EQ(StrCmpNI("abc", "ABD", -1), -1);
    EXPECT_EQ(StrCmpNI("abc", "ABD", 2), 0);
    EXPECT_EQ(StrCmpNI("[", "a", -1), -1);   // '[' sorts below 'a' once A-Z fold down
    // The first units are equal and t matches T after folding. The last pair is not folded, so
    // 0xE9 against 0xC9 gives 1.
    EXPECT_EQ(StrCmpNIW(u"\u00c9t\u00e9", u"\u00c9T\u00c9", -1), 1);
    EXPECT_EQ(StrCmpNIW(u"Key", u"KEY", -1), 0);

    const char* text = "a,b,c";
    EXPECT_EQ(StrChrN(text, ',', STR_NO_LIMIT), text + 1);
    EXPECT_EQ(StrChrN(text, ',', 1), nullptr);
    EXPECT_EQ(StrChrN(text, 'z', STR_NO_LIMIT), nullptr);
    // Unlike strchr, a search for NUL does not find the terminator.
    EXPECT_EQ(StrChrN(text, '\0', STR_NO_LIMIT), nullptr);
    EXPECT_EQ(StrRChr(text, ','), text + 3);
    EXPECT_EQ(StrRChr(text, 'q'), nullptr);
    const char16_t* wide = u"x=y=z";
    EXPECT_EQ(StrChrNW(wide, u'=', 5), wide + 1);
    EXPECT_EQ(StrRChrW(wide, u'='), wide + 3);

    char buffer[8] = "abc";
    // 3 + 5 characters exceed the 7 that fit, so the 'h' is lost. The result is the length
    // actually stored, not the length wanted.
    EXPECT_EQ(StrCat(buffer, "defgh", sizeof(buffer)), 7u);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(StrCat(buffer, "x", sizeof(buffer)), 7u);
    char16_t wbuffer[6] = u"ab";
    EXPECT_EQ(StrCatW(wbuffer, u"cd", 6), 4u);
    EXPECT_EQ(std::u16string(wbuffer), u"abcd");

    StrCopyLower(buffer, "MiXeD-\xC9", sizeof(buffer));
    EXPECT_STREQ(buffer, "mixed-\xC9");
    char16_t lower[] = u"ABC\u00c9z";
    StrLowerW(lower);
    EXPECT_EQ(std::u16string(lower), u"abc\u00c9z");

    EXPECT_EQ(StrBytes("abc"), 4u);
    EXPECT_EQ(StrBytesW(u"abc"), 8u);
    // Bytes compare as unsigned: 0x80 is above 0x7F, whereas signed chars would make it -128 and
    // reverse the result.
    EXPECT_EQ(CoreMemCmp("\x01\x80", "\x01\x7F", 2), 1);
    EXPECT_EQ(CoreMemCmp("ab", "ac", 2), -1);
    EXPECT_EQ(CoreMemCmp("ab", "ac", 1), 0);

    char secret[] = "password";
    CoreMemWipe(secret, sizeof(secret));
    for (char c : secret)
        EXPECT_EQ(c, '\0');
    char moved[] = "abcdef";
    // The ranges overlap with the destination one byte higher. A plain forward copy would reread
    // bytes it had just written and give "aaaaaf".
    CoreMemMove(moved + 1, moved, 4);
    EXPECT_STREQ(moved, "aabcdf");
}

TEST(StrAppendf, GrowsTheArrayAndKeepsOneTerminator)
{
    TFArray<char16_t> text(16);
    EXPECT_EQ(StrAppendfW(&text, u"%s=%d", u"key", 42), 6u);
    EXPECT_EQ(text.Count(), 7u);
    EXPECT_EQ(std::u16string(text.Ptr()), u"key=42");
    // A text longer than the first tries: 128, 256, then 512 characters.
    std::u16string longText(300, u'x');
    EXPECT_EQ(StrAppendfW(&text, u";%s", longText.c_str()), 301u);
    // The old terminator is dropped before the append, so the count is 6 + 301 characters plus a
    // single NUL.
    EXPECT_EQ(text.Count(), 6u + 301u + 1u);
    EXPECT_EQ(std::u16string(text.Ptr()), u"key=42;" + longText);
    // Exactly 127 characters: one short of the first room.
    std::u16string edge(127, u'y');
    TFArray<char16_t> other;
    // StrPrintfVW also returns n - 1 for a cut text, so a length one below the room is ambiguous.
    // The append must report 127 and keep all the characters.
    EXPECT_EQ(StrAppendfW(&other, u"%s", edge.c_str()), 127u);
    EXPECT_EQ(StrAppendfW(&other, u"%s", u""), 0u);
    EXPECT_EQ(std::u16string(other.Ptr()), edge);
    EXPECT_EQ(other.Count(), 128u);
}

TEST(StrDeathTest, ContractViolationsAssert)
{
    coretest::ScopedReportFolder reports;
    char buffer[8] = "abcdefg";
    // With the destination one byte above the source, neither range of four ends before the other
    // begins. The assertion stops the child process, so buffer is unchanged here.
    EXPECT_EXIT(CoreMemCopy(buffer + 1, buffer, 4), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): d + bytes <= s || s + bytes <= d\r\n"), std::string::npos)
        << reports.Report();
    // A buffer without a terminator cannot be appended to.
    char full[4] = {'a', 'b', 'c', 'd'};
    // StrCat must find the end of the existing text within n characters; all four are in use, so
    // the search fails and the assertion fires.
    EXPECT_EXIT(StrCat(full, "x", sizeof(full)), ::testing::ExitedWithCode(1), "");
}

} // namespace
