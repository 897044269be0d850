// Drawing into windows: the test font's exact measures and blocks, clipped
// and transparent text, blits clipped on both sides, DejaVu text measured
// and placed as Debian's Pillow (its own FreeType binding) places it, PNG
// files that Pillow decodes to the window's pixels, WM_PAINT in
// Windows' order until validated, minimising, and multi-byte stepping.
#include "Host/HostClock.h"
#include "Host/HostDisplay.h"
#include "Host/HostGdi.h"
#include "Host/HostText.h"
#include "Host/HostWindow.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The log of every message GdiTestProc receives, shared by all windows of the test class. Creating
// or showing a window can add to it too, so a test clears it just before the step whose messages
// it compares.
std::vector<uint32_t> g_messages;

// Logs first and then leaves everything to the default procedure, so the tests see default
// handling. The paint test relies on this, because its WM_PAINT is validated in HostDefWindowProc.
HostLResult GdiTestProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    g_messages.push_back(message);
    // A size message takes two entries: its number, then wParam in the top byte XORed with lParam.
    // MinimiseAndRestoreSendSizes builds its expected values with the same formula, so the two
    // must change together.
    if (message == HOST_WM_SIZE)
        g_messages.push_back(static_cast<uint32_t>(wParam << 24) ^ static_cast<uint32_t>(lParam));
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

// Gives the class name to pass to HostCreateWindow. Going through this function is what guarantees
// headless mode and registration before the first window exists.
const char* GdiTestClass()
{
    // Windows here stay headless, even on a desktop.
    HostDisplaySetMode(HOST_DISPLAY_HEADLESS);
    // A function-local static, so the lambda registers the class on the first call only. Later
    // calls reuse the stored result, and a failed registration is reported again in each test that
    // asks for the name.
    static const bool registered = [] {
        const HostWndClass cls {"HostGdiTest", GdiTestProc, 0, 0};
        return HostRegisterClass(&cls);
    }();
    EXPECT_TRUE(registered);
    return "HostGdiTest";
}

// A scoped ANSI code page.
struct ScopedAcp {
    // Read by the member initializer, which runs before the constructor body switches the page.
    // That order lets the destructor restore the page that was active earlier.
    uint32_t old = HostGetAcp();
    explicit ScopedAcp(uint32_t cp) { EXPECT_TRUE(HostSetAcp(cp)); }
    ~ScopedAcp() { HostSetAcp(old); }
};

// A memory context with a white top-down DIB selected.
struct Canvas {
    HHostDc dc = HostCreateCompatibleDC(nullptr);
    HHostBitmap bitmap = nullptr;
    uint8_t* bits = nullptr;
    int32_t width, height, stride;
    HHostBitmap old = nullptr;

