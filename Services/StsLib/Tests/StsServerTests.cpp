// Server lists and the network layout: the "Network.ini" and "StServer.ini"
// models, resolution of localities, the program number, the address and
// value lookups, and a fuzz run over random and mutated files. The host's
// own addresses come from the Host's override; no socket is opened.
#include "Services/StsLib/StsServer.h"

#include "Core/Collections/Array.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostNetAddr.h"
#include "Services/Config/Config.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The input is read as a C string, so text after an embedded zero byte would be lost; RandomText
// avoids that byte for this reason.
std::u16string Wide(const std::string& text)
{
    std::u16string out(text.size() + 1, u'\0');
    out.resize(StrFromUtf8(out.data(), out.size(), text.c_str()));
    return out;
}

std::string Narrow(const char16_t* text)
{
    return coretest::ToUtf8(text);
}

struct ConfigDeleter {
    void operator()(Config* config) const { ConfigFree(config); }
};
using ConfigPtr = std::unique_ptr<Config, ConfigDeleter>;

ConfigPtr Parse(const char16_t* name, const std::string& text)
{
    const std::u16string wide = Wide(text);
    return ConfigPtr(ConfigParse(name, wide.c_str(), wide.size()));
}

// The two models have separate free functions, so each gets its own deleter. A unique_ptr skips
// the deleter when it holds null.
struct NetworkDeleter {
    void operator()(CStsNetwork* network) const { StsNetworkFree(network); }
};
struct ListDeleter {
    void operator()(CStsServerList* list) const { StsServerListFree(list); }
};
using NetworkPtr = std::unique_ptr<CStsNetwork, NetworkDeleter>;
using ListPtr = std::unique_ptr<CStsServerList, ListDeleter>;

// The parsed Config dies at the end of the return statement. The network therefore has to keep its
// own copies of the names that RangeOf reads later.
NetworkPtr BuildNetwork(const std::string& text)
{
    return NetworkPtr(StsNetworkBuild(Parse(u"Network.ini", text).get()));
}

ListPtr BuildList(const std::string& text, uintptr_t stackIndex = 1)
{
    return ListPtr(StsServerListBuild(Parse(u"StServer.ini", text).get(), stackIndex));
}

// A literal that does not parse is reported together with its text, so a typing error in a test is
// not mistaken for a lookup that found nothing.
NetAddress Addr(const char* text)
{
    NetAddress addr;
    EXPECT_EQ(AddressFromStringA(&addr, text, 0), 1) << text;
    return addr;
}

std::string Text(const NetAddress& addr)
{
    char text[ADDRESS_STRING_CHARS];
    AddressToStringA(addr, sizeof(text), text, AddressGetPort(addr) != 0 ? ADDRESS_FORMAT_PORT : ADDRESS_FORMAT_ADDRESS);
    return text;
}

// "address/appIndex" of each entry, in order.
std::vector<std::string> Entries(const TFArray<StsAddressEntry>& entries)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < entries.Count(); ++i)
        out.push_back(Text(entries[i].address) + "/" + std::to_string(entries[i].appIndex));
    return out;
}

// The range holding addr as "datacenter/name/rights/local", or "none".
std::string RangeOf(const CStsNetwork* network, const char* addr)
{
    // The names come back as pointers, which Narrow turns into strings of their own while the
    // network is alive. The null argument skips the datacenter id, as this text form does not show
    // it.
    const char16_t* center = nullptr;
    const char16_t* name = nullptr;
    uint32_t rights = 0;
    bool local = false;
    if (!StsNetworkFindRange(network, Addr(addr), &center, nullptr, &name, &rights, &local))
        return "none";
    return Narrow(center) + "/" + Narrow(name) + "/" + std::to_string(rights) + "/" + (local ? "L" : "-");
}

const char kNetwork[] =
    "[Datacenters]\n"
    "center = East, 1\n"
    "center = West, 2\n"
    "[Addresses]\n"
    "Addr = East, EastNet, 10.0.0.1-100\n"
    "Addr = West, WestNet, 10.1.0.*\n"
    "Addr = West, WestV6, [fd00::7]\n";

// Arranged so that each scope gives a different count. AuthSrv runs on three hosts with two
// servers each, which makes 6 in all, 4 in East and 2 on this host. LobbySrv runs on this host
// alone, and RemoteSrv only in West. The Rights lines give WestNet two matching entries to choose
// from.
const char kServers[] =
    "[Program]\n"
    "Source = Hash\n"
    "[Systems]\n"
    "Addr = 10.0.0.5, Auth Lobby, 1\n"
    "Addr = 10.0.0.6, Auth, 1\n"
    "Addr = 10.1.0.7, Auth Remote, 1\n"
    "[Systems.Auth]\n"
    "AuthSrv = 6600, 1, primary\n"
    "AuthSrv = 6601, 2, secondary\n"
    "[Systems.Lobby]\n"
    "LobbySrv = 7000 7001, 3\n"
    "[Systems.Remote]\n"
    "RemoteSrv = 9000, 4\n"
    "[Rights]\n"
    "Right = Basic, WestNet\n"
    "Right = Server, WestNet, West\n"
    "Right = None, EastNet\n";

// The host's own addresses come from the Host's override for every test.
class StsServerTest : public ::testing::Test {
protected:
    void SetUp() override { HostNetAddrSetLocalAddresses("10.0.0.5"); }
    void TearDown() override { HostNetAddrSetLocalAddresses(nullptr); }

