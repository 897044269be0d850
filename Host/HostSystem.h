// System identity. Stands for GetComputerName, GetModuleFileName, CPUID
// processor identification, GetVersionEx and the host's own addresses from
// gethostname + gethostbyname.
#pragma once

#include "Host/HostTypes.h"

// The machine's name; false when it cannot be read.
bool HostGetComputerName(char* buffer, size_t size);
// Full path of the running executable (narrow, UTF-8); false on failure.
bool HostGetExecutablePath(char* buffer, size_t size);

struct HostProcessorInfo {
    uint32_t count;        // processors the process may run on
    char vendor[13];       // CPUID vendor text, 12 characters
    uint32_t family, model, stepping;   // 4 bits each, as CPUID reports them
};
void HostGetProcessorInfo(HostProcessorInfo* info);

// OS version reported in place of the Windows version (the kernel's major
// and minor release numbers).
void HostGetOsVersion(uint32_t* major, uint32_t* minor);

// The machine's IPv4 addresses in dotted form separated by one blank;
// empty when there are none.
void HostGetLocalIpv4Text(char* buffer, size_t size);
