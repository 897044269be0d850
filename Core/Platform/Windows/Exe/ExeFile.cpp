// Asynchronous files (see ExeFile.h).
//
// A CFileAsync is an I/O connection on the File pool. Asynchronous reads and
// writes are posted to the pool with 0 bytes, so that a pool thread issues
// them; synchronous ones are issued by the caller, who waits on the
// operation's own event. Barriers are deferred operations, started by the
// connection when they reach the head of the list. A transfer refused for
// lack of system resources becomes its own parent: it keeps its first
// 4 MiB, children carry the other pieces (inserted before it, so it
// completes after them), and its notify runs once, for the whole request,
// when every piece is done.
#include "Core/Platform/Windows/Exe/ExeFile.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Collections/List.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Common/Path.h"
#include "Core/Platform/Windows/Exe/Error/ExeError.h"
#include "Core/Platform/Windows/Exe/ExeInit.h"
#include "Core/Platform/Windows/Exe/ExeInt.h"
#include "Core/Platform/Windows/Exe/ExeIoConn.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExePerf.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Platform/Windows/Exe/ExeThreadPool.h"
#include "Host/HostFileAsync.h"

#include <atomic>
#include <new>

namespace Platform {

// A file operation.
struct IoFileOp : IoOp {
    // For transfers the number is built from two bits: bit 0 is set for a write, bit 1 while a
    // pool thread still has to issue the operation. StartPiece clears bit 1 (3 becomes 1) and
    // Split sets it again (1 becomes 3), so the transfer values can't be renumbered freely.
    enum : uint32_t {
        TYPE_READ = 0,          // a read transfer issued
        TYPE_WRITE = 1,         // a write transfer issued
        TYPE_READ_START = 2,    // a read to be issued by a pool thread
        TYPE_WRITE_START = 3,   // a write to be issued by a pool thread
        TYPE_DONE = 4,          // NotifyWhenDone
        TYPE_SET_SIZE = 5,      // SetSize
    };
    IFileNotify* notify;
    uint64_t offset;        // the request's offset (set size: the size)
    uint32_t bytes;         // the request's byte count
    uint8_t* buffer;        // the request's buffer (caller-owned)
    IoFileOp* parent;       // a split transfer: the split operation (itself for it)
    uint32_t children;      // the split operation: pieces outstanding
    uint32_t pieceBytes;    // the byte count of this piece
    bool pieceDone;         // the split operation: its own piece has completed
    bool synchronous;       // the caller waits on the operation's event
};

} // namespace Platform

namespace {

using Platform::IoFileOp;

constexpr uint32_t kPieceBytes = 0x400000;     // 4 MiB
// At 4 MiB a piece, 64 events let up to 256 MiB of synchronous child pieces be in flight before
// Split stops to wait for them.
constexpr uint32_t kMaxPieceEvents = 64;
// Counted over the size changes of all files together, not for each file.
constexpr uint32_t kFlushEvery = 256;
constexpr uint32_t kRetryMs = 10;
constexpr uint32_t kShutdownStepMs = 10;

// Limits the log to the first refused transfer of the process; later refusals are handled without
// a message.
std::atomic<bool> s_transferFailureLogged{false};
std::atomic<uint32_t> s_setSizeRuns{0};
// Counts queued NotifyWhenDone, SetSize and WriteBarrier operations of all files. It goes down
// only after the operation's notify has returned, which is what FileShutdown relies on.
volatile int32_t s_pendingBarriers = 0;

bool IsResourceShortage(uint32_t error)
{
    return error >= HOST_ERROR_NO_SYSTEM_RESOURCES && error <= HOST_ERROR_COMMITMENT_LIMIT;
}

// Meaningful for the four transfer types only, since it looks at nothing but bit 0.
bool IsRead(const IoFileOp* op)
{
    return (op->type & 1) == 0;
}

const char* DirectionOf(const IoFileOp* op)
{
    return IsRead(op) ? "read" : "write";
}

// Maps the system's error to the few codes callers see. An unlisted code becomes
// FILE_ERROR_BAD_PATH, so the caller still gets a failure, and the original number survives only
// in the log.
uint32_t ErrorFromSystem(uint32_t error)
{
    switch (error) {
    case 0:
        return FILE_ERROR_SUCCESS;
    case 2:
        return FILE_ERROR_NOT_FOUND;
    case 3: case 53: case 67: case 123: case 1231: case 1232: case 1351:
        return FILE_ERROR_BAD_PATH;
    case 5: case 80: case 183:
        return FILE_ERROR_ACCESS;
    case 32:
        return FILE_ERROR_SHARING;
    default:
        CoreLogPrint(1, "Unexpected Win32 error [%#x]", error);
        return FILE_ERROR_BAD_PATH;
    }
}

} // namespace

