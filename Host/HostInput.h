// Keyboard and mouse input of windows. Stands for the hardware input that
// Windows queues to the focused or captured window (keys with their scan
// codes and extended bit, characters, mouse buttons, moves and the wheel),
// and for SetCapture, ReleaseCapture, GetCapture, SetFocus, GetFocus,
// GetCursorPos, SetCursorPos, ClientToScreen, ScreenToClient, GetClipCursor,
// ShowCursor and TrackMouseEvent.
//
// The injector is how the desktop layer and tests type and click: each call
// queues the messages Windows would queue as input messages of the window's
// thread (HostPostInputMessage), with Windows' parameter encodings, and
// updates the key-state tables (HostKeyboard.h) at once. Characters come
// from the current keyboard layout.
//
// Differences from Windows: one screen of HostSetScreenSize (1024 x 768 by
// default) with the window's position as its client origin (no frame); the
// cursor is stored state; capture and focus are stored per process, and
// their change messages (WM_CAPTURECHANGED, WM_KILLFOCUS, WM_SETFOCUS) are
// sent to the windows concerned from the calling thread (HostSendMessage).
// Mouse-leave tracking gives WM_MOUSELEAVE only when a move is injected
// outside the window or HostInjectMouseLeave is called.
#pragma once

#include "Host/HostWindow.h"

struct HostPoint {
    int32_t x, y;
};

// Mouse buttons of the injector (and of the client's records).
enum : uint32_t {
    HOST_BUTTON_LEFT = 0,
    HOST_BUTTON_MIDDLE = 1,
    HOST_BUTTON_RIGHT = 2,
    HOST_BUTTON_X1 = 3,
    HOST_BUTTON_X2 = 4,
};

// Queues a key press (WM_KEYDOWN, or WM_SYSKEYDOWN while Alt is held or for
// F10 and Alt itself) or release (WM_KEYUP / WM_SYSKEYUP) of virtualKey to
// wnd. The scan code comes from the current layout, the extended bit is
// extended (HostKeyIsExtended tells the desktop's choice); a press while the
// key is down is a repeat (previous-state bit 30). A press also queues the
// character the layout gives (WM_CHAR, or WM_SYSCHAR with Alt) unless Ctrl
// or Alt is held or the key types none. False when the window cannot take
// the messages.
bool HostInjectKey(HHostWnd wnd, uint32_t virtualKey, bool down, bool extended);
// The same by scan code: the virtual key is the current layout's.
bool HostInjectScanCode(HHostWnd wnd, uint32_t scanCode, bool down, bool extended);
// Queues WM_CHAR with the unit (for text with no key, e.g. from an input method).
bool HostInjectChar(HHostWnd wnd, char16_t unit);
// Queues a button press or release at the client point (WM_xBUTTONDOWN /
// UP; DBLCLK for a press with doubleClick). Updates the held buttons.
bool HostInjectMouseButton(HHostWnd wnd, uint32_t button, bool down, int32_t x, int32_t y, bool doubleClick);
// Moves the cursor to the client point and queues WM_MOUSEMOVE with the held
// buttons and keys; a point outside the client area while leave tracking is
// armed queues WM_MOUSELEAVE instead (and disarms it).
bool HostInjectMouseMove(HHostWnd wnd, int32_t x, int32_t y);
// Queues WM_MOUSEWHEEL at the client point (sent in screen coordinates) with
// the signed delta (120 a notch).
bool HostInjectMouseWheel(HHostWnd wnd, int32_t x, int32_t y, int32_t delta);
// Queues WM_MOUSELEAVE when leave tracking of wnd is armed (then disarms it).
bool HostInjectMouseLeave(HHostWnd wnd);
// Tests: releases every key and button (without messages) and forgets
// capture, focus, clipping, leave tracking and the cursor.
void HostInputReset();

// SetCapture: the mouse goes to wnd; the previous capture window (if
// another) gets WM_CAPTURECHANGED (lParam = wnd). Returns the previous one.
HHostWnd HostSetCapture(HHostWnd wnd);
// ReleaseCapture: the capture window (if any) gets WM_CAPTURECHANGED (lParam 0). True.
bool HostReleaseCapture();
// GetCapture: the capture window, or null.
HHostWnd HostGetCapture();
// SetFocus: the old focus window gets WM_KILLFOCUS (wParam = wnd), wnd gets
// WM_SETFOCUS (wParam = old). Returns the previous focus window. Null clears it.
HHostWnd HostSetFocus(HHostWnd wnd);
// GetFocus: the focus window, or null.
HHostWnd HostGetFocus();

// GetCursorPos / SetCursorPos in screen coordinates (SetCursorPos clamps to
// the clip rectangle). Either can be made to fail for tests.
bool HostGetCursorPos(HostPoint* point);
bool HostSetCursorPos(int32_t x, int32_t y);
// ClientToScreen / ScreenToClient: offsets by the window's position; false
// for an invalid window.
bool HostClientToScreen(HHostWnd wnd, HostPoint* point);
bool HostScreenToClient(HHostWnd wnd, HostPoint* point);
// GetClipCursor: the screen unless clipped by HostClipCursor.
bool HostGetClipCursor(HostRect* rect);
// ClipCursor: null clips to the whole screen again.
bool HostClipCursor(const HostRect* rect);
// ShowCursor: adds 1 (show) or -1 and returns the new display count (0 = shown).
int32_t HostShowCursor(bool show);
// TrackMouseEvent(TME_LEAVE) for wnd: arms leave tracking. False for an invalid window.
bool HostTrackMouseLeave(HHostWnd wnd);
// Tests: the screen size, and failures of the cursor calls (GetCursorPos,
// ClientToScreen and GetClipCursor fail while set).
void HostSetScreenSize(int32_t width, int32_t height);
// The screen size, whatever clips the cursor.
void HostGetScreenSize(int32_t* width, int32_t* height);
void HostInputSetCursorFailure(bool fail);
