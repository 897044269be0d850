// The asynchronous-select engine (WSAAsyncSelect's notification machinery).
//
// How it works: every selected socket has an entry with the window, the
// message, the events asked for and its state: connect pending, connected,
// FD_READ enabled, FD_WRITE enabled, end of stream seen, FD_CLOSE posted,
// and the result of its asynchronous connect. The entry is in one epoll set
// with EPOLLONESHOT and an interest made from that state (EPOLLOUT while a
// connect is pending or FD_WRITE is enabled, EPOLLIN while FD_READ is
// enabled, EPOLLRDHUP until the end of the stream has been seen), so a
// condition that stays true is reported once and then only after a socket
// call enables it again, as Windows Sockets does. The "HostSelect" thread
// takes the events, posts the messages and re-arms the entry, all under the
// engine lock; the socket calls change the state and re-arm under the same
// lock. An event is matched to its entry by a key that is never reused, so
// an event that arrives for a socket being closed is dropped.
//
// Once the end of the stream has been seen no more data can arrive: a recv
// that leaves data behind then posts FD_READ itself, without the epoll set.
// FD_CLOSE carries WSAECONNRESET when the connection was reset (EPOLLERR),
// else 0. Messages of one socket are posted in the order Windows posts them:
// FD_CONNECT, then FD_WRITE, and any FD_READ for unread data before FD_CLOSE.
#include "Host/HostSelect.h"

#include "Host/HostSocket.h"
#include "Host/HostThread.h"

#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Entry {
    int fd;
    uint64_t key;
    HHostWnd wnd;
    uint32_t message;
    uint32_t events;
    bool inEpoll;
    bool connectPending;
    bool connected;
    bool readEnabled;
    bool writeEnabled;
    bool eofSeen;
    bool closePosted;
    bool hasConnectResult;
    int32_t connectResult;
};

struct Engine {
    std::mutex lock;
    int epollFd = -1;
    HHostObject thread = nullptr;
    uint64_t nextKey = 1;
    std::unordered_map<int, Entry*> byFd;
    std::unordered_map<uint64_t, Entry*> byKey;
};

Engine& Eng()
{
    alignas(Engine) static unsigned char storage[sizeof(Engine)];
    static Engine* const engine = new (storage) Engine();
    return *engine;
}

// Under the lock.
void Post(const Entry* e, uint32_t event, int32_t error)
{
    HostPostMessage(e->wnd, e->message, static_cast<HostWParam>(e->fd),
                    HostWsaMakeSelectReply(event, static_cast<uint32_t>(error)));
}

uint32_t BytesReadable(int fd)
{
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<uint32_t>(count);
}

// Under the lock: FD_CONNECT, and FD_WRITE after a successful connect.
void CompleteConnect(Entry* e, int32_t error)
{
    e->connectPending = false;
    e->hasConnectResult = true;
    e->connectResult = error;
    if ((e->events & HOST_FD_CONNECT) != 0)
        Post(e, HOST_FD_CONNECT, error);
    if (error != 0)
        return;
    e->connected = true;
    if ((e->events & HOST_FD_WRITE) != 0) {
        Post(e, HOST_FD_WRITE, 0);
        e->writeEnabled = false;
    }
}

// Under the lock: re-arms the entry in the epoll set from its state.
void Rearm(Engine& eng, Entry* e)
{
    if (e->connected && e->eofSeen && e->readEnabled && (e->events & HOST_FD_READ) != 0 &&
        BytesReadable(e->fd) > 0) {
        Post(e, HOST_FD_READ, 0);
        e->readEnabled = false;
    }
    uint32_t mask = 0;
    if (e->connectPending) {
        mask |= EPOLLOUT;
    } else if (e->connected) {
        if (!e->eofSeen) {
            if (e->readEnabled && (e->events & HOST_FD_READ) != 0)
                mask |= EPOLLIN;
            if ((e->events & (HOST_FD_READ | HOST_FD_CLOSE)) != 0)
                mask |= EPOLLRDHUP;
        }
        if (e->writeEnabled && (e->events & HOST_FD_WRITE) != 0)
            mask |= EPOLLOUT;
    }
    if (mask == 0 && !e->inEpoll)
        return;
    epoll_event ev {};
    ev.events = mask | EPOLLONESHOT;
    ev.data.u64 = e->key;
    if (e->inEpoll) {
        epoll_ctl(eng.epollFd, EPOLL_CTL_MOD, e->fd, &ev);
    } else if (epoll_ctl(eng.epollFd, EPOLL_CTL_ADD, e->fd, &ev) == 0) {
        e->inEpoll = true;
    }
}

