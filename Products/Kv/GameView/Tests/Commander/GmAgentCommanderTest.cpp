// The hero commander window over the real frame framework and character
// client: the agent handed to its children in order, its title, the close
// and presence broadcasts, the behaviour buttons' cells and requests, and
// the target button's enable state, cells, tooltips and requests as the
// window's description lays them out.
#include "Products/Kv/GameView/GmAgentCommander.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Agent/AvSelect.h"
#include "Products/Kv/GameView/GmHeroCommander.h"
#include "Products/Kv/GameView/Tests/Commander/CommanderKit.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliHero.h"

namespace {

// Opens the commander window on a hero, changes the agent, selection, target or bundle, and
// compares frame state and recorded requests with the expected values. OpenFor does the set-up in
// the order the window needs: map, active hero, commander entry, window, and then the agent
// message. Requests and messages to the child frames end up as strings in the shared fakes, so
// tests clear those lists before the step they want to observe. Everything created here hangs on
// the fixture's window handle, which TearDown destroys if it is still valid.
constexpr uint32_t kHero = 31;
constexpr uint32_t kFoe = 77;
constexpr uint32_t kFriend = 78;
constexpr uint32_t kThing = 88;

using Strings = std::vector<std::string>;

class GmAgentCommanderTest : public CommanderTest {
protected:
    void SetUp() override
    {
        CommanderTest::SetUp();
        CommanderFake().names = {{kHero, u"Koss"}, {kFoe, u"Grub"}, {kFriend, u"Ada"}};
        // The foe has 3 where the friend and the hero have 1, and the target button tests rely on
        // that difference. kThing is left out here and listed as an avatar below, which makes it a
        // target that is no character.
        CommanderFake().characters = {{kFoe, 3}, {kFriend, 1}, {kHero, 1}};
        HudFake().avatars = {kHero, kFoe, kFriend, kThing, kOwn};
    }
    void TearDown() override
    {
        // Some tests close or destroy the window themselves, so the handle is checked first. The
        // window must go before the base class takes down the UI context.
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        CommanderTest::TearDown();
    }
    // Enters the map, activates the hero with its commander entry (ordinal 1)
    // and opens its window.
    void OpenFor(uint32_t agent, uint32_t instanceType = 1)
    {
        Enter(instanceType);
        HudActivateHero(1, kHero);
        GmHeroEntry* entry = GmHeroCommanderGetOrAdd(kHero);
        ASSERT_NE(entry, nullptr);
        // The title shows the ordinal plus one, so this hero is number 2.
        entry->ordinal = 1;
        Make();
        FrSendMsg(window, GM_AGENT_CMD_MSG_AGENT, agent, nullptr);
        Step();
    }
    void Make()
    {
        window = FrCreate(parent, 0, 17, AgentCommanderWindowProc, 0, u"AgentCommander0");
        ASSERT_NE(window, HFrame(0));
        const float pos[2] = {20, 20};
        const float size[2] = {320, 100};
        FrSetPos(window, pos, size);
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    std::string Tip(HFrame button) const
    {
        // If the button does not answer, the pointer stays null and Dump gives "(none)".
        EncodedText tip = nullptr;
        FrSendMsg(button, GM_AGENT_CMD_MSG_TIP, 0, &tip);
        return Dump(tip);
    }

    HFrame window = 0;
};

TEST_F(GmAgentCommanderTest, SettingTheAgentTellsTheChildrenInOrderAndBroadcasts)
{
    // Listening starts before the window exists, so no broadcast of this id can be missed.
    Listen(GM_AGENT_CMD_MSG_TAKEN);
    Enter(1);
    HudActivateHero(1, kHero);
    GmHeroCommanderGetOrAdd(kHero)->ordinal = 1;
    // The window is made without OpenFor here, so that the messages sent on creation can be
    // checked apart from those sent when the agent is set.
    Make();
    // The doll's framing on create; the skill bar's style follows the instance type.
    EXPECT_EQ(CommanderFake().childMsgs, Strings{"3:82:{0,0,14}"});
    EXPECT_EQ(FrTestStyle(Child(GM_AGENT_CMD_CHILD_SKILLS), 0xFFFFFF00u), 0x5100u);
    ASSERT_FALSE(HudParentNotifies().empty());
    EXPECT_EQ(HudParentNotifies()[0].code, 7u);
    CommanderFake().childMsgs.clear();
    FrSendMsg(window, GM_AGENT_CMD_MSG_AGENT, kHero, nullptr);
    // Each string is child id, message and value, so "4:64:31" is message 64 to child 4 with agent
    // 31. The vector comparison checks the order too: child 5 comes after 4, 6, 7 and 9, and child
    // 3 last with two messages.
    EXPECT_EQ(CommanderFake().childMsgs,
              (Strings{"4:64:31", "6:64:31", "7:64:31", "9:64:31", "5:65:31", "3:78:31", "3:84:{3,1}"}));
    Step();
    EXPECT_EQ(Heard(), (std::vector<std::pair<uint32_t, uint32_t>>{{GM_AGENT_CMD_MSG_TAKEN, kHero}}));
    EXPECT_EQ(GmAgentCommanderAgent(window), kHero);
    // The buttons took the agent: a click of behaviour 2 commands the hero.
    Click(Child(2));
    // With nobody selected and no target this button is disabled, so its click adds nothing and
    // the list below holds the behaviour request alone.
    Click(Child(GM_AGENT_CMD_CHILD_TARGET));
    EXPECT_EQ(CommanderFake().sent, (Strings{"13(31,2)"}));
    // The same agent again changes nothing.
    CommanderFake().childMsgs.clear();
    FrSendMsg(window, GM_AGENT_CMD_MSG_AGENT, kHero, nullptr);
    EXPECT_TRUE(CommanderFake().childMsgs.empty());
    EXPECT_EQ(Heard().size(), 1u);
}

// The titles as the kit's decoder shows them, against the same texts built
// from the title table's parameters: 1 the ordinal + 1, 10 the roster label
// (the fake's text 900 + agent), 11 the name.
TEST_F(GmAgentCommanderTest, TheTitleNamesTheHerosOrdinalOrAnOtherAgent)
{
    const auto koss = TextParam::Text(11, Literal(u"Koss"));
    const auto ada = TextParam::Text(11, Literal(u"Ada"));
    OpenFor(kHero);
    // Ordinal 1 shows as 2, and the roster label is 900 + 31 = 931.
    const TextParam second[3] = {TextParam::Number(1, 2), TextParam::Text(10, TextEncodeId(931)), koss};
    EXPECT_EQ(DumpTitle(window), Decoded(TextEncodeIdPairs(50497, second, 3)));
    FrSendMsg(window, GM_AGENT_CMD_MSG_AGENT, kFriend, nullptr);
    // An agent that is not a hero gets another title text, without a number; its label is 900 + 78
    // = 978.
    const TextParam other[2] = {TextParam::Text(10, TextEncodeId(978)), ada};
    EXPECT_EQ(DumpTitle(window), Decoded(TextEncodeIdPairs(44155, other, 2)));
    // A renumbered hero refreshes its title.
    FrSendMsg(window, GM_AGENT_CMD_MSG_AGENT, kHero, nullptr);
    // The ordinal is written straight into the entry, and the broadcast that follows, carrying the
    // agent id, tells the window to build its title again. Ordinal 0 shows as 1.
    GmHeroCommanderFind(kHero)->ordinal = 0;
    const uint32_t record[1] = {kHero};
    FrBroadcastMsg(GM_AGENT_CMD_MSG_RENUMBERED, record, nullptr);
    const TextParam first[3] = {TextParam::Number(1, 1), TextParam::Text(10, TextEncodeId(931)), koss};
    EXPECT_EQ(DumpTitle(window), Decoded(TextEncodeIdPairs(50497, first, 3)));
}

TEST_F(GmAgentCommanderTest, AHeroWithoutItsCommanderEntryClosesItsWindow)
{
    OpenFor(kHero);
    // Agent 32 becomes an active hero but gets no commander entry, unlike kHero in OpenFor. The
    // window is already invalid when the agent message returns, without a Step.
    HudActivateHero(2, 32);
    FrSendMsg(window, GM_AGENT_CMD_MSG_AGENT, 32, nullptr);
    EXPECT_EQ(FrIsValid(window), 0u);
    EXPECT_TRUE(HudLogged("has no commander entry"));
}

TEST_F(GmAgentCommanderTest, TheCloseQueryBroadcastsAndNotifiesWithoutRefusing)
{
    Listen(GM_AGENT_CMD_MSG_CLOSED);
    OpenFor(kHero);
    // Opening the window has already notified the parent (code 7 in the first test), so the list
    // is emptied to make entry 0 the close notification.
    HudParentNotifies().clear();
    // A result other than 0 means that the close was not refused.
    EXPECT_NE(FrClose(window), 0u);
    Step();
    EXPECT_EQ(FrIsValid(window), 0u);
    EXPECT_EQ(Heard(), (std::vector<std::pair<uint32_t, uint32_t>>{{GM_AGENT_CMD_MSG_CLOSED, kHero}}));
    ASSERT_FALSE(HudParentNotifies().empty());
    EXPECT_EQ(HudParentNotifies()[0].code, 6u);
}

TEST_F(GmAgentCommanderTest, OnlyTheWindowOfTheAgentAnswersThePresenceQuestion)
{
    OpenFor(kHero);
    for (const auto& [agent, answer] : {std::pair{kHero, 1u}, std::pair{32u, 0u}}) {
        const uint32_t record[1] = {agent};
        // The answer starts at 0, so an agent for which no window replies reads as 0.
        uint32_t out = 0;
        FrBroadcastMsg(GM_AGENT_CMD_MSG_ASK, record, &out);
        EXPECT_EQ(out, answer) << agent;
    }
}

TEST_F(GmAgentCommanderTest, BehaviourButtonsDrawTheCurrentBehaviourAndCommandHeroesOnly)
{
    OpenFor(kHero);
    struct Case {
        uint32_t mode;
        uint32_t cells[3];
    };
    // Button i shows cell 2 * i, plus 1 when i is the hero's current mode. Mode 1 therefore gives
    // 0, 2 + 1 = 3 and 4.
    for (const Case& c : {Case{0, {1, 2, 4}}, Case{1, {0, 3, 4}}, Case{2, {0, 2, 5}}}) {
        HeroSetAiMode(kHero, c.mode);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(GmAgentBehaviourCell(Child(i)), c.cells[i]) << c.mode << " " << i;
    }
    EXPECT_EQ(Tip(Child(0)), "id(44156)");
    EXPECT_EQ(Tip(Child(1)), "id(44157)");
    EXPECT_EQ(Tip(Child(2)), "id(44158)");
    Click(Child(1));
    EXPECT_EQ(CommanderFake().sent, (Strings{"13(31,1)"}));
    // Not a hero: nothing is sent and no cell is current.
    FrSendMsg(window, GM_AGENT_CMD_MSG_AGENT, kFriend, nullptr);
    CommanderFake().sent.clear();
    Click(Child(0));
    EXPECT_TRUE(CommanderFake().sent.empty());
    // The plain cell of button 2 is 2 * 2 = 4; it was 5 while the hero was in mode 2.
    EXPECT_EQ(GmAgentBehaviourCell(Child(2)), 4u);
}

TEST_F(GmAgentCommanderTest, TheTargetButtonFollowsInstanceBundleTargetAndSelection)
{
    struct Case {
        const char* name;
        uint32_t instanceType;
        uint32_t bundle;
        uint32_t target;
        uint32_t selection;
        bool enabled;
        uint32_t cell;
        const char* tip;
    };
    // The rows pin down which condition wins. Outside instance type 1 the button is disabled with
    // cell 2, even with a target, though the tooltip still names that target. Within type 1 a
    // bundle gives cell 3, a target cell 1 and a selected foe cell 0; a friend or nobody gives the
    // disabled cell 2.
    const Case cases[] = {
        {"outside combat", 0, 0, 0, kFoe, false, 2, "id(56288, text10=id(8, str7=\"Koss\"))"},
        {"nobody selected", 1, 0, 0, 0, false, 2, "id(56287, text10=id(8, str7=\"Koss\"))"},
        {"a friend selected", 1, 0, 0, kFriend, false, 2, "id(56287, text10=id(8, str7=\"Koss\"))"},
        {"a foe selected", 1, 0, 0, kFoe, true, 0, "id(56285, text10=id(8, str7=\"Koss\"), text11=id(8, str7=\"Grub\"))"},
        {"a target", 1, 0, kFoe, 0, true, 1, "id(56286, text10=id(8, str7=\"Koss\"), text11=id(8, str7=\"Grub\"))"},
        {"a target that is no character", 1, 0, kThing, 0, true, 1, "id(56286, text10=id(8, str7=\"Koss\"), text11=id(704))"},
        {"a bundle", 1, 4000, 0, 0, true, 3, "id(57912, text10=id(8, str7=\"Koss\"), text11=id(4000))"},
        {"another instance type", 2, 0, kFoe, 0, false, 2, "id(56286, text10=id(8, str7=\"Koss\"), text11=id(8, str7=\"Grub\"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommanderFake().bundles.clear();
        if (c.bundle != 0) CommanderFake().bundles[kHero] = c.bundle;
        // Bundle and selection are in place before the window opens, so the button must read them
        // when it takes the agent. The target is set after OpenFor, which is what activates the
        // hero.
        HudFake().firstSelected = c.selection;
        OpenFor(kHero, c.instanceType);
        HeroSetTarget(kHero, c.target);
        const HFrame button = Child(GM_AGENT_CMD_CHILD_TARGET);
        EXPECT_EQ(FrIsEnabled(button) != 0, c.enabled);
        EXPECT_EQ(GmAgentTargetCell(button), c.cell);
        EXPECT_EQ(Tip(button), c.tip);
        FrDestroy(window);
        // The handle is cleared so that TearDown does not use it. The hero and its entry are
        // removed as well, because OpenFor adds both again for the next case and must not inherit
        // this target.
        window = 0;
        HeroRemoveAgent(kHero);
        GmHeroCommanderRemove(kHero);
    }
}

TEST_F(GmAgentCommanderTest, TheSelectionChangeUpdatesTheTargetButton)
{
    OpenFor(kHero);
    const HFrame button = Child(GM_AGENT_CMD_CHILD_TARGET);
    EXPECT_EQ(FrIsEnabled(button), 0u);
    // No Step stands between the selection change and the checks, so the button has to update
    // within this call.
    AvSelectSetFirst(kFoe);
    EXPECT_NE(FrIsEnabled(button), 0u);
    EXPECT_EQ(Tip(button), "id(56285, text10=id(8, str7=\"Koss\"), text11=id(8, str7=\"Grub\"))");
}

TEST_F(GmAgentCommanderTest, TheTargetButtonSetsClearsOrDropsTheBundle)
{
    OpenFor(kHero);
    const HFrame button = Child(GM_AGENT_CMD_CHILD_TARGET);
    AvSelectSetFirst(kFoe);
    Click(button);
    // The fakes merely record the request from the first click, so the test sets the target
    // itself. The second click then finds a target and asks to clear it with 0.
    HeroSetTarget(kHero, kFoe);
    Click(button);
    // The target is still set at this point, so the third click also shows that a bundle takes
    // precedence: it sends 15 rather than another 14.
    CommanderFake().bundles[kHero] = 4000;
    Click(button);
    EXPECT_EQ(CommanderFake().sent, (Strings{"14(31,77)", "14(31,0)", "15(31)"}));
}

} // namespace
