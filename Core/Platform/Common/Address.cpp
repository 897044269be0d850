// Network addresses: classification, comparison, parsing and text.
//
// Records are built cleared, so bytes a family does not use are zero and
// whole-record comparisons are meaningful. IPv6 text goes through the Host's
// Windows Sockets text calls; IPv4 text is parsed and written here.
#include "Core/Platform/Common/Address.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Common/Log.h"
#include "Host/HostNetAddr.h"

#include <string>

namespace {

// Characters of the IPv6 text Windows writes for a whole record.
constexpr uint32_t kIPv6TextChars = 54;
// Characters of IPv6 text taken from between brackets.
constexpr uint32_t kIPv6ParseChars = 53;

// Converts between host order and the network order kept in the record. The same swap serves both
// directions: port 443 is 0x01BB in host order and is stored as 0xBB01.
uint16_t Swap16(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

uint32_t Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void Clear(NetAddress* addr)
{
    // This wipes the old family, port and address, so a function whose out may be its own input
    // has to read what it needs first.
    CoreMemZero(addr, sizeof(*addr));
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Both records unmapped when either is IPv4-mapped (AddressMatch's rule).
void UnmapPair(const NetAddress& a, const NetAddress& b, NetAddress* ua, NetAddress* ub)
{
    // AddressUnmapV4 copies a record that is not mapped, so both outputs are filled whatever the
    // inputs are.
    AddressUnmapV4(ua, a);
    AddressUnmapV4(ub, b);
}

// The order shared by AddressCompare, AddressLess and AddressGreater.
int CompareUnmapped(const NetAddress& a, const NetAddress& b)
{
    NetAddress ua, ub;
    UnmapPair(a, b, &ua, &ub);
    // By the family values, empty records (0) sort before IPv4 (2) and IPv4 before IPv6 (23). A
    // mapped record has become IPv4 by now and sorts among the IPv4 addresses.
    if (ua.family != ub.family)
        return ua.family < ub.family ? -1 : 1;
    if (ua.family == ADDRESS_FAMILY_IPV4) {
        const uint32_t va = Swap32(ua.ipv4), vb = Swap32(ub.ipv4);
        // Compared rather than subtracted, because the difference of two unsigned 32-bit values
        // need not fit the signed result.
        return va == vb ? 0 : (va < vb ? -1 : 1);
    }
    // The address bytes are stored most significant first, so a byte comparison gives numeric
    // order without swapping.
    if (ua.family == ADDRESS_FAMILY_IPV6)
        return CoreMemCmp(ua.ipv6, ub.ipv6, sizeof(ua.ipv6));
    // Two empty records also end here, so they are equal only if their remaining bytes agree.
    // AddressMatch is looser and accepts two empty records without looking further.
    return CoreMemCmp(&ua, &ub, sizeof(ua));
}

// Works on the stored network-order ports, since neither equality nor zero changes under a byte
// swap. The relation is not transitive: 80 matches 0 and 0 matches 443, but 80 does not match 443,
// so it cannot serve as a sort or hash equality.
bool PortsMatch(const NetAddress& a, const NetAddress& b)
{
    return a.port == b.port || a.port == 0 || b.port == 0;
}

// Reads a port in C notation after ':' at text; false when it is above 65535.
bool ParsePort(const char16_t* text, uint32_t* port)
{
    *port = StrToUIntW(text, nullptr, 0);
    // The value has been stored even when the result is false; callers must give up then and not
    // use it.
    return *port <= 0xFFFFu;
}

// Adds delta to the last 16 bits of an IPv6 address, modulo 65536.
void AddLow16(NetAddress* addr, uint32_t delta)
{
    // Bytes 14 and 15 form a big-endian number. The carry out of it is dropped, so a low part of
    // 0xFFFF plus 2 becomes 0x0001 and byte 13 stays as it was.
    const uint16_t low = static_cast<uint16_t>((addr->ipv6[14] << 8) | addr->ipv6[15]);
    const uint16_t sum = static_cast<uint16_t>(low + delta);
    addr->ipv6[14] = static_cast<uint8_t>(sum >> 8);
    addr->ipv6[15] = static_cast<uint8_t>(sum);
}

// Shared body of AddressAdd and AddressSubtract. A mapped IPv6 record is not unmapped here, so it
// moves by the 16-bit IPv6 rule and not as an IPv4 address.
void AddOrSubtract(NetAddress* out, const NetAddress& addr, uint32_t n, bool add)
{
    if (addr.family == ADDRESS_FAMILY_IPV4) {
        const uint32_t v = Swap32(addr.ipv4);
        // The address and port are read before the clear because out may be the same record as
        // addr.
        const uint16_t port = addr.port;
        Clear(out);
        out->family = ADDRESS_FAMILY_IPV4;
        out->port = port;
        out->ipv4 = Swap32(add ? v + n : v - n);
    } else if (addr.family == ADDRESS_FAMILY_IPV6) {
        // The copy carries the port, flow information and scope id into the result, and allows out
        // to be addr.
        NetAddress copy = addr;
        // Subtraction is adding the two's complement: for n = 1 the delta is 0xFFFFFFFF, and a low
        // part of 5 becomes 4.
        AddLow16(&copy, add ? n : 0u - n);
        *out = copy;
    } else {
        Clear(out);
    }
}

// Writes the whole-record Windows text of an IPv6 address into text.
void IPv6Text(const NetAddress& addr, char16_t* text, uint32_t chars)
{
    uint32_t room = chars;
    // A result other than 0 means failure. The call receives room by address and may change it, so
    // the fallback copy is bounded by chars instead.
    if (HostWsaAddressToString(&addr, sizeof(addr), text, &room) != 0)
        StrCopyW(text, u"InvalidAddr v6", chars);
}

// Windows writes brackets only when the record has a port: "[::1]:443" with port 443, but "::1"
// with port 0. This function evens that out, so port 0 gives "[::1]" in both formats.
uint32_t IPv6ToString(const NetAddress& addr, uint32_t chars, char16_t* str, uint32_t format)
{
    char16_t text[kIPv6TextChars + 1];
    IPv6Text(addr, text, kIPv6TextChars + 1);
    if (format == ADDRESS_FORMAT_ADDRESS) {
        // Cutting after the closing bracket drops the port, turning "[::1]:443" into "[::1]". Text
        // without a bracket has no port to drop.
        char16_t* bracket = const_cast<char16_t*>(StrRChrW(text, u']'));
        if (bracket != nullptr)
            bracket[1] = 0;
    }
    if (text[0] == u'[')
        return static_cast<uint32_t>(StrPrintfW(str, chars, u"%s", text));
    return static_cast<uint32_t>(StrPrintfW(str, chars, u"[%s]", text));
}

uint32_t IPv4ToString(const NetAddress& addr, uint32_t chars, char16_t* str, uint32_t format)
{
    const uint32_t v = Swap32(addr.ipv4);
    uint32_t length = static_cast<uint32_t>(
        StrPrintfW(str, chars, u"%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFFu, (v >> 8) & 0xFFu, v & 0xFFu));
    if (format == ADDRESS_FORMAT_PORT && chars > length + 1) {
        str[length++] = u':';
        str[length] = 0;
        length += static_cast<uint32_t>(StrFromUIntW(str + length, chars - length, AddressGetPort(addr)));
    }
    return length;
}

// "[v6[%scope]][:port]" after the opening bracket.
int ParseBracketed(NetAddress* addr, const char16_t* str, uint32_t defaultPort)
{
    const char16_t* close = StrChrNW(str + 1, u']', STR_NO_LIMIT);
    if (close == nullptr)
        return 0;
    char16_t inner[kIPv6ParseChars + 1];
    size_t length = static_cast<size_t>(close - (str + 1));
    // Clipping keeps the copy and its terminator inside inner.
    if (length > kIPv6ParseChars)
        length = kIPv6ParseChars;
    CoreMemCopy(inner, str + 1, length * sizeof(char16_t));
    inner[length] = 0;
    NetAddress parsed;
    int32_t size = sizeof(parsed);
    // Only the text between the brackets is handed over, so the port is filled in separately
    // below. A scope after '%' is part of that text and ends up in the parsed record.
    if (HostWsaStringToAddress(inner, HOST_AF_INET6, &parsed, &size) != 0 ||
        parsed.family != ADDRESS_FAMILY_IPV6)
        return 0;
    uint32_t port = defaultPort;
    if (close[1] == u':' && !ParsePort(close + 2, &port))
        return 0;
    // The default port is a 32-bit argument and needs the same limit; without it the cast below
    // would turn 65536 into port 0.
    if (port > 0xFFFFu)
        return 0;
    *addr = parsed;
    addr->port = Swap16(static_cast<uint16_t>(port));
    return 1;
}

int ParsePlain(NetAddress* addr, const char16_t* str, uint32_t defaultPort)
{
    const char16_t* cursor = str;
    const uint32_t v = AddressParseIPv4(&cursor);
    if (v == 0)
        return 0;
    uint32_t port = defaultPort;
    // On success the cursor stands on the end of the text, a blank or ':'. In the first two cases
    // the default port applies.
    if (*cursor == u':' && !ParsePort(cursor + 1, &port))
        return 0;
    if (port > 0xFFFFu)
        return 0;
    AddressFromIPv4(v, static_cast<uint16_t>(port), addr);
    return 1;
}

} // namespace

void AddressFromIPv4(uint32_t ipv4, uint16_t port, NetAddress* out)
{
    Clear(out);
    out->family = ADDRESS_FAMILY_IPV4;
    out->port = Swap16(port);
    out->ipv4 = Swap32(ipv4);
}

uint16_t AddressGetPort(const NetAddress& addr)
{
    if (addr.family != ADDRESS_FAMILY_IPV4 && addr.family != ADDRESS_FAMILY_IPV6)
        return 0;
    return Swap16(addr.port);
}

void AddressSetPort(uint16_t port, NetAddress* addr)
{
    if (addr->family == ADDRESS_FAMILY_EMPTY) {
        Clear(addr);
        addr->family = ADDRESS_FAMILY_IPV6;
    } else if (addr->family != ADDRESS_FAMILY_IPV4 && addr->family != ADDRESS_FAMILY_IPV6) {
        // The record is left as it was, because the position of a port in an unknown family is not
        // known.
        CoreLogPrint(2, "Failed to set port number, unrecognized NetAddress contents!");
        return;
    }
    addr->port = Swap16(port);
}

bool AddressIsIPv4(const NetAddress& addr)
{
    return addr.family == ADDRESS_FAMILY_IPV4;
}

bool AddressIsIPv6(const NetAddress& addr)
{
    return addr.family == ADDRESS_FAMILY_IPV6;
}

bool IsSockAddrV6(const NetAddress& addr)
{
    return AddressIsIPv6(addr);
}

bool AddressIsEmpty(const NetAddress& addr)
{
    return addr.family == ADDRESS_FAMILY_EMPTY;
}

bool AddressIsV4Mapped(const NetAddress& addr)
{
    if (addr.family != ADDRESS_FAMILY_IPV6)
        return false;
    // The mapped form is ten zero bytes, two bytes of 0xFF and then the four IPv4 bytes.
    for (int i = 0; i < 10; ++i) {
        if (addr.ipv6[i] != 0)
            return false;
    }
    return addr.ipv6[10] == 0xFF && addr.ipv6[11] == 0xFF;
}

uint32_t AddressGetIPv4(const NetAddress& addr)
{
    if (addr.family == ADDRESS_FAMILY_IPV4)
        return Swap32(addr.ipv4);
    if (addr.family != ADDRESS_FAMILY_IPV6)
        return 0;
    if (!AddressIsV4Mapped(addr)) {
        CoreLogPrint(2, "Cannot convert IPv6 address to IPv4!");
        return 0;
    }
    return (static_cast<uint32_t>(addr.ipv6[12]) << 24) | (static_cast<uint32_t>(addr.ipv6[13]) << 16) |
           (static_cast<uint32_t>(addr.ipv6[14]) << 8) | addr.ipv6[15];
}

void AddressUnmapV4(NetAddress* out, const NetAddress& addr)
{
    if (!AddressIsV4Mapped(addr)) {
        if (out != &addr)
            *out = addr;
        return;
    }
    // Both values are taken before AddressFromIPv4 clears out, which may be addr itself.
    const uint16_t port = addr.port;
    const uint32_t v = AddressGetIPv4(addr);
    AddressFromIPv4(v, 0, out);
    // The port is already in network order, so it is stored directly; passing it to
    // AddressFromIPv4 would swap it.
    out->port = port;
}

void AddressGetNetwork(NetAddress* out, const NetAddress& addr)
{
    NetAddress unmapped;
    // Working from a local record allows out to be addr, and lets a mapped address take the IPv4
    // branch.
    AddressUnmapV4(&unmapped, addr);
    if (unmapped.family == ADDRESS_FAMILY_IPV4) {
        AddressFromIPv4(Swap32(unmapped.ipv4) & 0xFFFFFF00u, 0, out);
    } else if (unmapped.family == ADDRESS_FAMILY_IPV6) {
        Clear(out);
        out->family = ADDRESS_FAMILY_IPV6;
        // Eight bytes are the /64 prefix. The lower half, the scope id and the flow information
        // stay zero from the clear, so addresses in one network give identical records.
        CoreMemCopy(out->ipv6, unmapped.ipv6, 8);
    } else {
        if (unmapped.family != ADDRESS_FAMILY_EMPTY)
            CoreLogPrint(2, "Unrecognized IP address version");
        Clear(out);
    }
}

void AddressAdd(NetAddress* out, const NetAddress& addr, uint32_t n)
{
    AddOrSubtract(out, addr, n, true);
}

void AddressSubtract(NetAddress* out, const NetAddress& addr, uint32_t n)
{
    AddOrSubtract(out, addr, n, false);
}

uint32_t AddressGetType(const NetAddress& addr)
{
    if (addr.family == ADDRESS_FAMILY_IPV4) {
        const uint32_t a = Swap32(addr.ipv4);
        if ((a >> 24) == 10)
            return ADDRESS_TYPE_PRIVATE_10;
        if ((a >> 20) == 0xAC1u)   // 172.16/12
            return ADDRESS_TYPE_PRIVATE_172;
        if ((a >> 16) == 0xC0A8u)   // 192.168/16
            return ADDRESS_TYPE_PRIVATE_192;
        if ((a >> 8) == 0x7F0000u)   // 127.0.0/24 only
            return ADDRESS_TYPE_LOOPBACK;
        if ((a >> 16) == 0xA9FEu)   // 169.254/16
            return ADDRESS_TYPE_LINK_LOCAL;
        return ADDRESS_TYPE_PUBLIC;
    }
    if (addr.family == ADDRESS_FAMILY_IPV6) {
        const uint8_t* b = addr.ipv6;
        if (b[0] == 0xFC || b[0] == 0xFD)
            return ADDRESS_TYPE_PRIVATE_192;
        // Only ::1 passes: the last byte must be 1 and the scan stops at the first other byte that
        // is not zero. The any-address :: ends with 0 and counts as public.
        bool loopback = b[15] == 1;
        for (int i = 0; i < 15 && loopback; ++i)
            loopback = b[i] == 0;
        if (loopback)
            return ADDRESS_TYPE_LOOPBACK;
        // One bit of the second byte is tested, so fe80::1 and fec0::1 are both link-local while
        // fe00::1 is not.
        if (b[0] == 0xFE && (b[1] & 0x80) != 0)
            return ADDRESS_TYPE_LINK_LOCAL;
        return ADDRESS_TYPE_PUBLIC;
    }
    CoreLogPrintW(2, u"Unrecognized NetAddress in AddressGetType");
    return ADDRESS_TYPE_PUBLIC;
}

uint32_t AddressGetRank(const NetAddress& addr)
{
    const uint32_t type = AddressGetType(addr);
    if (type == ADDRESS_TYPE_PRIVATE_192 && addr.family == ADDRESS_FAMILY_IPV6)
        return ADDRESS_TYPE_PRIVATE_10;
    return type;
}

int AddressCompare(const NetAddress& a, const NetAddress& b)
{
    return CompareUnmapped(a, b);
}

bool AddressEqual(const NetAddress& a, const NetAddress& b)
{
    return AddressCompare(a, b) == 0;
}

// Stricter than AddressEqual on ports, which that function ignores. Scope ids are left out, so
// fe80::1 on two different scopes matches.
bool AddressMatch(const NetAddress& a, const NetAddress& b)
{
    NetAddress ua, ub;
    UnmapPair(a, b, &ua, &ub);
    if (ua.family != ub.family)
        return false;
    switch (ua.family) {
    case ADDRESS_FAMILY_EMPTY:
        return true;
    case ADDRESS_FAMILY_IPV4:
        return ua.ipv4 == ub.ipv4 && PortsMatch(ua, ub);
    case ADDRESS_FAMILY_IPV6:
        return CoreMemCmp(ua.ipv6, ub.ipv6, sizeof(ua.ipv6)) == 0 && PortsMatch(ua, ub);
    default:
        return CoreMemCmp(&ua, &ub, sizeof(ua)) == 0;
    }
}

// Strict, as a sort predicate must be: for equal records both this and AddressGreater are false.
bool AddressLess(const NetAddress& a, const NetAddress& b)
{
    return CompareUnmapped(a, b) < 0;
}

bool AddressGreater(const NetAddress& a, const NetAddress& b)
{
    return CompareUnmapped(a, b) > 0;
}

uint32_t AddressToString(const NetAddress& addr, uint32_t chars, char16_t* str, uint32_t format)
{
    CORE_ASSERT(str);
    CORE_ASSERT(format < ADDRESS_FORMATS);
    switch (addr.family) {
    case ADDRESS_FAMILY_IPV4:
        return IPv4ToString(addr, chars, str, format);
    case ADDRESS_FAMILY_IPV6:
        return IPv6ToString(addr, chars, str, format);
    case ADDRESS_FAMILY_EMPTY:
        return static_cast<uint32_t>(StrPrintfW(str, chars, u"0.0.0.0"));
    default:
        return static_cast<uint32_t>(StrPrintfW(str, chars, u"InvalidAddr v%s", u"?"));
    }
}

uint32_t AddressToStringA(const NetAddress& addr, uint32_t chars, char* str, uint32_t format)
{
    CORE_ASSERT(str);
    char16_t wide[ADDRESS_STRING_CHARS];
    // The full text is formatted first and only the conversion is bounded by chars, which counts
    // bytes of str.
    AddressToString(addr, ADDRESS_STRING_CHARS, wide, format);
    return static_cast<uint32_t>(StrToUtf8(str, chars, wide));
}

uint32_t AddressParseIPv4(const char16_t** text)
{
    const char16_t* p = *text;
    while (IsBlank(*p))
        ++p;
    uint32_t value = 0;
    // Parts fill the value from the top byte down, and parts that are missing stay 0: "10.1" gives
    // 0x0A010000, which is 10.1.0.0.
    for (int part = 0; part < 4; ++part) {
        // Refuses an empty part, as in "1..2" or "1.2.", and keeps signs and inner blanks away
        // from the number reader.
        if (!IsDigit(*p))
            return 0;
        const char16_t* end = p;
        const uint32_t byte = StrToUIntW(p, &end, 0);
        if (byte >= 256 || end == p)
            return 0;
        value |= byte << (24 - 8 * part);
        p = end;
        if (*p == 0 || IsBlank(*p) || *p == u':') {
            *text = p;
            return value;
        }
        // The fourth part must end the address, so "1.2.3.4.5" fails here.
        if (part == 3 || *p != u'.')
            return 0;
        ++p;
    }
    return 0;
}

int AddressFromString(NetAddress* addr, const char16_t* str, uint32_t defaultPort)
{
    CORE_ASSERT(addr);
    CORE_ASSERT(str);
    const int ok = str[0] == u'[' ? ParseBracketed(addr, str, defaultPort) : ParsePlain(addr, str, defaultPort);
    // The parsers leave addr alone when they fail, so the clearing is done once here for both
    // forms.
    if (!ok)
        Clear(addr);
    return ok;
}

int AddressFromStringA(NetAddress* addr, const char* str, uint32_t defaultPort)
{
    CORE_ASSERT(addr);
    CORE_ASSERT(str);
    // UTF-8 never has fewer bytes than the text has UTF-16 units.
    std::u16string wide(StrLen(str) + 1, u'\0');
    StrFromUtf8(wide.data(), wide.size(), str);
    return AddressFromString(addr, wide.c_str(), defaultPort);
}

void AddressListLoopback(uint16_t port, TFArray<NetAddress>* addrs)
{
    NetAddress pair[2];
    AddressFromIPv4(0x7F000001u, port, &pair[0]);
    // The local array starts uninitialized, so the second record has to be cleared before its
    // fields are set.
    Clear(&pair[1]);
    pair[1].family = ADDRESS_FAMILY_IPV6;
    pair[1].port = Swap16(port);
    pair[1].ipv6[15] = 1;
    addrs->Clear();
    addrs->Add(pair, 2);
}
