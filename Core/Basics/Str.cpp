// Text routines (see Str.h). The formatter is our own so that narrow and wide
// formats share one set of rules, with the Windows meanings of %s and %S.
// Narrow and wide twins share one template each.
#include "Core/Basics/Str.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/HashBytesTable.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// As a precision or count this is larger than the length of any real text, so only the terminator
// ends the scan.
constexpr size_t kNoLimit = static_cast<size_t>(-1);

// ---- Output ---------------------------------------------------------------

// Appends characters to a bounded buffer, remembering whether it had to cut.
template <class C>
class Writer {
public:
    // One element of the n is held back for the terminator. The test for n == 0 keeps n - 1 from
    // wrapping to a huge room.
    Writer(C* buffer, size_t n) : m_buffer(buffer), m_room(n == 0 ? 0 : n - 1) {}

    void Put(C c)
    {
        // Characters past the room are dropped without an error, so callers can go on emitting and
        // the result is simply cut.
        if (m_length < m_room)
            m_buffer[m_length++] = c;
    }
    void Repeat(C c, size_t count)
    {
        while (count-- > 0)
            Put(c);
    }
    // Terminates the text and returns the characters actually stored, not the length an unbounded
    // buffer would have needed as snprintf does. With n == 0 nothing is written, so a null buffer
    // is allowed. n must be the value given to the constructor.
    size_t Finish(size_t n)
    {
        if (n > 0)
            m_buffer[m_length] = 0;
        return m_length;
    }

private:
    C* m_buffer;
    size_t m_room;
    size_t m_length = 0;
};

// ---- Unicode ----------------------------------------------------------------

