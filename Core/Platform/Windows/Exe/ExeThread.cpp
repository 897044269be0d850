// Named threads (see ExeThread.h).
#include "Core/Platform/Windows/Exe/ExeThread.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeInit.h"
#include "Core/Platform/Windows/Exe/ExeInt.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExePerf.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Host/HostMemory.h"
#include "Host/HostProcess.h"
#include "Host/HostThread.h"

#include <atomic>
#include <new>

namespace {

// 16 KiB, which each thread asks the system to keep usable for its handlers after a stack
// overflow.
constexpr uint32_t kStackGuaranteeBytes = 0x4000;
constexpr size_t kLargeStack = 1024 * 1024;

// The thread list: a sentinel-free doubly linked list under its own lock.
CORE_INIT_PRIORITY(CORE_INIT_THREAD) CSyncLockStatic s_threadListLock;
// Head and tail are both null when the list is empty; both change only under s_threadListLock.
Platform::CThread* s_threadHead = nullptr;
Platform::CThread* s_threadTail = nullptr;

std::atomic<bool> s_threadsReady{false};
std::atomic<bool> s_stackGuaranteeOffered{false};
// 0 means not computed yet.
std::atomic<uint32_t> s_processorCount{0};

} // namespace

namespace Platform {

// The list and creation steps that need CThread's private parts.
struct ThreadAccess {
    // Appends at the tail, so the list stays in creation order. The caller holds s_threadListLock.
    static void Link(CThread* t)
    {
        t->m_prev = s_threadTail;
        t->m_next = nullptr;
        if (s_threadTail != nullptr)
            s_threadTail->m_next = t;
        else
            s_threadHead = t;
        s_threadTail = t;
    }

    static void Unlink(CThread* t)
    {
        // A sole entry has two null links just like an unlinked one; only the head check tells
        // them apart. This lets Unlink run twice on a thread, once from Main and again from the
        // destructor.
        const bool linked = t->m_prev != nullptr || t->m_next != nullptr || s_threadHead == t;
        if (!linked)
            return;
        if (t->m_prev != nullptr)
            t->m_prev->m_next = t->m_next;
        else
            s_threadHead = t->m_next;
        if (t->m_next != nullptr)
            t->m_next->m_prev = t->m_prev;
        else
            s_threadTail = t->m_prev;
        t->m_prev = t->m_next = nullptr;
    }

    static CThread* Head() { return s_threadHead; }
    static CThread* Next(const CThread* t) { return t->m_next; }

    static CThread* Create(ThreadProc proc, void* param, const char16_t* name)
    {
        void* memory = MEM_BASIC_ALLOC(sizeof(CThread), true);
        return new (memory) CThread(proc, param, name);
    }

    static void Destroy(CThread* t)
    {
        // The object was built by placement new in MemBasic memory, so it is destroyed and freed
        // in two steps.
        t->~CThread();
        MemBasicFree(t);
    }

    static HEvent& PauseSignal(CThread* t) { return t->m_pauseSignal; }
    static HHostObject& Handle(CThread* t) { return t->m_handle; }
    static uint32_t& Id(CThread* t) { return t->m_threadId; }
    static void MarkRunning(CThread* t)
    {
        t->m_lastWakeUp = CoreTimeGetMs();
        t->m_awake = 1;
    }

