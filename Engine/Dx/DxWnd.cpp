// The game window of the Direct3D 8 back end: creation, style, placement
// and movement for the three window modes, and what its window procedure
// (the one both back ends share, Dx9GameWnd.h) needs of this back end.
#include <algorithm>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Engine/Dx/DxBind.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9GameWnd.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostGdi.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"

// Creates the game window, works out its place and size, and moves the device between windowed and
// full-screen mode. The display mode and work area are read first, placement combines them with
// the slot's states into windowRect, and the move step applies that rectangle to the real window.
// Creation must come before the windowed placement steps, as it measures the borders they use.
// Window messages enter through DxDevWndProc, and the shared window procedure calls back into this
// code through DxWindowBack.
uint32_t g_dxVisibleWindows = 0;

namespace {

// Window values the Host does not name.
constexpr uint32_t kWsChild = 0x40000000;

// False means that the slot has no such state; callers then keep the value they had already worked
// out.
bool StateOf(const DxDevice* dev, uint32_t id, uint32_t* value)
{
    return g_dxServices.deviceSlotGetState(dev->slot, id, value) != 0;
}

// Gives the user's sticky-keys settings back when the game switched their
// hotkey off.
void RestoreStickyKeys(DxDevice* dev)
{
    if (!dev->stickyKeysSaved)
        return;
    HostSetStickyKeys(&dev->savedStickyKeys);
    // Clearing the flag makes a second call harmless and lets the next activation save the
    // settings afresh.
    dev->stickyKeysSaved = false;
}

// The game keeps the process priority while it is in front and gives way
// when it is not; the sticky-keys hotkey (five Shift presses) is off while
// it is in front, and the cursor stays on a full-screen window.
void Activate(DxDevice* dev, HHostWnd wnd, bool active)
{
    if (!active) {
        HostSetPriorityClass(HOST_IDLE_PRIORITY_CLASS);
        RestoreStickyKeys(dev);
        HostClipCursor(nullptr);
        return;
    }
    HostSetPriorityClass(HOST_NORMAL_PRIORITY_CLASS);
    // A second activation keeps the settings saved by the first.
    HostStickyKeys keys{sizeof(HostStickyKeys), 0};
    // Settings are saved only when the hotkey is on. If the user has it off already, nothing is
    // changed, so there is nothing to give back.
    if (!dev->stickyKeysSaved && HostGetStickyKeys(&keys) && (keys.flags & HOST_SKF_HOTKEYACTIVE)) {
        // The copy is taken before the flag is cleared below, so it holds the user's own settings.
        dev->savedStickyKeys = keys;
        dev->stickyKeysSaved = true;
        keys.flags &= ~HOST_SKF_HOTKEYACTIVE;
        HostSetStickyKeys(&keys);
    }
    // A switch from full screen can leave the cursor confined, so the other modes lift the limit.
    if (dev->windowMode != DX_MODE_FULL_SCREEN) {
        HostClipCursor(nullptr);
        return;
    }
    HostRect client{};
    HostGetClientRect(wnd, &client);
    // The client rectangle is relative to the window, but the cursor clip needs screen
    // coordinates, so both corners are converted.
    HostPoint corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    HostClientToScreen(wnd, &corners[0]);
    HostClientToScreen(wnd, &corners[1]);
    const HostRect clip{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    HostClipCursor(&clip);
}

// Switches to the other state set (windowed <-> full screen); a failed
// switch to full screen is tried again at the default refresh rate, and a
// failure undoes the switch.
void SwitchMode(DxDevice* dev, uint32_t target)
{
    // Remembered before anything changes, as this is the set to return to when every attempt
    // fails.
    uint32_t oldSet = dev->windowMode;
    g_dxServices.deviceSlotSelectStateSet(dev->slot, target, 1);
    if (DxDevApply(dev, 0x80))
        return;
    if (target == DX_MODE_FULL_SCREEN) {
        uint32_t rate = 0;
        bool hadRate = StateOf(dev, GR_STATE_REFRESH_RATE, &rate);
        // A rate of 0 already means the default, so trying again with 0 would only repeat the
        // failed attempt.
        if (hadRate && rate != 0) {
            g_dxServices.deviceSlotSetState(dev->slot, target, GR_STATE_REFRESH_RATE, 0, 1);
            if (DxDevApply(dev, 0x80))
                return;
            // The configured rate goes back into the full-screen set before the switch is undone.
            // A rate of 75 that failed is still 75 afterwards, not 0.
            g_dxServices.deviceSlotSetState(dev->slot, target, GR_STATE_REFRESH_RATE, rate, 1);
        }
    }
    g_dxServices.deviceSlotSelectStateSet(dev->slot, oldSet, 1);
    DxDevApply(dev, 0x80);
}

}   // namespace

// Without a Direct3D interface the stored display mode stays as it was; the work area is read
// either way.
void DxDevReadDisplay(DxDevice* dev)
{
    IHostDirect3D8* d3d = DxBindGet();
    if (d3d)
        d3d->GetAdapterDisplayMode(dev->adapter.ordinal, &dev->adapterMode);
    HostGetWorkArea(&dev->workArea);
}

uint32_t DxDevCreateWindow(DxDevice* dev)
{
    // Must come first, since the work area read here is passed to the window creation below.
    DxDevReadDisplay(dev);
    HHostWnd wnd = Dx9CreateGameWindow(DxDevWndProc, dev, g_dxServices.deviceSlotGetTitle(dev->slot), dev->workArea);
    if (!wnd)
        return 0;
    dev->window = wnd;
    // Measured once, from the new window. Placement and movement both use these widths to convert
    // between client area and outer frame.
    dev->borders = Dx9WindowBorders(wnd);
    return 1;
}

// Works out the client rectangle without touching the window. Later sources win: the 256 by 256
// default, then the display mode or the present window, then the slot's states, and last the
// work-area limit for modes other than full screen.
void DxDevPlaceWindow(DxDevice* dev)
{
    int32_t x = 0, y = 0, width = 256, height = 256;
    if (dev->windowMode == DX_MODE_FULL_SCREEN) {
        width = static_cast<int32_t>(dev->adapterMode.width);
        height = static_cast<int32_t>(dev->adapterMode.height);
    } else if (dev->window) {
        HostRect client{};
        HostGetClientRect(dev->window, &client);
        width = client.right - client.left;
        height = client.bottom - client.top;
        HostRect frame{};
        HostGetWindowRect(dev->window, &frame);
        // The frame's corner plus the border gives the client corner: a frame at 100 with a border
        // of 8 puts the client area at 108.
        x = frame.left + dev->borders.left;
        y = frame.top + dev->borders.top;
    }
    uint32_t value = 0;
    // Full screen ignores the stored position and stays at 0, 0, which DxDevMoveWindow asserts.
    if (dev->windowMode != DX_MODE_FULL_SCREEN) {
        if (StateOf(dev, GR_STATE_WINDOW_X, &value))
            x = static_cast<int32_t>(value);
        if (StateOf(dev, GR_STATE_WINDOW_Y, &value))
            y = static_cast<int32_t>(value);
    }
    // A width or height of 0 counts as not set, while 0 is a valid position above.
    if (StateOf(dev, GR_STATE_WIDTH, &value) && value != 0)
        width = static_cast<int32_t>(value);
    if (StateOf(dev, GR_STATE_HEIGHT, &value) && value != 0)
        height = static_cast<int32_t>(value);
    if (dev->windowMode != DX_MODE_FULL_SCREEN) {
        // A window inside a parent has no frame of its own, so it is limited with zero borders.
        HostRect borders = dev->borders;
        if (g_dxServices.deviceSlotGetParentWindow(dev->slot))
            borders = {0, 0, 0, 0};
        const HostRect rect = Dx9ClampToWorkArea(x, y, width, height, dev->workArea, borders);
        x = rect.left;
        y = rect.top;
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
    }
    dev->windowRect = {x, y, x + width, y + height};
    // The values in use are written back to the current mode's set, so later reads see the
    // rectangle after limiting rather than the one requested.
    g_dxServices.deviceSlotSetState(dev->slot, dev->windowMode, GR_STATE_WINDOW_X, static_cast<uint32_t>(x), 0);
    g_dxServices.deviceSlotSetState(dev->slot, dev->windowMode, GR_STATE_WINDOW_Y, static_cast<uint32_t>(y), 0);
    g_dxServices.deviceSlotSetState(dev->slot, dev->windowMode, GR_STATE_WIDTH, static_cast<uint32_t>(width), 0);
    g_dxServices.deviceSlotSetState(dev->slot, dev->windowMode, GR_STATE_HEIGHT, static_cast<uint32_t>(height), 0);
}

void DxDevSetWindowStyle(DxDevice* dev)
{
    ED_ASSERT_MSG(dev->window, "DxDev");
    auto style = static_cast<uint32_t>(HostGetWindowLongPtr(dev->window, HOST_GWL_STYLE));
    // The visible bit is kept aside and merged back at the end, so a change of style neither shows
    // nor hides the window.
    uint32_t visible = style & HOST_WS_VISIBLE;
    // A parent window takes precedence over the mode. Without one, the hidden mode matches no
    // branch and keeps its present style.
    if (g_dxServices.deviceSlotGetParentWindow(dev->slot))
        style = kWsChild;
    else if (dev->windowMode == DX_MODE_WINDOWED)
        style = HOST_WS_OVERLAPPEDWINDOW;
    else if (dev->windowMode == DX_MODE_FULL_SCREEN)
        style = HOST_WS_POPUP | HOST_WS_SYSMENU;
    HostSetWindowLongPtr(dev->window, HOST_GWL_STYLE, static_cast<intptr_t>((style & ~HOST_WS_VISIBLE) | visible));
}

void DxDevMoveWindow(DxDevice* dev)
{
    if (dev->windowMode == DX_MODE_HIDDEN || !dev->window)
        return;
    HostRect rect = dev->windowRect;
    if (dev->windowMode == DX_MODE_FULL_SCREEN) {
        ED_ASSERT_MSG(rect.left == 0 && rect.top == 0, "DxDev");
        // Full screen does not move the window here; it sends the size message itself so that the
        // window procedure learns the new size. The origin is 0, 0, so right and bottom are the
        // width and height: 1024 by 768 packs to 0x03000400.
        HostSendMessage(dev->window, HOST_WM_SIZE, HOST_SIZE_MAXIMIZED,
                        HostMakeLParam(static_cast<uint32_t>(rect.right), static_cast<uint32_t>(rect.bottom)));
        return;
    }
    // The rectangle is the client area: the window around it takes the frame.
    if (dev->windowMode == DX_MODE_WINDOWED && !g_dxServices.deviceSlotGetParentWindow(dev->slot)) {
        // With borders of 8, 31, 8 and 8, a client area from 100, 100 to 740, 580 becomes a window
        // from 92, 69 to 748, 588.
        rect.left -= dev->borders.left;
        rect.top -= dev->borders.top;
        rect.right += dev->borders.right;
        rect.bottom += dev->borders.bottom;
    }
    // The call takes width and height, not the far corner, hence the subtractions.
    HostMoveWindow(dev->window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

namespace {

// The shared procedure works on this back end's window mode through the reference Mode returns, so
// both sets of constants must have the same values.
static_assert(DX_MODE_FULL_SCREEN == DX9_WINDOW_FULL_SCREEN && DX_MODE_HIDDEN == DX9_WINDOW_HIDDEN &&
              DX_MODE_WINDOWED == DX9_WINDOW_WINDOWED);

// What the Direct3D 8 back end gives the shared window procedure.
struct DxWindowBack {
    using Device = DxDevice;
    static uint32_t& Mode(DxDevice* dev) { return dev->windowMode; }
    static bool Busy() { return g_dxApplying; }
    static uint32_t& ShownWindows() { return g_dxVisibleWindows; }
    static void ReadDisplay(DxDevice* dev) { DxDevReadDisplay(dev); }
    static void Apply(DxDevice* dev, uint32_t flags) { DxDevApply(dev, flags); }
    static void SetState(DxDevice* dev, uint32_t id, uint32_t value)
    {
        // Writes to the set of the mode in force, so moving or resizing a window does not alter
        // the full-screen settings.
        g_dxServices.deviceSlotSetState(dev->slot, dev->windowMode, id, value, 0);
    }
    // The leading :: picks the function defined earlier in the file. Without it the member would
    // call itself without end; the same holds for RestoreStickyKeys and SwitchMode.
    static void Activate(DxDevice* dev, HHostWnd wnd, bool active) { ::Activate(dev, wnd, active); }
    static void RestoreStickyKeys(DxDevice* dev) { ::RestoreStickyKeys(dev); }
    static void Maximize(DxDevice* dev)
    {
        // Already in full screen, there is nothing to switch, and the device is not applied again
        // needlessly.
        if (dev->windowMode != DX_MODE_FULL_SCREEN)
            SwitchMode(dev, DX_MODE_FULL_SCREEN);
    }
    static void SwitchMode(DxDevice* dev, uint32_t target) { ::SwitchMode(dev, target); }
    static void PerfHudTab(DxDevice* dev, bool backward) { DxPerfHudStepPage(dev, backward); }
    static void PerfHudSysChar(DxDevice* dev, uint32_t character) { DxPerfHudKey(dev, character); }
    static uint32_t CompatFlags(const DxDevice* dev) { return dev->adapter.compatFlags; }
};

}   // namespace

HostLResult DxDevWndProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    // The window is created with this function as its procedure; the template argument makes the
    // shared code call back into this back end.
    return Dx9GameWndProc<DxWindowBack>(wnd, message, wParam, lParam);
}
