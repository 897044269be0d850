// The test interface of the graphics stand-ins: adapter profiles, scripted
// failures and exceptions, call and state counters, strict mode, GL
// counters, read-back, PNG captures and float targets.
//
// Tests call HostGfxTestReset() first (a fixture's SetUp): it restores the
// default profile, drops every script and zeroes every counter, so tests do
// not depend on running in a fresh process.
#pragma once

#include "Host/Gfx/HostD3dTypes.h"
#include "Host/Gfx/HostGfxInject.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

struct HostGfxProfile;
struct HostGfxCore;
class CHostGfxSurface;
class CHostGfxTexture;

// The exception a scripted call throws (HostGfxTestThrow) on the calling
// thread, before the call has any effect.
class HostGfxFault : public std::exception {
public:
    explicit HostGfxFault(const char* method) : method_(method) {}
    const char* what() const noexcept override { return "scripted graphics fault"; }
    const char* Method() const { return method_; }

private:
    const char* method_;
};

// Default profile, no scripts, counters and logs empty, strict mode from
// HOST_GFX_STRICT, the call log off, no device loss pending.
void HostGfxTestReset();

// Selects a named profile ("default", "no-shaders", "sm11", "two-stages",
// "reference-device", "chip-..."); false for an unknown name.
bool HostGfxTestUseProfile(const char* name);
// Selects a profile given as data (copied).
void HostGfxTestSetProfile(const HostGfxProfile* profile);

// Device loss: the `atPresent`th Present from now (1 = the next) answers
// DEVICELOST and loses its device; TestCooperativeLevel then answers
// DEVICELOST until HostGfxTestEndLoss, DEVICENOTRESET after, and Reset
// brings the device back. (A Present scripted to answer DEVICELOST loses
// the device too, with the loss already over.)
void HostGfxTestLoseDevice(uint32_t atPresent);
// Pacing of headless devices: with it on, a Present at interval ONE waits
// for the next 1/refresh tick of the Host clock, as a window without a swap
// interval does. Off after HostGfxTestReset.
void HostGfxTestSetPacing(bool on);
void HostGfxTestEndLoss();

// The nth call (1 = first since the reset; 0 = every call) of `method`
// returns `result`.
void HostGfxTestFail(const char* method, uint32_t nth, HostHResult result);
// The nth call of `method` throws HostGfxFault.
void HostGfxTestThrow(const char* method, uint32_t nth);
// Every call of `method` for which `predicate` holds returns `result`.
void HostGfxTestFailWhen(const char* method, std::function<bool(const HostGfxCall&)> predicate, HostHResult result);

// Calls of `method` since the reset, counted before any filtering.
uint64_t HostGfxTestCallCount(const char* method);
// State changes of a kind and state since the reset.
uint64_t HostGfxTestStateCount(HostGfxStateKind kind, uint32_t state);
// Turns the call log on or off; its text, one call a line ("Lock(0, 16, 0x2000)").
void HostGfxTestCallLog(bool on);
std::string HostGfxTestCallLogText();
// The log lines written since the reset, each ending in "\n".
std::string HostGfxTestLogText();

// Strict mode on or off; the violations it recorded since the reset.
void HostGfxTestSetStrict(bool on);
std::vector<std::string> HostGfxTestStrictErrors();

// Shader validation off (decoding only), for diagnosis; off again at the
// next HostGfxTestReset.
void HostGfxTestSetLenient(bool on);

// Merging of consecutive draws on or off for every device, whatever
// HOST_GFX_MERGE says; as HOST_GFX_MERGE says again at the next
// HostGfxTestReset.
void HostGfxTestSetMerging(bool on);

// The GL counters since the reset.
HostGfxGlCounters HostGfxTestGlCounters();
// The GL objects alive now, per kind (never reset).
HostGfxGlLive HostGfxTestGlLive();

// A surface's texels in (x0, y0)-(x1, y1) (the whole surface for null) as
// (r, g, b, a) floats, row by row, as a sampler reads them: the shadow
// decoded on the CPU when the surface has one that holds its contents,
// else GL memory sampled into a float target. False when the surface
// cannot be read (depth formats).
bool HostGfxReadPixels(CHostGfxSurface* surface, const HostD3dRect* rect, std::vector<float>* rgba);
// The same rounded to 8-bit (r, g, b, a) bytes.
bool HostGfxReadPixels8(CHostGfxSurface* surface, const HostD3dRect* rect, std::vector<uint8_t>* rgba);
// Writes the surface as a PNG file: RGBA for formats with alpha, else RGB.
bool HostGfxCaptureSurface(CHostGfxSurface* surface, const char* path);
// Writes the device's back buffer (HostGfxCoreSetBackBuffer) as a PNG file.
bool HostGfxCaptureBackBuffer(HostGfxCore* core, const char* path);
// An RGBA32F render target (A32B32G32R32F, never offered to callers) for
// exact arithmetic checks.
HostHResult HostGfxTestCreateFloatTarget(HostGfxCore* core, uint32_t width, uint32_t height, CHostGfxSurface** out);
// Samples a texture at `count` coordinates with point filtering at `level`
// (2-D: x, y in [0, 1]; cube: the direction x, y, z), as a stage would,
// giving (r, g, b, a) floats. Binds (and so uploads) the texture first.
bool HostGfxTestSample(CHostGfxTexture* texture, const float* coords, uint32_t count, uint32_t level,
                       std::vector<float>* rgba);
