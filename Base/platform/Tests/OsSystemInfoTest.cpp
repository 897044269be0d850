// System information: the 92-byte record against what Linux itself reports
// (/proc/cpuinfo, /proc/meminfo, the affinity, the password database, read
// by python3), the DirectX level rules on configured component versions,
// the probes' failure paths, and the identity calls.
#include "Base/platform/OsSystemInfo.h"

#include "Base/platform/Tests/ExeTestSupport.h"
#include "Host/HostRandom.h"
#include "Host/HostSysInfo.h"
#include "Host/HostText.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

// What python3 reads from Linux: processors, feature flags, signature,
// vendor and physical MiB, one per line.
const char* const kMachineOracle = R"PY(
import os
info = open('/proc/cpuinfo').read().split('\n\n')[0]
fields = {}
for line in info.split('\n'):
    if ':' in line:
        k, v = line.split(':', 1)
        fields[k.strip()] = v.strip()
flags = set(fields.get('flags', '').split())
table = [('cmov', 0x2), ('est', 0x4), ('ht', 0x8), ('mmx', 0x10), ('pn', 0x20), ('sse', 0x40),
         ('sse2', 0x80), ('pni', 0x100), ('tsc', 0x200)]
bits = sum(v for k, v in table if k in flags)
vendor = fields.get('vendor_id', '')
if vendor == 'AuthenticAMD' and '3dnow' in flags:
    bits |= 0x1
family, model, stepping = int(fields['cpu family']), int(fields['model']), int(fields['stepping'])
signature = stepping | (model & 0xF) << 4 | min(family, 15) << 8
kb = 0
for line in open('/proc/meminfo'):
    if line.startswith('MemTotal:'):
        kb = int(line.split()[1])
print(min(len(os.sched_getaffinity(0)), 255))
print(bits)
print(signature)
print(vendor)
print(min((kb * 1024 + 0x80000) >> 20, 65535))
)PY";

// The result points at one static array that every call overwrites, so it holds only until the
// next call. Two calls in one expression would both show the values of whichever ran last; the
// callers here use one result at a time, directly as an argument.
const uint16_t* V(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    static uint16_t v[4];
    v[0] = a, v[1] = b, v[2] = c, v[3] = d;
    return v;
}

// The facts, the version word and the sound device are set through free functions and outlast the
// test that set them. The fixture therefore puts back all three, so a test may configure what it
// likes without undoing it.
class OsSystemInfoTest : public ::testing::Test {
protected:
    // Resets before the test as well, because a test in this program that does not use the fixture
    // may have left facts behind.
    void SetUp() override { HostSysInfoReset(); }
    void TearDown() override
    {
        HostSysInfoReset();
        HostSetVersion(HOST_VERSION_DEFAULT);
        OsSetSoundDeviceInfo(nullptr, nullptr, 0, 0, 0);
    }
};

} // namespace

// The offsets also fix the widths of the character arrays: cpuVendor has 24 - 12 = 12 bytes,
// soundName 72 - 48 = 24 and soundVendor 88 - 72 = 16. A four-byte soundCaps at 88 ends the record
// at 92.
TEST_F(OsSystemInfoTest, RecordLayout)
{
    EXPECT_EQ(offsetof(OsSystemInfo, processors), 4u);
    EXPECT_EQ(offsetof(OsSystemInfo, cpuVendor), 12u);
    EXPECT_EQ(offsetof(OsSystemInfo, osMajor), 24u);
    EXPECT_EQ(offsetof(OsSystemInfo, hardwareFlags), 28u);
    EXPECT_EQ(offsetof(OsSystemInfo, adapterDeviceId), 32u);
    EXPECT_EQ(offsetof(OsSystemInfo, videoMiB), 44u);
    EXPECT_EQ(offsetof(OsSystemInfo, directXLevel), 46u);
    EXPECT_EQ(offsetof(OsSystemInfo, soundName), 48u);
    EXPECT_EQ(offsetof(OsSystemInfo, soundVendor), 72u);
    EXPECT_EQ(offsetof(OsSystemInfo, soundCaps), 88u);
}

