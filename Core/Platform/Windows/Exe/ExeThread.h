// Named threads with reference counts, sleeping, thread names by id and the
// processor count.
//
// Every thread of the library is a Platform::CThread: it lives on the
// process-wide thread list while its procedure runs and until the list's
// and its own references are released; a caller may hold a third. The
// procedure receives the thread's IThreadContext, through which it waits
// for a wake-up, a stop or a time-out.
#pragma once

#include "Core/Basics/RefCount.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"

#include <cstddef>
#include <cstdint>

// Characters of a thread's name, without the terminator.
constexpr size_t THREAD_NAME_CHARS = 64;

// Results of IThreadContext::Wait.
enum : uint32_t {
    THREAD_WAIT_STOP = 0,      // the pause signal came with the quit flag set
    THREAD_WAIT_TIMEOUT = 1,   // the time ran out
    THREAD_WAIT_WAKE = 2,      // the pause signal came without quit
};

// The no-limit wait time.
constexpr uint32_t THREAD_WAIT_INFINITE = 0xFFFFFFFFu;

namespace Platform {

// One thread, as its owners see it. Slot order: Release, AddRef,
// GetRefCount, destructor, Stop, Wake, Reserved, GetThreadId.
class IThread : public IRefCount {
public:
    // Sets the quit flag, signals the pause signal and waits without limit
    // for the thread to end. Never on the thread itself.
    virtual void Stop() = 0;
    // Signals the pause signal (an auto-reset event).
    virtual void Wake() = 0;
    // Takes two values and has no effect.
    virtual void Reserved(uint32_t a, uint32_t b) = 0;
    virtual uint32_t GetThreadId() const = 0;
};

// The thread, as its procedure sees it.
class IThreadContext {
public:
    // Marks the thread as a pool worker.
    virtual void MarkPoolWorker() = 0;
    // Waits on the pause signal for at most ms (THREAD_WAIT_INFINITE: no
    // limit); returns THREAD_WAIT_TIMEOUT, THREAD_WAIT_STOP or THREAD_WAIT_WAKE.
    virtual uint32_t Wait(uint32_t ms) = 0;

protected:
    virtual ~IThreadContext() = default;
};

} // namespace Platform

// A thread procedure: receives the thread's context and the user value;
// its result is the thread's exit code.
typedef uint32_t (*ThreadProc)(Platform::IThreadContext* context, void* param);

namespace Platform {

class CThread final : public IThread, public IThreadContext {
public:
    // IThread
    uint32_t Release() override;
    uint32_t AddRef() override;
    uint32_t GetRefCount() const override;
    void Stop() override;
    void Wake() override;
    void Reserved(uint32_t a, uint32_t b) override;
    uint32_t GetThreadId() const override { return m_threadId; }

    // IThreadContext
    void MarkPoolWorker() override { m_poolWorker = 1; }
    uint32_t Wait(uint32_t ms) override;

    // The wait of the pool wake-up thread: alertable on Windows, where it
    // waits again for the rest of the time after each asynchronous procedure
    // call. No such calls are queued here, so it is the plain wait.
    uint32_t WaitAlertable(uint32_t ms);

    // Read by monitoring code: whether the thread runs (not waiting in the
    // platform), and the millisecond clock at its last wake-up.
    bool IsAwake() const { return m_awake != 0; }
    uint32_t GetLastWakeUp() const { return m_lastWakeUp; }
    bool IsPoolWorker() const { return m_poolWorker != 0; }
    // Whether the thread runs with a stack guarantee for its fault handlers.
    bool HasStackGuarantee() const { return m_stackGuarantee; }
    const char16_t* GetName() const { return m_name; }

private:
    friend struct ThreadAccess;
    CThread(ThreadProc proc, void* param, const char16_t* name);
    ~CThread() override;

    volatile int32_t m_refCount = 0;
    CThread* m_prev = nullptr;   // thread list link; both null when unlinked
    CThread* m_next = nullptr;
    volatile int32_t m_quit = 0;
    volatile int32_t m_poolWorker = 0;
    volatile int32_t m_awake = 0;
    volatile uint32_t m_lastWakeUp = 0;
    HEvent m_pauseSignal = nullptr;
    HHostObject m_handle = nullptr;
    uint32_t m_threadId = 0;
    ThreadProc m_proc;
    void* m_param;
    bool m_stackGuarantee = false;
    char16_t m_name[THREAD_NAME_CHARS + 1];
};

} // namespace Platform

// Creates and starts a named thread (name: at most THREAD_NAME_CHARS are
// kept). When thread is not null it receives one reference, which the caller
// releases. largeStack gives the thread 1 MiB minus one page of stack.
// Failing to create its event or the thread is an assertion.
void ThreadCreate(ThreadProc proc, void* param, const char16_t* name, Platform::IThread** thread,
                  bool largeStack = false);
// Sleeps for ms milliseconds of the clock (checks the wait mark first).
void ThreadSleep(uint32_t ms);
// Copies the name of the listed thread with that id into buffer (chars
// characters with the terminator); the empty string when no listed thread
// has that id or the threads are not ready. Returns the characters copied.
size_t ThreadGetName(uint32_t threadId, char16_t* buffer, size_t chars);
// The number of processors the process may run on (computed once).
uint32_t ThreadGetProcessorCount();

// The threads-ready flag: set when the first work item is queued or the
// first pool is woken, cleared at the end of the platform's shutdown. While
// it is clear, ThreadGetName answers the empty name.
void ThreadSetThreadsReady(bool ready);
// Looks up the optional kernel functions the threads use (once, when the
// pools are created): SetThreadStackGuarantee.
void ThreadLookupKernelFunctions();

// Copies the ids and names of the listed threads, in list order, up to max
// of them; names are nameChars apart in names. Returns the count.
uint32_t ThreadListSnapshot(uint32_t* ids, char16_t* names, size_t nameChars, uint32_t max);
