// The attributes window and the feat board end to end on the windows'
// fixture (WinE2E): game_server.py gives the experience, the faction totals
// and their maxima, a title with its tracks and the character's attributes;
// the attributes window (registry row 8) shows the experience within the
// level as the real character client reports it and the faction rows the
// totals call for; in the capture the experience bar and the faction rows'
// bars end where the strip model puts their fill (character_pixels.py).
// Injected clicks: a title's box sends 80 {title} and 81;
// an attribute's increase button (the attribute list as the deck builder
// places it) sends 7 {agent, serial, attribute}. The server offers feat
// board 3 (message 119, kind 2): the window asks 134 {board, category}, the
// server answers with a list (388, 389) whose rows show medals and ranks
// (in the capture: the medal art's colours, the light band on every other
// row), and a minute of the manual clock later the list is asked for again.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"
#include "Products/Kv/Windows/Character/FeatWindows.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"

namespace {

constexpr uint32_t kCharOwnPlayer = 4, kCharOwnAgent = 9;
const WinE2ERow kAttributesRow = {u"Attributes", AttributesWindowProc, 0x59, 32};
const WinE2ERow kFeatBoardRow = {u"FeatBoard", FeatBoardWindowProc, 0x59, 32};

class WinCharacterE2E : public WinE2E {
protected:
    void Start()
    {
        StartInGame(PackArchive("win-character", "", "", ""));
        if (HasFatalFailure()) return;
        // The own player 4 is agent 9 with two professions.
        servers->Send(395, std::to_string(kCharOwnPlayer) + ", 1, 1, 2, 3, 0");
        servers->Send(77, std::to_string(kCharOwnPlayer) + ", " + std::to_string(kCharOwnAgent) + R"(, 0, 0, 0, 0, "Ann")");
        servers->Send(171, std::to_string(kCharOwnAgent) + ", 5, 1, 0");
        ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
        InContext([] {
            ChCliGetContext()->ownPlayer = kCharOwnPlayer;
            return 0;
        });
        agent = InContext([] { return CharCliGetPlayerAgentId(); });
        ASSERT_EQ(agent, kCharOwnAgent);
    }
    uint32_t Word(HFrame frame, uint32_t message) const
    {
        return InContext([&] {
            uint32_t v = 0;
            FrSendMsg(frame, message, 0, &v);
            return v;
        });
    }
    HFrame ListOf(HFrame page) const
    {
        return InContext([&] {
            const HFrame view = FrGetChildById(page, 0);
            return view != 0 ? CtlViewGetContent(view) : HFrame(0);
        });
    }
    HFrame Entry(HFrame list, int32_t id) const
    {
        return InContext([&] {
            HFrame row = 0;
            FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, uint32_t(id), &row);
            return row;
        });
    }
    bool Shown(HFrame frame) const { return InContext([&] { return FrIsShown(frame) != 0; }); }
    // The window's place on the test root (the game view's form places it in the program).
    void Place(HFrame window, float x, float y, float w, float h)
    {
        InContext([&] {
            const float pos[2] = {x, y}, size[2] = {w, h};
            FrSetPos(window, pos, size);
            return 0;
        });
        Frames(2);
    }
    void ClickIn(HFrame frame)
    {
        const std::array<float, 4> r = Outer(frame);
        Click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
        Frames(2);
    }

    // A case line of character_pixels.py: a frame's rectangle in units and in pixels.
    std::string Rects(HFrame frame) const
    {
        const std::array<float, 4> u = Outer(frame);
        const std::array<int, 4> p = PixelRect(frame);
        std::ostringstream line;
        line << u[0] << ' ' << u[1] << ' ' << u[2] << ' ' << u[3] << ' ' << p[0] << ' ' << p[1] << ' ' << p[2] << ' '
             << p[3];
        return line.str();
    }
    std::string BarCase(HFrame bar) const
    {
        return "\nbar " + Rects(bar) + " " + std::to_string(Word(bar, CTL_PROGRESS_MSG_GET_VALUE)) + " " +
               std::to_string(Word(bar, CTL_PROGRESS_MSG_GET_MAX));
    }
    bool Inside(HFrame frame, HFrame area) const
    {
        const std::array<float, 4> r = Outer(frame), a = Outer(area);
        return r[0] >= a[0] && r[1] >= a[1] && r[2] <= a[2] && r[3] <= a[3];
    }
    std::string Pixels(const std::string& capture, const std::string& cases)
    {
        return RunPython("import runpy, sys\nsys.argv = ['character_pixels.py']\n"
                         "runpy.run_path('" KV_SOURCE_DIR "/Products/Kv/Windows/E2E/character_pixels.py', "
                         "run_name='__main__')\n",
                         Capture(capture) + cases);
    }

