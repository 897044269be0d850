// The pre-game window toolkit: sizes rounded to multiples of 4 and centred
// windows; word wrap that keeps visible text inside its rectangle (after a
// blank where the language has them, at the last fitting character where it
// has none) and alignment, checked pixel by pixel with the Host's exact test
// font; painting through the memory bitmap on WM_PAINT and on demand; input,
// timer ticks and the close request reaching the owner; the pump's idle
// step; record reuse; priority on activation; and, under a private Xvfb, a
// real desktop window whose text is on the screen and whose button takes an
// X click.
#include "Base/platform/OsWindow.h"

#include "Base/platform/OsLocale.h"
#include "Host/HostClock.h"
#include "Host/HostDisplay.h"
#include "Host/HostGdi.h"
#include "Host/HostInput.h"
#include "Host/HostText.h"
#include "Host/Tests/HostXvfb.h"
#include "TestSupport/KvTest.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// SDL's video start opens a D-Bus connection whose library keeps one
// internal buffer to the end of the process; that is not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

// An owner that paints what the test asks and records what it receives.
class TestOwner : public COsWindowOwner {
public:
    std::function<void(uint8_t*, uint32_t)> paint;
    std::vector<OsInputRecord> inputs;
    uint32_t paints = 0;
    uint32_t idles = 0;
    uint32_t paintWidth = 0;
    bool filledWithFace = false;

    void OnIdle() override { ++idles; }
    void OnInput(const OsInputRecord* record) override { inputs.push_back(*record); }
    void OnPaint(uint8_t* pixels, uint32_t width) override
    {
        ++paints;
        paintWidth = width;
        filledWithFace = pixels[0] == 240 && pixels[1] == 240 && pixels[2] == 240;
        if (paint)
            paint(pixels, width);
    }
    bool Saw(uint32_t type) const
    {
        for (const OsInputRecord& r : inputs)
            if (r.type == type)
                return true;
        return false;
    }
};

struct Settings {
    uint32_t acp = HostGetAcp();
    uint16_t lang = HostGetUserDefaultLangId();
    Settings(uint32_t cp, uint16_t language)
    {
        HostSetAcp(cp);
        HostSetUserLocale(language, 1);
    }
    ~Settings()
    {
        HostSetAcp(acp);
        HostSetUserLocale(lang, 1);
    }
};

class OsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Another suite may have registered the class name with a procedure of its own.
        HostUnregisterClass(OS_WINDOW_CLASS);
        // Headless unless a test starts its own X server, even on a desktop.
        HostDisplaySetMode(HOST_DISPLAY_HEADLESS);
        HostInputReset();
        OsInputReset();
        HostGdiUseTestFont(true);
    }
    void TearDown() override
    {
        HostGdiUseTestFont(false);
        OsInputReset();
        HostInputReset();
    }
    // Pumps until no message waits.
    static void Drain()
    {
        HostMsg msg {};
        while (HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_NOREMOVE))
            OsWindowPump(false);
    }
};

// Red-pixel columns and rows of a painted 24-bit canvas.
struct Ink {
    std::vector<bool> columns;
    int32_t top = 1 << 30;
    int32_t bottom = -1;
};

Ink FindInk(const uint8_t* pixels, uint32_t width, uint32_t height)
{
    Ink ink;
    ink.columns.assign(width, false);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = pixels + (size_t(y) * width + x) * 3;
            if (p[2] == 255 && p[1] == 0 && p[0] == 0) {
                ink.columns[x] = true;
                ink.top = std::min<int32_t>(ink.top, int32_t(y));
                ink.bottom = std::max<int32_t>(ink.bottom, int32_t(y));
            }
        }
    return ink;
}

// Which 7-pixel cells from x0 hold a block of ink (test font, height -14).
std::string Cells(const Ink& ink, int32_t x0, int32_t cells)
{
    std::string out;
    for (int32_t c = 0; c < cells; ++c)
        out += ink.columns[size_t(x0 + c * 7 + 3)] ? '#' : '.';
    return out;
}

} // namespace

