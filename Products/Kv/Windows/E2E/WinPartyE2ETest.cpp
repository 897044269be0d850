// The party window end to end on the real member rows: game_server.py
// builds the own party (two players, a hero, two henchmen) with the party
// messages; on a combat map the party window, made as the game view makes
// child 88, lists them in its roster, each list stacked under the one
// above, the hero inside its player's row. In an outpost a click on a
// henchman's bar selects him and the action button dismisses him. Another
// party's invitation shows in the join panel as an entry row with its first
// player and count, selected (the row's highlight and text colours against
// party_entry_pixels.py); Accept answers it, and the own row's hero chooser
// adds a hero, each as the server receives it.
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/PyCli.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/Party/PtButtons.h"
#include "Products/Kv/Windows/Party/PtEntry.h"
#include "Products/Kv/Windows/Party/PtFrame.h"
#include "Products/Kv/Windows/Party/PtMember.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtSearchHero.h"
#include "Products/Kv/Windows/Party/PtUtil.h"

namespace winparty {

// The test parent standing in for the formation panel: a roster (child 0)
// and a type-0 action button (child 1), the roster's selection passed on to
// the button.
constexpr int32_t kPanelRoster = 0, kPanelButton = 1;
uint32_t PanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->childId == kPanelRoster && n->code == PT_ROSTER_NOTIFY_SELECTION)
            FrSendMsg(FrGetChildById(record->frame, kPanelButton), PT_ACTION_MSG_SELECTION, n->arg, nullptr);
    }
    return FrCallBaseProc(record, arg, out);
}

constexpr uint32_t kOwnPlayer = 3, kOtherPlayer = 4, kOwnParty = 1, kMap = 220;
constexpr uint32_t kHeroAgent = 40;
constexpr uint32_t kHenchmen[] = {51, 52};

constexpr uint32_t kOtherParty = 2, kInviter = 8, kInviterFriend = 9;
constexpr uint32_t kPoolHero = 5;

// The test parent standing in for the formation panel of an outpost: the
// join panel (child 0) and the own party's roster (child 1), placed apart.
constexpr int32_t kHostJoin = 0, kHostRoster = 1;
uint32_t JoinHostProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) {
        const HFrame join = FrCreate(record->frame, 0, kHostJoin, PtJoinProc, 0, nullptr);
        const float joinPos[2] = {40, 300}, joinSize[2] = {260, 200};
        FrSetPos(join, joinPos, joinSize);
        const HFrame roster = FrCreate(record->frame, 0, kHostRoster, PtRosterProc, 0, nullptr);
        const float rosterPos[2] = {400, 200}, rosterSize[2] = {260, 300};
        FrSetPos(roster, rosterPos, rosterSize);
    }
    return FrCallBaseProc(record, arg, out);
}

class WinPartyE2E : public WinE2E {
protected:
    // The party built by the server: players, the own player's hero, henchmen.
    void BuildParty(uint32_t instanceType)
    {
        SendOwnParty(kOwnPlayer, kOwnParty, kMap, instanceType, [&](const std::string& p) {
            servers->Send(444, p + ", " + std::to_string(kOtherPlayer) + ", 0");
            servers->Send(435, p + ", " + std::to_string(kOwnPlayer) + ", " + std::to_string(kHeroAgent) + ", 1, 0");
            for (const uint32_t h : kHenchmen) servers->Send(432, p + ", " + std::to_string(h) + R"(, "Hench", 0, 0)");
        });
    }
    // A row of a roster's list (0: none).
    HFrame RowOf(HFrame roster, int32_t list, uint32_t id) const
    {
        return InContext([&] { return FrGetChildById(FrGetChildById(roster, list), int32_t(id)); });
    }
    std::string Json(const std::array<float, 4>& r) const
    {
        std::ostringstream o;
        o << "[" << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3] << "]";
        return o.str();
    }
    // The entry row's model over captures until it reads the row (its texts
    // decode in the background); the model's lines.
    std::string EntryPixels(HFrame row, bool hovered)
    {
        return CaptureUntil("party-join", [&](const std::string& png) {
            std::ostringstream job;
            job << "{\"png\": \"" << png << "\", \"unit\": " << PixelUnit() << ", \"height\": "
                << InContext([] { float size[2] = {}; FrGetGeometry(0, nullptr, size, nullptr, nullptr); return size[1]; })
                       / PixelUnit()
                << ", \"hovered\": " << (hovered ? "true" : "false") << ", \"row\": " << Json(Outer(row))
                << ", \"name\": " << Json(Outer(Child(row, PT_ENTRY_NAME)))
                << ", \"count\": " << Json(Outer(Child(row, PT_ENTRY_COUNT))) << "}";
            return RunPython("import runpy, sys\nsys.argv = ['party_entry_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                             "/party_entry_pixels.py', run_name='__main__')\n",
                             job.str());
        });
    }
};