size_t Utf8Bytes(char16_t unit)
{
    // Must agree with EncodeUtf8: padding and room checks use this count before the bytes are
    // made. Each UTF-16 unit counts by itself, so a surrogate pair takes 3 + 3 bytes.
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

// Writes 1 to 3 bytes without a terminator and returns their number; out needs room for three. For
// example U+20AC gives 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82 AC.
size_t EncodeUtf8(char16_t unit, char* out)
{
    if (unit < 0x80) {
        out[0] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = static_cast<char>(0xC0 | (unit >> 6));
        out[1] = static_cast<char>(0x80 | (unit & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (unit >> 12));
    out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (unit & 0x3F));
    return 3;
}

// ---- Text arguments --------------------------------------------------------

// Emits a text argument converted to the output's width: precision limits the
// source characters read, width pads with blanks (left or right).
template <class C>
void EmitNarrowText(Writer<C>& out, const char* text, size_t precision, size_t width, bool left)
{
    if (text == nullptr)
        text = "(null)";
    // The precision is tested before the character is read, so a text with a precision need not be
    // terminated.
    const char* end = text;
    while (static_cast<size_t>(end - text) < precision && *end != '\0')
        ++end;
    // The width counts output units, so for wide output the text is decoded once just to count
    // them, and a second time to emit them. Both passes must skip the same bytes or the padding
    // would be off.
    size_t units = 0;
    if constexpr (sizeof(C) == 1) {
        units = static_cast<size_t>(end - text);
    } else {
        char16_t unit;
        // Utf8DecodeChar consumes at least one byte even when it yields nothing, which is what
        // ends this loop and the one below.
        for (const char* p = text; p < end;)
            units += Utf8DecodeChar(&p, end, &unit) ? 1 : 0;
    }
    if (!left && width > units)
        out.Repeat(C(' '), width - units);
    if constexpr (sizeof(C) == 1) {
        for (const char* p = text; p < end; ++p)
            out.Put(*p);
    } else {
        char16_t unit;
        for (const char* p = text; p < end;) {
            if (Utf8DecodeChar(&p, end, &unit))
                out.Put(unit);
        }
    }
    if (left && width > units)
        out.Repeat(C(' '), width - units);
}

// The wide counterpart of EmitNarrowText. For narrow output the precision still counts UTF-16
// units while the width counts UTF-8 bytes: one U+20AC with "%5S" is 3 bytes and gets 2 blanks.
template <class C>
void EmitWideText(Writer<C>& out, const char16_t* text, size_t precision, size_t width, bool left)
{
    static const char16_t kNull[] = u"(null)";
    if (text == nullptr)
        text = kNull;
    // The limit is checked before the read, so at most precision units of an unterminated text are
    // touched.
    size_t count = 0;
    while (count < precision && text[count] != 0)
        ++count;
    size_t units = count;
    if constexpr (sizeof(C) == 1) {
        units = 0;
        for (size_t i = 0; i < count; ++i)
            units += Utf8Bytes(text[i]);
    }
    if (!left && width > units)
        out.Repeat(C(' '), width - units);
    for (size_t i = 0; i < count; ++i) {
        if constexpr (sizeof(C) == 1) {
            char bytes[3];
            const size_t n = EncodeUtf8(text[i], bytes);
            for (size_t b = 0; b < n; ++b)
                out.Put(bytes[b]);
        } else {
            out.Put(text[i]);
        }
    }
    if (left && width > units)
        out.Repeat(C(' '), width - units);
}

// ---- Numbers ---------------------------------------------------------------

struct FieldFormat {
    // The flags of one directive, in the order "-", "+", blank, "#" and "0".
    bool left = false, plus = false, blank = false, alt = false, zero = false;
    size_t width = 0;
    // Kept apart from the value because "%.0d" and "%d" differ: with a precision of 0 the number 0
    // prints no digit at all.
    bool hasPrecision = false;
    size_t precision = 0;
    // The length modifier ReadSize found. TakeSigned and TakeUnsigned choose the va_arg type by
    // it; for text and characters it chooses between narrow and wide.
    enum Size { Int, Char, Short, Long, LongLong, LongDouble, IntMax, SizeT, PtrDiff, Int64, Int32, Narrow, Wide } size = Int;
};

// Formats an integer's magnitude with sign, prefix, precision and width rules.
template <class C>
void EmitInteger(Writer<C>& out, const FieldFormat& field, uint64_t magnitude, bool negative, unsigned base, bool upper,
                 const char* prefix)
{
    // Digits are collected lowest first and emitted backwards. The longest case in use, 64 bits in
    // base 8, needs 22. A magnitude of 0 collects none, and its "0" comes from the minimum of one
    // digit below.
    char digits[64];
    size_t count = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (magnitude != 0) {
        digits[count++] = set[magnitude % base];
        magnitude /= base;
    }
    // Without a precision at least one digit is shown; a precision raises that minimum with
    // leading zeros, up to 40. "%.5d" of 42 has count 2 and so gets 3 zeros: 00042.
    size_t minDigits = field.hasPrecision ? field.precision : 1;
    if (minDigits > 40)
        minDigits = 40;
    // "%#o" shows a leading 0 by raising the precision.
    if (base == 8 && field.alt && count >= minDigits)
        minDigits = count + 1;
    const size_t zeros = minDigits > count ? minDigits - count : 0;
    // A minus sign wins over "+", and "+" wins over the blank.
    const char sign = negative ? '-' : field.plus ? '+' : field.blank ? ' ' : '\0';
    const size_t prefixLength = prefix != nullptr ? std::strlen(prefix) : 0;
    const size_t body = (sign ? 1 : 0) + prefixLength + zeros + count;
    const size_t pad = field.width > body ? field.width - body : 0;
    // A left-aligned field or an explicit precision turns the "0" flag off, and the padding is
    // then blanks.
    const bool zeroPad = field.zero && !field.left && !field.hasPrecision;
    if (!field.left && !zeroPad)
        out.Repeat(C(' '), pad);
    // The sign and the prefix go out before the zero padding, so that the zeros stand between them
    // and the digits. "%+06d" of 42 has a body of 3 and a pad of 3, and gives +00042.
    if (sign)
        out.Put(C(sign));
    for (size_t i = 0; i < prefixLength; ++i)
        out.Put(C(prefix[i]));
    if (zeroPad)
        out.Repeat(C('0'), pad);
    out.Repeat(C('0'), zeros);
    while (count > 0)
        out.Put(C(digits[--count]));
    if (field.left)
        out.Repeat(C(' '), pad);
}

// Takes the next argument with the type the caller passed, since a wrong type would misread this
// argument and perhaps those after it. char and short arrive promoted to int, so they are read
// whole and then cut to their own width: "%hhu" of 300 gives 44.
uint64_t TakeUnsigned(const FieldFormat& field, va_list& args)
{
    switch (field.size) {
    case FieldFormat::Char: return static_cast<unsigned char>(va_arg(args, unsigned));
    case FieldFormat::Short: return static_cast<unsigned short>(va_arg(args, unsigned));
    case FieldFormat::Long: return va_arg(args, unsigned long);
    case FieldFormat::LongLong:
    case FieldFormat::Int64: return va_arg(args, unsigned long long);
    case FieldFormat::IntMax: return va_arg(args, uintmax_t);
    case FieldFormat::SizeT:
    case FieldFormat::PtrDiff: return va_arg(args, size_t);
    default: return va_arg(args, unsigned);
    }
}

// As TakeUnsigned, but narrowing to a signed type, so that "%hhd" of 255 gives -1. The sign is
// carried into the 64-bit result.
int64_t TakeSigned(const FieldFormat& field, va_list& args)
{
    switch (field.size) {
    case FieldFormat::Char: return static_cast<signed char>(va_arg(args, int));
    case FieldFormat::Short: return static_cast<short>(va_arg(args, int));
    case FieldFormat::Long: return va_arg(args, long);
    case FieldFormat::LongLong:
    case FieldFormat::Int64: return va_arg(args, long long);
    case FieldFormat::IntMax: return va_arg(args, intmax_t);
    case FieldFormat::SizeT:
    case FieldFormat::PtrDiff: return va_arg(args, ptrdiff_t);
    default: return va_arg(args, int);
    }
}

// Floating point goes through the C library with the same flags.
template <class C>
void EmitFloat(Writer<C>& out, const FieldFormat& field, char conversion, va_list& args)
{
    // The directive is rebuilt as narrow text, whatever the caller's character type, with width
    // and precision always passed as "*" arguments. With every flag and the "L" it takes 12
    // characters, terminator included.
    char format[32];
    size_t f = 0;
    format[f++] = '%';
    if (field.left) format[f++] = '-';
    if (field.plus) format[f++] = '+';
    if (field.blank) format[f++] = ' ';
    if (field.alt) format[f++] = '#';
    if (field.zero) format[f++] = '0';
    format[f++] = '*';
    format[f++] = '.';
    format[f++] = '*';
    if (field.size == FieldFormat::LongDouble) format[f++] = 'L';
    format[f++] = conversion;
    format[f] = '\0';
    // Width and precision are held to 400 each, which also keeps them within int. snprintf bounds
    // the result by the buffer, so a longer number is cut at 511 characters.
    const int width = field.width > 400 ? 400 : static_cast<int>(field.width);
    const int precision = !field.hasPrecision ? 6 : field.precision > 400 ? 400 : static_cast<int>(field.precision);
    char text[512];
    // A negative precision counts as omitted for snprintf. That matters for %a, where an omitted
    // precision means as many digits as the exact value needs, not 6.
    const int fmtPrecision = (!field.hasPrecision && (conversion == 'a' || conversion == 'A')) ? -1 : precision;
    if (field.size == FieldFormat::LongDouble)
        std::snprintf(text, sizeof(text), format, width, fmtPrecision, va_arg(args, long double));
    else
        std::snprintf(text, sizeof(text), format, width, fmtPrecision, va_arg(args, double));
    for (const char* p = text; *p != '\0'; ++p)
        out.Put(C(*p));
}

// Reads decimal digits and moves p past all of them; no digits give 0, so "%.d" has a precision of
// 0.
template <class C>
size_t ReadNumber(const C*& p)
{
    size_t value = 0;
    while (*p >= C('0') && *p <= C('9')) {
        // Once the value has six digits further ones are skipped but not added, so the number
        // never exceeds 999999 and cannot overflow.
        if (value < 100000)
            value = value * 10 + static_cast<size_t>(*p - C('0'));
        ++p;
    }
    return value;
}

// Reads a length modifier, if any, after the flags, width and precision.
template <class C>
void ReadSize(const C*& p, FieldFormat& field)
{
    switch (*p) {
    case C('h'):
        ++p;
        if (*p == C('h')) { ++p; field.size = FieldFormat::Char; } else field.size = FieldFormat::Short;
        return;
    case C('l'):
        ++p;
        if (*p == C('l')) { ++p; field.size = FieldFormat::LongLong; } else field.size = FieldFormat::Long;
        return;
    case C('w'): ++p; field.size = FieldFormat::Wide; return;
    case C('L'): ++p; field.size = FieldFormat::LongDouble; return;
    case C('j'): ++p; field.size = FieldFormat::IntMax; return;
    case C('z'): ++p; field.size = FieldFormat::SizeT; return;
    case C('t'): ++p; field.size = FieldFormat::PtrDiff; return;
    case C('I'):
        // "I64" and "I32" are the Windows modifiers; an "I" alone means pointer size. p[2] is read
        // only when p[1] matched, so the terminator is not passed.
        if (p[1] == C('6') && p[2] == C('4')) { p += 3; field.size = FieldFormat::Int64; }
        else if (p[1] == C('3') && p[2] == C('2')) { p += 3; field.size = FieldFormat::Int32; }
        else { ++p; field.size = FieldFormat::SizeT; }
        return;
    default: return;
    }
}

// Copies plain characters and handles each directive in the order flags, width, precision, size,
// conversion. That order is also the one in which "*" arguments are taken before the value itself.
// Returns the stored length, so a cut result shows only as length n - 1.
template <class C>
size_t FormatList(C* buffer, size_t n, const C* format, va_list& args)
{
    CORE_ASSERT(buffer != nullptr || n == 0);
    CORE_ASSERT(format != nullptr);
    Writer<C> out(buffer, n);
    const C* p = format;
    while (*p != 0) {
        if (*p != C('%')) {
            out.Put(*p++);
            continue;
        }
        // Remembered so that an unknown directive can be printed back unchanged.
        const C* start = p++;
        FieldFormat field;
        // Flags may come in any order and repeat. A leading 0 is taken here, so in "%05d" only the
        // 5 is left for the width.
        for (bool flags = true; flags;) {
            switch (*p) {
            case C('-'): field.left = true; ++p; break;
            case C('+'): field.plus = true; ++p; break;
            case C(' '): field.blank = true; ++p; break;
            case C('#'): field.alt = true; ++p; break;
            case C('0'): field.zero = true; ++p; break;
            default: flags = false; break;
            }
        }
        if (*p == C('*')) {
            ++p;
            const int w = va_arg(args, int);
            // A negative "*" width means left alignment with its absolute value. It is negated in
            // 64 bits because the smallest int has no positive counterpart in 32.
            if (w < 0) {
                field.left = true;
                field.width = static_cast<size_t>(-static_cast<int64_t>(w));
            } else {
                field.width = static_cast<size_t>(w);
            }
        } else {
            field.width = ReadNumber(p);
        }
        if (*p == C('.')) {
            ++p;
            field.hasPrecision = true;
            if (*p == C('*')) {
                ++p;
                const int prec = va_arg(args, int);
                // A negative "*" precision counts as none given.
                field.hasPrecision = prec >= 0;
                field.precision = prec >= 0 ? static_cast<size_t>(prec) : 0;
            } else {
                field.precision = ReadNumber(p);
            }
        }
        ReadSize(p, field);
        const C conversion = *p;
        // A format that ends inside a directive ends the output there; the unfinished directive is
        // not printed.
        if (conversion == 0)
            break;
        ++p;
        const size_t textLimit = field.hasPrecision ? field.precision : kNoLimit;
        // Which width a text or character argument has: the output's own
        // width for %s / %c, the other one for %S / %C, unless h or l / w say.
        const bool own = conversion == C('s') || conversion == C('c');
        // In a wide format "%s" therefore takes a char16_t text and "%S" a char text; in a narrow
        // format it is the other way round. "%hs" is narrow and "%ls" or "%ws" wide in both.
        bool wideArg = own ? sizeof(C) == 2 : sizeof(C) == 1;
        if (field.size == FieldFormat::Short)
            wideArg = false;
        else if (field.size == FieldFormat::Long || field.size == FieldFormat::Wide)
            wideArg = true;
        switch (conversion) {
        case C('%'):
            out.Put(C('%'));
            break;
        case C('d'):
        case C('i'): {
            const int64_t v = TakeSigned(field, args);
            // Negating in unsigned arithmetic is defined for the smallest int64_t too, whose
            // magnitude does not fit the signed type.
            const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            EmitInteger(out, field, magnitude, v < 0, 10, false, nullptr);
            break;
        }
        case C('u'):
            EmitInteger(out, field, TakeUnsigned(field, args), false, 10, false, nullptr);
            break;
        case C('o'):
            EmitInteger(out, field, TakeUnsigned(field, args), false, 8, false, nullptr);
            break;
        case C('x'):
        case C('X'): {
            const uint64_t v = TakeUnsigned(field, args);
            const bool upper = conversion == C('X');
            // Zero gets no prefix, as in the C library.
            EmitInteger(out, field, v, false, 16, upper, field.alt && v != 0 ? (upper ? "0X" : "0x") : nullptr);
            break;
        }
        case C('p'): {
            // A fresh field drops the sign, "#" and "0" flags and any precision, keeping width and
            // alignment. Pointers always show every digit: 0x1234 in a 64-bit process prints as
            // 0000000000001234.
            FieldFormat pointer;
            pointer.hasPrecision = true;
            pointer.precision = 2 * sizeof(void*);
            pointer.width = field.width;
            pointer.left = field.left;
            EmitInteger(out, pointer, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16, true, nullptr);
            break;
        }
        case C('c'):
        case C('C'): {
            // Characters are promoted to int when passed as variable arguments, so both widths are
            // taken as 32 bits and cut afterwards.
            const unsigned value = va_arg(args, unsigned);
            if (wideArg) {
                // The character is emitted as a text of length 1, so it shares the padding and
                // conversion code. A character of value 0 is an empty text there and leaves just
                // the padding.
                const char16_t text[2] = {static_cast<char16_t>(value), 0};
                EmitWideText(out, text, 1, field.width, field.left);
            } else {
                const char text[2] = {static_cast<char>(value), 0};
                if constexpr (sizeof(C) == 1) {
                    EmitNarrowText(out, text, 1, field.width, field.left);
                } else {
                    // A single narrow character widens as Latin-1 would.
                    const char16_t wide[2] = {static_cast<char16_t>(static_cast<unsigned char>(text[0])), 0};
                    EmitWideText(out, wide, 1, field.width, field.left);
                }
            }
            break;
        }
        case C('s'):
        case C('S'):
            if (wideArg)
                EmitWideText(out, va_arg(args, const char16_t*), textLimit, field.width, field.left);
            else
                EmitNarrowText(out, va_arg(args, const char*), textLimit, field.width, field.left);
            break;
        case C('e'): case C('E'): case C('f'): case C('F'):
        case C('g'): case C('G'): case C('a'): case C('A'):
            EmitFloat(out, field, static_cast<char>(conversion), args);
            break;
        default:
            // Not a conversion (also %n): print the directive as it stands.
            for (const C* q = start; q < p; ++q)
                out.Put(*q);
            // No argument is taken, so the next directive reads the one that would have belonged
            // here.
            break;
        }
    }
    return out.Finish(n);
}

// The argument list is copied into a local one so that the readers of the
// arguments can take it by reference on every ABI.
template <class C>
size_t Format(C* buffer, size_t n, const C* format, va_list args)
{
    va_list local;
    va_copy(local, args);
    // Only the copy advances. The caller's list stays where it was, and StrAppendfVW depends on
    // that to format the same arguments again.
    const size_t length = FormatList(buffer, n, format, local);
    va_end(local);
    return length;
}

template <class C>
size_t Length(const C* text)
{
    CORE_ASSERT(text != nullptr);
    const C* p = text;
    while (*p != 0)
        ++p;
    return static_cast<size_t>(p - text);
}

// Copies at most n - 1 characters, always terminates when n > 0 and returns the number copied.
// With n == 0 nothing is touched and dest may be null.
template <class C>
size_t Copy(C* dest, const C* source, size_t n)
{
    CORE_ASSERT(dest != nullptr || n == 0);
    CORE_ASSERT(source != nullptr);
    if (n == 0)
        return 0;
    size_t i = 0;
    // Written as i + 1 < n, not i < n - 1. The bound is tested first, so the source is not read
    // beyond what can be stored.
    for (; i + 1 < n && source[i] != 0; ++i)
        dest[i] = source[i];
    dest[i] = 0;
    return i;
}

// Compares up to n characters, or without a limit when n is negative; n == 0 makes any two texts
// equal. Returns exactly -1, 0 or 1.
template <class C>
int CompareN(const C* a, const C* b, int n)
{
    CORE_ASSERT(a != nullptr && b != nullptr);
    for (size_t i = 0; n < 0 || i < static_cast<size_t>(n); ++i) {
        // Characters compare as unsigned, so the byte 0xE9 sorts after "z" even where char is
        // signed.
        const auto ca = static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(a[i]));
        const auto cb = static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both characters are equal here, so a zero means that both texts end.
        if (ca == 0)
            break;
    }
    return 0;
}

} // namespace

