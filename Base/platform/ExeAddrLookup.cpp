// Asynchronous host-name lookups (see ExeAddr.h).
//
// Each lookup is a request in one pending list under the lookup lock. The
// system resolves the name and posts its reply (kMsgLookupDone, wParam =
// the request's task handle, high word of lParam = the error) to the hidden
// window "IoLookupWnd" of the thread "ExeLookup", which takes the request
// off the list and calls back. A request that fails at once, or is
// cancelled, loses its task handle and gets a reply of (0, -1) posted by us
// instead; the thread completes such a reply with the first request that has
// no handle, so every request is completed exactly once, by the thread.
//
// Lock order: the lookup lock is held while the system's lookup service and
// the window's queue are called, never the reverse; no lock is held while a
// callback runs.
#include "Base/platform/ExeAddr.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeThread.h"
#include "Base/platform/OsLock.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostLookup.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"
#include "Host/HostWindow.h"

#include <new>

namespace {

// The reply message of a lookup (WM_APP + 1); WM_APP itself ends the thread.
constexpr uint32_t kMsgLookupDone = HOST_WM_APP + 1;
constexpr uint32_t kHostChars = 128;
constexpr uint32_t kAnsiBytes = 128;
constexpr const char* kClassName = "IoLookupWnd";

struct LookupRequest {
    ListNode link;                    // in the pending list (first member)
    uint32_t id;                      // odd
    HHostAsyncTask task;              // the system's task; 0 once finished or cancelled
    AddrLookupProc callback;
    uint32_t port;                    // host order
    void* user;
    char16_t host[kHostChars];
    alignas(HostHostEnt) char result[HOST_MAXGETHOSTSTRUCT];   // the system's host entry
};

struct LookupState {
    OsLock lock;
    List pending;
    uint32_t nextId = 1;
    HHostObject thread = nullptr;   // the last thread started, until shutdown forgets it
    uint32_t threadId = 0;          // its id
    HHostWnd wnd = nullptr;         // the running thread's window; null when none runs

