// A second real process for tests: this test program started again with a
// filter that runs one child test only, a mode in KV_TEST_CHILD_MODE, and
// two pipes: the child says it is ready by writing a byte to descriptor 3,
// and holds until its standard input closes (or it is killed).
//
// The child test (in the test file) reads the mode with HostChildMode(),
// does its part, calls HostChildReady() and then HostChildHold(), which
// ends the process when the parent lets go.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class HostChildProcess {
public:
    // Starts the child test `test` (e.g. "OsGuardChild.DISABLED_Run") with the mode.
    HostChildProcess(const std::string& test, const std::string& mode)
    {
        int ready[2];
        int hold[2];
        if (!HighPipe(ready) || !HighPipe(hold))
            return;
        // Every pipe end closes at the exec; only the two copies below stay.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"KV_TEST_CHILD_MODE=" + mode};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("KV_TEST_CHILD_MODE=", 0) != 0)
                env.push_back(*e);
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        close(hold[0]);
        readyFd_ = ready[0];
        holdFd_ = hold[1];
    }

    ~HostChildProcess()
    {
        Release();
    }

    // Waits (real time) for the child's ready byte; false when it ended first or took too long.
    bool WaitReady(int limitMs = 20000)
    {
        pollfd p {readyFd_, POLLIN, 0};
        if (pid_ <= 0 || poll(&p, 1, limitMs) != 1)
            return false;
        char c = 0;
        return read(readyFd_, &c, 1) == 1 && c == 'r';
    }

    int Pid() const { return pid_; }

    // Kills the child at once (it ends without releasing anything) and reaps it.
    void Kill()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Reap();
        }
    }

    // Lets the child end normally and reaps it; returns its exit status.
    int Release()
    {
        if (holdFd_ >= 0) {
            close(holdFd_);
            holdFd_ = -1;
        }
        const int status = Reap();
        if (readyFd_ >= 0) {
            close(readyFd_);
            readyFd_ = -1;
        }
        return status;
    }

private:
    // A pipe whose ends are close-on-exec and above the descriptors the child sets up.
    static bool HighPipe(int fds[2])
    {
        int raw[2];
        if (pipe(raw) != 0)
            return false;
        for (int i = 0; i < 2; i++) {
            fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
            close(raw[i]);
        }
        return fds[0] >= 0 && fds[1] >= 0;
    }

    int Reap()
    {
        int status = -1;
        if (pid_ > 0) {
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        return status;
    }

    pid_t pid_ = -1;
    int readyFd_ = -1;
    int holdFd_ = -1;
};

// The mode given to this process as a child, or "" in a normal run.
inline std::string HostChildMode()
{
    const char* mode = std::getenv("KV_TEST_CHILD_MODE");
    return mode != nullptr ? mode : "";
}

// Tells the parent that the child is ready.
inline void HostChildReady()
{
    const char c = 'r';
    if (write(3, &c, 1) != 1)
        _exit(3);
}

// Holds until the parent closes the child's standard input, then ends the process.
inline void HostChildHold()
{
    char c;
    while (read(0, &c, 1) > 0) {
    }
    _exit(0);
}
