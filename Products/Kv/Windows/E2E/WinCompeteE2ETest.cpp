// The tournament list and the party list end to end on the windows'
// fixture (WinE2E): game_server.py sends a tournament list (357, three
// 359, 358) and the games of the first tournament's round 0 (five 366, then
// 367). A test parent stands where the tournament window will host the
// panels: the list with its detail panel above, the party list of that
// round below, paired (grouping 0). Checked on a capture with numpy: the
// first tournament's row drawn in the highlight text colour and no other
// row; the pairs' backgrounds as white at alpha 64 and 32 over the bare
// list (the party left alone); the bracket's art colour at its outer edge.
// The first row's date is Python's local time of the tournament's start,
// and a double click injected through the Host raises 6 to the parent.
//
// The automated tournament window as the game view's registry row 9 opens
// it, on a tournament of three rounds that game_server.py lists: the list
// page first; a double click injected on the tournament's row shows its
// page, whose title and round list are checked on a capture (the round
// list's frame art by ui_model.py, the title's letters by numpy against
// the empty strip beside it); the open asks for round 1 at once and 5 s of
// the manual clock ask again (143); the server's games of round 1 (366,
// 367) become the party rows; round 2 chosen with injected clicks in the
// round list is the round asked for from then on (the server's transcript
// after a barrier); the close button closes the window, which broadcasts
// 0x10000186 {0}.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Host/HostInput.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Compete/AtnList.h"
#include "Products/Kv/Windows/Compete/AtnMain.h"
#include "Products/Kv/Windows/Compete/AtnPage.h"
#include "Products/Kv/Windows/Compete/AtnPartyList.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"

namespace {

std::vector<std::vector<uint32_t>> g_notes;

constexpr int32_t kList = 1, kParties = 2;
// Tournaments 21-23 start in an hour, two and half an hour: 23 comes first.
constexpr uint32_t kFirst = 23;

// The panels are made in the context's own step, where its texts decode:
// the list (with its detail) above, the party list of the first
// tournament's round 0, paired, below.
void MakePanels(HFrame p)
{
    const HFrame list = FrCreate(p, 0, kList, AtnTournamentListProc, 0, nullptr);
    const float listPos[2] = {20, 240}, listSize[2] = {560, 350};
    FrSetPos(list, listPos, listSize);
    const HFrame parties = FrCreate(p, 0, kParties, AtnPartyListProc, 0, nullptr);
    const float partyPos[2] = {20, 4}, partySize[2] = {560, 230};
    FrSetPos(parties, partyPos, partySize);
    FrSendMsg(list, ATN_LIST_MSG_REBUILD, 0, nullptr);
    const AtnPartyTarget target = {kFirst, 0};
    FrSendMsg(parties, ATN_PARTY_MSG_TARGET, reinterpret_cast<uintptr_t>(&target), nullptr);
    FrSendMsg(parties, ATN_PARTY_MSG_GROUPING, 0, nullptr);
    FrSendMsg(parties, ATN_PARTY_MSG_REBUILD, 0, nullptr);
}

uint32_t WinCompeteParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) FrRegisterMsg(record->frame, FR_MSG_STEP);
    if (record->message == FR_MSG_STEP && FrGetChildById(record->frame, kList) == 0) MakePanels(record->frame);
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (note->code >= FR_NOTIFY_CONTROL) g_notes.push_back({uint32_t(note->childId), note->code, uint32_t(note->arg)});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

std::vector<uint16_t> Words(const Array& chars)
{
    std::vector<uint16_t> out;
    const auto* const c = static_cast<const char16_t*>(chars.data);
    for (uint32_t i = 0; i < chars.count && c[i] != 0; ++i) out.push_back(uint16_t(c[i]));
    return out;
}

class WinCompeteE2E : public WinE2E {
protected:
    HFrame parent = 0;

    HFrame List() const { return Child(parent, kList); }
    HFrame Parties() const { return Child(parent, kParties); }
    HFrame Row(uint32_t key) const
    {
        return InContext([&] { return FrGetChildById(CtlViewGetContent(FrGetChildById(List(), ATN_LIST_VIEW)), int32_t(key)); });
    }
    HFrame RowText(uint32_t key) const
    {
        const HFrame row = Row(key);
        return InContext([&] { return FrGetChildById(row, ATN_ROW_TEXT); });
    }
    std::vector<HFrame> PartyRows() const
    {
        return InContext([&] {
            std::vector<HFrame> rows;
            const HFrame category = FrGetChildById(CtlViewGetContent(FrGetChildById(Parties(), ATN_PARTY_VIEW)), 1);
            const HFrame list = FrGetChildById(category, ATN_CATEGORY_ROWS);
            for (HFrame r = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); r != 0; r = FrGetRelated(list, FR_REL_NEXT_CREATED, r))
                rows.push_back(r);
            return rows;
        });
    }
};

