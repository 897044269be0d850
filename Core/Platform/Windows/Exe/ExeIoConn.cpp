// I/O connections (see ExeIoConn.h).
#include "Core/Platform/Windows/Exe/ExeIoConn.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExeThreadPool.h"
#include "Host/HostExecThread.h"
#include "Host/HostSync.h"

namespace Platform {

namespace {

// Event mode: the registered wait of an operation's event posts its result
// to the pool, where it is dispatched like any other completion.
void EventModeComplete(void* context, bool timedOut)
{
    // The wait is registered with HOST_INFINITE, so a time-out here would mean a broken
    // registration.
    CORE_ASSERT_MSG(!timedOut, "!timeout");
    IoOp* op = static_cast<IoOp*>(context);
    uint32_t bytes = 0;
    // A failed result is still posted, as 0 bytes, so that the operation reaches OnIoComplete
    // instead of staying pending.
    if (!HostGetOverlappedResult(&op->overlapped, &bytes))
        bytes = 0;
    op->ioConn->PostOp(op, bytes);
}

} // namespace

CIoConn::CIoConn(HHostIo handle, bool eventMode)
    : m_handle(handle), m_ops(CalcLinkOffset(&IoOp::link)), m_flags(eventMode ? kEventMode : 0)
{
    SyncLockInit(&m_lock);
}

CIoConn::~CIoConn()
{
    SyncLockDestroy(&m_lock);
}

void CIoConn::BindThreadPool(uint32_t poolType)
{
    CORE_ASSERT_MSG(m_threadPool == THREAD_POOLS, "m_threadPool == THREAD_POOLS");
    m_threadPool = poolType;
}

void CIoConn::AddIoRef()
{
    CoreAtomicIncrement(&m_ioCount);
}

void CIoConn::ReleaseIo()
{
    CORE_ASSERT_MSG(m_ioCount != 0, "m_ioCount");
    // OnIoIdle may free the connection, so neither this method nor its caller may touch the object
    // after the last reference goes.
    if (CoreAtomicDecrement(&m_ioCount) == 0)
        OnIoIdle();
}

void CIoConn::Lock()
{
    SyncLockEnter(&m_lock);
    // Raised after entering and lowered before leaving, so a non-zero count means that some thread
    // holds the lock; the list methods assert on it.
    CoreAtomicIncrement(&m_lockCount);
}

void CIoConn::Unlock()
{
    CoreAtomicDecrement(&m_lockCount);
    SyncLockLeave(&m_lock);
}

uint32_t CIoConn::NextOpId()
{
    CORE_ASSERT_MSG(m_lockCount != 0, "m_lockCount");
    // Id 0 means "none", so 0xFFFFFFFF is followed by 1. Retire skips 0 in the same way, which
    // keeps the two counters in step.
    if (++m_lastIssuedId == 0)
        m_lastIssuedId = 1;
    return m_lastIssuedId;
}

void CIoConn::AppendOp(IoOp* op)
{
    CORE_ASSERT_MSG(m_lockCount != 0, "m_lockCount");
    AddIoRef();
    m_ops.InsertTail(op);
}

void CIoConn::InsertOpBefore(IoOp* op, IoOp* next)
{
    CORE_ASSERT_MSG(m_lockCount != 0, "m_lockCount");
    AddIoRef();
    if (next != nullptr)
        m_ops.InsertBefore(op, next);
    else
        m_ops.InsertTail(op);
}

bool CIoConn::PrepareOp(IoOp* op)
{
    CORE_ASSERT_MSG(op->ioConn == nullptr || op->ioConn == this, "op->ioConn == this");
    if (IsEventMode()) {
        CORE_ASSERT_MSG(op->overlapped.event == nullptr, "!op->overlapped.hEvent");
        op->overlapped.event = EventCreate(false, true);
        if (op->overlapped.event == nullptr)
            return false;
        op->ioConn = this;   // the wait's callback finds the connection through it
        op->registeredWait = HostRegisterWait(op->overlapped.event, &EventModeComplete, op, HOST_INFINITE);
        if (op->registeredWait == nullptr) {
            EventClose(op->overlapped.event);
            op->overlapped.event = nullptr;
            return false;
        }
    }
    op->ioConn = this;
    return true;
}

void CIoConn::DetachOp(IoOp* op)
{
    if (op->ioConn == nullptr)
        return;
    CORE_ASSERT_MSG(op->ioConn == this, "op->ioConn == this");
    op->ioConn = nullptr;
    if (IsEventMode() && op->registeredWait != nullptr) {
        // HOST_ERROR_IO_PENDING means that the wait's callback is still running, which is normal
        // here because the callback itself posts the completion that leads to this call.
        if (!HostUnregisterWait(op->registeredWait) && HostGetLastError() != HOST_ERROR_IO_PENDING)
            CoreLogPrint(2, "unregister wait failed (%u)", HostGetLastError());
        op->registeredWait = nullptr;
        EventClose(op->overlapped.event);
        op->overlapped.event = nullptr;
    }
}

bool CIoConn::PostOp(IoOp* op, uint32_t bytes)
{
    return ThreadPoolPost(ThreadPoolGet(m_threadPool), this, op, bytes);
}

bool CIoConn::IsIoComplete(uint32_t id) const
{
    // The signed difference keeps the order right across the wrap: with 5 completed, id 7 gives -2
    // (still open), while with 2 completed, id 0xFFFFFFFE gives 4 (retired). It holds while the
    // two are less than 2^31 apart.
    return static_cast<int32_t>(m_lastCompletedId.load() - id) >= 0;
}

bool CIoConn::WaitOp(uint32_t id, uint32_t timeoutMs)
{
    if (IsIoComplete(id))
        return true;
    if (timeoutMs == 0)
        return false;
    HEvent waiter = nullptr;
    Lock();
    for (IoOp* op = FirstOp(); op != nullptr; op = NextOp(op)) {
        if (op->id != id)
            continue;
        if (op->waiter == nullptr)
            op->waiter = EventCreate(false, false);
        // Retire closes op->waiter and frees the record, so the wait uses a handle of its own,
        // duplicated under the lock. Several waiters can share the one event this way.
        waiter = HostHandleDuplicate(op->waiter);
        break;
    }
    Unlock();
    if (waiter == nullptr)
        return true;   // retired meanwhile
    const bool set = HostWaitForSingle(waiter, timeoutMs) == HOST_WAIT_OBJECT_0;
    EventClose(waiter);
    return set;
}

void CIoConn::InitOp(IoOp* op, uint32_t offsetLow, uint32_t offsetHigh, bool ordered, HEvent event)
{
    op->overlapped = HostOverlapped{0, 0, offsetLow, offsetHigh, event};
    op->id = 0;
    op->flags = ordered ? IO_OP_PENDING : IO_OP_PENDING | IO_OP_DEFERRED;
    op->waiter = nullptr;
    op->registeredWait = nullptr;
    op->ioConn = nullptr;
}

// With the lock: the operation leaves the list for good.
void CIoConn::Retire(IoOp* op)
{
    if (op->id != 0) {
        // The counter steps by one rather than taking op->id, which relies on operations with ids
        // retiring in the order the ids were issued. Records with id 0 leave it alone.
        uint32_t next = m_lastCompletedId.load() + 1;
        if (next == 0)
            next = 1;
        m_lastCompletedId.store(next);
    }
    DetachOp(op);
    if (op->waiter != nullptr) {
        EventSet(op->waiter);
        EventClose(op->waiter);
    }
    m_ops.Unlink(op);
    MemBasicFree(op);
}

void IoConnDispatch(CIoConn* conn, IoOp* op, uint32_t bytes)
{
    for (;;) {
        // After a 0 the operation is still under way and may complete on another thread, so op is
        // not touched again here.
        if (conn->OnIoComplete(op, bytes) == 0)
            return;
        conn->Lock();
        if (conn->PrevOp(op) != nullptr) {
            // Finished, but it leaves the list only with its predecessors.
            op->flags &= ~IO_OP_PENDING;
            conn->Unlock();
            return;
        }
        // Fetched first because Retire frees op.
        IoOp* next = conn->NextOp(op);
        conn->Retire(op);
        IoOp* deferred = nullptr;
        // Completions that came early are caught up here. With A, B, C listed and B already
        // finished, A's completion retires A and B, then stops at C if C is pending. A deferred C
        // is started by the next turn of the loop; otherwise C's own completion carries on.
        while (next != nullptr) {
            IoOp* after = conn->NextOp(next);
            if (next->flags & IO_OP_PENDING) {
                if (next->flags & IO_OP_DEFERRED)
                    deferred = next;   // it reached the head: it starts now
                break;
            }
            conn->Retire(next);
            conn->ReleaseIo();   // never the last: the head's reference is still held
            next = after;
        }
        conn->Unlock();
        // Released outside the lock, since OnIoIdle may destroy the connection and its lock. If a
        // deferred operation was found, its own reference keeps the connection alive for the next
        // turn.
        conn->ReleaseIo();
        if (deferred == nullptr)
            return;
        // The next OnIoComplete call is this operation's start, not its completion; bytes still
        // holds the previous operation's count.
        op = deferred;
    }
}

} // namespace Platform
