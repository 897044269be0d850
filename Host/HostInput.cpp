// Keyboard and mouse input of windows: the injector, capture, focus and the
// cursor.
//
// How it works: the injector builds each message as Windows' raw input
// thread would (key lParam: repeat count 1, scan code in bits 16-23,
// extended bit 24, context bit 29 for Alt, previous state bit 30,
// transition bit 31; mouse lParam: client x | y << 16; wParam: the MK_
// flags of the buttons and modifier keys held after the event) and queues
// it with HostPostInputMessage, then records the key in the key-state
// tables. Capture, focus, cursor and leave tracking are process state under
// one lock; no lock is held while a message is sent.
//
// Differences from Windows: see HostInput.h.
#include "Host/HostInput.h"

#include "Host/HostKeyboard.h"

#include <algorithm>
#include <mutex>

namespace {

// One process-wide instance lives behind State(), and the fields after lock are read and written
// only while lock is held. Windows are kept as plain handles that may outlive their window, so
// HostGetCapture and HostGetFocus check them with HostIsWindow. cursor is in screen coordinates.
struct InputState {
    std::mutex lock;
    HHostWnd capture = nullptr;
    HHostWnd focus = nullptr;
    HHostWnd trackLeave = nullptr;
    HostPoint cursor {0, 0};
    bool clipped = false;
    HostRect clip {0, 0, 0, 0};
    // HostSetScreenSize keeps both at 1 or more, and HostInputReset leaves them as they are.
    int32_t screenWidth = 1024;
    int32_t screenHeight = 768;
    int32_t showCount = 0;
    uint32_t buttons = 0;   // bit per HOST_BUTTON_*
    bool cursorFailure = false;
};

InputState& State()
{
    static InputState state;
    return state;
}

bool Down(uint32_t vk)
{
    // Bit 15 is the down state; the low bit is the toggle state, which CharOfKey reads for Caps
    // Lock.
    return (HostGetKeyState(vk) & 0x8000) != 0;
}

// Takes a copy of the button bits, so callers can drop the state lock before the key state is
// queried here.
uint32_t MouseKeyFlags(uint32_t buttons)
{
    uint32_t mk = 0;
    if ((buttons & (1u << HOST_BUTTON_LEFT)) != 0)
        mk |= HOST_MK_LBUTTON;
    if ((buttons & (1u << HOST_BUTTON_RIGHT)) != 0)
        mk |= HOST_MK_RBUTTON;
    if ((buttons & (1u << HOST_BUTTON_MIDDLE)) != 0)
        mk |= HOST_MK_MBUTTON;
    if ((buttons & (1u << HOST_BUTTON_X1)) != 0)
        mk |= HOST_MK_XBUTTON1;
    if ((buttons & (1u << HOST_BUTTON_X2)) != 0)
        mk |= HOST_MK_XBUTTON2;
    if (Down(HOST_VK_SHIFT))
        mk |= HOST_MK_SHIFT;
    if (Down(HOST_VK_CONTROL))
        mk |= HOST_MK_CONTROL;
    return mk;
}

// The sided key that goes with a generic modifier, by its scan code and extended bit.
uint32_t SidedKey(uint32_t vk, uint32_t scan, bool extended)
{
    switch (vk) {
    case HOST_VK_SHIFT:
        // Neither Shift key carries the extended bit, so the scan code is what tells right from
        // left.
        return scan == 0x36 ? HOST_VK_RSHIFT : HOST_VK_LSHIFT;
    case HOST_VK_CONTROL:
        return extended ? HOST_VK_RCONTROL : HOST_VK_LCONTROL;
    case HOST_VK_MENU:
        return extended ? HOST_VK_RMENU : HOST_VK_LMENU;
    default:
        return 0;
    }
}

// Gives 0 when the key has no character. Numpad digits and the decimal key bypass the layout:
// HOST_VK_NUMPAD0 + 7 gives '7'. Other keys are looked up by scan code, with 0xE000 added for
// extended ones, so scan 0x1C becomes 0xE01C.
char16_t CharOfKey(uint32_t vk, uint32_t scan, bool extended)
{
    if (vk >= HOST_VK_NUMPAD0 && vk <= HOST_VK_NUMPAD0 + 9)
        return static_cast<char16_t>('0' + (vk - HOST_VK_NUMPAD0));
    if (vk == HOST_VK_DECIMAL)
        return '.';
    const uint32_t code = extended ? (0xE000u | scan) : scan;
    return HostKeyToChar(HostGetKeyboardLayout(0), code, Down(HOST_VK_SHIFT), (HostGetKeyState(HOST_VK_CAPITAL) & 1) != 0);
}

bool InjectKey(HHostWnd wnd, uint32_t vk, uint32_t scan, bool down, bool extended)
{
    // Must be read before HostKeySetState below; afterwards a first press would look like a repeat
    // and get bit 30.
    const bool wasDown = Down(vk);
    const bool ctrl = Down(HOST_VK_CONTROL);
    // Pressing Alt counts as Alt held although the table does not show it yet. On its release the
    // table still has it down, so that message gets bit 29 too.
    const bool alt = Down(HOST_VK_MENU) || (vk == HOST_VK_MENU && down);
    // F10 (F1 + 9) is a system key even without Alt. Ctrl turns this off, so Ctrl+Alt combinations
    // arrive as plain key messages.
    const bool sys = !ctrl && (alt || vk == HOST_VK_F1 + 9);
    // For scan 0x1E without Alt: first press 0x001E0001, repeat 0x401E0001, release 0xC01E0001.
    uint32_t lParam = 1u | ((scan & 0xFFu) << 16);
    if (extended)
        lParam |= 1u << 24;
    if (alt)
        lParam |= 1u << 29;
    if (!down || wasDown)
        lParam |= 1u << 30;
    if (!down)
        lParam |= 1u << 31;
    const uint32_t message = down ? (sys ? HOST_WM_SYSKEYDOWN : HOST_WM_KEYDOWN) : (sys ? HOST_WM_SYSKEYUP : HOST_WM_KEYUP);
    // Queued before the tables change, so a refused message leaves the key state untouched and
    // produces no character.
    if (!HostPostInputMessage(wnd, message, vk, static_cast<HostLParam>(lParam)))
        return false;
    HostKeySetState(vk, down);
    // A generic modifier also updates its left or right key, so queries for either form agree
    // after this event.
    const uint32_t sided = SidedKey(vk, scan, extended);
    if (sided != 0)
        HostKeySetState(sided, down);
    // The character is queued right behind its key-down with the same lParam. Releases and keys
    // pressed with Ctrl held produce none.
    if (down && !ctrl) {
        const char16_t c = CharOfKey(vk, scan, extended);
        if (c != 0)
            HostPostInputMessage(wnd, alt ? HOST_WM_SYSCHAR : HOST_WM_CHAR, c, static_cast<HostLParam>(lParam));
    }
    return true;
}

// The masks keep negative coordinates as 16-bit two's complement: (-1, 5) gives 0x0005FFFF.
HostLParam PointParam(int32_t x, int32_t y)
{
    return HostMakeLParam(static_cast<uint32_t>(x) & 0xFFFFu, static_cast<uint32_t>(y) & 0xFFFFu);
}

uint32_t ButtonMessage(uint32_t button, bool down, bool doubleClick)
{
    // Both tables are indexed by HOST_BUTTON_*, so their order must match those values;
    // HostInjectMouseButton checks the range first. The two X buttons share messages and are told
    // apart by the high word of wParam.
    static const uint32_t kDown[] = {HOST_WM_LBUTTONDOWN, HOST_WM_MBUTTONDOWN, HOST_WM_RBUTTONDOWN,
                                     HOST_WM_XBUTTONDOWN, HOST_WM_XBUTTONDOWN};
    static const uint32_t kUp[] = {HOST_WM_LBUTTONUP, HOST_WM_MBUTTONUP, HOST_WM_RBUTTONUP, HOST_WM_XBUTTONUP,
                                   HOST_WM_XBUTTONUP};
    if (!down)
        return kUp[button];
    // Each button's double-click message follows its down and up messages.
    return doubleClick ? kDown[button] + 2 : kDown[button];
}

// The caller holds the state lock. Right and bottom are exclusive, so a 1024-wide screen allows x
// up to 1023. The inner max keeps the upper bound from falling below the lower one for an empty
// rectangle, which std::clamp requires.
void ClampToClip(InputState& s, int32_t* x, int32_t* y)
{
    const HostRect r = s.clipped ? s.clip : HostRect {0, 0, s.screenWidth, s.screenHeight};
    *x = std::clamp(*x, r.left, std::max(r.left, r.right - 1));
    *y = std::clamp(*y, r.top, std::max(r.top, r.bottom - 1));
}

} // namespace

