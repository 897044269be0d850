// The device through the graphics engine on the headless Host, and the
// device's pure rules (pacing, throttle, gamma).
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <utility>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/DxIme.h"
#include "Engine/Dx/Tests/DxTestUtil.h"
#include "Engine/Dx/dxint.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Dx9/Tests/Dx9FrameCheck.h"
#include "Engine/Dx9/Tests/Dx9WindowSizeCheck.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"
#include "Host/HostCursor.h"
#include "Host/HostGdi.h"
#include "Host/HostInput.h"
#include "Host/HostSysParam.h"
#include "Host/Gfx/HostD3d8.h"
#include "Host/HostClock.h"
#include "TestSupport/KvTest.h"

using namespace dxtest;

namespace {

// Tests the Direct3D 8 device at two levels: its arithmetic rules as plain function calls, and
// whole devices made by the graphics engine on the headless Host. A device test sets states,
// selects a state set and runs a frame, since the clear and frame end are what carry the settings
// to the back end. It then finds the back end's DxDevice record by its window and compares that
// record, the Host's call counts and the posted messages with what is expected. Host failures are
// injected before the step that should meet them. Several tests change process-wide things such as
// service pointers, hooks or the clock, and put them back before they end.
TEST(DxDevRulesTest, ThrottleAndPacing)
{
    // The switch has a dead band in which the previous answer stands: 35 ms stays off when it was
    // off and on when it was on. 41 ms turns it on, 28 ms still keeps it on and 27 ms turns it
    // off.
    EXPECT_FALSE(DxDevThrottleSwitch(false, 35));
    EXPECT_TRUE(DxDevThrottleSwitch(true, 35));
    EXPECT_TRUE(DxDevThrottleSwitch(false, 41));
    EXPECT_FALSE(DxDevThrottleSwitch(true, 27));
    EXPECT_TRUE(DxDevThrottleSwitch(true, 28));
    // A limit of 30 frames a second is a minimum of 33 ms.
    uint32_t minFrame = 1000 / 30;
    EXPECT_EQ(minFrame, 33u);
    // The sleep is what is left of the minimum: 33 - 20 = 13. A frame already past it must give 0,
    // since an unsigned 33 - 40 would wrap to a huge sleep; a minimum of 0 means no limit.
    EXPECT_EQ(DxDevPaceSleep(20, minFrame), 13u);
    EXPECT_EQ(DxDevPaceSleep(40, minFrame), 0u);
    EXPECT_EQ(DxDevPaceSleep(20, 0), 0u);
}

TEST(DxDevRulesTest, GammaRamp)
{
    HostD3dGammaRamp ramp{};
    // With no previous ramp the curve comes out as is. For 0x20000 it is a square root, rounded
    // down: entry 64 is sqrt(64 / 255) * 65535, about 32831.7, so 32831.
    DxDevGammaRamp(0x20000, nullptr, &ramp);
    for (uint32_t i = 0; i < 256; ++i) {
        auto expected = static_cast<uint16_t>(std::floor(std::sqrt(i / 255.0) * 65535.0));
        ASSERT_EQ(ramp.red[i], expected) << i;
        ASSERT_EQ(ramp.green[i], expected) << i;
        ASSERT_EQ(ramp.blue[i], expected) << i;
    }
    // The same ramp again: entry 255 of each channel flips its lowest bit.
    HostD3dGammaRamp again{};
    // The second argument is the ramp set last. Entry 255 goes from 65535 to 65534, so a repeated
    // ramp still differs from the one before it, while entry 254 and its like stay as computed.
    DxDevGammaRamp(0x20000, &ramp, &again);
    EXPECT_EQ(again.red[255], ramp.red[255] ^ 1);
    EXPECT_EQ(again.blue[255], ramp.blue[255] ^ 1);
    EXPECT_EQ(again.red[254], ramp.red[254]);
}

class DxDevTest : public DxTest {
protected:
    void SetUp() override
    {
        DxTest::SetUp();
        // Input is reset on both sides of each test, so the message counts the tests compare do
        // not include messages from an earlier one.
        OsInputReset();
    }
    void TearDown() override
    {
        OsInputReset();
        DxTest::TearDown();
    }
    static uint32_t ResetMessages() { return AppMessages(OS_INPUT_APP_8001); }
    // Goes from the engine's handle to the back end's record by comparing windows, because the two
    // sides number nothing in common here. Slots without a device are skipped. Null means no
    // record has that window, so callers check the result before using it.
    static DxDevice* RecordOf(HGrDevice device)
    {
        HHostWnd wnd = GrDeviceGetWindow(device);
        for (uint32_t slot = 0; slot < DxDdiSlotCount(); ++slot)
            if (DxDdiDevice(slot) && DxDdiDevice(slot)->window == wnd)
                return DxDdiDevice(slot);
        return nullptr;
    }
    // A windowed device of the given client size, created by its first frame.
    static HGrDevice Windowed(uint32_t width, uint32_t height)
    {
        // The states are written before their set is selected and before the first clear, so the
        // device is made at the requested size. A fatal assertion needs a function returning void,
        // which is why the handle is checked with EXPECT.
        HGrDevice device = GrDeviceCreate(GR_BACK_END_DX8, 0, nullptr);
        EXPECT_NE(device, nullptr);
        GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_WIDTH, width);
        GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_HEIGHT, height);
        GrDeviceSelectStateSet(device, DX_MODE_WINDOWED);
        const uint32_t black = 0xFF000000;
        GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
        GrDeviceEndFrame(device);
        return device;
    }
    // Reads a tightly packed image of 4 bytes a pixel, lowest byte first, into a 0xAARRGGBB word.
    // In an image 80 wide, x 1 and y 2 start at byte (2 * 80 + 1) * 4 = 644.
    static uint32_t At(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y)
    {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};

