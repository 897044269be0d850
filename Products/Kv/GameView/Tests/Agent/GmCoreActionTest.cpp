// The core actions: defaults, menus, execution and the core action control.
#include "Products/Kv/GameView/GmCoreAction.h"

#include <gtest/gtest.h>

#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/GameView/Tests/Agent/AgentFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

// A frame procedure is a plain function here, so it leaves the traded agent in a global. The test
// sets it to 0 first to tell a new broadcast from an old one.
uint32_t g_coreTraded = 0;

uint32_t CoreTradeListenProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GMCORE_MSG_TRADE) g_coreTraded = *reinterpret_cast<const uint32_t*>(arg);
    return FrCallBaseProc(record, arg, out);
}

// Fixture for the core actions. Agent 1 is set up as the living own character, because the menus
// depend on its state: if it is dead, the menu of another agent shrinks to command 3.
class GmCoreActionTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        AgentFakeReset();
        AgentFake().ownAgent = 1;
        AddChar(1, Kind(219, 1));
    }
    static AgentFakeAvatar Kind(uint32_t type, uint32_t category, uint32_t flags = 0)
    {
        AgentFakeAvatar a;
        a.type = type;
        a.allegiance = category;
        a.flags = flags;
        return a;
    }
    static void AddChar(uint32_t agent, const AgentFakeAvatar& a)
    {
        HudFake().avatars.insert(agent);
        AgentFake().chars[agent] = a;
    }
    // The weapon flags are the same in both cases, so only the presence of a weapon decides
    // whether the character counts as armed.
    static void Armed(bool on)
    {
        AgentFake().weapon = on ? 900 : 0;
        AgentFake().weaponFlags = 1u << 25;
    }
    static std::vector<uint32_t> Menu(uint32_t agent)
    {
        // The list starts with a stray 99. GmCoreActionListFor has to replace the content; if it
        // only appended, the 99 would show up in every comparison.
        std::vector<uint32_t> out{99};
        GmCoreActionListFor(agent, &out);
        return out;
    }
};

