// The download windows' framework: the dialog's controls, focus, default,
// press and hover handling, and the canvas operations.
//
// Invariants: at most one control carries DN_CTL_FOCUSED after a focus move
// (the move clears the flag on every control before setting it on its
// target), and a click delivers its command before the pressed state is
// cleared, so a command that changes the screen never meets a half-cleared
// list. Every canvas write checks its pixel against the window's size, so a
// control rectangle reaching outside the window draws only what lies inside.
#include "Products/Kv/Content/DnDlg.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/Content/DnCtl.h"

#include <algorithm>
#include <cstring>

namespace {

// The extended Down arrow (the toolkit names Left, Right and Up only).
constexpr uint32_t kKeyDown = 28;

// Font heights of the three sizes (Win32 logical heights: character height).
constexpr int32_t kFontHeights[3] = {-15, -18, -22};

// Requires the whole set in bits, so PUSH | FOCUSED fails for a control that has just one of the
// two.
bool Has(const DnControl* control, uint32_t bits)
{
    return (control->flags & bits) == bits;
}

uint8_t Clamp8(int32_t v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The canvas pixel, or null outside the window.
uint8_t* At(DnCanvas* canvas, int32_t x, int32_t y)
{
    // Columns are checked against rowLength, which DnDialogInit rounds up to a multiple of 4, so x
    // may lie a few pixels past the requested window width. The sign tests come first because the
    // casts would turn a negative coordinate into a huge one.
    if (x < 0 || y < 0 || uint32_t(x) >= canvas->rowLength || uint32_t(y) >= canvas->height)
        return nullptr;
    return DnCanvasPixel(canvas, x, y, nullptr);
}

// Mixes per channel with rounding: 100 under 200 at alpha 128 gives (100 * 127 + 200 * 128 + 128)
// / 255 = 150. Alpha 0 leaves the pixel as it is and alpha 255 yields bgr exactly.
void BlendPixel(uint8_t* p, const uint8_t bgr[3], uint32_t alpha)
{
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<uint8_t>((p[i] * (255u - alpha) + bgr[i] * alpha + 128u) / 255u);
}

// Blends bgr with alpha over columns [x0, x1) and rows [y0, y1) of the rectangle's corner.
void BlendArea(DnCanvas* canvas, const DnRect& r, const uint8_t bgr[3], uint32_t alpha, int32_t x0, int32_t x1,
               int32_t y0, int32_t y1)
{
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (uint8_t* p = At(canvas, r.left + x, r.top + y))
                BlendPixel(p, bgr, alpha);
}

// Splits a colour into the canvas byte order. The top byte is ignored here; the drawing functions
// take it as alpha with colour >> 24. So 0x80102030 gives 0x30, 0x20, 0x10 and an alpha of 128.
void ColourBytes(uint32_t colour, uint8_t bgr[3])
{
    bgr[0] = uint8_t(colour);
    bgr[1] = uint8_t(colour >> 8);
    bgr[2] = uint8_t(colour >> 16);
}

// Pressing just marks the control. The command follows on release, through Click.
void Press(DnDialog* dialog, DnControl* control)
{
    control->flags |= DN_CTL_PRESSED;
    dialog->dirty = true;
}

// Delivers the command of a pressed control, then releases every control.
void Click(DnDialog* dialog, DnControl* control)
{
    // The control under the release must be the one that was pressed: pressing A and releasing
    // over B sends nothing, yet still releases A below. Decorations (id 0) can be pressed but send
    // no command.
    if (control != nullptr && Has(control, DN_CTL_PRESSED) && control->id != 0)
        dialog->OnCommand(control->id);
    // OnCommand may have deleted the control and refilled the list, so the pointer must not be
    // used from here on; the loop reads the dialog's current list instead. The dialog object
    // itself must still exist.
    for (DnControl* c : dialog->controls)
        c->flags &= ~uint32_t(DN_CTL_PRESSED);
    dialog->dirty = true;
}

void Hover(DnDialog* dialog, int32_t x, int32_t y)
{
    // Only the topmost control counts. A control without DN_CTL_HOVER_FOCUS that lies on top hides
    // a hoverable one beneath it.
    DnControl* candidate = DnDialogHitTest(dialog, x, y);
    if (candidate != nullptr && !Has(candidate, DN_CTL_HOVER_FOCUS))
        candidate = nullptr;
    DnControl* hovered = DnDialogFindControl(dialog, DN_CTL_HOVERED, DN_CTL_HOVERED);
    // Moving within the same control must not restart the timer, or the focus would come only once
    // the mouse stood still.
    if (candidate == hovered)
        return;
    if (hovered != nullptr)
        hovered->flags &= ~uint32_t(DN_CTL_HOVERED);
    if (candidate != nullptr) {
        candidate->flags |= DN_CTL_HOVERED;
        OsWindowSetTimer(dialog, DN_HOVER_FOCUS_MS);
    } else {
        OsWindowKillTimer(dialog);
    }
    dialog->dirty = true;
}

// Gives the focus to the control the mouse has rested on. The hovered control is looked up again
// rather than remembered, so a list replaced in the meantime leaves no stale pointer.
// DN_CTL_DEFAULT stays where DnDialogMoveFocus put it.
void HoverTimer(DnDialog* dialog)
{
    DnControl* hovered = DnDialogFindControl(dialog, DN_CTL_HOVERED, DN_CTL_HOVERED);
    if (hovered != nullptr && !Has(hovered, DN_CTL_FOCUSED)) {
        if (DnControl* focused = DnDialogFindControl(dialog, DN_CTL_FOCUSED, DN_CTL_FOCUSED))
            focused->flags &= ~uint32_t(DN_CTL_FOCUSED);
        hovered->flags |= DN_CTL_FOCUSED;
    }
    dialog->dirty = true;
}

// Key presses stop the hover timer first, so that a mouse at rest does not move the focus just
// after the user has turned to the keyboard. Enter and Space only press; OnInput delivers the
// command when the key is released.
void KeyDown(DnDialog* dialog, uint32_t key)
{
    switch (key) {
    case OS_KEY_ENTER: {
        OsWindowKillTimer(dialog);
        // A focused push control takes Enter before the default one does. With the focus on
        // something else, such as a link that is not a push control, Enter falls to the default.
        DnControl* target = DnDialogFindControl(dialog, DN_CTL_PUSH | DN_CTL_FOCUSED, DN_CTL_PUSH | DN_CTL_FOCUSED);
        if (target == nullptr)
            target = DnDialogFindControl(dialog, DN_CTL_PUSH | DN_CTL_DEFAULT, DN_CTL_PUSH | DN_CTL_DEFAULT);
        if (target != nullptr)
            Press(dialog, target);
        break;
    }
    case OS_KEY_SPACE: {
        OsWindowKillTimer(dialog);
        if (DnControl* target =
                DnDialogFindControl(dialog, DN_CTL_PUSH | DN_CTL_FOCUSED, DN_CTL_PUSH | DN_CTL_FOCUSED))
            Press(dialog, target);
        break;
    }
    case OS_KEY_TAB:
    case kKeyDown:
    case OS_KEY_LEFT:
    case OS_KEY_RIGHT:
    case OS_KEY_UP: {
        OsWindowKillTimer(dialog);
        // The focus stays put while a control is held down.
        if (DnDialogFindControl(dialog, DN_CTL_PRESSED, DN_CTL_PRESSED) != nullptr)
            break;
        const bool backwards = (key == OS_KEY_TAB && OsIsShiftDown(OS_KEY_SHIFT) != 0) || key == OS_KEY_LEFT ||
                               key == OS_KEY_UP;
        DnDialogMoveFocus(dialog, 1, backwards);
        break;
    }
    default:
        break;
    }
}

// Deletes from the last control to the first. The list holds dangling pointers until the Shrink,
// so nothing may walk it in between.
void DestroyControls(DnDialog* dialog)
{
    for (uint32_t i = dialog->controls.Count(); i > 0; --i)
        delete dialog->controls[i - 1];
    dialog->controls.Shrink(0);
}

} // namespace

void DnDialog::OnIdle()
{
    if (!dirty)
        return;
    // Cleared before the redraw, so a change made while painting sets it again and is painted at
    // the next idle call. Several changes between two idle calls cost one redraw.
    dirty = false;
    OsWindowRedraw(this);
}

void DnDialog::OnInput(const OsInputRecord* record)
{
    switch (record->type) {
    case OS_INPUT_DEVICE_CHANGE:
        if (record->value != 0)
            OnDeviceArrival();
        break;
    case OS_INPUT_KEY_DOWN:
        KeyDown(this, record->value);
        break;
    case OS_INPUT_KEY_UP:
        // The pressed control is found by its flag, not by focus, so it gets its command even if
        // the focus has moved since. Key repeat merely sets the flag again; the command comes
        // once, on release.
        if (record->value == OS_KEY_ENTER || record->value == OS_KEY_SPACE) {
            if (DnControl* pressed =
                    DnDialogFindControl(this, DN_CTL_PUSH | DN_CTL_PRESSED, DN_CTL_PUSH | DN_CTL_PRESSED))
                Click(this, pressed);
        }
        break;
    case OS_INPUT_BUTTON_DOWN:
        OsWindowKillTimer(this);
        // Pressing with the mouse does not move the focus. The hit control need not be a push
        // control, which is how links get clicked.
        if (DnControl* hit = DnDialogHitTest(this, record->x, record->y))
            Press(this, hit);
        break;
    case OS_INPUT_MOUSE_MOVE:
        Hover(this, record->x, record->y);
        break;
    case OS_INPUT_BUTTON_UP:
        // The hit may be null when the button is released over empty space; Click still has to run
        // to clear the pressed flag.
        Click(this, DnDialogHitTest(this, record->x, record->y));
        break;
    case OS_INPUT_TIMER:
        HoverTimer(this);
        break;
    default:
        break;
    }
}

// The pixel buffer is borrowed for this call alone and must hold canvas.height rows of rowLength
// pixels, 3 bytes each. Controls paint in list order, so later ones cover earlier ones, which is
// why DnDialogHitTest searches from the end.
void DnDialog::OnPaint(uint8_t* pixels, uint32_t rowLength)
{
    canvas.pixels = pixels;
    canvas.rowLength = rowLength;
    for (uint32_t i = 0; i < controls.Count(); ++i)
        controls[i]->Draw(&canvas);
    canvas.pixels = nullptr;
}

// Sets up the canvas, the window and the nine fonts. On failure windowMade stays false and no
// fonts are added. The list is emptied without deleting, so a dialog that still owns controls must
// go through DnDialogDestroy first.
void DnDialogInit(DnDialog* dialog, const char* title, DnSize size, bool closeBox)
{
    ED_ASSERT(dialog != nullptr);
    dialog->canvas = DnCanvas {};
    dialog->canvas.dialog = dialog;
    // Rounds up to a multiple of 4: 401 becomes 404, and 404 stays 404.
    dialog->canvas.rowLength = (size.width + 3u) & ~3u;
    dialog->canvas.height = (size.height + 3u) & ~3u;
    dialog->controls.Shrink(0);
    dialog->dirty = true;
    dialog->windowMade = OsWindowCreate(dialog, title, size.width, size.height, closeBox) != nullptr;
    if (!dialog->windowMade) {
        LogMsg(LOG_LEVEL_ERROR, "DnDialogInit: the window \"%s\" could not be created", title != nullptr ? title : "");
        return;
    }
    // The slot order, size * 3 + style with style 1 bold and 2 underlined, must match DnFontIndex.
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t style = 0; style < 3; ++style)
            dialog->canvas.fonts[s * 3 + style] = OsWindowAddFont(dialog, kFontHeights[s], style == 1, style == 2);
}

