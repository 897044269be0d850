// Drawing into windows. Stands for the GDI calls of the small pre-game
// windows: window and memory device contexts (GetDC, ReleaseDC, BeginPaint,
// EndPaint, CreateCompatibleDC, DeleteDC), 24-bit DIB sections
// (CreateDIBSection), SelectObject, DeleteObject, BitBlt, FillRect, fonts
// (CreateFontIndirect, GetStockObject(DEFAULT_GUI_FONT), GetObject of a
// font), text (SetTextColor, SetBkMode, SetBkColor, TextOut, ExtTextOut,
// GetTextExtentPoint32, GetTextExtentExPoint, GetTextMetrics), repainting
// (InvalidateRect, ValidateRect, UpdateWindow, WM_PAINT), GetSysColor,
// GetSystemMetrics(SM_CXSCREEN / SM_CYSCREEN), AdjustWindowRect, CharNextA,
// IsDBCSLeadByteEx and SetPriorityClass.
//
// Every window has a pixel surface of its client size, 24 bits per pixel,
// top-down, rows of width × 3 bytes padded to 4 bytes (blue, green, red), made
// on first use; window device contexts draw into it, and the display
// (HostDisplay.h) shows it. Text is 8-bit text in the ANSI code page
// (HostText.h), drawn with FreeType from Debian's DejaVu fonts; tests can
// select a built-in test font whose measures are exact (HostGdiUseTestFont).
//
// Differences from Windows: no regions beyond one update rectangle per
// window, no pens, brushes, palettes or mapping modes; colours are exact (no
// dithering); text is drawn with a grey-level coverage blend; face names map
// to DejaVu Sans (any face) and DejaVu Sans Bold (weight 600 and above). A
// window's WM_PAINT is generated only after it was invalidated (not merely
// for being shown), after posted, input and quit messages and before timers.
// The window rectangle has no frame (the desktop's frame lies outside the
// client area), so AdjustWindowRect changes nothing. The priority class is
// recorded only (Linux does not let a process raise its priority back).
#pragma once

#include "Host/HostWindow.h"

struct HostDc;
typedef HostDc* HHostDc;
struct HostBitmap;
typedef HostBitmap* HHostBitmap;
struct HostFont;
typedef HostFont* HHostFont;

// A colour (COLORREF): red | green << 8 | blue << 16.
typedef uint32_t HostColor;
inline HostColor HostRgb(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<HostColor>(r) | static_cast<HostColor>(g) << 8 | static_cast<HostColor>(b) << 16;
}

