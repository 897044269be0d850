// Avatar triggers: order, delay 0, firing at avatars and callbacks,
// cancelling from inside a trigger, attached records.
#include <vector>

#include "Engine/Agent/AvTrigger.h"
#include "Engine/Agent/Tests/AvTestKit.h"
#include "TestSupport/KvTest.h"

namespace {

// These tests drive the trigger queue by hand: each queues triggers, moves the clock with
// AvTriggerAdvance and then checks what fired and how many remain queued. RecordFired appends the
// value of each callback trigger here, so the order of this vector is the firing order. The vector
// is shared by the whole file, and SetUp empties it so that one test's triggers don't show up in
// the next.
std::vector<uint32_t> g_fired;

void RecordFired(CTrigger* t)
{
    g_fired.push_back(t->value);
}

struct Attached {
    // Must stay the first member: DestroyAttached casts the address of this link straight back to
    // Attached.
    AvTriggerAttach link;
    int* destroyed;
};

void DestroyAttached(AvTriggerAttach* record)
{
    auto* a = reinterpret_cast<Attached*>(record);
    // The records live on the test's stack, so destroying one only counts it and frees nothing.
    ++*a->destroyed;
}

} // namespace

class AvTriggerTest : public AvTest {
protected:
    void SetUp() override
    {
        AvTest::SetUp();
        g_fired.clear();
    }
};

TEST_F(AvTriggerTest, TriggersFireInDueOrderAndEqualDueTimesFireInTheSameAdvance)
{
    AvTriggerAddCallback(1, RecordFired, {0.5f, 3, 0});
    AvTriggerAddCallback(1, RecordFired, {0.2f, 1, 0});
    AvTriggerAddCallback(1, RecordFired, {0.3f, 2, 0});
    AvTriggerAddCallback(1, RecordFired, {0.3f, 22, 0});
    AvTriggerAdvance(0.25f);
    EXPECT_EQ(g_fired, std::vector<uint32_t>{1});
    AvTriggerAdvance(0.05f);
    ASSERT_EQ(g_fired.size(), 3u);
    // The order of two triggers with the same due time is left open, so the sum is checked: 2 + 22
    // is 24 either way round.
    EXPECT_EQ(g_fired[1] + g_fired[2], 24u);
    AvTriggerAdvance(1.0f);
    EXPECT_EQ(g_fired.size(), 4u);
    EXPECT_EQ(AvTriggerQueued(), 0u);
}

TEST_F(AvTriggerTest, ADelayZeroTriggerFiresAtTheNextAdvanceEvenOfZeroSeconds)
{
    AvTriggerAdvance(0.1f);  // a clock that a float does not hold exactly
    AvTriggerAdvance(0.2f);
    AvTriggerAddCallback(1, RecordFired, {0.0f, 9, 0});
    AvTriggerAdvance(0.0f);
    EXPECT_EQ(g_fired, std::vector<uint32_t>{9});
}

TEST_F(AvTriggerTest, AvatarTriggersReachOnTriggerAndAgentsWithoutAvatarsGetNothing)
{
    CTestAvatar* a = MakeAvatar(3, 100, 100);
    CTrigger* t = AvTriggerAdd(20, 3, {0.1f, 5, 6});
    AvTriggerAdd(20, 44, {0.1f, 7, 8});  // no avatar: fires, is freed, calls nothing
    AvTriggerAdvance(0.2f);
    ASSERT_EQ(a->triggers.size(), 1u);
    // Only the address is compared, since the trigger has already fired and must not be read
    // through t.
    EXPECT_EQ(a->triggers[0], t);
    EXPECT_EQ(AvTriggerQueued(), 0u);
}

TEST_F(AvTriggerTest, CancellingATriggerFromItsOwnOnTriggerFreesItOnce)
{
    CTestAvatar* a = MakeAvatar(3, 100, 100);
    a->onTrigger = [](CTestAvatar*, CTrigger* t) { AvTriggerCancel(t); };
    AvTriggerAdd(20, 3, {0.1f, 0, 0});
    AvTriggerAdvance(0.2f);  // ASan reports a second free
    // One entry shows that the handler ran, so the cancel really came from inside the trigger.
    EXPECT_EQ(a->triggers.size(), 1u);
    EXPECT_EQ(AvTriggerQueued(), 0u);
}

TEST_F(AvTriggerTest, AttachedRecordsDieWithAnAdvanceAndAreOnlyUnlinkedOtherwise)
{
    int destroyed = 0;
    Attached r1{{}, &destroyed}, r2{{}, &destroyed}, r3{{}, &destroyed};
    for (Attached* r : {&r1, &r2, &r3}) {
        ListLinkInit(&r->link.link);
        r->link.destroy = DestroyAttached;
    }
    CTrigger* advanced = AvTriggerAddCallback(1, RecordFired, {0.1f, 1, 0});
    ListLink(&advanced->attached, &r1.link, LIST_LINK_BEFORE, nullptr);
    // Due at 5 s, this trigger and the next outlast the 0.2 s advance, which leaves them queued
    // for the direct AvTriggerFire and AvTriggerCancel below.
    CTrigger* fired = AvTriggerAddCallback(1, RecordFired, {5.0f, 2, 0});
    ListLink(&fired->attached, &r2.link, LIST_LINK_BEFORE, nullptr);
    CTrigger* cancelled = AvTriggerAddCallback(1, RecordFired, {5.0f, 3, 0});
    ListLink(&cancelled->attached, &r3.link, LIST_LINK_BEFORE, nullptr);
    AvTriggerAdvance(0.2f);
    EXPECT_EQ(destroyed, 1);
    AvTriggerFire(fired);
    AvTriggerCancel(cancelled);
    EXPECT_EQ(destroyed, 1);
    // Firing by hand still runs the callback, hence the 2; the cancelled trigger's 3 is absent.
    EXPECT_EQ(g_fired, (std::vector<uint32_t>{1, 2}));
    // An unlinked link points at itself again, as ListLinkInit left it.
    EXPECT_EQ(r2.link.link.prev, &r2.link.link);  // unlinked
    EXPECT_EQ(r3.link.link.prev, &r3.link.link);
    EXPECT_EQ(AvTriggerQueued(), 0u);
}

TEST_F(AvTriggerTest, ShutdownDestroysQueuedTriggersWithoutFiring)
{
    AvTriggerAddCallback(1, RecordFired, {1.0f, 1, 0});
    AvTriggerAdd(2, 3, {1.0f, 1, 0});
    AvTriggerShutdown();
    EXPECT_EQ(AvTriggerQueued(), 0u);
    EXPECT_TRUE(g_fired.empty());
    AvTriggerReset();
    EXPECT_EQ(AvTriggerClock(), 0.0);
}
