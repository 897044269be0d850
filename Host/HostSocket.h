// TCP client sockets with asynchronous select. Stands for the Windows
// Sockets 1.1 calls socket, setsockopt, getsockopt, connect, send, recv,
// shutdown, closesocket, getpeername, WSAGetLastError and WSAAsyncSelect.
//
// A socket is a Linux descriptor; errors are Windows Sockets codes read
// with HostWsaGetLastError. HostWsaAsyncSelect makes the socket
// non-blocking and has the Host's select thread ("HostSelect", on epoll)
// post the socket's network events to a window as a message with wParam =
// the socket and lParam = event | error << 16, with Windows Sockets'
// re-enabling rules: FD_READ once until the next recv (posted again at once
// by a recv that leaves data); FD_WRITE once after the connection completes
// and again only after a send failed with WSAEWOULDBLOCK and room came;
// FD_CONNECT once when a connect completes (the error is SO_ERROR's, which
// stays readable); FD_CLOSE once when the peer has closed its side or reset
// the connection, after the FD_READ of any data still unread (that data
// stays readable by recv).
//
// Differences from Windows: IPv4 TCP client sockets only (no listen,
// accept or out-of-band data); no WSAStartup is needed (HostNet.h keeps its
// count only); a local shutdown of both directions also ends in FD_CLOSE,
// as Linux reports it as a hang-up; sends never raise SIGPIPE.
#pragma once

#include "Host/HostTypes.h"
#include "Host/HostWindow.h"

// A socket handle (SOCKET).
typedef uintptr_t HostSocket;
constexpr HostSocket HOST_INVALID_SOCKET = ~static_cast<HostSocket>(0);
constexpr int32_t HOST_SOCKET_ERROR = -1;

// Network events of HostWsaAsyncSelect (FD_*), with the Windows values.
enum : uint32_t {
    HOST_FD_READ = 0x01,
    HOST_FD_WRITE = 0x02,
    HOST_FD_OOB = 0x04,
    HOST_FD_ACCEPT = 0x08,
    HOST_FD_CONNECT = 0x10,
    HOST_FD_CLOSE = 0x20,
};

// Option levels and names (the subset used), shutdown directions.
enum : int32_t {
    HOST_SOL_SOCKET = 0xFFFF,
    HOST_SO_SNDBUF = 0x1001,
    HOST_SO_RCVBUF = 0x1002,
    HOST_SO_ERROR = 0x1007,
    HOST_IPPROTO_TCP = 6,
    HOST_TCP_NODELAY = 0x0001,
    HOST_SD_RECEIVE = 0,
    HOST_SD_SEND = 1,
    HOST_SD_BOTH = 2,
};

// Windows Sockets error codes, with the Windows values.
enum : int32_t {
    HOST_WSAEINTR = 10004,
    HOST_WSAEBADF = 10009,
    HOST_WSAEACCES = 10013,
    HOST_WSAEFAULT = 10014,
    HOST_WSAEINVAL = 10022,
    HOST_WSAEMFILE = 10024,
    HOST_WSAEWOULDBLOCK = 10035,
    HOST_WSAEINPROGRESS = 10036,
    HOST_WSAEALREADY = 10037,
    HOST_WSAENOTSOCK = 10038,
    HOST_WSAEMSGSIZE = 10040,
    HOST_WSAEAFNOSUPPORT = 10047,
    HOST_WSAEADDRINUSE = 10048,
    HOST_WSAEADDRNOTAVAIL = 10049,
    HOST_WSAENETDOWN = 10050,
    HOST_WSAENETUNREACH = 10051,
    HOST_WSAENETRESET = 10052,
    HOST_WSAECONNABORTED = 10053,
    HOST_WSAECONNRESET = 10054,
    HOST_WSAENOBUFS = 10055,
    HOST_WSAEISCONN = 10056,
    HOST_WSAENOTCONN = 10057,
    HOST_WSAESHUTDOWN = 10058,
    HOST_WSAETIMEDOUT = 10060,
    HOST_WSAECONNREFUSED = 10061,
    HOST_WSAEHOSTDOWN = 10064,
    HOST_WSAEHOSTUNREACH = 10065,
};

// socket(AF_INET, SOCK_STREAM, 0): a new TCP socket, or HOST_INVALID_SOCKET.
HostSocket HostSocketCreateTcp();
// closesocket: cancels its asynchronous select (no message is posted for it
// afterwards) and closes it. 0, or HOST_SOCKET_ERROR with WSAENOTSOCK.
int32_t HostSocketClose(HostSocket s);
// setsockopt / getsockopt for an int option (SO_SNDBUF, SO_RCVBUF, SO_ERROR,
// TCP_NODELAY). 0 or HOST_SOCKET_ERROR. SO_ERROR reads as a Windows Sockets
// code; after an asynchronous connect it is the connect's result.
int32_t HostSocketSetOptInt(HostSocket s, int32_t level, int32_t name, int32_t value);
int32_t HostSocketGetOptInt(HostSocket s, int32_t level, int32_t name, int32_t* value);
// connect to an IPv4 socket address (family 2, port and address in network
// order, as sockaddr_in; at least 8 bytes). A non-blocking socket returns
// HOST_SOCKET_ERROR with WSAEWOULDBLOCK and completes with FD_CONNECT.
int32_t HostSocketConnect(HostSocket s, const void* addr, int32_t addrLen);
// send: bytes taken (possibly fewer than len), or HOST_SOCKET_ERROR
// (WSAEWOULDBLOCK re-enables FD_WRITE). Never raises SIGPIPE.
int32_t HostSocketSend(HostSocket s, const void* data, int32_t len);
// recv: bytes read, 0 when the peer has closed, or HOST_SOCKET_ERROR. Re-enables FD_READ.
int32_t HostSocketRecv(HostSocket s, void* buffer, int32_t len);
// shutdown in the given direction(s). 0 or HOST_SOCKET_ERROR.
int32_t HostSocketShutdown(HostSocket s, int32_t how);
// getpeername into a 16-byte IPv4 socket address; *addrLen in and out.
// WSAENOTCONN when not connected.
int32_t HostSocketGetPeerName(HostSocket s, void* addr, int32_t* addrLen);
// WSAAsyncSelect: makes s non-blocking and has events posted to wnd as
// message (events 0 cancels). 0 or HOST_SOCKET_ERROR. Any thread.
int32_t HostWsaAsyncSelect(HostSocket s, HHostWnd wnd, uint32_t message, uint32_t events);
// WSAGetLastError / WSASetLastError: the calling thread's last error.
int32_t HostWsaGetLastError();
void HostWsaSetLastError(int32_t error);

// The lParam of a select message (WSAMAKESELECTREPLY) and its parts
// (WSAGETSELECTEVENT, WSAGETSELECTERROR).
inline HostLParam HostWsaMakeSelectReply(uint32_t event, uint32_t error) { return HostMakeLParam(event, error); }
inline uint32_t HostWsaGetSelectEvent(HostLParam l) { return HostLoWord(static_cast<uintptr_t>(l)); }
inline uint32_t HostWsaGetSelectError(HostLParam l) { return HostHiWord(static_cast<uintptr_t>(l)); }
