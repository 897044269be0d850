// The Direct3D 9 device and game window through the graphics engine on the
// headless Host: creation and reset with their fall-backs, the lost state,
// placement, Alt+Enter, gamma, sticky keys and the end-to-end path.
#include <cmath>
#include <cstdio>
#include <string>
#include <cstring>
#include <functional>
#include <utility>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Dx9/Dx9Cursor.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Ime.h"
#include "Engine/Dx9/Tests/Dx9ModulesFake.h"
#include "Engine/Dx9/Tests/Dx9ShaderTestObject.h"
#include "Engine/Dx9/Tests/Dx9TestUtil.h"
#include "Engine/Dx9/Tests/Dx9WindowSizeCheck.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/HostCursor.h"
#include "Host/HostGdi.h"
#include "Host/HostInput.h"
#include "Host/HostSysParam.h"

using namespace dx9test;

namespace {

constexpr uint32_t kChangeSize = 0x2000, kChangeMove = 0x400, kChangeState = 0x80;

class Dx9DevTest : public Dx9Test {
protected:
    void SetUp() override
    {
        Dx9Test::SetUp();
        OsInputReset();
        HostSysParamReset();
        HostCursorReset();
    }
    void TearDown() override
    {
        OsInputReset();
        HostCursorReset();
        Dx9Test::TearDown();
    }
    static Dx9Device* RecordOf(HGrDevice device)
    {
        HHostWnd wnd = GrDeviceGetWindow(device);
        for (uint32_t slot = 0; slot < Dx9DdiSlotCount(); ++slot)
            if (Dx9DdiDevice(slot) && Dx9DdiDevice(slot)->window == wnd)
                return Dx9DdiDevice(slot);
        return nullptr;
    }
    // A windowed device of the given client size; the engine's first
    // change makes the Direct3D device.
    static HGrDevice Windowed(uint32_t width, uint32_t height)
    {
        HGrDevice device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        EXPECT_NE(device, nullptr);
        GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_WIDTH, width);
        GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_HEIGHT, height);
        GrDeviceSelectStateSet(device, DX9_STATE_WINDOWED);
        GrDeviceValidate(device);
        return device;
    }
    static uint32_t Apply(Dx9Device* dev, uint32_t flags)
    {
        DdiApplyChanges record{{sizeof record, DDI_OP_APPLY_CHANGES}, flags};
        return Dx9DdiProcess(dev->slot, sizeof record, &record);
    }
    static const HostD3dPresentParameters9& Params(const HostGfxCall& call, uint32_t index)
    {
        return *reinterpret_cast<const HostD3dPresentParameters9*>(call.args[index]);
    }
};

TEST_F(Dx9DevTest, DepthFallsBackToD16)
{
    HostGfxTestFailWhen(
        "CreateDevice", [](const HostGfxCall& call) { return Params(call, 4).autoDepthStencilFormat == DX9_DEPTH_D24S8; },
        HOST_E_FAIL);
    HGrDevice device = Windowed(64, 48);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dev->device, nullptr);
    EXPECT_EQ(dev->depthFormat, uint32_t(DX9_DEPTH_D16));
    EXPECT_FALSE(dev->stencil);
    uint32_t caps = GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_CAPS);
    EXPECT_EQ(caps, dev->adapter.capsFlags);
    EXPECT_FALSE(caps & 0x40000);
    // Three behaviours were tried with D24S8, then the first with D16 won.
    EXPECT_EQ(HostGfxTestCallCount("CreateDevice"), 4u);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_FULL_SCREEN, GR_STATE_VIDEO_MEMORY), dev->adapter.videoMemory);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_NO_WINDOW, GR_STATE_VENDOR_ID), dev->adapter.vendorId);
    HandleClose(device);
}

// The crash report's device section: the text the report holds, once for
// the process however many devices were made.
std::string g_expectedInfo;

void CheckReport(const char*, const char*, const char*, int, uint32_t, char* report)
{
    std::string text(report);
    size_t count = 0;
    for (size_t at = text.find("*--> DirectX Device Info <--*\r\n"); at != std::string::npos;
         at = text.find("*--> DirectX Device Info <--*", at + 1))
        ++count;
    size_t at = text.find(g_expectedInfo);
    uint32_t compat = 0, memory = 0;
    bool tail = at != std::string::npos &&
                std::sscanf(text.c_str() + at + g_expectedInfo.size(), "Compat      = 0x%08x\r\nVidMem      = %u MB\r\n",
                            &compat, &memory) == 2;
    std::fprintf(stderr, "sections %zu text %d memory %u\n", count, tail ? 1 : 0, memory);
}

