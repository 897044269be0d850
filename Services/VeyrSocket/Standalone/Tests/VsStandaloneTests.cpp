// The listener registry: qualifier and type wild cards, exact removal by
// notify and name, registrations that outlive their removal while a routing
// uses them, table growth, concurrent lookups, and the shutdown hook.
#include "Services/VeyrSocket/Standalone/VsStandalone.h"

#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"
#include "Services/VeyrSocket/VeyrSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A listener that counts how often its registrations ended.
class CListener final : public IVeyrSocketNotify {
public:
    // The registry calls only OnListenStopped. The other callbacks are stubs that the interface
    // requires.
    bool OnConnect(IVeyrSocket*, const VeyrConnectInfo*) override { return false; }
    void OnConnectFailed(const VeyrConnectInfo*) override {}
    bool OnAccept(IVeyrSocket*, const VeyrAcceptInfo*) override { return false; }
    // Runs once for each registration that is destroyed, so a listener registered twice can reach
    // 2.
    void OnListenStopped() override { ++stopped; }
    void OnDisconnect(IVeyrSocket*) override {}
    bool OnData(IVeyrSocket*, uint32_t, uint8_t*, uint32_t*) override { return false; }

    // Atomic because the callback runs on whichever thread drops the last reference, which may be
    // a reader thread.
    std::atomic<int> stopped{0};
};

// The notify found for a key (the reference taken by the lookup is dropped at once).
IVeyrSocketNotify* Lookup(uint32_t form, uint32_t type, uint32_t q1, uint32_t q2, uint32_t flags = 0)
{
    // The made-up pointer is never dereferenced. It only shows that a miss stores null instead of
    // leaving the argument alone.
    IVeyrSocketNotify* notify = reinterpret_cast<IVeyrSocketNotify*>(1);
    IRefCount* found = VsStandaloneFind(form, type, q1, q2, flags, &notify);
    if (found == nullptr) {
        EXPECT_EQ(notify, nullptr);
        return nullptr;
    }
    // If the registration was removed in the meantime, this is the last reference and
    // OnListenStopped runs here, on the looking-up thread.
    found->Release();
    return notify;
}

// The registry is global to the process, so a registration left behind by one test would change
// the lookups of the next. The live count is checked on both sides for that reason.
class VsStandalone : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VsStandaloneLiveCount(), 0u); }
    void TearDown() override { EXPECT_EQ(VsStandaloneLiveCount(), 0u); }
};

TEST_F(VsStandalone, ZeroQualifiersAcceptAnyAndTypeZeroCatchesUnregisteredTypes)
{
    CListener any, half, exact, fallback, other;
    // The five keys cover both qualifiers open, one open, none open, the type-0 fallback of form
    // 2, and a second form that must stay separate from the first.
    VsStandaloneRegister(2, 5, &any, 0, 0, nullptr);
    VsStandaloneRegister(2, 6, &half, 7, 0, nullptr);
    VsStandaloneRegister(2, 7, &exact, 7, 9, nullptr);
    VsStandaloneRegister(2, 0, &fallback, 0, 0, nullptr);
    VsStandaloneRegister(1, 5, &other, 0, 0, nullptr);

    struct Case {
        uint32_t form, type, q1, q2, flags;
        IVeyrSocketNotify* expected;
    };
    const Case cases[] = {
        {2, 5, 0, 0, 0, &any},
        {2, 5, 123, 0xFFFFFFFF, 0, &any},      // both qualifiers are wild cards
        {2, 6, 7, 0xABCD, 0, &half},           // only the second is
        {2, 6, 8, 0xABCD, 0, &fallback},       // the first differs: type 0 takes it
        {2, 6, 8, 0xABCD, VS_FIND_EXACT_TYPE, nullptr},
        {2, 7, 7, 9, 0, &exact},
        {2, 7, 7, 0, 0, &fallback},            // a probe's 0 is no wild card
        {2, 99, 1, 2, 0, &fallback},
        {2, 99, 1, 2, VS_FIND_EXACT_TYPE, nullptr},
        {1, 5, 4, 4, 0, &other},
        {1, 6, 4, 4, 0, nullptr},              // form 1 has no type-0 registration
        {3, 5, 0, 0, 0, nullptr},
    };
    // Each case runs the lookup with its flags. A miss for the requested type leads to a second
    // search under type 0, unless VS_FIND_EXACT_TYPE forbids it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.form << "/" << c.type << "/" << c.q1 << "/" << c.q2 << "/" << c.flags);
        EXPECT_EQ(Lookup(c.form, c.type, c.q1, c.q2, c.flags), c.expected);
    }
    // Each lookup has given back its reference, so just the five registrations remain.
    EXPECT_EQ(VsStandaloneLiveCount(), 5u);

    // Removal needs the qualifiers exactly as registered: 7 and 0 for half, not some pair that a
    // lookup would have matched.
    VsStandaloneRemove(&any, 2, 5, 0, 0, nullptr);
    VsStandaloneRemove(&half, 2, 6, 7, 0, nullptr);
    VsStandaloneRemove(&exact, 2, 7, 7, 9, nullptr);
    VsStandaloneRemove(&fallback, 2, 0, 0, 0, nullptr);
    VsStandaloneRemove(&other, 1, 5, 0, 0, nullptr);
    for (const CListener* l : {&any, &half, &exact, &fallback, &other})
        EXPECT_EQ(l->stopped.load(), 1);
    EXPECT_EQ(Lookup(2, 5, 0, 0), nullptr);
}

