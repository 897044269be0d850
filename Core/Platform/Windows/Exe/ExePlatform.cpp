// Platform start-up and shutdown (see ExePlatform.h).
#include "Core/Platform/Windows/Exe/ExePlatform.h"

#include "Core/Collections/Array.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/Error/ExeError.h"
#include "Core/Platform/Windows/Exe/ExeInit.h"
#include "Core/Platform/Windows/Exe/ExeInt.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Host/HostNet.h"

#include <atomic>
#include <cstdlib>

namespace {

// Drives the platform through a one-way state machine, from load to a shutdown that runs once. A
// static object starts the wait mark and Windows Sockets, the first PlatformInit creates the
// thread pools, and unloading goes through PlatformShutdown before the sockets library is
// released. The steps that callers can race for, starting and beginning to shut down, are made
// under the platform lock, while the quick checks read the atomic state without it.
constexpr uint16_t kWinsockVersion = 0x0202;   // 2.2

struct PlatformLifetime {
    PlatformLifetime() { PlatformStartup(); }
    ~PlatformLifetime() { PlatformUnload(); }
};

std::atomic<uint32_t> s_state{PLATFORM_NOT_STARTED};
std::atomic<bool> s_unloaded{false};
bool s_unloadRegistered = false;   // under the platform lock

CORE_INIT_PRIORITY(CORE_INIT_PLATFORM) CSyncLockStatic s_platformLock;
CORE_INIT_PRIORITY(CORE_INIT_PLATFORM) CSyncLockStatic s_hookLock;
CORE_INIT_PRIORITY(CORE_INIT_PLATFORM) TFArray<PlatformShutdownHook> s_hooks;
// Built after the locks above (same priority, later in this file).
CORE_INIT_PRIORITY(CORE_INIT_PLATFORM) PlatformLifetime s_platformLifetime;

void UnloadFromExitList()
{
    PlatformUnload();
}

} // namespace

void PlatformStartup()
{
    ExeIntStartup();
    uint16_t version = 0;
    const int32_t error = HostWsaStartup(kWinsockVersion, &version);
    if (error != 0)
        CoreFatalFormat(__FILE_NAME__, __LINE__, "WSAStartup %#x", static_cast<uint32_t>(error));
    if (version != kWinsockVersion)
        CoreFatalFormat(__FILE_NAME__, __LINE__, "WSA version %#x", static_cast<uint32_t>(version));
}

void PlatformUnload()
{
    // Both the exit list and the static object's destructor lead here; the exchange lets the first
    // one through.
    if (s_unloaded.exchange(true))
        return;
    PlatformShutdown();
    HostWsaCleanup();
    ExeIntShutdown();
}

void PlatformInit()
{
    if (s_state.load() == PLATFORM_RUNNING)
        return;
    uint32_t state;
    {
        CSyncLockScope scope(s_platformLock.Get());
        state = s_state.load();
        if (state == PLATFORM_NOT_STARTED) {
            // The pools exist before the state becomes running, because a caller that sees that
            // state returns without taking the lock.
            ThreadPoolsCreate();
            if (!s_unloadRegistered) {
                std::atexit(UnloadFromExitList);
                s_unloadRegistered = true;
            }
            s_state.store(PLATFORM_RUNNING);
        }
    }
    if (state == PLATFORM_SHUTTING_DOWN || state == PLATFORM_SHUT_DOWN)
        CoreLogPrint(2, "PlatformInit: attempt to reinitialize after shutdown");
}

void PlatformShutdown()
{
    const uint32_t seen = s_state.load();
    if (seen == PLATFORM_NOT_STARTED || seen == PLATFORM_SHUT_DOWN)
        return;
    uint32_t state;
    {
        CSyncLockScope scope(s_platformLock.Get());
        state = s_state.load();
        if (state == PLATFORM_RUNNING)
            s_state.store(PLATFORM_SHUTTING_DOWN);
    }
    if (state != PLATFORM_RUNNING) {
        // Another caller performs the shutdown: wait until it is done.
        while (state == PLATFORM_SHUTTING_DOWN) {
            ThreadSleep(10);
            state = s_state.load();
        }
        return;
    }
    PlatformRunShutdownHooks();
    FileShutdown();
    SocketShutdown();
    AddressLookupShutdown();
    ChangeMonitorShutdown();
    ThreadPoolsDestroy();
    ThreadSetThreadsReady(false);
    // Stored last: concurrent callers poll for this state and must not return while a service is
    // still stopping.
    s_state.store(PLATFORM_SHUT_DOWN);
}

uint32_t PlatformGetState()
{
    return s_state.load();
}

void PlatformAddShutdownHook(PlatformShutdownHook hook)
{
    CORE_ASSERT(hook != nullptr);
    CSyncLockScope scope(s_hookLock.Get());
    s_hooks.Add(hook);
}

void PlatformRunShutdownHooks()
{
    TFArray<PlatformShutdownHook> hooks;
    {
        CSyncLockScope scope(s_hookLock.Get());
        // Takes the whole list in one step, so no hook runs with the lock held and none runs
        // twice. A hook added meanwhile goes to the emptied list and is not part of this run.
        hooks.Swap(s_hooks);
    }
    for (uint32_t i = 0; i < hooks.Count(); ++i)
        hooks[i]();
}
