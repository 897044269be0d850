// What plain and archive files share: the file lock, the open-file table,
// reference counts, the data buffers with their pins, the completion of
// the executive's requests, the throttle, and the text form of pinned data.
//
// Buffer I/O: a buffer in flight holds a reference to itself and one to its
// owner (the stream record or file object on whose behalf it runs), so
// neither goes before the request completes. The completion runs on an
// executive worker and takes the file lock like every caller.
#include "Base/platform/ExeFileInternal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeIoFile.h"
#include "Base/platform/OsAnsi.h"
#include "Base/platform/OsLock.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostClock.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

namespace {

constexpr uint32_t kBufferMagic = 0x46627546;   // "Fubf"
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
// FILE_ATTRIBUTE_DIRECTORY and INVALID_FILE_ATTRIBUTES.
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kNoAttributes = 0xFFFFFFFFu;

thread_local uint32_t tDepth = 0;
// Set when the process exits while the exiting thread holds the file lock
// (an assertion inside a file operation): completions then give up instead
// of waiting for a lock that is never released, so the executive's
// exit-time shutdown can finish.
std::atomic<bool> gAbandoned {false};

void OnExit()
{
    if (tDepth != 0)
        gAbandoned.store(true);
}

struct State {
    OsLock lock;
    Hash table;                // ExeFileTableNode by StrHashIW of the path
    uint64_t inFlight = 0;     // bytes of buffer reads and writes not yet completed
    uint32_t throttle = 0;     // 0: none
    ExeFileHooks hooks {};
    // Paths whose executive file this module closed last (at most 64): the
    // file itself closes only when the request that released the object has
    // finished, so an open right after the close may still meet it.
    std::deque<std::u16string> closed;

    State()
    {
        // The executive registers its exit-time shutdown first, so this
        // module's exit check runs before the shutdown waits for the workers.
        ExeApiInit();
        std::atexit(OnExit);
        OsLockInit(&lock);
        HashInit(&table, offsetof(ExeFileTableNode, entry), 8);
        hooks = ExeFileDefaultHooks();
    }
};

// Made on first use and kept to the end: completions may still arrive while
// static objects are destroyed.
State& S()
{
    alignas(State) static unsigned char storage[sizeof(State)];
    static State* const state = new (storage) State();
    return *state;
}

void Leave()
{
    ED_ASSERT(ExeFileLockedOnce());
    --tDepth;
    OsLockLeave(&S().lock);
}

void Enter()
{
    OsLockEnter(&S().lock);
    ++tDepth;
}

bool Decompress(void* output, uint32_t n, const void* input, uint32_t m, const void* dict, uint32_t dictLength)
{
    return CmpDecompress(output, n, input, m, dict, dictLength);
}

void CompleteBuffer(ExeFileBuffer* buffer, uint32_t kind, const ExeIoRequest* request)
{
    ED_ASSERT(buffer->state != EXE_FILE_BUFFER_IDLE && buffer->requestId == request->key);
    buffer->requestId = 0;
    buffer->file = nullptr;
    buffer->state = EXE_FILE_BUFFER_IDLE;
    State& s = S();
    ED_ASSERT(s.inFlight >= buffer->ioSize);
    s.inFlight -= buffer->ioSize;
    buffer->ioSize = 0;
    if (kind == EXE_IO_READ) {
        bool bad = request->error != 0 || request->done != request->size;
        if (!bad && buffer->expectedCrc != 0)
            bad = CrcCompute(0, ExeFileBufferData(buffer), buffer->size) != buffer->expectedCrc;
        if (bad) {
            buffer->invalid = 1;
            ExeFileBufferShrink(buffer, 0);
            buffer->trailerLength = 0;
        }
        buffer->expectedCrc = 0;
    }
    ExeFileRecord* const record = buffer->ownerRecord;
    ExeFileObject* const object = buffer->ownerObject;
    buffer->ownerRecord = nullptr;
    buffer->ownerObject = nullptr;
    if (record != nullptr)
        ExeFileRecordRelease(record);
    if (object != nullptr)
        ExeFileObjectRelease(object);
    ExeFileBufferRelease(buffer);
}

void StartIo(ExeFileBuffer* buffer, ExeIoFile* file, uint32_t size, ExeFileRecord* ownerRecord,
             ExeFileObject* ownerObject)
{
    ED_ASSERT(buffer->state == EXE_FILE_BUFFER_IDLE);
    ED_ASSERT(file != nullptr && (ownerRecord != nullptr) != (ownerObject != nullptr));
    ++buffer->refs;
    buffer->ownerRecord = ownerRecord;
    buffer->ownerObject = ownerObject;
    if (ownerRecord != nullptr)
        ++ownerRecord->refs;
    else
        ExeFileObjectAddRef(ownerObject);
    buffer->ioSize = size;
    S().inFlight += size;
    buffer->invalid = 0;
    buffer->file = file;
}

} // namespace

