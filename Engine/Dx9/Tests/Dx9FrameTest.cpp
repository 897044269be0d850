// The Direct3D 9 frame records on the headless Host: viewport, fog and fade
// values, clears, texture render targets with the extra depth surface,
// copies and read-back (with a multisampled back buffer resolved first),
// present with loss, driver errors and the frame limit, and a whole frame
// through the engine checked against a numpy model.
#include <cmath>
#include <cstring>
#include <thread>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Handle.h"
#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9BufferInt.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9PerfHud.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Dx9/Tests/Dx9FrameCheck.h"
#include "Engine/Dx9/Tests/Dx9ModulesFake.h"
#include "Engine/Dx9/Tests/Dx9TestUtil.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostClock.h"
#include "Host/HostThread.h"
#include "TestSupport/KvWait.h"

using namespace dx9test;

namespace {

class Dx9FrameTest : public Dx9Test {
protected:
    void SetUp() override
    {
        Dx9Test::SetUp();
        OsInputReset();
        Dx9FakeCalls().clear();
        Dx9FakeTextures().clear();
        HostGfxTestSetStrict(true);
    }
    void TearDown() override
    {
        for (auto& [id, texture] : Dx9FakeTextures())
            texture->Release();
        Dx9FakeTextures().clear();
        if (device_)
            HandleClose(device_);
        device_ = nullptr;
        // Every surface the frame code took was given back before the
        // device's release.
        EXPECT_EQ(HostGfxTestStrictErrors(), std::vector<std::string>{});
        OsInputReset();
        Dx9Test::TearDown();
    }
    // A windowed device of the given size made through the engine.
    Dx9Device* Make(uint32_t width, uint32_t height, uint32_t multisample = 0)
    {
        device_ = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        EXPECT_NE(device_, nullptr);
        GrDeviceSetState(device_, DX9_STATE_WINDOWED, GR_STATE_WIDTH, width);
        GrDeviceSetState(device_, DX9_STATE_WINDOWED, GR_STATE_HEIGHT, height);
        GrDeviceSetState(device_, DX9_STATE_WINDOWED, GR_STATE_MULTISAMPLE, multisample);
        GrDeviceSelectStateSet(device_, DX9_STATE_WINDOWED);
        GrDeviceValidate(device_);
        HHostWnd wnd = GrDeviceGetWindow(device_);
        for (uint32_t slot = 0; slot < Dx9DdiSlotCount(); ++slot)
            if (Dx9DdiDevice(slot) && Dx9DdiDevice(slot)->window == wnd)
                return Dx9DdiDevice(slot);
        ADD_FAILURE() << "no device record";
        return nullptr;
    }
    // A render-target texture known to the texture stand-in under `id`.
    static void AddTarget(Dx9Device* dev, uint32_t id, uint32_t width, uint32_t height,
                          uint32_t format = HOST_D3DFMT_A8R8G8B8)
    {
        IHostTexture9* texture = nullptr;
        ASSERT_EQ(dev->device->CreateTexture(width, height, 1, HOST_D3DUSAGE_RENDERTARGET, format,
                                             HOST_D3DPOOL_DEFAULT, &texture, nullptr),
                  HOST_D3D_OK);
        Dx9FakeTextures()[id] = texture;
    }
    static uint32_t Target(Dx9Device* dev, uint32_t id, uint32_t depth)
    {
        DdiSetRenderTarget record{{sizeof record, DDI_OP_SET_RENDER_TARGET}, id, depth};
        return Dx9DevSetRenderTarget(dev, &record);
    }
    static uint32_t Clear(Dx9Device* dev, uint32_t flags, uint32_t colour)
    {
        DdiClear record{{sizeof record, DDI_OP_CLEAR}, flags, colour};
        return Dx9DevClear(dev, &record);
    }
    static uint32_t Present(Dx9Device* dev, uint32_t noPresent = 0)
    {
        DdiEndFrame record{{sizeof record, DDI_OP_END_FRAME}, noPresent};
        return Dx9DevPresent(dev, &record);
    }
    static HostD3dViewport Viewport(Dx9Device* dev, float x0, float y0, float x1, float y1)
    {
        DdiSetViewport record{{sizeof record, DDI_OP_SET_VIEWPORT}, {x0, y0, x1, y1}, 1};
        EXPECT_EQ(Dx9DevSetViewportRect(dev, &record), DDI_OK);
        HostD3dViewport viewport{};
        if (dev->device)
            dev->device->GetViewport(&viewport);
        return viewport;
    }
    // The number of the next call of `method`, for a failure scripted once.
    static uint32_t Next(const char* method) { return static_cast<uint32_t>(HostGfxTestCallCount(method) + 1); }

