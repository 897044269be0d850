// Open files over POSIX descriptors (see HostFile.h).
//
// A handle owns one descriptor (close-on-exec). Reads and writes are
// pread / pwrite loops, so they never move a shared file pointer and may run
// from several threads at once. Sharing is an flock lock taken without
// waiting right after the open: exclusive for share mode 0, shared
// otherwise; flock locks belong to the open file description, so two opens
// in one process conflict just as two processes do.
#include "Host/HostFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

HHostFile HostFileOpen(const char* path, uint32_t flags) {
    if (!path || !(flags & (HOST_FILE_READ | HOST_FILE_WRITE)) ||
        ((flags & HOST_FILE_CREATE) && !(flags & HOST_FILE_WRITE))) {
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
    int mode = O_RDONLY;
    if (flags & HOST_FILE_WRITE)
        mode = (flags & HOST_FILE_READ) ? O_RDWR : O_WRONLY;
    if (flags & HOST_FILE_CREATE)
        mode |= O_CREAT;
    const int fd = open(linuxPath.c_str(), mode | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail(OpenErrorOf(errno, linuxPath));
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        Fail(HOST_ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const int lock = (flags & HOST_FILE_EXCLUSIVE) ? LOCK_EX : LOCK_SH;
    if (flock(fd, lock | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        Fail(ErrorOf(error));
        return nullptr;
    }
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