size_t StrLen(const char* text) { return Length(text); }
size_t StrLenW(const char16_t* text) { return Length(text); }

void StrCopy(char* dest, const char* source, size_t n) { Copy(dest, source, n); }
void StrCopyW(char16_t* dest, const char16_t* source, size_t n) { Copy(dest, source, n); }
size_t StrCopyCount(char* dest, const char* source, size_t n) { return Copy(dest, source, n); }

int StrCmpN(const char* a, const char* b, int n) { return CompareN(a, b, n); }
int StrCmpNW(const char16_t* a, const char16_t* b, int n) { return CompareN(a, b, n); }

size_t StrPrintf(char* buffer, size_t n, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t length = Format(buffer, n, format, args);
    va_end(args);
    return length;
}

size_t StrPrintfV(char* buffer, size_t n, const char* format, va_list args)
{
    return Format(buffer, n, format, args);
}

size_t StrPrintfW(char16_t* buffer, size_t n, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t length = Format(buffer, n, format, args);
    va_end(args);
    return length;
}

size_t StrPrintfVW(char16_t* buffer, size_t n, const char16_t* format, va_list args)
{
    return Format(buffer, n, format, args);
}

// Converts at most count units, stopping at the terminator, and returns the bytes written without
// the terminator. A buffer of StrUtf8Length(source, count) bytes holds the whole result.
size_t StrToUtf8(char* dest, size_t n, const char16_t* source, size_t count)
{
    CORE_ASSERT(dest != nullptr || n == 0);
    CORE_ASSERT(source != nullptr);
    if (n == 0)
        return 0;
    size_t written = 0;
    for (size_t i = 0; i < count && source[i] != 0; ++i) {
        // A character is written whole or not at all, and the first one that does not fit ends the
        // text. With n = 4, U+0061 and U+00E9 fill 3 bytes, and a following U+20AC is left out.
        if (written + Utf8Bytes(source[i]) > n - 1)
            break;
        written += EncodeUtf8(source[i], dest + written);
    }
    dest[written] = '\0';
    return written;
}

