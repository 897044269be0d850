// The executive's network addresses and its asynchronous host-name lookups.
//
// An address is the fixed 24-byte IPv4 record every socket and lookup call
// uses. Lookups run on the thread "ExeLookup", which owns the hidden window
// "IoLookupWnd" where the system's replies arrive; callbacks run on that
// thread, and callers copy what they need from the address array during the
// call. The thread starts with the first lookup and is ended by
// AddrLookupShutdown (the executive's exit-time shutdown calls it).
//
// Text typed by users or sent by servers is parsed without assertions: bad
// text gives the failure result.
#pragma once

#include <cstdint>

// The IPv4 address record, laid out as a Windows IPv4 socket address
// followed by zeros.
struct NetAddr {
    uint16_t family;      // ADDR_FAMILY_INET
    uint16_t port;        // network byte order
    uint32_t address;     // network byte order
    uint8_t zero[16];
};
static_assert(sizeof(NetAddr) == 24);

constexpr uint16_t ADDR_FAMILY_INET = 2;

// AddrToString forms.
enum : uint32_t {
    ADDR_FORM_ADDRESS = 0,    // "a.b.c.d"
    ADDR_FORM_WITH_PORT = 1,  // "a.b.c.d:port"
};

// The executive's statistics counters the lookups keep (ExeGetCounter).
enum : uint32_t {
    ADDR_COUNTER_LOOKUPS_STARTED = 14,   // lookups ever started
    ADDR_COUNTER_LOOKUPS_PENDING = 15,   // lookups whose callbacks have not run yet
};

// Parses text as "a.b.c.d[:port]" after optional leading white space (space,
// tab to carriage return): exactly four parts, each starting with a digit,
// read in C notation (decimal, octal with a leading 0, hexadecimal with 0x)
// and at most 255; then the end, white space or ':' and the port in the same
// notation (else defaultPort), followed by the end or white space. Returns
// 1 with out = {family, port, address, zeros}, or 0 with out zeroed for any
// other text, the address 0.0.0.0, or a port of 0 or above 65535. out must
// not be null; null text fails.
uint32_t AddrFromString(NetAddr* out, const char16_t* text, uint32_t defaultPort);
// Writes the address as "a.b.c.d" (ADDR_FORM_ADDRESS) or "a.b.c.d:port"
// (ADDR_FORM_WITH_PORT) into text of n characters (cut and terminated);
// returns the characters written. Null address or text, or another form, is
// an assertion.
uint32_t AddrToString(const NetAddr* address, char16_t* text, uint32_t n, uint32_t form);
// Stores the port (host order) into the address in network order.
void AddrSetPort(uint32_t port, NetAddr* address);
// The address's port in host order.
uint32_t AddrGetPort(const NetAddr* address);
// Orders two addresses by their stored address, then by port: negative,
// 0 or positive.
int32_t AddrCompare(const NetAddr* a, const NetAddr* b);
// Whether the two records hold the same IPv4 address (ports are ignored).
bool AddrEqual(const NetAddr* a, const NetAddr* b);

// A lookup's result, on the "ExeLookup" thread: the caller's user value,
// the host name looked up, and count addresses (count 0 and null when the
// name did not resolve or the lookup was cancelled). The array is valid
// only during the call.
typedef void (*AddrLookupProc)(void* user, const char16_t* host, uint32_t count, const NetAddr* addresses);

// Starts resolving host, which may end in ":port" (a port of 0, or text
// that is no number, keeps defaultPort); the callback runs exactly once
// with the addresses, each carrying that port. The request id (odd, growing
// by 2) goes to *id when id is not null. A host or port that cannot be
// valid (a name beyond 127 ANSI bytes, a port above 65535) is logged and
// reported as failed. Null callback or host is an assertion. Any thread.
void AddrLookupAsync(uint32_t* id, AddrLookupProc callback, const char16_t* host, uint32_t defaultPort,
                     void* user);
// Cancels the pending lookups of callback: all of them when id is 0, else
// only that request. Each is reported as failed (count 0) on the lookup
// thread, once. Any thread.
void AddrLookupCancel(AddrLookupProc callback, uint32_t id);
// Ends the lookup thread when it runs: pending lookups are reported as
// failed, and the caller waits for the thread at most timeoutMs. A lookup
// window still alive afterwards is an assertion. Not on the lookup thread.
void AddrLookupShutdown(uint32_t timeoutMs);