TEST_F(DxDevTest, FramesClearCaptureAndRecoverFromLoss)
{
    HGrDevice device = GrDeviceCreate(GR_BACK_END_DX8, 0, nullptr);
    ASSERT_NE(device, nullptr);
    constexpr uint32_t kWidth = 80, kHeight = 60;
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_WIDTH, kWidth);
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_HEIGHT, kHeight);
    GrDeviceSelectStateSet(device, DX_MODE_WINDOWED);
    ASSERT_NE(GrDeviceGetWindow(device), nullptr);

    const uint32_t first = 0xFF204080, second = 0xFFC0A010;
    GrDeviceClear(device, DDI_CLEAR_COLOUR | DDI_CLEAR_DEPTH, &first);
    GrDeviceEndFrame(device);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX_MODE_WINDOWED, GR_STATE_WIDTH), kWidth);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX_MODE_WINDOWED, GR_STATE_HEIGHT), kHeight);
    EXPECT_NE(GrDeviceGetStateOf(device, DX_MODE_WINDOWED, GR_STATE_CAPS) & DX_CAPS_ALWAYS, 0u);

    GrDeviceClear(device, DDI_CLEAR_COLOUR, &first);
    GrRectF viewport{0.25f, 0.0f, 0.75f, 0.5f};
    GrDeviceSetViewport(device, &viewport);
    // This clear is confined to the viewport, so the colour of the earlier full clear must survive
    // outside it.
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &second);
    ImgSize size{kWidth, kHeight};
    std::vector<uint8_t> argb(kWidth * kHeight * 4);
    // Both captures come before the frame end, while the back buffer still holds the two clears.
    // The buffers are sized by format: 4 bytes a pixel for format 0 and 2 for format 5.
    ASSERT_EQ(GrDeviceCaptureBackBuffer(device, ImgFormat(0), &size, argb.data()), 1u);
    std::vector<uint8_t> rgb565(kWidth * kHeight * 2);
    ASSERT_EQ(GrDeviceCaptureBackBuffer(device, ImgFormat(5), &size, rgb565.data()), 1u);
    // The viewport: x 20..60, y 30..60 (its bottom half; y counted from the bottom).
    for (uint32_t y = 0; y < kHeight; y += 3) {
        // Steps of 3 still sample both sides of each edge: x 18 and 21, x 57 and 60, y 27 and 30.
        for (uint32_t x = 0; x < kWidth; x += 3) {
            bool inside = x >= 20 && x < 60 && y >= 30;
            uint32_t want = inside ? second : first;
            uint32_t got = At(argb, kWidth, x, y);
            // The loop stops before bit 24, so alpha is not compared. Each colour channel may be
            // off by 2, whereas the 565 value below has to match exactly.
            for (int shift = 0; shift < 24; shift += 8)
                ASSERT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)), 2)
                    << x << "," << y << std::hex << " got " << got << " want " << want;
            uint16_t packed = uint16_t(rgb565[(y * kWidth + x) * 2] | rgb565[(y * kWidth + x) * 2 + 1] << 8);
            auto scale = [](uint32_t v, uint32_t max) { return uint32_t(std::lround((v & 0xFF) * double(max) / 255.0)); };
            // Channels are scaled with rounding, not cut to their top bits. For 0xFF204080, red 32
            // becomes 4, green 64 becomes 16 and blue 128 becomes 16, packed as 0x2210.
            uint16_t want565 = uint16_t(scale(want >> 16, 31) << 11 | scale(want >> 8, 63) << 5 | scale(want, 31));
            ASSERT_EQ(packed, want565) << x << "," << y;
        }
    }
    // The capture against a numpy model of the two clears.
    EXPECT_EQ(dx9test::TwoClearsAgainstNumpy(argb, kWidth, kHeight, first, second, viewport), "ok\n");
    GrDeviceEndFrame(device);
    EXPECT_EQ(ResetMessages(), 0u);

    // A lost device at Present recovers at the next frame.
    uint32_t resets = GrDeviceGetResetCount(device);
    // The loss covers the first of the two frames and ends before the second. The pair must cost
    // exactly one reset and one reset message, not one for each frame.
    HostGfxTestLoseDevice(1);
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &first);
    GrDeviceEndFrame(device);
    HostGfxTestEndLoss();
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &second);
    GrDeviceEndFrame(device);
    EXPECT_EQ(GrDeviceGetResetCount(device), resets + 1);
    EXPECT_EQ(ResetMessages(), 1u);

    HandleClose(device);
}

TEST_F(DxDevTest, CreationFallsBackToSoftwareVertexProcessing)
{
    // Refuses each creation whose behaviour flags contain hardware vertex processing. The third
    // call is the first without that bit, and it succeeds with the first depth format, hence D24S8
    // and a count of 3.
    HostGfxTestFailWhen(
        "CreateDevice", [](const HostGfxCall& call) { return (call.args[3] & HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING) != 0; },
        HOST_D3DERR_NOTAVAILABLE);
    HGrDevice device = Windowed(64, 48);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dev->device, nullptr);
    EXPECT_TRUE(dev->softwareVertexProcessing);
    EXPECT_EQ(dev->depthFormat, uint32_t(HOST_D3DFMT_D24S8));
    EXPECT_EQ(HostGfxTestCallCount("CreateDevice"), 3u);
    HandleClose(device);

    // Every attempt refused: the device is lost and its records answer 2.
    HostGfxTestReset();
    HostGfxTestFail("CreateDevice", 0, HOST_D3DERR_NOTAVAILABLE);
    device = Windowed(64, 48);
    // The record exists even when Direct3D gave no device: it is found by its window, with a null
    // device pointer and lost set. Code holding a DxDevice therefore has to check the pointer
    // inside it separately.
    dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->device, nullptr);
    EXPECT_TRUE(dev->lost);
    // A scene on a lost device tries again: two depth formats, three behaviours each.
    uint64_t tries = HostGfxTestCallCount("CreateDevice");
    // The record goes straight to the device handler, without the engine's frame around it, so the
    // 6 extra tries belong to this one clear.
    DdiClear clear{{sizeof(DdiClear), DDI_OP_CLEAR}, DDI_CLEAR_COLOUR, 0};
    EXPECT_EQ(DxDevHandle(dev, &clear.head), 2u);
    EXPECT_EQ(HostGfxTestCallCount("CreateDevice"), tries + 6);
    HandleClose(device);
}