void DnDialogDestroy(DnDialog* dialog)
{
    DestroyControls(dialog);
    dialog->controls.Free();
    // Skips a window that was not created or has already been destroyed.
    if (dialog->windowMade)
        OsWindowDestroy(dialog);
    dialog->windowMade = false;
}

// Focus, hover and press live as flags on the controls, so they vanish with them. The dialog is
// not marked dirty here; DnDialogAddControls does that once the new controls are in.
void DnDialogClearControls(DnDialog* dialog)
{
    DestroyControls(dialog);
}

// The dialog takes ownership. List order decides painting, hit testing and tab order, so
// backgrounds go first.
void DnDialogAddControls(DnDialog* dialog, std::initializer_list<DnControl*> list)
{
    for (DnControl* control : list) {
        ED_ASSERT(control != nullptr);
        dialog->controls.Add(control);
    }
    // A move of 0 keeps an existing focus, or else picks the first tab stop, and works out the
    // default control afresh.
    DnDialogMoveFocus(dialog, 0, false);
    dialog->dirty = true;
}

// Finds the first control whose masked flags equal value. Mask bits missing from value must be
// clear: mask PUSH | FOCUSED with value PUSH finds a push control without focus. A value bit
// outside the mask could not match, hence the assertion.
DnControl* DnDialogFindControl(DnDialog* dialog, uint32_t mask, uint32_t value)
{
    ED_ASSERT((value & ~mask) == 0);
    for (DnControl* control : dialog->controls)
        if ((control->flags & mask) == value)
            return control;
    return nullptr;
}

