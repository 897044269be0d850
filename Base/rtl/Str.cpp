// The string library: narrow (char) and wide (UTF-16 char16_t) forms of the
// same operations, most of them written once as templates over the
// character type.

#include "Base/rtl/Str.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

// Widens a character for Hash. A narrow one goes through signed char, so it is sign-extended
// whether plain char is signed or not: byte 0x80 becomes 0xFFFFFF80, while the wide unit 0x0080
// stays 0x00000080. ASCII text therefore hashes the same in both widths, and text with higher
// characters does not.
template <typename C>
inline uint32_t Unit(C c) {
    if constexpr (sizeof(C) == 1)
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    else
        return static_cast<uint32_t>(c);
}

// Folds A-Z only and leaves every other value alone, so the result does not depend on the locale.
// The searches, comparisons and lower-casing functions built on it treat accented letters as
// distinct.
template <typename C>
inline C FoldAz(C c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<C>(c + ('a' - 'A')) : c;
}

template <typename C>
uint32_t Len(const C* s) {
    ED_ASSERT(s);
    uint32_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Looks at no more than n characters and stops at the terminator if that comes first.
template <typename C>
const C* ChrN(const C* s, C c, uint32_t n) {
    ED_ASSERT(s);
    for (uint32_t i = 0; i < n; ++i) {
        // Tested before the terminator check, so a search for 0 finds the terminator itself when
        // it lies within n. ScanToken has to allow for that.
        if (s[i] == c)
            return s + i;
        if (!s[i])
            break;
    }
    return nullptr;
}

// Goes through the whole string and remembers the latest match. The terminator is not compared, so
// a search for 0 gives null, unlike ChrN.
template <typename C>
const C* RChr(const C* s, C c) {
    ED_ASSERT(s);
    const C* found = nullptr;
    for (; *s; ++s) {
        if (*s == c)
            found = s;
    }
    return found;
}

// Tries the pattern at each position of the text in turn, so the cost can reach text length times
// pattern length. An empty pattern matches at the start, even in an empty text. With kFold both
// sides are folded per character and neither string is changed.
template <typename C, bool kFold>
const C* Find(const C* text, const C* pattern) {
    ED_ASSERT(text && pattern);
    if (!*pattern)
        return text;
    for (; *text; ++text) {
        uint32_t i = 0;
        for (; pattern[i]; ++i) {
            const C a = kFold ? FoldAz(text[i]) : text[i];
            const C b = kFold ? FoldAz(pattern[i]) : pattern[i];
            if (a != b)
                break;   // also stops at the text's terminator
        }
        // The inner loop ended on the pattern's terminator, so every pattern character matched.
        if (!pattern[i])
            return text;
    }
    return nullptr;
}

// Narrow characters compare as signed values, wide ones as unsigned.
template <typename C, bool kFold>
int Cmp(const C* a, const C* b, uint32_t n) {
    ED_ASSERT(a && b);
    using Value = std::conditional_t<sizeof(C) == 1, signed char, char16_t>;
    // Reading stops at the first difference, at a common terminator or after n characters, so
    // neither string needs a terminator within its first n. With n equal to 0 the strings count as
    // equal. With kFold the order is that of the lower-case letters, so '_' (95) sorts before 'A',
    // which is compared as 97.
    for (uint32_t i = 0; i < n; ++i) {
        const Value ca = static_cast<Value>(kFold ? FoldAz(a[i]) : a[i]);
        const Value cb = static_cast<Value>(kFold ? FoldAz(b[i]) : b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            break;
    }
    return 0;
}

// Copies what fits into a buffer of n characters, terminator included, and returns the number
// copied without the terminator. With n = 4, "abcdef" gives "abc" and 3. A result of n - 1 can
// mean either an exact fit or a cut.
template <typename C>
uint32_t CopyCount(C* dst, const C* src, uint32_t n) {
    // Comes before the assertion, so a null buffer is accepted together with size 0.
    if (n == 0)
        return 0;
    ED_ASSERT(dst && src);
    uint32_t i = 0;
    // Written as i + 1 < n, which keeps the last place free for the terminator.
    for (; i + 1 < n && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return i;
}

// Here n is the size of the whole dst buffer, not the number of characters to add. With n = 8 and
// dst "abcde", length stops at 5 and CopyCount gets the 3 remaining places, so "xyz" is added as
// "xy".
template <typename C>
void Cat(C* dst, const C* src, uint32_t n) {
    if (n == 0)
        return;
    ED_ASSERT(dst && src);
    uint32_t length = 0;
    while (length + 1 < n && dst[length])
        ++length;
    if (dst[length]) {   // no terminator in the first n - 1 characters: cut
        dst[length] = 0;
        return;
    }
    CopyCount(dst + length, src, n - length);
}

// The byte count includes the terminator, and the copy is a new allocation from MemDup that the
// caller owns. Null is an assertion, raised by Len.
template <typename C>
C* Dup(const C* s) {
    const uint32_t bytes = (Len(s) + 1) * sizeof(C);
    return static_cast<C*>(MemDup(s, bytes, 0, __FILE_NAME__, __LINE__));
}

// Hash picks entries with x & 15, so the table must keep 16 of them. A change to any entry changes
// the hash values.
constexpr uint32_t kHashMix[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// Hashes at most n characters and stops at the terminator. The shift of x makes the result depend
// on the order of characters, and an empty string or n = 0 returns the start value of h. With
// kUpper a-z are hashed as A-Z, so the result equals the plain hash of the upper-cased text.
template <typename C, bool kUpper>
uint32_t Hash(const C* s, uint32_t n) {
    ED_ASSERT(s);
    uint32_t h = 0x325D1EAE, x = 0xE2C15C9D, y = 0x2170A28A;
    for (uint32_t i = 0; i < n && s[i]; ++i) {
        C c = s[i];
        if (kUpper && c >= 'a' && c <= 'z')
            c = static_cast<C>(c - ('a' - 'A'));
        x = (x << 3) ^ Unit(c);
        y += kHashMix[x & 15];
        h ^= y + x;
    }
    return h;
}

// UTF-8 helpers of the formatter (narrow text is UTF-8 on this platform) ----

// Decodes one code point of UTF-16 text; advances s. Unpaired surrogates
// stand for themselves.
uint32_t NextCodePoint16(const char16_t*& s) {
    // After the increment *s is at worst the terminator, which is no low surrogate, so the
    // look-ahead stays inside the string. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600, and s moves by two units.
    const uint32_t c = *s++;
    if (c >= 0xD800 && c <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
    return c;
}

// Decodes one code point of UTF-8 text; advances s. A byte that does not
// start a valid sequence becomes U+FFFD.
uint32_t NextCodePoint8(const char*& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    const uint32_t b0 = p[0];
    // min is the smallest code point that needs a sequence of this length. It is used below to
    // refuse overlong forms: C0 80 decodes to 0, which is less than 0x80, and so becomes U+FFFD
    // instead of a zero character in the output.
    uint32_t length = 0, cp = 0, min = 0;
    if (b0 < 0x80) {
        s += 1;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        s += 1;
        return 0xFFFD;
    }
    for (uint32_t i = 1; i < length; ++i) {
        // The terminator is not a continuation byte either, so a sequence cut off by the end of
        // the string stops here and nothing behind the terminator is read. Only the first byte is
        // skipped, and decoding resumes at the next one, which may start a valid character.
        if ((p[i] & 0xC0) != 0x80) {
            s += 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF) {
        s += 1;
        return 0xFFFD;
    }
    s += length;
    return cp;
}

// Writes one to four bytes without a terminator and returns their number; out must have room for
// them. Example: 0x20AC gives E2 82 AC. Surrogate values are not treated specially and take three
// bytes.
uint32_t EncodeUtf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Writes one or two units without a terminator. Example: 0x1F600 less 0x10000 is 0xF600; its upper
// bits 0x3D give D83D and its lower ten bits 0x200 give DE00. This reverses NextCodePoint16.
uint32_t EncodeUtf16(uint32_t cp, char16_t* out) {
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

// Encodes one code point in the output's character type.
template <typename C>
uint32_t Encode(uint32_t cp, C* out) {
    if constexpr (sizeof(C) == 1)
        return EncodeUtf8(cp, out);
    else
        return EncodeUtf16(cp, out);
}

// The formatter ----------------------------------------------------------------

// Output of one formatting pass: keeps at most n - 1 characters and notes
// whether anything was cut.
template <typename C>
struct Output {
    // Borrowed from the caller. Format adds the terminator at buffer[used] when the pass is done,
    // which is why room leaves one place out.
    C* buffer;
    // Characters beyond room are dropped silently. A cut shows only as used == room, and output
    // that fits exactly leaves the same state.
    uint32_t room;   // n - 1
    uint32_t used = 0;

    void Put(C c) {
        if (used < room)
            buffer[used++] = c;
    }
    // The test against room ends the loop once the buffer is full, so a huge width costs no more
    // than the buffer size. A count of zero or less writes nothing.
    void Repeat(C c, int64_t count) {
        for (int64_t i = 0; i < count && used < room; ++i)
            buffer[used++] = c;
    }
    void PutAscii(const char* text, size_t length) {
        // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended
        // when the output is wide.
        for (size_t i = 0; i < length && used < room; ++i)
            buffer[used++] = static_cast<C>(static_cast<unsigned char>(text[i]));
    }
};

// Single bits, so the flags of a conversion can be combined in any order and repeating one has no
// effect.
enum : uint32_t {
    FMT_LEFT = 1,
    FMT_PLUS = 2,
    FMT_SPACE = 4,
    FMT_ALT = 8,
    FMT_ZERO = 16,
};

// The length modifier as written in the format. Each conversion looks at the values that concern
// it and treats the others like None: the integer readers take a plain int for Int32, Wide and
// LongDouble, for instance.
enum class Length { None, Char, Short, Long, LongLong, Int64, Int32, Size, IntMax, PtrDiff, LongDouble, Wide };

struct FieldFormat {
    uint32_t flags = 0;
    int width = 0;
    // Kept apart from 0 because an explicit precision of 0 has its own meaning: no digits for the
    // integer 0 and no characters of a string.
    int precision = -1;   // -1: none
    Length length = Length::None;
};

// Puts the spaces for the field width before or after the text that emit writes. length must be
// exactly the number of characters emit produces, so callers count first. FMT_ZERO has no effect
// here; FormatInteger turns zero padding into digits before it calls this.
template <typename C>
void PadAndPut(Output<C>& out, const FieldFormat& field, int64_t length, auto&& emit) {
    const int64_t pad = field.width > length ? field.width - length : 0;
    if (!(field.flags & FMT_LEFT))
        out.Repeat(' ', pad);
    emit();
    if (field.flags & FMT_LEFT)
        out.Repeat(' ', pad);
}

// Works out the parts of the number (prefix, leading zeros, digits) before writing any of them,
// because the padding depends on their total length. The sign comes separately in negative, so
// magnitude can hold the full 64-bit range.
template <typename C>
void FormatInteger(Output<C>& out, const FieldFormat& field, char conversion, uint64_t magnitude, bool negative) {
    uint32_t base = 10;
    const char* digitSet = "0123456789abcdef";
    if (conversion == 'x') {
        base = 16;
    } else if (conversion == 'X') {
        base = 16;
        digitSet = "0123456789ABCDEF";
    } else if (conversion == 'o') {
        base = 8;
    }
    // The longest case is a 64-bit value in octal, with 22 digits. They are stored lowest first
    // and written out in reverse.
    char digits[32];
    int digitCount = 0;
    // Value 0 with an explicit precision of 0 prints no digits at all; without this test the do
    // loop would always give at least one.
    if (!(field.precision == 0 && magnitude == 0)) {
        do {
            digits[digitCount++] = digitSet[magnitude % base];
            magnitude /= base;
        } while (magnitude);
    }
    const bool isSigned = conversion == 'd' || conversion == 'i';
    char prefix[2];
    int prefixLength = 0;
    // Only signed conversions take a sign; '-' goes before '+', and '+' before the space. The
    // alternate hexadecimal form gets 0x or 0X in the case of the conversion, but not for the
    // value 0.
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (field.flags & FMT_PLUS)
            prefix[prefixLength++] = '+';
        else if (field.flags & FMT_SPACE)
            prefix[prefixLength++] = ' ';
    } else if ((field.flags & FMT_ALT) && base == 16 && digitCount && !(digitCount == 1 && digits[0] == '0')) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = conversion;
    }
    int zeros = field.precision > digitCount ? field.precision - digitCount : 0;
    // Value 0 already has '0' as its top digit and gets no second one. With precision 0 it has no
    // digits, so this zero is the whole output.
    if ((field.flags & FMT_ALT) && base == 8 && zeros == 0 && (digitCount == 0 || digits[digitCount - 1] != '0'))
        zeros = 1;   // the alternate octal form starts with a 0
    const int64_t body = static_cast<int64_t>(prefixLength) + zeros + digitCount;
    // Zeros fill the width only if there is neither left alignment nor a precision. Example:
    // "%+06d" with 42 has a body of 3 characters, so 3 zeros are added and the result is "+00042".
    // The prefix stays in front of them, and PadAndPut then finds nothing left to pad.
    if ((field.flags & FMT_ZERO) && !(field.flags & FMT_LEFT) && field.precision < 0 && field.width > body)
        zeros += static_cast<int>(field.width - body);
    PadAndPut(out, field, static_cast<int64_t>(prefixLength) + zeros + digitCount, [&] {
        out.PutAscii(prefix, static_cast<size_t>(prefixLength));
        out.Repeat('0', zeros);
        for (int i = digitCount - 1; i >= 0; --i)
            out.Put(static_cast<C>(digits[i]));
    });
}

// Rebuilds the specification in narrow characters, with width and precision as '*' arguments. The
// longest result is '%', five flags, "*.*", 'L', the conversion and the terminator: 12 characters,
// which fits the caller's 16.
void BuildFloatFormat(char* format, const FieldFormat& field, char conversion) {
    char* p = format;
    *p++ = '%';
    if (field.flags & FMT_LEFT)
        *p++ = '-';
    if (field.flags & FMT_PLUS)
        *p++ = '+';
    if (field.flags & FMT_SPACE)
        *p++ = ' ';
    if (field.flags & FMT_ALT)
        *p++ = '#';
    if (field.flags & FMT_ZERO)
        *p++ = '0';
    *p++ = '*';
    *p++ = '.';
    *p++ = '*';
    if (field.length == Length::LongDouble)
        *p++ = 'L';
    *p++ = conversion;
    *p = 0;
}

// The conversion of one floating-point number is the C library's; width and
// flags are applied by it as well.
template <typename C>
void FormatFloat(Output<C>& out, const FieldFormat& field, char conversion, long double value) {
    char format[16];
    BuildFloatFormat(format, field, conversion);
    // A negative '*' precision counts as not given for snprintf, so the default precision of the
    // conversion applies.
    const int precision = field.precision < 0 ? -1 : field.precision;
    char local[128];
    char* text = local;
    int length;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The variable argument must have exactly the type the format names: long double with 'L',
    // double without it. Hence the two branches, which otherwise do the same.
    if (field.length == Length::LongDouble) {
        length = snprintf(local, sizeof(local), format, field.width, precision, value);
        // snprintf returns the full length even when it had to cut, so a result that does not fit
        // in local is formatted again into a block of exactly that size plus the terminator.
        if (length >= static_cast<int>(sizeof(local))) {
            text = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + 1, 0, __FILE_NAME__, __LINE__));
            snprintf(text, static_cast<size_t>(length) + 1, format, field.width, precision, value);
        }
    } else {
        const double d = static_cast<double>(value);
        length = snprintf(local, sizeof(local), format, field.width, precision, d);
        if (length >= static_cast<int>(sizeof(local))) {
            text = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + 1, 0, __FILE_NAME__, __LINE__));
            snprintf(text, static_cast<size_t>(length) + 1, format, field.width, precision, d);
        }
    }
#pragma GCC diagnostic pop
    // A negative length reports an error of snprintf; the conversion then prints nothing.
    if (length > 0)
        out.PutAscii(text, static_cast<size_t>(length));
    if (text != local)
        MemFree(text);
}

// Number of output characters a string argument gives under the precision.
// The argument's characters are narrow (UTF-8) or wide (UTF-16); the output
// is C. Sequences that do not fit within the precision are left out whole.
template <typename C, typename S>
int64_t StringUnits(const S* s, int precision, auto&& emitUnit) {
    const int64_t limit = precision < 0 ? INT64_MAX : precision;
    int64_t count = 0;
    while (*s && count < limit) {
        // With equal widths the units are copied without decoding, so bytes that are not valid
        // UTF-8 pass unchanged from narrow to narrow.
        if constexpr (sizeof(S) == sizeof(C)) {
            emitUnit(static_cast<C>(*s++));
            ++count;
        } else {
            uint32_t cp;
            if constexpr (sizeof(S) == 1)
                cp = NextCodePoint8(s);
            else
                cp = NextCodePoint16(s);
            C units[4];
            const uint32_t n = Encode(cp, units);
            if (count + n > limit)
                break;
            for (uint32_t i = 0; i < n; ++i)
                emitUnit(units[i]);
            count += n;
        }
    }
    return count;
}

template <typename C, typename S>
void FormatString(Output<C>& out, const FieldFormat& field, const S* s) {
    // A null argument prints as this text, in the argument's own character type so that it takes
    // the same path as a real string; precision and width apply to it too.
    static const S kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!s)
        s = kNull;
    // The first pass only counts, because right alignment needs the length before the first
    // character is written. Both passes get the same s and precision and so agree on the length.
    const int64_t length = StringUnits<C>(s, field.precision, [](C) {});
    PadAndPut(out, field, length, [&] { StringUnits<C>(s, field.precision, [&](C c) { out.Put(c); }); });
}

