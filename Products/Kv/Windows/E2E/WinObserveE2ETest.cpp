// The observer game selection window end to end on the windows' fixture
// (WinE2E): opened as the game view's registry row 26 it asks the server for
// the observable games (136); game_server.py answers with three games of
// two categories (three 398, then 399). The list shows both categories; an
// injected click on the game of the second category selects it, and the
// card shows its teams: checked on a capture with a numpy model (kModel),
// each team's name drawn in its colour record's second colour and both
// tabards drawn over the card. An injected click on the observe
// button makes the server receive 135 with that game; the button stays
// disabled until the request ends (broadcast 0x1000010A). With the
// automatic mode switched on by a click, 15 s of the manual clock make the
// server receive 135 for the game the seeded bookkeeping offered first.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Host/HostInput.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/State/MsCliObserve.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Windows/Compete/ObGameList.h"
#include "Products/Kv/Windows/Compete/ObGameSelect.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"

namespace win_observe_e2e {

constexpr uint32_t kRow = 26;
// Games 801 and 802 are of type 9 (category 1), 803 of type 2 (category 3).
constexpr uint32_t kChosen = 803;
constexpr uint32_t kColour1 = 2, kColour2 = 5;

// A 398 record: key, mission, minutes, type, event, a byte, then the teams
// {first byte (bit 0: cape), colour, five cape bytes, u16, byte, name}.
std::string Game(uint32_t key, uint32_t minutes, uint32_t type, const char* a, const char* b)
{
    std::ostringstream s;
    s << key << ", 12, " << minutes << ", " << type << ", 0, 0, [[1, " << kColour1 << ", 3, 40, 2, 9, 1, 600, 4, \"" << a
      << "\"], [0, " << kColour2 << ", 0, 0, 0, 0, 0, 0, 0, \"" << b << "\"]]";
    return s.str();
}

// The pixels of the card: text pixels near each team's colour (more than of
// the other team's), and each tabard drawn: its mean colour far from the
// card's own between the first tabard and the team names.
constexpr const char* kModel =
    "import json, sys\n"
    "import numpy as np\n"
    "from PIL import Image\n"
    "d = json.loads(sys.stdin.read())\n"
    "img = np.asarray(Image.open(d['png']).convert('RGB')).astype(int)\n"
    "def box(b):\n"
    "    x0, y0, x1, y1 = b\n"
    "    return img[y0:y1, x0:x1].reshape(-1, 3)\n"
    "def near(b, c):\n"
    "    return int((np.abs(box(b) - np.array(c)).max(axis=1) <= 28).sum())\n"
    "for name, b, own, other in (('team1', d['team1'], d['colour1'], d['colour2']),\n"
    "                            ('team2', d['team2'], d['colour2'], d['colour1'])):\n"
    "    n, m = near(b, own), near(b, other)\n"
    "    print(name, 'ok' if n >= 6 and n > m else 'own %d other %d' % (n, m))\n"
    "gap = box(d['gap']).mean(axis=0)\n"
    "for name in ('tabard1', 'tabard2'):\n"
    "    t = box(d[name]).mean(axis=0)\n"
    "    print(name, 'ok' if np.abs(t - gap).max() >= 40 else 'like the card %s %s' % (t, gap))\n";

std::string Rgb(uint32_t argb)
{
    return "[" + std::to_string((argb >> 16) & 0xFF) + ", " + std::to_string((argb >> 8) & 0xFF) + ", " + std::to_string(argb & 0xFF) + "]";
}
std::string Box(const std::array<int, 4>& r)
{
    return "[" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " + std::to_string(r[2]) + ", " + std::to_string(r[3]) + "]";
}

class WinObserveE2E : public WinE2E {
protected:
    void TearDown() override
    {
        if (context != nullptr)
            InContext([] {
                if (ObContextExists()) ObContextDestroy();
                return 0;
            });
        WinE2E::TearDown();
    }

    HFrame Child(int32_t id) const { return WinE2E::Child(window, id); }
    HFrame List() const { return Child(OB_WINDOW_LIST); }
    HFrame Card() const { return WinE2E::Child(List(), OB_LIST_CARD); }
    HFrame CardChild(int32_t id) const { return WinE2E::Child(Card(), id); }
    HFrame Entry(uint32_t category, uint32_t game) const
    {
        return InContext([&] {
            const HFrame c = FrGetChildById(CtlViewGetContent(FrGetChildById(List(), OB_LIST_VIEW)), int32_t(category));
            return FrGetChildById(FrGetChildById(c, OB_CATEGORY_ENTRIES), int32_t(game));
        });
    }
    bool Shown(HFrame f) const { return InContext([&] { return f != 0 && FrIsShown(f) != 0; }); }
    bool Enabled(HFrame f) const { return InContext([&] { return FrIsEnabled(f) != 0; }); }
    void ClickIn(HFrame frame)
    {
        const std::array<int, 4> r = PixelRect(frame);
        const int x = (r[0] + r[2]) / 2, y = (r[1] + r[3]) / 2;
        ASSERT_TRUE(HostInjectMouseMove(wnd, x, y));
        Frames(1);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, x, y, false));
        Frames(1);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, x, y, false));
        Frames(1);
    }

    HFrame window = 0;
};