// The machine's own facts, with no graphics or sound: those fields are 0.
TEST_F(OsSystemInfoTest, TheRecordDescribesThisMachine)
{
    const std::string oracle = KvRunPython(kMachineOracle);
    ASSERT_FALSE(oracle.empty());
    std::istringstream lines(oracle);
    unsigned processors = 0, features = 0, signature = 0, mib = 0;
    std::string vendor;
    // The order must follow the script's print calls. The signature keeps four bits each of
    // stepping, model and family, with the family capped at 15: family 6, model 158 and stepping
    // 10 give 0x6EA, since only the low digit of 158 = 0x9E remains.
    lines >> processors >> features >> signature >> vendor >> mib;

    OsSystemInfo info;
    // Many fields are expected to be 0. The 0xCC fill makes a field that the call leaves unwritten
    // show up, where untouched memory could happen to be 0 and pass.
    std::memset(&info, 0xCC, sizeof info);
    OsGetSystemInfo(&info);
    // The leading bytes are read raw because their order matters: 3, then 0, then the record size
    // with its low byte first, so 92 is stored as 0x5C, 0x00. Byte 5 directly follows the first
    // byte of the processor count, which the oracle caps at 255.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&info);
    EXPECT_EQ(raw[0], 3);
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(raw[2] | raw[3] << 8, 92);
    EXPECT_EQ(raw[5], 0);
    EXPECT_EQ(info.processors, processors);
    EXPECT_EQ(info.cpuFeatures, features);
    EXPECT_EQ(info.cpuSignature, signature);
    // The field has no room for a terminator, because osMajor follows right after the twelfth
    // character. The length must be given, or the string would run on into the next fields.
    EXPECT_EQ(std::string(info.cpuVendor, 12), vendor);
    EXPECT_EQ(info.physicalMiB, mib);
    EXPECT_EQ(info.osMajor, 6);   // the Host's default version word: NT 6.1
    EXPECT_EQ(info.osMinor, 1);
    // The clock is only reported when the processor has a time stamp counter. Its exact value
    // varies from run to run, so only a wide range is checked.
    if (features & OS_CPU_TSC) {
        EXPECT_GE(info.cpuMhz, 100);   // any processor that runs these tests
        EXPECT_LE(info.cpuMhz, 20000);
    } else {
        EXPECT_EQ(info.cpuMhz, 0);
    }
    EXPECT_EQ(info.adapterDeviceId, 0u);
    EXPECT_EQ(info.driverBuild, 0u);
    EXPECT_EQ(info.adapterVendorId, 0u);
    EXPECT_EQ(info.videoMiB, 0);
    EXPECT_EQ(info.directXLevel, OS_DX_NONE);
    // Compares the whole arrays and not just the text up to the first zero, so bytes of the 0xCC
    // fill left behind a terminator would fail too.
    EXPECT_EQ(std::string(info.soundName, 24), std::string(24, '\0'));
    EXPECT_EQ(std::string(info.soundVendor, 16), std::string(16, '\0'));
    EXPECT_EQ(info.soundCaps, 0u);
    // The modem and DVD bits are masked out because this test configures neither probe. No other
    // bit may be set.
    EXPECT_EQ(info.hardwareFlags & ~uint32_t(OS_HW_MODEM | OS_HW_MODEM_FAILED | OS_HW_DVD | OS_HW_DVD_FAILED), 0u);
}

// Configured graphics and sound facts land in their fields.
TEST_F(OsSystemInfoTest, ConfiguredGraphicsAndSoundFactsFillTheirFields)
{
    // Only the lowest 16 bits of the 64-bit driver version reach the record: from the low word
    // 0x000B1234 the build is 0x1234.
    HostSysInfoSetAdapter(true, 0x10DE, 0x0641, (uint64_t(0x0006000E) << 32) | 0x000B1234u);
    // 0x90000 bytes are 0.5625 MiB, more than half, so 255 MiB and this remainder round up to 256.
    HostSysInfoSetVideoMemory(true, 255ull * 1024 * 1024 + 0x90000);
    // The name is in capitals here and in small letters in the level test below. Both must be
    // found, so the lookup ignores case.
    HostSysInfoSetFileVersion("D3D9.DLL", 1024, V(5, 3, 2600, 2180));
    HostSysInfoSetConnection(HOST_QUERY_TRUE, HOST_INTERNET_CONNECTION_MODEM);
    const HostOpticalDrive drive {"/dev/sr0", HOST_MEDIA_DEVICE_DVD};
    HostSysInfoSetOpticalDrives(true, &drive, 1);
    HostSetVersion(HOST_VERSION_WIN98);
    OsSetSoundDeviceInfo("A sound device with a long name", "Vendor with a long name", 32, 64, 4);
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.adapterVendorId, 0x10DEu);
    EXPECT_EQ(info.adapterDeviceId, 0x0641u);
    EXPECT_EQ(info.driverBuild, 0x1234u);
    EXPECT_EQ(info.videoMiB, 256);
    EXPECT_EQ(info.directXLevel, OS_DX_D3D9);
    EXPECT_EQ(info.hardwareFlags, uint32_t(OS_HW_MODEM | OS_HW_DVD));
    EXPECT_EQ(info.osMajor, 4);
    EXPECT_EQ(info.osMinor, 10);
    EXPECT_EQ(std::string(info.soundName), "A sound device with a l");   // 23 characters
    EXPECT_EQ(std::string(info.soundVendor), "Vendor with a l");         // 15 characters
    // The fourth argument lands from bit 16, the third from bit 4 and the last in the low four
    // bits: 0x400000 | 0x200 | 4 = 0x400204.
    EXPECT_EQ(info.soundCaps, ((32u | 64u << 12) << 4) | 4u);
}