bool HostInjectKey(HHostWnd wnd, uint32_t virtualKey, bool down, bool extended)
{
    if (virtualKey == 0 || virtualKey >= 256) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    // The scan code comes from the current layout, but the extended bit is whatever the caller
    // passed.
    const uint32_t scan = HostMapVirtualKeyEx(virtualKey, HOST_MAPVK_VK_TO_VSC, HostGetKeyboardLayout(0));
    return InjectKey(wnd, virtualKey, scan, down, extended);
}

bool HostInjectScanCode(HHostWnd wnd, uint32_t scanCode, bool down, bool extended)
{
    // The lookup needs the 0xE0 prefix for extended keys (0x1D becomes 0xE01D), while InjectKey
    // gets the bare byte because it reports the extension in bit 24.
    const uint32_t code = extended ? (0xE000u | (scanCode & 0xFFu)) : (scanCode & 0xFFu);
    const uint32_t vk = HostMapVirtualKeyEx(code, HOST_MAPVK_VSC_TO_VK, HostGetKeyboardLayout(0));
    if (vk == 0) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    return InjectKey(wnd, vk, scanCode & 0xFFu, down, extended);
}

bool HostInjectChar(HHostWnd wnd, char16_t unit)
{
    // lParam 1 is a repeat count of 1 with scan code 0; no key message is queued and no key state
    // changes.
    return HostPostInputMessage(wnd, HOST_WM_CHAR, unit, 1);
}

