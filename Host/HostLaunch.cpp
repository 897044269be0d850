// Starting programs by posix_spawn from an argument vector (see HostLaunch.h).
#include "Host/HostLaunch.h"

#include "Host/HostLocal.h"
#include "Host/HostText.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// UTF-16 path to the UTF-8 path Linux takes, with '\\' turned into '/'.
std::string NarrowPath(const char16_t* path) {
    std::string out;
    const int32_t n = HostTextToNarrow(nullptr, 0, path, HOST_CP_UTF8);
    if (n <= 0)
        return out;
    out.resize(size_t(n) + 1);
    out.resize(size_t(HostTextToNarrow(out.data(), n + 1, path, HOST_CP_UTF8)));
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

}  // namespace

bool HostCreateProcess(const char* program, const char* const* argv, uint32_t* pid) {
    if (program == nullptr || argv == nullptr || argv[0] == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string path(program);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // No inherited handles: every descriptor above standard error closes.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = -1;
    const int rc = posix_spawn(&child, path.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        HostSetLastError(HostLocalStartError(rc));
        return false;
    }
    if (pid != nullptr)
        *pid = uint32_t(child);
    return true;
}

bool HostWaitProcess(uint32_t pid, uint32_t timeoutMs, uint32_t* exitCode) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid_t(pid), &status, WNOHANG);
        if (got == pid_t(pid)) {
            if (exitCode != nullptr)
                *exitCode = WIFEXITED(status) ? uint32_t(WEXITSTATUS(status)) : 128u + uint32_t(WTERMSIG(status));
            return true;
        }
        if (got < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool HostSetExecutable(const char16_t* path) {
    const std::string narrow = path != nullptr ? NarrowPath(path) : std::string();
    if (narrow.empty()) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    // The file itself, never what a link in its place points at: the mode
    // is changed on the opened regular file.
    const int fd = open(narrow.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        HostSetLastError(errno == ELOOP ? HOST_ERROR_ACCESS_DENIED : HostLocalStartError(errno));
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = EACCES;
        ok = false;
    }
    if (ok)
        ok = fchmod(fd, (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2)) == 0;
    const int error = errno;
    close(fd);
    if (!ok)
        HostSetLastError(error == EACCES ? HOST_ERROR_ACCESS_DENIED : HostLocalStartError(error));
    return ok;
}
