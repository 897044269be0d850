// The agent name label, the status icons and the upkeep tip.
#include "Products/Kv/GameView/GmAgentNameLabel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/GameView/GmAgentStatusDot.h"
#include "Products/Kv/GameView/Tests/Agent/AgentFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstSkill.h"

namespace {

// The encoded text a text control holds (terminator included; empty: none).
std::vector<uint16_t> LabelWordsOf(HFrame text, uint32_t message)
{
    // The caller passes the message because the two kinds of text control used here have different
    // ids for reading their text.
    TArray<char16_t> words;
    FrSendMsg(text, message, 0, &words);
    std::vector<uint16_t> w;
    // Stops at the first zero or at the end of the array, whichever comes first, so the one
    // terminator added below is the only one. A control that fills in nothing gives an empty
    // vector.
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    if (!w.empty()) w.push_back(0);
    return w;
}

// Texts read during a test and the readable forms expected of them,
// dumped by the independent encoder in one run at the end.
struct LabelExpect {
    std::vector<std::vector<uint16_t>> texts;
    std::vector<std::string> wanted;
    // Only stores the pair. Nothing is compared until Check runs, so a test that leaves out Check
    // has tested none of its texts.
    void operator()(const std::vector<uint16_t>& text, const std::string& want)
    {
        texts.push_back(text);
        wanted.push_back(want);
    }
    void Check() const
    {
        std::vector<std::string> got;
        std::vector<std::vector<uint16_t>> present;
        for (const auto& t : texts)
            if (!t.empty()) present.push_back(t);
        const std::vector<std::string> dumps = HudTextDump(present);
        // Empty texts are left out of the dump, so k moves on only for those present. For the
        // texts A, empty, B the dump has two lines, and got becomes A, "empty", B, in step with
        // wanted.
        size_t k = 0;
        for (const auto& t : texts) got.push_back(t.empty() ? "empty" : dumps.at(k++));
        EXPECT_EQ(got, wanted);
    }
};

class GmAgentLabelTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        // The fakes are static and outlive a test, so they are cleared here to keep one test's
        // agents out of the next.
        AgentFakeReset();
    }
    static void AddChar(uint32_t agent, const AgentFakeAvatar& a = {})
    {
        // The agent goes into both the avatar set and the scripted records, because AvGetType
        // answers 0 unless it finds both.
        HudFake().avatars.insert(agent);
        AgentFake().chars[agent] = a;
    }
    // The label starts without an agent; a test then sends GMLABEL_MSG_AGENT or GMLABEL_MSG_PLAYER
    // to give it one.
    HFrame Label(uint32_t style) { return FrCreate(parent, style, 2, GmAgentNameLabelProc, 0, nullptr); }
    static std::vector<uint16_t> Name(HFrame label)
    {
        return LabelWordsOf(FrGetChildById(label, GMLABEL_CHILD_NAME), CTL_TEXTML_MSG_GET_TEXT);
    }
    static std::vector<uint16_t> Line(HFrame label)
    {
        return LabelWordsOf(FrGetChildById(label, GMLABEL_CHILD_PROFESSIONS), CTL_TEXTML_MSG_GET_TEXT);
    }
    LabelExpect expect;
};

TEST_F(GmAgentLabelTest, ProfessionTexts)
{
    // The names' text ids come from the constant table, so the expected texts follow the table.
    const std::string p1 = "id(" + std::to_string(ConstGetProfessionValueA(1)) + ")";
    const std::string p2 = "id(" + std::to_string(ConstGetProfessionValueA(2)) + ")";
    struct Case {
        uint32_t primary, secondary;
        int32_t level;
        std::string want;
    };
    // The text id depends on what is known: 825 for one profession, 826 for two, 705 for a level
    // alone and 1 for nothing. A level of -1 leaves num1 out.
    const Case cases[] = {
        {1, 0, 5, "id(825, text10=" + p1 + ", num1=5)"},
        {1, 0, -1, "id(825, text10=" + p1 + ")"},
        {1, 2, 5, "id(826, text10=" + p1 + ", text11=" + p2 + ", num1=5)"},
        {0, 0, 7, "id(705, num1=7)"},
        {0, 0, -1, "id(1)"},
        {40, 0, -1, "id(1)"},   // a profession beyond 10 (server data) is none
    };
    for (const Case& c : cases) expect(HudWords(GmProfessionText(c.primary, c.secondary, c.level)), c.want);
    expect.Check();
    // The bad profession is dropped from the text but has to leave a line in the log.
    EXPECT_TRUE(HudLogged("profession 40 out of range"));
}

