// The item client's message handlers: the messages that only broadcast, the
// item exchange, the assignment and avatar calls, the book texts, and the
// refusals of messages that break the context's rules.
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/rtl/Log.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using ItemClient::CItem;

namespace {

using Words = std::vector<uint32_t>;
using Msgs = std::vector<std::pair<uint32_t, Words>>;

// Drives the handlers with hand-built records and checks what they leave behind. The state context
// member supplies the item context that Ctx returns, and the recorder catches the messages raised;
// Take reads and empties it, so each check covers only the steps since the last one. Calls to
// neighbours are read from g_itKit, and the context's items, bags and timers are looked at
// directly. Refusals are measured as a rise in StateProtocolErrorCount against a value read just
// before the message.
class ItCliMsgTest : public ::testing::Test {
protected:
    // The members are already built when SetUp runs, so calls recorded while the context was set
    // up are dropped along with those of earlier tests.
    void SetUp() override { g_itKit.Reset(); }

    ItCliContext* Ctx() { return ItKitCtx(); }
    CItem* Item(uint32_t id) { return ItCliFindItem(Ctx(), id); }
    Msgs Take() { return ItKitTake(&m_rec); }

    CStateContext m_context;
    CStateMsgRecorder m_rec;
};

} // namespace

TEST_F(ItCliMsgTest, BroadcastOnlyMessagesPassTheirFields)
{
    // Several rows come in pairs that show a condition: 306 raises its message for 3 but not for
    // 2, and 337 needs both fields equal and not 0. In 352 the count 3 is left out of the message.
    const struct {
        uint32_t code;
        Words fields;
        Msgs expected;
    } cases[] = {
        {300, {9}, {{UI_MSG_ITEM_300, {9}}}},
        {301, {9, 10}, {{UI_MSG_ITEM_301, {9, 10}}}},
        {306, {3, 77}, {{UI_MSG_ITEM_306, {0, 77}}}},
        {306, {2, 77}, {}},
        {330, {1, 2, 3}, {{UI_MSG_ITEM_330, {1, 2, 3}}}},
        {337, {5, 5}, {{UI_MSG_ITEM_337, {5}}}},
        {337, {5, 6}, {}},
        {337, {0, 0}, {}},
        // The list's slots beyond its count read as 0.
        {345, {4, 7, 2, 11, 12, 13}, {{UI_MSG_ITEM_345, {4, 7, 11, 12, 0}}}},
        {346, {}, {{UI_MSG_ITEM_346, {}}}},
        {347, {}, {{UI_MSG_ITEM_347, {}}}},
        {348, {}, {{UI_MSG_ITEM_348, {}}}},
        {349, {200}, {{UI_MSG_ITEM_349, {200}}}},
        {351, {1, 99}, {{UI_MSG_ITEM_351, {1, 99}}}},
        {352, {1, 99, 3, 21, 22, 23}, {{UI_MSG_ITEM_352, {1, 99, 21, 22, 23}}}},
        {353, {}, {{UI_MSG_ITEM_353, {}}}},
        {354, {}, {{UI_MSG_ITEM_354, {}}}},
        {355, {8}, {{UI_MSG_ITEM_355, {8}}}},
    };
    for (const auto& c : cases) {
        CItRec r(c.code);
        for (uint32_t f : c.fields)
            r.U(f);
        // Zero slots so that a handler reading beyond a short row, such as one without fields,
        // stays inside the record.
        r.U(0).U(0).U(0).U(0);
        ItKitDispatch(c.code, r.Data());
        EXPECT_EQ(Take(), c.expected) << c.code;
    }
    // Checked outside the table because its effect is an avatar call, with the value first and the
    // agent second.
    ItKitSend(350, {6, 300});
    EXPECT_EQ(g_itKit.calls.back(), "AvItemMessage(6,300)");
}

