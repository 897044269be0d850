// Windows Sockets start-up bookkeeping (see HostNet.h).
#include "Host/HostNet.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex s_lock;
// Guarded by s_lock; the two settings below are atomics, read and set without it.
uint32_t s_startups = 0;
std::atomic<int32_t> s_failure{0};
std::atomic<uint16_t> s_forcedVersion{0};

constexpr uint16_t kHighest = 0x0202;   // 2.2

// The major number sits in the low byte, so raw values do not sort: 1.1 is 0x0101 and 2.0 is
// 0x0002, which Rank turns into 0x0101 and 0x0200.
uint16_t Major(uint16_t v) { return v & 0xFF; }
uint16_t Minor(uint16_t v) { return v >> 8; }

// Orders versions as numbers (major first).
uint32_t Rank(uint16_t v) { return (uint32_t{Major(v)} << 8) | Minor(v); }

} // namespace

int32_t HostWsaStartup(uint16_t requested, uint16_t* version)
{
    const int32_t failure = s_failure.load();
    if (failure != 0)
        return failure;
    if (Rank(requested) < Rank(0x0001))
        return HOST_WSAVERNOTSUPPORTED;
    uint16_t use = Rank(requested) > Rank(kHighest) ? kHighest : requested;
    const uint16_t forced = s_forcedVersion.load();
    if (forced != 0)
        use = forced;
    if (version != nullptr)
        *version = use;
    std::lock_guard<std::mutex> guard(s_lock);
    // Reached only on success: a start-up that returned an error is not counted and needs no
    // clean-up.
    ++s_startups;
    return 0;
}

int32_t HostWsaCleanup()
{
    std::lock_guard<std::mutex> guard(s_lock);
    // At zero the unsigned count would wrap to its largest value.
    if (s_startups == 0)
        return HOST_WSANOTINITIALISED;
    --s_startups;
    return 0;
}

uint32_t HostWsaStartupCount()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_startups;
}

void HostNetSetStartupFailure(int32_t error)
{
    s_failure.store(error);
}

void HostNetSetStartupVersion(uint16_t version)
{
    s_forcedVersion.store(version);
}
