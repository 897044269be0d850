// Server host names: the one place that builds the names of the
// authentication server and the file servers from a prefix, a server number
// and the network domain ("Auth1.<domain>.<top-level domain>").
//
// The domain and its top-level domain are deployment settings (DnsSettings,
// defaults below); the host lookups resolve the names built here.
#pragma once

#include <cstdint>

// The network domain names may use. The domain table holds one entry, the
// maker's network domain (8-bit text), followed by its top-level domain.
struct DnsSettings {
    const char* domain;             // e.g. "veyranth"
    const char16_t* topLevelDomain; // e.g. u"net"
};

// The defaults of the settings.
#define DNS_DEFAULT_DOMAIN "veyranth"
#define DNS_DEFAULT_TOP_LEVEL_DOMAIN u"net"

enum : uint32_t {
    DNS_NAME_FQDN = 1,   // DnsNameBuild flag: end the name with "." (absolute name)
};

// The settings in force (the defaults until DnsSetSettings).
const DnsSettings& DnsGetSettings();
// Replaces the settings (both texts non-null, kept by pointer, not copied);
// null restores the defaults. Called at start-up, before any name is built.
void DnsSetSettings(const DnsSettings* settings);

// Writes "<prefix><number>[.<subNumber>].<domain>.<tld>[.]" into buffer of
// capacity characters (cut and terminated when longer) and returns buffer.
// The ".<subNumber>" part appears only when subNumber is not 1; the final
// "." only with DNS_NAME_FQDN in flags. domainIndex must be 0, prefix and
// buffer non-null and capacity > 0 (assertions).
char16_t* DnsNameBuild(uint32_t domainIndex, const char16_t* prefix, uint32_t number, int32_t subNumber,
                       uint32_t capacity, char16_t* buffer, uint32_t flags);
