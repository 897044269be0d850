// The desktop through SDL2: desktop windows showing window surfaces, and
// desktop events turned into window messages.
//
// How it works: SDL is loaded and started in HostSdlInit only (the
// program does not link it: HostSdl.h), counted per part. The
// display starts on the first present (or HostDisplayActive) of a thread in
// automatic mode when $DISPLAY is set and KV_HEADLESS is not; that thread is
// the display's thread from then on, and gets an input poll that reads
// SDL's events at every get, peek and wait. Each shown Host window has an
// SDL window (found by SDL's window id for events); a window observer
// follows showing, hiding, minimising, moving, retitling and destruction.
// Changes that come from the desktop itself (the user minimised or moved
// the window) are applied to the Host window without being echoed back.
//
// SDL is used from the display's thread only; changes made on another
// thread (which owns no shown window) are ignored.
#include "Host/HostDisplay.h"

#include "Host/HostGdi.h"
#include "Host/HostKeyboard.h"
#include "Host/HostSdl.h"
#include "Host/HostThread.h"


#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

struct SdlState {
    std::mutex lock;
    uint32_t videoStarts = 0;
    uint32_t audioStarts = 0;
};

SdlState& Sdl()
{
    alignas(SdlState) static unsigned char storage[sizeof(SdlState)];
    static SdlState* const state = new (storage) SdlState();
    return *state;
}

struct DisplayState {
    uint32_t mode = HOST_DISPLAY_AUTO;
    bool tried = false;
    // Read by observers on any thread; changed on the display's thread.
    std::atomic<bool> active {false};
    std::atomic<uint32_t> threadId {0};
    bool observing = false;
    bool videoUp = false;           // SDL's video is started (it stays up after a stop)
    std::string videoDisplay;       // the $DISPLAY it was started on
    bool fromDesktop = false;   // applying a desktop event: no echo back
    std::unordered_map<uintptr_t, SDL_Window*> windows;
    std::unordered_map<uint32_t, uintptr_t> byId;
    std::unordered_set<uintptr_t> glWindows;   // attached to a GL device: no GDI presents
    // Desktop windows of destroyed Host windows whose GL device still lives:
    // hidden, kept until the device lets go (its context draws into them).
    std::unordered_map<uintptr_t, SDL_Window*> orphans;
    std::unordered_set<uintptr_t> fullScreen;  // GL windows covering the desktop: their moves stay out of the Host window
    // Desktop windows open, read on any thread (HostDisplayActive moves an
    // empty display to its caller's thread).
    std::atomic<uint32_t> windowCount {0};
};

// SDL keeps data per thread (its error text, the current GL context) and
// frees it itself only for threads it started: a Host thread that used the
// display frees its part when it ends.
struct SdlThreadData {
    bool used = false;
    ~SdlThreadData()
    {
        if (used)
            HostSdl().TLSCleanup();
    }
};
thread_local SdlThreadData tSdlThread;

void NoteSdlThread()
{
    tSdlThread.used = true;
}

DisplayState& Display()
{
    static DisplayState state;
    return state;
}

HHostWnd ToWnd(uintptr_t v)
{
    return reinterpret_cast<HHostWnd>(v);
}

bool OnDisplayThread()
{
    const DisplayState& d = Display();
    return d.active.load() && d.threadId.load() == HostThreadGetCurrentId();
}

SDL_Window* SdlWindowOf(HHostWnd wnd)
{
    DisplayState& d = Display();
    const auto it = d.windows.find(reinterpret_cast<uintptr_t>(wnd));
    return it == d.windows.end() ? nullptr : it->second;
}

HHostWnd WndOfEvent(uint32_t windowId)
{
    DisplayState& d = Display();
    const auto it = d.byId.find(windowId);
    return it == d.byId.end() ? nullptr : ToWnd(it->second);
}

void CloseSdlWindow(HHostWnd wnd)
{
    DisplayState& d = Display();
    SDL_Window* w = SdlWindowOf(wnd);
    if (w == nullptr)
        return;
    d.byId.erase(HostSdl().GetWindowID(w));
    d.windows.erase(reinterpret_cast<uintptr_t>(wnd));
    d.glWindows.erase(reinterpret_cast<uintptr_t>(wnd));
    d.fullScreen.erase(reinterpret_cast<uintptr_t>(wnd));
    d.windowCount = uint32_t(d.windows.size());
    HostSdl().DestroyWindow(w);
}

