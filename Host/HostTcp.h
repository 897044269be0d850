// Overlapped TCP sockets on completion ports. Stands for the Windows
// Sockets 2.2 calls of a server-style TCP layer: WSASocket with
// WSA_FLAG_OVERLAPPED, closesocket, bind, listen, accept, ioctlsocket
// (FIONBIO), setsockopt / getsockopt (SO_SNDBUF, SO_RCVBUF, SO_LINGER,
// SO_ERROR, SO_CONNECT_TIME, SO_UPDATE_CONNECT_CONTEXT, TCP_NODELAY,
// IPV6_V6ONLY), getsockname, getpeername, send, ConnectEx (as WSAIoctl's
// extension function), ReadFile / WriteFile on a socket with an OVERLAPPED,
// select for readability, WSADuplicateSocket and WSASocket from protocol
// information.
//
// Addresses travel in the Windows layout: family 2 (16-byte sockaddr_in) or
// 23 (28-byte sockaddr_in6), port and IPv4 address in network byte order;
// they are converted at the system-call boundary (HostNetAddr.h). Errors are Windows Sockets
// codes, read with HostWsaGetLastError (HostSocket.h).
//
// Overlapped operations (connect, read, write) return false with
// HOST_ERROR_IO_PENDING and complete through HostIoComplete: to the port the
// socket is associated with (HostIocpAssociate on HostTcpGetIo) and to the
// OVERLAPPED's event. One reactor thread ("HostTcp", on epoll) does the
// non-blocking work: a connect completes once the socket is writable, after
// its initial data have been sent in full (byte count = those data); a read
// completes with the bytes received (0 when the peer has closed or the
// connection failed); a write completes once every byte has been sent, and
// writes complete in issue order. Closing a socket completes what is still
// pending with ERROR_OPERATION_ABORTED (the bytes of a write sent so far).
//
// Differences from Windows: IPv6 sockets are always dual stack unless
// IPV6_V6ONLY is set to 1; a completion is always queued, even when the
// call could finish at once; SO_CONNECT_TIME answers 0xFFFFFFFF unless the
// connect succeeded (when it completed, SO_ERROR was 0, or told of a reset
// after the handshake), and whole seconds since then otherwise; socket duplication
// has no Linux counterpart: WSADuplicateSocket and the adoption of a
// duplicated socket always fail (WSAEOPNOTSUPP / WSAEINVAL); select may end
// early with 0 when HostTcpSelectInterrupt is called; sends never raise
// SIGPIPE.
#pragma once

#include "Host/HostIocp.h"
#include "Host/HostNetAddr.h"
#include "Host/HostSocket.h"
#include "Host/HostTypes.h"

// An overlapped TCP socket (SOCKET); null stands for INVALID_SOCKET.
struct HostTcpSocket;
typedef HostTcpSocket* HHostTcp;

// Options and codes of this service, with the Windows values (address
// families and sizes: HostNetAddr.h).
enum : int32_t {
    HOST_SO_LINGER = 0x0080,                     // struct linger { u_short onoff, linger; } (4 bytes)
    HOST_SO_CONNECT_TIME = 0x700C,               // seconds connected, 0xFFFFFFFF when not connected
    HOST_SO_UPDATE_CONNECT_CONTEXT = 0x7010,     // accepted; nothing to update here
    HOST_IPPROTO_IPV6 = 41,
    HOST_IPV6_V6ONLY = 27,
    HOST_WSAENOPROTOOPT = 10042,
    HOST_WSAEOPNOTSUPP = 10045,
    HOST_WSAPROTOCOL_INFO_BYTES = 372,           // sizeof(WSAPROTOCOL_INFO)
};
enum : uint32_t {
    HOST_ERROR_OPERATION_ABORTED = 995,          // a pending operation of a closed socket
};