TEST_F(DxDevTest, FrameEndsPresentsAndResetNeeded)
{
    HGrDevice device = Windowed(64, 48);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    uint64_t presents = HostGfxTestCallCount("Present");
    // With resetThisFrame set to 1 the record succeeds but presents nothing; with 0 the same
    // record presents once. The present count is what tells the two apart, since both return 0.
    DdiEndFrame end{{sizeof(DdiEndFrame), DDI_OP_END_FRAME}, 1};
    EXPECT_EQ(DxDdiProcess(dev->slot, sizeof end, &end), 0u);
    EXPECT_EQ(HostGfxTestCallCount("Present"), presents);
    end.resetThisFrame = 0;
    EXPECT_EQ(DxDdiProcess(dev->slot, sizeof end, &end), 0u);
    EXPECT_EQ(HostGfxTestCallCount("Present"), presents + 1);
    EXPECT_EQ(AppMessages(OS_INPUT_APP_8000), 0u);

    // A driver internal error during the frame is announced at its end.
    HostGfxTestFail("SetRenderTarget", 0, HOST_D3DERR_DRIVERINTERNALERROR);
    GrDeviceSetRenderTarget(device, nullptr, 1);
    const uint32_t black = 0xFF000000;
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
    GrDeviceEndFrame(device);
    // One message goes out however many calls followed the error, and resetNeeded is cleared with
    // it, so the next frame end does not announce the same error again.
    EXPECT_EQ(AppMessages(OS_INPUT_APP_8000), 1u);
    EXPECT_FALSE(dev->resetNeeded);
    HandleClose(device);
}

TEST_F(DxDevTest, ViewportAndReadBackFormat)
{
    HGrDevice device = Windowed(800, 600);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    GrRectF viewport{0.25f, 0.0f, 0.75f, 0.5f};
    GrDeviceSetViewport(device, &viewport);
    const uint32_t black = 0xFF000000;
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
    HostD3dViewport got{};
    ASSERT_EQ(dev->device->GetViewport(&got), HOST_D3D_OK);
    // The rectangle is in fractions with y counted from the bottom, while Direct3D counts from the
    // top. So x is 0.25 * 800 = 200, the width 0.5 * 800 = 400, and y is (1 - 0.5) * 600 = 300.
    EXPECT_EQ(got.x, 200u);
    EXPECT_EQ(got.y, 300u);
    EXPECT_EQ(got.width, 400u);
    EXPECT_EQ(got.height, 300u);

    // Static because the capture callback is a plain function pointer: its lambda cannot capture
    // locals but can reach statics.
    static uint32_t seenFormat;
    static uint32_t seenWidth;
    DdiReadBackBuffer read{};
    read.head = {sizeof read, DDI_OP_READ_BACK_BUFFER};
    read.capture = [](uint8_t*, ImgFormat, const ImgSize*, const uint8_t* src, ImgFormat format, const ImgSize* size,
                      uint32_t) {
        // 99 marks a callback that was given no pixels, so it cannot be taken for a real format
        // number.
        seenFormat = src ? uint32_t(format) : 99u;
        seenWidth = size->width;
    };
    EXPECT_EQ(DxDdiProcess(dev->slot, sizeof read, &read), 0u);
    EXPECT_EQ(seenFormat, 0u);   // X8R8G8B8
    EXPECT_EQ(seenWidth, 800u);
    GrDeviceEndFrame(device);

    // Full screen at 16 bits: an R5G6B5 back buffer reads as format 5.
    GrDeviceSetState(device, DX_MODE_FULL_SCREEN, GR_STATE_COLOUR_DEPTH, 16);
    // The depth set just above belongs to the full-screen set, so it has no effect until that set
    // is selected and the next clear applies it.
    GrDeviceSelectStateSet(device, DX_MODE_FULL_SCREEN);
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
    EXPECT_EQ(DxDdiProcess(dev->slot, sizeof read, &read), 0u);
    EXPECT_EQ(seenFormat, 5u);

    // A back buffer in a format the converters do not read: logged, 7, and
    // the callback is not called.
    seenFormat = 77;
    // This changes the description the record keeps, not the real back buffer, which is enough to
    // make the format lookup fail.
    dev->backBufferDesc.format = HOST_D3DFMT_D16;
    EXPECT_EQ(DxDdiProcess(dev->slot, sizeof read, &read), DDI_FAILED);
    EXPECT_EQ(seenFormat, 77u);
    EXPECT_TRUE(Logged("back-buffer format 80 cannot be read back"));
    GrDeviceEndFrame(device);
    HandleClose(device);
}

TEST(DxDevRulesTest, ReadBackFormats)
{
    // Formats that differ just in having alpha or unused bits share one image format. Depth and
    // compressed formats map to IMG_FORMAT_NONE, which is what makes a read-back fail.
    const std::pair<uint32_t, ImgFormat> table[] = {
        {HOST_D3DFMT_R8G8B8, IMG_FORMAT_RGB_888},     {HOST_D3DFMT_A8R8G8B8, IMG_FORMAT_ARGB_8888},
        {HOST_D3DFMT_X8R8G8B8, IMG_FORMAT_ARGB_8888}, {HOST_D3DFMT_R5G6B5, IMG_FORMAT_RGB_565},
        {HOST_D3DFMT_X1R5G5B5, IMG_FORMAT_ARGB_1555}, {HOST_D3DFMT_A1R5G5B5, IMG_FORMAT_ARGB_1555},
        {HOST_D3DFMT_A4R4G4B4, IMG_FORMAT_ARGB_4444}, {HOST_D3DFMT_X4R4G4B4, IMG_FORMAT_ARGB_4444},
        {HOST_D3DFMT_D16, IMG_FORMAT_NONE},           {HOST_D3DFMT_DXT1, IMG_FORMAT_NONE},
    };
    for (const auto& [d3d, img] : table)
        EXPECT_EQ(DxDevImageFormatOf(d3d), img) << d3d;
    // The numbers the engine's callback receives.
    EXPECT_EQ(DxDevImageFormatOf(HOST_D3DFMT_A1R5G5B5), ImgFormat(3));
    EXPECT_EQ(DxDevImageFormatOf(HOST_D3DFMT_A4R4G4B4), ImgFormat(2));
}

