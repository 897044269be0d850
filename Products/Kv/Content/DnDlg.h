// DnDlg: the download windows' framework. A DnDialog is one small top-level
// window of the OS window toolkit whose every pixel is drawn by its controls
// into the toolkit's 24-bit memory bitmap; the dialog keeps the controls in
// drawing order, the keyboard focus, the default button, hover and press
// state, and turns the toolkit's input records into presses, clicks and
// commands. The canvas operations here are what the controls draw with.
//
// Colours are 0xAARRGGBB; fills, borders, bevels and dotted outlines blend
// by the alpha, (old * (255 - A) + c * A + 128) / 255 per channel. Text
// uses only red, green and blue. Rectangles are {left, top, right, bottom},
// right and bottom exclusive.
//
// A dialog is used by the one thread that creates it and pumps its
// messages; nothing is locked.
#pragma once

#include "Base/platform/OsWindow.h"
#include "Base/rtl/Array.h"

#include <cstdint>
#include <initializer_list>

class DnControl;
class DnDialog;

typedef HostRect DnRect;

struct DnSize {
    uint32_t width;
    uint32_t height;
};

// Text flags of the text-drawing controls.
enum : uint32_t {
    DN_TEXT_CENTER = 0x1,      // centre horizontally
    DN_TEXT_RIGHT = 0x2,       // align right (over centre)
    DN_TEXT_VCENTER = 0x4,     // centre vertically
    DN_TEXT_BOTTOM = 0x8,      // align to the bottom (over vertical centring)
    DN_TEXT_WRAP = 0x10,       // break lines at the width, further lines below
    DN_TEXT_BOLD = 0x20,       // bold style
    DN_TEXT_UNDERLINE = 0x40,  // underlined style (over bold)
    DN_TEXT_MEDIUM = 0x80,     // medium size
    DN_TEXT_LARGE = 0x100,     // large size (over medium)
};

// Control flags: what a control can do, and its state.
enum : uint32_t {
    DN_CTL_PUSH = 0x1,          // activated by Enter, Space and the mouse
    DN_CTL_DEFAULT_SLOT = 0x4,  // the default while the focus sits on a control without DN_CTL_PUSH
    DN_CTL_HOVER_FOCUS = 0x8,   // hover state, and the focus after 500 ms of hovering
    DN_CTL_TAB_STOP = 0x10,     // can take the keyboard focus
    DN_CTL_DEFAULT = 0x20,      // state: the default control
    DN_CTL_PRESSED = 0x40,      // state: pressed
    DN_CTL_FOCUSED = 0x80,      // state: has the keyboard focus
    DN_CTL_HOVERED = 0x100,     // state: the mouse hovers over it
};

// The dialogs' font table: three sizes in three styles.
constexpr uint32_t DN_FONT_COUNT = 9;
// Milliseconds of hovering before a hover-focus control takes the focus.
constexpr uint32_t DN_HOVER_FOCUS_MS = 500;

// What the controls draw on: the window's pixels while a paint is in
// progress (null otherwise), 3 bytes a pixel (blue, green, red), rows from
// the top of rowLength pixels each.
struct DnCanvas {
    uint8_t* pixels;
    uint32_t fonts[DN_FONT_COUNT];
    uint32_t rowLength;
    uint32_t height;
    DnDialog* dialog;
};

class DnDialog : public COsWindowOwner {
public:
    DnCanvas canvas {};
    TArray<DnControl*> controls {64};
    bool dirty = false;
    // Whether DnDialogInit made the window (its record belongs to this dialog).
    bool windowMade = false;

    ~DnDialog() override = default;
    // Repaints at once when something changed.
    void OnIdle() override;
    void OnInput(const OsInputRecord* record) override;
    // Draws every control in list order into the given pixels.
    void OnPaint(uint8_t* pixels, uint32_t rowLength) override;
    // A device (a disc) arrived; nothing in the base.
    virtual void OnDeviceArrival() {}
    // A control with a non-zero id was clicked; nothing in the base.
    virtual void OnCommand(uint32_t id) { (void)id; }
};

