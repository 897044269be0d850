// Presentation: the capture sink against PIL, pacing on the manual Host
// clock, the display modes and full-screen checks headless, and under a
// private Xvfb the window sink (scaling, letterboxing, gamma) against the
// numpy model (present_model.py), the display's modes and the display
// thread's hand-over.
#include "HostD3d9TestSupport.h"

#include "Host/Gfx/HostGfxContext.h"
#include "Host/Gfx/HostGfxDevice.h"
#include "Host/Gfx/HostGfxPresent.h"
#include "Host/HostClock.h"
#include "Host/HostDisplay.h"
#include "Host/HostGdi.h"
#include "Host/HostThread.h"
#include "Host/HostWindow.h"
#include "Host/Tests/HostTestSupport.h"
#include "Host/Tests/HostXvfb.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

// The ramp the game builds for an exponent: entry i = floor((i/255)^(1/g) · 65535).
HostD3dGammaRamp PowerRamp(double gamma)
{
    HostD3dGammaRamp ramp {};
    for (int i = 0; i < 256; ++i) {
        const uint16_t v = uint16_t(std::floor(std::pow(i / 255.0, 1.0 / gamma) * 65535.0));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = v;
    }
    return ramp;
}

std::vector<uint8_t> Rgb(const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> rgb(rgba.size() / 4 * 3);
    for (size_t i = 0; i < rgba.size() / 4; ++i)
        for (size_t c = 0; c < 3; ++c)
            rgb[i * 3 + c] = rgba[i * 4 + c];
    return rgb;
}

void PumpMessages()
{
    HostMsg msg {};
    while (HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE))
        HostDispatchMessage(&msg);
}

// One check for present_model.py.
std::string PresentCheck(const char* label, const std::vector<uint8_t>& image, uint32_t width, uint32_t height,
                         const std::vector<uint8_t>& screen, int32_t drawWidth, int32_t drawHeight, bool fit,
                         double gamma, int32_t step)
{
    std::ostringstream out;
    out << "{\"label\":\"" << label << "\",\"image\":" << JsonHex(image.data(), image.size()) << ",\"width\":" << width
        << ",\"height\":" << height << ",\"screen\":" << JsonHex(screen.data(), screen.size())
        << ",\"drawWidth\":" << drawWidth << ",\"drawHeight\":" << drawHeight << ",\"fit\":" << (fit ? "true" : "false")
        << ",\"gamma\":";
    if (gamma > 0)
        out << gamma;
    else
        out << "null";
    out << ",\"points\":[";
    bool first = true;
    // A grid, and the last row and column.
    for (int32_t y = 0; y < drawHeight; y += (y + step < drawHeight || y == drawHeight - 1) ? step : drawHeight - 1 - y)
        for (int32_t x = 0; x < drawWidth;
             x += (x + step < drawWidth || x == drawWidth - 1) ? step : drawWidth - 1 - x) {
            out << (first ? "" : ",") << "[" << x << "," << y << "]";
            first = false;
            if (x == drawWidth - 1)
                break;
        }
    out << "]}";
    return out.str();
}

std::string PresentModel(const std::string& checks)
{
    const std::string script = "import sys\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Host/Gfx/Tests')\n"
                               "import present_model\n"
                               "present_model.main()\n";
    return KvRunPython(script, "{\"checks\":[" + checks + "]}");
}

} // namespace

// Where the image goes in the drawable: all of it windowed; full screen the
// largest centred rectangle of its shape.
TEST(GfxPresent, ImageRectangles)
{
    struct Case {
        uint32_t w, h;
        int32_t dw, dh;
        bool fit;
        HostD3dRect want;
    };
    const Case cases[] = {
        {640, 480, 320, 240, false, {0, 0, 320, 240}},
        {640, 400, 1024, 768, true, {0, 64, 1024, 704}},   // bars above and below
        {800, 600, 1920, 1080, true, {240, 0, 1680, 1080}},   // bars left and right
        {1024, 768, 1024, 768, true, {0, 0, 1024, 768}},
    };
    for (const Case& c : cases) {
        const HostD3dRect r = HostGfxPresentImageRect(c.w, c.h, c.dw, c.dh, c.fit);
        EXPECT_EQ(r.left, c.want.left) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(r.top, c.want.top) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(r.right, c.want.right) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.w << "x" << c.h << " in " << c.dw << "x" << c.dh;
    }
}