namespace Platform {

// An open file's life runs from FileOpenAsync, which links it into s_openFiles, attaches it to the
// pool and adds a reference, to Close, which unlinks it and gives that reference back. Destruction
// comes later, through OnIoIdle, so operations that are still listed can complete after Close.
class CFileAsync final : public CIoConn, public IFileAsync {
public:
    static CFileAsync* Create(HHostIo handle, uint32_t flags, const char16_t* path, uint64_t lastWriteTime);
    static void Destroy(CFileAsync* file);

    // IFileAsync
    uint64_t GetLastWriteTime() override;
    void SetLastWriteTime(uint64_t fileTime) override;
    void Close(uint32_t sizeLow, uint32_t sizeHigh) override;
    void Close() override { Close(FILE_SIZE_NONE, FILE_SIZE_NONE); }
    void Read(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, void* buffer) override;
    void Write(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, const void* buffer) override;
    void ReadAsync(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, void* buffer, IFileNotify* notify,
                   uint32_t* id) override;
    void WriteAsync(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, const void* buffer, IFileNotify* notify,
                    uint32_t* id) override;
    void NotifyWhenDone(IFileNotify* notify, uint32_t* id) override;
    void SetSize(uint32_t sizeLow, uint32_t sizeHigh, IFileNotify* notify, uint32_t* id) override;
    // A size change that carries no size: it holds back later asynchronous writes in the same way,
    // leaves the end of the file alone, and reports through OnSetSize with FILE_SIZE_NONE in both
    // halves.
    void WriteBarrier(IFileNotify* notify, uint32_t* id) override
    {
        SetSize(FILE_SIZE_NONE, FILE_SIZE_NONE, notify, id);
    }
    bool WaitIo(uint32_t id, uint32_t timeoutMs) override;

    // CIoConn
    uint32_t OnIoComplete(IoOp* op, uint32_t bytes) override;
    void OnIoIdle() override { Destroy(this); }

    const char16_t* GetPath() const { return m_path; }
    uint32_t GetOpenFlags() const { return m_openFlags; }

    TLink m_link;   // in the list of open files

private:
    CFileAsync(HHostIo handle, uint32_t flags, const char16_t* path, uint64_t lastWriteTime);
    ~CFileAsync() override;

    IoFileOp* NewOp(uint32_t type, uint64_t offset, uint32_t bytes, const void* buffer, IFileNotify* notify,
                    bool ordered, HEvent event);
    // Appends op under the lock with a new id (stored in *id when asked).
    // Returns whether op is the first operation of the file.
    bool AppendNew(IoFileOp* op, uint32_t* id);
    void Transfer(uint32_t type, uint64_t offset, uint32_t bytes, const void* buffer, IFileNotify* notify,
                  uint32_t* id);
    void TransferSync(uint32_t type, uint64_t offset, uint32_t bytes, const void* buffer);
    // Starts op's piece; 0 when it runs, else the system's error.
    uint32_t StartPiece(IoFileOp* op);
    void Issue(IoFileOp* op);
    void TransferFailed(IoFileOp* op, uint32_t error);
    void Split(IoFileOp* op);
    uint32_t CompleteTransfer(IoFileOp* op, uint32_t bytes);
    void RunDone(IoFileOp* op);
    void RunSetSize(IoFileOp* op);

    uint32_t m_openFlags;
    char16_t m_path[FILE_PATH_CHARS + 1];
    // 1 from construction until Close. The destructor closes the handle only if this is still set,
    // so the handle is closed once, whichever way the file ends.
    volatile int32_t m_open = 1;
    uint64_t m_lastWriteTime;
    // Size changes and write barriers queued but not yet run; guarded by the connection's lock.
    // While it is above 0, Transfer leaves new writes unposted.
    uint32_t m_pendingSizeChanges = 0;
};

} // namespace Platform

using Platform::CFileAsync;

namespace {

CORE_INIT_PRIORITY(CORE_INIT_THREAD) CSyncLockStatic s_openFilesLock;
CORE_INIT_PRIORITY(CORE_INIT_THREAD) TList<CFileAsync> s_openFiles(CalcLinkOffset(&CFileAsync::m_link));

// Waits for the events of synchronous pieces and closes them.
void WaitPieceEvents(TFArray<HEvent>& events)
{
    for (uint32_t i = 0; i < events.Count(); ++i) {
        EventWait(events[i]);
        EventClose(events[i]);
    }
    events.SetCount(0);
}

} // namespace