// Checks the default action and the menu for the same agent together, since the menu is built
// around the default.
TEST_F(GmCoreActionTest, DefaultsAndMenus)
{
    struct Case {
        const char* name;
        AgentFakeAvatar avatar;
        uint32_t instanceType;
        bool armed;
        uint32_t want;
        std::vector<uint32_t> menu;
    };
    AgentFakeAvatar trader = Kind(219, 1);
    trader.extra = 1;
    AgentFakeAvatar hostileTrader = Kind(219, 3);
    hostileTrader.extra = 1;
    AgentFakeAvatar talker = Kind(219, 4);
    talker.entryValue = 0x10;
    // A command from 24 on is an action plus 24, so default 0 leads with 24 and default 5 with 29.
    // Command 25 and a final 3 are in every row; default 1 is already 25 and 6 adds nothing. Trade
    // (28) comes after 25, and only for the ally: the hostile agent with the same extra record
    // does not get it.
    const Case cases[] = {
        {"dead", Kind(219, 3, 0x10), 1, true, 1, {25, 3}},
        {"enemy, armed", Kind(219, 3), 1, true, 0, {24, 25, 3}},
        {"enemy, unarmed", Kind(219, 3), 1, false, 1, {25, 3}},
        {"animal, armed", Kind(219, 2), 1, true, 0, {24, 25, 3}},
        {"category 6", Kind(219, 6), 1, true, 2, {26, 25, 3}},
        {"ally in combat", Kind(219, 1), 1, true, 1, {25, 3}},
        {"entry flag in an outpost", talker, 0, true, 2, {26, 25, 3}},
        {"entry flag in combat", talker, 1, true, 1, {25, 3}},
        {"no category", Kind(219, 7), 1, true, 6, {25, 3}},
        {"gadget", Kind(512, 0), 1, true, 5, {29, 25, 3}},
        {"item", Kind(1024, 0), 1, true, 3, {27, 25, 3}},
        {"other kind", Kind(77, 0), 1, true, 6, {25, 3}},
        {"trader", trader, 1, true, 1, {25, 28, 3}},
        {"hostile with extra record", hostileTrader, 1, true, 0, {24, 25, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddChar(5, c.avatar);
        AgentFake().instanceType = c.instanceType;
        Armed(c.armed);
        EXPECT_EQ(GmCoreActionGetDefault(5), c.want);
        EXPECT_EQ(Menu(5), c.menu);
    }
    // A carried bundle disarms.
    AddChar(5, Kind(219, 3));
    Armed(true);
    // The same enemy with the same weapon gave action 0 in the table. The bundle alone turns it
    // into 1.
    AgentFake().bundle = 77;
    EXPECT_EQ(GmCoreActionGetDefault(5), 1u);
    // The own agent, or a dead own character: command 3 only; observing or
    // no avatar: nothing.
    EXPECT_EQ(Menu(1), (std::vector<uint32_t>{3}));
    AgentFake().chars[1].flags = 0x10;
    EXPECT_EQ(Menu(5), (std::vector<uint32_t>{3}));
    // Restored so that the empty menu below is due to observing and not to a dead own character.
    AgentFake().chars[1].flags = 0;
    AgentFake().observing = true;
    EXPECT_TRUE(Menu(5).empty());
    AgentFake().observing = false;
    EXPECT_TRUE(Menu(8).empty());
    // Labels: action 1 is 38890 for a living character, else 38891.
    EXPECT_EQ(GmCoreActionLabel(25, 5), 38890u);
    AddChar(6, Kind(219, 3, 0x10));
    EXPECT_EQ(GmCoreActionLabel(25, 6), 38891u);
    EXPECT_EQ(GmCoreActionLabel(3, 6), 38888u);
    EXPECT_EQ(GmCoreActionLabel(28, 6), 38894u);
}

// Runs each action and compares the calls it makes. An empty list means that the action was
// refused, as for an attack outside combat or an agent without an avatar.
TEST_F(GmCoreActionTest, Execution)
{
    AddChar(5, Kind(219, 3));
    AddChar(6, Kind(219, 3, 0x10));
    AddChar(7, Kind(512, 0));
    struct Case {
        const char* name;
        uint32_t action, agent, noCall;
        uint32_t instanceType;
        bool key;
        std::vector<std::string> calls;
    };
    // The key sets the second argument of an attack to 1, unless noCall is given. Approaching a
    // living character adds a separate call-out, 27(3, 5). The dead and gadgets are walked to
    // instead: agent 6 gives 60 and 120, agent 7 gives 70 and 140, so the fake places agents by
    // number.
    const Case cases[] = {
        {"attack in combat", 0, 5, 0, 1, false, {"31(5, 0)"}},
        {"attack with the key", 0, 5, 0, 1, true, {"31(5, 1)"}},
        {"attack, no-call", 0, 5, 1, 1, true, {"31(5, 0)"}},
        {"attack outside combat", 0, 5, 0, 0, false, {}},
        {"approach a living character", 1, 5, 0, 1, false, {"44(5)"}},
        {"approach with the key", 1, 5, 0, 1, true, {"44(5)", "27(3, 5)"}},
        {"approach the dead", 1, 6, 0, 1, true, {"walk(60, 120, 2)"}},
        {"approach a gadget", 1, 7, 0, 1, false, {"walk(70, 140, 2)"}},
        {"action 2", 2, 5, 0, 1, true, {"50(5, 1)"}},
        {"action 3", 3, 7, 0, 1, false, {"56(7, 0)"}},
        {"action 5", 5, 7, 0, 1, false, {"74(7, 0)"}},
        {"a vanished avatar", 2, 8, 0, 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentFake().calls.clear();
        AgentFake().instanceType = c.instanceType;
        AgentFake().callKey = c.key;
        GmCoreActionExecute(c.action, c.agent, c.noCall);
        EXPECT_EQ(AgentFake().calls, c.calls);
    }
    // Attacking the hovered agent makes it the first selection.
    HudFake().secondSelected = 5;
    // Relies on the state left by the last row: a combat instance with the key up. Outside combat
    // the attack would be refused.
    GmCoreActionExecute(0, 5, 0);
    EXPECT_EQ(HudFake().firstSelected, 5u);
    EXPECT_EQ(HudFake().calls.back(), "AvSelectSetFirst(5)");
    // Action 4 is the game view's trade broadcast.
    const HFrame listener = FrCreate(root, 0, 78, CoreTradeListenProc, 0, nullptr);
    FrRegisterMsg(listener, GMCORE_MSG_TRADE);
    AgentFake().calls.clear();
    g_coreTraded = 0;
    GmCoreActionExecute(4, 5, 0);
    EXPECT_EQ(g_coreTraded, 5u);
    EXPECT_TRUE(AgentFake().calls.empty());
    FrDestroy(listener);
}

// Drives the control through its menu child as a user would: a fill request, then a choice. The
// refill count shows when a change of target makes the menu rebuild.
TEST_F(GmCoreActionTest, TheControlFillsItsMenuAndRunsCommands)
{
    AddChar(5, Kind(219, 3));
    AddChar(6, Kind(219, 3, 0x10));
    AgentFake().instanceType = 1;
    Armed(true);
    const HFrame control = FrCreate(parent, 0x100, 0, GmCoreActionProc, 0, nullptr);
    const HFrame menu = FrGetChildById(control, 0);
    ASSERT_NE(menu, 0u);
    // An empty target fills one disabled entry.
    FrNotifyParent(menu, UI_CTL_DROP_FILL, 0, 0);
    // Asserted because the entry is read by index below. Even without a target the menu is not
    // left empty.
    ASSERT_EQ(AgentFake().menu.size(), 1u);
    EXPECT_EQ(AgentFake().menu[0].value, 31u);
    EXPECT_TRUE(AgentFake().menu[0].disabled);
    EXPECT_EQ(AgentFake().menu[0].icon, nullptr);
    EXPECT_EQ(HudTextDump({AgentFake().menu[0].caption}).at(0), "id(38889)");
    // An agent: a refill, and the menu of the agent with toggle-box icons.
    FrSendMsg(control, GMCORE_MSG_AGENT, 6, nullptr);
    EXPECT_EQ(AgentFake().refills, 1u);
    FrNotifyParent(menu, UI_CTL_DROP_FILL, 0, 0);
    std::vector<uint32_t> values;
    std::vector<std::vector<uint16_t>> captions;
    // Entry 31 from the first fill is gone, so a fill replaces the list. The values and captions
    // are gathered to be compared as a whole, order included.
    for (const AgentFakeEntry& e : AgentFake().menu) {
        values.push_back(e.value);
        captions.push_back(e.caption);
        EXPECT_FALSE(e.disabled);
        EXPECT_EQ(e.icon, UiCtlToggleProc);
    }
    EXPECT_EQ(values, (std::vector<uint32_t>{25, 3}));
    EXPECT_EQ(HudTextDump(captions), (std::vector<std::string>{"id(38891)", "id(38888)"}));
    FrSendMsg(control, GMCORE_MSG_AGENT, 6, nullptr);
    EXPECT_EQ(AgentFake().refills, 1u) << "the same agent";
    // Choosing: command 3 for a dead character sends 27 {0}, a living one 27 {10}.
    AgentFake().calls.clear();
    FrNotifyParent(menu, UI_CTL_DROP_CHOSEN, 3, 0);
    FrSendMsg(control, GMCORE_MSG_AGENT, 5, nullptr);
    FrNotifyParent(menu, UI_CTL_DROP_CHOSEN, 3, 0);
    FrNotifyParent(menu, UI_CTL_DROP_CHOSEN, 24, 0);
    EXPECT_EQ(AgentFake().calls, (std::vector<std::string>{"27(0, 6)", "27(10, 5)", "31(5, 0)"}));
    // Names: the same name rebuilds nothing; an empty one clears the target.
    const uint32_t before = AgentFake().refills;
    FrSendMsg(control, GMCORE_MSG_NAME, reinterpret_cast<uintptr_t>(u"Ann"), nullptr);
    FrSendMsg(control, GMCORE_MSG_NAME, reinterpret_cast<uintptr_t>(u"Ann"), nullptr);
    EXPECT_EQ(AgentFake().refills, before + 1);
    AgentFake().calls.clear();
    FrNotifyParent(menu, UI_CTL_DROP_CHOSEN, 3, 0);
    EXPECT_TRUE(AgentFake().calls.empty()) << "a name target has no agent";
    FrSendMsg(control, GMCORE_MSG_NAME, reinterpret_cast<uintptr_t>(u""), nullptr);
    // Clearing the target by an empty name does not rebuild the menu, so the count stays at the
    // one refill caused by the first name.
    EXPECT_EQ(AgentFake().refills, before + 1);
    // An agent without an avatar is no target (logged).
    FrSendMsg(control, GMCORE_MSG_AGENT, 8, nullptr);
    EXPECT_TRUE(HudLogged("agent 8 has no avatar"));
    EXPECT_EQ(AgentFake().refills, before + 1);
}

// A death test runs its statement in a child process, so this process and its control survive each
// failure and the loop can go on. The empty pattern accepts any output. Command 3 lies between the
// two ranges because it is valid.
TEST_F(GmCoreActionTest, CommandsOutsideTheTableAreProgrammingErrors)
{
    const HFrame control = FrCreate(parent, 0x100, 0, GmCoreActionProc, 0, nullptr);
    // The edges of both ranges (0-2 and 4-23) and one inside.
    for (uint32_t command : {0u, 2u, 4u, 12u, 23u})
        EXPECT_DEATH(GmCoreActionRunCommand(control, command), "") << command;
}

// Measures the same text at three widths. Two offers above the limit must agree in both width and
// height, and one below it must be kept.
TEST_F(GmCoreActionTest, HintTextCutsItsWidthAt400)
{
    const HFrame hint = FrCreate(parent, 288, 0x1000000, GmHintTextProc, 0, nullptr);
    ASSERT_NE(hint, 0u);
    EXPECT_EQ(FrHasProc(hint, UiCtlTipProc), 1u);
    std::u16string longText;
    // Eight characters sixty times are 480, long enough to need several lines at the limit. With a
    // short text the width would stay small by itself and the cut would not be tested.
    for (int i = 0; i < 60; ++i) longText += u"warning ";
    FrSendMsg(hint, CTL_TEXTML_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(TextEncodeIdArgs(8, 7, longText.c_str(), 0)),
              nullptr);
    // 480 characters would fill 1000 or 2000 units; cut to 400 (the tip
    // frame's insets added around it), both offers measure alike.
    const float wide[2] = {1000, 5000};
    const float wider[2] = {2000, 5000};
    float cut[2] = {};
    float cutWider[2] = {};
    FrMeasure(hint, wide, cut);
    FrMeasure(hint, wider, cutWider);
    // The bounds are loose because the insets and the line breaks shift the exact width. The firm
    // check is that both offers give equal sizes.
    EXPECT_GT(cut[0], 300);
    EXPECT_LT(cut[0], 450);
    EXPECT_EQ(cut[0], cutWider[0]);
    EXPECT_EQ(cut[1], cutWider[1]);
    // Below 400 the offer stands.
    const float narrow[2] = {300, 5000};
    float kept[2] = {};
    FrMeasure(hint, narrow, kept);
    EXPECT_LE(kept[0], 300);
    EXPECT_GT(kept[1], cut[1]) << "narrower, so more lines";
}

} // namespace
