// Placeholders for the platform services that are not built yet: sockets
// and host-name lookups. Each logs once and does nothing, which is the
// platform's path when the service has nothing to stop. The work that
// builds a service removes its placeholder here.
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"

#include <atomic>

namespace {

void LogOnce(std::atomic<bool>& logged, const char* name)
{
    if (!logged.exchange(true))
        CoreLogPrint(2, "%s: placeholder, not built yet", name);
}

std::atomic<bool> s_socket, s_lookup;

} // namespace

void SocketShutdown()
{
    LogOnce(s_socket, "SocketShutdown");
}

void AddressLookupShutdown()
{
    LogOnce(s_lookup, "AddressLookupShutdown");
}
