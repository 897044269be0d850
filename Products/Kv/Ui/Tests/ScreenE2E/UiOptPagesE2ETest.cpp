// The in-game key-binding and customisation pages of the options window on
// the real engine (the Direct3D 9 back end on the Host's headless device),
// driven only by input injected through the Host:
// - key bindings: a click on an action of the list, a click into the capture
//   field and a key pressed there, then a click on bind: the stored key map
//   gives that key to the action (the list's entries take their height from
//   the decoded action names); the field, focused, takes the function keys
//   although another frame registered them; Escape in the empty field is
//   captured too;
// - customisation, with a stand-in element container of two panels: a drag
//   of a placement handle's body moves its panel and writes the panel's
//   window record; the handle's outline reads light grey, then white while
//   the pointer is over it, then yellow once it has the focus (PIL reads the
//   captures).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "Base/platform/OsInput.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Host/HostInput.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiOptCustom.h"
#include "Products/Kv/Ui/UiOptKeys.h"
#include "Products/Kv/Ui/UiOptions.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2ESession.h"
#include "Products/Kv/UiCtl/UiCtlPlace.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

namespace {

HFrame g_pagesWindow = 0;
HFrame g_pagesContainer = 0;
constexpr int32_t kPagesPanels[2] = {21, 22};
constexpr uint32_t kPagesAlways[2] = {0, 0};
constexpr uint32_t kPagesSlots[2] = {3, 4};
constexpr int32_t kPagesFirstHandle = 140;

// The game view's part: answers the customisation page's question with its
// two panels.
uint32_t PagesContainerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_OPT_CUSTOM_MSG_ASK && out != nullptr) {
        *static_cast<GmViewPanelTable*>(out) = {record->frame, 2, kPagesPanels, kPagesAlways, kPagesSlots,
                                                kPagesFirstHandle};
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void OpenOptions(int32_t tab, uint32_t style)
{
    UiE2EInitInstallOnce();
    PrefInitialize();
    PrefSetKeyMap(UI_OPT_KEYS_COUNT, ConstGetKeyTable());
    // The stand-in element container: full screen, below the options window,
    // its panels on the left where the options window leaves room.
    g_pagesContainer = FrCreate(0, FR_STYLE_TOP_LEVEL, 2, PagesContainerProc, 0, u"PagesContainer");
    const float all[2] = {0, 0}, screen[2] = {792, 594};
    FrSetPos(g_pagesContainer, all, screen);
    FrRegisterMsg(g_pagesContainer, UI_OPT_CUSTOM_MSG_ASK);
    // As the game view's bars do, the container takes the function keys
    // (codes 32-43): a registered frame wins them over an unregistered focus.
    for (uint32_t k = 32; k <= 43; ++k) FrRegisterKey(g_pagesContainer, k, 0);
    for (int i = 0; i < 2; ++i) {
        const HFrame panel = FrCreate(g_pagesContainer, 0, kPagesPanels[i], CtlDefProc, 0, nullptr);
        FrSetTitle(panel, TextEncodeId(743));
        const float at[2] = {40, float(80 + 200 * i)}, size[2] = {150, 120};
        FrSetPos(panel, at, size);
        PrefResetWindow(kPagesSlots[i]);
    }
    UiOptionsSetLastTab(tab);
    g_pagesWindow = FrCreate(0, FR_STYLE_TOP_LEVEL | style, 1, UiOptionsProc, 0, u"UiOptionsPagesE2E");
    const float pos[2] = {250, 17}, size[2] = {530, 560};
    FrSetPos(g_pagesWindow, pos, size);
}

// The in-game pages are the tabs' pages themselves.
HFrame OptionsPage(int32_t tab)
{
    const HFrame pages = FrGetChildById(g_pagesWindow, 1);
    HFrame page = 0;
    if (pages != 0) FrSendMsg(pages, CTL_PAGE_MSG_PAGE, uint32_t(tab), &page);
    return page;
}

class UiOptPagesE2E : public UiE2E {
protected:
    void TearDown() override
    {
        UiE2E::TearDown();
        g_pagesWindow = 0;
        g_pagesContainer = 0;
    }
    void Open(int32_t tab, uint32_t style)
    {
        Start(PackArchive("screen", "", "", ""), [tab, style] { OpenOptions(tab, style); });
        if (HasFatalFailure()) return;
        Frames(4);
    }
    HFrame KeysChild(int32_t id) const
    {
        return InContext([id] {
            const HFrame page = OptionsPage(UI_OPTIONS_TAB_KEYS);
            return page != 0 ? FrGetChildById(page, id) : HFrame(0);
        });
    }
    uint32_t FieldLength() const
    {
        const HFrame field = KeysChild(UI_OPT_KEYS_CAPTURE);
        return InContext([field] {
            uint32_t n = 0;
            FrSendMsg(field, CTL_EDIT_MSG_GET_LENGTH, 0, &n);
            return n;
        });
    }
    // Draws frames until the condition holds (the text decoder answers on
    // its own thread), bounded only against a hang.
    bool FramesUntil(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frames(1);
        }
        return true;
    }
    void Press(uint32_t code)
    {
        const uint32_t vk = InContext([code] { return OsKeyCodeToVirtualKey(code); });
        ASSERT_NE(vk, 0u) << "key code " << code << " has a key";
        Key(vk);
        Frames(2);
    }
    // Counts of the handle outline's three colours in a 7 x 7 square of
    // window pixels around (x, y) of a capture.
    std::array<int, 3> OutlineColours(const std::string& png, const std::array<int, 2>& p) const
    {
        const std::string out = KvRunPython(
            "import numpy as n\n"
            "from PIL import Image\n"
            "a = n.asarray(Image.open('" + png + "').convert('RGB')).astype(int)[" + std::to_string(p[1] - 3) + ":" +
            std::to_string(p[1] + 4) + ", " + std::to_string(p[0] - 3) + ":" + std::to_string(p[0] + 4) + "]\n"
            "print(*[int((abs(a - c).max(2) <= 3).sum()) for c in ([255, 255, 0], [255, 255, 255], [200, 200, 200])])\n");
        std::array<int, 3> counts = {-1, -1, -1};
        EXPECT_EQ(std::sscanf(out.c_str(), "%d %d %d", &counts[0], &counts[1], &counts[2]), 3) << out;
        return counts;
    }
};

