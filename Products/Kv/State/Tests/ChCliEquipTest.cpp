// Equipment messages: avatar parts, bundles in slot 0, and agents without a
// character object.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/rtl/File.h"
#include "Products/Kv/Text/ConstCostume.h"
#include "Products/Kv/Text/ConstEffect.h"

#include <gtest/gtest.h>

#include <array>

namespace {

class ChCliEquipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        g_stateKit.itemTypes = {{500, 6}, {501, 6}, {600, 2}, {601, 3}};
        object = ChCliCharCreate(c, 12, 0x30000001);
    }
    CStateContext state;
    CStateMsgRecorder recorder;
    ChCliContext* c = ChCliGetContext();
    CChCliChar* object = nullptr;
};

TEST_F(ChCliEquipTest, NineItemsEquipTheirParts)
{
    const std::array<uint32_t, 9> items{600, 11, 12, 13, 14, 15, 16, 17, 0};
    ChCliMsg98(12, items.data());
    EXPECT_EQ(g_stateKit.calls,
              (std::vector<std::string>{"AvEquipCharPart(12,0,600)", "AvEquipCharPart(12,1,11)",
                                        "AvEquipCharPart(12,2,12)", "AvEquipCharPart(12,5,13)",
                                        "AvEquipCharPart(12,3,14)", "AvEquipCharPart(12,6,15)",
                                        "AvEquipCharPart(12,4,16)", "AvEquipCharPart(12,7,17)",
                                        "AvUnequipCharPart(12,8)"}));
    EXPECT_EQ(std::vector<uint32_t>(object->equipment, object->equipment + 9),
              std::vector<uint32_t>(items.begin(), items.end()));
    EXPECT_EQ(object->slot0Type, 2u);
    ChCliMsg99(12, 0, 0);
    EXPECT_EQ(object->slot0Type, CHCLI_ITEM_TYPE_NONE);
}

TEST_F(ChCliEquipTest, SlotZeroBundleChangesRaise)
{
    struct Case {
        uint32_t from, to;
        std::vector<StateMsgCopy> expect;  // id and words
    };
    const Case cases[] = {
        {500, 600, {{UI_MSG_BUNDLE_REMOVED, {12}, u"", 0}}},
        {600, 501, {{UI_MSG_BUNDLE_EQUIPPED, {12, 501}, u"", 0}}},
        {600, 601, {}},
        {500, 500, {}},  // unchanged: nothing
        {0, 500, {{UI_MSG_BUNDLE_EQUIPPED, {12, 500}, u"", 0}}},
        {500, 0, {{UI_MSG_BUNDLE_REMOVED, {12}, u"", 0}}},
    };
    for (const Case& k : cases) {
        ChCliMsg99(12, 0, k.from);
        recorder.messages.clear();
        ChCliMsg99(12, 0, k.to);
        ASSERT_EQ(recorder.messages.size(), k.expect.size()) << k.from << "->" << k.to;
        for (size_t i = 0; i < k.expect.size(); ++i) {
            EXPECT_EQ(recorder.messages[i].id, k.expect[i].id);
            EXPECT_EQ(recorder.messages[i].words, k.expect[i].words);
        }
    }
    // Slot 1 never raises.
    recorder.messages.clear();
    ChCliMsg99(12, 1, 500);
    EXPECT_TRUE(recorder.messages.empty());
}

// The avatars re-take what each hand holds: equipment slots 0 and 1.
TEST_F(ChCliEquipTest, HeldItemsAreTheTwoHandSlotsTheMessagesFill)
{
    g_stateKit.agentInfo[12] = {CHCLI_AGENT_TYPE, object};   // the agent layer's record of it
    const std::array<uint32_t, 2> hands{600, 601};
    ChCliMsg97(12, hands.data());
    EXPECT_EQ(CharCliGetHeldItem(12, 0), 600u);
    EXPECT_EQ(CharCliGetHeldItem(12, 1), 601u);
    ChCliMsg99(12, 1, 0);
    EXPECT_EQ(CharCliGetHeldItem(12, 1), 0u);
    const std::array<uint32_t, 9> items{11, 12, 13, 14, 15, 16, 17, 18, 19};
    ChCliMsg98(12, items.data());
    EXPECT_EQ(CharCliGetHeldItem(12, 0), 11u);
    EXPECT_EQ(CharCliGetHeldItem(12, 1), 12u);
    EXPECT_EQ(CharCliGetHeldItem(13, 0), 0u) << "no character object";
}

