// Overlapped TCP sockets on completion ports (see HostTcp.h).
//
// How it works: a socket is a Linux descriptor, always O_NONBLOCK (the
// Windows blocking mode is emulated by send and accept with poll), held in
// a reference-counted record that embeds the HostIoHandle of the completion
// machinery. Every overlapped call queues its operation on the record and
// then runs Progress, which does as much of the pending work as the socket
// allows without blocking: finish the connect, send its initial data, then
// receive into the first pending read and send the pending writes in issue
// order, completing each through HostIoComplete. What would block waits for
// the reactor: one "HostTcp" thread on an edge-triggered epoll set, which
// runs Progress again whenever a socket becomes readable or writable. Both
// run under the record's lock, so no readiness edge is lost between them.
// Closing takes the descriptor out of the set first and then completes what
// is still pending as aborted. select is poll on the descriptors plus an
// eventfd that HostTcpSelectInterrupt signals; under the manual clock it
// polls in 10 ms slices so that its time-out follows the Host clock.
#include "Host/HostTcp.h"

#include "Host/HostClock.h"
#include "Host/HostKernel.h"
#include "Host/HostNetAddr.h"
#include "Host/HostSelect.h"
#include "Host/HostThread.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kSocketMagic = 0x50435454u;   // "TTCP"
constexpr uint32_t kManualSliceMs = 10;

// A pending read or write.
struct Transfer {
    HostOverlapped* overlapped;
    uint8_t* data;
    uint32_t bytes;
    uint32_t done;
};

} // namespace

struct HostTcpSocket {
    HostIoHandle io;              // the completion machinery's handle (first)
    uint32_t magic;
    std::atomic<int32_t> refs;    // the handle, and the reactor while it works on the socket
    std::mutex lock;              // guards everything below
    int fd;
    int32_t family;               // HOST_AF_*
    uint64_t key;                 // in the reactor's table
    std::atomic<bool> blocking;   // the Windows FIONBIO mode (the descriptor is never blocking)
    std::atomic<bool> closed;     // also read without the lock by the checks of every call
    bool registered;              // in the epoll set
    // The connect of ConnectEx.
    HostOverlapped* connectOverlapped;
    bool connectIssued;           // connect() was called (not held by the test switch)
    std::vector<uint8_t> connectData;
    uint32_t connectSent;
    bool connected;
    int32_t connectError;         // Windows Sockets code of the last connect, 0 = success
    uint64_t connectedAtMs;
    std::deque<Transfer> reads;
    std::deque<Transfer> writes;
};

