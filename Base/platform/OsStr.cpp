// Text conversions between UTF-16 and the narrow code pages.
//
// Both directions decode the source one code point at a time and encode it
// into a few units; a character is written only when all its units fit
// before the terminator, so a cut never leaves half a character behind.
// Nothing here allocates: the crash report converts paths with it.
#include "Base/platform/OsStr.h"

#include "Base/rtl/Ed.h"

#include <cstddef>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kNone = 0xFFFFFFFF;

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the same C1 code point,
// as Windows maps them, so they survive a round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

enum class Page { Utf8, Cp1252, Unknown };

Page PageOf(uint32_t codePage)
{
    switch (codePage) {
    case OS_CP_ACP:
    case OS_CP_UTF8:
        return Page::Utf8;
    case OS_CP_1252:
        return Page::Cp1252;
    default:
        return Page::Unknown;
    }
}

// ---- decoders: return the code point at *pos and advance, kNone at the end

char32_t NextFromUtf16(const char16_t* s, size_t* pos)
{
    const char16_t c = s[*pos];
    if (c == 0)
        return kNone;
    ++*pos;
    if (c >= 0xD800 && c <= 0xDBFF) {
        const char16_t d = s[*pos];
        if (d >= 0xDC00 && d <= 0xDFFF) {
            ++*pos;
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(d) - 0xDC00);
        }
        return kReplacement;
    }
    if (c >= 0xDC00 && c <= 0xDFFF)
        return kReplacement;
    return c;
}

// UTF-8 with the Unicode rule for ill-formed input: each maximal prefix of a
// well-formed sequence (or a lone invalid byte) becomes one U+FFFD.
char32_t NextFromUtf8(const unsigned char* s, size_t* pos)
{
    const unsigned char b0 = s[*pos];
    if (b0 == 0)
        return kNone;
    ++*pos;
    if (b0 < 0x80)
        return b0;
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < extra; ++i) {
        const unsigned char b = s[*pos];
        if (b < lo || b > hi)
            return kReplacement;   // the offending byte starts the next character
        ++*pos;
        cp = (cp << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

char32_t NextFromCp1252(const unsigned char* s, size_t* pos)
{
    const unsigned char b = s[*pos];
    if (b == 0)
        return kNone;
    ++*pos;
    if (b >= 0x80 && b <= 0x9F)
        return kCp1252High[b - 0x80];
    return b;
}

// ---- encoders: write the units of one code point, return their count

int EncodeUtf8(char32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

int EncodeCp1252(char32_t cp, char* out)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        out[0] = char(cp);
        return 1;
    }
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == cp) {
            out[0] = char(0x80 + i);
            return 1;
        }
    }
    out[0] = '?';   // the code page's default character
    return 1;
}

int EncodeUtf16(char32_t cp, char16_t* out)
{
    if (cp < 0x10000) {
        out[0] = char16_t(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = char16_t(0xD800 + (cp >> 10));
    out[1] = char16_t(0xDC00 + (cp & 0x3FF));
    return 2;
}

// Appends units while they fit before the terminator; n = 0 only counts.
template <typename Unit>
struct Sink {
    Unit* dst;
    int32_t n;
    int32_t len = 0;
    bool full = false;

    void Put(const Unit* units, int count)
    {
        if (full)
            return;
        if (n > 0 && len + count > n - 1) {
            full = true;
            return;
        }
        if (n > 0) {
            for (int i = 0; i < count; ++i)
                dst[len + i] = units[i];
        }
        len += count;
    }

    int32_t Finish()
    {
        if (n > 0)
            dst[len] = 0;
        return len;
    }
};

} // namespace

uint32_t OsGetAnsiCodePage()
{
    return OS_CP_UTF8;
}

int32_t OsStrToNarrow(char* dst, const char16_t* src, int32_t n, uint32_t codePage)
{
    ED_ASSERT(dst != nullptr);
    ED_ASSERT(n >= 0);
    Sink<char> sink {dst, n};
    const Page page = PageOf(codePage);
    if (src != nullptr && page != Page::Unknown) {
        size_t pos = 0;
        char units[4];
        for (char32_t cp; !sink.full && (cp = NextFromUtf16(src, &pos)) != kNone;) {
            const int count = page == Page::Utf8 ? EncodeUtf8(cp, units) : EncodeCp1252(cp, units);
            sink.Put(units, count);
        }
    }
    return sink.Finish();
}

int32_t OsStrToAnsi(char* dst, const char16_t* src, int32_t n)
{
    return OsStrToNarrow(dst, src, n, OS_CP_ACP);
}

int32_t OsStrToWide(char16_t* dst, const char* src, int32_t n, uint32_t codePage)
{
    ED_ASSERT(dst != nullptr);
    ED_ASSERT(n >= 0);
    Sink<char16_t> sink {dst, n};
    const Page page = PageOf(codePage);
    if (src != nullptr && page != Page::Unknown) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(src);
        size_t pos = 0;
        char16_t units[2];
        for (char32_t cp; !sink.full;) {
            cp = page == Page::Utf8 ? NextFromUtf8(bytes, &pos) : NextFromCp1252(bytes, &pos);
            if (cp == kNone)
                break;
            sink.Put(units, EncodeUtf16(cp, units));
        }
    }
    return sink.Finish();
}

int32_t OsStrFromAnsi(char16_t* dst, const char* src, int32_t n)
{
    return OsStrToWide(dst, src, n, OS_CP_ACP);
}
