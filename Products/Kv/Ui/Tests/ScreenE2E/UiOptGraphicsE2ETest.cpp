// The graphics options page on the real engine (the Direct3D 9 back end on
// the Host's headless device with its adapter profile): the options window
// opens on its graphics tab; choosing 1024 x 768 switches the device to that
// full-screen mode and shows the countdown, whose keep button (clicked
// through the Host) keeps it: the device's size states read it back and the
// back buffer is that size. A screenshot then writes "kv001.jpg", which
// python3's PIL reads at the device's size and which matches the captured
// back buffer at sample points within JPEG tolerance; a shot without the
// interface is the cleared back buffer alone. A second change left alone
// reverts after 15 s of the manual clock.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostClock.h"
#include "Host/HostInput.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/UiOptGraphics.h"
#include "Products/Kv/Ui/UiOptions.h"
#include "Products/Kv/Ui/UiScreen.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2ESession.h"

namespace {

HFrame g_grE2EWindow = 0;
std::string g_grE2EUserDir;

void GrE2EUserDir(char16_t* out, uint32_t n)
{
    std::u16string wide(g_grE2EUserDir.begin(), g_grE2EUserDir.end());
    if (wide.size() + 1 > n) wide.clear();
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = 0;
}

void BuildOptions()
{
    // The install layer, as the program sets it up before any window (the
    // general page's language module asks it for the install territory).
    UiE2EInitInstallOnce();
    PrefInitialize();
    UiOptionsSetLastTab(UI_OPTIONS_TAB_GRAPHICS);
    g_grE2EWindow = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, UiOptionsProc, 0, u"UiOptionsGraphicsE2E");
    const float pos[2] = {60, 20}, size[2] = {520, 560};
    FrSetPos(g_grE2EWindow, pos, size);
}

// The graphics page: the content of the page control's view for tab 1.
HFrame GraphicsPage()
{
    const HFrame pages = FrGetChildById(g_grE2EWindow, 1);
    HFrame view = 0;
    if (pages != 0) FrSendMsg(pages, CTL_PAGE_MSG_PAGE, UI_OPTIONS_TAB_GRAPHICS, &view);
    const HFrame list = view != 0 ? CtlViewGetContent(view) : 0;
    return list != 0 ? FrGetChildById(list, 0) : 0;
}

bool GrE2EAdapter(uint32_t index, uint32_t* w, uint32_t* h, uint32_t* bits, uint32_t* rate)
{
    return GrDeviceGetAdapterInfo(0, 0, index, w, h, bits, rate);
}

std::string GrE2ERun(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
        pclose(pipe);
    }
    return out;
}

class UiOptGraphicsE2E : public UiE2E {
protected:
    void SetUp() override
    {
        const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("kvgraphics-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        g_grE2EUserDir = dir.string();
        UiScreenSetUserDirSource(GrE2EUserDir);
    }
    void TearDown() override
    {
        UiScreenSetUserDirSource(nullptr);
        UiE2E::TearDown();
        g_grE2EWindow = 0;
    }
    HFrame Page() const { return InContext([] { return GraphicsPage(); }); }
    // The drop list's choice, as the list reports it to the page.
    void Choose(int32_t index) const
    {
        InContext([index] {
            const HFrame list = FrGetChildById(GraphicsPage(), UI_OPT_GR_RESOLUTION);
            EXPECT_NE(list, 0u);
            FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, uint32_t(index), nullptr);
            FrNotifyParent(list, CTL_DROP_LIST_CHANGED, uintptr_t(index), 0);
            return 0;
        });
    }
    HFrame Countdown() const
    {
        return InContext([] {
            const HFrame page = GraphicsPage();
            return page != 0 ? FrGetChildById(page, UI_OPT_GR_COUNTDOWN) : HFrame(0);
        });
    }
    uint32_t DeviceState(uint32_t state) const
    {
        return InContext([state] { return GrDeviceGetStateOf(FrGetDevice(), 0, state); });
    }
    uint32_t StateSet() const { return InContext([] { return GrDeviceGetStateSet(FrGetDevice()); }); }
    // A left click through the Host at the centre of a frame, at the
    // device's current size (the harness's own click assumes its window
    // size).
    void ClickAtDeviceSize(HFrame frame)
    {
        const std::array<float, 4> r = Outer(frame);
        const float unit = InContext([] { return FrGetRoot()->rect.outer[2]; }) / float(DeviceState(GR_STATE_WIDTH));
        const int32_t px = int32_t(std::floor((r[0] + r[2]) / 2 / unit));
        const int32_t py = int32_t(DeviceState(GR_STATE_HEIGHT)) - 1 - int32_t(std::floor((r[1] + r[3]) / 2 / unit));
        ASSERT_TRUE(HostInjectMouseMove(wnd, px, py));
        Frames();
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, px, py, false));
        Frames();
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, px, py, false));
        Frames();
    }
    // Moves the manual clock by whole seconds, one drawn frame after each.
    void Seconds(uint32_t seconds)
    {
        for (uint32_t i = 0; i < seconds; ++i) {
            HostClockAdvance(1000);
            Frames(1);
        }
    }
};

