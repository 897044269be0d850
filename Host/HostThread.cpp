// Threads and thread-local storage. Stands for CreateThread, ResumeThread,
// SuspendThread, GetExitCodeThread, ExitThread, GetCurrentThreadId, Sleep,
// the thread-name exception that debuggers read (0x406D1388) and the
// TlsAlloc family.
//
// A thread is a kernel object (HostKernel.h) signalled when the thread has
// ended. As on Windows, where the handle is signalled only after the
// libraries' thread-detach work, "ended" includes the thread's own teardown
// after its procedure: its thread_local destructors and the libraries' key
// destructors (the GL dispatch's and EGL's per-thread state). The threads are
// joinable POSIX threads; an ending thread hands its record to the reaper, one
// Host thread that joins the ended threads in the order they end and only
// then publishes the exit code and signals the object. A waiter that goes on
// to unload or tear down what those destructors use (the exit sequence:
// stop the workers, then the libraries' destructors) cannot meet a thread
// still freeing its part. So a thread's teardown must not wait for another
// Host thread's end. A thread created suspended waits at a start gate until
// resumed.
// Suspending a running thread sends it a real-time signal; its handler saves
// the registers from the signal's context, acknowledges, and waits on a
// futex until the thread is resumed, so the suspender can read the registers
// (HostThreadGetContext). A thread that holds the Host's kernel lock is
// suspended only once it leaves it, so a suspended thread never blocks the
// others' waits.
//
// Differences from Windows: thread ids are the kernel's thread ids (gettid);
// a suspended thread runs its suspension handler, so a system call it was in
// may end early with EINTR where it cannot be restarted (epoll_wait, nanosleep
// and the like), as with any signal; names are visible to the OS up to 15
// characters (the Host keeps 63); under AddressSanitizer every stack is four
// times the requested size, as instrumented frames are larger; ExitThread on
// a thread the Host did not create (the main thread) uses pthread_exit, which
// unwinds; the object of such a thread (HostThreadOpenCurrent) is signalled by
// a key destructor, as the thread's teardown runs, not after it; TLS slots are
// POSIX keys (1024 of them, Windows has 1088).
#include "Host/HostThread.h"
#include "Host/HostCpuTime.h"

#include "Host/HostException.h"
#include "Host/HostKernel.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kDefaultStack = 1u << 20;   // 1 MiB, the default reservation of the client
constexpr uint32_t kMaxSuspendCount = 127;   // MAXIMUM_SUSPEND_COUNT
constexpr uint64_t kSuspendAckLimitNs = 10ull * 1000000000u;
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kStackFactor = 4;
#else
constexpr size_t kStackFactor = 1;
#endif
#else
constexpr size_t kStackFactor = 1;
#endif

enum : uint32_t {
    SUSPEND_IDLE = 0,        // running, no request
    SUSPEND_REQUESTED = 1,   // the signal is on its way
    SUSPEND_STOPPED = 2,     // the handler saved the registers and waits
};

struct HostThread final : HostObject {
    pthread_t pthread;
    std::atomic<uint32_t> tid;
    HostThreadProc proc;
    void* param;
    bool created;                  // by HostThreadCreate (else a thread that opened itself)

    pthread_mutex_t sm;            // guards the fields below and the thread's life
    uint32_t suspendCount;
    bool gateClosed;
    bool signalSuspended;
    bool ended;
    char name[64];

    std::atomic<uint32_t> gate;    // futex: 1 when the start gate is open
    std::atomic<uint32_t> suspendState;
    std::atomic<uint32_t> release; // futex: 1 lets a stopped thread go
    HostThreadKernelState kernel;
    HostContext context;           // registers saved by the suspension handler
    std::atomic<uint32_t> exitCode;
    sigjmp_buf exitJump;           // HostThreadExit returns here
    HostThread* reapNext;          // the reaper's queue (under its lock)
};

__attribute__((tls_model("initial-exec"))) thread_local HostThread* tlsThread = nullptr;
thread_local uint32_t tlsTid = 0;

pthread_once_t gOnce = PTHREAD_ONCE_INIT;
pthread_key_t gAdoptedKey;         // ends the records of threads the Host did not create
struct sigaction gPreviousSuspendAction;   // a handler that was there before ours

int SuspendSignal()
{
    return SIGRTMIN + 4;
}

uint32_t CurrentTid()
{
    if (tlsTid == 0)
        tlsTid = uint32_t(syscall(SYS_gettid));
    return tlsTid;
}

void DestroyThread(HostObject* object)
{
    HostThread* t = static_cast<HostThread*>(object);
    pthread_mutex_destroy(&t->sm);
    t->~HostThread();
    std::free(t);
}

