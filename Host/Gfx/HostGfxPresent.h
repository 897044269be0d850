// Presentation: where a device's frames go, when Present returns, and the
// display modes the adapter reports. Stands for the swap chain, the
// desktop's gamma hardware and the display-mode side of the driver.
//
// Sinks:
// - headless (no desktop window): the frame stays in the back buffer;
// - capture: HOST_GFX_CAPTURE=dir[,every=N] writes every Nth frame as
//   dir/frame-%06u.png (the device's present count), any device;
// - window: the back buffer is drawn into the window's default framebuffer
//   (row 0 at the top, nearest-neighbour to the drawable size) and swapped.
//   Full screen (Windowed = 0) is emulated: the window covers the desktop,
//   the image is scaled to fit and letterboxed in black, and the device's
//   gamma ramp maps each channel (FULLSCREENGAMMA: windowed presents ignore
//   the ramp). The desktop's own gamma and mode never change.
//
// Pacing: interval ONE (and DEFAULT) waits for the display: swap interval 1
// when the driver accepts it, otherwise the present waits for the next
// 1/refresh tick of the Host clock counted from the device's creation or
// Reset. IMMEDIATE never waits. Headless devices wait only when a test
// turns pacing on (HostGfxTestSetPacing).
#pragma once

#include "Host/Gfx/HostD3dTypes.h"

#include <cstdint>

struct HostGfxDevice;
struct HostGfxProfile;

// At creation and Reset: full screen on or off for a window device, the
// swap interval, and the pacing clock's origin.
void HostGfxPresentSetUp(HostGfxDevice* device);
// The sinks and the pacing of one Present (the device is entered and not lost).
void HostGfxPresentFrame(HostGfxDevice* device);
// Where a width × height image goes in a drawable: all of it, or with
// `fit` the largest centred rectangle of the image's shape (letterboxed).
HostD3dRect HostGfxPresentImageRect(uint32_t width, uint32_t height, int32_t drawWidth, int32_t drawHeight, bool fit);
// The test switch behind HostGfxTestSetPacing (off after HostGfxTestReset).
void HostGfxPresentSetPacing(bool on);

// Watching the presents from another thread (a driver that plays a program
// through injected input): the presents of every device of the process so
// far, a wait for that count, and a capture that the next present of any
// device fulfils. The waits end at timeoutMs at the latest (0: no wait).
uint64_t HostGfxPresentTotal();
// Waits until the total reaches target; returns the total then.
uint64_t HostGfxWaitPresentTotal(uint64_t target, uint32_t timeoutMs);
// Asks the next present to write its back buffer to path as PNG and waits
// for it: true with the total counting that present (and the frame's label,
// see below) when the file was written; false when it could not be written,
// when another capture is pending, or at the timeout (the request is then
// withdrawn).
bool HostGfxCaptureNextPresent(const char* path, uint32_t timeoutMs, uint64_t* present, uint64_t* label = nullptr);
// A function the present that fulfils a capture calls on its own thread,
// before it returns, to label the frame (the program's own count of the
// frame, say); the label comes back through HostGfxCaptureNextPresent
// (0 without a function). Null removes it.
void HostGfxSetCaptureLabel(uint64_t (*label)());

// The desktop's mode: the display's when one is active, else the profile's
// desktop (X8R8G8B8, 60 Hz).
void HostGfxDesktopMode(const HostGfxProfile* profile, HostD3dDisplayMode* out);
// The adapter's modes of `format` (0: every format): the display's sizes
// and rates when a display is active, else the profile's list (see
// HostGfxProfileModes); `withR5G6B5` adds each size in R5G6B5. Writes up to
// `max` and returns how many there are.
uint32_t HostGfxDisplayModes(const HostGfxProfile* profile, bool withR5G6B5, uint32_t format, HostD3dDisplayMode* out,
                             uint32_t max);
// Whether a full-screen back buffer of this size and refresh (0: any) can
// be shown: a listed mode, or (full screen being emulated by scaling) a size
// the list lacks that fits the desktop, at the desktop's rate. A listed size
// at a rate the list does not have for it is refused.
bool HostGfxModeListed(const HostGfxProfile* profile, uint32_t width, uint32_t height, uint32_t refresh);