TEST_F(OsWindowTest, SizeIsRoundedUpAndTheWindowCentred)
{
    HostSetScreenSize(1024, 768);
    struct Case {
        uint32_t w, h;
        bool menu;
        int32_t cw, ch;
    };
    const Case cases[] = {{301, 99, true, 304, 100}, {512, 360, false, 512, 360}, {1, 2, false, 4, 4}, {1100, 9, true, 1100, 12}};
    for (const Case& c : cases) {
        TestOwner owner;
        const HHostWnd wnd = OsWindowCreate(&owner, "Kavrenth", c.w, c.h, c.menu);
        ASSERT_NE(wnd, nullptr);
        EXPECT_EQ(OsGetLastWindow(), wnd);
        EXPECT_EQ(OsWindowGetHandle(&owner), wnd);
        HostRect client {};
        ASSERT_TRUE(HostGetClientRect(wnd, &client));
        EXPECT_EQ(client.right, c.cw);
        EXPECT_EQ(client.bottom, c.ch);
        HostRect r {};
        ASSERT_TRUE(HostGetWindowRect(wnd, &r));
        EXPECT_EQ(r.left, c.cw > 1024 ? 0 : (1024 - c.cw) / 2);
        EXPECT_EQ(r.top, (768 - c.ch) / 2);
        const auto style = static_cast<uint32_t>(HostGetWindowLongPtr(wnd, HOST_GWL_STYLE));
        EXPECT_EQ(style & (HOST_WS_VISIBLE | HOST_WS_CAPTION | HOST_WS_MINIMIZEBOX),
                  uint32_t(HOST_WS_VISIBLE | HOST_WS_CAPTION | HOST_WS_MINIMIZEBOX));
        EXPECT_EQ((style & HOST_WS_SYSMENU) != 0, c.menu);
        char cls[64];
        ASSERT_TRUE(HostGetWindowClassName(wnd, cls, sizeof cls));
        EXPECT_STREQ(cls, "Veyranth_Dialog_Class");
        // The first pump paints the new window: the bitmap has the client width.
        Drain();
        EXPECT_EQ(owner.paints, 1u);
        EXPECT_EQ(owner.paintWidth, uint32_t(c.cw));
        EXPECT_TRUE(owner.filledWithFace);
        OsWindowDestroy(&owner);
        EXPECT_FALSE(HostIsWindow(wnd));
        EXPECT_EQ(OsGetLastWindow(), nullptr);
    }
}

TEST_F(OsWindowTest, WordWrapKeepsVisibleTextInsideTheRectangle)
{
    struct Case {
        uint32_t codePage;
        uint16_t language;
        const char* text;
        int32_t chars;         // rectangle width in 7-pixel characters
        const char* cells;     // inked cells of the drawn line (12 cells)
        int32_t next;          // byte offset where the next line starts
    };
    const Case cases[] = {
        // The break may take the blank after the fitting text.
        {HOST_CP_1252, 0x0409, "aaa bbb ccc", 7, "###.###.....", 8},
        // A word that does not fit goes to the next line.
        {HOST_CP_1252, 0x0409, "aaa bbbb", 6, "###.........", 4},
        {HOST_CP_1252, 0x0409, "aaa bbbb cc", 7, "###.........", 4},
        // Blanks after the line and one line feed are skipped.
        {HOST_CP_1252, 0x0409, "aaa bbb   ccc", 7, "###.###.....", 10},
        {HOST_CP_1252, 0x0409, "ab  \n\ncd", 7, "##..........", 5},
        // A word longer than the rectangle is cut at the last fitting character.
        {HOST_CP_1252, 0x0409, "abcdefghij", 4, "####........", 4},
        // Japanese on code page 932: no blank is searched.
        {HOST_CP_932, 0x0411, "aaa bbb ccc", 5, "###.#.......", 5},
        {HOST_CP_932, 0x0411, "\x82\xa0\x82\xa2\x82\xa4", 5, "####........", 4},   // two wide characters fit
        // Korean on 949 keeps no blank search either; English on 932 does search.
        {HOST_CP_949, 0x0412, "aaa bbb ccc", 5, "###.#.......", 5},
        {HOST_CP_932, 0x0409, "aaa bbb ccc", 5, "###.........", 4},
    };
    for (const Case& c : cases) {
        Settings settings(c.codePage, c.language);
        TestOwner owner;
        const char* next = nullptr;
        owner.paint = [&](uint8_t*, uint32_t) {
            OsWindowTextRequest request {0, {0, 0, 255}, {7, 7, 7 + 7 * c.chars, 40}, OS_TEXT_WRAP, c.text, &next};
            OsWindowDrawText(&owner, &request);
        };
        ASSERT_NE(OsWindowCreate(&owner, "wrap", 120, 48, false), nullptr);
        EXPECT_EQ(OsWindowAddFont(&owner, -14, false, false), 0u);
        ASSERT_EQ(OsWindowRedraw(&owner), 1);
        const uint8_t* pixels = nullptr;
        int32_t w = 0, h = 0, stride = 0;
        ASSERT_TRUE(HostGetWindowPixels(OsWindowGetHandle(&owner), &pixels, &w, &h, &stride));
        EXPECT_EQ(Cells(FindInk(pixels, uint32_t(w), uint32_t(h)), 7, 12), c.cells) << c.text << " / " << c.codePage;
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next - c.text, c.next) << c.text << " / " << c.codePage;
        OsWindowDestroy(&owner);
    }
}

