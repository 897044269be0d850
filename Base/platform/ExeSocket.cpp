// The executive's TCP client sockets: the socket slots of the executive
// interface and their back end on the socket thread.
//
// How it works: every socket is selected for FD_READ, FD_WRITE, FD_CONNECT
// and FD_CLOSE on the hidden window "IoSelectWindow" of the thread
// "W9xSock", each socket with a select message of its own (0x8000 | n, n a
// running count of 14 bits). The window procedure finds the socket by
// (message, socket handle) in the socket table and runs its event; WM_USER
// (lParam = socket id) runs a connect completion that SocketAbortConnect
// asked for, WM_USER + 1 (lParam = socket id) delivers the sent notices.
// Notifications are calls of the socket's procedure on that thread, made
// without any lock held.
//
// Locks: the socket lock guards the table, the id and message counters,
// the window and the thread; each socket's own lock guards its pending
// bytes and its notice queue, which SocketSend touches from other threads.
// The socket lock may be held while a socket's lock is taken, never the
// reverse.
//
// Sending: bytes go out at once while the socket is connected and nothing
// waits before them; the rest waits in the socket in order, and FD_WRITE
// (after the connection completes, and after a send that would block)
// sends what waits. Each send goes on until the system takes no more
// (would block) or everything is out, so a partly taken send always leaves
// FD_WRITE enabled: bytes never wait without a notification to come.
//
// A connect that fails at once, and a socket that cannot even be made,
// still report code 0 through the socket thread, so a caller that looks
// only at the notifications always learns the outcome.
#include "Base/platform/ExeSocket.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeThread.h"
#include "Base/platform/OsLock.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Host/HostSocket.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"
#include "Host/HostWindow.h"

#include <cstddef>
#include <cstring>
#include <new>

// Window messages of the socket window.
enum : uint32_t {
    kMsgConnectCompletion = HOST_WM_USER,       // lParam: socket id
    kMsgSentNotices = HOST_WM_USER + 1,         // lParam: socket id
    kSelectFirst = 0x8000,
    kSelectLast = 0xBFFF,
};

// Socket flags.
enum : uint32_t {
    kConnected = 1,
    kClosed = 2,
};

// Notice kinds.
enum : uint32_t {
    kNoticeConnect = 0,
    kNoticeSent = 1,
};

struct SocketNotice {
    ListNode link;
    uint32_t kind;
    uintptr_t user;
    const void* data;     // sent: the caller's pointer
    uint32_t length;      // connect: the first byte of the initial data
};

struct ExeSocket {
    OsLock lock;
    uint32_t id;
    uint32_t selectMsg;
    HostSocket handle;
    uint32_t flags;
    List notices;
    TArray<uint8_t> pending {256};
    ExeSocketProc notify;
    uintptr_t owner;
    uint8_t received[SOCKET_RECEIVE_BYTES];
    uint32_t held;
};

namespace {

constexpr const char* kClassName = "IoSelectWindow";

struct TableEntry {
    uint32_t id;
    HostSocket handle;
    uint32_t selectMsg;
    ExeSocket* socket;
    ExeSocketProc notify;
};

struct SocketState {
    OsLock lock;
    TArray<TableEntry> table {12};
    HHostWnd wnd = nullptr;
    HHostObject thread = nullptr;
    HHostObject started = nullptr;   // set once the thread's window exists (or failed)
    uint32_t lastId = 0;
    uint32_t messageCount = 0;