// With sameWidth the unit is stored as it is. Otherwise its value is taken as a code point and
// encoded for the output, so the narrow character 0xE9 becomes U+00E9 in wide text. A value of 0
// is written and counted like any other character.
template <typename C>
void FormatChar(Output<C>& out, const FieldFormat& field, uint32_t cp, bool sameWidth) {
    C units[4];
    uint32_t n;
    if (sameWidth) {
        units[0] = static_cast<C>(cp);
        n = 1;
    } else {
        n = Encode(cp, units);
    }
    PadAndPut(out, field, n, [&] {
        for (uint32_t i = 0; i < n; ++i)
            out.Put(units[i]);
    });
}

// Prints all digits of a pointer with leading zeros, 16 of them for 64 bits, in upper case. The 0X
// prefix appears only with '#', and a precision is ignored.
void FormatPointer(auto& out, const FieldFormat& field, uintptr_t value) {
    char text[2 + 2 * sizeof(uintptr_t)];
    size_t length = 0;
    if (field.flags & FMT_ALT) {
        text[length++] = '0';
        text[length++] = 'X';
    }
    for (int shift = 8 * sizeof(uintptr_t) - 4; shift >= 0; shift -= 4)
        text[length++] = StrHexDigit(static_cast<uint32_t>(value >> shift));
    PadAndPut(out, field, static_cast<int64_t>(length), [&] { out.PutAscii(text, length); });
}

