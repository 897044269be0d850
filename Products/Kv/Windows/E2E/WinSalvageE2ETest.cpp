// The salvage window and the upgrade confirmation end to end on the
// windows' fixture (WinE2E): game_server.py gives a target item that
// carries two upgrade components, a salvage kit of kind 2 and an upgrade
// component. The test window shows the backpack's panel and, as the game
// view does, remembers the salvage pair the slot broadcasts and opens the
// salvage window (registry row 40) with the six-word record when the
// server's salvage answer arrives. Everything is driven by pointer input
// through the Host: the kit used on the target reaches the server as 112;
// the window's rows are drawn (the chosen one with the highlight, read by
// the item icon's pixel model); a component choice sends 116, a confirmed
// materials salvage 115; an upgrade component used on the target raises
// 0x1000019F, and the upgrade window (row 22) sends 123 on its button and
// 122 once when closed by its close box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/DlgMsg.h"
#include "Host/HostInput.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"
#include "Products/Kv/Windows/Inventory/InvSalvage.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"

namespace {

constexpr int32_t kSvBagChild = 1;
constexpr int32_t kSvSalvageChild = 57;
constexpr uint32_t kSvSalvageAnswer = 0x100000FA;
constexpr uint32_t kSvTarget = 21, kSvKit = 22, kSvComponent = 23, kSvAttachedA = 41, kSvAttachedB = 42;
constexpr uint32_t kSvModelFile = 5001;
// The attached components' pictures are transparent, so the row's
// highlight shows through their icons.
constexpr uint32_t kSvClearPortrait = 0x00FFFFFF;

uint32_t g_svPair[2] = {};
std::vector<std::vector<uint32_t>> g_svUpgrades;

// The test window: the backpack's panel; the game view's salvage duties.
uint32_t WinTestSalvageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const auto* const w = reinterpret_cast<const uint32_t*>(arg);
    switch (record->message) {
    case FR_MSG_ATTACH: {
        const HFrame bag = FrCreate(record->frame, 0, kSvBagChild, InvBagProc, 0, nullptr);
        float size[2];
        InvBagMeasure(10, size);
        const float pos[2] = {40, 300};
        FrSetPos(bag, pos, size);
        for (const uint32_t id : {uint32_t(INV_UI_SALVAGE_TARGET), kSvSalvageAnswer, uint32_t(INV_UI_UPGRADE)})
            FrRegisterMsg(record->frame, id);
        break;
    }
    case INV_UI_SALVAGE_TARGET:
        g_svPair[0] = w[0];
        g_svPair[1] = w[1];
        return 0;
    case kSvSalvageAnswer: {
        // {-, item, three components} and the pending pair.
        if (const HFrame old = FrGetChildById(record->frame, kSvSalvageChild); old != 0) FrDestroy(old);
        const InvSalvageCreate create{w[1], {w[2], w[3], w[4]}, g_svPair[0], g_svPair[1]};
        const HFrame window =
            FrCreate(record->frame, 48, kSvSalvageChild, SalvageWindowProc, reinterpret_cast<uintptr_t>(&create), u"Salvage");
        FrAddProc(window, UiCtlDlgProc, 0x41);
        const float open[2] = {360, 400};
        float size[2] = {};
        FrMeasure(window, open, size);
        const float pos[2] = {380, 80};
        FrSetPos(window, pos, size);
        return 0;
    }
    case INV_UI_UPGRADE:
        g_svUpgrades.push_back({w[1], w[2], w[3]});
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

class WinSalvageE2E : public WinE2E {
protected:
    HFrame window = 0;
    HFrame bag = 0;

    void Open()
    {
        g_svPair[0] = g_svPair[1] = 0;
        g_svUpgrades.clear();
        StartInGame(PackArchive("win-salvage", "", "", ""));
        if (HasFatalFailure()) return;
        const std::string name = InContext([] { return JsonText(TextEncodeId(1234)); });
        servers->Send(314, "1, 0");
        servers->Send(309, "1, 1, 0, 10, 10, 0");   // the backpack: bag 0, id 10, ten positions
        // id, model file, type, model flags, model value, craft, craft value,
        // flags, appearance, value, quantity, name, modifiers
        // (the craft index is the item's value; 1512 is none, and an item
        // without one has no materials to salvage)
        auto item = [&](uint32_t id, uint32_t type, uint32_t flags, const std::string& mods, int32_t slot) {
            servers->Send(343, std::to_string(id) + ", " + std::to_string(kSvModelFile) + ", " + std::to_string(type) +
                                   ", 0, 0, 5, 0, " + std::to_string(flags) + ", 0, 10, 1, " + name + ", " + mods);
            if (slot >= 0) servers->Send(308, "1, " + std::to_string(id) + ", 10, " + std::to_string(slot));
        };
        auto mod = [](uint32_t id, uint32_t value) { return std::to_string((id << 20) | (value << 8)); };
        item(kSvTarget, 2, 0, "[[" + mod(603, 46) + "]]", 0);                 // the target
        item(kSvKit, 29, 0x1000000, "[[" + mod(606, 2) + "]]", 1);            // a salvage kit of kind 2
        item(kSvComponent, 8, 0x1010000, "[[" + mod(603, 2) + "]]", 2);        // an upgrade component for type 2
        item(kSvAttachedA, 8, 0x10000, "[]", -1);                             // the target's two components
        item(kSvAttachedB, 8, 0x10000, "[]", -1);
        ASSERT_TRUE(servers->Barrier());
        StoreFile(kSvModelFile, {1, 2, 3, 4});
        WinE2EFakes().portraitColours[kSvModelFile] = kSvClearPortrait;
        window = OpenWindow({nullptr, WinTestSalvageProc, 0, FR_STYLE_FILL}, 0);
        ASSERT_NE(window, 0u);
        bag = Child(window, kSvBagChild);
        ASSERT_NE(bag, 0u);
        Frames(4);
    }
    std::array<int, 2> CentreOf(HFrame frame) const
    {
        const std::array<int, 4> r = PixelRect(frame);
        return {(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    }
    void Press(const std::array<int, 2>& p, bool doubleClick = false)
    {
        ASSERT_TRUE(HostInjectMouseMove(wnd, p[0], p[1]));
        Frames(1);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, p[0], p[1], doubleClick));
        Frames(1);
    }
    void Release(const std::array<int, 2>& p)
    {
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, p[0], p[1], false));
        Frames(1);
    }
    void ClickAt(const std::array<int, 2>& p)
    {
        Press(p);
        Release(p);
    }
    void MoveTo(const std::array<int, 2>& p)
    {
        ASSERT_TRUE(HostInjectMouseMove(wnd, p[0], p[1]));
        Frames(1);
    }
    HFrame Slot(uint32_t position) const { return Child(bag, int32_t(position + 2)); }
    // A tool item double-clicked starts its targeted use; a click on the
    // target applies it.
    void UseOn(uint32_t toolPosition, uint32_t targetPosition)
    {
        const auto tool = CentreOf(Slot(toolPosition));
        ClickAt(tool);
        Press(tool, true);
        Release(tool);
        EXPECT_EQ(InContext([] { return FrGetDragSource(); }), Slot(toolPosition)) << "no targeted use began";
        const auto target = CentreOf(Slot(targetPosition));
        MoveTo({target[0] + 2, target[1]});
        MoveTo(target);
        ClickAt(target);
        EXPECT_EQ(InContext([] { return FrGetDragSource(); }), 0u) << "the targeted use did not end";
    }
    HFrame Salvage() const { return Child(window, kSvSalvageChild); }
    HFrame Row(int32_t id) const { return Child(Child(Salvage(), INV_SALVAGE_LIST), id); }
    // The server's salvage answer: the window opens with the target's components.
    void Answer()
    {
        servers->Send(345, "0, " + std::to_string(kSvTarget) + ", 2, [" + std::to_string(kSvAttachedA) + ", " +
                               std::to_string(kSvAttachedB) + "]");
        ASSERT_TRUE(servers->Barrier());
        Frames(4);
        ASSERT_NE(Salvage(), 0u);
    }
    // Runs the item icon's pixel model over a row's icon lying on the
    // highlight's cell 13 of 157728 (the character's sex field is 0).
    std::string HighlightPixels(const std::string& png, int32_t row)
    {
        const std::array<float, 4> r = Outer(Child(Row(row), INV_SALVAGE_ROW_ICON));
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << PixelUnit()
            << ", \"clear\": " << kClearColour << ", \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", "
            << "\"icons\": [{\"name\": \"row" << row << "\", \"rect\": [" << r[0] << ", " << r[1] << ", " << r[2]
            << ", " << r[3] << "], \"style\": 1, \"key\": 0, \"quantity\": 1, \"portrait\": " << kSvClearPortrait
            << ", \"placeholder\": false, \"under\": {\"file\": " << INV_SALVAGE_ROW_ART_HIGHLIGHT_B
            << ", \"cell\": " << INV_SALVAGE_ROW_CELL_HIGHLIGHT << "}}], \"only\": [\"base\"]}";
        return RunPython("import runpy, sys\nsys.argv = ['item_icon_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/item_icon_pixels.py', run_name='__main__')\n",
                         job.str());
    }
};