    // The procedure of every thread.
    static uint32_t Main(void* param)
    {
        auto* t = static_cast<CThread*>(param);
        // Three bytes per UTF-16 unit are enough, since a surrogate pair takes two units but only
        // four bytes: 64 * 3 + 1 = 193.
        char name8[THREAD_NAME_CHARS * 3 + 1];
        StrToUtf8(name8, sizeof(name8), t->m_name);
        HostThreadSetName(t->m_handle, name8);

        if (s_stackGuaranteeOffered.load()) {
            uint32_t bytes = kStackGuaranteeBytes;
            if (HostSetThreadStackGuarantee(&bytes))
                t->m_stackGuarantee = true;
            else
                s_stackGuaranteeOffered.store(false);   // no later thread tries
        }
        PerfIncrement(PERF_THREADS_STARTED);
        PerfIncrement(PERF_THREADS_RUNNING);

        const uint32_t exitCode = t->m_proc(t, t->m_param);

        // Dropping the list's reference here cannot destroy t, because the thread's own reference
        // is still held. The destructor, which takes this same lock, therefore never runs from
        // inside this block.
        SyncLockEnter(s_threadListLock.Get());
        Unlink(t);
        t->Release();   // the list's reference
        SyncLockLeave(s_threadListLock.Get());
        PerfDecrement(PERF_THREADS_RUNNING);
        // May destroy t, so nothing after this touches it; the exit code is already in a local.
        t->Release();   // the thread's own reference
        return exitCode;
    }
};

CThread::CThread(ThreadProc proc, void* param, const char16_t* name) : m_proc(proc), m_param(param)
{
    StrCopyW(m_name, name != nullptr ? name : u"", THREAD_NAME_CHARS + 1);
}

CThread::~CThread()
{
    HostHandleClose(m_handle);
    EventClose(m_pauseSignal);
    // The last reference may be released after the static lock is gone; the list is then left
    // alone.
    if (s_threadListLock.IsAlive()) {
        CSyncLockScope scope(s_threadListLock.Get());
        ThreadAccess::Unlink(this);
    }
}

uint32_t CThread::Release()
{
    CORE_ASSERT_MSG(m_refCount != 0, "m_refCount.count");
    // The local count is returned because the object may no longer exist after Destroy.
    const int32_t count = CoreAtomicDecrement(&m_refCount);
    if (count == 0)
        ThreadAccess::Destroy(this);
    return static_cast<uint32_t>(count);
}

uint32_t CThread::AddRef()
{
    return static_cast<uint32_t>(CoreAtomicIncrement(&m_refCount));
}

uint32_t CThread::GetRefCount() const
{
    return static_cast<uint32_t>(m_refCount);
}

void CThread::Stop()
{
    // Set before the signal, so that the woken Wait sees the flag and returns THREAD_WAIT_STOP.
    m_quit = 1;
    EventSet(m_pauseSignal);
    CORE_ASSERT_CAN_WAIT();
    // The caller must hold a reference of its own, since the last Release closes this handle.
    HostWaitForSingle(m_handle, HOST_INFINITE);
}

void CThread::Wake()
{
    EventSet(m_pauseSignal);
}

void CThread::Reserved(uint32_t a, uint32_t b)
{
    (void)a;
    (void)b;
}

// The event resets itself, so several Wake calls before one Wait give a single THREAD_WAIT_WAKE.
// The quit flag is looked at only after a signal: a wait that times out returns
// THREAD_WAIT_TIMEOUT even if quit is set. The procedure should return on THREAD_WAIT_STOP, as a
// further wait may find no signal left.
uint32_t CThread::Wait(uint32_t ms)
{
    CORE_ASSERT_CAN_WAIT();
    m_awake = 0;
    const uint32_t result = HostWaitForSingle(m_pauseSignal, ms == THREAD_WAIT_INFINITE ? HOST_INFINITE : ms);
    m_lastWakeUp = CoreTimeGetMs();
    m_awake = 1;
    if (result == HOST_WAIT_TIMEOUT)
        return THREAD_WAIT_TIMEOUT;
    return m_quit != 0 ? THREAD_WAIT_STOP : THREAD_WAIT_WAKE;
}

uint32_t CThread::WaitAlertable(uint32_t ms)
{
    return Wait(ms);
}

} // namespace Platform

using Platform::CThread;
using Platform::ThreadAccess;

