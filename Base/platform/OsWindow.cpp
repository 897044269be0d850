// The pre-game window toolkit: window records, painting through a memory
// bitmap, fonts, wrapped text, the timer and the pump.
//
// Records live in one process-wide Array (growth hint 5) with a stack of
// free indexes (hint 64); a window's user data holds its record index, and
// a record is taken as the window's only while its handle matches, so a
// message arriving before WM_CREATE or after WM_DESTROY finds none. The
// storage is released when the last window is destroyed.
//
// Painting: the window's drawing context (a paint's, or the plain window
// context for an immediate redraw) gets a memory context; the record's
// top-down 24-bit bitmap (made on the first paint) is filled with the
// button-face colour, handed to the owner, and copied to the window. The
// memory context exists only during a paint, which is how the drawing
// calls know whether a paint is in progress.
//
// Word wrap keeps every visible character inside the rectangle: the line
// may end one character after the fitting ones only when that character is
// a blank; a word that is too long, and a line of a language written
// without blanks, end after the last character that fits.
#include "Base/platform/OsWindow.h"

#include "Base/platform/OsAnsi.h"
#include "Base/platform/OsLocale.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Host/HostDisplay.h"
#include "Host/HostGdi.h"
#include "Host/HostInput.h"
#include "Host/HostText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct OsWindowFont {
    HHostFont font;
    uint32_t height;
};

struct OsWindowRecord {
    HHostBitmap dib;
    uint8_t* pixels;
    Array fonts;   // OsWindowFont
    HHostDc memDc;
    COsWindowOwner* owner;
    uint32_t width;
    uint32_t height;
    HHostWnd wnd;
};

TArray<OsWindowRecord> gRecords(5);
TArray<uint32_t> gFree(64);
HHostWnd gLastWindow = nullptr;

constexpr uintptr_t kTimerId = 1;

OsWindowRecord& Record(uint32_t index)
{
    return gRecords[index];
}

OsWindowRecord& RecordOf(const COsWindowOwner* owner)
{
    ED_ASSERT(owner != nullptr);
    ED_ASSERT(owner->osWindowIndex < gRecords.Count());
    OsWindowRecord& rec = Record(owner->osWindowIndex);
    ED_ASSERT(rec.owner == owner);
    return rec;
}

// The record whose window this is, or null.
OsWindowRecord* FindRecord(HHostWnd wnd)
{
    const auto index = static_cast<uint32_t>(HostGetWindowLongPtr(wnd, HOST_GWLP_USERDATA));
    if (index >= gRecords.Count())
        return nullptr;
    OsWindowRecord& rec = Record(index);
    return rec.wnd == wnd && rec.owner != nullptr ? &rec : nullptr;
}

uint32_t RoundUp4(uint32_t v)
{
    return (v + 3u) & ~3u;
}

void RegisterWindowClass()
{
    // Registered at every creation; a repeated registration fails harmlessly.
    const HostWndClass cls {OS_WINDOW_CLASS, OsWindowProc, 0, 0};
    HostRegisterClass(&cls);
}

// The title, 8-bit text in the ANSI code page, as the window name (UTF-8).
std::string TitleUtf8(const char* title)
{
    if (title == nullptr)
        return std::string();
    const int32_t wide = HostTextToWide(nullptr, 0, title, HOST_CP_ACP);
    std::u16string w(size_t(wide) + 1, u'\0');
    w.resize(size_t(HostTextToWide(w.data(), wide + 1, title, HOST_CP_ACP)));
    const int32_t narrow = HostTextToNarrow(nullptr, 0, w.c_str(), HOST_CP_UTF8);
    std::string out(size_t(narrow) + 1, '\0');
    out.resize(size_t(HostTextToNarrow(out.data(), narrow + 1, w.c_str(), HOST_CP_UTF8)));
    return out;
}

// Where an extent of size goes on a screen side of length screen: centred,
// or at 0 when it is larger.
int32_t CentreOn(int32_t screen, int32_t size)
{
    return size > screen ? 0 : (screen - size) / 2;
}

// Frees every record's storage once no record holds an owner.
void ReleaseStorageIfEmpty()
{
    for (const OsWindowRecord& rec : gRecords)
        if (rec.owner != nullptr)
            return;
    for (OsWindowRecord& rec : gRecords)
        ArrayFree(&rec.fonts);
    gRecords.Free();
    gFree.Free();
}

