// The small windows shown before the game's own interface exists (splash,
// progress and alert windows): a window class, creation and destruction,
// painting through an off-screen 24-bit bitmap, fonts, text with word wrap,
// a timer, a message pump with an idle step, and a few operations on any
// window.
//
// What a window draws and how it reacts belongs to its owner object, a
// COsWindowOwner subclass. The toolkit keeps one record per window in a
// process-wide table whose index the owner holds; records are reused, and
// the table disappears when the last window is destroyed.
//
// Everything runs on the one thread that owns the windows; nothing is locked.
#pragma once

#include "Base/platform/OsInput.h"
#include "Host/HostWindow.h"

#include <cstdint>

// The owner of a window: draws it and receives its input. The base class
// does nothing in each operation.
class COsWindowOwner {
public:
    // Index of the owner's window record (set by OsWindowCreate).
    uint32_t osWindowIndex = 0;

    virtual ~COsWindowOwner() = default;
    // Called by OsWindowPump when no message is waiting.
    virtual void OnIdle() {}
    // A translated input record of the window (keys, buttons, moves, timer ticks...).
    virtual void OnInput(const OsInputRecord* record) { (void)record; }
    // Draws into the window's 24-bit top-down pixels (blue, green, red;
    // width × 3 bytes a row) or through OsWindowDrawText; called while painting.
    virtual void OnPaint(uint8_t* pixels, uint32_t width)
    {
        (void)pixels;
        (void)width;
    }
};

// The window class every toolkit window has.
constexpr const char* OS_WINDOW_CLASS = "Veyranth_Dialog_Class";

// Alignment flags of OsWindowTextRequest.
enum : uint32_t {
    OS_TEXT_CENTER = 1,    // centre horizontally
    OS_TEXT_RIGHT = 2,     // align to the right edge
    OS_TEXT_VCENTER = 4,   // centre the font's height vertically when it fits
    OS_TEXT_BOTTOM = 8,    // align the text's bottom to the bottom edge
    OS_TEXT_WRAP = 16,     // cut the line to the rectangle's width (word wrap)
};

// One line of text to draw: font index, colour as bytes blue, green, red,
// the rectangle, OS_TEXT_* flags, 8-bit text in the ANSI code page, and an
// optional out pointer that receives where the next line starts.
struct OsWindowTextRequest {
    uint32_t font;
    uint8_t colour[3];
    HostRect rect;
    uint32_t flags;
    const char* text;
    const char** next;
};

// Creates the owner's window: a free record (or a new one) takes the
// window, the client size is width and height rounded up to multiples of 4,
// centred on the screen, visible, with caption and minimise box, and with
// the system menu (close box) when withSystemMenu. The window becomes
// OsGetLastWindow. Returns the system window (null when creation failed;
// the record is then freed again).
HHostWnd OsWindowCreate(COsWindowOwner* owner, const char* title, uint32_t width, uint32_t height,
                        bool withSystemMenu);
// Deletes the window's bitmap and fonts, destroys its system window (if
// still there) and frees the record. Asserts that no paint is in progress.
void OsWindowDestroy(COsWindowOwner* owner);
// Destroys the system window only (the record stays); 0 when there was none.
int OsWindowClose(COsWindowOwner* owner);
// The owner's system window, null once it is gone.
HHostWnd OsWindowGetHandle(const COsWindowOwner* owner);
// The most recently created window, null once it is destroyed (the owner of
// message boxes).
HHostWnd OsGetLastWindow();

// Adds a font of that height (negative: character height, positive: cell
// height, in pixels), bold (700) or normal (400) weight, with or without
// underline; returns its index (0, 1, 2... in creation order).
uint32_t OsWindowAddFont(COsWindowOwner* owner, int32_t height, bool bold, bool underline);
// The stored height of a font (absolute value of the requested height);
// the index is asserted.
uint32_t OsWindowFontHeight(const COsWindowOwner* owner, uint32_t font);
// The extra gap between wrapped lines: 0 unless the code-page group and the
// user's language are both known; then 1 up to height 11, 2 for 12-17, 3 above.
uint32_t OsWindowTextClass(const COsWindowOwner* owner, uint32_t font);
// Draws one line of request->text while painting (see OsWindowTextRequest);
// *request->next receives the start of the rest. Nothing is drawn outside a
// paint or for an unknown font, and the rest is then the whole text.
void OsWindowDrawText(COsWindowOwner* owner, const OsWindowTextRequest* request);
// Width of the text in pixels with the font; 0 when not painting or the
// index is unknown.
uint32_t OsWindowTextWidth(COsWindowOwner* owner, uint32_t font, const char* text);
// Paints the window at once (not through WM_PAINT); 0 when the window is gone.
int OsWindowRedraw(COsWindowOwner* owner);

// Starts (or restarts) the window's timer 1; its ticks reach OnInput as
// OS_INPUT_TIMER records.
void OsWindowSetTimer(COsWindowOwner* owner, uint32_t intervalMs);
// Stops the window's timer.
void OsWindowKillTimer(COsWindowOwner* owner);

// One pass of the message loop: 0 when no record holds a window. When no
// message waits, every owner with a window gets OnIdle, and without wait
// the call returns 1. Otherwise (or with wait) one message is taken
// (blocking), translated and dispatched, and 1 returned.
int OsWindowPump(bool wait);

// Whether the toolkit's windows are shown on a desktop where a user can
// answer them: false headless (KV_HEADLESS, no display), where a window
// waiting for a press would wait for ever. Call it on the windows' thread
// (it becomes the display's thread, as the windows' presents make it).
bool OsWindowUserPresent();

// The toolkit's window procedure.
HostLResult OsWindowProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);

// Moves any window (without resizing) to the centre of the screen; an edge
// goes to 0 in a direction where the window is larger than the screen.
void OsWindowCenter(HHostWnd wnd);
// Minimises the window unless it is already minimised; nothing for an
// invalid handle.
void OsWindowMinimize(HHostWnd wnd);
// Restores the window when the handle is valid.
void OsWindowRestore(HHostWnd wnd);
