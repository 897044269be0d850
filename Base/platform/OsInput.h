// Keyboard and mouse input of the game window.
//
// The game window's procedure hands every message it receives to
// OsPostWindowMsg, which offers it to the input-method layer's filter and
// appends it to one queue of raw messages. The main context's event pump
// drains that queue once per step with OsGetInputRecord, which translates
// each raw message into an OsInputRecord. The back end calls
// OsInputFrameDone after each presented frame: a message that was read is
// dropped at the next flip, one that nobody reads at the third flip after it
// arrived.
//
// Keys are identified by their position on a US keyboard (key codes 0-115,
// 116 for an unknown key), not by the character the user's layout puts on
// them. Everything here runs on the main context's thread; nothing is locked.
#pragma once

#include "Host/HostWindow.h"

#include <cstdint>

// One translated input record. type is OS_INPUT_*; see each type for its fields.
struct OsInputRecord {
    uint32_t type;
    int32_t x;
    int32_t y;
    uint32_t value;
    uint32_t flags;
    uintptr_t extra;
};

// Input record types made from window messages (4-12 are filled by the
// input-method layer).
enum : uint32_t {
    OS_INPUT_CHAR = 0,            // value = UTF-16 unit; flags OS_INPUT_REPEAT
    OS_INPUT_DEVICE_CHANGE = 1,   // value 1 arrival, 0 removal
    OS_INPUT_APP_8000 = 2,        // application message 0x8000
    OS_INPUT_APP_8001 = 3,        // application message 0x8001
    OS_INPUT_IME_CHAR = 7,        // a character of the input-method layer (message 0x8003), as OS_INPUT_CHAR
    OS_INPUT_KEY_DOWN = 13,       // value = key code; flags OS_INPUT_REPEAT
    OS_INPUT_KEY_UP = 14,         // as OS_INPUT_KEY_DOWN
    OS_INPUT_FOCUS_LOST = 15,
    OS_INPUT_BUTTON_DOWN = 16,    // x, y client pixels; value = button (0-4); flags 1 double click
    OS_INPUT_MOUSE_LEAVE = 17,
    OS_INPUT_MOUSE_MOVE = 18,     // x, y client pixels, or in relative mode the move from the centre
    OS_INPUT_BUTTON_UP = 19,      // as OS_INPUT_BUTTON_DOWN
    OS_INPUT_CAPTURE_LOST = 20,   // capture lost while buttons were held
    OS_INPUT_WHEEL = 21,          // x, y client pixels; value = signed wheel delta
    OS_INPUT_MOVED = 22,          // x, y = new client position
    OS_INPUT_APP_ACTIVATE = 23,   // value = activation flag
    OS_INPUT_ACTIVATE = 24,       // value 1 active, 0 inactive
    OS_INPUT_FOCUS_GAINED = 25,
    OS_INPUT_SIZE = 26,           // x, y = new client width and height
    OS_INPUT_TIMER = 27,
};

// Record flags and special values.
enum : uint32_t {
    OS_INPUT_REPEAT = 0x4000,       // the key was already down (auto-repeat)
    OS_INPUT_DOUBLE_CLICK = 1,      // button-down record of a double click
    OS_KEY_UNKNOWN = 116,           // key code of a key outside the table
    OS_KEY_COUNT = 117,             // key codes are below this
};

// The program's key codes that other modules name.
enum : uint32_t {
    OS_KEY_ALT = 0,
    OS_KEY_CTRL = 1,
    OS_KEY_SHIFT = 2,
    OS_KEY_CAPS_LOCK = 5,
    OS_KEY_ESCAPE = 9,
    OS_KEY_PRINT_SCREEN = 16,
    OS_KEY_BACKSPACE = 18,
    OS_KEY_DELETE = 19,
    OS_KEY_ENTER = 20,
    OS_KEY_SPACE = 21,
    OS_KEY_TAB = 22,
    OS_KEY_LEFT = 29,
    OS_KEY_RIGHT = 30,
    OS_KEY_UP = 31,
    OS_KEY_F1 = 32,             // F1-F12 are 32-43
    OS_KEY_F4 = 35,
};

// Application messages of the input queue.
enum : uint32_t {
    OS_MSG_APP_8000 = 0x8000,
    OS_MSG_APP_8001 = 0x8001,
    OS_MSG_IME_FIRST = 0x8002,      // the input-method layer's own messages 0x8002-0x800a
    OS_MSG_IME_CHAR = 0x8003,       // wParam = UTF-16 unit, lParam as WM_CHAR
    OS_MSG_IME_RECORD = 0x8004,     // extra = a finished OsInputRecord allocated with MemAlloc
    OS_MSG_IME_LAST = 0x800A,
};