DnControl* DnDialogFindControlById(DnDialog* dialog, uint32_t id)
{
    for (DnControl* control : dialog->controls)
        if (control->id == id)
            return control;
    return nullptr;
}

// Edges are half-open: left 10 and right 20 hit x from 10 to 19, so adjoining controls do not
// overlap. Flags are not looked at, so decorations are hit too.
DnControl* DnDialogHitTest(DnDialog* dialog, int32_t x, int32_t y)
{
    for (uint32_t i = dialog->controls.Count(); i > 0; --i) {
        DnControl* control = dialog->controls[i - 1];
        const DnRect& r = control->rect;
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom)
            return control;
    }
    return nullptr;
}

void DnDialogSetControlData(DnDialog* dialog, uint32_t id, const void* data, uint32_t size)
{
    DnControl* control = DnDialogFindControlById(dialog, id);
    ED_ASSERT(control != nullptr);
    control->SetData(data, size);
    dialog->dirty = true;
}

void DnDialogSetControlText(DnDialog* dialog, uint32_t id, const char* text)
{
    DnControl* control = DnDialogFindControlById(dialog, id);
    ED_ASSERT(control != nullptr);
    // The size includes the terminating zero, so "OK" stores 3 bytes. A null text removes the
    // data.
    control->SetData(text, text != nullptr ? uint32_t(std::strlen(text) + 1) : 0u);
    dialog->dirty = true;
}