    // Read-back through opcode 16: the callback's arguments.
    struct Capture {
        uint32_t calls = 0;
        bool pixels = false;
        ImgFormat format = IMG_FORMAT_NONE;
        ImgSize size{};
        std::vector<uint8_t> argb;   // the first row's words when read
    };
    static Capture& Captured()
    {
        static Capture capture;
        return capture;
    }
    static void OnCapture(uint8_t*, ImgFormat, const ImgSize*, const uint8_t* src, ImgFormat srcFormat,
                          const ImgSize* srcSize, uint32_t pitch)
    {
        Capture& c = Captured();
        ++c.calls;
        c.pixels = src != nullptr;
        c.format = srcFormat;
        c.size = *srcSize;
        c.argb.clear();
        if (src)
            for (uint32_t y = 0; y < srcSize->height; ++y)
                c.argb.insert(c.argb.end(), src + y * pitch, src + y * pitch + srcSize->width * 4);
    }
    static uint32_t ReadBack(Dx9Device* dev)
    {
        Captured() = Capture{};
        DdiReadBackBuffer record{{sizeof record, DDI_OP_READ_BACK_BUFFER}, OnCapture, 0, 0, 0, nullptr};
        return Dx9DevReadBack(dev, &record);
    }
    static uint32_t PixelAt(const std::vector<uint8_t>& argb, uint32_t width, uint32_t x, uint32_t y)
    {
        uint32_t value;
        std::memcpy(&value, &argb[(size_t(y) * width + x) * 4], 4);
        return value;
    }

    // Level 0 of a 32-bit target texture, row after row (empty when it
    // cannot be read).
    static std::vector<uint8_t> TargetPixels(Dx9Device* dev, uint32_t id)
    {
        std::vector<uint8_t> pixels;
        IHostSurface9 *level = nullptr, *system = nullptr;
        HostD3dSurfaceDesc9 desc{};
        HostD3dLockedRect locked{};
        if (Dx9FakeTextures()[id]->GetSurfaceLevel(0, &level) == HOST_D3D_OK && level->GetDesc(&desc) == HOST_D3D_OK &&
            dev->device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, HOST_D3DPOOL_SYSTEMMEM,
                                                     &system, nullptr) == HOST_D3D_OK &&
            dev->device->GetRenderTargetData(level, system) == HOST_D3D_OK &&
            system->LockRect(&locked, nullptr, HOST_D3DLOCK_READONLY) == HOST_D3D_OK) {
            for (uint32_t y = 0; y < desc.height; ++y) {
                const auto* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch;
                pixels.insert(pixels.end(), row, row + desc.width * 4);
            }
            system->UnlockRect();
        }
        Dx9SafeRelease(&system);
        Dx9SafeRelease(&level);
        return pixels;
    }

    HGrDevice device_ = nullptr;
};

