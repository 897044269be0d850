/*
 * Turns an adapter's vendor and device ids, driver version and system code into workaround flags,
 * two quality levels and a family name. Dx9CompatLookup drives it: Dx9CompatChip reduces the ids
 * to a family and subfamily, those numbers select rows in the rule and quality tables, and the
 * family picks the name. Callers get the system code from Dx9CompatOsCode, whose numbers the rules
 * use. The family and subfamily numbers tie the tables together, so changing one in the chip or
 * family table means changing the rules and quality rows that name it. The tables are constant and
 * no state is kept between calls.
 */
#include "Engine/Dx9/Dx9Compat.h"

namespace {

// A range of device ids of one vendor. Several rows may share a subfamily, as ids of one chip
// group are often scattered.
struct ChipRow {
    uint32_t vendorId;
    uint32_t low, high;   // inclusive
    // The key into kQuality and kRules. Numbers start at 1 because 0 stands for an unmatched chip
    // here and for "any" in a rule.
    uint32_t subfamily;
};
// Matched in this order; the first row holding the device id gives the subfamily.
const ChipRow kChips[] = {
    {0x121A, 0x0003, 0x0004, 1}, {0x121A, 0x0005, 0x0005, 2}, {0x121A, 0x0007, 0x0007, 3},
    {0x121A, 0x0009, 0x0009, 4},
    {0x3D3D, 0x0004, 0x0005, 5}, {0x3D3D, 0x1004, 0x1004, 5},
    {0x3D3D, 0x0007, 0x0007, 6}, {0x3D3D, 0x0009, 0x0009, 6}, {0x3D3D, 0x0100, 0x0100, 6},
    {0x3D3D, 0x0301, 0x0301, 6}, {0x3D3D, 0x3D04, 0x3D07, 6},
    {0x3D3D, 0x000A, 0x000A, 7},
    {0x1002, 0x4742, 0x4750, 8}, {0x1002, 0x4C47, 0x4C54, 8},
    {0x1002, 0x5041, 0x5058, 9}, {0x1002, 0x5245, 0x534E, 9}, {0x1002, 0x4C46, 0x4C46, 9},
    {0x1002, 0x4335, 0x4337, 10},
    {0x1002, 0x4337, 0x4337, 11}, {0x1002, 0x4C59, 0x4C5A, 11},
    {0x1002, 0x4C57, 0x4C57, 12},
    {0x1002, 0x4237, 0x4237, 13}, {0x1002, 0x4437, 0x4437, 13}, {0x1002, 0x5159, 0x515A, 13},
    {0x1002, 0xCAB3, 0xCAB3, 13},
    {0x1002, 0x5144, 0x5144, 14},
    {0x1002, 0x5157, 0x5157, 15},
    {0x1002, 0x4242, 0x4242, 16}, {0x1002, 0x5148, 0x5155, 16},
    {0x1002, 0x4966, 0x496F, 17}, {0x1002, 0x4C64, 0x4C64, 17}, {0x1002, 0x4C66, 0x4C66, 17},
    {0x1002, 0x4C67, 0x4C6F, 17},
    {0x1002, 0x514D, 0x516D, 18}, {0x1002, 0x5833, 0x5838, 18}, {0x1002, 0x7834, 0x7834, 18},
    {0x1002, 0x5960, 0x5964, 19}, {0x1002, 0x5940, 0x5942, 19}, {0x1002, 0x5D44, 0x5D44, 19},
    {0x1002, 0x5C41, 0x5C41, 19}, {0x1002, 0x5C43, 0x5C43, 19}, {0x1002, 0x5C61, 0x5C63, 19},
    {0x1002, 0x4150, 0x4152, 20},
    {0x1002, 0x4E44, 0x4E45, 21}, {0x1002, 0x4E64, 0x4E65, 21}, {0x1002, 0x4E50, 0x4E50, 21},
    {0x1002, 0x4148, 0x4148, 22}, {0x1002, 0x4168, 0x4168, 22}, {0x1002, 0x4E48, 0x4E49, 22},
    {0x1002, 0x4E4A, 0x4E4B, 22}, {0x1002, 0x4E68, 0x4E6B, 22},
    {0x1002, 0x5B60, 0x5B60, 23}, {0x1002, 0x5B70, 0x5B70, 23}, {0x1002, 0x5B64, 0x5B64, 23},
    {0x1002, 0x5B74, 0x5B74, 23},
    {0x1002, 0x3E50, 0x3E50, 24}, {0x1002, 0x3E70, 0x3E70, 24}, {0x1002, 0x3E54, 0x3E54, 24},
    {0x1002, 0x3E74, 0x3E74, 24},
    {0x1002, 0x4A48, 0x4A4E, 25}, {0x1002, 0x4A68, 0x4A6E, 25}, {0x1002, 0x5548, 0x5554, 25},
    {0x1002, 0x5568, 0x5568, 25},
    {0x8086, 0x7800, 0x7800, 26},
    {0x8086, 0x7120, 0x712A, 27},
    {0x8086, 0x1132, 0x1132, 28},
    {0x8086, 0x2562, 0x2562, 29},
    {0x8086, 0x2582, 0x2582, 30}, {0x8086, 0x2782, 0x2782, 30}, {0x8086, 0x2592, 0x2592, 30},
    {0x8086, 0x2792, 0x2792, 30},
    {0x8086, 0x2772, 0x2772, 31}, {0x8086, 0x2776, 0x2776, 31}, {0x8086, 0x27A2, 0x27A2, 31},
    {0x8086, 0x27A6, 0x27A6, 31}, {0x8086, 0x2972, 0x2973, 31},
    {0x8086, 0x29A2, 0x29A3, 32}, {0x8086, 0x2A02, 0x2A03, 32}, {0x8086, 0x2992, 0x2993, 32},
    {0x102B, 0x1000, 0x1001, 33}, {0x102B, 0x0520, 0x0521, 34}, {0x102B, 0x0525, 0x0525, 35},
    {0x102B, 0x1525, 0x1525, 36}, {0x102B, 0x1527, 0x1527, 37}, {0x102B, 0x2527, 0x2527, 37},
    {0x12D2, 0x0018, 0x0019, 38},
    {0x10DE, 0x0020, 0x0020, 39},
    {0x10DE, 0x0028, 0x002D, 40}, {0x10DE, 0x00A0, 0x00A0, 40}, {0x10DE, 0x002E, 0x002F, 40},
    {0x10DE, 0x0100, 0x010F, 41},
    {0x10DE, 0x0110, 0x011F, 42}, {0x10DE, 0x0150, 0x015F, 42}, {0x10DE, 0x0170, 0x0173, 42},
    {0x10DE, 0x0180, 0x018F, 42},
    {0x10DE, 0x0174, 0x017C, 45},
    {0x10DE, 0x0200, 0x020F, 43},
    {0x10DE, 0x0250, 0x025F, 44}, {0x10DE, 0x0280, 0x028F, 44},
    {0x10DE, 0x0300, 0x030F, 46}, {0x10DE, 0x0310, 0x031F, 46}, {0x10DE, 0x0330, 0x0338, 46},
    {0x10DE, 0x0341, 0x0343, 46},
    {0x10DE, 0x0321, 0x0324, 47},
    {0x10DE, 0x031A, 0x031B, 48}, {0x10DE, 0x0324, 0x032C, 48},
    {0x10DE, 0x014F, 0x014F, 49}, {0x10DE, 0x0221, 0x0221, 49}, {0x10DE, 0x00F3, 0x00F3, 49},
    {0x10DE, 0x0161, 0x0162, 49}, {0x10DE, 0x0167, 0x0167, 49}, {0x10DE, 0x0164, 0x0164, 49},
    {0x10DE, 0x00F1, 0x00F2, 50}, {0x10DE, 0x0140, 0x0148, 50},
    {0x10DE, 0x0040, 0x004E, 51}, {0x10DE, 0x00F0, 0x00F0, 51}, {0x10DE, 0x00F9, 0x00F9, 51},
    {0x10DE, 0x00C0, 0x00C2, 51}, {0x10DE, 0x00C8, 0x00C9, 51},
    {0x10DE, 0x0091, 0x0092, 52}, {0x10DE, 0x0099, 0x0099, 52},
    {0x5333, 0x8A20, 0x8A21, 53}, {0x5333, 0x8A22, 0x8A23, 54}, {0x5333, 0x8C10, 0x8C12, 54},
    {0x5333, 0x9102, 0x9102, 55},
    {0x1039, 0x6300, 0x6300, 56},
    // The first id above the last: this row never matches, it only names the vendor.
    {0x1023, 0x9880, 0x9800, 57},
};

// The family follows from the vendor alone, so a device id absent from kChips still gets its
// family and the rules that ask for nothing narrower.
struct FamilyRow {
    uint32_t vendorId;
    uint32_t family;
};
// Two vendors, 0x12D2 and 0x10DE, share family 6 and with it the family-wide rules and the name.
const FamilyRow kFamilies[] = {
    {0x121A, 1}, {0x3D3D, 2}, {0x1002, 3}, {0x8086, 4}, {0x102B, 5},
    {0x12D2, 6}, {0x10DE, 6}, {0x5333, 7}, {0x1039, 8}, {0x1023, 9},
};
// Indexed by family, with 0 for an unknown vendor. Families 1, 7 and 9 have an empty name too, so
// an empty name does not prove the vendor is unknown. The size must agree with the bound in
// Dx9CompatFamilyName.
const char* const kFamilyNames[10] = {"", "", "3dlabs", "ati", "intel", "matrox", "nvidia", "", "sis", ""};

// Both quality values for a run of subfamilies.
struct QualityRow {
    uint32_t low, high;   // subfamilies, inclusive
    uint32_t quality1, quality2;
};
// The rows are not in numeric order, but their ranges do not overlap, so the order has no effect.
// Subfamilies without a row, such as 18 or 33 to 37, keep the caller's values.
const QualityRow kQuality[] = {
    {13, 15, 1, 0}, {16, 17, 1, 1}, {19, 24, 1, 1}, {25, 25, 2, 2}, {26, 29, 0, 0}, {30, 32, 1, 1},
    {38, 42, 0, 0}, {43, 44, 1, 1}, {46, 46, 1, 1}, {49, 49, 1, 1}, {45, 45, 0, 1}, {47, 48, 0, 1},
    {50, 52, 2, 2},
};

// The open ends of a version range. ANY_HIGH is also a marker: the lookup skips the upper test for
// it, so even the largest version value matches.
constexpr uint64_t ANY_LOW = 0, ANY_HIGH = ~uint64_t{0};
// Keeps the rule rows short. The ranges rely on packed versions comparing as plain numbers in
// version order, first part first.
constexpr uint64_t V(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return Dx9DriverVersion(a, b, c, d); }

// One condition and the flags it adds. All of family, subfamily, system and version range must
// hold.
struct Rule {
    uint32_t family, subfamily, os;   // 0 = any
    uint64_t from, to;                // from inclusive; to exclusive, ANY_HIGH inclusive
    uint32_t flags;
};
// Rules do not exclude each other: the flags of every matching row are combined, so row order is
// free and a chip may appear many times. A range such as 4.13.1.1240 to 4.13.1.1241 covers the
// single build 1240, as the upper end is left out.
const Rule kRules[] = {
    {3, 8, 0, ANY_LOW, ANY_HIGH, 0x8000},
    {3, 9, 0, ANY_LOW, ANY_HIGH, 0x8000},
    {6, 38, 0, ANY_LOW, ANY_HIGH, 0x20},
    {6, 0, 0, ANY_LOW, V(6, 0, 0, 0), 0x4000},
    {6, 0, 0, V(4, 13, 1, 1240), V(4, 13, 1, 1241), 0x100},
    {6, 0, 0, V(5, 13, 1, 1240), V(5, 13, 1, 1241), 0x100},
    {6, 0, 0, ANY_LOW, V(6, 13, 10, 4072), 0x800000},
    {6, 41, 0, ANY_LOW, ANY_HIGH, 0x200000},
    {6, 42, 0, ANY_LOW, ANY_HIGH, 0x200000},
    {6, 43, 0, ANY_LOW, ANY_HIGH, 0x200000},
    {6, 43, 0, ANY_LOW, ANY_HIGH, 0x400},
    {6, 41, 0, ANY_LOW, ANY_HIGH, 0x1},
    {6, 42, 0, ANY_LOW, ANY_HIGH, 0x1},
    {6, 43, 0, ANY_LOW, ANY_HIGH, 0x1},
    {6, 44, 0, ANY_LOW, ANY_HIGH, 0x1},
    {6, 0, 0, ANY_LOW, ANY_HIGH, 0x1000000},
    {3, 13, 0, ANY_LOW, ANY_HIGH, 0x10},
    {3, 14, 0, ANY_LOW, ANY_HIGH, 0x10},
    {3, 15, 0, ANY_LOW, ANY_HIGH, 0x10},
    {6, 46, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, 46, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {6, 47, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, 47, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {6, 48, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, 48, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {4, 0, 0, ANY_LOW, ANY_HIGH, 0x80},
    {6, 0, 2, ANY_LOW, ANY_HIGH, 0x2},
    {6, 0, 3, ANY_LOW, ANY_HIGH, 0x2},
    {3, 13, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40},
    {3, 13, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40},
    {3, 10, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40},
    {3, 10, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40},
    {4, 27, 0, ANY_LOW, ANY_HIGH, 0x1000},
    {6, 39, 0, ANY_LOW, ANY_HIGH, 0x1000},
    {6, 40, 0, ANY_LOW, ANY_HIGH, 0x1000},
    {6, 0, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x200},
    {6, 0, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x200},
    {3, 16, 0, ANY_LOW, ANY_HIGH, 0x20000},
    {3, 17, 0, ANY_LOW, ANY_HIGH, 0x20000},
    {3, 18, 0, ANY_LOW, ANY_HIGH, 0x20000},
    {3, 19, 0, ANY_LOW, ANY_HIGH, 0x20000},
    {4, 30, 0, ANY_LOW, ANY_HIGH, 0x4000040},
    {4, 31, 0, ANY_LOW, ANY_HIGH, 0x4000040},
    {4, 32, 0, ANY_LOW, ANY_HIGH, 0x4000040},
    {4, 26, 0, ANY_LOW, ANY_HIGH, 0x8000000},
    {4, 27, 0, ANY_LOW, ANY_HIGH, 0x8000000},
    {4, 28, 0, ANY_LOW, ANY_HIGH, 0x8000000},
    {4, 29, 0, ANY_LOW, ANY_HIGH, 0x8000000},
    {4, 30, 0, ANY_LOW, ANY_HIGH, 0x10000000},
    {4, 31, 0, ANY_LOW, ANY_HIGH, 0x10000000},
    {4, 32, 0, ANY_LOW, ANY_HIGH, 0x10000000},
    {3, 0, 1, V(4, 14, 1, 512), ANY_HIGH, 0x10800},
    {3, 0, 2, V(4, 14, 1, 512), ANY_HIGH, 0x10800},
    {3, 0, 3, V(4, 14, 1, 512), ANY_HIGH, 0x10800},
    {0, 0, 1, ANY_LOW, ANY_HIGH, 0x10800},
    {0, 0, 2, ANY_LOW, ANY_HIGH, 0x10800},
    {0, 0, 3, ANY_LOW, ANY_HIGH, 0x10800},
    {6, 0, 6, ANY_LOW, ANY_HIGH, 0x2000},
    {3, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 9138), 0x400000},
    {3, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6476), 0x400000},
    {6, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 6176), 0x400000},
    {6, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6177), 0x400000},
};
// Adding or removing a rule stops the build until this count is changed too, which catches a row
// lost by accident.
static_assert(sizeof kRules / sizeof kRules[0] == 62, "the driver rules");

