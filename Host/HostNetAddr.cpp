// Socket addresses, their text, getaddrinfo and the machine's own addresses.
// Stands for getaddrinfo / freeaddrinfo, WSAAddressToStringW,
// WSAStringToAddressW and the Windows SOCKADDR_IN / SOCKADDR_IN6 layout.
//
// The Windows layout is converted field by field to Linux's sockaddr_in /
// sockaddr_in6 (whose family numbers and field order differ) at every
// system call. Text uses inet_ntop / inet_pton with Windows' bracket, port
// and "%scope" decorations. getaddrinfo answers the machine's own name with
// its interface addresses (getifaddrs), as Windows answers its computer
// name with every configured address; the system resolver on Linux would
// answer only what /etc/hosts says (often 127.0.1.1). Tests can set the
// interface list.
#include "Host/HostNetAddr.h"

#include "Host/HostSocket.h"
#include "Host/HostSystem.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// The Windows layouts, byte for byte.
struct WinSockAddrIn {
    uint16_t family;
    uint16_t port;   // network order
    uint8_t addr[4];
    uint8_t zero[8];
};
struct WinSockAddrIn6 {
    uint16_t family;
    uint16_t port;   // network order
    uint32_t flowInfo;
    uint8_t addr[16];
    uint32_t scopeId;
};
// The structs are copied whole to and from callers' buffers, so padding would shift fields. The
// members add up to 16 and 28 bytes, and these checks tie those sizes to the lengths reported to
// callers.
static_assert(sizeof(WinSockAddrIn) == HOST_SOCKADDR_IN_BYTES);
static_assert(sizeof(WinSockAddrIn6) == HOST_SOCKADDR_IN6_BYTES);

// Guards the two variables below, which are set and read together.
std::mutex s_localLock;
// Kept apart from the text: a list that is set but has no entries means no addresses, while an
// unset one means the real interfaces.
bool s_localSet = false;
std::string s_localList;

// Reads the first two bytes, which both layouts use for the family. The caller must have at least
// that many; memcpy is used because the address need not be aligned.
uint16_t WinFamily(const void* addr)
{
    uint16_t family;
    std::memcpy(&family, addr, sizeof(family));
    return family;
}

// ---- Text ----------------------------------------------------------------------

std::string ToNarrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text) {
        // Cutting the character down to a byte could forge a valid one: U+0131 would become 0x31,
        // the digit '1'. The string returned instead fails in both parsers.
        if (*text >= 0x80)
            return std::string("\x01");   // no address text has such a character
        out += static_cast<char>(*text);
    }
    return out;
}

// Reads digits only: no sign, blank or empty text. *value is written only on success, so a
// caller's default survives a failure.
bool ParseDecimal(const std::string& text, uint32_t max, uint32_t* value)
{
    // Ten digits are enough for the largest 32-bit value, 4294967295, and cannot overflow the
    // 64-bit sum; the range check after the loop then refuses, for example, 70000 as a port.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// "a.b.c.d[:port]" into a Windows SOCKADDR_IN.
bool ParseV4(const std::string& text, WinSockAddrIn* out)
{
    std::string host = text;
    uint32_t port = 0;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        if (!ParseDecimal(text.substr(colon + 1), 0xFFFF, &port))
            return false;
    }
    in_addr a;
    // inet_pton takes only the full four-part form, so a short form such as "127.1" is refused.
    // *out is still untouched at this point.
    if (inet_pton(AF_INET, host.c_str(), &a) != 1)
        return false;
    std::memset(out, 0, sizeof(*out));
    out->family = static_cast<uint16_t>(HOST_AF_INET);
    out->port = htons(static_cast<uint16_t>(port));
    std::memcpy(out->addr, &a, 4);
    return true;
}

