// The dialog frame on the real engine: a titled dialog with a close box
// holding the front end's push button, check box, edit, drop list and a list
// with its scroll bar, drawn on the headless device, matches the pixel model
// of the pictures of Tools/UiContent at its title band, body border, close
// box, the button's face with and without the hover highlight, the focused
// edit, the drop list and the list's selected-row border; the close box
// shows its hovered and pressed cells under the pointer; Escape closes the
// dialog, and with flag preference 69 set it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlList.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

// The preference store's sends go to the session and character clients,
// which this harness does not link: these doubles take them.
void CharCliSendPrefsBlock(uint32_t, const void*) {}
uint32_t GcStorePreferences(uint32_t, const void*) { return 0; }
int32_t GcGetAccountTerritory() { return 0; }

namespace {

HFrame g_dialog = 0;

// The scene's controls, and the selected row's rectangle in the list's
// coordinates as the list asks its skin to draw it.
HFrame g_button = 0, g_check = 0, g_edit = 0, g_drop = 0, g_list = 0;
float g_rowRect[4] = {};

uint32_t ListProbeProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = UiCtlListProc;
        return 0;
    }
    if (record->message == FR_MSG_ELEMENT && reinterpret_cast<const FrElementRecord*>(arg)->kind == 1)
        std::copy_n(reinterpret_cast<const FrElementRecord*>(arg)->rect, 4, g_rowRect);
    return FrCallBaseProc(record, arg, out);
}

HFrame Child(uint32_t style, int32_t id, FrProc proc, float x, float y, float w, float h)
{
    const HFrame frame = FrCreate(g_dialog, style, id, proc, 0, nullptr);
    const float pos[2] = {x, y}, size[2] = {w, h};
    FrSetPos(frame, pos, size);
    return frame;
}

void BuildScene()
{
    PrefInitialize();
    static constexpr float kPos[2] = {60, 40}, kSize[2] = {640, 500};
    g_dialog = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, UiCtlDlgProc, 0x41, u"UiCtlDlgE2EScene");
    FrSetPos(g_dialog, kPos, kSize);
    g_button = Child(UI_CTL_BTN_FRAMED, 1, UiCtlBtnProc, 20, 360, 200, 70);
    g_check = Child(UI_CTL_BTN_FRAMED | CTL_BTN_TOGGLE, 2, UiCtlBtnProc, 20, 270, 200, 70);
    g_edit = Child(0, 3, UiCtlEditProc, 260, 360, 300, 60);
    g_drop = Child(0, 4, UiCtlDropListProc, 260, 270, 300, 60);
    g_list = Child(0, 5, ListProbeProc, 20, 20, 560, 220);
    for (uint32_t i = 0; i < 16; ++i) {
        CtlListCell cell = {};
        cell.flags = CTL_LIST_CELL_VALUE;
        cell.value = i;
        FrSendMsg(g_list, CTL_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&cell), nullptr);
    }
    FrSendMsg(g_list, CTL_LIST_MSG_SELECT, 1, nullptr);
    FrSetFocus(g_edit);
}

class UiCtlDlgE2E : public UiE2E {
protected:
    // A sample at fractions (fx, fy) of a root rectangle holding a picture.
    std::string Sample(const char* name, const char* kind, uint32_t id, const std::array<float, 4>& r, float fx,
                       float fy, int cell = 0) const
    {
        const auto [x, y] = Pixel(r[0] + (r[2] - r[0]) * fx, r[1] + (r[3] - r[1]) * fy);
        char text[320];
        std::snprintf(text, sizeof text,
                      "{\"name\": \"%s\", \"x\": %d, \"y\": %d, \"kind\": \"%s\", \"id\": %u, \"cell\": %d, "
                      "\"rect\": [%g, %g, %g, %g]}",
                      name, x, y, kind, id, cell, r[0], r[1], r[2], r[3]);
        return text;
    }
    // A sample at fractions of a frame's outer rectangle.
    std::string At(const char* name, const char* kind, uint32_t id, HFrame frame, float fx, float fy) const
    {
        return Sample(name, kind, id, Outer(frame), fx, fy);
    }
    // A sample 1.5 units above the bottom edge of a rectangle, at its middle:
    // the lowest rows of the small pictures, clear of their label.
    std::string Bottom(const char* name, uint32_t id, const std::array<float, 4>& r) const
    {
        return Sample(name, "nine", id, r, 0.5f, 1.5f / (r[3] - r[1]));
    }
    std::string Check(const std::string& capture, const std::string& samples)
    {
        return RunModel(Capture(capture), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples);
    }
    // The art rectangles: the outer rectangle grown by {3, 5, 3, 12}, split
    // into the 32-unit title band and the body; the close box 16 x 16 at
    // (-8, -2) from the outer top-right corner.
    std::array<float, 4> Art() const
    {
        const std::array<float, 4> o = Outer(g_dialog);
        return {o[0] - 3, o[1] - 5, o[2] + 3, o[3] + 12};
    }
    std::array<float, 4> Band() const
    {
        const std::array<float, 4> a = Art();
        return {a[0], a[3] - 32, a[2], a[3]};
    }
    std::array<float, 4> Body() const
    {
        const std::array<float, 4> a = Art();
        return {a[0], a[1], a[2], a[3] - 32};
    }
    std::array<float, 4> Box() const
    {
        const std::array<float, 4> o = Outer(g_dialog);
        return {o[2] - 24, o[3] - 18, o[2] - 8, o[3] - 2};
    }
    // The box's cell, sampled in its lower rows, clear of the picture's label.
    std::string BoxCell(int cell) const
    {
        return Sample("close box", "cell", UI_CTL_DLG_ART_CLOSE_BOX, Box(), 0.5f, 0.12f, cell);
    }
};