// Every second of five frames is written, and PIL reads back the frame's
// back buffer.
TEST_F(D3d9Test, CaptureEverySecondFrameMatchesTheBackBufferInPil)
{
    ASSERT_TRUE(MakeDevice(20, 10));
    const std::string dir = std::string(KV_BINARY_DIR) + "/present-capture-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    KvScopedEnv capture("HOST_GFX_CAPTURE", (dir + ",every=2").c_str());
    std::string expected;
    for (uint32_t frame = 1; frame <= 5; ++frame) {
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000u | frame * 0x203040u, 1.0f, 0),
                  HOST_S_OK);
        const HostD3dRect right {10, 0, 20, 10};
        ASSERT_EQ(device_->Clear(1, &right, HOST_D3DCLEAR_TARGET, 0xFFFFFFFFu - frame * 0x10u, 1.0f, 0), HOST_S_OK);
        if (frame % 2 == 0) {
            const std::vector<uint8_t> rgb = Rgb(ReadBack());
            expected += (expected.empty() ? "" : ",") + std::string("[\"") + dir + "/frame-00000" +
                        std::to_string(frame) + ".png\"," + JsonHex(rgb.data(), rgb.size()) + "]";
        }
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> {"frame-000002.png", "frame-000004.png"}));
    const std::string script = "import json, sys\n"
                               "from PIL import Image\n"
                               "bad = []\n"
                               "for path, want in json.load(sys.stdin):\n"
                               "    im = Image.open(path).convert('RGB')\n"
                               "    if im.size != (20, 10) or im.tobytes() != bytes.fromhex(want):\n"
                               "        bad.append(path)\n"
                               "print('ok' if not bad else ' '.join(bad))\n";
    EXPECT_EQ(KvRunPython(script, "[" + expected + "]"), "ok\n");
    std::filesystem::remove_all(dir);
}

// A capture asked for from another thread is the next presented frame: the
// main thread presents frames of distinct colours until the request is
// answered, and the file PIL reads holds the colour of the frame whose
// count the answer names, and the label the presenting thread's function
// gave is that frame's colour. A request that times out is refused and,
// being withdrawn, writes nothing at a later present.
static std::atomic<uint64_t> gFrameColour {0};

TEST_F(D3d9Test, CaptureOfTheNextPresentAskedFromAnotherThread)
{
    ASSERT_TRUE(MakeDevice(4, 4));
    const std::string dir = std::string(KV_BINARY_DIR) + "/present-watch-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/next.png";
    const std::string late = dir + "/late.png";
    EXPECT_FALSE(HostGfxCaptureNextPresent(late.c_str(), 0, nullptr));
    const uint64_t before = HostGfxPresentTotal();
    EXPECT_EQ(HostGfxWaitPresentTotal(before + 1, 0), before);

    std::atomic<bool> answered {false};
    bool written = false;
    uint64_t at = 0;
    uint64_t label = 0;
    HostGfxSetCaptureLabel([]() -> uint64_t { return gFrameColour.load(); });
    std::thread asker([&] {
        written = HostGfxCaptureNextPresent(path.c_str(), 600000, &at, &label);
        answered = true;
    });
    std::map<uint64_t, uint32_t> colourAt;
    for (uint32_t frame = 1; !answered.load() && frame < 1000000; ++frame) {
        const uint32_t colour = 0xFF000000u | ((frame * 0x9E3779B9u) & 0xFFFFFFu);
        gFrameColour = colour;
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, colour, 1.0f, 0), HOST_S_OK);
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
        colourAt[HostGfxPresentTotal()] = colour;
    }
    asker.join();
    HostGfxSetCaptureLabel(nullptr);
    ASSERT_TRUE(written);
    ASSERT_EQ(colourAt.count(at), 1u) << at;
    const uint32_t c = colourAt[at];
    EXPECT_EQ(label, c);
    char want[32];
    std::snprintf(want, sizeof want, "%u %u %u\n", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    EXPECT_EQ(KvRunPython("from PIL import Image\n"
                          "im = Image.open('" + path + "').convert('RGB')\n"
                          "print(*im.getpixel((2, 2)))\n"),
              want);
    // Presents go on; the withdrawn request wrote nothing.
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    EXPECT_EQ(HostGfxWaitPresentTotal(at + 1, 600000), HostGfxPresentTotal());
    EXPECT_GE(HostGfxPresentTotal(), at + 1);
    EXPECT_FALSE(std::filesystem::exists(late));
    std::filesystem::remove_all(dir);
}