// "v6", "v6%scope", "[v6]", "[v6%scope]:port" into a Windows SOCKADDR_IN6.
bool ParseV6(const std::string& text, WinSockAddrIn6* out)
{
    std::string host = text;
    uint32_t port = 0;
    // Brackets are what separates a port from the address, whose own groups use colons. Without
    // them the whole text is the address and the port stays 0.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        // After the bracket comes either nothing or a colon with a valid port; "[::1]80" and
        // "[::1]:" are refused.
        if (!rest.empty() && (rest[0] != ':' || !ParseDecimal(rest.substr(1), 0xFFFF, &port)))
            return false;
    }
    uint32_t scope = 0;
    const size_t percent = host.find('%');
    if (percent != std::string::npos) {
        // The scope must be a number: "fe80::1%3" gives scope 3, while an interface name after the
        // percent sign fails.
        if (!ParseDecimal(host.substr(percent + 1), 0xFFFFFFFFu, &scope))
            return false;
        // inet_pton does not accept a scope, so it is cut off before the address is parsed.
        host.resize(percent);
    }
    in6_addr a;
    if (inet_pton(AF_INET6, host.c_str(), &a) != 1)
        return false;
    std::memset(out, 0, sizeof(*out));
    out->family = static_cast<uint16_t>(HOST_AF_INET6);
    out->port = htons(static_cast<uint16_t>(port));
    std::memcpy(out->addr, &a, 16);
    out->scopeId = scope;
    return true;
}

// The reverse of ParseV4 and ParseV6: a port or scope of 0 is left out, and the flow information
// has no place in the text. An empty result means an unknown family or a length too short for it,
// which the caller turns into an error.
std::string FormatWin(const void* addr, int32_t addrLen)
{
    char text[INET6_ADDRSTRLEN];
    const uint16_t family = WinFamily(addr);
    if (family == HOST_AF_INET && addrLen >= HOST_SOCKADDR_IN_BYTES) {
        WinSockAddrIn a;
        std::memcpy(&a, addr, sizeof(a));
        inet_ntop(AF_INET, a.addr, text, sizeof(text));
        std::string out = text;
        if (a.port != 0) {
            out += ':';
            out += std::to_string(ntohs(a.port));
        }
        return out;
    }
    if (family == HOST_AF_INET6 && addrLen >= HOST_SOCKADDR_IN6_BYTES) {
        WinSockAddrIn6 a;
        std::memcpy(&a, addr, sizeof(a));
        inet_ntop(AF_INET6, a.addr, text, sizeof(text));
        // Appended piece by piece: g++ 12 at -O3 misreads a prefix added to
        // a temporary string as an overlapping copy (-Wrestrict).
        std::string host = text;
        if (a.scopeId != 0) {
            host += '%';
            host += std::to_string(a.scopeId);
        }
        // Brackets appear only together with a port: fe80::1 with scope 3 is "fe80::1%3", and with
        // port 80 it is "[fe80::1%3]:80".
        if (a.port == 0)
            return host;
        std::string out = "[";
        out += host;
        out += "]:";
        out += std::to_string(ntohs(a.port));
        return out;
    }
    return std::string();
}

// ---- getaddrinfo -------------------------------------------------------------------

struct Found {
    // Holds exactly one WinSockAddrIn or WinSockAddrIn6. BuildList takes the address length from
    // the vector's size and the family from its first two bytes.
    std::vector<uint8_t> addr;   // Windows layout
};

// bytes is the address in network order, but port is in host order and is swapped here; callers
// must not swap it first.
void AddV4(std::vector<Found>* found, const uint8_t* bytes, uint16_t port)
{
    WinSockAddrIn a{};
    a.family = static_cast<uint16_t>(HOST_AF_INET);
    a.port = htons(port);
    std::memcpy(a.addr, bytes, 4);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&a);
    found->push_back({std::vector<uint8_t>(p, p + sizeof(a))});
}

void AddV6(std::vector<Found>* found, const uint8_t* bytes, uint32_t scope, uint16_t port)
{
    WinSockAddrIn6 a{};
    a.family = static_cast<uint16_t>(HOST_AF_INET6);
    a.port = htons(port);
    std::memcpy(a.addr, bytes, 16);
    a.scopeId = scope;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&a);
    found->push_back({std::vector<uint8_t>(p, p + sizeof(a))});
}

bool WantFamily(int32_t wanted, int32_t family)
{
    return wanted == HOST_AF_UNSPEC || wanted == family;
}