TEST_F(Dx9FrameTest, ViewportFogAndFade)
{
    Dx9Device* dev = Make(800, 600);
    ASSERT_NE(dev, nullptr);
    struct {
        float x0, y0, x1, y1;
        uint32_t x, y, width, height;
    } const viewports[] = {
        {0, 0, 1, 1, 0, 0, 800, 600},
        {0.5f, 0.5f, 1, 1, 400, 0, 400, 300},
        {0.25f, 0, 0.75f, 0.5f, 200, 300, 400, 300},
    };
    for (const auto& v : viewports) {
        HostD3dViewport got = Viewport(dev, v.x0, v.y0, v.x1, v.y1);
        EXPECT_EQ(got.x, v.x);
        EXPECT_EQ(got.y, v.y);
        EXPECT_EQ(got.width, v.width);
        EXPECT_EQ(got.height, v.height);
        EXPECT_EQ(got.maxZ, 1.0f);
    }
    // Stored without applying: the device keeps the old viewport.
    DdiSetViewport stored{{sizeof stored, DDI_OP_SET_VIEWPORT}, {0, 0, 0.5f, 0.5f}, 0};
    EXPECT_EQ(Dx9DevSetViewportRect(dev, &stored), DDI_OK);
    HostD3dViewport kept{};
    dev->device->GetViewport(&kept);
    EXPECT_EQ(kept.width, 400u);
    EXPECT_EQ(dev->viewport[2], 0.5f);

    // Fog: off for end 0, end below start and end equal to start.
    struct {
        float start, end;
        bool on;
    } const fogs[] = {{0, 0, false}, {10, 5, false}, {7, 7, false}, {0, 100, true}, {20, 60, true}};
    for (const auto& f : fogs) {
        DdiSetFog fog{{sizeof fog, DDI_OP_SET_FOG}, 0x80FF4000, f.start, f.end, 0};
        EXPECT_EQ(Dx9DevSetFog(dev, &fog), DDI_OK);
        EXPECT_EQ(dev->fogOn, f.on) << f.start << " " << f.end;
        if (f.on) {
            EXPECT_EQ(dev->fog[0], f.start);
            EXPECT_EQ(dev->fog[1], f.end);
            EXPECT_FLOAT_EQ(dev->fog[2], 1.0f / (f.end - f.start));
            EXPECT_FLOAT_EQ(dev->fog[3], f.end / (f.end - f.start));
            EXPECT_TRUE(std::isfinite(dev->fog[2]));
        }
    }
    EXPECT_EQ(dev->fogArgb, 0x80FF4000u);
    EXPECT_FLOAT_EQ(dev->fogColour[0], 1.0f);
    EXPECT_FLOAT_EQ(dev->fogColour[1], 64 / 255.0f);
    EXPECT_FLOAT_EQ(dev->fogColour[2], 0.0f);
    EXPECT_FLOAT_EQ(dev->fogColour[3], 1.0f);

    // Fade: off for start == end; compatibility 0x8 ignores the record.
    DdiSetFadeRange fade{{sizeof fade, DDI_OP_SET_FADE_RANGE}, 10, 30, 0};
    EXPECT_EQ(Dx9DevSetFadeRange(dev, &fade), DDI_OK);
    EXPECT_TRUE(dev->fadeOn);
    EXPECT_FLOAT_EQ(dev->fade[1], 1.0f / 40);
    EXPECT_FLOAT_EQ(dev->fade[2], 1.0f / 20);
    EXPECT_FLOAT_EQ(dev->fade[3], 30.0f / 20);
    fade.fadeNear = fade.fadeFar = 30;
    EXPECT_EQ(Dx9DevSetFadeRange(dev, &fade), DDI_OK);
    EXPECT_FALSE(dev->fadeOn);
    dev->adapter.compatFlags |= 0x8;
    fade.fadeNear = 0;
    EXPECT_EQ(Dx9DevSetFadeRange(dev, &fade), DDI_OK);
    EXPECT_FALSE(dev->fadeOn);
}

