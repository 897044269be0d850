// The bag panel and the trash end to end on the windows' fixture (WinE2E):
// game_server.py fills the backpack (an item, two kits and a target) and
// the belt pouch; a test window shows the backpack's panel and the trash on
// the real device, driven only by pointer input through the Host. A move
// below three units is a click; an item dropped on the trash and confirmed
// reaches the server as message 98; a kit of kind 7 double-clicked as 119;
// a kit of kind 1 double-clicked, then a click on another item, as 101; an
// item dropped on a free position raises the move broadcast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Host/HostInput.h"
#include "Products/Kv/Text/TextApi.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"

namespace {

constexpr int32_t kBagChild = 1;
constexpr int32_t kTrashChild = 2;
std::vector<std::vector<uint32_t>> g_invE2EMoves;

// The test window: the backpack's panel and the trash beside it; it hears
// the move broadcast as the game view would.
uint32_t WinTestInventoryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) {
        const HFrame bag = FrCreate(record->frame, 0, kBagChild, InvBagProc, 0, nullptr);
        float size[2];
        InvBagMeasure(10, size);
        const float pos[2] = {100, 250};
        FrSetPos(bag, pos, size);
        const HFrame trash = FrCreate(record->frame, 0, kTrashChild, InvTrashProc, 0, nullptr);
        const float tpos[2] = {400, 300}, tsize[2] = {24, 24};
        FrSetPos(trash, tpos, tsize);
        FrRegisterMsg(record->frame, INV_UI_MOVE);
    }
    if (record->message == INV_UI_MOVE) {
        const auto* const w = reinterpret_cast<const uint32_t*>(arg);
        g_invE2EMoves.push_back({w[0], w[1], w[2], w[3]});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class WinInventoryE2E : public WinE2E {
protected:
    HFrame window = 0;
    HFrame bag = 0;

    void Open()
    {
        g_invE2EMoves.clear();
        StartInGame(PackArchive("win-inventory", "", "", ""));
        if (HasFatalFailure()) return;
        const std::string name = InContext([] { return JsonText(TextEncodeId(1234)); });
        servers->Send(314, "1, 0");
        servers->Send(309, "1, 1, 0, 10, 10, 0");   // the backpack: bag 0, id 10, ten positions
        servers->Send(309, "1, 1, 1, 11, 5, 0");    // the belt pouch: bag 1, id 11
        // id, model file, type, model flags, model value, craft, craft value,
        // flags, appearance, value, quantity, name, modifiers
        auto item = [&](uint32_t id, uint32_t type, uint32_t flags, uint32_t kitKind, uint32_t bagId, uint32_t slot) {
            const std::string mods = kitKind != 0 ? "[[" + std::to_string((606u << 20) | (kitKind << 8)) + "]]" : "[]";
            servers->Send(343, std::to_string(id) + ", 5001, " + std::to_string(type) + ", 0, 0, 0, 0, " +
                                   std::to_string(flags) + ", 0, 10, 1, " + name + ", " + mods);
            servers->Send(308, "1, " + std::to_string(id) + ", " + std::to_string(bagId) + ", " + std::to_string(slot));
        };
        item(21, 2, 0, 0, 10, 0);              // a plain item
        item(22, 29, 0x1000000, 7, 10, 1);     // a kit of kind 7
        item(23, 29, 0x1000000, 1, 10, 2);     // a kit of kind 1
        item(24, 2, 0, 0, 10, 3);              // its target
        item(25, 2, 0, 0, 11, 0);              // in the belt pouch
        ASSERT_TRUE(servers->Barrier());
        StoreFile(5001, {1, 2, 3, 4});
        window = OpenWindow({nullptr, WinTestInventoryProc, 0, FR_STYLE_FILL}, 0);
        ASSERT_NE(window, 0u);
        bag = Child(window, kBagChild);
        ASSERT_NE(bag, 0u);
        Frames(4);
    }
    // The window pixel of a frame's centre.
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
    void MoveTo(const std::array<int, 2>& p)
    {
        ASSERT_TRUE(HostInjectMouseMove(wnd, p[0], p[1]));
        Frames(1);
    }
    // Drags from a to b in steps with the button held.
    void Drag(const std::array<int, 2>& a, const std::array<int, 2>& b)
    {
        Press(a);
        for (int i = 1; i <= 8; ++i) MoveTo({a[0] + (b[0] - a[0]) * i / 8, a[1] + (b[1] - a[1]) * i / 8});
        Release(b);
    }
    HFrame Slot(uint32_t position) const { return Child(bag, int32_t(position + 2)); }
    // Runs the item icon's pixel model over a capture for one slot (its
    // icon style; an item's picture colour or none); its lines.
    std::string SlotPixels(const std::string& png, uint32_t position, uint32_t style, uint32_t portrait)
    {
        const std::array<float, 4> r = Outer(Slot(position));
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << PixelUnit()
            << ", \"clear\": " << kClearColour << ", \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", "
            << "\"icons\": [{\"name\": \"slot" << position << "\", \"rect\": [" << r[0] << ", " << r[1] << ", "
            << r[2] << ", " << r[3] << "], \"style\": " << style << ", \"key\": 0, \"quantity\": 1, \"portrait\": ";
        if (portrait != 0)
            job << portrait;
        else
            job << "null";
        // The base point lies under the picture too; the picture's own strip
        // is too narrow at a slot's size to sample.
        job << ", \"placeholder\": false}], \"only\": [\"base\"]}";
        return RunPython("import runpy, sys\nsys.argv = ['item_icon_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/item_icon_pixels.py', run_name='__main__')\n",
                         job.str());
    }
    // Captures until the model reads every sample as expected (the art
    // loads in the background; a bound of many seconds); the last lines.
    std::string SlotPixelsSettled(const std::string& name, uint32_t position, uint32_t style, uint32_t portrait)
    {
        return CaptureUntil(
            name, [&](const std::string& png) { return SlotPixels(png, position, style, portrait); }, NoFailOrBad);
    }
};

constexpr uint32_t kPortrait = 0xC0D04040;

TEST_F(WinInventoryE2E, DragsDoubleClicksAndTheTrashReachTheServer)
{
    Open();
    ASSERT_FALSE(HasFailure());
    const float unit = PixelUnit();

    // A move below three units is a click: no drag starts.
    const auto item = CentreOf(Slot(0));
    const int small = std::max(1, int(2.0f / unit));
    ASSERT_LT(float(small) * unit, 3.0f);
    Press(item);
    MoveTo({item[0] + small, item[1]});
    EXPECT_EQ(InContext([] { return FrGetDragSource(); }), 0u);
    Release({item[0] + small, item[1]});
    EXPECT_TRUE(g_invE2EMoves.empty());

    // An item dropped on a free position: the move broadcast {item, bag 0, position 5, 0}.
    Drag(item, CentreOf(Slot(5)));
    ASSERT_EQ(g_invE2EMoves.size(), 1u);
    EXPECT_EQ(g_invE2EMoves[0], (std::vector<uint32_t>{21, 0, 5, 0}));

    // The item dropped on the trash opens the message dialog; a click on its
    // button 5 confirms: 98 {21}.
    const HFrame trashFrame = Child(window, kTrashChild);
    Drag(item, CentreOf(trashFrame));
    Frames(2);
    const HFrame box = Child(trashFrame, 0);
    ASSERT_NE(box, 0u);
    const HFrame ok = Child(box, DLG_MSG_BUTTON_5);
    ASSERT_NE(ok, 0u);
    servers->Expect(98, "21");
    const auto okCentre = CentreOf(ok);
    Press(okCentre);
    Release(okCentre);
    EXPECT_TRUE(servers->Barrier());

    // A kit of kind 7 double-clicked: 119 {22}.
    servers->Expect(119, "22");
    const auto kit7 = CentreOf(Slot(1));
    Press(kit7);
    Release(kit7);
    Press(kit7, true);
    Release(kit7);
    EXPECT_TRUE(servers->Barrier());

    // A kit of kind 1 double-clicked starts a targeted use; a click on another item applies it: 101 {23, 24}.
    servers->Expect(101, "23, 24");
    const auto kit1 = CentreOf(Slot(2));
    Press(kit1);
    Release(kit1);
    Press(kit1, true);
    Release(kit1);
    EXPECT_EQ(InContext([&] { return FrGetDragSource(); }), Slot(2));
    const auto target = CentreOf(Slot(3));
    MoveTo({target[0] + 2, target[1]});
    MoveTo(target);
    Press(target);
    Release(target);
    EXPECT_TRUE(servers->Barrier());

    // While an item is dragged over an accepting empty position its icon
    // shows the highlight overlay (style 0x820: quantity, overlay cell 1).
    // The pointer rests near the slot's top-right corner, so the dragged
    // icon (centred on the pointer) leaves the sampled lower-left part free.
    const std::array<int, 4> r6 = PixelRect(Slot(6));
    const std::array<int, 2> free6 = {r6[2] - 2, r6[1] + 2};
    Press(CentreOf(Slot(3)));
    for (int i = 1; i <= 8; ++i)
        MoveTo({item[0] + (free6[0] - item[0]) * i / 8, free6[1] + (CentreOf(Slot(3))[1] - free6[1]) * (8 - i) / 8});
    MoveTo({free6[0] + 1, free6[1]});
    EXPECT_EQ(InContext([] { return FrGetDragSource(); }), Slot(3));
    const std::string over = SlotPixelsSettled("inventory-drag-over", 6, 0x820, 0);
    EXPECT_NE(over.find("ok slot6.base"), std::string::npos) << over;
    EXPECT_EQ(over.find("FAIL"), std::string::npos) << over;
    Release({free6[0] + 1, free6[1]});

    // The server's own item messages put an item at position 6: the slot shows its icon.
    WinE2EFakes().portraitColours[5001] = kPortrait;
    const std::string name = InContext([] { return JsonText(TextEncodeId(1234)); });
    servers->Send(343, "26, 5001, 2, 0, 0, 0, 0, 0, 0, 10, 1, " + name + ", []");
    servers->Send(308, "1, 26, 10, 6");
    ASSERT_TRUE(servers->Barrier());
    Frames(4);
    uint32_t shown = 0;
    InContext([&] { FrSendMsg(Slot(6), 64, 0, &shown); return 0; });
    EXPECT_EQ(shown, 26u);
    const std::string after = SlotPixelsSettled("inventory-placed", 6, 0x20, kPortrait);
    EXPECT_NE(after.find("ok slot6.base"), std::string::npos) << after;
    EXPECT_EQ(after.find("FAIL"), std::string::npos) << after;
}

} // namespace
