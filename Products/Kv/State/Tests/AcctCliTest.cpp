// The account client: its messages, the upgrade table and its queries.
#include "Products/Kv/State/AcctCli.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/AcctCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/rtl/Prop.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstItemPvp.h"

#include <map>

#include <gtest/gtest.h>

namespace {

// Slot 10, registered as the game library registers it.
struct CAcctSlotRegistrar {
    // The constructor runs during static initialization, before any fixture is built, so the slot
    // already has its create and destroy functions when a test makes its CStateContext.
    CAcctSlotRegistrar()
    {
        PropRegisterCtor(CLI_SLOT_ACCOUNT, [] { return AcctCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_ACCOUNT, [](void* c) { AcctCliContextDestroy(c); });
    }
};
const CAcctSlotRegistrar kAcctRegistrar;

using Handler = uint32_t (*)(const void*, void*);
// Send looks codes up with at(), so a code absent from this table throws instead of passing
// unnoticed.
const std::map<uint32_t, Handler> kHandlers = {
    {4, AcctCliMsg4},   {5, AcctCliMsg5},   {6, AcctCliMsg6},   {7, AcctCliMsg7},   {8, AcctCliMsg8},
    {9, AcctCliMsg9},   {10, AcctCliMsg10}, {11, AcctCliMsg11}, {12, AcctCliMsg12}, {13, AcctCliMsg13},
    {14, AcctCliMsg14}, {15, AcctCliMsg15}, {16, AcctCliMsg16}, {17, AcctCliMsg17}, {18, AcctCliMsg18},
};

using Words = std::vector<uint32_t>;
using Msgs = std::vector<std::pair<uint32_t, Words>>;

// Each test gets a new context and recorder, so upgrades, staged entries and bits start afresh.
// The recorder is declared after the context and is therefore destroyed before it.
class AcctCliTest : public ::testing::Test {
protected:
    AcctCliContext* Ctx() { return AcctCliCtx(); }
    // A record: the code, the fields, then room for a list's unused slots.
    static void Send(uint32_t code, const Words& fields)
    {
        CItRec r(code);
        for (uint32_t f : fields)
            r.U(f);
        // The zeros also cover a count larger than the values given: the record {5, 0, 65} names
        // 65 values and supplies none, yet reading that many stays inside the record.
        for (int i = 0; i < 140; ++i)
            r.U(0);
        // A handler returns 1 for a refused message too, so refusals have to be checked through
        // StateProtocolErrorCount.
        EXPECT_EQ(kHandlers.at(code)(r.Data(), nullptr), 1u);
    }
    // Taking also empties the recorder, so each check covers just the messages since the previous
    // Take.
    Msgs Take() { return ItKitTake(&m_rec); }

    CStateContext m_context;
    CStateMsgRecorder m_rec;
};

} // namespace

TEST_F(AcctCliTest, UpgradeCompositionsGrowThePoolAndTheCommitReplacesTheTable)
{
    ASSERT_NE(Ctx(), nullptr);
    // Two count changes: both lists are appended; the entry points at the newest.
    Send(14, {20, 1, 2, 7, 8});
    Send(14, {20, 1, 3, 1, 2, 3});
    Send(14, {20, 1, 1, 9});
    Send(14, {20, 1, 1, 5});  // same count: in place
    Send(14, {10, 1, 1, 4});
    const AcctCliUpgradeTable& live = Ctx()->upgrades;
    // Upgrade 20 moved from index 0 (7, 8) to index 2 (1, 2, 3) to index 5 (9, then overwritten by
    // 5), and upgrade 10 added its 4 at index 6. Abandoned runs stay in the pool, so positions
    // held by other entries remain valid.
    EXPECT_EQ(live.values, (Words{7, 8, 1, 2, 3, 5, 4}));
    ASSERT_EQ(live.entries.size(), 2u);
    EXPECT_EQ(live.entries[0].upgrade, 10u);
    EXPECT_EQ(live.entries[1].upgrade, 20u);
    EXPECT_EQ(live.entries[1].first, 5u);
    EXPECT_EQ(live.entries[1].count, 1u);
    EXPECT_TRUE(live.bits.Test(20));
    // The second field of 14 was 1 in all five records, which suppresses the interface message.
    EXPECT_TRUE(Take().empty()) << "quiet";

    // 6 removes the entry; values stay. Without an entry: refused.
    Send(6, {10});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ACCT_UPGRADE_LOCKED, {10}}}));
    EXPECT_FALSE(live.bits.Test(10));
    EXPECT_EQ(live.values.size(), 7u);
    // Refusals are measured as a difference, so the test does not depend on the counter starting
    // at zero.
    const uint32_t before = StateProtocolErrorCount(6);
    Send(6, {10});
    EXPECT_EQ(StateProtocolErrorCount(6), before + 1);
    EXPECT_TRUE(Take().empty());

    // A commit with nothing staged: an empty table, loaded.
    EXPECT_EQ(AcctCliIsPvpUpgradeTableLoaded(), 0u);
    // The table was still reported as not loaded after several 14 messages; it is the commit that
    // sets that state, even when it leaves no entries.
    Send(16, {});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ACCT_UPGRADES_LOADED, {}}}));
    EXPECT_EQ(AcctCliIsPvpUpgradeTableLoaded(), 1u);
    EXPECT_TRUE(Ctx()->upgrades.entries.empty());
    EXPECT_TRUE(Ctx()->upgrades.values.empty());
    // The nonzero start value shows that the query writes the count even when it returns null.
    uint32_t words = 9;
    EXPECT_EQ(AcctCliGetPvpUpgradeBits(&words), nullptr);
    EXPECT_EQ(words, 0u);

    // Staged entries become the table (out of order, they are sorted).
    Send(15, {8, 2, 11, 12});
    Send(15, {3, 1, 13});
    Send(15, {3, 1, 14});  // staged twice: the last composition counts
    // Staging appends even when the count is unchanged, unlike 14: 11 and 12 lie at 0, 13 at 2 and
    // 14 at 3. Entry 3 thus starts at 3, and the unused 13 is carried into the table.
    Send(16, {});
    ASSERT_EQ(Ctx()->upgrades.entries.size(), 2u);
    EXPECT_EQ(Ctx()->upgrades.entries[0].upgrade, 3u);
    EXPECT_EQ(Ctx()->upgrades.entries[0].first, 3u);
    EXPECT_TRUE(Ctx()->upgrades.bits.Test(8));
    EXPECT_EQ(Ctx()->upgrades.values, (Words{11, 12, 13, 14}));
    EXPECT_TRUE(Ctx()->staged.entries.empty());

    // Ids beyond the upgrade table and lists beyond 64 are refused.
    const uint32_t before14 = StateProtocolErrorCount(14);
    // Both records sit just past a limit: the entry count is the first invalid id, and 65 is one
    // value too many.
    Send(14, {CONST_PVP_ITEM_ENTRY_COUNT, 0, 0});
    Send(14, {5, 0, 65});
    EXPECT_EQ(StateProtocolErrorCount(14), before14 + 2);
    EXPECT_FALSE(Ctx()->upgrades.bits.Test(5));
}