    // Rows are padded to a multiple of 4 bytes, as DIBs require: a width of 7 needs 21 bytes and
    // gets (21 + 3) & ~3 = 24.
    Canvas(int32_t w, int32_t h) : width(w), height(h), stride((w * 3 + 3) & ~3)
    {
        // The negative height makes the DIB top-down, so row 0 comes first in memory. At() depends
        // on that when it multiplies y by the stride.
        HostBitmapInfoHeader header {40, w, -h, 1, 24, 0, 0, 0, 0, 0, 0};
        void* pixels = nullptr;
        bitmap = HostCreateDibSection(dc, &header, &pixels);
        bits = static_cast<uint8_t*>(pixels);
        old = HostSelectBitmap(dc, bitmap);
        // White is the "not drawn" colour: the pixel tests expect 0xFFFFFF wherever nothing should
        // have been painted.
        std::memset(bits, 0xFF, size_t(stride) * size_t(h));
    }
    ~Canvas()
    {
        // The old bitmap goes back first, so ours is no longer selected when it is deleted. GDI's
        // rule is that a selected object must not be deleted, and the deletion is checked.
        HostSelectBitmap(dc, old);
        HostDeleteDC(dc);
        EXPECT_TRUE(HostDeleteBitmap(bitmap));
    }
    // The DIB stores blue, green, red, so the bytes are swapped into 0xRRGGBB. Nothing checks the
    // range: x and y must lie inside the canvas.
    uint32_t At(int32_t x, int32_t y) const   // 0xRRGGBB
    {
        const uint8_t* p = bits + size_t(y) * size_t(stride) + size_t(x) * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

// The caller owns the font. It must select another one, here the stock font, into the context
// before deleting it. A negative height is a character height, a positive one a cell height.
HHostFont MakeFont(int32_t height, int32_t weight = HOST_FW_NORMAL, bool underline = false)
{
    HostLogFont lf {};
    lf.height = height;
    lf.weight = weight;
    lf.underline = underline ? 1 : 0;
    return HostCreateFontIndirect(&lf);
}

// Leaving the scope turns the test font off rather than restoring an earlier setting, so scopes
// must not be nested.
struct TestFontScope {
    TestFontScope() { HostGdiUseTestFont(true); }
    ~TestFontScope() { HostGdiUseTestFont(false); }
};

// Runs Debian's python3 (which has Pillow) on a script; its standard output.
std::string RunDebianPython(const std::string& script)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "kv-gdi-oracle.py";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(path) << script;
    std::string out;
    // Only standard output is captured. If the script fails, the caller notices through missing
    // output, as the exit status is not looked at.
    FILE* pipe = popen(("/usr/bin/python3 '" + path.string() + "'").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // Waits for Python to end, so the script is removed only once nobody reads it.
    pclose(pipe);
    std::filesystem::remove(path);
    return out;
}

} // namespace

// Each case runs under its own code page, because the same bytes split into characters differently
// in each. The expected numbers follow from cells half as wide as the font is high.
TEST(HostGdiTest, TestFontMeasuresExactly)
{
    TestFontScope testFont;
    struct Case {
        uint32_t codePage;
        const char* text;
        // The limit is inclusive: 56 pixels hold exactly 8 characters of 7, while 55 hold only 7.
        int32_t maxExtent;
        // Counts characters, not bytes. In code page 932 the letter a (7) and the hiragana (14)
        // fill 21 pixels, which gives 2 although they take 3 bytes; with 20 pixels only the a
        // fits.
        int32_t fit;
        // The width of the whole text, whatever the limit: 11 characters of 7 pixels make 77 even
        // when only 49 are allowed.
        int32_t cx;
    };
    // Height -14: 7 pixels a single-byte character, 14 a double-byte one.
    const Case cases[] = {
        {HOST_CP_1252, "aaa bbb ccc", 49, 7, 77},
        {HOST_CP_1252, "aaa bbb ccc", 55, 7, 77},
        {HOST_CP_1252, "aaa bbb ccc", 56, 8, 77},
        {HOST_CP_1252, "abc", 6, 0, 21},
        {HOST_CP_1252, "", 100, 0, 0},
        {HOST_CP_932, "a\x82\xa0" "b", 21, 2, 28},   // a, hiragana a, b
        {HOST_CP_932, "a\x82\xa0" "b", 20, 1, 28},
        {HOST_CP_936, "\xc4\xe3\xba\xc3", 14, 1, 28},
    };
    HHostFont font = MakeFont(-14);
    Canvas canvas(8, 8);
    HostSelectFont(canvas.dc, font);
    for (const Case& c : cases) {
        ScopedAcp acp(c.codePage);
        // Starts at -1 so that a call that leaves it unwritten cannot pass for the expected 0 of
        // "abc" in 6 pixels.
        int32_t fit = -1;
        HostSize size {};
        ASSERT_TRUE(HostGetTextExtentExPoint(canvas.dc, c.text, int32_t(std::strlen(c.text)), c.maxExtent, &fit, nullptr,
                                             &size));
        EXPECT_EQ(fit, c.fit) << c.text << " in " << c.maxExtent;
        EXPECT_EQ(size.cx, c.cx) << c.text;
        // The height comes from the font alone, so even the empty text reports 14.
        EXPECT_EQ(size.cy, 14) << c.text;
    }
    int32_t dx[3] = {};
    HostSize size {};
    // With no fit pointer, the extent of 0 does not limit anything and all three entries are
    // filled. They are running totals, the right edge of each character, not single widths.
    ASSERT_TRUE(HostGetTextExtentExPoint(canvas.dc, "a b", 3, 0, nullptr, dx, &size));
    EXPECT_EQ(dx[0], 7);
    EXPECT_EQ(dx[1], 14);
    EXPECT_EQ(dx[2], 21);
    HostTextMetrics m {};
    ASSERT_TRUE(HostGetTextMetrics(canvas.dc, &m));
    EXPECT_EQ(m.height, 14);
    EXPECT_EQ(m.ascent + m.descent, 14);
    // Takes our font out of the context so that the checked deletion can succeed; the canvas
    // itself lives until the end of the test.
    HostSelectFont(canvas.dc, HostGetStockFont());
    EXPECT_TRUE(HostDeleteFont(font));
}

// Computes the colour each pixel should have from the geometry alone and compares the whole
// canvas, so stray pixels outside the text or the clip fail as well.
TEST(HostGdiTest, TestFontTextIsClippedTransparentOrOpaque)
{
    TestFontScope testFont;
    HHostFont font = MakeFont(-10, HOST_FW_NORMAL, true);   // cells of 5 x 10
    struct Case {
        uint32_t options;
        int32_t bkMode;
        HostRect rect;
    };
    // In order: no clip, with the empty rectangle ignored; a clip that cuts the text on the right
    // and at the bottom; an opaque background mode, which fills only the character cells; and an
    // opaque rectangle, which is filled although the background mode is transparent.
    const Case cases[] = {
        {0, HOST_TRANSPARENT, {0, 0, 0, 0}},
        {HOST_ETO_CLIPPED, HOST_TRANSPARENT, {0, 0, 9, 9}},
        {HOST_ETO_CLIPPED, HOST_OPAQUE, {3, 2, 30, 20}},
        {HOST_ETO_OPAQUE | HOST_ETO_CLIPPED, HOST_TRANSPARENT, {1, 1, 25, 14}},
    };
    const uint32_t red = 0xFF0000;
    const uint32_t blue = 0x0000FF;
    for (const Case& c : cases) {
        Canvas canvas(30, 16);
        HostSelectFont(canvas.dc, font);
        HostSetTextColor(canvas.dc, HostRgb(255, 0, 0));
        HostSetBkColor(canvas.dc, HostRgb(0, 0, 255));
        HostSetBkMode(canvas.dc, c.bkMode);
        ASSERT_TRUE(HostExtTextOut(canvas.dc, 2, 3, c.options, &c.rect, "a b", 3));
        const bool clipped = (c.options & HOST_ETO_CLIPPED) != 0;
        for (int32_t y = 0; y < canvas.height; ++y) {
            for (int32_t x = 0; x < canvas.width; ++x) {
                const bool inClip = !clipped || (x >= c.rect.left && x < c.rect.right && y >= c.rect.top &&
                                                 y < c.rect.bottom);
                // The expected colour is built in painting order, each layer overriding the last:
                // white canvas, filled rectangle, cell background, then ink.
                uint32_t expect = 0xFFFFFF;
                if ((c.options & HOST_ETO_OPAQUE) != 0 && inClip && x >= c.rect.left && x < c.rect.right &&
                    y >= c.rect.top && y < c.rect.bottom)
                    expect = blue;
                // Three cells of 5 x 10 from the origin (2, 3) cover x from 2 to 16 and y from 3
                // to 12.
                const bool inCell = x >= 2 && x < 17 && y >= 3 && y < 13;
                if (c.bkMode == HOST_OPAQUE && inCell && inClip)
                    expect = blue;
                // Blocks one pixel inside cells 0 ("a") and 2 ("b"); the underline on the last row.
                const int32_t cellX = (x - 2) % 5;
                // Division truncates toward zero, so x = 1 also gives cell 0, and the remainder
                // above is negative there. The inCell test in the next expression keeps those
                // columns out.
                const int32_t cell = (x - 2) / 5;
                const bool block = inCell && (cell == 0 || cell == 2) && cellX >= 1 && cellX <= 3 && y >= 4 && y <= 11;
                // The underline depends on inCell only, so it also runs beneath the space in cell
                // 1, which has no block.
                if (inClip && (block || (inCell && y == 12)))
                    expect = red;
                ASSERT_EQ(canvas.At(x, y), expect) << "case " << (&c - cases) << " at " << x << "," << y;
            }
        }
        // The font is shared by all cases, so it is taken out of each canvas before that canvas is
        // destroyed.
        HostSelectFont(canvas.dc, HostGetStockFont());
    }
    EXPECT_TRUE(HostDeleteFont(font));
}

TEST(HostGdiTest, BitBltClipsToSourceAndDestination)
{
    struct Case {
        int32_t x, y, w, h, sx, sy;
    };
    // The third case starts off the destination, so its pixel (0, 0) takes source (2, 1). The
    // fourth starts off the source: (1, 1) stays white and (2, 2) takes source (0, 0). The fifth
    // overlaps in a single pixel, (4, 3) from (5, 3). The last has no width.
    const Case cases[] = {
        {0, 0, 6, 4, 0, 0}, {2, 1, 6, 4, 0, 0}, {-2, -1, 6, 4, 0, 0},
        {1, 1, 3, 2, -1, -1}, {4, 3, 10, 10, 5, 3}, {0, 0, 0, 4, 0, 0},
    };
    for (const Case& c : cases) {
        Canvas src(6, 4);
        Canvas dst(7, 5);
        for (int32_t y = 0; y < src.height; ++y)
            for (int32_t x = 0; x < src.width; ++x) {
                // Filling one pixel at a time gives each source point its own colour, so a copy
                // shifted by even one pixel is caught. Blue is 7 throughout, so no source pixel
                // looks like the white destination.
                const HostRect one {x, y, x + 1, y + 1};
                HostFillRect(src.dc, &one, HostRgb(uint8_t(x * 40), uint8_t(y * 60), 7));
            }
        // Success is expected even for the case of zero width, which copies nothing.
        ASSERT_TRUE(HostBitBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, HOST_SRCCOPY));
        for (int32_t y = 0; y < dst.height; ++y)
            for (int32_t x = 0; x < dst.width; ++x) {
                // The source point this destination point takes, when inside both blocks.
                const int32_t px = x - c.x + c.sx;
                const int32_t py = y - c.y + c.sy;
                const bool copied = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h && px >= 0 &&
                                    px < src.width && py >= 0 && py < src.height;
                const uint32_t expect = copied ? (uint32_t(px * 40) << 16 | uint32_t(py * 60) << 8 | 7) : 0xFFFFFF;
                ASSERT_EQ(dst.At(x, y), expect) << "case " << (&c - cases) << " at " << x << "," << y;
            }
    }
}

