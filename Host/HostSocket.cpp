// TCP client sockets (the Windows Sockets 1.1 calls of HostSocket.h).
//
// How it works: a socket is a Linux descriptor whose number is the handle.
// Each call maps its errno to the Windows Sockets code (HostSelect.cpp),
// kept as the thread's last error. Calls on a socket with an asynchronous
// select tell the select engine what happened (a connect started, a recv
// made, a send that would block), which is how FD_READ and FD_WRITE are
// enabled again. A non-blocking connect that Linux fails at once with a
// network error (a refused loopback connection, say) is reported as Windows
// does it: WSAEWOULDBLOCK now and FD_CONNECT with the error.
#include "Host/HostSocket.h"

#include "Host/HostSelect.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int ToFd(HostSocket s)
{
    if (s == HOST_INVALID_SOCKET || s > static_cast<HostSocket>(INT32_MAX))
        return -1;
    return static_cast<int>(s);
}

int32_t Fail(int error)
{
    HostWsaSetLastError(HostSocketErrorFromErrno(error));
    return HOST_SOCKET_ERROR;
}

int32_t FailWsa(int32_t error)
{
    HostWsaSetLastError(error);
    return HOST_SOCKET_ERROR;
}

// A connect error that Windows reports through FD_CONNECT on a non-blocking socket.
bool IsAsyncConnectError(int error)
{
    return error == ECONNREFUSED || error == ETIMEDOUT || error == ENETUNREACH || error == EHOSTUNREACH ||
           error == ECONNRESET;
}

// Maps a Windows option to Linux; false for an option not supported here.
bool MapOption(int32_t level, int32_t name, int* linuxLevel, int* linuxName)
{
    if (level == HOST_SOL_SOCKET) {
        *linuxLevel = SOL_SOCKET;
        switch (name) {
        case HOST_SO_SNDBUF:
            *linuxName = SO_SNDBUF;
            return true;
        case HOST_SO_RCVBUF:
            *linuxName = SO_RCVBUF;
            return true;
        case HOST_SO_ERROR:
            *linuxName = SO_ERROR;
            return true;
        default:
            return false;
        }
    }
    if (level == HOST_IPPROTO_TCP && name == HOST_TCP_NODELAY) {
        *linuxLevel = IPPROTO_TCP;
        *linuxName = TCP_NODELAY;
        return true;
    }
    return false;
}

} // namespace

HostSocket HostSocketCreateTcp()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Fail(errno);
        return HOST_INVALID_SOCKET;
    }
    return static_cast<HostSocket>(fd);
}

int32_t HostSocketClose(HostSocket s)
{
    const int fd = ToFd(s);
    if (fd < 0)
        return FailWsa(HOST_WSAENOTSOCK);
    HostSelectForget(fd);
    if (close(fd) != 0)
        return Fail(errno);
    return 0;
}

int32_t HostSocketSetOptInt(HostSocket s, int32_t level, int32_t name, int32_t value)
{
    const int fd = ToFd(s);
    int linuxLevel = 0;
    int linuxName = 0;
    if (fd < 0)
        return FailWsa(HOST_WSAENOTSOCK);
    if (!MapOption(level, name, &linuxLevel, &linuxName) || linuxName == SO_ERROR)
        return FailWsa(HOST_WSAEINVAL);
    const int v = value;
    if (setsockopt(fd, linuxLevel, linuxName, &v, sizeof v) != 0)
        return Fail(errno);
    return 0;
}

int32_t HostSocketGetOptInt(HostSocket s, int32_t level, int32_t name, int32_t* value)
{
    const int fd = ToFd(s);
    int linuxLevel = 0;
    int linuxName = 0;
    if (fd < 0)
        return FailWsa(HOST_WSAENOTSOCK);
    if (value == nullptr)
        return FailWsa(HOST_WSAEFAULT);
    if (!MapOption(level, name, &linuxLevel, &linuxName))
        return FailWsa(HOST_WSAEINVAL);
    if (linuxName == SO_ERROR && HostSelectConnectResult(fd, value))
        return 0;
    int v = 0;
    socklen_t len = sizeof v;
    if (getsockopt(fd, linuxLevel, linuxName, &v, &len) != 0)
        return Fail(errno);
    *value = linuxName == SO_ERROR ? HostSocketErrorFromErrno(v) : v;
    return 0;
}