TEST_F(VsStandalone, RemovalMatchesTheExactKeyNotifyAndName)
{
    CListener a, b;
    // Both registrations have the same form and type and therefore the same hash. Only the
    // qualifiers tell them apart.
    VsStandaloneRegister(2, 5, &a, 7, 9, nullptr);
    VsStandaloneRegister(2, 5, &a, 0, 0, nullptr);

    // Qualifiers 0 remove only the registration made with qualifiers 0.
    VsStandaloneRemove(&a, 2, 5, 0, 0, nullptr);
    EXPECT_EQ(a.stopped.load(), 1);
    EXPECT_EQ(Lookup(2, 5, 7, 9), &a);
    // The open registration is gone, and the one left wants exactly 7 and 9.
    EXPECT_EQ(Lookup(2, 5, 1, 1), nullptr);
    VsStandaloneRemove(&a, 2, 5, 0, 0, nullptr);   // none left: nothing happens
    VsStandaloneRemove(&b, 2, 5, 7, 9, nullptr);   // another notify: nothing happens
    // In a removal 0 is an ordinary value, so 7 and 0 do not match the registration made with 7
    // and 9.
    VsStandaloneRemove(&a, 2, 5, 7, 0, nullptr);
    EXPECT_EQ(a.stopped.load(), 1);
    EXPECT_EQ(VsStandaloneLiveCount(), 1u);
    VsStandaloneRemove(&a, 2, 5, 7, 9, nullptr);
    EXPECT_EQ(a.stopped.load(), 2);

    // Names compare case-sensitively; null and empty are the same name.
    VsStandaloneRegister(1, 71, &a, 0, 0, u"Alpha");
    VsStandaloneRegister(1, 71, &b, 0, 0, u"Alpha");
    VsStandaloneRegister(1, 71, &b, 0, 0, u"");
    // Neither call finds a target: "alpha" differs in case, and the registration with the empty
    // name belongs to the other listener.
    VsStandaloneRemove(&a, 1, 71, 0, 0, u"alpha");
    VsStandaloneRemove(&a, 1, 71, 0, 0, nullptr);
    EXPECT_EQ(a.stopped.load(), 2);
    VsStandaloneRemove(&b, 1, 71, 0, 0, u"Alpha");
    EXPECT_EQ(b.stopped.load(), 1);
    // The other listener's unnamed registration has the same key, so this also shows that the
    // earlier registration is the one found.
    EXPECT_EQ(Lookup(1, 71, 0, 0), &a);
    VsStandaloneRemove(&b, 1, 71, 0, 0, nullptr);
    EXPECT_EQ(b.stopped.load(), 2);
    VsStandaloneRemove(&a, 1, 71, 0, 0, u"Alpha");
    EXPECT_EQ(a.stopped.load(), 3);
}

TEST_F(VsStandalone, DuplicateRegistrationsAreRemovedOneAtATime)
{
    CListener a;
    // Registering the same thing twice makes two independent entries, and each needs its own
    // removal.
    VsStandaloneRegister(1, 3, &a, 0, 0, u"x");
    VsStandaloneRegister(1, 3, &a, 0, 0, u"x");
    EXPECT_EQ(VsStandaloneLiveCount(), 2u);
    VsStandaloneRemove(&a, 1, 3, 0, 0, u"x");
    EXPECT_EQ(a.stopped.load(), 1);
    EXPECT_EQ(Lookup(1, 3, 0, 0), &a);
    VsStandaloneRemove(&a, 1, 3, 0, 0, u"x");
    EXPECT_EQ(a.stopped.load(), 2);
}

TEST_F(VsStandalone, ARegistrationInUseEndsWhenTheRoutingReleasesIt)
{
    CListener a;
    VsStandaloneRegister(2, 5, &a, 0, 0, u"busy");
    IVeyrSocketNotify* notify = nullptr;
    IRefCount* inUse = VsStandaloneFind(2, 5, 1, 2, 0, &notify);
    ASSERT_NE(inUse, nullptr);
    EXPECT_EQ(notify, &a);
    // One reference belongs to the table and one to the lookup.
    EXPECT_EQ(inUse->GetRefCount(), 2u);

    // Removal drops the table's reference, taking the count from 2 to 1. The object stays alive
    // and counted but can no longer be found, and the stop callback waits for the Release below.
    VsStandaloneRemove(&a, 2, 5, 0, 0, u"busy");
    EXPECT_EQ(a.stopped.load(), 0);
    EXPECT_EQ(VsStandaloneLiveCount(), 1u);
    EXPECT_EQ(Lookup(2, 5, 1, 2), nullptr);   // no longer found
    EXPECT_EQ(inUse->Release(), 0u);
    EXPECT_EQ(a.stopped.load(), 1);
}

