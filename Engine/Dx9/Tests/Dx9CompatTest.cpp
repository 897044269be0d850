// Compatibility flags of fabricated adapter identities: chips, Windows
// versions and driver versions through the driver rules.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Dx9/Dx9Compat.h"

namespace {

// Shortens the table's rows; the four parts are those of a Windows driver version, as in
// 6.14.10.7000.
constexpr uint64_t V(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return Dx9DriverVersion(a, b, c, d); }

// One row of kCases: what labels it, the fields up to os are the input, and the rest is the
// expected result. Rows are filled by position, so a new field or another order here means
// changing each row.
struct Case {
    const char* what;
    uint32_t vendor, device;
    uint64_t driver;
    uint32_t os;
    // flags is compared as a whole word, so a flag too many fails a row just as a missing one
    // does. For ATI 4337, driver 6094 adds 0x40 and 0x400000, while 6497 is already outside the
    // window and leaves 0x1 alone.
    uint32_t flags, family, subfamily, quality1, quality2;
    const char* name;
};

// XP is OS code 5, Windows 98 code 2, Vista code 6.
const Case kCases[] = {
    {"NVIDIA 0324 is subfamily 47, not 48", 0x10DE, 0x0324, V(6, 14, 10, 7000), 5,
     0x1 | 0x1000000, 6, 47, 0, 1, "nvidia"},
    {"NVIDIA 0324 in the fade-fault window", 0x10DE, 0x0324, V(6, 14, 10, 5670), 5,
     0x1 | 0x1000000 | 0x8 | 0x200 | 0x400000, 6, 47, 0, 1, "nvidia"},
    {"ATI 4337 is subfamily 10, not 11", 0x1002, 0x4337, V(6, 14, 10, 7000), 5, 0x1, 3, 10, 2, 2, "ati"},
    {"ATI 4337 in the software-processing window", 0x1002, 0x4337, V(6, 14, 10, 6094), 5,
     0x1 | 0x40 | 0x400000, 3, 10, 2, 2, "ati"},
    {"ATI 4337 at the window's end", 0x1002, 0x4337, V(6, 14, 10, 6497), 5, 0x1, 3, 10, 2, 2, "ati"},
    {"unknown NVIDIA id: family rules only", 0x10DE, 0x7FFF, V(5, 0, 0, 0), 5,
     0x1 | 0x4000 | 0x800000 | 0x1000000, 6, 0, 2, 2, "nvidia"},
    {"NVIDIA 4.13.1.1240 exactly", 0x10DE, 0x0201, V(4, 13, 1, 1240), 5,
     0x1 | 0x4000 | 0x100 | 0x800000 | 0x200000 | 0x400 | 0x1000000, 6, 43, 1, 1, "nvidia"},
    {"NVIDIA on Windows 98", 0x10DE, 0x0150, V(6, 14, 10, 7000), 2,
     0x1 | 0x200000 | 0x1000000 | 0x2 | 0x10800, 6, 42, 0, 0, "nvidia"},
    {"NVIDIA on Vista", 0x10DE, 0x0150, V(7, 15, 11, 7000), 6, 0x1 | 0x200000 | 0x1000000 | 0x2000, 6, 42, 0, 0,
     "nvidia"},
    {"Trident never gets subfamily 57", 0x1023, 0x9880, 0, 5, 0x1, 9, 0, 2, 2, ""},
    {"Trident id 9800", 0x1023, 0x9800, 0, 5, 0x1, 9, 0, 2, 2, ""},
    {"any vendor on Windows 98", 0x1234, 0x0001, V(4, 0, 0, 0), 2, 0x1 | 0x10800, 0, 0, 2, 2, ""},
    {"Intel subfamily 31", 0x8086, 0x2772, V(6, 14, 10, 4000), 5, 0x1 | 0x80 | 0x4000040 | 0x10000000, 4, 31, 1, 1,
     "intel"},
    {"Intel 7125 (subfamily 27)", 0x8086, 0x7125, 0, 5, 0x1 | 0x80 | 0x1000 | 0x8000000, 4, 27, 0, 0, "intel"},
    {"ATI 9x on Windows ME, old driver", 0x1002, 0x5144, V(4, 14, 1, 511), 3,
     0x1 | 0x10 | 0x10800, 3, 14, 1, 0, "ati"},
    {"ATI Rage on XP with an old driver", 0x1002, 0x4742, V(6, 14, 10, 6475), 5, 0x1 | 0x8000 | 0x400000, 3, 8, 2,
     2, "ati"},
    {"ATI 3E50 on XP", 0x1002, 0x3E50, V(6, 14, 10, 6476), 5, 0x1, 3, 24, 1, 1, "ati"},
    {"3Dlabs", 0x3D3D, 0x1004, 0, 4, 0x1, 2, 5, 2, 2, "3dlabs"},
    {"3dfx has no family name", 0x121A, 0x0009, 0, 4, 0x1, 1, 4, 2, 2, ""},
    {"nVidia/SGS 0018", 0x12D2, 0x0018, V(6, 14, 10, 7000), 5, 0x1 | 0x20 | 0x1000000, 6, 38, 0, 0, "nvidia"},
};

TEST(Dx9CompatTest, DriverRulesByChipSystemAndDriver)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Dx9CompatResult r = Dx9CompatLookup(c.vendor, c.device, c.driver, c.os);
        // EXPECT rather than ASSERT lets the remaining fields and rows run after a mismatch.
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.family, c.family);
        EXPECT_EQ(r.subfamily, c.subfamily);
        EXPECT_EQ(r.quality1, c.quality1);
        EXPECT_EQ(r.quality2, c.quality2);
        // Compares the text, not the pointers. A chip without a family name has to give an empty
        // string, since a null pointer would not match "".
        EXPECT_STREQ(r.familyName, c.name);
    }
}

TEST(Dx9CompatTest, WindowsVersions)
{
    // The low byte is the major version and the next one the minor, as GetVersion packs them:
    // 0x0A04 is 4.10, Windows 98, and 0x5A04 is 4.90, Windows ME. 6.1 and 5.2 give 0. The last
    // entry has the top bit set as well and still gives 2.
    const uint32_t versions[][2] = {{0x0004, 1}, {0x0A04, 2}, {0x5A04, 3}, {0x0005, 4}, {0x0105, 5},
                                    {0x0006, 6}, {0x0106, 0}, {0x0205, 0}, {0x80000A04, 2}};
    for (const auto& v : versions)
        EXPECT_EQ(Dx9CompatOsCode(v[0]), v[1]) << std::hex << v[0];
}

}   // namespace
