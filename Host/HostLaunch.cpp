// Starting programs by posix_spawn from an argument vector (see HostLaunch.h).
#include "Host/HostLaunch.h"

#include "Host/HostLocal.h"
#include "Host/HostText.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts programs, optionally handing over a secret, waits for them to end and gives files their
// execute bits. Both start calls go through Spawn, which builds the child's descriptor actions and
// environment and turns a failed start into the last error. The secret is written into a pipe
// whose read end Spawn passes on. The wait reaps the child by its process id, so it works only for
// children of this process.
extern char** environ;

namespace {

// UTF-16 path to the UTF-8 path Linux takes, with '\\' turned into '/'.
std::string NarrowPath(const char16_t* path) {
    std::string out;
    // The first call has no buffer and only measures; zero or less gives an empty string, which
    // HostSetExecutable rejects.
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

namespace {

// posix_spawn of program; secretFd (or -1) becomes the new program's
// descriptor 3, named in its environment.
bool Spawn(const char* program, const char* const* argv, uint32_t* pid, int secretFd) {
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
    std::vector<std::string> variables;
    std::vector<char*> environment;
    char* const* env = environ;
    if (secretFd >= 0) {
        // The copy made by dup2 lacks the close-on-exec flag that pipe2 set, so it survives the
        // exec. It must come before the closing action below, which would otherwise take secretFd
        // away first.
        posix_spawn_file_actions_adddup2(&actions, secretFd, 3);
        for (char* const* e = environ; *e != nullptr; ++e) {
            // sizeof counts the literal's terminator, which makes the length cover the name and
            // its "=". An inherited entry is dropped so that the child finds one value only.
            if (std::strncmp(*e, HOST_SECRET_FD_VARIABLE "=", sizeof HOST_SECRET_FD_VARIABLE) != 0)
                environment.push_back(*e);
        }
        variables.emplace_back(HOST_SECRET_FD_VARIABLE "=3");
        // The environment points into the string held by variables, so both vectors must live
        // until posix_spawn returns.
        environment.push_back(variables.back().data());
        environment.push_back(nullptr);
        env = environment.data();
    }
    // No other inherited handles: every descriptor above them closes.
    posix_spawn_file_actions_addclosefrom_np(&actions, secretFd >= 0 ? 4 : 3);
    pid_t child = -1;
    // posix_spawn returns the error number itself, so rc is used and not errno.
    const int rc = posix_spawn(&child, path.c_str(), &actions, nullptr, const_cast<char* const*>(argv), env);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        HostSetLastError(HostLocalStartError(rc));
        return false;
    }
    if (pid != nullptr)
        *pid = uint32_t(child);
    return true;
}

}  // namespace

bool HostCreateProcess(const char* program, const char* const* argv, uint32_t* pid) {
    return Spawn(program, argv, pid, -1);
}

bool HostCreateProcessWithSecret(const char* program, const char* const* argv, uint32_t* pid,
                                 const char16_t* secret) {
    if (secret == nullptr || secret[0] == 0)
        return HostCreateProcess(program, argv, pid);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        HostSetLastError(HOST_ERROR_GEN_FAILURE);
        return false;
    }
    char utf8[1024];
    const int32_t length = HostTextToNarrow(utf8, int32_t(sizeof utf8), secret, HOST_CP_UTF8);
    // A secret this short fits the pipe's buffer: the write never waits.
    const bool written = length > 0 && write(fds[1], utf8, size_t(length)) == length;
    // Writes through a volatile pointer are kept by the compiler, though the buffer is not read
    // again.
    volatile char* wipe = utf8;
    for (size_t i = 0; i < sizeof utf8; ++i)
        wipe[i] = 0;
    // With the write end closed before the start, the reader meets end of file after the secret.
    close(fds[1]);
    const bool started = written && Spawn(program, argv, pid, fds[0]);
    // Spawn was skipped in this case; when Spawn itself fails, its own last error stands.
    if (!written)
        HostSetLastError(HOST_ERROR_GEN_FAILURE);
    close(fds[0]);
    return started;
}

bool HostWaitProcess(uint32_t pid, uint32_t timeoutMs, uint32_t* exitCode) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // WNOHANG makes this a poll, and a time-out of 0 still checks once. Success reaps the
        // child, so its exit code can be fetched only once.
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
    // Saved first because close may change errno.
    const int error = errno;
    close(fd);
    if (!ok)
        HostSetLastError(error == EACCES ? HOST_ERROR_ACCESS_DENIED : HostLocalStartError(error));
    return ok;
}
