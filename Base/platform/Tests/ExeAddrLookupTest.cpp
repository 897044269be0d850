// Asynchronous host lookups: results, ports, request ids, cancelling,
// shutdown and the lookup thread. Names resolve through the Host's hosts
// table with the system resolver switched off, so nothing here needs DNS.
#include "Base/platform/ExeAddr.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/Tests/ExeTestSupport.h"
#include "Host/HostLookup.h"
#include "Host/HostThread.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One callback's data, copied into owned storage so that a test can read it on its own thread
// after the callback has returned.
struct Result {
    std::u16string host;
    std::vector<NetAddr> addresses;
    std::string thread;
};

// Records every callback; each test's requests carry this recorder as user value.
struct Recorder {
    // Guards results, which the lookup thread appends to while the test thread reads. It is not
    // recursive, so a test holding it must let go before calling Count or WaitFor.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Result> results;

    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return results.size();
    }
    // Waits (real time) until n results have arrived.
    bool WaitFor(size_t n)
    {
        // The wait releases the lock while it sleeps and tests the count first, so results that
        // are already there return at once. More than n also passes; a test that needs an exact
        // number checks the size itself.
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return results.size() >= n; });
    }
};

void OnLookup(void* user, const char16_t* host, uint32_t count, const NetAddr* addresses)
{
    Recorder* r = static_cast<Recorder*>(user);
    Result result;
    result.host = host;
    // A count of 0 leaves the list empty without touching the pointer; the tests take an empty
    // list as a failed or cancelled lookup.
    if (count != 0)
        result.addresses.assign(addresses, addresses + count);
    // Read inside the callback, so the name belongs to the thread that runs it and not to the
    // test's thread.
    result.thread = HostThreadGetName(nullptr);
    std::lock_guard<std::mutex> hold(r->lock);
    r->results.push_back(result);
    r->changed.notify_all();
}

// A second callback, to show that cancelling one callback's lookups leaves
// another's alone.
void OnOtherLookup(void* user, const char16_t* host, uint32_t count, const NetAddr* addresses)
{
    // Only the function's address differs from OnLookup, and that is what AddrLookupCancel is
    // given to pick lookups by.
    OnLookup(user, host, count, addresses);
}

// Records the result and starts one more lookup from the lookup thread.
void OnLookupThenOneMore(void* user, const char16_t* host, uint32_t count, const NetAddr* addresses)
{
    // Recorded before the next request starts, so this result has the lower index; the recorder's
    // lock is free again when the call returns.
    OnLookup(user, host, count, addresses);
    AddrLookupAsync(nullptr, OnLookup, u"10.0.0.1", 1, user);
}

std::string Text(const NetAddr& a)
{
    char16_t text[32];
    AddrToString(&a, text, 32, ADDR_FORM_WITH_PORT);
    const std::u16string wide(text);
    return std::string(wide.begin(), wide.end());
}

// Keeps the order of the addresses, so comparing with a list checks their order as well.
std::vector<std::string> Texts(const Result& r)
{
    std::vector<std::string> out;
    for (const NetAddr& a : r.addresses)
        out.push_back(Text(a));
    return out;
}

class ExeAddrLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host settings outlive a single test, so each one begins with the resolver off, an
        // empty table and nothing held.
        HostLookupUseResolver(false);
        HostLookupClearHosts();
        HostLookupHold(false);
        ASSERT_TRUE(HostLookupSetHost("auth1.test.net", "192.0.2.10,192.0.2.11"));
        ASSERT_TRUE(HostLookupSetHost("redirected.test", "127.0.0.1:40123"));
    }
    void TearDown() override
    {
        // Must come before the wait: a test that stopped at a failed ASSERT may have left the hold
        // on, and its lookups would then stay pending.
        HostLookupHold(false);
        // Every request of the test has called back before the recorder goes.
        WaitUntil([] { return ExeGetCounter(ADDR_COUNTER_LOOKUPS_PENDING) == 0; });
    }

    // The id is read as soon as the call returns, whether or not the lookup has finished.
    uint32_t Start(const char16_t* host, uint32_t port, AddrLookupProc proc = OnLookup)
    {
        uint32_t id = 0;
        AddrLookupAsync(&id, proc, host, port, &recorder);
        return id;
    }

    // Lookups carry a plain pointer to this member, so it has to outlive every request the test
    // starts.
    Recorder recorder;
};

} // namespace

