// The agent status panel and the selection panel: what the bars receive for
// the readings, the agent and player changes, the party-flag icon, the
// geometry, the clicks and the selection.
#include "Products/Kv/GameView/GmAgentStatus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Controls/FrInt.h"
#include "Engine/Agent/AvSelect.h"
#include "Products/Kv/GameView/GmAgentSelection.h"
#include "Products/Kv/GameView/Tests/Agent/AgentFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

namespace {

using BarMsgs = std::vector<std::pair<uint32_t, int64_t>>;

// Frames that heard the game view's select broadcasts: {id, flags, value}.
std::vector<std::vector<uint32_t>>& StatusHeard()
{
    // The list lives as long as the process, so entries of one test would be seen by the next.
    // SetUp clears it, and a test that checks several presses clears it again before each one.
    static std::vector<std::vector<uint32_t>> heard;
    return heard;
}

// Stands in for the game view. It copies the message and the first two words of its argument at
// once, since the sender owns that memory, and answers 0 itself. Other messages go to the base
// procedure so that the frame is created and destroyed normally.
uint32_t StatusListenProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GMSTATUS_MSG_SELECT_AGENT || record->message == GMSTATUS_MSG_SELECT_PLAYER) {
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        StatusHeard().push_back({record->message, words[0], words[1]});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Fixture for both panels. The fakes, the fade list and the heard list are global, so SetUp
// empties them before a panel exists. A test then builds a panel, sends it messages and reads back
// what the fakes recorded.
class GmAgentStatusTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        AgentFakeReset();
        AgentFades().clear();
        StatusHeard().clear();
        // The frame hears a broadcast only after registering for it, so both select messages are
        // registered here. Without this the heard list would stay empty and the click checks would
        // fail.
        listener = FrCreate(root, 0, 77, StatusListenProc, 0, nullptr);
        FrRegisterMsg(listener, GMSTATUS_MSG_SELECT_AGENT);
        FrRegisterMsg(listener, GMSTATUS_MSG_SELECT_PLAYER);
    }
    void TearDown() override
    {
        FrDestroy(listener);
        HudKitTest::TearDown();
    }
    // An agent is held in two fakes: the set of avatars that exist, and the record with the
    // readings. They are separate so that a case can remove the avatar and still leave the
    // readings in place.
    static void AddChar(uint32_t agent, const AgentFakeAvatar& a = {})
    {
        HudFake().avatars.insert(agent);
        AgentFake().chars[agent] = a;
    }
    // The panel is given child id 7, which Selects() uses to pick out its notifications. With
    // agent 0 the panel starts without a target and the test sends a player afterwards.
    HFrame Panel(uint32_t style, uint32_t agent = 0)
    {
        const HFrame panel = FrCreate(parent, style, 7, GmAgentStatusProc, agent, nullptr);
        EXPECT_NE(panel, 0u);
        return panel;
    }
    // The bar messages of child id after a refresh (the agent sent again).
    static BarMsgs Refreshed(HFrame panel, uint32_t agent, int32_t child)
    {
        // Creating the panel has already sent messages to the bars. Dropping them first means the
        // result holds exactly one refresh, and as the agent is normally unchanged, the refresh
        // carries no reset messages in front.
        AgentFake().bars.clear();
        FrSendMsg(panel, GMSTATUS_MSG_AGENT, agent, nullptr);
        BarMsgs msgs = AgentBarMsgs(child);
        for (auto& m : msgs)
            if (m.first == 70) m.second = m.second != 0 ? 1 : 0;   // the text: present or not
        return msgs;
    }
    // The last text the bar received (empty: none).
    static std::vector<uint16_t> BarText(int32_t child)
    {
        // The search runs from the newest message back and stops at the first text message for the
        // child, even when its text is empty. An older text therefore cannot hide the fact that
        // the last refresh removed it.
        for (auto it = AgentFake().bars.rbegin(); it != AgentFake().bars.rend(); ++it)
            if (it->childId == child && it->message == 70) return it->text;
        return {};
    }
    static void Press(HFrame panel, uint32_t button, uint32_t twice)
    {
        FrMouseRecord press{button, twice, 5, 5, 1, 1, 0};
        FrSendFrameMsg(FrResolve(panel), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
    }
    // The notifications 6 {1} the panel raised to the stand-in parent.
    static size_t Selects()
    {
        // Counts rather than returning a flag, so a notification raised twice is noticed. The list
        // is not cleared here; callers clear it before the step they want to count.
        size_t n = 0;
        for (const HudNotify& note : HudParentNotifies()) n += note.childId == 7 && note.code == 6 && note.arg == 1 ? 1 : 0;
        return n;
    }
    HFrame listener = 0;
};