// The seam ----------------------------------------------------------------------

const ExeFileHooks& ExeFileDefaultHooks()
{
    static const ExeFileHooks hooks = {ExeIoFileOpen, ExeIoFileClose, ExeIoFileRead, ExeIoFileWrite,
                                       ExeIoFileFlush, ExeIoFileFence, ExeIoFileWait, Decompress};
    return hooks;
}

void ExeFileSetHooks(const ExeFileHooks* hooks)
{
    ExeFileGuard guard;
    ED_ASSERT(ExeFileTableEmpty());
    S().hooks = hooks != nullptr ? *hooks : ExeFileDefaultHooks();
}

const ExeFileHooks& ExeFileIo()
{
    return S().hooks;
}

void ExeFileOnComplete(ExeIoFile*, uint32_t kind, const ExeIoRequest* request, uintptr_t*)
{
    for (uint32_t pass = 0; !HostCritSectTryEnter(&S().lock); ++pass) {
        if (gAbandoned.load())
            return;
        // A poll for the lock, not a wait on time: it must go on while a
        // test holds the Host's manual clock still (the lock's holder may be
        // waiting for this very completion).
        if (pass < 64)
            ExeSleep(0);
        else
            HostSleepRealTime(1);
    }
    ++tDepth;
    ExeFileGuardAdopt guard;
    auto* const context = reinterpret_cast<ExeFileObject*>(request->user);
    ExeFileBuffer* const buffer =
        (kind == EXE_IO_READ || kind == EXE_IO_WRITE) ? ExeFileBufferOf(request->buffer) : nullptr;
    if (context != nullptr)
        context->OnIoDone(kind);
    if (buffer != nullptr)
        CompleteBuffer(buffer, kind, request);
}

// The lock and the throttle -----------------------------------------------------------

void ExeFileLock()
{
    Enter();
}

void ExeFileUnlock()
{
    ED_ASSERT(tDepth > 0);
    --tDepth;
    OsLockLeave(&S().lock);
}

bool ExeFileLockedOnce()
{
    return tDepth == 1;
}

void ExeFileThrottleWait()
{
    State& s = S();
    for (uint32_t pass = 0; s.throttle != 0 && s.inFlight >= s.throttle; ++pass) {
        Leave();
        ExeSleep(pass == 0 ? 0 : 1);
        Enter();
    }
}

void ExeFileSetThrottle(uint32_t limit)
{
    ExeFileGuard guard;
    S().throttle = limit;
}

// Buffers -------------------------------------------------------------------------

static_assert(sizeof(ExeFileBuffer) % 16 == 0);

ExeFileBuffer* ExeFileBufferNew(uint32_t size)
{
    void* const block = MEM_ALLOC(sizeof(ExeFileBuffer) + size_t(size) + 2, 0);
    auto* const buffer = new (block) ExeFileBuffer();
    buffer->magic = kBufferMagic;
    buffer->refs = 1;
    buffer->size = size;
    uint8_t* const data = ExeFileBufferData(buffer);
    data[size] = 0;
    data[size + 1] = 0;
    return buffer;
}