    // Builds and resolves both models as the service "AuthSrv", application 1.
    void Load(const std::string& network, const std::string& servers, const char16_t* product = u"AuthSrv",
              uint32_t appIndex = 1)
    {
        // Resolving comes last because it needs both models: it marks and splits ranges in the
        // network and ranks the servers of the list by them.
        m_network = BuildNetwork(network);
        m_list = BuildList(servers);
        StsServerResolve(m_list.get(), m_network.get(), product, appIndex);
    }
    // The defaults mean no label, so nothing is logged for a widened search, and index 0, so
    // servers of any index match.
    std::vector<std::string> Find(const char16_t* system, const char16_t* letters, const char16_t* label = nullptr,
                                  uint32_t appIndex = 0)
    {
        TFArray<StsAddressEntry> entries;
        StsServerListFind(m_list.get(), &entries, system, ServerListSelectionFlags(letters), label, appIndex,
                          nullptr, nullptr);
        return Entries(entries);
    }

    // Declared before the models, so it is still capturing when they are destroyed.
    coretest::LogCapture m_log;
    NetworkPtr m_network;
    ListPtr m_list;
};

using Strings = std::vector<std::string>;

// ---- Network.ini ---------------------------------------------------------------------

TEST_F(StsServerTest, DatacenterLinesAreCheckedInOrder)
{
    const auto network = BuildNetwork("[Datacenters]\n"
                                      "center = Alpha, 1\n"                               // 2
                                      "center = Beta, 63\n"                               // 3
                                      "center = Gamma, 0\n"                               // 4
                                      "center = Delta, 64\n"                              // 5
                                      "center = , 5\n"                                    // 6
                                      "center = abcdefghijklmnopqrstuvwxyz012345, 6\n"    // 7 (32 chars)
                                      "center = abcdefghijklmnopqrstuvwxyz01234, 7\n"     // 8 (31 chars)
                                      "center = ALPHA, 9\n"                               // 9
                                      "center = Omega, 1\n"                               // 10
                                      "center = Hex, 0x0A\n"                              // 11
                                      "[Addresses]\n"
                                      "Addr = abcdefghijklmnopqrstuvwxyz01234, N, 10.2.0.1\n"
                                      "Addr = Hex, H, 10.3.0.1\n"
                                      "Addr = <local>, L, 10.4.0.1\n"
                                      "Addr = Beta, B, 10.5.0.1\n");
    EXPECT_TRUE(m_log.Has(2, "StsServer: duplicate datacenter id, line 3"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid datacenter id, line 4"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid datacenter id, line 5"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid datacenter name, line 6"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid datacenter name, line 7"));
    // Names are compared without case, so ALPHA repeats Alpha although its id 9 is still free.
    EXPECT_TRUE(m_log.Has(2, "StsServer: duplicate datacenter name, line 9"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: duplicate datacenter id, line 10"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid center on line 16"));
    EXPECT_EQ(RangeOf(network.get(), "10.2.0.1"), "abcdefghijklmnopqrstuvwxyz01234/N/0/-");
    uint32_t id = 0;
    ASSERT_TRUE(StsNetworkFindRange(network.get(), Addr("10.3.0.1"), nullptr, &id, nullptr, nullptr, nullptr));
    // Hexadecimal ids are accepted, so 0x0A is stored as 10.
    EXPECT_EQ(id, 10u);
    // "<Local>" is built in and can be named (without case) by a range.
    ASSERT_TRUE(StsNetworkFindRange(network.get(), Addr("10.4.0.1"), nullptr, &id, nullptr, nullptr, nullptr));
    EXPECT_EQ(id, 63u);
    EXPECT_EQ(RangeOf(network.get(), "10.5.0.1"), "none");
}

TEST_F(StsServerTest, OverlappingRangeIsReportedAndDropped)
{
    // The range 15-30 shares 15 to 20 with the one before it and is dropped as a whole, not
    // trimmed. That is why C can take 21-25 and why 26 belongs to no range.
    const auto network = BuildNetwork("[Datacenters]\n"
                                      "center = East, 1\n"
                                      "[Addresses]\n"
                                      "Addr = East, A, 10.0.0.1-20\n"     // 4
                                      "Addr = East, B, 10.0.0.15-30\n"    // 5
                                      "Addr = East, C, 10.0.0.21 - 25, 40, 50-50\n");
    EXPECT_TRUE(m_log.Has(2, "StsServer: address range on line 5 overlaps range on line 4"));
    EXPECT_EQ(RangeOf(network.get(), "10.0.0.1"), "East/A/0/-");
    EXPECT_EQ(RangeOf(network.get(), "10.0.0.20"), "East/A/0/-");
    EXPECT_EQ(RangeOf(network.get(), "10.0.0.21"), "East/C/0/-");
    EXPECT_EQ(RangeOf(network.get(), "10.0.0.25"), "East/C/0/-");
    EXPECT_EQ(RangeOf(network.get(), "10.0.0.26"), "none");
    EXPECT_EQ(RangeOf(network.get(), "10.0.0.40"), "East/C/0/-");
    EXPECT_EQ(RangeOf(network.get(), "10.0.0.50"), "East/C/0/-");
    EXPECT_EQ(RangeOf(network.get(), "10.0.0.0"), "none");
    // One range from A and three from C (21-25, 40 and 50) make 4.
    EXPECT_EQ(StsNetworkRangeCount(network.get()), 4u);
}

