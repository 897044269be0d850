// Pipes and child processes with redirected standard handles (see HostPipe.h).
//
// A child is a kernel object of the Host's own kind: a watcher thread waits
// for the process, and only then marks it ended, reaps it and signals the
// object, so a terminate call never reaches a process id the system has
// already given to another process.
#include "Host/HostPipe.h"

#include "Host/HostFs.h"
#include "Host/HostKernel.h"
#include "Host/HostLocal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The environment handed to posix_spawn below: a child gets this process's variables as they stand
// at its start.
extern char** environ;

struct HostPipeEnd {
    int fd;
};

namespace {

// Tells a HostChild from other objects of kind HOST_OBJECT_OTHER.
constexpr uint32_t kChildMagic = 0x444C4843u;   // "CHLD"

// One started child. After HostChildStart has filled it, pid no longer changes and lock guards the
// four fields from ended to exitCode. The watcher thread holds a reference of its own, so closing
// the handle early does not free the struct under it.
struct HostChild {
    HostObject object;   // first: the handle points here
    uint32_t magic;
    pid_t pid;
    std::mutex lock;
    bool ended;          // the process has ended (it may not be reaped yet)
    // Set by the first accepted terminate call; from then on the reported code is terminateCode,
    // whatever the wait status says.
    bool terminated;
    uint32_t terminateCode;
    uint32_t exitCode;
};

// The magic lies behind the HostObject part, so it is read only after the handle has proved valid
// and of the right kind. The casts rely on object being the first member. No reference is taken:
// the handle must stay open during the caller's work.
HostChild* AsChild(HHostObject h)
{
    if (!HostObjectIsValid(h) || h->kind != HOST_OBJECT_OTHER ||
        reinterpret_cast<HostChild*>(h)->magic != kChildMagic) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<HostChild*>(h);
}

void DestroyChild(HostObject* object)
{
    HostChild* child = reinterpret_cast<HostChild*>(object);
    child->magic = 0;
    delete child;
}

// The watcher: waits for the end without reaping, marks it under the lock
// (terminate checks the mark), then reaps and signals the object.
void WatchChild(HostChild* child)
{
    siginfo_t info {};
    // WNOWAIT leaves the ended child unreaped, so its process id and group id stay taken until the
    // waitpid below.
    while (waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        // Marking and reaping share one hold of the lock: a terminate call either sends its signal
        // before the reaping or finds ended set and sends none.
        std::lock_guard<std::mutex> guard(child->lock);
        child->ended = true;
        int status = 0;
        while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A terminated child would otherwise report its signal: SIGKILL is 9, so 128 + 9 = 137.
        if (child->terminated)
            child->exitCode = child->terminateCode;
        else if (WIFEXITED(status))
            child->exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            child->exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    // Signalled only after exitCode is stored, so a thread woken by the object reads the final
    // code.
    HostKernelLock();
    HostObjectSignalLocked(&child->object, true);
    HostKernelUnlock();
    // This may free the child; it must not be touched afterwards.
    HostObjectRelease(&child->object);
}

// The folder of the running executable, empty when the link cannot be read: /opt/app/tool gives
// /opt/app, and /tool gives /, because a slash at index 0 is kept.
std::string OwnFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminating null, hence the string is built from the length n.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    std::string folder(path, static_cast<size_t>(n));
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash == 0 ? 1 : slash);
}