    uint32_t agent = 0;
};

TEST_F(WinCharacterE2E, AttributesWindowShowsTheServersTotalsAndSendsTheChoices)
{
    Start();
    if (HasFatalFailure()) return;
    // Totals 0-14: 2,500 experience, level 2, faction standings 1, 3, 11, 5 and their tip totals.
    servers->Send(221, "2500, 300, 40, 200, 10, 150, 5, 0, 0, 2, 0, 700, 60, 3, 10");
    servers->Send(222, "1000");
    servers->Send(223, "2000");
    servers->Send(224, "3000");
    servers->Send(225, "4000");
    // Tracks 0-3 with names, then title 5: tenths, 1,500 points, track 2, next track 3.
    for (uint32_t t = 0; t < 4; ++t) {
        const std::string name = InContext([t] { return JsonText(TextEncodeId(1200 + t % 4)); });
        servers->Send(231, std::to_string(t) + ", 0, " + std::to_string(t) + ", " + name);
    }
    const std::string progress = InContext([] { return JsonText(TextEncodeId(1300)); });
    const std::string tip = InContext([] { return JsonText(TextEncodeId(1301)); });
    servers->Send(234, "5, 1, 1500, 2, 0, 3, 2000, 0, 0, " + progress + ", " + tip);
    servers->Send(44, std::to_string(agent) + ", 20, 0");
    servers->Send(48, std::to_string(agent) + ", 3, 4, 4");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    const HFrame window = OpenWindow(kAttributesRow, 0);
    Place(window, 8, 8, 360, 560);
    const HFrame bar = Child(Child(window, ATTRIB_CHILD_STATS), ATTRIB_STATS_BAR);
    EXPECT_EQ(Word(bar, CTL_PROGRESS_MSG_GET_MAX), 2600u);
    EXPECT_EQ(Word(bar, CTL_PROGRESS_MSG_GET_VALUE), 500u);

    // Total 2 is not 0: every faction row shows, the always-shown one first.
    const HFrame pages = Child(window, ATTRIB_CHILD_PAGES);
    const HFrame factions = InContext([&] {
        HFrame page = 0;
        FrSendMsg(pages, CTL_PAGE_MSG_PAGE, ATTRIB_PAGE_FACTIONS, &page);
        return page;
    });
    const HFrame factionList = ListOf(factions);
    for (int32_t type = 0; type < 4; ++type) EXPECT_TRUE(Shown(Entry(factionList, type))) << type;
    EXPECT_EQ(InContext([&] {
                  int32_t first = -1;
                  CtlFrameListGetAdjacent(factionList, CTL_FRAMELIST_FIRST, 0, nullptr, &first);
                  return first;
              }),
              2);
    const HFrame bar3 = Child(Entry(factionList, 3), ATTRIB_FACTION_BAR);
    EXPECT_EQ(Word(bar3, CTL_PROGRESS_MSG_GET_VALUE), 150u);
    EXPECT_EQ(Word(bar3, CTL_PROGRESS_MSG_GET_MAX), 4000u);
    const std::array<float, 4> first = Outer(Entry(factionList, 2)), second = Outer(Entry(factionList, 0));
    EXPECT_GT(first[1], second[1]) << "the first row lies above the next (y grows upwards)";
    // The capture: the experience bar's fill and each faction row's bar in view end where the strip model says.
    {
        std::string cases = BarCase(bar);
        const HFrame factionView = Child(factions, 0);
        for (int32_t type = 0; type < 4; ++type)
            if (const HFrame b = Child(Entry(factionList, type), ATTRIB_FACTION_BAR); Inside(b, factionView))
                cases += BarCase(b);
        const std::string out = Pixels("attributes", cases);
        EXPECT_EQ(out, "ok\n") << out;
    }

    // The titles page: the box sends the choice.
    ClickIn(Child(pages, ~ATTRIB_PAGE_TITLES));
    const HFrame titles = InContext([&] {
        HFrame page = 0;
        FrSendMsg(pages, CTL_PAGE_MSG_PAGE, ATTRIB_PAGE_TITLES, &page);
        return page;
    });
    const HFrame titleRow = Entry(ListOf(titles), 5);
    ASSERT_NE(titleRow, 0u);
    const HFrame titleBar = Child(titleRow, ATTRIB_TITLE_BAR);
    EXPECT_EQ(Word(titleBar, CTL_PROGRESS_MSG_GET_MAX), 1000u);
    EXPECT_EQ(Word(titleBar, CTL_PROGRESS_MSG_GET_VALUE), 1000u) << "1,500 tenths fill the bar";
    ClickIn(Child(titleRow, ATTRIB_TITLE_CHECK));
    servers->Expect(80, "5");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Seconds(1);   // not a double click
    ClickIn(Child(titleRow, ATTRIB_TITLE_CHECK));
    servers->Expect(81, "");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The attribute list as the deck builder places it, its agent set in the
    // step that creates it: the increase button sends 7.
    const HFrame root = Root();
    const HFrame list = InContext([&] {
        const HFrame frame = FrCreate(root, 0, 40, AttribListProc, 0, nullptr);
        const float pos[2] = {420, 20}, size[2] = {300, 200};
        FrSetPos(frame, pos, size);
        FrSendMsg(frame, ATTRIB_LIST_MSG_AGENT, agent, nullptr);
        return frame;
    });
    Frames(2);
    const HFrame attributeRow = Entry(InContext([&] { return CtlViewGetContent(FrGetChildById(list, 0)); }), 3);
    ASSERT_NE(attributeRow, 0u);
    const HFrame increase = Child(Child(attributeRow, ATTRIB_ROW_INC), 0);
    ASSERT_TRUE(Shown(Child(attributeRow, ATTRIB_ROW_INC)));
    ClickIn(increase);
    servers->Expect(7, std::to_string(agent) + ", null, 3");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}

