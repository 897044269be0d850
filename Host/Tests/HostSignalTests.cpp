// The close on a termination signal, in child processes: a real signal, a
// real message loop.
#include "Host/HostSignal.h"
#include "Host/HostWindow.h"
#include "Host/Tests/HostChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool gStubborn = false;

// A closable window closes and ends the loop; a stubborn one only tells the
// parent each close it got.
HostLResult ChildProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (message == HOST_WM_CLOSE) {
        if (gStubborn) {
            HostChildReady();
            return 0;
        }
        HostDestroyWindow(wnd);
        HostPostQuitMessage(7);
        return 0;
    }
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

[[noreturn]] void RunChild(const std::string& mode)
{
    HostWndClass cls {"HostSignalChild", ChildProc, 0, 0};
    HostRegisterClass(&cls);
    gStubborn = mode == "stubborn";
    if (mode != "none") {
        // A window without a system menu is never closed by the signal.
        HHostWnd plain = HostCreateWindow(0, "HostSignalChild", "plain", 0, 0, 0, 8, 8, nullptr, nullptr);
        HostShowWindow(plain, HOST_SW_SHOW);
        HHostWnd wnd = HostCreateWindow(0, "HostSignalChild", "main", HOST_WS_SYSMENU, 0, 0, 8, 8, nullptr, nullptr);
        HostShowWindow(wnd, HOST_SW_SHOW);
    }
    HostCloseWindowsOnSignal();
    HostCloseWindowsOnSignal();   // a second call changes nothing
    HostChildReady();
    if (mode == "none") {
        // Nothing to close: only the signal's default effect ends this.
        for (;;)
            pause();
    }
    HostMsg msg;
    int32_t got;
    while ((got = HostGetMessage(&msg, nullptr, 0, 0)) > 0)
        HostDispatchMessage(&msg);
    // The quit path: the exit code the window gave.
    _exit(got == 0 ? static_cast<int>(msg.wParam) : 1);
}

}   // namespace

TEST(HostSignalChild, DISABLED_Run)
{
    RunChild(HostChildMode());
}

TEST(HostSignalTest, TheFirstSignalClosesShownWindowsTheSecondHasItsDefaultEffect)
{
    struct Case {
        const char* mode;
        int signal;
        bool secondSignal;    // sent after the child reports the first close
        bool exited;          // else ended by the signal
        int code;             // exit code or signal
    } cases[] = {
        {"close", SIGTERM, false, true, 7},
        {"close", SIGINT, false, true, 7},
        {"stubborn", SIGTERM, true, false, SIGTERM},
        {"stubborn", SIGINT, true, false, SIGINT},
        {"none", SIGTERM, false, false, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.signal));
        HostChildProcess child("HostSignalChild.DISABLED_Run", c.mode);
        ASSERT_TRUE(child.WaitReady());
        ASSERT_EQ(kill(child.Pid(), c.signal), 0);
        if (c.secondSignal) {
            // The window got WM_CLOSE and stayed: the process still runs.
            ASSERT_TRUE(child.WaitReady());
            ASSERT_EQ(kill(child.Pid(), c.signal), 0);
        }
        const int status = child.Release();
        if (c.exited) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.code);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.code);
        }
    }
}