// Zero is a wildcard on the rule's side alone. An unknown chip with subfamily 0 matches rules with
// subfamily 0 but not a rule for subfamily 41, and an unknown system code behaves the same way.
bool Matches(uint32_t ruleValue, uint32_t value)
{
    return ruleValue == 0 || ruleValue == value;
}

}   // namespace

// The low word is laid out as Windows GetVersion returns it, major version in the low byte and
// minor in the next: 0x5A04 is 4.90 and gives 3, 0x0105 is 5.1 and gives 5. The upper half is
// masked off.
uint32_t Dx9CompatOsCode(uint32_t version)
{
    switch (version & 0xFFFF) {
    case 0x0004: return 1;
    case 0x0A04: return 2;
    case 0x5A04: return 3;
    case 0x0005: return 4;
    case 0x0105: return 5;
    case 0x0006: return 6;
    // Any other version, 6.1 (0x0106) for instance, gets 0 and so meets just the rules that hold
    // for every system.
    default: return 0;
    }
}

void Dx9CompatChip(uint32_t vendorId, uint32_t deviceId, uint32_t* family, uint32_t* subfamily)
{
    *family = 0;
    *subfamily = 0;
    // No early exit is needed, as each vendor id appears once in the table.
    for (const FamilyRow& row : kFamilies)
        if (row.vendorId == vendorId)
            *family = row.family;
    // Where ranges meet, the earlier row decides: device 0x0324 of vendor 0x10DE lies in the rows
    // for 47 and 48 and gets 47. Moving rows can therefore change a chip's flags and quality.
    for (const ChipRow& row : kChips) {
        if (row.vendorId == vendorId && deviceId >= row.low && deviceId <= row.high) {
            *subfamily = row.subfamily;
            // Falling out of the loop instead leaves the subfamily 0 while the family found above
            // stands.
            return;
        }
    }
}

