// Network addresses: the NetAddress record, its classification, comparison,
// parsing and text forms.
//
// A NetAddress holds an IPv4 or IPv6 socket address and its port in the
// Windows socket-address layout (family 2 or 23, port in network byte
// order), so it travels to the Host's socket calls as is. Bytes a family
// does not use are always zero: every constructor clears the whole record,
// because several comparisons look at all 28 bytes. Family 0 with all bytes
// zero is the empty address. Every function here is pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

template <class T>
class TFArray;

// An IPv4 or IPv6 socket address and its port.
//   offset 0  family: 2 IPv4, 23 IPv6, 0 empty
//   offset 2  port, network byte order
//   offset 4  IPv4: the address, network byte order; IPv6: flow information
//   offset 8  IPv6: the address (16 bytes); IPv4: zero
//   offset 24 IPv6: the scope id; IPv4: zero
struct NetAddress {
    uint16_t family;
    uint16_t port;
    union {
        uint32_t ipv4;
        uint32_t flowInfo;
    };
    uint8_t ipv6[16];
    uint32_t scopeId;
};
static_assert(sizeof(NetAddress) == 28);
static_assert(offsetof(NetAddress, port) == 2);
static_assert(offsetof(NetAddress, ipv4) == 4);
static_assert(offsetof(NetAddress, ipv6) == 8);
static_assert(offsetof(NetAddress, scopeId) == 24);

// Address families, with the Windows values.
constexpr uint16_t ADDRESS_FAMILY_EMPTY = 0;
constexpr uint16_t ADDRESS_FAMILY_IPV4 = 2;    // AF_INET
constexpr uint16_t ADDRESS_FAMILY_IPV6 = 23;   // AF_INET6

// Text formats of AddressToString.
enum : uint32_t {
    ADDRESS_FORMAT_ADDRESS = 0,   // the address only
    ADDRESS_FORMAT_PORT = 1,      // the address and its port
    ADDRESS_FORMATS = 2,
};

// Address types (AddressGetType).
enum : uint32_t {
    ADDRESS_TYPE_PUBLIC = 0,       // anything else
    ADDRESS_TYPE_PRIVATE_10 = 1,   // 10.0.0.0/8
    ADDRESS_TYPE_PRIVATE_172 = 2,  // 172.16.0.0/12
    ADDRESS_TYPE_PRIVATE_192 = 3,  // 192.168.0.0/16; IPv6 unique local (fc00::/7)
    ADDRESS_TYPE_LOOPBACK = 4,     // 127.0.0.0 to 127.0.0.255 only; ::1
    ADDRESS_TYPE_LINK_LOCAL = 5,   // 169.254.0.0/16; fe80::/9
};

// Characters of the longest text AddressToString writes, terminator included.
constexpr uint32_t ADDRESS_STRING_CHARS = 64;

// ---- Construction and access ----------------------------------------------------

// A cleared IPv4 record for the host-order address ipv4 and port.
void AddressFromIPv4(uint32_t ipv4, uint16_t port, NetAddress* out);
// The port in host order; 0 for a record that is neither IPv4 nor IPv6.
uint16_t AddressGetPort(const NetAddress& addr);
// Sets the port of an IPv4 or IPv6 record; the empty record becomes the IPv6
// any-address with that port; any other family logs (severity 2) and keeps
// the record.
void AddressSetPort(uint16_t port, NetAddress* addr);
// Family tests.
bool AddressIsIPv4(const NetAddress& addr);
bool AddressIsIPv6(const NetAddress& addr);
bool IsSockAddrV6(const NetAddress& addr);   // the same as AddressIsIPv6
bool AddressIsEmpty(const NetAddress& addr);
// An IPv6 record of the form ::ffff:a.b.c.d.
bool AddressIsV4Mapped(const NetAddress& addr);
// The host-order IPv4 value of an IPv4 or IPv4-mapped record; another IPv6
// record logs (severity 2) and gives 0; other families give 0.
uint32_t AddressGetIPv4(const NetAddress& addr);
// An IPv4-mapped record as the equivalent IPv4 record (same port); anything
// else copied unchanged. out may be &addr.
void AddressUnmapV4(NetAddress* out, const NetAddress& addr);
// The /24 network of an IPv4 (or mapped) record, the /64 prefix of an IPv6
// record, both with port 0; the empty record for the empty record and, with
// a log line (severity 2), for any other family. out may be &addr.
void AddressGetNetwork(NetAddress* out, const NetAddress& addr);
// IPv4: the host-order address plus (minus) n, wrapping; IPv6: only the last
// 16 bits of the address change, modulo 65536; other families: the empty
// record. out may be &addr.
void AddressAdd(NetAddress* out, const NetAddress& addr, uint32_t n);
void AddressSubtract(NetAddress* out, const NetAddress& addr, uint32_t n);
// The ADDRESS_TYPE_* of a record; other families log (severity 2) and give 0.
uint32_t AddressGetType(const NetAddress& addr);
// The rank that orders the machine's own addresses: AddressGetType, but 1
// for unique-local IPv6 addresses.
uint32_t AddressGetRank(const NetAddress& addr);

// ---- Comparison -------------------------------------------------------------------

// A total order for sorting (negative, 0, positive) on unmapped records:
// family, then the IPv4 value (unsigned) or the IPv6 address bytes, other
// records by all 28 bytes. Ports and scope ids are not compared.
int AddressCompare(const NetAddress& a, const NetAddress& b);
// AddressCompare(a, b) == 0.
bool AddressEqual(const NetAddress& a, const NetAddress& b);
// Whether a and b denote the same endpoint, port 0 matching any port.
bool AddressMatch(const NetAddress& a, const NetAddress& b);
// The order of AddressCompare as a predicate.
bool AddressLess(const NetAddress& a, const NetAddress& b);
bool AddressGreater(const NetAddress& a, const NetAddress& b);

// ---- Text ---------------------------------------------------------------------------

// Writes the text of addr into str (chars characters of room, terminator
// included) in an ADDRESS_FORMAT_*; returns the characters written. IPv6 is
// always bracketed ("[::1]", "[::1]:443"). Asserts "str" and
// "format < ADDRESS_FORMATS".
uint32_t AddressToString(const NetAddress& addr, uint32_t chars, char16_t* str, uint32_t format);
// The same as 8-bit (UTF-8) text.
uint32_t AddressToStringA(const NetAddress& addr, uint32_t chars, char* str, uint32_t format);
// Parses a dotted IPv4 address at *text (leading blanks skipped; one to four
// parts in C notation, each below 256, missing parts 0). Returns the
// host-order value and leaves *text on the end, blank or ':' that ended it,
// or returns 0 for failure.
uint32_t AddressParseIPv4(const char16_t** text);
// Parses "a.b.c.d[:port]" or "[ipv6[%scope]][:port]" with defaultPort when
// no port is given. Returns 1, or 0 with a cleared record for bad text or a
// port above 65535. Asserts "addr" and "str".
int AddressFromString(NetAddress* addr, const char16_t* str, uint32_t defaultPort);
// The same for 8-bit (UTF-8) text.
int AddressFromStringA(NetAddress* addr, const char* str, uint32_t defaultPort);

// ---- Lists ----------------------------------------------------------------------------

// Makes addrs exactly [127.0.0.1, ::1], both with port (host order).
void AddressListLoopback(uint16_t port, TFArray<NetAddress>* addrs);
