// Text conversions, the locale and version settings, message texts and the
// command line (see HostText.h).
//
// Conversions decode the source one code point at a time and encode it into
// a few units; a character is written only when all its units fit before the
// terminator, so a cut never leaves half a character behind. UTF-8 and
// Windows-1252 are converted here without allocating (the crash report and
// the log convert with them). The other code pages go through the C
// library's iconv, one character per call, so that cuts and replacements
// stay per character. The C library's tables are Windows' own (in code page
// 932 a character with two codes is written with the IBM one, in 950 the
// user-defined rows are private-use characters) but for five single bytes
// of code page 932, mapped here. One converter per code page and direction
// is opened on first use, kept for the process's life and used under a lock
// (iconv descriptors hold state and are not thread-safe).
#include "Host/HostText.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// ---- Settings -------------------------------------------------------------------------

std::atomic<uint32_t> s_acp{HOST_CP_1252};
std::atomic<uint32_t> s_version{HOST_VERSION_DEFAULT};
std::atomic<uint32_t> s_langId{HOST_LANG_DEFAULT};
std::atomic<uint32_t> s_country{1};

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

enum class Page { Utf8, Cp1252, Iconv, Unknown };

// The code pages converted through iconv, with the C library's names.
struct IconvPage {
    uint32_t codePage;
    const char* name;
    bool doubleByte;
};
constexpr IconvPage kIconvPages[] = {
    {HOST_CP_932, "CP932", true},   {HOST_CP_936, "CP936", true},     {HOST_CP_949, "CP949", true},
    {HOST_CP_950, "CP950", true},   {HOST_CP_1250, "CP1250", false},  {HOST_CP_1251, "CP1251", false},
};

const IconvPage* FindIconvPage(uint32_t codePage)
{
    for (const IconvPage& page : kIconvPages) {
        if (page.codePage == codePage)
            return &page;
    }
    return nullptr;
}

Page PageOf(uint32_t codePage)
{
    if (codePage == HOST_CP_ACP)
        codePage = s_acp.load(std::memory_order_relaxed);
    if (codePage == HOST_CP_UTF8)
        return Page::Utf8;
    if (codePage == HOST_CP_1252)
        return Page::Cp1252;
    return FindIconvPage(codePage) != nullptr ? Page::Iconv : Page::Unknown;
}

// ---- Decoders: the code point at *pos, advancing; kNone at the end -----------------------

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

// ---- Encoders: the units of one code point, returning their count ---------------------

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

// ---- iconv code pages ---------------------------------------------------------------------

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Single bytes that Windows' code page 932 maps and the C library's does
// not: 0x80 to U+0080, 0xA0 and 0xFD-0xFF to private-use characters.
struct ByteExtra {
    unsigned char byte;
    char16_t unit;
};
constexpr ByteExtra kCp932Extras[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
};

int EncodeCp932Extra(char32_t cp, char* out)
{
    for (const ByteExtra& extra : kCp932Extras) {
        if (extra.unit == cp) {
            out[0] = char(extra.byte);
            return 1;
        }
    }
    return 0;
}

char32_t DecodeCp932Extra(unsigned char byte)
{
    for (const ByteExtra& extra : kCp932Extras) {
        if (extra.byte == byte)
            return extra.unit;
    }
    return kNone;
}

struct Converters {
    std::mutex lock;
    std::map<uint32_t, iconv_t> toNarrow;   // UTF-32LE -> code page
    std::map<uint32_t, iconv_t> toWide;     // code page -> UTF-32LE
};

Converters& TheConverters()
{
    static Converters* converters = new Converters;   // kept for the process's life
    return *converters;
}

// The converter of one direction, opened on first use (under the lock).
iconv_t Converter(std::map<uint32_t, iconv_t>& table, const IconvPage& page, bool toNarrow)
{
    auto it = table.find(page.codePage);
    if (it != table.end())
        return it->second;
    const iconv_t cd = toNarrow ? iconv_open(page.name, "UTF-32LE") : iconv_open("UTF-32LE", page.name);
    table.emplace(page.codePage, cd);
    return cd;
}

