// The game window of the Direct3D 9 back end and its display settings:
// creation, style, placement and movement for the display states, the back
// end's side of the shared window procedure (Dx9GameWnd.h), the change flags
// of opcode 17, the hardware cursor and the window's smaller records
// (opcodes 2, 4, 8, 11).
#include <algorithm>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Engine/Dx9/Dx9Bind.h"
#include "Engine/Dx9/Dx9Cursor.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9GameWnd.h"
#include "Engine/Dx9/Dx9Ime.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostGdi.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"

uint32_t g_dx9ShownWindows = 0;

namespace {

// Window values the Host does not name.
constexpr uint32_t kWsChild = 0x40000000;

// Selects state set `target` and applies a display-state switch; a failure
// falls back: going windowed, to the previous set; going full screen, once
// more at the default refresh rate first.
void SwitchState(Dx9Device* dev, uint32_t target)
{
    const uint32_t previous = dev->state;
    g_dx9Services.deviceSlotSelectStateSet(dev->slot, target, 1);
    if (Dx9DevApplySettings(dev, 0x80))
        return;
    if (target == DX9_STATE_FULL_SCREEN) {
        uint32_t rate = 0;
        bool hadRate = Dx9DevGetState(dev, GR_STATE_REFRESH_RATE, &rate);
        g_dx9Services.deviceSlotSetState(dev->slot, DX9_STATE_FULL_SCREEN, GR_STATE_REFRESH_RATE, 0, 1);
        if (Dx9DevApplySettings(dev, 0x80))
            return;
        if (hadRate)
            g_dx9Services.deviceSlotSetState(dev->slot, DX9_STATE_FULL_SCREEN, GR_STATE_REFRESH_RATE, rate, 1);
    }
    g_dx9Services.deviceSlotSelectStateSet(dev->slot, previous, 1);
    Dx9DevApplySettings(dev, 0x80);
}

// Activation: the sticky-keys hot key (five Shift presses) is off while the
// game is in front; deactivation gives the user's settings back.
void StickyKeysOff(Dx9Device* dev)
{
    // A second activation keeps the settings the first one saved: saving
    // again would keep the hot key off for good.
    HostStickyKeys keys{sizeof(HostStickyKeys), 0};
    if ((dev->stickyKeys.flags & HOST_SKF_HOTKEYACTIVE) || !HostGetStickyKeys(&keys))
        return;
    dev->stickyKeys = keys;
    if (keys.flags & HOST_SKF_HOTKEYACTIVE) {
        keys.flags &= ~HOST_SKF_HOTKEYACTIVE;
        HostSetStickyKeys(&keys);
    }
}

void StickyKeysRestore(Dx9Device* dev)
{
    if (!(dev->stickyKeys.flags & HOST_SKF_HOTKEYACTIVE))
        return;
    HostSetStickyKeys(&dev->stickyKeys);
    dev->stickyKeys = {0, 0};
}

void ClipToClient(const Dx9Device* dev)
{
    HostRect client{};
    HostPoint corner{0, 0};
    if (HostGetClientRect(dev->window, &client) && HostClientToScreen(dev->window, &corner)) {
        HostRect clip{corner.x, corner.y, corner.x + client.right, corner.y + client.bottom};
        HostClipCursor(&clip);
    }
}

}   // namespace

void Dx9DevReadDesktopMode(Dx9Device* dev)
{
    IHostDirect3D9* d3d = Dx9BindGet();
    ED_ASSERT_MSG(d3d, "Dx9Dev");
    HostHResult hr = d3d->GetAdapterDisplayMode(dev->adapter.ordinal, &dev->desktopMode);
    if (hr == HOST_D3DERR_DEVICELOST)
        dev->desktopMode = {1024, 768, 0, HOST_D3DFMT_X8R8G8B8};
    else
        Dx9CheckResult(hr, "Dx9Dev", __LINE__);
    HostGetWorkArea(&dev->workArea);
}

uint32_t Dx9DevCreateWindow(Dx9Device* dev)
{
    Dx9DevReadDesktopMode(dev);
    HHostWnd wnd =
        Dx9CreateGameWindow(Dx9DevWndProc, dev, g_dx9Services.deviceSlotGetTitle(dev->slot), dev->workArea);
    if (!wnd)
        return 0;
    dev->window = wnd;
    dev->borders = Dx9WindowBorders(wnd);
    return 1;
}

