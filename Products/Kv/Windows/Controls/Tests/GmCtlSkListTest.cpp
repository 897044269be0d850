// The skill list control on the frame framework: grouping by the sort keys,
// the order of groups and entries, duplicate entries and their removal, the
// selection reported to the owner, the drag an owner allows, the re-sort
// that the sort preference triggers in every open list, and the group
// states that a header click sets for every list of the same agent. Names
// decode through the kit to "T<id>", so the entry order follows the name ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"
#include "Products/Kv/Windows/Controls/GmCtlSkListContext.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "TestSupport/KvTest.h"

namespace sklist_tests {

constexpr uint32_t kPlayer = 7;

struct OwnerLog {
    std::vector<SkillListItem> selections;   // notification 8
    uint32_t allow = 0;                      // the answer to notification 7
    float dragSize[2] = {0, 0};              // written into notification 6's size
    std::vector<uint32_t> codes;
};
OwnerLog g_owner;

uint32_t OwnerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    }
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        g_owner.codes.push_back(n->code);
        if (n->code == 8) g_owner.selections.push_back(*reinterpret_cast<const SkillListItem*>(n->data));
        if (n->code == 7) *reinterpret_cast<uint32_t*>(n->data) = g_owner.allow;
        if (n->code == 6 && g_owner.dragSize[0] > 0) {
            auto* size = reinterpret_cast<float*>(n->data);
            EXPECT_EQ(size[0], 56.0f);
            EXPECT_EQ(size[1], 56.0f);
            size[0] = g_owner.dragSize[0];
            size[1] = g_owner.dragSize[1];
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

ConstSkillRecord& Skill(uint32_t id, uint32_t name, uint32_t flags = 0)
{
    ConstSkillRecord& s = WinKit().skills[id];
    s.id = id;
    s.icon = 600000 + id;
    s.name = name;
    s.flags = flags;
    s.attribute = 46;
    s.title = 48;
    return s;
}

class GmCtlSkListTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        PrefInitialize();
        WinKitReset();
        WinKit().playerAgent = kPlayer;
        g_owner = OwnerLog{};
        GmCtlSkListContextInit();
        PrefSetValue(GMCTL_SKLIST_PREF_SORT, 3);   // elite first, then the others
        PrefSetValue(GMCTL_SKLIST_PREF_VIEW, 2);
    }
    void TearDown() override
    {
        UiKitTest::TearDown();
        WinKitReset();
        GmCtlSkListContextFree();
    }

    HFrame MakeList(uint32_t style = 0, int32_t id = 1)
    {
        if (owner == 0) {
            owner = FrCreate(0, 0, 1, OwnerProc, 0, nullptr);
            const float pos[2] = {0, 0}, size[2] = {300, 230};
            FrSetPos(owner, pos, size);
        }
        const HFrame list = FrCreate(owner, style, id, GmCtlSkListProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 230};
        FrSetPos(list, pos, size);
        return list;
    }
    static void Add(HFrame list, uint32_t skill, uint32_t extra = 0)
    {
        const SkillListItem item{skill, extra};
        FrSendMsg(list, GMCTL_SKLIST_MSG_ADD, reinterpret_cast<uintptr_t>(&item), nullptr);
    }
    static HFrame Groups(HFrame list)
    {
        HFrame content = 0;
        FrSendMsg(FrGetChildById(list, GMCTL_SKLIST_CHILD_VIEW), CTL_VIEW_MSG_GET_CONTENT, 0, &content);
        return content;
    }
    // Child ids in list (sibling) order.
    static std::vector<int32_t> Order(HFrame list)
    {
        std::vector<int32_t> ids;
        for (HFrame c = FrGetRelated(list, FR_REL_FIRST_CREATED); c != 0;
             c = FrGetRelated(list, FR_REL_NEXT_CREATED, c))
            ids.push_back(FrGetChildId(c));
        return ids;
    }
    static HFrame Entries(HFrame list, int32_t group) { return FrGetChildById(FrGetChildById(Groups(list), group), 1); }
    static uint32_t Count(HFrame list, uint32_t skill)
    {
        uint32_t n = 0;
        FrSendMsg(list, GMCTL_SKLIST_MSG_COUNT, skill, &n);
        return n;
    }
    static SkillListItem Selected(HFrame list)
    {
        SkillListItem item{1, 1};
        FrSendMsg(list, GMCTL_SKLIST_MSG_SELECTED, 0, &item);
        return item;
    }

    HFrame owner = 0;
};