TEST_F(Dx9DevTest, DeviceInformationReportedOnce)
{
    HostD3dAdapterIdentifier9 id{};
    ASSERT_EQ(Dx9BindGet()->GetAdapterIdentifier(0, 0, &id), HOST_D3D_OK);
    char head[700];
    std::snprintf(head, sizeof head,
                  "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\nDescription = %s\r\n",
                  id.vendorId, id.deviceId, unsigned(id.driverVersion >> 48 & 0xFFFF),
                  unsigned(id.driverVersion >> 32 & 0xFFFF), unsigned(id.driverVersion >> 16 & 0xFFFF),
                  unsigned(id.driverVersion & 0xFFFF), id.description);
    g_expectedInfo = head;
    Dx9AdapterInfo adapter{};
    ASSERT_TRUE(Dx9EnumGetAdapter(0, &adapter));
    const uint32_t megabytes = (adapter.videoMemory + 0x80000) >> 20;
    EXPECT_DEATH(
        {
            HGrDevice first = Windowed(32, 32);
            HGrDevice second = Windowed(32, 32);
            (void)first;
            (void)second;
            EdSetCrashDialogHook(CheckReport);
            ED_FAIL("report");
        },
        "sections 1 text 1 memory " + std::to_string(megabytes) + "\n");
}

TEST_F(Dx9DevTest, StencilDepthAndCompat4000)
{
    HGrDevice device = Windowed(64, 48);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->depthFormat, uint32_t(DX9_DEPTH_D24S8));
    EXPECT_TRUE(GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_CAPS) & 0x40000);

    // Windowed with compatibility flag 0x4000 never tries D24S8.
    dev->adapter.compatFlags |= 0x4000;
    std::vector<uint32_t> formats;
    HostGfxTestFailWhen(
        "Reset",
        [&formats](const HostGfxCall& call) {
            formats.push_back(Params(call, 0).autoDepthStencilFormat);
            return false;
        },
        HOST_E_FAIL);
    EXPECT_EQ(Apply(dev, kChangeSize), DDI_OK);
    EXPECT_EQ(formats, std::vector<uint32_t>{DX9_DEPTH_D16});
    EXPECT_EQ(dev->depthFormat, uint32_t(DX9_DEPTH_D16));
    EXPECT_FALSE(GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_CAPS) & 0x40000);
    HandleClose(device);
}

TEST_F(Dx9DevTest, BehaviourAttemptsAndTheLostDevice)
{
    // The hardware profile: pure hardware, hardware, software. With
    // software processing (compatibility 0x40): 0x30, which the Host refuses
    // as the public run time does, then 0x20.
    struct Case {
        uint32_t compat;
        std::vector<uint32_t> behaviours;
    };
    for (const Case& c : {Case{0, {0x50, 0x40, 0x20}}, Case{0x40, {0x30, 0x20, 0x20}}}) {
        HostGfxTestReset();
        HGrDevice device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        // The newest record (asking the engine for the window would apply
        // its first changes already).
        Dx9Device* dev = Dx9DdiDevice(Dx9DdiSlotCount() - 1);
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->device, nullptr);
        dev->adapter.compatFlags |= c.compat;
        bool failing = true;
        std::vector<uint32_t> tried;
        HostGfxTestFailWhen(
            "CreateDevice",
            [&](const HostGfxCall& call) {
                if (Params(call, 4).autoDepthStencilFormat == DX9_DEPTH_D24S8)
                    tried.push_back(static_cast<uint32_t>(call.args[3]));
                return failing;
            },
            HOST_E_FAIL);
        GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_WIDTH, 32);
        GrDeviceSelectStateSet(device, DX9_STATE_WINDOWED);
        // Every attempt fails: the device is lost and opcode 17 answers 1.
        EXPECT_FALSE(GrDeviceValidate(device));
        EXPECT_EQ(tried, c.behaviours);
        EXPECT_TRUE(dev->lost);
        EXPECT_EQ(dev->device, nullptr);
        EXPECT_EQ(Apply(dev, kChangeSize), DDI_NOT_APPLIED);
        EXPECT_EQ(Dx9DevBeginScene(dev), DDI_LOST);
        // The next change retries and succeeds.
        failing = false;
        EXPECT_EQ(Apply(dev, kChangeSize), DDI_OK);
        EXPECT_FALSE(dev->lost);
        ASSERT_NE(dev->device, nullptr);
        EXPECT_EQ(dev->softwareVertexProcessing, c.compat != 0);
        HandleClose(device);
    }
}

TEST_F(Dx9DevTest, PresentationParameters)
{
    HGrDevice device = Windowed(64, 48);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    HostD3dPresentParameters9 last{};
    HostGfxTestFailWhen(
        "Reset",
        [&last](const HostGfxCall& call) {
            last = Params(call, 0);
            return false;
        },
        HOST_E_FAIL);
    // Setting 15: unset -> default (0), 1 -> one, 0 -> immediate.
    EXPECT_EQ(Apply(dev, kChangeSize), DDI_OK);
    EXPECT_EQ(last.presentationInterval, 0u);
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_VSYNC, 1);
    EXPECT_EQ(Apply(dev, kChangeSize), DDI_OK);
    EXPECT_EQ(last.presentationInterval, 1u);
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_VSYNC, 0);
    EXPECT_EQ(Apply(dev, kChangeSize), DDI_OK);
    EXPECT_EQ(last.presentationInterval, 0x80000000u);
    EXPECT_EQ(last.windowed, 1);
    EXPECT_EQ(last.backBufferWidth, 64u);
    EXPECT_EQ(last.backBufferHeight, 48u);
    EXPECT_EQ(last.swapEffect, 1u);

    // A 1 x 0 client rectangle gives a 1 x 1 back buffer.
    dev->clientRect = {10, 10, 11, 10};
    EXPECT_EQ(Dx9DevResetDevice(dev), 1u);
    EXPECT_EQ(last.backBufferWidth, 1u);
    EXPECT_EQ(last.backBufferHeight, 1u);
    HandleClose(device);
}