namespace {

struct Reactor {
    std::mutex lock;   // guards the table and the set's membership
    std::unordered_map<uint64_t, HostTcpSocket*> byKey;
    uint64_t nextKey = 1;
    int epollFd = -1;
    int interruptFd = -1;
    HHostObject thread = nullptr;
};

std::atomic<bool> s_connectHold{false};
std::atomic<uint32_t> s_openCount{0};

Reactor& Re()
{
    static Reactor* reactor = new Reactor;   // lives as long as the process
    return *reactor;
}

int32_t FailWsa(int32_t error)
{
    HostWsaSetLastError(error);
    return HOST_SOCKET_ERROR;
}

int32_t FailErrno(int error)
{
    return FailWsa(HostSocketErrorFromErrno(error));
}

bool IsValid(HHostTcp s)
{
    return s != nullptr && s->magic == kSocketMagic;
}

// A live socket, or null with WSAENOTSOCK.
HHostTcp Check(HHostTcp s)
{
    if (!IsValid(s) || s->closed) {
        HostWsaSetLastError(HOST_WSAENOTSOCK);
        return nullptr;
    }
    return s;
}

void Release(HostTcpSocket* s)
{
    if (s->refs.fetch_sub(1) != 1)
        return;
    HostIoRelease(&s->io);
    s->magic = 0;
    delete s;
}

// ---- Addresses ----------------------------------------------------------------------

// A Windows socket address as a Linux one; 0 or a Windows Sockets error.
int32_t ToLinux(const void* addr, int32_t bytes, sockaddr_storage* out, socklen_t* outBytes)
{
    if (addr == nullptr || bytes < 2)
        return HOST_WSAEFAULT;
    uint16_t family;
    std::memcpy(&family, addr, 2);
    if (family != HOST_AF_INET && family != HOST_AF_INET6)
        return HOST_WSAEAFNOSUPPORT;
    const uint32_t len = HostSockAddrToSystem(addr, bytes, out, sizeof(*out));
    if (len == 0)
        return HOST_WSAEFAULT;
    *outBytes = static_cast<socklen_t>(len);
    return 0;
}

// A Linux socket address in the Windows layout; 0 or a Windows Sockets error.
int32_t FromLinux(const sockaddr_storage& in, socklen_t inBytes, void* addr, int32_t* bytes)
{
    if (addr == nullptr || bytes == nullptr)
        return HOST_WSAEFAULT;
    const int32_t len = HostSockAddrFromSystem(&in, inBytes, addr, *bytes);
    if (len == 0)
        return in.ss_family == AF_INET || in.ss_family == AF_INET6 ? HOST_WSAEFAULT : HOST_WSAEAFNOSUPPORT;
    *bytes = len;
    return 0;
}

// ---- The reactor ----------------------------------------------------------------------

void Complete(HostTcpSocket* s, HostOverlapped* overlapped, uint32_t bytes, uint32_t status)
{
    HostIoComplete(&s->io, overlapped, bytes, status);
}

// The connect has an outcome: error 0 (connected) or a Windows Sockets code.
void ConnectFinished(HostTcpSocket* s, int32_t error)
{
    s->connectError = error;
    if (error != 0) {
        HostOverlapped* overlapped = s->connectOverlapped;
        s->connectOverlapped = nullptr;
        s->connectData.clear();
        Complete(s, overlapped, 0, static_cast<uint32_t>(error));
        return;
    }
    s->connected = true;
    s->connectedAtMs = HostGetTickCount64();
}

// Moves the connect on: true when it no longer holds back reads and writes.
bool ProgressConnect(HostTcpSocket* s)
{
    if (s->connectOverlapped == nullptr)
        return true;
    if (!s->connectIssued)
        return false;
    if (!s->connected && s->connectError == 0) {
        pollfd p{s->fd, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0)
            return false;   // still connecting
        int error = 0;
        socklen_t len = sizeof(error);
        getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &error, &len);
        // A reset that came after the handshake (the peer accepted and
        // dropped the connection at once) does not undo the connect: on
        // Windows ConnectEx completes at the handshake. Such a socket has
        // no peer name any more, so getpeername cannot tell them apart.
        if (error == ECONNRESET || error == EPIPE)
            error = 0;
        if (error == 0) {
            sockaddr_storage peer;
            socklen_t peerLen = sizeof(peer);
            if (getpeername(s->fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 && errno != ENOTCONN)
                error = errno;
        }
        ConnectFinished(s, HostSocketErrorFromErrno(error));
        if (error != 0)
            return true;
    }
    while (s->connectSent < s->connectData.size()) {
        const ssize_t n = send(s->fd, s->connectData.data() + s->connectSent, s->connectData.size() - s->connectSent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return false;
            HostOverlapped* overlapped = s->connectOverlapped;
            s->connectOverlapped = nullptr;
            Complete(s, overlapped, s->connectSent, static_cast<uint32_t>(HostSocketErrorFromErrno(errno)));
            return true;
        }
        s->connectSent += static_cast<uint32_t>(n);
    }
    HostOverlapped* overlapped = s->connectOverlapped;
    s->connectOverlapped = nullptr;
    const uint32_t sent = s->connectSent;
    s->connectData.clear();
    Complete(s, overlapped, sent, 0);
    return true;
}

void ProgressReads(HostTcpSocket* s)
{
    while (!s->reads.empty()) {
        Transfer& t = s->reads.front();
        const ssize_t n = recv(s->fd, t.data, t.bytes, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        const uint32_t status = n < 0 ? static_cast<uint32_t>(HostSocketErrorFromErrno(errno)) : 0;
        HostOverlapped* overlapped = t.overlapped;
        s->reads.pop_front();
        Complete(s, overlapped, n > 0 ? static_cast<uint32_t>(n) : 0, status);
    }
}

void ProgressWrites(HostTcpSocket* s)
{
    while (!s->writes.empty()) {
        Transfer& t = s->writes.front();
        uint32_t status = 0;
        while (t.done < t.bytes) {
            const ssize_t n = send(s->fd, t.data + t.done, t.bytes - t.done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    return;
                status = static_cast<uint32_t>(HostSocketErrorFromErrno(errno));
                break;
            }
            t.done += static_cast<uint32_t>(n);
        }
        HostOverlapped* overlapped = t.overlapped;
        const uint32_t done = t.done;
        s->writes.pop_front();
        Complete(s, overlapped, done, status);
    }
}

// With the socket's lock: everything that can go on without blocking.
void Progress(HostTcpSocket* s)
{
    if (s->closed || !ProgressConnect(s))
        return;
    ProgressReads(s);
    ProgressWrites(s);
}

uint32_t ReactorThread(void*)
{
    Reactor& re = Re();
    epoll_event events[64];
    for (;;) {
        const int n = epoll_wait(re.epollFd, events, 64, -1);
        for (int i = 0; i < n; ++i) {
            HostTcpSocket* s = nullptr;
            {
                std::lock_guard<std::mutex> guard(re.lock);
                const uint64_t key = events[i].data.u64;   // packed: copy out
                const auto it = re.byKey.find(key);
                if (it == re.byKey.end())
                    continue;
                s = it->second;
                s->refs.fetch_add(1);
            }
            {
                std::lock_guard<std::mutex> guard(s->lock);
                Progress(s);
            }
            Release(s);
        }
    }
    return 0;
}

// Starts the reactor once; false when it cannot run.
bool StartReactor()
{
    Reactor& re = Re();
    // Called with re.lock held.
    if (re.thread != nullptr)
        return true;
    if (re.epollFd < 0)
        re.epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (re.epollFd < 0)
        return false;
    re.thread = HostThreadCreate(ReactorThread, nullptr, 0, 0, nullptr);
    if (re.thread == nullptr)
        return false;
    HostThreadSetName(re.thread, "HostTcp");
    return true;
}

// With the socket's lock: puts the socket in the reactor's set once. The
// socket's lock is taken inside the reactor's, never the other way round.
bool Register(HostTcpSocket* s)
{
    if (s->registered)
        return true;
    Reactor& re = Re();
    std::lock_guard<std::mutex> guard(re.lock);
    if (!StartReactor())
        return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = s->key;
    if (epoll_ctl(re.epollFd, EPOLL_CTL_ADD, s->fd, &event) != 0)
        return false;
    s->registered = true;
    return true;
}

HHostTcp Wrap(int fd, int32_t family, bool blocking)
{
    auto* s = new HostTcpSocket;
    s->io = HostIoHandle{nullptr, 0};
    s->magic = kSocketMagic;
    s->refs.store(1);
    s->fd = fd;
    s->family = family;
    s->blocking.store(blocking);
    s->closed.store(false);
    s->registered = false;
    s->connectOverlapped = nullptr;
    s->connectIssued = false;
    s->connectSent = 0;
    s->connected = false;
    s->connectError = 0;
    s->connectedAtMs = 0;
    Reactor& re = Re();
    {
        std::lock_guard<std::mutex> guard(re.lock);
        s->key = re.nextKey++;
        re.byKey.emplace(s->key, s);
    }
    s_openCount.fetch_add(1);
    return s;
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Waits (without a time-out) until fd is ready for events.
void WaitReady(int fd, short events)
{
    pollfd p{fd, events, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

// Queues a read or write and runs what can run now.
bool StartTransfer(HHostTcp s, void* data, uint32_t bytes, HostOverlapped* overlapped, bool write)
{
    if (overlapped == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!IsValid(s)) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return false;
    }
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->closed) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return false;
    }
    if (!Register(s)) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    overlapped->internal = HOST_STATUS_PENDING;
    overlapped->internalHigh = 0;
    const Transfer t{overlapped, static_cast<uint8_t*>(data), bytes, 0};
    (write ? s->writes : s->reads).push_back(t);
    Progress(s);
    HostSetLastError(HOST_ERROR_IO_PENDING);
    return false;
}

} // namespace

HHostTcp HostTcpCreate(int32_t family)
{
    const int linuxFamily = family == HOST_AF_INET ? AF_INET : family == HOST_AF_INET6 ? AF_INET6 : -1;
    if (linuxFamily < 0) {
        HostWsaSetLastError(HOST_WSAEAFNOSUPPORT);
        return nullptr;
    }
    const int fd = socket(linuxFamily, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        FailErrno(errno);
        return nullptr;
    }
    if (linuxFamily == AF_INET6) {
        const int off = 0;   // dual stack
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    }
    return Wrap(fd, family, true);
}

HHostTcp HostTcpCreateFromInfo(const void*, uint32_t)
{
    HostWsaSetLastError(HOST_WSAEINVAL);
    return nullptr;
}

int32_t HostTcpDuplicate(HHostTcp s, uint32_t, void*)
{
    if (Check(s) == nullptr)
        return HOST_SOCKET_ERROR;
    return FailWsa(HOST_WSAEOPNOTSUPP);
}

HHostIo HostTcpGetIo(HHostTcp s)
{
    return IsValid(s) ? &s->io : nullptr;
}

int32_t HostTcpClose(HHostTcp s)
{
    if (!IsValid(s))
        return FailWsa(HOST_WSAENOTSOCK);
    Reactor& re = Re();
    {
        std::lock_guard<std::mutex> guard(s->lock);
        if (s->closed)
            return FailWsa(HOST_WSAENOTSOCK);
        s->closed = true;
        {
            std::lock_guard<std::mutex> table(re.lock);
            re.byKey.erase(s->key);
            if (s->registered)
                epoll_ctl(re.epollFd, EPOLL_CTL_DEL, s->fd, nullptr);
        }
        close(s->fd);
        s->fd = -1;
        if (s->connectOverlapped != nullptr) {
            HostOverlapped* overlapped = s->connectOverlapped;
            s->connectOverlapped = nullptr;
            Complete(s, overlapped, 0, HOST_ERROR_OPERATION_ABORTED);
        }
        for (const Transfer& t : s->reads)
            Complete(s, t.overlapped, 0, HOST_ERROR_OPERATION_ABORTED);
        for (const Transfer& t : s->writes)
            Complete(s, t.overlapped, t.done, HOST_ERROR_OPERATION_ABORTED);
        s->reads.clear();
        s->writes.clear();
    }
    s_openCount.fetch_sub(1);
    Release(s);
    return 0;
}

int32_t HostTcpSetNonBlocking(HHostTcp s, bool on)
{
    if (Check(s) == nullptr)
        return HOST_SOCKET_ERROR;
    std::lock_guard<std::mutex> guard(s->lock);
    s->blocking = !on;
    return 0;
}

int32_t HostTcpSetOpt(HHostTcp s, int32_t level, int32_t name, const void* value, int32_t bytes)
{
    if (Check(s) == nullptr)
        return HOST_SOCKET_ERROR;
    if (value == nullptr || bytes < 4)
        return FailWsa(HOST_WSAEFAULT);
    int32_t v;
    std::memcpy(&v, value, 4);
    int linuxLevel = 0, linuxName = 0;
    if (level == HOST_SOL_SOCKET && name == HOST_SO_LINGER) {
        uint16_t parts[2];
        std::memcpy(parts, value, 4);
        const linger l{parts[0] != 0 ? 1 : 0, parts[1]};
        return setsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) == 0 ? 0 : FailErrno(errno);
    }
    if (level == HOST_SOL_SOCKET && name == HOST_SO_UPDATE_CONNECT_CONTEXT)
        return 0;   // Linux keeps the connected socket's context itself
    if (level == HOST_SOL_SOCKET && name == HOST_SO_SNDBUF) {
        linuxLevel = SOL_SOCKET;
        linuxName = SO_SNDBUF;
    } else if (level == HOST_SOL_SOCKET && name == HOST_SO_RCVBUF) {
        linuxLevel = SOL_SOCKET;
        linuxName = SO_RCVBUF;
    } else if (level == HOST_IPPROTO_TCP && name == HOST_TCP_NODELAY) {
        linuxLevel = IPPROTO_TCP;
        linuxName = TCP_NODELAY;
        v = v != 0 ? 1 : 0;
    } else if (level == HOST_IPPROTO_IPV6 && name == HOST_IPV6_V6ONLY) {
        linuxLevel = IPPROTO_IPV6;
        linuxName = IPV6_V6ONLY;
        v = v != 0 ? 1 : 0;
    } else {
        return FailWsa(HOST_WSAENOPROTOOPT);
    }
    const int linuxValue = v;
    return setsockopt(s->fd, linuxLevel, linuxName, &linuxValue, sizeof(linuxValue)) == 0 ? 0 : FailErrno(errno);
}