TEST_F(WinCompeteE2E, ListsDetailAndPairsFromTheServer)
{
    StartInGame(PackArchive("win-compete", "", "", ""));
    if (HasFatalFailure()) return;
    g_notes.clear();
    // id, type, name, description, F5 (started ago), F6, F7, F8 (start
    // offset), kind, state, round limit, format, current round, F14-F18,
    // F19-F22, reminder kind. State 2 at round 0: status 1.
    servers->Send(357);
    for (const auto& [id, offset] : {std::pair{21, 3600}, std::pair{22, 7200}, std::pair{23, 1800}})
        servers->Send(359, std::to_string(id) + ", 0, 5000, 99835, 0, 0, 0, " + std::to_string(offset) +
                               ", 1, 2, 3, 2, 0, 4, 1, 8, 5, 6, 0, 0, 0, 0, 1");
    servers->Send(358);
    // G1, name, tag, opponent (65535 none), G5-G8, G9, G10, G11-G14,
    // G15, G16, number, active, rank, result: two pairs and one alone.
    const std::pair<const char*, int> games[] = {{"P0", 1}, {"P1", 0}, {"P2", 3}, {"P3", 2}, {"P4", 65535}};
    for (size_t i = 0; i < std::size(games); ++i)
        servers->Send(366, std::to_string(i + 1) + ", \"" + games[i].first + "\", \"\", " + std::to_string(games[i].second) +
                               ", 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 0, 1, 0, 1");
    servers->Send(367, std::to_string(kFirst) + ", 0, 1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    parent = InContext([&] { return FrCreate(Root(), FR_STYLE_FILL, 9, WinCompeteParentProc, 0, nullptr); });
    ASSERT_TRUE(FramesUntil([&] { return InContext([&] { return Child(parent, kParties) != 0; }); }, 2));
    Frames(4);
    ASSERT_EQ(InContext([&] {
                  int32_t id = 0;
                  return CtlFrameListGetSelection(CtlViewGetContent(FrGetChildById(List(), ATN_LIST_VIEW)), &id) != 0 ? id : 0;
              }),
              int32_t(kFirst));

    EXPECT_NE(InContext([&] { return FrIsShown(FrGetChildById(List(), ATN_LIST_DETAIL)); }), 0u);

    // The first row's date: Python's local time of the start the store holds.
    const uint32_t start = InContext([] { return AtnTournamentStart(*MsCliGetTournament(kFirst)); });
    std::istringstream local(RunPython("import sys, time, calendar\n"
                                       "s = int(sys.stdin.read())\n"
                                       "t = time.localtime(calendar.timegm((2001, 1, 1, 0, 0, 0)) + s)\n"
                                       "print(t.tm_year, t.tm_mon, t.tm_mday)\n",
                                       std::to_string(start)));
    OsTimeParts split = {};
    local >> split.year >> split.month >> split.day;
    ASSERT_NE(split.year, 0u);
    const HFrame firstText = RowText(kFirst);
    InContext([&] {
        const std::vector<uint16_t> want = [&] {
            const EncodedText t = TextEncodeIdArgs(ATN_TEXT_TITLE, 10, TextEncodeId(5000), 11, ConstFormatDateSplit(0, &split), 0);
            return std::vector<uint16_t>(t, t + TextLength(t));
        }();
        TArray<char16_t> shown;
        CtlTextGetText(firstText, &shown);
        EXPECT_EQ(Words(shown), want);
        return 0;
    });

    // Sample points (window pixels): the rows' text boxes, the party rows'
    // empty name area and the bracket's strip left of the first pair row.
    const std::vector<HFrame> rows = PartyRows();
    ASSERT_EQ(rows.size(), 5u);
    auto box = [&](HFrame f) {
        const std::array<int, 4> r = PixelRect(f);
        return "[" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " + std::to_string(r[2]) + ", " + std::to_string(r[3]) + "]";
    };
    auto point = [&](HFrame row, float fromRight) {
        const std::array<float, 4> r = Outer(row);
        const auto [x, y] = Pixel(r[2] - fromRight, (r[1] + r[3]) / 2);
        return "[" + std::to_string(x) + ", " + std::to_string(y) + "]";
    };
    // The name column's free part: left of the score, record and result
    // columns (260 units and the gaps from the right edge).
    const float nameFree = 4 + 100 + 2 + 80 + 2 + 80 + 2 + 30;
    const std::array<float, 4> first = Outer(rows[0]);
    const auto [bx, by] = Pixel(first[0] + 4, (first[1] + first[3]) / 2);
    const std::string png = Capture("win-compete");
    std::ostringstream input;
    input << "{\"png\": \"" << png << "\", \"highlight\": " << box(firstText)
          << ", \"others\": [" << box(RowText(21)) << ", " << box(RowText(22))
          << "], \"pair64\": [" << point(rows[0], nameFree) << ", " << point(rows[1], nameFree) << "], \"pair32\": ["
          << point(rows[2], nameFree) << ", " << point(rows[3], nameFree) << "], \"alone\": " << point(rows[4], nameFree)
          << ", \"bracket\": [" << bx << ", " << by << "]}";
    const std::string model = RunPython(
        "import json, sys\n"
        "import numpy as np\n"
        "from PIL import Image\n"
        "d = json.loads(sys.stdin.read())\n"
        "img = np.asarray(Image.open(d['png']).convert('RGB')).astype(int)\n"
        "def near(box, rgb):\n"
        "    x0, y0, x1, y1 = box\n"
        "    part = img[y0:y1, x0:x1]\n"
        "    return int((np.abs(part - np.array(rgb)).max(axis=2) <= 12).sum())\n"
        "hl = (0xff, 0xea, 0xb8)\n"
        "def common(box):\n"
        "    x0, y0, x1, y1 = box\n"
        "    c, n = np.unique(img[y0:y1, x0:x1].reshape(-1, 3), axis=0, return_counts=True)\n"
        "    return [tuple(int(v) for v in c[i]) for i in np.argsort(-n)[:6]]\n"
        "print('highlight', 'ok' if near(d['highlight'], hl) > 0 else 'none %s' % common(d['highlight']))\n"
        "print('others', 'ok' if all(near(b, hl) == 0 for b in d['others']) else 'highlighted')\n"
        "bare = img[d['alone'][1], d['alone'][0]]\n"
        "for name, alpha in (('pair64', 64), ('pair32', 32)):\n"
        "    want = bare + (255 - bare) * alpha / 255.0\n"
        "    for x, y in d[name]:\n"
        "        got = img[y, x]\n"
        "        print(name, 'ok' if np.abs(got - want).max() <= 4 else 'got %s want %s' % (list(got), list(want)))\n"
        "bx, by = d['bracket']\n"
        "got = img[by, bx]\n"
        "print('bracket', 'ok' if np.abs(got - np.array((0x50, 0xa0, 0xe0))).max() <= 4 else 'got %s' % list(got))\n",
        input.str());
    EXPECT_EQ(model, "highlight ok\nothers ok\npair64 ok\npair64 ok\npair32 ok\npair32 ok\nbracket ok\n") << input.str();

    // A double click on the second tournament's row opens it.
    DoubleClick(Row(21));
    EXPECT_TRUE(FramesUntil([&] {
        return InContext([&] {
            for (const auto& n : g_notes)
                if (n[0] == uint32_t(kList) && n[1] == ATN_LIST_OPEN) return true;
            return false;
        });
    }, 4));
    EXPECT_EQ(InContext([&] {
                  int32_t id = 0;
                  return CtlFrameListGetSelection(CtlViewGetContent(FrGetChildById(List(), ATN_LIST_VIEW)), &id) != 0 ? id : 0;
              }),
              21);
}

