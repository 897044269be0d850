// The quest details and mission panels on the UI kit with a scripted
// character client: the objectives parser, the details request and fill,
// the location line and the description's place, and the mission panel's
// rows as objectives are added, completed and changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Windows/Quest/QuestDetails.h"
#include "Products/Kv/Windows/Quest/QuestLog.h"
#include "Products/Kv/Windows/Quest/Tests/QuestKit.h"

namespace quest_details_test {

using Words = std::vector<uint16_t>;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// The encoded words are copied into a string the test owns, so its c_str() can stand in the kit's
// tables and be compared word by word later.
std::u16string Literal(const char16_t* s) { return QuestEncoded(TextEncodeIdArgs(8, 7, s, 0)); }

// Each case compares the whole task list, so it checks the order and the number of pieces as well
// as their texts. The second member of a QuestTask is 0 for an open task and 1 for a done one.
TEST(QuestObjectives, KeywordsSplitTheTextIntoTasks)
{
    struct Case {
        const char16_t* text;
        std::vector<QuestTask> tasks;
    };
    // A keyword sets the state of the piece after it and leaves no text of its own, while any
    // other brace stays in its piece. In the last case "{s}a{b}{sc}c" gives "a" open, "{b}" open
    // because it inherits the state of {s}, and "c" done after {sc}.
    const Case cases[] = {
        {u"{s}Find the key{sc}Open the door", {{u"Find the key", 0}, {u"Open the door", 1}}},
        {u"{sc}Done{s}", {{u"Done", 1}}},                                  // ends right after a keyword
        {u"{s}", {}},
        {u"", {}},
        {u"Plain text", {{u"Plain text", 0}}},                             // no keyword: one open task
        {u"One{two}Three{", {{u"One", 0}, {u"{two}Three", 0}, {u"{", 0}}},   // a piece per "{"
        {u"{SC}Loud{S}quiet", {{u"Loud", 1}, {u"quiet", 0}}},              // keywords ignore case
        {u"{s}a{b}{sc}c", {{u"a", 0}, {u"{b}", 0}, {u"c", 1}}},
    };
    for (const Case& c : cases) {
        const std::vector<QuestTask> got = QuestParseObjectives(c.text);
        // This has to be an ASSERT: the loop below indexes c.tasks by the size of got and would
        // read past its end if got were longer. The message narrows each char16_t to a char, which
        // is enough for these ASCII texts.
        ASSERT_EQ(got.size(), c.tasks.size()) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.tasks[i]);
    }
}

class QuestDetailsTest : public QuestTest {
protected:
    HFrame panel = 0;

    // Creates the quest or reuses the entry already there, so fields set by an earlier call with
    // the same id remain. The reference stays valid while the entry is in the map, so a test can
    // go on changing the quest after the panel is built.
    QuestKitQuest& Quest(uint32_t id)
    {
        QuestKitQuest& q = QuestKit().quests[id];
        q.name = Literal(u"A quest");
        return q;
    }
    // Call Quest(id) first, because the kit's CharCliGetQuestDetails asserts that the quest is in
    // its table. The item lives only until this method returns, which covers the creation and the
    // first step.
    HFrame MakePanel(uint32_t id)
    {
        const QuestLogItem item = {QUEST_ITEM_QUEST, id};
        panel = Make(QuestChallengeProc, 240, 200, Ptr(&item));
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(panel, id); }
    std::vector<HFrame> Tasks() const { return QuestChildren(Child(QUEST_DETAILS_TASKS)); }
    // The colour is read from the text child inside the row, not from the row itself. It stays 0
    // if the message writes nothing.
    static uint32_t Colour(HFrame task)
    {
        uint32_t colour = 0;
        FrSendMsg(FrGetChildById(task, QUEST_TASK_TEXT), CTL_TEXTML_MSG_GET_TEXT_COLOUR, 0, &colour);
        return colour;
    }
    // Hands the panel a decoded text directly, so the test chooses the words instead of taking
    // those of the kit's decoder. The step afterwards lets the layout settle before rectangles are
    // read.
    void Decoded(const char16_t* text)
    {
        const FrTextReadyMsg ready = {0, text};
        FrSendFrameMsg(FrLookup(panel), FR_MSG_TEXT_READY, Ptr(&ready), nullptr);
        Step();
    }
};