size_t StrUtf8Length(const char16_t* source, size_t count)
{
    CORE_ASSERT(source != nullptr);
    // Starts at 1 for the terminator, so the result is a buffer size and not a text length.
    size_t bytes = 1;
    for (size_t i = 0; i < count && source[i] != 0; ++i)
        bytes += Utf8Bytes(source[i]);
    return bytes;
}

// Decodes one character and moves the cursor on. It returns false, with the unit unset, when the
// bytes yield no character. The caller must ensure *cursor < end, since the lead byte is read
// unchecked.
bool Utf8DecodeChar(const char** cursor, const char* end, char16_t* unit)
{
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const auto* stop = reinterpret_cast<const unsigned char*>(end);
    const unsigned lead = *p++;
    size_t following;
    uint32_t value;
    if (lead < 0x80) {
        *cursor = reinterpret_cast<const char*>(p);
        *unit = static_cast<char16_t>(lead);
        return true;
    }
    // The lead byte tells how many bytes follow and gives the top bits; each continuation byte
    // then adds six. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    if ((lead & 0xF0) == 0xE0) {
        following = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xE0) == 0xC0) {
        following = 1;
        value = lead & 0x1F;
    } else {
        // A stray continuation byte or the lead of a 4-byte sequence.
        *cursor = reinterpret_cast<const char*>(p);
        // Only the lead was consumed. The continuation bytes of a 4-byte sequence fail here one by
        // one on the next calls, so the whole character drops out of the output.
        return false;
    }
    for (size_t i = 0; i < following; ++i) {
        if (p >= stop || *p == 0) {
            // Cut by the end of the input: nothing is produced.
            *cursor = reinterpret_cast<const char*>(p);
            return false;
        }
        const unsigned byte = *p++;
        if ((byte & 0xC0) == 0x80)
            value = (value << 6) | (byte & 0x3F);
    }
    *cursor = reinterpret_cast<const char*>(p);
    *unit = static_cast<char16_t>(value);
    return true;
}

