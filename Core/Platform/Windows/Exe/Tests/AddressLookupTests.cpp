// Host-name lookups: names from the Host's hosts table delivered on a
// Compute pool thread, address texts answered on the caller's thread,
// cancellation and shutdown each delivering once with no addresses.
#include "Core/Platform/Windows/Exe/ExeAddress.h"

#include "Core/Platform/Windows/Exe/ExePerf.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostLookup.h"
#include "Host/HostThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using coretest::Eventually;


// Checks which thread answers a host-name lookup, with which addresses and how often. The fixture
// fills the Host's table with one known name, each test starts lookups that report to a
// CLookupRecorder, and the test then waits for a total number of deliveries before it looks at
// them. Holding the Host's lookups keeps them pending, so that cancellation and shutdown can be
// tested without a race. Host settings and performance counters are shared by the whole process,
// so the fixture resets the settings around each test and the tests compare counters with a value
// read earlier.
bool ThreadListed(const std::string& wanted)
{
    uint32_t ids[256];
    char16_t names[256][THREAD_NAME_CHARS + 1];
    // The rows of names lie one after another, so the first row's address and the row width
    // describe the whole buffer.
    const uint32_t count = ThreadListSnapshot(ids, names[0], THREAD_NAME_CHARS + 1, 256);
    for (uint32_t i = 0; i < count; ++i) {
        if (coretest::ToUtf8(names[i]) == wanted)
            return true;
    }
    return false;
}

std::string Text(const NetAddress& addr)
{
    char text[ADDRESS_STRING_CHARS];
    AddressToStringA(addr, sizeof(text), text, ADDRESS_FORMAT_PORT);
    return text;
}

// Records every delivery.
class CLookupRecorder : public IAddressNotify {
public:
    struct Delivery {
        std::string name;
        std::vector<std::string> addrs;
        std::string thread;
        uint32_t threadId;
    };

    // Runs on whichever thread delivers, so it notes that thread's name and id, and turns the
    // addresses into text before taking the lock.
    void OnAddresses(const char16_t* name, uint32_t count, const NetAddress* addrs) override
    {
        Delivery d{coretest::ToUtf8(name), {}, coretest::CurrentThreadName(), HostThreadGetCurrentId()};
        for (uint32_t i = 0; i < count; ++i)
            d.addrs.push_back(Text(addrs[i]));
        std::lock_guard<std::mutex> guard(m_mutex);
        m_deliveries.push_back(d);
        m_changed.notify_all();
    }
    // Waits (real time) for n deliveries in all; true when they came.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // n counts from the recorder's creation, so a test asks for 1, then 2, then 3. Deliveries
        // that came earlier satisfy the wait at once.
        return m_changed.wait_for(lock, 10s, [&] { return m_deliveries.size() >= n; });
    }
    std::vector<Delivery> Deliveries()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Returns a copy, so a test can go through it while further deliveries arrive.
        return m_deliveries;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Delivery> m_deliveries;
};

class AddressLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the resolver only the hosts table answers, which makes an unknown name fail the
        // same way on every machine.
        HostLookupUseResolver(false);
        HostLookupClearHosts();
        HostLookupHold(false);
        ASSERT_TRUE(HostLookupSetHost("svc.test", "10.1.2.3,10.1.2.4"));
    }
    void TearDown() override
    {
        // Runs even when an ASSERT has ended the test early, so a hold never leaks into the next
        // test.
        HostLookupHold(false);
        HostLookupClearHosts();
        HostLookupUseResolver(true);
    }
    // Lookups deliver through its address, so a test has to see its last delivery before it ends.
    CLookupRecorder m_recorder;
};