TEST_F(ItCliMsgTest, ItemExchange)
{
    // The fields are the new item and the old one. With both 0 nothing is raised, and two equal
    // ids raise the single "same" message.
    ItKitSend(339, {0, 0});
    EXPECT_TRUE(Take().empty());
    ItKitSend(339, {7, 7});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_EXCHANGE_SAME, {7}}}));

    // A placed old item leaves its slot before it goes.
    ItKitSend(314, {1, 0});
    // Inventory 1, kind 1, bag number 0, bag id 10, 4 slots, no providing item. The inventory has
    // to exist before its bag, and bag and item before 308 places the item.
    ItKitSend(309, {1, 1, 0, 10, 4, 0});
    ItKitInfo(343, 7);
    ItKitSend(308, {1, 7, 10, 2});
    m_rec.messages.clear();
    ItKitSend(339, {8, 7});
    // Item 7 leaves inventory 1, bag number 0 (not bag id 10), slot 2. The order matters to
    // listeners: slot, then old item, then new item. Item 8 has no record here, yet its id is
    // still broadcast.
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_LEFT_SLOT, {1, 7, 0, 2}},
                            {UI_MSG_ITEM_EXCHANGE_OLD, {7}},
                            {UI_MSG_ITEM_EXCHANGE_NEW, {8}}}));
    EXPECT_EQ(Item(7), nullptr);
    EXPECT_EQ(ItCliFindBag(Ctx(), 10)->itemCount, 0u);

    // An unknown old item is refused before anything is raised.
    const uint32_t before = StateProtocolErrorCount(339);
    // The same message as before, but item 7 went with the first exchange.
    ItKitSend(339, {8, 7});
    EXPECT_EQ(StateProtocolErrorCount(339), before + 1);
    EXPECT_TRUE(Take().empty());
    // Old id 0 means there is nothing to remove, so this is no refusal and only the new item is
    // announced.
    ItKitSend(339, {8, 0});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_EXCHANGE_NEW, {8}}}));
}