uint32_t TakeRecord()
{
    if (!gFree.Empty())
        return gFree.PopBack();
    OsWindowRecord rec {};
    ArrayInitHint(&rec.fonts, 16);
    return gRecords.Add(rec) - 1;
}

void FreeRecord(uint32_t index)
{
    OsWindowRecord& rec = Record(index);
    ArrayFree(&rec.fonts);
    rec = OsWindowRecord {};
    ArrayInitHint(&rec.fonts, 16);
    gFree.Add(index);
    ReleaseStorageIfEmpty();
}

void FillButtonFace(uint8_t* pixels, uint32_t width, uint32_t height)
{
    const HostColor face = HostGetSysColor(HOST_COLOR_BTNFACE);
    const uint8_t bgr[3] = {uint8_t(face >> 16), uint8_t(face >> 8), uint8_t(face)};
    for (size_t i = 0; i < size_t(width) * height; ++i)
        std::memcpy(pixels + i * 3, bgr, 3);
}

// Paints the record's window; ps is null for an immediate redraw.
void OsWindowPaint(uint32_t index, HostPaintStruct* ps)
{
    if (Record(index).memDc != nullptr)
        return;   // a paint of this window is in progress
    const HHostWnd wnd = Record(index).wnd;
    HHostDc dc = ps != nullptr ? HostBeginPaint(wnd, ps) : HostGetDC(wnd);
    if (dc == nullptr)
        return;
    OsWindowRecord& rec = Record(index);
    rec.memDc = HostCreateCompatibleDC(dc);
    if (rec.dib == nullptr) {
        HostBitmapInfoHeader header {};
        header.size = sizeof header;
        header.width = static_cast<int32_t>(rec.width);
        header.height = -static_cast<int32_t>(rec.height);
        header.planes = 1;
        header.bitCount = 24;
        header.compression = 0;
        void* bits = nullptr;
        rec.dib = HostCreateDibSection(rec.memDc, &header, &bits);
        rec.pixels = static_cast<uint8_t*>(bits);
    }
    const uint32_t width = rec.width;
    const uint32_t height = rec.height;
    if (rec.pixels != nullptr) {
        FillButtonFace(rec.pixels, width, height);
        const HHostBitmap old = HostSelectBitmap(rec.memDc, rec.dib);
        // The owner may create windows (the record table may move): the
        // record is looked up again afterwards.
        rec.owner->OnPaint(rec.pixels, width);
        OsWindowRecord& after = Record(index);
        HostBitBlt(dc, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), after.memDc, 0, 0, HOST_SRCCOPY);
        HostSelectBitmap(after.memDc, old);
    }
    OsWindowRecord& done = Record(index);
    HostDeleteDC(done.memDc);
    done.memDc = nullptr;
    if (ps != nullptr)
        HostEndPaint(wnd, ps);
    else
        HostReleaseDC(wnd, dc);
}

// The input translator: one window message to one input record.
bool TranslateInput(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam, OsInputRecord* out)
{
    const OsRawMsg raw {wnd, message, wParam, lParam, 0};
    return OsTranslateMsg(&raw, out) != 0;
}

// The languages written without blanks between words.
bool WithoutWordSpaces()
{
    const uint32_t group = OsGetAnsiLanguage();
    const uint32_t language = OsGetUserLanguage();
    return (group == 5 && language == 8) || (group == 2 && language == 1) || (group == 3 && language == 6) ||
           (group == 4 && language == 7);
}

bool IsBlankByte(char c)
{
    return c == ' ';
}

// Bytes of the line to draw: up to `length` bytes of text cut to the width.
int32_t WrapLine(HHostDc dc, const char* text, int32_t length, int32_t width)
{
    std::vector<int32_t> starts;   // byte offset of each character, then the end
    for (const char* p = text; p < text + length; p = HostCharNextA(p))
        starts.push_back(static_cast<int32_t>(p - text));
    const auto chars = static_cast<int32_t>(starts.size());
    starts.push_back(length);
    int32_t fit = 0;
    HostSize size {};
    HostGetTextExtentExPoint(dc, text, length, width, &fit, nullptr, &size);
    if (fit >= chars)
        return length;
    // A break after a blank, or before a blank whose text before fits.
    if (!WithoutWordSpaces()) {
        for (int32_t p = std::min(fit + 1, chars); p >= 1; --p) {
            const bool blankBefore = IsBlankByte(text[starts[size_t(p) - 1]]);
            const bool blankAt = p < chars && p <= fit && IsBlankByte(text[starts[size_t(p)]]);
            if (blankBefore || blankAt)
                return starts[size_t(p)];
        }
    }
    return starts[size_t(std::max(fit, 1))];
}

} // namespace

