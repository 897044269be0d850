// System facts: the processor against /proc/cpuinfo, the user name against
// the password database, GUIDs, the connection state against the routing
// table and the optical drives against the kernel's table (read by
// python3), and the configured graphics components.
#include "Host/HostSysInfo.h"

#include "Host/HostRandom.h"
#include "Host/HostText.h"
#include "Host/Tests/HostTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

// System facts can be overridden through setters whose effect outlives a test, so the fixture
// resets them both before and after each one. The teardown also puts the code page back to 1252,
// in case a test changed it.
class HostSysInfoTest : public ::testing::Test {
protected:
    void SetUp() override { HostSysInfoReset(); }
    void TearDown() override
    {
        HostSysInfoReset();
        HostSetAcp(HOST_CP_1252);
    }
};

} // namespace

TEST_F(HostSysInfoTest, ProcessorVendorAndTimeStampCounter)
{
    // The script prints the vendor of the first processor listed and stops. print ends the line,
    // which is why the comparison below adds a newline to the text.
    const std::string vendor = KvRunPython(
        "for line in open('/proc/cpuinfo'):\n"
        "    if line.startswith('vendor_id'):\n"
        "        print(line.split(':', 1)[1].strip()); break\n");
    ASSERT_TRUE(HostCpuIdAvailable());
    uint32_t r[4];
    HostCpuId(0, r);
    // Leaf 0 spells the twelve vendor characters in EBX, EDX, ECX order. r holds EAX, EBX, ECX,
    // EDX, hence the indices 1, 3, 2. The thirteenth byte stays zero and ends the string.
    char text[13] = {};
    std::memcpy(text + 0, &r[1], 4);
    std::memcpy(text + 4, &r[3], 4);
    std::memcpy(text + 8, &r[2], 4);
    EXPECT_EQ(std::string(text) + "\n", vendor);
    // For leaf 0, EAX gives the highest basic leaf the processor supports.
    EXPECT_GE(r[0], 1u);
    const uint64_t first = HostReadTimeStampCounter();
    // The sleep puts a clear gap between the two readings, so the strict comparison does not
    // depend on the counter's resolution.
    HostSleep(2);
    EXPECT_GT(HostReadTimeStampCounter(), first);
}

TEST_F(HostSysInfoTest, UserNameIsTheLoginNameWithWindowsSizeRules)
{
    std::string expected = KvRunPython("import os, pwd\nprint(pwd.getpwuid(os.geteuid()).pw_name)\n");
    ASSERT_FALSE(expected.empty());
    // This drops the newline that print added.
    expected.pop_back();
    char name[257];
    uint32_t size = sizeof name;
    ASSERT_TRUE(HostGetUserName(name, &size));
    EXPECT_EQ(std::string(name), expected);
    EXPECT_EQ(size, expected.size() + 1);
    // The size leaves no room for the terminator: a name of 5 characters needs 6 bytes and is
    // offered 5. The call must fail and still store the needed size, so that a caller can retry
    // with a larger buffer.
    uint32_t tooSmall = uint32_t(expected.size());
    EXPECT_FALSE(HostGetUserName(name, &tooSmall));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(tooSmall, expected.size() + 1);
    EXPECT_FALSE(HostGetUserName(name, nullptr));
}

TEST_F(HostSysInfoTest, GuidsAreRandomVersionFourAndFailWithTheRandomSource)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        uint8_t g[16];
        ASSERT_TRUE(HostCreateGuid(g));
        // The first three fields of a Windows GUID are little-endian, so the version sits in the
        // high half of byte 7, not of byte 6. The top two bits of byte 8 are the variant, binary
        // 10.
        EXPECT_EQ(g[7] >> 4, 4);
        EXPECT_EQ(g[8] >> 6, 2);
        // The length is passed explicitly because a GUID may contain zero bytes, which would cut a
        // C string short.
        seen.insert(std::string(reinterpret_cast<char*>(g), 16));
    }
    EXPECT_EQ(seen.size(), 64u);
    // While the random source fails, no GUID may be made from whatever the buffer holds. The
    // switch is turned off again so that it does not carry into later tests.
    HostRandomSetFailure(true);
    uint8_t g[16];
    EXPECT_FALSE(HostCreateGuid(g));
    HostRandomSetFailure(false);
}

