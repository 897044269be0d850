// Windows as message queues owned by threads. Stands for the USER32 window
// manager's class registration (RegisterClass), window creation and
// destruction (CreateWindowEx, DestroyWindow), the message queue
// (PostMessage, PostThreadMessage, PostQuitMessage, SendMessage,
// GetMessage, PeekMessage, WaitMessage, MsgWaitForMultipleObjects,
// TranslateMessage, DispatchMessage, DefWindowProc), window timers
// (SetTimer, KillTimer) and the window's stored state (GetWindowLongPtr,
// SetWindowLongPtr, ShowWindow, MoveWindow, GetClientRect) and its text
// (GetWindowText, SetWindowText).
//
// Message numbers and the encodings of their parameters are Windows' own, so
// a window procedure reads wParam and lParam as it would on Windows. A
// window belongs to the thread that created it; every thread that creates a
// window or asks for messages gets one message queue. Messages are taken in
// Windows' order: sent messages from other threads (delivered inside the
// get, peek or wait, never returned), then posted messages (first in first
// out, per queue), then input messages (HostPostInputMessage), then WM_QUIT
// of HostPostQuitMessage, then WM_PAINT of an invalidated window (until it
// is validated), then WM_TIMER of a due timer.
//
// Differences from Windows: WM_PAINT is generated only for a window that was
// invalidated (HostGdi.h), not merely for being shown; no parent/child hierarchy, owner
// windows, focus or activation here (the desktop layer sends those messages);
// class and window names are narrow UTF-8; classes are process-wide (no
// module instance); handles are never reused within a process. A window's
// text is stored state: it is read and set directly from any thread, with
// no WM_GETTEXT or WM_SETTEXT sent to the window procedure. A window still
// alive when its thread ends is destroyed without WM_DESTROY, as the thread's
// last step (just after its thread handle is signalled, not before).
#pragma once

#include "Host/HostTypes.h"

struct HostWnd;
typedef HostWnd* HHostWnd;

typedef uintptr_t HostWParam;    // WPARAM
typedef intptr_t HostLParam;     // LPARAM
typedef intptr_t HostLResult;    // LRESULT

// A window procedure (WNDPROC).
typedef HostLResult (*HostWndProc)(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);
// A timer callback (TIMERPROC): called by HostDispatchMessage with the timer
// id and the tick count in place of the window procedure.
typedef void (*HostTimerProc)(HHostWnd wnd, uint32_t message, uintptr_t timerId, uint32_t tickCount);

// A queued message (MSG). time is the Host tick count when it was queued.
struct HostMsg {
    HHostWnd wnd;
    uint32_t message;
    HostWParam wParam;
    HostLParam lParam;
    uint32_t time;
    int32_t ptX, ptY;
};