uint8_t* ExeFileBufferData(ExeFileBuffer* buffer)
{
    return reinterpret_cast<uint8_t*>(buffer + 1);
}

ExeFileBuffer* ExeFileBufferOf(const void* data)
{
    ED_ASSERT(data != nullptr);
    auto* const buffer = reinterpret_cast<ExeFileBuffer*>(const_cast<void*>(data)) - 1;
    ED_ASSERT(buffer->magic == kBufferMagic);
    return buffer;
}

void ExeFileBufferAddRef(ExeFileBuffer* buffer)
{
    ED_ASSERT(buffer->refs != 0);
    ++buffer->refs;
}

void ExeFileBufferRelease(ExeFileBuffer* buffer)
{
    ED_ASSERT(buffer->refs != 0);
    if (--buffer->refs != 0)
        return;
    ED_ASSERT(buffer->state == EXE_FILE_BUFFER_IDLE && buffer->pins == 0);
    buffer->magic = 0;
    MemFree(buffer);
}

void ExeFileBufferShrink(ExeFileBuffer* buffer, uint32_t size)
{
    ED_ASSERT(size <= buffer->size);
    buffer->size = size;
    uint8_t* const data = ExeFileBufferData(buffer);
    data[size] = 0;
    data[size + 1] = 0;
}

void ExeFileBufferStartRead(ExeFileBuffer* buffer, ExeIoFile* file, uint64_t offset, ExeFileRecord* ownerRecord,
                            ExeFileObject* ownerObject, ExeFileObject* context)
{
    ED_ASSERT(buffer->size != 0);
    StartIo(buffer, file, buffer->size, ownerRecord, ownerObject);
    const uint32_t id = ExeFileIo().read(file, ExeFileBufferData(buffer), offset, buffer->size, EXE_IO_NOTIFY,
                                         reinterpret_cast<uintptr_t>(context));
    ED_ASSERT(id != 0);
    buffer->requestId = id;
    buffer->state = EXE_FILE_BUFFER_READING;
}

void ExeFileBufferStartWrite(ExeFileBuffer* buffer, ExeIoFile* file, uint64_t offset, uint32_t size,
                             ExeFileRecord* ownerRecord, ExeFileObject* ownerObject, ExeFileObject* context)
{
    ED_ASSERT(size != 0 && size <= buffer->size);
    StartIo(buffer, file, size, ownerRecord, ownerObject);
    const uint32_t id = ExeFileIo().write(file, ExeFileBufferData(buffer), offset, size, EXE_IO_NOTIFY,
                                          reinterpret_cast<uintptr_t>(context));
    ED_ASSERT(id != 0);
    buffer->requestId = id;
    buffer->state = EXE_FILE_BUFFER_WRITING;
}

uint8_t* ExeFileBufferPin(ExeFileBuffer* buffer)
{
    if (buffer->pins++ == 0)
        ExeFileBufferAddRef(buffer);
    while (buffer->state == EXE_FILE_BUFFER_READING) {
        ExeIoFile* const file = buffer->file;
        const uint32_t id = buffer->requestId;
        Leave();
        ExeFileIo().wait(file, id, kWaitForever);
        Enter();
    }
    return ExeFileBufferData(buffer);
}

void ExeFileBufferUnpin(ExeFileBuffer* buffer)
{
    ED_ASSERT(buffer->pins != 0);
    if (--buffer->pins == 0)
        ExeFileBufferRelease(buffer);
}

void ExeFileUnpin(const void* data)
{
    if (data == nullptr)
        return;
    ExeFileGuard guard;
    ExeFileBufferUnpin(ExeFileBufferOf(data));
}

// File objects and the table ------------------------------------------------------

void ExeFileObjectAddRef(ExeFileObject* object)
{
    ED_ASSERT(object->refs != 0);
    ++object->refs;
}