HostThread* NewThreadRecord()
{
    void* memory = std::calloc(1, sizeof(HostThread));
    if (!memory)
        return nullptr;
    HostThread* t = new (memory) HostThread;
    HostObjectInit(t, HOST_OBJECT_THREAD, false, false, DestroyThread);
    pthread_mutex_init(&t->sm, nullptr);
    t->exitCode.store(HOST_STILL_ACTIVE, std::memory_order_relaxed);
    return t;
}

HostThread* AsThread(HHostObject h)
{
    if (!HostObjectIsValid(h) || h->kind != HOST_OBJECT_THREAD) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<HostThread*>(h);
}

void AttachCurrent(HostThread* t)
{
    tlsThread = t;
    HostKernelSetThreadState(&t->kernel);
}

// Marks a thread's run over: no suspension starts after this, and the
// thread leaves the Host's kernel state. Runs on the ending thread.
void EndRun(HostThread* t)
{
    pthread_mutex_lock(&t->sm);
    t->ended = true;
    pthread_mutex_unlock(&t->sm);
    HostKernelSetThreadState(nullptr);
    tlsThread = nullptr;
}

// Publishes the exit code and signals the object: the thread has ended.
void SignalEnded(HostThread* t, uint32_t exitCode)
{
    HostKernelLock();
    t->exitCode.store(exitCode, std::memory_order_release);
    HostObjectSignalLocked(t, true);
    HostKernelUnlock();
}

// Marks a thread ended and signals its object at once: a thread the Host did
// not create, which cannot be joined. Runs on the ending thread.
void FinishThread(HostThread* t, uint32_t exitCode)
{
    EndRun(t);
    SignalEnded(t, exitCode);
}

// ---- The reaper ----------------------------------------------------------------------
//
// Joins the threads the Host created, in the order their procedures ended,
// then signals their objects. Its state is plain data that is never
// destroyed (threads end during the process's exit too). It is started when
// the first thread ends, and again in a forked child, where it does not exist.

struct Reaper {
    pthread_mutex_t lock;
    pthread_cond_t ready;
    HostThread* head;
    HostThread* tail;
    bool running;
};

constinit Reaper gReaper = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, nullptr, nullptr, false};

void* ReaperMain(void*)
{
    Reaper& r = gReaper;
    for (;;) {
        pthread_mutex_lock(&r.lock);
        while (r.head == nullptr)
            pthread_cond_wait(&r.ready, &r.lock);
        HostThread* const t = r.head;
        r.head = t->reapNext;
        if (r.head == nullptr)
            r.tail = nullptr;
        pthread_mutex_unlock(&r.lock);
        // Returns once the thread's teardown is over and it has left the
        // system: nothing of it runs after its object is signalled.
        pthread_join(t->pthread, nullptr);
        SignalEnded(t, t->exitCode.load(std::memory_order_relaxed));
        HostObjectRelease(t);   // the ended thread's own reference
    }
    return nullptr;
}

// Under the reaper's lock: starts the reaper unless it runs; false when it
// cannot be started.
bool EnsureReaperLocked(Reaper& r)
{
    bool running = r.running;
    if (!running) {
        // The reaper takes no signals: they go to the client's threads.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attr, size_t(PTHREAD_STACK_MIN) + 64 * 1024 * kStackFactor);
        pthread_t reaper;
        running = pthread_create(&reaper, &attr, ReaperMain, nullptr) == 0;
        pthread_attr_destroy(&attr);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (running)
            pthread_setname_np(reaper, "HostReaper");
        r.running = running;
    }
    return running;
}

// Hands an ending thread to the reaper, with the thread's own reference. The
// reaper starts with the first thread that ends (the process's threads are
// the client's own until then). Without a reaper (no thread could be
// started) the thread signals its object itself, before its teardown.
void Reap(HostThread* t)
{
    Reaper& r = gReaper;
    pthread_mutex_lock(&r.lock);
    if (!EnsureReaperLocked(r)) {
        pthread_mutex_unlock(&r.lock);
        pthread_detach(t->pthread);
        SignalEnded(t, t->exitCode.load(std::memory_order_relaxed));
        HostObjectRelease(t);
        return;
    }
    t->reapNext = nullptr;
    if (r.tail != nullptr)
        r.tail->reapNext = t;
    else
        r.head = t;
    r.tail = t;
    pthread_cond_signal(&r.ready);
    pthread_mutex_unlock(&r.lock);
}