// Window messages, with the Windows values.
enum : uint32_t {
    HOST_WM_NULL = 0x0000,
    HOST_WM_CREATE = 0x0001,          // lParam: HostCreateStruct*; -1 refuses
    HOST_WM_DESTROY = 0x0002,
    HOST_WM_MOVE = 0x0003,            // lParam: client x | y << 16 (signed 16-bit halves)
    HOST_WM_SIZE = 0x0005,            // wParam: HOST_SIZE_*; lParam: width | height << 16
    HOST_WM_ACTIVATE = 0x0006,        // wParam low word: 0 inactive, 1 active, 2 click-active
    HOST_WM_SETFOCUS = 0x0007,
    HOST_WM_KILLFOCUS = 0x0008,
    HOST_WM_PAINT = 0x000F,
    HOST_WM_CLOSE = 0x0010,           // HostDefWindowProc destroys the window
    HOST_WM_QUIT = 0x0012,            // wParam: exit code; HostGetMessage returns 0
    HOST_WM_ERASEBKGND = 0x0014,
    HOST_WM_SHOWWINDOW = 0x0018,      // wParam: 1 shown, 0 hidden
    HOST_WM_ACTIVATEAPP = 0x001C,     // wParam: 1 activated, 0 deactivated
    HOST_WM_SETCURSOR = 0x0020,
    HOST_WM_GETMINMAXINFO = 0x0024,
    HOST_WM_INPUTLANGCHANGE = 0x0051,
    HOST_WM_NCCREATE = 0x0081,        // lParam: HostCreateStruct*; 0 refuses
    HOST_WM_NCDESTROY = 0x0082,       // the last message a window gets
    HOST_WM_KEYDOWN = 0x0100,         // wParam: virtual key; lParam: repeat | scan << 16 | extended << 24 | previous << 30
    HOST_WM_KEYUP = 0x0101,
    HOST_WM_CHAR = 0x0102,            // wParam: UTF-16 unit; lParam as WM_KEYDOWN
    HOST_WM_SYSKEYDOWN = 0x0104,
    HOST_WM_SYSKEYUP = 0x0105,
    HOST_WM_SYSCHAR = 0x0106,
    HOST_WM_IME_STARTCOMPOSITION = 0x010D,
    HOST_WM_IME_ENDCOMPOSITION = 0x010E,
    HOST_WM_IME_COMPOSITION = 0x010F,
    HOST_WM_SYSCOMMAND = 0x0112,
    HOST_WM_TIMER = 0x0113,           // wParam: timer id; lParam: HostTimerProc or 0
    HOST_WM_MOUSEMOVE = 0x0200,       // wParam: HOST_MK_*; lParam: x | y << 16 (client, signed 16-bit)
    HOST_WM_LBUTTONDOWN = 0x0201,
    HOST_WM_LBUTTONUP = 0x0202,
    HOST_WM_LBUTTONDBLCLK = 0x0203,
    HOST_WM_RBUTTONDOWN = 0x0204,
    HOST_WM_RBUTTONUP = 0x0205,
    HOST_WM_RBUTTONDBLCLK = 0x0206,
    HOST_WM_MBUTTONDOWN = 0x0207,
    HOST_WM_MBUTTONUP = 0x0208,
    HOST_WM_MBUTTONDBLCLK = 0x0209,
    HOST_WM_MOUSEWHEEL = 0x020A,      // wParam high word: signed delta (120 a notch); lParam: screen x | y << 16
    HOST_WM_XBUTTONDOWN = 0x020B,     // wParam high word: 1 first extra button, 2 second
    HOST_WM_XBUTTONUP = 0x020C,
    HOST_WM_XBUTTONDBLCLK = 0x020D,
    HOST_WM_CAPTURECHANGED = 0x0215,
    HOST_WM_DEVICECHANGE = 0x0219,
    HOST_WM_IME_SETCONTEXT = 0x0281,
    HOST_WM_IME_NOTIFY = 0x0282,
    HOST_WM_MOUSELEAVE = 0x02A3,
    HOST_WM_USER = 0x0400,            // first private message of a window class
    HOST_WM_APP = 0x8000,             // first private message of an application
};

// WM_SIZE kinds, mouse-message key states and WM_TIMER minimum.
enum : uint32_t {
    HOST_SIZE_RESTORED = 0,
    HOST_SIZE_MINIMIZED = 1,
    HOST_SIZE_MAXIMIZED = 2,
    HOST_MK_LBUTTON = 0x0001,
    HOST_MK_RBUTTON = 0x0002,
    HOST_MK_SHIFT = 0x0004,
    HOST_MK_CONTROL = 0x0008,
    HOST_MK_MBUTTON = 0x0010,
    HOST_MK_XBUTTON1 = 0x0020,
    HOST_MK_XBUTTON2 = 0x0040,
    HOST_USER_TIMER_MINIMUM = 10,           // shorter timer periods are raised to this
    HOST_USER_TIMER_MAXIMUM = 0x7FFFFFFF,   // longer ones are lowered to this
};