TEST_F(WinObserveE2E, ListsGamesShowsTheChosenCardAndAsksToObserve)
{
    StartInGame(PackArchive("win-observe", "", "", ""));
    if (HasFatalFailure()) return;
    const HFrame root = Root();
    window = InContext([&] {
        ObContextCreate();
        const HFrame made = GmViewOpenWindow(root, kRow, 1, 0);
        const float pos[2] = {0, 0}, size[2] = {420, 480};
        if (made != 0) FrSetPos(made, pos, size);
        return made;
    });
    ASSERT_NE(window, 0u);
    EXPECT_EQ(InContext([&] { return FrHasProc(window, ObserveSelectWindowProc); }), 1u);
    servers->Expect(136, "");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    EXPECT_TRUE(Shown(Child(OB_WINDOW_EMPTY))) << "no games yet";
    EXPECT_FALSE(Enabled(Child(OB_WINDOW_OBSERVE)));

    servers->Send(398, Game(801, 40, 9, "Ash", "Birch"));
    servers->Send(398, Game(802, 10, 9, "Cedar", "Dogwood"));
    servers->Send(398, Game(kChosen, 25, 2, "Elm", "Fir"));
    servers->Send(399);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    ASSERT_TRUE(FramesUntil([&] { return Shown(List()) && Entry(3, kChosen) != 0; }, 8));
    EXPECT_FALSE(Shown(Child(OB_WINDOW_EMPTY)));
    EXPECT_NE(Entry(1, 801), 0u);
    EXPECT_NE(Entry(1, 802), 0u);
    EXPECT_TRUE(Enabled(Child(OB_WINDOW_OBSERVE))) << "the first game is selected";

    // A click on the second category's game shows its card.
    ClickIn(Entry(3, kChosen));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FramesUntil([&] { return Shown(CardChild(OB_CARD_TEAM1)); }, 8));
    Frames(2);
    const auto [colour1, colour2] = InContext([] {
        uint32_t a = 0, b = 0;
        ConstGetColorB(kColour1, &a);
        ConstGetColorB(kColour2, &b);
        return std::pair{a, b};
    });
    const std::array<int, 4> team1 = PixelRect(CardChild(OB_CARD_TEAM1)), team2 = PixelRect(CardChild(OB_CARD_TEAM2));
    const std::array<int, 4> tabard1 = PixelRect(CardChild(OB_CARD_TABARD1)), tabard2 = PixelRect(CardChild(OB_CARD_TABARD2));
    const std::array<int, 4> gap = {tabard1[2] + 1, team1[1], team1[0] - 1, team1[3]};
    ASSERT_GT(gap[2], gap[0]) << "room between the tabard and the name";
    const std::string png = Capture("win-observe");
    const std::string out = RunPython(kModel, "{\"png\": \"" + png + "\", \"team1\": " + Box(team1) + ", \"team2\": " + Box(team2) +
                                                  ", \"tabard1\": " + Box(tabard1) + ", \"tabard2\": " + Box(tabard2) + ", \"gap\": " + Box(gap) +
                                                  ", \"colour1\": " + Rgb(colour1) + ", \"colour2\": " + Rgb(colour2) + "}");
    EXPECT_EQ(out, "team1 ok\nteam2 ok\ntabard1 ok\ntabard2 ok\n");

    // Observe: the server hears 135 for the chosen game; the button waits
    // for the request's end.
    ClickIn(Child(OB_WINDOW_OBSERVE));
    if (HasFatalFailure()) return;
    servers->Expect(135, std::to_string(kChosen));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    EXPECT_FALSE(Enabled(Child(OB_WINDOW_OBSERVE)));
    InContext([] {
        FrUiBroadcast<UI_MSG_OBSERVE_ENDED>();
        return 0;
    });
    EXPECT_TRUE(Enabled(Child(OB_WINDOW_OBSERVE)));

    // The automatic mode: switched on by a click, it picks the game the
    // bookkeeping offers first after 15 s of the manual clock.
    const HFrame autoButton = WinE2E::Child(Child(OB_WINDOW_AUTO), OB_AUTO_BUTTON);
    ClickIn(autoButton);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FramesUntil([&] { return WinE2E::Child(Child(OB_WINDOW_AUTO), OB_AUTO_TEXT) != 0; }, 4));
    const uint32_t offered = InContext([] {
        const ObContextState s = ObContextGetState();
        return s.fresh.empty() ? 0u : s.fresh.front();
    });
    ASSERT_NE(offered, 0u);
    Seconds(15.5f);
    servers->Expect(135, std::to_string(offered));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    const std::vector<std::string> lines = servers->Finish();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("msg 135 [", 0) == 0; }), 2);
}

} // namespace win_observe_e2e
