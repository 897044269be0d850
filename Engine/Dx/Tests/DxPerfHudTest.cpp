// The Direct3D 8 performance display on the headless Host: opcode 14 makes
// and shows it, a captured frame has the constant value line on the row the
// layout gives, Tab and Alt keys reach it through the game window, opcode 28
// kind 7 releases a panel, and the device's release frees everything.
#include <cstring>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/Tests/DxDeviceFixture.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostWindow.h"

using namespace dxtest;

namespace {

const char16_t* const kNames[] = {u"frame", u"draw"};
const uint32_t kColours[] = {0xFF00FF00, 0xFFFF0000};
std::vector<std::pair<uint32_t, uint32_t>> g_hudItems;

void GetInfo(uint32_t graphId, const char16_t** title, uint32_t* seriesCount, const char16_t* const** seriesNames,
             const uint32_t** seriesColours, GrPerfRange* range, uint32_t* labelCount, const char16_t* const** labels,
             uint32_t* toggleMask)
{
    *title = u"Frame time";
    *seriesCount = graphId == 3 ? 0 : graphId == 2 ? 1 : 2;   // graph 3 has no lines
    *seriesNames = kNames;
    *seriesColours = kColours;
    *range = {0, 40};
    *labelCount = 2;
    *labels = kNames;
    *toggleMask = 0;
}
void SetHudItem(uint32_t graphId, uint32_t mask)
{
    g_hudItems.emplace_back(graphId, mask);
}
void SetResident(uint32_t, uint32_t, uint32_t) {}

class DxPerfHudTest : public DxDeviceTest {
protected:
    DxPerfHudTest()
    {
        width_ = 800;
        height_ = 600;
    }
    void SetUp() override
    {
        DxDeviceTest::SetUp();
        saved_ = g_dxServices;
        g_dxServices.perfGraphGetInfo = GetInfo;
        g_dxServices.perfGraphSetHudItem = SetHudItem;
        g_dxServices.idSetResident = SetResident;
        g_hudItems.clear();
    }
    void TearDown() override
    {
        g_dxServices = saved_;
        DxDeviceTest::TearDown();
    }
    uint32_t Show(uint32_t on)
    {
        DdiShowPerfHud record{{sizeof record, DDI_OP_SHOW_PERF_HUD}, on};
        return DxDevHandle(dev_, &record.head);
    }
    void AddValues(uint32_t graphId, const std::vector<float>& values)
    {
        DdiPerfGraph record{{sizeof record, DDI_OP_PERF_GRAPH}, graphId, values.data()};
        EXPECT_EQ(DxPerfHudAddValues(dev_, &record), DDI_OK);
    }
    std::vector<uint32_t> Capture()
    {
        static std::vector<uint32_t> pixels;
        pixels.assign(800 * 600, 0);
        DdiReadBackBuffer record{{sizeof record, DDI_OP_READ_BACK_BUFFER},
                                 [](uint8_t*, ImgFormat, const ImgSize*, const uint8_t* src, ImgFormat,
                                    const ImgSize* size, uint32_t pitch) {
                                     if (src)
                                         for (uint32_t y = 0; y < size->height; ++y)
                                             std::memcpy(&pixels[static_cast<size_t>(y) * size->width],
                                                         src + static_cast<size_t>(y) * pitch, size->width * 4);
                                 },
                                 0, 0, 0, nullptr};
        EXPECT_EQ(DxDevHandle(dev_, &record.head), DDI_OK);
        return pixels;
    }
    GrDdiServiceTable saved_{};
};

TEST_F(DxPerfHudTest, CapturedFrameKeysAndRelease)
{
    // Values without a display are ignored; opcode 14 makes it.
    AddValues(2, {10});
    EXPECT_EQ(dev_->perfHud, nullptr);
    ASSERT_EQ(Show(0), DDI_OK);
    EXPECT_EQ(dev_->perfHud, nullptr);
    ASSERT_EQ(Show(1), DDI_OK);
    auto* hud = static_cast<PerfHud*>(dev_->perfHud);
    ASSERT_NE(hud, nullptr);
    for (uint32_t id : {2u, 3u, 5u})
        AddValues(id, {10, 10});
    EXPECT_EQ(hud->panels[3], nullptr);
    Capture();   // the first layout: page 2
    ASSERT_EQ(hud->page, 2u);
    for (uint32_t i = 0; i < 304; ++i)
        AddValues(2, {30});   // three quarters of 0..40
    ASSERT_EQ(dev_->device->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0), HOST_D3D_OK);
    std::vector<uint32_t> pixels = Capture();
    // 800 x 600: top 120, bottom 480; value 30 of 0..40 -> 120 + 360 / 4.
    const uint32_t row = 120 + 360 / 4;
    for (uint32_t x = 20; x < 600; x += 41) {
        EXPECT_EQ(pixels[row * 800 + x] & 0xFFFFFF, 0x00FF00u) << "x " << x;
        EXPECT_EQ(pixels[(row + 3) * 800 + x] & 0xFFFFFF, 0u) << "x " << x;
        EXPECT_EQ(pixels[480 * 800 + x] & 0xFFFFFF, 0xFFFFFFu) << "x " << x;
    }
    // Hidden: the next capture has no display.
    ASSERT_EQ(Show(0), DDI_OK);
    ASSERT_EQ(dev_->device->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0), HOST_D3D_OK);
    pixels = Capture();
    EXPECT_EQ(pixels[row * 800 + 20] & 0xFFFFFF, 0u);
    ASSERT_EQ(Show(1), DDI_OK);

    // Keys through the window: Tab from 2 to 5 and back (wrapping), Alt+'v'.
    HostSendMessage(dev_->window, HOST_WM_CHAR, 9, 0);
    EXPECT_EQ(hud->page, 5u);
    HostSendMessage(dev_->window, HOST_WM_CHAR, 9, 0);
    EXPECT_EQ(hud->page, 2u);
    HostSendMessage(dev_->window, HOST_WM_SYSCHAR, 'v', 0);
    HostSendMessage(dev_->window, HOST_WM_SYSCHAR, 'w', 0);
    EXPECT_EQ(g_hudItems, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1u << 31}}));
    // Opcode 28 kind 7 of the current page: the next page comes up.
    DdiRelease release{{sizeof release, DDI_OP_RELEASE}, 7, 2};
    EXPECT_EQ(DxDdiProcess(dev_->slot, sizeof release, &release), DDI_OK);
    EXPECT_EQ(hud->panels[2], nullptr);
    EXPECT_EQ(hud->page, 5u);
}

}   // namespace