TEST_F(ItCliMsgTest, AssignmentsExtraTextsClassesAndStatus)
{
    ItKitInfo(343, 7);
    // Item 8 gets only 340 and so stays incomplete, which the refusal of 299 and the missing names
    // below rely on.
    ItKitInfo(340, 8);
    m_rec.messages.clear();

    // 299: the item is assigned for round(s × 1000) ms; times that are no
    // number or negative count as 0, longer ones as the rounding's maximum.
    const auto due = [&] {
        // The queue holds absolute server times, so the server time is taken off again: with it at
        // 1000, 1.5 s is queued as 2500 and gives 1500. ~0 means that no timer of item 7 is
        // queued.
        for (const auto& [link, time] : g_stateKit.queued)
            if (static_cast<const ItCliItemTimer*>(link)->item == 7)
                return time - g_stateKit.serverTime;
        return ~0u;
    };
    g_stateKit.serverTime = 1000;
    const std::pair<float, uint32_t> times[] = {{1.5f, 1500},
                                                {std::numeric_limits<float>::quiet_NaN(), 0},
                                                {-1.0f, 0},
                                                {1.0e9f, 4194303},
                                                {4194.3031f, 4194303}};
    for (const auto& [seconds, ms] : times) {
        CItRec assign(299);
        assign.U(7).U(5).F(seconds);
        ItKitDispatch(299, assign.Data());
        EXPECT_TRUE(Item(7)->state & ITCLI_STATE_ASSIGNED) << seconds;
        EXPECT_EQ(due(), ms) << seconds;
    }
    // Five assignments of the same item leave one timer, so a new 299 replaces the running one
    // instead of adding to it.
    EXPECT_EQ(Ctx()->timers.size(), 1u);
    const uint32_t before = StateProtocolErrorCount(299);
    CItRec incomplete(299);
    incomplete.U(8).U(5).F(1.0f);
    ItKitDispatch(299, incomplete.Data());
    EXPECT_EQ(StateProtocolErrorCount(299), before + 1);
    EXPECT_FALSE(Item(8)->state & ITCLI_STATE_ASSIGNED);

    // 335: the assignment ends, flag 0x2000 goes, the avatar is handed on.
    Item(7)->flags |= ITCLI_FLAG_ASSIGN_END;
    // Set by hand, as no message in this test gives the item an avatar; without an agent the
    // avatar calls below would have nothing to name.
    Item(7)->agentId = 40;
    ItKitSend(335, {7, 12});
    EXPECT_EQ(Item(7)->flags & ITCLI_FLAG_ASSIGN_END, 0u);
    // Only the last two calls are compared, in order: the assignee is cleared to 0 before the
    // avatar is handed to character 12.
    const std::vector<std::string> tail(g_itKit.calls.end() - 2, g_itKit.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"AvSetItemAssignee(40,0)", "AvHandItemAvatar(40,12)"}));
    EXPECT_FALSE(Item(7)->state & ITCLI_STATE_ASSIGNED);
    EXPECT_TRUE(Ctx()->timers.empty());
    // The timer has to leave both the context's own list and the state kit's queue.
    EXPECT_TRUE(g_stateKit.queued.empty());

    // 304: the extra text, even an empty one; the world avatar is refreshed.
    CItRec extra(304);
    extra.U(7).S(u"", 32);
    ItKitDispatch(304, extra.Data());
    // hasExtra tells an empty extra text from none at all, as extraText is empty in both cases.
    EXPECT_TRUE(Item(7)->hasExtra);
    EXPECT_TRUE(Item(7)->extraText.empty());
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_CHANGED, {7}}}));
    EXPECT_NE(std::find(g_itKit.calls.begin(), g_itKit.calls.end(), "AvRefreshItemAvatar(40)"), g_itKit.calls.end());

    ItKitSend(336, {7, 4});
    EXPECT_EQ(Item(7)->itemClass, 4);
    ItKitSend(331, {8, 3});
    EXPECT_EQ(Item(8)->statusFlags, 3u);
    EXPECT_TRUE(Item(8)->nameA.empty()) << "an incomplete item builds no names";
    ItKitSend(332, {8});
    EXPECT_EQ(Item(8)->statusFlags, 0u);

    ItKitSend(333, {7, 2, 3, 60});
    m_rec.messages.clear();
    // After the 333 above, 334 is accepted with 5 and refused with 6 while its second field stays
    // the same, so the first field decides.
    ItKitSend(334, {5, 1});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_MERCHANT_LIST, {5, 1}}}));
    const uint32_t before334 = StateProtocolErrorCount(334);
    ItKitSend(334, {6, 1});
    EXPECT_EQ(StateProtocolErrorCount(334), before334 + 1);
}

TEST_F(ItCliMsgTest, BookTextsGrowTheirTableUpToItsCap)
{
    CItRec r(302);
    // The first field indexes the books and the second the entries within a book. Writing entry 2
    // of book 3 grows the outer table to 4 and that book to 3, with the skipped places left empty.
    r.U(3).U(2).S(u"one", 8).S(u"two", 8).S(u"", 8).S(u"seven7", 8);
    ItKitDispatch(302, r.Data());
    ASSERT_EQ(Ctx()->books.size(), 4u);
    EXPECT_TRUE(Ctx()->books[1].empty());
    ASSERT_EQ(Ctx()->books[3].size(), 3u);
    EXPECT_EQ(Ctx()->books[3][2][0], u"one");
    EXPECT_EQ(Ctx()->books[3][2][3], u"seven7");
    EXPECT_EQ(Ctx()->books[3][0][1], u"");

    const uint32_t before = StateProtocolErrorCount(302);
    CItRec beyond(302);
    // Index 256 is refused before the table grows, so its size is still 4 afterwards.
    beyond.U(256).U(0).S(u"", 8).S(u"", 8).S(u"", 8).S(u"", 8);
    ItKitDispatch(302, beyond.Data());
    EXPECT_EQ(StateProtocolErrorCount(302), before + 1);
    EXPECT_EQ(Ctx()->books.size(), 4u);
}

