// Shell execution: "open" runs the desktop's opener with the address as its
// only argument.
//
// The opener is started by a double fork: the intermediate child forks the
// opener and exits at once, so this process reaps it straight away and the
// opener, adopted by init, never becomes a zombie of ours. Between fork and
// exec only async-signal-safe calls are made (everything that allocates is
// prepared before the fork). A close-on-exec pipe carries the errno of a
// failed exec back: end of file on it means the opener started.
#include "Host/HostShell.h"

#include "Host/HostLocal.h"
#include "Host/HostPipe.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct RecordedCall {
    std::string verb;
    std::string file;
    bool wide;
};

std::mutex g_lock;
std::string g_program = "xdg-open";
bool g_recording = false;
std::deque<RecordedCall> g_calls;   // a deque: recorded texts never move

std::string ToUtf8(const char16_t* text) { return HostLocalUtf8(text); }

bool IsOpenVerb(const std::string* verb) {
    if (verb == nullptr || verb->empty()) return true;
    return strcasecmp(verb->c_str(), "open") == 0;
}

// An address has a scheme of two or more characters before its ':'
// ("https:", "mailto:"); anything else is a file path.
bool HasScheme(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.')) {
        ++i;
    }
    return i >= 2 && i < text.size() && text[i] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
}

// The full path of program, found as every program of the Host is found
// (HostFindProgram: absolute PATH entries only, never the current folder);
// empty when there is none.
std::string FindProgram(const std::string& program) {
    char path[4096];
    return HostFindProgram(program.c_str(), path, sizeof path) ? std::string(path) : std::string();
}

// In the opener, before exec: its own session, no blocked signals, SIGPIPE
// back to its default, standard input from /dev/null and every descriptor
// above 2 closed at exec (the report pipe stays open until then).
void PrepareOpener(int maxFd) {
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, 0);
        if (null > 2) close(null);
    }
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
    for (int fd = 3; fd < maxFd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void ReportErrno(int fd, int error) {
    ssize_t ignored = write(fd, &error, sizeof error);
    (void)ignored;
}

// Starts program with the one argument; a HOST_SHELL_* result.
uint32_t Launch(const std::string& program, const std::string& argument) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return HOST_SHELL_ERROR_OOM;
    struct rlimit limit;
    const int maxFd = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? int(limit.rlim_cur) : 65536;
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};

    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return HOST_SHELL_ERROR_OOM;
    }
    if (child == 0) {
        const pid_t opener = fork();
        if (opener < 0) {
            ReportErrno(report[1], errno);
            _exit(1);
        }
        if (opener > 0) _exit(0);
        PrepareOpener(maxFd);
        execv(argv[0], argv);
        ReportErrno(report[1], errno);
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == ssize_t(sizeof error)) {
        return error == ENOENT || error == EACCES || error == ENOEXEC ? HOST_SHELL_ERROR_NOASSOC
                                                                       : HOST_SHELL_ERROR_OOM;
    }
    return HOST_SHELL_SUCCESS;
}

uint32_t Execute(const std::string* verb, std::string file, bool wide) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_recording) {
            g_calls.push_back(RecordedCall{verb != nullptr ? *verb : std::string(), file, wide});
            return HOST_SHELL_SUCCESS;
        }
    }
    if (!IsOpenVerb(verb)) return HOST_SHELL_ERROR_NOASSOC;
    if (file.empty()) return HOST_SHELL_ERROR_FILE_NOT_FOUND;
    if (!HasScheme(file)) {
        struct stat info;
        if (stat(file.c_str(), &info) != 0) return HOST_SHELL_ERROR_FILE_NOT_FOUND;
        if (file[0] == '-') file = "./" + file;
    }
    std::string program;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        program = g_program;
    }
    const std::string path = FindProgram(program);
    if (path.empty()) return HOST_SHELL_ERROR_NOASSOC;
    return Launch(path, file);
}

}  // namespace

uint32_t HostShellExecute(const char* verb, const char* file) {
    const std::string verbText = verb != nullptr ? verb : "";
    return Execute(verb != nullptr ? &verbText : nullptr, file != nullptr ? file : "", false);
}

uint32_t HostShellExecuteW(const char16_t* verb, const char16_t* file) {
    const std::string verbText = verb != nullptr ? ToUtf8(verb) : "";
    return Execute(verb != nullptr ? &verbText : nullptr, file != nullptr ? ToUtf8(file) : "", true);
}

void HostShellSetProgram(const char* program) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_program = program != nullptr ? program : "xdg-open";
}

void HostShellRecord(bool on) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_recording = on;
    g_calls.clear();
}

uint32_t HostShellRecordedCount() {
    std::lock_guard<std::mutex> hold(g_lock);
    return uint32_t(g_calls.size());
}

bool HostShellRecordedCall(uint32_t index, const char** verb, const char** file, bool* wide) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (index >= g_calls.size()) return false;
    const RecordedCall& call = g_calls[index];
    if (verb != nullptr) *verb = call.verb.c_str();
    if (file != nullptr) *file = call.file.c_str();
    if (wide != nullptr) *wide = call.wide;
    return true;
}