TEST_F(QuestDetailsTest, AQuestWithoutDetailsAsksOnceAndFillsWhenTheyArrive)
{
    QuestKitQuest& q = Quest(7);
    MakePanel(7);
    using Requests = std::vector<std::pair<std::string, uint32_t>>;
    // The quest's detailed flag is still false, so CharCliGetQuestDetails answers 0 and the panel
    // has to send a request.
    EXPECT_EQ(QuestKit().requests, (Requests{{"details", 7}}));
    EXPECT_TRUE(QuestMlTextOf(Child(QUEST_DETAILS_DESCRIPTION)).empty());
    QuestLogItem item = QUEST_ITEM_NOTHING;
    FrSendMsg(panel, QUEST_PANEL_MSG_ITEM, 0, &item);
    EXPECT_EQ(item, (QuestLogItem{QUEST_ITEM_QUEST, 7}));

    // Details of another quest change nothing; the panel's own fill it.
    q.detailed = true;
    // The broadcast below names the quest but carries no description, so the text must be in the
    // kit's table before it is sent.
    q.description = Literal(u"What to do");
    FrUiBroadcast<UI_MSG_QUEST_DETAILS>(StateMsgQuest{8, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(QuestMlTextOf(Child(QUEST_DETAILS_DESCRIPTION)).empty());
    FrUiBroadcast<UI_MSG_QUEST_DETAILS>(StateMsgQuest{7, 0, 0, 0, 0, 0, 0});
    Step();
    EXPECT_EQ(QuestMlTextOf(Child(QUEST_DETAILS_DESCRIPTION)), QuestWords(reinterpret_cast<EncodedText>(q.description.c_str())));
    // The list still holds the one request from the opening: neither the foreign broadcast nor the
    // fill sent another.
    EXPECT_EQ(QuestKit().requests, (Requests{{"details", 7}}));
}

TEST_F(QuestDetailsTest, TheLocationLineComesFromTheMapAndTheLocationText)
{
    // A real map id from the chapter table, so that ConstGetMission has a name to compare with.
    const uint32_t map = ConstGetChapterEntry(0);
    const EncodedText mapName = TextEncodeId(ConstGetMission(map)->name);
    const std::u16string place = Literal(u"The cave");
    struct Case {
        uint32_t map;
        bool place;
        Words line;   // empty: no line
    };
    // With both parts known the line is QUEST_TEXT_PLACE_ON_MAP, the place as argument 10 and the
    // map's name as argument 11. With one part it is QUEST_TEXT_PLACE with that part as argument
    // 10, and with neither the line is hidden.
    const Case cases[] = {
        {map, true, QuestWords(TextEncodeIdArgs(QUEST_TEXT_PLACE_ON_MAP, 10, reinterpret_cast<EncodedText>(place.c_str()), 11, mapName, 0))},
        {map, false, QuestWords(TextEncodeIdArgs(QUEST_TEXT_PLACE, 10, mapName, 0))},
        {QUEST_NO_MAP, true, QuestWords(TextEncodeIdArgs(QUEST_TEXT_PLACE, 10, reinterpret_cast<EncodedText>(place.c_str()), 0))},
        {QUEST_NO_MAP, false, {}},
        // A map id of the server's beyond the table names no map.
        {5000, true, QuestWords(TextEncodeIdArgs(QUEST_TEXT_PLACE, 10, reinterpret_cast<EncodedText>(place.c_str()), 0))},
    };
    for (const Case& c : cases) {
        // The same entry serves each case, so the map and the location are both set anew, the
        // location to an empty string where the case has no place.
        QuestKitQuest& q = Quest(3);
        q.detailed = true;
        q.description = Literal(u"Text");
        q.map = c.map;
        q.location = c.place ? place : u"";
        MakePanel(3);
        const HFrame line = Child(QUEST_DETAILS_LOCATION);
        EXPECT_EQ(FrIsShown(line) != 0, !c.line.empty()) << c.map;
        if (!c.line.empty()) EXPECT_EQ(QuestTextOf(line), c.line);
        // Each case needs a panel of its own, since no broadcast tells an open one that the quest
        // changed.
        FrDestroy(panel);
    }
}

TEST_F(QuestDetailsTest, TasksAreRowsAndTheDescriptionFollowsThemAfterOneFontHeight)
{
    QuestKitQuest& q = Quest(4);
    q.detailed = true;
    q.objectives = Literal(u"objectives");
    MakePanel(4);
    // Without description: text 1.
    EXPECT_EQ(QuestMlTextOf(Child(QUEST_DETAILS_DESCRIPTION)), QuestWords(TextEncodeId(QUEST_TEXT_NO_DESCRIPTION)));
    // The rows checked below come from this text; the word scripted as the objectives only gives
    // the quest something to decode.
    Decoded(u"{s}Find the key{sc}Open the door");
    const std::vector<HFrame> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    // A piece of decoded text is encoded again as the argument of text 8, the same form that
    // Literal builds.
    EXPECT_EQ(QuestMlTextOf(FrGetChildById(tasks[0], QUEST_TASK_TEXT)), QuestWords(TextEncodeIdArgs(8, 7, u"Find the key", 0)));
    EXPECT_EQ(Colour(tasks[0]), QUEST_TASK_COLOUR);
    EXPECT_EQ(Colour(tasks[1]), QUEST_TASK_COLOUR_DONE);
    EXPECT_FALSE(FrIsShown(Child(QUEST_DETAILS_LOCATION)));
    // y upward: the tasks at the top, the description one font height below them.
    const std::vector<float> list = QuestRect(Child(QUEST_DETAILS_TASKS));
    const std::vector<float> text = QuestRect(Child(QUEST_DETAILS_DESCRIPTION));
    const std::vector<float> whole = QuestRect(panel);
    EXPECT_FLOAT_EQ(list[3], whole[3]);
    EXPECT_GT(list[3], list[1]);
    EXPECT_FLOAT_EQ(text[3], list[1] - FrGetFontHeight(panel));
    // A second text replaces the rows.
    Decoded(u"Only one");
    EXPECT_EQ(Tasks().size(), 1u);
}

class QuestMissionTest : public QuestTest {
protected:
    HFrame panel = 0;
    // The rows are children of the view's content frame, so a lookup on the view itself would not
    // find them.
    HFrame Rows() const { return CtlViewGetContent(FrGetChildById(panel, QUEST_MISSION_VIEW)); }
    // A row's child id is its objective's id, and the result is 0 when there is no such row.
    HFrame Row(uint32_t id) const { return FrGetChildById(Rows(), int32_t(id)); }
    static uint32_t Colour(HFrame row)
    {
        uint32_t colour = 0;
        FrSendMsg(FrGetChildById(row, QUEST_TASK_TEXT), CTL_TEXTML_MSG_GET_TEXT_COLOUR, 0, &colour);
        return colour;
    }
};

TEST_F(QuestMissionTest, ObjectivesBecomeRowsThatFollowTheirChanges)
{
    // The second member is the objective's flags: 1 gives the row a bullet, 0 leaves it out.
    QuestKit().objectives[5] = {Literal(u"Reach the gate"), 1};
    QuestKit().objectives[9] = {Literal(u"No bullet"), 0};
    panel = Make(QuestMissionProc, 240, 200, Ptr(&QUEST_ITEM_THE_MISSION));
    Step();
    ASSERT_NE(Row(5), 0u);
    ASSERT_NE(Row(9), 0u);
    EXPECT_NE(FrGetChildById(Row(5), QUEST_TASK_BULLET), 0u);
    EXPECT_EQ(FrGetChildById(Row(9), QUEST_TASK_BULLET), 0u);
    EXPECT_EQ(Colour(Row(9)), QUEST_TASK_COLOUR);

    // Completing the row without bullet turns it grey.
    FrUiBroadcast<UI_MSG_OBJECTIVE_LOG_DONE>({9u});
    // Read without a step in between, so the panel has to recolour the row while it handles the
    // broadcast.
    EXPECT_EQ(Colour(Row(9)), QUEST_TASK_COLOUR_DONE);
    // An added objective gets its row; a changed one its text.
    const std::u16string added = Literal(u"Defend");
    // The table is filled before the broadcast so that both tell the same story. The message
    // points into added, which outlives the call.
    QuestKit().objectives[11] = {added, 1};
    FrUiBroadcast<UI_MSG_OBJECTIVE_LOG_ADDED>(StateMsgObjective{11, added.c_str(), 1});
    ASSERT_NE(Row(11), 0u);
    // The message holds only the id, so the panel must fetch the new text from the character
    // client.
    QuestKit().objectives[5].text = Literal(u"Reach the inner gate");
    FrUiBroadcast<UI_MSG_OBJECTIVE_LOG_TEXT>({5u});
    EXPECT_EQ(QuestMlTextOf(FrGetChildById(Row(5), QUEST_TASK_TEXT)),
              QuestWords(reinterpret_cast<EncodedText>(QuestKit().objectives[5].text.c_str())));
    // A change the character client no longer knows is ignored, not fatal.
    QuestKit().objectives.erase(5);
    // The kit's CharCliGetQuestLogEntry asserts on an unknown id, so the panel has to find out
    // that objective 5 is gone before it asks for the text. The row itself stays.
    FrUiBroadcast<UI_MSG_OBJECTIVE_LOG_TEXT>({5u});
    EXPECT_NE(Row(5), 0u);
    QuestLogItem item = QUEST_ITEM_NOTHING;
    FrSendMsg(panel, QUEST_PANEL_MSG_ITEM, 0, &item);
    EXPECT_EQ(item, QUEST_ITEM_THE_MISSION);
}

} // namespace quest_details_test