TEST_F(Dx9DevTest, ResetNoticesAndTheReleaseOrder)
{
    HGrDevice device = Windowed(64, 48);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    // The creation posted no reset notice.
    EXPECT_EQ(AppMessages(OS_INPUT_APP_8001), 0u);
    const uint32_t resets = GrDeviceGetResetCount(device);

    // A default-pool resource alive refuses a reset...
    IHostSurface9* surface = nullptr;
    ASSERT_EQ(dev->device->CreateOffscreenPlainSurface(8, 8, HOST_D3DFMT_X8R8G8B8, HOST_D3DPOOL_DEFAULT, &surface,
                                                     nullptr),
              HOST_D3D_OK);
    HostD3dPresentParameters9 pp{64, 48, dev->desktopMode.format, 0, 0, 0, 1, dev->window, 1, 1, DX9_DEPTH_D16,
                                 0, 0, 0};
    EXPECT_NE(dev->device->Reset(&pp), HOST_D3D_OK);
    // ...so the device releases its own (the read-back surface here) before it.
    dev->readSurface = surface;
    EXPECT_EQ(Apply(dev, kChangeSize), DDI_OK);
    EXPECT_FALSE(dev->lost);
    EXPECT_EQ(dev->readSurface, nullptr);
    EXPECT_EQ(AppMessages(OS_INPUT_APP_8001), 1u);
    EXPECT_EQ(GrDeviceGetResetCount(device), resets + 1);
    HandleClose(device);
}

TEST_F(Dx9DevTest, ChangeFlagsReachTheModules)
{
    HGrDevice device = Windowed(64, 48);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    using Names = std::vector<std::string>;
    auto apply = [dev](uint32_t flags) {
        Dx9FakeCalls().clear();
        return Apply(dev, flags);
    };
    // A reset: the video-memory objects go first, the state cache, shaders
    // and textures come back after; then clip planes and viewport.
    uint64_t viewports = HostGfxTestCallCount("SetViewport");
    EXPECT_EQ(apply(kChangeSize), DDI_OK);
    EXPECT_EQ(Dx9FakeNames(), (Names{"TexReleaseAll", "ResetStateCache", "TexRecreateAll"}));
    EXPECT_EQ(HostGfxTestCallCount("SetViewport"), viewports + 1);
    EXPECT_NE(dev->shader.cache, nullptr);
    EXPECT_EQ(Dx9FakeCalls()[0].a, 0u);   // default-pool copies only
    // Shader level: the shader objects destroyed around the change, the
    // level re-read.
    Dx9TestShaderMakersOn();
    ASSERT_NE(Dx9ShaderGetObject(dev, 3), nullptr);
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_MATERIAL_LEVEL, 1);
    EXPECT_EQ(apply(0x1000), DDI_OK);
    EXPECT_EQ(Dx9FakeCalls(), (std::vector<Dx9FakeCall>{{"ObjectDestroy", 3, 1}}));
    EXPECT_NE(dev->shader.cache, nullptr);
    EXPECT_EQ(dev->shaderLevel, 1u);
    // Trilinear filtering wanted and offered.
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_SHADER_MODE, 1);
    ASSERT_NE(Dx9ShaderGetObject(dev, 4), nullptr);
    EXPECT_EQ(apply(0x20000), DDI_OK);
    EXPECT_EQ(Dx9FakeCalls(), (std::vector<Dx9FakeCall>{{"ObjectDestroy", 4, 1}}));
    EXPECT_EQ(dev->trilinear, (dev->adapter.capsFlags & DX9_CAPS_MIP_LINEAR) != 0);
    // Texture detail and the viewport alone.
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_TEXTURE_DETAIL, 2);
    viewports = HostGfxTestCallCount("SetViewport");
    EXPECT_EQ(apply(0x8000 | 0x40000), DDI_OK);
    EXPECT_EQ(Dx9FakeCalls(), (std::vector<Dx9FakeCall>{{"TexSetBaseLod", 2}}));
    EXPECT_EQ(HostGfxTestCallCount("SetViewport"), viewports + 1);
    // While lost none of the device steps run.
    dev->lost = true;
    viewports = HostGfxTestCallCount("SetViewport");
    EXPECT_EQ(apply(0x2 | 0x20 | 0x40000), DDI_OK);
    EXPECT_TRUE(Dx9FakeCalls().empty());
    EXPECT_EQ(HostGfxTestCallCount("SetViewport"), viewports);
    dev->lost = false;
    // Destruction releases everything, the shaders and the texture table too.
    ASSERT_NE(Dx9ShaderGetObject(dev, 5), nullptr);
    Dx9TestShaderMakersOff();
    Dx9FakeCalls().clear();
    HandleClose(device);
    EXPECT_EQ(Dx9FakeCalls(),
              (std::vector<Dx9FakeCall>{{"TexReleaseAll", 1},
                                        {"ObjectDestroy", 5, 1}}));
}

