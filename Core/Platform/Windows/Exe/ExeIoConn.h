// I/O connections: the common base of the library's sockets and
// asynchronous files, served by a completion-port pool (ExeThreadPool.h).
//
// A connection keeps its operations in issue order and gives each an id.
// Completions may arrive in any order, but an operation leaves the list
// (is retired, its waiters released, its I/O reference dropped) only when
// every earlier operation has finished, and a deferred operation starts only
// when it reaches the head of the list. When the I/O count falls to 0 the
// owner's OnIoIdle runs (owners close and free themselves there).
#pragma once

#include "Core/Collections/List.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Host/HostIocp.h"

#include <atomic>
#include <cstdint>

// Operation flags.
enum : uint32_t {
    IO_OP_PENDING = 0x1,    // not yet finished
    IO_OP_DEFERRED = 0x2,   // starts only at the head of the list
    IO_OP_NOTIFIED = 0x4,   // the owner's notify has been called (or none is expected)
};

// Pool types (ExeThreadPool.h); THREAD_POOLS stands for no pool.
enum : uint32_t {
    THREAD_POOL_COMPUTE = 0,
    THREAD_POOL_SOCKET = 1,
    THREAD_POOL_FILE = 2,
    THREAD_POOLS = 3,
};

namespace Platform {

class CIoConn;

// The head of every operation record. Records are allocated with
// MEM_BASIC_ALLOC (the connection frees them with MemBasicFree when they
// retire), must be trivially destructible past this head, and begin with
// the OVERLAPPED, so a completion's OVERLAPPED pointer is the operation.
struct IoOp {
    HostOverlapped overlapped;    // offset fields: the file position; event: event mode or a synchronous caller
    TLink link;                   // in the connection's operation list
    uint32_t id;                  // 0 = none
    uint32_t flags;               // IO_OP_*
    HEvent waiter;                // made on demand by a waiter (manual-reset)
    HHostWait registeredWait;     // event mode only
    CIoConn* ioConn;              // the owner, set when prepared
    uint32_t type;                // the owner's operation type
};

class CIoConn {
public:
    // handle: the overlapped handle (may be null for a connection without
    // one); eventMode: completions are noticed through each operation's
    // event instead of the pool's port.
    CIoConn(HHostIo handle, bool eventMode);
    CIoConn(const CIoConn&) = delete;
    CIoConn& operator=(const CIoConn&) = delete;

    // The owner's handling of one completion (outside the lock): 1 when the
    // operation is finished and may leave the list, 0 while it goes on
    // (re-issued, or started only now).
    virtual uint32_t OnIoComplete(IoOp* op, uint32_t bytes) = 0;
    // The I/O count fell to 0.
    virtual void OnIoIdle() = 0;

    HHostIo GetHandle() const { return m_handle; }
    bool IsEventMode() const { return (m_flags & kEventMode) != 0; }
    // The pool type, THREAD_POOLS until attached.
    uint32_t GetThreadPool() const { return m_threadPool; }
    // Records the pool (ThreadPoolAttach); asserts that none was recorded.
    void BindThreadPool(uint32_t poolType);

    // One I/O reference more (interlocked).
    void AddIoRef();
    // One less; asserts "m_ioCount" when there is none; at 0 OnIoIdle runs.
    void ReleaseIo();
    // The connection lock (recursive).
    void Lock();
    void Unlock();

    // With the lock: the next operation id (never 0).
    uint32_t NextOpId();
    // With the lock: appends op, which counts one I/O reference.
    void AppendOp(IoOp* op);
    // With the lock: inserts op before next (null: at the tail); one I/O reference.
    void InsertOpBefore(IoOp* op, IoOp* next);
    // With the lock: the list in issue order.
    IoOp* FirstOp() const { return m_ops.Head(); }
    IoOp* LastOp() const { return m_ops.Tail(); }
    IoOp* NextOp(const IoOp* op) const { return m_ops.Next(op); }
    IoOp* PrevOp(const IoOp* op) const { return m_ops.Prev(op); }
    // Claims op for this connection; in event mode also makes its event and
    // registers the wait that posts its completion. False when that fails.
    bool PrepareOp(IoOp* op);
    // Releases op from this connection (event mode: its wait and event).
    void DetachOp(IoOp* op);
    // Posts op's completion with bytes to the connection's pool.
    bool PostOp(IoOp* op, uint32_t bytes);
    // Whether the operation with that id has retired (read without the lock:
    // a stale answer only sends a waiter the slow way).
    bool IsIoComplete(uint32_t id) const;
    // Waits at most timeoutMs for the operation with that id to retire:
    // true when it has (or is not listed), false when the time ran out
    // (at once for a zero time-out).
    bool WaitOp(uint32_t id, uint32_t timeoutMs);

    // Sets up a new operation record: the offset, ordered (pending) or
    // deferred (pending and deferred), and the event (may be null).
    static void InitOp(IoOp* op, uint32_t offsetLow, uint32_t offsetHigh, bool ordered, HEvent event);

protected:
    virtual ~CIoConn();

private:
    friend void IoConnDispatch(CIoConn* conn, IoOp* op, uint32_t bytes);
    static constexpr uint32_t kEventMode = 0x1;

    void Retire(IoOp* op);

    HHostIo m_handle;
    SyncLock m_lock;
    volatile int32_t m_ioCount = 0;
    volatile int32_t m_lockCount = 0;
    uint32_t m_lastIssuedId = 0;
    std::atomic<uint32_t> m_lastCompletedId{0};
    TList<IoOp> m_ops;
    uint32_t m_flags;
    uint32_t m_threadPool = THREAD_POOLS;
};

// The completion of op (a pool thread): runs OnIoComplete, retires what has
// finished in order, and starts the deferred operation that reaches the head.
void IoConnDispatch(CIoConn* conn, IoOp* op, uint32_t bytes);

} // namespace Platform