bool HostInjectMouseButton(HHostWnd wnd, uint32_t button, bool down, int32_t x, int32_t y, bool doubleClick)
{
    if (button > HOST_BUTTON_X2) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    InputState& s = State();
    uint32_t buttons = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Updated before the flags are built, so a press includes its own button in wParam and a
        // release does not.
        s.buttons = down ? (s.buttons | (1u << button)) : (s.buttons & ~(1u << button));
        buttons = s.buttons;
        HostPoint p {x, y};
        HostRect r {};
        // The window rectangle's corner serves as the client origin: client (10, 20) in a window
        // at (100, 50) puts the cursor at (110, 70).
        if (HostGetWindowRect(wnd, &r))
            s.cursor = HostPoint {p.x + r.left, p.y + r.top};
    }
    uintptr_t wParam = MouseKeyFlags(buttons);
    // The high word names the X button, 1 or 2, since the message itself does not.
    if (button >= HOST_BUTTON_X1)
        wParam |= static_cast<uintptr_t>(button == HOST_BUTTON_X1 ? 1 : 2) << 16;
    return HostPostInputMessage(wnd, ButtonMessage(button, down, doubleClick), wParam, PointParam(x, y));
}

bool HostInjectMouseMove(HHostWnd wnd, int32_t x, int32_t y)
{
    HostRect r {};
    if (!HostGetWindowRect(wnd, &r))
        return false;
    InputState& s = State();
    bool leave = false;
    uint32_t buttons = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.cursor = HostPoint {x + r.left, y + r.top};
        // In a window 200 wide, x = 199 is inside and x = 200 is outside.
        const bool outside = x < 0 || y < 0 || x >= r.right - r.left || y >= r.bottom - r.top;
        // Capture holds the leave back. Otherwise the request is used up here and the leave
        // message replaces the move; later moves outside are ordinary moves until
        // HostTrackMouseLeave is called again.
        if (outside && s.trackLeave == wnd && s.capture != wnd) {
            s.trackLeave = nullptr;
            leave = true;
        }
        buttons = s.buttons;
    }
    if (leave)
        return HostPostInputMessage(wnd, HOST_WM_MOUSELEAVE, 0, 0);
    return HostPostInputMessage(wnd, HOST_WM_MOUSEMOVE, MouseKeyFlags(buttons), PointParam(x, y));
}