TEST(HostGdiTest, DejaVuTextMatchesPillow)
{
    // Pillow draws with its own FreeType binding: advances and the ink's box
    // of each text must agree within a pixel, our fonts given as Windows
    // character heights (negative) and cell heights (positive).
    struct Case {
        int32_t height;
        int32_t weight;
        const char* text;
    };
    const Case cases[] = {
        {-15, HOST_FW_NORMAL, "Install the game"},
        {-18, HOST_FW_BOLD, "Cancel"},
        {-22, HOST_FW_NORMAL, "Wj|,"},
        {24, HOST_FW_NORMAL, "Hello"},
    };
    // One script handles all cases and prints one line of five numbers for each, in table order.
    // The loop further down reads them in the same order.
    std::ostringstream script;
    script << "from PIL import Image, ImageDraw, ImageFont\n"
              "d='/usr/share/fonts/truetype/dejavu/'\n"
              "for size, bold, text in [";
    for (const Case& c : cases) {
        // A cell height is the em scaled by the font's Windows ascent and descent (1901 + 483 of 2048).
        const int32_t em = c.height < 0 ? -c.height : (c.height * 2048 + 1192) / 2384;
        // The text goes into a single-quoted Python string without escaping, so a new case must
        // not contain a quote or a backslash.
        script << "(" << em << "," << (c.weight >= 600 ? "True" : "False") << ",'" << c.text << "'),";
    }
    // The width is a sum of advances rounded per character. The anchor 'ls' puts the pen on the
    // baseline at the left, so the printed box is relative to the pen, with right and bottom
    // exclusive.
    script << "]:\n"
              "  f = ImageFont.truetype(d + ('DejaVuSans-Bold.ttf' if bold else 'DejaVuSans.ttf'), size)\n"
              "  w = sum(round(f.getlength(ch)) for ch in text)\n"
              "  im = Image.new('L', (w + 40, size * 3), 0)\n"
              "  ImageDraw.Draw(im).text((10, 2 * size), text, font=f, fill=255, anchor='ls')\n"
              "  box = im.point(lambda v: 255 if v > 127 else 0).getbbox()\n"
              "  print(w, box[0] - 10, box[1] - 2 * size, box[2] - 10, box[3] - 2 * size)\n";
    std::istringstream oracle(RunDebianPython(script.str()));
    for (const Case& c : cases) {
        int32_t width = 0, left = 0, top = 0, right = 0, bottom = 0;
        // If Python or Pillow produced nothing, the stream is empty and the test stops here at the
        // first case.
        ASSERT_TRUE(oracle >> width >> left >> top >> right >> bottom) << "Pillow gave no answer for " << c.text;
        HHostFont font = MakeFont(c.height, c.weight);
        Canvas canvas(width + 40, 80);
        HostSelectFont(canvas.dc, font);
        HostSize size {};
        ASSERT_TRUE(HostGetTextExtentPoint(canvas.dc, c.text, int32_t(std::strlen(c.text)), &size));
        EXPECT_NEAR(size.cx, width, 1) << c.text;
        HostTextMetrics m {};
        ASSERT_TRUE(HostGetTextMetrics(canvas.dc, &m));
        HostSetTextColor(canvas.dc, 0);
        HostSetBkMode(canvas.dc, HOST_TRANSPARENT);
        // HostTextOut is given the top of the text, so the ascent is subtracted to put the
        // baseline on row 40.
        ASSERT_TRUE(HostTextOut(canvas.dc, 10, 40 - m.ascent, c.text, int32_t(std::strlen(c.text))));
        // The box of the dark ink, relative to the pen on the baseline (10, 40).
        int32_t l = 1000, t = 1000, r = -1000, b = -1000;
        for (int32_t y = 0; y < canvas.height; ++y)
            for (int32_t x = 0; x < canvas.width; ++x)
                if ((canvas.At(x, y) & 0xFF) < 128) {
                    l = std::min(l, x - 10);
                    // The extra 1 makes the edge exclusive, like Pillow's box; the bottom edge is
                    // treated the same way.
                    r = std::max(r, x - 10 + 1);
                    t = std::min(t, y - 40);
                    b = std::max(b, y - 40 + 1);
                }
        EXPECT_NEAR(l, left, 1) << c.text;
        EXPECT_NEAR(r, right, 2) << c.text;
        EXPECT_NEAR(t, top, 1) << c.text;
        EXPECT_NEAR(b, bottom, 1) << c.text;
        HostSelectFont(canvas.dc, HostGetStockFont());
        HostDeleteFont(font);
    }
}