TEST_F(Dx9FrameTest, ClipPlanesGoToTheDeviceUnlessFolded)
{
    Dx9Device* dev = Make(64, 48);
    ASSERT_NE(dev, nullptr);
    struct {
        DdiSetClipPlanes head;
        float planes[2][4];
    } record{{{sizeof record, DDI_OP_SET_CLIP_PLANES}, 1, 2}, {{1, 0, 0, -2}, {0, 1, 0, 3}}};
    // Every adapter folds a plane into the projection: nothing is sent.
    dev->adapter.compatFlags |= 0x1;
    uint64_t planes = HostGfxTestCallCount("SetClipPlane");
    EXPECT_EQ(Dx9DevSetClipPlaneList(dev, &record.head), DDI_OK);
    EXPECT_EQ(dev->clipPlaneCount, 2u);
    EXPECT_EQ(HostGfxTestCallCount("SetClipPlane"), planes);
    // Without the fold: each plane, transformed by a translation when given.
    dev->adapter.compatFlags &= ~0x1u;
    EXPECT_EQ(Dx9DevSetClipPlanes(dev, nullptr), DDI_OK);
    float got[4];
    dev->device->GetClipPlane(1, got);
    EXPECT_EQ(got[3], 3.0f);
    EXPECT_EQ(dev->clipTransformId, GR_ID_NONE);
    const float translate[16] = {1, 0, 0, 5, 0, 1, 0, 7, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(Dx9DevSetClipTransform(dev, translate, 9), DDI_OK);
    dev->device->GetClipPlane(0, got);
    // (1, 0, 0, -2) x M: d' = a m03 + d m33 = 5 - 2.
    EXPECT_FLOAT_EQ(got[3], 3.0f);
    EXPECT_EQ(dev->clipTransformId, 9u);
    uint32_t enabled = 0;
    dev->device->GetRenderState(HOST_D3DRS_CLIPPLANEENABLE, &enabled);
    EXPECT_EQ(enabled, 3u);
}

TEST_F(Dx9FrameTest, RenderTargetsAndTheExtraDepthSurface)
{
    Dx9Device* dev = Make(800, 600);
    ASSERT_NE(dev, nullptr);
    AddTarget(dev, 1, 1024, 1024);
    AddTarget(dev, 2, 2048, 512);
    AddTarget(dev, 3, 256, 256);
    ASSERT_FALSE(HasFailure());

    // Smaller than the back buffer: the main depth surface, no extra one.
    EXPECT_EQ(Target(dev, 3, 1), DDI_OK);
    EXPECT_EQ(dev->extraDepth, nullptr);
    EXPECT_FALSE(dev->noDepth);
    EXPECT_EQ(Clear(dev, DDI_CLEAR_COLOUR | DDI_CLEAR_DEPTH, 0xFF00FF00), DDI_OK);
    // Larger: an extra depth surface of its size, then grown in each direction.
    EXPECT_EQ(Target(dev, 1, 1), DDI_OK);
    ASSERT_NE(dev->extraDepth, nullptr);
    EXPECT_EQ(dev->extraDepthWidth, 1024u);
    EXPECT_EQ(dev->extraDepthHeight, 1024u);
    EXPECT_EQ(Target(dev, 2, 1), DDI_OK);
    HostD3dSurfaceDesc9 desc{};
    dev->extraDepth->GetDesc(&desc);
    EXPECT_EQ(desc.width, 2048u);
    EXPECT_EQ(desc.height, 1024u);
    EXPECT_EQ(desc.format, dev->depthFormat);
    // No depth wanted: none bound, and the viewport is not the target's.
    EXPECT_EQ(Target(dev, 3, 0), DDI_OK);
    EXPECT_TRUE(dev->noDepth);
    IHostSurface9* depth = nullptr;
    dev->device->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth, nullptr);
    Dx9SafeRelease(&depth);
    // Back to the back buffer: its depth and its viewport.
    EXPECT_EQ(Target(dev, GR_ID_NONE, 0), DDI_OK);
    EXPECT_FALSE(dev->noDepth);
    HostD3dViewport viewport{};
    dev->device->GetViewport(&viewport);
    EXPECT_EQ(viewport.width, 800u);
    EXPECT_EQ(viewport.height, 600u);

    // A texture that is not a render target: the texture side's answer.
    IHostTexture9* plain = nullptr;
    ASSERT_EQ(dev->device->CreateTexture(64, 64, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &plain, nullptr),
              HOST_D3D_OK);
    Dx9FakeTextures()[4] = plain;
    EXPECT_EQ(Target(dev, 4, 1), DDI_FAILED);

    // Out of video memory for a larger extra depth surface gives 8.
    AddTarget(dev, 5, 4096, 256);
    HostGfxTestFail("CreateDepthStencilSurface", Next("CreateDepthStencilSurface"), HOST_D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(Target(dev, 5, 1), DDI_OUT_OF_VIDEO_MEMORY);
    EXPECT_EQ(dev->extraDepth, nullptr);

    // A driver error on SetRenderTarget gives 3, then 0x8000 at the present.
    HostGfxTestFail("SetRenderTarget", Next("SetRenderTarget"), HOST_D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(Target(dev, 3, 0), DDI_RESET_NEEDED);
    EXPECT_TRUE(dev->driverError);
    AppMessages(OS_INPUT_APP_8000);
    EXPECT_EQ(Present(dev, 1), DDI_OK);
    EXPECT_FALSE(dev->driverError);
    EXPECT_EQ(AppMessages(OS_INPUT_APP_8000), 1u);
}

TEST_F(Dx9FrameTest, ClearsCopiesAndReadBack)
{
    constexpr uint32_t kW = 40, kH = 30;
    Dx9Device* dev = Make(kW, kH);
    ASSERT_NE(dev, nullptr);
    // A depth-only clear of the back buffer adds colour under compatibility 0x80000.
    EXPECT_EQ(Clear(dev, DDI_CLEAR_COLOUR, 0xFF102030), DDI_OK);
    EXPECT_EQ(Clear(dev, DDI_CLEAR_DEPTH, 0xFF405060), DDI_OK);
    EXPECT_EQ(ReadBack(dev), DDI_OK);
    ASSERT_TRUE(Captured().pixels);
    EXPECT_EQ(Captured().format, IMG_FORMAT_ARGB_8888);
    EXPECT_EQ(Captured().size.width, kW);
    EXPECT_EQ(PixelAt(Captured().argb, kW, 5, 5) & 0xFFFFFF, 0x102030u);
    dev->adapter.compatFlags |= 0x80000;
    EXPECT_EQ(Clear(dev, DDI_CLEAR_DEPTH, 0xFF405060), DDI_OK);
    EXPECT_EQ(ReadBack(dev), DDI_OK);
    EXPECT_EQ(PixelAt(Captured().argb, kW, 5, 5) & 0xFFFFFF, 0x405060u);
    EXPECT_FALSE(dev->inScene);
    IHostSurface9* kept = dev->readSurface;
    EXPECT_EQ(ReadBack(dev), DDI_OK);
    EXPECT_EQ(dev->readSurface, kept);   // kept between calls

    // Copy: same size copies, another size answers 7.
    AddTarget(dev, 7, kW, kH);
    AddTarget(dev, 8, 64, 64);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Dx9DevCopyBackBuffer(dev, 7), DDI_OK);
    EXPECT_EQ(Dx9DevCopyBackBuffer(dev, 8), DDI_FAILED);
    EXPECT_EQ(Dx9DevCopyBackBuffer(dev, 99), DDI_FAILED);
    std::vector<uint8_t> copy = TargetPixels(dev, 7);
    ASSERT_EQ(copy.size(), size_t(kW) * kH * 4);
    uint32_t copied = PixelAt(copy, kW, 3, 3);
    EXPECT_EQ(copied & 0xFFFFFF, 0x405060u);

    // A failed lock still calls back, with no pixels.
    HostGfxTestFail("LockRect", Next("LockRect"), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(ReadBack(dev), DDI_OK);
    EXPECT_EQ(Captured().calls, 1u);
    EXPECT_FALSE(Captured().pixels);
    // A copy the device refuses with the not-available code answers 7, and
    // the callback is still made.
    HostGfxTestFail("GetRenderTargetData", Next("GetRenderTargetData"), HOST_D3DERR_NOTAVAILABLE);
    EXPECT_EQ(ReadBack(dev), DDI_FAILED);
    EXPECT_EQ(Captured().calls, 1u);
    // A 0 x 0 back buffer: 0 without a callback.
    Dx9SafeRelease(&dev->backBuffer);
    ASSERT_EQ(dev->device->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &dev->backBuffer), HOST_D3D_OK);
    dev->backBufferDesc.width = 0;
    EXPECT_EQ(ReadBack(dev), DDI_OK);
    EXPECT_EQ(Captured().calls, 0u);
    // An unlisted back-buffer format answers 7 without a callback.
    dev->backBufferDesc = {};
    dev->backBufferDesc.format = HOST_D3DFMT_D16;
    dev->backBufferDesc.width = kW;
    dev->backBufferDesc.height = kH;
    EXPECT_EQ(ReadBack(dev), DDI_FAILED);
    EXPECT_EQ(Captured().calls, 0u);
    Dx9SafeRelease(&dev->backBuffer);
}

// The Host offers no multisampling, so the cached back-buffer description
// claims two samples: the read-back then resolves through a render target
// of the back buffer's size with a point-filtered StretchRect.
TEST_F(Dx9FrameTest, AMultisampledBackBufferIsResolvedForReadBack)
{
    Dx9Device* dev = Make(32, 24);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(Clear(dev, DDI_CLEAR_COLOUR, 0xFF336699), DDI_OK);
    Dx9SafeRelease(&dev->backBuffer);
    ASSERT_EQ(dev->device->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &dev->backBuffer), HOST_D3D_OK);
    dev->backBuffer->GetDesc(&dev->backBufferDesc);
    dev->backBufferDesc.multiSampleType = 2;
    uint64_t targets = HostGfxTestCallCount("CreateRenderTarget");
    HostGfxTestCallLog(true);
    EXPECT_EQ(ReadBack(dev), DDI_OK);
    HostGfxTestCallLog(false);
    const std::string log = HostGfxTestCallLogText();
    EXPECT_EQ(HostGfxTestCallCount("CreateRenderTarget"), targets + 1);
    size_t create = log.find("CreateRenderTarget(32, 24, 22, 0, 0, 0");
    size_t stretch = log.find("StretchRect(");
    size_t read = log.find("GetRenderTargetData(");
    ASSERT_NE(create, std::string::npos) << log;
    ASSERT_NE(stretch, std::string::npos) << log;
    EXPECT_LT(create, stretch);
    EXPECT_LT(stretch, read);
    std::string stretchLine = log.substr(stretch, log.find('\n', stretch) - stretch);
    EXPECT_EQ(stretchLine.substr(stretchLine.size() - 4), ", 1)") << stretchLine;   // point filter
    ASSERT_TRUE(Captured().pixels);
    EXPECT_EQ(PixelAt(Captured().argb, 32, 16, 12) & 0xFFFFFF, 0x336699u);
    // Both creations refused (with an eviction between): logged, and the
    // back buffer is copied as it is.
    HostGfxTestFail("CreateRenderTarget", 0, HOST_D3DERR_OUTOFVIDEOMEMORY);
    uint64_t evictions = HostGfxTestCallCount("EvictManagedResources");
    EXPECT_EQ(ReadBack(dev), DDI_OK);
    EXPECT_EQ(HostGfxTestCallCount("EvictManagedResources"), evictions + 1);
    EXPECT_TRUE(Logged("Unable to create temp resolving surface for anti-aliased back buffer. (32, 24)"));
    EXPECT_EQ(Captured().calls, 1u);
    EXPECT_TRUE(Captured().pixels);
    Dx9SafeRelease(&dev->backBuffer);
}

