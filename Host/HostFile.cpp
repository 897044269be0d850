// Open files over POSIX descriptors (see HostFile.h).
//
// A handle owns one descriptor (close-on-exec). Reads and writes are
// pread / pwrite loops, so they never move a shared file pointer and may run
// from several threads at once. Sharing is an flock lock taken without
// waiting right after the open: exclusive for share mode 0, shared
// otherwise; flock locks belong to the open file description, so two opens
// in one process conflict just as two processes do. The open itself is
// non-blocking (a named pipe without a writer must not stall the caller);
// the flag is dropped once the descriptor is open. Truncation waits until
// the sharing lock is held, so a refused open never cuts another opener's
// file.
#include "Host/HostFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

struct HostFile {
    int fd;
};

namespace {

constexpr size_t kLinuxPathBytes = 4096;
// File times count 100 ns steps from 1601; Unix time starts 11644473600 s later.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
// ERROR_FILE_EXISTS: what CREATE_NEW gives for a file that is there.
constexpr uint32_t kErrorFileExists = 80;

// The errors every write or read fails with (tests), 0 for none.
std::atomic<uint32_t> gWriteFailure {0};
std::atomic<uint32_t> gReadFailure {0};

bool Fail(uint32_t error) {
    HostSetLastError(error);
    return false;
}

// The Windows error for an errno of an open, read or write.
uint32_t ErrorOf(int error) {
    switch (error) {
    case ENOENT:
        return HOST_ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return HOST_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return HOST_ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return HOST_ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return HOST_ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return HOST_ERROR_FILENAME_EXCED_RANGE;
    case EEXIST:
        return kErrorFileExists;
    case EWOULDBLOCK:
        return HOST_ERROR_SHARING_VIOLATION;
    default:
        return HOST_ERROR_GEN_FAILURE;
    }
}

// ENOENT means "path not found" when the folder part is missing.
uint32_t OpenErrorOf(int error, const std::string& path) {
    if (error != ENOENT)
        return ErrorOf(error);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return HOST_ERROR_FILE_NOT_FOUND;
    struct stat info;
    const std::string folder = path.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return HOST_ERROR_PATH_NOT_FOUND;
    return HOST_ERROR_FILE_NOT_FOUND;
}

bool Valid(HHostFile file) {
    return file && file->fd >= 0;
}

bool ValidOpenFlags(uint32_t flags) {
    const uint32_t needWrite = HOST_FILE_CREATE | HOST_FILE_CREATE_NEW | HOST_FILE_TRUNCATE;
    return (flags & (HOST_FILE_READ | HOST_FILE_WRITE)) && (!(flags & needWrite) || (flags & HOST_FILE_WRITE));
}

int OpenMode(uint32_t flags) {
    int mode = O_RDONLY;
    if (flags & HOST_FILE_WRITE)
        mode = (flags & HOST_FILE_READ) ? O_RDWR : O_WRONLY;
    if (flags & (HOST_FILE_CREATE | HOST_FILE_CREATE_NEW))
        mode |= O_CREAT;
    if (flags & HOST_FILE_CREATE_NEW)
        mode |= O_EXCL;
    if (flags & HOST_FILE_NO_LINK)
        mode |= O_NOFOLLOW;
    return mode | O_CLOEXEC | O_NONBLOCK;
}

// Closes the descriptor and fails with the error.
HHostFile CloseAndFail(int fd, uint32_t error) {
    close(fd);
    Fail(error);
    return nullptr;
}

}  // namespace