namespace Platform {

CFileAsync* CFileAsync::Create(HHostIo handle, uint32_t flags, const char16_t* path, uint64_t lastWriteTime)
{
    return new (MEM_BASIC_ALLOC(sizeof(CFileAsync), true)) CFileAsync(handle, flags, path, lastWriteTime);
}

// Counterpart of Create: the object was built in place in MemBasic memory, so the destructor is
// called by hand before the block is freed.
void CFileAsync::Destroy(CFileAsync* file)
{
    file->~CFileAsync();
    MemBasicFree(file);
}

CFileAsync::CFileAsync(HHostIo handle, uint32_t flags, const char16_t* path, uint64_t lastWriteTime)
    : CIoConn(handle, false), m_openFlags(flags), m_lastWriteTime(lastWriteTime)
{
    StrCopyW(m_path, path, FILE_PATH_CHARS + 1);
    PerfIncrement(PERF_FILES_OPEN);
}

CFileAsync::~CFileAsync()
{
    // Still open only when FileOpenAsync could not attach the file to the pool; otherwise Close
    // has already closed the handle and unlinked the file.
    if (m_open != 0) {
        m_open = 0;
        HostFileAsyncClose(GetHandle());
    }
    {
        CSyncLockScope scope(s_openFilesLock.Get());
        s_openFiles.Unlink(this);
    }
    PerfDecrement(PERF_FILES_OPEN);
}

// Returns the remembered time, which is the one read at open or last set through SetLastWriteTime.
// Writing to the file does not refresh it.
uint64_t CFileAsync::GetLastWriteTime()
{
    Lock();
    const uint64_t time = m_lastWriteTime;
    Unlock();
    return time;
}

void CFileAsync::SetLastWriteTime(uint64_t fileTime)
{
    Lock();
    CORE_ASSERT_MSG(m_open != 0, "m_open");
    CORE_ASSERT_MSG(GetHandle() != nullptr, "GetHandle() != INVALID_HANDLE_VALUE");
    // The remembered time follows only a successful change, so it does not run ahead of the file
    // when the system refuses.
    if (HostFileAsyncSetWriteTime(GetHandle(), fileTime))
        m_lastWriteTime = fileTime;
    else
        CoreLogPrint(2, "SetFileTime failed %u: file '%S'", HostGetLastError(), m_path);
    Unlock();
}

// Builds an operation that is not yet listed. The buffer is kept by pointer, not copied, so it
// must stay valid until the request completes; the const is cast away because reads and writes
// share one field. Passing an event is what makes the operation synchronous.
IoFileOp* CFileAsync::NewOp(uint32_t type, uint64_t offset, uint32_t bytes, const void* buffer, IFileNotify* notify,
                            bool ordered, HEvent event)
{
    auto* op = new (MEM_BASIC_ALLOC(sizeof(IoFileOp), true)) IoFileOp;
    InitOp(op, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32), ordered, event);
    op->type = type;
    op->notify = notify;
    op->offset = offset;
    op->bytes = bytes;
    op->buffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
    op->parent = nullptr;
    op->children = 0;
    op->pieceBytes = bytes;
    op->pieceDone = false;
    op->synchronous = event != nullptr;
    return op;
}

// Call with the lock held. The id is stored before the operation is listed, and so before anything
// can start it: a notify running early on a pool thread finds the caller's id already set.
// Barriers use the result to post themselves when nothing is ahead of them.
bool CFileAsync::AppendNew(IoFileOp* op, uint32_t* id)
{
    op->id = NextOpId();
    if (id != nullptr)
        *id = op->id;
    AppendOp(op);
    PrepareOp(op);
    return FirstOp() == op;
}

// Takes the _START types only. The counters are raised before the operation is listed and lowered
// in CompleteTransfer, so FileShutdown sees the request for its whole life.
void CFileAsync::Transfer(uint32_t type, uint64_t offset, uint32_t bytes, const void* buffer, IFileNotify* notify,
                          uint32_t* id)
{
    IoFileOp* op = NewOp(type, offset, bytes, buffer, notify, true, nullptr);
    const bool read = type == IoFileOp::TYPE_READ_START;
    PerfAdd(read ? PERF_FILE_BYTES_READING : PERF_FILE_BYTES_WRITING, bytes);
    PerfIncrement(read ? PERF_FILE_READS_PENDING : PERF_FILE_WRITES_PENDING);
    Lock();
    CORE_ASSERT_MSG(m_open != 0, "m_open");
    AppendNew(op, id);
    // A write waits for the size changes issued before it; they start it.
    const bool start = read || m_pendingSizeChanges == 0;
    // The decision to start was made under the lock, which RunSetSize also holds while it counts
    // down and posts waiting writes, so a write is posted by one side or the other, not both. When
    // start is false the operation may already have run by now and must not be touched.
    Unlock();
    if (start)
        PostOp(op, 0);
}

