// The item icon end to end on the windows' fixture (WinE2E): game_server.py
// makes three items of quantities 1, 7 and 250 and places them in the
// backpack; a test window shows the backpack's items in item icons (the
// quantity style, background cell 2, key codes 49 and 43) beside an empty
// icon. The capture is read by item_icon_pixels.py: every background,
// overlay, picture, key label and digit at its sample points. The third
// item's model file is missing from the archive until the case writes it:
// its placeholder covers the icon, then is gone 0.85 s of manual clock
// later. A hover through the Host opens the item's tooltip with {item, 255}.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Host/HostClock.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/E2E/WinE2EFakes.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kIcons = 4;
constexpr float kIconWidth = 72, kIconHeight = 90;

// What the test window shows: icon n's item (0: none), style and key code.
struct IconsRecord {
    uint32_t items[kIcons];
    uint32_t styles[kIcons];
    uint32_t keys[kIcons];
};

float IconX(uint32_t n) { return 100.0f + float(n) * 140.0f; }
constexpr float kIconY = 260;

// The test window: an item icon per entry of its record, made empty with the
// style and key, then given its item with message 69 (which sets the tooltip).
uint32_t WinTestIconsProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) {
        const auto* const icons = reinterpret_cast<const IconsRecord*>(*reinterpret_cast<const uintptr_t*>(arg));
        for (uint32_t n = 0; n < kIcons; ++n) {
            const GmCtlItemImageCreate create = {icons->styles[n], 0, 0, GMCTL_ITEM_KIND_NONE};
            const HFrame icon =
                FrCreate(record->frame, 0, int32_t(n), GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create), nullptr);
            const float pos[2] = {IconX(n), kIconY}, size[2] = {kIconWidth, kIconHeight};
            FrSetPos(icon, pos, size);
            FrSendMsg(icon, GMCTL_ITEM_MSG_SET_KEY, icons->keys[n], nullptr);
            if (icons->items[n] != 0) {
                const GmCtlItemImageItem item = {0, icons->items[n], GMCTL_ITEM_KIND_ITEM};
                FrSendMsg(icon, GMCTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&item), nullptr);
            }
        }
    }
    return FrCallBaseProc(record, arg, out);
}

class WinItemIconE2E : public WinE2E {
protected:
    struct Icon {
        const char* name;
        uint32_t style, key, quantity, portrait;
        bool placeholder;
    };
    // Runs the pixel model over a capture; its lines.
    std::string Pixels(const std::string& png, HFrame window, const std::vector<Icon>& icons,
                       const std::string& only = "")
    {
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << PixelUnit()
            << ", \"clear\": " << kClearColour << ", \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", \"icons\": [";
        for (uint32_t n = 0; n < icons.size(); ++n) {
            const Icon& icon = icons[n];
            const std::array<float, 4> r = Outer(Child(window, int32_t(n)));
            job << (n != 0 ? ", " : "") << "{\"name\": \"" << icon.name << "\", \"rect\": [" << r[0] << ", " << r[1]
                << ", " << r[2] << ", " << r[3] << "], \"style\": " << icon.style << ", \"key\": " << icon.key
                << ", \"quantity\": " << icon.quantity << ", \"portrait\": ";
            if (icon.portrait != 0)
                job << icon.portrait;
            else
                job << "null";
            job << ", \"placeholder\": " << (icon.placeholder ? "true" : "false") << "}";
        }
        job << "]" << (only.empty() ? "" : ", \"only\": " + only) << "}";
        return RunPython("import runpy, sys\nsys.argv = ['item_icon_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/item_icon_pixels.py', run_name='__main__')\n",
                         job.str());
    }
    // The backpack's three items shown by the test window; the window, or 0.
    static constexpr uint32_t kModels[3] = {5001, 5002, 5003};
    static constexpr uint32_t kPortraits[3] = {0xC0D04040, 0xC040D040, 0xC04040D0};
    IconsRecord icons = {{}, {0x20, 0x20 | 0x1000, 0x20, 0}, {49, 43, 0, 0}};
    HFrame ShowBackpack()
    {
        StartInGame(PackArchive("win-item-icons", "", "", ""));
        if (HasFatalFailure()) return 0;

        // Three items (model files 5001-5003) of quantities 1, 7 and 250 in the
        // backpack (bag 0, bag id 10, five slots). Files 5001 and 5002 are
        // stored; 5003 arrives later.
        for (uint32_t n = 0; n < 3; ++n) WinE2EFakes().portraitColours[kModels[n]] = kPortraits[n];
        StoreFile(kModels[0], {1, 2, 3, 4});
        StoreFile(kModels[1], {1, 2, 3, 4});
        const std::string name = InContext([] { return JsonText(TextEncodeId(1234)); });
        servers->Send(314, "1, 0");
        servers->Send(309, "1, 1, 0, 10, 5, 0");
        const uint32_t quantities[3] = {1, 7, 250};
        for (uint32_t n = 0; n < 3; ++n) {
            // id, model file, type, model flags, model value, craft, craft value,
            // flags, appearance, value, quantity, name, modifiers
            servers->Send(343, std::to_string(21 + n) + ", " + std::to_string(kModels[n]) + ", 0, 0, 0, 0, 0, 0, 0, 10, " +
                                   std::to_string(quantities[n]) + ", " + name + ", []");
            servers->Send(308, "1, " + std::to_string(21 + n) + ", 10, " + std::to_string(n));
        }
        EXPECT_TRUE(servers->Barrier());

        // The window reads the backpack as a window does.
        const uint32_t slots = InContext([&] { return ItCliGetBagItems(0, icons.items, 3); });
        EXPECT_EQ(slots, 5u) << servers->Transcript();
        EXPECT_EQ(std::vector<uint32_t>(icons.items, icons.items + 3), (std::vector<uint32_t>{21, 22, 23}));
        EXPECT_EQ(InContext([] { return ItCliGetItemQuantity(23); }), 250u);

        const HFrame window = OpenWindow({nullptr, WinTestIconsProc, 0, FR_STYLE_FILL}, reinterpret_cast<uintptr_t>(&icons));
        EXPECT_NE(window, 0u);
        Frames(2);
        const HFrame waiting = Child(Child(window, 2), 0);
        EXPECT_NE(waiting, 0u) << "the placeholder waits for model file 5003";
        EXPECT_EQ(Child(Child(window, 0), 0), 0u) << "a stored model file needs no placeholder";
        EXPECT_NE(std::find(WinE2EFakes().calls.begin(), WinE2EFakes().calls.end(), "LoadUiTexture 5003"),
                  WinE2EFakes().calls.end())
            << "the picture comes from the item's model through the icon cache";

        return window;
    }
    const std::vector<Icon> shown = {
        {"one", 0x20, 49, 1, kPortraits[0], false},
        {"seven", 0x20 | 0x1000, 43, 7, kPortraits[1], false},
        {"many", 0x20, 0, 250, kPortraits[2], false},
        {"empty", 0, 0, 0, 0, false},
    };
    // The file arrives: the next 0.1 s poll starts the 0.75 s fade.
    void StoreLastModel(HFrame waiting)
    {
        StoreFile(kModels[2], {1, 2, 3, 4});
        for (int i = 0; i < 17; ++i) {
            HostClockAdvance(50 - 16);
            Frames(1);
        }
        EXPECT_EQ(InContext([&] { return FrGetAlpha(waiting); }), 0.0f);
    }
};