// BITMAPINFOHEADER (the part CreateDIBSection reads).
struct HostBitmapInfoHeader {
    uint32_t size;          // 40
    int32_t width;
    int32_t height;         // negative: top-down
    uint16_t planes;        // 1
    uint16_t bitCount;      // 24
    uint32_t compression;   // 0 (BI_RGB)
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(HostBitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

// LOGFONT (narrow face name).
struct HostLogFont {
    int32_t height;          // < 0: character height, > 0: cell height, 0: default (16)
    int32_t width;
    int32_t escapement;
    int32_t orientation;
    int32_t weight;          // 400 normal, 700 bold
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
    uint8_t charSet;
    uint8_t outPrecision;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    char faceName[32];
};

// TEXTMETRIC (the fields the client reads).
struct HostTextMetrics {
    int32_t height;          // ascent + descent
    int32_t ascent;
    int32_t descent;
    int32_t aveCharWidth;
    int32_t maxCharWidth;
    int32_t weight;
};

struct HostSize {
    int32_t cx, cy;
};

// PAINTSTRUCT.
struct HostPaintStruct {
    HHostDc dc;
    bool erase;
    HostRect paint;          // the update rectangle
};

// Font, text, system-colour, metrics and priority constants (Windows values).
enum : uint32_t {
    HOST_FW_NORMAL = 400,
    HOST_FW_BOLD = 700,
    HOST_DEFAULT_CHARSET = 1,
    HOST_OUT_TT_ONLY_PRECIS = 7,
    HOST_CLIP_DEFAULT_PRECIS = 0,
    HOST_DEFAULT_QUALITY = 0,
    HOST_VARIABLE_PITCH = 2,
    HOST_FF_SWISS = 0x20,
    HOST_TRANSPARENT = 1,            // SetBkMode
    HOST_OPAQUE = 2,
    HOST_ETO_OPAQUE = 0x0002,        // ExtTextOut: fill the rectangle with the background colour
    HOST_ETO_CLIPPED = 0x0004,       // ExtTextOut: clip to the rectangle
    HOST_SRCCOPY = 0x00CC0020,       // BitBlt
    HOST_COLOR_WINDOW = 5,           // GetSysColor
    HOST_COLOR_WINDOWTEXT = 8,
    HOST_COLOR_BTNFACE = 15,
    HOST_SM_CXSCREEN = 0,            // GetSystemMetrics
    HOST_SM_CYSCREEN = 1,
    HOST_NORMAL_PRIORITY_CLASS = 0x00000020,
    HOST_IDLE_PRIORITY_CLASS = 0x00000040,
    HOST_SC_KEYMENU = 0xF100,        // WM_SYSCOMMAND: Alt opens the system menu
    HOST_SC_MINIMIZE = 0xF020,
    HOST_SC_RESTORE = 0xF120,
};

// ---- Device contexts --------------------------------------------------------------

// GetDC: a context drawing into the window's surface (made on first use at
// the client size). Null for an invalid window. Owning thread.
HHostDc HostGetDC(HHostWnd wnd);
// ReleaseDC: ends a context of HostGetDC; the display shows what was drawn.
bool HostReleaseDC(HHostWnd wnd, HHostDc dc);
// BeginPaint: a window context clipped to nothing, and the update rectangle,
// which is validated (the window's WM_PAINT stops). Null for an invalid window.
HHostDc HostBeginPaint(HHostWnd wnd, HostPaintStruct* ps);
// EndPaint: ends the context of HostBeginPaint.
bool HostEndPaint(HHostWnd wnd, const HostPaintStruct* ps);
// CreateCompatibleDC: a memory context with no bitmap selected (drawing does
// nothing until one is). dc may be null.
HHostDc HostCreateCompatibleDC(HHostDc dc);
// DeleteDC: ends a memory context (the selected objects stay alive).
bool HostDeleteDC(HHostDc dc);

// ---- Objects --------------------------------------------------------------------------

// CreateDIBSection: a 24-bit uncompressed bitmap of header->width ×
// |header->height| (top-down for a negative height), zero-filled; *bits
// receives its pixels. Null (and *bits null) for another format or size 0.
HHostBitmap HostCreateDibSection(HHostDc dc, const HostBitmapInfoHeader* header, void** bits);
// SelectObject of a bitmap into a memory context: returns the previous one
// (null at first). Null for a window context.
HHostBitmap HostSelectBitmap(HHostDc dc, HHostBitmap bitmap);
// SelectObject of a font: returns the previous one (the stock font at first).
HHostFont HostSelectFont(HHostDc dc, HHostFont font);
// DeleteObject of a bitmap: false while it is selected into a context.
bool HostDeleteBitmap(HHostBitmap bitmap);
// DeleteObject of a font: the stock font is never deleted (true, nothing done).
bool HostDeleteFont(HHostFont font);
// CreateFontIndirect: a font of the description; null for a null description.
HHostFont HostCreateFontIndirect(const HostLogFont* logFont);
// GetStockObject(DEFAULT_GUI_FONT): the process's default font (height -11 normal weight).
HHostFont HostGetStockFont();
// GetObject of a font: its description; false for null.
bool HostGetFontDescription(HHostFont font, HostLogFont* logFont);

// ---- Drawing --------------------------------------------------------------------------

// SetTextColor / SetBkColor: return the previous colour.
HostColor HostSetTextColor(HHostDc dc, HostColor color);
HostColor HostSetBkColor(HHostDc dc, HostColor color);
// SetBkMode: HOST_TRANSPARENT or HOST_OPAQUE; returns the previous mode.
int32_t HostSetBkMode(HHostDc dc, int32_t mode);
// FillRect with a solid colour, clipped to the target.
bool HostFillRect(HHostDc dc, const HostRect* rect, HostColor color);
// TextOut: count bytes of text at (x, y) (the top of the text's cell), with
// the selected font and colours.
bool HostTextOut(HHostDc dc, int32_t x, int32_t y, const char* text, int32_t count);
// ExtTextOut: as TextOut; HOST_ETO_CLIPPED clips to rect, HOST_ETO_OPAQUE
// fills rect with the background colour first.
bool HostExtTextOut(HHostDc dc, int32_t x, int32_t y, uint32_t options, const HostRect* rect, const char* text,
                    int32_t count);
// GetTextExtentPoint32: width and cell height of count bytes of text.
bool HostGetTextExtentPoint(HHostDc dc, const char* text, int32_t count, HostSize* size);
// GetTextExtentExPoint: the extent of the whole text, and in *fit (when not
// null) how many characters fit within maxExtent pixels; dx (when not null)
// receives the extent after each character (one entry per character).
bool HostGetTextExtentExPoint(HHostDc dc, const char* text, int32_t count, int32_t maxExtent, int32_t* fit,
                              int32_t* dx, HostSize* size);
// GetTextMetrics of the selected font.
bool HostGetTextMetrics(HHostDc dc, HostTextMetrics* metrics);
// BitBlt with HOST_SRCCOPY: copies a w × h block from src at (sx, sy) to dst
// at (x, y), clipped to both.
bool HostBitBlt(HHostDc dst, int32_t x, int32_t y, int32_t w, int32_t h, HHostDc src, int32_t sx, int32_t sy,
                uint32_t rop);

// ---- Repainting -----------------------------------------------------------------------

// InvalidateRect: adds rect (null: the whole client area) to the update
// rectangle; the window's thread then gets WM_PAINT until it is validated.
bool HostInvalidateRect(HHostWnd wnd, const HostRect* rect, bool erase);
// ValidateRect: empties the update rectangle (rect is ignored: one rectangle per window).
bool HostValidateRect(HHostWnd wnd, const HostRect* rect);
// UpdateWindow: sends WM_PAINT at once when the update rectangle is not empty.
bool HostUpdateWindow(HHostWnd wnd);
// GetUpdateRect: the update rectangle; false when it is empty.
bool HostGetUpdateRect(HHostWnd wnd, HostRect* rect);

// ---- System ------------------------------------------------------------------------------

// GetSysColor (button face 240,240,240; window white; window text black).
HostColor HostGetSysColor(int32_t index);
// GetSystemMetrics of the screen size (HostSetScreenSize, or the display's).
int32_t HostGetSystemMetrics(int32_t index);
// AdjustWindowRect: the outer rectangle of a client rectangle; unchanged here.
bool HostAdjustWindowRect(HostRect* rect, uint32_t style, bool menu);
// SetPriorityClass / GetPriorityClass of this process (recorded).
bool HostSetPriorityClass(uint32_t priorityClass);
uint32_t HostGetPriorityClass();
// IsDBCSLeadByteEx: whether the byte starts a two-byte character in the code page.
bool HostIsLeadByte(uint32_t codePage, uint8_t byte);
// CharNextA in the ANSI code page: the next character after p (p itself at the terminator).
const char* HostCharNextA(const char* p);

// ---- Tests and inspection ----------------------------------------------------------

// Selects the built-in test font for every font made afterwards (and
// measured or drawn afterwards): each single-byte character is a cell of
// ceil(|height| / 2) pixels and each two-byte character twice that, the
// cell height is |height| (ascent |height| - |height| / 5); a visible
// character is drawn as a solid block (one pixel in from each side of the
// cell), a blank as nothing, underline as the bottom row of the cell.
void HostGdiUseTestFont(bool use);
// Reads the window's surface: width, height and a pointer to its pixels
// (valid until the window is destroyed or resized); false when it has none.
bool HostGetWindowPixels(HHostWnd wnd, const uint8_t** pixels, int32_t* width, int32_t* height, int32_t* stride);
// Writes the window's surface as an 8-bit RGB PNG file; false when it has
// no surface or the file cannot be written.
bool HostSaveWindowPng(HHostWnd wnd, const char* path);
// Writes 24-bit blue-green-red pixels as an RGB PNG file.
bool HostSavePng(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride);