// One code point into the code page; '?' when the code page lacks it.
int EncodeIconv(iconv_t cd, char32_t cp, char* out, size_t room)
{
    unsigned char in[4] = {uint8_t(cp), uint8_t(cp >> 8), uint8_t(cp >> 16), uint8_t(cp >> 24)};
    char* inPtr = reinterpret_cast<char*>(in);
    size_t inLeft = sizeof in;
    char* outPtr = out;
    size_t outLeft = room;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0) {
        out[0] = '?';
        return 1;
    }
    return int(room - outLeft);
}

// Decodes count bytes as one character; kNone when they are not one.
char32_t DecodeIconvBytes(iconv_t cd, const unsigned char* bytes, size_t count, int* error)
{
    char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t inLeft = count;
    unsigned char out[8];
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    *error = 0;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) {
        *error = errno;
        return kNone;
    }
    if (inLeft != 0 || sizeof out - outLeft != 4)
        return kNone;   // not exactly one character
    return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
}

// The next character of a code page's text. A byte that starts no character
// is the C1 / Latin-1 code point of its value in a single-byte code page (as
// Windows maps the undefined bytes of its single-byte code pages), U+FFFD in
// a double-byte one; a lead byte without a valid trail byte is one U+FFFD and
// the trail byte is read again as the start of the next character.
char32_t NextFromIconv(iconv_t cd, const IconvPage& page, const unsigned char* s, size_t* pos)
{
    const unsigned char b0 = s[*pos];
    if (b0 == 0)
        return kNone;
    if (page.codePage == HOST_CP_932 && DecodeCp932Extra(b0) != kNone) {
        *pos += 1;
        return DecodeCp932Extra(b0);
    }
    int error = 0;
    char32_t cp = DecodeIconvBytes(cd, s + *pos, 1, &error);
    if (cp != kNone) {
        *pos += 1;
        return cp;
    }
    if (error == EINVAL && s[*pos + 1] != 0) {   // a lead byte: try it with its trail byte
        cp = DecodeIconvBytes(cd, s + *pos, 2, &error);
        if (cp != kNone) {
            *pos += 2;
            return cp;
        }
    }
    *pos += 1;
    return page.doubleByte ? kReplacement : char32_t(b0);
}

// ---- Output with the length rules -----------------------------------------------------------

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

template <typename Unit>
int32_t RefuseConversion(Unit* dst, int32_t n)
{
    if (dst != nullptr && n > 0)
        dst[0] = 0;
    HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
    return 0;
}

} // namespace

// ---- Settings -----------------------------------------------------------------------------------

uint32_t HostGetAcp()
{
    return s_acp.load(std::memory_order_relaxed);
}

bool HostSetAcp(uint32_t codePage)
{
    if (!HostIsValidCodePage(codePage))
        return false;
    s_acp.store(codePage, std::memory_order_relaxed);
    return true;
}

bool HostIsValidCodePage(uint32_t codePage)
{
    return codePage != HOST_CP_ACP && PageOf(codePage) != Page::Unknown;
}

uint32_t HostGetVersion()
{
    return s_version.load(std::memory_order_relaxed);
}

void HostSetVersion(uint32_t versionWord)
{
    s_version.store(versionWord, std::memory_order_relaxed);
}

bool HostIsWin9x()
{
    return (HostGetVersion() & 0x80000000u) != 0;
}

uint16_t HostGetUserDefaultLangId()
{
    return uint16_t(s_langId.load(std::memory_order_relaxed));
}