// WSASocket(family, SOCK_STREAM, IPPROTO_TCP, NULL, 0, WSA_FLAG_OVERLAPPED):
// a blocking socket of family 2 or 23, or null with the error.
HHostTcp HostTcpCreate(int32_t family);
// WSASocket(FROM_PROTOCOL_INFO, ..., info, 0, WSA_FLAG_OVERLAPPED): adopts a
// socket duplicated from another process. Always null with WSAEINVAL here.
HHostTcp HostTcpCreateFromInfo(const void* info, uint32_t infoBytes);
// WSADuplicateSocket: always HOST_SOCKET_ERROR with WSAEOPNOTSUPP here (info untouched).
int32_t HostTcpDuplicate(HHostTcp s, uint32_t processId, void* info);
// The overlapped handle of the socket, for HostIocpAssociate and CIoConn.
HHostIo HostTcpGetIo(HHostTcp s);
// closesocket: the handle must not be used again. Pending operations
// complete with HOST_ERROR_OPERATION_ABORTED; with SO_LINGER {1, 0} the
// peer sees a reset. 0, or HOST_SOCKET_ERROR (WSAENOTSOCK).
int32_t HostTcpClose(HHostTcp s);
// ioctlsocket(FIONBIO): makes send and accept non-blocking (on) or blocking.
int32_t HostTcpSetNonBlocking(HHostTcp s, bool on);
// setsockopt / getsockopt with the option's Windows value and size (int
// options 4 bytes, SO_LINGER 4 bytes). 0 or HOST_SOCKET_ERROR
// (WSAENOPROTOOPT for an option not offered, WSAEFAULT for a short value).
int32_t HostTcpSetOpt(HHostTcp s, int32_t level, int32_t name, const void* value, int32_t bytes);
int32_t HostTcpGetOpt(HHostTcp s, int32_t level, int32_t name, void* value, int32_t* bytes);
// bind to a Windows socket address. 0 or HOST_SOCKET_ERROR.
int32_t HostTcpBind(HHostTcp s, const void* addr, int32_t bytes);
// listen with the given backlog. 0 or HOST_SOCKET_ERROR.
int32_t HostTcpListen(HHostTcp s, int32_t backlog);
// accept: the new connection (blocking, like the listener was made), its
// peer's address in *addr when addr is not null (*bytes in and out); null
// with WSAEWOULDBLOCK when a non-blocking listener has nothing waiting.
HHostTcp HostTcpAccept(HHostTcp s, void* addr, int32_t* bytes);
// getsockname / getpeername into a Windows socket address (*bytes in and
// out; 16 or 28). getpeername fails with WSAENOTCONN when not connected.
int32_t HostTcpGetSockName(HHostTcp s, void* addr, int32_t* bytes);
int32_t HostTcpGetPeerName(HHostTcp s, void* addr, int32_t* bytes);
// send: the bytes taken (possibly fewer), or HOST_SOCKET_ERROR; a
// non-blocking socket whose buffer is full fails with WSAEWOULDBLOCK, a
// blocking one waits. Never raises SIGPIPE.
int32_t HostTcpSend(HHostTcp s, const void* data, int32_t bytes);
// ConnectEx: connects a bound socket to addr and then sends the initial
// data (may be none). False with HOST_ERROR_IO_PENDING when started (the
// normal case; its completion carries the bytes sent, or an error); false
// with another error when it failed at once (nothing completes then).
bool HostTcpConnectEx(HHostTcp s, const void* addr, int32_t addrBytes, const void* data, uint32_t dataBytes,
                      HostOverlapped* overlapped);
// ReadFile on the socket: receives at most bytes into buffer. False with
// HOST_ERROR_IO_PENDING when started; another error when it failed at once.
bool HostTcpRead(HHostTcp s, void* buffer, uint32_t bytes, HostOverlapped* overlapped);
// WriteFile on the socket: sends all bytes, completing once. As HostTcpRead.
bool HostTcpWrite(HHostTcp s, const void* data, uint32_t bytes, HostOverlapped* overlapped);
// select for readability (listening sockets: a connection waits): waits at
// most timeoutMs of the Host clock (HOST_INFINITE: no limit) for any of the
// count sockets; readable[i] tells which. Returns how many are readable, 0
// on a time-out or an interrupt, HOST_SOCKET_ERROR on a bad handle.
int32_t HostTcpSelectRead(const HHostTcp* sockets, uint32_t count, bool* readable, uint32_t timeoutMs);
// Ends every select in progress (and the next one to start) early with 0,
// so that its caller looks at its state again at once. No Windows
// counterpart: there the caller notices within its time-out.
void HostTcpSelectInterrupt();

// Tests: while set, connects started by HostTcpConnectEx stay pending (they
// end only when the socket is closed).
void HostTcpSetConnectHold(bool hold);
// The number of open sockets (tests).
uint32_t HostTcpOpenCount();
