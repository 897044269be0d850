// The download error box, end to end and headless: a scripted user reads
// it and presses OK (Enter, Space, a click) or the window is taken away;
// its screenshot matches the numpy model of the screen (pattern stripes,
// banner, translucent panel, frame and the focused default button); a long
// text wraps inside its label.
#include "Products/Kv/Content/DnError.h"
#include "Products/Kv/Content/Tests/DnTestSupport.h"

#include "Base/rtl/Mem.h"

#include <string>
#include <vector>

using namespace content;

namespace {

class DnErrorTest : public DnTest {};

bool HasCloseBox(HHostWnd wnd)
{
    return (static_cast<uint32_t>(HostGetWindowLongPtr(wnd, HOST_GWL_STYLE)) & HOST_WS_SYSMENU) != 0;
}

} // namespace

TEST_F(DnErrorTest, OnlyOkOrTheLossOfTheWindowEndsTheBox)
{
    struct Case {
        const char* name;
        ScriptedUser::Step action;
    };
    const Case cases[] = {
        {"enter", ScriptedUser::Key(kVkReturn)},
        {"space", ScriptedUser::Key(kVkSpace)},
        {"click", ScriptedUser::Click(420, 270)},
        {"gone", [](HHostWnd wnd) { return HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0); }},
    };
    PixelModel model;
    uint8_t* banner = DnPictureDecompress(DnPictureBanner());
    ASSERT_NE(banner, nullptr);
    const std::string bannerPath = model.File("banner", std::vector<uint8_t>(banner, banner + DnPictureBanner()->size));
    MemFree(banner);
    const std::string png = model.Path("error-box.png");
    for (const Case& c : cases) {
        bool closeBox = true;
        bool ignoredClicks = false;
        ScriptedUser user({
            // Waits for the first paint (the pattern's grey in the corner).
            [&](HHostWnd wnd) {
                int32_t w = 0;
                const std::vector<uint8_t> px = WindowPixels(wnd, &w);
                return !px.empty() && PixelAt(px, w, 0, 0) == 0x737373u;
            },
            [&](HHostWnd wnd) {
                closeBox = HasCloseBox(wnd);
                return HostSaveWindowPng(wnd, png.c_str());
            },
            // Clicks beside the button and keys without meaning do nothing.
            ScriptedUser::Click(300, 270),
            ScriptedUser::Key(kVkTab),
            ScriptedUser::Key(0x41),
            [&](HHostWnd wnd) { return ignoredClicks = HostIsWindow(wnd), true; },
            c.action,
        });
        DnErrorShow("The disc could not be read.");
        EXPECT_EQ(user.done, 7u) << c.name;
        EXPECT_FALSE(user.overran) << c.name;
        EXPECT_FALSE(closeBox) << c.name;
        EXPECT_TRUE(ignoredClicks) << c.name;
    }
    // The last screenshot: everything but the two texts follows the model.
    const std::vector<uint8_t> face(size_t(512) * 360 * 3, 240);
    model.AddPng("error-box", 512, 360, face, png,
                 "[[\"pattern\", 0, 0, 512, 360, 4285756275, 4285756275, 4286414205, 4286414205],"
                 " [\"image\", 28, 50, 488, 186, 460, 136, \"" + bannerPath + "\"],"
                 " [\"fill\", 4034936896, 32, 158, 480, 294], [\"border\", 4278190080, 32, 158, 480, 294, 2],"
                 " [\"button\", 4292137160, 388, 258, 468, 282, 0, 1, 1]]",
                 "[[36, 162, 476, 180], [400, 263, 456, 278]]");
    model.Check();
}

TEST_F(DnErrorTest, ALongTextWrapsInsideItsLabel)
{
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "word" + std::to_string(i) + " ";
    std::vector<uint8_t> pixels;
    ScriptedUser user({
        [&](HHostWnd wnd) {
            pixels = WindowPixels(wnd);
            return pixels.size() == size_t(512) * 360 * 3 && PixelAt(pixels, 512, 0, 0) == 0x737373u;
        },
        ScriptedUser::Key(kVkReturn),
    });
    DnErrorShow(text.c_str());
    ASSERT_EQ(user.done, 2u);
    ASSERT_EQ(pixels.size(), size_t(512) * 360 * 3);
    std::vector<bool> rows(360, false);
    for (int32_t y = 0; y < 360; ++y)
        for (int32_t x = 0; x < 512; ++x)
            if (PixelAt(pixels, 512, x, y) == 0xFFFFFFu && !(x >= 388 && x < 468 && y >= 258 && y < 282)) {
                EXPECT_TRUE(x >= 36 && x < 476 && y >= 162 && y < 290) << x << "," << y;
                rows[size_t(y)] = true;
            }
    int32_t lines = 0;
    for (int32_t y = 1; y < 360; ++y)
        lines += rows[size_t(y)] && !rows[size_t(y) - 1] ? 1 : 0;
    // 30 words of 7 or 8 cells on 55-cell lines.
    EXPECT_GE(lines, 4);
}
