// The bounded wait of the library's shutdown.
#include "Lanthorn/PortalWait.h"

#include "Host/HostClock.h"
#include "Host/HostThread.h"

// Asks before checking the clock, so done() runs even when limitMs is 0; the last sleep may
// overrun the limit.
bool PortalWaitUntil(bool (*done)(), uint32_t limitMs, uint32_t sleepMs)
{
    const uint64_t start = HostGetTickCount64();
    for (;;) {
        if (done())
            return true;
        if (HostGetTickCount64() - start >= limitMs)
            return false;
        HostSleep(sleepMs);
    }
}
