// Presentation sinks, pacing and display modes (see HostGfxPresent.h).
#include "Host/Gfx/HostGfxPresent.h"

#include "Host/Gfx/HostGfxBlit.h"
#include "Host/Gfx/HostGfxDevice.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxResource.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/HostClock.h"
#include "Host/HostDisplay.h"
#include "Host/HostThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Carries out the host's side of a present. Each one first offers the back buffer to the captures,
// then draws it into the device window if there is one, and waits on the clock when pacing is
// wanted and the driver's swap interval does not supply it. HostGfxPresentSetUp must run first,
// because it sets the pace origin and the flag that HostGfxPresentFrame reads. A process-wide
// record under a mutex links presenting threads to threads waiting for a count or a captured
// frame. The display-mode functions ask the real display first and fall back to the adapter
// profile.
std::atomic<bool> gPacing {false};
std::atomic<uint64_t (*)()> gCaptureLabel {nullptr};

// The presents of the process and the one pending capture request.
struct PresentWatch {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t total = 0;
    bool pending = false;
    std::string path;
    bool written = false;
    uint64_t writtenAt = 0;
    uint64_t writtenLabel = 0;
    uint64_t request = 0;      // numbers the requests, so a late one is not taken for a withdrawn one
    // Equals a waiter's own request number once that request is fulfilled; it starts at 0 and
    // requests start at 1, so nothing looks done beforehand.
    uint64_t doneRequest = 0;
};

// Never destroyed: a thread of the program (a test driver, say) may still
// wait on it while the process exits, and destroying a condition variable
// that a thread waits on blocks the exit (or worse).
PresentWatch& Watch()
{
    static PresentWatch* const watch = new PresentWatch;
    return *watch;
}

// Counts the present and fulfils a pending capture request with its frame.
void NotePresent(HostGfxDevice* d)
{
    PresentWatch& w = Watch();
    std::lock_guard<std::mutex> hold(w.lock);
    ++w.total;
    if (w.pending) {
        w.pending = false;
        // The file is written while the lock is held, so the waiter sees result, count and label
        // together, and other users of the lock wait meanwhile.
        w.written = HostGfxCaptureSurface(d->backBuffer, w.path.c_str());
        w.writtenAt = w.total;
        // The label function also runs under the lock, so it must not call back into the functions
        // that take it, such as HostGfxPresentTotal.
        uint64_t (*const label)() = gCaptureLabel.load();
        w.writtenLabel = label != nullptr ? label() : 0;
        w.doneRequest = w.request;
    }
    w.changed.notify_all();
}

// Splits the setting at its first comma: "shots,every=10" gives the directory shots and every 10.
// Without that option every stays 1, and an unset or empty setting returns an empty string, which
// turns this capture off.
std::string CaptureDir(uint32_t* every)
{
    *every = 1;
    const char* v = std::getenv("HOST_GFX_CAPTURE");
    if (v == nullptr || v[0] == '\0')
        return "";
    std::string dir = v;
    const size_t comma = dir.find(',');
    if (comma != std::string::npos) {
        const std::string option = dir.substr(comma + 1);
        dir.resize(comma);
        // The lower bound of 1 matters because every=0, or text that is no number, parses as 0 and
        // would otherwise reach the modulo in Capture.
        if (option.rfind("every=", 0) == 0)
            *every = std::max(1u, uint32_t(std::strtoul(option.c_str() + 6, nullptr, 10)));
    }
    return dir;
}

void Capture(HostGfxDevice* d)
{
    uint32_t every = 1;
    const std::string dir = CaptureDir(&every);
    if (dir.empty() || d->presents % every != 0)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(d->presents));
    if (!HostGfxCaptureSurface(d->backBuffer, (dir + name).c_str()))
        HostGfxLog("capture of frame %llu to %s failed", static_cast<unsigned long long>(d->presents), dir.c_str());
}

bool Paced(uint32_t interval)
{
    return interval != HOST_D3DPRESENT_INTERVAL_IMMEDIATE;
}

// The refresh rate the device presents at.
uint32_t Refresh(const HostGfxDevice* d)
{
    // Only a full-screen device's own rate counts; otherwise the desktop's is used, and the final
    // 60 keeps WaitForTick from dividing by zero.
    if (!d->params.windowed && d->params.refresh != 0)
        return d->params.refresh;
    HostD3dDisplayMode desktop {};
    HostGfxDesktopMode(&d->core->profile, &desktop);
    return desktop.refreshRate != 0 ? desktop.refreshRate : 60;
}