TEST_F(Dx9DevTest, AResetClearsTheShaderCachesAndSendsTheStatesAgain)
{
    HGrDevice device = Windowed(64, 48);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    Dx9TestShaderMakersOn();
    // SRCBLEND 5, DESTBLEND 6, ALPHABLENDENABLE 1; sampler 0 ADDRESSU 3;
    // a cached vertex constant; a shader object.
    const uint32_t blend[] = {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};
    Dx9ShaderApplyRenderStates(dev, 5, blend);
    const uint32_t sampler[] = {1u << 1, 3};
    Dx9ShaderApplySamplerStates(dev, 0, 2, sampler);
    const float constant[4] = {1, 2, 3, 4};
    std::memcpy(dev->shader.vsConstants[10], constant, sizeof constant);
    ASSERT_NE(Dx9ShaderGetObject(dev, 6), nullptr);

    const uint64_t resets = HostGfxTestCallCount("Reset");
    EXPECT_EQ(Apply(dev, kChangeSize), DDI_OK);
    EXPECT_EQ(HostGfxTestCallCount("Reset"), resets + 1);
    EXPECT_EQ(dev->shader.renderMask[0] | dev->shader.renderMask[1] | dev->shader.samplerMask[0], 0u);
    uint32_t value = 0;
    dev->device->GetRenderState(19, &value);
    EXPECT_EQ(value, 2u);
    dev->device->GetSamplerState(0, 1, &value);
    EXPECT_EQ(value, 1u);
    float back[4] = {};
    dev->device->GetVertexShaderConstantF(10, back, 1);
    EXPECT_EQ(std::memcmp(back, constant, sizeof back), 0);
    // The record is sent in full again.
    const uint64_t sent = HostGfxTestCallCount("SetRenderState");
    Dx9ShaderApplyRenderStates(dev, 5, blend);
    EXPECT_EQ(HostGfxTestCallCount("SetRenderState") - sent, 3u);
    dev->device->GetRenderState(19, &value);
    EXPECT_EQ(value, 5u);

    // A shader-level change destroys the objects and the cache; the next
    // use builds the object again.
    Dx9FakeCalls().clear();
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_MATERIAL_LEVEL, 1);
    EXPECT_EQ(Apply(dev, 0x1000), DDI_OK);
    EXPECT_EQ(Dx9FakeCalls(), (std::vector<Dx9FakeCall>{{"ObjectDestroy", 6, 1}}));
    EXPECT_NE(dev->shader.cache, nullptr);
    Dx9FakeCalls().clear();
    ASSERT_NE(Dx9ShaderGetObject(dev, 6), nullptr);
    EXPECT_EQ(Dx9FakeCalls(), (std::vector<Dx9FakeCall>{{"ShaderStageCreate", 6}}));
    Dx9TestShaderMakersOff();
    HandleClose(device);
}

TEST_F(Dx9DevTest, PlacementMovesAndMinimisedWindows)
{
    HGrDevice device = Windowed(200, 100);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    // A move to (-300, 40) is stored as it comes, then placed inside the
    // work area by the next placement.
    HostSendMessage(dev->window, HOST_WM_MOVE, 0, HostMakeLParam(uint16_t(-300), 40));
    uint32_t stored = 0;
    ASSERT_TRUE(GrDeviceSlotGetState(dev->slot, GR_STATE_WINDOW_X, &stored));
    EXPECT_EQ(int32_t(stored), -300);
    EXPECT_EQ(Apply(dev, kChangeMove), DDI_OK);
    EXPECT_EQ(int32_t(GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_WINDOW_X)),
              dev->workArea.left + dev->borders.left);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_WINDOW_Y), 40u);
    EXPECT_EQ(dev->clientRect.left, dev->workArea.left + dev->borders.left);

    // Moves and sizes sent during a reset change nothing.
    const uint32_t x = GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_WINDOW_X);
    g_dx9Busy = true;
    HostSendMessage(dev->window, HOST_WM_MOVE, 0, HostMakeLParam(77, 77));
    HostSendMessage(dev->window, HOST_WM_SIZE, HOST_SIZE_RESTORED, HostMakeLParam(33, 33));
    g_dx9Busy = false;
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_WINDOW_X), x);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_WIDTH), 200u);

    // Minimised: moves and sizes are ignored, and a change that needs a
    // reset only takes its other steps (the frame limit here).
    HostShowWindow(dev->window, HOST_SW_MINIMIZE);
    ASSERT_TRUE(HostIsIconic(dev->window));
    HostSendMessage(dev->window, HOST_WM_MOVE, 0, HostMakeLParam(66, 66));
    HostSendMessage(dev->window, HOST_WM_SIZE, HOST_SIZE_MINIMIZED, 0);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_WINDOW_X), x);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_WIDTH), 200u);
    const uint64_t resets = HostGfxTestCallCount("Reset");
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_FRAME_LIMIT, 50);
    EXPECT_EQ(Apply(dev, kChangeSize | 0x10), DDI_OK);
    EXPECT_EQ(HostGfxTestCallCount("Reset"), resets);
    EXPECT_EQ(dev->minFrameMs, 20u);

    // Borders wider than the work area leave a size of 0, not a huge one.
    dev->borders = {0, 0, 5000, 5000};
    Dx9DevComputeWindowRect(dev);
    EXPECT_EQ(dev->clientRect.right, dev->clientRect.left);
    EXPECT_EQ(dev->clientRect.bottom, dev->clientRect.top);
    HandleClose(device);
}