TEST_F(WinPartyE2E, CombatWindowListsTheServersPartyOnTheRealRows)
{
    StartInGame(PackArchive("win-party", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    BuildParty(1);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    ASSERT_EQ(InContext([] { return PyCliGetOwnPartyId(); }), kOwnParty);

    const HFrame host = OpenWindow({nullptr, WinE2EGameViewProc, 0, FR_STYLE_FILL}, 0);
    ASSERT_NE(host, 0u);
    const HFrame party = InContext([&] {
        const HFrame f = FrCreate(host, 0x20, 88, PtFrameProc, 0, nullptr);
        const float pos[2] = {40, 40}, size[2] = {300, 500};
        FrSetPos(f, pos, size);
        return f;
    });
    ASSERT_NE(party, 0u);
    Seconds(1);
    const HFrame view = InContext([&] { return FrGetChildById(party, PT_FRAME_ROSTER); });
    ASSERT_NE(view, 0u) << "a combat map shows the roster";
    const HFrame roster = InContext([&] {
        HFrame content = 0;
        FrSendMsg(view, CTL_VIEW_MSG_GET_CONTENT, 0, &content);
        return content;
    });
    ASSERT_NE(roster, 0u);

    const std::vector<HFrame> rows = {RowOf(roster, PT_ROSTER_HENCHMEN, kHenchmen[0]),
                                      RowOf(roster, PT_ROSTER_HENCHMEN, kHenchmen[1]),
                                      RowOf(roster, PT_ROSTER_PLAYERS, kOwnPlayer),
                                      RowOf(roster, PT_ROSTER_PLAYERS, kOtherPlayer)};
    for (const HFrame row : rows) ASSERT_NE(row, 0u);
    // The hero lives inside his player's row, with the own player's commander button.
    const HFrame hero = Child(rows[2], PT_PLAYER_HERO_BASE + int32_t(kHeroAgent));
    ASSERT_NE(hero, 0u);
    EXPECT_NE(Child(hero, PT_ROW_COMMANDER), 0u);
    EXPECT_EQ(Child(rows[3], PT_PLAYER_HERO_BASE + int32_t(kHeroAgent)), 0u);
    EXPECT_EQ(Child(rows[2], PT_PLAYER_READY), 0u) << "no ready menu in a combat area";

    // The roster stacks its lists from the top: the players' rows, then the henchmen's, none overlapping.
    std::vector<std::array<float, 4>> rects;
    for (const HFrame row : rows) rects.push_back(Outer(row));
    const auto below = [&](size_t lower, size_t upper) { return rects[lower][3] <= rects[upper][1] + 0.01f; };
    EXPECT_TRUE(below(0, 2) && below(0, 3) && below(1, 2) && below(1, 3)) << "henchmen under the players";
    EXPECT_TRUE((below(0, 1) || below(1, 0)) && (below(2, 3) || below(3, 2))) << "rows of a list apart";
    const std::array<float, 4> heroRect = Outer(hero);
    EXPECT_TRUE(heroRect[3] <= Outer(Child(rows[2], PT_ROW_BAR))[1] + 0.01f) << "the hero under his player's bar";
    for (const HFrame row : rows) EXPECT_GT(Outer(row)[3] - Outer(row)[1], 1.0f) << "each row has a height";
}

TEST_F(WinPartyE2E, OutpostRowClickSelectsAndTheButtonDismissesTheHenchman)
{
    StartInGame(PackArchive("win-party-outpost", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    BuildParty(0);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    const HFrame host = OpenWindow({nullptr, PanelProc, 0, FR_STYLE_FILL}, 0);
    ASSERT_NE(host, 0u);
    const HFrame button = InContext([&] {
        const HFrame roster = FrCreate(host, 0, kPanelRoster, PtRosterProc, 0, nullptr);
        const float rosterPos[2] = {40, 120}, rosterSize[2] = {300, 400};
        FrSetPos(roster, rosterPos, rosterSize);
        const HFrame b = FrCreate(host, 0, kPanelButton, PtActionButtonProc, PT_ACTION_SELECTION, nullptr);
        const float buttonPos[2] = {400, 40}, buttonSize[2] = {120, 40};
        FrSetPos(b, buttonPos, buttonSize);
        return b;
    });
    ASSERT_NE(button, 0u);
    Seconds(1);
    const HFrame roster = Child(host, kPanelRoster);
    const auto selected = [&] {
        return InContext([&] {
            PtSelection out{};
            FrSendMsg(roster, PT_ROSTER_MSG_SELECTION, 0, &out);
            return out;
        });
    };
    const HFrame henchman = RowOf(roster, PT_ROSTER_HENCHMEN, kHenchmen[1]);
    ASSERT_NE(henchman, 0u);
    ASSERT_NE(RowOf(roster, PT_ROSTER_HENCHMEN, kHenchmen[0]), 0u);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(button); }), 0u) << "nothing selected yet";

    // A click on the henchman's bar selects him.
    const std::array<float, 4> at = Outer(Child(henchman, PT_ROW_BAR));
    ClickRect(at.data());
    EXPECT_TRUE(FramesUntil([&] { return selected().present != 0; }, 4));
    const PtSelection chosen = selected();
    EXPECT_EQ(chosen.kind, PT_SEL_HENCHMAN);
    EXPECT_EQ(chosen.value, kHenchmen[1]);
    EXPECT_NE(InContext([&] { return FrIsEnabled(button); }), 0u) << "the leader may dismiss a henchman";

    // The button dismisses him: the server receives 161 with his agent.
    const std::array<float, 4> b = Outer(button);
    ClickRect(b.data());
    servers->Expect(161, std::to_string(kHenchmen[1]));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_EQ(selected().present, 1u) << "the roster keeps him selected until the server removes him";

    // The server removes him: his row and the roster's selection go, and the
    // button has nothing to act on.
    servers->Send(433, std::to_string(kOwnParty) + ", " + std::to_string(kHenchmen[1]));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Seconds(0.5f);
    EXPECT_EQ(RowOf(roster, PT_ROSTER_HENCHMEN, kHenchmen[1]), 0u);
    EXPECT_NE(RowOf(roster, PT_ROSTER_HENCHMEN, kHenchmen[0]), 0u);
    EXPECT_EQ(selected().present, 0u);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(button); }), 0u);

    // Hovered, the button shows the tooltip of having nothing to act on.
    Hover(button);
    const HFrame root = Root();
    std::string tip;
    EXPECT_TRUE(FramesUntil([&] {
        const HFrame text = InContext([&] {
            HFrame top = root;
            while (FrGetParent(top) != 0) top = FrGetParent(top);
            const HFrame window = FrGetChildById(top, FR_TIP_CHILD_ID);
            return window != 0 ? FrGetChildById(window, 0) : 0;
        });
        tip = text != 0 ? Display(text, CTL_TEXTML_MSG_GET_DISPLAY) : std::string();
        return tip == "Remove";
    })) << "the tooltip of text 1209 (Tools/UiContent's \"Remove\"), shown: " << tip;
}

