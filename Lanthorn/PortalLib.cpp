// The exports' services over the core's addresses, look-ups and service layer.
#include "Lanthorn/PortalLib.h"

#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Address.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Services/PortalCli/PortalCli.h"
#include "Services/StsLib/StsApp.h"
#include "Services/StsLib/StsMain.h"

#include <cstdio>
#include <cstring>

// Sorts address text into a numeric record, a host name or neither, builds the account host name,
// and starts and stops the layers beneath. Callers hold an address only as 28 raw bytes, so a
// NetAddress of another size must stop the build here.
static_assert(sizeof(NetAddress) == 28);

namespace {

// The account service's host for a program number.
constexpr char kHostNameTemplate[] = "account%u.veyranth.net.";

} // namespace

PortalAddressKind PortalParseAddress(const char* text, void* netAddress)
{
    NetAddress parsed;
    // Parsing fills a local, so netAddress stays untouched unless the text is numeric.
    if (AddressFromStringA(&parsed, text, PORTAL_DEFAULT_PORT) == 1) {
        std::memcpy(netAddress, &parsed, sizeof(parsed));
        return PortalAddressKind::Numeric;
    }
    return PortalCliIsHostText(text) ? PortalAddressKind::HostName : PortalAddressKind::Bad;
}

void PortalFormatHostName(uint32_t program, char16_t* name, uint32_t chars)
{
    // The longest name, for program 4294967295, takes 31 characters plus the terminator.
    char narrow[64];
    std::snprintf(narrow, sizeof(narrow), kHostNameTemplate, program);
    StrFromUtf8(name, chars, narrow);
}

uint32_t PortalConfiguredProgram()
{
    return StsGetProgram();
}

void PortalServicesStart(const char16_t* programName)
{
    PlatformInit();
    StsAppInitializeConsole(programName);
}

void PortalServicesStop()
{
    // Reverse of the start order: the service layer goes before the platform.
    StsAppDestroyConsole();
    PlatformShutdown();
}