// In a forked child only the forking thread exists: no reaper, and the
// queued threads are the parent's.
void ReaperAfterFork()
{
    Reaper& r = gReaper;
    pthread_mutex_init(&r.lock, nullptr);
    pthread_cond_init(&r.ready, nullptr);
    r.head = r.tail = nullptr;
    r.running = false;
}

void OnAdoptedThreadEnd(void* value)
{
    HostThread* t = static_cast<HostThread*>(value);
    const uint32_t code = t->exitCode.load(std::memory_order_relaxed);
    FinishThread(t, code == HOST_STILL_ACTIVE ? 0 : code);
    HostObjectRelease(t);   // the thread's own reference
}

// Passes a signal that is not one of our suspensions to the handler that was
// installed before ours: another copy of the Host in a shared library
// (each copy suspends its own threads) or another user of the signal.
void ChainSuspendSignal(int sig, siginfo_t* info, void* ucontext)
{
    const struct sigaction& previous = gPreviousSuspendAction;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction)
            previous.sa_sigaction(sig, info, ucontext);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
    }
}

// The suspension: saves the registers, tells the suspender, waits for resume.
void OnSuspendSignal(int sig, siginfo_t* info, void* ucontext)
{
    HostThread* t = static_cast<HostThread*>(info->si_value.sival_ptr);
    if (info->si_code != SI_QUEUE || info->si_pid != getpid() || t == nullptr || t != tlsThread) {
        ChainSuspendSignal(sig, info, ucontext);
        return;
    }
    const int savedErrno = errno;
    if (t->kernel.depth.load(std::memory_order_relaxed) > 0) {
        // Holding (or taking) the kernel lock: stop when it is released.
        t->kernel.pendingSuspend.store(1, std::memory_order_relaxed);
        errno = savedErrno;
        return;
    }
    HostContextFromUcontext(&t->context, ucontext);
    uint32_t expected = SUSPEND_REQUESTED;
    if (t->suspendState.compare_exchange_strong(expected, SUSPEND_STOPPED, std::memory_order_acq_rel)) {
        HostFutexWake(&t->suspendState, INT_MAX);
        while (t->release.load(std::memory_order_acquire) == 0)
            HostFutexWait(&t->release, 0, nullptr);
        t->release.store(0, std::memory_order_relaxed);
        t->suspendState.store(SUSPEND_IDLE, std::memory_order_release);
        HostFutexWake(&t->suspendState, INT_MAX);
    }
    errno = savedErrno;
}

void InitOnce()
{
    pthread_atfork(nullptr, nullptr, ReaperAfterFork);
    pthread_key_create(&gAdoptedKey, OnAdoptedThreadEnd);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnSuspendSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SuspendSignal(), &action, &gPreviousSuspendAction);
}

// The record of the calling thread, made on first use for a thread the Host
// did not create; such a record ends with the thread (a key destructor).
HostThread* CurrentRecord()
{
    if (tlsThread)
        return tlsThread;
    pthread_once(&gOnce, InitOnce);
    HostThread* t = NewThreadRecord();
    if (!t)
        return nullptr;
    t->pthread = pthread_self();
    t->tid.store(CurrentTid(), std::memory_order_relaxed);
    t->gate.store(1, std::memory_order_relaxed);
    AttachCurrent(t);
    pthread_setspecific(gAdoptedKey, t);
    return t;
}

void* ThreadMain(void* arg)
{
    HostThread* t = static_cast<HostThread*>(arg);
    AttachCurrent(t);
    t->tid.store(CurrentTid(), std::memory_order_release);
    HostFutexWake(&t->tid, INT_MAX);
    HostExceptionPrepareThread();
    while (t->gate.load(std::memory_order_acquire) == 0)
        HostFutexWait(&t->gate, 0, nullptr);

    uint32_t code;
    if (sigsetjmp(t->exitJump, 1) == 0)
        code = t->proc(t->param);
    else
        code = t->exitCode.load(std::memory_order_relaxed);   // HostThreadExit
    // The reaper publishes the code once the thread has ended; until then
    // exitCode holds it and the object reads as running.
    t->exitCode.store(code, std::memory_order_relaxed);
    EndRun(t);
    HostExceptionReleaseThread();
    Reap(t);
    return nullptr;
}

size_t StackSizeFor(size_t requested, uint32_t flags)
{
    // Windows: the size is the initial commit, and the reservation is the
    // default 1 MiB or the size rounded up to a MiB, unless the flag says
    // the size is the reservation.
    size_t size;
    if (requested == 0)
        size = kDefaultStack;
    else if (flags & HOST_STACK_SIZE_PARAM_IS_A_RESERVATION)
        size = requested;
    else
        size = requested <= kDefaultStack ? kDefaultStack : (requested + kDefaultStack - 1) & ~(kDefaultStack - 1);
    size *= kStackFactor;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) & ~(page - 1);
    if (size < size_t(PTHREAD_STACK_MIN) + 64 * 1024)
        size = size_t(PTHREAD_STACK_MIN) + 64 * 1024;
    return size;
}

} // namespace