uint32_t Dx9DevDestroyWindow(Dx9Device* dev)
{
    if (dev->window) {
        HostDestroyWindow(dev->window);
        ED_ASSERT_MSG(dev->window == nullptr, "Dx9Dev");
    }
    return DDI_OK;
}

void Dx9DevComputeWindowRect(Dx9Device* dev)
{
    int32_t x = 0, y = 0, width = 256, height = 256;
    uint32_t value = 0;
    if (dev->state == DX9_STATE_FULL_SCREEN) {
        width = static_cast<int32_t>(dev->desktopMode.width);
        height = static_cast<int32_t>(dev->desktopMode.height);
    } else {
        HostRect client{};
        HostPoint corner{0, 0};
        if (dev->window && HostGetClientRect(dev->window, &client) && HostClientToScreen(dev->window, &corner)) {
            x = corner.x;
            y = corner.y;
            width = client.right - client.left;
            height = client.bottom - client.top;
        }
        if (Dx9DevGetState(dev, GR_STATE_WINDOW_X, &value))
            x = static_cast<int32_t>(value);
        if (Dx9DevGetState(dev, GR_STATE_WINDOW_Y, &value))
            y = static_cast<int32_t>(value);
    }
    if (Dx9DevGetState(dev, GR_STATE_WIDTH, &value) && value != 0)
        width = static_cast<int32_t>(value);
    if (Dx9DevGetState(dev, GR_STATE_HEIGHT, &value) && value != 0)
        height = static_cast<int32_t>(value);
    if (dev->state != DX9_STATE_FULL_SCREEN) {
        HostRect borders = dev->borders;
        if (g_dx9Services.deviceSlotGetParentWindow(dev->slot))
            borders = {0, 0, 0, 0};
        dev->clientRect = Dx9ClampToWorkArea(x, y, width, height, dev->workArea, borders);
    } else {
        dev->clientRect = {x, y, x + width, y + height};
    }
    const HostRect& rect = dev->clientRect;
    Dx9DevSetState(dev, GR_STATE_WINDOW_X, static_cast<uint32_t>(rect.left));
    Dx9DevSetState(dev, GR_STATE_WINDOW_Y, static_cast<uint32_t>(rect.top));
    Dx9DevSetState(dev, GR_STATE_WIDTH, static_cast<uint32_t>(rect.right - rect.left));
    Dx9DevSetState(dev, GR_STATE_HEIGHT, static_cast<uint32_t>(rect.bottom - rect.top));
}

void Dx9DevSetWindowStyle(Dx9Device* dev)
{
    ED_ASSERT_MSG(dev->window, "Dx9Dev");
    auto style = static_cast<uint32_t>(HostGetWindowLongPtr(dev->window, HOST_GWL_STYLE));
    const uint32_t visible = style & HOST_WS_VISIBLE;
    if (g_dx9Services.deviceSlotGetParentWindow(dev->slot))
        style = kWsChild;
    else if (dev->state == DX9_STATE_WINDOWED)
        style = HOST_WS_OVERLAPPEDWINDOW;
    else if (dev->state == DX9_STATE_FULL_SCREEN)
        style = HOST_WS_POPUP | HOST_WS_SYSMENU;
    else
        return;
    HostSetWindowLongPtr(dev->window, HOST_GWL_STYLE, static_cast<intptr_t>(style | visible));
}

void Dx9DevMoveWindow(Dx9Device* dev)
{
    if (dev->state == DX9_STATE_NO_WINDOW || !dev->window)
        return;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    Dx9DevGetState(dev, GR_STATE_WINDOW_X, &x);
    Dx9DevGetState(dev, GR_STATE_WINDOW_Y, &y);
    Dx9DevGetState(dev, GR_STATE_WIDTH, &width);
    Dx9DevGetState(dev, GR_STATE_HEIGHT, &height);
    if (dev->state == DX9_STATE_FULL_SCREEN) {
        ED_ASSERT_MSG(x == 0 && y == 0, "Dx9Dev");
        HostSendMessage(dev->window, HOST_WM_SIZE, HOST_SIZE_MAXIMIZED, HostMakeLParam(width, height));
        return;
    }
    auto left = static_cast<int32_t>(x), top = static_cast<int32_t>(y);
    auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    if (g_dx9Services.deviceSlotGetParentWindow(dev->slot)) {
        HostMoveWindow(dev->window, left, top, w, h);
        return;
    }
    const HostRect& b = dev->borders;
    HostMoveWindow(dev->window, left - b.left, top - b.top, w + b.left + b.right, h + b.top + b.bottom);
}

