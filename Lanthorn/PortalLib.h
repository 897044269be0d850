// The exports' own services that need the core's address and service
// headers. Those headers define the core's address record under the same
// name as the public header's, so the two never meet in one file: these
// functions pass addresses as raw 28-byte records.
#pragma once

#include <cstdint>

// The service's default port.
constexpr uint32_t PORTAL_DEFAULT_PORT = 6600;

// What an address text is.
enum class PortalAddressKind {
    Bad,       // neither form: nothing may change
    Numeric,   // "a.b.c.d[:port]" or "[ipv6][:port]": *netAddress holds it
    HostName,  // "name[:port]": to be looked up (the port rides along in the text)
};
// Classifies text (non-empty) and, for a numeric address, writes its 28-byte
// record with PORTAL_DEFAULT_PORT when it names no port.
PortalAddressKind PortalParseAddress(const char* text, void* netAddress);

// Writes the account service's host name for program into name (chars
// characters of room, terminator included): the program number in decimal
// in the service domain's fully qualified name, with a trailing dot.
void PortalFormatHostName(uint32_t program, char16_t* name, uint32_t chars);

// The configured program number of the service layer.
uint32_t PortalConfiguredProgram();
// Starts the platform and the service layer as a console application.
void PortalServicesStart(const char16_t* programName);
// Stops the service layer and shuts the platform down.
void PortalServicesStop();