TEST_F(GmCtlSkListTest, GroupsFollowTheSortKeyAndEntriesTheirNames)
{
    Skill(10, 300);
    Skill(11, 100);
    Skill(12, 200, 4);   // elite
    Skill(13, 150, 4);
    const HFrame list = MakeList();
    uint32_t empty = 0;
    FrSendMsg(list, GMCTL_SKLIST_MSG_EMPTY, 0, &empty);
    EXPECT_EQ(empty, 1u);
    for (const uint32_t s : {10u, 11u, 12u, 13u}) Add(list, s);
    Step();
    FrSendMsg(list, GMCTL_SKLIST_MSG_EMPTY, 0, &empty);
    EXPECT_EQ(empty, 0u);
    // Group 0 (elite) before group 1; inside, "T100" < "T300" and "T150" < "T200".
    EXPECT_EQ(Order(Groups(list)), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Order(Entries(list, 1)), (std::vector<int32_t>{11, 10}));
    EXPECT_EQ(Order(Entries(list, 0)), (std::vector<int32_t>{13, 12}));

    // A second and third entry of one skill: child ids + 8192 n; removal takes the last first.
    Add(list, 10);
    Add(list, 10);
    EXPECT_EQ(Count(list, 10), 3u);
    ASSERT_NE(FrGetChildById(Entries(list, 1), 10 + 16384), 0u);
    FrSendMsg(list, GMCTL_SKLIST_MSG_REMOVE, 10, nullptr);
    EXPECT_EQ(FrGetChildById(Entries(list, 1), 10 + 16384), 0u);
    EXPECT_NE(FrGetChildById(Entries(list, 1), 10 + 8192), 0u);
    EXPECT_EQ(Count(list, 10), 2u);
    // The last entry of a group takes the group with it.
    FrSendMsg(list, GMCTL_SKLIST_MSG_REMOVE, 12, nullptr);
    FrSendMsg(list, GMCTL_SKLIST_MSG_REMOVE, 13, nullptr);
    EXPECT_EQ(Order(Groups(list)), (std::vector<int32_t>{1}));
    // Removing what the list does not hold changes nothing.
    FrSendMsg(list, GMCTL_SKLIST_MSG_REMOVE, 13, nullptr);
    EXPECT_EQ(Count(list, 11), 1u);
    FrSendMsg(list, GMCTL_SKLIST_MSG_CLEAR, 0, nullptr);
    FrSendMsg(list, GMCTL_SKLIST_MSG_EMPTY, 0, &empty);
    EXPECT_EQ(empty, 1u);
}

