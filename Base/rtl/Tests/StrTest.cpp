// The string library: bounded copies, comparisons, hashes, the formatter
// (checked against the C library's snprintf), numbers, tokens and UTF-8
// (checked against iconv).

#include "Base/rtl/Str.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"

namespace {

// Widens one char to one char16_t, so an offset into the narrow text is the same offset in the
// wide one; the number tests compare end pointers that way. Only ASCII is meant: a char above 0x7F
// may be negative and would then widen to 0xFFxx.
std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Characters and copies ---------------------------------------------------------

TEST(StrTest, LengthsAndCharacters) {
    EXPECT_EQ(StrLen(""), 0u);
    EXPECT_EQ(StrLen("abc"), 3u);
    EXPECT_EQ(StrLenW(u"abcd"), 4u);
    // The byte sizes include the terminator: (3 + 1) * 1 = 4 narrow and (3 + 1) * 2 = 8 wide,
    // while the lengths above leave it out.
    EXPECT_EQ(StrBytes("abc"), 4u);
    EXPECT_EQ(StrBytesW(u"abc"), 8u);
    // Only the low four bits count: 0x1A gives the digit for 0xA.
    EXPECT_EQ(StrHexDigit(0x1A), 'A');
    EXPECT_EQ(StrHexDigit(7), '7');

    EXPECT_EQ(StrCharLowerW(u'A'), u'a');
    EXPECT_EQ(StrCharLowerW(u'Z'), u'z');
    EXPECT_EQ(StrCharLowerW(u'['), u'[');
    // The probes sit at the edges of what is folded above ASCII: 0xC0, 0xD6, 0xD9 and 0xDD move up
    // by 0x20, while 0xD7, 0xD8, 0xDE and 0x100 must come back unchanged.
    EXPECT_EQ(StrCharLowerW(0xC0), 0xE0);
    EXPECT_EQ(StrCharLowerW(0xD6), 0xF6);
    EXPECT_EQ(StrCharLowerW(0xD7), 0xD7);
    EXPECT_EQ(StrCharLowerW(0xD8), 0xD8);
    EXPECT_EQ(StrCharLowerW(0xD9), 0xF9);
    EXPECT_EQ(StrCharLowerW(0xDD), 0xFD);
    EXPECT_EQ(StrCharLowerW(0xDE), 0xDE);
    EXPECT_EQ(StrCharLowerW(0x100), 0x100);
}

TEST(StrTest, CopyAlwaysTerminates) {
    char16_t buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    // The size counts the terminator. With 0 not even a terminator may be written, so the old 'x'
    // stays; with 1 there is room for the terminator alone.
    StrCopyW(buffer, u"abc", 0);
    EXPECT_EQ(buffer[0], u'x');
    StrCopyW(buffer, u"abc", 1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], u'x');
    // The returned count is what was copied, without the terminator: 8 units hold 7 characters,
    // whatever the length of the source.
    EXPECT_EQ(StrCopyCountW(buffer, u"abcdefghij", 8), 7u);
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    EXPECT_EQ(StrCopyCountW(buffer, u"ab", 8), 2u);

    char narrow[4];
    StrCopy(narrow, "hello", sizeof(narrow));
    EXPECT_STREQ(narrow, "hel");
}

TEST(StrTest, CatCutsAndTerminates) {
    char buffer[8] = "abc";
    // The size is that of the whole buffer, not the room left: 3 characters are there, so 8 - 1 -
    // 3 = 4 more fit and "hij" is dropped. The second call finds no room and must leave the text
    // as it is.
    StrCat(buffer, "defghij", sizeof(buffer));
    EXPECT_STREQ(buffer, "abcdefg");
    StrCat(buffer, "x", sizeof(buffer));
    EXPECT_STREQ(buffer, "abcdefg");

    // A destination without a terminator in its first n - 1 characters is
    // cut there and nothing is appended.
    char16_t full[4] = {u'a', u'b', u'c', u'd'};
    StrCatW(full, u"zz", 4);
    EXPECT_EQ(std::u16string(full), u"abc");

    char16_t wide[6] = u"ab";
    StrCatW(wide, u"cd", 6);
    EXPECT_EQ(std::u16string(wide), u"abcd");
}

