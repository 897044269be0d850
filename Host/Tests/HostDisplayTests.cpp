// The desktop: under a private Xvfb a drawn window appears on the X screen
// pixel for pixel, and X input (xdotool) reaches its procedure as Windows'
// mouse and key messages; without a display windows stay headless.
#include "Host/HostDisplay.h"
#include "Host/HostGdi.h"
#include "Host/HostKeyboard.h"
#include "Host/Tests/HostTestSupport.h"
#include "Host/Tests/HostXvfb.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

// SDL's video start opens a D-Bus connection whose library keeps one
// internal buffer to the end of the process; that is not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

struct Seen {
    uint32_t message;
    HostWParam wParam;
    HostLParam lParam;
};
std::vector<Seen> g_seen;

HostLResult DisplayTestProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    g_seen.push_back(Seen {message, wParam, lParam});
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

const char* DisplayTestClass()
{
    static const bool registered = [] {
        const HostWndClass cls {"HostDisplayTest", DisplayTestProc, 0, 0};
        return HostRegisterClass(&cls);
    }();
    EXPECT_TRUE(registered);
    return "HostDisplayTest";
}

// Draws stripes and a text block into the window and releases the context.
void DrawPattern(HHostWnd wnd)
{
    HHostDc dc = HostGetDC(wnd);
    ASSERT_NE(dc, nullptr);
    for (int32_t x = 0; x < 200; x += 10) {
        const HostRect stripe {x, 0, x + 5, 120};
        HostFillRect(dc, &stripe, HostRgb(uint8_t(x), 40, uint8_t(200 - x)));
    }
    HostSetTextColor(dc, 0);
    HostSetBkMode(dc, HOST_TRANSPARENT);
    HostTextOut(dc, 20, 50, "Display", 7);
    HostReleaseDC(wnd, dc);
}

// Pumps the window's messages until a message of that kind arrived (real time).
bool PumpUntil(uint32_t message, uint32_t limitMs = 5000)
{
    return WaitUntil(
        [message] {
            HostMsg msg {};
            while (HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE))
                HostDispatchMessage(&msg);
            for (const Seen& s : g_seen)
                if (s.message == message)
                    return true;
            return false;
        },
        limitMs);
}

const Seen* Find(uint32_t message)
{
    for (const Seen& s : g_seen)
        if (s.message == message)
            return &s;
    return nullptr;
}

} // namespace

TEST(HostDisplayTest, HeadlessWindowsAreDrawnButNotShown)
{
    KvScopedEnv headless("KV_HEADLESS", "1");
    HostDisplaySetMode(HOST_DISPLAY_AUTO);
    HHostWnd wnd = HostCreateWindow(0, DisplayTestClass(), "headless", HOST_WS_VISIBLE, 10, 10, 200, 120, nullptr,
                                    nullptr);
    ASSERT_NE(wnd, nullptr);
    DrawPattern(wnd);
    EXPECT_FALSE(HostDisplayActive());
    HostPoint origin {};
    EXPECT_FALSE(HostDisplayGetClientOrigin(wnd, &origin));
    const uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0, stride = 0;
    ASSERT_TRUE(HostGetWindowPixels(wnd, &pixels, &w, &h, &stride));
    EXPECT_EQ(pixels[0], 200);   // blue of the first stripe
    EXPECT_TRUE(HostDestroyWindow(wnd));
}