// Interval ONE with pacing on: presents issued 5 ms apart end at the
// 60 Hz ticks of the Host clock; IMMEDIATE never waits.
TEST_F(D3d9Test, PacingFollowsTheHostClock)
{
    HostClockUseManual(1000000);
    HostGfxTestSetPacing(true);
    std::atomic<uint32_t> worker {0};
    std::atomic<bool> done {false};
    uint64_t origin = 0;
    std::vector<uint64_t> paced, immediate;
    HostHResult created = HOST_E_FAIL;
    std::thread t([&] {
        worker = HostThreadGetCurrentId();
        HostD3dPresentParameters9 pp = Params(16, 16);
        pp.presentationInterval = HOST_D3DPRESENT_INTERVAL_ONE;
        IHostDevice9* device = nullptr;
        created = d3d_->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                     &device);
        origin = HostGetTickCount64();
        if (device != nullptr) {
            for (int i = 0; i < 3; ++i) {
                if (i > 0)
                    HostSleep(5);
                device->Present(nullptr, nullptr, nullptr, nullptr);
                paced.push_back(HostGetTickCount64() - origin);
            }
            pp.presentationInterval = HOST_D3DPRESENT_INTERVAL_IMMEDIATE;
            device->Reset(&pp);
            for (int i = 0; i < 3; ++i) {
                device->Present(nullptr, nullptr, nullptr, nullptr);
                immediate.push_back(HostGetTickCount64() - origin);
            }
            device->Release();
        }
        done = true;
    });
    // Moves the clock to each wait's deadline once the worker waits.
    while (!done) {
        if (worker != 0 && HostClockAwaitPendingWaits(worker, 1, 20)) {
            const uint64_t next = HostClockNextDeadline(worker);
            const uint64_t now = HostGetTickCount64();
            HostClockAdvance(next > now ? next - now : 0);
        }
    }
    t.join();
    HostClockUseSystem();
    ASSERT_EQ(created, HOST_S_OK);
    ASSERT_EQ(paced.size(), 3u);
    const double ticks[3] = {1000.0 / 60, 2000.0 / 60, 3000.0 / 60};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(double(paced[size_t(i)]), ticks[i], 1.0) << "present " << i + 1;
    EXPECT_EQ(immediate, (std::vector<uint64_t> {paced[2], paced[2], paced[2]}));
}