// Takes a pointer to the list so that the argument it reads is also consumed for the caller. char
// and short arguments are promoted to int when passed, so they are fetched as int and then
// narrowed: 200 under "%hhd" prints -56.
int64_t ReadSigned(va_list* args, Length length) {
    switch (length) {
    case Length::Char: return static_cast<signed char>(va_arg(*args, int));
    case Length::Short: return static_cast<short>(va_arg(*args, int));
    case Length::Long: return va_arg(*args, long);
    case Length::LongLong: return va_arg(*args, long long);
    case Length::Int64: return va_arg(*args, int64_t);
    case Length::Size: return static_cast<int64_t>(va_arg(*args, size_t));
    case Length::IntMax: return va_arg(*args, intmax_t);
    case Length::PtrDiff: return va_arg(*args, ptrdiff_t);
    default: return va_arg(*args, int);
    }
}

// The unsigned counterpart of ReadSigned. The narrowing drops the bits that sign extension added:
// -1 passed under "%hhx" prints ff.
uint64_t ReadUnsigned(va_list* args, Length length) {
    switch (length) {
    case Length::Char: return static_cast<unsigned char>(va_arg(*args, unsigned));
    case Length::Short: return static_cast<unsigned short>(va_arg(*args, unsigned));
    case Length::Long: return va_arg(*args, unsigned long);
    case Length::LongLong: return va_arg(*args, unsigned long long);
    case Length::Int64: return va_arg(*args, uint64_t);
    case Length::Size: return va_arg(*args, size_t);
    case Length::IntMax: return va_arg(*args, uintmax_t);
    case Length::PtrDiff: return static_cast<uint64_t>(va_arg(*args, ptrdiff_t));
    default: return va_arg(*args, unsigned);
    }
}