// Takes TYPE_READ or TYPE_WRITE, as the calling thread issues the transfer itself. If the transfer
// is split, Issue returns only after the child pieces' events have been waited for, so the wait
// here has just the operation's own first piece left to cover.
void CFileAsync::TransferSync(uint32_t type, uint64_t offset, uint32_t bytes, const void* buffer)
{
    HEvent event = EventCreate(false, false);
    CORE_ASSERT_MSG(event != nullptr, "CreateEvent");
    IoFileOp* op = NewOp(type, offset, bytes, buffer, nullptr, true, event);
    op->flags |= IO_OP_NOTIFIED;   // no notify is expected
    const bool read = type == IoFileOp::TYPE_READ;
    PerfAdd(read ? PERF_FILE_BYTES_READING : PERF_FILE_BYTES_WRITING, bytes);
    PerfIncrement(read ? PERF_FILE_READS_PENDING : PERF_FILE_WRITES_PENDING);
    Lock();
    AppendNew(op, nullptr);
    Unlock();
    Issue(op);
    EventWait(event);
    EventClose(event);
}

void CFileAsync::Read(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, void* buffer)
{
    CORE_ASSERT_MSG(m_open != 0, "m_open");
    TransferSync(IoFileOp::TYPE_READ, uint64_t(offsetHigh) << 32 | offsetLow, bytes, buffer);
}

void CFileAsync::Write(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, const void* buffer)
{
    CORE_ASSERT_MSG(m_open != 0, "m_open");
    TransferSync(IoFileOp::TYPE_WRITE, uint64_t(offsetHigh) << 32 | offsetLow, bytes, buffer);
}

void CFileAsync::ReadAsync(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, void* buffer, IFileNotify* notify,
                           uint32_t* id)
{
    CORE_ASSERT_MSG(m_open != 0, "m_open");
    Transfer(IoFileOp::TYPE_READ_START, uint64_t(offsetHigh) << 32 | offsetLow, bytes, buffer, notify, id);
}

void CFileAsync::WriteAsync(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, const void* buffer,
                            IFileNotify* notify, uint32_t* id)
{
    CORE_ASSERT_MSG(m_open != 0, "m_open");
    Transfer(IoFileOp::TYPE_WRITE_START, uint64_t(offsetHigh) << 32 | offsetLow, bytes, buffer, notify, id);
}

// Posts the operation itself only if the list was empty; otherwise the connection starts it once
// the operations ahead are done. As in Transfer, an operation that is not first must not be
// touched after Unlock.
void CFileAsync::NotifyWhenDone(IFileNotify* notify, uint32_t* id)
{
    CORE_ASSERT_MSG(m_open != 0, "m_open");
    IoFileOp* op = NewOp(IoFileOp::TYPE_DONE, 0, 0, nullptr, notify, false, nullptr);
    Lock();
    const bool first = AppendNew(op, id);
    CoreAtomicIncrement(&s_pendingBarriers);
    Unlock();
    if (first)
        PostOp(op, 0);
}

// Raises m_pendingSizeChanges in the same locked section that lists the operation, so an
// asynchronous write listed after it sees the count and waits.
void CFileAsync::SetSize(uint32_t sizeLow, uint32_t sizeHigh, IFileNotify* notify, uint32_t* id)
{
    CORE_ASSERT_MSG(m_open != 0, "m_open");
    IoFileOp* op = NewOp(IoFileOp::TYPE_SET_SIZE, uint64_t(sizeHigh) << 32 | sizeLow, 0, nullptr, notify, false,
                         nullptr);
    Lock();
    const bool first = AppendNew(op, id);
    CoreAtomicIncrement(&s_pendingBarriers);
    ++m_pendingSizeChanges;
    Unlock();
    if (first)
        PostOp(op, 0);
}

// The id must be one handed out by an asynchronous call. Synchronous operations don't report
// theirs.
bool CFileAsync::WaitIo(uint32_t id, uint32_t timeoutMs)
{
    CORE_ASSERT_MSG(id != 0, "ioId");
    CORE_ASSERT_CAN_WAIT();
    return WaitOp(id, timeoutMs);
}

