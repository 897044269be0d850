// Asynchronous host-name lookups on the "AddressLookup" thread.
//
// Each request owns the host-entry buffer that the Host's asynchronous
// lookup fills. The lookup posts message 0x8001 to the thread's hidden
// window "AddressLookupWnd"; the thread then completes the request under
// the lookup lock: the request leaves the list and its delivery is queued
// on the Compute pool, where the notify runs without any lock. A request is
// completed exactly once, whichever comes first: its answer, its
// cancellation (1223) or the thread's end (1115).
#include "Core/Platform/Windows/Exe/ExeAddress.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/List.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/Error/ExeError.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExePerf.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Platform/Windows/Exe/ExeThreadPool.h"
#include "Host/HostLookup.h"
#include "Host/HostSocket.h"
#include "Host/HostWindow.h"

#include <new>

namespace {

// The lookup's completion message and the thread's quit message.
constexpr uint32_t kMsgLookupDone = HOST_WM_APP + 1;
constexpr uint32_t kMsgQuit = HOST_WM_APP;
// Characters of a name kept with a request, and bytes of its 8-bit form.
constexpr size_t kNameChars = 128;
constexpr size_t kNameBytes = 128;
constexpr const char* kWindowName = "AddressLookupWnd";

struct LookupRequest {
    TLink m_link;
    uint16_t port = 0;              // host order
    uint32_t error = 0;             // 0 success, else a Windows (Sockets) error
    IAddressNotify* notify = nullptr;
    uint32_t id = 0;
    HHostAsyncTask task = 0;        // 0 once the lookup has answered or was cancelled
    char16_t name[kNameChars + 1] = {};
    alignas(void*) char hostEnt[HOST_MAXGETHOSTSTRUCT];
};

CSyncLockStatic s_lookupLock;
TList<LookupRequest> s_requests(CalcLinkOffset(&LookupRequest::m_link));
uint32_t s_lastId = 0;
Platform::IThread* s_lookupThread = nullptr;
HHostWnd s_lookupWindow = nullptr;
HEvent s_lookupReady = nullptr;

uint16_t Swap16(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

// Builds the records of a host entry with the request's port (the hosts
// table's port, when the entry names one, in its place). Returns the count.
uint32_t BuildAddresses(const LookupRequest& request, NetAddress* addrs, uint32_t max)
{
    const HostHostEnt* entry = reinterpret_cast<const HostHostEnt*>(request.hostEnt);
    const uint16_t port = Swap16(entry->port != 0 ? entry->port : request.port);
    const bool v4 = entry->addrType == HOST_AF_INET && entry->length == 4;
    const bool v6 = entry->addrType == ADDRESS_FAMILY_IPV6 && entry->length == 16;
    if ((!v4 && !v6) || entry->addrList == nullptr)
        return 0;
    uint32_t count = 0;
    for (char** item = entry->addrList; *item != nullptr && count < max; ++item) {
        NetAddress& addr = addrs[count++];
        CoreMemZero(&addr, sizeof(addr));
        addr.family = v4 ? ADDRESS_FAMILY_IPV4 : ADDRESS_FAMILY_IPV6;
        addr.port = port;
        if (v4)
            CoreMemCopy(&addr.ipv4, *item, 4);
        else
            CoreMemCopy(addr.ipv6, *item, 16);
    }
    return count;
}

// On a Compute pool thread: hands the result to the notify and frees the request.
void Deliver(void* param)
{
    LookupRequest* request = static_cast<LookupRequest*>(param);
    NetAddress addrs[HOST_LOOKUP_MAX_ADDRESSES];
    const uint32_t count = request->error == 0 ? BuildAddresses(*request, addrs, HOST_LOOKUP_MAX_ADDRESSES) : 0;
    request->notify->OnAddresses(request->name, count, addrs);
    CORE_ASSERT(!request->m_link.IsLinked());
    PerfDecrement(PERF_LOOKUPS_PENDING);
    request->~LookupRequest();
    MemBasicFree(request);
}

// Under the lookup lock: ends the request with error and takes it off the list.
void End(LookupRequest* request, uint32_t error)
{
    if (request->task != 0) {
        HostWsaCancelAsyncRequest(request->task);
        request->task = 0;
    }
    request->error = error;
    s_requests.Unlink(request);
}

// Under the lookup lock: ends the request and queues its delivery.
void Complete(LookupRequest* request, uint32_t error)
{
    End(request, error);
    ThreadPoolQueueCompute(Deliver, request);
}

LookupRequest* FindByTask(HHostAsyncTask task)
{
    for (LookupRequest* r = s_requests.Head(); r != nullptr; r = s_requests.Next(r)) {
        if (r->task == task)
            return r;
    }
    return nullptr;
}

LookupRequest* FindById(uint32_t id)
{
    for (LookupRequest* r = s_requests.Head(); r != nullptr; r = s_requests.Next(r)) {
        if (r->id == id)
            return r;
    }
    return nullptr;
}

void OnLookupDone(HostWParam wParam, HostLParam lParam)
{
    CSyncLockScope scope(s_lookupLock.Get());
    LookupRequest* request = FindByTask(static_cast<HHostAsyncTask>(wParam));
    if (request == nullptr)
        return;   // cancelled while the answer was on its way
    request->task = 0;
    Complete(request, HostHiWord(static_cast<uintptr_t>(lParam)));
}

uint32_t LookupThreadProc(Platform::IThreadContext*, void*)
{
    HostWndClass cls{};
    cls.className = kWindowName;
    cls.wndProc = HostDefWindowProc;
    HostRegisterClass(&cls);   // already registered when the thread runs again
    HHostWnd window = HostCreateWindow(0, kWindowName, kWindowName, 0, 0, 0, 0, 0, nullptr, nullptr);
    if (window == nullptr)
        CoreFatalFormat(__FILE_NAME__, __LINE__, "CreateWindow %#x", HostGetLastError());
    s_lookupWindow = window;
    EventSet(s_lookupReady);

    HostMsg msg;
    while (HostGetMessage(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kMsgLookupDone) {
            OnLookupDone(msg.wParam, msg.lParam);
        } else if (msg.message == kMsgQuit) {
            break;
        } else {
            HostTranslateMessage(&msg);
            HostDispatchMessage(&msg);
        }
    }

    // The requests still outstanding end with the shutdown error. While the
    // platform shuts down its pools may stop before running queued work, so
    // then they are delivered here, after the lock is released.
    TList<LookupRequest> ended(CalcLinkOffset(&LookupRequest::m_link));
    const bool queue = PlatformGetState() == PLATFORM_RUNNING;
    {
        CSyncLockScope scope(s_lookupLock.Get());
        while (LookupRequest* request = s_requests.Head()) {
            if (queue) {
                Complete(request, ADDRESS_LOOKUP_ERROR_SHUTDOWN);
            } else {
                End(request, ADDRESS_LOOKUP_ERROR_SHUTDOWN);
                ended.InsertTail(request);
            }
        }
        s_lookupWindow = nullptr;
    }
    while (LookupRequest* request = ended.Head()) {
        ended.Unlink(request);
        Deliver(request);
    }
    HostDestroyWindow(window);
    return 0;
}

// Under the lookup lock: starts the thread and waits for its window.
void StartLookupThread()
{
    if (s_lookupThread != nullptr)
        return;
    s_lookupReady = EventCreate(false, false);
    if (s_lookupReady == nullptr)
        CoreFatal(FATAL_KIND_FORMAT, "AddressLookup", __FILE_NAME__, __LINE__, nullptr);
    ThreadCreate(LookupThreadProc, nullptr, u"AddressLookup", &s_lookupThread);
    EventWait(s_lookupReady);
    EventClose(s_lookupReady);
    s_lookupReady = nullptr;
    CORE_ASSERT(s_lookupWindow);
}

// The 8-bit name to resolve, without a ":port" suffix; a non-zero port
// after the first ':' replaces *port.
void SplitName(const char16_t* name, char* narrow, uint16_t* port)
{
    StrToUtf8(narrow, kNameBytes + 1, name);
    char* colon = const_cast<char*>(StrChrN(narrow, ':', STR_NO_LIMIT));
    if (colon == nullptr)
        return;
    const uint32_t value = StrToUInt(colon + 1, nullptr, 0);
    if (value != 0)
        *port = static_cast<uint16_t>(value);
    *colon = 0;
}

} // namespace

void AddressLookupName(uint32_t* requestId, const char16_t* name, uint32_t defaultPort, IAddressNotify* notify)
{
    CORE_ASSERT(requestId);
    CORE_ASSERT(name);
    CORE_ASSERT(notify);
    PlatformInit();
    *requestId = 0;

    NetAddress addr;
    if (AddressFromString(&addr, name, defaultPort)) {
        notify->OnAddresses(name, 1, &addr);
        return;
    }

    auto* request = new (MEM_BASIC_ALLOC(sizeof(LookupRequest), true)) LookupRequest;
    request->notify = notify;
    request->port = static_cast<uint16_t>(defaultPort);
    StrCopyW(request->name, name, kNameChars + 1);
    char narrow[kNameBytes + 1];
    SplitName(name, narrow, &request->port);
    PerfIncrement(PERF_LOOKUPS_PENDING);
    PerfIncrement(PERF_LOOKUPS_STARTED);

    CSyncLockScope scope(s_lookupLock.Get());
    StartLookupThread();
    if (++s_lastId == 0)
        ++s_lastId;
    request->id = s_lastId;
    s_requests.InsertTail(request);
    *requestId = request->id;
    request->task = HostWsaAsyncGetHostByName(s_lookupWindow, kMsgLookupDone, narrow, request->hostEnt,
                                              sizeof(request->hostEnt));
    if (request->task == 0)
        Complete(request, static_cast<uint32_t>(HostWsaGetLastError()));
}

void AddressLookupCancel(uint32_t requestId)
{
    CSyncLockScope scope(s_lookupLock.Get());
    if (LookupRequest* request = FindById(requestId))
        Complete(request, ADDRESS_LOOKUP_ERROR_CANCELLED);
}

void AddressLookupShutdown()
{
    if (s_lookupThread == nullptr)
        return;
    HostPostMessage(s_lookupWindow, kMsgQuit, 0, 0);
    s_lookupThread->Stop();
    CORE_ASSERT(!s_lookupWindow);
    s_lookupThread->Release();
    s_lookupThread = nullptr;
}