TEST(HostDisplayTest, XvfbShowsTheWindowAndDeliversInput)
{
    HostXvfb xvfb;
    HOST_XVFB_REQUIRE(xvfb);
    const HostXvfbDisplay display;
    ASSERT_TRUE(HostDisplayActive()) << "SDL could not open " << xvfb.Display();
    g_seen.clear();
    HHostWnd wnd = HostCreateWindow(0, DisplayTestClass(), "Shown", HOST_WS_VISIBLE | HOST_WS_SYSMENU, 100, 80, 200,
                                    120, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    DrawPattern(wnd);
    HostPoint origin {};
    ASSERT_TRUE(HostDisplayGetClientOrigin(wnd, &origin));
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(origin.y, 80);

    // The screen shows the window's own pixels exactly (once it is mapped and exposed).
    const uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0, stride = 0;
    ASSERT_TRUE(HostGetWindowPixels(wnd, &pixels, &w, &h, &stride));
    const auto matches = [&] {
        HostMsg msg {};
        while (HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE))
            HostDispatchMessage(&msg);
        const std::vector<uint8_t> shot = xvfb.Screenshot(origin.x, origin.y, w, h);
        if (shot.empty())
            return false;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = pixels + y * stride + x * 3;
                const uint8_t* s = shot.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
                if (s[0] != p[2] || s[1] != p[1] || s[2] != p[0])
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(WaitUntil(matches, kvtest::kWaitMs)) << "the screen never showed the window's pixels";

    // A click through X arrives as a press and a release at the client point.
    ASSERT_TRUE(xvfb.Xdotool("mousemove --sync " + std::to_string(origin.x + 37) + " " + std::to_string(origin.y + 21) +
                             " click 1"));
    ASSERT_TRUE(PumpUntil(HOST_WM_LBUTTONUP));
    const Seen* down = Find(HOST_WM_LBUTTONDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(HostGetXLParam(down->lParam), 37);
    EXPECT_EQ(HostGetYLParam(down->lParam), 21);

    // A key through X arrives by position with the layout's character.
    g_seen.clear();
    ASSERT_TRUE(xvfb.Xdotool("key --clearmodifiers q"));
    ASSERT_TRUE(PumpUntil(HOST_WM_KEYUP));
    const Seen* key = Find(HOST_WM_KEYDOWN);
    const Seen* ch = Find(HOST_WM_CHAR);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(key->wParam, HostWParam('Q'));
    EXPECT_EQ(ch->wParam, HostWParam('q'));

    // Destroying the window removes it from the screen.
    EXPECT_TRUE(HostDestroyWindow(wnd));
    EXPECT_FALSE(HostDisplayGetClientOrigin(wnd, &origin));
    HostDisplaySetMode(HOST_DISPLAY_HEADLESS);
    EXPECT_FALSE(HostDisplayActive());
}

namespace {

// Runs the display test above in a child copy of this program with the
// environment given, and returns its exit status and output.
std::pair<int, std::string> RunDisplayTest(const std::string& environment)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "env " + environment + " '" + self +
                                "' --gtest_filter=HostDisplayTest.XvfbShowsTheWindowAndDeliversInput 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, output};
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

} // namespace

// A server that does not start skips the display test on a developer's
// machine and fails it under continuous integration.
TEST(HostDisplayTest, AServerThatDoesNotStartFailsTheTestOnlyUnderCi)
{
    const auto [ciCode, ciOutput] = RunDisplayTest("CI=true KV_XVFB=/bin/false");
    EXPECT_EQ(ciCode, 1) << ciOutput;
    EXPECT_NE(ciOutput.find("/bin/false did not start"), std::string::npos) << ciOutput;
    EXPECT_NE(ciOutput.find("[  FAILED  ] HostDisplayTest.XvfbShowsTheWindowAndDeliversInput"), std::string::npos)
        << ciOutput;

    const auto [devCode, devOutput] = RunDisplayTest("-u CI KV_XVFB=/bin/false");
    EXPECT_EQ(devCode, 0) << devOutput;
    EXPECT_NE(devOutput.find("[  SKIPPED ] HostDisplayTest.XvfbShowsTheWindowAndDeliversInput"), std::string::npos)
        << devOutput;

    const auto [missingCode, missingOutput] = RunDisplayTest("CI=true KV_XVFB=/nonexistent/Xvfb");
    EXPECT_EQ(missingCode, 1) << missingOutput;
    EXPECT_NE(missingOutput.find("is not installed"), std::string::npos) << missingOutput;
}
