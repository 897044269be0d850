// The executive's disk files: the checking wrappers and the back end behind
// the interface table's file slots, on the Host's files.
//
// A file is a queue object of the worker pool (ExePool.h) with one
// reference for its opener and one for each queued request. The pool runs a
// file's requests one at a time in queue order with the file's lock held,
// then calls the completion here without it; the file is destroyed (and its
// Host file closed) with its last reference, so a close with requests still
// queued closes after they ran.
//
// Sharing: the read-write open keeps every other open out (in this process
// and in others), and the read-only fallback shares with other readers, so
// a second opener of a file in use finds it read-only or gets code 5.
#include "Base/platform/ExeIoFile.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExePool.h"
#include "Base/platform/OsAnsi.h"
#include "Base/platform/OsPath.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostDialog.h"
#include "Host/HostFile.h"
#include "Host/HostProcess.h"
#include "Host/HostTypes.h"

struct ExeIoFile {
    ExeQueueObject queue;   // first: the pool hands the file back through it
    HHostFile handle;
    ExeIoFileProc proc;
    uintptr_t user;
};

namespace {

// MB_SYSTEMMODAL: the disk-full box stays on top of every window.
constexpr uint32_t kMbSystemModal = 0x1000;
// A UTF-8 path: every UTF-16 unit of a full path takes at most 3 bytes.
constexpr uint32_t kNarrowPathBytes = PATH_MAX_CHARS * 3 + 1;

ExeIoFile* FileOf(ExeQueueObject* object)
{
    return reinterpret_cast<ExeIoFile*>(object);
}

// The full-disk stop: nothing the client writes later can be trusted to
// reach the disk. Ends the process at once: the exit-time shutdown waits for
// the queued requests, and this may be one of them.
[[noreturn]] void DiskFull()
{
    LogMsg(LOG_LEVEL_INFO, "Disk full!");
    HostMessageBox("Disk full!", "Error", HOST_MB_OK | HOST_MB_ICONERROR | kMbSystemModal);
    MemSkipLeakReport();
    HostProcessTerminate(1);
}

// Reads at offset; the part of the buffer not read is zero-filled. Returns
// the system's error (0 on success, also for a short read at the end).
uint32_t ReadAt(HHostFile handle, void* buffer, uint64_t offset, uint32_t size, uint32_t* done)
{
    *done = 0;
    const bool ok = HostFileRead(handle, buffer, offset, size, done);
    const uint32_t error = ok ? 0 : HostGetLastError();
    MemZero(static_cast<uint8_t*>(buffer) + *done, size - *done);
    if (error != 0)
        LogMsg(LOG_LEVEL_WARNING, "File read of %u bytes at %llu failed [%#x]", size, static_cast<unsigned long long>(offset), error);
    HostSetLastError(error);
    return error;
}

// Writes at offset; a full disk ends the process. Returns the system's error.
uint32_t WriteAt(HHostFile handle, const void* data, uint64_t offset, uint32_t size, uint32_t* done)
{
    const bool ok = HostFileWrite(handle, data, offset, size);
    const uint32_t error = ok ? 0 : HostGetLastError();
    if (error == HOST_ERROR_DISK_FULL)
        DiskFull();
    *done = ok ? size : 0;
    if (error != 0)
        LogMsg(LOG_LEVEL_WARNING, "File write of %u bytes at %llu failed [%#x]", size, static_cast<unsigned long long>(offset), error);
    HostSetLastError(error);
    return error;
}

// The executive code of a system error (0 stays 0).
uint32_t CodeOf(uint32_t systemError)
{
    HostSetLastError(systemError);
    return ExeMapOsError();
}

uint32_t Flush(HHostFile handle, uint64_t truncateAt)
{
    if (truncateAt != EXE_IO_NO_TRUNCATE && !HostFileSetSize(handle, truncateAt))
        return ExeMapOsError();
    if (!HostFileFlush(handle))
        return ExeMapOsError();
    return 0;
}

// Queue operations ------------------------------------------------------------

void FileDestroy(ExeQueueObject* object)
{
    ExeIoFile* const file = FileOf(object);
    HostFileClose(file->handle);
    delete file;
}

void FileRun(ExeQueueObject* object, void* request, uint32_t)
{
    ExeIoFile* const file = FileOf(object);
    auto* const r = static_cast<ExeIoRequest*>(request);
    switch (r->kind) {
    case EXE_IO_READ:
        r->error = CodeOf(ReadAt(file->handle, r->buffer, r->offset, r->size, &r->done));
        break;
    case EXE_IO_WRITE:
        r->error = CodeOf(WriteAt(file->handle, r->buffer, r->offset, r->size, &r->done));
        break;
    case EXE_IO_FLUSH:
        r->error = Flush(file->handle, r->offset);
        r->offset = (r->offset & ~uint64_t(0xFFFFFFFFu)) | r->error;
        break;
    default:   // a fence
        break;
    }
}

void FileComplete(ExeQueueObject* object, void* request, uint32_t key)
{
    ExeIoFile* const file = FileOf(object);
    auto* const r = static_cast<ExeIoRequest*>(request);
    if (r->notify == 0)
        return;
    r->key = key;
    file->proc(file, r->kind, r, &file->user);
}

void FileFreeRequest(ExeQueueObject*, void* request)
{
    MemFree(request);
}

const ExeQueueOps kFileOps = {FileDestroy, FileRun, FileComplete, FileFreeRequest};

uint32_t Queue(ExeIoFile* file, uint32_t kind, uint32_t notify, uintptr_t user, uint64_t offset, void* buffer,
               uint32_t size)
{
    auto* const r = static_cast<ExeIoRequest*>(MEM_ALLOC(sizeof(ExeIoRequest), MEM_FLAG_ZERO));
    r->kind = kind;
    r->notify = notify != 0 ? 1 : 0;
    r->user = user;
    r->offset = offset;
    r->buffer = buffer;
    r->size = size;
    return ExePoolQueueRequest(&file->queue, r);
}

// Opening -----------------------------------------------------------------------

bool NarrowPath(const char16_t* path, char* out)
{
    return OsStrToNarrow(out, path, kNarrowPathBytes, OS_CP_UTF8) >= 0;
}

// The file object over an open Host file, after the disk-file check and the
// size and time queries; null (handle closed, *error set) when one fails.
ExeIoFile* Finish(HHostFile handle, ExeIoFileProc proc, uint32_t* error, uintptr_t user, uint64_t* size,
                  uint64_t* time)
{
    if (!HostFileIsDisk(handle)) {
        HostFileClose(handle);
        *error = EXE_ERROR_NOT_FOUND;
        return nullptr;
    }
    if (size != nullptr && !HostFileGetSize(handle, size)) {
        *error = ExeMapOsError();
        HostFileClose(handle);
        return nullptr;
    }
    if (time != nullptr && !HostFileGetWriteTime(handle, time))
        *time = 0;
    auto* const file = new ExeIoFile();
    ExeQueueObjectInit(&file->queue, &kFileOps);
    file->handle = handle;
    file->proc = proc;
    file->user = user;
    return file;
}

// Slot 8.
ExeIoFile* BackOpen(const char16_t* path, ExeIoFileProc proc, uint32_t* error, uint32_t flags, uintptr_t user,
                    uint64_t* size, uint64_t* time)
{
    ED_ASSERT(!((flags & EXE_IO_OPEN_CREATE) && (flags & EXE_IO_OPEN_READ_ONLY)));
    char narrow[kNarrowPathBytes];
    if (!NarrowPath(path, narrow)) {
        *error = EXE_ERROR_BAD_PATH;
        return nullptr;
    }
    HHostFile handle = nullptr;
    uint32_t firstError = EXE_ERROR_SHARING;
    if (!(flags & EXE_IO_OPEN_READ_ONLY)) {
        uint32_t hostFlags = HOST_FILE_READ | HOST_FILE_WRITE | HOST_FILE_EXCLUSIVE | HOST_FILE_ANY_KIND;
        if ((flags & EXE_IO_OPEN_CREATE) && !(flags & EXE_IO_OPEN_EXISTING))
            hostFlags |= HOST_FILE_CREATE;
        handle = HostFileOpen(narrow, hostFlags);
        firstError = handle != nullptr ? EXE_ERROR_OK : ExeMapOsError();
        if (handle == nullptr && (flags & EXE_IO_OPEN_CREATE)) {
            *error = firstError;
            return nullptr;
        }
    }
    if (handle == nullptr) {
        handle = HostFileOpen(narrow, HOST_FILE_READ | HOST_FILE_ANY_KIND);
        if (handle == nullptr) {
            *error = ExeMapOsError();
            return nullptr;
        }
    }
    *error = firstError;
    return Finish(handle, proc, error, user, size, time);
}

uint32_t HostFlagsOf(const ExeIoFileOpenParams* params)
{
    uint32_t flags = HOST_FILE_ANY_KIND;
    if (params->access & EXE_IO_GENERIC_READ)
        flags |= HOST_FILE_READ;
    if (params->access & EXE_IO_GENERIC_WRITE)
        flags |= HOST_FILE_WRITE;
    if (params->shareMode == 0)
        flags |= HOST_FILE_EXCLUSIVE;
    switch (params->disposition) {
    case EXE_IO_CREATE_NEW:
        return flags | HOST_FILE_CREATE_NEW;
    case EXE_IO_CREATE_ALWAYS:
        return flags | HOST_FILE_CREATE | HOST_FILE_TRUNCATE;
    case EXE_IO_OPEN_ALWAYS:
        return flags | HOST_FILE_CREATE;
    case EXE_IO_TRUNCATE_EXISTING:
        return flags | HOST_FILE_TRUNCATE;
    default:
        return flags;
    }
}

// Slot 9.
ExeIoFile* BackOpenEx(const char16_t* path, ExeIoFileProc proc, const ExeIoFileOpenParams* params)
{
    char narrow[kNarrowPathBytes];
    if (!NarrowPath(path, narrow)) {
        *params->error = EXE_ERROR_BAD_PATH;
        return nullptr;
    }
    HHostFile handle = HostFileOpen(narrow, HostFlagsOf(params));
    if (handle == nullptr) {
        *params->error = ExeMapOsError();
        return nullptr;
    }
    *params->error = EXE_ERROR_OK;
    return Finish(handle, proc, params->error, params->user, params->size, params->time);
}

// Slot 10.
void BackClose(ExeIoFile* file, uint64_t truncateAt)
{
    if (truncateAt != EXE_IO_NO_TRUNCATE) {
        // Under the file's lock, so the cut does not land inside a running request.
        OsLockEnter(&file->queue.lock);
        if (!HostFileSetSize(file->handle, truncateAt))
            LogMsg(LOG_LEVEL_WARNING, "File truncation at %llu failed [%#x]", static_cast<unsigned long long>(truncateAt),
                   HostGetLastError());
        OsLockLeave(&file->queue.lock);
    }
    ExeQueueObjectRelease(&file->queue);
}

// Slot 11.
uint32_t BackRead(ExeIoFile* file, void* buffer, uint64_t offset, uint32_t size, uint32_t flags, uintptr_t user)
{
    if (flags & EXE_IO_NOW) {
        uint32_t done = 0;
        ReadAt(file->handle, buffer, offset, size, &done);
        return 0;
    }
    return Queue(file, EXE_IO_READ, flags & EXE_IO_NOTIFY, user, offset, buffer, size);
}

// Slot 12.
uint32_t BackWrite(ExeIoFile* file, const void* data, uint64_t offset, uint32_t size, uint32_t flags,
                   uintptr_t user)
{
    if (flags & EXE_IO_NOW) {
        uint32_t done = 0;
        WriteAt(file->handle, data, offset, size, &done);
        return 0;
    }
    return Queue(file, EXE_IO_WRITE, flags & EXE_IO_NOTIFY, user, offset, const_cast<void*>(data), size);
}

// Slot 13.
uint32_t BackFlush(ExeIoFile* file, uint32_t notify, uint64_t truncateAt, uintptr_t user)
{
    return Queue(file, EXE_IO_FLUSH, notify, user, truncateAt, nullptr, 0);
}

// Slot 16.
uint32_t BackFence(ExeIoFile* file, uint32_t notify, uintptr_t user)
{
    return Queue(file, EXE_IO_FENCE, notify, user, 0, nullptr, 0);
}

// Slot 17.
void BackSetTime(ExeIoFile* file, uint64_t time)
{
    if (!HostFileSetWriteTime(file->handle, time))
        LogMsg(LOG_LEVEL_WARNING, "File time change failed [%#x]", HostGetLastError());
}

// Slot 6.
void* BackAllocBuffer(uint32_t size)
{
    return MEM_ALLOC(size, 0);
}

// Slot 7.
void BackFreeBuffer(void* buffer)
{
    MemFree(buffer);
}

// The wrappers' check of a path: absolute and equal to its full form but
// for case.
void AssertFullPath(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    char16_t full[PATH_MAX_CHARS];
    ED_ASSERT(PathGetFull(full, path, PATH_MAX_CHARS));
    ED_ASSERT(StrCmpNIW(full, path) == 0);
}

const ExeInterface& Table()
{
    return *ExeIoGetInterface();
}

} // namespace