TEST_F(StsServerTest, BadAddressLinesAreReported)
{
    struct Case {
        const char* line;
        const char* message;
    } const cases[] = {
        {"Addr = East, N, 127.0.0.1-5", "StServer:: invalid address (loopback), line 4"},
        {"Addr = East, N, 0.0.0.1", "StServer:: invalid address (loopback), line 4"},
        {"Addr = East, N, 10.0.0.30-20", "StsServer: invalid range '30-20', line 4"},
        {"Addr = East, N, 10.0.0.1-256", "StsServer: invalid range '1-256', line 4"},
        {"Addr = East, N, 10.0.0.x", "StsServer: invalid range 'x', line 4"},
        {"Addr = East, N, 10.0.0.4294967301", "StsServer: invalid range '4294967301', line 4"},
        {"Addr = East, N, 10.0.0.1-", "StsServer: invalid range '1-', line 4"},
        {"Addr = East, N, 10.0.0.1-2-3", "StsServer: invalid range '1-2-3', line 4"},
        {"Addr = East, N, 10", "StsServer: invalid address, line 4"},
        {"Addr = East, N, 10.300.0.1", "StsServer: invalid address, line 4"},
        {"Addr = East, N, [zz::1]", "StsServer: invalid IPv6 address, line 4"},
        {"Addr = North, N, 10.0.0.1", "StsServer: invalid center on line 4"},
    };
    for (const Case& c : cases) {
        // Empties the log, so that a message left by an earlier case cannot satisfy this one.
        m_log.Take();
        const auto network = BuildNetwork(std::string("[Datacenters]\ncenter = East, 1\n[Addresses]\n") + c.line);
        EXPECT_TRUE(m_log.Has(2, c.message)) << c.line;
        EXPECT_EQ(StsNetworkRangeCount(network.get()), 0u) << c.line;
    }
}

TEST_F(StsServerTest, RangeItemsAndNetworkNames)
{
    // A network name that is too long is cut to 31 characters, unlike a datacenter name, which is
    // refused.
    const auto network = BuildNetwork("[Datacenters]\n"
                                      "center = East, 1\n"
                                      "[Addresses]\n"
                                      // 0-0 adds nothing; the empty item ends the line.
                                      "Addr = East, abcdefghijklmnopqrstuvwxyz0123456789, 10.0.1.0, 7, , 9\n"
                                      "Addr = East, All, 10.0.2.*\n"
                                      "Addr = East, V6, [2001:db8::5]\n");
    EXPECT_EQ(RangeOf(network.get(), "10.0.1.0"), "none");
    EXPECT_EQ(RangeOf(network.get(), "10.0.1.7"), "East/abcdefghijklmnopqrstuvwxyz01234/0/-");
    // The 9 stands after the empty item and is therefore never read.
    EXPECT_EQ(RangeOf(network.get(), "10.0.1.9"), "none");
    // The star covers 0 to 255, so here the address ending in 0 does belong to the range, although
    // a plain 0 adds nothing.
    EXPECT_EQ(RangeOf(network.get(), "10.0.2.0"), "East/All/0/-");
    EXPECT_EQ(RangeOf(network.get(), "10.0.2.255"), "East/All/0/-");
    EXPECT_EQ(RangeOf(network.get(), "10.0.3.0"), "none");
    EXPECT_EQ(RangeOf(network.get(), "[2001:db8::5]"), "East/V6/0/-");
    EXPECT_EQ(RangeOf(network.get(), "[2001:db8::6]"), "none");
}

TEST_F(StsServerTest, PrimaryAddressIsTheHostAddressOfTheEarliestRange)
{
    HostNetAddrSetLocalAddresses("10.0.0.5,10.9.0.1,10.8.0.1");
    NetAddress primary;
    auto network = BuildNetwork("[Datacenters]\ncenter = East, 1\n[Addresses]\n"
                                "Addr = East, A, 10.9.0.*\n"
                                "Addr = East, B, 10.8.0.*\n");
    StsNetworkGetPrimary(network.get(), &primary);
    EXPECT_EQ(Text(primary), "10.9.0.1");
    // Without ranges there is nothing to rank by, and the first address of the host is taken.
    network = BuildNetwork("[Datacenters]\ncenter = East, 1\n");
    StsNetworkGetPrimary(network.get(), &primary);
    EXPECT_EQ(Text(primary), "10.0.0.5");
}

// ---- StServer.ini and resolution ------------------------------------------------------

TEST_F(StsServerTest, ResolutionCutsOwnAddressOutOfItsRangeAndRanksServers)
{
    Load(kNetwork, kServers);
    // 10.0.0.5 became a local one-address range of its own; East is local.
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.5"), "East/EastNet/2/L");
    // The range 1-100 is now three ranges: 1-4, the local 5 and 6-100. The neighbours keep the
    // name and rights of the old range and are not marked local.
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.4"), "East/EastNet/0/-");
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.6"), "East/EastNet/0/-");
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.100"), "East/EastNet/0/-");
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.101"), "none");
    // Rights: the highest matching entry (network and datacenter both match).
    EXPECT_EQ(RangeOf(m_network.get(), "10.1.0.7"), "West/WestNet/2/-");
    // This address is in West too, but the entries ask for the network WestNet, so a matching
    // datacenter alone gives no rights.
    EXPECT_EQ(RangeOf(m_network.get(), "[fd00::7]"), "West/WestV6/0/-");
    TFArray<NetAddress> own;
    // False means that the process is bound to its own address rather than to all addresses of the
    // host; the address is still added to the array.
    EXPECT_FALSE(StsServerListGetOwn(m_list.get(), &own));
    ASSERT_EQ(own.Count(), 1u);
    EXPECT_EQ(Text(own[0]), "10.0.0.5");

    // Servers in order of locality: this application, this host, local
    // datacenter, remote.
    EXPECT_EQ(Find(u"AuthSrv", u"a"),
              (Strings{"10.0.0.5:6600/1", "10.0.0.5:6601/2", "10.0.0.6:6600/1", "10.0.0.6:6601/2",
                       "10.1.0.7:6600/1", "10.1.0.7:6601/2"}));
    EXPECT_EQ(Find(u"AuthSrv", u"p"), (Strings{"10.0.0.5:6600/1"}));
    EXPECT_EQ(Find(u"AuthSrv", u"c"), (Strings{"10.0.0.5:6600/1", "10.0.0.5:6601/2"}));
    EXPECT_EQ(Find(u"AuthSrv", u"d").size(), 4u);
    // The part after the dot selects by config name, here "secondary", and case is ignored in both
    // parts.
    EXPECT_EQ(Find(u"authsrv.Secondary", u"a"), (Strings{"10.0.0.5:6601/2", "10.0.0.6:6601/2", "10.1.0.7:6601/2"}));
    // Index 2 leaves the second AuthSrv line on each of the three hosts.
    EXPECT_EQ(Find(u"AuthSrv", u"a", nullptr, 2), (Strings{"10.0.0.5:6601/2", "10.0.0.6:6601/2", "10.1.0.7:6601/2"}));
    // The line lists ports 7000 and 7001, but a server gives one entry, with the first valid port.
    EXPECT_EQ(Find(u"LobbySrv", u"a"), (Strings{"10.0.0.5:7000/3"}));
    // No name: every system.
    EXPECT_EQ(Find(nullptr, u"c").size(), 3u);
    EXPECT_EQ(Find(u"Nobody", u"a"), Strings{});
}