// Creates the dialog's window (centred, the size rounded up to multiples of
// 4, a close box only when closeBox), its empty control list and its nine
// fonts, and marks it dirty. When the window cannot be made, the dialog has
// none: its pump reports no window and its owner's loop ends.
void DnDialogInit(DnDialog* dialog, const char* title, DnSize size, bool closeBox);
// Destroys the controls (last first) and the window.
void DnDialogDestroy(DnDialog* dialog);
// Destroys every control (last first) and leaves the list empty.
void DnDialogClearControls(DnDialog* dialog);
// Appends the controls (made with new; the dialog owns them from here) in
// order, sets up the focus and marks the dialog dirty.
void DnDialogAddControls(DnDialog* dialog, std::initializer_list<DnControl*> list);
// The first control whose flags AND mask equal value; value must lie within
// mask (asserted).
DnControl* DnDialogFindControl(DnDialog* dialog, uint32_t mask, uint32_t value);
// The first control with the id, or null.
DnControl* DnDialogFindControlById(DnDialog* dialog, uint32_t id);
// The last control (the topmost) whose rectangle holds the point, or null.
DnControl* DnDialogHitTest(DnDialog* dialog, int32_t x, int32_t y);
// Replaces the data of the control with the id (which must exist) by a
// copy of the bytes, and marks the dialog dirty.
void DnDialogSetControlData(DnDialog* dialog, uint32_t id, const void* data, uint32_t size);
// The same with a text and its terminating zero.
void DnDialogSetControlText(DnDialog* dialog, uint32_t id, const char* text);
// Moves the focus: move 0 sets it up (on the focused control, else the first
// tab stop); otherwise to the next tab stop, or the previous one backwards,
// wrapping at both ends. A focused push control is the default, otherwise
// the first DN_CTL_DEFAULT_SLOT control.
void DnDialogMoveFocus(DnDialog* dialog, uint32_t move, bool backwards);

// The pixel at (x, y) while painting (asserted); *rowLength (when not null)
// receives the row length in pixels.
uint8_t* DnCanvasPixel(DnCanvas* canvas, int32_t x, int32_t y, uint32_t* rowLength);
// Blends the colour over every pixel of the rectangle.
void DnCanvasFill(DnCanvas* canvas, uint32_t colour, const DnRect& rect);
// Blends the colour over an outline `width` pixels wide inside the rectangle.
void DnCanvasBorder(DnCanvas* canvas, uint32_t colour, const DnRect& rect, int32_t width);
// A dotted one-pixel outline: odd offsets along the top and bottom rows,
// the outer columns on the rows at odd offsets from the top.
void DnCanvasDotted(DnCanvas* canvas, uint32_t colour, const DnRect& rect);
// A bevel: light edges lightWidth wide at the left and top, dark edges
// darkWidth wide at the right and bottom (two-tone when 2), the face
// between; the light and dark colours are the colour's channels plus the
// deltas, clamped to 0..255.
void DnCanvasBevel(DnCanvas* canvas, uint32_t colour, const DnRect& rect, int32_t lightWidth, int32_t darkWidth,
                   int32_t lightDelta, int32_t darkDelta);
// Draws the text in the rectangle with the font and alignment of the text
// flags; with DN_TEXT_WRAP, line after line while the line's top stays above
// the bottom edge.
void DnCanvasText(DnCanvas* canvas, const char* text, const DnRect& rect, uint32_t colour, uint32_t textFlags);
// Width of the text in the font of the text flags (0 outside a paint).
uint32_t DnCanvasTextWidth(DnCanvas* canvas, uint32_t textFlags, const char* text);
// Height of the font of the text flags.
uint32_t DnCanvasFontHeight(DnCanvas* canvas, uint32_t textFlags);
// Index into the font table of the text flags: size * 3 + style.
uint32_t DnFontIndex(uint32_t textFlags);