// Parses flags, width, precision and length of one conversion; p stands
// after the '%' and is left on the conversion character.
template <typename C>
void ParseSpec(const C*& p, va_list* args, FieldFormat& field) {
    // A leading 0 is taken as a flag here, before the width is read: "%08d" means FMT_ZERO with
    // width 8.
    for (;; ++p) {
        if (*p == '-') field.flags |= FMT_LEFT;
        else if (*p == '+') field.flags |= FMT_PLUS;
        else if (*p == ' ') field.flags |= FMT_SPACE;
        else if (*p == '#') field.flags |= FMT_ALT;
        else if (*p == '0') field.flags |= FMT_ZERO;
        else break;
    }
    // The '*' arguments are consumed in the order width, precision, and the value itself is read
    // later by Format. This order must match the one in which callers pass them.
    if (*p == '*') {
        const int width = va_arg(*args, int);
        if (width < 0) {
            field.flags |= FMT_LEFT;
            // INT32_MIN has no positive counterpart in an int, so it becomes the largest width
            // instead.
            field.width = width == INT32_MIN ? INT32_MAX : -width;
        } else {
            field.width = width;
        }
        ++p;
    } else {
        for (; *p >= '0' && *p <= '9'; ++p)
            field.width = field.width > 100000000 ? field.width : field.width * 10 + (*p - '0');
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            const int precision = va_arg(*args, int);
            field.precision = precision < 0 ? -1 : precision;
            ++p;
        } else {
            // A '.' without digits means precision 0, while a negative '*' precision counts as
            // none.
            field.precision = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
                field.precision = field.precision > 100000000 ? field.precision : field.precision * 10 + (*p - '0');
        }
    }
    switch (*p) {
    case 'h':
        ++p;
        field.length = Length::Short;
        if (*p == 'h') {
            ++p;
            field.length = Length::Char;
        }
        break;
    case 'l':
        ++p;
        field.length = Length::Long;
        if (*p == 'l') {
            ++p;
            field.length = Length::LongLong;
        }
        break;
    case 'L': ++p; field.length = Length::LongDouble; break;
    case 'z': ++p; field.length = Length::Size; break;
    case 'j': ++p; field.length = Length::IntMax; break;
    case 't': ++p; field.length = Length::PtrDiff; break;
    case 'w': ++p; field.length = Length::Wide; break;
    case 'I':
        // The tests run from left to right and stop at the first mismatch, so a format that ends
        // right after 'I' is not read beyond its terminator.
        if (p[1] == '6' && p[2] == '4') {
            p += 3;
            field.length = Length::Int64;
        } else if (p[1] == '3' && p[2] == '2') {
            p += 3;
            field.length = Length::Int32;
        } else {
            p += 1;
            field.length = Length::Size;
        }
        break;
    default: break;
    }
}