TEST_F(Dx9FrameTest, PresentRunsTheUpkeepAndLossTurnsRecordsIntoTwo)
{
    Dx9Device* dev = Make(64, 48);
    ASSERT_NE(dev, nullptr);
    // The display is made when first switched on, then shown and hidden.
    Dx9FakeCalls().clear();
    ASSERT_EQ(Dx9DevSetPerfHud(dev, 0), DDI_OK);
    EXPECT_EQ(dev->perfHud, nullptr);
    ASSERT_EQ(Dx9DevSetPerfHud(dev, 1), DDI_OK);
    void* const hud = dev->perfHud;
    ASSERT_NE(hud, nullptr);
    ASSERT_EQ(Dx9DevSetPerfHud(dev, 0), DDI_OK);
    EXPECT_EQ(static_cast<PerfHud*>(hud)->on, 0u);
    ASSERT_EQ(Dx9DevSetPerfHud(dev, 1), DDI_OK);
    EXPECT_EQ(dev->perfHud, hud);
    EXPECT_EQ(static_cast<PerfHud*>(hud)->on, 1u);
    EXPECT_EQ(Clear(dev, DDI_CLEAR_COLOUR, 0xFF000000), DDI_OK);
    Dx9BufferManager* buffers = Dx9BufferManagerOf(dev);
    uint32_t bufferFrame = buffers->pool.frame;
    uint32_t frame = dev->frame;
    uint64_t presents = HostGfxTestCallCount("Present");
    Dx9FakeCalls().clear();
    EXPECT_EQ(Present(dev), DDI_OK);
    EXPECT_EQ(HostGfxTestCallCount("Present"), presents + 1);
    EXPECT_FALSE(dev->inScene);
    EXPECT_EQ(dev->frame, frame + 1);
    EXPECT_EQ(buffers->pool.frame, bufferFrame + 1);
    EXPECT_EQ(dev->backBuffer, nullptr);
    EXPECT_EQ(dev->depthSurface, nullptr);
    // Surface memory: the display mode plus the back buffer and depth surface.
    uint32_t display = dev->currentMode.width * dev->currentMode.height * (Dx9FormatIs32Bit(dev->currentMode.format) ? 4 : 2);
    uint32_t depthBits = dev->depthFormat == DX9_DEPTH_D24S8 ? 32 : 16;
    uint32_t expected = display + 64 * 48 * 4 + 64 * 48 * depthBits / 8;
    EXPECT_EQ(Dx9FakeCalls(),
              (std::vector<Dx9FakeCall>{{"TexEndFrame", expected}}));
    // The do-not-present flag skips Present only.
    EXPECT_EQ(Present(dev, 1), DDI_OK);
    EXPECT_EQ(HostGfxTestCallCount("Present"), presents + 1);
    EXPECT_EQ(dev->frame, frame + 2);

    // Loss at Present: later records answer 2.
    HostGfxTestLoseDevice(1);
    EXPECT_EQ(Present(dev), DDI_OK);
    EXPECT_TRUE(dev->lost);
    EXPECT_EQ(Clear(dev, DDI_CLEAR_COLOUR, 0), DDI_LOST);
    EXPECT_EQ(Target(dev, GR_ID_NONE, 0), DDI_LOST);
    EXPECT_EQ(ReadBack(dev), DDI_LOST);
    EXPECT_EQ(Dx9DevCopyBackBuffer(dev, 1), DDI_LOST);
    EXPECT_EQ(Dx9DevSetPerfHud(dev, 1), DDI_LOST);
    EXPECT_EQ(Present(dev), DDI_OK);
    EXPECT_EQ(HostGfxTestCallCount("Present"), presents + 2);
    HostGfxTestEndLoss();
}