// An address text (as WSAStringToAddress reads it, without port) of the wanted family.
bool FindNumeric(const std::string& node, int32_t family, uint16_t port, std::vector<Found>* found)
{
    WinSockAddrIn v4;
    WinSockAddrIn6 v6;
    if (node.find(':') == std::string::npos && ParseV4(node, &v4)) {
        if (WantFamily(family, HOST_AF_INET))
            AddV4(found, v4.addr, port);
        // True means the text was an address, even if its family was not wanted and nothing was
        // added. HostGetAddrInfo then stops instead of asking the resolver about it.
        return true;
    }
    // ParseV6 would accept brackets and a port; a node may have neither, though a scope is
    // allowed.
    if (node.find('[') == std::string::npos && ParseV6(node, &v6)) {
        if (WantFamily(family, HOST_AF_INET6))
            AddV6(found, v6.addr, v6.scopeId, port);
        return true;
    }
    return false;
}

void FindLocalFromList(const std::string& list, int32_t family, uint16_t port, std::vector<Found>* found)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(start, end - start);
        // The result is ignored: an item that is not an address, or is of another family, adds
        // nothing and the rest are still read. Blanks around an item are not trimmed and make it
        // fail.
        if (!item.empty())
            FindNumeric(item, family, port, found);
        start = end + 1;
    }
}

// The interface addresses that are up, loopback left out.
void FindLocalInterfaces(int32_t family, uint16_t port, std::vector<Found>* found)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // getifaddrs may list an interface without an address, so the null test must come before
        // the family is read.
        if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        if (i->ifa_addr->sa_family == AF_INET && WantFamily(family, HOST_AF_INET)) {
            const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            AddV4(found, reinterpret_cast<const uint8_t*>(&a->sin_addr), port);
        } else if (i->ifa_addr->sa_family == AF_INET6 && WantFamily(family, HOST_AF_INET6)) {
            const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
            // The scope is kept because a link-local address cannot be reached without knowing its
            // interface.
            AddV6(found, a->sin6_addr.s6_addr, a->sin6_scope_id, port);
        }
    }
    freeifaddrs(list);
}

// The computer name, or its first 15 characters (the most Windows keeps).
bool IsComputerName(const char* node)
{
    char name[256];
    if (!HostGetComputerName(name, sizeof(name)))
        return false;
    const size_t length = std::strlen(node);
    if (strcasecmp(name, node) == 0)
        return true;
    // With the name "workstation-build-07", the node "workstation-bui" matches. The length test
    // keeps out longer nodes that merely share those 15 characters; a name of 15 or fewer was
    // settled by the full comparison above.
    return length == 15 && std::strlen(name) > 15 && strncasecmp(name, node, 15) == 0;
}

void FindLocal(int32_t family, uint16_t port, std::vector<Found>* found)
{
    std::string list;
    bool set;
    {
        // Copies the setting so that the lock is not held while the list is parsed or the
        // interfaces are read.
        std::lock_guard<std::mutex> guard(s_localLock);
        set = s_localSet;
        list = s_localList;
    }
    if (set)
        FindLocalFromList(list, family, port, found);
    else
        FindLocalInterfaces(family, port, found);
}

int32_t MapEaiError(int error)
{
    switch (error) {
    case EAI_AGAIN:
        return HOST_EAI_AGAIN;
    case EAI_FAMILY:
        return HOST_EAI_FAMILY;
    case EAI_MEMORY:
        return HOST_EAI_MEMORY;
    case EAI_BADFLAGS:
        return HOST_EAI_BADFLAGS;
    case EAI_FAIL:
        return HOST_EAI_FAIL;
    default:
        // Errors without a case of their own, EAI_SYSTEM among them, are reported as an unknown
        // name.
        return HOST_EAI_NONAME;
    }
}

// Asks the system resolver and converts each answer to the Windows layout. The port is not passed
// to the resolver; AddV4 and AddV6 put it into each address.
int32_t FindBySystem(const char* node, int32_t family, int32_t sockType, uint16_t port, std::vector<Found>* found)
{
    addrinfo hints{};
    hints.ai_family = family == HOST_AF_INET ? AF_INET : (family == HOST_AF_INET6 ? AF_INET6 : AF_UNSPEC);
    // Naming one socket type makes the resolver return each address once; with 0 it would repeat
    // it for stream, datagram and raw sockets. Types other than datagram are looked up as stream.
    hints.ai_socktype = sockType == HOST_SOCK_DGRAM ? SOCK_DGRAM : SOCK_STREAM;
    addrinfo* list = nullptr;
    const int error = getaddrinfo(node, nullptr, &hints, &list);
    if (error != 0)
        return MapEaiError(error);
    for (const addrinfo* i = list; i != nullptr; i = i->ai_next) {
        if (i->ai_family == AF_INET) {
            const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(i->ai_addr);
            AddV4(found, reinterpret_cast<const uint8_t*>(&a->sin_addr), port);
        } else if (i->ai_family == AF_INET6) {
            const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(i->ai_addr);
            AddV6(found, a->sin6_addr.s6_addr, a->sin6_scope_id, port);
        }
    }
    freeaddrinfo(list);
    return 0;
}