// Compares three views of one surface: what was drawn, what HostGetWindowPixels exposes and what
// PIL reads from the saved file.
TEST(HostGdiTest, SavedPngDecodesToTheWindowPixels)
{
    HHostWnd wnd = HostCreateWindow(0, GdiTestClass(), "png", HOST_WS_VISIBLE, 0, 0, 13, 5, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    HHostDc dc = HostGetDC(wnd);
    ASSERT_NE(dc, nullptr);
    for (int32_t x = 0; x < 13; ++x) {
        // Each column starts at row x % 5, leaving background above some of them, so the picture
        // varies in both directions and a flipped or shifted image would differ.
        const HostRect column {x, x % 5, x + 1, 5};
        HostFillRect(dc, &column, HostRgb(uint8_t(x * 19), uint8_t(255 - x * 7), uint8_t(x * x)));
    }
    ASSERT_TRUE(HostReleaseDC(wnd, dc));
    const std::string path = (std::filesystem::temp_directory_path() / "kv-gdi-test.png").string();
    ASSERT_TRUE(HostSaveWindowPng(wnd, path.c_str()));
    // Decoded by PIL: the size, the colour type and every pixel.
    const std::string decoded = KvRunPython(
        "from PIL import Image\n"
        "im = Image.open('" + path + "')\n"
        "print(im.width, im.height, im.mode)\n"
        "data = im.tobytes()\n"
        "for y in range(im.height):\n"
        "    print(data[y * im.width * 3:(y + 1) * im.width * 3].hex())\n");
    std::filesystem::remove(path);
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, stride = 0;
    // The pixels are only borrowed from the window: nothing here frees them, and they are not read
    // after the window is destroyed.
    ASSERT_TRUE(HostGetWindowPixels(wnd, &pixels, &width, &height, &stride));
    std::ostringstream expect;
    expect << width << " " << height << " RGB\n";
    char hex[8];
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = pixels + y * stride + x * 3;
            // The surface holds blue, green, red, so the bytes are printed in reverse to match
            // PIL. Six digits and the terminator fit the 8-byte buffer.
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", p[2], p[1], p[0]);
            expect << hex;
        }
        expect << "\n";
    }
    EXPECT_EQ(decoded, expect.str());
    // The column pattern really is in the pixels (not a blank surface).
    EXPECT_EQ(pixels[4 * stride + 12 * 3 + 0], 144);   // blue of column 12: 12 * 12
    EXPECT_EQ(pixels[0 * stride + 1 * 3], 0xF0);       // column 1 starts at row 1: button face above
    EXPECT_TRUE(HostDestroyWindow(wnd));
    // The handle is dead by now, and the query has to report that by failing.
    EXPECT_FALSE(HostGetWindowPixels(wnd, &pixels, &width, &height, &stride));
}

