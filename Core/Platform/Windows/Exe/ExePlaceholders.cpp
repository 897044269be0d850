// Placeholders for the platform services that are not built yet: the
// completion-port thread pools, asynchronous files and change monitors,
// sockets and host-name lookups. Each logs once and does nothing, which is
// the platform's path when the service has nothing to stop. The work that
// builds a service removes its placeholder here.
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"

#include <atomic>

namespace {

void LogOnce(std::atomic<bool>& logged, const char* name)
{
    if (!logged.exchange(true))
        CoreLogPrint(2, "%s: placeholder, not built yet", name);
}

std::atomic<bool> s_poolsCreate, s_poolsDestroy, s_file, s_socket, s_lookup, s_change;

} // namespace

void ThreadPoolsCreate()
{
    ThreadLookupKernelFunctions();
    LogOnce(s_poolsCreate, "ThreadPoolsCreate");
}

void ThreadPoolsDestroy()
{
    LogOnce(s_poolsDestroy, "ThreadPoolsDestroy");
}

void FileShutdown()
{
    LogOnce(s_file, "FileShutdown");
}

void SocketShutdown()
{
    LogOnce(s_socket, "SocketShutdown");
}

void AddressLookupShutdown()
{
    LogOnce(s_lookup, "AddressLookupShutdown");
}

void ChangeMonitorShutdown()
{
    LogOnce(s_change, "ChangeMonitorShutdown");
}