// The automated tournament window ----------------------------------------------------------

constexpr uint32_t kWindowRow = 9;
constexpr uint32_t kTourn = 31;

// The values of 0x10000186 heard, in order.
std::vector<uint32_t> g_announced;

uint32_t WinCompeteListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) FrRegisterMsg(record->frame, GMSTATUS_MSG_BUTTON_2_STATE);
    if (record->message == GMSTATUS_MSG_BUTTON_2_STATE) {
        const auto* const words = FrUiArg<GMSTATUS_MSG_BUTTON_2_STATE>(arg);
        g_announced.push_back(words != nullptr ? words->w[0] : 0xDEAD);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class WinCompeteWindowE2E : public WinE2E {
protected:
    void TearDown() override
    {
        if (context != nullptr)
            InContext([] {
                if (AtnContextExists()) AtnContextDestroy();
                return 0;
            });
        WinE2E::TearDown();
    }

    HFrame PageChild(int32_t id) const
    {
        return InContext([&] { return FrGetChildById(FrGetChildById(window, ATN_WINDOW_PAGE), id); });
    }
    bool Shown(HFrame frame) const { return InContext([&] { return frame != 0 && FrIsShown(frame) != 0; }); }
    void ClickAt(int x, int y)
    {
        ASSERT_TRUE(HostInjectMouseMove(wnd, x, y));
        Frames(1);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, x, y, false));
        Frames(1);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, x, y, false));
        Frames(1);
    }
    void ClickIn(HFrame frame)
    {
        const std::array<int, 4> r = PixelRect(frame);
        ClickAt((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    }
    uint32_t PartyRows() const
    {
        return InContext([&] {
            const HFrame parties = FrGetChildById(FrGetChildById(window, ATN_WINDOW_PAGE), ATN_PAGE_PARTIES);
            const HFrame category = FrGetChildById(CtlViewGetContent(FrGetChildById(parties, ATN_PARTY_VIEW)), 1);
            if (category == 0) return 0u;
            const HFrame rows = FrGetChildById(category, ATN_CATEGORY_ROWS);
            uint32_t n = 0;
            for (HFrame r = FrGetRelated(rows, FR_REL_FIRST_CREATED, 0); r != 0; r = FrGetRelated(rows, FR_REL_NEXT_CREATED, r)) ++n;
            return n;
        });
    }
    static std::string Box(const std::array<int, 4>& r)
    {
        return "[" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " + std::to_string(r[2]) + ", " + std::to_string(r[3]) + "]";
    }

    HFrame window = 0;
};