// The regular-file test is needed because a folder can pass the X_OK test too. stat follows
// symbolic links, so a link to an executable counts.
bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The null needs room as well: a path of 10 characters fits only when n is at least 11.
bool CopyOut(const std::string& path, char* out, size_t n)
{
    if (out == nullptr || path.size() + 1 > n)
        return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

bool HostPipeCreate(HHostPipe* readEnd, HHostPipe* writeEnd)
{
    if (readEnd == nullptr || writeEnd == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    int fds[2];
    // Close-on-exec: a pipe reaches a child only through HostChildStart's
    // redirection, never by inheritance into an unrelated program.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    *readEnd = new HostPipeEnd {fds[0]};
    *writeEnd = new HostPipeEnd {fds[1]};
    return true;
}

bool HostPipeRead(HHostPipe readEnd, void* buffer, uint32_t size, uint32_t* read)
{
    // A size of 0 is refused because read would then return 0, which below means end of data.
    if (readEnd == nullptr || buffer == nullptr || size == 0 || read == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    *read = 0;
    for (;;) {
        const ssize_t n = ::read(readEnd->fd, buffer, size);
        if (n > 0) {
            *read = static_cast<uint32_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        HostSetLastError(HOST_ERROR_BROKEN_PIPE);
        return false;
    }
}

bool HostPipeWrite(HHostPipe writeEnd, const void* data, uint32_t size)
{
    if (writeEnd == nullptr || (data == nullptr && size != 0)) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    // write may take only a part: of 5000 bytes with 4096 taken, 904 remain for the next round. A
    // size of 0 succeeds without a call.
    while (size > 0) {
        const ssize_t n = ::write(writeEnd->fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            HostSetLastError(HOST_ERROR_BROKEN_PIPE);
            return false;
        }
        p += n;
        size -= static_cast<uint32_t>(n);
    }
    return true;
}

void HostPipeClose(HHostPipe end)
{
    if (end == nullptr)
        return;
    close(end->fd);
    delete end;
}

HHostObject HostChildStart(const char* program, const char* const* argv, HHostPipe input, HHostPipe output,
                           HHostPipe error)
{
    if (program == nullptr || argv == nullptr || argv[0] == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const HHostPipe ends[3] = {input, output, error};
    // All three descriptors are set, so the child shares no standard handle of this process by
    // accident. dup2 clears close-on-exec on the copy, while the original pipe ends close in the
    // child.
    for (int fd = 0; fd < 3; ++fd) {
        if (ends[fd] != nullptr)
            posix_spawn_file_actions_adddup2(&actions, ends[fd]->fd, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 asks for a new group whose id is the child's own process id; the calls of kill with
    // a negative pid depend on it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, program, &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error as the result, not through errno.
    if (result != 0) {
        HostSetLastError(HostLocalStartError(result));
        return nullptr;
    }
    // The program is already running here, so a failed allocation must kill its group and reap it;
    // no handle would exist to do so later.
    HostChild* child = new (std::nothrow) HostChild;
    if (child == nullptr) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HostObjectInit(&child->object, HOST_OBJECT_OTHER, false, false, DestroyChild);
    child->magic = kChildMagic;
    child->pid = pid;
    child->ended = false;
    child->terminated = false;
    child->terminateCode = 0;
    child->exitCode = HOST_STILL_ACTIVE;
    // Taken before the thread starts, since a short-lived child may end and be released by the
    // watcher before this function returns.
    HostObjectAddRef(&child->object);   // the watcher's reference
    std::thread(WatchChild, child).detach();
    return &child->object;
}

bool HostChildTerminate(HHostObject process, uint32_t exitCode)
{
    HostChild* child = AsChild(process);
    if (child == nullptr)
        return false;
    // Held across kill, so the watcher cannot reap the child and free its id in between.
    std::lock_guard<std::mutex> guard(child->lock);
    if (child->ended) {
        HostSetLastError(HOST_ERROR_ACCESS_DENIED);
        return false;
    }
    // The first code stays: terminating with 5 and again with 7 before the end is marked reports
    // 5.
    if (!child->terminated) {
        child->terminated = true;
        child->terminateCode = exitCode;
    }
    // The group id is the child's id, which stays reserved until it is reaped.
    kill(-child->pid, SIGKILL);
    return true;
}

bool HostChildGetExitCode(HHostObject process, uint32_t* exitCode)
{
    HostChild* child = AsChild(process);
    if (child == nullptr || exitCode == nullptr)
        return false;
    // The two locks are taken one after the other, never nested. Between the watcher's storing of
    // the code and its signal the answer is still HOST_STILL_ACTIVE, so it agrees with what a wait
    // on the object would show.
    HostKernelLock();
    const bool signalled = child->object.signalled;
    HostKernelUnlock();
    std::lock_guard<std::mutex> guard(child->lock);
    *exitCode = signalled ? child->exitCode : HOST_STILL_ACTIVE;
    return true;
}

uint32_t HostChildId(HHostObject process)
{
    HostChild* child = AsChild(process);
    return child == nullptr ? 0 : static_cast<uint32_t>(child->pid);
}

bool HostFindProgram(const char* name, char* out, size_t n)
{
    if (name == nullptr || *name == 0)
        return false;
    // Such a name bypasses PATH, and a relative one like bin/tool fails.
    if (std::strchr(name, '/') != nullptr)
        return name[0] == '/' && IsExecutableFile(name) && CopyOut(name, out, n);
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    const std::string own = OwnFolder();
    const std::string list(path);
    size_t start = 0;
    // For "/a:/b", 5 characters long, start takes the values 0, 3 and 6, and 6 ends the loop.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string folder = list.substr(start, end - start);
        start = end + 1;
        // Without this, /opt/app/ would not equal own as /opt/app. A lone / is kept.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // Empty and relative entries name the current folder: never searched.
        if (folder.empty() || folder[0] != '/' || folder == own)
            continue;
        const std::string candidate = (folder == "/" ? std::string() : folder) + "/" + name;
        // The first match decides: if it does not fit into out, the result is false and later
        // folders are not tried.
        if (IsExecutableFile(candidate))
            return CopyOut(candidate, out, n);
    }
    return false;
}