// The interface learns the client size of the window it draws into from the
// first frame on, even when the first settings keep the size the window was
// made with.
TEST_F(Dx9DevTest, TheInputQueueHearsTheFirstClientSizeOnce)
{
    ExpectFirstClientSizes(DX9_STATE_WINDOWED, Windowed);
}

TEST_F(Dx9DevTest, AltEnterSwitchesAndFallsBack)
{
    HostGfxTestFailWhen(
        "Reset",
        [](const HostGfxCall& call) {
            return !Params(call, 0).windowed && Params(call, 0).fullScreenRefreshRateInHz != 0;
        },
        HOST_D3DERR_NOTAVAILABLE);
    HGrDevice device = Windowed(64, 48);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    // Full screen at 75 Hz fails: setting 8 becomes 0 and full screen works.
    GrDeviceSetState(device, DX9_STATE_FULL_SCREEN, GR_STATE_REFRESH_RATE, 75);
    EXPECT_EQ(HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF100, 0x0D), 0);
    EXPECT_EQ(dev->state, uint32_t(DX9_STATE_FULL_SCREEN));
    EXPECT_FALSE(dev->lost);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_FULL_SCREEN, GR_STATE_REFRESH_RATE), 0u);
    HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF100, 0x0D);
    EXPECT_EQ(dev->state, uint32_t(DX9_STATE_WINDOWED));

    // Every full-screen reset failing: back to windowed, the rate restored.
    HostGfxTestFailWhen("Reset", [](const HostGfxCall& call) { return !Params(call, 0).windowed; },
                        HOST_D3DERR_NOTAVAILABLE);
    GrDeviceSetState(device, DX9_STATE_FULL_SCREEN, GR_STATE_REFRESH_RATE, 75);
    HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF100, 0x0D);
    EXPECT_EQ(dev->state, uint32_t(DX9_STATE_WINDOWED));
    EXPECT_FALSE(dev->lost);
    EXPECT_EQ(GrDeviceGetStateSet(device), uint32_t(DX9_STATE_WINDOWED));
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_FULL_SCREEN, GR_STATE_REFRESH_RATE), 75u);

    // In state 1 Alt+Enter changes nothing but is still swallowed.
    GrDeviceSelectStateSet(device, DX9_STATE_NO_WINDOW);
    GrDeviceValidate(device);
    ASSERT_EQ(dev->state, uint32_t(DX9_STATE_NO_WINDOW));
    const uint64_t resets = HostGfxTestCallCount("Reset");
    EXPECT_EQ(HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF100, 0x0D), 0);
    EXPECT_EQ(dev->state, uint32_t(DX9_STATE_NO_WINDOW));
    EXPECT_EQ(HostGfxTestCallCount("Reset"), resets);
    HandleClose(device);
}

TEST_F(Dx9DevTest, MaximiseFallsBackToThePreviousState)
{
    HGrDevice device = Windowed(64, 48);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF030, 0), 0);
    EXPECT_EQ(dev->state, uint32_t(DX9_STATE_FULL_SCREEN));
    HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF100, 0x0D);
    ASSERT_EQ(dev->state, uint32_t(DX9_STATE_WINDOWED));
    // Full screen cannot be made: back to the windowed set.
    HostGfxTestFailWhen("Reset", [](const HostGfxCall& call) { return !Params(call, 0).windowed; },
                        HOST_D3DERR_NOTAVAILABLE);
    HostSendMessage(dev->window, HOST_WM_SYSCOMMAND, 0xF030, 0);
    EXPECT_EQ(dev->state, uint32_t(DX9_STATE_WINDOWED));
    EXPECT_FALSE(dev->lost);
    EXPECT_EQ(GrDeviceGetStateSet(device), uint32_t(DX9_STATE_WINDOWED));
    HandleClose(device);
}

TEST_F(Dx9DevTest, RefusedCreationsKeepTheBindingBalanced)
{
    // No run time: 5; an adapter past the table: 4. Neither leaves a record
    // or a reference (the fixture checks the count).
    HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_ABSENT);
    Unload();
    EXPECT_EQ(GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr), nullptr);
    HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_PRESENT);
    EXPECT_EQ(GrDeviceCreate(GR_BACK_END_DX9, 1, nullptr), nullptr);
    EXPECT_EQ(Dx9DdiSlotCount(), 0u);
    EXPECT_EQ(Dx9BindRefCount(), 0u);
}