    LookupState()
    {
        OsLockInit(&lock);
        ListInitAt(&pending, 0);
    }
};

LookupState& State()
{
    alignas(LookupState) static unsigned char storage[sizeof(LookupState)];
    static LookupState* const state = new (storage) LookupState();
    return *state;
}

// Handed to the lookup thread while it starts.
struct Startup {
    HHostObject ready;
    HHostWnd wnd;
};

// Under the lock: the request with this task handle, or with task 0 the
// first request without one; unlinked. Null when there is none.
LookupRequest* TakeRequestLocked(LookupState& s, HHostAsyncTask task)
{
    for (LookupRequest* r = ListHeadT<LookupRequest>(&s.pending); r != nullptr; r = ListNextT(&s.pending, r)) {
        if (r->task == task) {
            ListUnlink(&s.pending, r);
            r->task = 0;
            return r;
        }
    }
    return nullptr;
}

// Whether the entry's address pointer lies inside the request's buffer.
bool InResult(const LookupRequest* r, const char* at)
{
    return at >= r->result && at + 4 <= r->result + sizeof r->result;
}

// Calls back with the addresses of the host entry (none after an error)
// and frees the request. On the lookup thread, without the lock.
void Complete(LookupRequest* r, uint32_t error)
{
    NetAddr addresses[HOST_LOOKUP_MAX_ADDRESSES];
    uint32_t count = 0;
    const HostHostEnt* entry = reinterpret_cast<const HostHostEnt*>(r->result);
    if (error == 0 && entry->addrType == HOST_AF_INET && entry->length == 4 && entry->addrList != nullptr) {
        const uint32_t port = entry->port != 0 ? entry->port : r->port;
        for (; count < HOST_LOOKUP_MAX_ADDRESSES && entry->addrList[count] != nullptr; ++count) {
            if (!InResult(r, entry->addrList[count]))
                break;
            NetAddr& a = addresses[count];
            MemZero(&a, sizeof a);
            a.family = ADDR_FAMILY_INET;
            AddrSetPort(port, &a);
            MemCopy(&a.address, entry->addrList[count], 4);
        }
    }
    if (r->callback != nullptr)
        r->callback(r->user, r->host, count, count != 0 ? addresses : nullptr);
    MemFree(r);
    ExeCounterAdd(ADDR_COUNTER_LOOKUPS_PENDING, -1);
}

// A reply arrived: completes the request it belongs to.
void OnReply(HHostAsyncTask task, uint32_t error)
{
    LookupState& s = State();
    OsLockEnter(&s.lock);
    LookupRequest* r = TakeRequestLocked(s, task);
    OsLockLeave(&s.lock);
    if (r != nullptr)
        Complete(r, error);
}

// The thread's end: every request still pending is cancelled with the
// system and completed as failed; then the window goes.
void FailPending(HHostWnd wnd)
{
    LookupState& s = State();
    List taken;
    ListInitAt(&taken, 0);
    OsLockEnter(&s.lock);
    while (LookupRequest* r = ListHeadT<LookupRequest>(&s.pending)) {
        if (r->task != 0)
            HostWsaCancelAsyncRequest(r->task);
        r->task = 0;
        ListLink(&taken, r, LIST_LINK_BEFORE, nullptr);
    }
    if (s.wnd == wnd)
        s.wnd = nullptr;
    OsLockLeave(&s.lock);
    while (LookupRequest* r = ListHeadT<LookupRequest>(&taken)) {
        ListUnlink(&taken, r);
        Complete(r, HOST_WSAHOST_NOT_FOUND);
    }
    HostDestroyWindow(wnd);
}

HHostWnd CreateLookupWindow()
{
    HostWndClass cls {kClassName, HostDefWindowProc, 0, 0};
    HostRegisterClass(&cls);   // already registered by an earlier lookup thread: fine
    HHostWnd wnd = HostCreateWindow(0, kClassName, kClassName, 0, 0, 0, 0, 0, HOST_HWND_MESSAGE, nullptr);
    if (wnd == nullptr)
        LogMsg(LOG_LEVEL_ERROR, "CreateWindow %#x", HostGetLastError());
    return wnd;
}

uint32_t LookupThread(ThreadRec* rec)
{
    Startup* startup = static_cast<Startup*>(rec->data);
    HHostWnd wnd = CreateLookupWindow();
    startup->wnd = wnd;
    HostEventSet(startup->ready);   // startup is gone after this
    if (wnd == nullptr)
        return 1;
    HostMsg msg;
    while (HostGetMessage(&msg, wnd, 0, 0) > 0) {
        if (msg.message == kMsgLookupDone)
            OnReply(msg.wParam, HostHiWord(static_cast<uintptr_t>(msg.lParam)));
        else if (msg.message == HOST_WM_APP)
            break;
        else
            HostDispatchMessage(&msg);
    }
    FailPending(wnd);
    return 0;
}

// Under the lock: starts the lookup thread and waits until its window exists.
void StartThreadLocked(LookupState& s)
{
    Startup startup {HostEventCreate(true, false), nullptr};
    if (startup.ready == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "CreateEvent %#x", HostGetLastError());
        ED_FAIL("CreateEvent");
    }
    HHostObject thread = ThreadCreate(&LookupThread, &startup, u"ExeLookup");
    HostWaitForSingle(startup.ready, HOST_INFINITE);
    HostHandleClose(startup.ready);
    ED_ASSERT_MSG(startup.wnd != nullptr, "CreateWindow");
    if (s.thread != nullptr)
        HostHandleClose(s.thread);   // an earlier thread that is ending on its own
    s.thread = thread;
    s.threadId = HostThreadGetId(thread);
    s.wnd = startup.wnd;
}

