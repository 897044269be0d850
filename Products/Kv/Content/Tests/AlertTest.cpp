// The alert windows, end to end and headless: answers by keys, clicks and
// the loss of the window; the focus cycle Yes -> No -> link -> Yes; the
// link's hover colour, its focus after 500 ms and its dotted rectangle;
// opening the help page (recorded) with and without a graphics device; and
// the screen against the numpy model.
#include "Products/Kv/Content/Alert.h"
#include "Products/Kv/Content/Tests/DnTestSupport.h"
#include "Products/Kv/Content/Tests/GrDeviceFake.h"

#include "Base/platform/OsUrl.h"
#include "Host/HostShell.h"

#include <cstring>
#include <string>
#include <vector>

using namespace content;

namespace {

constexpr uint32_t kLinkKind = 10;

class AlertTest : public DnTest {
protected:
    void SetUp() override
    {
        DnTest::SetUp();
        GrDeviceFakeState() = GrDeviceFake {};
        HostShellRecord(true);
        OsUrlBuild(kLinkKind, sizeof m_address, m_address);
    }
    void TearDown() override
    {
        HostShellRecord(false);
        DnTest::TearDown();
    }
    char m_address[260] {};
};

bool Black(HHostWnd wnd, int32_t x, int32_t y)
{
    int32_t w = 0;
    const std::vector<uint8_t> px = WindowPixels(wnd, &w);
    return !px.empty() && PixelAt(px, w, x, y) == 0;
}

// Whether the rectangle holds a pixel of the colour.
bool Holds(HHostWnd wnd, DnRect r, uint32_t rgb)
{
    int32_t w = 0;
    const std::vector<uint8_t> px = WindowPixels(wnd, &w);
    if (px.empty())
        return false;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            if (PixelAt(px, w, x, y) == rgb)
                return true;
    return false;
}

} // namespace

TEST_F(AlertTest, AskAnswersByKeysClicksAndTheLossOfItsWindow)
{
    struct Case {
        const char* name;
        std::vector<ScriptedUser::Step> steps;
        uint32_t answer;
    };
    const Case cases[] = {
        {"enter at once clicks yes", {ScriptedUser::Key(kVkReturn)}, 1},
        {"tab then enter clicks no", {ScriptedUser::Key(kVkTab), ScriptedUser::Key(kVkReturn)}, 0},
        {"click yes", {ScriptedUser::Click(250, 178)}, 1},
        {"click no", {ScriptedUser::Click(340, 178)}, 0},
        {"gone", {[](HHostWnd wnd) { return HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0); }}, 0},
    };
    for (const Case& c : cases) {
        ScriptedUser user(c.steps);
        EXPECT_EQ(AlertAsk("Unable to initialize 3D output.", "Continue anyway?", kLinkKind), c.answer) << c.name;
        EXPECT_EQ(user.done, c.steps.size()) << c.name;
        EXPECT_FALSE(user.overran) << c.name;
    }
    EXPECT_EQ(HostShellRecordedCount(), 0u);
}