// Window styles (the subset the client uses), ShowWindow commands,
// PeekMessage and MsgWaitForMultipleObjects options, window-long indexes.
enum : uint32_t {
    HOST_WS_OVERLAPPED = 0x00000000,
    HOST_WS_POPUP = 0x80000000,
    HOST_WS_VISIBLE = 0x10000000,           // shown at creation
    HOST_WS_CAPTION = 0x00C00000,
    HOST_WS_SYSMENU = 0x00080000,
    HOST_WS_THICKFRAME = 0x00040000,
    HOST_WS_MINIMIZEBOX = 0x00020000,
    HOST_WS_MAXIMIZEBOX = 0x00010000,
    HOST_WS_OVERLAPPEDWINDOW = 0x00CF0000,
    HOST_SW_HIDE = 0,
    HOST_SW_SHOWNORMAL = 1,
    HOST_SW_SHOW = 5,
    HOST_SW_MINIMIZE = 6,                   // minimised (iconic); stays visible
    HOST_SW_RESTORE = 9,                    // shown and no longer minimised
    HOST_PM_NOREMOVE = 0x0000,
    HOST_PM_REMOVE = 0x0001,
    HOST_QS_ALLINPUT = 0x04FF,              // wake mask: any message
    HOST_MWMO_INPUTAVAILABLE = 0x0004,      // return at once if anything is queued, seen or not
};
constexpr int32_t HOST_GWL_STYLE = -16;
constexpr int32_t HOST_GWLP_WNDPROC = -4;
constexpr int32_t HOST_GWLP_USERDATA = -21;
constexpr int32_t HOST_CW_USEDEFAULT = INT32_MIN;   // x or width: the Host's default (0, or 640 x 480)

// HWND_MESSAGE: the parent of a message-only window (a hidden window that
// gets no desktop messages). Any window here is message-only until the
// desktop layer shows it, so this is accepted and only recorded.
#define HOST_HWND_MESSAGE (reinterpret_cast<HHostWnd>(static_cast<intptr_t>(-3)))
// The hwnd filter of HostGetMessage / HostPeekMessage that takes only thread
// messages (those posted with a null window), as (HWND)-1 does on Windows.
#define HOST_HWND_THREAD_ONLY (reinterpret_cast<HHostWnd>(static_cast<intptr_t>(-1)))

// Window-manager errors set by these functions (HostGetLastError), with the
// Windows values.
enum : uint32_t {
    HOST_ERROR_INVALID_WINDOW_HANDLE = 1400,   // null, destroyed or never-made window
    HOST_ERROR_INVALID_THREAD_ID = 1444,       // no such thread, or it has no message queue
    HOST_ERROR_CLASS_ALREADY_EXISTS = 1410,
    HOST_ERROR_CLASS_DOES_NOT_EXIST = 1411,
    HOST_ERROR_CLASS_HAS_WINDOWS = 1412,
    HOST_ERROR_NOT_ENOUGH_QUOTA = 1816,        // the queue already holds HOST_POSTED_MESSAGE_LIMIT messages
};
// Posted and input messages a queue holds at most, as Windows' default
// (USERPostMessageLimit); a post beyond it fails.
constexpr uint32_t HOST_POSTED_MESSAGE_LIMIT = 10000;

// A window class (WNDCLASS): name (compared without ASCII case), procedure,
// class style (kept, not interpreted) and bytes of per-window extra storage
// (kept for HostGetWindowLongPtr at offsets 0, 8, ...; multiple of 8).
struct HostWndClass {
    const char* className;
    HostWndProc wndProc;
    uint32_t style;
    uint32_t windowExtra;
};

// Given to WM_NCCREATE and WM_CREATE through lParam (CREATESTRUCT).
struct HostCreateStruct {
    void* createParams;
    HHostWnd parent;
    int32_t cy, cx, y, x;
    uint32_t style;
    const char* windowName;
    const char* className;
    uint32_t exStyle;
};

struct HostRect {
    int32_t left, top, right, bottom;
};

// RegisterClass: true, or false with HOST_ERROR_CLASS_ALREADY_EXISTS (a class
// of that name is registered) or HOST_ERROR_INVALID_PARAMETER. Thread-safe.
bool HostRegisterClass(const HostWndClass* cls);
// UnregisterClass: false with HOST_ERROR_CLASS_DOES_NOT_EXIST, or
// HOST_ERROR_CLASS_HAS_WINDOWS while a window of the class exists.
bool HostUnregisterClass(const char* className);