bool HostInjectMouseWheel(HHostWnd wnd, int32_t x, int32_t y, int32_t delta)
{
    HostPoint p {x, y};
    // Wheel messages carry screen coordinates, unlike the other mouse messages here. This call
    // takes the state lock itself, so it must come before the guard below; it also fails while the
    // cursor failure switch is on.
    if (!HostClientToScreen(wnd, &p))
        return false;
    uint32_t buttons = 0;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        buttons = State().buttons;
    }
    // The 16-bit cast keeps a negative delta inside its word: -120 becomes 0xFF88, with no sign
    // bits spilling above bit 31.
    const uintptr_t wParam = MouseKeyFlags(buttons) | (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16);
    return HostPostInputMessage(wnd, HOST_WM_MOUSEWHEEL, wParam, PointParam(p.x, p.y));
}

bool HostInjectMouseLeave(HHostWnd wnd)
{
    InputState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Only the window that asked for leave tracking gets the message, once per request; for
        // another window nothing is queued.
        if (s.trackLeave != wnd)
            return false;
        s.trackLeave = nullptr;
    }
    return HostPostInputMessage(wnd, HOST_WM_MOUSELEAVE, 0, 0);
}

// Sends no messages, so windows that lose capture or focus here are not told.
void HostInputReset()
{
    InputState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.buttons = 0;
        s.capture = nullptr;
        s.focus = nullptr;
        s.trackLeave = nullptr;
        s.clipped = false;
        s.showCount = 0;
        s.cursorFailure = false;
        s.cursor = HostPoint {0, 0};
    }
    const uint8_t none[256] = {};
    // The zeroed table clears toggles such as Caps Lock as well as held keys; the asynchronous
    // state is cleared separately, key by key.
    HostSetKeyboardState(none);
    for (uint32_t vk = 1; vk < 256; vk++)
        HostKeySetAsyncState(vk, false);
}

HHostWnd HostSetCapture(HHostWnd wnd)
{
    InputState& s = State();
    HHostWnd previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        previous = s.capture;
        s.capture = wnd;
    }
    // Sent after the lock is released, because a handler may call HostGetCapture and the mutex is
    // not recursive. The handler already sees the new capture. Capturing the same window again
    // sends nothing.
    if (previous != nullptr && previous != wnd)
        HostSendMessage(previous, HOST_WM_CAPTURECHANGED, 0, reinterpret_cast<HostLParam>(wnd));
    return previous;
}

bool HostReleaseCapture()
{
    InputState& s = State();
    HHostWnd previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        previous = s.capture;
        s.capture = nullptr;
    }
    if (previous != nullptr)
        HostSendMessage(previous, HOST_WM_CAPTURECHANGED, 0, 0);
    // Succeeds even when nothing was captured.
    return true;
}

HHostWnd HostGetCapture()
{
    std::lock_guard<std::mutex> guard(State().lock);
    // A handle whose window is gone reads as null, though the stored value stays.
    return State().capture != nullptr && HostIsWindow(State().capture) ? State().capture : nullptr;
}