// No Direct3D device could be made: the frame records are skipped with 2,
// and the present still ends the frame.
TEST_F(Dx9FrameTest, WithoutADeviceTheFrameIsSkipped)
{
    HostGfxTestFail("CreateDevice", 0, HOST_D3DERR_NOTAVAILABLE);
    Dx9Device* dev = Make(32, 24);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->device, nullptr);
    ASSERT_TRUE(dev->lost);
    uint32_t frame = dev->frame;
    EXPECT_EQ(Clear(dev, DDI_CLEAR_COLOUR, 0), DDI_LOST);
    EXPECT_EQ(ReadBack(dev), DDI_LOST);
    EXPECT_EQ(Captured().calls, 0u);
    EXPECT_EQ(Target(dev, GR_ID_NONE, 1), DDI_LOST);
    EXPECT_EQ(Viewport(dev, 0, 0, 1, 1).width, 0u);
    EXPECT_EQ(Present(dev), DDI_OK);
    EXPECT_EQ(dev->frame, frame + 1);
}

// The frame limit: 60 frames a second gives 16 ms, and a frame that took
// 5 ms sleeps 11. The device lives on its own thread (its context belongs
// to the thread that made it) while this one moves the manual clock.
TEST_F(Dx9FrameTest, TheFrameLimitSleepsTheRestOfTheFrame)
{
    HostClockUseManual(1000);
    std::atomic<int> step{0};
    std::atomic<uint32_t> threadId{0};
    uint32_t minFrameMs = 0;
    std::thread worker([&] {
        threadId = HostThreadGetCurrentId();
        Dx9Device* dev = Make(32, 24);
        GrDeviceSetState(device_, DX9_STATE_WINDOWED, GR_STATE_FRAME_LIMIT, 60);
        GrDeviceValidate(device_);
        minFrameMs = dev ? dev->minFrameMs : 0;
        if (dev)
            Present(dev);   // the first frame has nothing to wait for
        step = 1;
        while (step != 2)
            HostSleepRealTime(1);
        if (dev)
            Present(dev);
        HandleClose(device_);
        device_ = nullptr;
        step = 3;
    });
    while (step != 1)
        HostSleepRealTime(1);
    EXPECT_EQ(minFrameMs, 16u);
    HostClockAdvance(5);
    step = 2;
    ASSERT_TRUE(HostClockAwaitPendingWaits(threadId, 1, kvtest::kWaitMs));
    EXPECT_EQ(HostClockNextDeadline(threadId), 1000u + 5 + 11);
    HostClockAdvance(10);
    EXPECT_EQ(HostClockPendingWaits(threadId), 1u);
    HostClockAdvance(1);
    worker.join();
    EXPECT_EQ(step, 3);
    HostClockUseSystem();
}

