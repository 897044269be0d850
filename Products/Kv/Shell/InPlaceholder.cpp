// Placeholder of the installer until it is built: logs once that it is not
// available yet. Nothing is registered: there is no install path and no
// territory, the user's files folder is unknown (empty), access is granted
// as where no parental controls exist, and uninstalling does nothing.
#include "Products/Kv/Shell/In.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "In: installer not available yet");
}

} // namespace

void InInit(const char* const*, const uint8_t*) { LogOnce(); }

void InReadInstallPath(uint32_t n, char16_t* out, uint32_t* scope)
{
    LogOnce();
    if (n > 0 && out) out[0] = 0;
    if (scope) *scope = 0;
}

uint32_t InVerifyGameAccess()
{
    LogOnce();
    return 1;
}

void InUninstall() { LogOnce(); }

void InGetUserDir(char16_t* out, uint32_t n)
{
    LogOnce();
    if (n > 0 && out) out[0] = 0;
}

int32_t InGetTerritory()
{
    LogOnce();
    return -1;
}

void InSetTerritory(int32_t) { LogOnce(); }