TEST_F(Dx9DevTest, ClosingTheLastShownWindowPostsQuit)
{
    HostMsg msg{};
    while (HostPeekMessage(&msg, nullptr, HOST_WM_QUIT, HOST_WM_QUIT, HOST_PM_REMOVE)) {
    }
    const uint32_t before = g_dx9ShownWindows;
    HGrDevice first = Windowed(32, 32);
    HGrDevice second = Windowed(32, 32);
    EXPECT_EQ(g_dx9ShownWindows, before + 2);
    Dx9Device* dev = RecordOf(second);
    ASSERT_NE(dev, nullptr);
    // Deactivation lowers the priority (recorded).
    HostSendMessage(dev->window, HOST_WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(HostGetPriorityClass(), uint32_t(HOST_IDLE_PRIORITY_CLASS));
    HandleClose(first);
    EXPECT_FALSE(HostPeekMessage(&msg, nullptr, HOST_WM_QUIT, HOST_WM_QUIT, HOST_PM_REMOVE));
    // Opcode 2 closes the window; the record stays until opcode 5.
    DdiRecord close{sizeof close, DDI_OP_DESTROY_WINDOW};
    EXPECT_EQ(Dx9DdiProcess(dev->slot, sizeof close, &close), DDI_OK);
    EXPECT_EQ(dev->window, nullptr);
    EXPECT_EQ(dev->state, uint32_t(DX9_STATE_NO_WINDOW));
    EXPECT_EQ(g_dx9ShownWindows, before);
    EXPECT_EQ(HostGetPriorityClass(), uint32_t(HOST_NORMAL_PRIORITY_CLASS));
    EXPECT_TRUE(HostPeekMessage(&msg, nullptr, HOST_WM_QUIT, HOST_WM_QUIT, HOST_PM_REMOVE));
    // Destroying a device whose window is already gone passes.
    HandleClose(second);
    EXPECT_EQ(Dx9DdiSlotCount(), 0u);
}

TEST_F(Dx9DevTest, GammaRampAndItsRestore)
{
    HGrDevice device = Windowed(32, 32);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(dev->adapter.capsFlags & DX9_CAPS_GAMMA);
    HostD3dGammaRamp original{};
    dev->device->GetGammaRamp(0, &original);
    // Gamma 0 is 1.0: the identity ramp.
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_GAMMA, 0x20000);
    GrDeviceValidate(device);
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_GAMMA, 0);
    EXPECT_EQ(Apply(dev, 0x20), DDI_OK);
    HostD3dGammaRamp first{};
    dev->device->GetGammaRamp(0, &first);
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(first.red[i], uint16_t(std::floor(i / 255.0 * 65535.0))) << i;
        ASSERT_EQ(first.blue[i], first.red[i]) << i;
    }
    // The same again: entry 255 flips its lowest bit so that it applies.
    EXPECT_EQ(Apply(dev, 0x20), DDI_OK);
    HostD3dGammaRamp second{};
    dev->device->GetGammaRamp(0, &second);
    EXPECT_EQ(second.red[255], first.red[255] ^ 1);
    EXPECT_EQ(second.green[255], first.green[255] ^ 1);
    EXPECT_EQ(second.red[254], first.red[254]);

    // Destruction gives the display back the ramp it had.
    std::vector<HostD3dGammaRamp> set;
    HostGfxTestFailWhen(
        "SetGammaRamp",
        [&set](const HostGfxCall& call) {
            set.push_back(*reinterpret_cast<const HostD3dGammaRamp*>(call.args[2]));
            return false;
        },
        HOST_E_FAIL);
    HandleClose(device);
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(std::memcmp(&set.back(), &original, sizeof original), 0);
}