    SocketState() { OsLockInit(&lock); }
};

SocketState& State()
{
    alignas(SocketState) static unsigned char storage[sizeof(SocketState)];
    static SocketState* const state = new (storage) SocketState();
    return *state;
}

// Under the socket lock.
ExeSocket* FindById(SocketState& s, uint32_t id)
{
    for (const TableEntry& e : s.table)
        if (e.id == id)
            return e.socket;
    return nullptr;
}

// Under the socket lock.
ExeSocket* FindBySelect(SocketState& s, uint32_t message, HostWParam handle)
{
    for (const TableEntry& e : s.table)
        if (e.selectMsg == message && e.handle == handle)
            return e.socket;
    return nullptr;
}

// Under the socket lock.
void RemoveFromTable(SocketState& s, const ExeSocket* so)
{
    for (uint32_t i = 0; i < s.table.Count(); ++i) {
        if (s.table[i].socket == so) {
            s.table.MoveRange(i, i + 1, s.table.Count() - i - 1);
            s.table.Shrink(s.table.Count() - 1);
            return;
        }
    }
}

HHostWnd Window()
{
    SocketState& s = State();
    OsLockEnter(&s.lock);
    HHostWnd wnd = s.wnd;
    OsLockLeave(&s.lock);
    return wnd;
}

void PostToWindow(uint32_t message, HostWParam wParam, HostLParam lParam)
{
    HHostWnd wnd = Window();
    if (wnd != nullptr)
        HostPostMessage(wnd, message, wParam, lParam);
}

void FreeSocket(ExeSocket* so)
{
    while (auto* n = ListHeadT<SocketNotice>(&so->notices)) {
        ListUnlink(&so->notices, n);
        delete n;
    }
    ListDestroy(&so->notices);
    OsLockDelete(&so->lock);
    delete so;
}

// Removes and returns the first notice, or null.
SocketNotice* TakeNotice(ExeSocket* so)
{
    OsLockEnter(&so->lock);
    auto* n = ListHeadT<SocketNotice>(&so->notices);
    if (n != nullptr)
        ListUnlink(&so->notices, n);
    OsLockLeave(&so->lock);
    return n;
}

void QueueNotice(ExeSocket* so, uint32_t kind, uintptr_t user, const void* data, uint32_t length)
{
    auto* n = new SocketNotice {};
    ListLinkInit(&n->link);
    n->kind = kind;
    n->user = user;
    n->data = data;
    n->length = length;
    OsLockEnter(&so->lock);
    ListLink(&so->notices, n, LIST_LINK_BEFORE, nullptr);
    OsLockLeave(&so->lock);
}

// Under the socket's lock: sends from the front of bytes until the system
// takes no more. Returns the bytes taken; *error gets 0, WSAEWOULDBLOCK or
// another error.
uint32_t SendSome(ExeSocket* so, const uint8_t* bytes, uint32_t length, int32_t* error)
{
    uint32_t taken = 0;
    *error = 0;
    while (taken < length) {
        const uint32_t chunk = length - taken > 0x40000000u ? 0x40000000u : length - taken;
        const int32_t n = HostSocketSend(so->handle, bytes + taken, static_cast<int32_t>(chunk));
        if (n <= 0) {
            *error = n < 0 ? HostWsaGetLastError() : HOST_WSAEWOULDBLOCK;
            break;
        }
        taken += static_cast<uint32_t>(n);
    }
    return taken;
}

void DestroySocket(ExeSocket* so);
void ClosedHandling(ExeSocket* so);

// Shuts both directions down; with notify the socket's own FD_CLOSE follows.
void Shutdown(ExeSocket* so, uint32_t notify)
{
    OsLockEnter(&so->lock);
    const bool closed = (so->flags & kClosed) != 0;
    OsLockLeave(&so->lock);
    if (closed)
        return;
    HostSocketShutdown(so->handle, HOST_SD_BOTH);
    if (notify != 0)
        PostToWindow(so->selectMsg, so->handle, HostWsaMakeSelectReply(HOST_FD_CLOSE, 0));
}

// The connect completion: code 1 with the socket, or code 0 and the socket destroyed.
void ConnectCompletion(ExeSocket* so)
{
    if ((so->flags & kConnected) != 0)
        return;
    OsLockEnter(&so->lock);
    auto* notice = ListHeadT<SocketNotice>(&so->notices);
    const bool isConnect = notice != nullptr && notice->kind == kNoticeConnect;
    if (isConnect)
        ListUnlink(&so->notices, notice);
    OsLockLeave(&so->lock);
    if (!isConnect)
        return;

    int32_t error = 0;
    if (HostSocketGetOptInt(so->handle, HOST_SOL_SOCKET, HOST_SO_ERROR, &error) != 0)
        error = HostWsaGetLastError();
    SocketConnectRecord record {};
    record.user = notice->user;
    record.firstByte = notice->length;
    delete notice;
    NetAddr peer {};
    int32_t peerLength = sizeof peer;
    if (HostSocketGetPeerName(so->handle, &peer, &peerLength) != 0) {
        // Not connected (yet): the attempt failed or was aborted.
        if (error == 0)
            error = HostWsaGetLastError();
    } else if (error == 0) {
        record.peer = peer;
        std::memset(record.peer.zero, 0, sizeof record.peer.zero);
    }
    if (error != 0) {
        record.error = uint32_t(error);
        so->notify(nullptr, SOCKET_FAILED, &record, &so->owner);
        DestroySocket(so);
        return;
    }
    const uint32_t result = so->notify(so, SOCKET_CONNECTED, &record, &so->owner);
    OsLockEnter(&so->lock);
    so->flags |= kConnected;
    OsLockLeave(&so->lock);
    if (result == 0) {
        Shutdown(so, 1);
        ClosedHandling(so);
    }
}

// Delivers the queued sent notices of a connected socket that is not closed.
void SentNotices(ExeSocket* so)
{
    if ((so->flags & kConnected) == 0 || (so->flags & kClosed) != 0)
        return;
    while (SocketNotice* n = TakeNotice(so)) {
        ED_ASSERT(n->kind == kNoticeSent);
        SocketDataRecord record {n->user, 0, static_cast<const uint8_t*>(n->data), n->length, 0};
        delete n;
        if (so->notify(so, SOCKET_SENT, &record, &so->owner) == 0)
            Shutdown(so, 0);
    }
}

// The end of a socket: a socket that never connected gets its connect
// completion (code 0); a connected one delivers its sent notices, leaves the
// table, is marked closed and reports code 2.
void ClosedHandling(ExeSocket* so)
{
    if ((so->flags & kConnected) == 0) {
        ConnectCompletion(so);
        return;
    }
    if ((so->flags & kClosed) != 0)
        return;
    SentNotices(so);
    SocketState& s = State();
    OsLockEnter(&s.lock);
    RemoveFromTable(s, so);
    OsLockLeave(&s.lock);
    OsLockEnter(&so->lock);
    so->flags |= kClosed;
    OsLockLeave(&so->lock);
    so->notify(so, SOCKET_CLOSED, nullptr, &so->owner);
}

// FD_READ: reads until the system has no more, offering all held bytes to
// the callback after each read.
void Receive(ExeSocket* so)
{
    if ((so->flags & kConnected) == 0 || (so->flags & kClosed) != 0)
        return;
    int32_t error = HOST_WSAEWOULDBLOCK;
    for (;;) {
        if (so->held == SOCKET_RECEIVE_BYTES) {
            // The callback keeps a full buffer: no later byte could ever reach it.
            LogMsg(LOG_LEVEL_ERROR, "Socket %u: receive buffer full, closing", so->id);
            Shutdown(so, 1);
            ClosedHandling(so);
            return;
        }
        const int32_t n = HostSocketRecv(so->handle, so->received + so->held,
                                         static_cast<int32_t>(SOCKET_RECEIVE_BYTES - so->held));
        if (n < 0) {
            error = HostWsaGetLastError();
            break;
        }
        if (n == 0) {
            Shutdown(so, 1);
            ClosedHandling(so);
            return;
        }
        so->held += static_cast<uint32_t>(n);
        SocketDataRecord record {0, 0, so->received, so->held, 0};
        const uint32_t result = so->notify(so, SOCKET_DATA, &record, &so->owner);
        if (record.consumed >= so->held) {
            so->held = 0;
        } else if (record.consumed > 0) {
            std::memmove(so->received, so->received + record.consumed, so->held - record.consumed);
            so->held -= record.consumed;
        }
        if (result == 0) {
            Shutdown(so, 0);
            return;
        }
    }
    if (error != HOST_WSAEWOULDBLOCK) {
        Shutdown(so, 1);
        ClosedHandling(so);
    }
}

// FD_WRITE: sends what waits.
void SendPending(ExeSocket* so)
{
    if ((so->flags & kClosed) != 0)
        return;
    OsLockEnter(&so->lock);
    int32_t error = 0;
    const uint32_t count = so->pending.Count();
    if (count > 0) {
        const uint32_t taken = SendSome(so, so->pending.Data(), count, &error);
        if (taken == count) {
            so->pending.Free();
        } else if (taken > 0) {
            so->pending.MoveRange(0, taken, count - taken);
            so->pending.Shrink(count - taken);
        }
    }
    OsLockLeave(&so->lock);
    if (error != 0 && error != HOST_WSAEWOULDBLOCK) {
        Shutdown(so, 1);
        ClosedHandling(so);
    }
}

void OnSelectEvent(ExeSocket* so, uint32_t event)
{
    switch (event) {
    case HOST_FD_CONNECT:
        ConnectCompletion(so);
        break;
    case HOST_FD_READ:
        Receive(so);
        break;
    case HOST_FD_WRITE:
        SendPending(so);
        break;
    case HOST_FD_CLOSE:
        ClosedHandling(so);
        break;
    default:
        break;
    }
}

HostLResult SelectWndProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    SocketState& s = State();
    if (message == kMsgConnectCompletion || message == kMsgSentNotices) {
        OsLockEnter(&s.lock);
        ExeSocket* so = FindById(s, static_cast<uint32_t>(lParam));
        OsLockLeave(&s.lock);
        if (so != nullptr) {
            if (message == kMsgConnectCompletion)
                ConnectCompletion(so);
            else
                SentNotices(so);
        }
        return 0;
    }
    if (message >= kSelectFirst && message <= kSelectLast) {
        OsLockEnter(&s.lock);
        ExeSocket* so = FindBySelect(s, message, wParam);
        OsLockLeave(&s.lock);
        if (so != nullptr) {
            ED_ASSERT((so->flags & kClosed) == 0);
            OnSelectEvent(so, HostWsaGetSelectEvent(lParam));
        }
        return 0;
    }
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

uint32_t SocketThread(ThreadRec* rec)
{
    SocketState& s = *static_cast<SocketState*>(rec->data);
    HostWndClass cls {kClassName, SelectWndProc, 0, 0};
    HostRegisterClass(&cls);   // already registered by an earlier socket thread: fine
    OsLockEnter(&s.lock);
    HHostWnd wnd = HostCreateWindow(0, kClassName, kClassName, 0, 0, 0, 0, 0, HOST_HWND_MESSAGE, nullptr);
    if (wnd == nullptr)
        LogMsg(LOG_LEVEL_ERROR, "CreateWindow %#x", HostGetLastError());
    s.wnd = wnd;
    OsLockLeave(&s.lock);
    HostEventSet(s.started);
    if (wnd == nullptr)
        return 1;
    HostMsg msg;
    while (HostGetMessage(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == HOST_WM_CLOSE)
            break;
        HostTranslateMessage(&msg);
        HostDispatchMessage(&msg);
    }
    HostDestroyWindow(wnd);
    OsLockEnter(&s.lock);
    if (s.wnd == wnd)
        s.wnd = nullptr;
    OsLockLeave(&s.lock);
    return 0;
}

// Starts the socket thread unless its window exists, and waits for the window.
void EnsureThread()
{
    SocketState& s = State();
    OsLockEnter(&s.lock);
    if (s.wnd != nullptr) {
        OsLockLeave(&s.lock);
        return;
    }
    if (s.thread == nullptr) {
        if (s.started == nullptr)
            s.started = HostEventCreate(true, false);
        ED_ASSERT_MSG(s.started != nullptr, "CreateEvent");
        HostEventReset(s.started);
        s.thread = ThreadCreate(&SocketThread, &s, u"W9xSock");
    }
    HHostObject started = s.started;
    OsLockLeave(&s.lock);
    HostWaitForSingle(started, HOST_INFINITE);
    ED_ASSERT_MSG(Window() != nullptr, "CreateWindow");
}

// Under the socket lock: the next socket id (0 is skipped) and select message.
void NextIds(SocketState& s, uint32_t* id, uint32_t* selectMsg)
{
    if (++s.lastId == 0)
        s.lastId = 1;
    *id = s.lastId;
    *selectMsg = kSelectFirst | (s.messageCount++ & 0x3FFFu);
}

uint32_t Send(ExeSocket* so, const void* data, uint32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    OsLockEnter(&so->lock);
    if ((so->flags & kClosed) != 0) {
        OsLockLeave(&so->lock);
        return 0;
    }
    uint32_t taken = 0;
    if ((so->flags & kConnected) != 0 && so->pending.Empty() && length > 0) {
        int32_t error = 0;
        taken = SendSome(so, bytes, length, &error);
    }
    if (taken < length)
        so->pending.Append(bytes + taken, length - taken);
    OsLockLeave(&so->lock);
    return 1;
}

uint32_t BackConnect(uint32_t* id, const NetAddr* address, ExeSocketProc notify, uintptr_t user, const void* data,
                     uint32_t length, uint32_t sendBufferSize, uint32_t receiveBufferSize)
{
    EnsureThread();
    const HostSocket handle = HostSocketCreateTcp();
    int32_t error = handle == HOST_INVALID_SOCKET ? HostWsaGetLastError() : 0;
    if (handle != HOST_INVALID_SOCKET) {
        if (sendBufferSize != 0)
            HostSocketSetOptInt(handle, HOST_SOL_SOCKET, HOST_SO_SNDBUF, static_cast<int32_t>(sendBufferSize));
        if (receiveBufferSize != 0)
            HostSocketSetOptInt(handle, HOST_SOL_SOCKET, HOST_SO_RCVBUF, static_cast<int32_t>(receiveBufferSize));
    }

    auto* so = new ExeSocket {};
    OsLockInit(&so->lock);
    ListInitAt(&so->notices, static_cast<int32_t>(offsetof(SocketNotice, link)));
    so->handle = handle;
    so->notify = notify;
    SocketState& s = State();
    OsLockEnter(&s.lock);
    NextIds(s, &so->id, &so->selectMsg);
    s.table.Add(TableEntry {so->id, handle, so->selectMsg, so, notify});
    HHostWnd wnd = s.wnd;
    OsLockLeave(&s.lock);
    *id = so->id;

    QueueNotice(so, kNoticeConnect, user, nullptr, length > 0 ? static_cast<const uint8_t*>(data)[0] : 0);
    if (length > 0)
        Send(so, data, length);
    if (error == 0 &&
        HostWsaAsyncSelect(handle, wnd, so->selectMsg, HOST_FD_READ | HOST_FD_WRITE | HOST_FD_CONNECT | HOST_FD_CLOSE) != 0)
        error = HostWsaGetLastError();
    if (error == 0 && HostSocketConnect(handle, address, sizeof(NetAddr)) != 0)
        error = HostWsaGetLastError();
    if (error != 0 && error != HOST_WSAEWOULDBLOCK) {
        // Failed at once: the connect completion on the socket thread reports code 0.
        LogMsg(LOG_LEVEL_ERROR, "Socket %u: connect failed at once (%d)", so->id, error);
        PostToWindow(kMsgConnectCompletion, 0, static_cast<HostLParam>(so->id));
    }
    return static_cast<uint32_t>(error);
}

void BackAbortConnect(ExeSocketProc notify, uint32_t id)
{
    SocketState& s = State();
    OsLockEnter(&s.lock);
    for (const TableEntry& e : s.table)
        if (id != 0 ? e.id == id : e.notify == notify)
            if (s.wnd != nullptr)
                HostPostMessage(s.wnd, kMsgConnectCompletion, 0, static_cast<HostLParam>(e.id));
    OsLockLeave(&s.lock);
}

uint32_t BackSendNotify(ExeSocket* so, const void* data, uint32_t length, uintptr_t user)
{
    if (Send(so, data, length) == 0)
        return 0;
    QueueNotice(so, kNoticeSent, user, data, length);
    PostToWindow(kMsgSentNotices, 0, static_cast<HostLParam>(so->id));
    return 1;
}

void DestroySocket(ExeSocket* so)
{
    // Checked before any lock is taken: the assertion's exit runs SocketQuit.
    ED_ASSERT_MSG((so->flags & (kConnected | kClosed)) != kConnected, "SocketDestroy: connected and not closed");
    SocketState& s = State();
    OsLockEnter(&s.lock);
    RemoveFromTable(s, so);
    if (so->handle != HOST_INVALID_SOCKET)
        HostSocketClose(so->handle);
    OsLockLeave(&s.lock);
    FreeSocket(so);
}

void BackSetDelay(ExeSocket* so, uint32_t delay)
{
    HostSocketSetOptInt(so->handle, HOST_IPPROTO_TCP, HOST_TCP_NODELAY, delay == 0 ? 1 : 0);
}

void BackSetNotifyProc()
{
    ED_FAIL("SocketSetNotifyProc");
}

const ExeInterface* Table()
{
    ExeEnsureStarted();
    const ExeInterface* table = ExeIoGetInterface();
    ED_ASSERT(table != nullptr && table->socketConnect != nullptr);
    return table;
}

} // namespace