size_t StrFromUtf8(char16_t* dest, size_t n, const char* source, size_t count)
{
    CORE_ASSERT(dest != nullptr || n == 0);
    CORE_ASSERT(source != nullptr);
    if (n == 0)
        return 0;
    // Stop at the terminator or after count bytes, whichever comes first.
    const char* end = source;
    while (static_cast<size_t>(end - source) < count && *end != '\0')
        ++end;
    size_t written = 0;
    // One unit is kept for the terminator. Bytes that decode to nothing take no room in dest.
    for (const char* p = source; p < end && written + 1 < n;) {
        char16_t unit;
        if (Utf8DecodeChar(&p, end, &unit))
            dest[written++] = unit;
    }
    dest[written] = 0;
    return written;
}

// ---- Copies, comparisons and searches --------------------------------------------

namespace {

// The character as an unsigned number. Going through the unsigned type first avoids sign
// extension: the char 0xE9 becomes 233, not 0xFFFFFFE9.
template <class C>
constexpr uint32_t Unit(C c)
{
    return static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(c));
}

// Folds ASCII letters only and independently of the locale; every other character keeps its value.
template <class C>
constexpr uint32_t Lower(C c)
{
    const uint32_t u = Unit(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

template <class C>
constexpr uint32_t Upper(C c)
{
    const uint32_t u = Unit(c);
    return u >= 'a' && u <= 'z' ? u - ('a' - 'A') : u;
}

// Appends within a buffer of n characters in total and returns the new length. dest must already
// hold a terminated text within those n; a missing terminator is an assertion, not a cut. The
// source is cut to the room that is left.
template <class C>
size_t Cat(C* dest, const C* source, size_t n)
{
    CORE_ASSERT(dest != nullptr && source != nullptr);
    size_t length = 0;
    while (length < n && dest[length] != 0)
        ++length;
    CORE_ASSERT(length < n);
    return length + Copy(dest + length, source, n - length);
}

// CompareN with ASCII letters folded to lower case. The folding direction shows in the order: "_"
// (0x5F) sorts before every letter here, while upper-case folding would put it after them.
template <class C>
int CompareNI(const C* a, const C* b, int n)
{
    CORE_ASSERT(a != nullptr && b != nullptr);
    for (size_t i = 0; n < 0 || i < static_cast<size_t>(n); ++i) {
        const uint32_t ca = Lower(a[i]);
        const uint32_t cb = Lower(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            break;
    }
    return 0;
}

// Looks at no more than n characters and stops at the terminator, so searching for the character 0
// finds nothing.
template <class C>
const C* ChrN(const C* text, C c, size_t n)
{
    CORE_ASSERT(text != nullptr);
    for (size_t i = 0; i < n && text[i] != 0; ++i) {
        if (text[i] == c)
            return text + i;
    }
    return nullptr;
}

// A single forward pass that keeps the last hit, so the text's length is not needed first. The
// terminator itself is never found.
template <class C>
const C* RChr(const C* text, C c)
{
    CORE_ASSERT(text != nullptr);
    const C* found = nullptr;
    for (; *text != 0; ++text) {
        if (*text == c)
            found = text;
    }
    return found;
}

} // namespace

// The size in bytes with the terminator, so it can be used directly for allocations and copies.
size_t StrBytes(const char* text) { return StrLen(text) + 1; }
size_t StrBytesW(const char16_t* text) { return (StrLenW(text) + 1) * sizeof(char16_t); }

size_t StrCat(char* dest, const char* source, size_t n) { return Cat(dest, source, n); }
size_t StrCatW(char16_t* dest, const char16_t* source, size_t n) { return Cat(dest, source, n); }

void StrCopyLower(char* dest, const char* source, size_t n)
{
    CORE_ASSERT(dest != nullptr || n == 0);
    CORE_ASSERT(source != nullptr);
    if (n == 0)
        return;
    size_t i = 0;
    for (; i + 1 < n && source[i] != '\0'; ++i)
        dest[i] = static_cast<char>(Lower(source[i]));
    dest[i] = '\0';
}

// Folds in place, and the length cannot change because ASCII letters map one to one.
void StrLowerW(char16_t* text)
{
    CORE_ASSERT(text != nullptr);
    for (; *text != 0; ++text)
        *text = static_cast<char16_t>(Lower(*text));
}

int StrCmpNI(const char* a, const char* b, int n) { return CompareNI(a, b, n); }
int StrCmpNIW(const char16_t* a, const char16_t* b, int n) { return CompareNI(a, b, n); }

const char* StrChrN(const char* text, char c, size_t n) { return ChrN(text, c, n); }
const char16_t* StrChrNW(const char16_t* text, char16_t c, size_t n) { return ChrN(text, c, n); }
const char* StrRChr(const char* text, char c) { return RChr(text, c); }
const char16_t* StrRChrW(const char16_t* text, char16_t c) { return RChr(text, c); }

// ---- Appending to growable text ------------------------------------------------

size_t StrAppendfVW(TFArray<char16_t>* array, const char16_t* format, va_list args)
{
    CORE_ASSERT(array != nullptr);
    CORE_ASSERT(format != nullptr);
    // The count includes the terminator once there is text. New text starts on top of it, so no
    // zero is left in the middle. For the same reason the array's own text must not be passed as
    // an argument.
    uint32_t base = array->Count();
    if (base > 0 && (*array)[base - 1] == 0)
        --base;
    // A result of room - 1 may have been cut, so it is formatted again with
    // more room; anything shorter is the whole text.
    for (size_t room = 128;; room *= 2) {
        CORE_ASSERT(base + room < MAX_ALLOC / sizeof(char16_t));
        array->SetCount(base + static_cast<uint32_t>(room));
        // A result of 300 characters comes back as 127 with room 128 and as 255 with room 256,
        // both room - 1. With room 512 it comes back as 300, which is accepted.
        const size_t length = StrPrintfVW(array->Ptr() + base, room, format, args);
        if (length + 1 < room) {
            // Shrinks the array to the text and its one terminator, which restores the state the
            // next append expects.
            array->SetCount(base + static_cast<uint32_t>(length) + 1);
            return length;
        }
    }
}

size_t StrAppendfW(TFArray<char16_t>* array, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t length = StrAppendfVW(array, format, args);
    va_end(args);
    return length;
}

// ---- Numbers ----------------------------------------------------------------------

namespace {

// Writes the decimal digits and a terminator. If the buffer is too small the leading digits are
// kept: 1234 with n = 3 gives "12".
template <class C>
size_t FromUInt(C* buffer, size_t n, uint32_t value)
{
    CORE_ASSERT(buffer != nullptr || n == 0);
    if (n == 0)
        return 0;
    // The largest value, 4294967295, has ten digits. The loop tests at its end so that 0 still
    // gives one digit.
    C digits[10];
    size_t count = 0;
    do {
        digits[count++] = static_cast<C>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    size_t length = 0;
    while (count > 0 && length + 1 < n)
        buffer[length++] = digits[--count];
    buffer[length] = 0;
    return length;
}

// The value of a digit in bases up to 36, or 36 for a non-digit.
template <class C>
unsigned DigitValue(C c)
{
    const uint32_t u = Unit(c);
    if (u >= '0' && u <= '9')
        return u - '0';
    const uint32_t lower = Lower(c);
    if (lower >= 'a' && lower <= 'z')
        return lower - 'a' + 10;
    // 36 is not below any base that ParseNumber accepts, so a non-digit ends its digit loop
    // without a separate test.
    return 36;
}

template <class C>
bool IsCSpace(C c)
{
    const uint32_t u = Unit(c);
    // Tab to carriage return covers line feed, vertical tab and form feed as well, which is the
    // isspace set of the C locale.
    return u == ' ' || (u >= '\t' && u <= '\r');
}

// The parse shared by the strtol family: the sign, the magnitude (saturated
// at limit, with overflow set) and the end of the digits.
template <class C>
struct ParsedNumber {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
    // One past the last digit, or the start of the text when no number was found.
    const C* end;
};

// Skips blanks, then reads a sign, a prefix and digits. An invalid base or a text without digits
// gives 0 with end at the very start, before any skipped blanks or sign, so callers can detect it
// by end == text.
template <class C>
ParsedNumber<C> ParseNumber(const C* text, int base, uint64_t limit)
{
    CORE_ASSERT(text != nullptr);
    ParsedNumber<C> result;
    result.end = text;
    if (base < 0 || base == 1 || base > 36)
        return result;
    const C* p = text;
    while (IsCSpace(*p))
        ++p;
    if (*p == C('-') || *p == C('+'))
        result.negative = *p++ == C('-');
    // The prefix counts only when a hex digit follows; otherwise "0x" is the number 0 with end at
    // the "x". Each test guards the next read from passing the terminator.
    const bool hexPrefix = p[0] == C('0') && Lower(p[1]) == 'x' && DigitValue(p[2]) < 16;
    if ((base == 0 || base == 16) && hexPrefix) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == C('0') ? 8 : 10;
    }
    const C* digitsStart = p;
    for (unsigned d; (d = DigitValue(*p)) < static_cast<unsigned>(base); ++p) {
        // After an overflow the remaining digits are still walked over, so that end points behind
        // the whole number.
        if (result.overflow)
            continue;
        // Tests before multiplying, so nothing wraps. With limit 4294967295 in base 10 and
        // magnitude 429496729, a digit 5 passes, since 4294967290 / 10 is 429496729. A digit 6
        // gives 429496728 and overflows.
        if (result.magnitude > (limit - d) / static_cast<unsigned>(base)) {
            result.overflow = true;
            result.magnitude = limit;
        } else {
            result.magnitude = result.magnitude * static_cast<unsigned>(base) + d;
        }
    }
    if (p != digitsStart)
        result.end = p;
    return result;
}

// Out-of-range values are clamped to the smallest or largest R, as strtol does; end may be null.
template <class R, class C>
R ToSigned(const C* text, const C** end, int base)
{
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<R>::max());
    // The magnitude may reach max + 1 for a negative number.
    const ParsedNumber<C> parsed = ParseNumber(text, base, kMax + 1);
    if (end != nullptr)
        *end = parsed.end;
    // For "-2147483648" the magnitude is kMax + 1, which cannot be negated as an int32_t. It takes
    // the branch that returns the minimum, which is also the exact value.
    if (parsed.negative)
        return parsed.magnitude > kMax ? std::numeric_limits<R>::min() : -static_cast<R>(parsed.magnitude);
    return parsed.magnitude > kMax ? std::numeric_limits<R>::max() : static_cast<R>(parsed.magnitude);
}

// Follows strtoul: a minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF. A magnitude beyond
// 32 bits gives 0xFFFFFFFF whatever the sign.
template <class C>
uint32_t ToUnsigned(const C* text, const C** end, int base)
{
    const ParsedNumber<C> parsed = ParseNumber(text, base, 0xFFFFFFFFull);
    if (end != nullptr)
        *end = parsed.end;
    if (parsed.overflow)
        return 0xFFFFFFFFu;
    const auto value = static_cast<uint32_t>(parsed.magnitude);
    return parsed.negative ? 0u - value : value;
}

} // namespace

size_t StrFromUInt(char* buffer, size_t n, uint32_t value) { return FromUInt(buffer, n, value); }
size_t StrFromUIntW(char16_t* buffer, size_t n, uint32_t value) { return FromUInt(buffer, n, value); }

int32_t StrToInt(const char* text, const char** end, int base) { return ToSigned<int32_t>(text, end, base); }
int64_t StrToInt64(const char* text, const char** end, int base) { return ToSigned<int64_t>(text, end, base); }
uint32_t StrToUInt(const char* text, const char** end, int base) { return ToUnsigned(text, end, base); }
uint32_t StrToUIntW(const char16_t* text, const char16_t** end, int base) { return ToUnsigned(text, end, base); }

// ---- Hexadecimal ----------------------------------------------------------------

char StrHexDigit(unsigned v)
{
    // Only the low four bits count, so callers may pass a shifted value without masking it.
    return "0123456789ABCDEF"[v & 15];
}

unsigned StrHexValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // A non-digit gives the same 0 as the digit "0", so callers that must tell them apart check
    // the character first, as StrHexToBytes does.
    return 0;
}