// Headless: the profile's desktop; a full-screen size at a refresh the list
// lacks is refused and the retry at the default refresh succeeds; a
// scripted DEVICELOST from GetAdapterDisplayMode reaches the caller; the
// gamma ramp set is the ramp read.
TEST_F(D3d9Test, HeadlessModesAndFullScreenChecks)
{
    HostD3dDisplayMode mode {};
    ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &mode), HOST_S_OK);
    EXPECT_EQ(mode.width, 1024u);
    EXPECT_EQ(mode.height, 768u);
    EXPECT_EQ(mode.refreshRate, 60u);
    EXPECT_EQ(mode.format, uint32_t(HOST_D3DFMT_X8R8G8B8));
    HostGfxTestFail("GetAdapterDisplayMode", 0, HOST_D3DERR_DEVICELOST);
    EXPECT_EQ(d3d_->GetAdapterDisplayMode(0, &mode), HOST_D3DERR_DEVICELOST);

    HostD3dPresentParameters9 pp = Params(800, 600);
    pp.windowed = 0;
    pp.fullScreenRefreshRateInHz = 75;
    EXPECT_EQ(d3d_->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                 &device_),
              HOST_D3DERR_INVALIDCALL);
    pp.fullScreenRefreshRateInHz = 0;
    ASSERT_EQ(d3d_->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                 &device_),
              HOST_S_OK);
    // Reset follows the same rule; a size the list lacks that fits the
    // desktop is shown scaled.
    pp = Params(1280, 1024);
    pp.windowed = 0;
    pp.fullScreenRefreshRateInHz = 85;
    EXPECT_EQ(device_->Reset(&pp), HOST_D3DERR_INVALIDCALL);
    pp.fullScreenRefreshRateInHz = 60;
    EXPECT_EQ(device_->Reset(&pp), HOST_S_OK);
    pp = Params(640, 400);
    pp.windowed = 0;
    EXPECT_EQ(device_->Reset(&pp), HOST_S_OK);
    pp = Params(2048, 1536);
    pp.windowed = 0;
    EXPECT_EQ(device_->Reset(&pp), HOST_D3DERR_INVALIDCALL);
    pp = Params(640, 400);
    EXPECT_EQ(device_->Reset(&pp), HOST_S_OK);

    HostD3dGammaRamp ramp = PowerRamp(2.0);
    ramp.red[255] ^= 1;
    ramp.green[255] ^= 1;
    ramp.blue[255] ^= 1;
    device_->SetGammaRamp(0, 0, &ramp);
    HostD3dGammaRamp got {};
    device_->GetGammaRamp(0, &got);
    EXPECT_EQ(std::memcmp(&got, &ramp, sizeof ramp), 0);
    EXPECT_EQ(got.red[255], 65534);
}

// ---- Under Xvfb ------------------------------------------------------------------------------

class PresentWindowTest : public D3d9Test {
protected:
    // A private Xvfb with a width × height screen, and the display on it for
    // the test (KV_HEADLESS lifted); the test then checks
    // HOST_XVFB_REQUIRE(*xvfb_).
    void UseDisplay(int width = 1024, int height = 768)
    {
        xvfb_.emplace(width, height);
        if (!xvfb_->Ok())
            return;
        headless_.emplace("KV_HEADLESS", nullptr);
        display_.emplace();
    }
    // A visible window without a frame (client = window) at (x, y).
    HHostWnd MakeWindow(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        static const HostWndClass cls {"GfxPresentTest", HostDefWindowProc, 0, 0};
        HostRegisterClass(&cls);
        return HostCreateWindow(0, "GfxPresentTest", "present", HOST_WS_VISIBLE, x, y, w, h, nullptr, nullptr);
    }
    HostHResult MakeWindowDevice(HHostWnd wnd, uint32_t width, uint32_t height, bool windowed)
    {
        HostD3dPresentParameters9 pp = Params(width, height);
        pp.windowed = windowed ? 1 : 0;
        pp.deviceWindow = wnd;
        return d3d_->CreateDevice(0, HOST_D3DDEVTYPE_HAL, wnd, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                  &device_);
    }
    // Presents until the screen shows `rgb` at (x, y): the X server maps the
    // window and shows swaps on its own time.
    bool PresentUntil(const HostXvfb& xvfb, int32_t x, int32_t y, std::array<uint8_t, 3> rgb)
    {
        return WaitUntil(
            [&] {
                PumpMessages();
                device_->Present(nullptr, nullptr, nullptr, nullptr);
                const std::vector<uint8_t> shot = xvfb.Screenshot(x, y, 1, 1);
                return shot.size() == 3 && shot[0] == rgb[0] && shot[1] == rgb[1] && shot[2] == rgb[2];
            },
            10000);
    }
    // Releases the device while the display still runs (before the scope's
    // HostXvfbDisplay ends it).
    void ReleaseDevice()
    {
        if (device_ != nullptr)
            device_->Release();
        device_ = nullptr;
    }

    // Destroyed in reverse: the display stops before the environment and the server go.
    std::optional<HostXvfb> xvfb_;
    std::optional<KvScopedEnv> headless_;
    std::optional<HostXvfbDisplay> display_;
};