TEST_F(WinItemIconE2E, BackpackItemsShowTheirCellsDigitsPlaceholderAndTooltip)
{
    const HFrame window = ShowBackpack();
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(window, 0u);
    const HFrame waiting = Child(Child(window, 2), 0);
    ASSERT_NE(waiting, 0u);

    // While model file 5003 is missing its placeholder covers the third icon.
    std::vector<Icon> first = shown;
    first[2].placeholder = true;
    // The art pictures load in the background: the captures are read until
    // every sample matches (a bound of many seconds), then checked.
    const std::string before =
        CaptureUntil("item-icons-waiting", [&](const std::string& png) { return Pixels(png, window, first); });
    EXPECT_EQ(before.find("FAIL"), std::string::npos) << before;
    EXPECT_EQ(before.find("BAD"), std::string::npos) << before;
    for (const char* sample : {"ok one.base", "ok one.key", "ok one.picture", "ok seven.base", "ok seven.key",
                               "ok seven.digit0", "ok seven.picture", "ok many.placeholder", "ok empty.base"})
        EXPECT_NE(before.find(sample), std::string::npos) << sample << "\n" << before;

    // Every background, overlay, picture, key label and digit cell once it is gone.
    StoreLastModel(waiting);
    const std::string after = Pixels(Capture("item-icons-loaded"), window, shown);
    EXPECT_EQ(after.find("FAIL"), std::string::npos) << after;
    EXPECT_EQ(after.find("BAD"), std::string::npos) << after;
    for (const char* sample : {"ok one.base", "ok one.key", "ok one.picture", "ok seven.base", "ok seven.key",
                               "ok seven.digit0", "ok many.base", "ok many.digit0", "ok many.digit1", "ok many.digit2",
                               "ok many.picture", "ok empty.base"})
        EXPECT_NE(after.find(sample), std::string::npos) << sample << "\n" << after;
    EXPECT_EQ(after.find("one.digit"), std::string::npos) << "quantity 1 shows no digit";
    EXPECT_EQ(after.find("empty.picture"), std::string::npos) << "an empty icon has no picture";

    // A hover through the Host opens the item's tooltip with {item, 255}.
    WinE2EFakes().tips.clear();
    Hover(Child(window, 1));
    for (int i = 0; i < 120 && WinE2EFakes().tips.empty(); ++i) Frames(1);
    ASSERT_EQ(WinE2EFakes().tips.size(), 1u);
    EXPECT_EQ(WinE2EFakes().tips[0].proc, "GmTipItemProc");
    EXPECT_EQ(WinE2EFakes().tips[0].words, (std::vector<uint32_t>{22, 255}));
}

} // namespace

// Every case runs headless on Mesa's llvmpipe.
int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
