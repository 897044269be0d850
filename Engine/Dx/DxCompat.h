// DxCompat: compatibility flags of a display adapter, from tables of chips,
// operating systems and driver versions. The flags steer the back end around
// known driver and chip faults (no clip planes, no shaders, software vertex
// processing, a fixed video-memory figure...).
#pragma once

#include <cstdint>

struct DxCompatResult {
    uint32_t flags;          // union of the flags of every matching rule
    uint32_t vendorClass;    // 0 for an unknown vendor
    uint32_t family;         // 0 when no chip row matches
    uint32_t quality1;       // 0, 1 or 2
    uint32_t quality2;
    const char* vendorName;  // "nvidia", "ati"...; "" for an unknown vendor
};

// Operating-system class of a Windows version (major, minor): 4.0 -> 1,
// 4.10 -> 2, 4.90 -> 3, 5.0 -> 4, 5.1 -> 5, anything else 0.
uint32_t DxCompatOsClass(uint32_t major, uint32_t minor);

// The flags of an adapter identity. driverVersion holds the four 16-bit
// parts of the driver version, high to low. The clip-plane flag (0x1 for a
// device without user clip planes) is the caller's.
DxCompatResult DxCompatLookup(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion, uint32_t osClass);

// A driver version a.b.c.d as one comparable number.
constexpr uint64_t DxDriverVersion(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    return a << 48 | b << 32 | c << 16 | d;
}