// The any-addresses (passive) or the loopback addresses of the wanted families.
void FindAny(bool loopback, int32_t family, uint16_t port, std::vector<Found>* found)
{
    static const uint8_t kAny4[4] = {0, 0, 0, 0}, kLoop4[4] = {127, 0, 0, 1};
    uint8_t any6[16] = {}, loop6[16] = {};
    // Sixteen zero bytes are the any-address "::"; a last byte of 1 makes it the loopback "::1".
    loop6[15] = 1;
    // When both families are wanted, the IPv6 entry comes first in the list.
    if (WantFamily(family, HOST_AF_INET6))
        AddV6(found, loopback ? loop6 : any6, 0, port);
    if (WantFamily(family, HOST_AF_INET))
        AddV4(found, loopback ? kLoop4 : kAny4, port);
}

// Turns the found addresses into the linked list the caller gets, in the same order. The caller
// owns it and must give it to HostFreeAddrInfo, which relies on how the blocks are allocated here.
HostAddrInfo* BuildList(const std::vector<Found>& found, const HostAddrInfo* hints, const char* node)
{
    HostAddrInfo* head = nullptr;
    // Points at the link to fill next: first head itself, then the next field of the latest entry,
    // so the first entry needs no special case.
    HostAddrInfo** tail = &head;
    for (const Found& f : found) {
        // One block holds the entry and its address. calloc leaves next null, which ends the list
        // at the latest entry, and canonName null, which is harmless to free.
        HostAddrInfo* info = static_cast<HostAddrInfo*>(std::calloc(1, sizeof(HostAddrInfo) + f.addr.size()));
        if (info == nullptr)
            break;
        info->family = WinFamily(f.addr.data());
        // The hints' type is passed on unchanged; 0 or no hints gives stream.
        info->sockType = hints != nullptr && hints->sockType != 0 ? hints->sockType : HOST_SOCK_STREAM;
        info->protocol = hints != nullptr ? hints->protocol : 0;
        info->addrLen = f.addr.size();
        // The address bytes start right behind the struct, in the space added to the allocation.
        info->addr = info + 1;
        std::memcpy(info->addr, f.addr.data(), f.addr.size());
        // head is still null only for the first entry, so just that one carries the name. The test
        // has to come before the entry is linked in, which sets head.
        if (head == nullptr && hints != nullptr && (hints->flags & HOST_AI_CANONNAME) != 0 && node != nullptr)
            info->canonName = strdup(node);
        *tail = info;
        tail = &info->next;
    }
    return head;
}

} // namespace

// Tries the sources from the most to the least specific: no node, an address text, "localhost",
// the computer's own name, then the system resolver. Returns 0 with a list, or an error with
// *result null, provided result itself is not null.
int32_t HostGetAddrInfo(const char* node, const char* service, const HostAddrInfo* hints, HostAddrInfo** result)
{
    if (result == nullptr)
        return HOST_EAI_BADFLAGS;
    *result = nullptr;
    const int32_t family = hints != nullptr ? hints->family : HOST_AF_UNSPEC;
    const int32_t flags = hints != nullptr ? hints->flags : 0;
    if (family != HOST_AF_UNSPEC && family != HOST_AF_INET && family != HOST_AF_INET6)
        return HOST_EAI_FAMILY;
    uint32_t port = 0;
    // Only a decimal port is understood; a service name such as "http" is refused. Without a
    // service the port is 0.
    if (service != nullptr && !ParseDecimal(service, 0xFFFF, &port))
        return HOST_EAI_NONAME;
    if (node == nullptr && service == nullptr)
        return HOST_EAI_NONAME;

    std::vector<Found> found;
    const uint16_t p = static_cast<uint16_t>(port);
    if (node == nullptr) {
        // Without a node, a passive caller gets the any-addresses to bind to, and others get
        // loopback to connect to.
        FindAny((flags & HOST_AI_PASSIVE) == 0, family, p, &found);
    } else if (FindNumeric(node, family, p, &found)) {
        // an address text
    } else if ((flags & HOST_AI_NUMERICHOST) != 0) {
        // Tested before the name branches, so with this flag no name is looked up.
        return HOST_EAI_NONAME;
    } else if (strcasecmp(node, "localhost") == 0) {
        FindAny(true, family, p, &found);
    } else if (IsComputerName(node)) {
        FindLocal(family, p, &found);
    } else {
        const int32_t error = FindBySystem(node, family, hints != nullptr ? hints->sockType : 0, p, &found);
        if (error != 0)
            return error;
    }
    // An address text of the other family ends here: "::1" with HOST_AF_INET is recognised but
    // adds nothing. So does a computer name with no matching interface address.
    if (found.empty())
        return HOST_EAI_NONAME;
    *result = BuildList(found, hints, node);
    // found is not empty here, so a null list means that the first entry could not be allocated.
    return *result != nullptr ? 0 : HOST_EAI_MEMORY;
}