// Expects every asynchronous operation to have reached its notify. The flag is set just before a
// notify is called, so a file may be closed from inside the notify of its last operation without
// the assertion firing. Synchronous operations carry the flag from the start.
void CFileAsync::Close(uint32_t sizeLow, uint32_t sizeHigh)
{
    Lock();
    CORE_ASSERT_MSG(m_open != 0, "m_open");
    m_open = 0;
    for (IoOp* op = FirstOp(); op != nullptr; op = NextOp(op)) {
        if ((op->flags & IO_OP_PENDING) && !(op->flags & IO_OP_NOTIFIED)) {
            char text[512];
            StrPrintf(text, sizeof(text), "CFileAsync::Close, %S", m_path);
            CoreAssertFailed(text, __FILE_NAME__, __LINE__);
        }
    }
    // Only FILE_SIZE_NONE in both halves means "keep the size"; a size with just one half equal to
    // it is still applied. This has to come before the handle is closed.
    if (sizeLow != FILE_SIZE_NONE || sizeHigh != FILE_SIZE_NONE) {
        if (!HostFileAsyncSetEnd(GetHandle(), uint64_t(sizeHigh) << 32 | sizeLow))
            CoreLogPrint(2, "SetEndOfFile failed %u: file '%S'", HostGetLastError(), m_path);
    }
    // Operations still listed (synchronous ones) complete: the handle keeps
    // its descriptor until they have run.
    HostFileAsyncClose(GetHandle());
    Unlock();
    {
        CSyncLockScope scope(s_openFilesLock.Get());
        CORE_ASSERT_MSG(s_openFiles.IsLinked(this), "node");
        s_openFiles.Unlink(this);
    }
    // Must stay last: it gives back the reference FileOpenAsync added, after which the file may be
    // destroyed.
    ReleaseIo();
}

uint32_t CFileAsync::StartPiece(IoFileOp* op)
{
    // Must happen before the host call, because the completion can reach a pool thread before that
    // call returns. With the start bit still set, OnIoComplete would issue the transfer a second
    // time instead of completing it.
    op->type &= 1;   // 2 and 3 become 0 and 1
    const bool ok = IsRead(op) ? HostFileAsyncRead(GetHandle(), op->buffer, op->pieceBytes, &op->overlapped)
                               : HostFileAsyncWrite(GetHandle(), op->buffer, op->pieceBytes, &op->overlapped);
    if (ok)
        return 0;
    const uint32_t error = HostGetLastError();
    // A pending transfer is the normal case and counts as running, just like one that succeeded at
    // once.
    return error == HOST_ERROR_IO_PENDING ? 0 : error;
}

// Once the piece is running it may complete at any moment on another thread, so op is used again
// only if starting it failed.
void CFileAsync::Issue(IoFileOp* op)
{
    const uint32_t error = StartPiece(op);
    if (error != 0)
        TransferFailed(op, error);
}

// A shortage of resources is recoverable and goes to Split, which retries in smaller pieces; any
// other error ends the program. Callers therefore get no error code for a failed transfer.
void CFileAsync::TransferFailed(IoFileOp* op, uint32_t error)
{
    if (!s_transferFailureLogged.exchange(true))
        CoreLogPrint(2, "Disk %s failed %u: file '%S'", DirectionOf(op), error, m_path);
    if (IsResourceShortage(error)) {
        Split(op);
        return;
    }
    CORE_ASSERT_MSG(op->type == IoFileOp::TYPE_READ || op->type == IoFileOp::TYPE_WRITE,
                    "(op.type == IoFileOp::TYPE_READ) || (op.type == IoFileOp::TYPE_WRITE)");
    CoreFatalFormat(__FILE_NAME__, __LINE__, "Disk %s failed %u: file '%S'", DirectionOf(op), error, m_path);
}