TEST_F(AlertTest, TabCyclesAndEnterOnTheLinkOpensThePage)
{
    // A game window to minimise: the fake device exists and owns it.
    const HostWndClass cls {"KvGameWindowTest", HostDefWindowProc, 0, 0};
    HostRegisterClass(&cls);
    const HHostWnd game = HostCreateWindow(0, "KvGameWindowTest", "game", HOST_WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr);
    ASSERT_NE(game, nullptr);
    GrDeviceFakeState().exists = true;
    GrDeviceFakeState().window = game;

    const auto textWidth = int32_t(std::strlen(m_address) * 8);   // 8-pixel cells of the test font
    PixelModel model;
    const std::string png = model.Path("alert-ask.png");
    std::vector<bool> seen;
    auto see = [&](bool v) { seen.push_back(v); };
    const int32_t yesDot = 220 + 5, noDot = 304 + 5, row = 167 + 4;
    ScriptedUser user({
        // Waits for the first paint (the focused Yes shows its dotted rectangle).
        [&](HHostWnd wnd) { return Black(wnd, yesDot, row); },
        [&](HHostWnd wnd) {
            see(!Black(wnd, noDot, row));
            return see(HostSaveWindowPng(wnd, png.c_str())), true;
        },
        ScriptedUser::Key(kVkTab),
        [&](HHostWnd wnd) { return see(Black(wnd, noDot, row) && !Black(wnd, yesDot, row)), true; },
        ScriptedUser::Key(kVkTab),
        [&](HHostWnd wnd) {
            // The dotted rectangle spans the text's width and the font's height.
            see(Black(wnd, 17, 96) && Black(wnd, 16 + textWidth - 1, 97) && !Black(wnd, 16 + textWidth + 1, 97) &&
                Black(wnd, 17, 96 + 14) && !Black(wnd, noDot, row));
            return true;
        },
        ScriptedUser::Key(kVkReturn),
        [&](HHostWnd wnd) {
            see(HostIsWindow(wnd) && HostShellRecordedCount() == 1 && HostIsIconic(game));
            return true;
        },
        ScriptedUser::Key(kVkTab),
        [&](HHostWnd wnd) { return see(Black(wnd, yesDot, row)), true; },
        ScriptedUser::Key(kVkReturn),
    });
    EXPECT_EQ(AlertAsk("Unable to initialize 3D output.", "Continue anyway?", kLinkKind), 1u);
    EXPECT_FALSE(user.overran);
    EXPECT_EQ(seen, std::vector<bool>(6, true));
    ASSERT_EQ(HostShellRecordedCount(), 1u);
    const char* verb = nullptr;
    const char* file = nullptr;
    bool wide = false;
    ASSERT_TRUE(HostShellRecordedCall(0, &verb, &file, &wide));
    EXPECT_STREQ(verb, "open");
    EXPECT_STREQ(file, m_address);
    HostDestroyWindow(game);

    // The first screen: the background, Yes as focused default, No plain.
    const std::vector<uint8_t> face(size_t(600) * 200 * 3, 240);
    model.AddPng("alert-ask", 600, 200, face, png,
                 "[[\"fill\", 4293716440, 0, 0, 600, 200],"
                 " [\"button\", 4293716440, 220, 167, 296, 190, 0, 1, 1],"
                 " [\"button\", 4293716440, 304, 167, 380, 190, 0, 0, 0]]",
                 "[[16, 16, 584, 144], [226, 170, 290, 188], [310, 170, 374, 188]]");
    model.Check();
}

TEST_F(AlertTest, TheLinkLightsUpTakesTheFocusAndOpensWithoutADevice)
{
    const DnRect linkRect {16, 128, 584, 144};
    std::vector<bool> seen;
    ScriptedUser user({
        [&](HHostWnd wnd) { return Holds(wnd, {0, 0, 4, 4}, 0xECE9D8); },
        [&](HHostWnd wnd) { return seen.push_back(Holds(wnd, linkRect, 0x003399) && !Holds(wnd, linkRect, 0xFF3300)), true; },
        ScriptedUser::Move(20, 135),
        [&](HHostWnd wnd) { return seen.push_back(Holds(wnd, linkRect, 0xFF3300) && !Holds(wnd, linkRect, 0x003399)), true; },
        // The hover timer (500 ms) gives the link the focus: its dotted rectangle appears.
        [&](HHostWnd wnd) { return Black(wnd, 17, 128); },
        ScriptedUser::Click(20, 135),
        [&](HHostWnd wnd) { return seen.push_back(HostIsWindow(wnd) && HostShellRecordedCount() == 1), true; },
        ScriptedUser::Click(300, 178),
    });
    AlertShow("Unable to initialize 3D output.", kLinkKind);
    EXPECT_EQ(user.done, 8u);
    EXPECT_FALSE(user.overran);
    EXPECT_EQ(seen, std::vector<bool>(3, true));
    EXPECT_GE(GrDeviceFakeState().existsCalls, 1u);
    EXPECT_EQ(GrDeviceFakeState().windowCalls, 0u) << "nothing to minimise without a device";
}