TEST_F(WinSalvageE2E, SalvageChoicesAndUpgradesReachTheServer)
{
    Open();
    ASSERT_FALSE(HasFailure());

    // The kit used on the target: 112 {inventory key, kit, target}.
    servers->Expect(112, "1, " + std::to_string(kSvKit) + ", " + std::to_string(kSvTarget));
    UseOn(1, 0);
    EXPECT_EQ((std::vector<uint32_t>{g_svPair[0], g_svPair[1]}), (std::vector<uint32_t>{kSvTarget, kSvKit}));
    ASSERT_TRUE(servers->Barrier());

    // The answer opens the window: the two component rows and the materials
    // row; the first is chosen and drawn with the highlight.
    Answer();
    for (const int32_t id : {0, 1, 3}) EXPECT_NE(Row(id), 0u) << "row " << id;
    EXPECT_EQ(Row(2), 0u);
    const std::string lines =
        CaptureUntil("salvage-rows", [&](const std::string& png) { return HighlightPixels(png, 0); }, NoFailOrBad);
    EXPECT_NE(lines.find("ok row0.base"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;

    // The second row, then Salvage: 116 {1}; the window goes and the pair is forgotten.
    servers->Expect(116, "1");
    const std::array<int, 4> second = PixelRect(Row(1));
    ClickAt({second[2] - 8, (second[1] + second[3]) / 2});
    ClickAt(CentreOf(Child(Salvage(), INV_SALVAGE_SALVAGE)));
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    EXPECT_EQ(Salvage(), 0u);
    EXPECT_EQ((std::vector<uint32_t>{g_svPair[0], g_svPair[1]}), (std::vector<uint32_t>{0, 0}));

    // A second round: the materials, confirmed in the box: 115.
    servers->Expect(112, "1, " + std::to_string(kSvKit) + ", " + std::to_string(kSvTarget));
    UseOn(1, 0);
    ASSERT_TRUE(servers->Barrier());
    Answer();
    const std::array<int, 4> materials = PixelRect(Row(3));
    ClickAt({materials[2] - 8, (materials[1] + materials[3]) / 2});
    ClickAt(CentreOf(Child(Salvage(), INV_SALVAGE_SALVAGE)));
    const HFrame box = Child(Salvage(), INV_SALVAGE_BOX);
    ASSERT_NE(box, 0u);
    servers->Expect(115, "");
    ClickAt(CentreOf(Child(box, DLG_MSG_BUTTON_6)));
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    EXPECT_EQ(Salvage(), 0u);

    // An upgrade component used on the target: 0x1000019F {mode 0, target, component}.
    UseOn(2, 0);
    ASSERT_EQ(g_svUpgrades.size(), 1u);
    EXPECT_EQ(g_svUpgrades[0], (std::vector<uint32_t>{0, kSvTarget, kSvComponent}));

    // The upgrade window as the game view opens it: upgrade sends 123.
    const InvUpgradeCreate create{kSvTarget, 0, kSvComponent, kSvComponent};
    const WinE2ERow upgradeRow{u"InvUpgrade", InvUpgradeWindowProc, 0x41, 48};
    auto place = [&](HFrame frame) {
        InContext([&] {
            const float open[2] = {360, 400};
            float size[2] = {};
            FrMeasure(frame, open, size);
            const float pos[2] = {380, 80};
            FrSetPos(frame, pos, size);
            return 0;
        });
        Frames(2);
    };
    const HFrame first = OpenWindow(upgradeRow, reinterpret_cast<uintptr_t>(&create));
    ASSERT_NE(first, 0u);
    place(first);
    servers->Expect(123, "");
    ClickAt(CentreOf(Child(first, INV_UPGRADE_UPGRADE)));
    ASSERT_TRUE(servers->Barrier());
    EXPECT_EQ(InContext([&] { return FrIsValid(first); }), 0u);

    // A second window closed by its close box (16 units square, 8 in from
    // the right and 2 down from the top of the titled frame): 122, once.
    const HFrame second2 = OpenWindow(upgradeRow, reinterpret_cast<uintptr_t>(&create));
    ASSERT_NE(second2, 0u);
    place(second2);
    servers->Expect(122, "");
    const std::array<int, 4> r = PixelRect(second2);
    const float unit = PixelUnit();
    ClickAt({r[2] - int(16.0f / unit), r[1] + int(10.0f / unit)});
    ASSERT_TRUE(servers->Barrier());
    EXPECT_EQ(InContext([&] { return FrIsValid(second2); }), 0u);
    Frames(4);
    // Each answer reached the server once.
    const std::vector<std::string> transcript = servers->Finish();
    auto count = [&](uint32_t code) {
        const std::string head = "msg " + std::to_string(code) + " ";
        return std::count_if(transcript.begin(), transcript.end(),
                             [&](const std::string& line) { return line.rfind(head, 0) == 0; });
    };
    EXPECT_EQ(count(112), 2);
    EXPECT_EQ(count(113), 0);
    for (const uint32_t code : {115u, 116u, 122u, 123u}) EXPECT_EQ(count(code), 1) << "message " << code;
}

} // namespace