// The one formatter behind the Printf and Append functions. It returns the number of characters
// stored, not the length the full text would have had as snprintf does. For n > 0 the buffer is
// always terminated; for n = 0 nothing is touched and null pointers are accepted.
template <typename C>
uint32_t Format(C* buffer, uint32_t n, const C* format, va_list args) {
    if (n == 0)
        return 0;
    ED_ASSERT(buffer);
    ED_ASSERT(format);
    Output<C> out{buffer, n - 1};
    va_list ap;
    // Works on a copy, so the caller's list stays usable. The copy also gives a real va_list to
    // take the address of: where va_list is an array type, the parameter has decayed to a pointer
    // and &args would have another type.
    va_copy(ap, args);
    constexpr bool kNarrow = sizeof(C) == 1;
    // Ends as soon as the buffer is full; the remaining arguments are then not read.
    for (const C* p = format; *p && out.used < out.room; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        FieldFormat field;
        ParseSpec(p, &ap, field);
        const C conversion = *p;
        // The format ended within a conversion. Leaving the loop here matters, since the ++p of
        // the loop would step over the terminator.
        if (!conversion)
            break;
        // Which width a string or character argument has: 's' / 'c' the
        // format's own, 'S' / 'C' the other one; h forces narrow, l and w wide.
        bool argNarrow = (conversion == 's' || conversion == 'c') ? kNarrow : !kNarrow;
        if (field.length == Length::Short)
            argNarrow = true;
        else if (field.length == Length::Long || field.length == Length::Wide)
            argNarrow = false;
        switch (conversion) {
        case 'd':
        case 'i': {
            const int64_t value = ReadSigned(&ap, field.length);
            // Negating in unsigned arithmetic is defined for INT64_MIN too, whose magnitude 2^63
            // does not fit an int64_t.
            const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            FormatInteger(out, field, 'd', magnitude, value < 0);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            FormatInteger(out, field, static_cast<char>(conversion), ReadUnsigned(&ap, field.length), false);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            const long double value = field.length == Length::LongDouble ? va_arg(ap, long double) : va_arg(ap, double);
            FormatFloat(out, field, static_cast<char>(conversion), value);
            break;
        }
        case 'c':
        case 'C': {
            // Narrow and wide characters both arrive promoted to int size; the casts below cut the
            // value back to the width the argument is meant to have.
            const uint32_t value = va_arg(ap, unsigned);
            if (argNarrow)
                FormatChar(out, field, static_cast<unsigned char>(value), kNarrow);
            else
                FormatChar(out, field, static_cast<char16_t>(value), !kNarrow);
            break;
        }
        case 's':
        case 'S':
            if (argNarrow)
                FormatString(out, field, va_arg(ap, const char*));
            else
                FormatString(out, field, va_arg(ap, const char16_t*));
            break;
        case 'p':
            FormatPointer(out, field, reinterpret_cast<uintptr_t>(va_arg(ap, void*)));
            break;
        // The pointer is still taken from the list so that the conversions after it read their own
        // arguments.
        case 'n':
            (void)va_arg(ap, void*);   // never writes through the argument
            break;
        default:   // "%%" and unknown conversions print the character
            out.Put(conversion);
            break;
        }
    }
    va_end(ap);
    buffer[out.used] = 0;
    return out.used;
}