int32_t HostTcpGetOpt(HHostTcp s, int32_t level, int32_t name, void* value, int32_t* bytes)
{
    if (Check(s) == nullptr)
        return HOST_SOCKET_ERROR;
    if (value == nullptr || bytes == nullptr || *bytes < 4)
        return FailWsa(HOST_WSAEFAULT);
    std::lock_guard<std::mutex> guard(s->lock);
    int32_t result = 0;
    if (level == HOST_SOL_SOCKET && name == HOST_SO_CONNECT_TIME) {
        // Whether the connect succeeded (checked when it completed), even if
        // the peer has reset the connection since.
        const bool up = s->connected && s->connectError == 0;
        result = up ? static_cast<int32_t>((HostGetTickCount64() - s->connectedAtMs) / 1000) : -1;
    } else if (level == HOST_SOL_SOCKET && name == HOST_SO_ERROR && s->connectError != 0) {
        result = s->connectError;   // the last connect's result stays readable
    } else if (level == HOST_SOL_SOCKET && name == HOST_SO_LINGER) {
        linger l{};
        socklen_t len = sizeof(l);
        if (getsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, &len) != 0)
            return FailErrno(errno);
        const uint16_t parts[2] = {static_cast<uint16_t>(l.l_onoff != 0), static_cast<uint16_t>(l.l_linger)};
        std::memcpy(value, parts, 4);
        *bytes = 4;
        return 0;
    } else {
        int linuxLevel = SOL_SOCKET, linuxName = 0;
        if (level == HOST_SOL_SOCKET && name == HOST_SO_SNDBUF)
            linuxName = SO_SNDBUF;
        else if (level == HOST_SOL_SOCKET && name == HOST_SO_RCVBUF)
            linuxName = SO_RCVBUF;
        else if (level == HOST_SOL_SOCKET && name == HOST_SO_ERROR)
            linuxName = SO_ERROR;
        else if (level == HOST_IPPROTO_TCP && name == HOST_TCP_NODELAY)
            linuxLevel = IPPROTO_TCP, linuxName = TCP_NODELAY;
        else if (level == HOST_IPPROTO_IPV6 && name == HOST_IPV6_V6ONLY)
            linuxLevel = IPPROTO_IPV6, linuxName = IPV6_V6ONLY;
        else
            return FailWsa(HOST_WSAENOPROTOOPT);
        int v = 0;
        socklen_t len = sizeof(v);
        if (getsockopt(s->fd, linuxLevel, linuxName, &v, &len) != 0)
            return FailErrno(errno);
        result = linuxName == SO_ERROR ? HostSocketErrorFromErrno(v) : v;
    }
    std::memcpy(value, &result, 4);
    *bytes = 4;
    return 0;
}