TEST_F(WinCompeteWindowE2E, FollowsATournamentRoundByRound)
{
    StartInGame(PackArchive("win-compete-window", "", "", ""));
    if (HasFatalFailure()) return;
    g_announced.clear();
    // Tournament 31: state 2, round limit 3, format 2, current round 1 (so
    // running: status 2), three rounds.
    servers->Send(357);
    servers->Send(359, std::to_string(kTourn) + ", 0, 5000, 99835, 0, 0, 0, 1800, 1, 2, 3, 2, 1, 3, 1, 8, 5, 6, 0, 0, 0, 0, 1");
    servers->Send(358);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    const HFrame root = Root();
    window = InContext([&] {
        AtnContextCreate();
        FrCreate(root, 0, 90, WinCompeteListenerProc, 0, nullptr);
        const HFrame made = GmViewOpenWindow(root, kWindowRow, 1, 0);
        const float pos[2] = {0, 0}, size[2] = {792, 594};
        if (made != 0) FrSetPos(made, pos, size);
        return made;
    });
    ASSERT_NE(window, 0u);
    Frames(4);
    EXPECT_EQ(InContext([&] { return FrHasProc(window, AutoTournWindowProc); }), 1u);
    EXPECT_EQ(g_announced, std::vector<uint32_t>{1});
    const HFrame listPage = Child(window, ATN_WINDOW_LIST_PAGE);
    ASSERT_TRUE(Shown(listPage));
    EXPECT_FALSE(Shown(Child(window, ATN_WINDOW_PAGE)));
    const HFrame row = InContext([&] {
        const HFrame list = FrGetChildById(listPage, ATN_LIST_PAGE_LIST);
        return FrGetChildById(CtlViewGetContent(FrGetChildById(list, ATN_LIST_VIEW)), int32_t(kTourn));
    });
    ASSERT_NE(row, 0u) << "the server's tournament is listed";

    // A double click on its row shows its page and asks for round 1.
    DoubleClick(row);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FramesUntil([&] { return Shown(Child(window, ATN_WINDOW_PAGE)); }, 4));
    EXPECT_FALSE(Shown(listPage));
    servers->Expect(143, std::to_string(kTourn) + ", 1, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(4);

    // The title reads the round text of state 2; the round list holds three rounds.
    const HFrame title = PageChild(ATN_PAGE_TITLE), rounds = PageChild(ATN_PAGE_ROUNDS);
    InContext([&] {
        const ConstMatchText match = {2, 3, 1};
        const EncodedText want = TextEncodeIdArgs(ATN_PAGE_TEXT_TITLE_ROUND, 10, ConstHeroFormatText(&match), 0);
        TArray<char16_t> shown;
        CtlTextGetText(title, &shown);
        EXPECT_EQ(Words(shown), std::vector<uint16_t>(want, want + TextLength(want)));
        EXPECT_EQ(FrSendMsg(rounds, CTL_DROP_LIST_MSG_COUNT, 0, nullptr), 3u);
        return 0;
    });
    ASSERT_TRUE(Shown(rounds));
    const std::array<float, 4> listRect = Outer(rounds), titleRect = Outer(title);
    const std::string png = Capture("win-compete-window");
    // The round list's frame: its left border band, by ui_model.py.
    const auto [lx, ly] = Pixel(listRect[0] + 3, (listRect[1] + listRect[3]) / 2);
    std::ostringstream sample;
    sample << "{\"name\": \"rounds\", \"x\": " << lx << ", \"y\": " << ly << ", \"kind\": \"nine\", \"id\": 134713, \"rect\": ["
           << listRect[0] << ", " << listRect[1] << ", " << listRect[2] << ", " << listRect[3] << "]}";
    EXPECT_EQ(RunModel(png, PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, sample.str()), "");
    // The title's letters: light pixels in its box, none in the strip's
    // empty part between the title and the round list.
    const std::array<int, 4> titleBox = PixelRect(title);
    const auto [gx0, gy0] = Pixel(titleRect[2] + 4, titleRect[3]);
    const auto [gx1, gy1] = Pixel(listRect[0] - 4, titleRect[1]);
    const std::string letters = RunPython(
        "import json, sys\n"
        "import numpy as np\n"
        "from PIL import Image\n"
        "d = json.loads(sys.stdin.read())\n"
        "img = np.asarray(Image.open(d['png']).convert('RGB')).astype(int)\n"
        "def light(box):\n"
        "    x0, y0, x1, y1 = box\n"
        "    return int((img[y0:y1, x0:x1].min(axis=2) >= 150).sum())\n"
        "print('title', 'ok' if light(d['title']) >= 20 else 'dark %d' % light(d['title']))\n"
        "print('gap', 'ok' if light(d['gap']) == 0 else 'lit %d' % light(d['gap']))\n",
        "{\"png\": \"" + png + "\", \"title\": " + Box(titleBox) + ", \"gap\": " + Box({gx0, gy0, gx1, gy1}) + "}");
    EXPECT_EQ(letters, "title ok\ngap ok\n");

    // 5 s of the manual clock: round 1 again.
    Seconds(5.5f);
    servers->Expect(143, std::to_string(kTourn) + ", 1, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The server's games of round 1 become the party rows.
    const char* const names[] = {"Ash", "Birch", "Cedar"};
    for (size_t i = 0; i < std::size(names); ++i)
        servers->Send(366, std::to_string(i + 1) + ", \"" + names[i] + "\", \"\", 65535, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 0, 1, 0, 1");
    servers->Send(367, std::to_string(kTourn) + ", 1, 1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_TRUE(FramesUntil([&] { return PartyRows() == 3; }, 4)) << PartyRows() << " party rows";

    // Round 2 chosen in the round list with clicks: the list opens, the
    // middle of its three rows is round 2.
    ClickIn(rounds);
    const HFrame popup = InContext([&] { return FrGetChildById(rounds, 0); });
    ASSERT_NE(popup, 0u) << "the click opened the round list";
    ClickIn(popup);
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return int32_t(FrSendMsg(rounds, CTL_DROP_LIST_MSG_CHOSEN, 0, nullptr)); }) == 1; }, 4));
    EXPECT_EQ(InContext([] { return AtnContextRound(kTourn); }), 2u);
    Seconds(5.5f);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The close button: the window goes and says so.
    ClickIn(PageChild(ATN_PAGE_CLOSE_BUTTON));
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsValid(window) == 0; }); }, 4));
    EXPECT_EQ(g_announced, (std::vector<uint32_t>{1, 0}));

    // The server's record of the requests: round 1 until the choice, then
    // round 2 only, asked at once and on the next poll.
    const std::vector<std::string> lines = servers->Finish();
    std::vector<std::string> requests;
    for (const std::string& line : lines)
        if (line.rfind("msg 143 [", 0) == 0) requests.push_back(line.substr(9, line.find(',', line.find(',') + 1) - 9));
    const std::string round1 = std::to_string(kTourn) + ", 1", round2 = std::to_string(kTourn) + ", 2";
    const auto firstRound2 = std::find(requests.begin(), requests.end(), round2);
    const std::vector<std::string> before(requests.begin(), firstRound2), after(firstRound2, requests.end());
    EXPECT_GE(before.size(), 2u);
    EXPECT_EQ(std::count(before.begin(), before.end(), round1), std::ptrdiff_t(before.size()));
    EXPECT_GE(after.size(), 2u);
    EXPECT_EQ(std::count(after.begin(), after.end(), round2), std::ptrdiff_t(after.size()));
}

} // namespace