// Formats behind the text already in the array and keeps the terminator as its last counted
// element. Since Format does not tell the length it would need, the space is doubled until the
// output surely fits.
template <typename C>
void Appendf(Array* text, const C* format, va_list args) {
    ED_ASSERT(text);
    ED_ASSERT(format);
    constexpr uint32_t s = sizeof(C);
    uint32_t base = ArrayCount(text);
    // The old terminator is overwritten by the first new character. An empty array, or one whose
    // last element is not 0, is continued behind its last element.
    if (base && *static_cast<const C*>(ArrayBack(text, s)) == 0)
        --base;   // continue the old text
    uint32_t window = 128;
    uint32_t written;
    for (;;) {
        // Checked by subtraction before growing, so that neither the count base + window nor its
        // size in bytes passes the allocation limit.
        ED_ASSERT(window <= MEM_MAX_ALLOC / s - base);
        ArrayGrow(text, s, base + window, base + window);
        va_list ap;
        // Each attempt needs the arguments from the start, hence a fresh copy per pass.
        va_copy(ap, args);
        // text->data is read again after each ArrayGrow, because growing may move the elements.
        written = Format(static_cast<C*>(text->data) + base, window, format, ap);
        va_end(ap);
        // Format stores at most window - 1 characters, so a result of exactly window - 1 may have
        // been cut and is tried again. In the first window of 128, 126 characters are accepted and
        // 127 lead to a second pass with 256.
        if (written + 1 < window)
            break;
        window *= 2;
    }
    // Drops the unused part of the window but keeps the terminator in the count, which the next
    // append relies on to find the end of the text.
    ArrayShrinkCount(text, base + written + 1);
    ED_ASSERT(*static_cast<const C*>(ArrayBack(text, s)) == 0);
}

// Numbers -------------------------------------------------------------------------

template <typename C>
bool IsSpace(C c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <typename C>
int DigitValue(C c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Larger than the highest base, 36, so any other character, the terminator included, ends the
    // digit loop of ScanNumber.
    return 99;
}

// The common scan of strtol and strtoul: the magnitude saturates at
// UINT64_MAX (any value above 32 bits is out of range anyway).
template <typename C>
struct ScannedNumber {
    uint64_t magnitude = 0;
    bool negative = false;
    // Whether at least one digit was read. Without one, end stays at the start of the text, before
    // any spaces or sign, so a caller can tell "no number" from 0.
    bool any = false;
    const C* end = nullptr;
};

// Skips white space, takes one optional sign, settles the base and reads digits as long as they
// are valid in it. Base 0 chooses by prefix: 0x for 16, a leading 0 for 8, otherwise 10. An
// unsupported base gives 0 with end at the start. The range limits are left to ToInt and ToUInt.
template <typename C>
ScannedNumber<C> ScanNumber(const C* text, int base) {
    ED_ASSERT(text);
    ScannedNumber<C> result;
    result.end = text;
    if (base < 0 || base == 1 || base > 36)
        return result;
    const C* p = text;
    while (IsSpace(*p))
        ++p;
    if (*p == '-' || *p == '+')
        result.negative = *p++ == '-';
    // The prefix counts only if a hexadecimal digit follows. In "0xg" the number is just the 0,
    // and end points to the x.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    for (int digit; (digit = DigitValue(*p)) < base; ++p) {
        result.any = true;
        // One step from a value of at most 32 bits stays far below 2^64 in any base. After that
        // magnitude is only known to be too large; the remaining digits are still passed over so
        // that end lies behind the whole number.
        if (result.magnitude <= 0xFFFFFFFFull)   // beyond that the value only clamps
            result.magnitude = result.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (result.any)
        result.end = p;
    return result;
}

// Uses base 0, so "0x10" gives 16 and "010" gives 8. Values out of range are clamped to INT32_MIN
// or INT32_MAX, with end still behind the last digit.
template <typename C>
int32_t ToInt(const C* text, const C** end) {
    const ScannedNumber<C> n = ScanNumber(text, 0);
    if (end)
        *end = n.end;
    if (n.negative)
        return n.magnitude > 0x80000000ull ? INT32_MIN : static_cast<int32_t>(0 - n.magnitude);
    return n.magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(n.magnitude);
}

// A minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF. A magnitude above 32 bits gives
// 0xFFFFFFFF whatever the sign.
template <typename C>
uint32_t ToUInt(const C* text, const C** end, int base) {
    const ScannedNumber<C> n = ScanNumber(text, base);
    if (end)
        *end = n.end;
    if (n.magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    const uint32_t value = static_cast<uint32_t>(n.magnitude);
    return n.negative ? 0u - value : value;
}

// Tokens ------------------------------------------------------------------------

// Scans one token; emit(c) receives its characters. Returns whether a token
// was found (a character or a quoted token).
template <typename Emit>
bool ScanToken(const char16_t** cursor, const char16_t* separators, Emit&& emit) {
    ED_ASSERT(cursor && *cursor);
    ED_ASSERT(separators);
    const char16_t* p = *cursor;
    const bool quotes = StrChrNW(separators, u'"') != nullptr;
    bool quoted = false;
    // *p must be tested first: StrChrNW finds the terminator when asked for 0, and the loop would
    // run past the end of the text.
    while (*p && StrChrNW(separators, *p)) {
        if (quotes && *p == u'"') {
            quoted = true;
            ++p;
            break;
        }
        ++p;
    }
    bool any = false;
    for (; *p; ++p) {
        // Inside quotes only the closing quote ends the token, so separators become part of it. If
        // the closing quote is missing, the token reaches to the end of the text.
        if (quoted ? *p == u'"' : StrChrNW(separators, *p) != nullptr)
            break;
        emit(*p);
        any = true;
    }
    if (quoted && *p == u'"')
        ++p;
    *cursor = p;
    // An empty pair of quotes is a token without characters, so it counts as found although
    // nothing was emitted.
    return any || quoted;
}

}  // namespace

// Characters and lengths ----------------------------------------------------

char StrHexDigit(uint32_t value) {
    return "0123456789ABCDEF"[value & 15];
}

// Besides A-Z this covers 192-214 and 217-221, where the lower-case letter also lies 32 higher:
// 192 becomes 224. Other values come back unchanged. It reaches further than FoldAz, which
// StrLowerW and StrCopyLowerW use.
char16_t StrCharLowerW(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 192 && c <= 214) || (c >= 217 && c <= 221))
        return static_cast<char16_t>(c + 32);
    return c;
}

