// A private X server for display tests: one Xvfb per screen size and
// process on a free display number (-displayfd), $DISPLAY pointed at it for
// the test's scope, screenshots of a screen area through ImageMagick's
// `import`, and X input through xdotool.
//
// A display test starts with HOST_XVFB_REQUIRE(xvfb). Without a server that
// runs, it skips on a developer's machine, but fails under continuous
// integration (CI=true), where the scripts install Xvfb: there a display
// that does not come up is a failure, not a skipped test. KV_XVFB names
// another server program (tests of this rule make it one that fails).
#pragma once

#include "Host/HostDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class HostXvfb {
public:
    // Points $DISPLAY at the process's Xvfb with one width x height x 24
    // screen (1024 x 768 by default), started at the first use of that size;
    // Ok() tells whether it runs, Problem() why not.
    explicit HostXvfb(int width = 1024, int height = 768)
    {
        const Server& server = SharedServer(width, height);
        problem_ = server.problem;
        if (server.display.empty())
            return;
        display_ = server.display;
        const char* old = std::getenv("DISPLAY");
        hadDisplay_ = old != nullptr;
        if (hadDisplay_)
            oldDisplay_ = old;
        setenv("DISPLAY", display_.c_str(), 1);
        // The pointer starts in the corner, as on a fresh server: a move to
        // where an earlier test left it would never be seen as a move.
        Xdotool("mousemove 0 0");
    }
    ~HostXvfb()
    {
        if (!display_.empty()) {
            if (hadDisplay_)
                setenv("DISPLAY", oldDisplay_.c_str(), 1);
            else
                unsetenv("DISPLAY");
        }
    }
    HostXvfb(const HostXvfb&) = delete;
    HostXvfb& operator=(const HostXvfb&) = delete;

    bool Ok() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }
    const std::string& Problem() const { return problem_; }
    // Whether a server that does not run fails the test (under continuous integration).
    static bool MustRun()
    {
        const char* ci = std::getenv("CI");
        return ci != nullptr && std::string(ci) == "true";
    }

    // Red, green, blue bytes of a w x h screen area at (x, y); empty on failure.
    std::vector<uint8_t> Screenshot(int x, int y, int w, int h) const
    {
        const std::string command = "import -display " + display_ + " -window root -crop " + std::to_string(w) + "x" +
                                    std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                    " +repage -depth 8 rgb:- 2>/dev/null";
        std::vector<uint8_t> out;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return out;
        uint8_t buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.insert(out.end(), buffer, buffer + n);
        if (pclose(pipe) != 0 || out.size() != size_t(w) * size_t(h) * 3)
            out.clear();
        return out;
    }

    // Runs xdotool with the arguments on this display; true when it succeeded.
    bool Xdotool(const std::string& arguments) const
    {
        const std::string command = "DISPLAY=" + display_ + " xdotool " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

private:
    struct Server {
        std::string display;   // ":N", empty when it does not run
        std::string problem;
    };

    // One server per screen size for the whole process, kept to its end:
    // SDL's video stays connected to the display it started on, so a server
    // that ended while another took its name would end the process at SDL's
    // next use. The servers end with the process (the parent-death signal of
    // the thread that started them, the tests' main thread).
    static const Server& SharedServer(int width, int height)
    {
        static std::mutex lock;
        static std::map<std::pair<int, int>, Server> servers;
        std::lock_guard<std::mutex> guard(lock);
        const auto key = std::make_pair(width, height);
        auto it = servers.find(key);
        if (it == servers.end())
            it = servers.emplace(key, Start(width, height)).first;
        return it->second;
    }

    static Server Start(int width, int height)
    {
        Server server;
        const char* chosen = std::getenv("KV_XVFB");
        const std::string program = chosen != nullptr && *chosen != 0 ? chosen : "/usr/bin/Xvfb";
        if (access(program.c_str(), X_OK) != 0) {
            server.problem = program + " is not installed (apt-get install xvfb): the desktop cannot be tested";
            return server;
        }
        server.problem = program + " did not start (no display number within 10 s)";
        int fds[2];
        if (pipe(fds) != 0)
            return server;
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(0);
            close(fds[0]);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 1);
            dup2(devNull, 2);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                  "-ac", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p {fds[0], POLLIN, 0};
        // Xvfb writes its display number once it accepts connections.
        while (pid > 0 && poll(&p, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
            return server;
        }
        server.problem.clear();
        server.display = ":" + number;
        return server;
    }

    std::string display_;
    std::string problem_;
    std::string oldDisplay_;
    bool hadDisplay_ = false;
};

// Skips the test without a running server, or fails it under continuous integration.
#define HOST_XVFB_REQUIRE(xvfb)                                                  \
    do {                                                                         \
        if (!(xvfb).Ok()) {                                                      \
            if (HostXvfb::MustRun())                                             \
                FAIL() << (xvfb).Problem() << " (CI=true: the display must run)"; \
            GTEST_SKIP() << (xvfb).Problem();                                    \
        }                                                                        \
    } while (0)

// The SDL display on (HOST_DISPLAY_AUTO, so on the X server of $DISPLAY) for
// the scope and headless again at its end, whatever the test's outcome:
// declared after the HostXvfb, the display stops before the server goes.
class HostXvfbDisplay {
public:
    HostXvfbDisplay() { HostDisplaySetMode(HOST_DISPLAY_AUTO); }
    ~HostXvfbDisplay() { HostDisplaySetMode(HOST_DISPLAY_HEADLESS); }
    HostXvfbDisplay(const HostXvfbDisplay&) = delete;
    HostXvfbDisplay& operator=(const HostXvfbDisplay&) = delete;
};
