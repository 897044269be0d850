// The desktop: shows windows' pixels in real desktop windows and turns the
// desktop's events into window messages. Stands for the Windows desktop
// window manager as the pre-game windows see it: a visible top-level window
// appears on the screen with its caption, and the user's mouse, keyboard,
// focus changes and close button reach its window procedure.
//
// SDL2 is the one back end for the desktop, its input and (later) sound
// output and the clipboard: HostSdlInit is the one place where SDL starts.
// When a display is present ($DISPLAY set, KV_HEADLESS unset, and SDL's
// video starts), a window that has drawn through a window device context
// (HostGdi.h) and is visible gets a desktop window of its client size at
// its position; what it draws is shown when the context is released. The
// desktop's events are read on the thread that started the display, at
// each of its message gets, peeks and waits (HostMsgSetInputPoll), and are
// queued as that window's input (HostInput.h injector) or sent to it:
// mouse buttons, moves and wheel; keys by position (US virtual keys, with
// the characters of the current layout); focus (WM_ACTIVATEAPP,
// WM_ACTIVATE, WM_SETFOCUS / WM_KILLFOCUS); the close button (WM_CLOSE,
// only for a window with a system menu); minimising and restoring.
//
// Without a display every window stays headless: it is drawn all the same,
// and tests read its pixels (HostGetWindowPixels) and drive it through the
// injector.
//
// Differences from Windows: only windows owned by the thread that started
// the display are shown; the frame is the desktop's own; no mouse capture
// outside the window; characters come from the Host's layout, not the
// desktop's input method.
#pragma once

#include "Host/HostInput.h"
#include "Host/HostWindow.h"

struct SDL_Window;

// SDL parts started through HostSdlInit.
enum : uint32_t {
    HOST_SDL_VIDEO = 1,   // the desktop and its events
    HOST_SDL_AUDIO = 2,   // sound output
};

// Starts an SDL part (once; later calls count). False when SDL cannot
// start it (no display, no sound device). Thread-safe.
bool HostSdlInit(uint32_t part);
// Ends one start of an SDL part; the part stops with its last start.
void HostSdlQuit(uint32_t part);

// Display modes: automatic (a display when one is present) or headless.
enum : uint32_t {
    HOST_DISPLAY_AUTO = 0,
    HOST_DISPLAY_HEADLESS = 1,
};
// Chooses the mode. Turning headless closes every desktop window and stops
// the display; automatic lets the next present try again (tests point
// $DISPLAY at a server of their own first). Any thread.
void HostDisplaySetMode(uint32_t mode);
// Whether windows are shown on a desktop (starts the display on first use
// in automatic mode). The calling thread becomes the display's thread; a
// running display moves to the calling thread when it shows no window (a
// device's window must be on the display's thread).
bool HostDisplayActive();
// Shows the window's surface in its desktop window, making the desktop
// window first if needed (visible windows only). Does nothing when headless
// or on another thread than the display's.
void HostDisplayPresent(HHostWnd wnd);
// Reads the desktop's pending events and queues them as messages (done by
// the input poll at each get, peek and wait of the display's thread).
void HostDisplayPump();
// The screen position of the window's client area on the desktop; false
// when the window has no desktop window.
bool HostDisplayGetClientOrigin(HHostWnd wnd, HostPoint* origin);

// OpenGL windows for the graphics devices. HostDisplayAttachGl makes the
// window's desktop window anew as an SDL window for OpenGL (double-buffered,
// no depth or stencil; shown or hidden as the Host window is) and returns
// it; while attached, the window's GDI presents are skipped (the device owns
// what it shows). Null when headless, on another thread than the display's,
// or when SDL cannot make one. Display thread only.
SDL_Window* HostDisplayAttachGl(HHostWnd wnd);
// Gives the window back after its GL context is destroyed: the GL window
// closes, and the next GDI present makes a plain one. Display thread only.
void HostDisplayDetachGl(HHostWnd wnd);
// Emulated full screen of an attached GL window: on, the window covers the
// desktop (SDL_WINDOW_FULLSCREEN_DESKTOP, no mode switch); off, it goes
// back to the Host window's place and size. False when the window has no
// GL desktop window. Display thread only.
bool HostDisplaySetGlFullScreen(HHostWnd wnd, bool on);

// A display mode of the desktop; a refresh rate the desktop does not report
// reads 60.
struct HostDisplayMode {
    int32_t width, height, refresh;
};
// The desktop's current mode; false when no display is active.
bool HostDisplayDesktopMode(HostDisplayMode* out);
// The desktop's modes (up to `max` written; the count is returned), 0 when
// no display is active.
uint32_t HostDisplayModes(HostDisplayMode* out, uint32_t max);
