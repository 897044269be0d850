// System facts for the machine description the client sends at login.
// Stands for the processor identification instruction (CPUID) and the
// time-stamp counter (RDTSC), GetUserNameA, CoCreateGuid, the file version
// resources of the system's graphics components (GetFileVersionInfoSize /
// GetFileVersionInfo / VerQueryValue), the DirectDraw 7 video-memory query,
// the Direct3D 8 adapter identifier, InternetGetConnectedState and the
// SetupAPI listing of CD-ROM interfaces with their media-type query.
//
// Differences from Windows: there are no DirectX components on Linux, so
// the version resources, the adapter identifier and the video memory are
// "not available" (false, zeros) unless a test configures them. The
// connection state is read from the kernel's routing table (a default route
// through a "ppp" interface counts as a modem). Optical drives are those of
// /proc/sys/dev/cdrom/info, their paths "/dev/<name>". The user name is the
// effective user's login name. GUIDs are random (version 4) GUIDs drawn from
// the Host's random source, so its failure switch makes them fail too.
#pragma once

#include "Host/HostTypes.h"

// ---- Processor --------------------------------------------------------------------

// Whether the processor has the identification instruction (the ID flag,
// bit 21 of the flags register, can be toggled). Always true on x86-64.
bool HostCpuIdAvailable();
// Runs the identification instruction for leaf (sub-leaf 0): regs gets EAX,
// EBX, ECX, EDX in that order. Any thread.
void HostCpuId(uint32_t leaf, uint32_t regs[4]);
// Reads the processor's time-stamp counter. Any thread.
uint64_t HostReadTimeStampCounter();

// ---- Identity -----------------------------------------------------------------------

// GetUserNameA: the user's login name in the ANSI code page into size bytes
// (terminator included). On success *size is the length with the
// terminator; when it does not fit, false with HOST_ERROR_INSUFFICIENT_BUFFER
// and *size the bytes needed; false when there is no name to read.
bool HostGetUserName(char* buffer, uint32_t* size);
// CoCreateGuid: a fresh random GUID (version 4, RFC 4122 variant) in the
// Windows byte layout (Data1, Data2, Data3 little-endian, then Data4).
// False when the random source fails (the output is then not valid).
bool HostCreateGuid(uint8_t out[16]);

// ---- Graphics components --------------------------------------------------------------

// GetFileVersionInfoSize of a system component ("d3d9.dll", "d3d8.dll",
// "ddraw.dll", ...; names compare without ASCII case): the size of its
// version resource, 0 when it has none (HOST_ERROR_FILE_NOT_FOUND).
uint32_t HostGetFileVersionInfoSize(const char* file);
// The file version of the component's fixed version information as its four
// numbers (most significant first); false when it has no version resource.
bool HostGetFileVersion(const char* file, uint16_t version[4]);
// VerQueryValue of "\\VarFileInfo\\Translation": the component's one language
// and code page; false when it has no translation table.
bool HostGetFileVersionTranslation(const char* file, uint16_t* language, uint16_t* codePage);
// VerQueryValue of "\\StringFileInfo\\<language><code page>\\CompanyName":
// the company name of that translation (cut to size - 1 characters); false
// when the component has none for it.
bool HostGetFileVersionCompany(const char* file, uint16_t language, uint16_t codePage, char* company, uint32_t size);

// The Direct3D 8 adapter identifier of adapter 0: vendor and device ids and
// the driver version (high part product and version, low part sub-version
// and build, as Windows packs it). False when there is no Direct3D.
bool HostGetAdapterIdentifier(uint32_t* vendorId, uint32_t* deviceId, uint64_t* driverVersion);
// DirectDraw 7's total local 3-D video memory in bytes; false without DirectDraw.
bool HostGetLocalVideoMemory(uint64_t* bytes);

// Where the two answers above come from unless a test setter has spoken:
// the graphics stand-ins (Host/Gfx) register their adapter profile when they
// are linked in; without a provider both are absent. Null entries (or a
// null provider) answer false.
struct HostSysInfoGraphics {
    bool (*adapter)(uint32_t* vendorId, uint32_t* deviceId, uint64_t* driverVersion);
    bool (*videoMemory)(uint64_t* bytes);
};
void HostSysInfoSetGraphicsProvider(const HostSysInfoGraphics* provider);

// ---- Connection and drives ------------------------------------------------------------

// InternetGetConnectedState's flags.
enum : uint32_t {
    HOST_INTERNET_CONNECTION_MODEM = 0x01,
    HOST_INTERNET_CONNECTION_LAN = 0x02,
};
// Result of HostInternetGetConnectedState.
enum HostQueryResult : uint32_t {
    HOST_QUERY_FALSE = 0,        // the call answered false
    HOST_QUERY_TRUE = 1,         // the call answered true
    HOST_QUERY_ABSENT = 2,       // the component or function is missing
    HOST_QUERY_EXCEPTION = 3,    // the call raised an exception
};
// InternetGetConnectedState: HOST_QUERY_TRUE with the connection flags when
// the machine has a default route, HOST_QUERY_FALSE (flags 0) when not.
HostQueryResult HostInternetGetConnectedState(uint32_t* flags);

// The media-type answers of IOCTL_STORAGE_GET_MEDIA_TYPES_EX.
enum : uint32_t {
    HOST_MEDIA_DEVICE_CD_ROM = 2,
    HOST_MEDIA_DEVICE_DVD = 51,
};
// One interface of the CD-ROM interface class.
struct HostOpticalDrive {
    char devicePath[64];   // the interface's device path
    uint32_t mediaDevice;  // answer of the media-type query; 0 when it was not answered
};
// SetupDiGetClassDevs + SetupDiEnumDeviceInterfaces over the present CD-ROM
// interfaces: writes at most max drives and their total into *count. False
// when the device lists cannot be had.
bool HostListOpticalDrives(HostOpticalDrive* drives, uint32_t max, uint32_t* count);

// ---- Tests --------------------------------------------------------------------------------

// Gives the component file a version resource of resourceSize bytes with
// the given version (resourceSize 0 removes it). Up to 8 components.
void HostSysInfoSetFileVersion(const char* file, uint32_t resourceSize, const uint16_t version[4]);
// Gives a component set above its translation and company name (a
// component without them after each HostSysInfoSetFileVersion).
void HostSysInfoSetFileVersionStrings(const char* file, uint16_t language, uint16_t codePage, const char* company);
// Makes adapter 0 present with these ids (present false: absent), over the
// graphics provider until reset.
void HostSysInfoSetAdapter(bool present, uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion);
// Makes DirectDraw present with this much local video memory (or absent),
// over the graphics provider until reset.
void HostSysInfoSetVideoMemory(bool present, uint64_t bytes);
// Replaces the connection state's answer (and flags) until reset.
void HostSysInfoSetConnection(HostQueryResult result, uint32_t flags);
// Replaces the optical drive listing until reset: listed false makes the
// listing fail; otherwise the count drives given are the present ones.
void HostSysInfoSetOpticalDrives(bool listed, const HostOpticalDrive* drives, uint32_t count);
// Back to the machine's own answers for all of the above.
void HostSysInfoReset();
