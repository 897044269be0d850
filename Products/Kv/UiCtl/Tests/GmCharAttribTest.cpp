// The attribute tool tip and the character stat line on the kit's
// framework, over fakes of the character client's attribute and total
// queries: which strings and parameters each section writes, when the tip
// rebuilds, the stat line's label, value and tip provider.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/GmCharAttrib.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// What the fake queries below answer from. The default record is attribute 3 with zeros, and tests
// fill its five words in order, so {3, 5, 8, 2, 6} has shown at 8.
struct GmAttribFakeState {
    uint32_t agent = 7;
    ChCliAttribRecord record = {3, 0, 0, 0, 0};
    int32_t points = 0;
    bool flag0 = false;
    uint32_t totals[15] = {};
    uint32_t lookups = 0;
};

// A function-local static gives the free functions below and the test bodies the same state, built
// on first use.
GmAttribFakeState& GmAttribFake()
{
    static GmAttribFakeState state;
    return state;
}

} // namespace

// Hands out a pointer into the shared state, so an edit to the record is visible to the next query
// without any message. Another agent or attribute gives null, but the lookup is counted before
// that test.
const ChCliAttribRecord* CharCliGetAttribute(uint32_t agent, uint32_t attribute)
{
    ++GmAttribFake().lookups;
    const GmAttribFakeState& s = GmAttribFake();
    return agent == s.agent && attribute == s.record.attribute ? &s.record : nullptr;
}
int32_t CharCliGetAttributePoints(uint32_t agent) { return agent == GmAttribFake().agent ? GmAttribFake().points : 0; }
uint32_t CharCliGetCharTotal(uint32_t k) { return k < 15 ? GmAttribFake().totals[k] : 0; }
bool MsCliIsFlag0() { return GmAttribFake().flag0; }

namespace {

// Copies the words up to the terminating zero, so that expectations compare contents and not
// pointers. Null gives an empty string.
std::u16string GmEncodedOf(EncodedText text)
{
    std::u16string out;
    for (const uint16_t* w = text; w != nullptr && *w != 0; ++w) out.push_back(static_cast<char16_t>(*w));
    return out;
}

class GmCharAttribTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        // A fresh state for each test, since the static would otherwise carry points, totals and
        // the flag over from the test before.
        GmAttribFake() = GmAttribFakeState{};
    }
    void TearDown() override
    {
        // The instance type belongs to the kit's map and not to the fake state, so the reset in
        // SetUp does not cover it.
        UiKitMap().instanceType = 0;
        UiKitTest::TearDown();
    }
    // The frame is given the address of the fixture's param, which therefore has to outlive this
    // call. Each call overwrites it, so the tests destroy one tip before they make the next.
    HFrame MakeTip(uint32_t style, uint32_t attribute = 3)
    {
        param = {GmAttribFake().agent, attribute};
        const HFrame tip = FrCreate(0, style, 1, GmTipCharAttribProc, reinterpret_cast<uintptr_t>(&param), nullptr);
        Step();
        return tip;
    }
    // The tip's marked-up text as the encoded words it was given.
    static std::u16string TipText(HFrame tip)
    {
        TArray<char16_t> text;
        // The text lives in the tip's child 0, not in the tip itself. Copying stops at the first
        // zero word, so a terminator within the array's count does not reach the comparison.
        FrSendMsg(FrGetChildById(tip, 0), CTL_TEXTML_MSG_GET_TEXT, 0, &text);
        std::u16string out;
        for (uint32_t i = 0; i < text.Count() && text[i] != 0; ++i) out.push_back(text[i]);
        return out;
    }
    GmTipCharAttribParam param = {};
};

TEST_F(GmCharAttribTest, TipSectionsChooseTheirStrings)
{
    const EncodedText name = TextEncodeId(ConstGetAttributeName(3));
    GmAttribFakeState& s = GmAttribFake();
    // Rank: 707 when the ranks agree, 708 with w2 when they differ, 0 for a negative one.
    s.record = {3, 5, 5, 2, 6};
    HFrame tip = MakeTip(GM_TIP_ATTRIB_RANK);
    EXPECT_EQ(TipText(tip), GmEncodedOf(TextEncodeIdArgs(707, 1, 5u, 2, 5u, 10, name, 0)));
    FrDestroy(tip);
    s.record = {3, 5, 8, 2, 6};
    tip = MakeTip(GM_TIP_ATTRIB_RANK);
    EXPECT_EQ(TipText(tip), GmEncodedOf(TextEncodeIdArgs(708, 1, 5u, 2, 8u, 10, name, 0)));
    FrDestroy(tip);
    // A shown rank of -4 is written as 0, and the choice of 708 still holds because it differs
    // from 5.
    s.record = {3, 5, -4, 2, 6};
    tip = MakeTip(GM_TIP_ATTRIB_RANK);
    EXPECT_EQ(TipText(tip), GmEncodedOf(TextEncodeIdArgs(708, 1, 5u, 2, 0u, 10, name, 0)));
    FrDestroy(tip);
    // Lowering: 710 only in an instance whose flag 0 is clear.
    s.record = {3, 5, 5, 2, 6};
    // The rows are instance type, flag 0 and whether 710 is expected: type 0 with the flag clear
    // gives none, type 4 with it clear gives 710, type 4 with it set gives none.
    for (const auto& [type, flag0, with710] : {std::tuple{0u, false, false}, std::tuple{4u, false, true},
                                               std::tuple{4u, true, false}}) {
        UiKitMap().instanceType = type;
        s.flag0 = flag0;
        tip = MakeTip(GM_TIP_ATTRIB_LOWER);
        // From the record {3, 5, 5, 2, 6}: parameter 1 is the fourth word (2), parameter 2 the
        // rank 5 and parameter 3 the rank after lowering, 5 - 1 = 4.
        EncodedText want = TextEncodeIdArgs(709, 1, 2u, 2, 5u, 3, 4u, 10, name, 0);
        if (with710) want = TextAppendId(want, 710);
        EXPECT_EQ(TipText(tip), GmEncodedOf(want)) << type << ' ' << flag0;
        FrDestroy(tip);
    }
    UiKitMap().instanceType = 0;
    // Raising: 712 with the shortfall when the free points are fewer than w4;
    // two sections are parted by two line breaks.
    s.points = 4;
    // Both style bits are set, and the rank section comes first. Raising costs the record's last
    // word, 6, and leads to rank 5 + 1 = 6; with 4 points free, 712 reports 6 - 4 = 2 missing.
    tip = MakeTip(GM_TIP_ATTRIB_RANK | GM_TIP_ATTRIB_RAISE);
    EncodedText want = TextEncodeIdArgs(707, 1, 5u, 2, 5u, 10, name, 0);
    want = TextAppendId(TextAppendId(want, 2), 2);
    want = TextAppendIdArgs(want, 711, 1, 6u, 2, 5u, 3, 6u, 10, name, 0);
    want = TextAppendIdArgs(want, 712, 10, name, 1, 2u, 0);
    EXPECT_EQ(TipText(tip), GmEncodedOf(want));
    FrDestroy(tip);
    // Points equal to the cost are enough: 6 against 6 drops 712.
    s.points = 6;
    tip = MakeTip(GM_TIP_ATTRIB_RAISE);
    EXPECT_EQ(TipText(tip), GmEncodedOf(TextEncodeIdArgs(711, 1, 6u, 2, 5u, 3, 6u, 10, name, 0)));
    FrDestroy(tip);
    // No section style: the name, a line break, the description.
    tip = MakeTip(0);
    EXPECT_EQ(TipText(tip), GmEncodedOf(TextAppendId(TextAppendId(TextEncodeId(ConstGetAttributeName(3)), 2),
                                                     ConstGetAttributeDesc(3))));
    FrDestroy(tip);
    Step();
    // 46 is the first index past the attribute range. The death test runs the call in a child
    // process, so the fixture here is left as it was.
    EXPECT_DEATH(MakeTip(0, 46), "");
}

TEST_F(GmCharAttribTest, TipRebuildsOnlyForItsAgentAndAttribute)
{
    GmAttribFakeState& s = GmAttribFake();
    s.record = {3, 5, 5, 2, 6};
    const HFrame tip = MakeTip(GM_TIP_ATTRIB_RANK);
    const EncodedText name = TextEncodeId(ConstGetAttributeName(3));
    // The record changes before any message is sent, so a rebuild caused by one of the three
    // foreign messages below would show 9 and string 708 at once.
    s.record.shown = 9;
    const StateMsgAgentValue other = {s.agent + 1, 0};
    FrBroadcastMsg(UI_MSG_ATTRIB_POINTS, &other, nullptr);
    const ChCliAttribRecord otherAttribute = {4, 0, 0, 0, 0};
    const StateMsgAttribRecord wrongAttribute = {s.agent, &otherAttribute};
    FrBroadcastMsg(UI_MSG_ATTRIB_RECORD, &wrongAttribute, nullptr);
    // Carries the right record under the wrong agent, so the agent has to be compared as well as
    // the attribute.
    const StateMsgAttribRecord wrongAgent = {s.agent + 1, &s.record};
    FrBroadcastMsg(UI_MSG_ATTRIB_RECORD, &wrongAgent, nullptr);
    EXPECT_EQ(TipText(tip), GmEncodedOf(TextEncodeIdArgs(707, 1, 5u, 2, 5u, 10, name, 0)));
    const StateMsgAttribRecord mine = {s.agent, &s.record};
    FrBroadcastMsg(UI_MSG_ATTRIB_RECORD, &mine, nullptr);
    EXPECT_EQ(TipText(tip), GmEncodedOf(TextEncodeIdArgs(708, 1, 5u, 2, 9u, 10, name, 0)));
    // Setting shown back to 5 makes the points message's rebuild visible as a return from 708 to
    // 707. The 3 that the message carries does not appear in the rank text.
    s.record.shown = 5;
    const StateMsgAgentValue points = {s.agent, 3};
    FrBroadcastMsg(UI_MSG_ATTRIB_POINTS, &points, nullptr);
    EXPECT_EQ(TipText(tip), GmEncodedOf(TextEncodeIdArgs(707, 1, 5u, 2, 5u, 10, name, 0)));
    FrDestroy(tip);
    Step();
}

TEST_F(GmCharAttribTest, StatLineLabelValueAndTipProvider)
{
    GmAttribFakeState& s = GmAttribFake();
    s.totals[9] = 41;
    s.totals[13] = 30;
    s.totals[14] = 75;
    const HFrame nine = FrCreate(0, 0, 1, GmCharStatProc, 9, nullptr);
    const HFrame thirteen = FrCreate(0, 0, 2, GmCharStatProc, 13, nullptr);
    const HFrame unknown = FrCreate(0, 0, 3, GmCharStatProc, 2, nullptr);
    Step();
    // Gathers the texts of a frame and all its descendants with an explicit stack. The last child
    // is visited first, but the order is the same for the same tree, which the before and after
    // comparison relies on. The bar keeps neighbouring texts apart.
    auto texts = [](HFrame f) {
        std::u16string all;
        std::vector<UiKitNode> open = {UiKitSnapshot(f)};
        while (!open.empty()) {
            UiKitNode node = open.back();
            open.pop_back();
            for (const std::u16string& t : node.texts) all += t + u"|";
            for (const UiKitNode& child : node.children) open.push_back(child);
        }
        return all;
    };
    EXPECT_NE(texts(nine).find(u"T768{}"), std::u16string::npos) << std::string(texts(nine).begin(), texts(nine).end());
    EXPECT_NE(texts(thirteen).find(u"T772{}"), std::u16string::npos);
    // Stat 2 has no label of its own here and falls back to string 3.
    EXPECT_NE(texts(unknown).find(u"T3{}"), std::u16string::npos);
    // The value is the total; a change of another total changes nothing.
    const std::u16string before = texts(nine);
    // The total is changed before the message for stat 8 goes out, so a line that refreshed on any
    // index would already show 42 and fail the comparison.
    s.totals[9] = 42;
    FrBroadcastMsg(UI_MSG_TOTAL, reinterpret_cast<const void*>(uintptr_t{8}), nullptr);
    Step();
    EXPECT_EQ(texts(nine), before);
    // The message's parameter is the stat index itself cast to a pointer, not the address of one.
    FrBroadcastMsg(UI_MSG_TOTAL, reinterpret_cast<const void*>(uintptr_t{9}), nullptr);
    Step();
    EXPECT_NE(texts(nine), before);
    // The tip providers.
    CUiTipProvider* const p9 = GmCharStatCreateTipProvider(9);
    EXPECT_EQ(GmEncodedOf(p9->GetText()), GmEncodedOf(TextEncodeId(769)));
    uint32_t ids[UI_TIP_MAX_MSGS] = {};
    ASSERT_EQ(p9->ListMsgs(ids, UI_TIP_MAX_MSGS), 1u);
    EXPECT_EQ(ids[0], uint32_t{UI_MSG_TOTAL});
    FrMsgRecord record = {};
    record.message = UI_MSG_TOTAL;
    // Even a change of stat 9's own total reports nothing, as its tip is the fixed string 769.
    EXPECT_FALSE(p9->HandleMsg(&record, 9));
    p9->Destroy(1);
    CUiTipProvider* const p13 = GmCharStatCreateTipProvider(13);
    // Parameter 1 is total 14 less total 13, 75 - 30 = 45, and parameter 2 is total 14.
    EXPECT_EQ(GmEncodedOf(p13->GetText()), GmEncodedOf(TextEncodeIdArgs(773, 1, 45u, 2, 75u, 0)));
    // Raising total 14 to 80 makes the difference 80 - 30 = 50. Index 12 is ignored, while 14 is
    // reported.
    s.totals[14] = 80;
    EXPECT_FALSE(p13->HandleMsg(&record, 12));
    EXPECT_TRUE(p13->HandleMsg(&record, 14));
    EXPECT_EQ(GmEncodedOf(p13->GetText()), GmEncodedOf(TextEncodeIdArgs(773, 1, 50u, 2, 80u, 0)));
    // Total 13 still holds 30, yet the provider reports a change: it goes by the index in the
    // message and not by comparing values.
    EXPECT_TRUE(p13->HandleMsg(&record, 13));
    p13->Destroy(1);
    CUiTipProvider* const p2 = GmCharStatCreateTipProvider(2);
    EXPECT_EQ(GmEncodedOf(p2->GetText()), GmEncodedOf(TextEncodeId(3)));
    p2->Destroy(1);
    for (HFrame f : {nine, thirteen, unknown}) FrDestroy(f);
    Step();
    // 15 is the first index past the stat range, so creating the line has to die.
    EXPECT_DEATH(FrCreate(0, 0, 4, GmCharStatProc, 15, nullptr), "");
}

} // namespace