uint32_t StrLen(const char* s) { return Len(s); }
// Counts UTF-16 units, so a surrogate pair counts as two.
uint32_t StrLenW(const char16_t* s) { return Len(s); }
uint32_t StrBytes(const char* s) { return Len(s) + 1; }
// Size in bytes, terminator included, at two bytes per unit.
uint32_t StrBytesW(const char16_t* s) { return (Len(s) + 1) * 2; }

// Search --------------------------------------------------------------------

const char* StrChrN(const char* s, char c, uint32_t n) { return ChrN(s, c, n); }
const char16_t* StrChrNW(const char16_t* s, char16_t c, uint32_t n) { return ChrN(s, c, n); }
const char* StrRChr(const char* s, char c) { return RChr(s, c); }
const char16_t* StrRChrW(const char16_t* s, char16_t c) { return RChr(s, c); }
const char* StrStr(const char* text, const char* pattern) { return Find<char, false>(text, pattern); }
const char16_t* StrStrW(const char16_t* text, const char16_t* pattern) { return Find<char16_t, false>(text, pattern); }
const char* StrStrI(const char* text, const char* pattern) { return Find<char, true>(text, pattern); }
const char16_t* StrStrIW(const char16_t* text, const char16_t* pattern) { return Find<char16_t, true>(text, pattern); }

// Comparison ----------------------------------------------------------------

int StrCmpN(const char* a, const char* b, uint32_t n) { return Cmp<char, false>(a, b, n); }
int StrCmpNW(const char16_t* a, const char16_t* b, uint32_t n) { return Cmp<char16_t, false>(a, b, n); }
int StrCmpNI(const char* a, const char* b, uint32_t n) { return Cmp<char, true>(a, b, n); }
int StrCmpNIW(const char16_t* a, const char16_t* b, uint32_t n) { return Cmp<char16_t, true>(a, b, n); }

// Copying and building --------------------------------------------------------

void StrCopy(char* dst, const char* src, uint32_t n) { CopyCount(dst, src, n); }
void StrCopyW(char16_t* dst, const char16_t* src, uint32_t n) { CopyCount(dst, src, n); }
uint32_t StrCopyCountW(char16_t* dst, const char16_t* src, uint32_t n) { return CopyCount(dst, src, n); }
void StrCat(char* dst, const char* src, uint32_t n) { Cat(dst, src, n); }
void StrCatW(char16_t* dst, const char16_t* src, uint32_t n) { Cat(dst, src, n); }

// n is the size of the buffer: at most n - 1 characters are changed, and fewer if the terminator
// comes first.
void StrLowerW(char16_t* s, uint32_t n) {
    if (n == 0)
        return;
    ED_ASSERT(s);
    for (uint32_t i = 0; i + 1 < n && s[i]; ++i)
        s[i] = FoldAz(s[i]);
}

// Only the characters CopyCount reports as copied are folded, so the rest of dst is not touched.
// With n = 0 that number is 0 and dst is not accessed.
void StrCopyLowerW(char16_t* dst, const char16_t* src, uint32_t n) {
    const uint32_t copied = CopyCount(dst, src, n);
    for (uint32_t i = 0; i < copied; ++i)
        dst[i] = FoldAz(dst[i]);
}

char* StrDup(const char* s) { return Dup(s); }
char16_t* StrDupW(const char16_t* s) { return Dup(s); }

// Hashing ---------------------------------------------------------------------