// Waits for the next 1/refresh tick after now, counted from the origin.
void WaitForTick(HostGfxDevice* d)
{
    const uint64_t refresh = Refresh(d);
    const uint64_t now = HostGetTickCount64();
    const uint64_t since = now >= d->paceOrigin ? now - d->paceOrigin : 0;
    // At 60 Hz and 20 ms after the origin, 20 * 60 / 1000 + 1 gives tick 2, whose time rounds up
    // from 33.3 to 34 ms, so the wait is 14 ms. Rounded down to 33, a present at 33 ms would not
    // wait at all. Counting from the origin keeps rounding errors from adding up.
    const uint64_t tick = since * refresh / 1000 + 1;
    const uint64_t deadline = d->paceOrigin + (tick * 1000 + refresh - 1) / refresh;
    if (deadline > now)
        HostSleep(uint32_t(deadline - now));
}

bool ShowInWindow(HostGfxDevice* d)
{
    HostGfxContext* context = d->core->context;
    int32_t w = 0, h = 0;
    if (!HostGfxContextDrawableSize(context, &w, &h))
        return false;
    const bool fullScreen = !d->params.windowed;
    const HostD3dRect image = HostGfxPresentImageRect(d->backBuffer->Width(), d->backBuffer->Height(), w, h, fullScreen);
    if (!HostGfxBlitPresent(d->backBuffer, w, h, image, fullScreen ? &d->gamma : nullptr))
        return false;
    return HostGfxContextSwap(context);
}

} // namespace

void HostGfxPresentSetUp(HostGfxDevice* d)
{
    d->paceOrigin = HostGetTickCount64();
    // Cleared before the early return, so that a headless device with pacing on uses the clock in
    // HostGfxPresentFrame.
    d->swapInterval = false;
    const HHostWnd window = HostGfxContextWindow(d->core->context);
    if (window == nullptr)
        return;
    if (!HostDisplaySetGlFullScreen(window, !d->params.windowed))
        HostGfxLog("the device window cannot go %s", d->params.windowed ? "windowed" : "full screen");
    const bool paced = Paced(d->params.interval);
    // The driver call comes first in the condition so that IMMEDIATE also reaches it and asks for
    // interval 0; the flag is true only when waiting is wanted and the driver took interval 1.
    d->swapInterval = HostGfxContextSetSwapInterval(d->core->context, paced ? 1 : 0) && paced;
}

void HostGfxPresentFrame(HostGfxDevice* d)
{
    // Both captures read the back buffer before it is shown, and the count rises even if showing
    // it then fails; threads waiting on the count may wake before the swap.
    Capture(d);
    NotePresent(d);
    const bool windowed = HostGfxContextWindow(d->core->context) != nullptr;
    if (windowed && !ShowInWindow(d))
        HostGfxLog("present to the device window failed");
    if (!Paced(d->params.interval) || d->swapInterval)
        return;
    if (windowed || gPacing.load())
        WaitForTick(d);
}

HostD3dRect HostGfxPresentImageRect(uint32_t width, uint32_t height, int32_t drawWidth, int32_t drawHeight, bool fit)
{
    if (!fit || width == 0 || height == 0)
        return {0, 0, drawWidth, drawHeight};
    int64_t w = drawWidth, h = drawHeight;
    // A 640 × 480 image in a 1920 × 1080 drawable: 1920 * 480 exceeds 1080 * 640, so the height
    // limits, the width becomes 1440 and the result is {240, 0, 1680, 1080}. The products are
    // 64-bit so that large sizes do not overflow.
    if (int64_t(drawWidth) * height <= int64_t(drawHeight) * width)
        h = int64_t(drawWidth) * height / width;
    else
        w = int64_t(drawHeight) * width / height;
    const int32_t left = int32_t((drawWidth - w) / 2), top = int32_t((drawHeight - h) / 2);
    return {left, top, left + int32_t(w), top + int32_t(h)};
}

void HostGfxPresentSetPacing(bool on)
{
    gPacing = on;
}

uint64_t HostGfxPresentTotal()
{
    PresentWatch& w = Watch();
    std::lock_guard<std::mutex> hold(w.lock);
    return w.total;
}