TEST_F(GmAgentLabelTest, AFrozenLabelKeepsItsTextsUntilUnfrozen)
{
    AgentFakeAvatar ann;
    ann.name = u"Ann";
    ann.primary = 1;
    ann.level = 5;
    AddChar(5, ann);
    const HFrame label = Label(0x100);
    const std::string p1 = "id(" + std::to_string(ConstGetProfessionValueA(1)) + ")";
    const std::string p2 = "id(" + std::to_string(ConstGetProfessionValueA(2)) + ")";
    FrSendMsg(label, GMLABEL_MSG_AGENT, 5, nullptr);
    expect(Name(label), "id(8, str7=\"Ann\")");
    expect(Line(label), "id(825, text10=" + p1 + ", num1=5)");
    // Argument 0 freezes the label. The record is then changed and four broadcasts name agent 5,
    // and neither text may move.
    FrSendMsg(label, GMLABEL_MSG_ACTIVE, 0, nullptr);
    AgentFake().chars[5].name = u"Bob";
    AgentFake().chars[5].secondary = 2;
    FrUiBroadcast<AV_MSG_CHAR_CREATED>({5});
    FrUiBroadcast<AV_MSG_CHAR_LEVEL>({5, 0});
    FrUiBroadcast<AV_MSG_CHAR_PROFESSIONS>({5, 0, 0});
    FrUiBroadcast<UI_MSG_MINION_NAME>(StateMsgAgentName{5, u"Bob"});
    expect(Name(label), "id(8, str7=\"Ann\")");
    expect(Line(label), "id(825, text10=" + p1 + ", num1=5)");
    // Unfreezing alone must bring both texts up to date; no further broadcast is sent before they
    // are read.
    FrSendMsg(label, GMLABEL_MSG_ACTIVE, 1, nullptr);
    expect(Name(label), "id(8, str7=\"Bob\")");
    expect(Line(label), "id(826, text10=" + p1 + ", text11=" + p2 + ", num1=5)");
    // A broadcast about another agent changes nothing; about ours, the line.
    AgentFake().chars[5].level = 6;
    FrUiBroadcast<AV_MSG_CHAR_LEVEL>({6, 0});
    expect(Line(label), "id(826, text10=" + p1 + ", text11=" + p2 + ", num1=5)");
    // The broadcast's second word is 0, yet the line must show 6: the level comes from the avatar
    // query, and the message only says when to ask.
    FrUiBroadcast<AV_MSG_CHAR_LEVEL>({5, 0});
    expect(Line(label), "id(826, text10=" + p1 + ", text11=" + p2 + ", num1=6)");
    // Clearing: both texts string 1.
    FrSendMsg(label, GMLABEL_MSG_AGENT, 0, nullptr);
    expect(Name(label), "id(1)");
    expect(Line(label), "id(1)");
    expect.Check();
}

// Message 178 naming the own agent: the character client raises the own
// agent's command on the avatars' creation id, as the avatars' record
// {agent}. The label of that agent takes its name again; a command of
// another agent leaves it as it is.
TEST_F(GmAgentLabelTest, TheOwnAgentsCommandRefreshesItsLabel)
{
    AgentFakeAvatar own;
    own.name = u"Own";
    AddChar(30, own);
    const HFrame label = Label(0x100);
    FrSendMsg(label, GMLABEL_MSG_AGENT, 30, nullptr);
    expect(Name(label), "id(8, str7=\"Own\")");
    // Renaming the record sends nothing by itself, so the label can change only through the
    // commands below. Agent 31's must leave it alone, and agent 30's must make it read the name
    // again.
    AgentFake().chars[30].name = u"Owner";
    StateMsgSend<UI_MSG_OWN_AGENT_COMMAND>({31});
    expect(Name(label), "id(8, str7=\"Own\")");
    StateMsgSend<UI_MSG_OWN_AGENT_COMMAND>({30});
    expect(Name(label), "id(8, str7=\"Owner\")");
    expect.Check();
}