TEST(StrTest, LowerFoldsOnlyAsciiLetters) {
    char16_t text[] = u"AbC\u00C9Z";
    StrLowerW(text, 3);   // two characters at most
    EXPECT_EQ(std::u16string(text), u"abC\u00C9Z");
    // A limit beyond the text is harmless because the terminator ends the loop. U+00C9 stays as it
    // is, although StrCharLowerW folds Latin-1 letters such as 0xC0, so the two cannot replace
    // each other.
    StrLowerW(text, 100);
    EXPECT_EQ(std::u16string(text), u"abc\u00C9z");
    char16_t copy[4];
    StrCopyLowerW(copy, u"XYZW", 4);
    EXPECT_EQ(std::u16string(copy), u"xyz");
}

TEST(StrTest, DupMakesAnOwnedCopy) {
    char* narrow = StrDup("text");
    EXPECT_STREQ(narrow, "text");
    // Four characters and the terminator need 5 bytes; the test asks for at least that, since the
    // allocator may report a larger block.
    EXPECT_EQ(MemSize(narrow) >= 5, true);
    // The copy belongs to the caller and goes back through MemFree.
    MemFree(narrow);
    char16_t* wide = StrDupW(u"wide");
    EXPECT_EQ(std::u16string(wide), u"wide");
    MemFree(wide);
}

// Search and comparison ---------------------------------------------------------

TEST(StrTest, Search) {
    const char* text = "a/b/c";
    EXPECT_EQ(StrChrN(text, '/', STR_NO_LIMIT), text + 1);
    EXPECT_EQ(StrChrN(text, '/', 1), nullptr);
    // The terminator can be searched for like any character. It is at index 5, so a limit of 5
    // examines indexes 0 to 4 and misses it.
    EXPECT_EQ(StrChrN(text, 0, STR_NO_LIMIT), text + 5);
    EXPECT_EQ(StrChrN(text, 0, 5), nullptr);
    EXPECT_EQ(StrRChr(text, '/'), text + 3);
    EXPECT_EQ(StrRChr(text, 'x'), nullptr);
    const char16_t* wide = u"x.y.z";
    EXPECT_EQ(StrChrNW(wide, u'.', 10), wide + 1);
    EXPECT_EQ(StrRChrW(wide, u'.'), wide + 3);

    // Comparing with a std::string checks the text from the match onwards, not the address. An
    // empty pattern matches at the start.
    EXPECT_EQ(StrStr("haystack", ""), std::string("haystack"));
    EXPECT_EQ(StrStr("haystack", "st"), std::string("stack"));
    EXPECT_EQ(StrStr("haystack", "stacks"), nullptr);
    // The try at index 0 matches "aa" and fails on the third character; the search has to resume
    // at index 1, not after the part already matched.
    EXPECT_EQ(StrStr("aaab", "aab"), std::string("aab"));
    EXPECT_EQ(StrStrI("HayStack", "sTA"), std::string("Stack"));
    // Folding here covers ASCII only: if U+00C9 matched U+00E9, the result would start at the
    // first character instead of the last.
    EXPECT_EQ(StrStrIW(u"\u00C9t\u00E9", u"\u00E9"), std::u16string(u"\u00E9"));
    EXPECT_EQ(StrStrW(u"one two", u"two"), std::u16string(u"two"));
}

TEST(StrTest, Compare) {
    // Narrow characters are signed: 0xE9 sorts before 'a'; wide ones unsigned.
    EXPECT_EQ(StrCmpN("a", "\xE9", STR_NO_LIMIT), 1);
    EXPECT_EQ(StrCmpNW(u"a", u"\u00E9", STR_NO_LIMIT), -1);
    // The limit is the number of characters compared: two see "ab" twice, the third decides c
    // against d. A limit of 0 compares nothing and reports equality.
    EXPECT_EQ(StrCmpN("abc", "abd", 2), 0);
    EXPECT_EQ(StrCmpN("abc", "abd", 3), -1);
    // The terminator takes part in the comparison, so a prefix sorts before the longer text.
    EXPECT_EQ(StrCmpN("ab", "abc", STR_NO_LIMIT), -1);
    EXPECT_EQ(StrCmpN("same", "same", STR_NO_LIMIT), 0);
    EXPECT_EQ(StrCmpN("x", "y", 0), 0);
    EXPECT_EQ(StrCmpNIW(u"Abc", u"aBC", STR_NO_LIMIT), 0);
    EXPECT_NE(StrCmpNIW(u"\u00C9", u"\u00E9", STR_NO_LIMIT), 0);
    EXPECT_EQ(StrCmpNI("HELLO", "help", 3), 0);
    // The first three characters fold to the same text; the fourth compares 'l' with 'p'. Results
    // are checked as exactly -1, 0 or 1, not just by sign.
    EXPECT_EQ(StrCmpNI("HELLO", "help", 4), -1);
    // Folding happens before the comparison: '_' (0x5F) sorts after 'A' but before 'a'.
    EXPECT_EQ(StrCmpNI("_", "A", STR_NO_LIMIT), -1);
}