HHostWnd OsWindowCreate(COsWindowOwner* owner, const char* title, uint32_t width, uint32_t height, bool withSystemMenu)
{
    ED_ASSERT(owner != nullptr);
    const uint32_t index = TakeRecord();
    {
        OsWindowRecord& rec = Record(index);
        rec.owner = owner;
        rec.width = RoundUp4(width);
        rec.height = RoundUp4(height);
    }
    owner->osWindowIndex = index;
    RegisterWindowClass();
    const uint32_t style = HOST_WS_VISIBLE | HOST_WS_CAPTION | HOST_WS_MINIMIZEBOX |
                           (withSystemMenu ? uint32_t(HOST_WS_SYSMENU) : 0u);
    HostRect outer {0, 0, static_cast<int32_t>(Record(index).width), static_cast<int32_t>(Record(index).height)};
    HostAdjustWindowRect(&outer, style, false);
    const int32_t outerWidth = outer.right - outer.left;
    const int32_t outerHeight = outer.bottom - outer.top;
    const int32_t x = CentreOn(HostGetSystemMetrics(HOST_SM_CXSCREEN), outerWidth);
    const int32_t y = CentreOn(HostGetSystemMetrics(HOST_SM_CYSCREEN), outerHeight);
    const std::string name = TitleUtf8(title);
    const HHostWnd wnd = HostCreateWindow(0, OS_WINDOW_CLASS, name.c_str(), style, x, y, outerWidth, outerHeight, nullptr,
                                          reinterpret_cast<void*>(static_cast<uintptr_t>(index)));
    if (wnd == nullptr) {
        FreeRecord(index);
        return nullptr;
    }
    gLastWindow = wnd;
    // A newly shown window is painted when its thread next looks for messages.
    HostInvalidateRect(wnd, nullptr, false);
    return wnd;
}

void OsWindowDestroy(COsWindowOwner* owner)
{
    const uint32_t index = owner->osWindowIndex;
    OsWindowRecord& rec = RecordOf(owner);
    ED_ASSERT(rec.memDc == nullptr);
    if (rec.dib != nullptr)
        HostDeleteBitmap(rec.dib);
    rec.dib = nullptr;
    rec.pixels = nullptr;
    auto* fonts = static_cast<OsWindowFont*>(rec.fonts.data);
    for (uint32_t i = ArrayCount(&rec.fonts); i > 0; --i)
        HostDeleteFont(fonts[i - 1].font);
    ArrayShrinkCount(&rec.fonts, 0);
    if (rec.wnd != nullptr)
        HostDestroyWindow(rec.wnd);
    FreeRecord(index);
}

int OsWindowClose(COsWindowOwner* owner)
{
    const HHostWnd wnd = RecordOf(owner).wnd;
    if (wnd == nullptr)
        return 0;
    HostDestroyWindow(wnd);
    return 1;
}

HHostWnd OsWindowGetHandle(const COsWindowOwner* owner)
{
    return RecordOf(owner).wnd;
}

HHostWnd OsGetLastWindow()
{
    return gLastWindow;
}

uint32_t OsWindowAddFont(COsWindowOwner* owner, int32_t height, bool bold, bool underline)
{
    OsWindowRecord& rec = RecordOf(owner);
    const uint32_t magnitude = static_cast<uint32_t>(std::abs(height));
    HHostFont font = nullptr;
    if (OsAnsiIsNarrow()) {
        // The stock GUI font's description with height, weight and underline replaced.
        HostLogFont lf {};
        if (HostGetFontDescription(HostGetStockFont(), &lf)) {
            lf.height = height;
            lf.weight = bold ? HOST_FW_BOLD : HOST_FW_NORMAL;
            lf.underline = underline ? 1 : 0;
            font = HostCreateFontIndirect(&lf);
        }
        if (font == nullptr)
            font = HostGetStockFont();
    } else {
        HostLogFont lf {};
        lf.height = height;
        lf.weight = bold ? HOST_FW_BOLD : HOST_FW_NORMAL;
        lf.underline = underline ? 1 : 0;
        lf.charSet = HOST_DEFAULT_CHARSET;
        lf.outPrecision = HOST_OUT_TT_ONLY_PRECIS;
        lf.clipPrecision = HOST_CLIP_DEFAULT_PRECIS;
        lf.quality = HOST_DEFAULT_QUALITY;
        lf.pitchAndFamily = HOST_VARIABLE_PITCH | HOST_FF_SWISS;
        if (magnitude < 21)
            std::memcpy(lf.faceName, "MS Shell Dlg", sizeof "MS Shell Dlg");
        font = HostCreateFontIndirect(&lf);
    }
    const OsWindowFont entry {font, magnitude};
    return ArrayAdd(&rec.fonts, sizeof entry, &entry) - 1;
}