void ObserveWindow(HHostWnd wnd, uint32_t note)
{
    DisplayState& d = Display();
    if (!OnDisplayThread())
        return;
    SDL_Window* w = SdlWindowOf(wnd);
    if (w == nullptr)
        return;
    if (note == HOST_WINDOW_NOTE_DESTROYED) {
        const uintptr_t key = reinterpret_cast<uintptr_t>(wnd);
        if (d.glWindows.count(key) == 0) {
            CloseSdlWindow(wnd);
            return;
        }
        // A graphics device still draws with this window's GL context (the
        // program's last frames before it ends, or a device released later):
        // the window is hidden, forgotten as a desktop window, and destroyed
        // when the device detaches.
        HostSdl().HideWindow(w);
        d.byId.erase(HostSdl().GetWindowID(w));
        d.windows.erase(key);
        d.glWindows.erase(key);
        d.fullScreen.erase(key);
        d.windowCount = uint32_t(d.windows.size());
        const auto old = d.orphans.find(key);
        if (old != d.orphans.end())
            HostSdl().DestroyWindow(old->second);
        d.orphans[key] = w;
        return;
    }
    if (d.fromDesktop)
        return;
    switch (note) {
    case HOST_WINDOW_NOTE_SHOWN:
        HostSdl().ShowWindow(w);
        break;
    case HOST_WINDOW_NOTE_HIDDEN:
        HostSdl().HideWindow(w);
        break;
    case HOST_WINDOW_NOTE_MINIMIZED:
        HostSdl().MinimizeWindow(w);
        break;
    case HOST_WINDOW_NOTE_RESTORED:
        HostSdl().RestoreWindow(w);
        break;
    case HOST_WINDOW_NOTE_MOVED: {
        HostRect r {};
        if (d.fullScreen.count(reinterpret_cast<uintptr_t>(wnd)) == 0 && HostGetWindowRect(wnd, &r)) {
            HostSdl().SetWindowPosition(w, r.left, r.top);
            HostSdl().SetWindowSize(w, std::max(r.right - r.left, 1), std::max(r.bottom - r.top, 1));
        }
        break;
    }
    case HOST_WINDOW_NOTE_TEXT: {
        char title[512];
        HostGetWindowTextA(wnd, title, sizeof title);
        HostSdl().SetWindowTitle(w, title);
        break;
    }
    default:
        break;
    }
}

// ---- Desktop events -------------------------------------------------------------------

struct KeyMap {
    SDL_Scancode scancode;
    uint32_t vk;
    bool extended;
};

// Keys by position: SDL's scan codes (USB usages) to the US layout's
// virtual keys. Letters and digits are handled by range.
constexpr KeyMap kKeys[] = {
    {SDL_SCANCODE_RETURN, HOST_VK_RETURN, false},     {SDL_SCANCODE_ESCAPE, HOST_VK_ESCAPE, false},
    {SDL_SCANCODE_BACKSPACE, HOST_VK_BACK, false},     {SDL_SCANCODE_TAB, HOST_VK_TAB, false},
    {SDL_SCANCODE_SPACE, HOST_VK_SPACE, false},        {SDL_SCANCODE_MINUS, HOST_VK_OEM_MINUS, false},
    {SDL_SCANCODE_EQUALS, HOST_VK_OEM_PLUS, false},    {SDL_SCANCODE_LEFTBRACKET, HOST_VK_OEM_4, false},
    {SDL_SCANCODE_RIGHTBRACKET, HOST_VK_OEM_6, false}, {SDL_SCANCODE_BACKSLASH, HOST_VK_OEM_5, false},
    {SDL_SCANCODE_SEMICOLON, HOST_VK_OEM_1, false},    {SDL_SCANCODE_APOSTROPHE, HOST_VK_OEM_7, false},
    {SDL_SCANCODE_GRAVE, HOST_VK_OEM_3, false},        {SDL_SCANCODE_COMMA, HOST_VK_OEM_COMMA, false},
    {SDL_SCANCODE_PERIOD, HOST_VK_OEM_PERIOD, false},  {SDL_SCANCODE_SLASH, HOST_VK_OEM_2, false},
    {SDL_SCANCODE_CAPSLOCK, HOST_VK_CAPITAL, false},   {SDL_SCANCODE_INSERT, HOST_VK_INSERT, true},
    {SDL_SCANCODE_HOME, HOST_VK_HOME, true},           {SDL_SCANCODE_PAGEUP, HOST_VK_PRIOR, true},
    {SDL_SCANCODE_DELETE, HOST_VK_DELETE, true},       {SDL_SCANCODE_END, HOST_VK_END, true},
    {SDL_SCANCODE_PAGEDOWN, HOST_VK_NEXT, true},       {SDL_SCANCODE_RIGHT, HOST_VK_RIGHT, true},
    {SDL_SCANCODE_LEFT, HOST_VK_LEFT, true},           {SDL_SCANCODE_DOWN, HOST_VK_DOWN, true},
    {SDL_SCANCODE_UP, HOST_VK_UP, true},               {SDL_SCANCODE_KP_ENTER, HOST_VK_RETURN, true},
    {SDL_SCANCODE_LSHIFT, HOST_VK_SHIFT, false},       {SDL_SCANCODE_RSHIFT, HOST_VK_SHIFT, false},
    {SDL_SCANCODE_LCTRL, HOST_VK_CONTROL, false},      {SDL_SCANCODE_RCTRL, HOST_VK_CONTROL, true},
    {SDL_SCANCODE_LALT, HOST_VK_MENU, false},          {SDL_SCANCODE_RALT, HOST_VK_MENU, true},
    {SDL_SCANCODE_NONUSBACKSLASH, HOST_VK_OEM_102, false},
};

