#include "Host/HostSignal.h"

#include "Host/HostWindow.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int gPipe[2] = {-1, -1};
std::atomic<unsigned> gHandled {0};

void SetDefault()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTERM, &dfl, nullptr);
    sigaction(SIGINT, &dfl, nullptr);
}

// Async-signal-safe: puts the signal back to its default (a second one ends
// the process) and wakes the watching thread.
void OnSignal(int signal)
{
    const int saved = errno;
    SetDefault();
    const unsigned char number = static_cast<unsigned char>(signal);
    ssize_t written;
    do {
        written = write(gPipe[1], &number, 1);
    } while (written < 0 && errno == EINTR);
    errno = saved;
}

// Posts WM_CLOSE to each shown window with a system menu; how many.
unsigned CloseShownWindows()
{
    std::vector<HHostWnd> windows(64);
    for (;;) {
        const uint32_t n = HostListWindows(windows.data(), static_cast<uint32_t>(windows.size()));
        if (n <= windows.size()) {
            windows.resize(n);
            break;
        }
        windows.resize(n);
    }
    unsigned posted = 0;
    for (HHostWnd wnd : windows) {
        const auto style = static_cast<uint32_t>(HostGetWindowLongPtr(wnd, HOST_GWL_STYLE));
        if (HostIsWindowVisible(wnd) && (style & HOST_WS_SYSMENU) != 0 &&
            HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0))
            ++posted;
    }
    return posted;
}

void Watch()
{
    for (;;) {
        unsigned char number = 0;
        const ssize_t got = read(gPipe[0], &number, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return;
        const unsigned closed = CloseShownWindows();
        gHandled.fetch_add(1);
        // Nothing to close: the signal's own effect (its handler is the
        // default again).
        if (closed == 0)
            raise(number);
    }
}

}   // namespace

void HostCloseWindowsOnSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (pipe(gPipe) != 0)
            return;
        // The watcher lives as long as the process: it waits in a read.
        std::thread(Watch).detach();
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    });
}

unsigned HostCloseSignalsHandled()
{
    return gHandled.load();
}
