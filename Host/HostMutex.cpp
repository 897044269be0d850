// Named mutexes across processes (CreateMutexA, OpenMutexA, waits,
// ReleaseMutex) on lock files in the user's runtime folder.
//
// How it works: open-file-description locks (F_OFD_SETLK), which belong to
// one open of the file, conflict between two opens in the same process as
// between processes, and are dropped by the kernel when the last descriptor
// of the open goes (also when the process dies). Byte 0 of the file is the
// presence lock: every handle holds it shared; a creator that can take it
// exclusively knows no other handle exists, so it makes the mutex anew
// (clearing an old owner's mark) and then turns its lock shared. Byte 1 is
// the owner lock, held exclusively by the owning handle. Byte 2 is the
// owner's mark ('1' while owned, '0' after a release): a thread that takes
// the owner lock and finds the mark set took it from an owner that ended
// without releasing (abandoned). Threads of one process that share a handle
// are told apart by the handle's owner thread id.
//
// Differences from Windows: see HostMutex.h.
#include "Host/HostMutex.h"

#include "Host/HostClock.h"
#include "Host/HostDesktop.h"
#include "Host/HostThread.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct HostMutex {
    int fd = -1;
    std::mutex lock;
    uint32_t owner = 0;   // thread id of the owner through this handle
    uint32_t count = 0;   // recursive ownerships
};

namespace {

constexpr uint32_t kPollMs = 10;
constexpr off_t kPresenceByte = 0;
constexpr off_t kOwnerByte = 1;
constexpr off_t kMarkByte = 2;

bool LockByte(int fd, off_t byte, short type, bool wait)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Whether another open of the file holds a lock that conflicts with an exclusive one on the byte.
bool OthersHold(int fd, off_t byte)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return true;
    return fl.l_type != F_UNLCK;
}

bool WriteMark(int fd, char mark)
{
    return pwrite(fd, &mark, 1, kMarkByte) == 1;
}

char ReadMark(int fd)
{
    char mark = '0';
    if (pread(fd, &mark, 1, kMarkByte) != 1)
        return '0';
    return mark;
}

// The lock file's path: letters, digits, '-', '_' and '.' kept, other bytes as "%xx".
std::string LockPath(const char* name)
{
    std::string path = HostRuntimeFolder();
    if (path.empty())
        return path;
    path += "kv-mutex-";
    for (const char* p = name; *p != 0; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            (c == '.' && p != name)) {
            path += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", c);
            path += hex;
        }
    }
    return path + ".lock";
}

int OpenLockFile(const char* name, bool create)
{
    if (name == nullptr || *name == 0 || std::char_traits<char>::length(name) > 200) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return -1;
    }
    const std::string path = LockPath(name);
    if (path.empty()) {
        HostSetLastError(HOST_ERROR_ACCESS_DENIED);
        return -1;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        HostSetLastError(errno == ENOENT ? uint32_t(HOST_ERROR_FILE_NOT_FOUND) : uint32_t(HOST_ERROR_ACCESS_DENIED));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        HostSetLastError(HOST_ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

HHostMutex MakeHandle(int fd)
{
    HostMutex* m = new HostMutex;
    m->fd = fd;
    return m;
}

// Takes the owner lock for the calling thread (the handle's lock held).
uint32_t TakeOwnership(HostMutex* m, uint32_t self)
{
    const bool abandoned = ReadMark(m->fd) == '1';
    WriteMark(m->fd, '1');
    m->owner = self;
    m->count = 1;
    return abandoned ? HOST_WAIT_ABANDONED : HOST_WAIT_OBJECT_0;
}

} // namespace

HHostMutex HostMutexCreate(const char* name, bool initialOwner)
{
    const int fd = OpenLockFile(name, true);
    if (fd < 0)
        return nullptr;
    if (LockByte(fd, kPresenceByte, F_WRLCK, false)) {
        // No other handle: the mutex is made anew.
        WriteMark(fd, '0');
        if (!LockByte(fd, kPresenceByte, F_RDLCK, false)) {
            close(fd);
            HostSetLastError(HOST_ERROR_ACCESS_DENIED);
            return nullptr;
        }
        HHostMutex m = MakeHandle(fd);
        if (initialOwner && LockByte(fd, kOwnerByte, F_WRLCK, false)) {
            std::lock_guard<std::mutex> guard(m->lock);
            TakeOwnership(m, HostThreadGetCurrentId());
        }
        HostSetLastError(HOST_ERROR_SUCCESS);
        return m;
    }
    if (!LockByte(fd, kPresenceByte, F_RDLCK, true)) {
        close(fd);
        HostSetLastError(HOST_ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HHostMutex m = MakeHandle(fd);
    HostSetLastError(HOST_ERROR_ALREADY_EXISTS);
    return m;
}

HHostMutex HostMutexOpen(const char* name)
{
    const int fd = OpenLockFile(name, false);
    if (fd < 0)
        return nullptr;
    if (!LockByte(fd, kPresenceByte, F_RDLCK, true) || !OthersHold(fd, kPresenceByte)) {
        // Only a file left behind: no process has the mutex open.
        close(fd);
        HostSetLastError(HOST_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    HostSetLastError(HOST_ERROR_SUCCESS);
    return MakeHandle(fd);
}

uint32_t HostMutexWait(HHostMutex m, uint32_t timeoutMs)
{
    if (m == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return HOST_WAIT_FAILED;
    }
    const uint32_t self = HostThreadGetCurrentId();
    const uint64_t start = HostGetTickCount64();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m->lock);
            if (m->owner == self) {
                m->count++;
                return HOST_WAIT_OBJECT_0;
            }
            if (m->owner == 0 && LockByte(m->fd, kOwnerByte, F_WRLCK, false))
                return TakeOwnership(m, self);
            if (m->owner == 0 && errno != EAGAIN && errno != EACCES) {
                HostSetLastError(HOST_ERROR_INVALID_HANDLE);
                return HOST_WAIT_FAILED;
            }
        }
        const uint64_t elapsed = HostGetTickCount64() - start;
        if (timeoutMs != HOST_INFINITE && elapsed >= timeoutMs)
            return HOST_WAIT_TIMEOUT;
        const uint64_t left = timeoutMs == HOST_INFINITE ? kPollMs : timeoutMs - elapsed;
        HostSleep(static_cast<uint32_t>(left < kPollMs ? left : kPollMs));
    }
}

bool HostMutexRelease(HHostMutex m)
{
    if (m == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return false;
    }
    std::lock_guard<std::mutex> guard(m->lock);
    if (m->owner != HostThreadGetCurrentId() || m->count == 0) {
        HostSetLastError(HOST_ERROR_NOT_OWNER);
        return false;
    }
    if (--m->count == 0) {
        WriteMark(m->fd, '0');
        m->owner = 0;
        LockByte(m->fd, kOwnerByte, F_UNLCK, false);
    }
    return true;
}

void HostMutexClose(HHostMutex m)
{
    if (m == nullptr)
        return;
    close(m->fd);
    delete m;
}