// Splits "name[:port]" (wide) into the ANSI name and the port. False for
// a name beyond kAnsiBytes - 1 bytes or a port above 65535.
bool SplitHost(const char16_t* host, char* name, uint32_t* port)
{
    char ansi[4 * kAnsiBytes];
    if (OsStrToAnsi(ansi, host, 0) >= int32_t(sizeof ansi))
        return false;
    OsStrToAnsi(ansi, host, int32_t(sizeof ansi));
    char* colon = const_cast<char*>(StrChrN(ansi, ':'));
    if (colon != nullptr) {
        *colon = 0;
        const uint32_t value = StrToUInt(colon + 1, nullptr, 0);
        if (value > 0xFFFF)
            return false;
        if (value != 0)
            *port = value;
    }
    if (StrLen(ansi) >= kAnsiBytes)
        return false;
    StrCopy(name, ansi, kAnsiBytes);
    return true;
}

} // namespace

void AddrLookupAsync(uint32_t* id, AddrLookupProc callback, const char16_t* host, uint32_t defaultPort, void* user)
{
    ED_ASSERT(callback != nullptr);
    ED_ASSERT(host != nullptr);
    ExeApiInit();   // so that the executive's exit-time shutdown ends the thread
    ExeCounterAdd(ADDR_COUNTER_LOOKUPS_STARTED, 1);
    ExeCounterAdd(ADDR_COUNTER_LOOKUPS_PENDING, 1);
    char name[kAnsiBytes];
    uint32_t port = defaultPort;
    const bool valid = SplitHost(host, name, &port);
    if (!valid)
        LogMsg(LOG_LEVEL_ERROR, "AddrLookupAsync: bad host text %S", host);

    LookupRequest* r =
        static_cast<LookupRequest*>(MemAlloc(sizeof(LookupRequest), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
    ListLinkInit(&r->link);
    r->callback = callback;
    r->port = port;
    r->user = user;
    // The callback is given the name without its port.
    for (uint32_t i = 0; i < kHostChars - 1 && host[i] != 0 && host[i] != ':'; ++i)
        r->host[i] = host[i];

    LookupState& s = State();
    OsLockEnter(&s.lock);
    if (s.wnd == nullptr)
        StartThreadLocked(s);
    ListLink(&s.pending, r, LIST_LINK_BEFORE, nullptr);
    ED_ASSERT(s.nextId & 1);
    r->id = s.nextId;
    s.nextId += 2;
    if (id != nullptr)
        *id = r->id;
    if (valid)
        r->task = HostWsaAsyncGetHostByName(s.wnd, kMsgLookupDone, name, r->result, sizeof r->result);
    if (r->task == 0)
        HostPostMessage(s.wnd, kMsgLookupDone, 0, -1);
    OsLockLeave(&s.lock);
}

void AddrLookupCancel(AddrLookupProc callback, uint32_t id)
{
    LookupState& s = State();
    OsLockEnter(&s.lock);
    for (LookupRequest* r = ListHeadT<LookupRequest>(&s.pending); r != nullptr; r = ListNextT(&s.pending, r)) {
        if (r->callback != callback || (id != 0 && r->id != id) || r->task == 0)
            continue;
        HostWsaCancelAsyncRequest(r->task);
        r->task = 0;
        HostPostMessage(s.wnd, kMsgLookupDone, 0, -1);
    }
    OsLockLeave(&s.lock);
}

void AddrLookupShutdown(uint32_t timeoutMs)
{
    LookupState& s = State();
    OsLockEnter(&s.lock);
    HHostObject thread = s.thread;
    HHostWnd wnd = s.wnd;
    const bool onLookupThread = thread != nullptr && s.threadId == HostThreadGetCurrentId();
    if (!onLookupThread)
        s.thread = nullptr;
    OsLockLeave(&s.lock);
    // The lookup thread cannot wait for its own end (the process is
    // exiting from one of its callbacks): it is left as it is.
    if (thread == nullptr || onLookupThread)
        return;
    if (wnd != nullptr)
        HostPostMessage(wnd, HOST_WM_APP, 0, 0);
    HostWaitForSingle(thread, timeoutMs);
    HostHandleClose(thread);
    ED_ASSERT_MSG(wnd == nullptr || !HostIsWindow(wnd), "IoLookupWnd");
}
