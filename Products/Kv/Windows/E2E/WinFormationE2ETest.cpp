// The formation panel and the battle guide end to end. In an outpost the
// party window, made as the game view makes child 88, shows the formation
// panel: a name typed through the Host's keys and Enter reach game_server.py as
// request 154 with the name in its 20-character field, a second Enter
// within the second sends nothing, and a click on the start button of a
// full party sends 158 {1}. On a map of kind 15 the battle guide, opened
// as registry row 27 opens it, lists the battles the server sent in the
// order of their types (the rows' icons against battle_guide_pixels.py),
// and a double click on a row sends 157 with its key.
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/Party/PtBattleGuide.h"
#include "Products/Kv/Windows/Party/PtFormation.h"
#include "Products/Kv/Windows/Party/PtFrame.h"

namespace winformation {

constexpr uint32_t kOwnPlayer = 3, kOwnParty = 1;
// An outpost whose party is checked on entry against 4 (kind 1), and a
// map of kind 15 (instance type 0 on both).
constexpr uint32_t kOutpost = 700, kBattleMap = 806;
constexpr uint32_t kHenchmen[] = {51, 52, 53};

class WinFormationE2E : public WinE2E {
protected:
    void TearDown() override
    {
        if (madeContext)
            InContext([] {
                GmContextDestroy();
                return 0;
            });
        madeContext = false;
        WinE2E::TearDown();
    }

    // The battle guide keeps its choices in the game UI context, which the
    // game view makes in the program.
    void MakeGameContext()
    {
        InContext([this] {
            if (GmContextPeek() == nullptr) {
                GmContextCreate();
                madeContext = true;
            }
            return 0;
        });
    }

    static std::string Json(const std::array<float, 4>& r)
    {
        std::ostringstream o;
        o << "[" << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3] << "]";
        return o.str();
    }

    bool madeContext = false;
};

TEST_F(WinFormationE2E, ATypedNameInvitesOnceASecondAndTheStartButtonStarts)
{
    StartInGame(PackArchive("win-formation", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    SendOwnParty(kOwnPlayer, kOwnParty, kOutpost);   // the own player alone, leading
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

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
    const HFrame panel = Child(party, PT_FRAME_FORMATION);
    ASSERT_NE(panel, 0u) << "an outpost shows the formation panel";
    const HFrame area = Child(panel, PT_FORM_INVITE_AREA);
    const HFrame edit = Child(area, PT_INVITE_EDIT);
    ASSERT_NE(edit, 0u);
    ASSERT_EQ(InContext([&] { return FrIsShown(edit); }), 1u) << "the leader may invite";

    // A name typed into the edit, then Enter: request 154 with the name.
    ClickRect(Outer(edit).data());
    Type("Rowan");
    Key(HOST_VK_RETURN);
    servers->Expect(154, "\"Rowan\"");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // Again within the second: nothing goes out.
    ClickRect(Outer(edit).data());
    Type("Ilse");
    ASSERT_EQ(InContext([&] { return CtlEditGetLength(edit); }), 4u);
    Key(HOST_VK_RETURN);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // Three henchmen fill the party to the map's 4: the start button sends
    // 158 {1} at once.
    for (const uint32_t h : kHenchmen)
        servers->Send(432, std::to_string(kOwnParty) + ", " + std::to_string(h) + R"(, "Hench", 0, 0)");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Seconds(0.5f);
    const HFrame start = Child(panel, PT_FORM_START);
    ASSERT_NE(start, 0u);
    ASSERT_EQ(InContext([&] { return FrIsShown(start) != 0 && FrIsEnabled(start) != 0; }), true);
    ClickRect(Outer(start).data());
    servers->Expect(158, "1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_EQ(Child(panel, PT_FORM_CONFIRM_SIZE), 0u) << "a full party is not asked";

    uint32_t invites = 0;
    for (const std::string& line : servers->Finish())
        if (line.rfind("msg 154 ", 0) == 0) ++invites;
    EXPECT_EQ(invites, 1u) << "one invitation within the second";
}

TEST_F(WinFormationE2E, TheBattleGuideListsBySortCodeAndADoubleClickJoins)
{
    StartInGame(PackArchive("win-battle-guide", "", "", ""));
    ASSERT_FALSE(HasFatalFailure());
    MakeGameContext();
    SendOwnParty(kOwnPlayer, kOwnParty, kBattleMap);
    servers->Send(426);   // the party entered the battle queue
    // Keys 1-4 of types 4, 7, 0 and 6 (no tournament); type 6 is announced by 423.
    const std::vector<std::pair<uint32_t, uint32_t>> battles = {{1, 4}, {2, 7}, {3, 0}, {4, 6}};
    for (const auto& [key, type] : battles)
        servers->Send(420, std::to_string(key) + ", " + std::to_string(type) + R"(, "Arena", 5, 0, 0)");
    servers->Send(423);
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    ASSERT_TRUE(InContext([] { return PyCliIsFlag6(); }));

    const HFrame window = OpenWindow({u"PartyBattle", PartyBattleWindowProc, 0x59, 0x20}, 0);
    ASSERT_NE(window, 0u);
    Seconds(1);
    const HFrame list = InContext([&] { return CtlViewGetContent(FrGetChildById(window, PT_BATTLE_LIST)); });
    ASSERT_NE(list, 0u);
    std::vector<HFrame> rows;
    for (const auto& [key, type] : battles) {
        rows.push_back(Child(list, int32_t(key)));
        ASSERT_NE(rows.back(), 0u) << "the row of key " << key;
    }

    // The list's order and the rows' icons against the model, over captures
    // until the rows stand (the art loads in the background).
    const std::string lines = CaptureUntil("battle-guide", [&](const std::string& png) {
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"unit\": " << PixelUnit() << ", \"height\": "
            << InContext([] { float size[2] = {}; FrGetGeometry(0, nullptr, size, nullptr, nullptr); return size[1]; }) /
                   PixelUnit()
            << ", \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", \"rows\": [";
        for (size_t k = 0; k < battles.size(); ++k)
            job << (k != 0 ? ", " : "") << "{\"key\": " << battles[k].first << ", \"type\": " << battles[k].second
                << ", \"icon\": " << Json(Outer(Child(rows[k], PT_BATTLE_ROW_ICON))) << "}";
        job << "]}";
        return RunPython("import runpy, sys\nsys.argv = ['battle_guide_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/battle_guide_pixels.py', run_name='__main__')\n",
                         job.str());
    });
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;

    // A double click on the type-0 row joins its battle: 157 with its key
    // and no text, and the window closes.
    DoubleClick(rows[2]);
    Frames(1);
    servers->Expect(157, "3, \"\"");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_TRUE(FramesUntil([&] { return InContext([&] { return FrIsValid(window) == 0; }); }, 4));
}

} // namespace winformation