TEST_F(GmAgentLabelTest, StylesAndKinds)
{
    AgentFakeAvatar ann;
    ann.name = u"Ann";
    ann.primary = 1;
    ann.level = 5;
    AddChar(5, ann);
    // Style 0x800: no name child and no name broadcast; 0x400 drops the level.
    const HFrame bare = Label(0x800 | 0x400);
    EXPECT_EQ(FrGetChildById(bare, GMLABEL_CHILD_NAME), 0u);
    const std::vector<uint32_t> heard = UiKitSnapshot(bare).broadcasts;
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0x1000001Eu), 0);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0x1000001Du), 1);
    FrSendMsg(bare, GMLABEL_MSG_AGENT, 5, nullptr);
    // Agent 5 has level 5, but with style 0x400 the text must come without num1.
    expect(Line(bare), "id(825, text10=id(" + std::to_string(ConstGetProfessionValueA(1)) + "))");
    // A gadget without a known name keeps the empty text and an empty line.
    AgentFakeAvatar gadget;
    gadget.type = 512;
    AddChar(6, gadget);
    const HFrame label = Label(0x100);
    FrSendMsg(label, GMLABEL_MSG_AGENT, 6, nullptr);
    expect(Name(label), "id(1)");
    expect(Line(label), "id(1)");
    // A player: the player's name, and the line of the player's agent.
    AgentFake().playerAgents[3] = 5;
    AgentFake().playerNames[3] = u"Cy";
    // Player 3 stands for agent 5, whose own name is Ann. The name must be Cy, from the player
    // table, while the profession and level come from the agent.
    FrSendMsg(label, GMLABEL_MSG_PLAYER, 3, nullptr);
    expect(Name(label), "id(8, str7=\"Cy\")");
    expect(Line(label), "id(825, text10=id(" + std::to_string(ConstGetProfessionValueA(1)) + "), num1=5)");
    expect.Check();
}

TEST_F(GmAgentLabelTest, StatusIconsFollowFlagsAndMarkers)
{
    AgentFakeAvatar a;
    // These two flag bits light icons 1 and 3, and marker 2 lights icon 0, which gives the first
    // expected row.
    a.flags = 0x80 | 0x800;
    a.marker = 2;
    AddChar(5, a);
    const HFrame dots = FrCreate(parent, 0x100, 5, GmAgentStatusDotProc, 5, nullptr);
    auto shown = [&] {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < 5; ++i) out.push_back(FrIsShown(FrGetChildById(dots, i)));
        return out;
    };
    EXPECT_EQ(shown(), (std::vector<uint32_t>{1, 1, 0, 1, 0}));
    // The image cell is the marker kind less one: kind 2 shows cell 1, and kind 3 further down
    // shows cell 2.
    EXPECT_EQ(CtlImageListGetCell(FrGetChildById(dots, 0)), 1);
    // A change outside the mask 0x8882 is not applied; inside it is.
    const uint32_t outside[3] = {5, 0x8002, 0x0001};
    FrBroadcastMsg(0x10000009, outside, nullptr);
    EXPECT_EQ(shown(), (std::vector<uint32_t>{1, 1, 0, 1, 0}));
    // The third word decides whether the change counts: 0x8000 lies in the mask, while the 0x0001
    // before it does not. Once accepted, the whole second word replaces the flags, so 0x8002
    // lights icons 2 and 4 and puts out 1 and 3. The scripted record still holds 0x880, so the new
    // flags come from the message.
    const uint32_t inside[3] = {5, 0x8002, 0x8000};
    FrBroadcastMsg(0x10000009, inside, nullptr);
    EXPECT_EQ(shown(), (std::vector<uint32_t>{1, 0, 1, 0, 1}));
    // The third word covers the whole mask here, so only the agent id can be the reason for
    // ignoring it.
    const uint32_t otherAgent[3] = {6, 0, 0x8882};
    FrBroadcastMsg(0x10000009, otherAgent, nullptr);
    EXPECT_EQ(shown(), (std::vector<uint32_t>{1, 0, 1, 0, 1}));
    // Layout: 16-unit icons from the right, centred in a 30-high frame.
    const float pos[2] = {0, 0};
    const float size[2] = {100, 30};
    FrSetPos(dots, pos, size);
    Step();
    float p[2], s[2], ps[2];
    uint32_t flags = 0;
    FrGetGeometry(FrGetChildById(dots, 0), p, s, ps, &flags);
    // Icons 0, 2 and 4 are shown. The first sits at 100 - 16 = 84 and is centred at (30 - 16) / 2
    // = 7.
    EXPECT_FLOAT_EQ(p[0], 84);
    EXPECT_FLOAT_EQ(p[1], 7);
    EXPECT_FLOAT_EQ(s[0], 16);
    FrGetGeometry(FrGetChildById(dots, 4), p, s, ps, &flags);
    // Hidden icons take no room: icon 4 is the third one shown, so it sits at 100 - 3 * 16 = 52.
    EXPECT_FLOAT_EQ(p[0], 52);
    const float offered[2] = {100, 30};
    float measured[2] = {};
    FrMeasure(dots, offered, measured);
    // The measured width counts shown icons only, 3 * 16 = 48, and is less than the 100 offered.
    EXPECT_FLOAT_EQ(measured[0], 48);
    EXPECT_FLOAT_EQ(measured[1], 16);
    // Markers: another agent's hides ours; a kind outside 1-3 is logged and
    // hides it; kind 0 hides it quietly.
    const uint32_t otherMarker[2] = {6, 3};
    FrBroadcastMsg(0x1000000A, otherMarker, nullptr);
    EXPECT_EQ(FrIsShown(FrGetChildById(dots, 0)), 0u);
    const uint32_t ours[2] = {5, 3};
    FrBroadcastMsg(0x1000000A, ours, nullptr);
    EXPECT_EQ(FrIsShown(FrGetChildById(dots, 0)), 1u);
    EXPECT_EQ(CtlImageListGetCell(FrGetChildById(dots, 0)), 2);
    // Emptied so that the check below sees only what kind 0 logs.
    HudLogs().clear();
    const uint32_t zero[2] = {5, 0};
    FrBroadcastMsg(0x1000000A, zero, nullptr);
    EXPECT_EQ(FrIsShown(FrGetChildById(dots, 0)), 0u);
    EXPECT_FALSE(HudLogged("marker kind"));
    for (uint32_t kind : {4u, 9u}) {
        // The marker is shown again before each bad kind; otherwise it would still be hidden from
        // the step before and the check would prove nothing.
        FrBroadcastMsg(0x1000000A, ours, nullptr);
        const uint32_t bad[2] = {5, kind};
        FrBroadcastMsg(0x1000000A, bad, nullptr);
        EXPECT_EQ(FrIsShown(FrGetChildById(dots, 0)), 0u);
        EXPECT_TRUE(HudLogged("marker kind " + std::to_string(kind)));
    }
    // An agent without a character avatar shows nothing.
    HudFake().avatars.erase(5);
    FrSendMsg(dots, GMSTATUSDOT_MSG_AGENT, 5, nullptr);
    EXPECT_EQ(shown(), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
}