int32_t HostTcpBind(HHostTcp s, const void* addr, int32_t bytes)
{
    if (Check(s) == nullptr)
        return HOST_SOCKET_ERROR;
    sockaddr_storage a;
    socklen_t len = 0;
    if (const int32_t error = ToLinux(addr, bytes, &a, &len); error != 0)
        return FailWsa(error);
    return bind(s->fd, reinterpret_cast<sockaddr*>(&a), len) == 0 ? 0 : FailErrno(errno);
}

int32_t HostTcpListen(HHostTcp s, int32_t backlog)
{
    if (Check(s) == nullptr)
        return HOST_SOCKET_ERROR;
    return listen(s->fd, backlog) == 0 ? 0 : FailErrno(errno);
}

HHostTcp HostTcpAccept(HHostTcp s, void* addr, int32_t* bytes)
{
    if (Check(s) == nullptr)
        return nullptr;
    for (;;) {
        sockaddr_storage peer;
        socklen_t peerLen = sizeof(peer);
        const int fd = accept4(s->fd, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (WouldBlock(errno) && s->blocking) {
                WaitReady(s->fd, POLLIN);
                continue;
            }
            FailErrno(errno);
            return nullptr;
        }
        if (addr != nullptr) {
            if (const int32_t error = FromLinux(peer, peerLen, addr, bytes); error != 0) {
                close(fd);
                FailWsa(error);
                return nullptr;
            }
        }
        HHostTcp accepted = Wrap(fd, peer.ss_family == AF_INET6 ? HOST_AF_INET6 : HOST_AF_INET, s->blocking.load());
        accepted->connected = true;
        accepted->connectedAtMs = HostGetTickCount64();
        return accepted;
    }
}