// Each row builds one panel, refreshes it and compares the complete message list of one bar. The
// lists are vectors, so a changed order fails as well as a changed value.
TEST_F(GmAgentStatusTest, BarsReceiveTheReadingInOrder)
{
    struct Case {
        const char* name;
        uint32_t style;
        int32_t child;
        AgentFakeAvatar avatar;
        bool withAvatar;
        BarMsgs want;
        const char* text;
    };
    AgentFakeAvatar half;
    // The base reading for several rows. On the 2048 scale 0.5 becomes 1024 and 0.9 becomes 1843
    // (1843.2 cut down). The text is 0.5 x 480 = 240. The rate gives -0.02 x 480 = -9.6, and the
    // expected -5 matches that in steps of 2, rounded.
    half.health = AvBarInfo{0.5f, 480, -0.02f, 0.9f, 0};
    AgentFakeAvatar shortened = half;
    // With this bit the fill is 1024 x 0.8 = 819. Message 75 becomes 1638, which is 0.8 of 2048
    // and not 0.8 of the earlier 1843; that product would be 1474.
    shortened.health.flags = 0x20;
    AgentFakeAvatar dead;
    dead.flags = 0x10;
    dead.health = AvBarInfo{0, 480, 0, 1, 0x10};
    AgentFakeAvatar tiny;
    // The fill is 0.001 x 2048 = 2, but the text would be 0.001 x 100 = 0.1. It is raised to 1 so
    // that a nearly empty bar does not read 0. The dead row shows that a true zero stays 0.
    tiny.health = AvBarInfo{0.001f, 100, 0, 1, 0};
    AgentFakeAvatar tinted = half;
    tinted.colourIndex = 4;
    AgentFakeAvatar energy;
    // The rate is 0.1 x 30 = 3, and 3 / 0.33 = 9.09 gives the 9 of message 76. The text is 0.5 x
    // 30 = 15.
    energy.energy = AvBarInfo{0.5f, 30, 0.1f, 1, 0};
    AgentFakeAvatar gadget;
    gadget.type = 512;
    AgentFakeAvatar hexed = half;
    // Both bits are set on purpose. With one alone the row could not show which of them wins; kind
    // 7 instead of 5 comes from 0x40.
    hexed.health.flags = 0x40 | 0x01;
    // Style bits select what is compared: 0x8000 is the health bar (child 3), 0x4000 the energy
    // bar (child 4), 0x20000 adds text and pips, 0x40000 the tint and 0x100000 a full bar for
    // non-characters. A filled reading ends with 79 then 78, while the empty one in the last row
    // sends 78 first.
    const Case cases[] = {
        {"full display", 0x28000, 3, half, true, {{66, 1024}, {70, 1}, {75, 1843}, {76, -5}, {79, 8}, {78, 5}}, "id(4, num1=240)"},
        {"status 0x20: 80 % scale", 0x28000, 3, shortened, true, {{66, 819}, {70, 1}, {75, 1638}, {76, -5}, {79, 8}, {78, 5}}, "id(4, num1=240)"},
        {"dead", 0x28000, 3, dead, true, {{66, 0}, {70, 1}, {75, 2048}, {76, 0}, {79, 8}, {78, 5}}, "id(4, num1=0)"},
        {"never below 1", 0x28000, 3, tiny, true, {{66, 2}, {70, 1}, {75, 2048}, {76, 0}, {79, 8}, {78, 5}}, "id(4, num1=1)"},
        {"plain: no text, no pips", 0x8000, 3, half, true, {{66, 1024}, {70, 0}, {75, 1843}, {76, 0}, {79, 8}, {78, 5}}, "none"},
        {"flag 0x40 before 0x01", 0x8000, 3, hexed, true, {{66, 1024}, {70, 0}, {75, 1843}, {76, 0}, {79, 8}, {78, 7}}, "none"},
        {"tinted by colour index", 0x48000, 3, tinted, true, {{66, 1024}, {70, 0}, {75, 1843}, {76, 0}, {79, 4}, {78, 5}}, "none"},
        {"tinted without avatar", 0x48000, 3, tinted, false, {{66, 1024}, {70, 0}, {75, 1843}, {76, 0}, {79, 7}, {78, 5}}, "none"},
        {"energy: kind 3, unit 0.33", 0x24000, 4, energy, true, {{66, 1024}, {70, 1}, {75, 2048}, {76, 9}, {79, 8}, {78, 3}}, "id(4, num1=15)"},
        {"non-character shown full", 0x108000, 3, gadget, true, {{66, 2048}, {70, 0}, {75, 2048}, {76, 0}, {79, 8}, {78, 5}}, "none"},
        {"non-character: empty kind 8", 0x8000, 3, gadget, true, {{66, 0}, {70, 0}, {75, 2048}, {76, 0}, {78, 8}, {79, 8}}, "none"},
    };
    // Texts are gathered over all rows and decoded together after the loop. Both vectors grow in
    // the same branch, so their entries stay paired; rows marked "none" add to neither.
    std::vector<std::vector<uint16_t>> texts;
    std::vector<std::string> wanted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentFakeReset();
        HudFake().avatars.clear();
        AddChar(5, c.avatar);
        // Only the avatar goes, the record stays. The bar therefore still gets its readings, and
        // message 79 falls back from the colour index 4 to 7.
        if (!c.withAvatar) HudFake().avatars.erase(5);
        const HFrame panel = Panel(c.style, 5);
        EXPECT_EQ(Refreshed(panel, 5, c.child), c.want);
        const std::vector<uint16_t> text = BarText(c.child);
        EXPECT_EQ(text.empty(), std::string(c.text) == "none");
        if (!text.empty()) {
            texts.push_back(text);
            wanted.push_back(c.text);
        }
        FrDestroy(panel);
    }
    // The texts, read by the independent encoder.
    EXPECT_EQ(HudTextDump(texts), wanted);
}

