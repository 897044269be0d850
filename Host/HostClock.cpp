// Clocks. Stands for GetTickCount, timeGetTime, QueryPerformanceCounter /
// QueryPerformanceFrequency, GetSystemTime(AsFileTime), GetLocalTime,
// FileTimeToLocalFileTime, FileTimeToSystemTime and SystemTimeToFileTime.
//
// One clock feeds every Host timing service: CLOCK_MONOTONIC, or the manual
// clock that a test installs and advances. Waits and sleeps compute their
// deadlines on it (HostSync.cpp); advancing the manual clock ends those
// whose deadline it passed before it returns.
//
// Differences from Windows: the tick count starts at the monotonic clock's
// origin (about the boot) and does not count time the machine was asleep;
// the performance counter runs at 10 MHz on every machine; a file time is
// converted to local time with the offset in force at that date (Windows
// uses today's offset); calendar conversions use the proleptic Gregorian
// calendar, as Windows does.
#include "Host/HostClock.h"

#include "Host/HostKernel.h"

#include <ctime>

namespace {

constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;   // 1970-01-01 in 100 ns since 1601
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr uint64_t kTicksPerDay = 864000000000ull;

std::atomic<bool> gManual{false};
std::atomic<uint64_t> gManualMs{0};
std::atomic<uint64_t> gManualStartMs{0};
std::atomic<uint64_t> gManualFileTimeBase{0};   // real file time when the manual clock was installed

uint64_t RealFileTime()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return kFileTimeUnixEpoch + uint64_t(ts.tv_sec) * 10000000u + uint64_t(ts.tv_nsec) / 100u;
}

// Days since 1970-01-01 of a Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const uint32_t yoe = uint32_t(y - era * 400);
    const uint32_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, uint32_t* m, uint32_t* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const uint32_t doe = uint32_t(z - era * 146097);
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(uint32_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

uint32_t DaysInMonth(uint32_t y, uint32_t m)
{
    static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

} // namespace

uint64_t HostClockNowNs()
{
    if (gManual.load(std::memory_order_acquire))
        return gManualMs.load(std::memory_order_acquire) * 1000000u;
    return HostRealMonotonicNs();
}

uint32_t HostGetTickCount()
{
    return uint32_t(HostGetTickCount64());
}

uint64_t HostGetTickCount64()
{
    return HostClockNowNs() / 1000000u;
}

uint64_t HostQueryPerformanceCounter()
{
    return HostClockNowNs() / 100u;
}

uint64_t HostQueryPerformanceFrequency()
{
    return 10000000u;
}

uint64_t HostGetSystemTimeAsFileTime()
{
    if (gManual.load(std::memory_order_acquire))
        return gManualFileTimeBase.load(std::memory_order_relaxed) +
               (gManualMs.load(std::memory_order_acquire) - gManualStartMs.load(std::memory_order_relaxed)) *
                   10000u;
    return RealFileTime();
}

uint64_t HostFileTimeToLocalFileTime(uint64_t utc)
{
    const time_t seconds = time_t(int64_t(utc / 10000000u) - int64_t(kFileTimeUnixEpoch / 10000000u));
    tm parts;
    if (localtime_r(&seconds, &parts) == nullptr)
        return utc;
    const int64_t offset = int64_t(parts.tm_gmtoff) * 10000000;
    if (offset < 0 && uint64_t(-offset) > utc)
        return 0;
    return utc + uint64_t(offset);
}

bool HostFileTimeToSystemTime(uint64_t fileTime, HostSystemTime* out)
{
    if (out == nullptr || fileTime > 0x7FFFFFFFFFFFFFFFull)
        return false;
    const uint64_t days = fileTime / kTicksPerDay;
    uint64_t rest = fileTime % kTicksPerDay;
    int64_t year;
    uint32_t month, day;
    CivilFromDays(int64_t(days) - kDaysFrom1601To1970, &year, &month, &day);
    out->year = uint16_t(year);
    out->month = uint16_t(month);
    out->day = uint16_t(day);
    out->dayOfWeek = uint16_t((days + 1) % 7);   // 1601-01-01 was a Monday
    out->hour = uint16_t(rest / 36000000000ull);
    rest %= 36000000000ull;
    out->minute = uint16_t(rest / 600000000u);
    rest %= 600000000u;
    out->second = uint16_t(rest / 10000000u);
    rest %= 10000000u;
    out->milliseconds = uint16_t(rest / 10000u);
    return true;
}

bool HostSystemTimeToFileTime(const HostSystemTime* in, uint64_t* fileTime)
{
    if (in == nullptr || fileTime == nullptr)
        return false;
    if (in->year < 1601 || in->year > 30827 || in->month < 1 || in->month > 12 || in->day < 1 ||
        in->day > DaysInMonth(in->year, in->month) || in->hour > 23 || in->minute > 59 || in->second > 59 ||
        in->milliseconds > 999)
        return false;
    const int64_t days = DaysFromCivil(in->year, in->month, in->day) + kDaysFrom1601To1970;
    *fileTime = uint64_t(days) * kTicksPerDay + uint64_t(in->hour) * 36000000000ull +
                uint64_t(in->minute) * 600000000u + uint64_t(in->second) * 10000000u +
                uint64_t(in->milliseconds) * 10000u;
    return true;
}

void HostGetLocalTime(HostSystemTime* out)
{
    HostFileTimeToSystemTime(HostFileTimeToLocalFileTime(HostGetSystemTimeAsFileTime()), out);
}

void HostClockUseManual(uint64_t startMs)
{
    HostKernelLock();
    const bool wasManual = gManual.load(std::memory_order_relaxed);
    gManualFileTimeBase.store(wasManual ? HostGetSystemTimeAsFileTime() : RealFileTime(),
                              std::memory_order_relaxed);
    gManualStartMs.store(startMs, std::memory_order_relaxed);
    gManualMs.store(startMs, std::memory_order_release);
    gManual.store(true, std::memory_order_release);
    HostKernelClockSwitchedLocked();
    HostKernelUnlock();
}

void HostClockAdvance(uint64_t ms)
{
    HostKernelLock();
    if (gManual.load(std::memory_order_relaxed)) {
        gManualMs.fetch_add(ms, std::memory_order_acq_rel);
        HostKernelClockMovedLocked();
    }
    HostKernelUnlock();
}

void HostClockUseSystem()
{
    HostKernelLock();
    if (gManual.load(std::memory_order_relaxed)) {
        gManual.store(false, std::memory_order_release);
        HostKernelClockSwitchedLocked();
    }
    HostKernelUnlock();
}

bool HostClockIsManual()
{
    return gManual.load(std::memory_order_acquire);
}
