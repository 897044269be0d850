// Folder creation and appending writes over POSIX calls (see HostExtraFs.h).
#include "Host/HostExtraFs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxPath = 4096;

bool IsFolder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeOne(const char* path)
{
    if (mkdir(path, 0755) == 0)
        return true;
    // Another process may have made it meanwhile; a file of that name fails.
    return errno == EEXIST && IsFolder(path);
}

} // namespace

bool HostExtraCreateDirectories(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    const size_t len = strlen(path);
    if (len >= kMaxPath)
        return false;
    char buf[kMaxPath];
    for (size_t i = 0; i <= len; ++i)
        buf[i] = path[i] == '\\' ? '/' : path[i];
    // Drop trailing separators (but keep a lone "/").
    size_t end = len;
    while (end > 1 && buf[end - 1] == '/')
        buf[--end] = '\0';
    if (IsFolder(buf))
        return true;
    // Make each parent in turn, from the root down.
    for (size_t i = 1; i < end; ++i) {
        if (buf[i] != '/')
            continue;
        buf[i] = '\0';
        const bool ok = IsFolder(buf) || MakeOne(buf);
        buf[i] = '/';
        if (!ok)
            return false;
    }
    return MakeOne(buf);
}

bool HostExtraFileAppend(const char* path, const void* data, size_t size)
{
    if (path == nullptr || (data == nullptr && size != 0))
        return false;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
    return left == 0;
}