// Follows the inactive state through three steps: setting it sends an empty reading to both bars,
// setting it again sends nothing, and naming another agent lifts it without a separate message.
TEST_F(GmAgentStatusTest, InactiveShowsKindTwoAndAChangeOfAgentPassesKindNine)
{
    AddChar(5);
    AddChar(6);
    const HFrame panel = Panel(0xC000, 5);
    AgentFake().bars.clear();
    FrSendMsg(panel, GMSTATUS_MSG_ACTIVE, 0, nullptr);
    // The same order as the empty reading of kind 8: 78 comes before 79, and the bar is emptied
    // (66 is 0) although the agent still has its readings.
    const BarMsgs empty2{{66, 0}, {70, 0}, {75, 2048}, {76, 0}, {78, 2}, {79, 8}};
    EXPECT_EQ(AgentBarMsgs(4), empty2);
    EXPECT_EQ(AgentBarMsgs(3), empty2);
    AgentFake().bars.clear();
    FrSendMsg(panel, GMSTATUS_MSG_ACTIVE, 0, nullptr);
    EXPECT_TRUE(AgentFake().bars.empty()) << "no change, nothing sent";
    // A new agent clears the inactive bit; each bar first gets tint 8, kind 9.
    AgentFake().bars.clear();
    FrSendMsg(panel, GMSTATUS_MSG_AGENT, 6, nullptr);
    for (int32_t child : {3, 4}) {
        const BarMsgs msgs = AgentBarMsgs(child);
        // Two reset messages plus the six of a full refresh make eight. This has to be an ASSERT,
        // because the next lines index into the list.
        ASSERT_GE(msgs.size(), 8u);
        EXPECT_EQ(msgs[0], (std::pair<uint32_t, int64_t>{79, 8}));
        EXPECT_EQ(msgs[1], (std::pair<uint32_t, int64_t>{78, 9}));
        // A filled reading closes with 78 whereas an empty one closes with 79, so this also tells
        // that the bar is showing real readings again.
        EXPECT_EQ(msgs.back().first, 78u);
        EXPECT_EQ(msgs.back().second, child == 3 ? 5 : 3) << "active again";
    }
    AgentFake().bars.clear();
    FrSendMsg(panel, GMSTATUS_MSG_AGENT, 6, nullptr);
    EXPECT_NE(AgentBarMsgs(3).front(), (std::pair<uint32_t, int64_t>{79, 8})) << "same agent: no reset";
}