TEST_F(OsSystemInfoTest, SoundCountsStayInsideTheirFields)
{
    // Each count is too large for its field of 12, 16 and 4 bits and must stop at the field's
    // largest value. Plain masking would give 0x345, 0x3456 and 7 instead, and unmasked bits would
    // spill into the neighbouring field.
    OsSetSoundDeviceInfo("x", "y", 0x12345, 0x123456, 0x17);
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.soundCaps & 0xF, 0xFu);
    EXPECT_EQ((info.soundCaps >> 4) & 0xFFF, 0xFFFu);
    EXPECT_EQ(info.soundCaps >> 16, 0xFFFFu);
}

TEST_F(OsSystemInfoTest, DirectXLevelFollowsTheComponentVersions)
{
    // The sizes are those of the version resources in bytes, and a size of 0 stands for a missing
    // file.
    struct Case {
        bool d3d9;
        uint32_t d3d8Size;
        uint16_t d3d8[4];
        uint32_t ddrawSize;
        uint16_t ddraw[4];
        uint16_t expected;
    };
    const Case cases[] = {
        {false, 0, {}, 0, {}, OS_DX_NONE},
        {true, 100, {5, 1, 2600, 0}, 0, {}, OS_DX_D3D9},
        {false, 100, {5, 1, 2600, 881}, 0, {}, OS_DX_D3D8_881},
        {false, 100, {5, 1, 2600, 900}, 0, {}, OS_DX_D3D8_881},
        {false, 100, {5, 1, 2600, 901}, 0, {}, OS_DX_D3D8_901},
        {false, 100, {5, 2, 0, 0}, 0, {}, OS_DX_D3D8_901},
        {false, 100, {4, 8, 1, 881}, 0, {}, OS_DX_D3D8_881},
        {false, 100, {4, 8, 1, 901}, 0, {}, OS_DX_D3D8_901},
        {false, 100, {4, 9, 0, 0}, 0, {}, OS_DX_D3D8_901},
        {false, 100, {4, 8, 1, 880}, 0, {}, OS_DX_NONE},
        {false, 100, {5, 1, 2599, 999}, 0, {}, OS_DX_NONE},
        // A first number that is neither 4 nor 5 falls through to ddraw.dll.
        {false, 100, {6, 0, 6000, 16386}, 100, {4, 8, 0, 400}, OS_DX_DDRAW_400},
        {false, 100, {6, 0, 6000, 16386}, 0, {}, OS_DX_NONE},
        {false, 0, {}, 100, {5, 1, 2258, 400}, OS_DX_DDRAW_400},
        {false, 0, {}, 100, {5, 1, 2258, 399}, OS_DX_NONE},
        {false, 0, {}, 100, {5, 0, 9999, 9999}, OS_DX_NONE},
        // A version resource above 8192 bytes counts as absent.
        {false, 8193, {5, 1, 2600, 901}, 100, {4, 8, 0, 400}, OS_DX_DDRAW_400},
        {false, 8192, {5, 1, 2600, 901}, 0, {}, OS_DX_D3D8_901},
    };
    for (const Case& c : cases) {
        // Needed in each pass: d3d9.dll is only set when a case asks for it, so the one from the
        // second case would otherwise decide all later ones.
        HostSysInfoReset();
        if (c.d3d9)
            HostSysInfoSetFileVersion("d3d9.dll", 500, V(9, 0, 0, 0));
        HostSysInfoSetFileVersion("d3d8.dll", c.d3d8Size, c.d3d8);
        HostSysInfoSetFileVersion("ddraw.dll", c.ddrawSize, c.ddraw);
        SCOPED_TRACE(testing::Message() << c.d3d8[0] << "." << c.d3d8[1] << "." << c.d3d8[2] << "." << c.d3d8[3]
                                        << " size " << c.d3d8Size);
        EXPECT_EQ(OsGetDirectXLevel(), c.expected);
    }
    HostSysInfoReset();
    // The 8192-byte limit holds for d3d9.dll too. Nothing else is configured after the reset, so
    // no lower level can step in.
    HostSysInfoSetFileVersion("d3d9.dll", 9000, V(9, 0, 0, 0));
    EXPECT_EQ(OsGetDirectXLevel(), OS_DX_NONE);
}

