// Notifications: order, drops after removal, deletion of both copies after
// kind 1, the two flush passes, and the queries on unknown ids.
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/Tests/AgTestKit.h"

namespace {

class AgNotifyTest : public AgTest {};

TEST_F(AgNotifyTest, RemovalDeliversEarlierNotificationsThenKindOneAndDeletesBothCopies)
{
    ASSERT_TRUE(AgCreateBoth(Record(3, 1000, 1000)));
    ASSERT_TRUE(AgCreateBoth(Record(9, 5000, 5000)));
    // Delivers the two creations so that, after the clear, index 0 is the first notification of
    // the batch below.
    AgNotifyFlush();
    g_agRecorded.clear();
    // One batch: a change, the removal, then changes after it.
    View(3)->SetAllegiance(42);
    Server(3)->Remove();
    View(3)->Remove();
    View(3)->SetAllegiance(43);
    View(9)->SetAllegiance(44);
    EXPECT_EQ(AgIsActive(3), false);  // removed, still held until the flush
    EXPECT_NE(View(3), nullptr);
    AgNotifyFlush();
    // Four notifications were queued beside the removal's own outcome: 42 arrives before kind 1,
    // 43 is dropped because agent 3 was already removed, and 44 still arrives because it belongs
    // to agent 9.
    ASSERT_EQ(g_agRecorded.size(), 3u);
    EXPECT_EQ(g_agRecorded[0].n.kind, 3u);
    EXPECT_EQ(g_agRecorded[0].n.value, 42u);
    EXPECT_EQ(g_agRecorded[1].n.kind, 1u);
    EXPECT_EQ(g_agRecorded[1].n.agent, 3u);
    EXPECT_EQ(g_agRecorded[2].n.agent, 9u);
    EXPECT_EQ(Server(3), nullptr);
    EXPECT_EQ(View(3), nullptr);
    EXPECT_FALSE(AgIsActive(3));
    // Starts from a nonzero type and a non-null pointer, so the zeros below prove that a failed
    // query overwrites its outputs.
    uint32_t type = 77;
    void* data = &type;
    EXPECT_EQ(AgGetAgentInfo(3, &type, &data), 0u);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(AgGetAgentInfo(9, &type, &data), 1u);
    EXPECT_EQ(type, 1u);
    EXPECT_NE(data, nullptr);
}

TEST_F(AgNotifyTest, UnknownIdsAnswerZeroWithoutAsserting)
{
    ASSERT_TRUE(AgCreateBoth(Record(4, 1000, 1000)));
    // Id 0 is never accepted at creation, 3 and 5 are the neighbours of the one live agent, and
    // 1000000 lies far above the largest accepted id, 65535.
    for (const uint32_t id : {0u, 3u, 5u, 1000000u}) {
        uint32_t type = 1;
        void* data = &type;
        EXPECT_FALSE(AgIsActive(id));
        EXPECT_EQ(AgGetAgentInfo(id, &type, &data), 0u);
        EXPECT_EQ(type, 0u);
        EXPECT_EQ(data, nullptr);
        AgPoint p{1, 2, 3, 4};
        EXPECT_FALSE(AgGetPosition(&p, id));
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.plane, 0u);
        float v[2] = {5, 6};
        EXPECT_FALSE(AgGetDirection(v, id));
        EXPECT_EQ(v[0], 0.0f);
        // Set again because the direction query has just zeroed it; otherwise the velocity check
        // would pass without any write.
        v[0] = 5;
        EXPECT_FALSE(AgGetVelocity(v, id));
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_EQ(AgGetAllegiance(id), 0u);
        AgStopMove(id, 1);  // logs and does nothing
    }
    EXPECT_TRUE(AgIsActive(4));
}