// The icon needs four things at once: an outpost, no observing, a party member and a player other
// than the local one. The first row meets them all, and each other row breaks just one.
TEST_F(GmAgentStatusTest, PartyFlagIconOnlyForOwnPartyPlayersInOutposts)
{
    struct Case {
        const char* name;
        uint32_t instanceType;
        bool observing;
        uint32_t own;
        bool member;
        bool icon;
    };
    const Case cases[] = {
        {"own party, outpost", 0, false, 40, true, true},
        {"the local player", 0, false, 41, true, false},
        {"observing", 0, true, 40, true, false},
        {"combat instance", 1, false, 40, true, false},
        {"not in the party", 0, false, 40, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentFakeReset();
        AgentFake().instanceType = c.instanceType;
        AgentFake().observing = c.observing;
        AgentFake().ownAgent = c.own;
        // Player 3 maps to agent 41. The panel is sent the player number and finds the agent
        // through this table, so an own agent of 41 makes it the local player.
        AgentFake().playerAgents[3] = 41;
        if (c.member) AgentFake().ownParty[3] = 1;
        AddChar(41);
        const HFrame panel = Panel(0x8000);
        FrSendMsg(panel, GMSTATUS_MSG_PLAYER, 3, nullptr);
        const HFrame icon = FrGetChildById(panel, GMSTATUS_CHILD_FLAG);
        EXPECT_EQ(icon != 0, c.icon);
        // The snapshot lists the broadcasts the panel's frames are registered for. A panel without
        // the icon must not listen for the party message, and one with it must be registered once,
        // not twice.
        const std::vector<uint32_t> heard = UiKitSnapshot(panel).broadcasts;
        EXPECT_EQ(std::count(heard.begin(), heard.end(), 0x10000126u), c.icon ? 1 : 0);
        if (icon != 0) {
            EXPECT_EQ(FrIsShown(icon), 1u);
            // The membership is changed before any broadcast. The icon must stay visible through
            // the two messages that do not concern it, which shows that it rereads the party only
            // when both party and player match.
            AgentFake().ownParty[3] = 0;
            const uint32_t other = 4;
            // The record is a party number followed by a pointer to the player number. The player
            // variables must therefore outlive the broadcast call.
            const uintptr_t otherRecord[2] = {0, reinterpret_cast<uintptr_t>(&other)};
            FrBroadcastMsg(0x10000126, otherRecord, nullptr);
            EXPECT_EQ(FrIsShown(icon), 1u) << "another player";
            const uint32_t player = 3;
            const uintptr_t otherParty[2] = {1, reinterpret_cast<uintptr_t>(&player)};
            FrBroadcastMsg(0x10000126, otherParty, nullptr);
            EXPECT_EQ(FrIsShown(icon), 1u) << "another party";
            const uintptr_t ours[2] = {0, reinterpret_cast<uintptr_t>(&player)};
            FrBroadcastMsg(0x10000126, ours, nullptr);
            EXPECT_EQ(FrIsShown(icon), 0u);
            float size[2] = {};
            const float offered[2] = {100, 100};
            // The icon ignores the 100 x 100 it is offered and reports a fixed size of 24 x 24.
            FrMeasure(icon, offered, size);
            EXPECT_EQ(size[0], 24);
            EXPECT_EQ(size[1], 24);
        }
        FrDestroy(panel);
    }
}

TEST_F(GmAgentStatusTest, Geometry)
{
    AddChar(5);
    struct Case {
        uint32_t style;
        float w, h;
        float outW, outH;
    };
    // Bit 0x800 makes the health bar 0.08 of the longer side. In the last row the offer is taller
    // than wide, so 100 x 0.08 = 8 becomes the width and the full height is kept. In the 200 x 2
    // row the minimum of 4 wins even over the smaller offer.
    const Case cases[] = {
        {0xC000, 200, 100, 200, 34},      // both bars: 22 + 12
        {0x8000, 200, 100, 200, 22},
        {0xC800, 200, 30, 200, 28},       // thin: 200 x 0.08 = 16, + 12
        {0x8800, 200, 2, 200, 4},         // never thinner than 4
        {0x8800, 10, 200, 10, 200},       // taller than wide: 200 x 0.08 = 16, but only 10 wide
        {0x8800, 30, 100, 8, 100},
    };
    for (const Case& c : cases) {
        const HFrame panel = Panel(c.style, 5);
        const float offered[2] = {c.w, c.h};
        float size[2] = {};
        FrMeasure(panel, offered, size);
        EXPECT_FLOAT_EQ(size[0], c.outW) << std::hex << c.style << std::dec << " " << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(size[1], c.outH) << std::hex << c.style << std::dec << " " << c.w << "x" << c.h;
        FrDestroy(panel);
    }
    // Laid out at 200 x 34, the energy bar is the 12-unit strip at the
    // lower edge, the health bar above it.
    const HFrame panel = Panel(0xC000, 5);
    const float pos[2] = {10, 10};
    const float size[2] = {200, 34};
    FrSetPos(panel, pos, size);
    Step();
    float p[2], s[2], ps[2];
    uint32_t flags = 0;
    // Child positions are relative to the panel and count up from its lower edge: the panel sits
    // at 10, yet the energy bar is at 0. The health bar starts where the strip ends, and 12 + 22
    // fills the 34.
    FrGetGeometry(FrGetChildById(panel, GMSTATUS_CHILD_ENERGY), p, s, ps, &flags);
    EXPECT_FLOAT_EQ(p[1], 0);
    EXPECT_FLOAT_EQ(s[1], 12);
    EXPECT_FLOAT_EQ(s[0], 200);
    FrGetGeometry(FrGetChildById(panel, GMSTATUS_CHILD_HEALTH), p, s, ps, &flags);
    EXPECT_FLOAT_EQ(p[1], 12);
    EXPECT_FLOAT_EQ(s[1], 22);
    // The selection panel: the height is at most a fifth of the width. The
    // framework measures inside the panel's insets (1 below, 2 above) and
    // adds them back: 300 x 100 gives 60 + 3, 300 x 40 gives 37 + 3.
    const HFrame target = FrCreate(parent, 0, 110, GmAgentSelectionProc, 0, nullptr);
    for (const auto& [offer, want] : {std::pair<float, float>{100, 63}, {40, 40}}) {
        const float offered[2] = {300, offer};
        float out[2] = {};
        FrMeasure(target, offered, out);
        EXPECT_FLOAT_EQ(out[0], 300);
        EXPECT_FLOAT_EQ(out[1], want);
    }
}

// A press can have two results, recorded apart: call-outs in the fake's call list and a select
// broadcast in the listener's list. The call-outs need the full style and the key; the broadcast
// needs neither.
TEST_F(GmAgentStatusTest, ClicksCallOutThenSelect)
{
    AgentFakeAvatar dead;
    dead.flags = 0x10;
    AddChar(5);
    AddChar(6, dead);
    AgentFake().callKey = true;
    struct Case {
        const char* name;
        uint32_t style;
        uint32_t agent;
        uint32_t button;
        uint32_t twice;
        std::vector<std::string> calls;
        std::vector<std::vector<uint32_t>> heard;
    };
    const uint32_t b0 = GMSTATUS_MSG_SELECT_AGENT;
    // A living agent gives one call-out per bar, so two with 0x2C000 and one with 0x28000. A dead
    // one gives a single call-out despite both bars. A double click turns the flags from 6 into 7
    // on a full panel, but into 3 on a plain one. Another button does nothing.
    const Case cases[] = {
        {"full, both bars", 0x2C000, 5, 0, 0, {"27(5, 5)", "27(1, 5)"}, {{b0, 6, 5}}},
        {"full, double click", 0x28000, 5, 0, 1, {"27(5, 5)"}, {{b0, 7, 5}}},
        {"full, dead", 0x2C000, 6, 0, 0, {"27(0, 6)"}, {{b0, 6, 6}}},
        {"plain", 0xC000, 5, 0, 0, {}, {{b0, 6, 5}}},
        {"plain, double click", 0xC000, 5, 0, 1, {}, {{b0, 3, 5}}},
        {"other button", 0x2C000, 5, 1, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HFrame panel = Panel(c.style, c.agent);
        // Cleared after the panel is built, so that only the effects of the press are compared.
        AgentFake().calls.clear();
        StatusHeard().clear();
        Press(panel, c.button, c.twice);
        EXPECT_EQ(AgentFake().calls, c.calls);
        EXPECT_EQ(StatusHeard(), c.heard);
        FrDestroy(panel);
    }
    // Without the key: no call-out. A player panel names the player.
    AgentFake().callKey = false;
    AgentFake().playerAgents[3] = 5;
    const HFrame panel = Panel(0x2C000);
    FrSendMsg(panel, GMSTATUS_MSG_PLAYER, 3, nullptr);
    AgentFake().calls.clear();
    StatusHeard().clear();
    Press(panel, 0, 0);
    EXPECT_TRUE(AgentFake().calls.empty());
    // The last word is the player number 3 and not agent 5, which the panel resolved from it. The
    // flags are 6, as for a single click on an agent.
    EXPECT_EQ(StatusHeard(), (std::vector<std::vector<uint32_t>>{{GMSTATUS_MSG_SELECT_PLAYER, 6, 3}}));
}

// The same steps run once in an outpost and once in a combat instance. In the outpost the press
// and a matching selection each notify the parent; in combat neither does, and the selected state
// follows the broadcast directly.
TEST_F(GmAgentStatusTest, InAnOutpostTheSelectedBitWaitsForASelectionOfItsAgent)
{
    AddChar(5);
    AddChar(6);
    for (const uint32_t type : {0u, 1u}) {
        SCOPED_TRACE(type);
        AgentFake().instanceType = type;
        HudParentNotifies().clear();
        const HFrame panel = Panel(0xA000, 5);   // highlights, health bar
        Press(panel, 0, 0);
        EXPECT_EQ(Selects(), type == 0 ? 1u : 0u);
        FrSendMsg(panel, GMSTATUS_MSG_SELECTED, 1, nullptr);
        AgentFake().bars.clear();
        // The fifth word (index 4) of the selection record names the agent. Here it is 6, while
        // the panel shows 5.
        const uint32_t other[7] = {0, 0, 0, 0, 6, 0, 0};
        FrBroadcastMsg(0x10000020, other, nullptr);
        const BarMsgs cleared = AgentBarMsgs(3);
        // In an outpost the bit stays; in a combat instance it is cleared.
        EXPECT_EQ(cleared.empty(), type == 0);
        if (type == 1) {
            EXPECT_EQ(cleared, (BarMsgs{{74, 0}, {77, 0}}));
        }
        const uint32_t ours[7] = {0, 0, 0, 0, 5, 0, 0};
        // The press has already raised one notification in the outpost round. Without clearing,
        // the count below would be 2.
        HudParentNotifies().clear();
        FrBroadcastMsg(0x10000020, ours, nullptr);
        EXPECT_EQ(Selects(), type == 0 ? 1u : 0u) << "a selection naming the agent";
        FrDestroy(panel);
    }
}

// Walks the panel from no selection to a second-slot agent, a first selection, a new target and
// the deselect button. The steps build on each other, so their order matters.
TEST_F(GmAgentStatusTest, SelectionPanelFollowsTheSelection)
{
    AgentFakeAvatar enemy;
    enemy.colour = 0xFFFF0000;
    AddChar(5, enemy);
    AddChar(6, enemy);
    const HFrame target = FrCreate(parent, 0, 110, GmAgentSelectionProc, 0, nullptr);
    const HFrame status = FrGetChildById(target, GMSELECT_CHILD_STATUS);
    const HFrame back = FrGetChildById(target, GMSELECT_CHILD_BACK);
    const HFrame button = FrGetChildById(target, GMSELECT_CHILD_DESELECT);
    ASSERT_NE(status, 0u);
    AgentSpyOn(status);
    // Reads the three frames anew on each call. They must always be shown or hidden together.
    auto shown = [&] {
        return std::vector<uint32_t>{FrIsShown(status), FrIsShown(back), FrIsShown(button)};
    };
    EXPECT_EQ(shown(), (std::vector<uint32_t>{0, 0, 0}));
    // Only the second slot: the status panel gets that agent, all stay hidden.
    HudFake().secondSelected = 6;
    // The record is all zeros, yet the status panel receives agent 6. The panel takes the
    // selection from the selection state, and the broadcast merely tells it to look again.
    FrBroadcastMsg(0x10000020, std::vector<uint32_t>(7, 0).data(), nullptr);
    EXPECT_EQ(AgentSpied().back(), (std::pair<uint32_t, uint32_t>{GMSTATUS_MSG_AGENT, 6}));
    EXPECT_EQ(shown(), (std::vector<uint32_t>{0, 0, 0}));
    AgentFades().clear();
    AvSelectSetFirst(5);
    EXPECT_EQ(shown(), (std::vector<uint32_t>{1, 1, 1}));
    // The first appearance is one fade that starts at 1 and lasts 0, so the panel is fully visible
    // at once. The size is asserted because the entries are indexed next.
    ASSERT_EQ(AgentFades().size(), 1u);
    EXPECT_EQ(AgentFades()[0].flags, 0u);
    EXPECT_FLOAT_EQ(AgentFades()[0].start, 1);
    EXPECT_FLOAT_EQ(AgentFades()[0].duration, 0);
    // Re-targeting while shown fades in from 0.65 over 0.25 s.
    AvSelectSetFirst(6);
    ASSERT_EQ(AgentFades().size(), 2u);
    EXPECT_EQ(AgentFades()[1].childId, GMSELECT_CHILD_STATUS);
    EXPECT_FLOAT_EQ(AgentFades()[1].start, 0.65f);
    EXPECT_FLOAT_EQ(AgentFades()[1].end, 1);
    EXPECT_FLOAT_EQ(AgentFades()[1].duration, 0.25f);
    EXPECT_EQ(AgentFades()[1].flags & FR_FADE_FROM_START, 0u);
    // The deselect button clears the selection, and the panel hides.
    FrNotifyParent(button, 6, 0, 0);
    // The button does not hide the frames itself in a way a test could mistake for success: the
    // recorded call shows that the selection was cleared.
    EXPECT_EQ(HudFake().calls.back(), "AvSelectSetFirst(0)");
    EXPECT_EQ(shown(), (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(GmAgentStatusTest, SelectionTint)
{
    struct Case {
        const char* name;
        uint32_t instanceType;
        uint32_t mapFlags;
        uint32_t category;
        uint32_t word;
        uint32_t type;
        uint32_t want;
    };
    // The wanted tint is the agent's colour with its alpha replaced by 0x80, so 0xFFFF0000 becomes
    // 0x80FF0000; 0 means no tint. Map flag 0x20000 drops the tint for the friendly row but keeps
    // it for the hostile one. The two words without allegiance differ only in their last byte.
    const Case cases[] = {
        {"combat, hostile", 1, 0, 3, 0x41424344, 219, 0x80FF0000},
        {"combat, friendly", 1, 0, 1, 0x41424344, 219, 0x8000FF00},
        {"outpost", 0, 0, 3, 0x41424344, 219, 0},
        {"map 0x20000, hostile", 1, 0x20000, 3, 0x41424344, 219, 0x80FF0000},
        {"map 0x20000, friendly", 1, 0x20000, 1, 0x41424344, 219, 0},
        {"no allegiance c", 1, 0, 3, 0x6E6F6E63, 219, 0},
        {"no allegiance n", 1, 0, 3, 0x6E6F6E6E, 219, 0},
        {"not a character", 1, 0, 3, 0x41424344, 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentFakeAvatar a;
        a.allegiance = c.category;
        a.colour = c.category == 3 ? 0xFFFF0000 : 0xFF00FF00;
        a.type = c.type;
        // Overwrites the record of agent 5, so each row starts from a fresh avatar with only the
        // listed fields changed.
        AddChar(5, a);
        HudFake().allegiances[5] = c.word;
        AgentFake().instanceType = c.instanceType;
        AgentFake().mapFlags = c.mapFlags;
        EXPECT_EQ(GmAgentSelectionTint(5), c.want);
    }
    // The background receives it.
    AgentFake().instanceType = 1;
    AgentFake().mapFlags = 0;
    HudFake().allegiances[5] = 0x41424344;
    AgentFakeAvatar hostile;
    // The last row left agent 5 as a non-character, which has no tint. The default avatar replaces
    // it and, as the wanted value shows, counts as hostile and red.
    AddChar(5, hostile);
    const HFrame target = FrCreate(parent, 0, 110, GmAgentSelectionProc, 0, nullptr);
    AgentSpyOn(FrGetChildById(target, GMSELECT_CHILD_BACK));
    AvSelectSetFirst(5);
    EXPECT_EQ(AgentSpied().back(), (std::pair<uint32_t, uint32_t>{GMSELECT_MSG_TINT, 0x80FF0000}));
}

} // namespace
