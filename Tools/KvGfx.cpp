// kvgfx: the reference scene (Tools/GfxScene) drawn headless through a back
// end of the engine, its frames captured as PNG files.
//
//   kvgfx [options] OUTDIR
//     --backend 2|3     Direct3D 8 (2) or Direct3D 9 (3, the default)
//     --frames N        frames to draw (default 10)
//     --size WxH        back-buffer size (default 256x192)
//     --no-postproc     no post-processing (the scene drawn straight)
//     --lose-at K       the device is lost at the present of frame K; the
//                       loss ends after that frame and the device recovers
//                       as the client does: Direct3D 8 resets itself at the
//                       next scene, Direct3D 9 on a settings change
//     --fail-targets    every render-target texture the device makes fails
//                       with D3DERR_OUTOFVIDEOMEMORY
//
// Each frame is read back through the engine (GrDeviceCaptureBackBuffer)
// before it is presented and written as OUTDIR/frame-NNN.png (RGB; black
// when the device could not read it, as while it is lost). The
// tool prints the device's reset count once the scene is made, one line
// per frame ("frame N"), and at the end the reset count, the number of
// device-reset notices (message 0x8001) posted since the start, whether post-processing ran, and the graphics objects the Host
// still held after the device was closed ("live 0" when none).
//
// The engine's log lines go to stderr.
//
// Exit code 0 on success, 1 when the device or the scene cannot be made or
// a capture cannot be written, 2 on a bad command line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/PostProc.h"
#include "Host/Gfx/HostD3dTypes.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/HostPng.h"
#include "Tools/GfxScene/GfxScene.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Options {
    uint32_t backEnd = GR_BACK_END_DX9;
    uint32_t frames = 10;
    uint32_t width = 256, height = 192;
    bool postProcessing = true;
    uint32_t loseAt = 0;
    bool failTargets = false;
    std::string out;
};

int Usage()
{
    std::fputs("usage: kvgfx [--backend 2|3] [--frames N] [--size WxH] [--no-postproc] [--lose-at K]"
               " [--fail-targets] OUTDIR\n",
               stderr);
    return kExitUsage;
}

bool ParseCount(const char* text, uint32_t* out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v == 0 || v > 100000)
        return false;
    *out = uint32_t(v);
    return true;
}

bool Parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--backend" && more) {
            const std::string v = argv[++i];
            if (v != "2" && v != "3")
                return false;
            o->backEnd = v == "2" ? GR_BACK_END_DX8 : GR_BACK_END_DX9;
        } else if (a == "--frames" && more) {
            if (!ParseCount(argv[++i], &o->frames))
                return false;
        } else if (a == "--size" && more) {
            const std::string v = argv[++i];
            const size_t x = v.find('x');
            if (x == std::string::npos || !ParseCount(v.substr(0, x).c_str(), &o->width) ||
                !ParseCount(v.substr(x + 1).c_str(), &o->height) || o->width > 8192 || o->height > 8192)
                return false;
        } else if (a == "--no-postproc") {
            o->postProcessing = false;
        } else if (a == "--lose-at" && more) {
            if (!ParseCount(argv[++i], &o->loseAt))
                return false;
        } else if (a == "--fail-targets") {
            o->failTargets = true;
        } else if (!a.empty() && a[0] != '-' && o->out.empty()) {
            o->out = a;
        } else {
            return false;
        }
    }
    return !o->out.empty();
}

// An assertion's report goes to stderr (the tool has no dialog to show).
void ReportOnStderr(const char*, const char*, const char*, int, uint32_t, char* report)
{
    std::fputs(report, stderr);
}