// Cuts a refused transfer into pieces and issues them, or just retries it if it can't be cut
// further. For 10 MiB, op keeps the first 4 MiB, and children take 4 MiB at +4 MiB and 2 MiB at +8
// MiB, so children is 2. The children are not added to the performance counters, since op still
// stands there for all 10 MiB.
void CFileAsync::Split(IoFileOp* op)
{
    CORE_ASSERT_MSG(op->type == IoFileOp::TYPE_READ || op->type == IoFileOp::TYPE_WRITE,
                    "(op->type == IoFileOp::TYPE_READ) || (op->type == IoFileOp::TYPE_WRITE)");
    // The pieces to issue: op's own, then the children of a first split.
    TFArray<IoFileOp*> pieces(16);
    pieces.Add(op);
    // False for a transfer of 4 MiB or less, for a child, and for a parent refused again. These
    // have op as their only piece.
    const bool firstSplit = op->parent == nullptr && op->pieceBytes > kPieceBytes;
    if (firstSplit) {
        op->parent = op;
        op->pieceBytes = kPieceBytes;
        // The position is 64 bits wide so that stepping by 4 MiB can't wrap when the request is
        // close to 4 GiB.
        for (uint64_t at = kPieceBytes; at < op->bytes; at += kPieceBytes) {
            const uint32_t length = static_cast<uint32_t>(op->bytes - at < kPieceBytes ? op->bytes - at : kPieceBytes);
            HEvent event = nullptr;
            if (op->synchronous) {
                event = EventCreate(false, false);
                CORE_ASSERT_MSG(event != nullptr, "CreateEvent");
            }
            IoFileOp* child = NewOp(op->type, op->offset + at, length, op->buffer + at, nullptr, true, event);
            child->parent = op;
            child->flags |= IO_OP_NOTIFIED;   // its parent carries the notify
            pieces.Add(child);
        }
        // Set before any piece is issued, because a child that completes counts it down at once.
        op->children = pieces.Count() - 1;
    }

    TFArray<HEvent> events(kMaxPieceEvents);
    // The lock is held while pieces are started. A child that completes needs it in
    // CompleteTransfer, so the child still exists when its event is read below.
    Lock();
    // The index moves on only when a piece has started; each continue without an increment tries
    // the same piece again.
    for (uint32_t i = 0; i < pieces.Count();) {
        IoFileOp* piece = pieces[i];
        // A piece that was refused comes through here again. Its ioConn shows that it is already
        // in the list and must not be inserted twice.
        if (firstSplit && i > 0 && piece->ioConn == nullptr) {
            InsertOpBefore(piece, op);
            PrepareOp(piece);
        }
        const uint32_t error = StartPiece(piece);
        if (error == 0) {
            // The first piece is left out because TransferSync waits for and closes its event.
            if (i > 0 && piece->synchronous) {
                events.Add(piece->overlapped.event);
                if (events.Count() == kMaxPieceEvents) {
                    // The lock is dropped for the wait so that pool threads can complete the
                    // pieces in flight.
                    Unlock();
                    WaitPieceEvents(events);
                    Lock();
                }
            }
            ++i;
            continue;
        }
        if (!IsResourceShortage(error)) {
            Unlock();
            TransferFailed(piece, error);   // fatal
            return;
        }
        // Still short of resources.
        if (events.Count() != 0) {
            Unlock();
            WaitPieceEvents(events);   // pieces in flight: let them finish, then try again
            Lock();
            continue;
        }
        // No child event is left to wait for, and the caller is blocked anyway, so the thread
        // pauses 10 ms and tries again, for as long as the shortage lasts.
        if (piece->synchronous) {
            Unlock();
            ThreadSleep(kRetryMs);
            Lock();
            continue;
        }
        // Asynchronous: this piece and every one not yet issued start again
        // from the pool.
        for (uint32_t j = i; j < pieces.Count(); ++j) {
            IoFileOp* rest = pieces[j];
            if (firstSplit && j > 0 && rest->ioConn == nullptr) {
                InsertOpBefore(rest, op);
                PrepareOp(rest);
            }
            // Turns 0 into 2 and 1 into 3, so that a pool thread goes through Issue again. If the
            // piece is refused there too, it comes back to Split as a single piece and is posted
            // once more.
            rest->type |= 2;
            PostOp(rest, 0);
        }
        break;
    }
    Unlock();
    WaitPieceEvents(events);
}