TEST_F(StsServerTest, LettersXNeverReturnTheProcessItself)
{
    Load(kNetwork, kServers);
    for (const char16_t* letters : {u"xa", u"xp", u"xc", u"xCD", u"xD"}) {
        // This loop would also pass on empty results, so the checks after it name what must remain
        // once the process itself is left out.
        for (const std::string& entry : Find(u"AuthSrv", letters))
            EXPECT_NE(entry, "10.0.0.5:6600/1") << Narrow(letters);
    }
    // With "x" the narrowest scope holds nothing, because its one member is the process itself.
    EXPECT_EQ(Find(u"AuthSrv", u"xp"), Strings{});
    EXPECT_EQ(Find(u"AuthSrv", u"xC"), (Strings{"10.0.0.5:6601/2"}));
    // Another product name: no server is this application.
    Load(kNetwork, kServers, u"Other", 1);
    EXPECT_EQ(Find(u"AuthSrv", u"xp"), Strings{});
    // The product name is part of the match: as Other, the process is neither of the two AuthSrv
    // servers, so "x" removes nothing.
    EXPECT_EQ(Find(u"AuthSrv", u"xc"), (Strings{"10.0.0.5:6600/1", "10.0.0.5:6601/2"}));
}

TEST_F(StsServerTest, PassesWidenOnlyWhenTheNarrowerFindsNothing)
{
    Load(kNetwork, kServers);
    // Drops the lines logged while loading, so that the later count of log lines covers these
    // lookups alone.
    m_log.Take();
    // "D" tries the local datacenters first. RemoteSrv runs in West only, so the second pass over
    // all servers finds it, and the labelled lookup reports that it went remote.
    EXPECT_EQ(Find(u"RemoteSrv", u"D", u"Probe"), (Strings{"10.1.0.7:9000/4"}));
    EXPECT_TRUE(m_log.Has(2, "Probe: no local servers found in config file; using remote servers (RemoteSrv)"));
    m_log.Take();
    // Empty letters behave like "D", including the log line.
    EXPECT_EQ(Find(u"RemoteSrv", u"", u"Probe"), (Strings{"10.1.0.7:9000/4"}));   // empty: D
    EXPECT_EQ(Find(u"RemoteSrv", u"D"), (Strings{"10.1.0.7:9000/4"}));
    EXPECT_TRUE(m_log.Take().size() == 1);   // only the labelled lookup logged
    // Found in the first pass: no line.
    EXPECT_EQ(Find(u"AuthSrv", u"D", u"Probe").size(), 4u);
    EXPECT_EQ(Find(u"AuthSrv", u"C", u"Probe"), (Strings{"10.0.0.5:6600/1", "10.0.0.5:6601/2"}));
    // "CD" stops at this host as soon as it finds the 2 servers there; going on to the datacenter
    // would have given 4.
    EXPECT_EQ(Find(u"AuthSrv", u"CD", u"Probe").size(), 2u);
    EXPECT_TRUE(m_log.Take().empty());
    // C alone widens to local datacenters only: a remote system is not found.
    EXPECT_EQ(Find(u"RemoteSrv", u"C", u"Probe"), Strings{});
    // The log line tells a search that found nothing apart from one that merely had to widen.
    EXPECT_TRUE(m_log.Has(2, "Probe: no servers found in config file (RemoteSrv)"));
    // With "D" added, the same search may go on past the local datacenters and reaches West.
    EXPECT_EQ(Find(u"RemoteSrv", u"CD"), (Strings{"10.1.0.7:9000/4"}));
}

TEST_F(StsServerTest, StarOrNoStackIndexMakesEveryHostAddressLocal)
{
    // One address in each datacenter, so that it shows whether the second one counts as local.
    HostNetAddrSetLocalAddresses("10.0.0.5,10.1.0.9");
    // The two ways to claim all addresses of the host: a star after the address, or a line without
    // a stack index.
    for (const char* line : {"Addr = 10.0.0.5 *, Auth, 1\n", "Addr = 10.0.0.5, Auth\n"}) {
        // The server line gives port 1 and no index, so the entries end in ":1/0".
        Load(kNetwork, std::string("[Systems]\n") + line + "Addr = 10.1.0.7, Auth, 1\n[Systems.Auth]\nAuthSrv = 1\n");
        TFArray<NetAddress> own;
        // True reports that the process uses all addresses of the host.
        EXPECT_TRUE(StsServerListGetOwn(m_list.get(), &own)) << line;
        EXPECT_EQ(RangeOf(m_network.get(), "10.1.0.9"), "West/WestNet/2/L") << line;
        EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.5"), "East/EastNet/2/L") << line;
        // West became local, so the server in it is in a local datacenter.
        EXPECT_EQ(Find(u"AuthSrv", u"d"), (Strings{"10.0.0.5:1/0", "10.1.0.7:1/0"})) << line;
    }
    // With a stack index and no "*", only the line's own address is local.
    Load(kNetwork, "[Systems]\nAddr = 10.0.0.5, Auth, 1\n[Systems.Auth]\nAuthSrv = 1\n");
    EXPECT_EQ(RangeOf(m_network.get(), "10.1.0.9"), "West/WestNet/0/-");
    EXPECT_EQ(Find(u"AuthSrv", u"d"), (Strings{"10.0.0.5:1/0"}));
}

