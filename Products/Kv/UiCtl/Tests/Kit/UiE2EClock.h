// UiE2EClockTicker: while one lives, the Host's manual clock moves on with
// real time, 1 ms at a time, as the system clock would. The end-to-end
// harness runs on the manual clock; the account session measures the
// processor by watching the clock move, so the cases that talk to a server
// keep one alive while the session works.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "Host/HostClock.h"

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