TEST_F(Dx9DevTest, ActivationStickyKeysAndPriority)
{
    HGrDevice device = Windowed(32, 32);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    HostStickyKeys user{sizeof(HostStickyKeys), HOST_SKF_HOTKEYACTIVE | HOST_SKF_AVAILABLE};
    ASSERT_TRUE(HostSetStickyKeys(&user));
    const uint32_t writes = HostStickyKeysSetCount();
    auto flags = [] {
        HostStickyKeys keys{sizeof(HostStickyKeys), 0};
        HostGetStickyKeys(&keys);
        return keys.flags;
    };
    // Deactivating without a saved record leaves the setting.
    HostSendMessage(dev->window, HOST_WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(flags(), user.flags);
    EXPECT_EQ(HostStickyKeysSetCount(), writes);
    EXPECT_EQ(HostGetPriorityClass(), uint32_t(HOST_IDLE_PRIORITY_CLASS));
    // Activation turns the hot key off, also when it comes twice;
    // deactivation gives the user's settings back.
    HostSendMessage(dev->window, HOST_WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(flags(), uint32_t(HOST_SKF_AVAILABLE));
    EXPECT_EQ(HostGetPriorityClass(), uint32_t(HOST_NORMAL_PRIORITY_CLASS));
    HostSendMessage(dev->window, HOST_WM_ACTIVATEAPP, 1, 0);
    HostSendMessage(dev->window, HOST_WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(flags(), user.flags);
    EXPECT_EQ(HostStickyKeysSetCount(), writes + 2);
    // A window closed while in front gives them back too.
    HostSendMessage(dev->window, HOST_WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(flags(), uint32_t(HOST_SKF_AVAILABLE));
    HandleClose(device);
    EXPECT_EQ(flags(), user.flags);
}

TEST(Dx9CursorTest, TransparentPixels)
{
    // Alpha 0x7F everywhere: all AND bits 1, colour 0, in both depths.
    std::vector<uint8_t> alpha(32 * 32, 0x7F);
    for (bool colour32 : {true, false}) {
        std::vector<uint8_t> colour(32 * 32 * 4, 0xAB);
        uint8_t mask[32 * 4];
        Dx9CursorPlanes(alpha.data(), colour.data(), colour32, mask);
        for (uint8_t byte : mask)
            ASSERT_EQ(byte, 0xFF);
        const size_t bytes = colour32 ? 4 : 2;
        for (size_t i = 0; i < 32 * 32 * bytes; ++i)
            ASSERT_EQ(colour[i], 0) << i;
        // The 16-bit plane is half the size: what lies beyond is untouched.
        EXPECT_EQ(colour.back(), colour32 ? 0 : 0xAB);
    }
    // One opaque pixel in row 1, column 9: its AND bit is 0, its colour kept.
    alpha[32 + 9] = 0x80;
    std::vector<uint8_t> colour(32 * 32 * 4, 0xAB);
    uint8_t mask[32 * 4];
    Dx9CursorPlanes(alpha.data(), colour.data(), true, mask);
    EXPECT_EQ(mask[4 + 1], 0xFF & ~0x40);
    EXPECT_EQ(colour[(32 + 9) * 4], 0xAB);
    EXPECT_EQ(colour[(32 + 8) * 4], 0);
}

// The engine's texture copy, recorded: alpha 0x7F everywhere, colour 0xAB.
std::vector<std::pair<uint32_t, uint32_t>> g_blts;
void FakeTextureBlt(uint32_t, uint8_t* dst, const DdiTextureBltArgs* args)
{
    g_blts.emplace_back(uint32_t(args->format), args->pitch);
    std::memset(dst, args->format == ImgFormat(12) ? 0x7F : 0xAB, size_t(args->pitch) * 32);
}

TEST_F(Dx9DevTest, CursorFromATexture)
{
    HGrDevice device = Windowed(32, 32);
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    const auto engineBlt = g_dx9Services.textureBlt;
    g_dx9Services.textureBlt = FakeTextureBlt;
    g_blts.clear();
    Call set;
    auto& record = set.Add<DdiSetCursor>(DDI_OP_SET_CURSOR);
    record.textureId = 5;
    record.hotSpotX = 3;
    EXPECT_EQ(set.Run(dev->slot), DDI_OK);
    // A 32-bit display: alpha as format 12 (pitch 32), colour as format 0 (pitch 128).
    ASSERT_TRUE(Dx9FormatIs32Bit(dev->currentMode.format));
    EXPECT_EQ(g_blts, (std::vector<std::pair<uint32_t, uint32_t>>{{12, 32}, {0, 128}}));
    ASSERT_NE(dev->cursor, nullptr);
    EXPECT_EQ(HostGetCursor(), dev->cursor);
    EXPECT_EQ(HostGetClassCursor(dev->window), dev->cursor);
    HostCursorImage image;
    ASSERT_TRUE(HostGetCursorImage(dev->cursor, &image));
    EXPECT_EQ(image.xHotspot, 3u);
    EXPECT_EQ(image.colourBits, 32u);
    EXPECT_EQ(image.mask, std::vector<uint8_t>(32 * 4, 0xFF));
    EXPECT_EQ(image.colour, std::vector<uint8_t>(32 * 32 * 4, 0));
    // A 16-bit display: the colour plane is format 5 (pitch 64), 16 bits.
    g_blts.clear();
    dev->currentMode.format = HOST_D3DFMT_R5G6B5;
    Dx9DevUpdateCursor(dev);
    EXPECT_EQ(g_blts, (std::vector<std::pair<uint32_t, uint32_t>>{{12, 32}, {5, 64}}));
    ASSERT_TRUE(HostGetCursorImage(dev->cursor, &image));
    EXPECT_EQ(image.colourBits, 16u);
    EXPECT_EQ(HostCursorCount(), 1u);
    // A reset that no cursor change asked for (multisampling) makes it again.
    EXPECT_EQ(Apply(dev, 0x100), DDI_OK);
    ASSERT_NE(dev->cursor, nullptr);
    EXPECT_EQ(HostGetCursor(), dev->cursor);
    EXPECT_EQ(HostCursorCount(), 1u);
    // No cursor: none in force; a non-HAL device answers 7.
    record.textureId = GR_ID_NONE;
    EXPECT_EQ(set.Run(dev->slot), DDI_OK);
    EXPECT_EQ(dev->cursor, nullptr);
    EXPECT_EQ(HostGetCursor(), nullptr);
    EXPECT_EQ(HostCursorCount(), 0u);
    dev->adapter.capsFlags &= ~DX9_CAPS_HAL;
    EXPECT_EQ(set.Run(dev->slot), DDI_FAILED);
    g_dx9Services.textureBlt = engineBlt;
    HandleClose(device);
}

// The input-method layer, recorded.
std::vector<std::string> g_ime;
HHostWnd g_imeWindow = nullptr;
void ImeNote(const std::string& call, HHostWnd wnd = nullptr)
{
    g_ime.push_back(wnd ? call + (wnd == g_imeWindow ? " wnd" : " other") : call);
}
const DxImeHooks kRecordingIme{
    [] { ImeNote("initialize"); },
    [](HHostWnd wnd) {
        g_imeWindow = wnd;
        ImeNote("attach", wnd);
    },
    [](HHostWnd wnd) { ImeNote("shutdown", wnd); },
    [](int fullscreen) { ImeNote("fullscreen " + std::to_string(fullscreen)); },
    [](HHostWnd wnd) { ImeNote("disable", wnd); },
    [](HHostWnd wnd) { ImeNote("enable", wnd); },
    [](uint32_t list) { ImeNote("closeCandidates " + std::to_string(list)); },
    [](uint32_t list, uint32_t index) { ImeNote("selectCandidate " + std::to_string(list) + " " + std::to_string(index)); },
    [](uint32_t list, uint32_t index) {
        ImeNote("selectCandidatePage " + std::to_string(list) + " " + std::to_string(index));
    },
    [] { ImeNote("cancelComposition"); },
    [] { ImeNote("completeComposition"); },
};

TEST_F(Dx9DevTest, TheWindowDrivesTheInputMethodLayer)
{
    g_ime.clear();
    DxSetImeHooks(&kRecordingIme);
    HGrDevice device = Windowed(32, 32);
    for (uint32_t command = 0; command <= 6; ++command)
        GrDeviceImeCommand(device, command, 10 + command, 20 + command);
    GrDeviceValidate(device);
    // A full-screen switch tells the layer before the reset.
    HostSendMessage(GrDeviceGetWindow(device), HOST_WM_SYSCOMMAND, 0xF100, 0x0D);
    HandleClose(device);
    DxSetImeHooks(nullptr);
    const std::vector<std::string> expected{
        "initialize", "attach wnd", "fullscreen 0", "disable wnd", "enable wnd", "closeCandidates 12",
        "selectCandidate 13 23", "selectCandidatePage 14 24", "cancelComposition", "completeComposition",
        "fullscreen 1", "shutdown wnd"};
    EXPECT_EQ(g_ime, expected);
}

TEST_F(Dx9DevTest, EndToEndThroughTheEngine)
{
    // Strict mode reports Host rule violations, resources alive at the
    // device's release among them.
    HostGfxTestSetStrict(true);
    // The engine chooses this back end for the default profile.
    HGrDevice device = GrDeviceCreate(GR_BACK_END_CHOOSE, 0, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(GrDeviceGetBackEnd(device), uint32_t(GR_BACK_END_DX9));
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_WIDTH, 120);
    GrDeviceSetState(device, DX9_STATE_WINDOWED, GR_STATE_HEIGHT, 90);
    GrDeviceSelectStateSet(device, DX9_STATE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    Dx9Device* dev = RecordOf(device);
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dev->device, nullptr);
    EXPECT_TRUE(HostIsWindowVisible(dev->window));
    EXPECT_EQ(dev->backBufferDesc.width, 120u);

    // Full screen in a mode of the adapter's list other than the desktop's, and back.
    uint32_t width = 0, height = 0, bits = 0, rate = 0;
    bool found = false;
    for (uint32_t mode = 0; GrDeviceGetAdapterInfo(GR_BACK_END_DX9, 0, mode, &width, &height, &bits, &rate); ++mode)
        if (width != dev->desktopMode.width && width >= 320) {
            found = true;
            break;
        }
    ASSERT_TRUE(found);
    GrDeviceSetState(device, DX9_STATE_FULL_SCREEN, GR_STATE_WIDTH, width);
    GrDeviceSetState(device, DX9_STATE_FULL_SCREEN, GR_STATE_HEIGHT, height);
    GrDeviceSelectStateSet(device, DX9_STATE_FULL_SCREEN);
    ASSERT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(dev->state, uint32_t(DX9_STATE_FULL_SCREEN));
    EXPECT_EQ(dev->backBufferDesc.width, width);
    EXPECT_EQ(dev->backBufferDesc.height, height);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_FULL_SCREEN, GR_STATE_WIDTH), width);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_FULL_SCREEN, GR_STATE_COLOUR_DEPTH), 32u);
    GrDeviceSelectStateSet(device, DX9_STATE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(dev->backBufferDesc.width, 120u);
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_HEIGHT), 90u);

    // The Host loses the device at a present (made here straight on the
    // device: presenting is the frames' work). While the loss lasts a change
    // fails and leaves the device lost; once it is over the next change
    // recovers it with one reset notice.
    AppMessages(OS_INPUT_APP_8001);
    const uint32_t resets = GrDeviceGetResetCount(device);
    HostGfxTestLoseDevice(1);
    EXPECT_EQ(dev->device->Present(nullptr, nullptr, nullptr, nullptr), HOST_D3DERR_DEVICELOST);
    EXPECT_EQ(Apply(dev, kChangeState), DDI_NOT_APPLIED);
    EXPECT_TRUE(dev->lost);
    EXPECT_EQ(Dx9DevBeginScene(dev), DDI_LOST);
    EXPECT_EQ(AppMessages(OS_INPUT_APP_8001), 0u);
    HostGfxTestEndLoss();
    EXPECT_EQ(Apply(dev, kChangeState), DDI_OK);
    EXPECT_FALSE(dev->lost);
    EXPECT_EQ(AppMessages(OS_INPUT_APP_8001), 1u);
    EXPECT_EQ(GrDeviceGetResetCount(device), resets + 1);
    EXPECT_EQ(dev->device->TestCooperativeLevel(), HOST_D3D_OK);
    HandleClose(device);
    EXPECT_EQ(Dx9DdiSlotCount(), 0u);
    EXPECT_EQ(HostGfxTestStrictErrors(), std::vector<std::string>{});
}

}   // namespace