// ---- Threads ---------------------------------------------------------------------

HHostObject HostThreadCreate(HostThreadProc proc, void* param, size_t stackSize, uint32_t flags,
                             uint32_t* threadId)
{
    if (proc == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    pthread_once(&gOnce, InitOnce);
    HostThread* t = NewThreadRecord();
    if (!t) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    t->proc = proc;
    t->param = param;
    t->created = true;
    if (flags & HOST_CREATE_SUSPENDED) {
        t->suspendCount = 1;
        t->gateClosed = true;
    } else {
        t->gate.store(1, std::memory_order_relaxed);
    }
    HostObjectAddRef(t);   // one reference for the handle, one for the running thread

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);   // the reaper joins it
    pthread_attr_setstacksize(&attr, StackSizeFor(stackSize, flags));
    const int rc = pthread_create(&t->pthread, &attr, ThreadMain, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        t->refs.store(1, std::memory_order_relaxed);
        HostObjectRelease(t);
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The id is the kernel's: wait until the new thread has published it.
    while (t->tid.load(std::memory_order_acquire) == 0)
        HostFutexWait(&t->tid, 0, nullptr);
    if (threadId)
        *threadId = t->tid.load(std::memory_order_relaxed);
    return t;
}

uint32_t HostThreadResume(HHostObject h)
{
    HostThread* t = AsThread(h);
    if (!t)
        return 0xFFFFFFFFu;
    pthread_mutex_lock(&t->sm);
    const uint32_t previous = t->suspendCount;
    if (previous > 0 && --t->suspendCount == 0) {
        if (t->signalSuspended) {
            t->signalSuspended = false;
            t->release.store(1, std::memory_order_release);
            HostFutexWake(&t->release, INT_MAX);
        }
        if (t->gateClosed) {
            t->gateClosed = false;
            t->gate.store(1, std::memory_order_release);
            HostFutexWake(&t->gate, INT_MAX);
        }
    }
    pthread_mutex_unlock(&t->sm);
    return previous;
}

uint32_t HostThreadSuspend(HHostObject h)
{
    HostThread* t = AsThread(h);
    if (!t)
        return 0xFFFFFFFFu;
    if (t == tlsThread || t->tid.load(std::memory_order_relaxed) == CurrentTid()) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);   // only other threads are suspended here
        return 0xFFFFFFFFu;
    }
    pthread_mutex_lock(&t->sm);
    const uint32_t previous = t->suspendCount;
    uint32_t error = HOST_ERROR_SUCCESS;
    if (t->ended)
        error = HOST_ERROR_ACCESS_DENIED;
    else if (previous >= kMaxSuspendCount)
        error = HOST_ERROR_SIGNAL_REFUSED;
    else if (!t->signalSuspended) {
        // The previous suspension's handler may still be on its way out.
        while (t->suspendState.load(std::memory_order_acquire) != SUSPEND_IDLE)
            HostFutexWait(&t->suspendState, t->suspendState.load(std::memory_order_relaxed), nullptr);
        t->suspendState.store(SUSPEND_REQUESTED, std::memory_order_release);
        sigval value;
        value.sival_ptr = t;
        if (pthread_sigqueue(t->pthread, SuspendSignal(), value) != 0) {
            t->suspendState.store(SUSPEND_IDLE, std::memory_order_release);
            error = HOST_ERROR_SIGNAL_REFUSED;
        } else {
            const uint64_t limit = HostRealMonotonicNs() + kSuspendAckLimitNs;
            for (;;) {
                const uint32_t state = t->suspendState.load(std::memory_order_acquire);
                if (state == SUSPEND_STOPPED)
                    break;
                const timespec until = HostNsToTimespec(limit);
                if (!HostFutexWait(&t->suspendState, state, &until)) {
                    uint32_t expected = SUSPEND_REQUESTED;
                    // Cancel the request; a handler that runs later returns at once.
                    if (t->suspendState.compare_exchange_strong(expected, SUSPEND_IDLE)) {
                        error = HOST_ERROR_SIGNAL_REFUSED;
                        break;
                    }
                }
            }
            if (error == HOST_ERROR_SUCCESS)
                t->signalSuspended = true;
        }
    }
    if (error == HOST_ERROR_SUCCESS)
        ++t->suspendCount;
    pthread_mutex_unlock(&t->sm);
    if (error != HOST_ERROR_SUCCESS) {
        HostSetLastError(error);
        return 0xFFFFFFFFu;
    }
    return previous;
}

