// The party window end to end: game_server.py builds the own party (two
// players, a hero, two henchmen) with the party messages; on a combat map
// the party window, made as the game view makes child 88, lists them in its
// roster, and the capture shows each row's status bar where the frame tree
// places the row.
//
// The member rows (PtPlayerProc, PtHenchmanProc) are empty placeholders
// until the rows are built; here they are stand-in rows that fill their
// rectangle with a status-bar colour by kind (the highlight colour while
// selected) and raise the selection notification on a click, as the rows
// will (the placeholders are weak, so these take their place). The hero
// has no row of its own: it lives inside its player's row.
#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrBuild.h"
#include "Products/Kv/State/PyCli.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/Party/PtButtons.h"
#include "Products/Kv/Windows/Party/PtFrame.h"
#include "Products/Kv/Windows/Party/PtRoster.h"

namespace winparty {

constexpr uint32_t kPlayerColour = 0xFF20C040u;     // a player's status bar
constexpr uint32_t kHenchmanColour = 0xFFC04020u;   // a henchman's status bar
constexpr uint32_t kHighlightColour = 0xFF2050E0u;  // a selected row

struct StandInRow {
    uint32_t kind = 0;
    uint32_t value = 0;
    bool selected = false;
    HGrMaterial normal = nullptr, highlight = nullptr;
};

std::map<HFrame, StandInRow>& Rows()
{
    static std::map<HFrame, StandInRow> rows;
    return rows;
}

uint32_t StandInRowProc(uint32_t kind, uint32_t colour, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_ATTACH: {
        StandInRow row;
        row.kind = kind;
        row.value = uint32_t(FrGetChildId(frame));
        constexpr uint32_t kMaterialFlags = 992, kTextureFlags = 18;
        row.normal = GrBuildSolidMaterialEx(&colour, kMaterialFlags, kTextureFlags);
        row.highlight = GrBuildSolidMaterialEx(&kHighlightColour, kMaterialFlags, kTextureFlags);
        Rows()[frame] = row;
        break;
    }
    case FR_MSG_DETACH:
        if (const auto it = Rows().find(frame); it != Rows().end()) {
            HandleCloseSafe(it->second.normal);
            HandleCloseSafe(it->second.highlight);
            Rows().erase(it);
        }
        break;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            m->size[0] = 180;
            m->size[1] = 24;
        }
        return 0;
    case FR_MSG_BUILD: {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        const auto it = Rows().find(frame);
        if (build == nullptr || (build->layers & 1) == 0 || it == Rows().end())
            return 0;
        const float extent[2] = {1, 1}, origin[2] = {0, 0};
        FrAddImage(frame, build->client, it->second.selected ? it->second.highlight : it->second.normal, extent, origin,
                   0, nullptr);
        return 0;
    }
    case FR_MSG_MOUSE_DOWN:
        if (const auto it = Rows().find(frame); it != Rows().end()) {
            const PtSelection selection = {it->second.kind, 1, it->second.value};
            FrNotifyParent(frame, PT_ROW_NOTIFY_SELECT, reinterpret_cast<uintptr_t>(&selection), 0);
        }
        return 0;
    case PT_ROW_MSG_SELECT:
        if (const auto it = Rows().find(frame); it != Rows().end() && arg != 0) {
            it->second.selected = reinterpret_cast<const PtSelection*>(arg)->present != 0;
            FrInvalidate(frame);
        }
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace winparty

uint32_t PtPlayerProc(const FrMsgRecord* r, uintptr_t a, void* o) { return winparty::StandInRowProc(PT_SEL_PLAYER, winparty::kPlayerColour, r, a, o); }
uint32_t PtHenchmanProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return winparty::StandInRowProc(PT_SEL_HENCHMAN, winparty::kHenchmanColour, r, a, o);
}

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

// Reads the capture's RGB at window pixels: "png" then "x y" lines; prints
// "r g b" per point.
constexpr const char* kSampler = R"PY(
import sys
import numpy as np
from PIL import Image
lines = sys.stdin.read().split("\n")
image = np.asarray(Image.open(lines[0].strip()).convert("RGB"))
for line in lines[1:]:
    if not line.strip():
        continue
    x, y = (int(v) for v in line.split())
    print(*image[y, x])
)PY";

