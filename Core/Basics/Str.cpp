// Text routines (see Str.h). The formatter is our own so that narrow and wide
// formats share one set of rules, with the Windows meanings of %s and %S.
#include "Core/Basics/Str.h"

#include "Core/Basics/Assert.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

constexpr size_t kNoLimit = static_cast<size_t>(-1);

// ---- Output ---------------------------------------------------------------

// Appends characters to a bounded buffer, remembering whether it had to cut.
template <class C>
class Writer {
public:
    Writer(C* buffer, size_t n) : m_buffer(buffer), m_room(n == 0 ? 0 : n - 1) {}

    void Put(C c)
    {
        if (m_length < m_room)
            m_buffer[m_length++] = c;
    }
    void Repeat(C c, size_t count)
    {
        while (count-- > 0)
            Put(c);
    }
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
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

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
    const char* end = text;
    while (static_cast<size_t>(end - text) < precision && *end != '\0')
        ++end;
    size_t units = 0;
    if constexpr (sizeof(C) == 1) {
        units = static_cast<size_t>(end - text);
    } else {
        char16_t unit;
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

template <class C>
void EmitWideText(Writer<C>& out, const char16_t* text, size_t precision, size_t width, bool left)
{
    static const char16_t kNull[] = u"(null)";
    if (text == nullptr)
        text = kNull;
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

struct Spec {
    bool left = false, plus = false, blank = false, alt = false, zero = false;
    size_t width = 0;
    bool hasPrecision = false;
    size_t precision = 0;
    enum Size { Int, Char, Short, Long, LongLong, LongDouble, IntMax, SizeT, PtrDiff, Int64, Int32, Narrow, Wide } size = Int;
};

// Formats an integer's magnitude with sign, prefix, precision and width rules.
template <class C>
void EmitInteger(Writer<C>& out, const Spec& spec, uint64_t magnitude, bool negative, unsigned base, bool upper,
                 const char* prefix)
{
    char digits[64];
    size_t count = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (magnitude != 0) {
        digits[count++] = set[magnitude % base];
        magnitude /= base;
    }
    size_t minDigits = spec.hasPrecision ? spec.precision : 1;
    if (minDigits > 40)
        minDigits = 40;
    // "%#o" shows a leading 0 by raising the precision.
    if (base == 8 && spec.alt && count >= minDigits)
        minDigits = count + 1;
    const size_t zeros = minDigits > count ? minDigits - count : 0;
    const char sign = negative ? '-' : spec.plus ? '+' : spec.blank ? ' ' : '\0';
    const size_t prefixLength = prefix != nullptr ? std::strlen(prefix) : 0;
    const size_t body = (sign ? 1 : 0) + prefixLength + zeros + count;
    const size_t pad = spec.width > body ? spec.width - body : 0;
    const bool zeroPad = spec.zero && !spec.left && !spec.hasPrecision;
    if (!spec.left && !zeroPad)
        out.Repeat(C(' '), pad);
    if (sign)
        out.Put(C(sign));
    for (size_t i = 0; i < prefixLength; ++i)
        out.Put(C(prefix[i]));
    if (zeroPad)
        out.Repeat(C('0'), pad);
    out.Repeat(C('0'), zeros);
    while (count > 0)
        out.Put(C(digits[--count]));
    if (spec.left)
        out.Repeat(C(' '), pad);
}

uint64_t TakeUnsigned(const Spec& spec, va_list& args)
{
    switch (spec.size) {
    case Spec::Char: return static_cast<unsigned char>(va_arg(args, unsigned));
    case Spec::Short: return static_cast<unsigned short>(va_arg(args, unsigned));
    case Spec::Long: return va_arg(args, unsigned long);
    case Spec::LongLong:
    case Spec::Int64: return va_arg(args, unsigned long long);
    case Spec::IntMax: return va_arg(args, uintmax_t);
    case Spec::SizeT:
    case Spec::PtrDiff: return va_arg(args, size_t);
    default: return va_arg(args, unsigned);
    }
}

int64_t TakeSigned(const Spec& spec, va_list& args)
{
    switch (spec.size) {
    case Spec::Char: return static_cast<signed char>(va_arg(args, int));
    case Spec::Short: return static_cast<short>(va_arg(args, int));
    case Spec::Long: return va_arg(args, long);
    case Spec::LongLong:
    case Spec::Int64: return va_arg(args, long long);
    case Spec::IntMax: return va_arg(args, intmax_t);
    case Spec::SizeT:
    case Spec::PtrDiff: return va_arg(args, ptrdiff_t);
    default: return va_arg(args, int);
    }
}

// Floating point goes through the C library with the same flags.
template <class C>
void EmitFloat(Writer<C>& out, const Spec& spec, char conversion, va_list& args)
{
    char format[32];
    size_t f = 0;
    format[f++] = '%';
    if (spec.left) format[f++] = '-';
    if (spec.plus) format[f++] = '+';
    if (spec.blank) format[f++] = ' ';
    if (spec.alt) format[f++] = '#';
    if (spec.zero) format[f++] = '0';
    format[f++] = '*';
    format[f++] = '.';
    format[f++] = '*';
    if (spec.size == Spec::LongDouble) format[f++] = 'L';
    format[f++] = conversion;
    format[f] = '\0';
    const int width = spec.width > 400 ? 400 : static_cast<int>(spec.width);
    const int precision = !spec.hasPrecision ? 6 : spec.precision > 400 ? 400 : static_cast<int>(spec.precision);
    char text[512];
    const int fmtPrecision = (!spec.hasPrecision && (conversion == 'a' || conversion == 'A')) ? -1 : precision;
    if (spec.size == Spec::LongDouble)
        std::snprintf(text, sizeof(text), format, width, fmtPrecision, va_arg(args, long double));
    else
        std::snprintf(text, sizeof(text), format, width, fmtPrecision, va_arg(args, double));
    for (const char* p = text; *p != '\0'; ++p)
        out.Put(C(*p));
}

template <class C>
size_t ReadNumber(const C*& p)
{
    size_t value = 0;
    while (*p >= C('0') && *p <= C('9')) {
        if (value < 100000)
            value = value * 10 + static_cast<size_t>(*p - C('0'));
        ++p;
    }
    return value;
}

// Reads a length modifier, if any, after the flags, width and precision.
template <class C>
void ReadSize(const C*& p, Spec& spec)
{
    switch (*p) {
    case C('h'):
        ++p;
        if (*p == C('h')) { ++p; spec.size = Spec::Char; } else spec.size = Spec::Short;
        return;
    case C('l'):
        ++p;
        if (*p == C('l')) { ++p; spec.size = Spec::LongLong; } else spec.size = Spec::Long;
        return;
    case C('w'): ++p; spec.size = Spec::Wide; return;
    case C('L'): ++p; spec.size = Spec::LongDouble; return;
    case C('j'): ++p; spec.size = Spec::IntMax; return;
    case C('z'): ++p; spec.size = Spec::SizeT; return;
    case C('t'): ++p; spec.size = Spec::PtrDiff; return;
    case C('I'):
        if (p[1] == C('6') && p[2] == C('4')) { p += 3; spec.size = Spec::Int64; }
        else if (p[1] == C('3') && p[2] == C('2')) { p += 3; spec.size = Spec::Int32; }
        else { ++p; spec.size = Spec::SizeT; }
        return;
    default: return;
    }
}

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
        const C* start = p++;
        Spec spec;
        for (bool flags = true; flags;) {
            switch (*p) {
            case C('-'): spec.left = true; ++p; break;
            case C('+'): spec.plus = true; ++p; break;
            case C(' '): spec.blank = true; ++p; break;
            case C('#'): spec.alt = true; ++p; break;
            case C('0'): spec.zero = true; ++p; break;
            default: flags = false; break;
            }
        }
        if (*p == C('*')) {
            ++p;
            const int w = va_arg(args, int);
            if (w < 0) {
                spec.left = true;
                spec.width = static_cast<size_t>(-static_cast<int64_t>(w));
            } else {
                spec.width = static_cast<size_t>(w);
            }
        } else {
            spec.width = ReadNumber(p);
        }
        if (*p == C('.')) {
            ++p;
            spec.hasPrecision = true;
            if (*p == C('*')) {
                ++p;
                const int prec = va_arg(args, int);
                spec.hasPrecision = prec >= 0;
                spec.precision = prec >= 0 ? static_cast<size_t>(prec) : 0;
            } else {
                spec.precision = ReadNumber(p);
            }
        }
        ReadSize(p, spec);
        const C conversion = *p;
        if (conversion == 0)
            break;
        ++p;
        const size_t textLimit = spec.hasPrecision ? spec.precision : kNoLimit;
        // Which width a text or character argument has: the output's own
        // width for %s / %c, the other one for %S / %C, unless h or l / w say.
        const bool own = conversion == C('s') || conversion == C('c');
        bool wideArg = own ? sizeof(C) == 2 : sizeof(C) == 1;
        if (spec.size == Spec::Short)
            wideArg = false;
        else if (spec.size == Spec::Long || spec.size == Spec::Wide)
            wideArg = true;
        switch (conversion) {
        case C('%'):
            out.Put(C('%'));
            break;
        case C('d'):
        case C('i'): {
            const int64_t v = TakeSigned(spec, args);
            const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            EmitInteger(out, spec, magnitude, v < 0, 10, false, nullptr);
            break;
        }
        case C('u'):
            EmitInteger(out, spec, TakeUnsigned(spec, args), false, 10, false, nullptr);
            break;
        case C('o'):
            EmitInteger(out, spec, TakeUnsigned(spec, args), false, 8, false, nullptr);
            break;
        case C('x'):
        case C('X'): {
            const uint64_t v = TakeUnsigned(spec, args);
            const bool upper = conversion == C('X');
            EmitInteger(out, spec, v, false, 16, upper, spec.alt && v != 0 ? (upper ? "0X" : "0x") : nullptr);
            break;
        }
        case C('p'): {
            Spec pointer;
            pointer.hasPrecision = true;
            pointer.precision = 2 * sizeof(void*);
            pointer.width = spec.width;
            pointer.left = spec.left;
            EmitInteger(out, pointer, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16, true, nullptr);
            break;
        }
        case C('c'):
        case C('C'): {
            const unsigned value = va_arg(args, unsigned);
            if (wideArg) {
                const char16_t text[2] = {static_cast<char16_t>(value), 0};
                EmitWideText(out, text, 1, spec.width, spec.left);
            } else {
                const char text[2] = {static_cast<char>(value), 0};
                if constexpr (sizeof(C) == 1) {
                    EmitNarrowText(out, text, 1, spec.width, spec.left);
                } else {
                    // A single narrow character widens as Latin-1 would.
                    const char16_t wide[2] = {static_cast<char16_t>(static_cast<unsigned char>(text[0])), 0};
                    EmitWideText(out, wide, 1, spec.width, spec.left);
                }
            }
            break;
        }
        case C('s'):
        case C('S'):
            if (wideArg)
                EmitWideText(out, va_arg(args, const char16_t*), textLimit, spec.width, spec.left);
            else
                EmitNarrowText(out, va_arg(args, const char*), textLimit, spec.width, spec.left);
            break;
        case C('e'): case C('E'): case C('f'): case C('F'):
        case C('g'): case C('G'): case C('a'): case C('A'):
            EmitFloat(out, spec, static_cast<char>(conversion), args);
            break;
        default:
            // Not a conversion (also %n): print the directive as it stands.
            for (const C* q = start; q < p; ++q)
                out.Put(*q);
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

template <class C>
size_t Copy(C* dest, const C* source, size_t n)
{
    CORE_ASSERT(dest != nullptr || n == 0);
    CORE_ASSERT(source != nullptr);
    if (n == 0)
        return 0;
    size_t i = 0;
    for (; i + 1 < n && source[i] != 0; ++i)
        dest[i] = source[i];
    dest[i] = 0;
    return i;
}

template <class C>
int CompareN(const C* a, const C* b, int n)
{
    CORE_ASSERT(a != nullptr && b != nullptr);
    for (size_t i = 0; n < 0 || i < static_cast<size_t>(n); ++i) {
        const auto ca = static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(a[i]));
        const auto cb = static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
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

size_t StrToUtf8(char* dest, size_t n, const char16_t* source, size_t count)
{
    CORE_ASSERT(dest != nullptr || n == 0);
    CORE_ASSERT(source != nullptr);
    if (n == 0)
        return 0;
    size_t written = 0;
    for (size_t i = 0; i < count && source[i] != 0; ++i) {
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
    size_t bytes = 1;
    for (size_t i = 0; i < count && source[i] != 0; ++i)
        bytes += Utf8Bytes(source[i]);
    return bytes;
}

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
    if ((lead & 0xF0) == 0xE0) {
        following = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xE0) == 0xC0) {
        following = 1;
        value = lead & 0x1F;
    } else {
        // A stray continuation byte or the lead of a 4-byte sequence.
        *cursor = reinterpret_cast<const char*>(p);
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
    for (const char* p = source; p < end && written + 1 < n;) {
        char16_t unit;
        if (Utf8DecodeChar(&p, end, &unit))
            dest[written++] = unit;
    }
    dest[written] = 0;
    return written;
}