TEST_F(ItCliMsgTest, MessagesForUnknownRecordsAreRefusedAndChangeNothing)
{
    // Each names an item, inventory or bag that does not exist.
    const struct {
        uint32_t code;
        Words fields;
    } cases[] = {
        {303, {7, 2}}, {304, {7}}, {305, {1, 0}}, {308, {1, 7, 10, 0}}, {309, {1, 1, 0, 10, 4, 0}},
        {310, {1, 5}}, {311, {1, 5}}, {312, {1}}, {313, {1, 10}}, {315, {1}}, {316, {1, 0, 10, 4, 7}},
        {317, {1, 0, 0, 0}}, {318, {1, 1}}, {319, {1, 10, 2}}, {321, {1, 7, 10, 0}}, {322, {1, 0, 1}},
        {324, {1, 10}}, {325, {1, 5}}, {326, {1, 5}}, {327, {1, 0}}, {328, {1, 7, 8}}, {329, {1, 7, 10, 0}},
        {331, {7, 1}}, {332, {7}}, {335, {7, 0}}, {336, {7, 1}}, {339, {0, 7}},
    };
    for (const auto& c : cases) {
        const uint32_t before = StateProtocolErrorCount(c.code);
        CItRec r(c.code);
        for (uint32_t f : c.fields)
            r.U(f);
        // Padding for handlers that read more than the row gives, such as 304 with its text.
        for (int i = 0; i < 40; ++i)
            r.U(0);
        ItKitDispatch(c.code, r.Data());
        // Exactly one more: a handler that refused the same message twice would fail here as well.
        EXPECT_EQ(StateProtocolErrorCount(c.code), before + 1) << c.code;
    }
    // A refusal must not leave a half-made item, inventory or bag, nor a message or file request.
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(Ctx()->items.empty());
    EXPECT_TRUE(Ctx()->inventories.empty());
    EXPECT_TRUE(Ctx()->bags.empty());
    EXPECT_TRUE(g_itKit.requests.empty());
}

static std::vector<std::u16string> g_logLines;
static void KeepLine(int32_t level, const char16_t* text)
{
    // The sink is a plain function and can't capture anything, so the lines go to a file-level
    // vector, which the test clears first. Only level 2 is kept.
    if (level == 2)
        g_logLines.emplace_back(text);
}

TEST_F(ItCliMsgTest, InfoWithoutAModelIsLoggedAndKeepsTheItem)
{
    g_logLines.clear();
    LogAddSink(KeepLine);
    // Three cases: file id 0, file id 0 with bit 31 set, and a real file id without that bit. The
    // first two are logged; the third has a model, so it is not logged, and it isn't requested
    // either.
    ItKitInfo(340, 7, 0, 12);
    ItKitInfo(344, 8, 0x80000000u, 13);
    ItKitInfo(340, 9, 5000, 14);
    // Removed before the ASSERT lines, since one that fails returns from the test and would leave
    // the sink in place for later tests.
    LogRemoveSink(KeepLine);
    ASSERT_NE(Item(7), nullptr);
    ASSERT_NE(Item(8), nullptr);
    EXPECT_EQ(Item(8)->modelFileId, 0u);
    EXPECT_TRUE(g_itKit.requests.empty()) << "file id 0 is never requested";
    ASSERT_EQ(g_logLines.size(), 2u);
    EXPECT_NE(g_logLines[0].find(u"FileId=0, type=12"), std::u16string::npos);
    // 344 names the item's base name (its encoded words) and its type.
    EXPECT_NE(g_logLines[1].find(u"FileId=0"), std::u16string::npos);
    EXPECT_NE(g_logLines[1].find(u"type=13"), std::u16string::npos);
    char16_t first[8];
    for (int i = 0; i < 4; ++i)
        first[i] = u"0123456789abcdef"[(ItKitBaseName()[0] >> (12 - 4 * i)) & 0xF];
    first[4] = 0;
    EXPECT_NE(g_logLines[1].find(first), std::u16string::npos);
}
