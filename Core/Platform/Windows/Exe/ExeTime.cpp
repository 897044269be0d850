// Clock functions (see ExeTime.h).
#include "Core/Platform/Windows/Exe/ExeTime.h"

#include "Host/HostClock.h"

// Reads the Host's wall clock and tick counter, and converts file times with unsigned division
// that drops fractions.
uint64_t CoreTimeGetFileTime()
{
    return HostGetSystemTimeAsFileTime();
}

uint64_t CoreTimeFileTimeToSeconds(uint64_t fileTime)
{
    return (fileTime - CORE_TIME_FILETIME_2001) / 10000000ull;
}

uint32_t CoreTimeGetMs()
{
    return HostGetTickCount();
}