TEST_F(ChCliEquipTest, AgentWithoutObjectOrBadSlotIsRefused)
{
    const std::array<uint32_t, 9> items{500, 1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t before98 = StateProtocolErrorCount(98);
    const uint32_t before99 = StateProtocolErrorCount(99);
    ChCliMsg98(13, items.data());
    ChCliMsg99(12, 9, 1);
    ChCliMsg99(12, 0xffffffff, 1);
    EXPECT_EQ(StateProtocolErrorCount(98), before98 + 1);
    EXPECT_EQ(StateProtocolErrorCount(99), before99 + 2);
    EXPECT_TRUE(g_stateKit.calls.empty());
    EXPECT_TRUE(recorder.messages.empty());
    // The object's removal takes it out of the list: later messages are refused.
    ChCliCharDestroy(c, object);
    ChCliMsg99(12, 1, 1);
    EXPECT_EQ(StateProtocolErrorCount(99), before99 + 3);
}

// The kit's item models are item + 1000: these items wear the model ids of
// the real costume tables' rows.
constexpr uint32_t kSetAuraItem = 5210 - 1000;   // set 22, aura 0
constexpr uint32_t kSetNoAuraItem = 5000 - 1000; // set 1, aura 44 (none)
constexpr uint32_t kCostumeItem = 6000 - 1000;   // costume 1, aura 44

TEST_F(ChCliEquipTest, CostumeAurasOfSlotsSevenAndEight)
{
    ASSERT_EQ(ConstGetCostumeSetValue(kSetAuraItem + 1000, 0), 22u);
    ASSERT_EQ(ConstCostumeSetAura(22), 0u);
    ASSERT_EQ(ConstGetCostumeSetValue(kSetNoAuraItem + 1000, 0), 1u);
    ASSERT_EQ(ConstCostumeSetAura(1), 44u);
    g_stateKit.itemTypes.insert({{kSetAuraItem, 20}, {kSetNoAuraItem, 20}, {kCostumeItem, 20}});

    // A set with an aura: preloaded and added before the part is equipped.
    ChCliMsg99(12, 7, kSetAuraItem);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvSetCharAura(12,0,1)", "AvEquipCharPart(12,7,4210)"}));
    ASSERT_EQ(g_stateKit.preloaded.size(), 1u);
    EXPECT_EQ(FileNameToId(g_stateKit.preloaded[0].c_str()), ConstGetAura(0)->file);

    // A set row with aura 44: the old aura leaves, none is added.
    g_stateKit.calls.clear();
    ChCliMsg99(12, 7, kSetNoAuraItem);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvSetCharAura(12,0,0)", "AvEquipCharPart(12,7,4000)"}));
    EXPECT_EQ(g_stateKit.preloaded.size(), 1u);

    // Slot 8 looks in the costume table; the same model id in slot 7 finds no
    // set. Items without a model or unknown items carry no aura.
    g_stateKit.calls.clear();
    ChCliMsg99(12, 8, kCostumeItem);
    ChCliMsg99(12, 7, kCostumeItem);
    ChCliMsg99(12, 8, 999);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvEquipCharPart(12,8,5000)", "AvEquipCharPart(12,7,5000)",
                                                          "AvEquipCharPart(12,8,999)"}));

    // Putting the set on again adds its aura; taking it off removes it.
    g_stateKit.calls.clear();
    ChCliMsg99(12, 7, kSetAuraItem);
    ChCliMsg99(12, 7, 0);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvSetCharAura(12,0,1)", "AvEquipCharPart(12,7,4210)",
                                                          "AvSetCharAura(12,0,0)", "AvUnequipCharPart(12,7)"}));
}

} // namespace