TEST_F(AddressLookup, NameWithPortIsDeliveredOnAComputeThread)
{
    uint32_t id = 0;
    AddressLookupName(&id, u"svc.test:8080", 6600, &m_recorder);
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(m_recorder.WaitFor(1));
    const auto d = m_recorder.Deliveries()[0];
    EXPECT_EQ(d.name, "svc.test:8080");
    // The port in the text wins over the default 6600 and is applied to both addresses.
    EXPECT_EQ(d.addrs, (std::vector<std::string>{"10.1.2.3:8080", "10.1.2.4:8080"}));
    // Compares only the start of the name, because any of the pool's numbered threads may deliver.
    EXPECT_EQ(d.thread.rfind("ThreadPoolCompute", 0), 0u) << d.thread;
    EXPECT_TRUE(ThreadListed("AddressLookup"));

    uint32_t second = 0;
    // Different case still finds the table entry, and without a port in the text the default 6600
    // is used.
    AddressLookupName(&second, u"SVC.test", 6600, &m_recorder);
    EXPECT_NE(second, id);
    ASSERT_TRUE(m_recorder.WaitFor(2));
    EXPECT_EQ(m_recorder.Deliveries()[1].addrs, (std::vector<std::string>{"10.1.2.3:6600", "10.1.2.4:6600"}));

    // A zero port after the colon keeps the default one.
    AddressLookupName(&second, u"svc.test:0", 77, &m_recorder);
    ASSERT_TRUE(m_recorder.WaitFor(3));
    EXPECT_EQ(m_recorder.Deliveries()[2].addrs[0], "10.1.2.3:77");

    // A hosts-table entry with a port points the name at that port.
    ASSERT_TRUE(HostLookupSetHost("peer.test", "127.0.0.1:7000"));
    AddressLookupName(&second, u"peer.test", 6600, &m_recorder);
    ASSERT_TRUE(m_recorder.WaitFor(4));
    EXPECT_EQ(m_recorder.Deliveries()[3].addrs, std::vector<std::string>{"127.0.0.1:7000"});
}

TEST_F(AddressLookup, AddressTextIsAnsweredOnTheCallingThread)
{
    // Starts at 99 so that the 0 checked below must have been written by the call.
    uint32_t id = 99;
    AddressLookupName(&id, u"1.2.3.4:5", 6600, &m_recorder);
    EXPECT_EQ(id, 0u);
    const auto deliveries = m_recorder.Deliveries();   // before any waiting
    ASSERT_EQ(deliveries.size(), 1u);
    // Equal ids show that the recorder was called from inside AddressLookupName.
    EXPECT_EQ(deliveries[0].threadId, HostThreadGetCurrentId());
    EXPECT_EQ(deliveries[0].addrs, std::vector<std::string>{"1.2.3.4:5"});
    AddressLookupName(&id, u"[::1]", 6600, &m_recorder);
    EXPECT_EQ(id, 0u);
    ASSERT_EQ(m_recorder.Deliveries().size(), 2u);
    EXPECT_EQ(m_recorder.Deliveries()[1].addrs, std::vector<std::string>{"[::1]:6600"});
}

TEST_F(AddressLookup, UnknownNameDeliversNoAddresses)
{
    uint32_t id = 0;
    // The counter covers the whole process, so only its growth by 1 is checked.
    const uint32_t started = PerfGet(PERF_LOOKUPS_STARTED);
    AddressLookupName(&id, u"nowhere.test", 1, &m_recorder);
    ASSERT_TRUE(m_recorder.WaitFor(1));
    EXPECT_TRUE(m_recorder.Deliveries()[0].addrs.empty());
    EXPECT_EQ(PerfGet(PERF_LOOKUPS_STARTED), started + 1);
}