void HostFreeAddrInfo(HostAddrInfo* info)
{
    while (info != nullptr) {
        // next has to be read before its block is freed. addr needs no free of its own, since it
        // lies inside that block.
        HostAddrInfo* next = info->next;
        std::free(info->canonName);
        std::free(info);
        info = next;
    }
}

// *chars is the buffer's size on entry and the size needed on return, both in characters with the
// final zero. It is also set when the buffer is too small, so a caller can pass null text to ask
// for the size.
int32_t HostWsaAddressToString(const void* addr, int32_t addrLen, char16_t* text, uint32_t* chars)
{
    if (addr == nullptr || chars == nullptr) {
        HostWsaSetLastError(HOST_WSAEFAULT);
        return HOST_SOCKET_ERROR;
    }
    const std::string out = FormatWin(addr, addrLen);
    if (out.empty()) {
        HostWsaSetLastError(HOST_WSAEINVAL);
        return HOST_SOCKET_ERROR;
    }
    const uint32_t needed = static_cast<uint32_t>(out.size() + 1);
    if (text == nullptr || *chars < needed) {
        *chars = needed;
        HostWsaSetLastError(HOST_WSAEFAULT);
        return HOST_SOCKET_ERROR;
    }
    // The text is plain ASCII, so widening each byte gives the right UTF-16 character.
    for (size_t i = 0; i < out.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(out[i]));
    text[out.size()] = 0;
    *chars = needed;
    return 0;
}

// Parses into a local struct and copies it out last, so addr is untouched on failure and need not
// be aligned. *addrLen is the buffer's size on entry and the address's size on success.
int32_t HostWsaStringToAddress(const char16_t* text, int32_t family, void* addr, int32_t* addrLen)
{
    if (text == nullptr || addr == nullptr || addrLen == nullptr) {
        HostWsaSetLastError(HOST_WSAEFAULT);
        return HOST_SOCKET_ERROR;
    }
    const std::string narrow = ToNarrow(text);
    if (family == HOST_AF_INET) {
        WinSockAddrIn a;
        // The text is checked before the buffer, so bad text gives HOST_WSAEINVAL whatever the
        // size; only valid text can lead to the size error, which stores the needed length in
        // *addrLen.
        if (!ParseV4(narrow, &a)) {
            HostWsaSetLastError(HOST_WSAEINVAL);
            return HOST_SOCKET_ERROR;
        }
        if (*addrLen < HOST_SOCKADDR_IN_BYTES) {
            *addrLen = HOST_SOCKADDR_IN_BYTES;
            HostWsaSetLastError(HOST_WSAEFAULT);
            return HOST_SOCKET_ERROR;
        }
        std::memcpy(addr, &a, sizeof(a));
        *addrLen = HOST_SOCKADDR_IN_BYTES;
        return 0;
    }
    if (family == HOST_AF_INET6) {
        WinSockAddrIn6 a;
        if (!ParseV6(narrow, &a)) {
            HostWsaSetLastError(HOST_WSAEINVAL);
            return HOST_SOCKET_ERROR;
        }
        if (*addrLen < HOST_SOCKADDR_IN6_BYTES) {
            *addrLen = HOST_SOCKADDR_IN6_BYTES;
            HostWsaSetLastError(HOST_WSAEFAULT);
            return HOST_SOCKET_ERROR;
        }
        std::memcpy(addr, &a, sizeof(a));
        *addrLen = HOST_SOCKADDR_IN6_BYTES;
        return 0;
    }
    HostWsaSetLastError(HOST_WSAEINVAL);
    return HOST_SOCKET_ERROR;
}