TEST_F(UiOptGraphicsE2E, AFullScreenModeIsKeptOrRevertsAndScreenshotsShowIt)
{
    Start(PackArchive("screen", "", "", ""), BuildOptions);
    if (HasFatalFailure()) return;
    Frames(4);
    ASSERT_NE(Page(), 0u) << "the options window opened on its graphics tab";

    // The entry of 1024 x 768 in the adapter's list, as the page builds it.
    const uint32_t entry = InContext([] {
        UiOptGrModes modes;
        UiOptGrBuildModes(GrE2EAdapter, &modes);
        return UiOptGrFindMode(modes, 0, 1024, 768);
    });
    ASSERT_NE(entry, 0u) << "the adapter profile lists 1024 x 768";

    // Chosen: the device switches at once and the countdown asks.
    Choose(int32_t(entry));
    Frames(2);
    const HFrame countdown = Countdown();
    ASSERT_NE(countdown, 0u);
    EXPECT_EQ(StateSet(), 0u);
    EXPECT_EQ(DeviceState(GR_STATE_WIDTH), 1024u);
    EXPECT_EQ(DeviceState(GR_STATE_HEIGHT), 768u);

    // Its keep button (button 6), clicked through the Host.
    const HFrame keep = InContext([countdown] { return FrGetChildById(countdown, 6); });
    ASSERT_NE(keep, 0u);
    ClickAtDeviceSize(keep);
    Frames(2);
    EXPECT_EQ(Countdown(), 0u) << "the keep button closed the countdown";
    Seconds(17);
    EXPECT_EQ(StateSet(), 0u) << "kept past the countdown's 15 s";
    EXPECT_EQ(DeviceState(GR_STATE_WIDTH), 1024u);
    EXPECT_EQ(DeviceState(GR_STATE_HEIGHT), 768u);
    // The back buffer is the mode's size: a capture of 1024 x 768 succeeds.
    std::vector<uint8_t> frame(size_t(1024) * 768 * 4);
    EXPECT_NE(InContext([&frame] {
                  const ImgSize size = {1024, 768};
                  return GrDeviceCaptureBackBuffer(FrGetDevice(), IMG_FORMAT_ARGB_8888, &size, frame.data());
              }),
              0u);

    // A screenshot as the root's key 174 takes it: begun, a frame drawn,
    // finished on the drawn frame; the frame's picture is the back buffer
    // the shot captured, read again at once.
    InContext([] {
        UiScreenBegin(1);
        return 0;
    });
    Frames(1);
    ASSERT_NE(InContext([&frame] {
                  UiScreenFinish();
                  const ImgSize size = {1024, 768};
                  return GrDeviceCaptureBackBuffer(FrGetDevice(), IMG_FORMAT_ARGB_8888, &size, frame.data());
              }),
              0u);
    const std::filesystem::path shot = std::filesystem::path(g_grE2EUserDir) / "Screens" / "kv001.jpg";
    ASSERT_TRUE(std::filesystem::exists(shot));
    const std::filesystem::path raw = std::filesystem::path(g_grE2EUserDir) / "frame.bgra";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    // PIL: the JPEG's size, the largest channel difference of 5 x 5 means
    // at a grid of points over the picture, and how many of the points
    // show something other than the clear colour (the window).
    const std::string script =
        "/usr/bin/python3 -c \"import numpy as n; from PIL import Image; "
        "j = Image.open('" + shot.string() + "'); a = n.asarray(j.convert('RGB')).astype(float); "
        "b = n.fromfile('" + raw.string() + "', dtype=n.uint8).reshape(768, 1024, 4)[:, :, 2::-1].astype(float); "
        "pts = [(y, x) for y in range(48, 768, 96) for x in range(56, 1024, 112)]; "
        "m = max(abs(a[y-2:y+3, x-2:x+3].mean((0, 1)) - b[y-2:y+3, x-2:x+3].mean((0, 1))).max() for y, x in pts); "
        "w = sum(1 for y, x in pts if abs(b[y, x] - [48, 96, 160]).max() > 0); "
        "print(j.format, j.size[0], j.size[1], int(round(m)), w)\"";
    const std::string pil = GrE2ERun(script);
    char format[16] = {};
    int width = 0, height = 0, meanDiff = 999, window = 0;
    ASSERT_EQ(std::sscanf(pil.c_str(), "%15s %d %d %d %d", format, &width, &height, &meanDiff, &window), 5) << pil;
    EXPECT_STREQ(format, "JPEG");
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_LE(meanDiff, 10) << pil;
    EXPECT_GE(window, 8) << "the options window is in the picture: " << pil;

    // A shot without the interface (the key with Shift): the picture is
    // the cleared back buffer alone, and the interface shows again after.
    InContext([] {
        UiScreenBegin(0);
        EXPECT_EQ(FrIsInterfaceShown(), 0u);
        return 0;
    });
    Frames(1);
    InContext([] {
        UiScreenFinish();
        return 0;
    });
    EXPECT_NE(InContext([] { return FrIsInterfaceShown(); }), 0u);
    const std::filesystem::path bare = std::filesystem::path(g_grE2EUserDir) / "Screens" / "kv002.jpg";
    ASSERT_TRUE(std::filesystem::exists(bare));
    const std::string clear = GrE2ERun(
        "/usr/bin/python3 -c \"import numpy as n; from PIL import Image; "
        "a = n.asarray(Image.open('" + bare.string() + "').convert('RGB')).astype(int); "
        "print(a.shape[1], a.shape[0], int(abs(a - [48, 96, 160]).max()))\"");
    EXPECT_EQ(clear.substr(0, clear.rfind(' ')), "1024 768") << clear;
    EXPECT_LE(std::atoi(clear.substr(clear.rfind(' ') + 1).c_str()), 8) << "the clear colour alone: " << clear;

    // A second change left alone: 14 s still counting, reverted by 17 s.
    const uint32_t other = InContext([] {
        UiOptGrModes modes;
        UiOptGrBuildModes(GrE2EAdapter, &modes);
        return UiOptGrFindMode(modes, 0, 800, 600);
    });
    ASSERT_NE(other, 0u);
    Choose(int32_t(other));
    Frames(2);
    ASSERT_NE(Countdown(), 0u);
    EXPECT_EQ(DeviceState(GR_STATE_WIDTH), 800u);
    Seconds(14);
    EXPECT_NE(Countdown(), 0u) << "still counting after 14 s";
    Seconds(3);
    EXPECT_EQ(Countdown(), 0u) << "over after 15 s";
    EXPECT_EQ(StateSet(), 0u);
    EXPECT_EQ(DeviceState(GR_STATE_WIDTH), 1024u) << "back to the kept mode";
    EXPECT_EQ(DeviceState(GR_STATE_HEIGHT), 768u);
}

} // namespace