// Reads exactly 2 x n hex digits into n bytes, high digit first. On success the cursor stands
// right after the last digit; on failure it stays, but dest may already be partly written. "0x1A
// 2b" with n = 2 and a blank as separator gives 1A 2B.
bool StrHexToBytes(const char** cursor, size_t n, uint8_t* dest, const char* separators)
{
    CORE_ASSERT(cursor != nullptr && *cursor != nullptr);
    CORE_ASSERT(dest != nullptr || n == 0);
    const char* p = *cursor;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    for (size_t digit = 0; digit < 2 * n;) {
        const char c = *p;
        if (c == '\0')
            return false;
        // Separators are allowed anywhere between digits, even within a byte, and are tested
        // before the digit check. A prefix is recognized only at the very start, before any
        // separator.
        if (separators != nullptr && ChrN(separators, c, STR_NO_LIMIT) != nullptr) {
            ++p;
            continue;
        }
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
        const auto value = static_cast<uint8_t>(StrHexValue(static_cast<unsigned char>(c)));
        // The first digit assigns the whole byte and the second adds to it, so dest need not be
        // cleared beforehand.
        if (digit % 2 == 0)
            dest[digit / 2] = static_cast<uint8_t>(value << 4);
        else
            dest[digit / 2] = static_cast<uint8_t>(dest[digit / 2] | value);
        ++digit;
        ++p;
    }
    *cursor = p;
    return true;
}