TEST_F(HostSysInfoTest, GraphicsComponentsAreAbsentUnlessConfigured)
{
    uint16_t v[4];
    // A component that was not configured reports size 0, so callers can use the size as a
    // presence check.
    EXPECT_EQ(HostGetFileVersionInfoSize("d3d9.dll"), 0u);
    EXPECT_FALSE(HostGetFileVersion("d3d9.dll", v));
    uint32_t vendor = 1, device = 1;
    uint64_t driver = 1;
    EXPECT_FALSE(HostGetAdapterIdentifier(&vendor, &device, &driver));
    uint64_t bytes = 1;
    EXPECT_FALSE(HostGetLocalVideoMemory(&bytes));

    const uint16_t version[4] = {5, 1, 2600, 901};
    // The name is registered in lower case and looked up as D3D8.DLL and D3d8.dll, so the lookup
    // must ignore case as Windows file names do.
    HostSysInfoSetFileVersion("d3d8.dll", 1500, version);
    EXPECT_EQ(HostGetFileVersionInfoSize("D3D8.DLL"), 1500u);
    ASSERT_TRUE(HostGetFileVersion("D3d8.dll", v));
    EXPECT_EQ(std::vector<uint16_t>(v, v + 4), std::vector<uint16_t>(version, version + 4));
    HostSysInfoSetAdapter(true, 0x1002, 0x4E48, 0x0006000E000A1A2Bull);
    ASSERT_TRUE(HostGetAdapterIdentifier(&vendor, &device, &driver));
    EXPECT_EQ(vendor, 0x1002u);
    EXPECT_EQ(device, 0x4E48u);
    EXPECT_EQ(driver, 0x0006000E000A1A2Bull);
    HostSysInfoSetVideoMemory(true, 128u << 20);
    ASSERT_TRUE(HostGetLocalVideoMemory(&bytes));
    EXPECT_EQ(bytes, 128u << 20);
    // Size 0 with no version takes the component away again.
    HostSysInfoSetFileVersion("d3d8.dll", 0, nullptr);
    EXPECT_EQ(HostGetFileVersionInfoSize("d3d8.dll"), 0u);
    HostSysInfoReset();
    EXPECT_FALSE(HostGetAdapterIdentifier(&vendor, &device, &driver));
}

// A registered graphics provider answers unless a test setter has spoken;
// the setters keep priority (absent included) until reset.
TEST_F(HostSysInfoTest, GraphicsProviderAnswersBelowTheSetters)
{
    HostSysInfoGraphics provider {};
    provider.adapter = [](uint32_t* vendor, uint32_t* device, uint64_t* driver) {
        *vendor = 0xABCD;
        *device = 0x1234;
        *driver = 0x0001000200030004ull;
        return true;
    };
    provider.videoMemory = [](uint64_t* bytes) {
        *bytes = 64ull << 20;
        return true;
    };
    HostSysInfoSetGraphicsProvider(&provider);
    uint32_t vendor = 0, device = 0;
    uint64_t driver = 0, bytes = 0;
    ASSERT_TRUE(HostGetAdapterIdentifier(&vendor, &device, &driver));
    EXPECT_EQ(vendor, 0xABCDu);
    EXPECT_EQ(driver, 0x0001000200030004ull);
    ASSERT_TRUE(HostGetLocalVideoMemory(&bytes));
    EXPECT_EQ(bytes, 64ull << 20);
    // Setting the adapter as absent is an answer of its own: it hides the provider's adapter and
    // does not fall through to it.
    HostSysInfoSetAdapter(false, 0, 0, 0);
    HostSysInfoSetVideoMemory(true, 32ull << 20);
    EXPECT_FALSE(HostGetAdapterIdentifier(&vendor, &device, &driver));
    ASSERT_TRUE(HostGetLocalVideoMemory(&bytes));
    EXPECT_EQ(bytes, 32ull << 20);
    // The reset drops what the setters said but keeps the provider, so the device is 0x1234 again.
    HostSysInfoReset();
    ASSERT_TRUE(HostGetAdapterIdentifier(&vendor, &device, &driver));
    EXPECT_EQ(device, 0x1234u);
    // The fixture's reset does not remove a provider, so the test has to withdraw its own before
    // it ends.
    HostSysInfoSetGraphicsProvider(nullptr);
    EXPECT_FALSE(HostGetAdapterIdentifier(&vendor, &device, &driver));
    EXPECT_FALSE(HostGetLocalVideoMemory(&bytes));
}