TEST_F(AgNotifyTest, ACallbackQueuesForTheNextFlushWhereItGoesFirst)
{
    ASSERT_TRUE(AgCreateBoth(Record(2, 1000, 1000)));
    AgNotifyFlush();
    g_agRecorded.clear();
    // The callback of an allegiance change below 3 raises the next one.
    g_agOnNotify = [](const AgNotification* n) {
        // The limit ends the chain: 1 raises 2, 2 raises 3, and 3, 10 and 20 raise nothing.
        if (n->kind == 3 && n->value < 3) View(n->agent)->SetAllegiance(n->value + 1);
    };
    View(2)->SetAllegiance(1);
    AgNotifyFlush();
    std::vector<uint32_t> values;
    for (const AgRecorded& r : g_agRecorded) values.push_back(r.n.value);
    // Value 2 was queued while the flush ran, so this flush does not deliver it.
    EXPECT_EQ(values, std::vector<uint32_t>{1});
    EXPECT_FALSE(AgNotifyIsEmpty());  // value 2 waits
    View(2)->SetAllegiance(10);
    AgNotifyFlush();
    View(2)->SetAllegiance(20);
    AgNotifyFlush();
    values.clear();
    for (const AgRecorded& r : g_agRecorded) values.push_back(r.n.value);
    // The second flush delivers the waiting 2 before 10, and 2 raises 3. The third delivers 3
    // before 20, and nothing is left waiting.
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 10, 3, 20}));
    EXPECT_TRUE(AgNotifyIsEmpty());
}

TEST_F(AgNotifyTest, CreationRefusesOutsideDataAndClampsPositions)
{
    // Ids run from 1 to 65535, so both neighbours of that range are refused.
    EXPECT_FALSE(AgCreateBoth(Record(0, 100, 100)));
    EXPECT_FALSE(AgCreateBoth(Record(65536, 100, 100)));
    AgCreateRecord noFactory = Record(8, 100, 100);
    // SetUp registers factories for types 1 and 2 only, so neither 6 nor 0 can be created.
    noFactory.agentType = 6;
    EXPECT_FALSE(AgCreateBoth(noFactory));
    noFactory.agentType = 0;
    EXPECT_FALSE(AgCreateBoth(noFactory));
    ASSERT_TRUE(AgCreateBoth(Record(8, 100, 100)));
    // The same record succeeded one line earlier; now its id is taken.
    EXPECT_FALSE(AgCreateBoth(Record(8, 100, 100)));
    // The largest id, far outside the map. Positions are clamped to 1024 units beyond the bounds
    // of 0 to 20000, which gives 21024 and -1024.
    ASSERT_TRUE(AgCreateBoth(Record(65535, 1.0e7f, -1.0e7f)));
    AgPoint p;
    ASSERT_TRUE(AgGetPosition(&p, 65535));
    EXPECT_EQ(p.x, 21024.0f);
    EXPECT_EQ(p.y, -1024.0f);
    AgNotifyFlush();
    // Only the two successful creations notify; refused ones and the duplicate leave nothing in
    // the queue.
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{0, 0}));
}

TEST_F(AgNotifyTest, RemoveAllRemovesAndDeletesEveryAgent)
{
    for (uint32_t id = 1; id <= 20; ++id) ASSERT_TRUE(AgCreateBoth(Record(id, 500.0f * id, 1000)));
    // Puts one agent in motion, so the removal is also tried on an agent that is not standing; the
    // view queue must still end up empty.
    View(5)->MoveTo(AgAt(9000, 9000), 0, -1);
    // No flush is called in this test: the creations still waiting and the removals are all
    // delivered by the time this returns.
    AgRemoveAll(1);
    for (uint32_t id = 1; id <= 20; ++id) {
        EXPECT_EQ(Server(id), nullptr);
        EXPECT_EQ(View(id), nullptr);
    }
    // Created 20, removed 20 highest id first.
    ASSERT_EQ(g_agRecorded.size(), 40u);
    EXPECT_EQ(g_agRecorded[20].n.kind, 1u);
    // Creations fill indexes 0 to 19, so agent id is removed at index 40 - id: 20 for agent 20, 39
    // for agent 1.
    EXPECT_EQ(g_agRecorded[20].n.agent, 20u);
    EXPECT_EQ(g_agRecorded[39].n.agent, 1u);
    EXPECT_TRUE(mgr->tables[1].queue.heap.empty());
}

} // namespace