TEST_F(GmCtlSkListTest, SortKeysGiveTheGroupKeyOrderAndTitle)
{
    ConstSkillRecord& a = Skill(20, 1);
    a.attribute = 12;
    ConstSkillRecord& t = Skill(21, 1);
    t.title = 5;
    Skill(22, 1);
    ConstSkillRecord& energy = Skill(23, 1);
    energy.costStep = 5;   // step 5 is 5 energy
    ConstSkillRecord& adrenaline = Skill(24, 1);
    adrenaline.costScaled = 101;   // ceil(101 x 0.04) = ceil(4.04) = 5
    ConstSkillRecord& never = Skill(25, 1);
    never.value19 = 0x7FFFFFFF;
    ConstSkillRecord& typed = Skill(26, 1);
    typed.type = 22;
    typed.profession = 3;
    ConstSkillRecord& timed = Skill(27, 1);
    timed.time1 = 0.75f;

    struct Case {
        uint32_t key, skill, group, order;
    };
    const Case cases[] = {
        {0, 20, 12, 0},
        {0, 21, 47 + 5, 1},
        {0, 22, 46, 2},
        {2, 23, 0x20000 + 5, 0x20000 + 5},
        {2, 24, 0x10000 + 5, 0x10000 + 5},
        {2, 22, 0, 0},
        {3, 22, 1, 1},
        {5, 25, 0x7FFFFFFF, 0x7FFFFFFF},
        {5, 22, 0, 0},
        {6, 26, 4u * 0x10000000u + 22u * 0x100u + 3u, 0},
        {6, 22, 4u * 0x10000000u + 11u, 0},
        {4, 22, 0, 0},
    };
    for (const Case& c : cases) {
        GmCtlSkListGroupInfo info{};
        GmCtlSkListGroupOf(c.key, c.skill, 0, &info);
        EXPECT_EQ(info.key, c.group) << "key " << c.key << " skill " << c.skill;
        EXPECT_EQ(info.order, c.order) << "key " << c.key << " skill " << c.skill;
        EXPECT_NE(info.title, nullptr);
    }
    EXPECT_EQ(ConstGetSkillValue(5), 5u);
    EXPECT_EQ(GmCtlSkListAttributeGroup(46, 48), 46u);
    EXPECT_EQ(GmCtlSkListAttributeGroup(0, 48), 0u);
    EXPECT_EQ(GmCtlSkListAttributeGroup(46, 0), 47u);
}