TEST_F(UiOptPagesE2E, AKeyIsBoundByClicksAndAKeyPressedInTheCaptureField)
{
    Open(UI_OPTIONS_TAB_KEYS, 0);
    if (HasFatalFailure()) return;
    ASSERT_NE(KeysChild(UI_OPT_KEYS_CAPTURE), 0u) << "the options window opened on its key-binding tab";

    // The second entry of the sorted action list, clicked.
    const HFrame list = InContext([] {
        const HFrame view = FrGetChildById(OptionsPage(UI_OPTIONS_TAB_KEYS), UI_OPT_KEYS_ACTIONS);
        return view != 0 ? CtlViewGetContent(view) : HFrame(0);
    });
    ASSERT_NE(list, 0u);
    const HFrame entry = InContext([list] {
        HFrame first = 0, second = 0;
        CtlFrameListAdjacent step{CTL_FRAMELIST_FIRST, 0, &first, nullptr};
        FrSendMsg(list, CTL_FRAMELIST_MSG_ADJACENT, reinterpret_cast<uintptr_t>(&step), nullptr);
        step = {CTL_FRAMELIST_NEXT, first != 0 ? FrGetChildId(first) : 0, &second, nullptr};
        if (first != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_ADJACENT, reinterpret_cast<uintptr_t>(&step), nullptr);
        return second;
    });
    ASSERT_NE(entry, 0u);
    const uint32_t action = uint32_t(InContext([entry] { return FrGetChildId(entry); }));
    // The action names arrive from the decoder and give the entries their height.
    ASSERT_TRUE(FramesUntil([&] { return Outer(entry)[3] - Outer(entry)[1] > 10; })) << "the action names arrived";
    Click((Outer(entry)[0] + Outer(entry)[2]) / 2, (Outer(entry)[1] + Outer(entry)[3]) / 2);

    // A function key (32-43) that does not trigger that action yet, pressed
    // in the focused capture field.
    const uint32_t* defaults = InContext([] { return ConstGetKeyTable(); });
    uint32_t key = 32;
    while (key <= 43 && defaults[key] == action) ++key;
    ASSERT_LE(key, 43u);
    const std::array<float, 4> field = Outer(KeysChild(UI_OPT_KEYS_CAPTURE));
    Click((field[0] + field[2]) / 2, (field[1] + field[3]) / 2);
    ASSERT_EQ(FieldLength(), 0u);
    Press(key);
    EXPECT_TRUE(FramesUntil([&] { return FieldLength() != 0; })) << "key " << key << " was captured";
    EXPECT_NE(InContext([this] { return FrIsEnabled(KeysChild(UI_OPT_KEYS_BIND)); }), 0u);
    const std::array<float, 4> bind = Outer(KeysChild(UI_OPT_KEYS_BIND));
    Click((bind[0] + bind[2]) / 2, (bind[1] + bind[3]) / 2);
    EXPECT_EQ(InContext([key] { return PrefGetKeyMap()[key]; }), action) << "the stored map gives key " << key << " to the action";
    EXPECT_EQ(FieldLength(), 0u) << "binding empties the field";
    for (uint32_t k = 0; k < UI_OPT_KEYS_COUNT; ++k)
        if (k != key) EXPECT_EQ(InContext([k] { return PrefGetKeyMap()[k]; }), defaults[k]) << k;

    // Escape (key 9) pressed in the empty field is captured like any key;
    // the window stays open.
    if (defaults[9] != action) {
        Press(9);
        EXPECT_TRUE(FramesUntil([&] { return FieldLength() != 0; })) << "key 9 reached the capture field";
        EXPECT_NE(InContext([] { return FrIsValid(g_pagesWindow); }), 0u);
    }
}