// ---- Hashes -------------------------------------------------------------------------

namespace {

constexpr uint32_t kHashMixTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// Hashes up to n characters or to the terminator. Letters are folded to upper case, so texts that
// CompareNI finds equal hash alike. Characters enter as unsigned values, so an ASCII text has the
// same hash in its narrow and wide forms.
template <class C>
uint32_t HashI(const C* text, size_t n)
{
    CORE_ASSERT(text != nullptr);
    uint32_t result = 0x325D1EAE;
    uint32_t mix = 0xE2C15C9D;
    uint32_t sum = 0x2170A28A;
    for (size_t i = 0; i < n && text[i] != 0; ++i) {
        // The shift lets earlier characters act on later steps, so the order of the characters
        // matters. The low four bits of mix then pick the table entry.
        mix = (mix << 3) ^ Upper(text[i]);
        sum += kHashMixTable[mix & 15];
        result ^= sum + mix;
    }
    return result;
}

} // namespace

uint32_t StrHashI(const char* text, size_t n) { return HashI(text, n); }
uint32_t StrHashIW(const char16_t* text, size_t n) { return HashI(text, n); }

uint32_t HashBytes(const void* data, size_t length)
{
    CORE_ASSERT(data != nullptr || length == 0);
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t h = 0x325D1EAE;
    // The top byte of the running hash and the data byte each index the 256-entry table, so
    // neither can leave it. Zero bytes of data return the start value.
    for (size_t i = 0; i < length; ++i)
        h += g_hashBytesTable[h >> 24] ^ g_hashBytesTable[bytes[i]] ^ (h >> 6);
    return h;
}

// ---- Tokens -------------------------------------------------------------------------

namespace {

// Skips leading separators, copies one token and leaves the cursor on the separator that ended it.
// False means that the text had no further token; dest is then empty if n > 0.
template <class C>
bool Token(const C** cursor, C* dest, size_t n, const C* separators)
{
    CORE_ASSERT(cursor != nullptr && *cursor != nullptr);
    CORE_ASSERT(dest != nullptr || n == 0);
    CORE_ASSERT(separators != nullptr);
    const C* p = *cursor;
    bool quoted = false;
    for (; *p != 0 && ChrN(separators, *p, STR_NO_LIMIT) != nullptr; ++p) {
        // A quote opens a quoted token only when the separators contain it; otherwise it is an
        // ordinary character. With blank and quote as separators, the text "a b" in quotes
        // followed by c yields a b and then c.
        if (*p == C('"')) {
            quoted = true;
            ++p;
            break;
        }
    }
    // length counts the whole token and kept only what fits in dest. A token that is cut, or
    // skipped with n == 0, is therefore still consumed in full and reported.
    size_t length = 0;
    size_t kept = 0;
    for (; *p != 0; ++p, ++length) {
        if (quoted ? *p == C('"') : ChrN(separators, *p, STR_NO_LIMIT) != nullptr)
            break;
        if (kept + 1 < n)
            dest[kept++] = *p;
    }
    // The closing quote is consumed, or the next call would take it for an opening one. It may be
    // missing at the end of the text.
    if (quoted && *p == C('"'))
        ++p;
    if (n > 0)
        dest[kept] = 0;
    *cursor = p;
    // A quoted token may be empty, so two quotes in a row still return true.
    return length > 0 || quoted;
}

} // namespace