TEST_F(GmCtlSkListTest, SelectionReachesTheOwnerAndADragNeedsItsPermission)
{
    Skill(30, 100);
    Skill(31, 200, 4);
    const HFrame list = MakeList(GMCTL_SKLIST_STYLE_COMPACT);
    FrSendMsg(list, GMCTL_SKLIST_MSG_AGENT, kPlayer, nullptr);
    Add(list, 30, 3);
    Add(list, 31);
    Step();
    FrSendMsg(list, GMCTL_SKLIST_MSG_SELECT, 30, nullptr);
    SkillListItem item = Selected(list);
    EXPECT_EQ(item.skill, 30u);
    EXPECT_EQ(item.extra, 3u);
    ASSERT_FALSE(g_owner.selections.empty());
    EXPECT_EQ(g_owner.selections.back().skill, 30u);

    // A press on the other entry selects it; the owner refuses the drag.
    const HFrame entry = FrGetChildById(Entries(list, 0), 31);
    ASSERT_NE(entry, 0u);
    FrMouseRecord mouse{};
    FrSendFrameMsg(FrResolve(entry), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    EXPECT_EQ(Selected(list).skill, 31u);
    EXPECT_EQ(g_owner.selections.back().skill, 31u);
    EXPECT_EQ(FrGetDragSource(), 0u);
    // Leaving group 1 cleared its selection first: the owner saw an empty item.
    bool sawEmpty = false;
    for (const SkillListItem& s : g_owner.selections) sawEmpty |= s.skill == 0 && s.extra == 0;
    EXPECT_TRUE(sawEmpty);

    // Allowed, the drag starts from the entry after the owner sized its image.
    g_owner.allow = 1;
    g_owner.dragSize[0] = g_owner.dragSize[1] = 40;
    g_owner.codes.clear();
    FrSendFrameMsg(FrResolve(entry), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    EXPECT_EQ(FrGetDragSource(), entry);
    const std::vector<uint32_t> expected{7, 6};
    std::vector<uint32_t> dragCodes;
    for (const uint32_t c : g_owner.codes)
        if (c == 6 || c == 7) dragCodes.push_back(c);
    EXPECT_EQ(dragCodes, expected);
    FrEndDrag();
    // Another button than the first starts nothing.
    g_owner.codes.clear();
    mouse.button = 1;
    FrSendFrameMsg(FrResolve(entry), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    EXPECT_TRUE(g_owner.codes.empty());
    EXPECT_EQ(FrGetDragSource(), 0u);
}

TEST_F(GmCtlSkListTest, TheSortPreferenceResortsEveryOpenListAndKeepsTheSelection)
{
    ConstSkillRecord& a = Skill(40, 100);
    a.value19 = 8;
    ConstSkillRecord& b = Skill(41, 200, 4);
    b.value19 = 0x7FFFFFFF;
    ConstSkillRecord& c = Skill(42, 300);
    c.value19 = 20;
    const HFrame one = MakeList(0, 1);
    const HFrame two = MakeList(0, 2);
    for (const HFrame l : {one, two})
        for (const uint32_t s : {40u, 41u, 42u}) Add(l, s);
    FrSendMsg(one, GMCTL_SKLIST_MSG_SELECT, 42, nullptr);
    Step();
    PrefSetValue(GMCTL_SKLIST_PREF_SORT, 5);   // recharge; "never" after every other
    Step();
    for (const HFrame l : {one, two})
        EXPECT_EQ(Order(Groups(l)), (std::vector<int32_t>{8, 20, 0x7FFFFFFF}));
    EXPECT_EQ(Selected(one).skill, 42u);
    EXPECT_EQ(Selected(two).skill, 40u);   // the first group's first entry, as before
}

TEST_F(GmCtlSkListTest, DeckBuilderAttributeGroupsOpenWithPointsAndToggleForEveryList)
{
    PrefSetValue(GMCTL_SKLIST_PREF_SORT, 0);
    ConstSkillRecord& a = Skill(50, 100);
    a.attribute = 3;
    Skill(51, 200);   // no attribute: group 46, always open
    const HFrame one = MakeList(GMCTL_SKLIST_STYLE_COMPACT, 1);
    const HFrame two = MakeList(GMCTL_SKLIST_STYLE_COMPACT, 2);
    for (const HFrame l : {one, two}) {
        FrSendMsg(l, GMCTL_SKLIST_MSG_KIND, 1, nullptr);
        FrSendMsg(l, GMCTL_SKLIST_MSG_AGENT, kPlayer, nullptr);
        Add(l, 50);
        Add(l, 51);
    }
    Step();
    // The player has no points in attribute 3.
    EXPECT_EQ(FrIsShown(Entries(one, 3)), 0u);
    EXPECT_NE(FrIsShown(Entries(one, 46)), 0u);
    // A click on the header of one list opens the group in both.
    const HFrame header = FrGetChildById(FrGetChildById(Groups(one), 3), 0);
    ASSERT_NE(header, 0u);
    FrNotifyParent(header, 6, 1, 0);
    Step();
    EXPECT_NE(FrIsShown(Entries(one, 3)), 0u);
    EXPECT_NE(FrIsShown(Entries(two, 3)), 0u);
    EXPECT_EQ(GmCtlSkListContextGetState(kPlayer, 1, 0, 3), 1u);
    // Other kinds and lists without an agent keep every group open.
    EXPECT_EQ(GmCtlSkListContextGetState(kPlayer, 2, 0, 4), 1u);
    EXPECT_EQ(GmCtlSkListContextGetState(0, 1, 0, 4), 1u);
}

// The attribute groups of the deck builder follow the agent's points: a
// first point opens the group in every deck-builder list of the agent, a
// toggle by hand holds until the points next cross zero, and the other list
// kinds never collapse on their own.
TEST_F(GmCtlSkListTest, AttributePointsOpenTheDeckBuildersGroupsUntilThePlayerTogglesThem)
{
    ASSERT_NE(ChCliGetContext(), nullptr);
    auto points = [](uint32_t attribute, uint32_t level) {
        if (CharCliGetAttribute(kPlayer, attribute) == nullptr) ChCliAttribCreate(kPlayer, 0, 0);
        ChCliAttribSetOne(kPlayer, attribute, level, level);
        GmCtlSkListContextOnAttribute(kPlayer, attribute);   // as the game view passes the broadcast on
    };
    PrefSetValue(GMCTL_SKLIST_PREF_SORT, 0);
    Skill(50, 100).attribute = 3;
    Skill(52, 120).attribute = 5;
    points(5, 2);
    GmCtlSkListContextRefreshAll();
    const HFrame one = MakeList(GMCTL_SKLIST_STYLE_COMPACT, 1);
    const HFrame two = MakeList(GMCTL_SKLIST_STYLE_COMPACT, 2);
    const HFrame tome = MakeList(0, 3);
    for (const HFrame l : {one, two, tome}) {
        FrSendMsg(l, GMCTL_SKLIST_MSG_KIND, l == tome ? 2 : 1, nullptr);
        FrSendMsg(l, GMCTL_SKLIST_MSG_AGENT, kPlayer, nullptr);
        Add(l, 50);
        Add(l, 52);
    }
    Step();
    auto open = [](HFrame l, int32_t group) { return FrIsShown(Entries(l, group)) != 0; };
    struct Look {
        const char* when;
        bool three, five;   // the deck builders' groups 3 and 5
    };
    auto expect = [&](const Look& look) {
        for (const HFrame l : {one, two}) {
            EXPECT_EQ(open(l, 3), look.three) << look.when;
            EXPECT_EQ(open(l, 5), look.five) << look.when;
        }
        EXPECT_TRUE(open(tome, 3) && open(tome, 5)) << look.when << ": the tome keeps every group open";
    };
    expect({"at first: points in 5 only", false, true});
    points(3, 1);
    Step();
    expect({"a first point in 3", true, true});
    FrNotifyParent(FrGetChildById(FrGetChildById(Groups(one), 3), 0), 6, 1, 0);   // the header clicked
    Step();
    expect({"group 3 closed by hand", false, true});
    points(3, 2);
    Step();
    expect({"more points in 3 keep the hand's state", false, true});
    points(3, 0);
    points(3, 1);
    Step();
    expect({"3 crossed zero twice: open again", true, true});
    points(5, 0);
    Step();
    expect({"the points in 5 dropped to 0", true, false});

    struct Case {
        uint32_t agent, kind, sortKey, group, state;
    };
    const Case cases[] = {
        {kPlayer, 1, 0, 3, 1}, {kPlayer, 1, 0, 5, 0}, {kPlayer, 1, 0, 46, 1}, {kPlayer, 1, 1, 3, 1},
        {kPlayer, 0, 0, 7, 1}, {0, 1, 0, 7, 1},       {kPlayer, 5, 0, 7, 1},  {999, 1, 0, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmCtlSkListContextGetState(c.agent, c.kind, c.sortKey, c.group), c.state)
            << "agent " << c.agent << " kind " << c.kind << " sort key " << c.sortKey << " group " << c.group;
    EXPECT_EQ(GmCtlSkListAgentSlot(kPlayer), 0u);
    EXPECT_EQ(GmCtlSkListAgentSlot(999), GMCTL_SKLIST_NO_SLOT);
    // The in-game reset forgets the states and the points seen: the next
    // refresh opens group 3 again.
    GmCtlSkListContextClear();
    EXPECT_EQ(GmCtlSkListContextGetState(kPlayer, 1, 0, 3), 0u);
    GmCtlSkListContextRefreshAgent(kPlayer);
    EXPECT_EQ(GmCtlSkListContextGetState(kPlayer, 1, 0, 3), 1u);
}

// The card (child 4) keeps its 145 units under the buttons' row only while
// 60 remain for the groups; otherwise it hides and the groups take it all.
TEST_F(GmCtlSkListTest, TheCardStaysOnlyWhileSixtyUnitsRemainForTheGroups)
{
    const HFrame list = MakeList();
    Step();
    float button[2] = {0, 0};
    const float offered[2] = {300, 230};
    for (const int32_t id : {GMCTL_SKLIST_CHILD_MODE, GMCTL_SKLIST_CHILD_SORT}) {
        float b[2] = {0, 0};
        FrMeasure(FrGetChildById(list, id), offered, b);
        button[1] = std::max(button[1], b[1]);
    }
    const float needed = button[1] + 2 + 145 + 3 + 60;   // row, gap, card, gap, groups
    struct Case {
        float height;
        bool card;
    };
    for (const Case c : {Case{needed + 1, true}, Case{needed - 1, false}}) {
        const float pos[2] = {0, 0}, size[2] = {300, c.height};
        FrSetPos(list, pos, size);
        Step();
        const HFrame card = FrGetChildById(list, GMCTL_SKLIST_CHILD_CARD);
        ASSERT_NE(card, 0u);
        EXPECT_EQ(FrIsShown(card) != 0, c.card) << "height " << c.height;
        float at[2] = {0, 0}, extent[2] = {0, 0};
        FrGetGeometry(FrGetChildById(list, GMCTL_SKLIST_CHILD_VIEW), at, extent, nullptr, nullptr);
        const float groups = c.height - (button[1] + 2) - (c.card ? 145 + 3 : 0);
        EXPECT_FLOAT_EQ(extent[1], groups) << "height " << c.height;
    }
    // The compact list has no card at all.
    EXPECT_EQ(FrGetChildById(MakeList(GMCTL_SKLIST_STYLE_COMPACT, 2), GMCTL_SKLIST_CHILD_CARD), 0u);
}

// Icon modes tile the entries: as many 84-wide cells (44 in the small mode)
// as fit the group's width, the spare width split on both sides; the row
// mode stacks 26-high rows with the cost figures the skill has.
TEST_F(GmCtlSkListTest, IconModesTileTheEntriesAndRowsShowTheSkillsFigures)
{
    for (uint32_t s = 60; s < 65; ++s) Skill(s, 100 + s);
    ConstSkillRecord& costly = WinKit().skills[60];
    costly.costStep = 5;
    costly.value19 = 12;
    PrefSetValue(GMCTL_SKLIST_PREF_VIEW, 0);
    const HFrame list = MakeList(GMCTL_SKLIST_STYLE_COMPACT);
    for (uint32_t s = 60; s < 65; ++s) Add(list, s);
    Step(); Step();
    const HFrame entries = Entries(list, 1);
    ASSERT_NE(entries, 0u);
    float at[2] = {0, 0}, extent[2] = {0, 0};
    FrGetGeometry(entries, at, extent, nullptr, nullptr);
    for (const float cell : {84.0f, 44.0f}) {
        if (cell == 44.0f) {
            PrefSetValue(GMCTL_SKLIST_PREF_VIEW, 1);
            Step(); Step();
            FrGetGeometry(entries, at, extent, nullptr, nullptr);
        }
        const uint32_t columns = std::max(1u, uint32_t(extent[0] / cell));
        const float left = (extent[0] - float(columns) * cell) / 2;
        uint32_t i = 0;
        for (const int32_t id : Order(entries)) {
            float p[2] = {0, 0}, e[2] = {0, 0};
            FrGetGeometry(FrGetChildById(entries, id), p, e, nullptr, nullptr);
            EXPECT_FLOAT_EQ(e[0], cell);
            EXPECT_FLOAT_EQ(e[1], cell);
            EXPECT_NEAR(p[0], left + float(i % columns) * cell, 0.01f) << "entry " << i << " cell " << cell;
            ++i;
        }
        EXPECT_EQ(i, 5u);
    }
    // Rows: the name, the icon, and the figures of skill 60 (energy, recharge) only.
    PrefSetValue(GMCTL_SKLIST_PREF_VIEW, 2);
    Step(); Step();
    const HFrame row = FrGetChildById(entries, 60);
    float p[2] = {0, 0}, e[2] = {0, 0};
    FrGetGeometry(row, p, e, nullptr, nullptr);
    EXPECT_FLOAT_EQ(e[1], 26.0f);
    EXPECT_NE(FrGetChildById(row, 0), 0u) << "the highlight";
    EXPECT_NE(FrGetChildById(row, 6), 0u) << "the name";
    EXPECT_NE(FrGetChildById(row, 2), 0u) << "the energy figure";
    EXPECT_EQ(FrGetChildById(row, 3), 0u) << "no activation time";
    EXPECT_NE(FrGetChildById(row, 4), 0u) << "the recharge figure";
    EXPECT_EQ(FrGetChildById(FrGetChildById(entries, 61), 2), 0u) << "a skill without cost has no cost figure";
}

// The choice buttons' parts: faces from list A, the highlight from list C,
// icons from list B at their cells (disabled icons 0-4 share two cells).
TEST_F(GmCtlSkListTest, ChoiceButtonsDrawTheirPartsFromTheThreeImageLists)
{
    struct Case {
        uint32_t kind, icon;
        bool enabled;
        uint32_t list, cell;
    };
    const Case cases[] = {
        {1, 0, true, 0, 2}, {2, 0, true, 0, 1}, {1, 0, false, 0, 0}, {3, 0, true, 2, 0},
        {5, 0, true, 1, 16}, {4, 0, true, 1, 17}, {5, 14, true, 1, 0}, {4, 16, true, 1, 33},
        {5, 2, true, 1, 12}, {5, 3, false, 1, 6}, {4, 4, false, 1, 6}, {5, 1, false, 1, 11},
        {5, 5, false, 1, 18},
    };
    for (const Case& c : cases) {
        uint32_t list = 9, cell = 99;
        ASSERT_TRUE(GmCtlSkListDropCell(c.kind, c.icon, c.enabled, &list, &cell));
        EXPECT_EQ(list, c.list) << "kind " << c.kind << " icon " << c.icon;
        EXPECT_EQ(cell, c.cell) << "kind " << c.kind << " icon " << c.icon;
    }
    uint32_t list = 0, cell = 0;
    EXPECT_FALSE(GmCtlSkListDropCell(6, 0, true, &list, &cell));

    // The sort button shows sort key 3 (icon 2): list B's cell 12, the third
    // of the second row of 24 x 24 cells in the 256 x 128 sheet.
    const HFrame listFrame = MakeList();
    Step();
    HFrame button = 0;
    FrSendMsg(FrGetChildById(FrGetChildById(listFrame, GMCTL_SKLIST_CHILD_SORT), 0), UI_CTL_DROP_MSG_BUTTON, 0, &button);
    ASSERT_NE(button, 0u);
    Step();
    char16_t art[FILE_ID_NAME_CHARS];
    FileIdName(0x1043FA3, art);
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(button), 1, &models);
    ASSERT_EQ(models.Count(), 1u);
    const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(models[0]));
    const GrFakeMaterial& material = GrFakeMaterialRec(model.materials.at(0));
    ASSERT_FALSE(material.textures.empty());
    EXPECT_EQ(GrFakeTextureRec(material.textures.at(0)).name, std::u16string(art));
    const std::vector<float>& v = GrFakeGeosetRec(model.geosets.at(0)).vertices;
    ASSERT_GE(v.size(), 20u);
    const float s0 = std::min(v[3], v[18]), s1 = std::max(v[3], v[18]);
    const float t0 = std::min(v[4], v[19]), t1 = std::max(v[4], v[19]);
    EXPECT_NEAR((s0 + s1) / 2, (2 * 24 + 12) / 256.0f, 1e-4f);
    const float tc = (t0 + t1) / 2;
    EXPECT_TRUE(std::fabs(tc - (24 + 12) / 128.0f) < 1e-4f || std::fabs(tc - (1 - (24 + 12) / 128.0f)) < 1e-4f) << tc;
}

// The menu a choice button fills as it opens, its tooltip while disabled,
// and the sealed-deck button: only on sealed-deck maps, its choice
// broadcast with the sealed preferences.
std::vector<uint32_t> g_menuValues;
std::vector<uint32_t> g_menuIcons;   // the icon parameter of entries drawn by the item class
std::vector<std::vector<uint32_t>> g_sealed;

uint32_t MenuRecorderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    }
    if (record->message == UI_CTL_DROP_MSG_ADD) {
        const auto* entry = reinterpret_cast<const UiCtlMenuEntry*>(arg);
        g_menuValues.push_back(entry->value);
        g_menuIcons.push_back(entry->fields.iconProc == GmCtlSkListDropItemProc ? uint32_t(entry->fields.iconParam)
                                                                                 : 999u);
        return 0;
    }
    if (record->message == GMCTL_SKLIST_UI_SEALED) {
        const auto* w = FrUiArg<GMCTL_SKLIST_UI_SEALED>(arg);
        g_sealed.emplace_back(w->w, w->w + 8);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

TEST_F(GmCtlSkListTest, ChoiceButtonsListTheirChoicesAndTheSealedDeckButtonBroadcasts)
{
    g_menuValues.clear();
    g_sealed.clear();
    const HFrame recorder = FrCreate(root, 0, 50, MenuRecorderProc, 0, nullptr);
    auto fill = [&](HFrame button) {
        g_menuValues.clear();
        g_menuIcons.clear();
        FrNotifyRecord n{recorder, 0, UI_CTL_DROP_FILL, 0, 0, 0};
        FrSendFrameMsg(FrResolve(button), FR_MSG_CHILD_NOTIFY, reinterpret_cast<uintptr_t>(&n), nullptr);
        return g_menuValues;
    };
    UiKitMap().mapId = 100;   // not a sealed-deck map
    const HFrame plain = MakeList(0, 1);
    EXPECT_EQ(FrGetChildById(plain, GMCTL_SKLIST_CHILD_SEALED), 0u);
    EXPECT_EQ(fill(FrGetChildById(plain, GMCTL_SKLIST_CHILD_SORT)), (std::vector<uint32_t>{0, 4, 6, 2, 7, 5, 3, 1}));
    EXPECT_EQ(g_menuIcons, (std::vector<uint32_t>{5, 8, 10, 7, 11, 9, 2, 6})) << "each sort key's own icon";
    EXPECT_EQ(fill(FrGetChildById(plain, GMCTL_SKLIST_CHILD_MODE)), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(g_menuIcons, (std::vector<uint32_t>{14, 13, 12}));

    struct Tip {
        uint32_t set, choiceTip;
        bool enabled;
        uint32_t shown;
    };
    for (const Tip& t : {Tip{1, 57739, false, 58762}, Tip{2, 57748, false, 58762}, Tip{3, 57817, false, 3},
                         Tip{5, 89071, false, 3}, Tip{3, 57817, true, 57817}, Tip{1, 57739, true, 57739}})
        EXPECT_EQ(GmCtlSkListDropTipText(t.set, t.choiceTip, t.enabled), t.shown) << "set " << t.set;

    for (const uint32_t map : {796u, 823u, 836u}) {
        UiKitMap().mapId = map;
        const HFrame sealed = MakeList(0, int32_t(map));
        const HFrame button = FrGetChildById(sealed, GMCTL_SKLIST_CHILD_SEALED);
        ASSERT_NE(button, 0u) << "map " << map;
        EXPECT_EQ(fill(button), (std::vector<uint32_t>{1, 0}));
        EXPECT_EQ(g_menuIcons, (std::vector<uint32_t>{15, 16}));
        FrDestroy(sealed);
    }
    UiKitMap().mapId = 837;
    EXPECT_EQ(FrGetChildById(MakeList(0, 837), GMCTL_SKLIST_CHILD_SEALED), 0u) << "map 837";

    UiKitMap().mapId = 796;
    const HFrame sealed = MakeList(0, 2);
    FrRegisterMsg(recorder, GMCTL_SKLIST_UI_SEALED);
    PrefSetValue(34, 1234);
    PrefSetValue(35, 3);
    for (uint32_t i = 0; i < 5; ++i) PrefSetFlag(73 + i, i % 2 == 0 ? 1 : 0);
    FrNotifyRecord chosen{0, 0, UI_CTL_DROP_CHOSEN, 1, 0, 0};
    FrSendFrameMsg(FrResolve(FrGetChildById(sealed, GMCTL_SKLIST_CHILD_SEALED)), FR_MSG_CHILD_NOTIFY,
                   reinterpret_cast<uintptr_t>(&chosen), nullptr);
    ASSERT_EQ(g_sealed.size(), 1u);
    EXPECT_EQ(g_sealed[0], (std::vector<uint32_t>{1234, 3, 1, 0, 1, 0, 1, 1}));
}

} // namespace sklist_tests
