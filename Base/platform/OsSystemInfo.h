// System information: a description of the player's machine (processor,
// memory, Windows version, display adapter, DirectX level, sound device,
// modem connection and DVD drive) gathered into one fixed 92-byte record
// that the authentication client sends once per login connection, plus the
// processor identity for crash reports and the user name, computer name and
// fresh GUIDs for the session's hello and machine identity.
//
// Every probe degrades to zeros: a missing component, function or device
// leaves its fields 0; the modem and DVD probes record a failed query in
// their flags. Nothing here asserts on what the system answers.
#pragma once

#include <cstdint>

// The system information record, sent unchanged (little-endian, packed).
#pragma pack(push, 1)
struct OsSystemInfo {
    uint8_t version;            // 3
    uint8_t reserved0;
    uint16_t size;              // 92
    uint8_t processors;         // number of processors (255 at most)
    uint8_t reserved1;
    uint16_t cpuFeatures;       // OS_CPU_* flags
    uint16_t cpuMhz;            // 0 without the time-stamp counter
    uint16_t cpuSignature;      // stepping, model, family: low 12 bits of leaf 1 EAX
    char cpuVendor[12];         // as the processor reports it, no terminator
    uint8_t osMajor;
    uint8_t osMinor;
    uint16_t physicalMiB;       // rounded to the nearest MiB
    uint32_t hardwareFlags;     // OS_HW_* flags
    uint32_t adapterDeviceId;
    uint32_t driverBuild;       // low 16 bits of the driver version's low word
    uint32_t adapterVendorId;
    uint16_t videoMiB;          // local 3-D video memory, rounded like physicalMiB
    uint16_t directXLevel;      // OS_DX_* code
    char soundName[24];         // terminated within the field
    char soundVendor[16];       // terminated within the field
    uint32_t soundCaps;         // bits 0-3 EAX level, 4-15 2-D channels, 16-31 3-D channels
};
#pragma pack(pop)
static_assert(sizeof(OsSystemInfo) == 92);

constexpr uint8_t OS_SYSTEM_INFO_VERSION = 3;

// Processor feature flags of the record.
enum : uint16_t {
    OS_CPU_3DNOW = 0x0001,      // "AuthenticAMD" with extended EDX bit 31
    OS_CPU_CMOV = 0x0002,
    OS_CPU_EST = 0x0004,        // enhanced SpeedStep
    OS_CPU_HTT = 0x0008,        // hyper-threading
    OS_CPU_MMX = 0x0010,
    OS_CPU_PSN = 0x0020,        // processor serial number
    OS_CPU_SSE = 0x0040,
    OS_CPU_SSE2 = 0x0080,
    OS_CPU_SSE3 = 0x0100,
    OS_CPU_TSC = 0x0200,        // time-stamp counter
};

// Hardware flags of the record.
enum : uint32_t {
    OS_HW_MODEM = 1,            // the internet connection is by modem
    OS_HW_MODEM_FAILED = 2,     // the connection query failed
    OS_HW_DVD = 4,              // a DVD drive is present
    OS_HW_DVD_FAILED = 8,       // the drive query failed
};

// DirectX level codes of the record.
enum : uint16_t {
    OS_DX_NONE = 0,
    OS_DX_DDRAW_400 = 0x8020,   // ddraw.dll 4.8.0.400 / 5.1.2258.400
    OS_DX_D3D8_881 = 0x8120,    // d3d8.dll 4.8.1.881 / 5.1.2600.881
    OS_DX_D3D8_901 = 0x8161,    // d3d8.dll 4.8.1.901 / 5.1.2600.901
    OS_DX_D3D9 = 0x9020,        // d3d9.dll has a version resource
};

// Zero-fills info and fills every field in record order. Takes at least
// 100 ms (the processor clock measurement) with the calling thread's
// priority raised where the system allows; run it once and keep the record.
void OsGetSystemInfo(OsSystemInfo* info);
// Stores the sound device description used by later OsGetSystemInfo calls:
// name (23 characters at most) and vendor (15 at most), 8-bit text (null is
// empty), and the capabilities made of the channel counts and EAX level
// (each held to its field's width). Called once the sound output has started.
void OsSetSoundDeviceInfo(const char* name, const char* vendor, uint32_t channels2d, uint32_t channels3d,
                          uint32_t eaxLevel);
// The processor's vendor text (12 bytes, no terminator; zeros when it cannot
// be queried) and its 12-bit signature, for the crash report. Neither null.
void OsGetCpuIdentity(char vendor[12], uint16_t* signature);
// A fresh GUID into out (16 bytes): 1 on success, 0 when none can be made
// (out is then not valid; the caller zero-fills it).
uint32_t OsCreateGuid(uint8_t out[16]);
// The user's name (read as ANSI text, 256 characters at most) into n wide
// characters, always terminated; empty when it cannot be read. n > 0.
void OsGetUserName(uint32_t n, char16_t* out);
// The computer's name (15 characters at most) into n wide characters,
// always terminated; empty when it cannot be read. n > 0.
void OsGetComputerName(uint32_t n, char16_t* out);

// ---- The probes OsGetSystemInfo is made of ---------------------------------------------

// Processor identification: vendor text (12 bytes, zeros without the
// instruction), signature and OS_CPU_* flags.
void OsCpuIdFeatures(char vendor[12], uint16_t* signature, uint16_t* features);
// Measures the processor clock over at least 100 ms of the executive clock
// (real time: never under the Host's manual clock).
uint16_t OsMeasureCpuMhz();
// The clock from cycles counted over ms milliseconds (ms > 0), rounding up
// from .9 MHz; held to 65535.
uint16_t OsCpuMhzFromCycles(uint64_t cycles, uint32_t ms);
// Bytes as whole MiB rounded to the nearest, held to 65535.
uint16_t OsBytesToMiB(uint64_t bytes);
// The DirectX level code from the system components' file versions.
uint16_t OsGetDirectXLevel();
// OS_HW_MODEM and OS_HW_MODEM_FAILED from the internet connection state.
uint32_t OsDetectModem();
// OS_HW_DVD and OS_HW_DVD_FAILED from the CD-ROM interfaces.
uint32_t OsDetectDvdDrive();