// CreateWindowEx: makes a window owned by the calling thread (which gets a
// message queue), then sends WM_NCCREATE (0 refuses), WM_CREATE (-1
// refuses), WM_SIZE and WM_MOVE; with HOST_WS_VISIBLE also WM_SHOWWINDOW. A
// refused window is destroyed (WM_DESTROY, WM_NCDESTROY) and null returned.
// Null with HOST_ERROR_CLASS_DOES_NOT_EXIST for an unknown class. Rectangle
// values are client coordinates (there is no frame).
HHostWnd HostCreateWindow(uint32_t exStyle, const char* className, const char* windowName, uint32_t style,
                          int32_t x, int32_t y, int32_t width, int32_t height, HHostWnd parent, void* createParams);
// DestroyWindow: only on the owning thread (else false with
// HOST_ERROR_ACCESS_DENIED). Sends WM_DESTROY and WM_NCDESTROY, kills the
// window's timers, drops its queued messages and ends pending sends to it
// with result 0; the handle is invalid afterwards.
bool HostDestroyWindow(HHostWnd wnd);
// IsWindow: the handle names a live window. Any thread.
bool HostIsWindow(HHostWnd wnd);
// GetWindowThreadProcessId (thread part): id of the owning thread, 0 for an invalid window.
uint32_t HostGetWindowThreadId(HHostWnd wnd);

// PostMessage: appends to the owning thread's posted messages and returns at
// once. A null window posts a thread message to the calling thread (as
// PostThreadMessage to itself). False with HOST_ERROR_INVALID_WINDOW_HANDLE
// or HOST_ERROR_NOT_ENOUGH_QUOTA. Any thread; one thread's posts to one
// queue are taken in the order they were made.
bool HostPostMessage(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);
// PostThreadMessage: a message with a null window to the queue of threadId.
// False with HOST_ERROR_INVALID_THREAD_ID when that thread has no queue.
bool HostPostThreadMessage(uint32_t threadId, uint32_t message, HostWParam wParam, HostLParam lParam);
// PostQuitMessage: the calling thread's queue returns WM_QUIT (wParam =
// exitCode, null window) once no posted or input message is left.
void HostPostQuitMessage(int32_t exitCode);
// Hardware input of the desktop layer (keyboard and mouse messages from the
// desktop's event loop, or from tests): appended to the owning thread's input
// messages, which are taken after its posted messages. Any thread; false as
// HostPostMessage.
bool HostPostInputMessage(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);

// SendMessage: on the owning thread, calls the window procedure at once;
// from another thread, queues the message for the owner, which runs it in
// its next get, peek or wait, and blocks until it returns the result. While
// blocked the sender runs messages sent to its own windows (no deadlock
// between two threads sending to each other). 0 with
// HOST_ERROR_INVALID_WINDOW_HANDLE for an invalid window, and 0 when the
// window is destroyed or its thread ends before the message runs.
HostLResult HostSendMessage(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);

// GetMessage: runs pending sent messages, then takes the next message that
// passes the filters, waiting (Host clock) until one comes. wnd: null = any
// window of the thread and thread messages; HOST_HWND_THREAD_ONLY = thread
// messages only; else that window only. minMsg..maxMsg (0, 0 = all); WM_QUIT
// passes any range. Returns 0 for WM_QUIT, -1 with
// HOST_ERROR_INVALID_WINDOW_HANDLE for a filter window that is not the
// thread's, else 1.
int32_t HostGetMessage(HostMsg* msg, HHostWnd wnd, uint32_t minMsg, uint32_t maxMsg);
// PeekMessage: as HostGetMessage without waiting; false when nothing passes.
// HOST_PM_REMOVE takes the message off the queue. A WM_TIMER peeked without
// removing stays due.
bool HostPeekMessage(HostMsg* msg, HHostWnd wnd, uint32_t minMsg, uint32_t maxMsg, uint32_t removeFlags);
// WaitMessage: blocks until a message arrives that the thread has not yet
// seen in a get or peek (running sent messages meanwhile). True.
bool HostWaitMessage();
// MsgWaitForMultipleObjects(Ex): waits on up to 63 objects and the calling
// thread's queue. Returns HOST_WAIT_OBJECT_0 + index for an object,
// HOST_WAIT_OBJECT_0 + count when a message arrived that the thread has not
// seen in a get or peek (or, with HOST_MWMO_INPUTAVAILABLE, when any message
// is queued), HOST_WAIT_TIMEOUT or HOST_WAIT_FAILED. Sent messages are run
// while waiting. wakeMask is accepted for any message kind.
uint32_t HostMsgWaitForMultiple(uint32_t count, const HHostObject* handles, bool waitAll, uint32_t timeoutMs,
                                uint32_t wakeMask, uint32_t flags);