TEST_F(DxDevTest, PlacementKeepsTheWindowInTheWorkArea)
{
    HGrDevice device = Windowed(64, 48);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    // The work area is the desktop's, read again when the display changes.
    const HostRect desktop{10, 20, 900, 700};
    // The Host's work area is put back right after the message, so the values checked below must
    // be the copy the device took while handling it.
    HostSetWorkArea(&desktop);
    HostSendMessage(dev->window, 0x007E, 32, HostMakeLParam(1024, 768));   // WM_DISPLAYCHANGE
    HostSetWorkArea(nullptr);
    EXPECT_EQ(dev->workArea.left, 10);
    EXPECT_EQ(dev->workArea.top, 20);
    EXPECT_EQ(dev->workArea.right, 900);
    EXPECT_EQ(dev->workArea.bottom, 700);
    // Made-up borders and work area give exact results. The width is 1024 - 8 - 8 = 1008 and the
    // height 768 - 30 - 8 = 730, and a window asked for at 0, 0 moves to 8, 30 so that its borders
    // stay on screen.
    dev->borders = {8, 30, 8, 8};
    dev->workArea = {0, 0, 1024, 768};
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_WINDOW_X, 0);
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_WINDOW_Y, 0);
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_WIDTH, 2000);
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_HEIGHT, 2000);
    DxDevPlaceWindow(dev);
    EXPECT_EQ(dev->windowRect.left, 8);
    EXPECT_EQ(dev->windowRect.top, 30);
    EXPECT_EQ(dev->windowRect.right - dev->windowRect.left, 1008);
    EXPECT_EQ(dev->windowRect.bottom - dev->windowRect.top, 730);
    // The fitted values are written back to the state set, so the engine sees 1008 and not the
    // 2000 it asked for.
    EXPECT_EQ(GrDeviceGetStateOf(device, DX_MODE_WINDOWED, GR_STATE_WIDTH), 1008u);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX_MODE_WINDOWED, GR_STATE_WINDOW_Y), 30u);

    // Inside a parent window no borders are kept, and the window is a child.
    // (The engine has no parent windows yet: its service is swapped here.)
    static HHostWnd parent = nullptr;
    // Static for the same reason as the capture values: the replacement service is a function
    // pointer and cannot capture.
    parent = dev->window;
    auto* const engineParent = g_dxServices.deviceSlotGetParentWindow;
    g_dxServices.deviceSlotGetParentWindow = [](uint32_t) { return parent; };
    // The first placement overwrote these states with fitted values, so the oversized request has
    // to be made again.
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_WINDOW_X, 0);
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_WINDOW_Y, 0);
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_WIDTH, 2000);
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_HEIGHT, 2000);
    DxDevPlaceWindow(dev);
    DxDevSetWindowStyle(dev);
    // The service table is shared by the whole process, so the engine's entry returns as soon as
    // the two calls that need the replacement are done.
    g_dxServices.deviceSlotGetParentWindow = engineParent;
    EXPECT_EQ(dev->windowRect.left, 0);
    EXPECT_EQ(dev->windowRect.top, 0);
    EXPECT_EQ(dev->windowRect.right, 1024);
    EXPECT_EQ(dev->windowRect.bottom, 768);
    const auto style = static_cast<uint32_t>(HostGetWindowLongPtr(dev->window, HOST_GWL_STYLE));
    // The visible bit is masked out, which leaves the check to the window kind alone; any leftover
    // caption or border bit would still fail it.
    EXPECT_EQ(style & ~HOST_WS_VISIBLE, 0x40000000u);   // WS_CHILD
    HandleClose(device);
}

// The interface learns the client size of the window it draws into from the
// first frame on, even when the first settings keep the size the window was
// made with.
TEST_F(DxDevTest, TheInputQueueHearsTheFirstClientSizeOnce)
{
    dx9test::ExpectFirstClientSizes(DX_MODE_WINDOWED, Windowed);
}

TEST_F(DxDevTest, AltEnterRetriesFullScreenAtTheDefaultRate)
{
    // Full-screen resets at a given refresh rate fail.
    HostGfxTestFailWhen(
        "Reset",
        [](const HostGfxCall& call) {
            // The Host hands its hook the raw call arguments, with the first one a pointer to the
            // parameters in their Direct3D 9 layout, although the device is driven through
            // Direct3D 8. The cast has to follow that layout.
            auto* pp = reinterpret_cast<const HostD3dPresentParameters9*>(call.args[0]);
            return !pp->windowed && pp->fullScreenRefreshRateInHz != 0;
        },
        HOST_D3DERR_NOTAVAILABLE);
    HGrDevice device = Windowed(64, 48);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    GrDeviceSetState(device, DX_MODE_FULL_SCREEN, GR_STATE_REFRESH_RATE, 75);
    // System command 0xF100 is the keyboard menu command, and 0x0D the Enter key that came with
    // Alt.
    HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF100, 0x0D);
    EXPECT_EQ(dev->windowMode, DX_MODE_FULL_SCREEN);
    EXPECT_FALSE(dev->lost);
    EXPECT_EQ(GrDeviceGetStateSet(device), DX_MODE_FULL_SCREEN);
    // The reset at 75 Hz is refused and the one at rate 0 goes through, and the rate that worked
    // is stored in the set in place of 75.
    EXPECT_EQ(GrDeviceGetStateOf(device, DX_MODE_FULL_SCREEN, GR_STATE_REFRESH_RATE), 0u);
    // And back to windowed.
    HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF100, 0x0D);
    EXPECT_EQ(dev->windowMode, DX_MODE_WINDOWED);

    // Every full-screen reset failing: the old set is restored, with its rate.
    HostGfxTestFailWhen(
        "Reset", [](const HostGfxCall& call) { return !reinterpret_cast<const HostD3dPresentParameters9*>(call.args[0])->windowed; },
        HOST_D3DERR_NOTAVAILABLE);
    // The first switch left 0 here. Setting 75 again lets the last check tell a restored rate from
    // one lost in the failed attempts.
    GrDeviceSetState(device, DX_MODE_FULL_SCREEN, GR_STATE_REFRESH_RATE, 75);
    HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF100, 0x0D);
    EXPECT_EQ(dev->windowMode, DX_MODE_WINDOWED);
    EXPECT_FALSE(dev->lost);
    EXPECT_EQ(GrDeviceGetStateSet(device), DX_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX_MODE_FULL_SCREEN, GR_STATE_REFRESH_RATE), 75u);
    HandleClose(device);
}

TEST_F(DxDevTest, TheLastVisibleWindowPostsQuit)
{
    HostMsg msg{};
    // Removes quit messages left from earlier, which would otherwise satisfy or break the checks
    // below.
    while (HostPeekMessage(&msg, nullptr, HOST_WM_QUIT, HOST_WM_QUIT, HOST_PM_REMOVE)) {
    }
    uint32_t before = g_dxVisibleWindows;
    HGrDevice first = Windowed(32, 32);
    HGrDevice second = Windowed(32, 32);
    EXPECT_EQ(g_dxVisibleWindows, before + 2);
    // The engine reuses slot numbers: close the lower slot first.
    if (RecordOf(first)->slot > RecordOf(second)->slot)
        std::swap(first, second);
    // The table shrinks from its end. Closing the lower slot leaves a gap and the same count;
    // closing the higher one then frees both, so the count drops to 0. This is why the handles
    // were put in slot order.
    uint32_t slots = DxDdiSlotCount();
    HandleClose(first);
    EXPECT_EQ(DxDdiSlotCount(), slots);   // the later slot keeps the table
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, HOST_WM_QUIT, HOST_WM_QUIT, HOST_PM_REMOVE));
    HandleClose(second);
    EXPECT_EQ(DxDdiSlotCount(), 0u);
    EXPECT_EQ(g_dxVisibleWindows, before);
    // The peek also removes the message, so the quit does not reach a later test.
    EXPECT_TRUE(HostPeekMessage(&msg, nullptr, HOST_WM_QUIT, HOST_WM_QUIT, HOST_PM_REMOVE));
}

