// Plain disk files handled whole: the content is read into one buffer in
// the background, and a new content replaces the old through an ordered
// queue of writes and length changes. At most one write or flush runs per
// file at a time (several flushes may be queued behind each other), so
// writes reach the disk in the order issued. A file that grows is first
// extended by its new tail and flushed before any old byte is overwritten;
// a file that shrinks gets its new length right behind the write, so a
// crash never leaves the old tail behind the new content.
#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeFileInternal.h"
#include "Base/platform/ExeIoFile.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

constexpr uint64_t kFourGiB = uint64_t(1) << 32;

// One queued operation: a write of size bytes from buffer at offset, or
// (no buffer) a length change to offset.
struct QueuedOp {
    ListNode link;
    uint64_t offset;
    uint32_t size;
    uint32_t barrier;         // runs only after earlier writes were flushed
    ExeFileBuffer* buffer;    // referenced
};

} // namespace

struct ExeFilePlain : ExeFileObject {
    ExeFileBuffer* content = nullptr;
    uint32_t flushes = 0;     // size-and-flush requests in flight
    List queue;               // QueuedOp; while not empty it holds one reference
    uint64_t writtenEnd = 0;  // the largest end written or length set (the size at open)
    uint64_t logicalSize = 0; // the length the content gives the file (the size at open)
    uint32_t writes = 0;      // 0 or 1

    ExeFilePlain()
    {
        kind = EXE_FILE_KIND_PLAIN;
        ListInitAt(&queue, offsetof(QueuedOp, link));
    }

    void Destroy() override;
    void OnIoDone(uint32_t kind) override;

    bool Busy() const { return flushes != 0 || writes != 0 || !ListIsEmpty(&queue); }
    void StartWrite(ExeFileBuffer* buffer, uint64_t offset, uint32_t size);
    void StartLength(uint64_t length);
    void StartFlush();
    void Issue(ExeFileBuffer* buffer, uint64_t offset, uint32_t size, bool barrier);
    void IssueLength(uint64_t length);
    void Enqueue(ExeFileBuffer* buffer, uint64_t offset, uint32_t size, bool barrier);
    void RunNext();
};

void ExeFilePlain::StartWrite(ExeFileBuffer* buffer, uint64_t offset, uint32_t size)
{
    ExeFileBusyUp(this);
    ++writes;
    if (offset + size > writtenEnd)
        writtenEnd = offset + size;
    ExeFileBufferStartWrite(buffer, file, offset, size, nullptr, this, this);
}

void ExeFilePlain::StartLength(uint64_t length)
{
    ExeFileBusyUp(this);
    ++flushes;
    writtenEnd = length;
    ExeFileIo().flush(file, 1, length, reinterpret_cast<uintptr_t>(this));
}

void ExeFilePlain::StartFlush()
{
    ExeFileBusyUp(this);
    ++flushes;
    ExeFileIo().flush(file, 1, EXE_IO_NO_TRUNCATE, reinterpret_cast<uintptr_t>(this));
}

void ExeFilePlain::Enqueue(ExeFileBuffer* buffer, uint64_t offset, uint32_t size, bool barrier)
{
    const bool wasBusy = Busy();
    if (ListIsEmpty(&queue))
        ExeFileObjectAddRef(this);
    auto* const op = new QueuedOp();
    ListLinkInit(&op->link);
    op->offset = offset;
    op->size = size;
    op->barrier = barrier ? 1 : 0;
    op->buffer = buffer;
    if (buffer != nullptr)
        ExeFileBufferAddRef(buffer);
    ListLink(&queue, op, LIST_LINK_BEFORE, nullptr);
    if (barrier && !wasBusy)
        StartFlush();
}

void ExeFilePlain::Issue(ExeFileBuffer* buffer, uint64_t offset, uint32_t size, bool barrier)
{
    if (!Busy() && !barrier)
        StartWrite(buffer, offset, size);
    else
        Enqueue(buffer, offset, size, barrier);
}

void ExeFilePlain::IssueLength(uint64_t length)
{
    if (!Busy())
        StartLength(length);
    else
        Enqueue(nullptr, length, 0, false);
}

// Takes the first queued operation off the queue and starts it.
void ExeFilePlain::RunNext()
{
    auto* const op = ListHeadT<QueuedOp>(&queue);
    ListUnlink(&queue, op);
    if (op->buffer != nullptr) {
        StartWrite(op->buffer, op->offset, op->size);
        ExeFileBufferRelease(op->buffer);
    } else {
        StartLength(op->offset);
    }
    delete op;
    if (ListIsEmpty(&queue))
        ExeFileObjectRelease(this);
}

void ExeFilePlain::OnIoDone(uint32_t ioKind)
{
    if (ioKind == EXE_IO_FLUSH) {
        ED_ASSERT(flushes > 0);
        --flushes;
    } else {
        ED_ASSERT(ioKind == EXE_IO_WRITE && writes == 1);
        --writes;
    }
    // The reference of this request stays until the next one is started.
    if (!ListIsEmpty(&queue)) {
        const auto* const next = ListHeadT<QueuedOp>(&queue);
        if (ioKind == EXE_IO_WRITE && next->barrier)
            StartFlush();   // the barrier write runs when this flush completes
        else if (ioKind == EXE_IO_WRITE || flushes == 0)
            RunNext();
    }
    ExeFileBusyDown(this);
}