// TranslateMessage: the desktop layer posts WM_CHAR itself from the
// desktop's text input, so nothing is generated here; returns true for key
// messages (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) as Windows does.
bool HostTranslateMessage(const HostMsg* msg);
// DispatchMessage: calls the procedure of msg->wnd (on its owning thread
// only) and returns its result; a WM_TIMER whose lParam is the callback of a
// live timer of that window calls the callback instead. 0 for an invalid or
// foreign window or a thread message.
HostLResult HostDispatchMessage(const HostMsg* msg);
// CallWindowProc: calls proc with the message (for subclassing).
HostLResult HostCallWindowProc(HostWndProc proc, HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);
// DefWindowProc: WM_CLOSE destroys the window, WM_NCCREATE returns 1,
// WM_PAINT validates the window, every other message 0.
HostLResult HostDefWindowProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);

// SetTimer: starts or restarts the timer (wnd, id) with a period in Host
// clock milliseconds (clamped to 10..0x7FFFFFFF); WM_TIMER is generated when
// it is due and no posted or input message is waiting, at most one pending
// per timer. With a null window a new id is chosen (a thread timer). Returns
// the id, or 0 with HOST_ERROR_INVALID_WINDOW_HANDLE for a window not owned
// by the calling thread.
uintptr_t HostSetTimer(HHostWnd wnd, uintptr_t id, uint32_t elapseMs, HostTimerProc proc);
// KillTimer: stops the timer; a WM_TIMER of it not yet taken is not
// generated. False when there is no such timer on the calling thread.
bool HostKillTimer(HHostWnd wnd, uintptr_t id);

// GetWindowLongPtr / SetWindowLongPtr: HOST_GWLP_USERDATA, HOST_GWLP_WNDPROC,
// HOST_GWL_STYLE or an offset into the class's extra bytes. Set returns the
// previous value. 0 with HOST_ERROR_INVALID_WINDOW_HANDLE or
// HOST_ERROR_INVALID_PARAMETER (bad index). Any thread.
intptr_t HostGetWindowLongPtr(HHostWnd wnd, int32_t index);
intptr_t HostSetWindowLongPtr(HHostWnd wnd, int32_t index, intptr_t value);
// ShowWindow: records visibility and sends WM_SHOWWINDOW when it changes;
// HOST_SW_MINIMIZE also makes it minimised (WM_SIZE with HOST_SIZE_MINIMIZED
// and 0 x 0), and a minimised window shown otherwise is restored (WM_SIZE
// with HOST_SIZE_RESTORED and its size); returns whether the window was
// visible before. Owning thread.
bool HostShowWindow(HHostWnd wnd, int32_t command);
bool HostIsWindowVisible(HHostWnd wnd);
// IsIconic: whether the window is minimised (HOST_SW_MINIMIZE; any other
// show command but HOST_SW_HIDE ends it). Any thread.
bool HostIsIconic(HHostWnd wnd);
// MoveWindow: sets the client position and size, sending WM_MOVE and WM_SIZE
// when they change. Owning thread. False for an invalid window.
bool HostMoveWindow(HHostWnd wnd, int32_t x, int32_t y, int32_t width, int32_t height);
// GetClientRect (0, 0, width, height) and GetWindowRect (position and size).
bool HostGetClientRect(HHostWnd wnd, HostRect* rect);
bool HostGetWindowRect(HHostWnd wnd, HostRect* rect);
// The window's name as given at creation (UTF-8), "" for an invalid window.
const char* HostGetWindowName(HHostWnd wnd);

