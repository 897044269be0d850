// Open folders (see HostFolder.h): a directory descriptor opened with
// O_NOFOLLOW, and the *at calls relative to it. An entry is examined with
// fstatat(AT_SYMLINK_NOFOLLOW); a sub-folder is entered only through
// openat(O_NOFOLLOW | O_DIRECTORY) and only when the opened folder is the
// entry that was examined (same device and inode), so an entry swapped for
// a link between the check and the open is never followed.
#include "Host/HostFolder.h"

#include "Host/HostFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

struct HostFolder {
    int fd;
};

namespace {

constexpr int kMaxDepth = 8;

bool Fail(uint32_t error)
{
    HostSetLastError(error);
    return false;
}

uint32_t ErrorOf(int error)
{
    switch (error) {
    case ENOENT:
        return HOST_ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return HOST_ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return HOST_ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE:
        return HOST_ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return HOST_ERROR_FILENAME_EXCED_RANGE;
    default:
        return HOST_ERROR_ACCESS_DENIED;
    }
}

bool Owned(const struct stat& st)
{
    return st.st_uid == geteuid();
}

// A single name: no separators, not "." or "..".
bool IsPlainName(const char* name)
{
    return name != nullptr && name[0] != 0 && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// The entries of an open folder (read through a duplicate, so the caller's
// descriptor keeps its own position).
bool ReadNames(int fd, std::vector<std::string>* names)
{
    const int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return Fail(ErrorOf(errno));
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        close(copy);
        return Fail(ErrorOf(errno));
    }
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

bool RemoveAt(int parent, const char* name, int depth)
{
    struct stat st {};
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(ErrorOf(errno));
    if (!Owned(st))
        return Fail(HOST_ERROR_ACCESS_DENIED);
    if (S_ISREG(st.st_mode))
        return unlinkat(parent, name, 0) == 0 || Fail(ErrorOf(errno));
    if (!S_ISDIR(st.st_mode) || depth >= kMaxDepth)
        return Fail(HOST_ERROR_ACCESS_DENIED);
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Fail(ErrorOf(errno));
    struct stat opened {};
    std::vector<std::string> names;
    const bool same = fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
    bool emptied = same && ReadNames(fd, &names);
    for (const std::string& entry : names)
        emptied = RemoveAt(fd, entry.c_str(), depth + 1) && emptied;
    close(fd);
    if (!same)
        return Fail(HOST_ERROR_ACCESS_DENIED);
    if (!emptied)
        return false;
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 || Fail(ErrorOf(errno));
}

} // namespace

HHostFolder HostFolderOpenPrivate(const char* path)
{
    if (path == nullptr || path[0] == 0) {
        Fail(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Fail(errno == ENOENT ? uint32_t(HOST_ERROR_PATH_NOT_FOUND) : uint32_t(HOST_ERROR_ACCESS_DENIED));
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !Owned(st) || (st.st_mode & 077) != 0) {
        close(fd);
        Fail(HOST_ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return new HostFolder{fd};
}

void HostFolderClose(HHostFolder folder)
{
    if (folder == nullptr)
        return;
    close(folder->fd);
    delete folder;
}

bool HostFolderList(HHostFolder folder, void (*onName)(const char* name, void* context), void* context)
{
    if (folder == nullptr || onName == nullptr)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    std::vector<std::string> names;
    if (!ReadNames(folder->fd, &names))
        return false;
    for (const std::string& name : names)
        onName(name.c_str(), context);
    return true;
}

bool HostFolderRemove(HHostFolder folder, const char* name)
{
    if (folder == nullptr || !IsPlainName(name))
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    return RemoveAt(folder->fd, name, 0);
}

bool HostFolderCreate(HHostFolder folder, const char* name)
{
    if (folder == nullptr || !IsPlainName(name))
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    if (mkdirat(folder->fd, name, 0700) != 0)
        return Fail(ErrorOf(errno));
    // The mode is narrowed by the umask only, never widened: make it exact.
    const int fd = openat(folder->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = fd >= 0 && fchmod(fd, 0700) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok) {
        const uint32_t error = ErrorOf(errno);
        unlinkat(folder->fd, name, AT_REMOVEDIR);
        return Fail(error);
    }
    return true;
}
