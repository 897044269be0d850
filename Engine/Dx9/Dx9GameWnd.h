// Dx9GameWnd: the one window procedure of both Direct3D back ends' game
// windows. The procedure's shape (creation, destruction, the moves and sizes
// written back to the device's state set, activation, the performance
// display's keys, the display-mode switches of the system menu and the hand
// over to the input queue) is the same for both; what differs is named by
// the back end's `Back` parameter, a struct of static members:
//
//   using Device                       the device the window belongs to
//   Mode(dev) -> uint32_t&             its window mode (DX9_WINDOW_* values)
//   Busy() -> bool                     settings are being applied
//   ShownWindows() -> uint32_t&        the count of shown game windows
//   ReadDisplay(dev)                   re-reads the desktop mode and work area
//   Apply(dev, flags)                  applies the settings of the change flags
//   SetState(dev, id, value)           writes a window state the user changed
//   Activate(dev, wnd, active)         priority, sticky keys and cursor clip
//   RestoreStickyKeys(dev)             gives the user's sticky keys back
//   Maximize(dev)                      the system menu's maximize command
//   SwitchMode(dev, target)            windowed <-> full screen (Alt+Enter)
//   PerfHudTab(dev, backward)          Tab on the performance display
//   PerfHudSysChar(dev, character)     a system character on it
//   CompatFlags(dev) -> uint32_t       the adapter's compatibility flags
#pragma once

#include <cstdint>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Engine/Dx9/Dx9Ime.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostGdi.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Host/HostWindow.h"

// The window modes both back ends number alike (their state sets).
constexpr uint32_t DX9_WINDOW_FULL_SCREEN = 0;
constexpr uint32_t DX9_WINDOW_HIDDEN = 1;
constexpr uint32_t DX9_WINDOW_WINDOWED = 2;

// Window values the Host does not name.
namespace dx9wnd {
constexpr uint32_t kWmDisplayChange = 0x007E;
constexpr uint32_t kWmNcHitTest = 0x0084;
constexpr uint32_t kScMaximize = 0xF030;
constexpr uint32_t kScKeyMenu = 0xF100;
constexpr uint32_t kVkReturn = 0x0D;
// The adapter compatibility flag that leaves the cursor to the game.
constexpr uint32_t kCompatOwnCursor = 0x2;
// The change flags a desktop display change applies.
constexpr uint32_t kDisplayChangeFlags = 0x2005;
}   // namespace dx9wnd

template <class Back>
HostLResult Dx9GameWndProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    using Device = typename Back::Device;
    using namespace dx9wnd;
    if (message == HOST_WM_CREATE) {
        auto* create = reinterpret_cast<const HostCreateStruct*>(lParam);
        auto* dev = static_cast<Device*>(create->createParams);
        HostSetWindowLongPtr(wnd, HOST_GWLP_USERDATA, reinterpret_cast<intptr_t>(dev));
        Back::ReadDisplay(dev);
        return 0;
    }
    auto* dev = reinterpret_cast<Device*>(HostGetWindowLongPtr(wnd, HOST_GWLP_USERDATA));
    if (!dev)
        return HostDefWindowProc(wnd, message, wParam, lParam);
    uint32_t& mode = Back::Mode(dev);
    bool handled = false;
    HostLResult result = 0;
    switch (message) {
    case HOST_WM_DESTROY:
        if (mode != DX9_WINDOW_HIDDEN) {
            mode = DX9_WINDOW_HIDDEN;
            ED_ASSERT_MSG(Back::ShownWindows() > 0, "Dx9Dev");
            if (--Back::ShownWindows() == 0) {
                HostSetPriorityClass(HOST_NORMAL_PRIORITY_CLASS);
                HostPostQuitMessage(0);
            }
        }
        DxImeShutdown(wnd);
        // A window destroyed while in front gives the sticky keys back too.
        Back::RestoreStickyKeys(dev);
        HostClipCursor(nullptr);
        HostSetWindowLongPtr(wnd, HOST_GWLP_USERDATA, 0);
        dev->window = nullptr;
        return 0;
    case HOST_WM_MOVE:
        if (!Back::Busy() && !HostIsIconic(wnd)) {
            Back::SetState(dev, GR_STATE_WINDOW_X, static_cast<uint32_t>(HostGetXLParam(lParam)));
            Back::SetState(dev, GR_STATE_WINDOW_Y, static_cast<uint32_t>(HostGetYLParam(lParam)));
        }
        break;
    case HOST_WM_SIZE:
        if (!Back::Busy() && wParam != HOST_SIZE_MINIMIZED && wParam != HOST_SIZE_MAXIMIZED) {
            Back::SetState(dev, GR_STATE_WIDTH, HostLoWord(lParam));
            Back::SetState(dev, GR_STATE_HEIGHT, HostHiWord(lParam));
        }
        break;
    case HOST_WM_ACTIVATEAPP: Back::Activate(dev, wnd, wParam != 0); break;
    case HOST_WM_CHAR:
        // Tab pages the performance display forward, Shift+Tab back.
        if (wParam == '\t')
            Back::PerfHudTab(dev, HostGetKeyState(HOST_VK_SHIFT) < 0);
        break;
    case HOST_WM_SYSCHAR: Back::PerfHudSysChar(dev, static_cast<uint32_t>(wParam)); break;
    case HOST_WM_MOUSEMOVE:
        if (dev->cursor)
            HostSetCursor(dev->cursor);
        break;
    case HOST_WM_SETCURSOR: handled = (Back::CompatFlags(dev) & kCompatOwnCursor) != 0; break;
    case HOST_WM_CLOSE: handled = true; break;
    case HOST_WM_ERASEBKGND:
        handled = true;
        result = 1;
        break;
    case kWmNcHitTest:
        if (mode == DX9_WINDOW_FULL_SCREEN) {
            handled = true;
            result = 1;
        }
        break;
    case kWmDisplayChange:
        if (mode == DX9_WINDOW_WINDOWED && !Back::Busy()) {
            Back::ReadDisplay(dev);
            Back::Apply(dev, kDisplayChangeFlags);
        }
        break;
    case HOST_WM_SYSCOMMAND: {
        const uint32_t command = static_cast<uint32_t>(wParam) & 0xFFF0;
        if (command == kScMaximize) {
            if (HostIsIconic(wnd))
                HostShowWindow(wnd, HOST_SW_RESTORE);
            Back::Maximize(dev);
            handled = true;
        } else if (command == kScKeyMenu) {
            // The system menu never opens from the keyboard; Alt+Enter
            // switches between windowed and full screen.
            if (static_cast<uint32_t>(lParam) == kVkReturn && mode != DX9_WINDOW_HIDDEN)
                Back::SwitchMode(dev, mode == DX9_WINDOW_WINDOWED ? DX9_WINDOW_FULL_SCREEN : DX9_WINDOW_WINDOWED);
            handled = true;
        }
        break;
    }
    default: break;
    }
    if (mode != DX9_WINDOW_HIDDEN && OsPostWindowMsg(wnd, message, wParam, lParam) != 0)
        return result;
    if (handled)
        return result;
    return HostDefWindowProc(wnd, message, wParam, lParam);
}
