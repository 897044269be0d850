#include "Engine/Dx9/Dx9Util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Engine/Dx9/Dx9Ime.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Host/Gfx/HostD3dTypes.h"
#include "Host/HostInput.h"

namespace {
// The Direct3D colour formats of 24 and 32 bits.
constexpr uint32_t kR8G8B8 = 20, kA8R8G8B8 = 21, kX8R8G8B8 = 22;

constexpr const char* kGameWindowClass = "Veyranth_Dx_Window_Class";
constexpr uint32_t kGameWindowClassStyle = 0x0001 | 0x0002 | 0x0008;   // VREDRAW, HREDRAW, DBLCLKS

// The creation parameter of a game window: its back end's procedure and
// the device that procedure expects.
struct GameWindowOwner {
    HostWndProc proc;
    void* device;
};

// The procedure of the game window class. The creation messages go to the
// owner's procedure with the owner's device as creation parameter; at
// WM_CREATE the owner's procedure becomes the window's own, so that every
// later message goes straight to it.
HostLResult GameWindowProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (message != HOST_WM_NCCREATE && message != HOST_WM_CREATE)
        return HostDefWindowProc(wnd, message, wParam, lParam);
    HostCreateStruct create = *reinterpret_cast<const HostCreateStruct*>(lParam);
    const auto* owner = static_cast<const GameWindowOwner*>(create.createParams);
    create.createParams = owner->device;
    if (message == HOST_WM_CREATE)
        HostSetWindowLongPtr(wnd, HOST_GWLP_WNDPROC, reinterpret_cast<intptr_t>(owner->proc));
    return HostCallWindowProc(owner->proc, wnd, message, wParam, reinterpret_cast<HostLParam>(&create));
}
}   // namespace

uint32_t Dx9FormatIs32Bit(uint32_t format)
{
    return format == kR8G8B8 || format == kA8R8G8B8 || format == kX8R8G8B8 ? 1 : 0;
}

uint32_t Dx9FormatBits(uint32_t format)
{
    switch (format) {
    case HOST_D3DFMT_R8G8B8: return 24;
    case HOST_D3DFMT_A8R8G8B8:
    case HOST_D3DFMT_X8R8G8B8:
    case HOST_D3DFMT_G16R16:
    case HOST_D3DFMT_V16U16:
    case HOST_D3DFMT_D24S8: return 32;
    case HOST_D3DFMT_R5G6B5:
    case HOST_D3DFMT_X1R5G5B5:
    case HOST_D3DFMT_A1R5G5B5:
    case HOST_D3DFMT_A4R4G4B4:
    case HOST_D3DFMT_A8R3G3B2:
    case HOST_D3DFMT_X4R4G4B4:
    case HOST_D3DFMT_A8P8:
    case HOST_D3DFMT_V8U8:
    case HOST_D3DFMT_D16: return 16;
    case HOST_D3DFMT_R3G3B2:
    case HOST_D3DFMT_A8:
    case HOST_D3DFMT_DXT2:
    case HOST_D3DFMT_DXT3:
    case HOST_D3DFMT_DXT4:
    case HOST_D3DFMT_DXT5: return 8;
    case HOST_D3DFMT_DXT1: return 4;
    default: return 0;
    }
}

uint32_t Dx9SurfaceBytes(const HostD3dSurfaceDesc9& desc)
{
    return static_cast<uint32_t>(uint64_t(Dx9FormatBits(desc.format)) * desc.width * desc.height / 8);
}

ImgFormat Dx9ImageFormatOf(uint32_t format)
{
    switch (format) {
    case HOST_D3DFMT_R8G8B8: return IMG_FORMAT_RGB_888;
    case HOST_D3DFMT_A8R8G8B8:
    case HOST_D3DFMT_X8R8G8B8: return IMG_FORMAT_ARGB_8888;
    case HOST_D3DFMT_R5G6B5: return IMG_FORMAT_RGB_565;
    case HOST_D3DFMT_X1R5G5B5:
    case HOST_D3DFMT_A1R5G5B5: return IMG_FORMAT_ARGB_1555;
    case HOST_D3DFMT_A4R4G4B4:
    case HOST_D3DFMT_X4R4G4B4: return IMG_FORMAT_ARGB_4444;
    default: return IMG_FORMAT_NONE;
    }
}

void Dx9MatrixMultiply(float out[16], const float a[16], const float b[16])
{
    float result[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[row * 4 + k] * b[k * 4 + col];
            result[row * 4 + col] = sum;
        }
    for (int i = 0; i < 16; ++i)
        out[i] = result[i];
}

void Dx9PlaneTransform(float plane[4], const float matrix[16])
{
    float result[4];
    for (int col = 0; col < 4; ++col)
        result[col] = plane[0] * matrix[col] + plane[1] * matrix[4 + col] + plane[2] * matrix[8 + col] +
                      plane[3] * matrix[12 + col];
    for (int i = 0; i < 4; ++i)
        plane[i] = result[i];
}