// On false both outputs are left untouched; Dx9CompatLookup relies on this for its defaults.
bool Dx9CompatQuality(uint32_t subfamily, uint32_t* quality1, uint32_t* quality2)
{
    for (const QualityRow& row : kQuality) {
        if (subfamily >= row.low && subfamily <= row.high) {
            *quality1 = row.quality1;
            *quality2 = row.quality2;
            return true;
        }
    }
    return false;
}

const char* Dx9CompatFamilyName(uint32_t family)
{
    // The bound also covers family numbers from a caller that did not get them from Dx9CompatChip.
    return family < 10 ? kFamilyNames[family] : "";
}

Dx9CompatResult Dx9CompatLookup(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion, uint32_t osCode)
{
    // The two 2s are the quality levels that stay in force when the subfamily has no quality row.
    Dx9CompatResult result{0, 0, 0, 2, 2, ""};
    Dx9CompatChip(vendorId, deviceId, &result.family, &result.subfamily);
    // Example: vendor 0x10DE, device 0x0200, driver 6.14.10.7000, system code 5. The chip is
    // family 6, subfamily 43; its own rows add 0x200000, 0x400 and 0x1, the family row adds
    // 0x1000000, and the version-bound rows all miss. The flags are 0x1200401, both quality levels
    // 1 and the name "nvidia".
    for (const Rule& rule : kRules) {
        if (!Matches(rule.family, result.family) || !Matches(rule.subfamily, result.subfamily) || !Matches(rule.os, osCode))
            continue;
        // Lower end included, upper end not: with a range of 5664 to 5673, build 5672 matches and
        // 5673 does not.
        if (driverVersion < rule.from || (rule.to != ANY_HIGH && driverVersion >= rule.to))
            continue;
        result.flags |= rule.flags;
    }
    // Set for every adapter, an unrecognised one included, so the flags are never 0.
    result.flags |= 0x1;
    // The result is ignored on purpose of the defaults: an unlisted subfamily simply keeps 2 and
    // 2.
    Dx9CompatQuality(result.subfamily, &result.quality1, &result.quality2);
    result.familyName = Dx9CompatFamilyName(result.family);
    return result;
}
