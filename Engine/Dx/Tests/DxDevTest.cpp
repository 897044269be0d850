// The device through the graphics engine on the headless Host, and the
// device's pure rules (pacing, throttle, gamma).
#include <cmath>

#include "Base/platform/OsInput.h"
#include "Engine/Dx/Tests/DxTestUtil.h"
#include "Engine/Dx/dxint.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/Gfx/HostD3d8.h"

using namespace dxtest;

namespace {

TEST(DxDevRulesTest, ThrottleAndPacing)
{
    EXPECT_FALSE(DxDevThrottleSwitch(false, 35));
    EXPECT_TRUE(DxDevThrottleSwitch(true, 35));
    EXPECT_TRUE(DxDevThrottleSwitch(false, 41));
    EXPECT_FALSE(DxDevThrottleSwitch(true, 27));
    EXPECT_TRUE(DxDevThrottleSwitch(true, 28));
    // A limit of 30 frames a second is a minimum of 33 ms.
    uint32_t minFrame = 1000 / 30;
    EXPECT_EQ(minFrame, 33u);
    EXPECT_EQ(DxDevPaceSleep(20, minFrame), 13u);
    EXPECT_EQ(DxDevPaceSleep(40, minFrame), 0u);
    EXPECT_EQ(DxDevPaceSleep(20, 0), 0u);
}

TEST(DxDevRulesTest, GammaRamp)
{
    HostD3dGammaRamp ramp{};
    DxDevGammaRamp(0x20000, nullptr, &ramp);
    for (uint32_t i = 0; i < 256; ++i) {
        auto expected = static_cast<uint16_t>(std::floor(std::sqrt(i / 255.0) * 65535.0));
        ASSERT_EQ(ramp.red[i], expected) << i;
        ASSERT_EQ(ramp.green[i], expected) << i;
        ASSERT_EQ(ramp.blue[i], expected) << i;
    }
    // The same ramp again: entry 255 of each channel flips its lowest bit.
    HostD3dGammaRamp again{};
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
        OsInputReset();
    }
    void TearDown() override
    {
        OsInputReset();
        DxTest::TearDown();
    }
    // Counts the 0x8001 records waiting in the input queue.
    static uint32_t ResetMessages()
    {
        uint32_t count = 0;
        OsInputRecord record{};
        while (OsGetInputRecord(&record))
            count += record.type == OS_INPUT_APP_8001;
        return count;
    }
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
    GrDeviceClear(device, DDI_CLEAR_COLOUR, &second);
    ImgSize size{kWidth, kHeight};
    std::vector<uint8_t> argb(kWidth * kHeight * 4);
    ASSERT_EQ(GrDeviceCaptureBackBuffer(device, ImgFormat(0), &size, argb.data()), 1u);
    std::vector<uint8_t> rgb565(kWidth * kHeight * 2);
    ASSERT_EQ(GrDeviceCaptureBackBuffer(device, ImgFormat(5), &size, rgb565.data()), 1u);
    // The viewport: x 20..60, y 30..60 (its bottom half; y counted from the bottom).
    for (uint32_t y = 0; y < kHeight; y += 3) {
        for (uint32_t x = 0; x < kWidth; x += 3) {
            bool inside = x >= 20 && x < 60 && y >= 30;
            uint32_t want = inside ? second : first;
            uint32_t got = At(argb, kWidth, x, y);
            for (int shift = 0; shift < 24; shift += 8)
                ASSERT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)), 2)
                    << x << "," << y << std::hex << " got " << got << " want " << want;
            uint16_t packed = uint16_t(rgb565[(y * kWidth + x) * 2] | rgb565[(y * kWidth + x) * 2 + 1] << 8);
            auto scale = [](uint32_t v, uint32_t max) { return uint32_t(std::lround((v & 0xFF) * double(max) / 255.0)); };
            uint16_t want565 = uint16_t(scale(want >> 16, 31) << 11 | scale(want >> 8, 63) << 5 | scale(want, 31));
            ASSERT_EQ(packed, want565) << x << "," << y;
        }
    }
    GrDeviceEndFrame(device);
    EXPECT_EQ(ResetMessages(), 0u);

    // A lost device at Present recovers at the next frame.
    uint32_t resets = GrDeviceGetResetCount(device);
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

}   // namespace