TEST_F(OsWindowTest, AlignmentPlacesTheLineInItsRectangle)
{
    struct Case {
        uint32_t flags;
        const char* text;
        int32_t left, top;   // expected cell origin
        int32_t right;       // expected first column right of the ink (exclusive)
    };
    // Rectangle (10, 5)-(80, 45), font -14: "ab" is 14 x 14, "abcdefghijkl" 84 wide (clipped at 80).
    const Case cases[] = {
        {0, "ab", 10, 5, 10 + 13},
        {OS_TEXT_RIGHT, "ab", 66, 5, 66 + 13},
        {OS_TEXT_CENTER, "ab", 38, 5, 38 + 13},
        {OS_TEXT_BOTTOM, "ab", 10, 31, 10 + 13},
        {OS_TEXT_VCENTER, "ab", 10, 18, 10 + 13},
        {OS_TEXT_RIGHT | OS_TEXT_BOTTOM, "ab", 66, 31, 66 + 13},
        {0, "abcdefghijkl", 10, 5, 79},   // the 11th character lies outside: clipped
    };
    for (const Case& c : cases) {
        TestOwner owner;
        owner.paint = [&](uint8_t*, uint32_t) {
            OsWindowTextRequest request {0, {0, 0, 255}, {10, 5, 80, 45}, c.flags, c.text, nullptr};
            OsWindowDrawText(&owner, &request);
        };
        ASSERT_NE(OsWindowCreate(&owner, "align", 120, 60, false), nullptr);
        OsWindowAddFont(&owner, -14, false, false);
        ASSERT_EQ(OsWindowRedraw(&owner), 1);
        const uint8_t* pixels = nullptr;
        int32_t w = 0, h = 0, stride = 0;
        ASSERT_TRUE(HostGetWindowPixels(OsWindowGetHandle(&owner), &pixels, &w, &h, &stride));
        const Ink ink = FindInk(pixels, uint32_t(w), uint32_t(h));
        int32_t first = -1, end = -1;
        for (int32_t x = 0; x < w; ++x)
            if (ink.columns[size_t(x)]) {
                first = first < 0 ? x : first;
                end = x + 1;
            }
        // Blocks start one pixel inside the cell.
        EXPECT_EQ(first, c.left + 1) << c.flags;
        EXPECT_EQ(end, c.right) << c.flags;
        EXPECT_EQ(ink.top, c.top + 1) << c.flags;
        OsWindowDestroy(&owner);
    }
}