TEST_F(OsSystemInfoTest, ModemProbeFlags)
{
    struct Case {
        HostQueryResult result;
        uint32_t flags;
        uint32_t expected;
    };
    // A probe that could not be made reports its own bit, so a caller can tell "no modem" from
    // "not known". The modem flag counts only together with a true answer.
    const Case cases[] = {
        {HOST_QUERY_TRUE, HOST_INTERNET_CONNECTION_MODEM, OS_HW_MODEM},
        {HOST_QUERY_TRUE, HOST_INTERNET_CONNECTION_LAN, 0},
        {HOST_QUERY_FALSE, HOST_INTERNET_CONNECTION_MODEM, 0},
        {HOST_QUERY_ABSENT, 0, OS_HW_MODEM_FAILED},
    };
    for (const Case& c : cases) {
        HostSysInfoSetConnection(c.result, c.flags);
        EXPECT_EQ(OsDetectModem(), c.expected);
    }
    HostSysInfoSetConnection(HOST_QUERY_EXCEPTION, 0);
    uint32_t flags = 0;
    // The lambda stores the result through its reference, so one call yields both the flags and
    // the log lines. The exception must not leave the probe: it becomes the failure bit and
    // exactly one line.
    const auto lines = LinesLoggedBy([&] { flags = OsDetectModem(); });
    EXPECT_EQ(flags, uint32_t(OS_HW_MODEM_FAILED));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"InternetGetConnectedState() has thrown an exception.");
}

TEST_F(OsSystemInfoTest, DvdProbeFlags)
{
    struct Case {
        std::vector<HostOpticalDrive> drives;
        uint32_t expected;
    };
    // One DVD drive among several is enough, and a drive that answers as a CD-ROM gives 0, not a
    // failure. The search in the path ignores case, since the sample has "DVD" in capitals.
    const Case cases[] = {
        {{{"/dev/sr0", HOST_MEDIA_DEVICE_CD_ROM}}, 0},
        {{{"/dev/sr0", HOST_MEDIA_DEVICE_CD_ROM}, {"/dev/sr1", HOST_MEDIA_DEVICE_DVD}}, OS_HW_DVD},
        {{{"\\\\?\\ide#CdRomHL-DT-ST_DVD-RAM#5&1", 0}}, OS_HW_DVD},   // "dvd" in the path suffices
        {{{"/dev/sr0", 0}}, OS_HW_DVD_FAILED},                        // no media query answered
        {{}, OS_HW_DVD_FAILED},
    };
    for (const Case& c : cases) {
        HostSysInfoSetOpticalDrives(true, c.drives.data(), uint32_t(c.drives.size()));
        EXPECT_EQ(OsDetectDvdDrive(), c.expected);
    }
    // Here the drive list itself cannot be read. The result is the same failure bit as for an
    // empty list.
    HostSysInfoSetOpticalDrives(false, nullptr, 0);
    EXPECT_EQ(OsDetectDvdDrive(), uint32_t(OS_HW_DVD_FAILED));
}