// Finds the new focus in one pass over the list while clearing the old flags. A move of 0 keeps
// the focus and any other value steps by one stop. With stops A, B, C, going forwards from C or
// backwards from A finds no target in the pass, and the fallback after the loop wraps to A or C.
void DnDialogMoveFocus(DnDialog* dialog, uint32_t move, bool backwards)
{
    DnControl* target = nullptr;
    DnControl* defaultSlot = nullptr;
    DnControl* firstStop = nullptr;
    DnControl* lastStop = nullptr;
    bool focusSeen = false;
    bool takeNextStop = false;
    for (DnControl* control : dialog->controls) {
        const bool stop = Has(control, DN_CTL_TAB_STOP);
        if (defaultSlot == nullptr && Has(control, DN_CTL_DEFAULT_SLOT))
            defaultSlot = control;
        // Only the first focused control counts as the starting point; the flag is cleared from
        // later ones as well. It need not be a tab stop itself.
        if (!focusSeen && Has(control, DN_CTL_FOCUSED)) {
            focusSeen = true;
            if (target == nullptr) {
                if (move == 0)
                    target = control;
                else if (backwards)
                    target = lastStop;   // the stop before it, none when it is the first
                else
                    takeNextStop = true;
            }
        } else if (takeNextStop && stop) {
            target = control;
            takeNextStop = false;
        }
        // Must follow the focus check, which relies on lastStop still being the stop before the
        // current control.
        if (stop) {
            firstStop = firstStop != nullptr ? firstStop : control;
            lastStop = control;
        }
        // Cleared after this control's flags have been read, so the pass sees the old focus yet
        // leaves none behind.
        control->flags &= ~uint32_t(DN_CTL_FOCUSED | DN_CTL_DEFAULT);
    }
    if (target == nullptr)
        target = backwards ? lastStop : firstStop;
    if (target != nullptr) {
        target->flags |= DN_CTL_FOCUSED;
        if (Has(target, DN_CTL_PUSH))
            target->flags |= DN_CTL_DEFAULT;
    }
    // With the focus on something that cannot be pushed, the default returns to the slot control,
    // which KeyDown then finds for Enter if it is also a push control.
    if ((target == nullptr || !Has(target, DN_CTL_PUSH)) && defaultSlot != nullptr)
        defaultSlot->flags |= DN_CTL_DEFAULT;
    dialog->dirty = true;
}

