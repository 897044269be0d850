/*
 * Checks how the machine's own addresses are listed and how the host's socket addresses become
 * 28-byte NetAddress records. The fixture tests control the input through
 * HostNetAddrSetLocalAddresses, call AddressListLocal and look at the order, the loopback fallback
 * and the port. The last test feeds wrong input to the conversions and the listing in child
 * processes, then reads the fatal report each one leaves behind. The address list set on the host
 * is shared by the whole process, so the fixture replaces it after each test.
 */
#include "Core/Platform/Windows/Common/WinIPv6.h"

#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostNetAddr.h"
#include "Host/HostSystem.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

class LocalAddresses : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT ends the test body early, so a list set by one test is not
    // still in place when the next one starts.
    void TearDown() override { HostNetAddrSetLocalAddresses(nullptr); }
};

// The machine's own addresses come out ranked (public first, link-local
// last), then by their 28 bytes; the order is computed independently by
// Python from the same list.
TEST_F(LocalAddresses, SortedByRankThenBytes)
{
    const char* list = "fe80::1%2,10.0.0.5,8.8.8.8,fd00::1,2001:db8::1,169.254.1.1,192.168.1.1,172.20.0.1,"
                       "10.0.0.4,fe80::2%1,2001:db8::0:1:0";
    HostNetAddrSetLocalAddresses(list);
    TFArray<NetAddress> addrs;
    AddressListLocal(&addrs);

    const std::string script = R"(
import ipaddress, socket, struct, sys
def rank(a):
    if a.version == 4:
        v = int(a)
        if v >> 24 == 10: return 1
        if v >> 20 == 0xAC1: return 2
        if v >> 16 == 0xC0A8: return 3
        if v >> 8 == 0x7F0000: return 4
        if v >> 16 == 0xA9FE: return 5
        return 0
    b = a.packed
    if b[0] in (0xFC, 0xFD): return 1
    if a == ipaddress.IPv6Address('::1'): return 4
    if b[0] == 0xFE and b[1] & 0x80: return 5
    return 0
recs = []
for item in sys.stdin.read().strip().split(','):
    host, _, scope = item.partition('%')
    a = ipaddress.ip_address(host)
    if a.version == 4:
        rec = struct.pack('<HH', 2, 0) + a.packed + bytes(20)
    else:
        rec = struct.pack('<HHI', 23, 0, 0) + a.packed + struct.pack('<I', int(scope or 0))
    recs.append((rank(a), rec))
for r, rec in sorted(recs):
    print(rec.hex())
)";
    std::istringstream expected(KvRunPython(script, list));
    std::string line;
    uint32_t i = 0;
    while (std::getline(expected, line)) {
        // Stops the test before addrs is indexed past its end when the script prints more lines
        // than there are addresses.
        ASSERT_LT(i, addrs.Count());
        EXPECT_EQ(KvHex(&addrs[i], sizeof(NetAddress)), line) << i;
        ++i;
    }
    // The list has 11 entries. If the script printed nothing, the loop above would compare
    // nothing, so the count is checked as well.
    EXPECT_EQ(i, 11u) << "python3 gave no answer";
    EXPECT_EQ(addrs.Count(), i);
}

TEST_F(LocalAddresses, NoAddressesGiveLoopbackAndEntriesAreAppended)
{
    HostNetAddrSetLocalAddresses("");
    TFArray<NetAddress> addrs;
    NetAddress first;
    AddressFromIPv4(0x01020304u, 9, &first);
    addrs.Add(first);
    AddressListLocal(&addrs);
    ASSERT_EQ(addrs.Count(), 2u);
    EXPECT_EQ(AddressGetIPv4(addrs[0]), 0x01020304u);
    EXPECT_EQ(AddressGetIPv4(addrs[1]), 0x7F000001u);
    EXPECT_EQ(AddressGetPort(addrs[1]), 0u);
}

// With the real interfaces: records of port 0, ranked.
TEST_F(LocalAddresses, RealInterfacesAreListed)
{
    TFArray<NetAddress> addrs;
    AddressListLocal(&addrs);
    ASSERT_GE(addrs.Count(), 1u);
    for (uint32_t i = 0; i < addrs.Count(); ++i) {
        EXPECT_TRUE(AddressIsIPv4(addrs[i]) || AddressIsIPv6(addrs[i]));
        EXPECT_EQ(AddressGetPort(addrs[i]), 0u);
        if (i > 0) {
            // Neighbours may share a rank, so this allows equality and only rejects a rank that
            // falls.
            EXPECT_LE(AddressGetRank(addrs[i - 1]), AddressGetRank(addrs[i]));
        }
    }
}

TEST(WinIPv6DeathTest, WrongFamiliesAssert)
{
    coretest::ScopedReportFolder reports;
    // The first two bytes are the little-endian family. Here 2 is the IPv4 family given to the
    // IPv6 conversion; the IPv4 case below gets 23, the IPv6 family.
    uint8_t v6[HOST_SOCKADDR_IN6_BYTES] = {2, 0};
    NetAddress out;
    // The statement runs in a child process, because a fatal error ends the process with code 1.
    // The parent then finds the text in the report file.
    EXPECT_EXIT(AddressFromSockAddrV6(v6, &out), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): v6addr->sin6_family == AF_INET6\r\n"), std::string::npos)
        << reports.Report();
    uint8_t v4[HOST_SOCKADDR_IN_BYTES] = {23, 0};
    EXPECT_EXIT(AddressFromSockAddrV4(v4, &out), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): v4addr->sin_family == AF_INET\r\n"), std::string::npos);
    EXPECT_EXIT(AddressListLocal(nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): addrs\r\n"), std::string::npos);
    EXPECT_GT(coretest::ReportFileLine(reports.Report(), "WinIPv6.cpp"), 0);
}

} // namespace