// Releases the test's device and destroys the window at the end of the
// scope, before the display stops.
struct WindowScope {
    IHostDevice9*& device;
    HHostWnd wnd;
    ~WindowScope()
    {
        if (device != nullptr)
            device->Release();
        device = nullptr;
        if (wnd != nullptr)
            HostDestroyWindow(wnd);
    }
};

// A 320 × 200 windowed device: a clear shows at every point of the client
// area; a textured quad shows with texel row 0 at the top; a 640 × 480 back
// buffer in a 320 × 240 window shows the model's nearest samples; gamma is
// ignored windowed.
TEST_F(PresentWindowTest, WindowedPresentsScaleToTheClientArea)
{
    UseDisplay();
    HOST_XVFB_REQUIRE(*xvfb_);
    const HostXvfb& xvfb = *xvfb_;
    ASSERT_TRUE(HostDisplayActive());
    WindowScope scope {device_, MakeWindow(40, 30, 320, 200)};
    ASSERT_NE(scope.wnd, nullptr);
    ASSERT_EQ(MakeWindowDevice(scope.wnd, 320, 200, true), HOST_S_OK) << HostGfxTestLogText();
    ASSERT_NE(HostGfxContextWindow(HostD3d9DeviceCore(device_)->context), nullptr) << HostGfxTestLogText();
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0x00336699u, 1.0f, 0), HOST_S_OK);
    HostPoint origin {};
    ASSERT_TRUE(HostDisplayGetClientOrigin(scope.wnd, &origin));
    ASSERT_TRUE(PresentUntil(xvfb, origin.x + 160, origin.y + 100, {0x33, 0x66, 0x99}));
    std::vector<uint8_t> shot = xvfb.Screenshot(origin.x, origin.y, 320, 200);
    ASSERT_EQ(shot.size(), 320u * 200u * 3u);
    for (size_t i = 0; i < shot.size(); i += 3 * 97)
        ASSERT_EQ((std::array<uint8_t, 3> {shot[i], shot[i + 1], shot[i + 2]}),
                  (std::array<uint8_t, 3> {0x33, 0x66, 0x99}))
            << "pixel " << i / 3;

    // A 4 × 4 texture over the whole back buffer, point-sampled.
    std::vector<uint32_t> texels(16);
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | (i * 16u) << 16 | (255u - i * 16u) << 8 | (i % 4u) * 80u;
    D3dRef<IHostTexture9> texture;
    texture.p = MakeTexture(4, 4, texels);
    ASSERT_EQ(device_->SetTexture(0, texture.get()), HOST_S_OK);
    ASSERT_EQ(device_->SetSamplerState(0, HOST_D3DSAMP_MINFILTER, HOST_D3DTEXF_POINT), HOST_S_OK);
    ASSERT_EQ(device_->SetSamplerState(0, HOST_D3DSAMP_MAGFILTER, HOST_D3DTEXF_POINT), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
    ASSERT_EQ(device_->BeginScene(), HOST_S_OK);
    DrawQuad(-0.5f, -0.5f, 319.5f, 199.5f, 0xFFFFFFFFu);
    ASSERT_EQ(device_->EndScene(), HOST_S_OK);
    texture.reset();
    const std::vector<uint8_t> image = Rgb(ReadBack());
    const uint32_t first = texels[0];
    ASSERT_TRUE(PresentUntil(xvfb, origin.x + 2, origin.y + 2,
                             {uint8_t(first >> 16), uint8_t(first >> 8), uint8_t(first)}))
        << "texel row 0 is not at the top";
    shot = xvfb.Screenshot(origin.x, origin.y, 320, 200);
    std::string checks = PresentCheck("textured 320x200", image, 320, 200, shot, 320, 200, false, 0, 7);

    // 640 × 480 into a 320 × 240 client area, with a ramp set (ignored windowed).
    ReleaseDevice();
    ASSERT_TRUE(HostMoveWindow(scope.wnd, 40, 30, 320, 240));
    ASSERT_EQ(MakeWindowDevice(scope.wnd, 640, 480, true), HOST_S_OK);
    const HostD3dGammaRamp ramp = PowerRamp(2.0);
    device_->SetGammaRamp(0, 0, &ramp);
    for (uint32_t i = 0; i < 8; ++i) {
        const HostD3dRect band {int32_t(i * 80), 0, int32_t(i * 80 + 80), 480};
        ASSERT_EQ(device_->Clear(1, &band, HOST_D3DCLEAR_TARGET, 0xFF000000u | (i * 30u) << 16 | 0x80u << 8 | (i & 1u) * 255u,
                                 1.0f, 0),
                  HOST_S_OK);
        const HostD3dRect stripe {0, int32_t(i * 60), 640, int32_t(i * 60 + 1)};
        ASSERT_EQ(device_->Clear(1, &stripe, HOST_D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), HOST_S_OK);
    }
    const std::vector<uint8_t> big = Rgb(ReadBack());
    ASSERT_TRUE(HostDisplayGetClientOrigin(scope.wnd, &origin));
    ASSERT_TRUE(PresentUntil(xvfb, origin.x + 1, origin.y + 100, {0x00, 0x80, 0x00}));
    shot = xvfb.Screenshot(origin.x, origin.y, 320, 240);
    checks += "," + PresentCheck("640x480 in 320x240", big, 640, 480, shot, 320, 240, false, 0, 3);
    EXPECT_EQ(PresentModel(checks), "ok\n");
}

