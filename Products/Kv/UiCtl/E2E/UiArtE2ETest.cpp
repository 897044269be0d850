// The interface art on the real engine: a panel, a chrome button and a
// loading bar drawn on the headless device match the pixel model of the
// pictures of Tools/UiContent; a pointer injected over the chrome button
// leaves its cell, pressing it switches to the pressed cell and releasing
// it returns, as the model predicts.
#include <gtest/gtest.h>

#include <cstdio>

#include "Engine/Controls/CtlBtn.h"
#include "Host/HostInput.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/UiArt.h"

namespace {

constexpr float kScenePos[2] = {20, 20}, kSceneSize[2] = {740, 540};
constexpr float kPanelPos[2] = {20, 200}, kPanelSize[2] = {300, 250};
constexpr float kButtonPos[2] = {400, 300}, kButtonSize[2] = {84, 84};
constexpr float kBarPos[2] = {20, 20}, kBarSize[2] = {700, 128};

HFrame g_panel = 0, g_button = 0, g_bar = 0;
uint32_t g_clicks = 0;

uint32_t SceneProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code == CTL_BTN_CLICKED) ++g_clicks;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t BarProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_BUILD) {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
        if ((build->layers & 2) != 0) {
            const float size[2] = {build->width, build->height};
            UiArtBuildLoadingBar(record->frame, size, 0);
        }
    }
    return FrCallBaseProc(record, arg, out);
}

void BuildScene()
{
    g_clicks = 0;
    const HFrame scene = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, SceneProc, 0, u"UiArtE2EScene");
    FrSetPos(scene, kScenePos, kSceneSize);
    g_panel = FrCreate(scene, 0, 1, UiArtPanelProc, 0, u"Panel");
    FrSetPos(g_panel, kPanelPos, kPanelSize);
    g_button = FrCreate(scene, 0, 2, UiArtChromeButtonProc, 0, u"Exit");
    FrSetPos(g_button, kButtonPos, kButtonSize);
    g_bar = FrCreate(scene, 0, 3, BarProc, 0, u"Bar");
    FrSetPos(g_bar, kBarPos, kBarSize);
}

class UiArtE2E : public UiE2E {
protected:
    // A sample at fractions (fx, fy) of a frame's outer rectangle.
    std::string Sample(const char* name, const char* kind, uint32_t id, HFrame frame, float fx, float fy,
                       int cell = 0) const
    {
        const std::array<float, 4> r = Outer(frame);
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
    // The button's centre as a window pixel.
    std::array<int, 2> ButtonPixel() const
    {
        const std::array<float, 4> r = Outer(g_button);
        return Pixel((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    }
    // The chrome button's face in a cell: the lower half of the cell, clear
    // of the picture's label.
    std::string Face(int cell) const
    {
        return Sample("button face", "cell", UI_ART_CHROME_BUTTONS, g_button, 0.5f, 0.3f, cell) + ", " +
               Sample("button face, left", "cell", UI_ART_CHROME_BUTTONS, g_button, 0.35f, 0.25f, cell);
    }
};

TEST_F(UiArtE2E, PanelButtonAndBarMatchTheModelAndThePressSwitchesTheCell)
{
    Start(PackArchive("uiart", "", "", ""), BuildScene);
    if (HasFatalFailure()) return;
    Frames(4);

    const std::string still =
        Sample("panel centre", "nine", UI_ART_PANEL, g_panel, 0.5f, 0.5f) + ", " +
        Sample("panel left border", "nine", UI_ART_PANEL, g_panel, 0.04f, 0.5f) + ", " +
        Sample("panel bottom border", "nine", UI_ART_PANEL, g_panel, 0.5f, 0.05f) + ", " +
        Sample("bar middle", "solid", UI_ART_LOADING_BAR, g_bar, 0.5f, 0.5f) + ", " +
        Sample("bar left cap", "solid", UI_ART_LOADING_BAR, g_bar, 0.2f, 0.3f) + ", " +
        Sample("bar right cap", "solid", UI_ART_LOADING_BAR, g_bar, 0.9f, 0.3f) + ", " +
        "{\"name\": \"outside\", \"x\": 2, \"y\": 2, \"kind\": \"clear\"}";
    EXPECT_EQ(Check("art-still", still + ", " + Face(0)), "");

    const auto [px, py] = ButtonPixel();
    ASSERT_TRUE(HostInjectMouseMove(wnd, px, py));
    Frames();
    EXPECT_EQ(Check("art-hover", Face(0)), "") << "hovering leaves the exit button's cell";
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, px, py, false));
    Frames();
    EXPECT_EQ(Check("art-pressed", Face(1)), "") << "pressed: the next cell";
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, px, py, false));
    Frames();
    EXPECT_EQ(Check("art-released", Face(0)), "");
    EXPECT_EQ(g_clicks, 1u);
}

} // namespace