TEST_F(VsStandalone, ManyRegistrationsStayFindableAsTheTableGrows)
{
    // The vector gets its full size at once, so the addresses handed to the registry stay valid.
    std::vector<CListener> listeners(300);
    // Form and type together differ for each index: 0 gives form 1, type 1 and 299 gives form 3,
    // type 100. Each lookup therefore has one possible answer, while the second qualifier 77 is
    // accepted by the registered 0.
    for (uint32_t i = 0; i < listeners.size(); ++i)
        VsStandaloneRegister(1 + i % 3, i / 3 + 1, &listeners[i], i, 0, nullptr);
    for (uint32_t i = 0; i < listeners.size(); ++i)
        EXPECT_EQ(Lookup(1 + i % 3, i / 3 + 1, i, 77), &listeners[i]) << i;
    for (uint32_t i = 0; i < listeners.size(); ++i)
        VsStandaloneRemove(&listeners[i], 1 + i % 3, i / 3 + 1, i, 0, nullptr);
    for (const CListener& l : listeners)
        EXPECT_EQ(l.stopped.load(), 1);
}

TEST_F(VsStandalone, LookupsRunWhileOthersRegisterAndRemove)
{
    CListener steady;
    // This registration stays throughout, so a reader that fails to find it has seen the table in
    // a broken state.
    VsStandaloneRegister(2, 1, &steady, 0, 0, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (Lookup(2, 1, 5, 5) != &steady)
                    ++misses;
                // The result is ignored, since it depends on timing. The call matters because its
                // reference may outlast a removal, and then the reader ends the registration.
                Lookup(2, 2, 5, 5);
            }
        });
    }
    // The first qualifier 5 matches the readers' probe, so they really do pick up registrations
    // that are being removed.
    std::vector<CListener> churn(50);
    for (int round = 0; round < 20; ++round) {
        for (CListener& l : churn)
            VsStandaloneRegister(2, 2, &l, 5, 0, nullptr);
        for (CListener& l : churn)
            VsStandaloneRemove(&l, 2, 2, 5, 0, nullptr);
    }
    stop = true;
    // Readers may still hold the last reference to a removed registration. Only after they have
    // all finished are the stop counts final, at one per round.
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(misses.load(), 0);
    for (const CListener& l : churn)
        EXPECT_EQ(l.stopped.load(), 20);
    VsStandaloneRemove(&steady, 2, 1, 0, 0, nullptr);
}

TEST_F(VsStandalone, ShutdownHookWaitsForRegistrationsStillInUse)
{
    CListener a;
    VsStandaloneRegister(1, 9, &a, 0, 0, nullptr);
    IVeyrSocketNotify* notify = nullptr;
    IRefCount* inUse = VsStandaloneFind(1, 9, 0, 0, 0, &notify);
    ASSERT_NE(inUse, nullptr);
    // The hook asserts that the table is empty before it waits, so the removal must come first.
    // The lookup's reference alone then keeps the live count at 1.
    VsStandaloneRemove(&a, 1, 9, 0, 0, nullptr);

    std::atomic<bool> done{false};
    std::atomic<uint32_t> hookId{0};
    std::thread hook([&] {
        // The id is published before the hook is entered, so that the main thread can watch for
        // this thread to start waiting.
        hookId = HostThreadGetCurrentId();
        VsStandaloneShutdown();
        done = true;
    });
    // The hook waits for the registration still in use.
    EXPECT_TRUE(coretest::Eventually([&] { return hookId != 0 && HostThreadIsWaiting(hookId); }));
    EXPECT_FALSE(done.load());
    // The last reference goes here: the stop callback runs on this thread, the live count falls to
    // 0 and the hook notices at its next poll.
    inUse->Release();
    hook.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(a.stopped.load(), 1);
}

// Registration happens only in the child process, so the registry of the test process stays empty
// and the fixture is not needed.
TEST(VsStandaloneDeathTest, PlatformShutdownWithARegistrationLeftIsFatal)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            static CListener left;
            PlatformInit();
            VsStandaloneRegister(2, 5, &left, 0, 0, u"left");
            PlatformShutdown();
        },
        ::testing::ExitedWithCode(1), "");
    const std::string report = reports.Report();
    EXPECT_NE(report.find("Fatal error (0): !s_listeners.Head()\r\n"), std::string::npos) << report;
    // The report must also name the registry's source file with a line number, which shows that
    // the assertion came from its shutdown hook.
    EXPECT_GT(coretest::ReportFileLine(report, "VsStandalone.cpp"), 0) << report;
}

} // namespace