// Full screen on a 1024 × 768 screen: a 640 × 400 back buffer fills
// 1024 × 640 between black bars of 64 rows, through the gamma ramp (0x80
// shows as 181); a Reset to windowed gives the window its place back.
TEST_F(PresentWindowTest, FullScreenLetterboxesThroughTheGammaRamp)
{
    UseDisplay();
    HOST_XVFB_REQUIRE(*xvfb_);
    const HostXvfb& xvfb = *xvfb_;
    ASSERT_TRUE(HostDisplayActive());
    WindowScope scope {device_, MakeWindow(100, 50, 200, 150)};
    ASSERT_NE(scope.wnd, nullptr);
    ASSERT_EQ(MakeWindowDevice(scope.wnd, 640, 400, false), HOST_S_OK) << HostGfxTestLogText();
    const HostD3dGammaRamp ramp = PowerRamp(2.0);
    device_->SetGammaRamp(0, 0, &ramp);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0), HOST_S_OK);
    for (uint32_t i = 0; i < 4; ++i) {
        const HostD3dRect block {int32_t(i * 160), int32_t(i * 100), int32_t(i * 160 + 160), int32_t(i * 100 + 100)};
        ASSERT_EQ(device_->Clear(1, &block, HOST_D3DCLEAR_TARGET, 0xFF000000u | (i * 60u) << 16 | (200u - i * 40u),
                                 1.0f, 0),
                  HOST_S_OK);
    }
    const std::vector<uint8_t> image = Rgb(ReadBack());
    ASSERT_TRUE(PresentUntil(xvfb, 1000, 100, {181, 181, 181})) << "the full-screen image never showed";
    const std::vector<uint8_t> shot = xvfb.Screenshot(0, 0, 1024, 768);
    ASSERT_EQ(shot.size(), 1024u * 768u * 3u);
    EXPECT_EQ(PresentModel(PresentCheck("640x400 full screen", image, 640, 400, shot, 1024, 768, true, 2.0, 13)),
              "ok\n");

    // Back to windowed: the window returns to its place and the ramp is ignored.
    HostD3dPresentParameters9 pp = Params(200, 150);
    pp.deviceWindow = scope.wnd;
    ASSERT_EQ(device_->Reset(&pp), HOST_S_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0), HOST_S_OK);
    ASSERT_TRUE(PresentUntil(xvfb, 150, 100, {0x80, 0x80, 0x80}));
    HostPoint origin {};
    ASSERT_TRUE(HostDisplayGetClientOrigin(scope.wnd, &origin));
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(origin.y, 50);
}