uint32_t OsWindowFontHeight(const COsWindowOwner* owner, uint32_t font)
{
    const OsWindowRecord& rec = RecordOf(owner);
    ED_ASSERT(font < ArrayCount(&rec.fonts));
    return static_cast<const OsWindowFont*>(ArrayAtConst(&rec.fonts, sizeof(OsWindowFont), font))->height;
}

uint32_t OsWindowTextClass(const COsWindowOwner* owner, uint32_t font)
{
    if (OsGetAnsiLanguage() == 0 || OsGetUserLanguage() == 0)
        return 0;
    const uint32_t height = OsWindowFontHeight(owner, font);
    return height <= 11 ? 1 : height <= 17 ? 2 : 3;
}

void OsWindowDrawText(COsWindowOwner* owner, const OsWindowTextRequest* request)
{
    ED_ASSERT(request != nullptr);
    const char* text = request->text != nullptr ? request->text : "";
    if (request->next != nullptr)
        *request->next = text;
    OsWindowRecord& rec = RecordOf(owner);
    if (rec.memDc == nullptr || request->font >= ArrayCount(&rec.fonts))
        return;
    const auto* font = static_cast<const OsWindowFont*>(ArrayAt(&rec.fonts, sizeof(OsWindowFont), request->font));
    HHostDc dc = rec.memDc;
    HostSelectFont(dc, font->font);
    const HostRect& r = request->rect;
    const char* feed = std::strchr(text, '\n');
    auto length = static_cast<int32_t>(feed != nullptr ? feed - text : static_cast<ptrdiff_t>(std::strlen(text)));
    if ((request->flags & OS_TEXT_WRAP) != 0)
        length = WrapLine(dc, text, length, r.right - r.left);
    HostSize size {};
    HostGetTextExtentPoint(dc, text, length, &size);
    int32_t x = r.left;
    if ((request->flags & OS_TEXT_RIGHT) != 0)
        x = r.right - size.cx;
    else if ((request->flags & OS_TEXT_CENTER) != 0)
        x = (r.left + r.right - size.cx) / 2;
    int32_t y = r.top;
    const auto fontHeight = static_cast<int32_t>(font->height);
    if ((request->flags & OS_TEXT_BOTTOM) != 0)
        y = r.bottom - size.cy;
    else if ((request->flags & OS_TEXT_VCENTER) != 0 && fontHeight < r.bottom - r.top)
        y = r.top + (r.bottom - r.top - fontHeight) / 2;
    HostSetBkMode(dc, HOST_TRANSPARENT);
    HostSetTextColor(dc, HostRgb(request->colour[2], request->colour[1], request->colour[0]));
    HostExtTextOut(dc, x, y, (request->flags & OS_TEXT_WRAP) != 0 ? 0u : uint32_t(HOST_ETO_CLIPPED), &r, text, length);
    const char* next = text + length;
    while (IsBlankByte(*next))
        ++next;
    if (*next == '\n')
        ++next;
    if (request->next != nullptr)
        *request->next = next;
}

uint32_t OsWindowTextWidth(COsWindowOwner* owner, uint32_t font, const char* text)
{
    OsWindowRecord& rec = RecordOf(owner);
    if (rec.memDc == nullptr || font >= ArrayCount(&rec.fonts) || text == nullptr)
        return 0;
    HostSelectFont(rec.memDc, static_cast<OsWindowFont*>(ArrayAt(&rec.fonts, sizeof(OsWindowFont), font))->font);
    HostSize size {};
    if (!HostGetTextExtentPoint(rec.memDc, text, static_cast<int32_t>(std::strlen(text)), &size))
        return 0;
    return static_cast<uint32_t>(size.cx);
}