// The input-method calls the game window makes, in order.
std::vector<std::string>& ImeCalls()
{
    static std::vector<std::string> calls;
    return calls;
}
// Holds the window given to attach, so that later calls can be checked against it without printing
// a handle that changes from run to run.
HHostWnd& ImeWindow()
{
    static HHostWnd wnd = nullptr;
    return wnd;
}
// Turns a call into one line of text: the name, then "wnd" for the attached window or "other" for
// a different one, then the numbers. A null window adds nothing, so list 13 and index 23 give
// "selectCandidate 13 23".
void ImeNote(const char* name, HHostWnd wnd, std::initializer_list<uint32_t> values = {})
{
    std::string call = name;
    if (wnd)
        call += wnd == ImeWindow() ? " wnd" : " other";
    for (uint32_t v : values)
        call += " " + std::to_string(v);
    ImeCalls().push_back(call);
}
// The entries are matched to the members of DxImeHooks by position, so their order must follow
// that structure. Attach stores the window before it is noted, or its own line would say "other".
const DxImeHooks kRecordingIme{
    [] { ImeNote("initialize", nullptr); },
    [](HHostWnd wnd) {
        ImeWindow() = wnd;
        ImeNote("attach", wnd);
    },
    [](HHostWnd wnd) { ImeNote("shutdown", wnd); },
    [](int fullscreen) { ImeNote("fullscreen", nullptr, {static_cast<uint32_t>(fullscreen)}); },
    [](HHostWnd wnd) { ImeNote("disable", wnd); },
    [](HHostWnd wnd) { ImeNote("enable", wnd); },
    [](uint32_t list) { ImeNote("closeCandidates", nullptr, {list}); },
    [](uint32_t list, uint32_t index) { ImeNote("selectCandidate", nullptr, {list, index}); },
    [](uint32_t list, uint32_t index) { ImeNote("selectCandidatePage", nullptr, {list, index}); },
    [] { ImeNote("cancelComposition", nullptr); },
    [] { ImeNote("completeComposition", nullptr); },
};

TEST_F(DxDevTest, TheWindowDrivesTheInputMethodLayer)
{
    ImeCalls().clear();
    // Installed before the device is made and removed after it is closed, because initialize and
    // attach arrive during creation and shutdown during the close.
    DxSetImeHooks(&kRecordingIme);
    HGrDevice device = Windowed(32, 32);
    // The arguments differ for each command, so a swapped or misrouted one shows in the text:
    // command 2 passes 12 and command 4 passes 14 and 24. Commands 0, 1, 5 and 6 have hooks that
    // take no numbers, and theirs are dropped.
    for (uint32_t command = 0; command <= 6; ++command)
        GrDeviceImeCommand(device, command, 10 + command, 20 + command);
    // A full-screen switch tells the layer before the reset.
    HostSendMessage(GrDeviceGetWindow(device), HOST_WM_SYSCOMMAND, 0xF100, 0x0D);
    HandleClose(device);
    DxSetImeHooks(nullptr);
    const std::vector<std::string> expected{
        "initialize", "attach wnd", "fullscreen 0", "disable wnd", "enable wnd", "closeCandidates 12",
        "selectCandidate 13 23", "selectCandidatePage 14 24", "cancelComposition", "completeComposition",
        "fullscreen 1", "shutdown wnd"};
    // Comparing the whole list checks the order as well as the calls, including "fullscreen 0"
    // from the windowed creation and "fullscreen 1" from the switch.
    EXPECT_EQ(ImeCalls(), expected);
}

TEST_F(DxDevTest, AHiddenWindowIsNotCountedAndPostsNoInput)
{
    HostMsg msg{};
    while (HostPeekMessage(&msg, nullptr, HOST_WM_QUIT, HOST_WM_QUIT, HOST_PM_REMOVE)) {
    }
    const uint32_t before = g_dxVisibleWindows;
    HGrDevice device = Windowed(32, 32);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(g_dxVisibleWindows, before + 1);
    OsInputReset();
    // The same key message is sent before and after hiding. That it counts here shows that the
    // zero further down comes from the hidden mode and not from a malformed message.
    HostSendMessage(dev->window, HOST_WM_KEYDOWN, 0x41, 0x001E0001);
    EXPECT_EQ(AppMessages(OS_INPUT_KEY_DOWN), 1u);

    GrDeviceSelectStateSet(device, DX_MODE_HIDDEN);
    // Puts the selected set into effect without a clear or a frame end.
    GrDeviceValidate(device);
    ASSERT_EQ(dev->windowMode, DX_MODE_HIDDEN);
    EXPECT_EQ(g_dxVisibleWindows, before);
    EXPECT_FALSE(HostIsWindowVisible(dev->window));
    OsInputReset();
    HostSendMessage(dev->window, HOST_WM_KEYDOWN, 0x41, 0x001E0001);
    EXPECT_EQ(AppMessages(OS_INPUT_KEY_DOWN), 0u);

    // Its destruction changes no count and posts no quit.
    HandleClose(device);
    // Hiding already took the window out of the count. Taking it out again on destruction would
    // leave the count one too low, and wrap it if it had been 0.
    EXPECT_EQ(g_dxVisibleWindows, before);
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, HOST_WM_QUIT, HOST_WM_QUIT, HOST_PM_REMOVE));
}

TEST_F(DxDevTest, ImeCommandsPastSixAssert)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Commands 0 to 6 are the valid ones, as the test of the input-method layer runs them; 7 is
    // the first past the end.
    EXPECT_DEATH(
        {
            HGrDevice device = Windowed(32, 32);
            GrDeviceImeCommand(device, 7, 0, 0);
        },
        "");
}