// With the screen at 1280 × 1024, the adapter reports the display's mode and
// lists it; a full-screen Reset at a refresh the display lacks fails and the
// retry at the default refresh succeeds.
TEST_F(PresentWindowTest, ModesComeFromTheDisplay)
{
    UseDisplay(1280, 1024);
    HOST_XVFB_REQUIRE(*xvfb_);
    ASSERT_TRUE(HostDisplayActive());
    HostD3dDisplayMode desktop {};
    ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &desktop), HOST_S_OK);
    EXPECT_EQ(desktop.width, 1280u);
    EXPECT_EQ(desktop.height, 1024u);
    EXPECT_GT(desktop.refreshRate, 0u);
    EXPECT_EQ(desktop.format, uint32_t(HOST_D3DFMT_X8R8G8B8));
    const uint32_t count = d3d_->GetAdapterModeCount(0, HOST_D3DFMT_X8R8G8B8);
    bool listed = false;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        HostD3dDisplayMode m {};
        ASSERT_EQ(d3d_->EnumAdapterModes(0, HOST_D3DFMT_X8R8G8B8, i, &m), HOST_S_OK);
        EXPECT_GT(m.refreshRate, 0u);
        listed = listed || (m.width == 1280 && m.height == 1024 && m.refreshRate == desktop.refreshRate);
        highest = std::max(highest, m.refreshRate);
    }
    EXPECT_TRUE(listed);
    HostD3dPresentParameters9 pp = Params(1280, 1024);
    pp.windowed = 0;
    ASSERT_EQ(d3d_->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                 &device_),
              HOST_S_OK);
    pp.fullScreenRefreshRateInHz = highest + 13;
    EXPECT_EQ(device_->Reset(&pp), HOST_D3DERR_INVALIDCALL);
    pp.fullScreenRefreshRateInHz = 0;
    EXPECT_EQ(device_->Reset(&pp), HOST_S_OK);
    ReleaseDevice();
}

// A device made on another thread while the display shows a window is
// headless (logged); once the display shows none, a device made on that
// thread gets its window.
TEST_F(PresentWindowTest, TheDisplayMovesToAThreadOnlyWhenItShowsNoWindow)
{
    UseDisplay();
    HOST_XVFB_REQUIRE(*xvfb_);
    ASSERT_TRUE(HostDisplayActive());
    HHostWnd launcher = MakeWindow(10, 10, 80, 60);
    ASSERT_NE(launcher, nullptr);
    HHostDc dc = HostGetDC(launcher);
    const HostRect all {0, 0, 80, 60};
    HostFillRect(dc, &all, HostRgb(0, 0, 255));
    HostReleaseDC(launcher, dc);
    HostPoint origin {};
    ASSERT_TRUE(HostDisplayGetClientOrigin(launcher, &origin)) << "the launcher window is not shown";

    // Makes a window and a device on a new thread; whether it drew to the window.
    const auto onWorker = [&](bool* windowed) {
        std::thread t([&] {
            HHostWnd wnd = MakeWindow(200, 200, 64, 48);
            IHostDevice9* device = nullptr;
            HostD3dPresentParameters9 pp = Params(64, 48);
            pp.deviceWindow = wnd;
            if (d3d_->CreateDevice(0, HOST_D3DDEVTYPE_HAL, wnd, HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                   &device) == HOST_S_OK) {
                *windowed = HostGfxContextWindow(HostD3d9DeviceCore(device)->context) != nullptr;
                device->Release();
            }
            HostDestroyWindow(wnd);
        });
        t.join();
    };
    bool windowed = true;
    onWorker(&windowed);
    EXPECT_FALSE(windowed);
    EXPECT_NE(HostGfxTestLogText().find("headless"), std::string::npos) << HostGfxTestLogText();

    HostDestroyWindow(launcher);
    windowed = false;
    onWorker(&windowed);
    EXPECT_TRUE(windowed) << HostGfxTestLogText();
}

