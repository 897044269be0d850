// The exports' services over the core's addresses, look-ups and service layer.
#include "Lanthorn/PortalLib.h"

#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Address.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeAddress.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Services/PortalCli/PortalCli.h"
#include "Services/StsLib/StsApp.h"
#include "Services/StsLib/StsMain.h"

#include <atomic>
#include <cstdio>
#include <cstring>

static_assert(sizeof(NetAddress) == 28);

namespace {

// The account service's host for a program number.
constexpr char kHostNameTemplate[] = "account%u.veyranth.net.";
// The longest host name text accepted (a DNS name, then ":65535").
constexpr size_t kMaxHostText = 253 + 6;

bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// "name" or "name:port": name of letters, digits, '-' and '.', not starting
// with '.' nor '-', holding at least one character that is not a digit or a
// dot (all-digit forms are numeric addresses, and those failed to parse);
// port 0 to 65535 in decimal.
bool IsHostText(const char* text)
{
    const size_t length = std::strlen(text);
    if (length == 0 || length > kMaxHostText)
        return false;
    const char* colon = std::strchr(text, ':');
    const size_t nameLength = colon != nullptr ? static_cast<size_t>(colon - text) : length;
    if (nameLength == 0 || text[0] == '.' || text[0] == '-')
        return false;
    bool hasName = false;
    for (size_t i = 0; i < nameLength; ++i) {
        if (!IsHostChar(text[i]))
            return false;
        hasName = hasName || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.');
    }
    if (!hasName)
        return false;
    if (colon == nullptr)
        return true;
    const char* port = colon + 1;
    const size_t digits = std::strlen(port);
    if (digits == 0 || digits > 5)
        return false;
    uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (port[i] < '0' || port[i] > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(port[i] - '0');
    }
    return value <= 65535;
}

// Counts calls of PortalLookupAddress and PortalForgetLookups: only the
// newest look-up may change the address list.
std::atomic<uint32_t> s_lookupGeneration{0};

// One look-up: the generation it was started in.
class CGenerationLookup final : public IAddressNotify {
public:
    explicit CGenerationLookup(uint32_t generation) : m_generation(generation) {}

    void OnAddresses(const char16_t*, uint32_t count, const NetAddress* addrs) override
    {
        if (count == 0)
            CoreLogPrint(2, "Portal: the new address did not resolve");
        else if (s_lookupGeneration.load() == m_generation)
            PortalCliSetAddress(&addrs[0], 0);
        delete this;
    }

private:
    const uint32_t m_generation;
};

} // namespace

PortalAddressKind PortalParseAddress(const char* text, void* netAddress)
{
    NetAddress parsed;
    if (AddressFromStringA(&parsed, text, PORTAL_DEFAULT_PORT) == 1) {
        std::memcpy(netAddress, &parsed, sizeof(parsed));
        return PortalAddressKind::Numeric;
    }
    return IsHostText(text) ? PortalAddressKind::HostName : PortalAddressKind::Bad;
}

void PortalFormatHostName(uint32_t program, char16_t* name, uint32_t chars)
{
    char narrow[64];
    std::snprintf(narrow, sizeof(narrow), kHostNameTemplate, program);
    StrFromUtf8(name, chars, narrow);
}

void PortalLookupAddress(const char* text)
{
    char16_t name[kMaxHostText + 1];
    StrFromUtf8(name, kMaxHostText + 1, text);
    const uint32_t generation = ++s_lookupGeneration;
    uint32_t requestId = 0;
    AddressLookupName(&requestId, name, PORTAL_DEFAULT_PORT, new CGenerationLookup(generation));
}

void PortalForgetLookups()
{
    ++s_lookupGeneration;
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
    StsAppDestroyConsole();
    PlatformShutdown();
}