TEST_F(OsWindowTest, DrawingOutsideAPaintDoesNothing)
{
    TestOwner owner;
    uint32_t widthInPaint = 0;
    uint32_t unknownFontWidth = 1;
    owner.paint = [&](uint8_t*, uint32_t) {
        widthInPaint = OsWindowTextWidth(&owner, 1, "abc");
        unknownFontWidth = OsWindowTextWidth(&owner, 2, "abc");
    };
    ASSERT_NE(OsWindowCreate(&owner, "outside", 64, 64, false), nullptr);
    OsWindowAddFont(&owner, -10, false, false);
    EXPECT_EQ(OsWindowAddFont(&owner, -14, true, true), 1u);
    EXPECT_EQ(OsWindowFontHeight(&owner, 1), 14u);
    EXPECT_EQ(OsWindowTextWidth(&owner, 1, "abc"), 0u);
    const char* text = "abc def";
    const char* next = nullptr;
    OsWindowTextRequest request {1, {0, 0, 0}, {0, 0, 64, 64}, OS_TEXT_WRAP, text, &next};
    OsWindowDrawText(&owner, &request);
    EXPECT_EQ(next, text);
    ASSERT_EQ(OsWindowRedraw(&owner), 1);
    EXPECT_EQ(widthInPaint, 21u);
    EXPECT_EQ(unknownFontWidth, 0u);
    OsWindowDestroy(&owner);
}

TEST_F(OsWindowTest, LineGapFollowsTheLocaleAndHeight)
{
    struct Case {
        uint32_t codePage;
        uint16_t language;
        int32_t height;
        uint32_t gap;
    };
    const Case cases[] = {
        {HOST_CP_1252, 0x0409, -15, 0},   // English: language 0
        {HOST_CP_1252, 0x040C, -11, 1},   // French
        {HOST_CP_1252, 0x040C, 12, 2},
        {HOST_CP_1252, 0x040C, -17, 2},
        {HOST_CP_1252, 0x040C, -18, 3},
        {HOST_CP_932, 0x0411, -22, 3},
        {HOST_CP_UTF8, 0x040C, -15, 0},   // no code page group
    };
    for (const Case& c : cases) {
        Settings settings(c.codePage, c.language);
        TestOwner owner;
        ASSERT_NE(OsWindowCreate(&owner, "gap", 16, 16, false), nullptr);
        OsWindowAddFont(&owner, c.height, false, false);
        EXPECT_EQ(OsWindowTextClass(&owner, 0), c.gap) << c.codePage << " " << c.height;
        OsWindowDestroy(&owner);
    }
}

TEST_F(OsWindowTest, InputTimerAndCloseReachTheOwner)
{
    HostClockUseManual(5000);
    TestOwner owner;
    const HHostWnd wnd = OsWindowCreate(&owner, "input", 200, 100, true);
    ASSERT_NE(wnd, nullptr);
    Drain();
    owner.inputs.clear();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, 30, 40, false));
    Drain();
    EXPECT_EQ(HostGetCapture(), wnd);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, 31, 41, false));
    Drain();
    EXPECT_EQ(HostGetCapture(), nullptr);
    ASSERT_GE(owner.inputs.size(), 2u);
    EXPECT_EQ(owner.inputs[0].type, uint32_t(OS_INPUT_BUTTON_DOWN));
    EXPECT_EQ(owner.inputs[0].x, 30);
    EXPECT_EQ(owner.inputs[0].y, 40);
    EXPECT_TRUE(owner.Saw(OS_INPUT_BUTTON_UP));

    owner.inputs.clear();
    OsWindowSetTimer(&owner, 100);
    HostClockAdvance(100);
    Drain();
    EXPECT_TRUE(owner.Saw(OS_INPUT_TIMER));
    OsWindowKillTimer(&owner);
    owner.inputs.clear();
    HostClockAdvance(500);
    Drain();
    EXPECT_FALSE(owner.Saw(OS_INPUT_TIMER));

    // Deactivation idles the process, activation restores it.
    HostSendMessage(wnd, HOST_WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(HostGetPriorityClass(), uint32_t(HOST_IDLE_PRIORITY_CLASS));
    HostSendMessage(wnd, HOST_WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(HostGetPriorityClass(), uint32_t(HOST_NORMAL_PRIORITY_CLASS));

    // A close request destroys the system window; the record stays until destroyed.
    HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0);
    EXPECT_EQ(OsWindowPump(true), 1);
    EXPECT_FALSE(HostIsWindow(wnd));
    EXPECT_EQ(OsWindowGetHandle(&owner), nullptr);
    EXPECT_EQ(OsGetLastWindow(), nullptr);
    EXPECT_EQ(OsWindowPump(false), 0);
    EXPECT_EQ(OsWindowRedraw(&owner), 0);
    EXPECT_EQ(OsWindowClose(&owner), 0);
    OsWindowDestroy(&owner);
    HostClockUseSystem();
}