// The smallest frame that carries queued records to the back end: a clear and a frame end.
void Frame(HGrDevice device)
{
    const uint32_t black = 0xFF000000;
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
    GrDeviceEndFrame(device);
}

// A 32 x 32 cursor texture, transparent (alpha 0) but for three texels of
// row 0: x 0 with alpha 127, x 1 with alpha 128, x 9 opaque.
HGrTexture CursorTexture()
{
    // Texel y * 32 + x holds 0xAARRGGBB. The alphas 127 and 128 sit on the two sides of the cut
    // between masked and drawn. GR_TEX_TAKE_OVER gives the image to the texture, so it is not
    // freed here.
    const ImgSize size{32, 32};
    uint8_t** image = ImgMemAlloc(IMG_FORMAT_ARGB_8888, &size, 1, nullptr);
    std::memset(image[0], 0, 32 * 32 * 4);
    auto* texels = reinterpret_cast<uint32_t*>(image[0]);
    texels[0] = 0x7FFF0000;
    texels[1] = 0x8000FF00;
    texels[9] = 0xFF0000FF;
    texels[32 * 31 + 31] = 0x10FFFFFF;   // nearly transparent: masked
    return GrTextureCreateFromImage(image, IMG_FORMAT_ARGB_8888, &size, 1, GR_TEX_CURSOR | GR_TEX_TAKE_OVER);
}

TEST_F(DxDevTest, TheCursorComesFromTheTexture)
{
    HostCursorReset();
    HGrDevice device = Windowed(32, 32);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    // The 32-bit checks below depend on the display format, because the colour plane is built to
    // match it.
    ASSERT_TRUE(Dx9FormatIs32Bit(dev->currentMode.format));
    HGrTexture texture = CursorTexture();
    GrDeviceSetCursor(device, texture, 5, 7);
    Frame(device);   // the record goes with the frame's list
    // Kept now because the cursor is removed before the last part of the test, which needs a valid
    // texture id for its own record.
    const uint32_t textureId = dev->cursorTextureId;
    ASSERT_NE(dev->cursor, nullptr);
    EXPECT_EQ(HostGetCursor(), dev->cursor);
    EXPECT_EQ(HostGetClassCursor(dev->window), dev->cursor);
    HostCursorImage image;
    ASSERT_TRUE(HostGetCursorImage(dev->cursor, &image));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(image.xHotspot, 5u);
    EXPECT_EQ(image.yHotspot, 7u);
    ASSERT_EQ(image.colourBits, 32u);
    ASSERT_EQ(image.mask.size(), 128u);
    // Mask bits, most significant first: set where the texel is transparent.
    EXPECT_EQ(image.mask[0], 0xBF);   // x 0 (127) masked, x 1 (128) drawn
    EXPECT_EQ(image.mask[1], 0xBF);   // x 9 drawn
    EXPECT_EQ(image.mask[2], 0xFF);
    EXPECT_EQ(image.mask[127], 0xFF);
    // Bytes 4 to 123 are rows 1 to 30, that is 30 * 4 = 120 bytes with nothing drawn in them.
    std::vector<uint8_t> allSet(120, 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(image.mask.begin() + 4, image.mask.begin() + 124), allSet);
    auto colourAt = [&](size_t x, size_t y) {
        uint32_t value = 0;
        std::memcpy(&value, &image.colour[(y * 32 + x) * 4], 4);
        return value;
    };
    // A masked texel loses its colour as well: 0x7FFF0000 here and 0x10FFFFFF in the last corner
    // both arrive as 0. Drawn texels keep their full value with alpha.
    EXPECT_EQ(colourAt(0, 0), 0u);
    EXPECT_EQ(colourAt(1, 0), 0x8000FF00u);
    EXPECT_EQ(colourAt(9, 0), 0xFF0000FFu);
    EXPECT_EQ(colourAt(31, 31), 0u);

    // The window's mouse moves put the cursor back in force.
    HostSetCursor(nullptr);
    HostSendMessage(dev->window, HOST_WM_MOUSEMOVE, 0, HostMakeLParam(3, 3));
    EXPECT_EQ(HostGetCursor(), dev->cursor);

    // On a 16-bit display the colour plane is RGB 565.
    dev->currentMode.format = HOST_D3DFMT_R5G6B5;
    // The format was changed in the record alone, so the cursor has to be rebuilt by hand to pick
    // it up.
    DxDevBuildCursor(dev);
    ASSERT_TRUE(HostGetCursorImage(dev->cursor, &image));
    ASSERT_EQ(image.colourBits, 16u);
    // At 2 bytes a pixel, x 1 lies in bytes 2 and 3 and x 9 in bytes 18 and 19, low byte first.
    EXPECT_EQ(image.colour[2] | image.colour[3] << 8, 0x07E0);   // green
    EXPECT_EQ(image.colour[18] | image.colour[19] << 8, 0x001F); // blue
    EXPECT_EQ(image.colour[0] | image.colour[1] << 8, 0);

    // A device reset keeps a cursor; no texture leaves none.
    GrDeviceApplySettings(device);
    EXPECT_NE(dev->cursor, nullptr);
    // Two builds and a reset have gone by and one cursor exists, so each rebuild must have
    // destroyed the cursor it replaced.
    EXPECT_EQ(HostCursorCount(), 1u);
    GrDeviceSetCursor(device, nullptr, 0, 0);
    Frame(device);
    EXPECT_EQ(dev->cursor, nullptr);
    EXPECT_EQ(HostGetCursor(), nullptr);
    EXPECT_EQ(HostGetClassCursor(dev->window), nullptr);
    EXPECT_EQ(HostCursorCount(), 0u);
    // Building a cursor goes through bitmaps, and none of them may remain once the cursor is gone.
    EXPECT_EQ(HostDdbCount(), 0u);

    // Without capability 0x10 the record fails and nothing is built.
    dev->adapter.capsFlags &= ~DX_CAPS_HAL;
    // The texture id is still good, since the texture is closed further down, so the failure comes
    // from the cleared capability.
    DdiSetCursor record{{sizeof record, DDI_OP_SET_CURSOR}, textureId, 0, 0};
    EXPECT_EQ(DxDdiProcess(dev->slot, sizeof record, &record), DDI_FAILED);
    EXPECT_EQ(dev->cursor, nullptr);
    HandleClose(texture);
    HandleClose(device);
    EXPECT_EQ(HostCursorCount(), 0u);
}