int32_t HostSocketConnect(HostSocket s, const void* addr, int32_t addrLen)
{
    const int fd = ToFd(s);
    if (fd < 0)
        return FailWsa(HOST_WSAENOTSOCK);
    if (addr == nullptr || addrLen < 8)
        return FailWsa(HOST_WSAEFAULT);
    sockaddr_in sin {};
    std::memcpy(&sin, addr, 8);   // family, port, address: the layout of both systems
    if (sin.sin_family != AF_INET)
        return FailWsa(HOST_WSAEAFNOSUPPORT);
    const bool selected = HostSelectIsSelected(fd);
    int error = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) {
        error = errno;
        if (error == EINTR && selected)
            error = EINPROGRESS;   // the connection goes on in the background
    }
    if (!selected)
        return error == 0 ? 0 : Fail(error);
    if (error == 0 || error == EINPROGRESS || IsAsyncConnectError(error)) {
        HostSelectConnectStarted(fd, error);
        return error == 0 ? 0 : FailWsa(HOST_WSAEWOULDBLOCK);
    }
    return Fail(error);
}

int32_t HostSocketSend(HostSocket s, const void* data, int32_t len)
{
    const int fd = ToFd(s);
    if (fd < 0)
        return FailWsa(HOST_WSAENOTSOCK);
    if (len < 0 || (data == nullptr && len > 0))
        return FailWsa(HOST_WSAEFAULT);
    const ssize_t sent = send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (sent >= 0)
        return static_cast<int32_t>(sent);
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        HostSelectSendBlocked(fd);
    return Fail(error);
}

int32_t HostSocketRecv(HostSocket s, void* buffer, int32_t len)
{
    const int fd = ToFd(s);
    if (fd < 0)
        return FailWsa(HOST_WSAENOTSOCK);
    if (len < 0 || (buffer == nullptr && len > 0))
        return FailWsa(HOST_WSAEFAULT);
    const ssize_t got = recv(fd, buffer, static_cast<size_t>(len), 0);
    const int error = errno;
    HostSelectRecvDone(fd);
    if (got >= 0)
        return static_cast<int32_t>(got);
    return Fail(error);
}

int32_t HostSocketShutdown(HostSocket s, int32_t how)
{
    const int fd = ToFd(s);
    if (fd < 0)
        return FailWsa(HOST_WSAENOTSOCK);
    int linuxHow = SHUT_RDWR;
    if (how == HOST_SD_RECEIVE)
        linuxHow = SHUT_RD;
    else if (how == HOST_SD_SEND)
        linuxHow = SHUT_WR;
    else if (how != HOST_SD_BOTH)
        return FailWsa(HOST_WSAEINVAL);
    if (shutdown(fd, linuxHow) != 0)
        return Fail(errno);
    return 0;
}

int32_t HostSocketGetPeerName(HostSocket s, void* addr, int32_t* addrLen)
{
    const int fd = ToFd(s);
    if (fd < 0)
        return FailWsa(HOST_WSAENOTSOCK);
    if (addr == nullptr || addrLen == nullptr || *addrLen < static_cast<int32_t>(sizeof(sockaddr_in)))
        return FailWsa(HOST_WSAEFAULT);
    sockaddr_storage peer {};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return Fail(errno);
    if (peer.ss_family != AF_INET)
        return FailWsa(HOST_WSAEAFNOSUPPORT);
    std::memcpy(addr, &peer, sizeof(sockaddr_in));
    *addrLen = sizeof(sockaddr_in);
    return 0;
}

int32_t HostWsaAsyncSelect(HostSocket s, HHostWnd wnd, uint32_t message, uint32_t events)
{
    const int fd = ToFd(s);
    if (fd < 0)
        return FailWsa(HOST_WSAENOTSOCK);
    if (events != 0 && !HostIsWindow(wnd))
        return FailWsa(HOST_WSAEINVAL);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return Fail(errno);
    if (!HostSelectSet(fd, wnd, message, events))
        return Fail(errno);
    return 0;
}

int32_t HostWsaGetLastError()
{
    return static_cast<int32_t>(HostGetLastError());
}

void HostWsaSetLastError(int32_t error)
{
    HostSetLastError(static_cast<uint32_t>(error));
}