TEST_F(StsServerTest, LoopbackOwnAndServerAddressesBecomeThePrimary)
{
    // A loopback address would mean a different machine to each reader of the list, so both the
    // own address and the server's address are replaced by the primary address, here 10.0.0.5.
    Load(kNetwork, "[Systems]\n"
                   "Addr = 127.0.0.1, Auth, 1\n"
                   "[Systems.Auth]\n"
                   "AuthSrv = 6600, 1\n");
    TFArray<NetAddress> own;
    StsServerListGetOwn(m_list.get(), &own);
    ASSERT_EQ(own.Count(), 1u);
    EXPECT_EQ(Text(own[0]), "10.0.0.5");
    EXPECT_EQ(Find(u"AuthSrv", u"p"), (Strings{"10.0.0.5:6600/1"}));
}

TEST_F(StsServerTest, LocalAddressesAtTheEdgesShrinkTheirRange)
{
    // Both ends of the range 1-100 belong to the host, so cutting them out leaves 2-99 with no
    // empty piece on either side.
    HostNetAddrSetLocalAddresses("10.0.0.1,10.0.0.100");
    Load(kNetwork, "[Systems]\nAddr = 10.0.0.1 *, Auth, 1\n[Systems.Auth]\nAuthSrv = 1\n");
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.1"), "East/EastNet/2/L");
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.2"), "East/EastNet/0/-");
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.99"), "East/EastNet/0/-");
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.100"), "East/EastNet/2/L");
    // The pieces 1, 2-99 and 100, the WestNet range and the IPv6 range make 5.
    EXPECT_EQ(StsNetworkRangeCount(m_network.get()), 5u);
    // Resolving again (a new server list) marks the same ranges, adds none.
    StsServerResolve(m_list.get(), m_network.get(), u"AuthSrv", 1);
    EXPECT_EQ(StsNetworkRangeCount(m_network.get()), 5u);
    // Resolving can run repeatedly on one network when just the server list has changed, so ranges
    // that were already cut must be found again instead of being split once more.
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.100"), "East/EastNet/2/L");
}

TEST_F(StsServerTest, IPv6HostsTakePartLikeIPv4Hosts)
{
    // One address of each family, so that the star on an IPv6 line has an IPv4 address to make
    // local as well.
    HostNetAddrSetLocalAddresses("10.0.0.5,fd00::7");
    Load(kNetwork, "[Systems]\n"
                   "Addr = [fd00::7] *, V6, 1\n"
                   "Addr = [fd00::8], V6, 1\n"
                   "[Systems.V6]\n"
                   "V6Srv = 5000, 1\n");
    // The one-address range of the file is simply marked; the any-stack
    // line makes 10.0.0.5 local too.
    EXPECT_EQ(RangeOf(m_network.get(), "[fd00::7]"), "West/WestV6/2/L");
    EXPECT_EQ(RangeOf(m_network.get(), "10.0.0.5"), "East/EastNet/2/L");
    EXPECT_EQ(RangeOf(m_network.get(), "[fd00::8]"), "none");
    EXPECT_TRUE(m_log.Has(2, "StsServer: server on line 5 wasn't specified in Addresses section"));
    // Loaded again under the product name V6Srv, because "p" finds nothing unless the product
    // matches.
    Load(kNetwork, "[Systems]\nAddr = [fd00::7] *, V6, 1\n[Systems.V6]\nV6Srv = 5000, 1\n", u"V6Srv", 1);
    EXPECT_EQ(Find(u"V6Srv", u"p"), (Strings{"[fd00::7]:5000/1"}));
}

TEST_F(StsServerTest, ServerWithoutRangeIsNeverFound)
{
    Load(kNetwork, "[Systems]\nAddr = 10.0.0.5, Auth, 1\nAddr = 172.16.0.1, Auth, 1\n"
                   "[Systems.Auth]\nAuthSrv = 6600, 1\n");
    EXPECT_TRUE(m_log.Has(2, "StsServer: server on line 5 wasn't specified in Addresses section"));
    EXPECT_EQ(Find(u"AuthSrv", u"a"), (Strings{"10.0.0.5:6600/1"}));
    // An own address outside every range goes to "<Local>".
    HostNetAddrSetLocalAddresses("172.16.0.1");
    Load(kNetwork, "[Systems]\nAddr = 172.16.0.1, Auth, 1\n[Systems.Auth]\nAuthSrv = 6600, 1\n");
    // The built-in datacenter takes the address with an empty network name, which is why two
    // slashes follow each other. The server there can then be found as this process.
    EXPECT_EQ(RangeOf(m_network.get(), "172.16.0.1"), "<Local>//2/L");
    EXPECT_EQ(Find(u"AuthSrv", u"p"), (Strings{"172.16.0.1:6600/1"}));
}