int32_t HostTcpGetSockName(HHostTcp s, void* addr, int32_t* bytes)
{
    if (Check(s) == nullptr)
        return HOST_SOCKET_ERROR;
    sockaddr_storage a;
    socklen_t len = sizeof(a);
    if (getsockname(s->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return FailErrno(errno);
    const int32_t error = FromLinux(a, len, addr, bytes);
    return error == 0 ? 0 : FailWsa(error);
}

int32_t HostTcpGetPeerName(HHostTcp s, void* addr, int32_t* bytes)
{
    if (Check(s) == nullptr)
        return HOST_SOCKET_ERROR;
    sockaddr_storage a;
    socklen_t len = sizeof(a);
    if (getpeername(s->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return FailErrno(errno);
    const int32_t error = FromLinux(a, len, addr, bytes);
    return error == 0 ? 0 : FailWsa(error);
}

int32_t HostTcpSend(HHostTcp s, const void* data, int32_t bytes)
{
    if (Check(s) == nullptr)
        return HOST_SOCKET_ERROR;
    if (bytes < 0 || (data == nullptr && bytes > 0))
        return FailWsa(HOST_WSAEFAULT);
    const auto* p = static_cast<const uint8_t*>(data);
    int32_t sent = 0;
    while (sent < bytes) {
        const ssize_t n = send(s->fd, p + sent, static_cast<size_t>(bytes - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<int32_t>(n);
            if (!s->blocking)
                break;   // a non-blocking send takes what fits
            continue;
        }
        if (errno == EINTR)
            continue;
        if (WouldBlock(errno)) {
            if (!s->blocking)
                return sent > 0 ? sent : FailWsa(HOST_WSAEWOULDBLOCK);
            WaitReady(s->fd, POLLOUT);
            continue;
        }
        return sent > 0 ? sent : FailErrno(errno);
    }
    return sent;
}

bool HostTcpConnectEx(HHostTcp s, const void* addr, int32_t addrBytes, const void* data, uint32_t dataBytes,
                      HostOverlapped* overlapped)
{
    if (overlapped == nullptr) {
        HostWsaSetLastError(HOST_WSAEFAULT);
        return false;
    }
    if (Check(s) == nullptr)
        return false;
    sockaddr_storage a;
    socklen_t len = 0;
    if (const int32_t error = ToLinux(addr, addrBytes, &a, &len); error != 0) {
        HostWsaSetLastError(error);
        return false;
    }
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->connectOverlapped != nullptr || s->connected) {
        HostWsaSetLastError(s->connected ? HOST_WSAEISCONN : HOST_WSAEALREADY);
        return false;
    }
    if (!Register(s)) {
        HostWsaSetLastError(HOST_WSAENOBUFS);
        return false;
    }
    overlapped->internal = HOST_STATUS_PENDING;
    overlapped->internalHigh = 0;
    s->connectOverlapped = overlapped;
    s->connectData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataBytes);
    s->connectSent = 0;
    s->connectError = 0;
    if (!s_connectHold.load()) {
        s->connectIssued = true;
        if (connect(s->fd, reinterpret_cast<sockaddr*>(&a), len) != 0 && errno != EINPROGRESS) {
            // Windows reports a refused connect through the completion.
            ConnectFinished(s, HostSocketErrorFromErrno(errno));
        }
        Progress(s);
    }
    HostSetLastError(HOST_ERROR_IO_PENDING);
    HostWsaSetLastError(static_cast<int32_t>(HOST_ERROR_IO_PENDING));
    return false;
}

bool HostTcpRead(HHostTcp s, void* buffer, uint32_t bytes, HostOverlapped* overlapped)
{
    return StartTransfer(s, buffer, bytes, overlapped, false);
}

bool HostTcpWrite(HHostTcp s, const void* data, uint32_t bytes, HostOverlapped* overlapped)
{
    return StartTransfer(s, const_cast<void*>(data), bytes, overlapped, true);
}

int32_t HostTcpSelectRead(const HHostTcp* sockets, uint32_t count, bool* readable, uint32_t timeoutMs)
{
    Reactor& re = Re();
    {
        std::lock_guard<std::mutex> guard(re.lock);
        if (re.interruptFd < 0)
            re.interruptFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    std::vector<pollfd> fds(count + 1);
    for (uint32_t i = 0; i < count; ++i) {
        if (Check(sockets[i]) == nullptr)
            return HOST_SOCKET_ERROR;
        fds[i] = pollfd{sockets[i]->fd, POLLIN, 0};
        readable[i] = false;
    }
    fds[count] = pollfd{re.interruptFd, POLLIN, 0};
    // The poll is one of the Host's waits in progress (and its time-out one
    // of the clock's pending waits) while it runs.
    struct Entry {
        HostWaitEntry wait;
        explicit Entry(uint32_t ms) { HostKernelWaitBegin(&wait, ms); }
        ~Entry() { HostKernelWaitEnd(&wait); }
    } entry(timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs != HOST_INFINITE) {
            const uint32_t left = HostKernelWaitRemaining(&entry.wait);
            if (left == 0)
                return 0;
            wait = static_cast<int>(left);
        }
        if (HostClockIsManual())
            wait = static_cast<int>(kManualSliceMs);
        const int n = poll(fds.data(), fds.size(), wait);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FailErrno(errno);
        }
        if (n == 0)
            continue;
        if (fds[count].revents != 0) {
            uint64_t value;
            while (read(re.interruptFd, &value, sizeof(value)) < 0 && errno == EINTR) {
            }
            return 0;
        }
        int32_t ready = 0;
        for (uint32_t i = 0; i < count; ++i) {
            readable[i] = fds[i].revents != 0;
            ready += readable[i] ? 1 : 0;
        }
        return ready;
    }
}

void HostTcpSelectInterrupt()
{
    Reactor& re = Re();
    std::lock_guard<std::mutex> guard(re.lock);
    if (re.interruptFd < 0)
        re.interruptFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const uint64_t one = 1;
    if (write(re.interruptFd, &one, sizeof(one)) < 0) {
        // The counter is already far from 0: the select ends anyway.
    }
}

void HostTcpSetConnectHold(bool hold)
{
    s_connectHold.store(hold);
}

uint32_t HostTcpOpenCount()
{
    return s_openCount.load();
}
