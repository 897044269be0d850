// The test interface's read-back, captures, float targets and resets (see
// HostGfxTest.h; scripts and counters are in HostGfxInject.cpp).
#include "Host/Gfx/HostGfxTest.h"

#include "Host/Gfx/HostDxDiag.h"
#include "Host/Gfx/HostGfxBlit.h"
#include "Host/Gfx/HostGfxDevice.h"
#include "Host/Gfx/HostGfxPresent.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxResource.h"
#include "Host/Gfx/HostGfxShader.h"
#include "Host/HostPng.h"

#include <cmath>

// Carries out the reset, settings and read-back parts of the test interface, mostly by passing
// calls to the module that owns the setting. The captures build on one another: the back-buffer
// capture hands its surface to the surface capture, which takes the 8-bit pixels, which are
// rounded from the float read-back. The checks for a null surface, a depth format and a bad
// rectangle therefore sit in the float version, and its false result travels up the chain.
void HostGfxTestReset()
{
    HostGfxInjectReset();
    HostGfxProfileSelect(nullptr);
    HostGfxDeviceTestReset();
    HostGfxShaderSetLenient(false);
    HostGfxPresentSetPacing(false);
    HostDxDiagTestReset();
}

void HostGfxTestSetPacing(bool on)
{
    HostGfxPresentSetPacing(on);
}

void HostGfxTestSetMerging(bool on)
{
    HostGfxDeviceSetMerging(on ? 1 : 0);
}

void HostGfxTestSetLenient(bool on)
{
    HostGfxShaderSetLenient(on);
}

void HostGfxTestLoseDevice(uint32_t atPresent)
{
    HostGfxDeviceLoseAt(atPresent);
}

void HostGfxTestEndLoss()
{
    HostGfxDeviceEndLoss();
}

bool HostGfxTestUseProfile(const char* name)
{
    const HostGfxProfile* p = HostGfxProfileFind(name);
    // The name is checked before selecting, because selecting null means going back to the default
    // profile, as the reset does; an unknown name leaves the current profile in place.
    if (p == nullptr)
        return false;
    HostGfxProfileSelect(p);
    return true;
}

void HostGfxTestSetProfile(const HostGfxProfile* profile)
{
    HostGfxProfileSelect(profile);
}

bool HostGfxReadPixels(CHostGfxSurface* surface, const HostD3dRect* rect, std::vector<float>* rgba)
{
    if (surface == nullptr || rgba == nullptr || surface->IsDepth())
        return false;
    const HostD3dRect r = rect != nullptr ? *rect
                                          : HostD3dRect {0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
    // The rectangle is half-open, so right may equal the width. The sign and order tests come
    // first, so right and bottom are positive by the time they are cast to unsigned.
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || uint32_t(r.right) > surface->Width() ||
        uint32_t(r.bottom) > surface->Height())
        return false;
    // The level's bytes (the shadow, or GL's copy) decoded as a sampler reads them.
    std::vector<uint8_t> level;
    CHostGfxTexture* storage = surface->Storage();
    if (!storage->ReadLevel(surface->Face(), surface->Level(), &level))
        return false;
    // The decoder writes through a raw pointer, so the vector must have its full size first: a 3 ×
    // 2 rectangle needs 24 floats.
    rgba->assign(size_t(r.right - r.left) * size_t(r.bottom - r.top) * 4, 0.0f);
    return HostGfxFormatDecode(surface->Info(), level.data(), storage->Pitch(surface->Level()), uint32_t(r.left),
                               uint32_t(r.top), uint32_t(r.right - r.left), uint32_t(r.bottom - r.top), rgba->data());
}

bool HostGfxReadPixels8(CHostGfxSurface* surface, const HostD3dRect* rect, std::vector<uint8_t>* rgba)
{
    std::vector<float> values;
    if (rgba == nullptr || !HostGfxReadPixels(surface, rect, &values))
        return false;
    rgba->resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // Clamped before scaling, since a float format can hold values outside 0..1 that would
        // wrap in a byte; 0.5 becomes 127.5 and rounds to 128.
        const float v = values[i] < 0.0f ? 0.0f : values[i] > 1.0f ? 1.0f : values[i];
        (*rgba)[i] = uint8_t(std::lround(v * 255.0f));
    }
    return true;
}

bool HostGfxCaptureSurface(CHostGfxSurface* surface, const char* path)
{
    std::vector<uint8_t> rgba;
    if (!HostGfxReadPixels8(surface, nullptr, &rgba))
        return false;
    const int32_t w = int32_t(surface->Width()), h = int32_t(surface->Height());
    if (surface->Info()->hasAlpha)
        return HostPngWrite(path, rgba.data(), w, h, w * 4, HOST_PNG_RGBA);
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    // Drops the fourth byte: texel 2 moves from bytes 8-10 to bytes 6-8.
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = rgba[i * 4 + c];
    return HostPngWrite(path, rgb.data(), w, h, w * 3, HOST_PNG_RGB);
}

bool HostGfxCaptureBackBuffer(HostGfxCore* core, const char* path)
{
    return core != nullptr && core->backBuffer != nullptr && HostGfxCaptureSurface(core->backBuffer, path);
}

HostHResult HostGfxTestCreateFloatTarget(HostGfxCore* core, uint32_t width, uint32_t height, CHostGfxSurface** out)
{
    return CHostGfxSurface::CreateFloatTarget(core, width, height, out);
}

bool HostGfxTestSample(CHostGfxTexture* texture, const float* coords, uint32_t count, uint32_t level,
                       std::vector<float>* rgba)
{
    return HostGfxBlitSample(texture, coords, count, level, rgba);
}
