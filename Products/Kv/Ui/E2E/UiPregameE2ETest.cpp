// The pre-game frame and its login frame on the real engine (the Direct3D 9
// back end on the headless device): while the model layer has no scene
// models to draw, the scene shows the fog colour; the login frame's bottom
// bar and title art match the pixel model of Tools/UiContent's pictures.
// The session's calls go to the doubles below (this harness links no
// session), so the login dialog stays at its empty fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "Base/rtl/Ed.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/UiPregame.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace {

HFrame g_game = 0;

void BuildScene()
{
    // The installer module answers the login dialog's territory.
    static const char* const kTexts[IN_TEXT_COUNT] = {};
    static const char* texts[IN_TEXT_COUNT];
    for (uint32_t i = 0; i < IN_TEXT_COUNT; ++i) texts[i] = kTexts[i] != nullptr ? kTexts[i] : "text";
    const uint8_t guid[16] = {};
    InInit(texts, guid);
    PrefInitialize();
    // No file service runs here: the download manager takes no requests.
    DnEnable(0);
    g_game = FrCreate(0, FR_STYLE_FILL, 2, nullptr, 0, u"Game");
    FrCreate(g_game, FR_STYLE_FILL, 5, UiPregameProc, reinterpret_cast<uintptr_t>(u"player"), u"UiPregame");
}

class UiPregameE2E : public UiE2E {
protected:
    // The capture's colour at a window pixel, read by PIL.
    static std::string PixelOf(const std::string& png, int x, int y)
    {
        std::ostringstream script;
        script << "from PIL import Image\n"
               << "p = Image.open('" << png << "').convert('RGB').getpixel((" << x << ", " << y << "))\n"
               << "print('%d %d %d' % p)\n";
        std::string out = KvRunPython(script.str());
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    std::string Sample(const char* name, const char* kind, uint32_t id, const std::array<float, 4>& r, float fx,
                       float fy) const
    {
        const auto [x, y] = Pixel(r[0] + (r[2] - r[0]) * fx, r[1] + (r[3] - r[1]) * fy);
        char text[320];
        std::snprintf(text, sizeof text,
                      "{\"name\": \"%s\", \"x\": %d, \"y\": %d, \"kind\": \"%s\", \"id\": %u, "
                      "\"rect\": [%g, %g, %g, %g]}",
                      name, x, y, kind, id, r[0], r[1], r[2], r[3]);
        return text;
    }
};

TEST_F(UiPregameE2E, FogBackgroundBottomBarAndTitle)
{
    Start(PackArchive("pregame", "", "", ""), BuildScene);
    if (HasFatalFailure()) return;
    Frames(4);
    const HFrame pregame = InContext([] { return FrGetChildById(g_game, 5); });
    ASSERT_NE(pregame, 0u);
    const HFrame login = InContext([pregame] { return FrGetChildById(pregame, UI_PREGAME_CHILD_LOGIN); });
    ASSERT_NE(login, 0u);
    const HFrame bar = InContext([login] { return FrGetChildById(login, 0); });
    ASSERT_NE(bar, 0u);

    const std::string png = Capture("pregame");
    // The scene: the fog colour (bytes 35, 21, 17 as blue, green, red) where
    // neither the login frame's art nor a dialog covers it.
    const std::array<float, 4> screen = Outer(pregame);
    const auto [fx, fy] = Pixel(screen[0] + 6, (screen[1] + screen[3]) / 2);
    EXPECT_EQ(PixelOf(png, fx, fy), "17 21 35");

    // The bottom bar (the interface's bar picture) and the title (row 0: 512 x 128, 18 units above the top).
    const std::array<float, 4> b = Outer(bar);
    const std::array<float, 4> f = Outer(login);
    const float w = f[2] - f[0];
    const std::array<float, 4> title = {f[0] + (w - 512) / 2, f[3] - 128 - 18, f[0] + (w + 512) / 2, f[3] - 18};
    const std::string samples = Sample("bar, left of the dialog", "solid", 205455, b, 0.3f, 0.25f) + ", " +
                                Sample("title", "solid", 134737, title, 0.5f, 0.5f);
    EXPECT_EQ(RunModel(png, PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples), "");
    // Row 0 hangs 18 units above the frame's top: just above the title the scene shows.
    const auto [ax, ay] = Pixel((title[0] + title[2]) / 2, title[3] + 8);
    EXPECT_EQ(PixelOf(png, ax, ay), "17 21 35");
}

} // namespace

int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