TEST_F(UiOptPagesE2E, AHandleDraggedByItsBodyMovesItsPanelAndWritesItsRecord)
{
    Open(UI_OPTIONS_TAB_CUSTOMISE, UI_OPTIONS_CUSTOMISE);
    if (HasFatalFailure()) return;
    const HFrame handle = InContext([] { return FrGetChildById(g_pagesContainer, kPagesFirstHandle); });
    const HFrame other = InContext([] { return FrGetChildById(g_pagesContainer, kPagesFirstHandle + 1); });
    const HFrame panel = InContext([] { return FrGetChildById(g_pagesContainer, kPagesPanels[0]); });
    ASSERT_NE(handle, 0u) << "the customisation page made a handle per panel";
    ASSERT_NE(other, 0u);
    Frames(2);
    const std::array<float, 4> before = Outer(panel);
    const std::array<float, 4> otherRect = Outer(other);
    // Points on the left edges of the outlines, at mid-height.
    const auto edge = [this](const std::array<float, 4>& r) { return Pixel(r[0], (r[1] + r[3]) / 2); };

    // Idle: light grey.
    std::array<int, 3> c = OutlineColours(Capture("idle"), edge(before));
    EXPECT_GT(c[2], 0);
    EXPECT_EQ(c[0] + c[1], 0);

    // The pointer over the body: white; the other handle stays grey.
    const std::array<int, 2> body = Pixel((before[0] + before[2]) / 2, (before[1] + before[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, body[0], body[1]));
    Frames(2);
    const std::string hover = Capture("hover");
    c = OutlineColours(hover, edge(before));
    EXPECT_GT(c[1], 0);
    EXPECT_EQ(c[0] + c[2], 0);
    c = OutlineColours(hover, edge(otherRect));
    EXPECT_GT(c[2], 0);
    EXPECT_EQ(c[0] + c[1], 0);

    // Dragged by its body 40 pixels right and 20 down.
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, body[0], body[1], false));
    Frames(2);
    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(HostInjectMouseMove(wnd, body[0] + 10 * step, body[1] + 5 * step));
        Frames(1);
    }
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, body[0] + 40, body[1] + 20, false));
    Frames(3);
    const std::array<float, 4> after = Outer(panel);
    const float unit = PixelUnit();
    EXPECT_NEAR(after[0] - before[0], 40 * unit, unit) << "the panel followed the drag";
    EXPECT_NEAR(after[1] - before[1], -20 * unit, unit);
    EXPECT_NEAR(after[2] - after[0], before[2] - before[0], 0.01f) << "moved, not resized";
    const PrefWindowRecord record = InContext([] {
        PrefWindowRecord r{};
        PrefGetWindow(kPagesSlots[0], &r);
        return r;
    });
    EXPECT_NEAR(record.x0, after[0], unit) << "the panel's record holds the new place";
    EXPECT_NEAR(record.x1 - record.x0, after[2] - after[0], unit);

    // Pressed, the handle took the focus: yellow, with the pointer moved off.
    ASSERT_TRUE(HostInjectMouseMove(wnd, 4, 4));
    Frames(2);
    c = OutlineColours(Capture("focus"), edge(Outer(panel)));
    EXPECT_GT(c[0], 0);
    EXPECT_EQ(c[1] + c[2], 0);
}

} // namespace