// A whole frame through the engine: clear, a viewport, a second clear, the
// capture against numpy, then a texture target drawn and the back buffer
// copied into a texture.
TEST_F(Dx9FrameTest, AFrameThroughTheEngineMatchesNumpy)
{
    constexpr uint32_t kW = 80, kH = 60;
    Dx9Device* dev = Make(kW, kH);
    ASSERT_NE(dev, nullptr);
    const uint32_t first = 0xFF204080, second = 0xFFC0A010;
    GrDeviceClear(device_, DDI_CLEAR_COLOUR | DDI_CLEAR_DEPTH, &first);
    GrDeviceEndFrame(device_);
    GrDeviceClear(device_, DDI_CLEAR_COLOUR, &first);
    GrRectF viewport{0.25f, 0.0f, 0.75f, 0.5f};
    GrDeviceSetViewport(device_, &viewport);
    GrDeviceClear(device_, DDI_CLEAR_COLOUR, &second);
    ImgSize size{kW, kH};
    std::vector<uint8_t> argb(kW * kH * 4);
    ASSERT_EQ(GrDeviceCaptureBackBuffer(device_, ImgFormat(0), &size, argb.data()), 1u);
    EXPECT_EQ(TwoClearsAgainstNumpy(argb, kW, kH, first, second, viewport), "ok\n");

    // Into a texture target and back: the back buffer keeps its pixels.
    AddTarget(dev, 3, kW, kH);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Target(dev, 3, 1), DDI_OK);
    EXPECT_EQ(Clear(dev, DDI_CLEAR_COLOUR | DDI_CLEAR_DEPTH, 0xFF00FF00), DDI_OK);
    EXPECT_EQ(Target(dev, GR_ID_NONE, 0), DDI_OK);
    EXPECT_EQ(Dx9DevCopyBackBuffer(dev, 3), DDI_OK);
    std::vector<uint8_t> copy = TargetPixels(dev, 3);
    ASSERT_EQ(copy.size(), argb.size());
    for (uint32_t y = 0; y < kH; y += 3)
        for (uint32_t x = 0; x < kW; x += 3)
            ASSERT_EQ(PixelAt(copy, kW, x, y) & 0xFFFFFF, PixelAt(argb, kW, x, y) & 0xFFFFFF) << x << "," << y;
    GrDeviceEndFrame(device_);
}

}   // namespace
