// The text routines: the formatter against the C library's printf for the
// conversions both share, the Windows meanings of %s / %S, cutting, and the
// UTF-8 / UTF-16 conversions against the compiler's own encoding.
#include "Core/Basics/Str.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

std::string Libc(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

#define EXPECT_LIKE_LIBC(...) EXPECT_EQ(Ours(__VA_ARGS__), Libc(__VA_ARGS__)) << "format " << #__VA_ARGS__

TEST(StrPrintf, IntegerConversionsMatchTheCLibrary)
{
    for (int v : {0, 1, -1, 42, -42, 123456789, 2147483647, -2147483647 - 1}) {
        EXPECT_LIKE_LIBC("%d|%i|%5d|%-5d|%05d|%+d|% d|%.3d|%.0d|%8.3d|%-+8d", v, v, v, v, v, v, v, v, v, v, v);
        const unsigned u = static_cast<unsigned>(v);
        EXPECT_LIKE_LIBC("%u|%x|%X|%#x|%#X|%o|%#o|%08x|%-8X|%.10u|%#.5o", u, u, u, u, u, u, u, u, u, u, u);
    }
    for (long long v : {0LL, -1LL, 9223372036854775807LL, -9223372036854775807LL - 1, 1234567890123LL}) {
        EXPECT_LIKE_LIBC("%lld|%llx|%20lld|%-20llu|%ld", v, v, v, static_cast<unsigned long long>(v), static_cast<long>(v));
    }
    EXPECT_LIKE_LIBC("%hhd %hhu %hd %hu", 300, 300, 70000, 70000);
    EXPECT_LIKE_LIBC("%zu %zd %jd %td", size_t{18446744073709551615u}, ptrdiff_t{-5}, intmax_t{-7}, ptrdiff_t{9});
    EXPECT_LIKE_LIBC("%*d|%-*d|%.*d|%*.*d", 6, 42, 6, 42, 4, 42, -6, 3, 42);
}

TEST(StrPrintf, TextAndFloatConversionsMatchTheCLibrary)
{
    EXPECT_LIKE_LIBC("%s|%10s|%-10s|%.2s|%c|%3c|%-3c|%%|100%%", "text", "text", "text", "text", 'x', 'y', 'z');
    for (double v : {0.0, 1.5, -2.25, 3.14159265358979, 1e-7, 6.02e23, -1e300}) {
        EXPECT_LIKE_LIBC("%f|%.2f|%10.3f|%-10.1f|%e|%.3E|%g|%G|%+08.2f|%#.0f|%a", v, v, v, v, v, v, v, v, v, v, v);
    }
}

TEST(StrPrintf, WindowsMeaningsOfTextConversions)
{
    char narrow[64];
    // In a narrow format %S takes wide text (written as UTF-8), %hs and %ls name the width.
    StrPrintf(narrow, sizeof(narrow), "[%S|%s|%ls|%hs|%C]", u"d\u00e9j\u00e0 \u20ac", "x", u"w", "n", u'\u00e9');
    EXPECT_EQ(std::string(narrow), std::string(reinterpret_cast<const char*>(u8"[d\u00e9j\u00e0 \u20ac|x|w|n|\u00e9]")));

    char16_t wide[64];
    // In a wide format %s takes wide text and %S narrow (UTF-8) text.
    StrPrintfW(wide, 64, u"[%s|%S|%hs|%ls|%c|%5s|%-4S|%d]", u"\u20ac", reinterpret_cast<const char*>(u8"\u00e9t\u00e9"),
               "n", u"w", u'\u00e9', u"ab", "cd", -3);
    EXPECT_EQ(std::u16string(wide), u"[\u20ac|\u00e9t\u00e9|n|w|\u00e9|   ab|cd  |-3]");

    StrPrintf(narrow, sizeof(narrow), "%s %S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr));
    EXPECT_STREQ(narrow, "(null) (null)");
}

TEST(StrPrintf, PointerIsSixteenUpperCaseDigits)
{
    char buffer[64];
    StrPrintf(buffer, sizeof(buffer), "%p|%p", reinterpret_cast<void*>(0xABCDEF12345ull), nullptr);
    EXPECT_STREQ(buffer, "00000ABCDEF12345|0000000000000000");
}

TEST(StrPrintf, Int64Modifiers)
{
    char buffer[64];
    StrPrintf(buffer, sizeof(buffer), "%I64u %I64d %I32u %Iu", 18446744073709551615ull, -5ll, 7u, size_t{9});
    EXPECT_STREQ(buffer, "18446744073709551615 -5 7 9");
}

TEST(StrPrintf, CutsAtTheBufferAndAlwaysTerminates)
{
    char buffer[8];
    std::memset(buffer, 'Z', sizeof(buffer));
    EXPECT_EQ(StrPrintf(buffer, 5, "%s", "abcdef"), 4u);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'Z');
    // A text of exactly n - 1 characters fits; one of n is cut to n - 1.
    EXPECT_EQ(StrPrintf(buffer, 5, "%d", 1234), 4u);
    EXPECT_STREQ(buffer, "1234");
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
    EXPECT_EQ(std::string(buffer, 4), "\xE2\x82\xAC\xE2");
}

TEST(StrPrintf, UnknownDirectivesArePrintedAsTheyStand)
{
    char buffer[32];
    int ignored = 0;
    StrPrintf(buffer, sizeof(buffer), "a%nb%qc", &ignored);
    EXPECT_STREQ(buffer, "a%nb%qc");
    EXPECT_EQ(ignored, 0);
}

TEST(StrUtf8, EncodesLikeTheCompiler)
{
    const char16_t* samples[] = {u"plain", u"\u00e9", u"\u20ac", u"h\u00e9llo w\u00f6rld \u20ac \u4e2d\u6587",
                                 u"\u007f\u0080\u07ff\u0800\uffff"};
    const char8_t* expected[] = {u8"plain", u8"\u00e9", u8"\u20ac", u8"h\u00e9llo w\u00f6rld \u20ac \u4e2d\u6587",
                                 u8"\u007f\u0080\u07ff\u0800\uffff"};
    for (size_t i = 0; i < std::size(samples); ++i) {
        const std::string want(reinterpret_cast<const char*>(expected[i]));
        char buffer[64];
        EXPECT_EQ(StrToUtf8(buffer, sizeof(buffer), samples[i]), want.size());
        EXPECT_EQ(std::string(buffer), want);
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
        std::vector<char> bytes(text.begin(), text.end());
        char16_t wide[8];
        const size_t units = StrFromUtf8(wide, 8, bytes.data(), bytes.size());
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
    EXPECT_EQ(StrCmpN("ab", "abc", -1), -1);
    EXPECT_EQ(StrCmpNW(u"\u00e9", u"e", -1), 1);
    EXPECT_EQ(StrLen(""), 0u);
    EXPECT_EQ(StrLenW(u"\u20ac\u20ac"), 2u);
}

TEST(StrDeathTest, NullFormatAsserts)
{
    coretest::ScopedReportFolder reports;
    char buffer[8];
    EXPECT_EXIT(StrPrintf(buffer, sizeof(buffer), nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): format != nullptr\r\n"), std::string::npos) << reports.Report();
}

} // namespace
