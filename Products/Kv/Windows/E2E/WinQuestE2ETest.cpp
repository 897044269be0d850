// The quest log and the credits roll end to end on the windows' fixture
// (WinE2E). game_server.py sends quests of two categories (68), the active
// quest with its marker (61), a marker for another quest (65) and a mission
// objective (175); the quest log opens as the registry's row 39 says and
// its groups and rows lie where quest_log_pixels.py, a numpy model of the
// list's order and layout, puts them, each row showing its name. Input only
// through the Host: a click on the quest with the marker sends its details
// request 10 once and 12 {quest, 0}; the server's details (64) fill the
// panel with the description and the two tasks of its objectives; the
// abandon button and the box's yes send 9 {quest}; the server's removal
// (70) takes the row and the box away. A credits roll of chapter 2 on the
// game clock: between two captures two seconds apart its first row rose by
// 16 units a second (credits_roll_pixels.py).
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/Quest/Credits.h"
#include "Products/Kv/Windows/Quest/QuestDetails.h"
#include "Products/Kv/Windows/Quest/QuestLog.h"

namespace win_quest_e2e {

constexpr uint32_t kQuestRow = 39;
constexpr uint32_t kQuestCharOwnPlayer = 4, kQuestCharOwnAgent = 9;
// Our own strings for the quests' texts: categories, names, details.
constexpr uint32_t kHarbour = 98701, kMountains = 98702;
constexpr uint32_t kBoat = 98711, kPeak = 98712, kPass = 98713;
constexpr uint32_t kDescription = 98721, kObjectives = 98722, kObjective = 98724;
const char* const kStrings =
    "id,text\n98701,Harbour\n98702,Mountains\n98711,Find the boat\n98712,Climb the peak\n98713,Cross the pass\n"
    "98721,Sail to the island.\n98722,{s}Find the boat{sc}Pay the fare\n98724,Hold the gate\n";

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class WinQuestE2E : public WinE2E {
protected:
    void Start()
    {
        const std::string strings = ::testing::TempDir() + "/win-quest-strings.csv";
        std::ofstream(strings) << kStrings;
        StartInGame(PackArchive("win-quest", strings, "", ""));
    }
    std::string Text(uint32_t id) const { return InContext([id] { return JsonText(TextEncodeId(id)); }); }
    HFrame List(HFrame window) const
    {
        return InContext([&] { return FrGetChildById(CtlViewGetContent(FrGetChildById(window, QUEST_CHILD_LIST)), 0); });
    }
    std::vector<HFrame> Kids(HFrame frame) const
    {
        return InContext([&] {
            std::vector<HFrame> out;
            for (HFrame c = FrGetRelated(frame, FR_REL_FIRST_CREATED, 0); c != 0; c = FrGetRelated(frame, FR_REL_NEXT_CREATED, c))
                out.push_back(c);
            return out;
        });
    }
    HFrame Row(HFrame window, uint32_t quest) const
    {
        for (const HFrame g : Kids(List(window)))
            if (const HFrame row = Child(Child(g, QUEST_GROUP_ROWS), int32_t(quest + 0x80000000u))) return row;
        return 0;
    }
    static std::string Rect(const std::array<float, 4>& r)
    {
        std::ostringstream s;
        s << "[" << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3] << "]";
        return s.str();
    }
    // The list as the model reads it: each group's order, shown title and
    // header, each row's shown name, first flag and rectangle.
    std::string Model(const std::string& png, HFrame window)
    {
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"unit\": " << PixelUnit() << ", \"height\": " << kHeight << ", \"groups\": [";
        bool firstGroup = true;
        for (const HFrame g : Kids(List(window))) {
            const uint32_t order = InContext([&] {
                uint32_t o = 0;
                FrSendMsg(g, QUEST_GROUP_MSG_ORDER, 0, &o);
                return o;
            });
            const std::string title = InContext([&] {
                std::u16string t;
                FrSendMsg(g, QUEST_GROUP_MSG_TITLE, 0, &t);
                return Narrow(t);
            });
            job << (firstGroup ? "" : ", ") << "{\"order\": " << order << ", \"title\": \"" << title
                << "\", \"header\": " << Rect(Outer(Child(g, QUEST_GROUP_HEADER))) << ", \"rows\": [";
            firstGroup = false;
            bool firstRow = true;
            for (const HFrame r : Kids(Child(g, QUEST_GROUP_ROWS))) {
                const std::string name = Display(Child(r, QUEST_ROW_NAME), CTL_TEXTML_MSG_GET_DISPLAY);
                const uint32_t first = InContext([&] {
                    uint32_t o = 0;
                    FrSendMsg(r, QUEST_ROW_MSG_ORDER, 0, &o);
                    return o;
                });
                job << (firstRow ? "" : ", ") << "{\"name\": \"" << name << "\", \"first\": " << first
                    << ", \"frame\": " << Rect(Outer(r)) << "}";
                firstRow = false;
            }
            job << "]}";
        }
        job << "]}";
        return RunPython("import runpy, sys\nsys.argv = ['quest_log_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/quest_log_pixels.py', run_name='__main__')\n",
                         job.str());
    }
    void ClickIn(HFrame frame)
    {
        const std::array<float, 4> r = Outer(frame);
        Click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
        Frames(2);
    }
};