TEST_F(GmAgentLabelTest, UpkeepTipNamesSkillAndCaster)
{
    AgentFakeAvatar ann;
    ann.name = u"Ann";
    AddChar(5, ann);
    AgentFakeAvatar gadget;
    gadget.type = 512;
    AddChar(6, gadget);
    const uint32_t skill = 10;
    // Caster 5 is a character and appears by name; caster 6 is a nameless gadget of type 512, for
    // which the tip shows text 704.
    for (const auto& [caster, want] : {std::pair<uint32_t, std::string>{5, "id(8, str7=\"Ann\")"}, {6, "id(704)"}}) {
        // The tip gets the address of this local, which stays alive until the tip is destroyed at
        // the end of the round.
        const GmUpkeepInfoArg info{0, skill, caster};
        const HFrame tip = FrCreate(parent, 0, 9, GmUpkeepInfoProc, reinterpret_cast<uintptr_t>(&info), nullptr);
        expect(LabelWordsOf(FrGetChildById(tip, 0), CTL_TEXT_MSG_GET_TEXT),
               "id(" + std::to_string(ConstGetSkill(skill)->name) + ")");
        expect(LabelWordsOf(FrGetChildById(tip, 1), CTL_TEXT_MSG_GET_TEXT), want);
        expect(LabelWordsOf(FrGetChildById(tip, 2), CTL_TEXT_MSG_GET_TEXT), "id(1114)");
        uint32_t colours[3] = {};
        for (int32_t i = 0; i < 3; ++i) FrSendMsg(FrGetChildById(tip, i), CTL_TEXT_MSG_GET_COLOUR, 0, &colours[i]);
        // The skill name has its own colour, while the caster and the last line are both opaque
        // white.
        EXPECT_EQ(colours[0], 0xFF80FFFFu);
        EXPECT_EQ(colours[1], 0xFFFFFFFFu);
        EXPECT_EQ(colours[2], 0xFFFFFFFFu);
        // Both rounds create their tip as child 9 of the same parent, so the first has to go
        // before the second is made.
        FrDestroy(tip);
    }
    expect.Check();
}

} // namespace