// Returns 1 when op is finished and 0 when it has to stay listed. A short transfer is fatal, not
// reported, so callers must not read past the end of the file.
uint32_t CFileAsync::CompleteTransfer(IoFileOp* op, uint32_t bytes)
{
    if (bytes != op->pieceBytes)
        CoreFatalFormat(__FILE_NAME__, __LINE__, "Disk %s failed (incomplete): file '%S'", DirectionOf(op), m_path);
    IoFileOp* parent = op->parent;
    if (parent != nullptr && parent != op) {
        // A child piece: the last one completes its parent once the parent's
        // own piece is in.
        Lock();
        // Taking the 10 MiB example, if op's own piece ends first it sets pieceDone and stays; the
        // children count 2 to 1 to 0, and the last one posts it. If the children end first,
        // pieceDone is still false, nobody posts, and op finds children at 0 when its own piece
        // arrives. The lock makes sure just one of the two paths finishes the request.
        const bool completeParent = --parent->children == 0 && parent->pieceDone;
        Unlock();
        // The parent's own piece size is passed so that the byte check at the top holds on this
        // second pass. If completeParent is false, the parent may complete on another thread and
        // is left alone.
        if (completeParent)
            PostOp(parent, parent->pieceBytes);
        return 1;
    }
    if (parent == op) {
        Lock();
        const bool waiting = op->children != 0;
        if (waiting)
            op->pieceDone = true;
        Unlock();
        if (waiting)
            return 0;
    }
    // Set before the notify runs, so that the notify may call Close.
    op->flags |= IO_OP_NOTIFIED;
    const uint32_t offsetLow = static_cast<uint32_t>(op->offset);
    const uint32_t offsetHigh = static_cast<uint32_t>(op->offset >> 32);
    const bool read = IsRead(op);
    if (op->notify != nullptr) {
        if (read)
            op->notify->OnRead(this, op->id, offsetLow, offsetHigh, op->bytes, op->buffer);
        else
            op->notify->OnWrite(this, op->id, offsetLow, offsetHigh, op->bytes, op->buffer);
    }
    // The whole request leaves the counters (not only the last piece), so
    // that they return to 0 after a split transfer too.
    PerfSubtract(read ? PERF_FILE_BYTES_READING : PERF_FILE_BYTES_WRITING, op->bytes);
    // The counters drop only after the notify has returned, so FileShutdown does not get past its
    // wait while a transfer's callback is running.
    PerfDecrement(read ? PERF_FILE_READS_PENDING : PERF_FILE_WRITES_PENDING);
    return 1;
}

void CFileAsync::RunDone(IoFileOp* op)
{
    op->flags |= IO_OP_NOTIFIED;
    if (op->notify != nullptr)
        op->notify->OnDone(this, op->id);
    CoreAtomicDecrement(&s_pendingBarriers);
}

// Runs size changes and write barriers alike. A failure to flush or to set the size is only
// logged; the notify still follows with the size that was requested.
void CFileAsync::RunSetSize(IoFileOp* op)
{
    // The old count is tested, so runs 0, 256, 512 and so on flush, each time only the file whose
    // operation happens to be running.
    if (s_setSizeRuns.fetch_add(1) % kFlushEvery == 0 && !HostFileAsyncFlush(GetHandle()))
        CoreLogPrint(2, "FlushFileBuffers failed %u: file '%S'", HostGetLastError(), m_path);
    const uint32_t sizeLow = static_cast<uint32_t>(op->offset);
    const uint32_t sizeHigh = static_cast<uint32_t>(op->offset >> 32);
    if ((sizeLow != FILE_SIZE_NONE || sizeHigh != FILE_SIZE_NONE) && !HostFileAsyncSetEnd(GetHandle(), op->offset))
        CoreLogPrint(2, "SetEndOfFile failed %u: file '%S'", HostGetLastError(), m_path);
    // With S for a size change and W for a write, a list S1 W1 W2 S2 W3 makes S1 post W1 and W2
    // and stop at S2, which later posts W3. Reads in between are skipped, since Transfer posted
    // them at once.
    Lock();
    --m_pendingSizeChanges;
    // Start the writes that waited for this size change, up to the next one.
    for (IoOp* next = NextOp(op); next != nullptr && next->type != IoFileOp::TYPE_SET_SIZE; next = NextOp(next)) {
        if (next->type == IoFileOp::TYPE_WRITE_START)
            PostOp(next, 0);
    }
    Unlock();
    op->flags |= IO_OP_NOTIFIED;
    if (op->notify != nullptr)
        op->notify->OnSetSize(this, op->id, sizeLow, sizeHigh);
    CoreAtomicDecrement(&s_pendingBarriers);
}

// An asynchronous transfer passes through here twice: first with a _START type, when it is only
// issued, then with the plain type and the real byte count.
uint32_t CFileAsync::OnIoComplete(IoOp* ioOp, uint32_t bytes)
{
    auto* op = static_cast<IoFileOp*>(ioOp);
    switch (op->type) {
    case IoFileOp::TYPE_READ:
    case IoFileOp::TYPE_WRITE:
        return CompleteTransfer(op, bytes);
    case IoFileOp::TYPE_READ_START:
    case IoFileOp::TYPE_WRITE_START:
        // The result is 0 because the transfer has only begun; op may already be completing
        // elsewhere and is not looked at again.
        Issue(op);
        return 0;
    case IoFileOp::TYPE_DONE:
        RunDone(op);
        return 1;
    case IoFileOp::TYPE_SET_SIZE:
        RunSetSize(op);
        return 1;
    default:
        CORE_ASSERT_FAIL("No valid case for switch variable 'fileOp->type'");
    }
}

} // namespace Platform