ExeIoFile* ExeIoFileOpen(const char16_t* path, ExeIoFileProc proc, uint32_t* error, uint32_t flags, uintptr_t user,
                         uint64_t* size, uint64_t* time)
{
    ED_ASSERT(path != nullptr);
    ED_ASSERT(proc != nullptr);
    ED_ASSERT(error != nullptr);
    AssertFullPath(path);
    ExeEnsureStarted();
    return Table().fileOpen(path, proc, error, flags, user, size, time);
}

ExeIoFile* ExeIoFileOpenEx(const char16_t* path, ExeIoFileProc proc, const ExeIoFileOpenParams* params)
{
    ED_ASSERT(path != nullptr);
    ED_ASSERT(proc != nullptr);
    ED_ASSERT(params != nullptr && params->error != nullptr);
    ED_ASSERT(params->access & (EXE_IO_GENERIC_READ | EXE_IO_GENERIC_WRITE));
    ED_ASSERT(params->disposition >= EXE_IO_CREATE_NEW && params->disposition <= EXE_IO_TRUNCATE_EXISTING);
    AssertFullPath(path);
    ExeEnsureStarted();
    return Table().fileOpenEx(path, proc, params);
}

void ExeIoFileClose(ExeIoFile* file, uint64_t truncateAt)
{
    ED_ASSERT(file != nullptr);
    ExeEnsureStarted();
    Table().fileClose(file, truncateAt);
}

