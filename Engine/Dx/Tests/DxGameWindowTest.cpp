// Both Direct3D back ends in one process (the client falls back from one to
// the other): their game windows share one window class, and each window's
// messages reach the procedure of the back end that made it.
#include <deque>

#include "Base/rtl/Handle.h"
#include "Engine/Dx/Tests/DxTestUtil.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostWindow.h"

namespace {

constexpr uint32_t kWindowed = 2;   // the windowed state set of both back ends

// The visible game windows a back end counts.
uint32_t ShownWindows(uint32_t backEnd)
{
    return backEnd == GR_BACK_END_DX8 ? g_dxVisibleWindows : g_dx9ShownWindows;
}

class DxGameWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostGfxTestReset();
        HostLibrarySetBuiltinState("d3d8.dll", HOST_LIBRARY_BUILTIN_PRESENT);
        HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_PRESENT);
        dxtest::Unload();
        dx9test::Unload();
    }
    void TearDown() override
    {
        for (HGrDevice device : devices_)
            if (device)
                HandleClose(device);
        EXPECT_EQ(DxBindRefCount(), 0u);
        EXPECT_EQ(Dx9BindRefCount(), 0u);
        dxtest::Unload();
        dx9test::Unload();
        // The last window of a back end posts a quit message.
        HostMsg msg{};
        while (HostPeekMessage(&msg, nullptr, HOST_WM_QUIT, HOST_WM_QUIT, HOST_PM_REMOVE)) {
        }
        HostGfxTestReset();
    }
    // A windowed device of the back end with its window and Direct3D device.
    HGrDevice& Windowed(uint32_t backEnd)
    {
        HGrDevice device = GrDeviceCreate(backEnd, 0, nullptr);
        EXPECT_NE(device, nullptr);
        GrDeviceSetState(device, kWindowed, GR_STATE_WIDTH, 64);
        GrDeviceSetState(device, kWindowed, GR_STATE_HEIGHT, 48);
        GrDeviceSelectStateSet(device, kWindowed);
        const uint32_t black = 0xFF000000;
        GrDeviceClear(device, DDI_CLEAR_COLOUR, &black);
        GrDeviceEndFrame(device);
        EXPECT_NE(GrDeviceGetWindow(device), nullptr);
        devices_.push_back(device);
        return devices_.back();
    }
    void Close(HGrDevice& device)
    {
        HandleClose(device);
        device = nullptr;
    }
    std::deque<HGrDevice> devices_;   // kept in place: callers hold references
};

// A user's resize of the window reaches its own device's settings, and only
// those.
void ExpectSizeReachesItsDevice(HGrDevice device, uint32_t width, uint32_t height, HGrDevice other)
{
    const uint32_t otherWidth = other ? GrDeviceGetStateOf(other, kWindowed, GR_STATE_WIDTH) : 0;
    HostSendMessage(GrDeviceGetWindow(device), HOST_WM_SIZE, HOST_SIZE_RESTORED, HostMakeLParam(width, height));
    EXPECT_EQ(GrDeviceGetStateOf(device, kWindowed, GR_STATE_WIDTH), width);
    EXPECT_EQ(GrDeviceGetStateOf(device, kWindowed, GR_STATE_HEIGHT), height);
    if (other) {
        EXPECT_EQ(GrDeviceGetStateOf(other, kWindowed, GR_STATE_WIDTH), otherWidth);
    }
}

struct Order {
    const char* name;
    uint32_t first, second;
    bool together;   // the first device lives on while the second is made
};
const Order kOrders[] = {
    {"8 then 9", GR_BACK_END_DX8, GR_BACK_END_DX9, false},
    {"9 then 8", GR_BACK_END_DX9, GR_BACK_END_DX8, false},
    {"8 beside 9", GR_BACK_END_DX8, GR_BACK_END_DX9, true},
    {"9 beside 8", GR_BACK_END_DX9, GR_BACK_END_DX8, true},
};

TEST_F(DxGameWindowTest, EachWindowIsDrivenByItsOwnBackEnd)
{
    for (const Order& order : kOrders) {
        SCOPED_TRACE(order.name);
        const uint32_t firstShown = ShownWindows(order.first), secondShown = ShownWindows(order.second);
        HGrDevice& first = Windowed(order.first);
        // The window counts among its own back end's visible windows.
        EXPECT_EQ(ShownWindows(order.first), firstShown + 1);
        EXPECT_EQ(ShownWindows(order.second), secondShown);
        ExpectSizeReachesItsDevice(first, 320, 200, nullptr);
        if (!order.together) {
            Close(first);
            EXPECT_EQ(ShownWindows(order.first), firstShown);
        }
        HGrDevice& second = Windowed(order.second);
        EXPECT_EQ(ShownWindows(order.second), secondShown + 1);
        EXPECT_EQ(ShownWindows(order.first), firstShown + (order.together ? 1 : 0));
        ExpectSizeReachesItsDevice(second, 400, 300, order.together ? first : nullptr);
        if (order.together)
            ExpectSizeReachesItsDevice(first, 256, 128, second);
        // Closing a window is counted by the back end that made it.
        Close(second);
        EXPECT_EQ(ShownWindows(order.second), secondShown);
        if (first)
            Close(first);
        EXPECT_EQ(ShownWindows(order.first), firstShown);
    }
}

}   // namespace