TEST_F(StsServerTest, BadServerLinesAreReported)
{
    // One character above the limit and one exactly at it: the first name makes its server line
    // fail, the second is kept in full.
    const std::string name64(64, 'n');
    const std::string name63(63, 'm');
    const auto list = BuildList("[Systems]\n"
                                "Addr = 10.0.0.5, Auth Missing, 1\n"        // 2
                                "Addr = 10.0.0.5, Auth, 1\n"                // 3: duplicate of this host
                                "Addr = , Auth, 1\n"                        // 4
                                "Addr = 10.0.0.9 bogus, Auth, 1\n"          // 5
                                "Addr = *, Auth, 1\n"                       // 6
                                "Addr = 10.0.0.7, , 2\n"                    // 7
                                "Addr = 10.0.0.1234567890123456789012345678901234567890123456789, Auth\n"   // 8
                                "[Systems.Auth]\n"
                                "A = 6600 70000 6601, 1, " + name64 + "\n"  // 10
                                "B = 70000, 2\n"                            // 11
                                "C = 0 6600, 3\n"                           // 12
                                "D = 6602 0 6603, 4, " + name63 + "\n"      // 13
                                "[Rights]\n"
                                "Right = Some, N\n"                         // 15
                                "Right = Basic, \n"                         // 16
                                "Right = Basic, N, abcdefghijklmnopqrstuvwxyz012345\n"   // 17
                                "[Program]\n"
                                "Source = Sometimes\n");
    EXPECT_TRUE(m_log.Has(2, "StsServer: undefined system type, Missing"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: duplicate matching system on line 3"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: missing or invalid address on line 4"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: missing or invalid address on line 5"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: missing or invalid address on line 6"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: missing system type on line 7"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: missing or invalid address on line 8"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid port number on line 10"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: config name on line 10 was more than 63 characters"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid port number on line 11"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid port number on line 12"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid rights on line 15"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid network, line 16"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid datacenter, line 17"));
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid program source, Sometimes"));

    auto network = BuildNetwork(kNetwork);
    // The product X matches no server, so these lookups depend on the datacenter and the host and
    // not on this process being listed.
    StsServerResolve(list.get(), network.get(), u"X", 1);
    TFArray<StsAddressEntry> entries;
    StsServerListFind(list.get(), &entries, u"A", ServerListSelectionFlags(u"a"), nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(entries.Count(), 0u);   // refused for its config name
    StsServerListFind(list.get(), &entries, u"B", ServerListSelectionFlags(u"a"), nullptr, 0, nullptr, nullptr);
    StsServerListFind(list.get(), &entries, u"C", ServerListSelectionFlags(u"a"), nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(entries.Count(), 0u);   // no valid port
    // Reading stops at 0: one port; the 63-character name is accepted.
    EXPECT_EQ(Entries(entries), Strings{});
    // Looking D up by its full config name also shows that all 63 characters were stored.
    StsServerListFind(list.get(), &entries, (u"D." + Wide(name63)).c_str(), ServerListSelectionFlags(u"a"), nullptr,
                      0, nullptr, nullptr);
    // Lines 2 and 3 both add D's server on 10.0.0.5: duplicates collapse.
    EXPECT_EQ(Entries(entries), (Strings{"10.0.0.5:6602/4"}));
}

TEST(StsServerLetters, SelectionLettersGiveTheirFlags)
{
    // Each lower-case scope contains the narrower ones: "p" is 0x1, "c" 0x11, "d" 0x111 and "a"
    // 0x1111. "C", "D" and "x" are single high bits, and the letters are combined by or, so "pC x"
    // gives 0x80000000 + 0x20000000 + 1. Case matters, so "P" is unknown, and text without a known
    // letter gives the flag of "D".
    struct Case {
        const char16_t* letters;
        uint32_t flags;
    } const cases[] = {
        {nullptr, 0x40000000u}, {u"", 0x40000000u}, {u"zq-", 0x40000000u}, {u"p", 0x1u},
        {u"c", 0x11u},          {u"d", 0x111u},     {u"a", 0x1111u},        {u"C", 0x20000000u},
        {u"D", 0x40000000u},    {u"x", 0x80000000u}, {u"pC x", 0xA0000001u}, {u"dax", 0x80001111u},
        {u"P", 0x40000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerListSelectionFlags(c.letters), c.flags) << (c.letters ? Narrow(c.letters) : "null");
}

// ---- Program number ------------------------------------------------------------------

uint32_t ProgramOf(const std::string& network, const std::string& servers)
{
    // Both models are built anew for each call, so a number cannot depend on an earlier
    // resolution. The 301 is the default, returned when the file gives no usable source.
    auto net = BuildNetwork(network);
    auto list = BuildList(servers);
    StsServerResolve(list.get(), net.get(), u"AuthSrv", 1);
    return StsServerProgram(list.get(), 301);
}

// The search text includes the line end, so it must match the Source line of kServers exactly. If
// that line changed, find would give npos and replace would throw.
std::string WithSource(const std::string& source)
{
    std::string text = kServers;
    const std::string from = "Source = Hash\n";
    text.replace(text.find(from), from.size(), "Source = " + source + "\n");
    return text;
}

TEST_F(StsServerTest, HashProgramDependsOnlyOnTheFiles)
{
    const uint32_t first = ProgramOf(kNetwork, kServers);
    // The hash is folded into seven digits, from 1000000 to 9999999, so it can never equal the
    // default 301.
    EXPECT_GE(first, 1000000u);
    EXPECT_LT(first, 10000000u);
    EXPECT_EQ(ProgramOf(kNetwork, kServers), first);
    // Another process on another host of the same system sees the same number.
    HostNetAddrSetLocalAddresses("10.0.0.6");
    // The local address changes which ranges are split and which servers rank first, so this shows
    // that the digest leaves those results out.
    EXPECT_EQ(ProgramOf(kNetwork, kServers), first);
    HostNetAddrSetLocalAddresses("10.0.0.5");
    // A changed server line, datacenter or range name changes it.
    std::string changed = kServers;
    // Changes the application index from 2 to 5. A new port would not do, as ports are not part of
    // the digest.
    changed.replace(changed.find("6601, 2"), 7, "6601, 5");
    EXPECT_NE(ProgramOf(kNetwork, changed), first);
    std::string renamed = kNetwork;
    renamed.replace(renamed.find("EastNet"), 7, "EastLan");
    EXPECT_NE(ProgramOf(renamed, kServers), first);
    // Line order within a system does not matter (servers are sorted).
    std::string swapped = kServers;
    swapped.replace(swapped.find("AuthSrv = 6600, 1, primary\nAuthSrv = 6601, 2, secondary\n"),
                    std::string("AuthSrv = 6600, 1, primary\nAuthSrv = 6601, 2, secondary\n").size(),
                    "AuthSrv = 6601, 2, secondary\nAuthSrv = 6600, 1, primary\n");
    EXPECT_EQ(ProgramOf(kNetwork, swapped), first);
}

// An independent digest of a small pair of files, computed by python3 from
// the documented byte layout and the pinned table of the byte hash.
TEST_F(StsServerTest, HashProgramMatchesAnIndependentDigest)
{
    // Without the IPv6 range, so that the script can describe the centers with a small table keyed
    // by the first three numbers of an address.
    const char network[] = "[Datacenters]\ncenter = East, 1\ncenter = West, 2\n[Addresses]\n"
                           "Addr = East, EastNet, 10.0.0.1-100\nAddr = West, WestNet, 10.1.0.*\n";
    const char servers[] = "[Program]\nSource = Hash\n[Systems]\n"
                           "Addr = 10.1.0.7, Auth, 1\nAddr = 10.0.0.5, Auth, 1\nAddr = 172.16.0.9, Auth, 1\n"
                           "[Systems.Auth]\nbeta = 6600, 2, cfgB\nBeta = 6601, 1\nAlpha = 7000, 0x10\n";
    // Systems are sorted by UTF-16 code unit, so "Alpha" comes before "beta", and the servers in
    // them by address and then index. A host without a range adds no datacenter fields. The byte
    // table is read from the source file named on standard input, so both sides use the same
    // values. The script prints the Hash and the Hash100 number on one line.
    const std::string script = R"PY(
import re, struct, sys
text = open(sys.stdin.read().strip()).read()
T = [int(v, 16) for v in re.findall(r'0x[0-9A-Fa-f]{8}', text[text.index('{'):])]
assert len(T) == 256
def hb(data):
    h = 0x325D1EAE
    for b in data:
        h = (h + (T[h >> 24] ^ T[b] ^ (h >> 6))) & 0xFFFFFFFF
    return h
def w(s):
    return s.encode('utf-16-le') + b'\0\0'
def addr(a):
    return struct.pack('<HH', 2, 0) + bytes(int(x) for x in a.split('.')) + bytes(20)
centers = {'10.0.0': ('East', 1, 'EastNet'), '10.1.0': ('West', 2, 'WestNet')}
hosts = ['10.1.0.7', '10.0.0.5', '172.16.0.9']
# System names compare without case, so "beta" and "Beta" are one system
# named as first written.
systems = {'beta': [(6600, 2, 'cfgB'), (6601, 1, '')], 'Alpha': [(7000, 16, '')]}
data = b''
for name in sorted(systems, key=lambda n: n.encode('utf-16-be')):
    data += w(name)
    rows = [(tuple(int(x) for x in h.split('.')), app, h, cfg) for h in hosts for (_, app, cfg) in systems[name]]
    for key, app, h, cfg in sorted(rows):
        data += addr(h) + struct.pack('<I', app)
        c = centers.get(h.rsplit('.', 1)[0])
        if c:
            data += w(c[0]) + struct.pack('<I', c[1]) + w(c[2])
        data += w(cfg) + w('Auth')
h = hb(data)
print(1000000 + h % 9000000, 1000000 + (h % 90000) * 100 + 301 % 100)
)PY";
    const std::string expected =
        KvRunPython(script, std::string(KV_SOURCE_DIR) + "/Core/Basics/HashBytesTable.cpp");
    ASSERT_FALSE(expected.empty());
    std::string hash100 = servers;
    hash100.replace(hash100.find("Source = Hash"), 13, "Source = Hash100");
    // The line end belongs to the comparison because print adds one.
    EXPECT_EQ(std::to_string(ProgramOf(network, servers)) + " " + std::to_string(ProgramOf(network, hash100)) + "\n",
              expected);
}

TEST_F(StsServerTest, ProgramSources)
{
    const uint32_t hash100 = ProgramOf(kNetwork, WithSource("Hash100"));
    EXPECT_GE(hash100, 1000000u);
    EXPECT_LT(hash100, 10000000u);
    // Hash100 computes 1000000 + (hash % 90000) * 100 + 301 % 100, so processes with another
    // default number would differ in the last two digits.
    EXPECT_EQ(hash100 % 100, 1u);   // the last two digits of 301
    EXPECT_EQ(ProgramOf(kNetwork, WithSource("Baked")), 301u);
    // The source word is read without case and the number may be hexadecimal: 0x3039 is 12345.
    EXPECT_EQ(ProgramOf(kNetwork, WithSource("override, 0x3039")), 12345u);
    m_log.Take();
    EXPECT_EQ(ProgramOf(kNetwork, WithSource("Override")), 301u);
    EXPECT_TRUE(m_log.Has(2, "StsServer: invalid program source, Override"));
    // An override of 0 is not used as a program number, so the default stays in force, as it does
    // when there is no Program section.
    EXPECT_EQ(ProgramOf(kNetwork, WithSource("Override, 0")), 301u);
    EXPECT_EQ(ProgramOf(kNetwork, "[Systems]\n"), 301u);
}

// ---- Value lookup -----------------------------------------------------------------------

TEST(StsServerValue, KeyFormsThenSectionForms)
{
    // The same key has a different value in each place, so the number found tells which section
    // and key form was used.
    const auto config = Parse(u"StServer.ini", "[Network.East.EastNet]\nKey = 1\nOnlyHere = 7\n"
                                               "[Network.East]\nKey = 2\nMid = 8\n"
                                               "[Network.*.EastNet]\nKey = 3\nWide = 9\n"
                                               "[Network.*]\nKey = 4\nLast = 10\nKey.Mgr = 5\nKey.Override = 6\n");
    auto value = [&](const char16_t* center, const char16_t* network, const char16_t* manager, const char16_t* key) {
        return Narrow(ConfigGetText(StsServerConfigValue(config.get(), center, network, manager, key), 0, u"-"));
    };
    // All six places hold a value for this key. The override form gives 6 ahead of the manager
    // form's 5 and the plain values 1 to 4.
    EXPECT_EQ(value(u"East", u"EastNet", u"Mgr", u"Key"), "6");
    EXPECT_EQ(value(u"East", u"EastNet", u"Other", u"OnlyHere"), "7");
    EXPECT_EQ(value(u"East", u"EastNet", u"Other", u"Mid"), "8");
    // No section names West, so the search passes the two sections that need the datacenter and
    // finds 9 under the wildcard with the network name.
    EXPECT_EQ(value(u"West", u"EastNet", u"Other", u"Wide"), "9");
    // Without a datacenter, a network or a manager, the widest section is still searched.
    EXPECT_EQ(value(u"", u"", nullptr, u"Last"), "10");
    EXPECT_EQ(value(u"East", u"EastNet", u"Other", u"Missing"), "-");

    const auto plain = Parse(u"StServer.ini", "[Network.East.EastNet]\nKey = 1\n[Network.*]\nKey = 4\nKey.Mgr = 5\n");
    auto plainValue = [&](const char16_t* manager) {
        return Narrow(ConfigGetText(StsServerConfigValue(plain.get(), u"East", u"EastNet", manager, u"Key"), 0, u"-"));
    };
    // The manager's key form in the widest section beats the plain key in the narrowest.
    EXPECT_EQ(plainValue(u"Mgr"), "5");
    EXPECT_EQ(plainValue(u"Other"), "1");
}

// ---- Fuzz ------------------------------------------------------------------------------------

std::string Mutate(std::mt19937* rng, const std::string& text)
{
    std::string out = text;
    // Mostly characters with a meaning in these files, plus digits, letters of the keywords, a
    // control byte and 0xff, which is not valid UTF-8 and so tests the conversion as well.
    const char alphabet[] = "[]=,;.*-\" \t\n0123456789abcxyzSystemsAddrNetwork:%\x01\xff";
    const int edits = 1 + static_cast<int>((*rng)() % 8);
    // Stops early when the text has been erased completely, since the remainder by a size of 0
    // below would be undefined.
    for (int i = 0; i < edits && !out.empty(); ++i) {
        const size_t at = (*rng)() % out.size();
        switch ((*rng)() % 4) {
        case 0: out[at] = alphabet[(*rng)() % (sizeof(alphabet) - 1)]; break;
        case 1: out.erase(at, 1 + (*rng)() % 6); break;
        case 2: out.insert(at, 1, alphabet[(*rng)() % (sizeof(alphabet) - 1)]); break;
        // Repeats a piece of 1 to 20 characters elsewhere, which produces duplicate lines and
        // sections. substr returns a copy, so the text can be inserted into itself.
        default: out.insert(at, out.substr((*rng)() % out.size(), 1 + (*rng)() % 20)); break;
        }
    }
    return out;
}

std::string RandomText(std::mt19937* rng)
{
    std::string out;
    const size_t length = (*rng)() % 300;
    // Characters run from 1 to 127. Zero is left out because Wide stops at it and would drop the
    // rest of the text.
    for (size_t i = 0; i < length; ++i)
        out.push_back(static_cast<char>(1 + (*rng)() % 127));
    return out;
}

TEST_F(StsServerTest, FuzzedFilesNeverBreakTheModels)
{
    // The seed is fixed, so a failing round comes up again on the next run.
    std::mt19937 rng(12345);
    const char16_t* letters[] = {u"a", u"D", u"xCD", u"p", u"c"};
    for (int round = 0; round < 600; ++round) {
        // The different steps mix the cases: random text replaces the network file in every fifth
        // round and the server file in every seventh. Both are random when the round is a multiple
        // of 35, and otherwise at least one is a mutated valid file.
        const std::string network = round % 5 == 0 ? RandomText(&rng) : Mutate(&rng, kNetwork);
        const std::string servers = round % 7 == 0 ? RandomText(&rng) : Mutate(&rng, kServers);
        Load(network, servers, round % 2 ? u"AuthSrv" : u"RemoteSrv", round % 3);
        // A second resolution over the same models (as when one file changes).
        StsServerResolve(m_list.get(), m_network.get(), u"AuthSrv", 1);
        // The results are ignored here and in the lookups below. Broken input has no expected
        // answer, so the test passes if nothing crashes or hangs.
        StsServerProgram(m_list.get(), 301);
        for (const char16_t* l : letters) {
            Find(nullptr, l, u"Fuzz");
            Find(u"AuthSrv", l);
            Find(u"AuthSrv.primary", l, nullptr, 1);
        }
        TFArray<NetAddress> own;
        StsServerListGetOwn(m_list.get(), &own);
        // Throws away the captured lines each round, so that the log does not grow over 600 rounds
        // of broken files.
        m_log.Take();
    }
}

} // namespace
