// The inventory window and the account storage window end to end on the
// windows' fixture (WinE2E): game_server.py gives the backpack, the belt
// pouch and a bag (each formed by a bag item), an item in the backpack,
// 5,000 gold on the character, 999,999 in storage and two storage panes.
// Both windows are opened through the game view's window registry (rows 17
// and 18) under the test root. Driven only by pointer input through the
// Host: clicks on the bag bar's positions switch the shown bag, and the
// open position shows the slot pictures' cell 13 (read by the pixel model);
// an item dragged from the open bag and
// held half a second of the manual clock over another position opens that
// bag, keeping the source panel hidden until the drop. The storage
// window's deposit with one movable piece sends 117 {4999, 1000000} with
// no prompt. Choosing another helm option on the equipment panel's list
// sends 79 {bits AND 12, 12}; the server's answer (227) redraws the list's
// icon, read by the template menu's pixel model (template_menu_pixels.py).
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Host/HostInput.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/Inventory/InvWindows.h"

namespace {

// The slot pictures of a character without the appearance the other sheet
// is for (the server's character carries none).
constexpr uint32_t kBarSlotArt = 157728;
// The bag items' picture: half transparent, so the cell under it shows.
constexpr uint32_t kBarPortrait = 0x80D04040;
// Icon styles of a bag-bar position holding a bag item: the open one lies
// on its own cell (no icon background), the others on the icon's.
constexpr uint32_t kBarStyleOpen = 0x3, kBarStyleClosed = 0;

class WinInventoryWindowE2E : public WinE2E {
protected:
    void Start()
    {
        StartInGame(PackArchive("win-inventory-window", "", "", ""));
        if (HasFatalFailure()) return;
        WinE2EFakes().portraitColours[5001] = kBarPortrait;
        const std::string name = InContext([] { return JsonText(TextEncodeId(1234)); });
        servers->Send(314, "1, 0");
        // id, model file, type, model flags, model value, craft, craft value,
        // flags, appearance, value, quantity, name, modifiers
        auto item = [&](uint32_t id, uint32_t type) {
            servers->Send(343, std::to_string(id) + ", 5001, " + std::to_string(type) + ", 0, 0, 0, 0, 0, 0, 10, 1, " +
                                   name + ", []");
        };
        item(31, 3);
        item(32, 3);
        item(33, 3);
        item(41, 2);
        servers->Send(309, "1, 1, 0, 10, 10, 31");   // backpack: bag 0, id 10, ten positions, bag item 31
        servers->Send(309, "1, 1, 1, 11, 5, 32");    // belt pouch
        servers->Send(309, "1, 1, 2, 12, 5, 33");
        servers->Send(309, "1, 4, 7, 20, 5, 0");     // two storage panes
        servers->Send(309, "1, 4, 8, 21, 5, 0");
        servers->Send(308, "1, 41, 10, 0");          // the item in the backpack's first position
        servers->Send(310, "1, 5000");
        servers->Send(311, "1, 999999");
        ASSERT_TRUE(servers->Barrier());
        StoreFile(5001, {1, 2, 3, 4});
    }
    std::array<int, 2> CentreOf(HFrame frame) const
    {
        const std::array<int, 4> r = PixelRect(frame);
        return {(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    }
    void MoveTo(const std::array<int, 2>& p)
    {
        ASSERT_TRUE(HostInjectMouseMove(wnd, p[0], p[1]));
        Frames(1);
    }
    void Button(const std::array<int, 2>& p, bool down)
    {
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, down, p[0], p[1], false));
        Frames(1);
    }
    void ClickOn(HFrame frame)
    {
        const auto p = CentreOf(frame);
        MoveTo(p);
        Button(p, true);
        Button(p, false);
    }
    struct Sample {
        const char* name;
        HFrame frame;
        uint32_t file, cell;
    };
    // The pixel model's verdict on each frame's centre showing a cell of a picture.
    std::string CellsAt(const std::string& png, const std::vector<Sample>& samples) const
    {
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << PixelUnit()
            << ", \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", \"samples\": [";
        for (size_t i = 0; i < samples.size(); ++i) {
            const std::array<float, 4> r = Outer(samples[i].frame);
            job << (i != 0 ? ", " : "") << "{\"name\": \"" << samples[i].name << "\", \"rect\": [" << r[0] << ", "
                << r[1] << ", " << r[2] << ", " << r[3] << "], \"file\": " << samples[i].file
                << ", \"cell\": " << samples[i].cell << "}";
        }
        job << "]}";
        return RunPython("import runpy, sys\nsys.argv = ['template_menu_pixels.py']\n"
                         "runpy.run_path('" KV_WINDOWS_E2E_DIR "/template_menu_pixels.py', run_name='__main__')\n",
                         job.str());
    }
    std::string CellAt(const std::string& png, HFrame frame, uint32_t file, uint32_t cell) const
    {
        return CellsAt(png, {{"icon", frame, file, cell}});
    }
    // The item icon's pixel model at the base point of a bag-bar position
    // (icon style; the open position lies on cell 13 of the slot pictures).
    std::string BarPixels(const std::string& png, HFrame position, uint32_t style, bool open) const
    {
        const std::array<float, 4> r = Outer(position);
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << PixelUnit()
            << ", \"clear\": " << kClearColour << ", \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", "
            << "\"icons\": [{\"name\": \"bar\", \"rect\": [" << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3]
            << "], \"style\": " << style << ", \"key\": 0, \"quantity\": 1, \"portrait\": " << kBarPortrait
            << ", \"placeholder\": false";
        if (open)
            job << ", \"under\": {\"file\": " << kBarSlotArt << ", \"cell\": 13}";
        job << "}], \"only\": [\"base\"]}";
        return RunPython("import runpy, sys\nsys.argv = ['item_icon_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/item_icon_pixels.py', run_name='__main__')\n",
                         job.str());
    }
    // Captures until the model reads the position as expected (the icons'
    // art loads in the background; a bound of many seconds); the last lines.
    std::string BarPixelsSettled(const std::string& name, HFrame position, uint32_t style, bool open)
    {
        return CaptureUntil(
            name, [&](const std::string& png) { return BarPixels(png, position, style, open); }, NoFailOrBad);
    }
    // A window opened as its row of the game view's window registry says,
    // under the test root.
    HFrame OpenRow(uint32_t row, uintptr_t parameter)
    {
        const HFrame root = Root();
        const HFrame window = InContext([&] { return GmViewOpenWindow(root, row, 1, parameter); });
        Frames(4);
        return window;
    }
    // The bag panels 0-4 that exist, "h" after a hidden one.
    std::string Panels(HFrame window) const
    {
        return InContext([&] {
            std::string text;
            for (int32_t bag = 0; bag < 5; ++bag)
                if (const HFrame p = FrGetChildById(window, bag))
                    text += std::to_string(bag) + (FrIsShown(p) != 0 ? "" : "h") + " ";
            return text;
        });
    }
};