TEST_F(WinQuestE2E, QuestLogGroupsSelectsShowsDetailsAndAbandons)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // On map 10, an outpost (instance type 0, where quests may be abandoned).
    servers->Send(395, std::to_string(kQuestCharOwnPlayer) + ", 10, 0, 0, 0, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    MakeOwnCharacter(kQuestCharOwnPlayer, kQuestCharOwnAgent);
    const std::string none = "\"\"";
    // Quest 3 is active with its marker; 1 and 2 share the harbour, 3 the
    // mountains; quest 1's marker becomes known; one mission objective.
    servers->Send(61, "3, [100.0, 200.0], 0, 0, 0, " + Text(kMountains) + ", " + Text(kPass) + ", " + none + ", 0");
    servers->Send(68, "1, 0, " + Text(kHarbour) + ", " + Text(kBoat) + ", " + none + ", 0");
    servers->Send(68, "2, 0, " + Text(kHarbour) + ", " + Text(kPeak) + ", " + none + ", 0");
    servers->Send(65, "1, [50.0, 60.0], 0, 0");
    servers->Send(175, "1, 1, " + Text(kObjective));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    // The active quest with a marker is shown when the log opens: its details are asked.
    servers->Expect(10, "3");

    const HFrame root = Root();
    const HFrame window = InContext([&] { return GmViewOpenWindow(root, kQuestRow, 1, 0); });
    ASSERT_NE(window, 0u);
    EXPECT_EQ(InContext([&] { return FrHasProc(window, QuestWindowProc); }), 1u) << "row 39 is the quest log";
    InContext([&] {
        const float pos[2] = {0, 0}, size[2] = {420, 594};
        FrSetPos(window, pos, size);
        return 0;
    });
    Frames(4);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    ASSERT_EQ(Kids(List(window)).size(), 3u) << "the map's group with the mission, the harbour, the mountains";

    // Groups and rows where the model puts them (the texts decode in the background).
    const std::string lines = CaptureUntil(
        "quest-log", [&](const std::string& png) { return Model(png, window); },
        [](const std::string& l) { return NoFail(l) && l.find(": Climb the peak Find the boat (marked)\n") != std::string::npos; });
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find(": Climb the peak Find the boat (marked)\n"), std::string::npos) << lines;

    // A click on quest 1: its details are asked once and it becomes the
    // active quest, its marker known (flag 0).
    const HFrame boat = Row(window, 1);
    ASSERT_NE(boat, 0u);
    ClickIn(boat);
    servers->Expect(10, "1");
    servers->Expect(12, "1, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    const HFrame details = Child(window, QUEST_CHILD_DETAILS);
    const HFrame panel = InContext([&] { return CtlViewGetContent(details); });
    EXPECT_EQ(InContext([&] { return FrHasProc(panel, QuestChallengeProc); }), 1u);

    // The server's details fill the panel: the description and two tasks, the second done.
    servers->Send(64, "1, " + Text(kDescription) + ", " + Text(kObjectives));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    const HFrame tasks = Child(panel, QUEST_DETAILS_TASKS);
    EXPECT_TRUE(FramesUntil([&] { return Kids(tasks).size() == 2; }, 4)) << "the objectives' two tasks";
    EXPECT_TRUE(FramesUntil(
        [&] { return Display(Child(panel, QUEST_DETAILS_DESCRIPTION), CTL_TEXTML_MSG_GET_DISPLAY) == "Sail to the island."; }, 4));
    const std::vector<HFrame> taskRows = Kids(tasks);
    ASSERT_EQ(taskRows.size(), 2u);
    EXPECT_TRUE(FramesUntil(
        [&] { return Display(Child(taskRows[0], QUEST_TASK_TEXT), CTL_TEXTML_MSG_GET_DISPLAY) == "Find the boat"; }, 4));
    EXPECT_EQ(InContext([&] {
                  uint32_t colour = 0;
                  FrSendMsg(Child(taskRows[1], QUEST_TASK_TEXT), CTL_TEXTML_MSG_GET_TEXT_COLOUR, 0, &colour);
                  return colour;
              }),
              QUEST_TASK_COLOUR_DONE);

    // Abandon, and the box's yes: 9 {1}.
    ASSERT_EQ(InContext([] { return MsCliGetInstanceType(); }), 0u) << "abandoning needs instance type 0";
    const HFrame abandon = Child(window, QUEST_CHILD_ABANDON);
    ASSERT_NE(InContext([&] { return FrIsEnabled(abandon); }), 0u);
    ClickIn(abandon);
    const HFrame box = Child(window, QUEST_CHILD_CONFIRM);
    ASSERT_NE(box, 0u) << "the confirmation box";
    ClickIn(Child(box, DLG_MSG_BUTTON_5));
    servers->Expect(9, "1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    // The server removes it: the row goes.
    servers->Send(70, "1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    EXPECT_EQ(Row(window, 1), 0u);
    EXPECT_NE(Row(window, 2), 0u);
    EXPECT_EQ(Child(window, QUEST_CHILD_CONFIRM), 0u);
}

TEST_F(WinQuestE2E, CreditsRollRisesSixteenUnitsASecond)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const HFrame roll = OpenWindow({nullptr, CreditsRollProc, 0, 0x80}, 0);
    ASSERT_NE(roll, 0u);
    InContext([&] {
        const float pos[2] = {200, 60}, size[2] = {400, 400};
        FrSetPos(roll, pos, size);
        FrSendMsg(roll, CREDITS_ROLL_MSG_CHAPTER, 2, nullptr);
        return 0;
    });
    // The first category's heading decodes in the background: the roll
    // goes on meanwhile, and the model measures only what follows.
    const HFrame firstCategory = InContext([&] { return FrGetRelated(FrGetChildById(roll, CREDITS_ROLL_LIST), FR_REL_FIRST_CREATED, 0); });
    ASSERT_NE(firstCategory, 0u);
    const HFrame heading = Child(firstCategory, CREDITS_HEADING);
    ASSERT_NE(heading, 0u) << "chapter 2's first category has a heading";
    ASSERT_TRUE(FramesUntil([&] { return !Display(heading, CTL_TEXT_MSG_GET_DISPLAY).empty(); }, 2)) << "the heading's text";
    // The heading's top inset is 64 units: six seconds of the game clock
    // at once bring its text into view (the roll moves by clock differences).
    InContext([] {
        TimeAdvanceRecorded(6000);
        return 0;
    });
    Frames(2);
    const std::array<float, 4> r = Outer(roll);
    const uint32_t t0 = InContext([] { return TimeGetMs(); });
    const std::string first = Capture("credits-6s");
    // Two seconds of the manual clock, a frame at a time.
    Frames(125);
    const uint32_t t1 = InContext([] { return TimeGetMs(); });
    const std::string second = Capture("credits-8s");
    EXPECT_NEAR(double(t1 - t0), 2000.0, 50.0) << "the context's clock follows the manual clock";
    std::ostringstream job;
    job << "{\"first\": \"" << first << "\", \"second\": \"" << second << "\", \"seconds\": " << double(t1 - t0) / 1000.0 << ", \"unit\": " << PixelUnit()
        << ", \"height\": " << kHeight << ", \"clear\": [" << ((kClearColour >> 16) & 255) << ", "
        << ((kClearColour >> 8) & 255) << ", " << (kClearColour & 255) << "], \"roll\": " << Rect(r) << "}";
    const std::string lines = RunPython("import runpy, sys\nsys.argv = ['credits_roll_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                                        "/credits_roll_pixels.py', run_name='__main__')\n",
                                        job.str());
    EXPECT_NE(lines.find("ok"), std::string::npos) << lines;
    EXPECT_NE(InContext([&] { return FrIsValid(roll); }), 0u) << "the roll goes on";
}

} // namespace win_quest_e2e
