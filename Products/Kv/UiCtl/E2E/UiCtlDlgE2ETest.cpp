// The dialog frame on the real engine: a titled dialog with a close box
// drawn on the headless device matches the pixel model of the pictures of
// Tools/UiContent at its title band, body border and centre and close box;
// the close box shows its hovered and pressed cells under the pointer;
// Escape closes the dialog, and with flag preference 69 set it does not.
#include <gtest/gtest.h>

#include <cstdio>

#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"

// The preference store's sends go to the session and character clients,
// which this harness does not link: these doubles take them.
void CharCliSendPrefsBlock(uint32_t, const void*) {}
uint32_t GcStorePreferences(uint32_t, const void*) { return 0; }
int32_t GcGetAccountTerritory() { return 0; }

namespace {

constexpr float kDialogPos[2] = {200, 150}, kDialogSize[2] = {360, 260};

HFrame g_dialog = 0;

void BuildDialog()
{
    PrefInitialize();
    g_dialog = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, UiCtlDlgProc, 0x41, u"UiCtlDlgE2E");
    FrSetPos(g_dialog, kDialogPos, kDialogSize);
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

TEST_F(UiCtlDlgE2E, TitledDialogMatchesTheModelAndItsCloseBoxFollowsThePointer)
{
    Start(PackArchive("uictldlg", "", "", ""), BuildDialog);
    if (HasFatalFailure()) return;
    Frames(4);

    const std::string still = Sample("band centre", "nine", UI_CTL_DLG_ART_TITLE, Band(), 0.5f, 0.45f) + ", " +
                              Sample("band left edge", "nine", UI_CTL_DLG_ART_TITLE, Band(), 0.03f, 0.3f) + ", " +
                              Sample("body centre", "nine", UI_CTL_DLG_ART_BODY, Body(), 0.5f, 0.5f) + ", " +
                              Sample("body left border", "nine", UI_CTL_DLG_ART_BODY, Body(), 0.03f, 0.5f) + ", " +
                              Sample("body bottom border", "nine", UI_CTL_DLG_ART_BODY, Body(), 0.5f, 0.03f) + ", " +
                              "{\"name\": \"outside\", \"x\": 2, \"y\": 2, \"kind\": \"clear\"}";
    EXPECT_EQ(Check("dlg-still", still + ", " + BoxCell(0)), "");

    const std::array<float, 4> box = Box();
    const auto [px, py] = Pixel((box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, px, py));
    Frames();
    EXPECT_EQ(Check("dlg-hover", BoxCell(1)), "") << "hovered: cell 1";
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, px, py, false));
    Frames();
    EXPECT_EQ(Check("dlg-pressed", BoxCell(2)), "") << "pressed while hovered: cell 2";
    ASSERT_TRUE(HostInjectMouseMove(wnd, 2, 2));
    Frames();
    EXPECT_EQ(Check("dlg-away", BoxCell(0)), "");
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, 2, 2, false));
    Frames();
}

TEST_F(UiCtlDlgE2E, EscapeClosesUnlessPreference69)
{
    Start(PackArchive("uictldlg", "", "", ""), BuildDialog);
    if (HasFatalFailure()) return;
    Frames(2);
    InContext([] { PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 1); return 0; });
    Key(HOST_VK_ESCAPE);
    Frames();
    EXPECT_TRUE(InContext([] { return FrIsValid(g_dialog) != 0; })) << "the close key is off";
    InContext([] { PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0); return 0; });
    Key(HOST_VK_ESCAPE);
    Frames();
    EXPECT_FALSE(InContext([] { return FrIsValid(g_dialog) != 0; }));
}

} // namespace