TEST_F(HostSysInfoTest, ConnectionStateFollowsTheDefaultRoute)
{
    // The script skips the header line and takes the interface of the first route whose
    // destination is 00000000, the default route. A name starting with ppp counts as a modem,
    // another one as a LAN, and no such route as none.
    const std::string oracle = KvRunPython(
        "name = ''\n"
        "try:\n"
        "    for line in open('/proc/net/route').readlines()[1:]:\n"
        "        f = line.split()\n"
        "        if len(f) > 1 and f[1] == '00000000': name = f[0]; break\n"
        "except OSError: pass\n"
        "print('none' if not name else ('modem' if name.startswith('ppp') else 'lan'))\n");
    // 99 is not an expected result, so the 0 checked in the offline case must have been written by
    // the call.
    uint32_t flags = 99;
    const HostQueryResult result = HostInternetGetConnectedState(&flags);
    if (oracle == "none\n") {
        EXPECT_EQ(result, HOST_QUERY_FALSE);
        EXPECT_EQ(flags, 0u);
    } else {
        EXPECT_EQ(result, HOST_QUERY_TRUE);
        EXPECT_EQ(flags, oracle == "modem\n" ? HOST_INTERNET_CONNECTION_MODEM : HOST_INTERNET_CONNECTION_LAN);
    }
    // A configured state overrides the live routing table, which makes the exception result
    // testable on any machine.
    HostSysInfoSetConnection(HOST_QUERY_EXCEPTION, 0);
    EXPECT_EQ(HostInternetGetConnectedState(&flags), HOST_QUERY_EXCEPTION);
}

TEST_F(HostSysInfoTest, OpticalDrivesAreThoseOfTheKernelTable)
{
    // The kernel table has one column per drive. The script pairs each name with its DVD column
    // and prints 51 for a drive that reads DVDs and 2 for one that does not.
    const std::string oracle = KvRunPython(
        "names, dvd = [], []\n"
        "try:\n"
        "    for line in open('/proc/sys/dev/cdrom/info'):\n"
        "        if line.startswith('drive name:'): names = line.split(':', 1)[1].split()\n"
        "        if line.startswith('Can read DVD:'): dvd = line.split(':', 1)[1].split()\n"
        "except OSError: pass\n"
        "print(' '.join('/dev/%s=%s' % (n, 51 if d == '1' else 2) for n, d in zip(names, dvd)))\n");
    HostOpticalDrive drives[16];
    uint32_t count = 99;
    ASSERT_TRUE(HostListOpticalDrives(drives, 16, &count));
    std::string listed;
    // The count is the total number of drives and can exceed the array, so the loop is bounded by
    // both. Two drives might read "/dev/sr0=51 /dev/sr1=2"; with none, both sides are an empty
    // line.
    for (uint32_t i = 0; i < count && i < 16; ++i)
        listed += (i ? " " : "") + std::string(drives[i].devicePath) + "=" + std::to_string(drives[i].mediaDevice);
    EXPECT_EQ(listed + "\n", oracle);

    const HostOpticalDrive configured[2] = {{"/dev/sr0", HOST_MEDIA_DEVICE_CD_ROM}, {"/dev/sr1", 0}};
    HostSysInfoSetOpticalDrives(true, configured, 2);
    ASSERT_TRUE(HostListOpticalDrives(drives, 1, &count));
    EXPECT_EQ(count, 2u);   // the total, though only one fits
    EXPECT_STREQ(drives[0].devicePath, "/dev/sr0");
    // Here the listing itself fails, which differs from a success that finds no drives.
    HostSysInfoSetOpticalDrives(false, nullptr, 0);
    EXPECT_FALSE(HostListOpticalDrives(drives, 16, &count));
}