// Hashing -------------------------------------------------------------------------

TEST(StrTest, Hash) {
    EXPECT_EQ(StrHash(""), 0x325D1EAEu);
    EXPECT_EQ(StrHashW(u""), 0x325D1EAEu);
    // Values from an independent implementation of the mixing steps.
    EXPECT_EQ(StrHash("abc"), 0x34EA71C8u);
    EXPECT_EQ(StrHashW(u"ABC"), 0x34EA7428u);
    EXPECT_EQ(StrHash("Hello, world"), 0xFF5BEAAAu);
    // Narrow characters are sign-extended, wide ones are not.
    EXPECT_EQ(StrHash("\xE9"), 0x0367A4BDu);
    EXPECT_EQ(StrHashW(u"\u00E9"), 0x6F0D9DBDu);
    // The hash ignoring case folds to upper case: it equals the plain hash of "ABC", not of "abc".
    // Hashes from StrHashIW and StrHashW can therefore be mixed only for text without lower-case
    // letters.
    EXPECT_EQ(StrHashIW(u"abc"), StrHashW(u"ABC"));
    EXPECT_EQ(StrHashIW(u"aBc"), StrHashIW(u"AbC"));
    // A length limit gives the same hash as a text that ends there, so neither the limit nor the
    // characters after it enter the result.
    EXPECT_EQ(StrHashW(u"abcdef", 3), StrHashW(u"abc"));
    EXPECT_EQ(StrHash("abc", 3), StrHash("abc"));
}

// Formatting --------------------------------------------------------------------------

// Formats with ours and with the C library and compares text and result,
// also for every smaller buffer (the cut must give a prefix and n - 1).
template <typename... Args>
void CheckAgainstLibc(const char* format, Args... args) {
    char expected[512];
    const int length = snprintf(expected, sizeof(expected), format, args...);
    ASSERT_GE(length, 0) << format;
    // Keeps the loop below inside its buffer: n reaches at most length + 1 = 500, and cut[n] is
    // read from 512 bytes.
    ASSERT_LT(length, 500) << format;
    char ours[512];
    // StrPrintf returns the characters written, where snprintf returns the length the full text
    // would have. The two agree only while nothing is cut.
    EXPECT_EQ(StrPrintf(ours, sizeof(ours), format, args...), static_cast<uint32_t>(length)) << format;
    EXPECT_STREQ(ours, expected) << format;
    for (uint32_t n = 1; n <= static_cast<uint32_t>(length) + 1; ++n) {
        char cut[512];
        // The '#' fill makes a write past the end visible: cut[n] is the first byte StrPrintf may
        // not touch.
        memset(cut, '#', sizeof(cut));
        const uint32_t written = StrPrintf(cut, n, format, args...);
        // For a text of 3 characters, n = 1 keeps 0, n = 2 keeps 1 and n = 4 keeps all 3.
        const uint32_t keep = n - 1 < static_cast<uint32_t>(length) ? n - 1 : length;
        ASSERT_EQ(written, keep) << format << " n=" << n;
        ASSERT_EQ(std::string(cut), std::string(expected, keep)) << format << " n=" << n;
        ASSERT_EQ(cut[n], '#') << format << " n=" << n;
    }
}

