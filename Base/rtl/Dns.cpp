// Server host names, formatted with the program's bounded formatter.
#include "Base/rtl/Dns.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"

namespace {

// Formats server names into the caller's buffer from a prefix, numbers and one process-wide
// settings record. That record has no lock, so it must be set before other threads build names.
constexpr DnsSettings kDefaults = {DNS_DEFAULT_DOMAIN, DNS_DEFAULT_TOP_LEVEL_DOMAIN};
DnsSettings g_settings = kDefaults;

}  // namespace

const DnsSettings& DnsGetSettings() { return g_settings; }

void DnsSetSettings(const DnsSettings* settings) {
    if (settings == nullptr) {
        g_settings = kDefaults;
        return;
    }
    ED_ASSERT(settings->domain != nullptr && settings->topLevelDomain != nullptr);
    g_settings = *settings;
}

char16_t* DnsNameBuild(uint32_t domainIndex, const char16_t* prefix, uint32_t number, int32_t subNumber,
                       uint32_t capacity, char16_t* buffer, uint32_t flags) {
    ED_ASSERT(domainIndex == 0);
    ED_ASSERT(prefix != nullptr && buffer != nullptr && capacity > 0);
    char16_t suffix[16] = u"";
    // Prefix "Auth", number 1 and subNumber 2 give "Auth1.2" before the domain; the longest
    // suffix, ".-2147483648", fits with its terminator.
    if (subNumber != 1) StrPrintfW(suffix, 16, u".%d", subNumber);
    // %S takes the 8-bit domain and %s the 16-bit texts, so the two must not be swapped.
    const char16_t* pattern = (flags & DNS_NAME_FQDN) != 0 ? u"%s%u%s.%S.%s." : u"%s%u%s.%S.%s";
    StrPrintfW(buffer, capacity, pattern, prefix, number, suffix, g_settings.domain, g_settings.topLevelDomain);
    return buffer;
}