TEST_F(ExeAddrLookup, ResolvedNamesReportEveryAddressWithThePortOnTheLookupThread)
{
    Start(u"auth1.test.net", 6112);
    Start(u"AUTH1.test.net:7000", 6112);   // the text's port overrides the default
    Start(u"auth1.test.net:0", 6112);      // port 0 keeps the default
    Start(u"10.1.2.3", 80);                // dotted text resolves to itself
    ASSERT_TRUE(recorder.WaitFor(4));
    std::lock_guard<std::mutex> hold(recorder.lock);
    // The fixed indexes rely on replies arriving in the order of the requests.
    EXPECT_EQ(Texts(recorder.results[0]), (std::vector<std::string> {"192.0.2.10:6112", "192.0.2.11:6112"}));
    EXPECT_EQ(Texts(recorder.results[1]), (std::vector<std::string> {"192.0.2.10:7000", "192.0.2.11:7000"}));
    EXPECT_EQ(Texts(recorder.results[2]), (std::vector<std::string> {"192.0.2.10:6112", "192.0.2.11:6112"}));
    EXPECT_EQ(Texts(recorder.results[3]), (std::vector<std::string> {"10.1.2.3:80"}));
    // The host comes back with its capitals kept and the port cut off.
    EXPECT_EQ(recorder.results[1].host, u"AUTH1.test.net");
    for (const Result& r : recorder.results) {
        EXPECT_EQ(r.thread, "ExeLookup");
        for (const NetAddr& a : r.addresses) {
            EXPECT_EQ(a.family, ADDR_FAMILY_INET);
            // Built with an explicit length of 16, because a string made from the pointer alone
            // would end at the first zero byte.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.zero), 16), std::string(16, '\0'));
        }
    }
}

TEST_F(ExeAddrLookup, AHostsTablePortPointsTheNameAtATestServer)
{
    Start(u"redirected.test", 6112);
    ASSERT_TRUE(recorder.WaitFor(1));
    std::lock_guard<std::mutex> hold(recorder.lock);
    // The table's port 40123 wins over the requested 6112.
    EXPECT_EQ(Texts(recorder.results[0]), (std::vector<std::string> {"127.0.0.1:40123"}));
}

TEST_F(ExeAddrLookup, AnUnresolvableNameReportsNoAddressesExactlyOnce)
{
    Start(u"nowhere.invalid", 6112);
    Start(u"auth1.test.net", 6112);   // replies come in order: this one follows
    ASSERT_TRUE(recorder.WaitFor(2));
    // With nothing pending, no further callback is due, so the exact size checked below is final.
    EXPECT_TRUE(WaitUntil([] { return ExeGetCounter(ADDR_COUNTER_LOOKUPS_PENDING) == 0; }));
    std::lock_guard<std::mutex> hold(recorder.lock);
    ASSERT_EQ(recorder.results.size(), 2u);
    EXPECT_EQ(recorder.results[0].host, u"nowhere.invalid");
    EXPECT_TRUE(recorder.results[0].addresses.empty());
    EXPECT_EQ(recorder.results[1].addresses.size(), 2u);
}

TEST_F(ExeAddrLookup, HostTextThatCannotBeValidFailsWithoutAnAssertion)
{
    const std::u16string longName = std::u16string(130, u'a') + u".net";
    // In turn: a name of 134 characters, a port one above the 16-bit maximum of 65535, a negative
    // port, and empty text. Each must still call back once.
    const std::vector<std::u16string> bad = {longName, u"auth1.test.net:65536", u"auth1.test.net:-1", u""};
    for (const std::u16string& text : bad)
        Start(text.c_str(), 6112);
    ASSERT_TRUE(recorder.WaitFor(bad.size()));
    std::lock_guard<std::mutex> hold(recorder.lock);
    for (const Result& r : recorder.results)
        EXPECT_TRUE(r.addresses.empty());
}

TEST_F(ExeAddrLookup, RequestIdsAreOddAndGrowByTwo)
{
    const uint32_t first = Start(u"auth1.test.net", 1);
    const uint32_t second = Start(u"auth1.test.net", 1);
    const uint32_t third = Start(u"nowhere.invalid", 1);
    EXPECT_EQ(first % 2, 1u);
    // For example, a first id of 5 is followed by 7 and 9; the name that fails to resolve uses up
    // an id too.
    EXPECT_EQ(second, first + 2);
    EXPECT_EQ(third, first + 4);
    AddrLookupAsync(nullptr, OnLookup, u"auth1.test.net", 1, &recorder);   // the id is optional
    EXPECT_TRUE(recorder.WaitFor(4));
}

TEST_F(ExeAddrLookup, CountersFollowTheLookups)
{
    // The started counter is a running total over earlier tests, so it is compared with this base;
    // the pending one is back at 0 after each TearDown.
    const uint32_t started = ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED);
    // Holding keeps both lookups unfinished, so the pending count of 2 can be read without a race.
    HostLookupHold(true);
    Start(u"auth1.test.net", 1);
    Start(u"auth1.test.net", 1);
    EXPECT_EQ(ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED), started + 2);
    EXPECT_EQ(ExeGetCounter(ADDR_COUNTER_LOOKUPS_PENDING), 2u);
    HostLookupHold(false);
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_TRUE(WaitUntil([] { return ExeGetCounter(ADDR_COUNTER_LOOKUPS_PENDING) == 0; }));
    EXPECT_EQ(ExeGetCounter(ADDR_COUNTER_LOOKUPS_STARTED), started + 2);
}