TEST(StrTest, FormatMatchesTheCLibrary) {
    CheckAgainstLibc("plain text%s", "");
    CheckAgainstLibc("100%% sure%c", '!');
    // INT_MIN has no positive counterpart in int, so its digits must not be made by negating it as
    // an int.
    CheckAgainstLibc("%d|%i|%d|%d", 0, -1, INT_MAX, INT_MIN);
    CheckAgainstLibc("[%5d][%-5d][%05d][%+d][% d][%+05d][%-+6d]", 42, 42, 42, 42, 42, -42, 7);
    // A precision switches the 0 flag off: %08.3d of 7 is five blanks and 007. With precision 0
    // the value 0 has no digits at all, so %5.0d gives five blanks.
    CheckAgainstLibc("[%.3d][%8.3d][%-8.3d][%08.3d][%.0d][%5.0d]", 7, -7, 7, 7, 0, 0);
    // The # prefix depends on the value: 255 becomes 0xff, but 0 stays a plain 0 in both hex and
    // octal.
    CheckAgainstLibc("[%u][%x][%X][%o][%#x][%#X][%#o][%#o][%#x]", 4000000000u, 0xBEEFu, 0xBEEFu, 8u, 255u, 255u, 8u, 0u,
                     0u);
    // %#.0o of 0 still prints one 0, unlike %.0d. In %#08x the prefix is part of the width: 0xAB
    // becomes 0x0000ab.
    CheckAgainstLibc("[%#.0o][%#5o][%#08x][%#-8x][%.5x]", 0u, 9u, 0xABu, 0xABu, 0x1Fu);
    // The arguments arrive as int and must be narrowed before printing: 70000 as a short is 4464,
    // 300 as a char is 44, and 0x12345 as an unsigned short is 2345 in hex.
    CheckAgainstLibc("[%hd][%hu][%hhd][%hhu][%hx]", 70000, 70000, 300, 300, 0x12345);
    CheckAgainstLibc("[%ld][%lu][%lld][%llx][%zu][%zx]", -123456789012L, 123456789012UL, LLONG_MIN, ULLONG_MAX,
                     static_cast<size_t>(12345), static_cast<size_t>(0xFFFF));
    // Width and precision are taken from the arguments ahead of the value, width first: 8, 5, -9
    // prints two blanks and -00009.
    CheckAgainstLibc("[%*d][%-*d][%.*d][%*.*d]", 6, 12, 6, 12, 4, 3, 8, 5, -9);
    CheckAgainstLibc("[%*d][%.*d]", -6, 12, -1, 5);   // negative width: left; negative precision: none
    CheckAgainstLibc("[%c][%3c][%-3c]", 'a', 'b', 'c');
    CheckAgainstLibc("[%s][%10s][%-10s][%.2s][%10.3s][%.0s]", "text", "right", "left", "cut", "abcdef", "gone");
    // Rounding must follow the exact binary value: the double nearest to 2.005 lies just below it
    // and prints as 2.00, and the tie 2.5 goes to the even 2.
    CheckAgainstLibc("[%f][%.2f][%10.3f][%-10.1f][%+.0f][%#.0f][%010.2f]", 3.14159, 2.005, -1.5, 9.25, 2.5, 3.0, -4.5);
    CheckAgainstLibc("[%e][%.3E][%12.4e][%g][%G][%.3g][%#g][%g]", 12345.678, 0.000123, -5e-300, 100000.0, 1e-10, 3.14159,
                     2.0, 1e300);
    CheckAgainstLibc("[%f][%e][%g]", INFINITY, -INFINITY, static_cast<double>(NAN));
    // Twenty places go beyond what a double holds exactly: after sixteen 3s come the digits 1483
    // of the stored binary value, not more 3s.
    CheckAgainstLibc("[%.20f]", 1.0 / 3.0);
    CheckAgainstLibc("[%Lf][%.3Le]", 1.25L, 2.5e10L);
    CheckAgainstLibc("%s=%d (%x) %c%s", "key", 17, 17u, '!', "");
}

TEST(StrTest, FormatWindowsStringConversions) {
    char narrow[64];
    // Narrow format: %s narrow, %S wide (written as UTF-8), %c / %C likewise.
    EXPECT_EQ(StrPrintf(narrow, 64, "%s|%S|%c|%C", "abc", u"d\u00E9f", 'x', static_cast<int>(u'\u20AC')), 14u);
    // The 14 above counts UTF-8 bytes: 3 + 4 + 1 + 3 and three bars. The literal is split because
    // the f would otherwise be read as a further hex digit of \xA9.
    EXPECT_STREQ(narrow, "abc|d\xC3\xA9" "f|x|\xE2\x82\xAC");
    // %hs / %ls force the width in either formatter.
    StrPrintf(narrow, 64, "%hs %ls %ws", "n", u"w", u"w2");
    EXPECT_STREQ(narrow, "n w w2");

    char16_t wide[64];
    // Wide format: %s wide, %S narrow (read as UTF-8).
    EXPECT_EQ(StrPrintfW(wide, 64, u"%s|%S|%c|%C|%5S|%-4s|", u"wide", "n\xC3\xA9", static_cast<int>(u'\u00FC'), 'y', "r",
                         u"l"),
              23u);
    // In the wide formatter %c and %C swap roles as well. The 23 counts 16-bit units, so widths
    // pad by units and not by the bytes of the narrow source.
    EXPECT_EQ(std::u16string(wide), u"wide|n\u00E9|\u00FC|y|    r|l   |");
    // A string cut by its precision never ends in half a character.
    StrPrintf(narrow, 64, "[%.2S]", u"\u00E9\u00E9");
    EXPECT_STREQ(narrow, "[\xC3\xA9]");
    // The precision limits output bytes. Two bytes hold one U+00E9 above; one byte holds none, so
    // nothing is written rather than the lone lead byte.
    StrPrintf(narrow, 64, "[%.1S]", u"\u00E9");
    EXPECT_STREQ(narrow, "[]");
    // Characters beyond the BMP travel as surrogate pairs.
    StrPrintf(narrow, 64, "%S", u"\U0001F600");
    // The formatter joins the two halves into one four-byte sequence, whereas StrToUtf8 encodes
    // each half on its own.
    EXPECT_STREQ(narrow, "\xF0\x9F\x98\x80");
    StrPrintfW(wide, 64, u"%S", "\xF0\x9F\x98\x80");
    EXPECT_EQ(std::u16string(wide), u"\U0001F600");
}