// A raw queued message: the window message's words and an extra word (0 for
// real window messages; for OS_MSG_IME_RECORD the record to copy out).
struct OsRawMsg {
    HHostWnd wnd;
    uint32_t message;
    HostWParam wParam;
    HostLParam lParam;
    uintptr_t extra;
};

// The input-method layer's side of this module. Any member may be null (the
// layer is absent: the filter passes everything, its messages give no record,
// the pump uses the plain message calls).
struct OsImeHooks {
    // Offered every window message first; non-zero: handled, the window
    // procedure must not pass it to the default procedure.
    intptr_t (*filter)(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);
    // An input-method message (WM_INPUTLANGCHANGE, WM_IME_*, 0x8002, 0x8004-0x800a):
    // may fill the record; returns non-zero when it did.
    int (*translate)(const OsRawMsg* raw, OsInputRecord* out);
    // Told of focus changes before the focus record is made (1 gained, 0 lost).
    void (*focusChanged)(HHostWnd wnd, int gained);
    // The layer's message get: takes the next waiting message (as PeekMessage
    // with removal), returns 0 when none waits.
    int (*getMessage)(HostMsg* msg);
    // Non-zero when the layer consumed the message taken by getMessage.
    int (*consumed)(const HostMsg* msg);
};

// Installs the input-method layer's hooks (copied; null removes them).
void OsSetImeHooks(const OsImeHooks* hooks);

// Called by the game window's procedure for every message: appends the raw
// message (a WM_CLOSE becomes the queue's close request) and returns the
// input-method filter's verdict (non-zero: do not pass it to the default
// procedure).
intptr_t OsPostWindowMsg(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);
// Appends a synthetic message of the input-method layer (0x8002-0x800a); returns 1.
int OsPostInputMsg(const OsRawMsg* raw);
// Translates one message directly, without the queue (the pre-game windows'
// procedure): 1 with the record in *out, 0 when it gives none.
int OsTranslateMsg(const OsRawMsg* raw, OsInputRecord* out);
// Translates queued messages until one gives a record: 1 with the record in
// *out, 0 when no translatable message is left. out must not be null.
int OsGetInputRecord(OsInputRecord* out);
// End of a presented frame: flips the queue, dropping old messages; when a
// dropped message was the close request, destroys the window.
void OsInputFrameDone(HHostWnd wnd);
// Empties the queue and forgets the relative mode, capture and leave state
// (tests, and the shell's shutdown).
void OsInputReset();

// Takes one waiting window message of the calling thread: 0 when none waits;
// else sets *quit to 1 for WM_QUIT (0 otherwise), translates and dispatches
// the message unless the input-method layer consumed it (the floating-point
// precision is restored after the dispatch) and returns 1.
int OsPumpOneMessage(int* quit);

// Relative mouse mode for mouse-look: saves the cursor position, centres the
// cursor in its clip rectangle and hides it. 1 when the mode is on, 0 when
// the position or rectangle cannot be read.
int OsBeginRelativeMouse();
// Leaves the relative mode (if on): the cursor goes back and is shown.
void OsEndRelativeMouse();
// Whether the relative mode is on.
int OsIsRelativeMouse();

// Whether the key is down now (asynchronous state). Only OS_KEY_ALT,
// OS_KEY_CTRL, OS_KEY_SHIFT, OS_KEY_SPACE and OS_KEY_RIGHT are allowed (asserted).
int OsIsKeyDown(uint32_t keyCode);
// Shift held (synchronous state); keyCode must be OS_KEY_SHIFT (asserted).
int OsIsShiftDown(uint32_t keyCode);
// Caps Lock toggled on; keyCode must be OS_KEY_CAPS_LOCK (asserted).
int OsIsCapsLockOn(uint32_t keyCode);
// The character the user's current keyboard layout puts on the key's
// position (letters upper case), 0 for an unknown code or a key without one.
uint32_t OsKeyCodeToChar(uint32_t keyCode);
// The key code of a key message (virtual key and lParam), OS_KEY_UNKNOWN when
// the key is not in the table.
uint32_t OsKeyCodeFromMsg(HostWParam virtualKey, HostLParam lParam);
// The virtual key of a key code, with bit 31 set for an extended key; 0 for
// an unknown code.
uint32_t OsKeyCodeToVirtualKey(uint32_t keyCode);
// Builds the sorted key tables (done by a static initialiser; calling it again does nothing).
void OsKeyTablesInit();
