// Files opened for overlapped I/O (see HostFileAsync.h). Stands for
// CreateFileW with FILE_FLAG_OVERLAPPED, overlapped ReadFile / WriteFile and
// the handle calls around them.
//
// How it works: a handle owns one descriptor (close-on-exec) and a reference
// count (the open handle plus one per queued operation), so the descriptor
// outlives a close until the operations queued before it have run. Reads and
// writes go to one Host I/O thread in arrival order; it runs each with
// pread / pwrite loops at the OVERLAPPED's offset and completes it through
// HostIoComplete (event, then the associated port). Sharing follows
// Windows' rule for every pair of opens of one file (device and inode): an
// open is refused (32) when it asks for an access that an existing open
// does not share, or shares less than an existing open uses. The check runs
// before CREATE_ALWAYS truncates, as on Windows.
//
// Differences from Windows: see HostFileAsync.h (sharing within this process
// only, folders open as non-disk handles, no cancellation at close).
#include "Host/HostFileAsync.h"

#include "Host/HostFs.h"
#include "Host/HostText.h"
#include "Host/HostThread.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFileMagic = 0x4F594E41u;   // "ANYO"
constexpr size_t kLinuxPathBytes = 4096;
// File times count 100 ns steps from 1601; Unix time starts 11644473600 s later.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

} // namespace

// One open handle. The I/O part comes first: HHostIo points at it.
struct HostAsyncFile {
    HostIoHandle io;
    uint32_t magic;
    int fd;
    uint32_t access;
    uint32_t share;
    bool closed;
    dev_t dev;
    ino_t ino;
    std::atomic<int32_t> refs;
};