uint32_t HostGetLocaleCountry(char* out, uint32_t size)
{
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%u", unsigned(s_country.load(std::memory_order_relaxed)));
    if (out == nullptr || uint32_t(length) + 1 > size) {
        HostSetLastError(HOST_ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text, size_t(length) + 1);
    return uint32_t(length) + 1;
}

void HostSetUserLocale(uint16_t langId, uint32_t country)
{
    s_langId.store(langId, std::memory_order_relaxed);
    s_country.store(country, std::memory_order_relaxed);
}

// ---- Conversions ----------------------------------------------------------------------------------

int32_t HostTextToNarrow(char* dst, int32_t n, const char16_t* src, uint32_t codePage)
{
    if (codePage == HOST_CP_ACP)
        codePage = HostGetAcp();
    const Page page = PageOf(codePage);
    if (page == Page::Unknown || n < 0 || (dst == nullptr && n > 0))
        return RefuseConversion(dst, n);
    Sink<char> sink {dst, n};
    if (src == nullptr)
        return sink.Finish();
    size_t pos = 0;
    char units[8];
    if (page != Page::Iconv) {
        for (char32_t cp; !sink.full && (cp = NextFromUtf16(src, &pos)) != kNone;)
            sink.Put(units, page == Page::Utf8 ? EncodeUtf8(cp, units) : EncodeCp1252(cp, units));
        return sink.Finish();
    }
    Converters& converters = TheConverters();
    std::lock_guard<std::mutex> hold(converters.lock);
    const iconv_t cd = Converter(converters.toNarrow, *FindIconvPage(codePage), true);
    if (cd == kNoConverter)
        return RefuseConversion(dst, n);
    const bool cp932 = codePage == HOST_CP_932;
    for (char32_t cp; !sink.full && (cp = NextFromUtf16(src, &pos)) != kNone;) {
        const int extra = cp932 ? EncodeCp932Extra(cp, units) : 0;
        sink.Put(units, extra != 0 ? extra : EncodeIconv(cd, cp, units, sizeof units));
    }
    return sink.Finish();
}

int32_t HostTextToWide(char16_t* dst, int32_t n, const char* src, uint32_t codePage)
{
    if (codePage == HOST_CP_ACP)
        codePage = HostGetAcp();
    const Page page = PageOf(codePage);
    if (page == Page::Unknown || n < 0 || (dst == nullptr && n > 0))
        return RefuseConversion(dst, n);
    Sink<char16_t> sink {dst, n};
    if (src == nullptr)
        return sink.Finish();
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    size_t pos = 0;
    char16_t units[2];
    if (page != Page::Iconv) {
        for (char32_t cp; !sink.full;) {
            cp = page == Page::Utf8 ? NextFromUtf8(bytes, &pos) : NextFromCp1252(bytes, &pos);
            if (cp == kNone)
                break;
            sink.Put(units, EncodeUtf16(cp, units));
        }
        return sink.Finish();
    }
    const IconvPage& iconvPage = *FindIconvPage(codePage);
    Converters& converters = TheConverters();
    std::lock_guard<std::mutex> hold(converters.lock);
    const iconv_t cd = Converter(converters.toWide, iconvPage, false);
    if (cd == kNoConverter)
        return RefuseConversion(dst, n);
    for (char32_t cp; !sink.full && (cp = NextFromIconv(cd, iconvPage, bytes, &pos)) != kNone;)
        sink.Put(units, EncodeUtf16(cp, units));
    return sink.Finish();
}

// ---- Message texts ----------------------------------------------------------------------------------

namespace {

struct MessageText {
    uint32_t error;
    const char* text;
};

// Texts for the codes the Host's services set. Like the system's, each ends
// with a line break; some run over two lines.
constexpr MessageText kMessages[] = {
    {0, "The operation completed.\r\n"},
    {2, "The file cannot be found.\r\n"},
    {3, "The path cannot be found.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is not valid.\r\n"},
    {8, "There is not enough memory for this operation.\r\n"},
    {17, "The file cannot be moved to another disk.\r\n"},
    {18, "There are no more files.\r\n"},
    {31, "A device attached to the system is not working.\r\n"},
    {32, "The file is in use by another process.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "A parameter is not valid.\r\n"},
    {111, "The name does not fit the buffer given.\r\n"},
    {112, "There is not enough space on the disk.\r\nFree some space and try again.\r\n"},
    {120, "This function is not available on this system.\r\n"},
    {122, "The buffer given is too small.\r\n"},
    {123, "The file name, folder name or volume label syntax is not valid.\r\n"},
    {145, "The folder is not empty.\r\n"},
    {156, "The thread refused the signal.\r\n"},
    {183, "The file or folder already exists.\r\n"},
    {206, "The file name or extension is too long.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {267, "The folder name is not valid.\r\n"},
    {487, "The address is not valid.\r\n"},
    {1018, "The registry key has been marked for deletion.\r\n"},
};

} // namespace

uint32_t HostFormatMessageA(uint32_t error, char* out, uint32_t size)
{
    if (out != nullptr && size > 0)
        out[0] = 0;
    for (const MessageText& message : kMessages) {
        if (message.error != error)
            continue;
        const size_t length = std::strlen(message.text);
        if (out == nullptr || length + 1 > size) {
            HostSetLastError(HOST_ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(out, message.text, length + 1);
        return uint32_t(length);
    }
    HostSetLastError(317);   // ERROR_MR_MID_NOT_FOUND: no text for the code
    return 0;
}

// ---- Command line -------------------------------------------------------------------------------------

namespace {

// The arguments from /proc/self/cmdline, each quoted so that the Windows C
// run-time's argument parser gives it back: an argument with a blank or a
// tab, or an empty one, is put in quotes; backslashes are doubled where they
// precede a quote (its own or the closing one), and a quote is escaped.
std::string BuildCommandLine()
{
    std::string raw;
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char chunk[4096];
        for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
            raw.append(chunk, size_t(got));
        close(fd);
    }
    std::string line;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        const std::string arg = raw.substr(start, end - start);
        start = end + 1;
        if (!line.empty())
            line += ' ';
        const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        if (quote)
            line += '"';
        size_t backslashes = 0;
        for (const char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                line.append(backslashes * 2, '\\');
                line += "\\\"";
            } else {
                line.append(backslashes, '\\');
                line += c;
            }
            backslashes = 0;
        }
        line.append(backslashes * (quote ? 2 : 1), '\\');
        if (quote)
            line += '"';
    }
    return line;
}

std::u16string& WideCommandLine()
{
    static std::u16string* text = [] {
        const std::string utf8 = BuildCommandLine();
        const int32_t length = HostTextToWide(nullptr, 0, utf8.c_str(), HOST_CP_UTF8);
        auto* wide = new std::u16string(size_t(length), u'\0');   // kept for the process's life
        HostTextToWide(wide->data(), length + 1, utf8.c_str(), HOST_CP_UTF8);
        return wide;
    }();
    return *text;
}

} // namespace

const char16_t* HostGetCommandLineW()
{
    if (HostIsWin9x())
        return u"";
    return WideCommandLine().c_str();
}

namespace {

// One narrow copy of the command line per ANSI code page in use, each kept
// for the process's life.
std::mutex& NarrowLock()
{
    static std::mutex* const lock = new std::mutex;   // kept for the process's life
    return *lock;
}
std::map<uint32_t, std::string>& NarrowCopies()
{
    static auto* const copies = new std::map<uint32_t, std::string>;   // kept for the process's life
    return *copies;
}

// The process's own argument vector, as the C start-up hands it to the
// initialisers of every loaded object.
int g_argc = 0;
char** g_argv = nullptr;
void CaptureArguments(int argc, char** argv, char**)
{
    g_argc = argc;
    g_argv = argv;
}
__attribute__((section(".init_array"), used)) void (*g_captureArguments)(int, char**, char**) =
    CaptureArguments;

char16_t g_secret[260];

// Overwrites every occurrence of value in text with '*'.
template <class C>
void Blank(std::basic_string<C>& text, const std::basic_string<C>& value)
{
    if (value.empty())
        return;
    for (size_t at = text.find(value); at != std::basic_string<C>::npos; at = text.find(value, at + value.size()))
        std::fill(text.begin() + at, text.begin() + at + value.size(), C('*'));
}

} // namespace

void HostSecretArgumentSet(const char16_t* value)
{
    volatile char16_t* kept = g_secret;
    for (size_t i = 0; i < std::size(g_secret); ++i)
        kept[i] = 0;
    if (value == nullptr || value[0] == 0)
        return;
    size_t length = 0;
    while (value[length] != 0 && length + 1 < std::size(g_secret)) {
        g_secret[length] = value[length];
        ++length;
    }
    const std::u16string wide(g_secret, length);
    const int32_t n = HostTextToNarrow(nullptr, 0, wide.c_str(), HOST_CP_UTF8);
    std::string utf8(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        HostTextToNarrow(utf8.data(), n + 1, wide.c_str(), HOST_CP_UTF8);
    for (int i = 1; i < g_argc && g_argv != nullptr; ++i) {
        if (g_argv[i] != nullptr && !utf8.empty() && std::strcmp(g_argv[i], utf8.c_str()) == 0)
            std::memset(g_argv[i], '*', utf8.size());
    }
    std::lock_guard<std::mutex> hold(NarrowLock());
    Blank(WideCommandLine(), wide);
    for (auto& [acp, copy] : NarrowCopies()) {
        const int32_t m = HostTextToNarrow(nullptr, 0, wide.c_str(), acp);
        std::string narrow(size_t(m > 0 ? m : 0), '\0');
        if (m > 0)
            HostTextToNarrow(narrow.data(), m + 1, wide.c_str(), acp);
        Blank(copy, narrow);
        std::fill(narrow.begin(), narrow.end(), '\0');
    }
    std::fill(utf8.begin(), utf8.end(), '\0');
}

const char16_t* HostSecretArgument()
{
    return g_secret;
}

uint32_t HostTakeInheritedSecret(char16_t* out, uint32_t n)
{
    if (out == nullptr || n == 0)
        return 0;
    out[0] = 0;
    const char* fdText = getenv(HOST_SECRET_FD_VARIABLE);
    if (fdText == nullptr)
        return 0;
    const int fd = atoi(fdText);
    unsetenv(HOST_SECRET_FD_VARIABLE);
    struct stat st;
    if (fd < 3 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return 0;
    char buffer[1024];
    size_t used = 0;
    for (ssize_t got; used < sizeof buffer - 1 && (got = read(fd, buffer + used, sizeof buffer - 1 - used)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        used += size_t(got);
    }
    close(fd);
    buffer[used] = 0;
    const int32_t length = HostTextToWide(out, int32_t(n), buffer, HOST_CP_UTF8);
    volatile char* wipe = buffer;
    for (size_t i = 0; i < sizeof buffer; ++i)
        wipe[i] = 0;
    return length > 0 ? uint32_t(length) : 0;
}

const char* HostGetCommandLineA()
{
    std::mutex& lock = NarrowLock();
    auto* const copies = &NarrowCopies();
    const uint32_t acp = HostGetAcp();
    std::lock_guard<std::mutex> hold(lock);
    auto it = copies->find(acp);
    if (it == copies->end()) {
        const std::u16string& wide = WideCommandLine();
        const int32_t length = HostTextToNarrow(nullptr, 0, wide.c_str(), acp);
        std::string narrow(size_t(length), '\0');
        HostTextToNarrow(narrow.data(), length + 1, wide.c_str(), acp);
        it = copies->emplace(acp, std::move(narrow)).first;
    }
    return it->second.c_str();
}