TEST(HostGdiTest, PaintComesAfterInputBeforeTimersUntilValidated)
{
    // With a manual clock the timer can become due only through HostClockAdvance, so the order
    // below does not depend on the machine's speed.
    HostClockUseManual(1000);
    HHostWnd wnd = HostCreateWindow(0, GdiTestClass(), "paint", 0, 0, 0, 40, 30, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    HostMsg msg {};
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE)) << "no paint before an invalidation";
    HostSetTimer(wnd, 5, 10, nullptr);
    // Moves past the 10 ms period, so the timer is already due while the other messages are
    // fetched and yet has to wait behind them.
    HostClockAdvance(20);
    const HostRect a {5, 6, 10, 12};
    const HostRect b {8, 2, 60, 9};   // reaches past the client area: cut to it
    ASSERT_TRUE(HostInvalidateRect(wnd, &a, false));
    ASSERT_TRUE(HostInvalidateRect(wnd, &b, false));
    HostRect update {};
    // The two rectangles merge into one bounding box: left min(5, 8) = 5, top min(6, 2) = 2, right
    // 60 cut to the client width of 40, bottom max(12, 9) = 12.
    ASSERT_TRUE(HostGetUpdateRect(wnd, &update));
    EXPECT_EQ(update.left, 5);
    EXPECT_EQ(update.top, 2);
    EXPECT_EQ(update.right, 40);
    EXPECT_EQ(update.bottom, 12);
    // The mouse message goes in first but is expected second: posted messages are fetched ahead of
    // input.
    HostPostInputMessage(wnd, HOST_WM_MOUSEMOVE, 0, 0);
    HostPostMessage(wnd, HOST_WM_USER, 0, 0);
    // WM_PAINT appears twice because the loop fetches messages without dispatching them, so the
    // update area stays and the paint is due again.
    const uint32_t expected[] = {HOST_WM_USER, HOST_WM_MOUSEMOVE, HOST_WM_PAINT, HOST_WM_PAINT};
    for (const uint32_t m : expected) {
        ASSERT_EQ(HostGetMessage(&msg, nullptr, 0, 0), 1);
        EXPECT_EQ(msg.message, m);
        EXPECT_EQ(msg.wnd, wnd);
    }
    // Still due: nothing validated it yet. BeginPaint validates.
    HostPaintStruct ps {};
    ASSERT_NE(HostBeginPaint(wnd, &ps), nullptr);
    EXPECT_EQ(ps.paint.left, 5);
    EXPECT_EQ(ps.paint.bottom, 12);
    EXPECT_TRUE(HostEndPaint(wnd, &ps));
    // With the area validated no paint is due, and the timer finally gets its turn.
    ASSERT_EQ(HostGetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, uint32_t(HOST_WM_TIMER));
    // The default procedure validates; UpdateWindow sends at once.
    HostInvalidateRect(wnd, nullptr, true);
    // Cleared so that the comparison below covers only what HostUpdateWindow sends. Though the
    // invalidation asks for erasing, WM_PAINT alone is expected.
    g_messages.clear();
    ASSERT_TRUE(HostUpdateWindow(wnd));
    EXPECT_EQ(g_messages, std::vector<uint32_t>({HOST_WM_PAINT}));
    EXPECT_FALSE(HostGetUpdateRect(wnd, &update));
    HostKillTimer(wnd, 5);
    EXPECT_TRUE(HostDestroyWindow(wnd));
    EXPECT_FALSE(HostInvalidateRect(wnd, nullptr, false));
    // The clock is shared by the whole process, so later tests need it back on system time.
    HostClockUseSystem();
}

