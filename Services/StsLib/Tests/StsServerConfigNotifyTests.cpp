// The server configuration object: rebuilding on deliveries of either file,
// the program number it sets, lookups before and after both files came,
// value lookups for this process's own location, and readers running while
// the files are reloaded.
#include "Services/StsLib/StsConfigNotify.h"

#include "Core/Collections/Array.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostNetAddr.h"
#include "Services/Config/Config.h"
#include "Services/StsLib/StsMain.h"
#include "Services/StsLib/StsTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// UTF-16 needs at most one unit per UTF-8 byte, so size() + 1 units hold the text and its
// terminator; the resize then trims the string to the count that StrFromUtf8 returns.
std::u16string Wide(const std::string& text)
{
    std::u16string out(text.size() + 1, u'\0');
    out.resize(StrFromUtf8(out.data(), out.size(), text.c_str()));
    return out;
}

// Lets a unique_ptr release a Config through ConfigFree. In calls such as
// OnConfig(Parse(...).get()) the temporary lives until the end of the statement, so the Config is
// gone right after the delivery and later lookups must work without it.
struct ConfigDeleter {
    void operator()(Config* config) const { ConfigFree(config); }
};
using ConfigPtr = std::unique_ptr<Config, ConfigDeleter>;

// The name matters as much as the text here, because OnConfig decides by the file's base name
// which of the two files it has been given.
ConfigPtr Parse(const char16_t* name, const std::string& text)
{
    const std::u16string wide = Wide(text);
    return ConfigPtr(ConfigParse(name, wide.c_str(), wide.size()));
}

const char kNetwork[] = "[Datacenters]\n"
                        "center = East, 1\n"
                        "center = West, 2\n"
                        "[Addresses]\n"
                        "Addr = East, EastNet, 10.0.0.1-100\n"
                        "Addr = West, WestNet, 10.1.0.*\n";

// Two hosts run the system type Auth, which has two AuthSrv lines, so an unrestricted AuthSrv
// lookup gives 2 x 2 = 4 entries. Timeout appears three times so that the order of the value
// lookup shows: 10 in the exact section, 20 in the wildcard section and 30 under the override key.
const char kServers[] = "[Program]\n"
                        "Source = Hash\n"
                        "[Systems]\n"
                        "Addr = 10.0.0.5, Auth, 1\n"
                        "Addr = 10.1.0.7, Auth, 1\n"
                        "[Systems.Auth]\n"
                        "AuthSrv = 6600, 1\n"
                        "AuthSrv = 6601, 2\n"
                        "[Network.East.EastNet]\n"
                        "Timeout = 10\n"
                        "[Network.*]\n"
                        "Timeout = 20\n"
                        "Retries = 3, 0x10\n"
                        "Timeout.Override = 30\n";

// Passes no label and application index 0, which means no filter by index, so the result depends
// on the system name and the letters alone.
uint32_t Count(CStsConfigNotify* notify, const char16_t* system, const char16_t* letters)
{
    TFArray<StsAddressEntry> entries;
    return notify->GetAddresses(&entries, system, ServerListSelectionFlags(letters), nullptr, 0);
}

class StsServerConfigNotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostNetAddrSetLocalAddresses("10.0.0.5");
        m_notify.SetIdentity(1, u"AuthSrv", 1);
    }
    void TearDown() override
    {
        HostNetAddrSetLocalAddresses(nullptr);
        StsSetProgram(0);
    }

    coretest::LogCapture m_log;
    CStsConfigNotify m_notify;
};

TEST_F(StsServerConfigNotifyTest, EmptyUntilBothFilesCameThenProgramIsSet)
{
    // A lookup before any delivery must give an empty result rather than fail.
    EXPECT_EQ(Count(&m_notify, u"AuthSrv", u"a"), 0u);
    m_notify.OnConfig(Parse(u"/data/conf/StServer.ini", kServers).get());
    EXPECT_EQ(Count(&m_notify, u"AuthSrv", u"a"), 0u);
    EXPECT_EQ(m_notify.GetProgram(), 0u);
    // While one file is missing, the object's own number stays 0 and the process reports the
    // default 301.
    EXPECT_EQ(StsGetProgram(), 301u);
    TFArray<NetAddress> own;
    m_notify.GetOwnAddresses(&own);
    EXPECT_EQ(own.Count(), 1u);   // the server list alone knows them
    EXPECT_NE(m_notify.GetLoadTime(), 0u);

    // Other files are ignored, by base name and without case.
    m_notify.OnConfig(Parse(u"Network.ini.bak", kNetwork).get());
    EXPECT_EQ(Count(&m_notify, u"AuthSrv", u"a"), 0u);
    // A backslash path in upper case is still recognised as the network file. With both models
    // present, the two hosts with two servers each give 4.
    m_notify.OnConfig(Parse(u"conf\\NETWORK.INI", kNetwork).get());
    EXPECT_EQ(Count(&m_notify, u"AuthSrv", u"a"), 4u);
    const uint32_t program = m_notify.GetProgram();
    EXPECT_GE(program, 1000000u);
    EXPECT_EQ(StsGetProgram(), program);

    // A changed server list replaces the old one as a whole.
    std::string more = kServers;
    // The second section of the same name adds to the first: three AuthSrv lines on two hosts give
    // 6 entries. The new line also enters the hash, so the program number has to change.
    more += "[Systems.Auth]\nAuthSrv = 6602, 3\n";
    m_notify.OnConfig(Parse(u"StServer.ini", more).get());
    EXPECT_EQ(Count(&m_notify, u"AuthSrv", u"a"), 6u);
    EXPECT_NE(m_notify.GetProgram(), program);
    EXPECT_EQ(StsGetProgram(), m_notify.GetProgram());

    // An empty delivery (a missing file) empties the lookups.
    m_notify.OnConfig(Parse(u"StServer.ini", "").get());
    EXPECT_EQ(Count(&m_notify, u"AuthSrv", u"a"), 0u);
    // With the server list gone, the process falls back from the hashed number to the default.
    EXPECT_EQ(StsGetProgram(), 301u);
}

TEST_F(StsServerConfigNotifyTest, LocationAndValuesFollowTheOwnServer)
{
    m_notify.OnConfig(Parse(u"Network.ini", kNetwork).get());
    m_notify.OnConfig(Parse(u"StServer.ini", kServers).get());
    // The filler text shows that a failed lookup leaves both buffers as they were.
    char16_t center[32] = u"unchanged";
    char16_t network[32] = u"unchanged";
    EXPECT_FALSE(m_notify.GetLocation(center, 32, network, 32, u"Nobody", ServerListSelectionFlags(u"a"), nullptr, 0));
    EXPECT_EQ(coretest::ToUtf8(center), "unchanged");
    EXPECT_TRUE(m_notify.GetLocation(center, 32, network, 32, u"AuthSrv", ServerListSelectionFlags(u"a"), nullptr, 0));
    EXPECT_EQ(coretest::ToUtf8(center), "West");   // the last server found is the remote one
    EXPECT_EQ(coretest::ToUtf8(network), "WestNet");
    EXPECT_TRUE(m_notify.GetLocation(center, 32, network, 32, u"AuthSrv", ServerListSelectionFlags(u"p"), nullptr, 1));
    EXPECT_EQ(coretest::ToUtf8(center), "East");
    EXPECT_EQ(coretest::ToUtf8(network), "EastNet");

    const auto config = Parse(u"StServer.ini", kServers);
    // The override key wins although it stands in the wildcard section: the key forms are tried
    // through all sections before the plain key is, so 30 beats the 10 of the nearer section.
    EXPECT_EQ(ConfigGetNumber(m_notify.Value(config.get(), u"Mgr", u"Timeout"), 0, 0), 30u);
    // Item 1 is the second one of "3, 0x10", read as hexadecimal, hence 16.
    EXPECT_EQ(ConfigGetNumber(m_notify.Value(config.get(), u"Mgr", u"Retries"), 1, 0), 16u);
    // Without an override key the nearest section decides, so a process in East gets 10.
    const auto plain = Parse(u"StServer.ini", "[Network.East.EastNet]\nTimeout = 10\n[Network.*]\nTimeout = 20\n");
    EXPECT_EQ(ConfigGetNumber(m_notify.Value(plain.get(), u"Mgr", u"Timeout"), 0, 0), 10u);
    // Another process of the same system in West sees the wildcard section.
    CStsConfigNotify west;
    HostNetAddrSetLocalAddresses("10.1.0.7");
    west.SetIdentity(1, u"AuthSrv", 1);
    west.OnConfig(Parse(u"Network.ini", kNetwork).get());
    west.OnConfig(Parse(u"StServer.ini", kServers).get());
    EXPECT_EQ(ConfigGetNumber(west.Value(plain.get(), u"Mgr", u"Timeout"), 0, 0), 20u);
    EXPECT_EQ(west.GetProgram(), m_notify.GetProgram());
    EXPECT_EQ(west.Value(plain.get(), u"Mgr", u"Missing"), nullptr);
}

// The same two files are delivered over and over, so the right answer is 4 at any moment. Another
// count would mean that a reader saw a list while it was being replaced.
TEST_F(StsServerConfigNotifyTest, ReadersRunWhileFilesAreReloaded)
{
    m_notify.OnConfig(Parse(u"Network.ini", kNetwork).get());
    m_notify.OnConfig(Parse(u"StServer.ini", kServers).get());
    std::atomic<bool> stop{false};
    // The threads just count mismatches, and the main thread checks the sum after the joins, when
    // no reader can add to it any more.
    std::atomic<uint32_t> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                TFArray<StsAddressEntry> entries;
                const uint32_t found =
                    m_notify.GetAddresses(&entries, u"AuthSrv", ServerListSelectionFlags(u"a"), nullptr, 0);
                if (found != 4 || entries.Count() != 4)
                    ++bad;
                // The result is ignored, as this call is here to run a second kind of lookup
                // against the reloads. It also shows that the network half can be left out with a
                // null buffer of size 0.
                char16_t center[32];
                m_notify.GetLocation(center, 32, nullptr, 0, u"AuthSrv", ServerListSelectionFlags(u"p"), nullptr, 1);
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        m_notify.OnConfig(Parse(u"Network.ini", kNetwork).get());
        m_notify.OnConfig(Parse(u"StServer.ini", kServers).get());
    }
    // The readers loop until this is set, so it must come before the joins. They use locals of
    // this test by reference, so they must have ended before it returns.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0u);
}


// ---- Through the file monitors, in a fresh process ---------------------------------------

namespace integration {

namespace fs = std::filesystem;

// The stream is closed on return, so the whole text has been handed to the system before a monitor
// looks at the file.
void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Waits (real clock, at most 10 s) until the condition holds.
template <class F>
bool WaitFor(F condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more try after the last sleep, so that a condition met during that sleep still counts.
    return condition();
}

// The files as a service named after this test program sees them.
std::string ServersFor(const std::string& product, const char* port)
{
    // Ports are not part of the program hash; the config name is.
    const char* configName = std::string(port) == "6600" ? "" : ", second";
    return std::string("[Program]\nSource = Hash100\n[Systems]\nAddr = 10.0.0.5, Main, 1\nAddr = 10.1.0.7, Main, 1\n"
                       "[Systems.Main]\n") +
           product + " = " + port + ", 1" + configName + "\n[Network.East.EastNet]\nLimit = 7\n[Network.*]\nLimit = 9\nLimit.Mgr = 11\n";
}

// Runs in the child of a death test because it starts the application identity, the timers and the
// file monitors, which belong to the whole process. It uses CORE_CHILD_CHECK, since a failed gtest
// expectation in the child would not alter the exit code 0 that the parent waits for.
void RunSubscribed(const fs::path& folder)
{
    HostNetAddrSetLocalAddresses("10.0.0.5");
    StsAppInitialize(1, u"Server", 1, 2, 0, nullptr);
    StsAppStartIdentity();
    StsTimerStart();
    const std::string product = coretest::ToUtf8(StsAppGetProductName());
    WriteFile(folder / "Network.ini", kNetwork);
    WriteFile(folder / "StServer.ini", ServersFor(product, "6600"));

    // Nothing is known before the subscription.
    TFArray<StsAddressEntry> entries;
    // A null name asks for every system, so 0 means that nothing at all is known yet.
    CORE_CHILD_CHECK(ServerListGetAddresses(&entries, nullptr, ServerListSelectionFlags(u"a"), u"Early", 0) == 0);
    const std::u16string folderText = Wide(folder.string());
    ServerListSubscribe(folderText.c_str());

    // Both files were delivered at once: lookups work and the program is set.
    const uint32_t program = StsGetProgram();
    // Hash100 keeps the last two digits of the default 301, so the number must end in 01.
    CORE_CHILD_CHECK(program >= 1000000 && program % 100 == 1);
    const std::u16string system = Wide(product);
    CORE_CHILD_CHECK(ServerListGetAddresses(&entries, system.c_str(), ServerListSelectionFlags(u"p"), nullptr, 0) == 1);
    CORE_CHILD_CHECK(AddressGetPort(entries[0].address) == 6600 && entries[0].appIndex == 1);
    char16_t center[32] = {};
    char16_t network[32] = {};
    CORE_CHILD_CHECK(ServerListGetLocation(center, 32, network, 32, system.c_str(), ServerListSelectionFlags(u"a"),
                                           nullptr, 0));
    CORE_CHILD_CHECK(coretest::ToUtf8(center) == "West" && coretest::ToUtf8(network) == "WestNet");
    TFArray<NetAddress> own;
    ServerListGetOwnAddresses(&own);
    CORE_CHILD_CHECK(own.Count() == 1 && AddressGetIPv4(own[0]) == 0x0A000005u);
    const auto config = Parse(u"StServer.ini", ServersFor(product, "6600"));
    // "Limit.Mgr" in the wildcard section gives 11 to Mgr ahead of the plain 7 in the nearer
    // section, while Other gets the 7. A missing item or a missing key gives the caller's default,
    // here 42 and 5.
    CORE_CHILD_CHECK(StsConfigNumber(config.get(), u"Mgr", u"Limit", 0, 0) == 11);
    CORE_CHILD_CHECK(StsConfigNumber(config.get(), u"Other", u"Limit", 0, 0) == 7);
    CORE_CHILD_CHECK(StsConfigNumber(config.get(), u"Other", u"Limit", 1, 42) == 42);
    CORE_CHILD_CHECK(StsConfigNumber(config.get(), u"Other", u"Missing", 0, 5) == 5);

    // A changed file is delivered by the monitor's timer and rebuilds the list.
    WriteFile(folder / "StServer.ini", ServersFor(product, "6700"));
    const std::u16string serverPath = Wide((folder / "StServer.ini").string());
    CORE_CHILD_CHECK(WaitFor([&] {
        // Asks for a check on each try instead of waiting for the monitor's own interval; the
        // lookup below then shows whether the change has arrived.
        StsConfigMonitorCheckNow(serverPath.c_str());
        TFArray<StsAddressEntry> now;
        ServerListGetAddresses(&now, system.c_str(), ServerListSelectionFlags(u"p"), nullptr, 0);
        return now.Count() == 1 && AddressGetPort(now[0].address) == 6700;
    }));
    CORE_CHILD_CHECK(StsGetProgram() != program);
    // The monitors' shut-down ends the subscriptions; a later unsubscribe
    // has nothing left to end, and the models stay.
    StsConfigMonitorsShutdown();
    ServerListUnsubscribe();
    TFArray<StsAddressEntry> after;
    CORE_CHILD_CHECK(ServerListGetAddresses(&after, system.c_str(), ServerListSelectionFlags(u"p"), nullptr, 0) == 1);
    CORE_CHILD_CHECK(AddressGetPort(after[0].address) == 6700);
    // The timers are stopped last, after the monitors that depend on them.
    StsTimerShutdown();
}

TEST(StsServerConfigNotifyDeathTest, SubscribedThroughTheFileMonitors)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "sts-server-config-notify";
    fs::create_directories(folder);
    // _Exit leaves the child without running static destructors. A failed check must end it
    // earlier with another code for the parent to notice.
    EXPECT_EXIT((RunSubscribed(folder), std::_Exit(0)), ::testing::ExitedWithCode(0), "");
}

} // namespace integration

} // namespace