int OsWindowRedraw(COsWindowOwner* owner)
{
    const OsWindowRecord& rec = RecordOf(owner);
    if (rec.wnd == nullptr)
        return 0;
    OsWindowPaint(owner->osWindowIndex, nullptr);
    return 1;
}

void OsWindowSetTimer(COsWindowOwner* owner, uint32_t intervalMs)
{
    const HHostWnd wnd = RecordOf(owner).wnd;
    if (wnd != nullptr)
        HostSetTimer(wnd, kTimerId, intervalMs, nullptr);
}

void OsWindowKillTimer(COsWindowOwner* owner)
{
    const HHostWnd wnd = RecordOf(owner).wnd;
    if (wnd != nullptr)
        HostKillTimer(wnd, kTimerId);
}

bool OsWindowUserPresent()
{
    return HostDisplayActive();
}

int OsWindowPump(bool wait)
{
    bool any = false;
    for (const OsWindowRecord& rec : gRecords)
        any = any || rec.wnd != nullptr;
    if (!any)
        return 0;
    HostMsg msg {};
    if (!HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_NOREMOVE)) {
        // Idle steps may create or destroy windows: the table is read again each time.
        for (uint32_t i = 0; i < gRecords.Count(); ++i) {
            const OsWindowRecord& rec = Record(i);
            if (rec.owner != nullptr && rec.wnd != nullptr)
                rec.owner->OnIdle();
        }
        if (!wait)
            return 1;
    }
    if (HostGetMessage(&msg, nullptr, 0, 0) >= 0) {
        HostTranslateMessage(&msg);
        HostDispatchMessage(&msg);
    }
    return 1;
}

HostLResult OsWindowProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (message == HOST_WM_CREATE) {
        const auto* cs = reinterpret_cast<const HostCreateStruct*>(lParam);
        const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cs->createParams));
        HostSetWindowLongPtr(wnd, HOST_GWLP_USERDATA, static_cast<intptr_t>(index));
        if (index < gRecords.Count())
            Record(index).wnd = wnd;
    }
    OsWindowRecord* rec = FindRecord(wnd);
    if (rec == nullptr)
        return HostDefWindowProc(wnd, message, wParam, lParam);
    const uint32_t index = static_cast<uint32_t>(rec - gRecords.Data());
    COsWindowOwner* owner = rec->owner;
    bool swallowed = false;
    switch (message) {
    case HOST_WM_PAINT: {
        HostPaintStruct ps {};
        OsWindowPaint(index, &ps);
        swallowed = true;
        break;
    }
    case HOST_WM_ACTIVATEAPP:
        HostSetPriorityClass(wParam != 0 ? HOST_NORMAL_PRIORITY_CLASS : HOST_IDLE_PRIORITY_CLASS);
        break;
    case HOST_WM_SYSCOMMAND:
        swallowed = (wParam & 0xFFF0u) == HOST_SC_KEYMENU;
        break;
    case HOST_WM_LBUTTONDOWN:
        HostSetCapture(wnd);
        break;
    case HOST_WM_LBUTTONUP:
        HostReleaseCapture();
        break;
    case HOST_WM_DESTROY:
        rec->wnd = nullptr;
        if (gLastWindow == wnd)
            gLastWindow = nullptr;
        break;
    default:
        break;
    }
    OsInputRecord input {};
    if (TranslateInput(wnd, message, wParam, lParam, &input))
        owner->OnInput(&input);
    if (swallowed)
        return 0;
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

void OsWindowCenter(HHostWnd wnd)
{
    HostRect r {};
    if (!HostGetWindowRect(wnd, &r))
        return;
    const int32_t width = r.right - r.left;
    const int32_t height = r.bottom - r.top;
    HostMoveWindow(wnd, CentreOn(HostGetSystemMetrics(HOST_SM_CXSCREEN), width),
                   CentreOn(HostGetSystemMetrics(HOST_SM_CYSCREEN), height), width, height);
}

void OsWindowMinimize(HHostWnd wnd)
{
    if (HostIsWindow(wnd) && !HostIsIconic(wnd))
        HostShowWindow(wnd, HOST_SW_MINIMIZE);
}

void OsWindowRestore(HHostWnd wnd)
{
    if (HostIsWindow(wnd))
        HostShowWindow(wnd, HOST_SW_RESTORE);
}