HHostFile HostFileOpen(const char* path, uint32_t flags) {
    if (!path || !ValidOpenFlags(flags)) {
        Fail(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!path[0]) {
        Fail(HOST_ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    std::string linuxPath(path);
    if (linuxPath.size() >= kLinuxPathBytes) {
        Fail(HOST_ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    for (char& c : linuxPath)
        if (c == '\\')
            c = '/';
    const int fd = open(linuxPath.c_str(), OpenMode(flags), (flags & HOST_FILE_PRIVATE) ? 0600 : 0644);
    if (fd < 0) {
        // A link met with HOST_FILE_NO_LINK is refused, not followed.
        Fail((flags & HOST_FILE_NO_LINK) && errno == ELOOP ? HOST_ERROR_ACCESS_DENIED : OpenErrorOf(errno, linuxPath));
        return nullptr;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return CloseAndFail(fd, ErrorOf(errno));
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && !(flags & HOST_FILE_ANY_KIND))
        return CloseAndFail(fd, HOST_ERROR_ACCESS_DENIED);
    if ((flags & HOST_FILE_NO_LINK) && !S_ISREG(info.st_mode))
        return CloseAndFail(fd, HOST_ERROR_ACCESS_DENIED);
    const int lock = (flags & HOST_FILE_EXCLUSIVE) ? LOCK_EX : LOCK_SH;
    if (flock(fd, lock | LOCK_NB) != 0)
        return CloseAndFail(fd, ErrorOf(errno));
    if ((flags & HOST_FILE_TRUNCATE) && ftruncate(fd, 0) != 0)
        return CloseAndFail(fd, ErrorOf(errno));
    return new HostFile{fd};
}

void HostFileClose(HHostFile file) {
    if (!file)
        return;
    if (file->fd >= 0)
        close(file->fd);   // also releases the lock
    delete file;
}

bool HostFileRead(HHostFile file, void* buffer, uint64_t offset, uint32_t size, uint32_t* done) {
    if (!Valid(file) || (!buffer && size) || !done)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    *done = 0;
    if (const uint32_t injected = gReadFailure.load(std::memory_order_relaxed))
        return Fail(injected);
    auto* p = static_cast<uint8_t*>(buffer);
    while (*done < size) {
        const ssize_t got = pread(file->fd, p + *done, size - *done, off_t(offset + *done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Fail(ErrorOf(errno));
        }
        if (got == 0)
            break;   // end of file
        *done += uint32_t(got);
    }
    return true;
}

bool HostFileWrite(HHostFile file, const void* data, uint64_t offset, uint32_t size) {
    if (!Valid(file) || (!data && size))
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    if (const uint32_t injected = gWriteFailure.load(std::memory_order_relaxed))
        return Fail(injected);
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t written = 0; written < size;) {
        const ssize_t put = pwrite(file->fd, p + written, size - written, off_t(offset + written));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return Fail(ErrorOf(errno));
        }
        if (put == 0)
            return Fail(HOST_ERROR_DISK_FULL);
        written += uint32_t(put);
    }
    return true;
}

bool HostFileFlush(HHostFile file) {
    if (!Valid(file))
        return Fail(HOST_ERROR_INVALID_HANDLE);
    if (fsync(file->fd) != 0)
        return Fail(ErrorOf(errno));
    return true;
}

bool HostFileSetSize(HHostFile file, uint64_t size) {
    if (!Valid(file))
        return Fail(HOST_ERROR_INVALID_HANDLE);
    if (size > uint64_t(INT64_MAX))
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    if (ftruncate(file->fd, off_t(size)) != 0)
        return Fail(ErrorOf(errno));
    return true;
}

bool HostFileGetSize(HHostFile file, uint64_t* size) {
    if (!Valid(file) || !size)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    struct stat info;
    if (fstat(file->fd, &info) != 0)
        return Fail(ErrorOf(errno));
    *size = uint64_t(info.st_size);
    return true;
}

bool HostFileIsDisk(HHostFile file) {
    struct stat info;
    return Valid(file) && fstat(file->fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool HostFileGetWriteTime(HHostFile file, uint64_t* fileTime) {
    if (!Valid(file) || !fileTime)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    struct stat info;
    if (fstat(file->fd, &info) != 0)
        return Fail(ErrorOf(errno));
    *fileTime = kUnixEpochAsFileTime + uint64_t(info.st_mtim.tv_sec) * 10000000u + uint64_t(info.st_mtim.tv_nsec) / 100;
    return true;
}

bool HostFileSetWriteTime(HHostFile file, uint64_t fileTime) {
    if (!Valid(file))
        return Fail(HOST_ERROR_INVALID_HANDLE);
    // Signed: file times before 1970 give negative Unix seconds.
    const int64_t since = int64_t(fileTime - kUnixEpochAsFileTime);
    int64_t seconds = since / 10000000;
    int64_t rest = since % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;   // the access time stays
    times[1].tv_sec = time_t(seconds);
    times[1].tv_nsec = long(rest * 100);
    if (futimens(file->fd, times) != 0)
        return Fail(ErrorOf(errno));
    return true;
}

void HostFileSetWriteFailure(uint32_t error) {
    gWriteFailure.store(error, std::memory_order_relaxed);
}

void HostFileSetReadFailure(uint32_t error) {
    gReadFailure.store(error, std::memory_order_relaxed);
}