// Does no range check; At does that for the drawing functions here. rowLength counts pixels, not
// bytes: with 404, the pixel (10, 2) lies at (2 * 404 + 10) * 3 = 2454.
uint8_t* DnCanvasPixel(DnCanvas* canvas, int32_t x, int32_t y, uint32_t* rowLength)
{
    ED_ASSERT(canvas->pixels != nullptr);
    if (rowLength != nullptr)
        *rowLength = canvas->rowLength;
    return canvas->pixels + (size_t(y) * canvas->rowLength + size_t(x)) * 3;
}

void DnCanvasFill(DnCanvas* canvas, uint32_t colour, const DnRect& rect)
{
    uint8_t bgr[3];
    ColourBytes(colour, bgr);
    BlendArea(canvas, rect, bgr, colour >> 24, 0, rect.right - rect.left, 0, rect.bottom - rect.top);
}

void DnCanvasBorder(DnCanvas* canvas, uint32_t colour, const DnRect& rect, int32_t width)
{
    uint8_t bgr[3];
    ColourBytes(colour, bgr);
    const uint32_t alpha = colour >> 24;
    const int32_t w = rect.right - rect.left;
    const int32_t h = rect.bottom - rect.top;
    const int32_t n = std::max(width, 0);
    const int32_t topRows = std::min(n, h);
    // Keeps the bottom strip from overlapping the top one, since blending a translucent colour
    // twice would darken or tint those pixels more. Height 4 and width 3 give top rows 0 to 2 and
    // bottom row 3, with no side rows left.
    const int32_t bottomStart = std::max(h - n, topRows);
    BlendArea(canvas, rect, bgr, alpha, 0, w, 0, topRows);
    BlendArea(canvas, rect, bgr, alpha, 0, w, bottomStart, h);
    const int32_t sides = std::min(n, w);
    BlendArea(canvas, rect, bgr, alpha, 0, sides, topRows, bottomStart);
    BlendArea(canvas, rect, bgr, alpha, std::max(w - n, sides), w, topRows, bottomStart);
}

void DnCanvasDotted(DnCanvas* canvas, uint32_t colour, const DnRect& rect)
{
    uint8_t bgr[3];
    ColourBytes(colour, bgr);
    const uint32_t alpha = colour >> 24;
    const int32_t w = rect.right - rect.left;
    const int32_t h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0)
        return;
    // Paints the odd offsets and leaves out the corners, so horizontal and vertical dots share no
    // pixel: a width of 6 gives x = 1 and 3. The h > 1 test stops a one-row rectangle from being
    // blended twice.
    for (int32_t x = 1; x <= w - 2; x += 2) {
        BlendArea(canvas, rect, bgr, alpha, x, x + 1, 0, 1);
        if (h > 1)
            BlendArea(canvas, rect, bgr, alpha, x, x + 1, h - 1, h);
    }
    for (int32_t y = 1; y <= h - 2; y += 2) {
        BlendArea(canvas, rect, bgr, alpha, 0, 1, y, y + 1);
        if (w > 1)
            BlendArea(canvas, rect, bgr, alpha, w - 1, w, y, y + 1);
    }
}