TEST_F(AcctCliTest, BitsNoticesAndSkills)
{
    // 13 trims trailing zero words; clearing a bit trims too.
    Send(13, {4, 1, 0, 5, 0});
    // The leading 4 is the word count. The zero between 1 and 5 must stay, because a word's
    // position determines its bit numbers.
    EXPECT_EQ(Ctx()->notices.words, (Words{1, 0, 5}));
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ACCT_NOTICES, {}}}));
    Send(5, {64});
    EXPECT_EQ(Ctx()->notices.words, (Words{1, 0, 4}));
    // Bit 66 is bit 2 of word 2. Clearing it turns 4 into 0, and trimming then drops word 1 as
    // well, since that was already zero.
    Send(5, {66});
    EXPECT_EQ(Ctx()->notices.words, (Words{1}));
    Take();
    Send(12, {70, 1, 2, 3, 0});
    // A last field of 1 silences the message, but bit 71 is still set.
    Send(12, {71, 1, 2, 3, 1});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ACCT_NOTICE, {70, 1, 2, 3}}}));
    EXPECT_TRUE(Ctx()->notices.Test(71));

    Send(17, {40, 0});
    Send(17, {41, 1});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ACCT_SKILL, {40, 0}}}));
    uint32_t words = 0;
    const uint32_t* bits = AcctCliGetSkillBits(&words);
    ASSERT_EQ(words, 2u);
    // Skills 40 and 41 are bits 8 and 9 of word 1, hence 3 shifted left by 8.
    EXPECT_EQ(bits[1], 3u << 8);
    Send(7, {41});
    Send(7, {40});
    EXPECT_TRUE(Ctx()->skills.words.empty());
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ACCT_SKILL_LOCKED, {41}}, {UI_MSG_ACCT_SKILL_LOCKED, {40}}}));
    const uint32_t before = StateProtocolErrorCount(18);
    Send(18, {129});
    EXPECT_EQ(StateProtocolErrorCount(18), before + 1);

    // 4, 8, 9 and 10 change nothing and say nothing.
    for (uint32_t code : {4u, 8u, 9u, 10u})
        Send(code, {1, 2, 3});
    EXPECT_TRUE(Take().empty());
}

TEST_F(AcctCliTest, UpgradeNamesComeFromTheAccountOrTheDefaultComposition)
{
    // A locked upgrade: the default composition of its constant.
    const ConstPvpItemEntry* record = ConstGetPvpItemEntry(7);
    // At most one default value goes into the expected name, even if the constant lists more.
    const uint32_t count = std::min(record->w[8], 1u);
    EncodedText name = nullptr, description = nullptr, expected = nullptr, expectedDescription = nullptr;
    ItCliGetPvpUpgradeName(7, 1, count, &record->w[9], &expected, &expectedDescription);
    // The text is copied with its terminator because the pointer is reused below and the
    // comparison should not rely on how long the returned text lasts.
    const std::vector<uint16_t> defaultName(expected, expected + TextLength(expected) + 1);
    AcctCliGetPvpUpgradeName(7, 1, &name, &description);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(name, name + TextLength(name) + 1), defaultName);

    // Unlocked: its own composition, and 14 announces it.
    const uint32_t modifier = (603u << 20) | (2u << 8);
    // Here the second field is 0, so the change is announced.
    Send(14, {7, 0, 1, modifier});
    const Msgs msgs = Take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0], (std::pair<uint32_t, Words>{UI_MSG_ACCT_UPGRADE, {7}}));
    ItCliGetPvpUpgradeName(7, 1, 1, &modifier, &expected, &expectedDescription);
    const std::vector<uint16_t> ownName(expected, expected + TextLength(expected) + 1);
    AcctCliGetPvpUpgradeName(7, 1, &name, &description);
    EXPECT_EQ(std::vector<uint16_t>(name, name + TextLength(name) + 1), ownName);
    // The name still points at the previous result, so a null afterwards proves that the call
    // clears it for an id out of range.
    AcctCliGetPvpUpgradeName(CONST_PVP_ITEM_ENTRY_COUNT, 1, &name, &description);
    EXPECT_EQ(name, nullptr);
}