// Opens the file and returns it with one reference, which Close gives back. On failure it returns
// null and sets *error; both error and size may be null.
IFileAsync* FileOpenAsync(const char16_t* path, uint32_t flags, uint32_t mode, uint32_t* error, uint64_t* size)
{
    uint32_t ignored = 0;
    if (error == nullptr)
        error = &ignored;
    *error = FILE_ERROR_SUCCESS;
    PlatformInit();

    uint32_t access = 0;
    if (flags & FILE_ASYNC_READ_WRITE)
        access = HOST_GENERIC_READ | HOST_GENERIC_WRITE;
    else if (flags & FILE_ASYNC_READ)
        access = HOST_GENERIC_READ;
    uint32_t share = 0;
    // A file opened for reading only lets others read it without being asked. With
    // FILE_ASYNC_READ_WRITE set, even together with FILE_ASYNC_READ, others may read only if
    // FILE_ASYNC_SHARE_READ is given.
    if ((flags & FILE_ASYNC_SHARE_READ) || (flags & (FILE_ASYNC_READ | FILE_ASYNC_READ_WRITE)) == FILE_ASYNC_READ)
        share |= HOST_FILE_SHARE_READ;
    if (flags & FILE_ASYNC_SHARE_WRITE)
        share |= HOST_FILE_SHARE_WRITE;
    uint32_t disposition = 0;
    switch (mode) {
    case FILE_OPEN_CREATE_NEW: disposition = HOST_CREATE_NEW; break;
    case FILE_OPEN_CREATE_ALWAYS: disposition = HOST_CREATE_ALWAYS; break;
    case FILE_OPEN_EXISTING: disposition = HOST_OPEN_EXISTING; break;
    case FILE_OPEN_ALWAYS: disposition = HOST_OPEN_ALWAYS; break;
    default: CORE_ASSERT_FAIL("No valid case for switch variable 'mode'");
    }

    char16_t fullPath[FILE_PATH_CHARS + 1];
    if (path == nullptr || !CorePathGetFull(path, FILE_PATH_CHARS + 1, fullPath)) {
        *error = FILE_ERROR_BAD_PATH;
        return nullptr;
    }
    const uint32_t options = (flags & FILE_ASYNC_PRIVATE) != 0 ? uint32_t{HOST_FILE_CREATE_PRIVATE} : 0u;
    HHostIo handle = HostFileAsyncOpen(fullPath, access, share, disposition, options);
    if (handle == nullptr) {
        *error = ErrorFromSystem(HostGetLastError());
        return nullptr;
    }
    // Anything that opens but is not a disk file is closed again and reported as not found.
    if (!HostFileAsyncIsDisk(handle)) {
        HostFileAsyncClose(handle);
        *error = FILE_ERROR_NOT_FOUND;
        return nullptr;
    }
    uint64_t lastWriteTime = 0;
    HostFileAsyncGetWriteTime(handle, &lastWriteTime);
    // The error is read before the handle is closed, since closing could replace it.
    if (size != nullptr && !HostFileAsyncGetSize(handle, size)) {
        *error = ErrorFromSystem(HostGetLastError());
        HostFileAsyncClose(handle);
        return nullptr;
    }

    // From here on the file owns the handle, so a later failure destroys the file instead of
    // closing the handle directly.
    CFileAsync* file = CFileAsync::Create(handle, flags, fullPath, lastWriteTime);
    {
        CSyncLockScope scope(s_openFilesLock.Get());
        s_openFiles.InsertTail(file);
    }
    ThreadPool* pool = ThreadPoolGet(THREAD_POOL_FILE);
    if (pool == nullptr || !ThreadPoolAttach(pool, file)) {
        *error = FILE_ERROR_NOT_FOUND;
        // m_open is still 1, so the destructor closes the handle and takes the file out of the
        // list.
        CFileAsync::Destroy(file);
        return nullptr;
    }
    file->AddIoRef();   // the open file's
    return file;
}

// A momentary count for all files, read without a lock; it can be out of date as soon as it is
// returned.
uint32_t FileGetPendingBarriers()
{
    return static_cast<uint32_t>(s_pendingBarriers);
}

// Polls every 10 ms, with no time limit, until barriers and transfers have drained, so the File
// pool must still be running. A file that is still open after that ends the program with its path.
void FileShutdown()
{
    while (s_pendingBarriers != 0 || PerfGet(PERF_FILE_BYTES_READING) != 0 || PerfGet(PERF_FILE_BYTES_WRITING) != 0)
        ThreadSleep(kShutdownStepMs);
    CSyncLockScope scope(s_openFilesLock.Get());
    if (CFileAsync* file = s_openFiles.Head())
        CoreFatalFormat(__FILE_NAME__, __LINE__, "Error: file '%S' still open", file->GetPath());
}