bool VirtualKeyOf(SDL_Scancode sc, uint32_t* vk, bool* extended)
{
    *extended = false;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
        *vk = 'A' + uint32_t(sc - SDL_SCANCODE_A);
        return true;
    }
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) {
        *vk = '1' + uint32_t(sc - SDL_SCANCODE_1);
        return true;
    }
    if (sc == SDL_SCANCODE_0) {
        *vk = '0';
        return true;
    }
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) {
        *vk = HOST_VK_F1 + uint32_t(sc - SDL_SCANCODE_F1);
        return true;
    }
    for (const KeyMap& k : kKeys) {
        if (k.scancode == sc) {
            *vk = k.vk;
            *extended = k.extended;
            return true;
        }
    }
    return false;
}

uint32_t ButtonOf(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_MIDDLE:
        return HOST_BUTTON_MIDDLE;
    case SDL_BUTTON_RIGHT:
        return HOST_BUTTON_RIGHT;
    case SDL_BUTTON_X1:
        return HOST_BUTTON_X1;
    case SDL_BUTTON_X2:
        return HOST_BUTTON_X2;
    default:
        return HOST_BUTTON_LEFT;
    }
}

void WindowEvent(HHostWnd wnd, const SDL_WindowEvent& e)
{
    DisplayState& d = Display();
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        if ((static_cast<uint32_t>(HostGetWindowLongPtr(wnd, HOST_GWL_STYLE)) & HOST_WS_SYSMENU) != 0)
            HostSendMessage(wnd, HOST_WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        HostSendMessage(wnd, HOST_WM_ACTIVATEAPP, 1, 0);
        HostSendMessage(wnd, HOST_WM_ACTIVATE, 1, 0);
        HostSetFocus(wnd);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        HostSendMessage(wnd, HOST_WM_ACTIVATE, 0, 0);
        if (HostGetFocus() == wnd)
            HostSetFocus(nullptr);
        HostSendMessage(wnd, HOST_WM_ACTIVATEAPP, 0, 0);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        d.fromDesktop = true;
        HostShowWindow(wnd, HOST_SW_MINIMIZE);
        d.fromDesktop = false;
        break;
    case SDL_WINDOWEVENT_RESTORED:
        d.fromDesktop = true;
        if (HostIsIconic(wnd))
            HostShowWindow(wnd, HOST_SW_RESTORE);
        d.fromDesktop = false;
        HostDisplayPresent(wnd);
        break;
    case SDL_WINDOWEVENT_MOVED: {
        HostRect r {};
        if (d.fullScreen.count(reinterpret_cast<uintptr_t>(wnd)) == 0 && HostGetWindowRect(wnd, &r)) {
            d.fromDesktop = true;
            HostMoveWindow(wnd, e.data1, e.data2, r.right - r.left, r.bottom - r.top);
            d.fromDesktop = false;
        }
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        HostDisplayPresent(wnd);
        break;
    case SDL_WINDOWEVENT_LEAVE:
        HostInjectMouseLeave(wnd);
        break;
    default:
        break;
    }
}

void HandleEvent(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (HHostWnd wnd = WndOfEvent(e.window.windowID))
            WindowEvent(wnd, e.window);
        break;
    case SDL_MOUSEMOTION:
        if (HHostWnd wnd = WndOfEvent(e.motion.windowID))
            HostInjectMouseMove(wnd, e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (HHostWnd wnd = WndOfEvent(e.button.windowID)) {
            // SDL counts clicks by place and time alone; as on Windows, a
            // double click is two clicks on the same window (window ids are
            // never reused, unlike the place of a new window).
            static uint32_t lastDownWindow[8] = {};
            bool doubleClick = false;
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                uint32_t& last = lastDownWindow[e.button.button & 7];
                doubleClick = e.button.clicks == 2 && last == e.button.windowID;
                last = e.button.windowID;
            }
            HostInjectMouseButton(wnd, ButtonOf(e.button.button), e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y,
                                  doubleClick);
        }
        break;
    case SDL_MOUSEWHEEL:
        if (HHostWnd wnd = WndOfEvent(e.wheel.windowID)) {
            int x = 0;
            int y = 0;
            HostSdl().GetMouseState(&x, &y);
            HostInjectMouseWheel(wnd, x, y, e.wheel.y * 120);
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (HHostWnd wnd = WndOfEvent(e.key.windowID)) {
            uint32_t vk = 0;
            bool extended = false;
            if (VirtualKeyOf(e.key.keysym.scancode, &vk, &extended))
                HostInjectKey(wnd, vk, e.type == SDL_KEYDOWN, extended);
        }
        break;
    default:
        break;
    }
}

void Poll(void* context)
{
    (void)context;
    HostDisplayPump();
}

// Starts the display on the calling thread (automatic mode only).
bool StartDisplay()
{
    DisplayState& d = Display();
    if (d.active || d.tried || d.mode != HOST_DISPLAY_AUTO)
        return d.active;
    d.tried = true;
    const char* display = std::getenv("DISPLAY");
    const char* headless = std::getenv("KV_HEADLESS");
    if (display == nullptr || display[0] == '\0' || (headless != nullptr && headless[0] != '\0' && headless[0] != '0'))
        return false;
    // SDL's video stays started once the display stops (its X connection and
    // D-Bus state are not all given back by a quit); it is restarted only
    // for another display.
    if (d.videoUp && d.videoDisplay != display) {
        HostSdlQuit(HOST_SDL_VIDEO);
        d.videoUp = false;
    }
    if (!d.videoUp) {
        if (!HostSdlInit(HOST_SDL_VIDEO))
            return false;
        d.videoUp = true;
        d.videoDisplay = display;
    }
    d.threadId = HostThreadGetCurrentId();
    d.active = true;
    NoteSdlThread();
    if (!d.observing) {
        d.observing = true;
        HostWindowAddObserver(ObserveWindow);
    }
    SDL_Rect bounds {};
    if (HostSdl().GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
        HostSetScreenSize(bounds.w, bounds.h);
    HostMsgSetInputPoll(Poll, nullptr, 10);
    std::fprintf(stderr, "[Display] desktop windows on %s\n", display);
    return true;
}

void StopDisplay()
{
    DisplayState& d = Display();
    if (d.active) {
        while (!d.windows.empty())
            CloseSdlWindow(ToWnd(d.windows.begin()->first));
        for (const auto& orphan : d.orphans)
            HostSdl().DestroyWindow(orphan.second);
        d.orphans.clear();
        if (d.threadId == HostThreadGetCurrentId())
            HostMsgSetInputPoll(nullptr, nullptr, 0);
        // Events of the closed windows are dropped.
        SDL_Event e;
        while (HostSdl().PollEvent(&e) != 0) {
        }
    }
    d.active = false;
}

SDL_Window* MakeSdlWindow(HHostWnd wnd, uint32_t flags)
{
    HostRect r {};
    if (!HostGetWindowRect(wnd, &r) || r.right <= r.left || r.bottom <= r.top)
        return nullptr;
    char title[512];
    HostGetWindowTextA(wnd, title, sizeof title);
    if (HostIsIconic(wnd))
        flags |= SDL_WINDOW_MINIMIZED;
    SDL_Window* w = HostSdl().CreateWindow(title, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    if (w == nullptr) {
        std::fprintf(stderr, "[Display] no desktop window: %s\n", HostSdl().GetError());
        return nullptr;
    }
    DisplayState& d = Display();
    d.windows[reinterpret_cast<uintptr_t>(wnd)] = w;
    d.byId[HostSdl().GetWindowID(w)] = reinterpret_cast<uintptr_t>(wnd);
    d.windowCount = uint32_t(d.windows.size());
    return w;
}

} // namespace

bool HostSdlInit(uint32_t part)
{
    SdlState& s = Sdl();
    std::lock_guard<std::mutex> guard(s.lock);
    uint32_t& starts = part == HOST_SDL_VIDEO ? s.videoStarts : s.audioStarts;
    if (starts > 0) {
        starts++;
        return true;
    }
    // SDL is loaded here, at its first start (HostSdl.h): a missing library
    // is one log line and the caller's no-SDL path.
    if (HostSdlLoad() == nullptr)
        return false;
    // The program handles its own signals; SDL must not take them.
    HostSdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Small windows before the game leave the screen saver alone.
    HostSdl().SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // As on Windows, the click that activates a window reaches it.
    HostSdl().SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const uint32_t flags = part == HOST_SDL_VIDEO ? SDL_INIT_VIDEO : SDL_INIT_AUDIO;
    if (HostSdl().InitSubSystem(flags) != 0) {
        std::fprintf(stderr, "[Sdl] cannot start %s: %s\n", part == HOST_SDL_VIDEO ? "video" : "audio", HostSdl().GetError());
        return false;
    }
    starts = 1;
    return true;
}

void HostSdlQuit(uint32_t part)
{
    SdlState& s = Sdl();
    std::lock_guard<std::mutex> guard(s.lock);
    uint32_t& starts = part == HOST_SDL_VIDEO ? s.videoStarts : s.audioStarts;
    if (starts == 0)
        return;
    if (--starts == 0) {
        HostSdl().QuitSubSystem(part == HOST_SDL_VIDEO ? SDL_INIT_VIDEO : SDL_INIT_AUDIO);
        if (s.videoStarts == 0 && s.audioStarts == 0)
            HostSdl().Quit();
    }
}

void HostDisplaySetMode(uint32_t mode)
{
    DisplayState& d = Display();
    d.mode = mode;
    if (mode == HOST_DISPLAY_HEADLESS)
        StopDisplay();
    d.tried = false;
}

bool HostDisplayActive()
{
    DisplayState& d = Display();
    if (!d.active)
        return StartDisplay();
    // A display that shows nothing goes to the thread that asks for it: the
    // game's render thread takes it over from the launcher's once the
    // launcher's windows are gone. The old thread's input poll reads nothing
    // from then on (HostDisplayPump checks the thread).
    const uint32_t self = HostThreadGetCurrentId();
    if (d.threadId != self && d.windowCount == 0) {
        d.threadId = self;
        NoteSdlThread();
        HostMsgSetInputPoll(Poll, nullptr, 10);
        std::fprintf(stderr, "[Display] the display moves to thread %u\n", self);
    }
    return true;
}

void HostDisplayPresent(HHostWnd wnd)
{
    if (!HostDisplayActive() || !OnDisplayThread() || !HostIsWindowVisible(wnd))
        return;
    if (Display().glWindows.count(reinterpret_cast<uintptr_t>(wnd)) != 0)
        return;
    SDL_Window* w = SdlWindowOf(wnd);
    if (w == nullptr)
        w = MakeSdlWindow(wnd, SDL_WINDOW_SHOWN);
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    if (w == nullptr || !HostGetWindowPixels(wnd, &pixels, &width, &height, &stride))
        return;
    SDL_Surface* target = HostSdl().GetWindowSurface(w);
    SDL_Surface* source = HostSdl().CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), width, height, 24, stride,
                                                              SDL_PIXELFORMAT_BGR24);
    if (target != nullptr && source != nullptr) {
        HostSdl().BlitSurface(source, nullptr, target, nullptr);
        HostSdl().UpdateWindowSurface(w);
    }
    if (source != nullptr)
        HostSdl().FreeSurface(source);
}