void HostThreadRunPendingSuspend()
{
    if (HostThread* t = tlsThread) {
        sigval value;
        value.sival_ptr = t;
        pthread_sigqueue(pthread_self(), SuspendSignal(), value);   // handled before this returns
    }
}

bool HostThreadGetContext(HHostObject h, HostContext* context)
{
    HostThread* t = AsThread(h);
    if (!t || context == nullptr)
        return false;
    pthread_mutex_lock(&t->sm);
    const bool stopped = t->signalSuspended;
    if (stopped)
        *context = t->context;
    pthread_mutex_unlock(&t->sm);
    if (!stopped)
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);   // registers are read only from a suspended thread
    return stopped;
}

bool HostThreadGetExitCode(HHostObject h, uint32_t* exitCode)
{
    HostThread* t = AsThread(h);
    if (!t || exitCode == nullptr)
        return false;
    HostKernelLock();
    *exitCode = t->signalled ? t->exitCode.load(std::memory_order_relaxed) : HOST_STILL_ACTIVE;
    HostKernelUnlock();
    return true;
}

void HostThreadExit(uint32_t exitCode)
{
    HostThread* t = tlsThread;
    if (t && t->created) {
        t->exitCode.store(exitCode, std::memory_order_relaxed);
        siglongjmp(t->exitJump, 1);
    }
    if (t)
        t->exitCode.store(exitCode, std::memory_order_relaxed);   // read by the key destructor
    pthread_exit(nullptr);
}

void HostThreadSetName(HHostObject h, const char* name)
{
    HostThread* t = h ? AsThread(h) : CurrentRecord();
    if (!t || name == nullptr)
        return;
    pthread_mutex_lock(&t->sm);
    std::strncpy(t->name, name, sizeof t->name - 1);
    t->name[sizeof t->name - 1] = 0;
    if (!t->ended) {
        char shortName[16];
        std::strncpy(shortName, name, sizeof shortName - 1);
        shortName[sizeof shortName - 1] = 0;
        pthread_setname_np(t->pthread, shortName);
    }
    pthread_mutex_unlock(&t->sm);
}

const char* HostThreadGetName(HHostObject h)
{
    HostThread* t = h ? AsThread(h) : CurrentRecord();
    return t ? t->name : "";
}

uint32_t HostThreadGetId(HHostObject h)
{
    HostThread* t = AsThread(h);
    return t ? t->tid.load(std::memory_order_relaxed) : 0;
}

uint32_t HostThreadGetCurrentId()
{
    return CurrentTid();
}

HHostObject HostThreadOpenCurrent()
{
    HostThread* t = CurrentRecord();
    if (!t) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HostObjectAddRef(t);
    return t;
}

void HostSleep(uint32_t ms)
{
    if (ms == 0)
        sched_yield();
    else
        HostKernelSleep(ms);
}

void HostSleepRealTime(uint32_t ms)
{
    timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// ---- Thread-local storage ------------------------------------------------------------

namespace {

constexpr uint32_t kTlsSlots = PTHREAD_KEYS_MAX;
std::atomic<bool> gTlsUsed[kTlsSlots];

bool TlsValid(uint32_t index)
{
    if (index < kTlsSlots && gTlsUsed[index].load(std::memory_order_acquire))
        return true;
    HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
    return false;
}

} // namespace

uint32_t HostTlsAlloc()
{
    // A new POSIX key reads as null in every thread, as a new slot does.
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0 || key >= kTlsSlots) {
        HostSetLastError(HOST_ERROR_NO_MORE_ITEMS);
        return HOST_TLS_OUT_OF_INDEXES;
    }
    gTlsUsed[key].store(true, std::memory_order_release);
    return uint32_t(key);
}

bool HostTlsFree(uint32_t index)
{
    if (!TlsValid(index))
        return false;
    gTlsUsed[index].store(false, std::memory_order_release);
    pthread_key_delete(pthread_key_t(index));
    return true;
}

void* HostTlsGetValue(uint32_t index)
{
    if (!TlsValid(index))
        return nullptr;
    HostSetLastError(HOST_ERROR_SUCCESS);   // callers tell a stored null from a failure this way
    return pthread_getspecific(pthread_key_t(index));
}

bool HostTlsSetValue(uint32_t index, void* value)
{
    if (!TlsValid(index))
        return false;
    return pthread_setspecific(pthread_key_t(index), value) == 0;
}

uint64_t HostThreadProcessorNs()
{
    timespec t {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0;
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}
