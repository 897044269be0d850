// HostSessionEnd: see the header. The signal handler only writes one byte
// into a pipe (async-signal-safe); a detached thread reads it and posts the
// close messages with the ordinary window calls.
#include "Host/HostSessionEnd.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Host/HostWindow.h"

namespace {

int gPipe[2] = {-1, -1};
std::atomic<bool> gStarted{false};

void OnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!write(gPipe[1], &byte, 1);
    errno = saved;
}

void* Watch(void*)
{
    for (;;) {
        char byte = 0;
        const ssize_t n = read(gPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        HHostWnd windows[64];
        const uint32_t count = HostListWindows(windows, 64);
        // As the task manager does: only the windows the user sees are asked.
        for (uint32_t i = 0; i < count && i < 64; ++i)
            if (HostIsWindowVisible(windows[i])) HostPostMessage(windows[i], HOST_WM_CLOSE, 0, 0);
    }
}

} // namespace

void HostSessionEndWatch()
{
    if (gStarted.exchange(true)) return;
    if (pipe2(gPipe, O_CLOEXEC) != 0) return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Watch, nullptr) != 0) return;
    pthread_detach(thread);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