void HostDisplayPump()
{
    if (!OnDisplayThread())
        return;
    SDL_Event e;
    while (HostSdl().PollEvent(&e) != 0)
        HandleEvent(e);
}

bool HostDisplayGetClientOrigin(HHostWnd wnd, HostPoint* origin)
{
    if (origin == nullptr || !OnDisplayThread())
        return false;
    SDL_Window* w = SdlWindowOf(wnd);
    if (w == nullptr)
        return false;
    HostSdl().GetWindowPosition(w, &origin->x, &origin->y);
    return true;
}

SDL_Window* HostDisplayAttachGl(HHostWnd wnd)
{
    if (!HostIsWindow(wnd) || !HostDisplayActive() || !OnDisplayThread())
        return nullptr;
    // A window that had a plain desktop window for GDI presents is made anew.
    CloseSdlWindow(wnd);
    HostSdl().GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    HostSdl().GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    HostSdl().GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    HostSdl().GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    HostSdl().GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    HostSdl().GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    HostSdl().GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    const uint32_t shown = HostIsWindowVisible(wnd) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    SDL_Window* w = MakeSdlWindow(wnd, SDL_WINDOW_OPENGL | shown);
    if (w != nullptr)
        Display().glWindows.insert(reinterpret_cast<uintptr_t>(wnd));
    return w;
}

