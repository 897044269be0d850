// Dx9Compat: the compatibility flags of a display adapter from built-in
// tables of graphics chips, Windows versions and driver versions. The chip
// table and the quality hints are shared with the Direct3D 8 back end.
#pragma once

#include <cstdint>

struct Dx9CompatResult {
    uint32_t flags;            // union of the flags of every matching driver rule
    uint32_t family;           // chip family (the vendor's); 0 for an unknown vendor
    uint32_t subfamily;        // 0 when no chip row holds the device id
    uint32_t quality1;         // hints 0..2 (settings 19 and 20)
    uint32_t quality2;
    const char* familyName;    // "nvidia", "ati"...; "" when the family has none
};

// A driver version a.b.c.d as one comparable number.
constexpr uint64_t Dx9DriverVersion(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    return a << 48 | b << 32 | c << 16 | d;
}

// OS code of the low 16 bits of GetVersion (low byte major, high byte minor):
// 0x0004 -> 1, 0x0A04 -> 2, 0x5A04 -> 3, 0x0005 -> 4, 0x0105 -> 5, 0x0006 -> 6,
// anything else 0.
uint32_t Dx9CompatOsCode(uint32_t version);

// Chip lookup: the first row with the vendor and the device id in range
// gives family and subfamily; without one, the family of the vendor's rows
// and subfamily 0 (family 0 for an unknown vendor).
void Dx9CompatChip(uint32_t vendorId, uint32_t deviceId, uint32_t* family, uint32_t* subfamily);
// Quality hints of a subfamily; false (outputs untouched) when it has none.
bool Dx9CompatQuality(uint32_t subfamily, uint32_t* quality1, uint32_t* quality2);
// Name of a chip family ("" when it has none).
const char* Dx9CompatFamilyName(uint32_t family);

// Everything for an adapter identity of the HAL device: the driver rules'
// flags plus 0x1 (user clip planes are never sent to the device), the chip,
// the quality hints (2, 2 by default) and the family name.
Dx9CompatResult Dx9CompatLookup(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion, uint32_t osCode);