uint32_t StrHash(const char* s, uint32_t n) { return Hash<char, false>(s, n); }
uint32_t StrHashW(const char16_t* s, uint32_t n) { return Hash<char16_t, false>(s, n); }
uint32_t StrHashIW(const char16_t* s, uint32_t n) { return Hash<char16_t, true>(s, n); }

// Formatting ------------------------------------------------------------------

uint32_t StrPrintfV(char* buffer, uint32_t n, const char* format, va_list args) {
    return Format(buffer, n, format, args);
}

uint32_t StrPrintfVW(char16_t* buffer, uint32_t n, const char16_t* format, va_list args) {
    return Format(buffer, n, format, args);
}

uint32_t StrPrintf(char* buffer, uint32_t n, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const uint32_t written = Format(buffer, n, format, args);
    va_end(args);
    return written;
}

uint32_t StrPrintfW(char16_t* buffer, uint32_t n, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const uint32_t written = Format(buffer, n, format, args);
    va_end(args);
    return written;
}

void StrAppendfV(Array* text, const char* format, va_list args) { Appendf(text, format, args); }
void StrAppendfVW(Array* text, const char16_t* format, va_list args) { Appendf(text, format, args); }

void StrAppendf(Array* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Appendf(text, format, args);
    va_end(args);
}

void StrAppendfW(Array* text, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    Appendf(text, format, args);
    va_end(args);
}

// Numbers -----------------------------------------------------------------------

int32_t StrToInt(const char* text, const char** end) { return ToInt(text, end); }
int32_t StrToIntW(const char16_t* text, const char16_t** end) { return ToInt(text, end); }
uint32_t StrToUInt(const char* text, const char** end, int base) { return ToUInt(text, end, base); }
uint32_t StrToUIntW(const char16_t* text, const char16_t** end, int base) { return ToUInt(text, end, base); }

// Returns 0 with *end at the start of the text if strtod finds no number there.
double StrToFloatW(const char16_t* text, const char16_t** end) {
    ED_ASSERT(text);
    // The number's characters are ASCII: convert the ASCII run at the start
    // to narrow text and let the C library do the correctly rounded
    // conversion, then map its end back.
    uint32_t length = 0;
    // Takes the whole ASCII run, not just the number, so the cost follows the length of the run.
    // In a text that starts with "12.5 m" all six characters are converted, and strtod stops after
    // four.
    while (text[length] && text[length] < 0x80)
        ++length;
    char local[256];
    // Strictly less, because the terminator needs a place too: up to 255 characters use the local
    // buffer, longer runs an allocated one that is freed below.
    char* narrow = length < sizeof(local) ? local
                                          : static_cast<char*>(MemAlloc(length + 1, 0, __FILE_NAME__, __LINE__));
    for (uint32_t i = 0; i < length; ++i)
        narrow[i] = static_cast<char>(text[i]);
    narrow[length] = 0;
    char* narrowEnd = narrow;
    const double value = strtod(narrow, &narrowEnd);
    // Each unit became exactly one byte, so the offset in the narrow copy is also the offset in
    // the wide text. This must come before the copy is freed.
    if (end)
        *end = text + (narrowEnd - narrow);
    if (narrow != local)
        MemFree(narrow);
    return value;
}

// Tokens ------------------------------------------------------------------------

bool StrTokenW(const char16_t** cursor, char16_t* buffer, uint32_t n, const char16_t* separators) {
    ED_ASSERT(buffer || n == 0);
    uint32_t stored = 0;
    const bool found = ScanToken(cursor, separators, [&](char16_t c) {
        if (stored + 1 < n)
            buffer[stored++] = c;
    });
    if (n)
        buffer[stored] = 0;
    return found;
}

// Stores the token at full length, so nothing is cut. The array must come in empty and always
// receives a terminator, even if no token was found; its count is therefore the token's length
// plus one.
bool StrTokenToArrayW(const char16_t** cursor, Array* text, const char16_t* separators) {
    ED_ASSERT(text);
    ED_ASSERT(ArrayCount(text) == 0);
    const bool found = ScanToken(cursor, separators, [&](char16_t c) { ArrayAdd(text, sizeof(c), &c); });
    const char16_t terminator = 0;
    ArrayAdd(text, sizeof(terminator), &terminator);
    return found;
}

// UTF-8 -------------------------------------------------------------------------

uint32_t StrToUtf8(char* dst, const char16_t* src, uint32_t n) {
    ED_ASSERT(src);
    if (n == 0)
        return 0;
    ED_ASSERT(dst);
    uint32_t used = 0;
    for (; *src; ++src) {
        // Every UTF-16 unit is encoded on its own, surrogate halves included.
        char bytes[3];
        // A single 16-bit unit takes at most three bytes, so bytes[3] is enough.
        const uint32_t count = EncodeUtf8(*src, bytes);
        // Stops before a sequence that does not fit whole, leaving one byte for the terminator.
        // With n = 4, U+00E9 takes two bytes and a following U+20AC would need three more, so the
        // result is 2.
        if (used + count > n - 1)
            break;
        memcpy(dst + used, bytes, count);
        used += count;
    }
    dst[used] = 0;
    return used;
}

// An upper bound for StrToUtf8, not the exact size: three bytes for each unit plus the terminator.
// "abc" gives 10 although 4 bytes are used. A buffer of this size is enough for the whole text.
uint32_t StrUtf8Size(const char16_t* src) {
    return 3 * Len(src) + 1;
}