// Sixty frames of a moving textured quad; the window is resized and the
// device Reset to the new size as the game does, and the next frame shows
// as the model says; releasing the device gives the window back to GDI.
TEST_F(PresentWindowTest, MovingQuadThroughAResizeAndReset)
{
    UseDisplay();
    HOST_XVFB_REQUIRE(*xvfb_);
    const HostXvfb& xvfb = *xvfb_;
    ASSERT_TRUE(HostDisplayActive());
    WindowScope scope {device_, MakeWindow(60, 40, 160, 120)};
    ASSERT_NE(scope.wnd, nullptr);
    ASSERT_EQ(MakeWindowDevice(scope.wnd, 160, 120, true), HOST_S_OK) << HostGfxTestLogText();
    std::vector<uint32_t> texels(16);
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | (255u - i * 15u) << 16 | (i * 15u) << 8 | (i & 3u) * 60u;
    D3dRef<IHostTexture9> texture;
    texture.p = MakeTexture(4, 4, texels);
    const auto frame = [&](uint32_t clear, float x, float y) {
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, clear, 1.0f, 0), HOST_S_OK);
        ASSERT_EQ(device_->SetTexture(0, texture.get()), HOST_S_OK);
        ASSERT_EQ(device_->SetSamplerState(0, HOST_D3DSAMP_MINFILTER, HOST_D3DTEXF_POINT), HOST_S_OK);
        ASSERT_EQ(device_->SetSamplerState(0, HOST_D3DSAMP_MAGFILTER, HOST_D3DTEXF_POINT), HOST_S_OK);
        ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
        ASSERT_EQ(device_->BeginScene(), HOST_S_OK);
        DrawQuad(x - 0.5f, y - 0.5f, x + 63.5f, y + 47.5f, 0xFFFFFFFFu);
        ASSERT_EQ(device_->EndScene(), HOST_S_OK);
    };
    for (uint32_t i = 0; i < 60; ++i) {
        frame(0xFF202020u, float(i), float(i) / 2.0f);
        PumpMessages();
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    }

    // The window grows; until the Reset the old back buffer is scaled to it.
    ASSERT_TRUE(HostMoveWindow(scope.wnd, 60, 40, 240, 180));
    HostRect client {};
    ASSERT_TRUE(HostGetClientRect(scope.wnd, &client));
    ASSERT_EQ(client.right, 240);
    ASSERT_EQ(client.bottom, 180);
    HostD3dPresentParameters9 pp = Params(0, 0);   // the client area's size
    pp.deviceWindow = scope.wnd;
    ASSERT_EQ(device_->Reset(&pp), HOST_S_OK);
    EXPECT_EQ(pp.backBufferWidth, 240u);
    EXPECT_EQ(pp.backBufferHeight, 180u);
    frame(0xFF4060A0u, 150.0f, 100.0f);
    const std::vector<uint8_t> image = Rgb(ReadBack());
    HostPoint origin {};
    ASSERT_TRUE(HostDisplayGetClientOrigin(scope.wnd, &origin));
    ASSERT_TRUE(PresentUntil(xvfb, origin.x + 230, origin.y + 10, {0x40, 0x60, 0xA0}));
    const std::vector<uint8_t> shot = xvfb.Screenshot(origin.x, origin.y, 240, 180);
    EXPECT_EQ(PresentModel(PresentCheck("after the Reset", image, 240, 180, shot, 240, 180, false, 0, 3)), "ok\n");
    const uint32_t t = texels[0];
    EXPECT_EQ(std::vector<uint8_t>(shot.begin() + (100 * 240 + 150) * 3, shot.begin() + (100 * 240 + 150) * 3 + 3),
              (std::vector<uint8_t> {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)}));

    // Released, the window shows GDI drawing again.
    texture.reset();
    ReleaseDevice();
    const bool given = WaitUntil(
        [&] {
            HHostDc dc = HostGetDC(scope.wnd);
            const HostRect all {0, 0, 240, 180};
            HostFillRect(dc, &all, HostRgb(0, 255, 0));
            HostReleaseDC(scope.wnd, dc);
            PumpMessages();
            HostDisplayGetClientOrigin(scope.wnd, &origin);
            const std::vector<uint8_t> s = xvfb.Screenshot(origin.x + 120, origin.y + 90, 1, 1);
            return s.size() == 3 && s[0] == 0 && s[1] == 255 && s[2] == 0;
        },
        10000);
    EXPECT_TRUE(given) << "GDI drawing never showed after the device was released";
}