// Draws a light top and left edge, the face, and a dark bottom and right edge whose outermost line
// is half as bright. The deltas are signed: face 200 with +40 and -60 gives light 240, dark 140
// and outer 70.
void DnCanvasBevel(DnCanvas* canvas, uint32_t colour, const DnRect& rect, int32_t lightWidth, int32_t darkWidth,
                   int32_t lightDelta, int32_t darkDelta)
{
    const uint32_t alpha = colour >> 24;
    uint8_t face[3];
    ColourBytes(colour, face);
    uint8_t light[3], dark[3], outer[3];
    for (int i = 0; i < 3; ++i) {
        light[i] = Clamp8(face[i] + lightDelta);
        dark[i] = Clamp8(face[i] + darkDelta);
        outer[i] = static_cast<uint8_t>(dark[i] / 2);
    }
    const int32_t w = rect.right - rect.left;
    const int32_t h = rect.bottom - rect.top;
    const int32_t L = lightWidth;
    const int32_t D = darkWidth;
    // These overlaps shift the corner joins by one pixel, and dTwo reserves the outer line when
    // the dark edge is at least 2 wide. With height 20, L = 1 and D = 2, the middle columns are
    // light in row 0, face in rows 1 to 17, dark in row 18 and outer in row 19.
    const int32_t dTwo = D > 1 ? 1 : 0;
    const int32_t dOne = D > 0 ? 1 : 0;
    const int32_t lOne = L > 0 ? 1 : 0;
    // Clips to the rectangle, as wide edges on a small button would otherwise give negative or
    // overlong ranges.
    auto area = [&](const uint8_t* c, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        BlendArea(canvas, rect, c, alpha, std::max(x0, 0), std::min(x1, w), std::max(y0, 0), std::min(y1, h));
    };
    // The light left edge owns the bottom-left corner.
    area(light, 0, std::min(L, w), 0, h - D + dOne);
    if (L + D < w) {
        const int32_t lh = std::min(L, h);
        area(light, L, w - D, 0, lh);
        area(face, L, w - D, lh, h - D);
        area(dark, L, w - D, std::max(lh, h - D), h - dTwo);
        area(outer, L, w - D, h - dTwo, h);
    }
    // The dark right edge owns the top-right corner.
    if (L < w) {
        area(dark, w - D, w - dTwo, L - lOne, h - dTwo);
        if (D > 1)
            area(outer, w - 1, w, L - lOne, h - dTwo);
        area(outer, w - D, w, h - dTwo, h);
    }
}

// Large wins over medium and underline over bold, so the two styles do not combine. Large bold
// gives 2 * 3 + 1 = 7.
uint32_t DnFontIndex(uint32_t textFlags)
{
    const uint32_t size = (textFlags & DN_TEXT_LARGE) != 0 ? 2 : (textFlags & DN_TEXT_MEDIUM) != 0 ? 1 : 0;
    const uint32_t style = (textFlags & DN_TEXT_UNDERLINE) != 0 ? 2 : (textFlags & DN_TEXT_BOLD) != 0 ? 1 : 0;
    return size * 3 + style;
}

// Draws one line per pass, and with DN_TEXT_WRAP goes on from where the last one stopped. The
// colour's alpha is dropped, so text does not fade as fills do.
void DnCanvasText(DnCanvas* canvas, const char* text, const DnRect& rect, uint32_t colour, uint32_t textFlags)
{
    DnDialog* dialog = canvas->dialog;
    const uint32_t font = canvas->fonts[DnFontIndex(textFlags)];
    const auto height = static_cast<int32_t>(OsWindowFontHeight(dialog, font));
    const auto gap = static_cast<int32_t>(OsWindowTextClass(dialog, font));
    DnRect r = rect;
    const char* line = text != nullptr ? text : "";
    for (;;) {
        const char* rest = line;
        OsWindowTextRequest request {font,
                                     {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)},
                                     r,
                                     textFlags & (DN_TEXT_CENTER | DN_TEXT_RIGHT | DN_TEXT_VCENTER | DN_TEXT_BOTTOM |
                                                  DN_TEXT_WRAP),
                                     line,
                                     &rest};
        OsWindowDrawText(dialog, &request);
        // rest starts equal to line, so a pass that consumes nothing, say in too narrow a
        // rectangle, ends the loop instead of repeating forever.
        if ((textFlags & DN_TEXT_WRAP) == 0 || *rest == 0 || rest == line)
            return;
        // With height 15, gap 3 and a rectangle from 10 to 50, lines start at 10, 28 and 46; the
        // next would be at 64 and is not drawn.
        r.top += height + gap;
        if (r.top >= r.bottom)
            return;
        line = rest;
    }
}

// Picks the font as DnCanvasText does, so pass the same flags to both. Unlike there, a null text
// is handed on unchanged.
uint32_t DnCanvasTextWidth(DnCanvas* canvas, uint32_t textFlags, const char* text)
{
    return OsWindowTextWidth(canvas->dialog, canvas->fonts[DnFontIndex(textFlags)], text);
}

// The height of one line, without the gap DnCanvasText adds between wrapped lines.
uint32_t DnCanvasFontHeight(DnCanvas* canvas, uint32_t textFlags)
{
    return OsWindowFontHeight(canvas->dialog, canvas->fonts[DnFontIndex(textFlags)]);
}
