/*
 * Stores, reads and deletes small files that only the user may access, all in one folder below the
 * config folder. Each call takes a plain name and works out the path afresh; nothing is kept
 * between calls. Only writing creates the folder. Writing reports success only after the finished
 * temporary file has taken the target's name, and reading only when the whole file arrived.
 */
#include "Host/HostPrivateFile.h"

#include "Host/HostFs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The product folder under the config folder, made 0700 when missing; empty
// when it cannot be found or made.
std::string Folder(bool create)
{
    char config[4096];
    if (!HostFsGetConfigFolder(config, sizeof config))
        return std::string();
    // The result is ignored: the folder may exist already, and a real failure shows in the next
    // mkdir.
    if (create)
        mkdir(config, 0700);
    std::string folder = std::string(config) + "/Kv";
    if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    return folder;
}

// Refuses whatever could lead the joined path out of the folder or to the folder itself.
bool PlainName(const char* name)
{
    return name != nullptr && name[0] != 0 && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

} // namespace

bool HostPrivateFilePath(const char* name, char* out, size_t size)
{
    const std::string folder = Folder(false);
    if (!PlainName(name) || folder.empty() || out == nullptr)
        return false;
    const std::string path = folder + "/" + name;
    if (path.size() + 1 > size)
        return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

bool HostPrivateFileWrite(const char* name, const void* data, size_t size)
{
    const std::string folder = Folder(true);
    if (!PlainName(name) || folder.empty())
        return false;
    const std::string path = folder + "/" + name;
    const std::string temp = path + ".new";
    // A file left by an interrupted write would make O_EXCL fail.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The umask can remove bits from the mode given to open; this sets exactly 0600.
    fchmod(fd, 0600);
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // Flushed before the rename, so the final name is not given to data still waiting to be
    // written.
    ok = ok && fsync(fd) == 0;
    // close stands first so that it runs even when ok is already false.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool HostPrivateFileRead(const char* name, size_t maxSize, std::vector<uint8_t>* out)
{
    char path[4200];
    if (out == nullptr || !HostPrivateFilePath(name, path, sizeof path))
        return false;
    out->clear();
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test then
    // rejects it.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    // Checked on the open descriptor, so a rename in between cannot exchange the file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || size_t(st.st_size) > maxSize) {
        close(fd);
        return false;
    }
    out->resize(size_t(st.st_size));
    size_t done = 0;
    while (done < out->size()) {
        const ssize_t n = read(fd, out->data() + done, out->size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(fd);
    out->resize(done);
    // False when the file shrank meanwhile; out then holds the part that was read.
    return done == size_t(st.st_size);
}

void HostPrivateFileDelete(const char* name)
{
    char path[4200];
    if (HostPrivateFilePath(name, path, sizeof path))
        unlink(path);
}