TEST_F(WinPartyE2E, AnInvitationIsAcceptedAndTheChooserAddsAHero)
{
    StartInGame(PackArchive("win-party-join", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    // The own party of the own player alone, leading; another party of two invites it.
    SendOwnParty(kOwnPlayer, kOwnParty, kMap);
    const std::string other = std::to_string(kOtherParty);
    servers->Send(451, other);
    servers->Send(444, other + ", " + std::to_string(kInviter) + ", 0");
    servers->Send(444, other + ", " + std::to_string(kInviterFriend) + ", 0");
    servers->Send(452, other);
    servers->Send(438, other);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    // The character's hero pool holds one hero (as the hero messages would add it).
    InContext([] {
        HeroDataAdd(kPoolHero, 10, 1, 2, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        return 0;
    });
    ASSERT_LT(InContext([] { return PtPartySize(0); }), InContext([] { return PtMissionPartyLimit(); }))
        << "the map's party has room for a hero";

    const HFrame host = OpenWindow({nullptr, JoinHostProc, 0, FR_STYLE_FILL}, 0);
    ASSERT_NE(host, 0u);
    Seconds(1);
    const HFrame join = Child(host, kHostJoin);
    const HFrame joinRoster = InContext([&] {
        HFrame content = 0;
        FrSendMsg(FrGetChildById(join, PT_JOIN_ROSTER), CTL_VIEW_MSG_GET_CONTENT, 0, &content);
        return content;
    });
    const HFrame entry = RowOf(joinRoster, PT_ROSTER_INVITED_BY, kOtherParty);
    ASSERT_NE(entry, 0u) << "the inviting party's entry";
    EXPECT_EQ(InContext([&] { return FrIsShown(FrGetChildById(entry, PT_ENTRY_COUNT)); }), 1u) << "a party of two";

    // Clicked, the entry is the join panel's selection: its highlight (with
    // the pointer over it, then away) and texts show it.
    ClickRect(Outer(entry).data());
    Seconds(0.5f);
    const std::string pointed = EntryPixels(entry, true);
    EXPECT_EQ(pointed.find("FAIL"), std::string::npos) << pointed;
    Hover(host);
    Seconds(0.5f);
    const std::string away = EntryPixels(entry, false);
    EXPECT_EQ(away.find("FAIL"), std::string::npos) << away;

    // Accept: the server receives 149 with the inviting party.
    const HFrame accept = Child(join, PT_JOIN_ACCEPT);
    ASSERT_NE(InContext([&] { return FrIsEnabled(accept); }), 0u);
    ClickRect(Outer(accept).data());
    servers->Expect(149, other);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_EQ(InContext([&] { return FrIsEnabled(accept); }), 0u) << "until the selection changes";

    // The own row's chooser: open its list with a click, click the hero's item.
    const HFrame ownRow = RowOf(Child(host, kHostRoster), PT_ROSTER_PLAYERS, kOwnPlayer);
    ASSERT_NE(ownRow, 0u);
    const HFrame list = Child(Child(ownRow, PT_PLAYER_CHOOSER), PT_CHOOSER_LIST);
    ASSERT_NE(list, 0u) << "the own row's hero chooser";
    ASSERT_EQ(InContext([&] { return FrIsShown(list); }), 1u);
    ClickRect(Outer(list).data());
    HFrame popup = 0;
    EXPECT_TRUE(FramesUntil([&] { return (popup = Child(list, 0)) != 0; }, 4)) << "the drop list opens";
    ASSERT_NE(popup, 0u);
    // The hero is the list's second item (the first is "no hero"): find its row by hit tests down the pop-up.
    const std::array<float, 4> p = Outer(popup);
    float y = -1;
    InContext([&] {
        for (float at = p[3] - 1; at > p[1] && y < 0; at -= 1) {
            float local[2] = {};
            const float point[2] = {(p[0] + p[2]) / 2, at};
            FrMapPoint(0, point, popup, local);
            CtlListHit hit = {local[0], local[1], -1, -1};
            FrSendMsg(popup, CTL_LIST_MSG_HIT, reinterpret_cast<uintptr_t>(&hit), nullptr);
            if (hit.row == 1) y = at - 2;
        }
        return 0;
    });
    ASSERT_GT(y, 0) << "the pop-up shows the hero's item";
    Click((p[0] + p[2]) / 2, y);
    servers->Expect(22, std::to_string(kPoolHero));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}

} // namespace winparty