void ExeFileObjectRelease(ExeFileObject* object)
{
    ED_ASSERT(object->refs != 0);
    if (--object->refs == 0)
        object->Destroy();
}

void ExeFileBusyUp(ExeFileObject* object)
{
    if (object->busy++ == 0)
        ExeFileObjectAddRef(object);
}

void ExeFileBusyDown(ExeFileObject* object)
{
    ED_ASSERT(object->busy != 0);
    if (--object->busy == 0)
        ExeFileObjectRelease(object);
}

ExeFileObject* ExeFileFind(const char16_t* path)
{
    auto* const node = static_cast<ExeFileTableNode*>(HashFindStr(&S().table, path));
    return node != nullptr ? node->object : nullptr;
}

namespace {

constexpr size_t kClosedPaths = 64;
constexpr uint32_t kReopenTries = 200;

bool RecentlyClosed(const char16_t* path)
{
    for (const std::u16string& closed : S().closed)
        if (StrCmpNIW(closed.c_str(), path) == 0)
            return true;
    return false;
}

void ForgetClosed(const char16_t* path)
{
    std::deque<std::u16string>& closed = S().closed;
    for (auto it = closed.begin(); it != closed.end();) {
        if (StrCmpNIW(it->c_str(), path) == 0)
            it = closed.erase(it);
        else
            ++it;
    }
}

} // namespace

ExeIoFile* ExeFileOpenIo(const char16_t* path, uint32_t flags, uint32_t* error, ExeFileObject* object,
                         uint64_t* size, uint64_t* time)
{
    ED_ASSERT(!((flags & EXE_FILE_OPEN_WRITE) && (flags & EXE_FILE_OPEN_NO_WRITE_TRY)));
    uint32_t ioFlags = 0;
    if (flags & EXE_FILE_OPEN_WRITE)
        ioFlags |= EXE_IO_OPEN_CREATE;
    if (flags & EXE_FILE_OPEN_NO_WRITE_TRY)
        ioFlags |= EXE_IO_OPEN_READ_ONLY;
    const ExeFileHooks& io = ExeFileIo();
    const auto user = reinterpret_cast<uintptr_t>(object);
    *size = 0;
    *time = 0;
    ExeIoFile* file = io.open(path, ExeFileOnComplete, error, ioFlags, user, size, time);
    // Kept out only by this module's own file that is about to close: try
    // again for a moment.
    const bool recent = RecentlyClosed(path);
    for (uint32_t pass = 0; recent && pass < kReopenTries; ++pass) {
        const bool blocked =
            *error == EXE_ERROR_SHARING && (file == nullptr || !(flags & EXE_FILE_OPEN_NO_WRITE_TRY));
        if (!blocked)
            break;
        if (file != nullptr)
            io.close(file, EXE_IO_NO_TRUNCATE);
        ExeSleep(pass < kReopenTries / 2 || HostClockIsManual() ? 0 : 1);
        file = io.open(path, ExeFileOnComplete, error, ioFlags, user, size, time);
    }
    if (recent)
        ForgetClosed(path);
    return file;
}

void ExeFileCloseIo(ExeFileObject* object, uint64_t truncateAt)
{
    std::deque<std::u16string>& closed = S().closed;
    if (closed.size() == kClosedPaths)
        closed.pop_front();
    closed.emplace_back(object->path);
    ExeFileTableRemove(object);
    ExeFileIo().close(object->file, truncateAt);
    object->file = nullptr;
}

void ExeFileTableAdd(ExeFileObject* object)
{
    ED_ASSERT(object->path != nullptr);
    object->node.object = object;
    object->node.path = object->path;
    Hash* const table = &S().table;
    HashEntryInit(table, &object->node);
    HashAdd(table, &object->node, StrHashIW(object->path));
}

void ExeFileTableRemove(ExeFileObject* object)
{
    HashRemove(&S().table, &object->node);
    MemFree(object->path);
    object->path = nullptr;
    object->node.path = nullptr;
}

bool ExeFileTableEmpty()
{
    return HashFirst(&S().table) == nullptr;
}