TEST(OsSystemInfo, MemoryIsRoundedToTheNearestMiB)
{
    const uint64_t mib = 1024 * 1024;
    EXPECT_EQ(OsBytesToMiB(511 * mib + mib * 6 / 10), 512);   // 511.6 MiB
    EXPECT_EQ(OsBytesToMiB(511 * mib + mib * 4 / 10), 511);
    EXPECT_EQ(OsBytesToMiB(0x7FFFF), 0);
    EXPECT_EQ(OsBytesToMiB(0x80000), 1);
    EXPECT_EQ(OsBytesToMiB(65535 * mib), 65535);
    // This is 262144 MiB, which is 4 * 65536: cut to 16 bits it would read as 0, so the value has
    // to be capped before it is narrowed.
    EXPECT_EQ(OsBytesToMiB(256ull * 1024 * mib), 65535);   // beyond the field: its largest value
}

TEST(OsSystemInfo, ClockRoundsUpFromNinePointNine)
{
    // The second argument is in milliseconds: 299990000 cycles in 100 ms are 2999900 per ms, or
    // 2999.9 MHz. The fraction is dropped unless it reaches 0.9, so 2999.8 stays at 2999. The last
    // case, about 11 million MHz, is capped at the 16-bit maximum.
    EXPECT_EQ(OsCpuMhzFromCycles(299990000, 100), 3000);   // 2999.9 MHz
    EXPECT_EQ(OsCpuMhzFromCycles(299980000, 100), 2999);   // 2999.8 MHz
    EXPECT_EQ(OsCpuMhzFromCycles(240000000, 120), 2000);
    EXPECT_EQ(OsCpuMhzFromCycles(0, 100), 0);
    EXPECT_EQ(OsCpuMhzFromCycles(uint64_t(1) << 40, 100), 0xFFFF);
}

TEST(OsSystemInfo, CpuIdentityMatchesTheRecord)
{
    char vendor[12];
    uint16_t signature = 0;
    OsGetCpuIdentity(vendor, &signature);
    char vendor2[12];
    uint16_t signature2 = 0, features = 0;
    OsCpuIdFeatures(vendor2, &signature2, &features);
    EXPECT_EQ(std::string(vendor, 12), std::string(vendor2, 12));
    EXPECT_EQ(signature, signature2);
    // Stepping, model and family take four bits each, so nothing may stand above bit 11.
    EXPECT_EQ(signature & ~0xFFF, 0);
}

TEST(OsSystemInfo, GuidsAreFreshVersionFourGuids)
{
    uint8_t a[16], b[16];
    ASSERT_EQ(OsCreateGuid(a), 1u);
    ASSERT_EQ(OsCreateGuid(b), 1u);
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    std::string hex;
    for (uint8_t byte : a) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    // The script reads the bytes with bytes_le because the first three GUID fields are stored low
    // byte first. The version digit then sits in byte 7; read in plain order it would be looked
    // for in byte 6.
    const std::string check = KvRunPython(
        "import sys, uuid\n"
        "u = uuid.UUID(bytes_le=bytes.fromhex(sys.stdin.read().strip()))\n"
        "print(u.version, u.variant == uuid.RFC_4122)\n",
        hex);
    EXPECT_EQ(check, "4 True\n");
    HostRandomSetFailure(true);
    EXPECT_EQ(OsCreateGuid(a), 0u);
    // The failure switch outlasts the test, so it must be turned off again for whatever needs
    // random bytes next.
    HostRandomSetFailure(false);
}

TEST(OsSystemInfo, UserAndComputerNamesAreThoseOfLinux)
{
    // The user is the one of the effective id, and the host name is cut to 15 characters before it
    // is compared.
    const std::string oracle = KvRunPython(
        "import os, pwd, socket\n"
        "print(pwd.getpwuid(os.geteuid()).pw_name)\n"
        "print(socket.gethostname()[:15])\n");
    ASSERT_FALSE(oracle.empty());
    std::istringstream lines(oracle);
    std::string user, computer;
    std::getline(lines, user);
    std::getline(lines, computer);
    char16_t name[300];
    OsGetUserName(300, name);
    EXPECT_EQ(std::u16string(name), std::u16string(user.begin(), user.end()));
    OsGetComputerName(300, name);
    EXPECT_EQ(std::u16string(name), std::u16string(computer.begin(), computer.end()));
    // Cut to the caller's size, always terminated.
    OsGetUserName(2, name);
    // The size counts the terminator: 2 leaves room for one character, and 1 below for none, which
    // gives an empty string.
    EXPECT_EQ(std::u16string(name), std::u16string(user.begin(), user.begin() + 1));
    OsGetComputerName(1, name);
    EXPECT_EQ(name[0], 0);
}
