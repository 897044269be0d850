// The item client's assignment timers, item agents and merchant lists.
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/rtl/Time.h"
#include "Engine/Agent/AgType.h"
#include "Host/HostClock.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <algorithm>

#include <gtest/gtest.h>

using ItemClient::CItem;

namespace {

using Words = std::vector<uint32_t>;
using Msgs = std::vector<std::pair<uint32_t, Words>>;

class ItCliAssignTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_itKit.Reset();
        g_stateKit.serverTime = 10000;
    }

    ItCliContext* Ctx() { return ItKitCtx(); }
    CItem* Item(uint32_t id) { return ItCliFindItem(Ctx(), id); }
    Msgs Take() { return ItKitTake(&m_rec); }
    // The avatar calls recorded since the last look.
    std::vector<std::string> Avatar()
    {
        std::vector<std::string> out;
        for (const auto& call : g_itKit.calls)
            if (call.rfind("Av", 0) == 0)
                out.push_back(call);
        g_itKit.calls.clear();
        return out;
    }
    // The item agent's notifications, as the agent manager sends them.
    void* Create(uint32_t agent, uint32_t item)
    {
        const auto found = g_stateKit.factories.find(ITCLI_AGENT_TYPE);
        EXPECT_NE(found, g_stateKit.factories.end());
        const AgFactoryResult made = found->second(agent, item, 0);
        m_callback = made.callback;
        Notify(0, agent, made.data);
        return made.data;
    }
    void Notify(uint32_t kind, uint32_t agent, void* data)
    {
        AgNotification n{kind, agent, ITCLI_AGENT_TYPE, data, 0, 0, nullptr, 0};
        m_callback(&n);
    }

    CStateContext m_context;
    CStateMsgRecorder m_rec;
    AgNotifyCallback m_callback = nullptr;
};

void Assign(uint32_t item, uint32_t assignee, float seconds)
{
    CItRec r(299);
    r.U(item).U(assignee).F(seconds);
    ItKitDispatch(299, r.Data());
}

} // namespace

TEST_F(ItCliAssignTest, OnlyTheLastAssignmentCountsAndItsAgentShowsTheAssignee)
{
    ItKitInfo(343, 7);
    Assign(7, 5, 2.0f);
    Assign(7, 6, 1.0f);
    ASSERT_EQ(g_stateKit.queued.size(), 1u) << "the second 299 replaces the timer";
    StateKitRunTimers(10999);
    EXPECT_TRUE(Item(7)->state & ITCLI_STATE_ASSIGNED);

    // The agent appears while the item is assigned: the assignee shows at once.
    void* data = Create(40, 7);
    EXPECT_EQ(Item(7)->agentId, 40u);
    EXPECT_EQ(Avatar(), (std::vector<std::string>{"AvCreateItemAvatar(40,7)", "AvSetItemAssignee(40,6)"}));

    // The second duration ends at 11,000; the first (12,000) never fires.
    StateKitRunTimers(11000);
    EXPECT_FALSE(Item(7)->state & ITCLI_STATE_ASSIGNED);
    EXPECT_TRUE(Ctx()->timers.empty());
    EXPECT_EQ(Avatar(), (std::vector<std::string>{"AvSetItemAssignee(40,0)"}));
    StateKitRunTimers(20000);
    EXPECT_TRUE(Avatar().empty());

    Notify(1, 40, data);
    EXPECT_EQ(Item(7)->agentId, 0u);
    EXPECT_EQ(Avatar(), (std::vector<std::string>{"AvRemoveItemAvatar(40)"}));
}

TEST_F(ItCliAssignTest, AnAgentAfterTheExpiryShowsNoAssigneeAndOtherKindsAreIgnored)
{
    ItKitInfo(343, 7);
    Assign(7, 5, 0.5f);
    StateKitRunTimers(10500);
    void* data = Create(41, 7);
    EXPECT_EQ(Avatar(), (std::vector<std::string>{"AvCreateItemAvatar(41,7)"}));
    for (uint32_t kind : {2u, 3u, 4u, 7u})
        Notify(kind, 41, data);
    EXPECT_TRUE(Avatar().empty());
    Notify(1, 41, data);
    EXPECT_EQ(Avatar(), (std::vector<std::string>{"AvRemoveItemAvatar(41)"}));
}