// Null takes the focus away from every window. A null result means either a bad handle or no
// previous focus; only the bad handle sets the last error.
HHostWnd HostSetFocus(HHostWnd wnd)
{
    if (wnd != nullptr && !HostIsWindow(wnd)) {
        HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    InputState& s = State();
    HHostWnd previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        previous = s.focus;
        s.focus = wnd;
    }
    if (previous == wnd)
        return previous;
    // The loser is told before the gainer, each message naming the other window. The new focus is
    // already stored, so HostGetFocus in either handler returns it.
    if (previous != nullptr)
        HostSendMessage(previous, HOST_WM_KILLFOCUS, reinterpret_cast<HostWParam>(wnd), 0);
    if (wnd != nullptr)
        HostSendMessage(wnd, HOST_WM_SETFOCUS, reinterpret_cast<HostWParam>(previous), 0);
    return previous;
}

HHostWnd HostGetFocus()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().focus != nullptr && HostIsWindow(State().focus) ? State().focus : nullptr;
}

bool HostGetCursorPos(HostPoint* point)
{
    InputState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // A null pointer and the scripted failure report the same error.
    if (point == nullptr || s.cursorFailure) {
        HostSetLastError(HOST_ERROR_ACCESS_DENIED);
        return false;
    }
    *point = s.cursor;
    return true;
}

bool HostSetCursorPos(int32_t x, int32_t y)
{
    InputState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // On the default screen, (2000, -5) becomes (1023, 0). No mouse message is queued.
    ClampToClip(s, &x, &y);
    s.cursor = HostPoint {x, y};
    return true;
}

bool HostClientToScreen(HHostWnd wnd, HostPoint* point)
{
    HostRect r {};
    {
        // The guard ends before the window lookup, and on failure the point is left unchanged.
        std::lock_guard<std::mutex> guard(State().lock);
        if (State().cursorFailure)
            return false;
    }
    if (point == nullptr || !HostGetWindowRect(wnd, &r))
        return false;
    point->x += r.left;
    point->y += r.top;
    return true;
}

// The inverse of HostClientToScreen, except that the cursor failure switch has no effect here.
bool HostScreenToClient(HHostWnd wnd, HostPoint* point)
{
    HostRect r {};
    if (point == nullptr || !HostGetWindowRect(wnd, &r))
        return false;
    point->x -= r.left;
    point->y -= r.top;
    return true;
}

bool HostGetClipCursor(HostRect* rect)
{
    InputState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (rect == nullptr || s.cursorFailure)
        return false;
    *rect = s.clipped ? s.clip : HostRect {0, 0, s.screenWidth, s.screenHeight};
    return true;
}

bool HostClipCursor(const HostRect* rect)
{
    InputState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.clipped = rect != nullptr;
    if (rect != nullptr)
        s.clip = *rect;
    // The cursor moves into the new bounds at once: with a clip of 100 to 200 on both axes, (50,
    // 250) becomes (100, 199). After null the bounds are the whole screen.
    ClampToClip(s, &s.cursor.x, &s.cursor.y);
    return true;
}

int32_t HostShowCursor(bool show)
{
    InputState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // A running count, not a flag: a first hide returns -1, and each hide needs its own show to
    // get back.
    s.showCount += show ? 1 : -1;
    return s.showCount;
}

bool HostTrackMouseLeave(HHostWnd wnd)
{
    if (!HostIsWindow(wnd)) {
        HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::lock_guard<std::mutex> guard(State().lock);
    // One window is tracked at a time; a new request replaces the previous one.
    State().trackLeave = wnd;
    return true;
}

void HostSetScreenSize(int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> guard(State().lock);
    // At least 1, so that position 0 stays valid on both axes.
    State().screenWidth = std::max(width, 1);
    State().screenHeight = std::max(height, 1);
}

// Both pointers must be valid; neither is checked.
void HostGetScreenSize(int32_t* width, int32_t* height)
{
    std::lock_guard<std::mutex> guard(State().lock);
    *width = State().screenWidth;
    *height = State().screenHeight;
}

// Makes HostGetCursorPos, HostClientToScreen and HostGetClipCursor fail, and with them wheel
// injection, until it is switched off or HostInputReset runs. Setting and clipping the cursor
// still work.
void HostInputSetCursorFailure(bool fail)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().cursorFailure = fail;
}