uint32_t Dx9DevApplySettings(Dx9Device* dev, uint32_t flags)
{
    if (!dev->window)
        return 0;
    Dx9DevEndScene(dev);
    ED_ASSERT_MSG(!g_dx9Busy, "Dx9Dev");
    g_dx9Busy = true;
    if (dev->state == DX9_STATE_WINDOWED)
        Dx9DevReadDesktopMode(dev);
    if (dev->state != DX9_STATE_NO_WINDOW)
        --g_dx9ShownWindows;
    uint32_t set = dev->state;
    if (g_dx9Services.deviceSlotGetStateSet(dev->slot, &set) && set < GR_STATE_SETS)
        dev->state = set;
    if ((dev->adapter.compatFlags & 0x40000) && dev->state == DX9_STATE_WINDOWED)
        dev->state = DX9_STATE_FULL_SCREEN;
    g_dx9Services.deviceSlotSelectStateSet(dev->slot, dev->state, 0);
    if (dev->state != DX9_STATE_NO_WINDOW)
        ++g_dx9ShownWindows;

    if (flags & 0x1000)
        Dx9ShaderDestroyAll(dev);
    if (flags & GR_CHANGE_TITLE) {
        const char* title = g_dx9Services.deviceSlotGetTitle(dev->slot);
        HostSetWindowTextA(dev->window, title ? title : "");
    }
    if (flags & 0x10) {
        uint32_t limit = 0;
        Dx9DevGetState(dev, GR_STATE_FRAME_LIMIT, &limit);
        dev->minFrameMs = limit ? 1000 / limit : 0;
    }
    if ((flags & 0x2B8D) && !HostIsIconic(dev->window)) {
        Dx9DevSetWindowStyle(dev);
        Dx9DevComputeWindowRect(dev);
        uint32_t ok = Dx9DevResetDevice(dev);
        uint32_t width = 0, height = 0;
        if (dev->device) {
            IHostSurface9* backBuffer = nullptr;
            if (dev->device->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &backBuffer) == HOST_D3D_OK) {
                backBuffer->GetDesc(&dev->backBufferDesc);
                width = dev->backBufferDesc.width;
                height = dev->backBufferDesc.height;
            }
            Dx9SafeRelease(&backBuffer);
        }
        Dx9DevSetState(dev, GR_STATE_WIDTH, width);
        Dx9DevSetState(dev, GR_STATE_HEIGHT, height);
        if (!ok) {
            ED_ASSERT_MSG(dev->lost, "Dx9Dev");
            g_dx9Busy = false;
            return 0;
        }
        Dx9DevMoveWindow(dev);
        HostShowWindow(dev->window, dev->state == DX9_STATE_NO_WINDOW ? HOST_SW_HIDE : HOST_SW_SHOW);
    } else {
        if (flags & 0x400) {
            Dx9DevComputeWindowRect(dev);
            Dx9DevMoveWindow(dev);
        }
        if (flags & 0x1000)
            Dx9ShaderReset(dev);
    }
    if (!dev->lost && dev->device) {
        if (flags & 0x2082)
            Dx9DevSetClipPlanes(dev, nullptr);
        if (flags & 0x2080)
            Dx9DevUpdateCursor(dev);
        if (flags & 0x20A0)
            Dx9DevUpdateGamma(dev);
        if (flags & 0x42080)
            Dx9DevSetViewport(dev);
    }
    if (flags & 0x24000) {
        uint32_t wanted = 0;
        Dx9DevGetState(dev, GR_STATE_SHADER_MODE, &wanted);
        dev->trilinear = wanted != 0 && (dev->adapter.capsFlags & DX9_CAPS_MIP_LINEAR);
        Dx9ShaderDestroyAll(dev);
        Dx9ShaderReset(dev);
    }
    if (flags & 0x1000) {
        uint32_t level = 3;
        Dx9DevGetState(dev, GR_STATE_MATERIAL_LEVEL, &level);
        dev->shaderLevel = level;
    }
    if (flags & 0x8000) {
        uint32_t skip = 0;
        Dx9DevGetState(dev, GR_STATE_TEXTURE_DETAIL, &skip);
        Dx9TexSetBaseLod(dev, skip);
    }
    g_dx9Busy = false;
    return 1;
}

uint32_t Dx9DevApplyChanges(Dx9Device* dev, uint32_t flags)
{
    if (Dx9BindRefCount() == 0) {
        ED_FAIL("Dx9Dev");
        return DDI_NO_RUNTIME;
    }
    if (!dev->window)
        return DDI_OK;
    return Dx9DevApplySettings(dev, flags) ? DDI_OK : DDI_NOT_APPLIED;
}