class WinPartyE2E : public WinE2E {
protected:
    // Each sample within 4 a channel of its colour (the window's tint moves them a little).
    static void ExpectColours(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, const char* what)
    {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); ++i)
            for (const int shift : {16, 8, 0})
                EXPECT_NEAR(int(got[i] >> shift & 0xFF), int(want[i] >> shift & 0xFF), 4)
                    << what << ": sample " << i << std::hex << " got " << got[i] << " want " << want[i];
    }
    // The party built by the server: players, the own player's hero, henchmen.
    void BuildParty(uint32_t instanceType)
    {
        servers->Send(395, std::to_string(kOwnPlayer) + ", " + std::to_string(kMap) + ", " +
                               std::to_string(instanceType) + ", 2, 3, 0");
        const std::string p = std::to_string(kOwnParty);
        servers->Send(451, p);
        servers->Send(444, p + ", " + std::to_string(kOwnPlayer) + ", 0");
        servers->Send(444, p + ", " + std::to_string(kOtherPlayer) + ", 0");
        servers->Send(435, p + ", " + std::to_string(kOwnPlayer) + ", " + std::to_string(kHeroAgent) + ", 1, 0");
        for (const uint32_t h : kHenchmen) servers->Send(432, p + ", " + std::to_string(h) + R"(, "Hench", 0, 0)");
        servers->Send(452, p);
        servers->Send(419, p + ", 1");
    }
    // The capture's colour at each row's centre, in the rows' order.
    std::vector<uint32_t> Sample(const std::string& png, const std::vector<HFrame>& rows)
    {
        std::ostringstream in;
        in << png << "\n";
        for (const HFrame row : rows) {
            const std::array<float, 4> r = Outer(row);
            const std::array<int, 2> px = Pixel((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
            in << px[0] << " " << px[1] << "\n";
        }
        std::vector<uint32_t> colours;
        std::istringstream out(RunPython(kSampler, in.str()));
        for (uint32_t r, g, b; out >> r >> g >> b;) colours.push_back(0xFF000000u | r << 16 | g << 8 | b);
        return colours;
    }
};

TEST_F(WinPartyE2E, CombatWindowListsTheServersPartyAtTheRowsPlaces)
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
    ASSERT_NE(InContext([&] { return FrGetChildById(party, PT_FRAME_ROSTER); }), 0u) << "a combat map shows the roster";

    // The rows the roster made, by kind and value.
    std::map<std::pair<uint32_t, uint32_t>, HFrame> made;
    InContext([&] {
        for (const auto& [frame, row] : Rows()) made[{row.kind, row.value}] = frame;
        return 0;
    });
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{PT_SEL_HENCHMAN, kHenchmen[0]},
                                                                 {PT_SEL_HENCHMAN, kHenchmen[1]},
                                                                 {PT_SEL_PLAYER, kOwnPlayer},
                                                                 {PT_SEL_PLAYER, kOtherPlayer}};
    ASSERT_EQ(made.size(), expected.size());
    std::vector<HFrame> rows;
    std::vector<uint32_t> colours;
    for (const auto& key : expected) {
        ASSERT_TRUE(made.count(key)) << "kind " << key.first << " value " << key.second;
        rows.push_back(made[key]);
        colours.push_back(key.first == PT_SEL_PLAYER ? kPlayerColour : kHenchmanColour);
    }
    // The roster stacks its lists from the top: the players' rows, then the henchmen's, none overlapping.
    std::vector<std::array<float, 4>> rects;
    for (const HFrame row : rows) rects.push_back(Outer(row));
    const auto below = [&](size_t lower, size_t upper) { return rects[lower][3] <= rects[upper][1] + 0.01f; };
    EXPECT_TRUE(below(0, 2) && below(0, 3) && below(1, 2) && below(1, 3)) << "henchmen under the players";
    EXPECT_TRUE((below(0, 1) || below(1, 0)) && (below(2, 3) || below(3, 2))) << "rows of a list apart";
    ExpectColours(Sample(Capture("party-combat"), rows), colours, "the combat roster's rows");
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
    const auto selected = [&] {
        return InContext([&] {
            PtSelection out{};
            FrSendMsg(FrGetChildById(host, kPanelRoster), PT_ROSTER_MSG_SELECTION, 0, &out);
            return out;
        });
    };
    const auto rowOf = [&](uint32_t kind, uint32_t value) {
        return InContext([&] {
            for (const auto& [frame, row] : Rows())
                if (row.kind == kind && row.value == value) return frame;
            return HFrame(0);
        });
    };
    const HFrame henchman = rowOf(PT_SEL_HENCHMAN, kHenchmen[1]);
    const HFrame other = rowOf(PT_SEL_HENCHMAN, kHenchmen[0]);
    ASSERT_NE(henchman, 0u);
    ASSERT_NE(other, 0u);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(button); }), 0u) << "nothing selected yet";

    // A click on the henchman's bar selects it: the highlight there, the other bar as it was.
    const std::array<float, 4> at = Outer(henchman);
    ClickRect(at.data());
    Seconds(0.5f);
    ExpectColours(Sample(Capture("party-outpost-selected"), {henchman, other}), {kHighlightColour, kHenchmanColour},
                  "the selected henchman");
    EXPECT_NE(InContext([&] { return FrIsEnabled(button); }), 0u) << "the leader may dismiss a henchman";
    const PtSelection chosen = selected();
    EXPECT_EQ(chosen.kind, PT_SEL_HENCHMAN);
    EXPECT_EQ(chosen.present, 1u);
    EXPECT_EQ(chosen.value, kHenchmen[1]);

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
    EXPECT_EQ(rowOf(PT_SEL_HENCHMAN, kHenchmen[1]), 0u);
    EXPECT_NE(rowOf(PT_SEL_HENCHMAN, kHenchmen[0]), 0u);
    EXPECT_EQ(selected().present, 0u);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(button); }), 0u);

    // Hovered, the button shows the tooltip of having nothing to act on.
    Hover(button);
    std::u16string tip;
    EXPECT_TRUE(FramesUntil([&] {
        tip = InContext([&] {
            HFrame top = Root();
            while (FrGetParent(top) != 0) top = FrGetParent(top);
            const HFrame window = FrGetChildById(top, FR_TIP_CHILD_ID);
            const HFrame text = window != 0 ? FrGetChildById(window, 0) : 0;
            TArray<char16_t> shown;
            if (text != 0) FrSendMsg(text, CTL_TEXTML_MSG_GET_DISPLAY, 0, &shown);
            return std::u16string(shown.Data(), shown.Count());
        });
        return std::u16string(tip.c_str()) == u"Remove";  // the display text ends in its 0
    })) << "the tooltip of text 1209 (Tools/UiContent's \"Remove\"), shown: " << std::string(tip.begin(), tip.end());
}

} // namespace winparty