TEST_F(ItCliAssignTest, InfoDeleteAndResetEndTheAssignment)
{
    ItKitInfo(343, 7);
    ItKitInfo(343, 8);
    Assign(7, 5, 3.0f);
    Assign(8, 5, 3.0f);
    EXPECT_EQ(g_stateKit.queued.size(), 2u);
    ItKitInfo(340, 7);  // a new info ends it
    EXPECT_FALSE(Item(7)->state & ITCLI_STATE_ASSIGNED);
    EXPECT_EQ(g_stateKit.queued.size(), 1u);
    ItCliContextReset(Ctx());
    EXPECT_TRUE(g_stateKit.queued.empty());
    EXPECT_TRUE(Ctx()->timers.empty());
    StateKitRunTimers(20000);

    // Unknown items: refused and counted, nothing changes.
    const uint32_t before = StateProtocolErrorCount(335);
    ItCliUnassign(99);
    EXPECT_EQ(StateProtocolErrorCount(335), before + 1);
    const uint32_t before0 = StateProtocolErrorCount(0);
    void* data = Create(42, 99);
    EXPECT_EQ(StateProtocolErrorCount(0), before0 + 1);
    EXPECT_TRUE(Avatar().empty());
    Notify(1, 42, data);  // the record is freed all the same (LeakSanitizer)
}

TEST_F(ItCliAssignTest, MerchantListsCommitRemoveAndClear)
{
    HostClockUseManual(500000);
    const uint32_t now = TimeGetSeconds();

    // A reset with no lists broadcasts nothing.
    ItCliContextReset(Ctx());
    EXPECT_TRUE(Take().empty());

    // 334 with no pending offers: the list is empty with its value, count 0.
    ItKitSend(334, {2, 9});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_MERCHANT_LIST, {2, 0}}}));
    ASSERT_NE(Ctx()->lists[2], nullptr);
    EXPECT_TRUE(Ctx()->lists[2]->offers.empty());
    EXPECT_EQ(Ctx()->lists[2]->value, 9u);

    ItKitSend(333, {7, 1, 2, 30});
    ItKitSend(333, {8, 3, 4, 0});
    ItKitSend(333, {7, 5, 6, 10});
    ItKitSend(334, {2, 11});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_MERCHANT_LIST, {2, 3}}}));
    EXPECT_TRUE(Ctx()->pendingOffers.empty());
    ASSERT_EQ(Ctx()->lists[2]->offers.size(), 3u);
    EXPECT_EQ(Ctx()->lists[2]->offers[0].time, now - 30);
    EXPECT_EQ(Ctx()->lists[2]->value, 11u);

    // A removal takes out the first offer of the item only: the last takes its place.
    ItCliMarketRemoveItem(7);
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_MERCHANT_LIST, {2, 0}}}));
    ASSERT_EQ(Ctx()->lists[2]->offers.size(), 2u);
    EXPECT_EQ(Ctx()->lists[2]->offers[0].item, 7u);
    EXPECT_EQ(Ctx()->lists[2]->offers[0].b, 5u);
    EXPECT_EQ(Ctx()->lists[2]->offers[1].item, 8u);
    ItCliMarketRemoveItem(9);
    EXPECT_TRUE(Take().empty());

    // A second commit replaces the list; the reset frees each list in index order.
    ItKitSend(334, {0, 1});
    ItKitSend(333, {9, 0, 0, 0});
    ItCliContextReset(Ctx());
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_MERCHANT_LIST, {0, 0}}, {UI_MSG_ITEM_MERCHANT_LIST, {0, 0}},
                            {UI_MSG_ITEM_MERCHANT_LIST, {2, 0}}}));
    EXPECT_TRUE(Ctx()->pendingOffers.empty());
    HostClockUseSystem();
}
