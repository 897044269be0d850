// Clock conversions over the Host's clock services.
#include "Base/platform/OsTime.h"

#include "Base/rtl/Ed.h"
#include "Host/HostClock.h"

namespace {

// Days from 1601-01-01 to 1900-01-01.
constexpr uint64_t kDays1601To1900 = 109207;
// 100-ns intervals in a minute.
constexpr uint64_t kTicksPerMinute = 600000000;

bool PartsFromSystemTime(OsTimeParts* parts, uint64_t fileTime)
{
    HostSystemTime st {};
    if (!HostFileTimeToSystemTime(fileTime, &st)) {
        // Never leave the caller's record half filled.
        *parts = OsTimeParts {};
        return false;
    }
    parts->year = st.year;
    parts->month = st.month;
    parts->day = st.day;
    parts->dayOfWeek = st.dayOfWeek;
    parts->hour = st.hour;
    parts->minute = st.minute;
    parts->second = st.second;
    return true;
}

} // namespace

uint64_t OsTimeGetPerfCounter()
{
    // The Host counter cannot fail; a zero frequency would mean no counter.
    ED_ASSERT(HostQueryPerformanceFrequency() != 0);
    return HostQueryPerformanceCounter();
}

bool OsTimeFileTimeToParts(OsTimeParts* parts, uint64_t fileTime)
{
    ED_ASSERT(parts != nullptr);
    return PartsFromSystemTime(parts, fileTime);
}

bool OsTimeFileTimeToLocalParts(OsTimeParts* parts, uint64_t fileTime)
{
    ED_ASSERT(parts != nullptr);
    return PartsFromSystemTime(parts, HostFileTimeToLocalFileTime(fileTime));
}

uint64_t OsTimeDayMinuteToFileTime(uint32_t packed)
{
    const uint64_t days = packed & 0xFFFFu;
    const uint64_t minute = packed >> 16;
    return ((days + kDays1601To1900) * 1440 + minute) * kTicksPerMinute;
}