TEST_F(OsWindowTest, PumpIdlesEveryWindowAndRecordsAreReused)
{
    TestOwner a, b, c;
    ASSERT_NE(OsWindowCreate(&a, "a", 16, 16, false), nullptr);
    ASSERT_NE(OsWindowCreate(&b, "b", 16, 16, false), nullptr);
    Drain();
    EXPECT_EQ(OsWindowPump(false), 1);
    EXPECT_EQ(a.idles, 1u);
    EXPECT_EQ(b.idles, 1u);
    EXPECT_EQ(b.osWindowIndex, 1u);
    OsWindowDestroy(&a);
    ASSERT_NE(OsWindowCreate(&c, "c", 16, 16, false), nullptr);
    EXPECT_EQ(c.osWindowIndex, 0u) << "the freed record is taken again";
    EXPECT_EQ(OsWindowClose(&b), 1);
    Drain();
    EXPECT_EQ(OsWindowPump(false), 1);
    EXPECT_EQ(b.idles, 1u) << "a record without a window is not idled";
    EXPECT_EQ(c.idles, 1u);
    OsWindowDestroy(&b);
    OsWindowDestroy(&c);
    EXPECT_EQ(OsWindowPump(false), 0);
    // The storage went with the last window and is rebuilt.
    TestOwner d;
    ASSERT_NE(OsWindowCreate(&d, "d", 16, 16, false), nullptr);
    EXPECT_EQ(d.osWindowIndex, 0u);
    OsWindowDestroy(&d);
}

TEST_F(OsWindowTest, CentreMinimiseAndRestoreAnyWindow)
{
    HostSetScreenSize(800, 600);
    TestOwner owner;
    const HHostWnd wnd = OsWindowCreate(&owner, "move", 100, 40, false);
    ASSERT_NE(wnd, nullptr);
    struct Case {
        int32_t w, h, x, y;
    };
    const Case cases[] = {{100, 40, 350, 280}, {900, 40, 0, 280}, {100, 700, 350, 0}};
    for (const Case& c : cases) {
        HostMoveWindow(wnd, 3, 3, c.w, c.h);
        OsWindowCenter(wnd);
        HostRect r {};
        ASSERT_TRUE(HostGetWindowRect(wnd, &r));
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, c.w);
    }
    OsWindowMinimize(wnd);
    EXPECT_TRUE(HostIsIconic(wnd));
    OsWindowRestore(wnd);
    EXPECT_FALSE(HostIsIconic(wnd));
    OsWindowDestroy(&owner);
    OsWindowMinimize(wnd);   // invalid handles are ignored
    OsWindowRestore(wnd);
    HostSetScreenSize(1024, 768);
}

TEST_F(OsWindowTest, DestroyingWhilePaintingAsserts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KV_EXPECT_ASSERTS("OsWindow\\.cpp", "rec\\.memDc == nullptr", {
        TestOwner owner;
        owner.paint = [&](uint8_t*, uint32_t) { OsWindowDestroy(&owner); };
        OsWindowCreate(&owner, "boom", 16, 16, false);
        OsWindowRedraw(&owner);
    });
}