void ThreadCreate(ThreadProc proc, void* param, const char16_t* name, Platform::IThread** thread, bool largeStack)
{
    CORE_ASSERT(proc != nullptr);
    CThread* t = ThreadAccess::Create(proc, param, name);

    ThreadAccess::PauseSignal(t) = EventCreate(false, true);
    if (ThreadAccess::PauseSignal(t) == nullptr) {
        CoreLogPrint(2, "ThreadCreate failed (%d)", static_cast<int>(HostGetLastError()));
        CORE_ASSERT_FAIL("CreateEvent m_pauseSignal");
    }

    // With 4096-byte pages a large stack is 1048576 - 4096 = 1044480 bytes; 0 names no size.
    const size_t stack = largeStack ? kLargeStack - HostPageSize() : 0;
    uint32_t id = 0;
    // Created suspended, so that the handle, id, list entry and references are in place before
    // Main reads or releases them.
    ThreadAccess::Handle(t) = HostThreadCreate(&ThreadAccess::Main, t, stack, HOST_CREATE_SUSPENDED, &id);
    if (ThreadAccess::Handle(t) == nullptr) {
        CoreLogPrint(2, "ThreadCreate failed (%d)", static_cast<int>(HostGetLastError()));
        CORE_ASSERT_FAIL("_beginthreadex");
    }
    ThreadAccess::Id(t) = id;

    {
        // The count starts at 0 and reaches 3 here, or 2 when the caller wants no reference. Were
        // the thread running already, Main's two releases could come before these additions.
        CSyncLockScope scope(s_threadListLock.Get());
        t->AddRef();   // the list's reference
        ThreadAccess::Link(t);
        if (thread != nullptr) {
            t->AddRef();   // the caller's
            *thread = t;
        }
        t->AddRef();   // the thread's own
        ThreadAccess::MarkRunning(t);
    }
    // The last use of t: without a caller's reference, the thread may end and destroy it at once.
    HostThreadResume(ThreadAccess::Handle(t));
}

void ThreadSleep(uint32_t ms)
{
    CORE_ASSERT_CAN_WAIT();
    HostSleep(ms);
}

size_t ThreadGetName(uint32_t threadId, char16_t* buffer, size_t chars)
{
    if (chars == 0)
        return 0;
    buffer[0] = 0;
    if (!s_threadsReady.load() || !s_threadListLock.IsAlive())
        return 0;
    // Held through the copy, so the thread cannot be unlinked and destroyed while its name is
    // read.
    CSyncLockScope scope(s_threadListLock.Get());
    for (CThread* t = ThreadAccess::Head(); t != nullptr; t = ThreadAccess::Next(t)) {
        if (t->GetThreadId() == threadId) {
            StrCopyW(buffer, t->GetName(), chars);
            // Measured in the buffer, so a name cut to fit counts only the characters kept.
            return StrLenW(buffer);
        }
    }
    return 0;
}

uint32_t ThreadGetProcessorCount()
{
    uint32_t count = s_processorCount.load();
    if (count != 0)
        return count;
    // Falls back to the system's count when the affinity query fails or yields 0. Concurrent first
    // callers may each compute the value.
    if (!HostGetProcessAffinityCount(&count) || count == 0)
        count = HostGetSystemProcessorCount();
    s_processorCount.store(count);
    return count;
}

void ThreadSetThreadsReady(bool ready)
{
    s_threadsReady.store(ready);
}

void ThreadLookupKernelFunctions()
{
    // The flag starts false, so threads that reach Main before this call run without a guarantee.
    s_stackGuaranteeOffered.store(HostKernelHasFunction("SetThreadStackGuarantee"));
}

uint32_t ThreadListSnapshot(uint32_t* ids, char16_t* names, size_t nameChars, uint32_t max)
{
    if (!s_threadListLock.IsAlive())
        return 0;
    CSyncLockScope scope(s_threadListLock.Get());
    uint32_t count = 0;
    for (CThread* t = ThreadAccess::Head(); t != nullptr && count < max; t = ThreadAccess::Next(t), ++count) {
        ids[count] = t->GetThreadId();
        // Entry i starts at i * nameChars: with nameChars 65, which fits the longest name and its
        // terminator, the third name starts at 130.
        StrCopyW(names + count * nameChars, t->GetName(), nameChars);
    }
    return count;
}
