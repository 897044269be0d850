/*
 * Builds the set of compatibility flags for one display adapter. DxCompatOsClass first turns a
 * Windows version into a small class number. DxCompatLookup then resolves the chip to a vendor
 * class and family through the tables shared with the Direct3D 9 back end, and tests that identity
 * against each row of kRules. The flags of matching rows are ORed together, so row order does not
 * matter. Nothing is stored between calls; the result is returned by value.
 */
#include "Engine/Dx/DxCompat.h"

#include "Engine/Dx9/Dx9Compat.h"

namespace {

// Vendor classes of the rules.
constexpr uint32_t ATI = 3, INTEL = 4, NVIDIA = 6;
// As the upper end is exclusive, this pair admits each version except the all-ones value itself.
constexpr uint64_t ANY_LOW = 0, ANY_HIGH = ~uint64_t{0};

// A row matches when all its conditions hold; a zero low bound switches the family or system test
// off.
struct Rule {
    uint32_t flag;
    uint32_t vendorClass;           // 0 = any
    uint32_t familyLow, familyHigh; // 0, 0 = any
    uint32_t osLow, osHigh;         // 0, 0 = any
    uint64_t driverFrom, driverTo;  // from inclusive, to exclusive
};

// Shortens the table rows. Each part must stay below 65536, or it would spill into the part above
// it.
constexpr uint64_t V(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return DxDriverVersion(a, b, c, d); }

// A flag may appear in several rows, which widens it: 0x8 covers builds 5664 to 5672 under both
// 4.14.10 and 6.14.10, while 5673 is already outside.
const Rule kRules[] = {
    {0x1, NVIDIA, 41, 44, 0, 0, ANY_LOW, ANY_HIGH},
    {0x2, NVIDIA, 0, 0, 2, 3, ANY_LOW, ANY_HIGH},
    {0x8, NVIDIA, 46, 48, 0, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673)},
    {0x8, NVIDIA, 46, 48, 0, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673)},
    {0x10, ATI, 13, 15, 0, 0, ANY_LOW, ANY_HIGH},
    {0x20, NVIDIA, 38, 38, 0, 0, ANY_LOW, ANY_HIGH},
    {0x40, ATI, 13, 13, 0, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497)},
    {0x40, ATI, 13, 13, 0, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497)},
    {0x40, ATI, 10, 10, 0, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497)},
    {0x40, ATI, 10, 10, 0, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497)},
    {0x40, INTEL, 30, 32, 0, 0, ANY_LOW, ANY_HIGH},
    {0x80, INTEL, 0, 0, 0, 0, ANY_LOW, ANY_HIGH},
    {0x100, NVIDIA, 0, 0, 0, 0, V(4, 13, 1, 1240), V(4, 13, 1, 1241)},
    {0x100, NVIDIA, 0, 0, 0, 0, V(5, 13, 1, 1240), V(5, 13, 1, 1241)},
    {0x200, NVIDIA, 0, 0, 0, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673)},
    {0x200, NVIDIA, 0, 0, 0, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673)},
    {0x400, NVIDIA, 43, 43, 0, 0, ANY_LOW, ANY_HIGH},
    {0x800, ATI, 0, 0, 1, 3, V(4, 14, 1, 512), ANY_HIGH},
    {0x1000, INTEL, 27, 27, 0, 0, ANY_LOW, ANY_HIGH},
    {0x1000, NVIDIA, 39, 40, 0, 0, ANY_LOW, ANY_HIGH},
    {0x2000, NVIDIA, 0, 0, 0, 0, ANY_LOW, V(6, 0, 0, 0)},
    {0x4000, ATI, 8, 9, 0, 0, ANY_LOW, ANY_HIGH},
    {0x8000, ATI, 0, 0, 1, 3, V(4, 14, 1, 512), ANY_HIGH},
    {0x10000, ATI, 16, 19, 0, 0, ANY_LOW, ANY_HIGH},
    {0x100000, NVIDIA, 41, 43, 0, 0, ANY_LOW, ANY_HIGH},
    {0x200000, ATI, 0, 0, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 9138)},
    {0x200000, ATI, 0, 0, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6476)},
    {0x200000, NVIDIA, 0, 0, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 6176)},
    {0x200000, NVIDIA, 0, 0, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6177)},
    {0x400000, NVIDIA, 0, 0, 0, 0, ANY_LOW, V(6, 13, 10, 4072)},
    {0x800000, NVIDIA, 0, 0, 0, 0, ANY_LOW, ANY_HIGH},
    {0x2000000, INTEL, 30, 32, 0, 0, ANY_LOW, ANY_HIGH},
    {0x4000000, INTEL, 26, 29, 0, 0, ANY_LOW, ANY_HIGH},
    {0x8000000, INTEL, 30, 32, 0, 0, ANY_LOW, ANY_HIGH},
};

bool InRange(uint32_t value, uint32_t low, uint32_t high)
{
    return (low == 0 && high == 0) || (value >= low && value <= high);
}

}   // namespace

// Versions outside the list, 5.2 for instance, give 0, and rows with a system range then do not
// match.
uint32_t DxCompatOsClass(uint32_t major, uint32_t minor)
{
    if (major == 4 && minor == 0)
        return 1;
    if (major == 4 && minor == 10)
        return 2;
    if (major == 4 && minor == 90)
        return 3;
    if (major == 5 && minor == 0)
        return 4;
    if (major == 5 && minor == 1)
        return 5;
    return 0;
}

DxCompatResult DxCompatLookup(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion, uint32_t osClass)
{
    // The chip table and the quality hints are those of the Direct3D 9 back
    // end: its family is this back end's vendor class, its subfamily our family.
    DxCompatResult result{0, 0, 0, 1, 1, ""};
    Dx9CompatChip(vendorId, deviceId, &result.vendorClass, &result.family);
    // An unknown vendor leaves with no flags, both quality hints at 1 and an empty name.
    if (result.vendorClass == 0)
        return result;
    for (const Rule& rule : kRules) {
        if (rule.vendorClass != 0 && rule.vendorClass != result.vendorClass)
            continue;
        // A known vendor with an unlisted chip has family 0, so it fails rows with a family range
        // but can still match the vendor-wide ones.
        if (rule.familyLow != 0 && (result.family < rule.familyLow || result.family > rule.familyHigh))
            continue;
        if (!InRange(osClass, rule.osLow, rule.osHigh) || (rule.osLow != 0 && osClass == 0))
            continue;
        if (driverVersion < rule.driverFrom || driverVersion >= rule.driverTo)
            continue;
        result.flags |= rule.flag;
    }
    Dx9CompatQuality(result.family, &result.quality1, &result.quality2);
    result.vendorName = Dx9CompatFamilyName(result.vendorClass);
    return result;
}