TEST_F(WinCharacterE2E, FeatBoardAsksTheServerAndShowsItsList)
{
    Start();
    if (HasFatalFailure()) return;
    const HFrame window = OpenWindow(kFeatBoardRow, 0);
    Place(window, 8, 8, 400, 560);
    // The board asks for its current page: wait until the page control has one.
    ASSERT_TRUE(FramesUntil([&] {
        return InContext([&] {
            int32_t page = -1;
            FrSendMsg(FrGetChildById(window, FEAT_CHILD_PAGES), CTL_PAGE_MSG_CURRENT, 0, &page);
            return page >= 0;
        });
    }));
    servers->Send(119, std::to_string(agent) + ", 2, 3");
    servers->Expect(134, "3, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    const std::string name = InContext([] { return JsonText(TextEncodeId(1400)); });
    for (uint32_t i = 0; i < 5; ++i)
        servers->Send(388, "3, " + std::to_string(i % 2) + ", 0, " + std::to_string(i) + ", " + std::to_string(900 - i) +
                               ", " + name + R"(, [["Ash"], ["Birch"], ["Cedar"]])");
    servers->Send(389, "3, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    const HFrame page = InContext([&] {
        HFrame view = 0;
        FrSendMsg(FrGetChildById(window, FEAT_CHILD_PAGES), CTL_PAGE_MSG_PAGE, 0, &view);
        return view != 0 ? CtlViewGetContent(view) : HFrame(0);
    });
    const HFrame rows = Child(page, FEAT_PAGE_LIST);
    for (int32_t rank = 0; rank < 5; ++rank) {
        const HFrame row = Entry(rows, rank);
        ASSERT_NE(row, 0u) << rank;
        EXPECT_EQ(Child(row, FEAT_ROW_MEDAL) != 0, rank < 3) << rank;
        EXPECT_EQ(Child(row, FEAT_ROW_RANK) != 0, rank >= 3) << rank;
    }
    // The capture: the three medals in their art's colours, the light band on every other row.
    {
        std::string cases;
        const HFrame view = InContext([&] { return FrGetChildById(FrGetChildById(window, FEAT_CHILD_PAGES), 0); });
        for (int32_t rank = 0; rank < 5; ++rank) {
            const HFrame row = Entry(rows, rank);
            if (!Inside(row, view)) continue;
            cases += "\nrow " + std::to_string(rank) + " " + Rects(row);
            if (rank < 3) {
                const std::array<int, 4> m = PixelRect(Child(row, FEAT_ROW_MEDAL));
                cases += "\nmedal " + std::to_string(rank) + " " + std::to_string(m[0]) + " " + std::to_string(m[1]) +
                         " " + std::to_string(m[2]) + " " + std::to_string(m[3]);
            }
        }
        const std::string out = Pixels("feat", cases);
        EXPECT_EQ(out, "ok\n") << out;
    }
    // The list is answered from the store for a minute; then the server is asked again.
    Seconds(61);
    servers->Expect(134, "3, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}

} // namespace