TEST_F(DxDevTest, ActivationPriorityStickyKeysAndClip)
{
    HostSysParamReset();
    HostClipCursor(nullptr);
    HGrDevice device = Windowed(64, 48);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    HostStickyKeys user{sizeof user, 0};
    ASSERT_TRUE(HostGetStickyKeys(&user));
    // If the user's hotkey were already off, switching it off would change nothing and the
    // comparisons below would prove nothing.
    ASSERT_NE(user.flags & HOST_SKF_HOTKEYACTIVE, 0u);
    HostStickyKeys now{sizeof now, 0};

    // Windowed: the hotkey goes off, nothing is clipped; twice keeps the
    // user's settings.
    HostSendMessage(dev->window, HOST_WM_ACTIVATEAPP, 1, 0);
    HostSendMessage(dev->window, HOST_WM_ACTIVATEAPP, 1, 0);
    HostGetStickyKeys(&now);
    EXPECT_EQ(now.flags, user.flags & ~HOST_SKF_HOTKEYACTIVE);
    EXPECT_EQ(HostGetPriorityClass(), uint32_t(HOST_NORMAL_PRIORITY_CLASS));
    HostRect clip{};
    HostRect screen{};
    // With no clip in force the clip rectangle reaches the edge of the screen, so the right edge
    // serves as the sign that nothing is clipped.
    HostGetWorkArea(&screen);
    HostGetClipCursor(&clip);
    EXPECT_EQ(clip.right, screen.right);

    HostSendMessage(dev->window, HOST_WM_ACTIVATEAPP, 0, 0);
    HostGetStickyKeys(&now);
    EXPECT_EQ(now.flags, user.flags);
    EXPECT_EQ(HostGetPriorityClass(), uint32_t(HOST_IDLE_PRIORITY_CLASS));
    // Two writes for three messages: one to switch the hotkey off and one to restore it. The
    // second activation wrote nothing; saving the settings again at that point would have stored
    // the altered flags as the user's.
    EXPECT_EQ(HostStickyKeysSetCount(), 2u);

    // Full screen: the cursor stays on the window's client area.
    HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF100, 0x0D);
    ASSERT_EQ(dev->windowMode, DX_MODE_FULL_SCREEN);
    // The application was deactivated above, so it has to be activated again in full-screen mode
    // for the clip to be set.
    HostSendMessage(dev->window, HOST_WM_ACTIVATEAPP, 1, 0);
    HostRect client{};
    HostGetClientRect(dev->window, &client);
    // The client rectangle starts at 0, 0 in its own coordinates. Its origin is mapped to the
    // screen for the position, while its right and bottom serve directly as the size.
    HostPoint origin{0, 0};
    HostClientToScreen(dev->window, &origin);
    HostGetClipCursor(&clip);
    EXPECT_EQ(clip.left, origin.x);
    EXPECT_EQ(clip.top, origin.y);
    EXPECT_EQ(clip.right - clip.left, client.right);
    EXPECT_EQ(clip.bottom - clip.top, client.bottom);

    // Destroyed while in front: the sticky keys come back, the clip goes and
    // the last window leaves the priority normal.
    HandleClose(device);
    HostGetStickyKeys(&now);
    EXPECT_EQ(now.flags, user.flags);
    HostGetClipCursor(&clip);
    EXPECT_EQ(clip.right, screen.right);
    EXPECT_EQ(clip.bottom, screen.bottom);
    EXPECT_EQ(HostGetPriorityClass(), uint32_t(HOST_NORMAL_PRIORITY_CLASS));
    HostSysParamReset();
}

// Crash reports: how many device sections they hold, then the first, its
// line ends shown as "|".
void PrintDeviceSection(const char*, const char*, const char*, int, uint32_t, char* report)
{
    // Runs as the crash dialog hook in the dying child process. It prints to standard error, the
    // stream a death test matches its pattern against.
    const std::string text(report);
    const std::string title = "*--> DirectX Device Info <--*";
    size_t count = 0;
    for (size_t at = text.find(title); at != std::string::npos; at = text.find(title, at + 1))
        ++count;
    // Without the title, find returns npos and substr would throw. Clamping to the text's length
    // gives an empty section instead, and the pattern then fails normally.
    std::string section = text.substr(std::min(text.find(title), text.size()), 260);
    for (size_t at = section.find("\r\n"); at != std::string::npos; at = section.find("\r\n"))
        section.replace(at, 2, "|");
    std::fprintf(stderr, "sections=%zu %s\n", count, section.c_str());
}

TEST_F(DxDevTest, CrashReportsCarryTheDeviceOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HostGfxProfile nvidia = Chip(0x10DE, 0x0322, DxDriverVersion(6, 14, 10, 5670));
    // 128 shifted left by 20 is the size in bytes that the report shows as 128 MB.
    nvidia.videoMemory = 128u << 20;
    std::snprintf(nvidia.description, sizeof nvidia.description, "%s", "Test Adapter 322");
    HostGfxTestSetProfile(&nvidia);
    EXPECT_DEATH(
        {
            EdSetCrashDialogHook(PrintDeviceSection);
            Windowed(32, 32);
            Windowed(32, 32);   // a second device adds no second section
            ED_FAIL("report");
        },
        "sections=1 \\*--> DirectX Device Info <--\\*\\|VendorId    = 0x10de\\|DeviceId    = 0x0322\\|"
        "Version     = 6\\.14\\.0010\\.5670\\|Description = Test Adapter 322\\|Compat      = 0x00a00208\\|"
        "VidMem      = 128 MB\\|");
}