bool StrToken(const char** cursor, char* dest, size_t n, const char* separators)
{
    return Token(cursor, dest, n, separators);
}

bool StrTokenW(const char16_t** cursor, char16_t* dest, size_t n, const char16_t* separators)
{
    return Token(cursor, dest, n, separators);
}

// ---- Byte routines ------------------------------------------------------------------

void CoreMemCopy(void* dest, const void* source, size_t bytes)
{
    // Returns before the pointer check, so null pointers are allowed when there is nothing to
    // copy.
    if (bytes == 0)
        return;
    CORE_ASSERT(dest != nullptr && source != nullptr);
    const auto d = reinterpret_cast<uintptr_t>(dest);
    const auto s = reinterpret_cast<uintptr_t>(source);
    // memcpy is undefined for overlapping ranges, so these assert; adjacent ranges pass. Use
    // CoreMemMove where the ranges may overlap.
    CORE_ASSERT(d + bytes <= s || s + bytes <= d);
    std::memcpy(dest, source, bytes);
}

void CoreMemMove(void* dest, const void* source, size_t bytes)
{
    if (bytes == 0)
        return;
    CORE_ASSERT(dest != nullptr && source != nullptr);
    std::memmove(dest, source, bytes);
}

void CoreMemSet(void* dest, int value, size_t bytes)
{
    if (bytes == 0)
        return;
    CORE_ASSERT(dest != nullptr);
    std::memset(dest, value, bytes);
}

void CoreMemZero(void* dest, size_t bytes)
{
    CoreMemSet(dest, 0, bytes);
}

int CoreMemCmp(const void* a, const void* b, size_t bytes)
{
    if (bytes == 0)
        return 0;
    CORE_ASSERT(a != nullptr && b != nullptr);
    const int result = std::memcmp(a, b, bytes);
    // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 for callers.
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

void CoreMemWipe(void* buffer, size_t bytes)
{
    CORE_ASSERT(buffer != nullptr || bytes == 0);
    // Writes through a volatile pointer must be carried out, whereas a plain memset of a buffer
    // that is not read again could be optimized away.
    volatile auto* p = static_cast<volatile uint8_t*>(buffer);
    for (size_t i = 0; i < bytes; ++i)
        p[i] = 0;
}

// ---- Validated UTF-8 and ASCII ---------------------------------------------------

namespace {

// The byte count of the valid 1-3 byte character at p (never reading at or
// past end or past a NUL), or 0 when the sequence there is invalid.
size_t ValidUtf8Char(const unsigned char* p, const unsigned char* end)
{
    const unsigned lead = *p;
    size_t length;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if (p + i >= end || (p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The end of the text after count bytes or at its terminator, whichever comes first. The count is
// tested first, so an unterminated text of count bytes is fine.
const unsigned char* CountedEnd(const char* text, size_t count)
{
    const char* end = text;
    while (static_cast<size_t>(end - text) < count && *end != '\0')
        ++end;
    return reinterpret_cast<const unsigned char*>(end);
}

} // namespace

// Here n counts characters, terminator included, and not bytes. dest must hold 3 x (n - 1) + 1
// bytes: with n = 4, three characters can take 9 bytes and the terminator a tenth. Returns the
// bytes written.
size_t StrCopyUtf8(char* dest, size_t n, const char* source, size_t count)
{
    CORE_ASSERT(dest != nullptr || n == 0);
    CORE_ASSERT(source != nullptr);
    if (n == 0)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(source);
    const unsigned char* end = CountedEnd(source, count);
    size_t written = 0;
    for (size_t chars = 0; chars + 1 < n && p < end; ++chars) {
        const size_t length = ValidUtf8Char(p, end);
        // Copying ends at the first invalid sequence, 4-byte characters included, and what came
        // before it is kept.
        if (length == 0)
            break;
        for (size_t i = 0; i < length; ++i)
            dest[written++] = static_cast<char>(p[i]);
        p += length;
    }
    dest[written] = '\0';
    return written;
}

// Counts the characters ahead of the end or of the first invalid sequence, the same stopping rule
// as StrCopyUtf8.
size_t StrUtf8Chars(const char* text, size_t count)
{
    CORE_ASSERT(text != nullptr);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = CountedEnd(text, count);
    size_t chars = 0;
    for (size_t length; p < end && (length = ValidUtf8Char(p, end)) != 0; p += length)
        ++chars;
    return chars;
}

size_t StrToAscii(char* dest, size_t n, const char16_t* source)
{
    CORE_ASSERT(dest != nullptr || n == 0);
    CORE_ASSERT(source != nullptr);
    if (n == 0)
        return 0;
    size_t written = 0;
    // One output character for each UTF-16 unit, so positions stay the same, and a surrogate pair
    // becomes two question marks.
    for (; written + 1 < n && source[written] != 0; ++written)
        dest[written] = source[written] < 0x80 ? static_cast<char>(source[written]) : '?';
    dest[written] = '\0';
    return written;
}

size_t StrFromAscii(char16_t* dest, size_t n, const char* source)
{
    CORE_ASSERT(dest != nullptr || n == 0);
    CORE_ASSERT(source != nullptr);
    if (n == 0)
        return 0;
    size_t written = 0;
    for (const char* p = source; *p != '\0' && written + 1 < n; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        // Bytes outside ASCII are dropped and not replaced, so the result can be shorter than the
        // source and its positions can shift.
        if (byte < 0x80)
            dest[written++] = byte;
    }
    dest[written] = 0;
    return written;
}