bool ExeFileDelete(const char16_t* path, uint32_t* error)
{
    ED_ASSERT(path != nullptr && path[0] != 0);
    uint32_t code = EXE_ERROR_OK;
    {
        ExeFileGuard guard;
        if (ExeFileFind(path) != nullptr)
            code = EXE_ERROR_SHARING;
        else if (!ExeIoFileDelete(path))
            code = EXE_ERROR_DENIED;
    }
    if (error != nullptr)
        *error = code;
    return code == EXE_ERROR_OK;
}

bool ExeFileExists(const char16_t* path, uint32_t* error)
{
    ED_ASSERT(path != nullptr && path[0] != 0);
    const uint32_t attributes = OsGetFileAttributes(path);
    uint32_t code = EXE_ERROR_OK;
    if (attributes == kNoAttributes)
        code = ExeMapOsError();
    else if (attributes & kAttributeDirectory)
        code = EXE_ERROR_NOT_FOUND;
    if (error != nullptr)
        *error = code;
    return code == EXE_ERROR_OK;
}

// Text ------------------------------------------------------------------------------

namespace {

uint16_t FirstUnit(const uint8_t* data)
{
    return uint16_t(data[0] | (data[1] << 8));
}

// Converts n bytes of ANSI text into out (null: only counts), zero bytes
// included as U+0000 characters; returns the characters written.
uint32_t FromAnsi(const uint8_t* data, uint32_t n, char16_t* out)
{
    std::vector<char> copy(data, data + n);
    copy.push_back(0);
    uint32_t chars = 0;
    for (uint32_t at = 0; at < n;) {
        if (copy[at] == 0) {
            if (out != nullptr)
                out[chars] = 0;
            ++chars;
            ++at;
            continue;
        }
        const uint32_t length = uint32_t(strlen(&copy[at]));
        char16_t probe = 0;
        const int32_t need = OsStrFromAnsi(&probe, &copy[at], 0);
        ED_ASSERT(need >= 0);
        if (out != nullptr)
            OsStrFromAnsi(out + chars, &copy[at], need + 1);
        chars += uint32_t(need);
        at += length;
    }
    return chars;
}

ExeFileBuffer* Swapped(const uint8_t* data, uint32_t n)
{
    ExeFileBuffer* const text = ExeFileBufferNew(n);
    uint8_t* const out = ExeFileBufferData(text);
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        out[i] = data[i + 1];
        out[i + 1] = data[i];
    }
    if (n & 1)
        out[n - 1] = data[n - 1];
    return text;
}

ExeFileBuffer* Converted(const uint8_t* data, uint32_t n)
{
    const uint32_t chars = FromAnsi(data, n, nullptr);
    ED_ASSERT(chars <= n && n < 0x7FFFFFFEu);
    ExeFileBuffer* const text = ExeFileBufferNew(2 * (chars + 1));
    auto* const out = reinterpret_cast<char16_t*>(ExeFileBufferData(text));
    out[0] = 0xFEFF;
    FromAnsi(data, n, out + 1);
    return text;
}

} // namespace

const char16_t* ExeFileToText(const void* data, uint32_t size, uint32_t* bytes)
{
    ED_ASSERT(data != nullptr && bytes != nullptr);
    const auto* const in = static_cast<const uint8_t*>(data);
    if (size >= 2 && FirstUnit(in) == 0xFEFF) {
        *bytes = size;
        return static_cast<const char16_t*>(data);
    }
    // The new buffer is this call's own until it is pinned.
    ExeFileBuffer* const text = size >= 2 && FirstUnit(in) == 0xFFFE ? Swapped(in, size) : Converted(in, size);
    ExeFileGuard guard;
    ExeFileBufferUnpin(ExeFileBufferOf(data));
    uint8_t* const out = ExeFileBufferPin(text);
    ExeFileBufferRelease(text);
    *bytes = text->size;
    return reinterpret_cast<const char16_t*>(out);
}
