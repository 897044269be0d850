// Dx9Util: small routines both Direct3D back ends use.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"
#include "Host/HostCom.h"
#include "Host/HostWindow.h"

struct HostD3dGammaRamp;
struct HostD3dSurfaceDesc9;
struct GrDdiServiceTable;

// Releases the interface when there is one and clears the pointer.
template <class Interface>
void Dx9SafeRelease(Interface** object)
{
    if (*object) {
        (*object)->Release();
        *object = nullptr;
    }
}

// 1 for the 24- and 32-bit colour formats R8G8B8, A8R8G8B8 and X8R8G8B8.
uint32_t Dx9FormatIs32Bit(uint32_t format);
// Bits a pixel of a Direct3D 9 surface format, used to size surfaces; 0 for
// a format the table does not list.
uint32_t Dx9FormatBits(uint32_t format);
// Bytes of a surface: bits x width x height / 8.
uint32_t Dx9SurfaceBytes(const HostD3dSurfaceDesc9& desc);
// The engine's pixel format of a back-buffer format that can be read back,
// else IMG_FORMAT_NONE.
ImgFormat Dx9ImageFormatOf(uint32_t format);

// out = a x b for row-major 4 x 4 matrices (out may be a or b).
void Dx9MatrixMultiply(float out[16], const float a[16], const float b[16]);

// Replaces the plane (a, b, c, d) by the row vector (a, b, c, d) x matrix.
void Dx9PlaneTransform(float plane[4], const float matrix[16]);

// The check of a Direct3D call that must not fail: on a failed result,
// asserts "!FAILED(result), result = 0x%x" under the source name (and line).
void Dx9CheckResult(HostHResult result, const char* file, int line = 0);

// The gamma ramp of a 16.16 gamma (0 = 1.0): floor(pow(i / 255, 1 / gamma)
// * 65535) in red, green and blue alike. A ramp equal to `current` (null:
// no comparison) has the lowest bit of entry 255 flipped, so that the
// driver applies it.
void Dx9GammaRamp(uint32_t gamma, const HostD3dGammaRamp* current, HostD3dGammaRamp* ramp);

// What both back ends' devices do alike after CreateDevice succeeded: the
// adapter's video memory (setting 23), quality hints (19, 20) and PCI ids
// (16, 17) written to every state set of the slot.
void Dx9WriteAdapterStates(const GrDdiServiceTable& services, uint32_t slot, uint32_t videoMemory, uint32_t quality1,
                           uint32_t quality2, uint32_t deviceId, uint32_t vendorId);
// Adds the crash report's "DirectX Device Info" section (the caller writes
// it once per process).
void Dx9ReportDeviceInfo(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion, const char* description,
                         uint32_t compatFlags, uint32_t videoMemoryMb);

// Makes a game window of either back end: the input-method layer started,
// an overlapped window (not yet visible) titled `title` over `area`, and the
// input-method layer attached to it; null when no window was made. Both back
// ends' windows are of the one class "Veyranth_Dx_Window_Class", and a
// process may make windows of both, so the class's procedure only hands a
// new window to `proc`: that procedure gets WM_NCCREATE and WM_CREATE with
// `device` as the creation parameter, and every message after them.
HHostWnd Dx9CreateGameWindow(HostWndProc proc, void* device, const char* title, const HostRect& area);
// A game window's border widths: its client corners on the screen against
// its window rectangle (0 when the window has no frame).
HostRect Dx9WindowBorders(HHostWnd wnd);
// Hands the input queue a size message with the window's client size, as
// the window procedure forwards one. A game window is created while its
// device has no display state yet, so the size message of its creation
// never reaches the queue; the device calls this once it has its state,
// and the interface learns the size of the window it draws into even when
// the first settings keep that size (an unchanged size sends no message).
void Dx9PostClientSize(HHostWnd wnd);
// Clamps a client rectangle at (x, y) of width x height into the work area
// shrunk by the borders, comparing signed: a negative position is raised,
// and borders wider than the work area leave a size of 0.
HostRect Dx9ClampToWorkArea(int32_t x, int32_t y, int32_t width, int32_t height, const HostRect& work,
                            const HostRect& borders);