// A pre-game window on a real X screen: its text is on the screen as in its
// own buffer, and an X click on its button reaches the window procedure.
TEST_F(OsWindowTest, XvfbShowsTheWindowAndTakesAClick)
{
    HostGdiUseTestFont(false);   // the real DejaVu text
    HostXvfb xvfb;
    HOST_XVFB_REQUIRE(xvfb);
    const HostXvfbDisplay display;
    ASSERT_TRUE(HostDisplayActive()) << "SDL could not open " << xvfb.Display();
    const HostRect button {180, 60, 300, 92};
    TestOwner owner;
    owner.paint = [&](uint8_t* pixels, uint32_t width) {
        for (int32_t y = button.top; y < button.bottom; ++y)
            for (int32_t x = button.left; x < button.right; ++x) {
                uint8_t* p = pixels + (size_t(y) * width + size_t(x)) * 3;
                p[0] = 200, p[1] = 180, p[2] = 160;
            }
        OsWindowTextRequest title {0, {0, 0, 0}, {10, 10, 300, 40}, 0, "Installing Kavrenth", nullptr};
        OsWindowDrawText(&owner, &title);
        OsWindowTextRequest label {0, {0, 0, 0}, button, OS_TEXT_CENTER | OS_TEXT_VCENTER, "Cancel", nullptr};
        OsWindowDrawText(&owner, &label);
    };
    const HHostWnd wnd = OsWindowCreate(&owner, "Kavrenth", 310, 101, true);
    ASSERT_NE(wnd, nullptr);
    OsWindowAddFont(&owner, -15, false, false);
    HostPoint origin {};
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            OsWindowPump(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    ASSERT_TRUE(pumpUntil([&] { return owner.paints > 0 && HostDisplayGetClientOrigin(wnd, &origin); }));
    const uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0, stride = 0;
    ASSERT_TRUE(HostGetWindowPixels(wnd, &pixels, &w, &h, &stride));
    EXPECT_EQ(w, 312);
    EXPECT_EQ(h, 104);
    // The text area on the screen equals the window's buffer, and it holds dark text.
    const HostRect text {10, 10, 300, 40};
    int32_t dark = 0;
    const bool shown = pumpUntil([&] {
        const std::vector<uint8_t> shot =
            xvfb.Screenshot(origin.x + text.left, origin.y + text.top, text.right - text.left, text.bottom - text.top);
        if (shot.empty())
            return false;
        dark = 0;
        for (int32_t y = text.top; y < text.bottom; ++y)
            for (int32_t x = text.left; x < text.right; ++x) {
                const uint8_t* p = pixels + y * stride + x * 3;
                const uint8_t* s = shot.data() + (size_t(y - text.top) * size_t(text.right - text.left) + size_t(x - text.left)) * 3;
                if (s[0] != p[2] || s[1] != p[1] || s[2] != p[0])
                    return false;
                dark += s[0] < 80 ? 1 : 0;
            }
        return true;
    });
    EXPECT_TRUE(shown) << "the screen never showed the window's text";
    EXPECT_GT(dark, 100) << "no dark text pixels in the title area";
    HostSaveWindowPng(wnd, (testing::TempDir() + "kv-oswindow-xvfb.png").c_str());

    // An X click on the button arrives at the owner through the window procedure.
    owner.inputs.clear();
    const int32_t cx = (button.left + button.right) / 2;
    const int32_t cy = (button.top + button.bottom) / 2;
    ASSERT_TRUE(xvfb.Xdotool("mousemove --sync " + std::to_string(origin.x + cx) + " " + std::to_string(origin.y + cy) +
                             " click 1"));
    ASSERT_TRUE(pumpUntil([&] { return owner.Saw(OS_INPUT_BUTTON_UP); }));
    bool pressed = false;
    for (const OsInputRecord& r : owner.inputs)
        pressed = pressed || (r.type == OS_INPUT_BUTTON_DOWN && r.value == 0 && r.x == cx && r.y == cy);
    EXPECT_TRUE(pressed);
    OsWindowDestroy(&owner);
}