TEST_F(AddressLookup, CancelDeliversOnceWithNoAddresses)
{
    // Held before the lookup starts, so that it cannot finish ahead of the cancellation.
    HostLookupHold(true);
    uint32_t id = 0;
    AddressLookupName(&id, u"svc.test", 1, &m_recorder);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(m_recorder.Deliveries().empty());
    AddressLookupCancel(id);
    ASSERT_TRUE(m_recorder.WaitFor(1));
    EXPECT_TRUE(m_recorder.Deliveries()[0].addrs.empty());
    AddressLookupCancel(id);   // already delivered: nothing more
    // An id that belongs to no lookup of this test has to be ignored as well.
    AddressLookupCancel(0x7FFFFFFF);

    // Release the held lookups; a later lookup's answer proves the
    // cancelled one posted nothing, as the Host finishes them in order.
    HostLookupHold(false);
    uint32_t later = 0;
    AddressLookupName(&later, u"svc.test", 2, &m_recorder);
    ASSERT_TRUE(m_recorder.WaitFor(2));
    std::this_thread::sleep_for(20ms);
    const auto deliveries = m_recorder.Deliveries();
    ASSERT_EQ(deliveries.size(), 2u);
    // Two addresses identify this delivery as the later lookup's, since a cancelled one carries
    // none.
    EXPECT_EQ(deliveries[1].addrs.size(), 2u);
}

TEST_F(AddressLookup, ShutdownDeliversPendingLookupsOnceAndTheThreadRestarts)
{
    // The pending count is process-wide: an earlier test's last lookup ends first.
    ASSERT_TRUE(Eventually([] { return PerfGet(PERF_LOOKUPS_PENDING) == 0; }));
    HostLookupHold(true);
    uint32_t a = 0, b = 0;
    AddressLookupName(&a, u"svc.test", 1, &m_recorder);
    AddressLookupName(&b, u"other.test", 1, &m_recorder);
    // The wait above brought the count to 0, so the two held lookups make it exactly 2.
    const uint32_t pending = PerfGet(PERF_LOOKUPS_PENDING);
    EXPECT_EQ(pending, 2u);
    AddressLookupShutdown();
    ASSERT_TRUE(m_recorder.WaitFor(2));
    for (const auto& d : m_recorder.Deliveries())
        EXPECT_TRUE(d.addrs.empty()) << d.name;
    // Polled, because the count may still be dropping when the second delivery has already been
    // recorded.
    EXPECT_TRUE(Eventually([&] { return PerfGet(PERF_LOOKUPS_PENDING) == pending - 2; }));
    AddressLookupShutdown();   // not running: nothing to do
    // The Host can now finish the lookups that were held at shutdown; the count of 2 below shows
    // that their results are not delivered a second time.
    HostLookupHold(false);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(m_recorder.Deliveries().size(), 2u);

    uint32_t id = 0;
    // Starts a lookup after the shutdown, which works only if the lookup thread comes up again.
    AddressLookupName(&id, u"svc.test:9", 1, &m_recorder);
    ASSERT_TRUE(m_recorder.WaitFor(3));
    EXPECT_EQ(m_recorder.Deliveries()[2].addrs.size(), 2u);
}

// At the platform's shutdown the pools stop too, so the lookups still
// pending are delivered by the lookup thread itself, once each, before the
// shutdown returns.
TEST(AddressLookupDeathTest, PlatformShutdownDeliversPendingLookupsOnce)
{
    // Runs in a child process, as PlatformShutdown would take the pools away from the other tests.
    // The deliveries are read without a wait, which proves that they came before the shutdown
    // returned, and exit code 0 reports success to the parent.
    EXPECT_EXIT(
        {
            HostLookupUseResolver(false);
            HostLookupHold(true);
            CLookupRecorder recorder;
            uint32_t id = 0;
            AddressLookupName(&id, u"pending.test", 1, &recorder);
            AddressLookupName(&id, u"other.test", 1, &recorder);
            PlatformShutdown();
            const auto deliveries = recorder.Deliveries();
            CORE_CHILD_CHECK(deliveries.size() == 2);
            CORE_CHILD_CHECK(deliveries[0].addrs.empty() && deliveries[1].addrs.empty());
            CORE_CHILD_CHECK(deliveries[0].threadId != HostThreadGetCurrentId());
            CORE_CHILD_CHECK(!ThreadListed("AddressLookup"));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