TEST_F(UiCtlDlgE2E, DialogSceneMatchesTheModelAndEscapeFollowsPreference69)
{
    Start(PackArchive("uictldlg", "", "", ""), BuildScene);
    if (HasFatalFailure()) return;
    Frames(4);

    // The selected row's border: the part rectangle grown by {3, 1, 5, 1},
    // then by 2 on every side.
    const std::array<float, 4> row = InContext([] {
        float lo[2] = {g_rowRect[0], g_rowRect[1]}, hi[2] = {g_rowRect[2], g_rowRect[3]}, a[2], b[2];
        FrMapPoint(g_list, lo, 0, a);
        FrMapPoint(g_list, hi, 0, b);
        return std::array<float, 4> {a[0] - 5, a[1] - 3, b[0] + 7, b[1] + 3};
    });
    ASSERT_GT(row[2] - row[0], 100.0f) << "the list drew its selected row";
    const std::array<float, 4> edit = Outer(g_edit);
    const std::string scene = Sample("band centre", "nine", UI_CTL_DLG_ART_TITLE, Band(), 0.5f, 0.45f) + ", " +
                              Sample("band left edge", "nine", UI_CTL_DLG_ART_TITLE, Band(), 0.03f, 0.3f) + ", " +
                              Sample("body left border", "nine", UI_CTL_DLG_ART_BODY, Body(), 0.03f, 0.5f) + ", " +
                              Sample("body bottom border", "nine", UI_CTL_DLG_ART_BODY, Body(), 0.5f, 0.03f) + ", " +
                              "{\"name\": \"outside\", \"x\": 2, \"y\": 2, \"kind\": \"clear\"}, " +
                              At("button face", "nine", UI_CTL_ART_BTN, g_button, 0.5f, 0.3f) + ", " +
                              At("check box face", "nine", UI_CTL_ART_BTN, g_check, 0.9f, 0.3f) + ", " +
                              Bottom("focused edit", UI_CTL_EDIT_ART_FOCUS, edit) + ", " +
                              At("drop list", "nine", UI_CTL_ART_DROP, g_drop, 0.5f, 0.5f) + ", " +
                              Bottom("selected row", UI_ART_BORDER_1, row);
    EXPECT_EQ(Check("scene-still", scene + ", " + BoxCell(0)), "");

    // The pointer over the button adds the highlight over its face.
    const std::array<float, 4> button = Outer(g_button);
    const auto [bx, by] = Pixel((button[0] + button[2]) / 2, button[1] + (button[3] - button[1]) * 0.3f);
    ASSERT_TRUE(HostInjectMouseMove(wnd, bx, by));
    Frames();
    std::string hovered = At("button face", "nine", UI_CTL_ART_BTN, g_button, 0.5f, 0.3f);
    hovered.insert(hovered.size() - 1, ", \"over\": " + std::to_string(UI_CTL_ART_HIGHLIGHT));
    EXPECT_EQ(Check("scene-button-hover", hovered), "");

    const std::array<float, 4> box = Box();
    const auto [px, py] = Pixel((box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, px, py));
    Frames();
    EXPECT_EQ(Check("scene-box-hover", BoxCell(1)), "") << "hovered: cell 1";
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, px, py, false));
    Frames();
    EXPECT_EQ(Check("scene-box-pressed", BoxCell(2)), "") << "pressed while hovered: cell 2";
    ASSERT_TRUE(HostInjectMouseMove(wnd, 2, 2));
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, 2, 2, false));
    Frames();
    EXPECT_EQ(Check("scene-box-away", BoxCell(0)), "");

    // A focused edit takes Escape itself: the key goes to the dialog once the
    // focus is elsewhere.
    InContext([] { FrSetFocus(0); PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 1); return 0; });
    Key(HOST_VK_ESCAPE);
    Frames();
    EXPECT_TRUE(InContext([] { return FrIsValid(g_dialog) != 0; })) << "the close key is off";
    InContext([] { PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0); return 0; });
    Key(HOST_VK_ESCAPE);
    Frames();
    EXPECT_FALSE(InContext([] { return FrIsValid(g_dialog) != 0; }));
}

} // namespace