// Converts a Windows address for a system call. Returns the number of bytes written to sys, or 0
// with sys untouched when the family is unknown or either length is too small.
uint32_t HostSockAddrToSystem(const void* addr, int32_t addrLen, void* sys, uint32_t size)
{
    // The family field must be present before WinFamily reads it.
    if (addr == nullptr || sys == nullptr || addrLen < 2)
        return 0;
    const uint16_t family = WinFamily(addr);
    if (family == HOST_AF_INET && addrLen >= HOST_SOCKADDR_IN_BYTES && size >= sizeof(sockaddr_in)) {
        WinSockAddrIn w;
        std::memcpy(&w, addr, sizeof(w));
        sockaddr_in s{};
        s.sin_family = AF_INET;
        // Both layouts keep the port in network order, so it is copied without a swap.
        s.sin_port = w.port;
        std::memcpy(&s.sin_addr, w.addr, 4);
        std::memcpy(sys, &s, sizeof(s));
        return sizeof(s);
    }
    if (family == HOST_AF_INET6 && addrLen >= HOST_SOCKADDR_IN6_BYTES && size >= sizeof(sockaddr_in6)) {
        WinSockAddrIn6 w;
        std::memcpy(&w, addr, sizeof(w));
        sockaddr_in6 s{};
        s.sin6_family = AF_INET6;
        s.sin6_port = w.port;
        s.sin6_flowinfo = w.flowInfo;
        std::memcpy(s.sin6_addr.s6_addr, w.addr, 16);
        s.sin6_scope_id = w.scopeId;
        std::memcpy(sys, &s, sizeof(s));
        return sizeof(s);
    }
    return 0;
}

// The reverse of HostSockAddrToSystem, for addresses the system returns. The result is the Windows
// length, or 0 with addr untouched.
int32_t HostSockAddrFromSystem(const void* sys, uint32_t sysLen, void* addr, int32_t size)
{
    if (sys == nullptr || addr == nullptr || sysLen < sizeof(sa_family_t))
        return 0;
    sa_family_t family;
    std::memcpy(&family, sys, sizeof(family));
    // sysLen may be larger than the struct, as with a sockaddr_storage; only the part that belongs
    // to the family is read.
    if (family == AF_INET && sysLen >= sizeof(sockaddr_in) && size >= HOST_SOCKADDR_IN_BYTES) {
        sockaddr_in s;
        std::memcpy(&s, sys, sizeof(s));
        // Zeroed first so that the unused tail of the struct does not carry stray stack bytes to
        // the caller.
        WinSockAddrIn w{};
        w.family = static_cast<uint16_t>(HOST_AF_INET);
        w.port = s.sin_port;
        std::memcpy(w.addr, &s.sin_addr, 4);
        std::memcpy(addr, &w, sizeof(w));
        return HOST_SOCKADDR_IN_BYTES;
    }
    if (family == AF_INET6 && sysLen >= sizeof(sockaddr_in6) && size >= HOST_SOCKADDR_IN6_BYTES) {
        sockaddr_in6 s;
        std::memcpy(&s, sys, sizeof(s));
        WinSockAddrIn6 w{};
        w.family = static_cast<uint16_t>(HOST_AF_INET6);
        w.port = s.sin6_port;
        w.flowInfo = s.sin6_flowinfo;
        std::memcpy(w.addr, s.sin6_addr.s6_addr, 16);
        w.scopeId = s.sin6_scope_id;
        std::memcpy(addr, &w, sizeof(w));
        return HOST_SOCKADDR_IN6_BYTES;
    }
    return 0;
}

// Copies the comma-separated list, so the caller's text need not outlive the call. Null goes back
// to the real interfaces; lookups already past their copy of the setting are not affected.
void HostNetAddrSetLocalAddresses(const char* list)
{
    std::lock_guard<std::mutex> guard(s_localLock);
    s_localSet = list != nullptr;
    // A std::string must not be assigned from a null pointer, hence the substitute.
    s_localList = list != nullptr ? list : "";
}