void Dx9CheckResult(HostHResult result, const char* file, int line)
{
    if (static_cast<int32_t>(result) >= 0)
        return;
    // The assertion keeps the text: it ends the process.
    static char text[64];
    std::snprintf(text, sizeof text, "!FAILED(result), result = 0x%x", result);
    EdAssert(text, file, line);
}

void Dx9GammaRamp(uint32_t gamma, const HostD3dGammaRamp* current, HostD3dGammaRamp* ramp)
{
    double g = gamma == 0 ? 1.0 : gamma / 65536.0;
    for (uint32_t i = 0; i < 256; ++i) {
        auto value = static_cast<uint16_t>(std::floor(std::pow(i / 255.0, 1.0 / g) * 65535.0));
        ramp->red[i] = ramp->green[i] = ramp->blue[i] = value;
    }
    if (current && std::memcmp(current, ramp, sizeof *ramp) == 0) {
        ramp->red[255] ^= 1;
        ramp->green[255] ^= 1;
        ramp->blue[255] ^= 1;
    }
}

void Dx9WriteAdapterStates(const GrDdiServiceTable& services, uint32_t slot, uint32_t videoMemory, uint32_t quality1,
                           uint32_t quality2, uint32_t deviceId, uint32_t vendorId)
{
    for (uint32_t set = 0; set < GR_STATE_SETS; ++set) {
        services.deviceSlotSetState(slot, set, GR_STATE_VIDEO_MEMORY, videoMemory, 0);
        services.deviceSlotSetState(slot, set, GR_STATE_QUALITY_1, quality1, 0);
        services.deviceSlotSetState(slot, set, GR_STATE_QUALITY_2, quality2, 0);
        services.deviceSlotSetState(slot, set, GR_STATE_DEVICE_ID, deviceId, 0);
        services.deviceSlotSetState(slot, set, GR_STATE_VENDOR_ID, vendorId, 0);
    }
}

void Dx9ReportDeviceInfo(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion, const char* description,
                         uint32_t compatFlags, uint32_t videoMemoryMb)
{
    char text[768];
    std::snprintf(text, sizeof text,
                  "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
                  "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
                  vendorId, deviceId, static_cast<uint32_t>(driverVersion >> 48 & 0xFFFF),
                  static_cast<uint32_t>(driverVersion >> 32 & 0xFFFF), static_cast<uint32_t>(driverVersion >> 16 & 0xFFFF),
                  static_cast<uint32_t>(driverVersion & 0xFFFF), description, compatFlags, videoMemoryMb);
    EdReportSection("DirectX Device Info", text);
}

HHostWnd Dx9CreateGameWindow(HostWndProc proc, void* device, const char* title, const HostRect& area)
{
    DxImeInitialize();
    // The first game window registers the class; later ones find it there.
    const HostWndClass cls{kGameWindowClass, GameWindowProc, kGameWindowClassStyle, 0};
    HostRegisterClass(&cls);
    GameWindowOwner owner{proc, device};
    HHostWnd wnd = HostCreateWindow(0, kGameWindowClass, title ? title : "", HOST_WS_OVERLAPPEDWINDOW, area.left,
                                    area.top, area.right - area.left, area.bottom - area.top, nullptr, &owner);
    if (wnd)
        DxImeAttachWindow(wnd);
    return wnd;
}

HostRect Dx9WindowBorders(HHostWnd wnd)
{
    HostRect client{}, frame{};
    HostPoint corner{0, 0};
    if (!HostGetClientRect(wnd, &client) || !HostGetWindowRect(wnd, &frame) || !HostClientToScreen(wnd, &corner))
        return {0, 0, 0, 0};
    return {corner.x - frame.left, corner.y - frame.top, frame.right - (corner.x + client.right),
            frame.bottom - (corner.y + client.bottom)};
}

void Dx9PostClientSize(HHostWnd wnd)
{
    HostRect client{};
    if (!HostGetClientRect(wnd, &client))
        return;
    const auto width = static_cast<uint32_t>(client.right - client.left);
    const auto height = static_cast<uint32_t>(client.bottom - client.top);
    OsPostWindowMsg(wnd, HOST_WM_SIZE, HOST_SIZE_RESTORED, HostMakeLParam(width, height));
}

HostRect Dx9ClampToWorkArea(int32_t x, int32_t y, int32_t width, int32_t height, const HostRect& work,
                            const HostRect& borders)
{
    x = std::max(x, work.left + borders.left);
    y = std::max(y, work.top + borders.top);
    width = std::clamp(width, 0, std::max(0, work.right - work.left - borders.left - borders.right));
    height = std::clamp(height, 0, std::max(0, work.bottom - work.top - borders.top - borders.bottom));
    return {x, y, x + width, y + height};
}