// GetWindowTextW / GetWindowTextA: the window's text (UTF-16, starting as
// the name given at creation) into n characters (A: n bytes in the ANSI code
// page, a character it lacks as '?'). A short buffer gets the text cut at
// n - 1 characters (A: after the last whole character that fits in n - 1
// bytes) and terminated. Returns the characters (A: bytes) copied without
// the terminator; 0 and nothing written when n <= 0 or the buffer is null.
// An invalid window gives 0 with HOST_ERROR_INVALID_WINDOW_HANDLE and the
// buffer emptied. Under the 9x version word the W form gives 0 with
// HOST_ERROR_CALL_NOT_IMPLEMENTED and writes nothing. Any thread.
int32_t HostGetWindowTextW(HHostWnd wnd, char16_t* buffer, int32_t n);
int32_t HostGetWindowTextA(HHostWnd wnd, char* buffer, int32_t n);
// SetWindowTextW / SetWindowTextA: replaces the window's text (null: empty;
// A: read in the ANSI code page). False with HOST_ERROR_INVALID_WINDOW_HANDLE
// for an invalid window; the W form fails with HOST_ERROR_CALL_NOT_IMPLEMENTED
// under the 9x version word. Any thread.
bool HostSetWindowTextW(HHostWnd wnd, const char16_t* text);
bool HostSetWindowTextA(HHostWnd wnd, const char* text);

// The desktop layer's event source for the calling thread: poll(context) is
// called at the start of every get, peek and message wait of this thread
// (outside every lock), and may feed desktop events as input messages with
// HostPostInputMessage. While one is set, blocking waits of the thread wake
// every intervalMs to call it again. Null removes it.
void HostMsgSetInputPoll(void (*poll)(void* context), void* context, uint32_t intervalMs);

// Changes of a window that the Host's drawing and display layers follow.
enum : uint32_t {
    HOST_WINDOW_NOTE_DESTROYED = 1,   // the handle is already invalid
    HOST_WINDOW_NOTE_SHOWN = 2,
    HOST_WINDOW_NOTE_HIDDEN = 3,
    HOST_WINDOW_NOTE_MINIMIZED = 4,
    HOST_WINDOW_NOTE_RESTORED = 5,
    HOST_WINDOW_NOTE_MOVED = 6,       // position or size
    HOST_WINDOW_NOTE_TEXT = 7,
};
typedef void (*HostWindowObserver)(HHostWnd wnd, uint32_t note);
// Adds an observer of window changes (at most 8; the same one once). It is
// called outside every lock, on the thread that made the change (a window
// dropped with its thread: on that thread as it ends). Any thread.
void HostWindowAddObserver(HostWindowObserver observer);

// The live windows of this process (any thread), in creation order: writes
// at most max handles and returns how many there are.
uint32_t HostListWindows(HHostWnd* out, uint32_t max);
// The window's class name (as registered) into n bytes, cut and terminated;
// false (buffer emptied when n > 0) for an invalid window. Any thread.
bool HostGetWindowClassName(HHostWnd wnd, char* buffer, size_t n);

// Messages waiting in the calling thread's queue (posted and input), for tests.
uint32_t HostMsgQueuedCount();
// Helpers for message parameters, as MAKELPARAM, LOWORD, HIWORD,
// GET_X_LPARAM and GET_Y_LPARAM build and read them.
inline HostLParam HostMakeLParam(uint32_t low, uint32_t high) {
    return static_cast<HostLParam>(static_cast<uint32_t>((low & 0xFFFFu) | (high << 16)));
}
inline uint16_t HostLoWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFFu); }
inline uint16_t HostHiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFFu); }
inline int32_t HostGetXLParam(HostLParam l) { return static_cast<int16_t>(l & 0xFFFF); }
inline int32_t HostGetYLParam(HostLParam l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }
