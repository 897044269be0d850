// The skill tip and the item tips: which stat controls stand and where, the
// measured sizes, the texts (checked in the independent encoder's readable
// form) and what rewords or refills them.
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/GameView/GmTipSkill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Tip/TipFakes.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/ConstSkill.h"

namespace {

// Asks the text control for its encoded words and copies them up to the first zero, then adds one
// zero. The result therefore ends in exactly one terminator whether or not the array held one, and
// an empty control gives just {0}. The type tip test compares this form directly with HudWords.
std::vector<uint16_t> TipWordsOf(HFrame text)
{
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    std::vector<uint16_t> w;
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    w.push_back(0);
    return w;
}

// HudTextDump works on a batch of texts, so the single text goes in as a list of one and its dump
// is taken back out.
std::string TipDump(HFrame text) { return HudTextDump({TipWordsOf(text)}).at(0); }

// Returns the lowest numbered skill that passes the test, so the cases pick their skill by its
// properties and not by a number tied to the table. Skill 0 is passed over, because a skill tip
// for it is a programming error.
uint32_t TipFindSkill(const std::function<bool(const ConstSkillRecord&)>& test)
{
    for (uint32_t skill = 1; skill < CONST_SKILL_COUNT; ++skill)
        if (test(*ConstGetSkill(skill))) return skill;
    // The failure is recorded without stopping the test. Skill 1 is returned so that the caller
    // still has a real record to work on.
    ADD_FAILURE() << "the skill table holds no such skill";
    return 1;
}

// The y axis grows upwards: y0 is the bottom edge and y1 the top, so a control standing below
// another has the smaller y values.
struct TipRect {
    float x0, y0, x1, y1;
};

// Reads the rectangle from the kit's snapshot of the frame. The tests call Step() after FrSetPos
// and before this, so that they read the placed children.
TipRect TipRectOf(HFrame frame)
{
    const UiKitNode node = UiKitSnapshot(frame);
    return {node.rect[0], node.rect[1], node.rect[2], node.rect[3]};
}

class GmTipTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        // The fakes are one object for the whole process, so settings and recorded calls would
        // leak from one test into the next without this.
        TipFakeReset();
    }
    // The record's address travels as the integer create parameter, so the record must live at
    // least until FrCreate returns.
    HFrame Tip(FrProc proc, const void* record, uint32_t style = 0)
    {
        return FrCreate(parent, style, 1, proc, reinterpret_cast<uintptr_t>(record), nullptr);
    }
    // Each call overwrites the one skillParam member. Tests that hold several skill tips open at
    // once rely on each tip having taken its values at creation. The argument order differs from
    // the struct's: mode comes before hints here, after it there.
    HFrame SkillTip(uint32_t skill, int32_t mode = 1, uint32_t hints = 0, uint32_t agent = 0, uint32_t rank = 0)
    {
        skillParam = {skill, hints, mode, agent, rank};
        return Tip(GmTipSkillProc, &skillParam);
    }
    // The tip's measure less the panel's insets.
    static void Inner(HFrame tip, float width, float height, float* out)
    {
        // Insets 0 and 2 are taken off the width, 1 and 3 off the height, which leaves the size of
        // the content alone.
        float insets[4];
        FrGetInsets(tip, insets);
        Measure(tip, width, height, out);
        out[0] -= insets[0] + insets[2];
        out[1] -= insets[1] + insets[3];
    }
    static void Measure(HFrame tip, float width, float height, float* out)
    {
        const float available[2] = {width, height};
        // Zeroed first, so a control that writes no size reads as 0 by 0 and not as leftover
        // values.
        out[0] = out[1] = 0;
        FrMeasure(tip, available, out);
    }
    GmTipSkillParam skillParam{};
};

// The skill tip ----------------------------------------------------------------------------

TEST_F(GmTipTest, StatsStandByTheTable)
{
    // A real record with the fields behind the stats cleared. The "none" case proves that this
    // base gives no stat, so whatever another case yields comes from its own change.
    const ConstSkillRecord base = [] {
        ConstSkillRecord s = *ConstGetSkill(1);
        s.costScaled = 0;
        s.costStep = 0;
        s.costText = 0;
        s.cost = 0;
        s.flags = 0;
        s.value19 = 0;
        s.time1 = 0;
        s.values20[1] = 0;
        return s;
    }();
    ASSERT_EQ(ConstGetSkillValue(0), 0u);
    struct Case {
        const char* name;
        std::function<void(ConstSkillRecord&)> change;
        std::vector<uint32_t> want;
    };
    // Each want list holds stat numbers in the order they are returned. The near misses matter as
    // much as the hits: 0x10005 gives stat 1 through its low bits while 0x10000 gives nothing, and
    // 0x20000 gives stat 7 while 0x20001 does not.
    const Case cases[] = {
        {"none", [](ConstSkillRecord&) {}, {}},
        {"adrenaline", [](ConstSkillRecord& s) { s.costScaled = 0x10005; }, {1}},
        {"adrenaline high bits only", [](ConstSkillRecord& s) { s.costScaled = 0x10000; }, {}},
        {"energy step", [](ConstSkillRecord& s) { s.costStep = 3; }, {3}},
        {"sacrifice", [](ConstSkillRecord& s) { s.costText = 10; }, {4}},
        {"stat 9 without flag bit 0", [](ConstSkillRecord& s) { s.cost = 4; }, {}},
        {"stat 9 with flag bit 0", [](ConstSkillRecord& s) { s.cost = 4; s.flags = 1; }, {9}},
        {"recharge", [](ConstSkillRecord& s) { s.value19 = 20; }, {6}},
        {"recharge none", [](ConstSkillRecord& s) { s.value19 = 0x7FFFFFFF; }, {}},
        {"activation", [](ConstSkillRecord& s) { s.time1 = 0.25f; }, {5}},
        {"stat 7 word", [](ConstSkillRecord& s) { s.values20[1] = 0x20000; }, {7}},
        {"stat 7 other word", [](ConstSkillRecord& s) { s.values20[1] = 0x20001; }, {}},
        {"all, in order from the right",
         [](ConstSkillRecord& s) {
             // With every source set, all seven stats come back, which fills the seven-entry array
             // that the callers pass.
             s.costScaled = 5; s.costStep = 3; s.costText = 10; s.cost = 4; s.flags = 1;
             s.value19 = 20; s.time1 = 1; s.values20[1] = 0x20000;
         },
         {6, 5, 1, 3, 9, 4, 7}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so one case's change does not carry over to the next.
        ConstSkillRecord s = base;
        c.change(s);
        uint32_t stats[7] = {};
        const uint32_t n = GmTipSkillStatsOf(&s, stats);
        // Comparing whole vectors checks the count and the order along with the stats themselves.
        EXPECT_EQ(std::vector<uint32_t>(stats, stats + n), c.want) << c.name;
    }
}

TEST_F(GmTipTest, StatControlsStandFromTheRightAtLeast35Wide)
{
    // Three stats give at least two joints between neighbours for the abutting check below.
    const uint32_t skill = TipFindSkill([](const ConstSkillRecord& s) {
        uint32_t stats[7];
        return GmTipSkillStatsOf(&s, stats) >= 3;
    });
    uint32_t want[7];
    const uint32_t n = GmTipSkillStats(skill, want);
    const HFrame tip = SkillTip(skill);
    std::vector<std::pair<uint32_t, uint32_t>> created;
    for (uint32_t i = 0; i < n; ++i) created.push_back({skill, want[i]});
    // The fake stat control notes its skill and stat when it is attached, so this checks the order
    // of creation as well as the parameters.
    EXPECT_EQ(TipFake().stats, created);
    const float pos[2] = {0, 0};
    const float size[2] = {300, 150};
    FrSetPos(tip, pos, size);
    Step();
    // Each stat abuts the one before it on its left, 35 wide (its natural width is 20).
    const TipRect first = TipRectOf(FrGetChildById(tip, int32_t(want[0])));
    // The walk starts from the first stat's own right edge, so the first comparison holds by
    // itself and the later ones test the joints. After each stat, the edge moves to that stat's
    // left side.
    float right = first.x1;
    for (uint32_t i = 0; i < n; ++i) {
        const TipRect r = TipRectOf(FrGetChildById(tip, int32_t(want[i])));
        EXPECT_FLOAT_EQ(r.x1, right) << "stat " << want[i];
        EXPECT_FLOAT_EQ(r.x1 - r.x0, 35) << "stat " << want[i];
        right = r.x0;
    }
    // The name stands at the left of the same row; the description below both.
    const TipRect name = TipRectOf(FrGetChildById(tip, GMTIP_SKILL_CHILD_NAME));
    const TipRect desc = TipRectOf(FrGetChildById(tip, GMTIP_SKILL_CHILD_DESC));
    // After the loop, right is the left edge of the leftmost stat, so the name must end before the
    // whole row of stats begins.
    EXPECT_LE(name.x1, right);
    // The stats may reach up to 4 units lower than the name's row allows, so the description's top
    // is held against their bottom plus 4.
    EXPECT_LT(desc.y1, std::min(name.y0, first.y0 + 4));
    // The stats also rise 4 units above the name. The measure test below sees the same 4 units as
    // a deduction from their height.
    EXPECT_FLOAT_EQ(first.y1, name.y1 + 4);
}

TEST_F(GmTipTest, ASkillWithoutStatsGivesItsNameTheRowAndWrapsItsDescriptionAt200)
{
    const uint32_t skill = TipFindSkill([](const ConstSkillRecord& s) {
        uint32_t stats[7];
        return GmTipSkillStatsOf(&s, stats) == 0;
    });
    const HFrame tip = SkillTip(skill);
    EXPECT_TRUE(TipFake().stats.empty());
    // A narrow tip: the description is measured at 200 and the tip takes its width.
    float name[2];
    // The huge limits give the name its natural size, without wrapping.
    Measure(FrGetChildById(tip, GMTIP_SKILL_CHILD_NAME), 100000, 100000, name);
    // The 200 limit is only in play while the name plus its 2 units is narrower than that. A wider
    // name would set the width itself.
    ASSERT_LT(name[0] + 2, 200);
    float desc[2];
    Measure(FrGetChildById(tip, GMTIP_SKILL_CHILD_DESC), 200, 100000, desc);
    float size[2];
    Inner(tip, 1000, 1000, size);
    EXPECT_FLOAT_EQ(size[0], std::max(name[0] + 2, desc[0]));
    EXPECT_LE(size[0], 200);
    // With no stats, the row is as high as the name alone, and the 5 is the gap between name and
    // description.
    EXPECT_FLOAT_EQ(size[1], name[1] + desc[1] + 5);
    const float pos[2] = {0, 0};
    const float full[2] = {300, 150};
    FrSetPos(tip, pos, full);
    Step();
    const TipRect nameRect = TipRectOf(FrGetChildById(tip, GMTIP_SKILL_CHILD_NAME));
    const TipRect descRect = TipRectOf(FrGetChildById(tip, GMTIP_SKILL_CHILD_DESC));
    // Name height plus the 5-unit gap above the description.
    EXPECT_FLOAT_EQ(nameRect.y0 - descRect.y1, 5);
    EXPECT_EQ(TipDump(FrGetChildById(tip, GMTIP_SKILL_CHILD_NAME)),
              "id(" + std::to_string(ConstGetSkill(skill)->name) + ")");
}

TEST_F(GmTipTest, MeasureAddsStatWidthsAndTheTallestLessFour)
{
    // Two stats of 120 already make 242 with the 2 extra units, so the width passes 200 whatever
    // the name measures.
    const uint32_t skill = TipFindSkill([](const ConstSkillRecord& s) {
        uint32_t stats[7];
        return GmTipSkillStatsOf(&s, stats) >= 2;
    });
    uint32_t stats[7];
    const uint32_t n = GmTipSkillStats(skill, stats);
    // Set before the tip is created, since the fake stat control answers each measure with the
    // size held at that moment.
    TipFake().statSize[0] = 120;   // wider than 35: counted as it is
    TipFake().statSize[1] = 60;
    const HFrame tip = SkillTip(skill);
    float name[2];
    Measure(FrGetChildById(tip, GMTIP_SKILL_CHILD_NAME), 100000, 100000, name);
    const float width = name[0] + 120.0f * float(n) + 2;
    ASSERT_GT(width, 200);
    float desc[2];
    // Above 200, the description wraps at the width of the name row and no longer at 200.
    Measure(FrGetChildById(tip, GMTIP_SKILL_CHILD_DESC), width, 100000, desc);
    float size[2];
    Inner(tip, 100000, 100000, size);
    EXPECT_FLOAT_EQ(size[0], width);
    // The row takes the taller of the name and the stats, where a stat of height 60 counts as 60 -
    // 4 = 56.
    EXPECT_FLOAT_EQ(size[1], std::max(name[1], 56.0f) + desc[1] + 5);
}

TEST_F(GmTipTest, TheDescriptionFollowsTheModeTheKeyHintAndTheBroadcasts)
{
    // The attribute must be below 46 because the test sets it on the agent and later steps to its
    // neighbour modulo 46.
    const uint32_t skill = TipFindSkill([](const ConstSkillRecord& s) {
        return s.attribute < 46 && s.title == 48 && s.desc != 0;
    });
    const uint32_t attribute = ConstGetSkill(skill)->attribute;
    HudSetOwnCharacter(1, 40);
    HudSetAttribute(40, attribute, 4, 4);
    // Key action 208 bound to key 30.
    uint32_t map[FR_KEY_SLOTS];
    // Other keys bound to action 208 are moved to 116 first. That leaves key 30 as its only
    // binding, so the hint can name no other key.
    FrKeyMapGet(FR_KEY_SLOTS, map);
    for (uint32_t& entry : map)
        if (entry == 208) entry = 116;
    map[30] = 208;
    FrKeyMapSet(FR_KEY_SLOTS, map);

    // The three modes side by side: mode 0 takes the rank from agent 40's attribute (4 here), mode
    // 2 takes the rank it is given (9), and mode 1 describes the skill without a single rank. The
    // two hints differ in their text, 54515 or 56680.
    const HFrame rank = SkillTip(skill, 0, GMTIP_SKILL_HINT_USE, 40);
    const HFrame given = SkillTip(skill, 2, GMTIP_SKILL_HINT_OTHER, 0, 9);
    const HFrame range = SkillTip(skill, 1);
    auto desc = [](HFrame tip) { return TipDump(FrGetChildById(tip, GMTIP_SKILL_CHILD_DESC)); };
    auto plain = [](EncodedText t) { return HudTextDump({HudWords(t)}).at(0); };
    const std::string key = plain(ConstGetKeyText(30));
    // The expected text is built in the tip's order: the description, then string 7, then the hint
    // with the key's name as argument 10.
    EXPECT_EQ(desc(rank), plain(TextAppendIdArgs(TextAppendId(GmSkDescribeAtRank(skill, 4), 7), 54515, 10,
                                                 ConstGetKeyText(30), 0)));
    // Checks that the key's name really shows in the dump, which the comparison of two equally
    // built texts would not prove alone.
    EXPECT_NE(desc(rank).find(key), std::string::npos);
    EXPECT_EQ(desc(given), plain(TextAppendIdArgs(TextAppendId(GmSkDescribeAtRank(skill, 9), 7), 56680, 10,
                                                  ConstGetKeyText(30), 0)));
    EXPECT_EQ(desc(range), plain(GmSkDescribe(skill)));

    // The attribute rises: only the mode-0 tip rewords.
    HudSetAttribute(40, attribute, 7, 7);
    EXPECT_EQ(desc(rank), plain(TextAppendIdArgs(TextAppendId(GmSkDescribeAtRank(skill, 7), 7), 54515, 10,
                                                 ConstGetKeyText(30), 0)));
    // Another attribute or another agent changes nothing.
    const std::string before = desc(rank);
    // The modulo keeps the neighbour in range: attribute 45 steps to 0.
    HudSetAttribute(40, (attribute + 1) % 46, 12, 12);
    EXPECT_EQ(desc(rank), before);

    // Preference 50 rewords every open tip.
    HudFake().prefFlags[50] = 1;
    const PrefMsgValue pref{50, 1};
    FrBroadcastMsg(PREF_MSG_FLAG, &pref, nullptr);
    EXPECT_EQ(desc(range), plain(GmSkDescribe(skill)));
    EXPECT_EQ(desc(given), plain(TextAppendIdArgs(TextAppendId(GmSkDescribeAtRank(skill, 9), 7), 56680, 10,
                                                  ConstGetKeyText(30), 0)));
    EXPECT_NE(desc(range), before);

    // Without a key bound to the action the hint names the action.
    map[30] = 116;
    FrKeyMapSet(FR_KEY_SLOTS, map);
    // A new tip is opened after the key map changes, and its expected hint takes the text of 208,
    // the action, where the earlier ones took that of key 30.
    const HFrame unbound = SkillTip(skill, 2, GMTIP_SKILL_HINT_USE, 0, 9);
    EXPECT_EQ(desc(unbound), plain(TextAppendIdArgs(TextAppendId(GmSkDescribeAtRank(skill, 9), 7), 54515, 10,
                                                    ConstGetKeyText(208), 0)));
}

TEST_F(GmTipTest, FaultyRecordsAreProgrammingErrors)
{
    // The threadsafe style runs each death test in a freshly started process, not just a forked
    // copy of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(SkillTip(0), "");
    EXPECT_DEATH(SkillTip(1, 3), "");
    EXPECT_DEATH(SkillTip(1, 1, 3), "");
    // The second entry is the stack size, and a size of 0 leaves no number of whole stacks to work
    // out.
    const uint32_t stack[3] = {5, 0, 255};
    EXPECT_DEATH(Tip(GmTipItemStackProc, stack), "");
}

// The item tips ---------------------------------------------------------------------------

TEST_F(GmTipTest, StackLinesCountWholeStacks)
{
    struct Case {
        uint32_t quantity;
        std::string want;
    };
    // With stacks of 5, a quantity of 7 gives 7 / 5 = 1 whole stack and the 2 left over are not
    // shown. A quantity of 3 fills no stack, so text 1061 names only the stack size. 10 gives
    // exactly 2.
    const Case cases[] = {
        {7, "id(1060, text10=id(6000, num1=9), num1=1, num2=5)"},
        {3, "id(1061, text10=id(6000, num1=9), num1=5)"},
        {10, "id(1060, text10=id(6000, num1=9), num1=2, num2=5)"},
    };
    for (const Case& c : cases) {
        TipFake().items[9].quantity = c.quantity;
        const uint32_t record[3] = {9, 5, 255};
        const HFrame tip = Tip(GmTipItemStackProc, record);
        EXPECT_EQ(TipDump(FrGetChildById(tip, 2)), c.want) << c.quantity;
        FrDestroy(tip);
    }
}

TEST_F(GmTipTest, ItemTipsNameTheirItemInTheirMode)
{
    // The owner's level is reached in steps: item 9 lies in bag 2 of inventory 77, which belongs
    // to agent 40, whose level is 17. Each link must be set for num3 to become 17.
    TipFake().items[9].descId = 900;
    TipFake().items[9].bag = 2;
    TipFake().items[9].inventory = 77;
    TipFake().owners[77] = 40;
    TipFake().levels[40] = 17;
    const uint32_t item[2] = {9, 255};
    const uint32_t pvp[2] = {12, 255};
    const uint32_t quantity[3] = {9, 4, 255};
    struct Case {
        FrProc proc;
        const uint32_t* record;
        uint32_t style;
        std::string name, desc;
    };
    // The owner level style changes the plain item tip only: the quantity tip still shows num3=0
    // and the PvP texts carry no level. The quantity 4 comes through as num2.
    const Case cases[] = {
        {GmTipItemProc, item, 0, "id(5000, num1=9, num2=0, num3=0)", "id(900, num1=9)"},
        {GmTipItemProc, item, GMTIP_ITEM_OWNER_LEVEL, "id(5000, num1=9, num2=0, num3=17)", "id(900, num1=9)"},
        {GmTipPvpItemProc, pvp, GMTIP_ITEM_OWNER_LEVEL, "id(7000, num1=12)", "id(7001, num1=12)"},
        {GmTipAcctPvpItemProc, pvp, 0, "id(8000, num1=12)", "id(8001, num1=12)"},
        {GmTipItemQuantityProc, quantity, GMTIP_ITEM_OWNER_LEVEL, "id(5000, num1=9, num2=4, num3=0)",
         "id(900, num1=9)"},
    };
    for (const Case& c : cases) {
        const HFrame tip = Tip(c.proc, c.record, c.style);
        EXPECT_EQ(TipDump(FrGetChildById(tip, 1)), c.name);
        EXPECT_EQ(TipDump(FrGetChildById(tip, 0)), c.desc);
        EXPECT_EQ(FrGetFontIndex(FrGetChildById(tip, 1)), GMTIP_ITEM_NAME_FONT);
        FrDestroy(tip);
    }
    // An owner without a character avatar, or an item outside a bag, gives level 0.
    TipFake().levels.clear();
    // These two tips are opened only for the name calls they leave in the fake, which outlive
    // them. Removing the agent from levels makes it no character.
    FrDestroy(Tip(GmTipItemProc, item, GMTIP_ITEM_OWNER_LEVEL));
    TipFake().levels[40] = 17;
    // Bag 16 counts as outside the bags, so the level is not used although agent 40 has one again.
    TipFake().items[9].bag = 16;
    FrDestroy(Tip(GmTipItemProc, item, GMTIP_ITEM_OWNER_LEVEL));
    ASSERT_GE(TipFake().nameCalls.size(), 2u);
    const size_t n = TipFake().nameCalls.size();
    // Entry 3 of a call is the extra value, here the level. The last two calls belong to the two
    // tips above, given that each tip asks for its name once.
    EXPECT_EQ(TipFake().nameCalls[n - 2][3], 0u);
    EXPECT_EQ(TipFake().nameCalls[n - 1][3], 0u);
}

TEST_F(GmTipTest, TheTypeTipChoosesItsTextByTheTableBit)
{
    // 41 is the number of types and also means "not found yet", so the first type of each sort is
    // kept and the asserts below fail if either sort is missing.
    uint32_t withBit = 41;
    uint32_t without = 41;
    for (uint32_t type = 0; type < 41; ++type) {
        if ((ConstGetItemInfoA(type)->kind & 1) != 0 && withBit == 41) withBit = type;
        if ((ConstGetItemInfoA(type)->kind & 1) == 0 && without == 41) without = type;
    }
    ASSERT_LT(withBit, 41u);
    ASSERT_LT(without, 41u);
    // A type with the bit set takes text 2458, one without it 2457.
    for (const auto& [type, text] : {std::pair{withBit, 2458u}, std::pair{without, 2457u}}) {
        const uint32_t record[1] = {type};
        const HFrame tip = Tip(GmTipItemTypeProc, record);
        EXPECT_EQ(TipWordsOf(FrGetChildById(tip, 1)), HudWords(ItCliGetItemTypeName(type)));
        EXPECT_EQ(TipDump(FrGetChildById(tip, 0)), "id(" + std::to_string(text) + ")");
        EXPECT_TRUE(UiKitSnapshot(tip).broadcasts.empty() ||
                    std::find(UiKitSnapshot(tip).broadcasts.begin(), UiKitSnapshot(tip).broadcasts.end(),
                              UI_MSG_ITEM_CHANGED) == UiKitSnapshot(tip).broadcasts.end());
        FrDestroy(tip);
    }
}

TEST_F(GmTipTest, APairTipRefillsOnlyTheChangedItem)
{
    TipFake().items[9].descId = 900;
    TipFake().items[10].descId = 901;
    const uint32_t record[3] = {9, 10, 255};
    const HFrame tip = Tip(GmTipItemPairProc, record);
    // Children 3 and 2 hold the name and description of the record's second item.
    EXPECT_EQ(TipDump(FrGetChildById(tip, 3)), "id(5000, num1=10, num2=0, num3=0)");
    EXPECT_EQ(TipDump(FrGetChildById(tip, 2)), "id(901, num1=10)");
    // Drops the calls made while the tip was filled, so the counts below cover refills alone.
    TipFake().nameCalls.clear();
    const uint32_t changed[1] = {10};
    HudBroadcast(UI_MSG_ITEM_CHANGED, changed);
    ASSERT_EQ(TipFake().nameCalls.size(), 1u);
    EXPECT_EQ(TipFake().nameCalls[0][0], 10u);
    const uint32_t other[1] = {11};
    HudBroadcast(UI_MSG_ITEM_CHANGED, other);
    // The count is still 1 because item 11 is in neither half of the tip.
    EXPECT_EQ(TipFake().nameCalls.size(), 1u);
    // A tip for the same item twice refills both pairs.
    const uint32_t same[3] = {9, 9, 255};
    const HFrame twice = Tip(GmTipItemPairProc, same);
    TipFake().nameCalls.clear();
    const uint32_t nine[1] = {9};
    HudBroadcast(UI_MSG_ITEM_CHANGED, nine);
    EXPECT_EQ(TipFake().nameCalls.size(), 3u);   // the first tip's pair A and both of the second
    FrDestroy(twice);
}

TEST_F(GmTipTest, ItemTipsAreAtMost400WideWithAGapBeforeTheDescription)
{
    // 300 letters without a space, far too long for one line, so the tip is pushed to its limit.
    // The lower bound of 350 shows that it really uses the width.
    TipFake().items[9].longDesc = std::u16string(300, u'w');
    const uint32_t item[2] = {9, 255};
    const HFrame wide = Tip(GmTipItemProc, item);
    float size[2];
    Inner(wide, 2000, 2000, size);
    EXPECT_LE(size[0], 400);
    EXPECT_GT(size[0], 350);
    float line[2];
    Measure(FrGetChildById(wide, 1), 400, 2000, line);
    EXPECT_GT(size[1], 3 * line[1]);   // the description wraps
    // Without a description the second line is string 1 (the empty text).
    const uint32_t bare[2] = {10, 255};
    const HFrame tip = Tip(GmTipItemProc, bare);
    EXPECT_EQ(TipDump(FrGetChildById(tip, 0)), "id(1)");
    float name[2];
    // With one: name, 5 units, description.
    TipFake().items[11].descId = 900;
    const uint32_t described[2] = {11, 255};
    const HFrame full = Tip(GmTipItemProc, described);
    float desc[2];
    Measure(FrGetChildById(full, 1), 400, 2000, name);
    // The description is offered only the height that the name leaves.
    Measure(FrGetChildById(full, 0), 400, 2000 - name[1], desc);
    // With an empty description, the sum below would not show that its height is counted.
    ASSERT_GT(desc[1], 0);
    Inner(full, 2000, 2000, size);
    EXPECT_FLOAT_EQ(size[1], name[1] + 5 + desc[1]);
}

} // namespace
