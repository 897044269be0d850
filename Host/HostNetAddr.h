// Socket addresses and their text, name resolution and the machine's own
// addresses. Stands for getaddrinfo / freeaddrinfo, WSAAddressToStringW,
// WSAStringToAddressW and the Windows socket-address structures
// (SOCKADDR_IN, 16 bytes, family 2; SOCKADDR_IN6, 28 bytes, family 23).
//
// Callers keep socket addresses in the Windows layout: family (2 or 23,
// little-endian), port in network byte order, then for IPv4 the address in
// network order and 8 zero bytes, for IPv6 the flow information, the 16
// address bytes and the scope id. The Host converts them to Linux's
// sockaddr_in / sockaddr_in6 at the system-call boundary
// (HostSockAddrToSystem, HostSockAddrFromSystem).
//
// Differences from Windows: the text forms are inet_ntop's and inet_pton's
// (the same compression rules as Windows for IPv6; IPv4-mapped addresses as
// "::ffff:a.b.c.d"); a scope is numeric only. getaddrinfo answers the
// machine's own name with its interface addresses (getifaddrs: interfaces
// that are up, loopback left out), as Windows answers its computer name;
// "localhost" and address texts without the resolver; other names through
// the system's resolver. Errors are Windows Sockets codes.
#pragma once

#include "Host/HostTypes.h"

// Address families and sizes of the Windows socket addresses.
constexpr int32_t HOST_AF_UNSPEC = 0;
constexpr int32_t HOST_AF_INET = 2;    // AF_INET
constexpr int32_t HOST_AF_INET6 = 23;  // AF_INET6
constexpr int32_t HOST_SOCKADDR_IN_BYTES = 16;      // sizeof(SOCKADDR_IN)
constexpr int32_t HOST_SOCKADDR_IN6_BYTES = 28;     // sizeof(SOCKADDR_IN6)
// The most characters of an address text (INET6_ADDRSTRLEN with brackets
// and port), terminator included.
constexpr uint32_t HOST_ADDRESS_TEXT_CHARS = 65;

// getaddrinfo hints and socket types, with the Windows values (protocols:
// HOST_IPPROTO_TCP, 6, in HostSocket.h, or 0).
enum : int32_t {
    HOST_AI_PASSIVE = 0x01,
    HOST_AI_CANONNAME = 0x02,
    HOST_AI_NUMERICHOST = 0x04,
    HOST_SOCK_STREAM = 1,
    HOST_SOCK_DGRAM = 2,
};

// getaddrinfo errors, with the Windows values (WSA*).
enum : int32_t {
    HOST_EAI_FAMILY = 10047,      // WSAEAFNOSUPPORT
    HOST_EAI_NONAME = 11001,      // WSAHOST_NOT_FOUND
    HOST_EAI_AGAIN = 11002,       // WSATRY_AGAIN
    HOST_EAI_FAIL = 11003,        // WSANO_RECOVERY
    HOST_EAI_BADFLAGS = 10022,    // WSAEINVAL
    HOST_EAI_MEMORY = 8,          // WSA_NOT_ENOUGH_MEMORY
};

// One result of HostGetAddrInfo (ADDRINFOA); addr is in the Windows layout.
struct HostAddrInfo {
    int32_t flags;
    int32_t family;      // 2 or 23
    int32_t sockType;
    int32_t protocol;
    size_t addrLen;      // 16 or 28
    char* canonName;     // null unless HOST_AI_CANONNAME was asked for
    void* addr;
    HostAddrInfo* next;
};

// getaddrinfo: resolves node (UTF-8; null with HOST_AI_PASSIVE gives the
// any-addresses) and service (a decimal port or null) for hints' family
// (HOST_AF_UNSPEC, 2 or 23), socket type and protocol. 0 and a list to
// free with HostFreeAddrInfo, or a HOST_EAI_* code and *result null.
// Thread-safe; may block on the system's resolver.
int32_t HostGetAddrInfo(const char* node, const char* service, const HostAddrInfo* hints, HostAddrInfo** result);
// freeaddrinfo: frees a list of HostGetAddrInfo (null is ignored).
void HostFreeAddrInfo(HostAddrInfo* info);

// WSAAddressToStringW: the text of a Windows socket address of addrLen
// bytes: "a.b.c.d", "a.b.c.d:port", "v6", "v6%scope", "[v6]:port",
// "[v6%scope]:port" (the port only when not 0). *chars in: room in
// characters; out: characters written with the terminator, or needed.
// 0, or -1 with HostWsaGetLastError() = WSAEFAULT (no room) or WSAEINVAL
// (bad family or length). Thread-safe.
int32_t HostWsaAddressToString(const void* addr, int32_t addrLen, char16_t* text, uint32_t* chars);
// WSAStringToAddressW: parses text for family 2 ("a.b.c.d[:port]", four
// decimal parts) or 23 ("v6", "v6%scope", "[v6]", "[v6%scope]:port") into a
// zeroed Windows socket address. *addrLen in: room; out: bytes written.
// 0, or -1 with WSAEINVAL for bad text or family, WSAEFAULT for no room.
int32_t HostWsaStringToAddress(const char16_t* text, int32_t family, void* addr, int32_t* addrLen);

// A Windows socket address as Linux's sockaddr_in or sockaddr_in6 in sys
// (size bytes, at least 28). Returns the Linux length, or 0 for an unknown
// family, a short addrLen or no room.
uint32_t HostSockAddrToSystem(const void* addr, int32_t addrLen, void* sys, uint32_t size);
// Linux's sockaddr_in / sockaddr_in6 (sysLen bytes) as a zeroed Windows
// socket address in addr (size bytes, at least the family's). Returns the
// Windows length (16 or 28), or 0 for another family or no room.
int32_t HostSockAddrFromSystem(const void* sys, uint32_t sysLen, void* addr, int32_t size);

// Tests: the machine's own addresses as address texts separated by ','
// (IPv6 unbracketed, "%scope" allowed) in place of the interface list;
// null goes back to the interfaces.
void HostNetAddrSetLocalAddresses(const char* list);