void ExeFilePlain::Destroy()
{
    ED_ASSERT(ListIsEmpty(&queue) && busy == 0);
    if (content != nullptr)
        ExeFileBufferRelease(content);
    content = nullptr;
    const uint64_t truncateAt = writtenEnd > logicalSize ? logicalSize : EXE_IO_NO_TRUNCATE;
    ExeFileCloseIo(this, truncateAt);
    delete this;
}

namespace {

void AssertPlain(const ExeFilePlain* file)
{
    ED_ASSERT(file != nullptr && file->kind == EXE_FILE_KIND_PLAIN && file->refs != 0);
}

// Gives the file its content buffer and starts reading it.
void StartLoad(ExeFilePlain* file)
{
    if (file->writtenEnd >= kFourGiB) {
        // Too large to hold whole: the content reads as failed.
        LogMsg(LOG_LEVEL_ERROR, "File is too large to load (%llu bytes)", static_cast<unsigned long long>(file->writtenEnd));
        file->content = ExeFileBufferNew(0);
        file->content->invalid = 1;
        return;
    }
    file->content = ExeFileBufferNew(uint32_t(file->writtenEnd));
    if (file->writtenEnd != 0)
        ExeFileBufferStartRead(file->content, file->file, 0, nullptr, file, nullptr);
}

} // namespace

ExeFilePlain* ExeFileOpen(const char16_t* path, uint32_t flags, uint32_t* error)
{
    ED_ASSERT(path != nullptr && path[0] != 0);
    uint32_t code = EXE_ERROR_OK;
    ExeFilePlain* result = nullptr;
    {
        ExeFileGuard guard;
        ExeFileThrottleWait();
        if (ExeFileObject* const found = ExeFileFind(path)) {
            if (found->kind != EXE_FILE_KIND_PLAIN)
                code = EXE_ERROR_SHARING;
            else if ((flags & EXE_FILE_OPEN_WRITE) && found->openError != 0)
                code = found->openError;
            else {
                result = static_cast<ExeFilePlain*>(found);
                ExeFileObjectAddRef(result);
                code = found->openError;
            }
        } else {
            auto* const created = new ExeFilePlain();
            uint64_t size = 0;
            created->file = ExeFileOpenIo(path, flags, &code, created, &size, &created->writeTime);
            if (created->file == nullptr) {
                delete created;
            } else {
                created->openError = code;
                created->refs = 1;
                created->path = StrDupW(path);
                created->writtenEnd = size;
                created->logicalSize = size;
                ExeFileTableAdd(created);
                result = created;
            }
        }
        if (result != nullptr && (flags & EXE_FILE_OPEN_LOAD) && result->content == nullptr)
            StartLoad(result);
    }
    if (error != nullptr)
        *error = code;
    return result;
}

void ExeFileClose(ExeFilePlain* file)
{
    ExeFileGuard guard;
    AssertPlain(file);
    ExeFileObjectRelease(file);
}

bool ExeFileIsLoaded(ExeFilePlain* file)
{
    ExeFileGuard guard;
    AssertPlain(file);
    ED_ASSERT(file->content != nullptr);
    return file->content->state != EXE_FILE_BUFFER_READING;
}

const void* ExeFileGetData(ExeFilePlain* file, uint32_t* size)
{
    ED_ASSERT(size != nullptr);
    ExeFileGuard guard;
    AssertPlain(file);
    ED_ASSERT(file->content != nullptr);
    ExeFileObjectAddRef(file);   // kept while the lock may be left
    ExeFileBuffer* const content = file->content;
    const uint8_t* data = ExeFileBufferPin(content);
    *size = content->size;
    if (content->invalid) {
        LogMsg(LOG_LEVEL_ERROR, "File content could not be read");
        ExeFileBufferUnpin(content);
        data = nullptr;
        *size = 0;
    }
    ExeFileObjectRelease(file);
    return data;
}

void ExeFileSetData(ExeFilePlain* file, const void* data, uint32_t size, bool fit)
{
    ED_ASSERT(data != nullptr || size == 0);
    ExeFileGuard guard;
    AssertPlain(file);
    ExeFileThrottleWait();
    if (file->content != nullptr)
        ExeFileBufferRelease(file->content);
    file->content = ExeFileBufferNew(size);
    if (size != 0)
        MemCopy(ExeFileBufferData(file->content), data, size);
    ExeFilePlain* const f = file;
    const uint64_t logical = f->logicalSize;
    if (size < logical) {
        // Shrinking: the new length follows the write at once.
        if (size != 0)
            f->Issue(f->content, 0, size, false);
        f->IssueLength(size);
    } else if (fit && (size > logical || logical >= kFourGiB)) {
        // Growing: the new tail first, then (after a flush) the old part.
        const auto old = uint32_t(logical);
        ExeFileBuffer* const tail = ExeFileBufferNew(size - old);
        MemCopy(ExeFileBufferData(tail), static_cast<const uint8_t*>(data) + old, size - old);
        f->Issue(tail, old, size - old, false);
        ExeFileBufferRelease(tail);
        if (old != 0)
            f->Issue(f->content, 0, old, true);
    } else if (size != 0) {
        f->Issue(f->content, 0, size, false);
    }
    f->logicalSize = size;
}
