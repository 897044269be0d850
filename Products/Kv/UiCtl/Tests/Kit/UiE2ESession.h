// What the end-to-end cases that run the real account session need besides
// the harness (UiE2E.h):
// - UiE2EClockTicker: while one lives, the Host's manual clock moves on with
//   real time, 1 ms at a time, as the system clock would. The harness runs
//   on the manual clock; the account session measures the processor by
//   watching the clock move, so a case keeps one alive while the session works.
// - UiE2EInitInstallOnce: the install module started once a process (with
//   blank texts), so that it answers the install territory the login
//   dialog reads.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "Host/HostClock.h"
#include "Products/Kv/Shell/In.h"

class UiE2EClockTicker {
public:
    UiE2EClockTicker()
        : thread_([this] {
              while (!stop_.load()) {
                  HostClockAdvance(1);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~UiE2EClockTicker()
    {
        stop_.store(true);
        thread_.join();
    }
    UiE2EClockTicker(const UiE2EClockTicker&) = delete;
    UiE2EClockTicker& operator=(const UiE2EClockTicker&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline void UiE2EInitInstallOnce()
{
    static const bool done = [] {
        static const char* texts[IN_TEXT_COUNT];
        for (const char*& t : texts) t = "";
        static const uint8_t guid[16] = {};
        InInit(texts, guid);
        return true;
    }();
    (void)done;
}
