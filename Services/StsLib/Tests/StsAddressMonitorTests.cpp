// Address monitors: literal addresses and entry texts (read back from the
// text StsAppFormatAddressEntry writes), host names through the Host's hosts
// table (the system's resolver switched off), stopping during a lookup, the
// repeated lookup of a name that does not resolve while requests wait (on
// the manual clock), and the shut-down sweep.
#include "Services/StsLib/StsAddressMonitor.h"

#include "Core/Platform/Common/Address.h"
#include "Services/StsLib/StsMain.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostClock.h"
#include "Host/HostLookup.h"
#include "Services/StsLib/StsApp.h"
#include "Services/StsLib/StsTimer.h"
#include "Services/StsLib/Tests/StsSocketTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string EntryText(const StsAddressEntry& entry, uint32_t extra = 0)
{
    char text[STS_APP_ADDRESS_ENTRY_CHARS];
    StsAppFormatAddressEntry(text, sizeof(text), entry, extra);
    return text;
}

StsAddressEntry Entry(const char* address, uint32_t p, uint32_t a, uint32_t d, uint32_t e)
{
    StsAddressEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    EXPECT_EQ(AddressFromStringA(&entry.address, address, 0), 1) << address;
    entry.productType = p;
    entry.appIndex = a;
    entry.deployment = d;
    entry.epoch = e;
    return entry;
}

bool Same(const StsAddressEntry& a, const StsAddressEntry& b)
{
    return std::memcmp(&a, &b, sizeof(StsAddressEntry)) == 0;
}

// Records what a monitor tells its owner; deliveries may come from pool threads.
class RecordingOwner : public IStsAddressNotify {
public:
    void OnNoAddresses() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_noAddresses;
        m_changed.notify_all();
    }
    void OnAddressList(const StsAddressEntry* entries, uint32_t count) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lists.emplace_back(entries, entries + count);
        m_changed.notify_all();
    }
    void OnMonitorReleased() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_released;
        m_changed.notify_all();
    }
    bool QueryRequestsWaiting() override { return m_waiting.load(); }

    // Waits (up to 5 s of real time) until pred holds under the lock.
    template <class Pred>
    bool WaitFor(Pred pred)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, 5s, pred);
    }
    bool WaitLists(size_t n)
    {
        return WaitFor([&] { return m_lists.size() >= n; });
    }
    bool WaitReleased()
    {
        return WaitFor([&] { return m_released == 1; });
    }
    bool WaitNoAddresses()
    {
        return WaitFor([&] { return m_noAddresses == 1; });
    }
    size_t Lists()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lists.size();
    }
    std::vector<StsAddressEntry> List(size_t i)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lists.at(i);
    }
    int NoAddresses()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_noAddresses;
    }
    int Released()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_released;
    }

    std::atomic<bool> m_waiting{false};

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<StsAddressEntry>> m_lists;
    int m_noAddresses = 0;
    int m_released = 0;
};

TEST(StsAddressLiteral, FormsThatParseAndFormsThatDoNot)
{
    struct Case {
        const char* name;
        bool literal;
        const char* address;   // expected address with port (port 0: none)
        uint32_t words[4];
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1:6600", {0, 0, 0, 0}},
        {"127.0.0.1:7000", true, "127.0.0.1:7000", {0, 0, 0, 0}},
        {"[::1]:443", true, "[::1]:443", {0, 0, 0, 0}},
        // Entry texts: no port stays 0 (the parse's own default 9 stands for none).
        {"1.2.3.4 0 3 0 0", true, "1.2.3.4:0", {0, 3, 0, 0}},
        {"1.2.3.4:9 0 3 0 0", true, "1.2.3.4:0", {0, 3, 0, 0}},
        {"1.2.3.4:7000 1 2 3 4", true, "1.2.3.4:7000", {1, 2, 3, 4}},
        {"1.2.3.4 1 2 3 4 5", true, "1.2.3.4:0", {1, 2, 3, 4}},
        {"1.2.3.4 4294967295 0 0 1", true, "1.2.3.4:0", {4294967295u, 0, 0, 1}},
        // Not literals.
        {"1.2.3.4 1 2 3 4 5 6", false, nullptr, {}},
        {"1.2.3.4 1 2 3 4 x", false, nullptr, {}},
        {"1.2.3.4 1 2 3 4 5 ", false, nullptr, {}},
        {"1.2.3.4 1 2 3", false, nullptr, {}},
        {"1.2.3.4  1 2 3 4", false, nullptr, {}},
        {"1.2.3.4 1 2 3 4294967296", false, nullptr, {}},
        {"1.2.3.4 -1 2 3 4", false, nullptr, {}},
        {"auth.example 1 2 3 4", false, nullptr, {}},
        {"auth.example", false, nullptr, {}},
        {"@Sys:a", false, nullptr, {}},
        {"", false, nullptr, {}},
        {"127.0.0.1:70000", false, nullptr, {}},
    };
    for (const Case& c : cases) {
        StsAddressEntry entry;
        ASSERT_EQ(StsAddressParseLiteral(c.name, 6600, &entry), c.literal) << c.name;
        if (!c.literal)
            continue;
        char text[ADDRESS_STRING_CHARS];
        AddressToStringA(entry.address, sizeof(text), text, ADDRESS_FORMAT_PORT);
        EXPECT_STREQ(text, c.address) << c.name;
        const uint32_t words[4] = {entry.productType, entry.appIndex, entry.deployment, entry.epoch};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(words[i], c.words[i]) << c.name << " word " << i;
    }
}

TEST(StsAddressLiteral, FormattedEntriesReadBackAsTheSameEntry)
{
    const StsAddressEntry entries[] = {
        Entry("10.1.2.3:6600", 7, 3, 2, 1234567),
        Entry("10.1.2.3", 0, 3, 0, 0),
        Entry("[fe80::1]:443", 1, 2, 3, 4),
        Entry("[::1]", 4294967295u, 0, 0, 0),
    };
    for (const StsAddressEntry& entry : entries) {
        for (uint32_t extra : {0u, 99u}) {
            const std::string text = EntryText(entry, extra);
            StsAddressEntry back;
            ASSERT_TRUE(StsAddressParseLiteral(text.c_str(), 6600, &back)) << text;
            EXPECT_EQ(std::memcmp(&back, &entry, sizeof(entry)), 0) << text;
        }
    }
    EXPECT_EQ(EntryText(Entry("1.2.3.4", 0, 3, 0, 0)), "1.2.3.4 0 3 0 0");
    EXPECT_EQ(EntryText(Entry("1.2.3.4:7000", 1, 2, 3, 4), 5), "1.2.3.4:7000 1 2 3 4 5");
    EXPECT_EQ(EntryText(Entry("[::1]:80", 1, 2, 3, 4)), "[::1]:80 1 2 3 4");
}

TEST(StsAddressLiteral, FormatCutsToTheBuffer)
{
    const StsAddressEntry entry = Entry("1.2.3.4:7000", 11, 22, 33, 44);
    const std::string full = "1.2.3.4:7000 11 22 33 44";
    for (uint32_t room = 1; room <= full.size() + 2; ++room) {
        std::vector<char> buffer(room + 1, '#');
        const uint32_t length = StsAppFormatAddressEntry(buffer.data(), room, entry, 0);
        const std::string expected = full.substr(0, room - 1);
        EXPECT_EQ(length, expected.size()) << room;
        EXPECT_EQ(std::string(buffer.data()), expected) << room;
        EXPECT_EQ(buffer[room], '#') << room;   // nothing written past the room
    }
}

TEST(StsAddressMonitor, LiteralIsDeliveredBeforeTheCreatingCallReturns)
{
    RecordingOwner owner;
    const uint32_t before = StsAddressMonitorCount();
    IStsAddressMonitor* monitor = StsAddressMonitorCreate(&owner, "127.0.0.1", 6600, nullptr);
    ASSERT_EQ(owner.Lists(), 1u);
    ASSERT_EQ(owner.List(0).size(), 1u);
    EXPECT_TRUE(Same(owner.List(0)[0], Entry("127.0.0.1:6600", 0, 0, 0, 0)));
    EXPECT_STREQ(monitor->GetName(), "127.0.0.1");
    EXPECT_EQ(monitor->GetPort(), 6600);
    EXPECT_EQ(StsAddressMonitorCount(), before + 1);

    monitor->StopMonitor();
    ASSERT_TRUE(owner.WaitReleased());
    EXPECT_EQ(owner.Lists(), 1u);
    EXPECT_EQ(StsAddressMonitorCount(), before);
}

// Host names resolve through the Host's hosts table only.
class StsAddressDns : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostLookupUseResolver(false);
        HostLookupClearHosts();
    }
    void TearDown() override
    {
        HostLookupHold(false);
        HostLookupClearHosts();
        HostLookupUseResolver(true);
    }
};

TEST_F(StsAddressDns, HostNameIsLookedUpAndDeliveredOnce)
{
    ASSERT_TRUE(HostLookupSetHost("auth.test", "127.0.0.1,127.0.0.2"));
    RecordingOwner owner;
    IStsAddressMonitor* monitor = StsAddressMonitorCreate(&owner, "auth.test", 6600, nullptr);
    ASSERT_TRUE(owner.WaitLists(1));
    const std::vector<StsAddressEntry> list = owner.List(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(Same(list[0], Entry("127.0.0.1:6600", 0, 0, 0, 0)));
    EXPECT_TRUE(Same(list[1], Entry("127.0.0.2:6600", 0, 0, 0, 0)));
    EXPECT_EQ(owner.NoAddresses(), 0);

    // Idle after delivering (or finishing its delivery): stopping ends it.
    monitor->StopMonitor();
    ASSERT_TRUE(owner.WaitReleased());
    EXPECT_EQ(owner.Lists(), 1u);
}

TEST_F(StsAddressDns, StoppingDuringTheLookupCancelsIt)
{
    ASSERT_TRUE(HostLookupSetHost("held.test", "127.0.0.1"));
    HostLookupHold(true);
    RecordingOwner owner;
    const uint32_t before = StsAddressMonitorCount();
    IStsAddressMonitor* monitor = StsAddressMonitorCreate(&owner, "held.test", 6600, nullptr);
    EXPECT_EQ(StsAddressMonitorCount(), before + 1);
    monitor->StopMonitor();
    // The cancelled completion arrives on a pool thread and ends the monitor.
    ASSERT_TRUE(owner.WaitReleased());
    EXPECT_TRUE(ststest::Eventually([&] { return StsAddressMonitorCount() == before; }));
    // The held lookup was cancelled: released, it delivers nothing.
    HostLookupHold(false);
    EXPECT_EQ(owner.Lists(), 0u);
    EXPECT_EQ(owner.NoAddresses(), 0);
}

// An owner whose delivery holds until the test's stop call has been made
// and has either returned or had its chance to: the order of "delivery
// ended" and "stop returned" shows whether stopping waits for a delivery
// running on another thread (its caller then deletes the owner).
class HeldOwner : public RecordingOwner {
public:
    void OnAddressList(const StsAddressEntry* entries, uint32_t count) override
    {
        std::unique_lock<std::mutex> guard(m_order);
        m_inside = true;
        m_changed.notify_all();
        m_changed.wait(guard, [&] { return m_stopCalled; });
        // A stop that does not wait returns at once; one that waits cannot
        // return before this delivery ends, so the bound only ends the wait.
        m_changed.wait_for(guard, 200ms, [&] { return m_stopReturned; });
        m_events.push_back("delivery ended");
        guard.unlock();
        RecordingOwner::OnAddressList(entries, count);
    }
    void Stop(IStsAddressMonitor* monitor)
    {
        {
            std::unique_lock<std::mutex> guard(m_order);
            ASSERT_TRUE(m_changed.wait_for(guard, std::chrono::milliseconds(kvtest::kWaitMs), [&] { return m_inside; }));
            m_stopCalled = true;
            m_changed.notify_all();
        }
        monitor->StopMonitor();
        std::lock_guard<std::mutex> guard(m_order);
        m_stopReturned = true;
        m_events.push_back("stop returned");
        m_changed.notify_all();
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(m_order);
        return m_events;
    }

private:
    std::mutex m_order;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_stopCalled = false;
    bool m_stopReturned = false;
    std::vector<std::string> m_events;
};

TEST_F(StsAddressDns, StoppingWaitsForADeliveryOnAnotherThread)
{
    ASSERT_TRUE(HostLookupSetHost("slow.test", "127.0.0.1"));
    HeldOwner owner;
    IStsAddressMonitor* monitor = StsAddressMonitorCreate(&owner, "slow.test", 6600, nullptr);
    owner.Stop(monitor);
    EXPECT_EQ(owner.Events(), (std::vector<std::string>{"delivery ended", "stop returned"}));
    ASSERT_TRUE(owner.WaitReleased());
    EXPECT_EQ(owner.Lists(), 1u);
}

// The timer system on the manual clock, for the repeated lookups.
class StsAddressRetry : public StsAddressDns {
protected:
    void SetUp() override
    {
        StsAddressDns::SetUp();
        HostClockUseManual(1000000);
        StsTimerStart();
    }
    void TearDown() override
    {
        StsTimerShutdown();
        HostClockUseSystem();
        StsAddressDns::TearDown();
    }

    // The back-offs logged so far (the numbers of the retry lines).
    std::vector<uint32_t> Backoffs(coretest::LogCapture& log, const char* name)
    {
        std::vector<uint32_t> delays;
        const std::string prefix = std::string("StsAddress: no address for '") + name + "'; looking it up again in ";
        for (const auto& line : log.Take()) {
            if (line.text.rfind(prefix, 0) == 0) {
                EXPECT_EQ(line.severity, 2);
                delays.push_back(static_cast<uint32_t>(std::stoul(line.text.substr(prefix.size()))));
            } else {
                ADD_FAILURE() << line.text;
            }
        }
        return delays;
    }
    // Waits (real time) until the log holds a retry line, collecting them.
    // The retry is armed before its line is logged.
    bool WaitBackoff(coretest::LogCapture& log, const char* name, std::vector<uint32_t>* delays)
    {
        return ststest::Eventually([&] {
            for (uint32_t delay : Backoffs(log, name))
                delays->push_back(delay);
            return !delays->empty();
        });
    }
};

TEST_F(StsAddressRetry, NameThatDoesNotResolveIsLookedUpAgainWhileRequestsWait)
{
    coretest::LogCapture log;
    RecordingOwner owner;
    owner.m_waiting = true;
    IStsAddressMonitor* monitor = StsAddressMonitorCreate(&owner, "late.test", 6600, nullptr);

    // 1 s, 2 s, 4 s ... at most 60 s: each back-off has to pass in full.
    const uint32_t expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (size_t i = 0; i < std::size(expected); ++i) {
        const uint32_t delay = expected[i];
        std::vector<uint32_t> delays;
        ASSERT_TRUE(WaitBackoff(log, "late.test", &delays));
        ASSERT_EQ(delays, std::vector<uint32_t>{delay});
        // A millisecond short, every timer due has run: the retry still waits.
        coretest::AdvanceTimerClock(delay - 1);
        ststest::Sync();   // its stopped probe leaves the queue on the next dispatch
        EXPECT_TRUE(ststest::Eventually([] { return StsTimerQueueCount() == 1; })) << delay;
        EXPECT_TRUE(Backoffs(log, "late.test").empty()) << delay;
        if (i + 1 == std::size(expected)) {
            ASSERT_TRUE(HostLookupSetHost("late.test", "127.0.0.9"));
        }
        coretest::AdvanceTimerClock(1);
    }
    // The last repeat found the name.
    ASSERT_TRUE(owner.WaitLists(1));
    ASSERT_EQ(owner.List(0).size(), 1u);
    EXPECT_TRUE(Same(owner.List(0)[0], Entry("127.0.0.9:6600", 0, 0, 0, 0)));
    EXPECT_EQ(owner.NoAddresses(), 0);
    monitor->StopMonitor();
    ASSERT_TRUE(owner.WaitReleased());
}

TEST_F(StsAddressRetry, NothingWaitingMeansNoRepeatAndNoLogLine)
{
    coretest::LogCapture log;
    RecordingOwner owner;
    IStsAddressMonitor* monitor = StsAddressMonitorCreate(&owner, "none.test", 6600, nullptr);
    ASSERT_TRUE(owner.WaitNoAddresses());
    ASSERT_TRUE(HostLookupSetHost("none.test", "127.0.0.9"));
    coretest::AdvanceTimerClock(10 * 60 * 1000);
    ststest::Sync();
    EXPECT_TRUE(ststest::Eventually([] { return StsTimerQueueCount() == 0; }));   // no retry armed
    EXPECT_EQ(owner.Lists(), 0u);
    EXPECT_EQ(owner.NoAddresses(), 1);
    EXPECT_TRUE(log.Take().empty());
    monitor->StopMonitor();
    ASSERT_TRUE(owner.WaitReleased());
}

TEST_F(StsAddressRetry, RequestsGoneBeforeTheRetryEndRepeating)
{
    coretest::LogCapture log;
    RecordingOwner owner;
    owner.m_waiting = true;
    IStsAddressMonitor* monitor = StsAddressMonitorCreate(&owner, "gone.test", 6600, nullptr);
    std::vector<uint32_t> delays;
    ASSERT_TRUE(WaitBackoff(log, "gone.test", &delays));
    owner.m_waiting = false;
    // The retry runs, finds nothing waiting, and arms no other.
    coretest::AdvanceTimerClock(1000);
    ststest::Sync();
    EXPECT_TRUE(ststest::Eventually([] { return StsTimerQueueCount() == 0; }));
    coretest::AdvanceTimerClock(10 * 60 * 1000);
    EXPECT_TRUE(Backoffs(log, "gone.test").empty());
    EXPECT_EQ(owner.Lists(), 0u);
    monitor->StopMonitor();
    ASSERT_TRUE(owner.WaitReleased());
}

TEST_F(StsAddressRetry, StoppingCancelsAPendingRetry)
{
    coretest::LogCapture log;
    RecordingOwner owner;
    owner.m_waiting = true;
    IStsAddressMonitor* monitor = StsAddressMonitorCreate(&owner, "stop.test", 6600, nullptr);
    std::vector<uint32_t> delays;
    ASSERT_TRUE(WaitBackoff(log, "stop.test", &delays));
    monitor->StopMonitor();
    ASSERT_TRUE(owner.WaitReleased());
    ASSERT_TRUE(HostLookupSetHost("stop.test", "127.0.0.9"));
    coretest::AdvanceTimerClock(120000);
    ststest::Sync();
    EXPECT_TRUE(ststest::Eventually([] { return StsTimerQueueCount() == 0; }));   // the retry left with the monitor
    EXPECT_EQ(owner.Lists(), 0u);
    EXPECT_TRUE(Backoffs(log, "stop.test").empty());
}

// A manager whose requests wait for a connection (or with waiting false,
// that has none), counting the monitor's questions.
class CWaitingManager final : public CStsSocketManager {
public:
    CWaitingManager(IStsSocketFactory* factory, bool waiting)
        : CStsSocketManager(u"Waiting", factory, 0), m_waiting(waiting)
    {
    }
    bool QueryRequestsWaiting() override
    {
        ++queries;
        return m_waiting;
    }
    std::atomic<int> queries {0};

private:
    const bool m_waiting;
};

class StsAddressWatch : public ststest::StsSocketFixture {
protected:
    void SetUp() override
    {
        ststest::StsSocketFixture::SetUp();
        HostLookupUseResolver(false);
        HostLookupClearHosts();
    }
    void TearDown() override
    {
        HostLookupClearHosts();
        HostLookupUseResolver(true);
        ststest::StsSocketFixture::TearDown();
    }
};

// The manager's waiting requests keep the name being looked up; once it
// resolves, the manager connects to it.
TEST_F(StsAddressWatch, ManagerConnectsOnceTheNameResolves)
{
    coretest::LogCapture log;
    ststest::CTestServer server;
    auto* manager = new CWaitingManager(&m_factory, true);
    IStsAddressMonitor* monitor = StsSocketWatchAddresses(manager, u"watch.test", server.Port(), nullptr, 0);
    bool logged = false;   // the first retry is armed (before its line is logged)
    ASSERT_TRUE(ststest::Eventually([&] {
        for (const auto& line : log.Take())
            logged = logged || line.text.find("looking it up again") != std::string::npos;
        return logged;
    }));
    EXPECT_EQ(manager->SocketCount(), 0u);
    ASSERT_TRUE(HostLookupSetHost("watch.test", "127.0.0.1"));
    coretest::AdvanceTimerClock(STS_ADDRESS_RETRY_FIRST_MS);
    ASSERT_TRUE(ststest::Eventually([&] { return m_factory.Connects() == 1; }));
    // The server's side of the connection is accepted on its own thread.
    EXPECT_TRUE(ststest::Eventually([&] { return server.Accepted() == 1; }));
    const std::vector<StsAddressEntry> list = manager->AddressList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(AddressGetPort(list[0].address), server.Port());
    monitor->StopMonitor();
    StopAndDelete(manager);
}

// A plain manager has no waiting requests: a name that does not resolve
// leaves it without sockets, and nothing is looked up again.
TEST_F(StsAddressWatch, PlainManagerGetsNoAddressAndNoRetry)
{
    coretest::LogCapture log;
    auto* manager = new CWaitingManager(&m_factory, false);
    IStsAddressMonitor* monitor = StsSocketWatchAddresses(manager, u"nowhere.test", 6600, nullptr, 0);
    // The failed lookup asks once whether requests wait.
    ASSERT_TRUE(ststest::Eventually([&] { return manager->queries.load() == 1; }));
    ASSERT_TRUE(HostLookupSetHost("nowhere.test", "127.0.0.1"));
    coretest::AdvanceTimerClock(10 * 60 * 1000);
    ststest::Sync();   // a retry would have run by now, and asked again
    EXPECT_EQ(manager->queries.load(), 1);
    EXPECT_EQ(manager->SocketCount(), 0u);
    EXPECT_TRUE(log.Take().empty());
    monitor->StopMonitor();
    StopAndDelete(manager);
}

// The sweep waits in real time (1 ms sleeps of the Host's clock), so this
// test keeps the system clock.
class StsAddressSweep : public StsAddressRetry {
protected:
    void SetUp() override
    {
        StsAddressRetry::SetUp();
        HostClockUseSystem();
    }
};

TEST_F(StsAddressSweep, SweepStopsEveryMonitorAndWaitsForPendingLookups)
{
    coretest::LogCapture log;
    RecordingOwner literal, held, retrying;
    retrying.m_waiting = true;
    const uint32_t before = StsAddressMonitorCount();
    StsAddressMonitorCreate(&retrying, "sweep-retry.test", 6600, nullptr);
    std::vector<uint32_t> delays;
    ASSERT_TRUE(WaitBackoff(log, "sweep-retry.test", &delays));
    ASSERT_TRUE(HostLookupSetHost("sweep-held.test", "127.0.0.1"));
    HostLookupHold(true);
    StsAddressMonitorCreate(&literal, "127.0.0.1:7000", 6600, nullptr);
    StsAddressMonitorCreate(&held, "sweep-held.test", 6600, nullptr);
    EXPECT_EQ(StsAddressMonitorCount(), before + 3);

    StsAddressMonitorsStop();
    EXPECT_EQ(StsAddressMonitorCount(), 0u);
    EXPECT_EQ(literal.Released(), 1);
    EXPECT_EQ(held.Released(), 1);
    EXPECT_EQ(retrying.Released(), 1);
    EXPECT_EQ(held.Lists(), 0u);
}

void ConfigReferenceChild(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Network.ini") << "[Datacenters]\ncenter = East, 1\n"
                                             "[Addresses]\nAddr = East, EastNet, 10.0.0.1-100\n";
    std::ofstream(folder / "StServer.ini") << "[Systems]\nAddr = 10.0.0.5, Auth, 1\n"
                                              "[Systems.Auth]\nAuthSrv = 6600, 1\nAuthSrv = 6601, 2\n";
    std::filesystem::current_path(folder);
    StsAppInitialize(1, u"KvTest", 1, 6, 0, nullptr);
    StsAppStart();

    RecordingOwner all, local;
    IStsAddressMonitor* allMonitor = StsAddressMonitorCreate(&all, "@AuthSrv:a", 6600, "Test");
    IStsAddressMonitor* localMonitor = StsAddressMonitorCreate(&local, "@AuthSrv:d", 6600, nullptr);
    CORE_CHILD_CHECK(all.Lists() == 1);
    const std::vector<StsAddressEntry> list = all.List(0);
    CORE_CHILD_CHECK(list.size() == 2);
    bool seen[2] = {};
    for (const StsAddressEntry& entry : list) {
        CORE_CHILD_CHECK(AddressGetIPv4(entry.address) == 0x0A000005);
        CORE_CHILD_CHECK(entry.appIndex == 1 || entry.appIndex == 2);
        CORE_CHILD_CHECK(AddressGetPort(entry.address) == 6599 + entry.appIndex);
        seen[entry.appIndex - 1] = true;
    }
    CORE_CHILD_CHECK(seen[0] && seen[1]);
    CORE_CHILD_CHECK(local.Lists() == 1);
    CORE_CHILD_CHECK(local.List(0).empty());

    allMonitor->StopMonitor();
    localMonitor->StopMonitor();
    CORE_CHILD_CHECK(all.Released() == 1 && local.Released() == 1);
    std::_Exit(0);
}

// "@system:letters" in a mode with configuration files: the server list of
// "StServer.ini" (its hosts are remote from this machine, so only the
// selection "a" finds them; "d" delivers an empty list).
TEST(StsAddressConfigDeathTest, ReferenceAsksTheServerListForTheSystemAndSelection)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "sts-address-config";
    EXPECT_EXIT(ConfigReferenceChild(folder), ::testing::ExitedWithCode(0), "");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