TEST(HostGdiTest, MinimiseAndRestoreSendSizes)
{
    HHostWnd wnd = HostCreateWindow(0, GdiTestClass(), "min", HOST_WS_VISIBLE, 0, 0, 64, 32, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    // Drops whatever creating the visible window logged.
    g_messages.clear();
    HostShowWindow(wnd, HOST_SW_MINIMIZE);
    EXPECT_TRUE(HostIsIconic(wnd));
    // Minimising does not hide a window: it is iconic and still counts as visible.
    EXPECT_TRUE(HostIsWindowVisible(wnd));
    HostShowWindow(wnd, HOST_SW_MINIMIZE);   // no change, no message
    HostShowWindow(wnd, HOST_SW_RESTORE);
    EXPECT_FALSE(HostIsIconic(wnd));
    const uint32_t minimised = (uint32_t(HOST_SIZE_MINIMIZED) << 24) ^ 0u;
    const uint32_t restored = (uint32_t(HOST_SIZE_RESTORED) << 24) ^ uint32_t(HostMakeLParam(64, 32));
    // Four entries stand for two size messages, as GdiTestProc logs a pair for each. The second
    // minimise adds none.
    EXPECT_EQ(g_messages, std::vector<uint32_t>({HOST_WM_SIZE, minimised, HOST_WM_SIZE, restored}));
    EXPECT_TRUE(HostDestroyWindow(wnd));
}

TEST(HostGdiTest, CharNextStepsWholeCharacters)
{
    struct Case {
        uint32_t codePage;
        const char* text;
        std::vector<int> steps;   // byte offsets of each character start after the first
    };
    // The repeated last offset shows that stepping stays on the terminator. A lone lead byte
    // advances by one, never over the terminator. Literals are split before a or b because those
    // letters would otherwise be read as part of the hex escape.
    const std::vector<Case> cases = {
        {HOST_CP_1252, "a\xe9z", {1, 2, 3, 3}},
        {HOST_CP_932, "a\x82\xa0\xb1z", {1, 3, 4, 5}},        // half-width katakana 0xB1 is one byte
        {HOST_CP_932, "\x81", {1, 1}},                         // a lead byte before the terminator
        {HOST_CP_949, "\xb0\xa1" "b", {2, 3, 3}},
        {HOST_CP_UTF8, "\xc3\xa9\xe3\x81\x82" "a", {2, 5, 6}},
    };
    for (const Case& c : cases) {
        ScopedAcp acp(c.codePage);
        const char* p = c.text;
        for (const int step : c.steps) {
            // The code page is not an argument: the step uses the ANSI page that ScopedAcp has
            // set.
            p = HostCharNextA(p);
            EXPECT_EQ(p - c.text, step) << c.codePage;
        }
    }
    EXPECT_TRUE(HostIsLeadByte(HOST_CP_932, 0x82));
    EXPECT_FALSE(HostIsLeadByte(HOST_CP_932, 0xA0));
    EXPECT_FALSE(HostIsLeadByte(HOST_CP_1252, 0x82));
}

TEST(HostGdiTest, RandomBytesInEveryCodePageDrawSafely)
{
    // Texts come from outside (server messages, files): any bytes in any
    // code page are measured and drawn within the target, with both fonts.
    const uint32_t codePages[] = {HOST_CP_1252, HOST_CP_932, HOST_CP_936, HOST_CP_949, HOST_CP_950, HOST_CP_UTF8};
    // A fixed seed and one shared state make the sequence repeatable, so a failure can be
    // reproduced.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
        return static_cast<uint8_t>(seed >> 16);
    };
    // Created once, before the switch, and then used with the test font both on and off.
    HHostFont font = MakeFont(-13, HOST_FW_BOLD, true);
    for (const bool test : {true, false}) {
        HostGdiUseTestFont(test);
        for (const uint32_t cp : codePages) {
            ScopedAcp acp(cp);
            Canvas canvas(40, 20);
            HostSelectFont(canvas.dc, font);
            for (int round = 0; round < 40; ++round) {
                char text[25];
                // At most 23 bytes, so the terminator fits in text and dx has an entry for each
                // byte. Zero bytes may occur inside: measuring and drawing take the length n,
                // while the stepping stops at the first zero.
                const int32_t n = next() % 24;
                for (int32_t i = 0; i < n; ++i)
                    text[i] = static_cast<char>(next());
                text[n] = '\0';   // the character stepping below reads up to the terminator
                int32_t fit = -1;
                int32_t dx[24] = {};
                HostSize size {};
                ASSERT_TRUE(HostGetTextExtentExPoint(canvas.dc, text, n, 30, &fit, dx, &size));
                EXPECT_GE(fit, 0);
                EXPECT_LE(fit, n);
                const HostRect clip {5, 5, 30, 15};
                // Positions run from -20 to 39 and from -10 to 19 on a 40 x 20 canvas, so texts
                // also start off the left and top edges.
                EXPECT_TRUE(HostExtTextOut(canvas.dc, int32_t(next() % 60) - 20, int32_t(next() % 30) - 10,
                                           HOST_ETO_CLIPPED, &clip, text, n));
                // Without a clip rectangle only the canvas bounds limit the drawing: the text
                // starts left of column 0, and a 13-pixel font placed at row 12 reaches below the
                // last row, 19.
                EXPECT_TRUE(HostTextOut(canvas.dc, -5, 12, text, n));
                const char* p = text;
                for (int32_t i = 0; i < n && *p != '\0'; ++i)
                    p = HostCharNextA(p);
                EXPECT_LE(p - text, 24);
            }
            HostSelectFont(canvas.dc, HostGetStockFont());
        }
    }
    // Puts the normal fonts back for the tests that follow, as this test switches them without a
    // TestFontScope.
    HostGdiUseTestFont(false);
    HostDeleteFont(font);
}
