// Asynchronous host lookups. Stands for WSAAsyncGetHostByName,
// WSACancelAsyncRequest and the host entry (hostent) they fill, with a
// hosts table among the Host's settings.
//
// A lookup runs on the Host's lookup helper thread. When it ends, the host
// entry is written into the caller's buffer and the message the caller chose
// is posted to its window with wParam = the task handle and lParam = the
// buffer length the entry needs (low word) and the Windows Sockets error
// (high word, 0 on success), as WSAMAKEASYNCREPLY builds it. A cancelled
// task posts nothing and leaves the buffer alone.
//
// Names are resolved, in order, by the hosts table (names compared without
// ASCII case), as dotted IPv4 text (the inet_addr forms), and by the
// system's resolver (getaddrinfo, IPv4 only) unless it is switched off;
// tests switch it off, so no test needs DNS.
//
// Differences from Windows: IPv4 only; a hosts-table entry may give a port,
// which the entry carries in a field Windows' hostent does not have (tests
// use it to point a server name at a test server's port); at most
// HOST_LOOKUP_MAX_ADDRESSES addresses are reported; aliases are never
// reported. Lookups run one at a time on one helper thread.
#pragma once

#include "Host/HostNetAddr.h"
#include "Host/HostTypes.h"
#include "Host/HostWindow.h"

// The host entry written at the start of the caller's buffer; every pointer
// points into the same buffer.
struct HostHostEnt {
    char* name;          // the official (canonical) name
    char** aliases;      // null-terminated list (always empty here)
    int16_t addrType;    // 2: IPv4
    int16_t length;      // 4: bytes of one address
    char** addrList;     // null-terminated list of 4-byte addresses, network byte order
    uint16_t port;       // not in Windows: the hosts table's port for the name (host order), 0 when none
};

// An asynchronous task handle; 0 is no task.
typedef uintptr_t HHostAsyncTask;

// The buffer size Windows documents as always enough (MAXGETHOSTSTRUCT).
constexpr uint32_t HOST_MAXGETHOSTSTRUCT = 1024;
// The most addresses an entry reports.
constexpr uint32_t HOST_LOOKUP_MAX_ADDRESSES = 35;

// Windows Sockets errors of the lookups, with the Windows values (beside
// HostSocket.h's HOST_WSAEINVAL: no such task or bad arguments,
// HOST_WSAEALREADY: the task has already finished, HOST_WSAENOBUFS: the
// caller's buffer is too small for the entry).
enum : int32_t {
    HOST_WSAHOST_NOT_FOUND = 11001,   // no such host
    HOST_WSATRY_AGAIN = 11002,        // the resolver gave no answer yet
    HOST_WSANO_RECOVERY = 11003,      // the resolver failed
    HOST_WSANO_DATA = 11004,          // the name has no IPv4 address
};

// WSAAsyncGetHostByName: starts resolving name (copied; UTF-8 or ANSI
// text) into buffer of size bytes, which must stay valid until the message
// arrives or the task is cancelled; it must be aligned for a pointer.
// Returns the task handle (never 0), or 0 with HostWsaGetLastError() =
// HOST_WSAEINVAL for a null window, name or buffer, or a misaligned
// buffer. Any thread.
HHostAsyncTask HostWsaAsyncGetHostByName(HHostWnd wnd, uint32_t message, const char* name, char* buffer,
                                         uint32_t size);
// WSACancelAsyncRequest: 0 when the task was pending (it then posts nothing
// and writes nothing); -1 with HOST_WSAEALREADY when it has finished (or
// was cancelled) or HOST_WSAEINVAL when there never was such a task. Any
// thread.
int32_t HostWsaCancelAsyncRequest(HHostAsyncTask task);

// ---- The hosts table (settings; any thread) --------------------------------------------

// Adds (or replaces) the table's entry for name: entry is "a.b.c.d" or a
// list "a.b.c.d,a.b.c.d", optionally followed by ":port", or "none": the
// name does not exist (11001, the resolver is not asked). False (and no
// change) for text that is not of this form. The environment variable
// KV_HOSTS, read at the first lookup, holds entries "name=entry" separated
// by ';' for whole programs run by tests.
bool HostLookupSetHost(const char* name, const char* entry);
// Empties the hosts table.
void HostLookupClearHosts();
// Whether names the table and the dotted forms do not resolve are given to
// the system's resolver (true by default); false makes them fail with
// HOST_WSAHOST_NOT_FOUND.
void HostLookupUseResolver(bool use);
// Tests: while held, the helper thread finishes no task (they stay pending
// and cancellable); releasing it lets them finish in order.
void HostLookupHold(bool hold);