namespace {

struct Request {
    HostAsyncFile* file;
    HostOverlapped* overlapped;
    void* buffer;
    uint32_t bytes;
    bool write;
    uint64_t offset;
    uint32_t status;     // after the transfer
    uint32_t done;
};

// The I/O thread's queue, the sharing table and the test switches, under one
// mutex. Allocated once and never freed, so it outlives static destruction
// while the I/O thread still waits.
struct State {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work = PTHREAD_COND_INITIALIZER;
    std::vector<Request> queue;         // FIFO (taken from the front)
    std::vector<HostAsyncFile*> opens;  // every open handle, for sharing
    bool threadStarted = false;
    bool hold = false;
    std::vector<Request> held;
    uint32_t injectError = 0;
    uint32_t injectMinBytes = 0;
    uint32_t injectCount = 0;
    uint64_t transfers = 0;
};

State& GetState()
{
    static State* state = new State;
    return *state;
}

class StateLock {
public:
    StateLock() { pthread_mutex_lock(&GetState().lock); }
    ~StateLock() { pthread_mutex_unlock(&GetState().lock); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

bool Fail(uint32_t error)
{
    HostSetLastError(error);
    return false;
}

uint32_t TransferErrorOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return HOST_ERROR_DISK_FULL;
    case EBADF:
        return HOST_ERROR_INVALID_HANDLE;
    case ENOMEM:
        return HOST_ERROR_NO_SYSTEM_RESOURCES;
    default:
        return HOST_ERROR_GEN_FAILURE;
    }
}

// The Windows error of a failed open: ENOENT is "path not found" when the
// folder part is missing or not a folder.
uint32_t OpenErrorOf(int error, const char* path)
{
    switch (error) {
    case ENOENT: {
        const char* slash = std::strrchr(path, '/');
        if (slash == nullptr || slash == path)
            return HOST_ERROR_FILE_NOT_FOUND;
        const std::string folder(path, size_t(slash - path));
        struct stat info;
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return HOST_ERROR_PATH_NOT_FOUND;
        return HOST_ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return HOST_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return HOST_ERROR_ACCESS_DENIED;
    case EEXIST:
        return HOST_ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
        return HOST_ERROR_TOO_MANY_OPEN_FILES;
    default:
        return HOST_ERROR_GEN_FAILURE;
    }
}

bool ToLinux(const char16_t* path, char (&out)[kLinuxPathBytes])
{
    if (path == nullptr || path[0] == 0)
        return Fail(HOST_ERROR_PATH_NOT_FOUND);
    const int32_t needed = HostTextToNarrow(nullptr, 0, path, HOST_CP_UTF8);
    if (needed < 0 || size_t(needed) >= kLinuxPathBytes)
        return Fail(HOST_ERROR_PATH_NOT_FOUND);
    HostTextToNarrow(out, int32_t(kLinuxPathBytes), path, HOST_CP_UTF8);
    for (char* p = out; *p != 0; ++p) {
        if (*p == '\\')
            *p = '/';
    }
    return true;
}

HostAsyncFile* AsFile(HHostIo io)
{
    auto* file = reinterpret_cast<HostAsyncFile*>(io);
    if (file == nullptr || file->magic != kFileMagic) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return file;
}

void ReleaseFile(HostAsyncFile* file)
{
    if (file->refs.fetch_sub(1) != 1)
        return;
    close(file->fd);
    HostIoRelease(&file->io);
    file->magic = 0;
    delete file;
}

// Whether a new open (access, share) may live beside an existing one. An
// open without read or write access takes no part in sharing, as on Windows.
bool SharingAllows(const HostAsyncFile* existing, uint32_t access, uint32_t share)
{
    if (access == 0 || existing->access == 0)
        return true;
    if ((access & HOST_GENERIC_READ) && !(existing->share & HOST_FILE_SHARE_READ))
        return false;
    if ((access & HOST_GENERIC_WRITE) && !(existing->share & HOST_FILE_SHARE_WRITE))
        return false;
    if ((existing->access & HOST_GENERIC_READ) && !(share & HOST_FILE_SHARE_READ))
        return false;
    if ((existing->access & HOST_GENERIC_WRITE) && !(share & HOST_FILE_SHARE_WRITE))
        return false;
    return true;
}

void Deliver(Request& request)
{
    HostIoComplete(&request.file->io, request.overlapped, request.done, request.status);
    ReleaseFile(request.file);
}

void RunTransfer(Request& request)
{
    auto* bytes = static_cast<char*>(request.buffer);
    uint32_t done = 0;
    uint32_t status = 0;
    while (done < request.bytes) {
        const off_t at = off_t(request.offset + done);
        const ssize_t n = request.write ? pwrite(request.file->fd, bytes + done, request.bytes - done, at)
                                        : pread(request.file->fd, bytes + done, request.bytes - done, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            status = TransferErrorOf(errno);
            break;
        }
        if (n == 0)
            break;   // the end of the file (reads only)
        done += uint32_t(n);
    }
    if (!request.write && status == 0 && done == 0 && request.bytes != 0)
        status = HOST_ERROR_HANDLE_EOF;
    request.status = status;
    request.done = done;
}

uint32_t IoThread(void*)
{
    State& state = GetState();
    for (;;) {
        pthread_mutex_lock(&state.lock);
        while (state.queue.empty())
            pthread_cond_wait(&state.work, &state.lock);
        Request request = state.queue.front();
        state.queue.erase(state.queue.begin());
        pthread_mutex_unlock(&state.lock);

        RunTransfer(request);

        pthread_mutex_lock(&state.lock);
        ++state.transfers;
        const bool hold = state.hold;
        if (hold)
            state.held.push_back(request);
        pthread_mutex_unlock(&state.lock);
        if (!hold)
            Deliver(request);
    }
}

// Queues a transfer; false with the error when it fails at once.
bool Queue(HHostIo io, void* buffer, uint32_t bytes, HostOverlapped* overlapped, bool write)
{
    HostAsyncFile* file = AsFile(io);
    if (file == nullptr)
        return false;
    if (overlapped == nullptr)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    State& state = GetState();
    StateLock lock;
    if (file->closed)
        return Fail(HOST_ERROR_INVALID_HANDLE);
    if (!(file->access & (write ? HOST_GENERIC_WRITE : HOST_GENERIC_READ)))
        return Fail(HOST_ERROR_ACCESS_DENIED);
    if (state.injectCount != 0 && bytes >= state.injectMinBytes) {
        if (state.injectCount != HOST_INFINITE)
            --state.injectCount;
        return Fail(state.injectError);
    }
    if (!state.threadStarted) {
        HHostObject thread = HostThreadCreate(&IoThread, nullptr, 0, 0, nullptr);
        if (thread == nullptr)
            return Fail(HOST_ERROR_NO_SYSTEM_RESOURCES);
        HostThreadSetName(thread, "HostFileIo");
        HostHandleClose(thread);
        state.threadStarted = true;
    }
    overlapped->internal = HOST_STATUS_PENDING;
    overlapped->internalHigh = 0;
    const uint64_t offset = uint64_t(overlapped->offset) | (uint64_t(overlapped->offsetHigh) << 32);
    file->refs.fetch_add(1);
    state.queue.push_back(Request{file, overlapped, buffer, bytes, write, offset, 0, 0});
    pthread_cond_signal(&state.work);
    return Fail(HOST_ERROR_IO_PENDING);
}

} // namespace

HHostIo HostFileAsyncOpen(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                          uint32_t options)
{
    char linuxPath[kLinuxPathBytes];
    if (!ToLinux(path, linuxPath))
        return nullptr;
    int flags = O_CLOEXEC | O_NONBLOCK;   // a pipe must not block the open
    if ((access & HOST_GENERIC_READ) && (access & HOST_GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & HOST_GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition) {
    case HOST_CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case HOST_CREATE_ALWAYS:
    case HOST_OPEN_ALWAYS: flags |= O_CREAT; break;
    case HOST_OPEN_EXISTING: break;
    default: Fail(HOST_ERROR_INVALID_PARAMETER); return nullptr;
    }
    const mode_t createMode = (options & HOST_FILE_CREATE_PRIVATE) != 0 ? 0600 : 0644;
    int fd = open(linuxPath, flags, createMode);
    if (fd < 0 && errno == EISDIR)
        fd = open(linuxPath, O_RDONLY | O_CLOEXEC | O_DIRECTORY);   // a folder: a handle that is not a disk file
    if (fd < 0) {
        Fail(OpenErrorOf(errno, linuxPath));
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        Fail(OpenErrorOf(error, linuxPath));
        return nullptr;
    }
    if (S_ISREG(info.st_mode))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    auto* file = new (std::nothrow) HostAsyncFile;
    if (file == nullptr) {
        close(fd);
        Fail(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    file->io = HostIoHandle{nullptr, 0};
    file->magic = kFileMagic;
    file->fd = fd;
    file->access = access & (HOST_GENERIC_READ | HOST_GENERIC_WRITE);
    file->share = share & (HOST_FILE_SHARE_READ | HOST_FILE_SHARE_WRITE);
    file->closed = false;
    file->dev = info.st_dev;
    file->ino = info.st_ino;
    file->refs.store(1);

    State& state = GetState();
    {
        StateLock lock;
        for (const HostAsyncFile* other : state.opens) {
            const bool sameFile = other->dev == file->dev && other->ino == file->ino;
            if (sameFile && !SharingAllows(other, file->access, file->share)) {
                file->magic = 0;
                close(fd);
                delete file;
                Fail(HOST_ERROR_SHARING_VIOLATION);
                return nullptr;
            }
        }
        state.opens.push_back(file);
    }
    if (disposition == HOST_CREATE_ALWAYS && S_ISREG(info.st_mode) && info.st_size != 0 &&
        ftruncate(fd, 0) != 0) {
        const int error = errno;
        HostFileAsyncClose(&file->io);
        Fail(OpenErrorOf(error, linuxPath));
        return nullptr;
    }
    HostSetLastError(HOST_ERROR_SUCCESS);
    return &file->io;
}

void HostFileAsyncClose(HHostIo io)
{
    if (io == nullptr)
        return;
    HostAsyncFile* file = AsFile(io);
    if (file == nullptr)
        return;
    {
        StateLock lock;
        if (file->closed)
            return;
        file->closed = true;
        std::vector<HostAsyncFile*>& opens = GetState().opens;
        for (size_t i = 0; i < opens.size(); ++i) {
            if (opens[i] == file) {
                opens.erase(opens.begin() + long(i));
                break;
            }
        }
    }
    ReleaseFile(file);
}

bool HostFileAsyncIsDisk(HHostIo io)
{
    HostAsyncFile* file = AsFile(io);
    struct stat info;
    if (file == nullptr || fstat(file->fd, &info) != 0)
        return false;
    return S_ISREG(info.st_mode);
}

bool HostFileAsyncGetWriteTime(HHostIo io, uint64_t* fileTime)
{
    HostAsyncFile* file = AsFile(io);
    if (file == nullptr)
        return false;
    struct stat info;
    if (fstat(file->fd, &info) != 0)
        return Fail(HOST_ERROR_INVALID_HANDLE);
    *fileTime = uint64_t(info.st_mtim.tv_sec) * 10000000u + uint64_t(info.st_mtim.tv_nsec) / 100u +
                kUnixEpochAsFileTime;
    return true;
}

bool HostFileAsyncSetWriteTime(HHostIo io, uint64_t fileTime)
{
    HostAsyncFile* file = AsFile(io);
    if (file == nullptr)
        return false;
    if (fileTime < kUnixEpochAsFileTime)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    const uint64_t since = fileTime - kUnixEpochAsFileTime;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(since / 10000000u);
    times[1].tv_nsec = long(since % 10000000u) * 100;
    if (futimens(file->fd, times) != 0)
        return Fail(errno == EPERM || errno == EACCES ? uint32_t(HOST_ERROR_ACCESS_DENIED)
                                                      : uint32_t(HOST_ERROR_GEN_FAILURE));
    return true;
}

bool HostFileAsyncGetSize(HHostIo io, uint64_t* size)
{
    HostAsyncFile* file = AsFile(io);
    if (file == nullptr)
        return false;
    struct stat info;
    if (fstat(file->fd, &info) != 0)
        return Fail(HOST_ERROR_INVALID_HANDLE);
    *size = uint64_t(info.st_size);
    return true;
}

bool HostFileAsyncRead(HHostIo file, void* buffer, uint32_t bytes, HostOverlapped* overlapped)
{
    return Queue(file, buffer, bytes, overlapped, false);
}

bool HostFileAsyncWrite(HHostIo file, const void* data, uint32_t bytes, HostOverlapped* overlapped)
{
    return Queue(file, const_cast<void*>(data), bytes, overlapped, true);
}

bool HostFileAsyncSetEnd(HHostIo io, uint64_t size)
{
    HostAsyncFile* file = AsFile(io);
    if (file == nullptr)
        return false;
    if (!(file->access & HOST_GENERIC_WRITE))
        return Fail(HOST_ERROR_ACCESS_DENIED);
    if (ftruncate(file->fd, off_t(size)) != 0)
        return Fail(TransferErrorOf(errno));
    return true;
}

bool HostFileAsyncFlush(HHostIo io)
{
    HostAsyncFile* file = AsFile(io);
    if (file == nullptr)
        return false;
    if (!(file->access & HOST_GENERIC_WRITE))
        return Fail(HOST_ERROR_ACCESS_DENIED);
    if (fsync(file->fd) != 0)
        return Fail(TransferErrorOf(errno));
    return true;
}

void HostFileAsyncInjectError(uint32_t error, uint32_t minBytes, uint32_t count)
{
    StateLock lock;
    GetState().injectError = error;
    GetState().injectMinBytes = minBytes;
    GetState().injectCount = count;
}

void HostFileAsyncHoldCompletions(bool hold)
{
    StateLock lock;
    GetState().hold = hold;
}

uint32_t HostFileAsyncReleaseHeld(bool newestFirst)
{
    std::vector<Request> held;
    {
        StateLock lock;
        held.swap(GetState().held);
    }
    if (newestFirst) {
        for (size_t i = held.size(); i-- > 0;)
            Deliver(held[i]);
    } else {
        for (Request& request : held)
            Deliver(request);
    }
    return uint32_t(held.size());
}

uint32_t HostFileAsyncHeldCount()
{
    StateLock lock;
    return uint32_t(GetState().held.size());
}

uint64_t HostFileAsyncTransferCount()
{
    StateLock lock;
    return GetState().transfers;
}