uint64_t HostGfxWaitPresentTotal(uint64_t target, uint32_t timeoutMs)
{
    PresentWatch& w = Watch();
    std::unique_lock<std::mutex> hold(w.lock);
    // Returns at once if the count is already there; after a timeout the total is below target,
    // which is how the caller tells the two apart.
    w.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return w.total >= target; });
    return w.total;
}

bool HostGfxCaptureNextPresent(const char* path, uint32_t timeoutMs, uint64_t* present, uint64_t* label)
{
    PresentWatch& w = Watch();
    std::unique_lock<std::mutex> hold(w.lock);
    if (w.pending || path == nullptr || path[0] == '\0')
        return false;
    w.pending = true;
    w.path = path;
    const uint64_t request = ++w.request;
    const bool done = w.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                         [&] { return w.doneRequest == request; });
    if (!done) {
        // Withdraws the request so that a later present does not write the file and the next
        // caller is not refused.
        w.pending = false;
        return false;
    }
    if (present != nullptr)
        *present = w.writtenAt;
    if (label != nullptr)
        *label = w.writtenLabel;
    return w.written;
}

void HostGfxSetCaptureLabel(uint64_t (*label)())
{
    gCaptureLabel = label;
}

void HostGfxDesktopMode(const HostGfxProfile* profile, HostD3dDisplayMode* out)
{
    HostDisplayMode mode {};
    if (HostDisplayActive() && HostDisplayDesktopMode(&mode))
        *out = {uint32_t(mode.width), uint32_t(mode.height), uint32_t(mode.refresh), HOST_D3DFMT_X8R8G8B8};
    else
        *out = {profile->desktopWidth, profile->desktopHeight, 60, HOST_D3DFMT_X8R8G8B8};
}

uint32_t HostGfxDisplayModes(const HostGfxProfile* profile, bool withR5G6B5, uint32_t format, HostD3dDisplayMode* out,
                             uint32_t max)
{
    std::vector<HostDisplayMode> modes(64);
    const uint32_t found = HostDisplayActive() ? std::min(HostDisplayModes(modes.data(), 64), 64u) : 0;
    if (found == 0)
        return HostGfxProfileModes(profile, withR5G6B5, format, out, max);
    // The desktop's sizes and rates, once each, in each format asked for.
    modes.resize(found);
    std::vector<HostDisplayMode> unique;
    for (const HostDisplayMode& m : modes)
        if (std::none_of(unique.begin(), unique.end(), [&](const HostDisplayMode& u) {
                return u.width == m.width && u.height == m.height && u.refresh == m.refresh;
            }))
            unique.push_back(m);
    const uint32_t formats[2] = {HOST_D3DFMT_X8R8G8B8, HOST_D3DFMT_R5G6B5};
    uint32_t n = 0;
    for (uint32_t k = 0; k < (withR5G6B5 ? 2u : 1u); ++k) {
        if (format != 0 && format != formats[k])
            continue;
        for (const HostDisplayMode& m : unique) {
            if (out != nullptr && n < max)
                out[n] = {uint32_t(m.width), uint32_t(m.height), uint32_t(m.refresh), formats[k]};
            // Counted even past max or with a null out, so a caller can ask for the number first:
            // 10 distinct modes in both formats return 20 whatever max is.
            n++;
        }
    }
    return n;
}

bool HostGfxModeListed(const HostGfxProfile* profile, uint32_t width, uint32_t height, uint32_t refresh)
{
    std::vector<HostD3dDisplayMode> modes(128);
    // 128 entries hold the largest answer a display can give here, 64 distinct modes in two
    // formats.
    const uint32_t n = std::min(HostGfxDisplayModes(profile, true, 0, modes.data(), 128), 128u);
    bool sizeListed = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (modes[i].width != width || modes[i].height != height)
            continue;
        sizeListed = true;
        if (refresh == 0 || modes[i].refreshRate == refresh)
            return true;
    }
    if (sizeListed)
        return false;
    // Full screen is emulated by scaling: a size the list lacks is shown as
    // well when it fits the desktop, at the desktop's rate.
    HostD3dDisplayMode desktop {};
    HostGfxDesktopMode(profile, &desktop);
    return width <= desktop.width && height <= desktop.height && (refresh == 0 || refresh == desktop.refreshRate);
}