void Dx9DevUpdateCursor(Dx9Device* dev)
{
    Dx9CursorRelease(&dev->cursor, dev->window);
    if (dev->cursorTextureId == GR_ID_NONE)
        return;
    const uint32_t display = dev->currentMode.format ? dev->currentMode.format : dev->desktopMode.format;
    dev->cursor = Dx9CursorBuild(g_dx9Services, dev->cursorTextureId, display, dev->cursorHotX, dev->cursorHotY,
                                 dev->window);
}

uint32_t Dx9DevSetCursor(Dx9Device* dev, uint32_t textureId, int32_t hotX, int32_t hotY)
{
    if (!(dev->adapter.capsFlags & DX9_CAPS_HAL))
        return DDI_FAILED;
    dev->cursorTextureId = textureId;
    dev->cursorHotX = hotX;
    dev->cursorHotY = hotY;
    Dx9DevUpdateCursor(dev);
    return DDI_OK;
}

uint32_t Dx9DevGetWindow(Dx9Device* dev, HHostWnd* window)
{
    if (Dx9BindRefCount() == 0) {
        ED_FAIL("Dx9Dev");
        return DDI_NO_RUNTIME;
    }
    *window = dev->window;
    return DDI_OK;
}

uint32_t Dx9DevImeCommand(Dx9Device* dev, uint32_t command, uint32_t a, uint32_t b)
{
    DxImeCommand(dev->window, command, a, b);
    return DDI_OK;
}

namespace {

static_assert(DX9_STATE_FULL_SCREEN == DX9_WINDOW_FULL_SCREEN && DX9_STATE_NO_WINDOW == DX9_WINDOW_HIDDEN &&
              DX9_STATE_WINDOWED == DX9_WINDOW_WINDOWED);

// What the Direct3D 9 back end gives the shared window procedure.
struct Dx9WindowBack {
    using Device = Dx9Device;
    static uint32_t& Mode(Dx9Device* dev) { return dev->state; }
    static bool Busy() { return g_dx9Busy; }
    static uint32_t& ShownWindows() { return g_dx9ShownWindows; }
    static void ReadDisplay(Dx9Device* dev) { Dx9DevReadDesktopMode(dev); }
    static void Apply(Dx9Device* dev, uint32_t flags) { Dx9DevApplySettings(dev, flags); }
    static void SetState(Dx9Device* dev, uint32_t id, uint32_t value)
    {
        g_dx9Services.deviceSlotSetState(dev->slot, dev->state, id, value, 1);
    }
    static void Activate(Dx9Device* dev, HHostWnd, bool active)
    {
        if (active) {
            HostSetPriorityClass(HOST_NORMAL_PRIORITY_CLASS);
            StickyKeysOff(dev);
            if (dev->state == DX9_STATE_FULL_SCREEN)
                ClipToClient(dev);
            else
                HostClipCursor(nullptr);
        } else {
            HostSetPriorityClass(HOST_IDLE_PRIORITY_CLASS);
            StickyKeysRestore(dev);
            HostClipCursor(nullptr);
        }
    }
    static void RestoreStickyKeys(Dx9Device* dev) { StickyKeysRestore(dev); }
    // Full screen at the current settings, else back to the previous set.
    static void Maximize(Dx9Device* dev)
    {
        const uint32_t previous = dev->state;
        g_dx9Services.deviceSlotSelectStateSet(dev->slot, DX9_STATE_FULL_SCREEN, 1);
        if (!Dx9DevApplySettings(dev, 0x80)) {
            g_dx9Services.deviceSlotSelectStateSet(dev->slot, previous, 1);
            Dx9DevApplySettings(dev, 0x80);
        }
    }
    static void SwitchMode(Dx9Device* dev, uint32_t target) { SwitchState(dev, target); }
    static void PerfHudTab(Dx9Device* dev, bool backward)
    {
        if (dev->perfHud)
            DxPerfHudOnKey(dev->perfHud, backward ? 1 : 0);
    }
    static void PerfHudSysChar(Dx9Device* dev, uint32_t character)
    {
        if (dev->perfHud)
            DxPerfHudOnChar(dev->perfHud, character & 0xFF);
    }
    static uint32_t CompatFlags(const Dx9Device* dev) { return dev->adapter.compatFlags; }
};

}   // namespace

HostLResult Dx9DevWndProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    return Dx9GameWndProc<Dx9WindowBack>(wnd, message, wParam, lParam);
}