TEST_F(ExeAddrLookup, ACancelledLookupReportsNoAddressesOnce)
{
    HostLookupHold(true);   // the system finishes nothing until released
    const uint32_t id = Start(u"auth1.test.net", 6112);
    Start(u"auth1.test.net", 6112);
    AddrLookupCancel(OnLookup, id);
    // The hold is still on, so the one result that can arrive is the cancelled lookup's.
    ASSERT_TRUE(recorder.WaitFor(1));
    {
        // The inner scope drops the lock before the next WaitFor, which takes it again.
        std::lock_guard<std::mutex> hold(recorder.lock);
        EXPECT_TRUE(recorder.results[0].addresses.empty());
    }
    AddrLookupCancel(OnLookup, id);   // no longer pending: nothing happens
    HostLookupHold(false);
    ASSERT_TRUE(recorder.WaitFor(2));
    Start(u"auth1.test.net", 6112);   // a fence: replies come in order
    ASSERT_TRUE(recorder.WaitFor(3));
    std::lock_guard<std::mutex> hold(recorder.lock);
    // A second report of the cancelled lookup would have come before the fence and made this 4.
    ASSERT_EQ(recorder.results.size(), 3u);
    EXPECT_EQ(recorder.results[1].addresses.size(), 2u);
}

TEST_F(ExeAddrLookup, CancellingWithIdZeroEndsEveryLookupOfThatCallbackOnly)
{
    HostLookupHold(true);
    Start(u"auth1.test.net", 1);
    Start(u"nowhere.invalid", 1);
    Start(u"auth1.test.net", 1, OnOtherLookup);
    AddrLookupCancel(OnLookup, 0);
    ASSERT_TRUE(recorder.WaitFor(2));
    // Exactly two: the other callback's lookup is still held and was not ended by the cancel.
    EXPECT_EQ(recorder.Count(), 2u);
    HostLookupHold(false);
    ASSERT_TRUE(recorder.WaitFor(3));
    std::lock_guard<std::mutex> hold(recorder.lock);
    EXPECT_TRUE(recorder.results[0].addresses.empty());
    EXPECT_TRUE(recorder.results[1].addresses.empty());
    EXPECT_EQ(recorder.results[2].addresses.size(), 2u);
}

TEST_F(ExeAddrLookup, ShutdownFailsPendingLookupsAndALaterLookupStartsAgain)
{
    HostLookupHold(true);
    Start(u"auth1.test.net", 1);
    Start(u"auth1.test.net", 1);
    AddrLookupShutdown(10000);
    // Counted without waiting, which shows that both callbacks had run by the time the shutdown
    // returned.
    ASSERT_EQ(recorder.Count(), 2u);   // completed before the thread ended
    {
        std::lock_guard<std::mutex> hold(recorder.lock);
        EXPECT_TRUE(recorder.results[0].addresses.empty());
        EXPECT_TRUE(recorder.results[1].addresses.empty());
    }
    EXPECT_TRUE(WaitUntil([] { return CountName(OsThreadNames(), "ExeLookup") == 0; }));
    AddrLookupShutdown(10000);   // nothing runs: nothing to do
    HostLookupHold(false);
    // No separate start call is needed: the request itself brings the lookup thread back.
    Start(u"auth1.test.net", 1);
    ASSERT_TRUE(recorder.WaitFor(3));
    std::lock_guard<std::mutex> hold(recorder.lock);
    EXPECT_EQ(recorder.results[2].addresses.size(), 2u);
}

TEST_F(ExeAddrLookup, ACallbackMayStartTheNextLookup)
{
    AddrLookupAsync(nullptr, OnLookupThenOneMore, u"auth1.test.net", 1, &recorder);
    ASSERT_TRUE(recorder.WaitFor(2));
    std::lock_guard<std::mutex> hold(recorder.lock);
    // Index 1 is the lookup started from inside the first callback.
    EXPECT_EQ(Texts(recorder.results[1]), (std::vector<std::string> {"10.0.0.1:1"}));
}

TEST(ExeAddrLookupAsserts, NullCallbackOrHostIsAnAssertion)
{
    // This style runs the test program afresh for the child process, which matters when earlier
    // tests may have left threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KV_EXPECT_ASSERTS("ExeAddrLookup\\.cpp", "callback != nullptr", UseTempAppFolder("lookup");
                      AddrLookupAsync(nullptr, nullptr, u"host", 1, nullptr));
    // The callback is valid here, so the host check is the one that has to fire.
    KV_EXPECT_ASSERTS("ExeAddrLookup\\.cpp", "host != nullptr", UseTempAppFolder("lookup");
                      AddrLookupAsync(nullptr, OnLookup, nullptr, 1, nullptr));
}