// The engine's and the back ends' log lines go to stderr.
void LogOnStderr(int32_t, const char16_t* text)
{
    std::string line;
    for (const char16_t* c = text; *c != 0; ++c)
        line += *c < 128 ? char(*c) : '?';
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Headless: no display, Mesa's software rasteriser unless the caller chose.
void Headless()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("KV_HEADLESS", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
}

// The back buffer as an RGB PNG.
bool Capture(HGrDevice device, const Options& o, uint32_t frame)
{
    const ImgSize size = {o.width, o.height};
    std::vector<uint8_t> argb(size_t(o.width) * o.height * 4);
    GrDeviceCaptureBackBuffer(device, IMG_FORMAT_ARGB_8888, &size, argb.data());
    std::vector<uint8_t> bgr(size_t(o.width) * o.height * 3);
    for (size_t p = 0; p < size_t(o.width) * o.height; ++p)
        std::memcpy(&bgr[p * 3], &argb[p * 4], 3);
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%03u.png", frame);
    const std::string path = o.out + name;
    if (!HostPngWrite(path.c_str(), bgr.data(), int32_t(o.width), int32_t(o.height), int32_t(o.width * 3),
                      HOST_PNG_BGR)) {
        std::fprintf(stderr, "kvgfx: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

uint32_t ResetNotices()
{
    uint32_t count = 0;
    OsInputRecord record{};
    while (OsGetInputRecord(&record))
        count += record.type == OS_INPUT_APP_8001;
    return count;
}

}   // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!Parse(argc, argv, &o))
        return Usage();
    Headless();
    EdSetCrashDialogHook(ReportOnStderr);
    LogAddSink(LogOnStderr);
    HostGfxTestSetStrict(true);
    if (o.failTargets)
        HostGfxTestFailWhen(
            "CreateTexture", [](const HostGfxCall& call) { return (call.args[3] & HOST_D3DUSAGE_RENDERTARGET) != 0; },
            HOST_D3DERR_OUTOFVIDEOMEMORY);

    HGrDevice device = GrDeviceCreate(o.backEnd, 0, nullptr);
    if (device == nullptr) {
        std::fprintf(stderr, "kvgfx: no device on back end %u\n", o.backEnd);
        return kExitFailure;
    }
    GrDeviceSetState(device, 2, GR_STATE_WIDTH, o.width);
    GrDeviceSetState(device, 2, GR_STATE_HEIGHT, o.height);
    GrDeviceSelectStateSet(device, 2);
    GrDeviceValidate(device);
    GfxSceneOptions options;
    options.width = o.width;
    options.height = o.height;
    options.postProcessing = o.postProcessing;
    GfxScene* scene = GfxSceneCreate(options);
    if (scene == nullptr) {
        std::fprintf(stderr, "kvgfx: the scene could not be made\n");
        HandleClose(device);
        return kExitFailure;
    }
    // Resets so far (making post-processing's targets applies the settings)
    // and their notices are the start the recovery is measured from.
    std::printf("reset-count-start %u\n", GrDeviceGetResetCount(device));
    ResetNotices();
    if (o.loseAt != 0)
        HostGfxTestLoseDevice(o.loseAt);

    int status = 0;
    uint32_t notices = 0;
    bool postProcessed = false;
    for (uint32_t frame = 1; frame <= o.frames && status == 0; ++frame) {
        GfxSceneDraw(scene);
        postProcessed |= PostProcGetTarget(3) != nullptr;
        if (!Capture(device, o, frame))
            status = kExitFailure;
        GrDeviceEndFrame(device);
        notices += ResetNotices();
        std::printf("frame %u\n", frame);
        if (frame == o.loseAt) {
            // The loss is over (the window is back); Direct3D 9 resets on
            // the next settings change, as the client makes one on the notice.
            HostGfxTestEndLoss();
            if (o.backEnd == GR_BACK_END_DX9)
                GrDeviceSetState(device, 2, GR_STATE_RESET, GrDeviceGetStateOf(device, 2, GR_STATE_RESET) + 1);
        }
    }
    std::printf("reset-count %u\n", GrDeviceGetResetCount(device));
    std::printf("reset-notices %u\n", notices + ResetNotices());   // since the start
    std::printf("postproc %s\n", postProcessed ? "on" : "off");
    GfxSceneDestroy(scene);
    HandleClose(device);
    const std::vector<std::string> errors = HostGfxTestStrictErrors();
    for (const std::string& e : errors)
        std::fprintf(stderr, "kvgfx: host: %s\n", e.c_str());
    std::printf("live %lld\n", static_cast<long long>(HostGfxTestGlLive().Total()));
    return status != 0 ? status : (errors.empty() ? 0 : kExitFailure);
}