void HostDisplayDetachGl(HHostWnd wnd)
{
    if (!OnDisplayThread())
        return;
    DisplayState& d = Display();
    const auto orphan = d.orphans.find(reinterpret_cast<uintptr_t>(wnd));
    if (orphan != d.orphans.end()) {
        HostSdl().DestroyWindow(orphan->second);
        d.orphans.erase(orphan);
        return;
    }
    CloseSdlWindow(wnd);
}

bool HostDisplaySetGlFullScreen(HHostWnd wnd, bool on)
{
    DisplayState& d = Display();
    const uintptr_t key = reinterpret_cast<uintptr_t>(wnd);
    if (!OnDisplayThread() || d.glWindows.count(key) == 0)
        return false;
    SDL_Window* w = SdlWindowOf(wnd);
    if (w == nullptr)
        return false;
    if ((d.fullScreen.count(key) != 0) == on)
        return true;
    if (on) {
        // The window first covers the display itself, so that it does so
        // without a window manager too (Xvfb has none); the full-screen state
        // then lets a window manager keep it above its panels.
        SDL_Rect bounds {};
        const int index = HostSdl().GetWindowDisplayIndex(w);
        if (HostSdl().GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0)
            return false;
        d.fullScreen.insert(key);
        HostSdl().SetWindowBordered(w, SDL_FALSE);
        HostSdl().SetWindowPosition(w, bounds.x, bounds.y);
        HostSdl().SetWindowSize(w, bounds.w, bounds.h);
        if (HostSdl().SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            std::fprintf(stderr, "[Display] no full-screen state: %s\n", HostSdl().GetError());
        HostSdl().RaiseWindow(w);
        return true;
    }
    // Back in the Host window's place and size, which full screen left alone.
    HostSdl().SetWindowFullscreen(w, 0);
    HostSdl().SetWindowBordered(w, SDL_TRUE);
    HostRect r {};
    if (HostGetWindowRect(wnd, &r)) {
        HostSdl().SetWindowPosition(w, r.left, r.top);
        HostSdl().SetWindowSize(w, std::max(r.right - r.left, 1), std::max(r.bottom - r.top, 1));
    }
    d.fullScreen.erase(key);
    return true;
}

namespace {

HostDisplayMode FromSdl(const SDL_DisplayMode& m)
{
    return {m.w, m.h, m.refresh_rate > 0 ? m.refresh_rate : 60};
}

} // namespace

bool HostDisplayDesktopMode(HostDisplayMode* out)
{
    SDL_DisplayMode m {};
    if (out == nullptr || !Display().active || HostSdl().GetDesktopDisplayMode(0, &m) != 0 || m.w <= 0 || m.h <= 0)
        return false;
    *out = FromSdl(m);
    return true;
}

uint32_t HostDisplayModes(HostDisplayMode* out, uint32_t max)
{
    if (!Display().active)
        return 0;
    const int n = HostSdl().GetNumDisplayModes(0);
    uint32_t count = 0;
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m {};
        if (HostSdl().GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0)
            continue;
        if (out != nullptr && count < max)
            out[count] = FromSdl(m);
        count++;
    }
    return count;
}