TEST(StrTest, FormatNullStringsAndPointers) {
    char narrow[64];
    StrPrintf(narrow, 64, "%s %S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr));
    EXPECT_STREQ(narrow, "(null) (null)");
    char16_t wide[64];
    StrPrintfW(wide, 64, u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr));
    EXPECT_EQ(std::u16string(wide), u"(null)|(null)");

    // Pointers print as 16 upper-case digits without 0x, also for null. The C library does it
    // differently, so these are compared with fixed texts instead of going through
    // CheckAgainstLibc.
    StrPrintf(narrow, 64, "%p", reinterpret_cast<void*>(0x1234ABCDull));
    EXPECT_STREQ(narrow, "000000001234ABCD");
    StrPrintf(narrow, 64, "[%20p]", reinterpret_cast<void*>(0xFEDCBA9876543210ull));
    EXPECT_STREQ(narrow, "[    FEDCBA9876543210]");
    StrPrintf(narrow, 64, "%p", static_cast<void*>(nullptr));
    EXPECT_STREQ(narrow, "0000000000000000");
}

TEST(StrTest, FormatCutsAndTerminates) {
    char buffer[8];
    EXPECT_EQ(StrPrintf(buffer, 8, "%s", "0123456789"), 7u);
    EXPECT_STREQ(buffer, "0123456");
    buffer[0] = 'x';
    // Size 0 must leave the buffer alone and size 1 writes only the terminator; both return 0, so
    // the result alone does not tell whether the buffer holds a string.
    EXPECT_EQ(StrPrintf(buffer, 0, "%s", "abc"), 0u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(StrPrintf(buffer, 1, "%s", "abc"), 0u);
    EXPECT_EQ(buffer[0], 0);
    char16_t wide[4];
    EXPECT_EQ(StrPrintfW(wide, 4, u"%d", 123456), 3u);
    EXPECT_EQ(std::u16string(wide), u"123");
    // A huge width is cut like any other text.
    EXPECT_EQ(StrPrintf(buffer, 8, "%100000d", 5), 7u);
    // The digit would come after 99999 blanks; only the first seven fit.
    EXPECT_STREQ(buffer, "       ");
}

TEST(StrTest, WideFormatMatchesNarrow) {
    // The narrow formatter is checked against the C library above, so agreement with it vouches
    // for the wide one. Strings and characters are left out since their conversions mean different
    // widths in the two.
    const char* formats[] = {"%d,%5x,%-4o|", "%+.3f %g", "[%08.3e]"};
    char narrow[128];
    char16_t wide[128];
    StrPrintf(narrow, 128, formats[0], -17, 255u, 8u);
    StrPrintfW(wide, 128, Wide(formats[0]).c_str(), -17, 255u, 8u);
    EXPECT_EQ(std::u16string(wide), Wide(narrow));
    StrPrintf(narrow, 128, formats[1], 2.5, 1e-5);
    StrPrintfW(wide, 128, Wide(formats[1]).c_str(), 2.5, 1e-5);
    EXPECT_EQ(std::u16string(wide), Wide(narrow));
    StrPrintf(narrow, 128, formats[2], -3.25);
    StrPrintfW(wide, 128, Wide(formats[2]).c_str(), -3.25);
    EXPECT_EQ(std::u16string(wide), Wide(narrow));
}

TEST(StrTest, AppendfGrowsAndContinues) {
    TArray<char> text;
    StrAppendf(&text, "%s", "start");
    // The array's count includes the terminator: 5 + 1.
    EXPECT_EQ(text.Count(), 6u);
    EXPECT_STREQ(text.Data(), "start");
    std::string expected = "start";
    for (int i = 0; i < 40; ++i) {
        // The precision i * 10 pads with zeros up to 390 digits, so the longest line is 395
        // characters and fits line[512]. For i = 0 value and precision are both 0, which gives
        // "[0:]".
        StrAppendf(&text, "[%d:%.*d]", i, i * 10, i);   // up to several hundred characters a line
        char line[512];
        snprintf(line, sizeof(line), "[%d:%.*d]", i, i * 10, i);
        expected += line;
    }
    // Each append has to overwrite the terminator of the one before; a single one remains however
    // many calls were made.
    EXPECT_EQ(text.Count(), expected.size() + 1);
    EXPECT_EQ(std::string(text.Data()), expected);

    // Text without a terminator (count excludes none) is continued after it.
    TArray<char> raw;
    raw.Append("ab", 2);
    StrAppendf(&raw, "%d", 5);
    // Two raw characters, the 5 and a new terminator: nothing already stored is taken for a
    // terminator and overwritten.
    EXPECT_EQ(raw.Count(), 4u);
    EXPECT_STREQ(raw.Data(), "ab5");

    TArray<char16_t> wide;
    StrAppendfW(&wide, u"%s-%d", u"w", 1);
    StrAppendfW(&wide, u"%S", "+");
    EXPECT_EQ(wide.Count(), 5u);
    EXPECT_EQ(std::u16string(wide.Data()), u"w-1+");
}

// Numbers -----------------------------------------------------------------------------

int32_t ClampedStrtol(const char* text, const char** end) {
    char* e;
    // long has 64 bits here, so strtol would not stop at the 32-bit limits. The value is parsed in
    // 64 bits and clamped below; a text too long even for that saturates in strtoll first and then
    // clamps the same way. Base 0 lets the prefix choose hex, octal or decimal.
    const long long value = strtoll(text, &e, 0);
    *end = e;
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
}

TEST(StrTest, ToIntMatchesStrtolWith32BitClamp) {
    // Some cases turn on where parsing stops: "019" is octal 1 and ends at the 9, "0x" and "0xg"
    // are a 0 that ends at the x, and the 32-digit text is octal, hence 10. With no digits, as in
    // "  " or "-", the end goes back to the very start, before the blanks.
    const char* cases[] = {"0", "42", "  -42xyz", "+7", "0x1F", "0X1fg", "017", "019", "08", "0x", "0xg", "-0x10",
                           "2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999999999999", "",
                           "  ", "-", "abc", "\t\n 12 34", "00000000000000000000000000000012", "0x7FFFFFFF", "0x80000000"};
    for (const char* text : cases) {
        const char* expectedEnd;
        const int32_t expected = ClampedStrtol(text, &expectedEnd);
        const char* end;
        EXPECT_EQ(StrToInt(text, &end), expected) << text;
        EXPECT_EQ(end - text, expectedEnd - text) << text;
        const std::u16string wide = Wide(text);
        const char16_t* wideEnd;
        EXPECT_EQ(StrToIntW(wide.c_str(), &wideEnd), expected) << text;
        EXPECT_EQ(wideEnd - wide.c_str(), expectedEnd - text) << text;
    }
    // The end pointer is optional.
    EXPECT_EQ(StrToInt("12", nullptr), 12);
}

TEST(StrTest, ToUIntAs32BitStrtoul) {
    struct Case {
        const char* text;
        int base;
        // Written out by hand because strtoul works in 64 bits here. A minus sign wraps the value,
        // so -5 is 0xFFFFFFFB, but a magnitude that does not fit gives 0xFFFFFFFF whatever its
        // sign.
        uint32_t value;
        // Characters consumed from the start of the text, leading blanks and sign included: " 101"
        // uses 4. It is 0 when there is no number or the base is outside what is accepted, as with
        // 1 and 37.
        int used;
    } cases[] = {
        {"4294967295", 10, 0xFFFFFFFFu, 10}, {"4294967296", 10, 0xFFFFFFFFu, 10}, {"-1", 10, 0xFFFFFFFFu, 2},
        {"-5", 0, 0xFFFFFFFBu, 2},           {"ff", 16, 255u, 2},                {"0xff", 16, 255u, 4},
        {"0x", 16, 0u, 1},                   {"777", 8, 511u, 3},                {"z", 36, 35u, 1},
        {"12", 1, 0u, 0},                    {"12", 37, 0u, 0},                  {" 101", 2, 5u, 4},
        {"-99999999999", 10, 0xFFFFFFFFu, 12}, {"0777", 0, 511u, 4},             {"x", 10, 0u, 0},
    };
    for (const Case& c : cases) {
        const char* end;
        EXPECT_EQ(StrToUInt(c.text, &end, c.base), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.used) << c.text;
        const std::u16string wide = Wide(c.text);
        const char16_t* wideEnd;
        EXPECT_EQ(StrToUIntW(wide.c_str(), &wideEnd, c.base), c.value) << c.text;
        EXPECT_EQ(wideEnd - wide.c_str(), c.used) << c.text;
    }
}

TEST(StrTest, ToFloatW) {
    // Covers overflow to infinity, underflow to zero, the named values, hex floats (0x1.8p1 is 3)
    // and texts without a number, where the end must equal the start.
    const char* cases[] = {"1.5", "  -2.25e3xyz", "1e400", "-1e-400", "inf", "-Infinity", "nan", "0x1.8p1", ".5", "5.",
                           "e5", "", "+", "3.14159265358979323846264338327950288"};
    for (const char* text : cases) {
        char* expectedEnd;
        const double expected = strtod(text, &expectedEnd);
        const std::u16string wide = Wide(text);
        const char16_t* end;
        const double value = StrToFloatW(wide.c_str(), &end);
        // NaN is not equal to itself, so EXPECT_EQ would fail even on a correct result.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(value)) << text;
        else
            EXPECT_EQ(value, expected) << text;
        EXPECT_EQ(end - wide.c_str(), expectedEnd - text) << text;
    }
    // A character outside ASCII ends the number.
    const char16_t* text = u"12.5\u00B0C";
    const char16_t* end;
    EXPECT_EQ(StrToFloatW(text, &end), 12.5);
    EXPECT_EQ(end, text + 4);
    // Long input beyond any fixed buffer.
    std::u16string longText(1000, u'1');
    // A thousand ones exceed the range of double, so both sides are infinity; the end pointer then
    // shows that all the digits were read.
    EXPECT_EQ(StrToFloatW(longText.c_str(), &end), strtod(std::string(1000, '1').c_str(), nullptr));
    EXPECT_EQ(end, longText.c_str() + 1000);
}

// Tokens ------------------------------------------------------------------------------

std::vector<std::u16string> Tokens(const char16_t* text, const char16_t* separators, uint32_t n = 64) {
    std::vector<std::u16string> tokens;
    const char16_t* cursor = text;
    // Holds 64 units, so n must not be larger.
    char16_t buffer[64];
    // StrTokenW moves the cursor past what it has read and returns false once no token is left. An
    // empty token is still a success, so the loop must not stop on an empty buffer.
    while (StrTokenW(&cursor, buffer, n, separators))
        tokens.push_back(buffer);
    return tokens;
}

TEST(StrTest, TokensHonourQuotes) {
    EXPECT_EQ(Tokens(u"one \"two three\" four", u" \""),
              (std::vector<std::u16string>{u"one", u"two three", u"four"}));
    // A run of separators counts as one: the double comma yields no empty token, and blanks at
    // either end yield none.
    EXPECT_EQ(Tokens(u"  a,,b , c ", u" ,"), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    // Without '"' in the set quotes are ordinary characters.
    EXPECT_EQ(Tokens(u"\"a b\"", u" "), (std::vector<std::u16string>{u"\"a", u"b\""}));
    // An empty pair of quotes is an empty token; an open quote runs to the end.
    EXPECT_EQ(Tokens(u"x \"\" y \"open end", u" \""),
              (std::vector<std::u16string>{u"x", u"", u"y", u"open end"}));
    EXPECT_EQ(Tokens(u"", u" "), std::vector<std::u16string>{});
    // Characters beyond the buffer are passed over, not split off.
    EXPECT_EQ(Tokens(u"abcdef gh", u" ", 3), (std::vector<std::u16string>{u"ab", u"gh"}));
}

TEST(StrTest, TokenCursorStaysOnTheSeparator) {
    const char16_t* text = u"key=value";
    const char16_t* cursor = text;
    char16_t buffer[16];
    ASSERT_TRUE(StrTokenW(&cursor, buffer, 16, u"="));
    EXPECT_EQ(std::u16string(buffer), u"key");
    // The separator is left for the caller to look at. The next call skips it along with any other
    // leading separators.
    EXPECT_EQ(cursor, text + 3);
}

TEST(StrTest, TokenToArray) {
    const char16_t* cursor = u" \"a long token\" next";
    TArray<char16_t> token;
    ASSERT_TRUE(StrTokenToArrayW(&cursor, &token, u" \""));
    EXPECT_EQ(std::u16string(token.Data()), u"a long token");
    EXPECT_EQ(token.Count(), 13u);
    // The array must be empty on entry; with the 13 units of the first token still in it the
    // process ends with code 1. The call runs in a child process, so cursor and token are
    // unchanged here and the parse goes on after Free.
    EXPECT_EXIT(StrTokenToArrayW(&cursor, &token, u" "), ::testing::ExitedWithCode(1), "");
    token.Free();
    ASSERT_TRUE(StrTokenToArrayW(&cursor, &token, u" \""));
    EXPECT_EQ(std::u16string(token.Data()), u"next");
}

// UTF-8 -------------------------------------------------------------------------------

std::string Hex(const char* bytes, size_t n) {
    std::string text;
    char two[4];
    for (size_t i = 0; i < n; ++i) {
        // Without the cast a byte such as 0xC3 could be sign-extended and print as FFFFFFC3, which
        // two[4] would cut.
        snprintf(two, sizeof(two), "%02X", static_cast<unsigned char>(bytes[i]));
        text += two;
    }
    return text;
}

TEST(StrTest, Utf8Encoding) {
    char out[16];
    EXPECT_EQ(StrToUtf8(out, u"\u00E9", 16), 2u);
    // One byte more than the returned length is shown, so the trailing 00 proves the terminator.
    EXPECT_EQ(Hex(out, 3), "C3A900");
    EXPECT_EQ(StrToUtf8(out, u"\u20AC", 16), 3u);
    EXPECT_EQ(Hex(out, 4), "E282AC00");
    // The terminator needs the last byte: nothing is encoded.
    memset(out, 'x', sizeof(out));
    // Three bytes for the character and one for the terminator make 4, one too many. Only the
    // terminator is written and the next byte keeps its 'x'.
    EXPECT_EQ(StrToUtf8(out, u"\u20AC", 3), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 'x');
    // Encoding stops at the first character that does not fit.
    EXPECT_EQ(StrToUtf8(out, u"a\u00E9b", 3), 1u);
    // The b would have fitted in the free byte, but skipping a character to reach it would change
    // the text.
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(StrToUtf8(out, u"abc", 0), 0u);
    // Surrogate halves are encoded one by one, three bytes each.
    EXPECT_EQ(StrToUtf8(out, u"\U0001F600", 16), 6u);
    EXPECT_EQ(Hex(out, 6), "EDA0BDEDB880");
    // This is an upper bound, not the exact size: three bytes for each 16-bit unit plus the
    // terminator, 3 * 3 + 1 = 10. A buffer of this size therefore holds any result of StrToUtf8.
    EXPECT_EQ(StrUtf8Size(u"abc"), 10u);
    EXPECT_EQ(StrUtf8Size(u""), 1u);
}

TEST(StrTest, Utf8MatchesIconvOverTheBmp) {
    // Every BMP character except the surrogates, in runs, against glibc's iconv.
    std::u16string all;
    for (uint32_t c = 1; c < 0x10000; ++c) {
        // A lone surrogate is an error to iconv while StrToUtf8 encodes it, so the two can be
        // compared only without them. The loop starts at 1 because 0 would end the text.
        if (c < 0xD800 || c > 0xDFFF)
            all.push_back(static_cast<char16_t>(c));
    }
    std::vector<char> ours(StrUtf8Size(all.c_str()));
    const uint32_t written = StrToUtf8(ours.data(), all.c_str(), static_cast<uint32_t>(ours.size()));

    // Naming the byte order keeps iconv from looking for a byte order mark; it matches char16_t in
    // memory on a little-endian machine.
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::vector<char> theirs(ours.size());
    char* in = reinterpret_cast<char*>(all.data());
    // iconv counts bytes, two for each unit. It also advances the pointers and lowers both counts,
    // so the output length is the buffer size less outLeft.
    size_t inLeft = all.size() * 2;
    char* out = theirs.data();
    size_t outLeft = theirs.size();
    ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    const size_t theirLength = theirs.size() - outLeft;
    ASSERT_EQ(written, theirLength);
    EXPECT_EQ(memcmp(ours.data(), theirs.data(), theirLength), 0);
    // The input to iconv leaves the terminator out, so ours is checked separately.
    EXPECT_EQ(ours[written], 0);
}

}  // namespace
