// Internal to Host/: the kernel objects behind HHostObject, the one lock that
// guards their signal states and wait lists (as the Windows dispatcher lock
// does), futex helpers and the pieces the Host modules share. Not for use
// outside Host/; a Host module that needs its own waitable object kind (a
// process handle, say) builds it on HostObject with these functions.
#pragma once

#include "Host/HostException.h"
#include "Host/HostTypes.h"

#include <atomic>
#include <ctime>

struct HostWaitBlock;

enum : uint32_t {
    HOST_OBJECT_MAGIC = 0x4B4F424Au,   // "JBOK" while an object is alive
    HOST_OBJECT_EVENT = 1,
    HOST_OBJECT_THREAD = 2,
    HOST_OBJECT_OTHER = 3,            // other Host modules' waitable kinds
};

// A kernel object. The signal state and the wait list are guarded by the
// kernel lock; the reference count is atomic.
struct HostObject {
    uint32_t magic;
    uint32_t kind;
    std::atomic<int32_t> refs;
    void (*destroy)(HostObject* object);   // frees the object at the last release
    bool signalled;
    bool autoReset;                        // a satisfied wait consumes the signal
    HostWaitBlock* waitHead;
    HostWaitBlock* waitTail;
};

// Prepares an object with one reference. destroy frees its storage.
void HostObjectInit(HostObject* object, uint32_t kind, bool autoReset, bool signalled,
                    void (*destroy)(HostObject*));
// Whether h looks like a live object (null and freed objects are not).
bool HostObjectIsValid(HHostObject h);
void HostObjectAddRef(HostObject* object);
// Drops a reference; the last one destroys the object. Never with the kernel lock held.
void HostObjectRelease(HostObject* object);

// The kernel lock. Held only for short, non-blocking steps; a thread is
// never suspended while it holds it (the suspension waits until it leaves).
void HostKernelLock();
void HostKernelUnlock();
// With the kernel lock held: sets the object's state and, when set, releases
// every waiter it satisfies (in arrival order; an auto-reset object releases
// one and is consumed).
void HostObjectSignalLocked(HostObject* object, bool signalled);
// With the kernel lock held, after the manual clock moved forward: ends
// every wait whose deadline it passed (they return their time-out).
void HostKernelClockMovedLocked();
// With the kernel lock held, after the clock was switched (system <->
// manual): every pending time-out runs anew, in full, on the new clock.
void HostKernelClockSwitchedLocked();

// A wait on no object for ms of the Host clock (Sleep); HOST_INFINITE never ends.
uint32_t HostKernelSleep(uint32_t ms);

// A wait in progress: from its start until it is satisfied, the clock
// passes its deadline (a wait with a time-out) or it ends. Tests see these
// through HostClockPendingWaits and HostThreadIsWaiting. Object waits keep
// one inside; a Host module that waits by other means (a poll on
// descriptors) keeps its own with the calls below. Guarded by the kernel lock.
struct HostWaiter;
struct HostWaitEntry {
    HostWaitEntry* prev;
    HostWaitEntry* next;
    HostWaiter* waiter;     // the object wait that holds it, or null
    uint64_t deadline;      // Host clock, ns (when timed)
    uint32_t timeoutMs;
    uint32_t threadId;
    bool timed;             // has a time-out on the Host clock
    bool linked;            // in progress
    bool expired;           // the clock passed the deadline
};
// Starts a wait of the calling thread (timeoutMs HOST_INFINITE: none).
void HostKernelWaitBegin(HostWaitEntry* wait, uint32_t timeoutMs);
// Milliseconds left (rounded up), 0 once the clock has passed the deadline,
// HOST_INFINITE for a wait without a time-out.
uint32_t HostKernelWaitRemaining(HostWaitEntry* wait);
// Ends it (whether or not it expired).
void HostKernelWaitEnd(HostWaitEntry* wait);

// Per-thread state that the kernel lock keeps for the suspension of threads:
// depth of kernel-lock nesting, and a suspension that arrived meanwhile.
struct HostThreadKernelState {
    std::atomic<int32_t> depth;
    std::atomic<int32_t> pendingSuspend;
};
void HostKernelSetThreadState(HostThreadKernelState* state);   // calling thread's, or null
// Runs a suspension deferred while the calling thread held the kernel lock (HostThread.cpp).
void HostThreadRunPendingSuspend();

// The Host clock in nanoseconds (monotonic, or the manual clock; HostClock.cpp).
uint64_t HostClockNowNs();

// Futex on a 32-bit word of this process. absMonotonic null waits without
// limit. Returns false on time-out.
bool HostFutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* absMonotonic);
void HostFutexWake(std::atomic<uint32_t>* word, int count);
// Real monotonic time (never the manual clock), for the Host's own guards.
uint64_t HostRealMonotonicNs();
timespec HostNsToTimespec(uint64_t ns);

// Makes HostMemIsReadable use its pipe probe (true) or process_vm_readv
// again (false); the pipe is the fallback where process_vm_readv is barred.
void HostMemUsePipeProbe(bool usePipe);

// The calling thread's alternate signal stack (HostException.cpp): set up by
// HostExceptionPrepareThread, released when a Host thread ends.
void HostExceptionReleaseThread();
// Register state <-> a signal's ucontext_t (x86-64).
void HostContextFromUcontext(HostContext* context, const void* ucontext);
void HostContextToUcontext(const HostContext* context, void* ucontext);