uint32_t ExeIoFileRead(ExeIoFile* file, void* buffer, uint64_t offset, uint32_t size, uint32_t flags, uintptr_t user)
{
    ED_ASSERT(file != nullptr);
    ED_ASSERT(buffer != nullptr);
    ED_ASSERT(size != 0);
    ExeEnsureStarted();
    return Table().fileRead(file, buffer, offset, size, flags, user);
}

uint32_t ExeIoFileWrite(ExeIoFile* file, const void* data, uint64_t offset, uint32_t size, uint32_t flags,
                        uintptr_t user)
{
    ED_ASSERT(file != nullptr);
    ED_ASSERT(data != nullptr);
    ED_ASSERT(size != 0);
    ExeEnsureStarted();
    return Table().fileWrite(file, data, offset, size, flags, user);
}

uint32_t ExeIoFileFlush(ExeIoFile* file, uint32_t notify, uint64_t truncateAt, uintptr_t user)
{
    ED_ASSERT(file != nullptr);
    ExeEnsureStarted();
    return Table().fileFlush(file, notify, truncateAt, user);
}

uint32_t ExeIoFileFence(ExeIoFile* file, uint32_t notify, uintptr_t user)
{
    ED_ASSERT(file != nullptr);
    ExeEnsureStarted();
    return Table().fileFence(file, notify, user);
}

uint32_t ExeIoFileWait(ExeIoFile* file, uint32_t key, uint32_t ms)
{
    ED_ASSERT(file != nullptr);
    return ExeWaitRequest(key, ms);
}

void ExeIoFileSetTime(ExeIoFile* file, uint64_t time)
{
    ED_ASSERT(file != nullptr);
    ExeEnsureStarted();
    Table().fileSetTime(file, time);
}

bool ExeIoFileDelete(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    return OsDeleteFile(path);
}

void* ExeAllocBuffer(uint32_t size)
{
    ExeApiInit();
    return Table().allocBuffer(size);
}

void ExeFreeBuffer(void* buffer)
{
    ExeApiInit();
    Table().freeBuffer(buffer);
}

void ExeIoFileFillInterface(ExeInterface* table)
{
    ED_ASSERT(table != nullptr);
    table->allocBuffer = BackAllocBuffer;
    table->freeBuffer = BackFreeBuffer;
    table->fileOpen = BackOpen;
    table->fileOpenEx = BackOpenEx;
    table->fileClose = BackClose;
    table->fileRead = BackRead;
    table->fileWrite = BackWrite;
    table->fileFlush = BackFlush;
    table->fileFence = BackFence;
    table->fileSetTime = BackSetTime;
}