// Under the lock: what one epoll report means for the entry.
void OnEvents(Engine& eng, Entry* e, uint32_t revents)
{
    if (e->connectPending) {
        if ((revents & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) {
            int error = 0;
            socklen_t len = sizeof error;
            if (getsockopt(e->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                error = errno;
            CompleteConnect(e, error == 0 ? 0 : HostSocketErrorFromErrno(error));
        }
    } else if (e->connected) {
        if (!e->eofSeen && (revents & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
            const bool ended = (revents & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
            if (e->readEnabled && (e->events & HOST_FD_READ) != 0 && BytesReadable(e->fd) > 0) {
                Post(e, HOST_FD_READ, 0);
                e->readEnabled = false;
            }
            if (ended) {
                e->eofSeen = true;
                if ((e->events & HOST_FD_CLOSE) != 0 && !e->closePosted) {
                    Post(e, HOST_FD_CLOSE, (revents & EPOLLERR) != 0 ? HOST_WSAECONNRESET : 0);
                    e->closePosted = true;
                }
            }
        }
        if ((revents & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0 && e->writeEnabled &&
            (e->events & HOST_FD_WRITE) != 0) {
            Post(e, HOST_FD_WRITE, 0);
            e->writeEnabled = false;
        }
    }
    Rearm(eng, e);
}

uint32_t SelectThread(void*)
{
    Engine& eng = Eng();
    epoll_event events[64];
    for (;;) {
        const int n = epoll_wait(eng.epollFd, events, 64, -1);
        if (n < 0)
            continue;   // EINTR (a suspension of this thread)
        std::lock_guard<std::mutex> guard(eng.lock);
        for (int i = 0; i < n; ++i) {
            // epoll_event is packed on x86-64: copy its fields out instead of
            // binding references to misaligned members.
            const uint64_t key = events[i].data.u64;
            const uint32_t mask = events[i].events;
            const auto it = eng.byKey.find(key);
            if (it != eng.byKey.end())
                OnEvents(eng, it->second, mask);
        }
    }
    return 0;
}

// Under the lock: starts the engine's epoll set and thread once.
bool StartLocked(Engine& eng)
{
    if (eng.thread != nullptr)
        return true;
    if (eng.epollFd < 0)
        eng.epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (eng.epollFd < 0)
        return false;
    eng.thread = HostThreadCreate(SelectThread, nullptr, 0, 0, nullptr);
    if (eng.thread == nullptr) {
        errno = ENOMEM;
        return false;
    }
    HostThreadSetName(eng.thread, "HostSelect");
    return true;
}

// Under the lock.
Entry* Find(Engine& eng, int fd)
{
    const auto it = eng.byFd.find(fd);
    return it == eng.byFd.end() ? nullptr : it->second;
}

// Under the lock: drops the entry.
void RemoveLocked(Engine& eng, Entry* e)
{
    if (e->inEpoll)
        epoll_ctl(eng.epollFd, EPOLL_CTL_DEL, e->fd, nullptr);
    eng.byKey.erase(e->key);
    eng.byFd.erase(e->fd);
    delete e;
}

bool IsConnected(int fd)
{
    sockaddr_storage peer {};
    socklen_t len = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

} // namespace

bool HostSelectSet(int fd, HHostWnd wnd, uint32_t message, uint32_t events)
{
    Engine& eng = Eng();
    std::lock_guard<std::mutex> guard(eng.lock);
    Entry* e = Find(eng, fd);
    if (events == 0) {
        if (e != nullptr)
            RemoveLocked(eng, e);
        return true;
    }
    if (!StartLocked(eng))
        return false;
    if (e == nullptr) {
        e = new Entry {};
        e->fd = fd;
        e->key = eng.nextKey++;
        e->connected = IsConnected(fd);
        e->readEnabled = true;
        // A connected socket selected anew gets FD_WRITE when it can send.
        e->writeEnabled = e->connected;
        eng.byFd[fd] = e;
        eng.byKey[e->key] = e;
    }
    e->wnd = wnd;
    e->message = message;
    e->events = events;
    Rearm(eng, e);
    return true;
}

bool HostSelectIsSelected(int fd)
{
    Engine& eng = Eng();
    std::lock_guard<std::mutex> guard(eng.lock);
    return Find(eng, fd) != nullptr;
}

void HostSelectForget(int fd)
{
    Engine& eng = Eng();
    std::lock_guard<std::mutex> guard(eng.lock);
    if (Entry* e = Find(eng, fd))
        RemoveLocked(eng, e);
}

void HostSelectConnectStarted(int fd, int error)
{
    Engine& eng = Eng();
    std::lock_guard<std::mutex> guard(eng.lock);
    Entry* e = Find(eng, fd);
    if (e == nullptr)
        return;
    e->hasConnectResult = false;
    if (error == EINPROGRESS) {
        e->connectPending = true;
    } else {
        CompleteConnect(e, error == 0 ? 0 : HostSocketErrorFromErrno(error));
    }
    Rearm(eng, e);
}

void HostSelectRecvDone(int fd)
{
    Engine& eng = Eng();
    std::lock_guard<std::mutex> guard(eng.lock);
    Entry* e = Find(eng, fd);
    if (e == nullptr || e->readEnabled)
        return;
    e->readEnabled = true;
    Rearm(eng, e);
}

void HostSelectSendBlocked(int fd)
{
    Engine& eng = Eng();
    std::lock_guard<std::mutex> guard(eng.lock);
    Entry* e = Find(eng, fd);
    if (e == nullptr || e->writeEnabled)
        return;
    e->writeEnabled = true;
    Rearm(eng, e);
}

bool HostSelectConnectResult(int fd, int32_t* error)
{
    Engine& eng = Eng();
    std::lock_guard<std::mutex> guard(eng.lock);
    Entry* e = Find(eng, fd);
    if (e == nullptr || !e->hasConnectResult)
        return false;
    *error = e->connectResult;
    return true;
}

int32_t HostSocketErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        return 0;
    case EINTR:
        return HOST_WSAEINTR;
    case EBADF:
        return HOST_WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return HOST_WSAEACCES;
    case EFAULT:
        return HOST_WSAEFAULT;
    case EINVAL:
        return HOST_WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return HOST_WSAEMFILE;
    case EAGAIN:
    case EINPROGRESS:
        return HOST_WSAEWOULDBLOCK;
    case EALREADY:
        return HOST_WSAEALREADY;
    case ENOTSOCK:
        return HOST_WSAENOTSOCK;
    case EMSGSIZE:
        return HOST_WSAEMSGSIZE;
    case EAFNOSUPPORT:
        return HOST_WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return HOST_WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return HOST_WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return HOST_WSAENETDOWN;
    case ENETUNREACH:
        return HOST_WSAENETUNREACH;
    case ENETRESET:
        return HOST_WSAENETRESET;
    case ECONNABORTED:
        return HOST_WSAECONNABORTED;
    case ECONNRESET:
        return HOST_WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return HOST_WSAENOBUFS;
    case EISCONN:
        return HOST_WSAEISCONN;
    case ENOTCONN:
        return HOST_WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN:
        return HOST_WSAESHUTDOWN;
    case ETIMEDOUT:
        return HOST_WSAETIMEDOUT;
    case ECONNREFUSED:
        return HOST_WSAECONNREFUSED;
    case EHOSTDOWN:
        return HOST_WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return HOST_WSAEHOSTUNREACH;
    default:
        return HOST_WSAEINVAL;
    }
}