TEST_F(DxDevTest, ClipPlanesThroughATransform)
{
    HGrDevice device = Windowed(32, 32);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    // Four numbers a plane: the first is x - 2 = 0 and the second y + 0.5 = 0.
    const float planes[8] = {1.0f, 0.0f, 0.0f, -2.0f, 0.0f, 1.0f, 0.0f, 0.5f};
    GrDeviceSetClipPlanes(device, 2, planes);
    const uint32_t black = 0xFF000000;
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
    EXPECT_EQ(dev->clipPlaneCount, 2u);
    uint32_t enabled = 0;
    dev->device->GetRenderState(HOST_D3DRS_CLIPPLANEENABLE, &enabled);
    // One enable bit for each plane, so two planes give binary 11.
    EXPECT_EQ(enabled, 3u);
    // A translation by (0, 0, 3) and a scale of 2 in x.
    const float matrix[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1};
    // Each new coefficient is a matrix row times the plane. For plane 0, row 0 gives 2 * 1 = 2 and
    // row 3 gives 3 * 0 + 1 * -2 = -2: the move in z does not touch a plane without a z part.
    EXPECT_EQ(DxDevSetClipTransform(dev, matrix, 5), 0u);
    EXPECT_EQ(dev->clipTransformId, 5u);
    float got[4] = {};
    ASSERT_EQ(HostD3d8DeviceInner(dev->device)->GetClipPlane(0, got), HOST_D3D_OK);
    EXPECT_FLOAT_EQ(got[0], 2.0f);
    EXPECT_FLOAT_EQ(got[3], -2.0f);
    // A null matrix puts the planes back as they were given, which requires the originals to be
    // kept apart from the transformed ones.
    EXPECT_EQ(DxDevSetClipTransform(dev, nullptr, GR_ID_NONE), 0u);
    ASSERT_EQ(HostD3d8DeviceInner(dev->device)->GetClipPlane(1, got), HOST_D3D_OK);
    EXPECT_FLOAT_EQ(got[1], 1.0f);
    EXPECT_FLOAT_EQ(got[3], 0.5f);
    GrDeviceEndFrame(device);
    HandleClose(device);
}

TEST_F(DxDevTest, FrameLimitSleepsOnTheClock)
{
    // With a manual clock, time passes just when the test advances it, so the frame times below
    // are exact.
    HostClockUseManual(1000000);
    HGrDevice device = Windowed(32, 32);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_FRAME_LIMIT, 30);
    const uint32_t black = 0xFF000000;
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
    EXPECT_EQ(dev->minFrameMs, 33u);
    HostClockAdvance(40);   // slower than the limit: no sleep
    GrDeviceEndFrame(device);

    // 20 ms later the frame ends: the present is followed by a 13 ms sleep.
    HostClockAdvance(20);
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
    uint64_t sleptFor = 0;
    // The frame end sleeps on the clock this test controls, so a second thread has to advance it
    // or the call would not return. It waits until one sleeper is pending, then advances by
    // exactly the time to its deadline. If no sleep comes, sleptFor stays 0 and the check after
    // the join fails.
    std::thread clock([&] {
        if (HostClockAwaitPendingWaits(0, 1, 20000)) {
            sleptFor = HostClockNextDeadline(0) - HostGetTickCount64();
            HostClockAdvance(sleptFor);
        }
    });
    GrDeviceEndFrame(device);
    clock.join();
    EXPECT_EQ(sleptFor, 13u);

    // Frame times switch the throttle: 41 ms on, 35 ms kept, 27 ms off
    // (without a limit, so no frame sleeps).
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_FRAME_LIMIT, 0);
    // The order matters: 35 ms lies in the dead band and stays on because 41 ms came before it.
    for (auto [ms, on] : {std::pair{41u, true}, std::pair{35u, true}, std::pair{27u, false}}) {
        HostClockAdvance(ms);
        GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
        GrDeviceEndFrame(device);
        EXPECT_EQ(dev->throttleOn, on) << ms;
    }
    HandleClose(device);
    // The clock belongs to the whole process; left manual, it would stall later tests that wait
    // for time to pass.
    HostClockUseSystem();
}

TEST_F(DxDevTest, TheGammaRampIsRestoredAtDestruction)
{
    HGrDevice device = Windowed(32, 32);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(dev->adapter.capsFlags & DX_CAPS_GAMMA);
    HostD3dGammaRamp before{};
    // Read before the gamma state changes, because this is the ramp that must come back at the
    // end.
    dev->device->GetGammaRamp(&before);
    GrDeviceSetState(device, DX_MODE_WINDOWED, GR_STATE_GAMMA, 0x20000);
    const uint32_t black = 0xFF000000;
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
    HostD3dGammaRamp during{};
    dev->device->GetGammaRamp(&during);
    // Entry 128 of the square-root curve is well away from a straight ramp, so it shows that the
    // clear applied the setting.
    EXPECT_EQ(during.red[128], uint16_t(std::floor(std::sqrt(128 / 255.0) * 65535.0)));
    GrDeviceEndFrame(device);
    // Keep the Direct3D device alive past the record's destruction to read its last ramp.
    IHostDevice8* d3dDevice = dev->device;
    d3dDevice->AddRef();
    HandleClose(device);
    HostD3dGammaRamp after{};
    d3dDevice->GetGammaRamp(&after);
    d3dDevice->Release();
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

TEST_F(DxDevTest, CapabilityClearingAndAdapterInfo)
{
    HostGfxProfile nvidia = Chip(0x10DE, 0x0322, DxDriverVersion(6, 14, 10, 5670));
    HostGfxTestSetProfile(&nvidia);
    // Comes after the profile is set and before the device is made, so that the device is built on
    // the new adapter.
    Unload();
    HGrDevice device = Windowed(32, 32);
    DxDevice* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(dev->adapter.capsFlags & DX_CAPS_VERTEX_SHADERS);
    GrDeviceDisableCaps(device, DX_CAPS_VERTEX_SHADERS);
    // Asking for one capability to go takes its companion bit DX_CAPS_VERTEX_SHADERS_TOO with it.
    EXPECT_EQ(dev->adapter.capsFlags & (DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO), 0u);
    uint32_t word = GrDeviceGetStateOf(device, DX_MODE_WINDOWED, GR_STATE_CAPS);
    EXPECT_EQ(word, dev->adapter.capsFlags | 0x40000);   // D24S8 has stencil
    EXPECT_EQ(GrDeviceGetStateOf(device, DX_MODE_WINDOWED, GR_STATE_VENDOR_ID), 0x10DEu);
    // Read through the full-screen set although the windowed one is selected: the adapter's
    // identity is not tied to the current mode.
    EXPECT_EQ(GrDeviceGetStateOf(device, DX_MODE_FULL_SCREEN, GR_STATE_DEVICE_ID), 0x0322u);

    // Compat 0x200000 (this driver) answers 0; the vendor name is cut to the capacity.
    char16_t name[4] = {u'x', u'x', u'x', u'x'};
    uint32_t caps = 7;
    DdiGetAdapterDesc desc{{sizeof desc, DDI_OP_GET_ADAPTER_DESC}, &caps, 4, name};
    EXPECT_EQ(DxDdiProcess(dev->slot, sizeof desc, &desc), 0u);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(std::u16string(name), u"nvi");
    HandleClose(device);
}

}   // namespace