uint32_t SocketConnect(uint32_t* id, const NetAddr* address, ExeSocketProc notify, uintptr_t user,
                       const void* data, uint32_t length, uint32_t sendBufferSize, uint32_t receiveBufferSize)
{
    ED_ASSERT(id != nullptr);
    ED_ASSERT(address != nullptr);
    ED_ASSERT(notify != nullptr);
    ED_ASSERT(data != nullptr || length == 0);
    return Table()->socketConnect(id, address, notify, user, data, length, sendBufferSize, receiveBufferSize);
}

void SocketAbortConnect(ExeSocketProc notify, uint32_t id)
{
    Table()->socketAbortConnect(notify, id);
}

uint32_t SocketSend(ExeSocket* socket, const void* data, uint32_t length)
{
    ED_ASSERT(socket != nullptr);
    ED_ASSERT(data != nullptr || length == 0);
    return Table()->socketSend(socket, data, length);
}

uint32_t SocketSendNotify(ExeSocket* socket, const void* data, uint32_t length, uintptr_t user)
{
    ED_ASSERT(socket != nullptr);
    ED_ASSERT(data != nullptr || length == 0);
    return Table()->socketSendNotify(socket, data, length, user);
}

void SocketShutdown(ExeSocket* socket, uint32_t notify)
{
    ED_ASSERT(socket != nullptr);
    Table()->socketShutdown(socket, notify);
}