TEST_F(WinInventoryWindowE2E, BagBarSwitchesBagsAndStorageDepositsOnePiece)
{
    Start();
    ASSERT_FALSE(HasFailure());
    InContext([] {
        PrefSetValue(INV_PREF_OPEN_BAG, 1);
        return 0;
    });
    const HFrame window = OpenRow(17, 0);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(InContext([&] { return FrHasProc(window, InventoryWindowProc); }), 1u);
    EXPECT_EQ(Panels(window), "0 ") << "the remembered backpack";
    const HFrame bar = Child(window, INV_WINDOW_BAR);
    ASSERT_NE(bar, 0u);

    ClickOn(Child(bar, 1));
    Frames(2);
    EXPECT_EQ(Panels(window), "1 ");
    // The open position shows cell 13 of the slot pictures; a position that
    // holds a bag item and is not open shows no cell of its own.
    using BarRow = std::tuple<int32_t, uint32_t, bool>;   // position, icon style, open
    for (const auto& [position, style, open] : {BarRow{1, kBarStyleOpen, true}, BarRow{0, kBarStyleClosed, false}}) {
        const std::string lines = BarPixelsSettled("inv-bar-open-1", Child(bar, position), style, open);
        EXPECT_EQ(lines.substr(0, 11), "ok bar.base") << position << ": " << lines;
    }
    ClickOn(Child(bar, 1));
    Frames(2);
    EXPECT_EQ(Panels(window), "1 ") << "a click on the open bag keeps it";
    ClickOn(Child(bar, 0));
    Frames(2);
    ASSERT_EQ(Panels(window), "0 ");
    for (const auto& [position, style, open] : {BarRow{0, kBarStyleOpen, true}, BarRow{1, kBarStyleClosed, false}}) {
        const std::string lines = BarPixelsSettled("inv-bar-open-0", Child(bar, position), style, open);
        EXPECT_EQ(lines.substr(0, 11), "ok bar.base") << position << ": " << lines;
    }

    // The item dragged from the backpack and held over position 2 for half a second.
    const HFrame slot = Child(Child(window, 0), 2);
    ASSERT_NE(slot, 0u);
    const auto from = CentreOf(slot), over = CentreOf(Child(bar, 2));
    MoveTo(from);
    Button(from, true);
    for (int i = 1; i <= 8; ++i) MoveTo({from[0] + (over[0] - from[0]) * i / 8, from[1] + (over[1] - from[1]) * i / 8});
    Seconds(0.75f);
    EXPECT_EQ(Panels(window), "0h 2 ") << "the source panel is kept hidden";
    const auto into = CentreOf(Child(window, 2));
    for (int i = 1; i <= 4; ++i) MoveTo({over[0] + (into[0] - over[0]) * i / 4, over[1] + (into[1] - over[1]) * i / 4});
    Button(into, false);
    Frames(2);
    EXPECT_EQ(Panels(window), "2 ") << "the drop ended the drag";

    // The helm's list: flags 0 show value 3 (icon 3, closed cell 6); the
    // option of value 2 sends its bits under the helm's mask.
    const HFrame helm = Child(Child(window, INV_WINDOW_EQUIPMENT), 18);
    ASSERT_NE(helm, 0u);
    const HFrame menu = Child(helm, 0);
    const HFrame button = InContext([&] {
        HFrame b = 0;
        FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON, 0, &b);
        return b;
    });
    ASSERT_NE(button, 0u);
    Frames(4);
    EXPECT_EQ(CellAt(Capture("inv-helm-before"), button, 157730, 6), "ok icon\n");
    ClickOn(button);
    Frames(2);
    const HFrame option = InContext([&] {
        HFrame e = 0;
        FrSendMsg(FrGetChildById(menu, UI_CTL_DROP_LIST_ID), CTL_FRAMELIST_MSG_FRAME, 1, &e);
        return e;
    });
    ASSERT_NE(option, 0u);
    servers->Expect(79, "4, 12");
    ClickOn(option);
    EXPECT_TRUE(servers->Barrier());
    servers->Send(227, "4, 12");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    EXPECT_EQ(CellAt(Capture("inv-helm-after"), button, 157730, 2), "ok icon\n") << "value 2: icon 1, closed cell 2";

    InContext([&] {
        FrDestroy(window);
        return 0;
    });
    Frames(2);
    static const InvAccountCreate create = {0, 0};
    const HFrame storage = OpenRow(18, reinterpret_cast<uintptr_t>(&create));
    ASSERT_NE(storage, 0u);
    servers->Expect(117, "4999, 1000000");
    ClickOn(Child(storage, INV_ACCOUNT_DEPOSIT));
    EXPECT_TRUE(servers->Barrier());
    EXPECT_EQ(Child(storage, INV_ACCOUNT_DEPOSIT_DIALOG), 0u) << "no prompt for one piece";
}

} // namespace