void SocketDestroy(ExeSocket* socket)
{
    ED_ASSERT(socket != nullptr);
    Table()->socketDestroy(socket);
}

void SocketSetDelay(ExeSocket* socket, uint32_t delay)
{
    ED_ASSERT(socket != nullptr);
    Table()->socketSetDelay(socket, delay);
}

void SocketSetNotifyProc()
{
    Table()->socketSetNotifyProc();
}

void SocketQuit()
{
    SocketState& s = State();
    OsLockEnter(&s.lock);
    HHostObject thread = s.thread;
    s.thread = nullptr;
    if (s.wnd != nullptr)
        HostPostMessage(s.wnd, HOST_WM_CLOSE, 0, 0);
    s.wnd = nullptr;
    OsLockLeave(&s.lock);
    if (thread == nullptr)
        return;
    // On the socket thread itself (the exit of an assertion raised there)
    // the window's close is all that can be done.
    if (HostThreadGetId(thread) != HostThreadGetCurrentId())
        HostWaitForSingle(thread, HOST_INFINITE);
    HostHandleClose(thread);
    OsLockEnter(&s.lock);
    if (s.thread == nullptr && s.started != nullptr) {
        HostHandleClose(s.started);
        s.started = nullptr;
    }
    OsLockLeave(&s.lock);
}

void ExeSocketFillInterface(ExeInterface* table)
{
    table->socketConnect = BackConnect;
    table->socketAbortConnect = BackAbortConnect;
    table->socketSend = Send;
    table->socketSendNotify = BackSendNotify;
    table->socketShutdown = Shutdown;
    table->socketDestroy = DestroySocket;
    table->socketSetDelay = BackSetDelay;
    table->socketSetNotifyProc = BackSetNotifyProc;
}

void ExeSocketTestSetCounters(uint32_t lastId, uint32_t messageCount)
{
    SocketState& s = State();
    OsLockEnter(&s.lock);
    s.lastId = lastId;
    s.messageCount = messageCount;
    OsLockLeave(&s.lock);
}

uint32_t ExeSocketTestId(const ExeSocket* socket)
{
    return socket->id;
}

uint32_t ExeSocketTestSelectMessage(const ExeSocket* socket)
{
    return socket->selectMsg;
}
