// Drawing into windows (the GDI of the pre-game windows): device contexts,
// 24-bit DIB sections, fills, blits, FreeType text, window surfaces and PNG
// output.
//
// How it works: every window that is drawn gets a surface (24-bit top-down
// pixels of its client size) in a table keyed by its handle; a window
// observer drops it when the window goes. A device context is a small record
// naming its target: a window surface (HostGetDC, HostBeginPaint) or the
// bitmap selected into a memory context. Fonts are descriptions; their
// FreeType faces (DejaVu Sans, or DejaVu Sans Bold from weight 600) are
// opened on first use and their rendered glyphs cached by code point. Text
// is 8-bit text in the ANSI code page, taken character by character (two
// bytes for a lead byte of a double-byte code page) and converted to a code
// point through HostText. With the test font selected every measure comes
// from a fixed cell, so callers' layout checks are exact.
//
// One lock guards the surfaces, the faces and the glyph caches (FreeType's
// library object is not thread-safe). Drawing itself happens on the calling
// thread, the window's owner, as with GDI.
//
// Differences from Windows: see HostGdi.h.
#include "Host/HostGdi.h"

#include "Host/HostDisplay.h"
#include "Host/HostInput.h"
#include "Host/HostPng.h"
#include "Host/HostText.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Renders rectangles, text and blits in software into byte buffers with blue first. A caller gets
// a context, selects a font or bitmap, draws and gives the context back; a drawing call takes the
// lock, resolves the context to raw pixels through TargetLocked, clips and writes. Text goes
// through SplitText, then AdvancesLocked and DrawTextLocked, which ask UseTestFont whether to use
// fixed cells or FreeType glyphs. Releasing a window context passes the window on to
// HostDisplayPresent. Helpers ending in Locked expect the caller to hold the lock, which is not
// recursive.
struct HostBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> bits;
    uint32_t selected = 0;   // memory contexts it is selected into
};

// A font has one size for its whole life, so its face, metrics and glyph cache are computed once
// and never need invalidating.
struct HostFont {
    HostLogFont lf {};
    bool stock = false;
    // FreeType state, made on first use under the lock.
    FT_Face face = nullptr;
    // Set on the first attempt whatever the outcome, so a missing font file is tried and reported
    // once per font, not on each measure.
    bool faceTried = false;
    // In pixels, and filled only when a face was opened; with the test font MetricsLocked derives
    // its values from the cell height instead.
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t underlinePos = 0;     // pixels below the baseline
    int32_t underlineThick = 1;
    struct Glyph {
        int32_t advance;
        int32_t left, top, width, rows;
        // One byte per pixel, width times rows in total, with no padding between rows.
        std::vector<uint8_t> coverage;
    };
    std::unordered_map<char32_t, Glyph> glyphs;
};

// Either a window context (wnd set) or a memory context (memory true). The flag decides which call
// may free it: HostReleaseDC takes the first kind, HostDeleteDC the second. A null font stands for
// the stock font.
struct HostDc {
    HHostWnd wnd = nullptr;       // window context when set
    bool memory = false;
    HostBitmap* bitmap = nullptr;  // memory context target
    HostFont* font = nullptr;
    HostColor textColor = 0;
    HostColor bkColor = 0xFFFFFF;
    int32_t bkMode = HOST_OPAQUE;
};

namespace {

constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";

struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> pixels;
};

struct GdiState {
    std::mutex lock;
    // Keyed by the window handle's value. References to entries survive later insertions, but an
    // entry's pixel buffer is replaced when its window changes size.
    std::unordered_map<uintptr_t, Surface> surfaces;
    FT_Library library = nullptr;
    bool libraryTried = false;
    bool observing = false;
    std::atomic<bool> testFont {false};
    std::atomic<uint32_t> priorityClass {HOST_NORMAL_PRIORITY_CLASS};
};

GdiState& Gdi()
{
    // The state is built in raw static storage, so no destructor is run for it at exit. Windows
    // destroyed late in shutdown can still reach a live lock and table through ObserveWindow.
    alignas(GdiState) static unsigned char storage[sizeof(GdiState)];
    static GdiState* const state = new (storage) GdiState();
    return *state;
}

HostFont& StockFont()
{
    // Allocated once and kept for the whole process, because every context without a font of its
    // own falls back on it. The face name serves only as a description; FaceLocked picks the file
    // by weight and italic.
    static HostFont* const font = [] {
        auto* f = new HostFont();
        f->lf.height = -11;
        f->lf.weight = HOST_FW_NORMAL;
        f->lf.charSet = HOST_DEFAULT_CHARSET;
        std::snprintf(f->lf.faceName, sizeof f->lf.faceName, "%s", "MS Shell Dlg");
        f->stock = true;
        return f;
    }();
    return *font;
}

int32_t Stride(int32_t width)
{
    // Rows are padded to a multiple of four bytes, as in Windows bitmaps. A width of 5 needs 15
    // bytes and gets 16; a width of 4 needs 12 and stays at 12.
    return (width * 3 + 3) & ~3;
}

void ObserveWindow(HHostWnd wnd, uint32_t note)
{
    if (note != HOST_WINDOW_NOTE_DESTROYED)
        return;
    GdiState& g = Gdi();
    // Takes the lock itself, so a window must not be destroyed by a thread that already holds it.
    std::lock_guard<std::mutex> guard(g.lock);
    g.surfaces.erase(reinterpret_cast<uintptr_t>(wnd));
}

// The window's surface at its current client size (made, or remade after a
// resize, filled with the button-face colour). Under the lock.
Surface* SurfaceLocked(GdiState& g, HHostWnd wnd, bool create)
{
    HostRect client {};
    if (!HostGetClientRect(wnd, &client))
        return nullptr;
    const auto key = reinterpret_cast<uintptr_t>(wnd);
    auto it = g.surfaces.find(key);
    if (it == g.surfaces.end() && !create)
        return nullptr;
    Surface& s = g.surfaces[key];
    // A size change discards the old drawing and may move the buffer, so pixel pointers obtained
    // earlier must not be used after this. An empty client area leaves the buffer empty, which
    // TargetLocked reports as no target.
    if (s.width != client.right || s.height != client.bottom || s.pixels.empty()) {
        s.width = client.right;
        s.height = client.bottom;
        s.stride = Stride(s.width);
        const HostColor face = HostGetSysColor(HOST_COLOR_BTNFACE);
        s.pixels.assign(size_t(s.stride) * size_t(std::max(s.height, 0)), 0);
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) {
                uint8_t* p = s.pixels.data() + size_t(y) * size_t(s.stride) + size_t(x) * 3;
                // The colour's low byte is red and goes last in memory, so 0x0000FF is stored as
                // 00 00 FF. PutPixel, BlendPixel and HostSavePng rely on the same order.
                p[0] = uint8_t(face >> 16);
                p[1] = uint8_t(face >> 8);
                p[2] = uint8_t(face);
            }
    }
    return &s;
}

// What a context draws into.
struct Target {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

// Under the lock: the context's pixels (none for a memory context without a bitmap).
Target TargetLocked(GdiState& g, HHostDc dc)
{
    // Resolved afresh for each drawing call and valid only while the lock is held. Callers
    // recognise a context with nothing to draw on by the null pixels.
    Target t;
    if (dc == nullptr)
        return t;
    if (dc->memory) {
        if (dc->bitmap != nullptr)
            t = Target {dc->bitmap->bits.data(), dc->bitmap->width, dc->bitmap->height, dc->bitmap->stride};
        return t;
    }
    Surface* s = SurfaceLocked(g, dc->wnd, true);
    if (s != nullptr && !s->pixels.empty())
        t = Target {s->pixels.data(), s->width, s->height, s->stride};
    return t;
}

// Half-open: right and bottom are the first column and row outside.
struct Clip {
    int32_t left, top, right, bottom;
};

Clip ClipOf(const Target& t, const HostRect* rect)
{
    // Starts from the whole target and can only shrink. On a 100 by 50 target, the rectangle -5,
    // 10, 120, 40 becomes 0, 10, 100, 40. A rectangle wholly outside gives left >= right or top >=
    // bottom, which the drawing loops treat as empty.
    Clip c {0, 0, t.width, t.height};
    if (rect != nullptr) {
        c.left = std::max(c.left, rect->left);
        c.top = std::max(c.top, rect->top);
        c.right = std::min(c.right, rect->right);
        c.bottom = std::min(c.bottom, rect->bottom);
    }
    return c;
}

void PutPixel(const Target& t, int32_t x, int32_t y, HostColor color)
{
    // No bounds check here: x and y must already lie within the target, which FillClip and
    // DrawTextLocked ensure by clipping first.
    uint8_t* p = t.pixels + size_t(y) * size_t(t.stride) + size_t(x) * 3;
    p[0] = uint8_t(color >> 16);
    p[1] = uint8_t(color >> 8);
    p[2] = uint8_t(color);
}

// Blends the colour over a pixel with coverage 0..255.
void BlendPixel(const Target& t, int32_t x, int32_t y, HostColor color, uint32_t coverage)
{
    if (coverage == 0)
        return;
    if (coverage >= 255) {
        PutPixel(t, x, y, color);
        return;
    }
    uint8_t* p = t.pixels + size_t(y) * size_t(t.stride) + size_t(x) * 3;
    // Taken in memory order, blue first, to match p[0] to p[2]. Adding 127 before dividing by 255
    // rounds to the nearest value: black at coverage 128 over 240 gives (240 * 127 + 127) / 255 =
    // 120.
    const uint32_t src[3] = {(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF};
    for (int i = 0; i < 3; ++i)
        p[i] = uint8_t((p[i] * (255 - coverage) + src[i] * coverage + 127) / 255);
}

void FillClip(const Target& t, Clip c, int32_t left, int32_t top, int32_t right, int32_t bottom, HostColor color)
{
    // Because the clip lies inside the target, this also makes callers' negative or oversized
    // rectangles harmless; an inverted one draws nothing.
    left = std::max(left, c.left);
    top = std::max(top, c.top);
    right = std::min(right, c.right);
    bottom = std::min(bottom, c.bottom);
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            PutPixel(t, x, y, color);
}

// ---- Characters ----------------------------------------------------------------------

bool IsDoubleByteCodePage(uint32_t codePage)
{
    return codePage == HOST_CP_932 || codePage == HOST_CP_936 || codePage == HOST_CP_949 || codePage == HOST_CP_950;
}

// Bytes of the character at p (0 at the terminator) in the code page.
int32_t CharBytes(const char* p, int32_t left, uint32_t codePage)
{
    if (left <= 0 || *p == '\0')
        return 0;
    const auto b = static_cast<uint8_t>(*p);
    if (codePage == HOST_CP_UTF8) {
        // The length comes from the lead byte, and a stray continuation byte counts as one. The
        // loop then cuts the sequence at the first byte that is not a continuation: E3 81 41
        // yields 2, so the 41 that follows is still read as its own character. A terminator ends
        // it in the same way.
        int32_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        n = std::min(n, left);
        for (int32_t i = 1; i < n; ++i)
            if ((static_cast<uint8_t>(p[i]) & 0xC0) != 0x80)
                return i;
        return n;
    }
    // A lead byte that is last in the text or stands before the terminator counts as a single
    // byte, so the terminator is never swallowed as a trail byte.
    if (HostIsLeadByte(codePage, b) && left >= 2 && p[1] != '\0')
        return 2;
    return 1;
}

// The code point of one character's bytes (U+FFFD when they do not decode).
char32_t CodePoint(const char* p, int32_t n, uint32_t codePage)
{
    if (n == 1 && static_cast<uint8_t>(*p) < 0x80)
        return static_cast<char32_t>(*p);
    // The buffer is zeroed and at most 7 bytes are copied, so the string given to HostTextToWide
    // is terminated.
    char bytes[8] = {};
    std::memcpy(bytes, p, size_t(std::min(n, 7)));
    char16_t wide[4] = {};
    const int32_t got = HostTextToWide(wide, 4, bytes, codePage);
    if (got <= 0)
        return 0xFFFD;
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (got >= 2 && wide[0] >= 0xD800 && wide[0] < 0xDC00)
        return 0x10000 + ((char32_t(wide[0]) - 0xD800) << 10) + (char32_t(wide[1]) - 0xDC00);
    return wide[0];
}

// The byte count is kept beside the code point because the test font sizes a character by its
// bytes, not by what it shows.
struct TextChar {
    char32_t cp;
    int32_t bytes;
};

std::vector<TextChar> SplitText(const char* text, int32_t count)
{
    // The byte counts of the entries add up to count, and the floor of one byte per step
    // guarantees that the loop ends.
    std::vector<TextChar> out;
    if (text == nullptr || count <= 0)
        return out;
    const uint32_t codePage = HostGetAcp();
    int32_t at = 0;
    while (at < count) {
        // An embedded terminator is a character of its own (GDI draws counts, not strings).
        const int32_t n = std::max(CharBytes(text + at, count - at, codePage), 1);
        out.push_back(TextChar {CodePoint(text + at, n, codePage), n});
        at += n;
    }
    return out;
}

bool IsBlank(char32_t cp)
{
    // Only the test font asks this; a FreeType space needs no special case, as its glyph simply
    // has no pixels.
    return cp <= 0x20 || cp == 0xA0 || cp == 0x3000 || cp == 0x7F;
}

// ---- Fonts ------------------------------------------------------------------------------

int32_t CellOf(const HostFont* f)
{
    // A height of 0 selects 16 pixels. The sign is dropped here and interpreted in FaceLocked.
    const int32_t h = f->lf.height == 0 ? 16 : std::abs(f->lf.height);
    return std::max(h, 1);
}

// Test font: cell width per character bytes.
int32_t TestAdvance(const HostFont* f, int32_t bytes)
{
    // Half the cell, rounded up, with two halves for a multi-byte character: a cell of 11 gives 6
    // and 12. Doubling the rounded half keeps a wide character exactly as wide as two narrow ones.
    const int32_t half = (CellOf(f) + 1) / 2;
    return bytes >= 2 ? 2 * half : half;
}

// Under the lock: opens the FreeType face of the font (false when FreeType
// or the font file is missing; the test font's measures are then used).
bool FaceLocked(GdiState& g, HostFont* f)
{
    if (f->faceTried)
        return f->face != nullptr;
    f->faceTried = true;
    if (!g.libraryTried) {
        // Shared by all fonts, so a FreeType that fails to start is reported once and every later
        // font goes straight to the fallback.
        g.libraryTried = true;
        if (FT_Init_FreeType(&g.library) != 0) {
            g.library = nullptr;
            std::fprintf(stderr, "[Gdi] FreeType cannot start: the built-in font is used\n");
        }
    }
    if (g.library == nullptr)
        return false;
    const bool bold = f->lf.weight >= 600;
    const bool italic = f->lf.italic != 0;
    std::string file = kFontDir;
    file += bold ? (italic ? "DejaVuSans-BoldOblique.ttf" : "DejaVuSans-Bold.ttf")
                 : (italic ? "DejaVuSans-Oblique.ttf" : "DejaVuSans.ttf");
    if (FT_New_Face(g.library, file.c_str(), 0, &f->face) != 0) {
        f->face = nullptr;
        std::fprintf(stderr, "[Gdi] font file %s cannot be opened: the built-in font is used\n", file.c_str());
        return false;
    }
    FT_Face face = f->face;
    // Windows' cell of a TrueType font spans the OS/2 table's Windows ascent
    // and descent; a positive height is that cell, a negative one the em.
    int32_t winAscent = face->ascender;
    int32_t winDescent = -face->descender;
    // The header's ascender and descender, set above, stand in for a font without this table. Both
    // descents are positive distances below the baseline, hence the negation above.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    const int32_t upem = std::max<int32_t>(face->units_per_EM, 1);
    const int32_t cell = CellOf(f);
    int32_t em = cell;
    // Scales a positive height from cell to em, rounding to nearest. With 2048 units per em and a
    // Windows cell of 2400 units, height 16 gives (16 * 2048 + 1200) / 2400 = 14. A negative or
    // zero height uses the cell value as the em directly.
    if (f->lf.height > 0)
        em = std::max(1, (cell * upem + (winAscent + winDescent) / 2) / std::max(winAscent + winDescent, 1));
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
    // Ascent and descent round up so that the cell does not cut off glyph edges: 1900 units at em
    // 14 are 12.99 pixels and become 13.
    f->ascent = (winAscent * em + upem - 1) / upem;
    f->descent = (winDescent * em + upem - 1) / upem;
    // FreeType gives the position as negative below the baseline, so it is negated. The minimum of
    // 1 for position and thickness keeps the line visible and off the baseline at small sizes.
    f->underlinePos = std::max(1, (-face->underline_position * em + upem / 2) / upem);
    f->underlineThick = std::max(1, (face->underline_thickness * em + upem / 2) / upem);
    return true;
}

// Under the lock: the rendered glyph of a code point.
const HostFont::Glyph& GlyphLocked(HostFont* f, char32_t cp)
{
    // The face must be open, so callers ask UseTestFont first. The returned reference stays valid
    // while further glyphs are added, since unordered_map does not move its elements.
    auto it = f->glyphs.find(cp);
    if (it != f->glyphs.end())
        return it->second;
    // A code point that fails to load is cached as this empty glyph with no advance, so it is not
    // tried again.
    HostFont::Glyph glyph {0, 0, 0, 0, 0, {}};
    FT_Face face = f->face;
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        // Advances are in 1/64 pixel; adding 32 rounds to the nearest whole pixel, so 420 becomes
        // 452 >> 6 = 7.
        glyph.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = static_cast<int32_t>(slot->bitmap.width);
        glyph.rows = static_cast<int32_t>(slot->bitmap.rows);
        if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            glyph.coverage.resize(size_t(glyph.width) * size_t(glyph.rows));
            // Copied row by row because FreeType's pitch can differ from the width, while the
            // coverage array is packed. The copy is needed because the face's glyph slot is
            // overwritten by the next load.
            for (int32_t y = 0; y < glyph.rows; ++y)
                std::memcpy(glyph.coverage.data() + size_t(y) * size_t(glyph.width),
                            slot->bitmap.buffer + ptrdiff_t(y) * slot->bitmap.pitch, size_t(glyph.width));
        } else {
            glyph.width = glyph.rows = 0;
        }
    }
    return f->glyphs.emplace(cp, std::move(glyph)).first->second;
}

bool UseTestFont(GdiState& g, HostFont* f)
{
    // The flag is tested first, so with the test font on no font file is opened. The font's face
    // remains untried and can still be opened once the flag is off.
    return g.testFont.load() || !FaceLocked(g, f);
}

// Under the lock: the advance of each character.
std::vector<int32_t> AdvancesLocked(GdiState& g, HostFont* f, const std::vector<TextChar>& chars)
{
    std::vector<int32_t> out;
    out.reserve(chars.size());
    const bool test = UseTestFont(g, f);
    for (const TextChar& c : chars)
        out.push_back(test ? TestAdvance(f, c.bytes) : GlyphLocked(f, c.cp).advance);
    return out;
}

// Under the lock: the cell metrics of the font.
HostTextMetrics MetricsLocked(GdiState& g, HostFont* f)
{
    HostTextMetrics m {};
    m.weight = f->lf.weight == 0 ? int32_t(HOST_FW_NORMAL) : f->lf.weight;
    if (UseTestFont(g, f)) {
        const int32_t cell = CellOf(f);
        // A cell of 11 gives descent 2 and ascent 9, so the two always add up to the cell height.
        m.descent = cell / 5;
        m.ascent = cell - m.descent;
        m.height = cell;
        m.aveCharWidth = TestAdvance(f, 1);
        m.maxCharWidth = TestAdvance(f, 2);
        return m;
    }
    m.ascent = f->ascent;
    m.descent = f->descent;
    m.height = f->ascent + f->descent;
    m.aveCharWidth = GlyphLocked(f, U'x').advance;
    m.maxCharWidth = GlyphLocked(f, U'W').advance;
    return m;
}

HostFont* FontOf(HHostDc dc)
{
    return dc->font != nullptr ? dc->font : &StockFont();
}

// Under the lock: draws the characters with their left edge at x and the
// top of the cell at y, clipped.
void DrawTextLocked(GdiState& g, HHostDc dc, const Target& t, Clip clip, int32_t x, int32_t y,
                    const std::vector<TextChar>& chars)
{
    HostFont* f = FontOf(dc);
    const bool test = UseTestFont(g, f);
    const HostTextMetrics m = MetricsLocked(g, f);
    const HostColor color = dc->textColor;
    // The pen moves by the same advances that AdvancesLocked reports, so drawn text ends where the
    // measuring calls say it does.
    int32_t pen = x;
    for (const TextChar& c : chars) {
        if (test) {
            const int32_t advance = TestAdvance(f, c.bytes);
            // Each visible character is a solid box one pixel inside its cell: at cell height 11 a
            // narrow one is 4 wide and 9 high. Blanks only move the pen.
            if (!IsBlank(c.cp))
                FillClip(t, clip, pen + 1, y + 1, pen + advance - 1, y + m.height - 1, color);
            pen += advance;
            continue;
        }
        const HostFont::Glyph& glyph = GlyphLocked(f, c.cp);
        const int32_t gx = pen + glyph.left;
        // FreeType's top counts upwards from the baseline, which lies m.ascent below the cell's
        // top. With y 20, ascent 13 and top 10, the first glyph row is 23.
        const int32_t gy = y + m.ascent - glyph.top;
        for (int32_t row = 0; row < glyph.rows; ++row) {
            const int32_t py = gy + row;
            // Clipping is done per row and column because BlendPixel writes wherever it is told.
            if (py < clip.top || py >= clip.bottom)
                continue;
            for (int32_t col = 0; col < glyph.width; ++col) {
                const int32_t px = gx + col;
                if (px < clip.left || px >= clip.right)
                    continue;
                BlendPixel(t, px, py, color, glyph.coverage[size_t(row) * size_t(glyph.width) + size_t(col)]);
            }
        }
        pen += glyph.advance;
    }
    // Drawn once across the whole run, blanks included, and skipped when the pen did not advance.
    if (f->lf.underline != 0 && pen > x) {
        if (test)
            FillClip(t, clip, x, y + m.height - 1, pen, y + m.height, color);
        else
            FillClip(t, clip, x, y + m.ascent + f->underlinePos, pen, y + m.ascent + f->underlinePos + f->underlineThick,
                     color);
    }
}

} // namespace

// ---- Device contexts ------------------------------------------------------------------

HHostDc HostGetDC(HHostWnd wnd)
{
    if (!HostIsWindow(wnd)) {
        HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    GdiState& g = Gdi();
    {
        std::lock_guard<std::mutex> guard(g.lock);
        // Registered once, before the first surface is made, so every surface has an observer that
        // will drop it with its window.
        if (!g.observing) {
            g.observing = true;
            HostWindowAddObserver(ObserveWindow);
        }
        SurfaceLocked(g, wnd, true);
    }
    auto* dc = new HostDc();
    dc->wnd = wnd;
    return dc;
}

bool HostReleaseDC(HHostWnd wnd, HHostDc dc)
{
    // The window must be the one the context was made for; a mismatch frees nothing, and the
    // caller still owns the context.
    if (dc == nullptr || dc->memory || dc->wnd != wnd)
        return false;
    delete dc;
    // Called without the lock held. This is the point where finished drawing goes to the display.
    HostDisplayPresent(wnd);
    return true;
}

HHostDc HostBeginPaint(HHostWnd wnd, HostPaintStruct* ps)
{
    if (ps == nullptr)
        return nullptr;
    *ps = HostPaintStruct {};
    HostRect update {};
    // Read before HostValidateRect below, which would otherwise have cleared it. If no context can
    // be had, the function returns before validating, so the update stays pending.
    const bool invalid = HostGetUpdateRect(wnd, &update);
    HHostDc dc = HostGetDC(wnd);
    if (dc == nullptr)
        return nullptr;
    ps->dc = dc;
    ps->paint = invalid ? update : HostRect {};
    ps->erase = invalid;
    HostValidateRect(wnd, nullptr);
    return dc;
}

bool HostEndPaint(HHostWnd wnd, const HostPaintStruct* ps)
{
    // After a failed HostBeginPaint the structure holds a null context, which HostReleaseDC turns
    // down.
    return ps != nullptr && HostReleaseDC(wnd, ps->dc);
}

HHostDc HostCreateCompatibleDC(HHostDc dc)
{
    (void)dc;
    auto* memory = new HostDc();
    memory->memory = true;
    return memory;
}

bool HostDeleteDC(HHostDc dc)
{
    if (dc == nullptr || !dc->memory)
        return false;
    // Gives up the context's hold on the bitmap, without which HostDeleteBitmap would refuse it.
    // The bitmap itself stays with the caller.
    if (dc->bitmap != nullptr)
        dc->bitmap->selected--;
    delete dc;
    return true;
}

// ---- Objects ----------------------------------------------------------------------------

HHostBitmap HostCreateDibSection(HHostDc dc, const HostBitmapInfoHeader* header, void** bits)
{
    (void)dc;
    if (bits != nullptr)
        *bits = nullptr;
    // The limits keep the stride and size calculations well within range and are checked before
    // std::abs, so the most negative height cannot reach it.
    if (header == nullptr || header->size < sizeof(HostBitmapInfoHeader) || header->bitCount != 24 ||
        header->compression != 0 || header->planes != 1 || header->width <= 0 || header->height == 0 ||
        header->width > 0x4000 || header->height > 0x4000 || header->height < -0x4000) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* b = new HostBitmap();
    b->width = header->width;
    b->height = std::abs(header->height);
    b->stride = Stride(b->width);
    // Bottom-up bitmaps are kept top-down too: the pre-game windows ask only
    // for top-down ones, and nothing here reads rows by address order.
    b->bits.assign(size_t(b->stride) * size_t(b->height), 0);
    // Points into the bitmap's own storage, which is not resized afterwards, so callers may write
    // pixels there until HostDeleteBitmap.
    if (bits != nullptr)
        *bits = b->bits.data();
    return b;
}

HHostBitmap HostSelectBitmap(HHostDc dc, HHostBitmap bitmap)
{
    if (dc == nullptr || !dc->memory)
        return nullptr;
    HostBitmap* old = dc->bitmap;
    // Releasing the old bitmap before counting the new one leaves the count unchanged when the
    // same bitmap is selected again. The first selection returns null, as a new memory context has
    // no bitmap.
    if (old != nullptr)
        old->selected--;
    dc->bitmap = bitmap;
    if (bitmap != nullptr)
        bitmap->selected++;
    return old;
}

HHostFont HostSelectFont(HHostDc dc, HHostFont font)
{
    if (dc == nullptr)
        return nullptr;
    // Never null here: a context without a font reports the stock font, so selecting the returned
    // value later restores the former state. Fonts carry no selection count, so a font must be
    // deselected before HostDeleteFont.
    HostFont* old = FontOf(dc);
    dc->font = font;
    return old;
}

bool HostDeleteBitmap(HHostBitmap bitmap)
{
    if (bitmap == nullptr || bitmap->selected != 0)
        return false;
    delete bitmap;
    return true;
}

bool HostDeleteFont(HHostFont font)
{
    if (font == nullptr)
        return false;
    // Reports success but keeps the font, since contexts without a font depend on it.
    if (font->stock)
        return true;
    GdiState& g = Gdi();
    std::lock_guard<std::mutex> guard(g.lock);
    // Done under the lock because closing a face changes the shared FreeType library object.
    if (font->face != nullptr)
        FT_Done_Face(font->face);
    delete font;
    return true;
}

HHostFont HostCreateFontIndirect(const HostLogFont* logFont)
{
    if (logFont == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* f = new HostFont();
    f->lf = *logFont;
    // The caller's name may fill the array completely, so the last byte is forced to a terminator.
    // No font file is opened yet; a missing one shows up only at the first measure or draw.
    f->lf.faceName[sizeof f->lf.faceName - 1] = '\0';
    return f;
}

HHostFont HostGetStockFont()
{
    return &StockFont();
}

bool HostGetFontDescription(HHostFont font, HostLogFont* logFont)
{
    if (font == nullptr || logFont == nullptr)
        return false;
    *logFont = font->lf;
    return true;
}

// ---- Drawing ----------------------------------------------------------------------------

HostColor HostSetTextColor(HHostDc dc, HostColor color)
{
    if (dc == nullptr)
        return 0xFFFFFFFF;
    const HostColor old = dc->textColor;
    // Stored colours are cut to 24 bits, so the 0xFFFFFFFF returned for a null context cannot be
    // mistaken for a previous colour.
    dc->textColor = color & 0xFFFFFF;
    return old;
}

HostColor HostSetBkColor(HHostDc dc, HostColor color)
{
    if (dc == nullptr)
        return 0xFFFFFFFF;
    const HostColor old = dc->bkColor;
    dc->bkColor = color & 0xFFFFFF;
    return old;
}

int32_t HostSetBkMode(HHostDc dc, int32_t mode)
{
    // An unknown mode is refused with 0 and leaves the current one in place.
    if (dc == nullptr || (mode != HOST_TRANSPARENT && mode != HOST_OPAQUE))
        return 0;
    const int32_t old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

bool HostFillRect(HHostDc dc, const HostRect* rect, HostColor color)
{
    if (dc == nullptr || rect == nullptr)
        return false;
    GdiState& g = Gdi();
    std::lock_guard<std::mutex> guard(g.lock);
    const Target t = TargetLocked(g, dc);
    if (t.pixels == nullptr)
        return false;
    FillClip(t, ClipOf(t, nullptr), rect->left, rect->top, rect->right, rect->bottom, color);
    return true;
}

bool HostTextOut(HHostDc dc, int32_t x, int32_t y, const char* text, int32_t count)
{
    return HostExtTextOut(dc, x, y, 0, nullptr, text, count);
}

bool HostExtTextOut(HHostDc dc, int32_t x, int32_t y, uint32_t options, const HostRect* rect, const char* text,
                    int32_t count)
{
    if (dc == nullptr || count < 0 || (count > 0 && text == nullptr))
        return false;
    // Split and converted before the lock is taken, since this needs no shared drawing state.
    const std::vector<TextChar> chars = SplitText(text, count);
    GdiState& g = Gdi();
    std::lock_guard<std::mutex> guard(g.lock);
    const Target t = TargetLocked(g, dc);
    if (t.pixels == nullptr)
        return false;
    // The rectangle limits drawing only with HOST_ETO_CLIPPED; otherwise, or when it is null, the
    // whole target is open.
    const Clip clip = ClipOf(t, (options & HOST_ETO_CLIPPED) != 0 ? rect : nullptr);
    // The layers go down in order: the rectangle, then the text's own background, then the glyphs,
    // each covering the one before. The option fills the rectangle whatever the background mode
    // is.
    if ((options & HOST_ETO_OPAQUE) != 0 && rect != nullptr)
        FillClip(t, clip, rect->left, rect->top, rect->right, rect->bottom, dc->bkColor);
    if (dc->bkMode == HOST_OPAQUE && !chars.empty()) {
        HostFont* f = FontOf(dc);
        int32_t width = 0;
        for (const int32_t a : AdvancesLocked(g, f, chars))
            width += a;
        // Covers just the text's cell: three narrow characters in the test font at cell 11 clear
        // 18 by 11 pixels.
        FillClip(t, clip, x, y, x + width, y + MetricsLocked(g, f).height, dc->bkColor);
    }
    DrawTextLocked(g, dc, t, clip, x, y, chars);
    return true;
}

bool HostGetTextExtentPoint(HHostDc dc, const char* text, int32_t count, HostSize* size)
{
    return HostGetTextExtentExPoint(dc, text, count, 0, nullptr, nullptr, size);
}

bool HostGetTextExtentExPoint(HHostDc dc, const char* text, int32_t count, int32_t maxExtent, int32_t* fit,
                              int32_t* dx, HostSize* size)
{
    if (dc == nullptr || count < 0 || (count > 0 && text == nullptr) || size == nullptr)
        return false;
    const std::vector<TextChar> chars = SplitText(text, count);
    GdiState& g = Gdi();
    std::lock_guard<std::mutex> guard(g.lock);
    HostFont* f = FontOf(dc);
    // Measuring needs only a font, not a target, so it also works on a memory context without a
    // bitmap.
    const std::vector<int32_t> advances = AdvancesLocked(g, f, chars);
    int32_t extent = 0;
    int32_t fits = 0;
    for (size_t i = 0; i < advances.size(); ++i) {
        extent += advances[i];
        // One running total per character, not per byte: a two-byte character fills a single slot.
        // An array of count entries is therefore large enough.
        if (dx != nullptr)
            dx[i] = extent;
        // Counts an unbroken run from the start. Advances 6, 6, 12 with maxExtent 13 give extents
        // 6, 12, 24 and a fit of 2. The total size still covers the whole text.
        if (extent <= maxExtent && fits == int32_t(i))
            fits = int32_t(i) + 1;
    }
    if (fit != nullptr)
        *fit = fits;
    size->cx = extent;
    size->cy = MetricsLocked(g, f).height;
    return true;
}

bool HostGetTextMetrics(HHostDc dc, HostTextMetrics* metrics)
{
    if (dc == nullptr || metrics == nullptr)
        return false;
    GdiState& g = Gdi();
    std::lock_guard<std::mutex> guard(g.lock);
    *metrics = MetricsLocked(g, FontOf(dc));
    return true;
}

bool HostBitBlt(HHostDc dst, int32_t x, int32_t y, int32_t w, int32_t h, HHostDc src, int32_t sx, int32_t sy,
                uint32_t rop)
{
    if (dst == nullptr || src == nullptr || rop != HOST_SRCCOPY)
        return false;
    GdiState& g = Gdi();
    std::lock_guard<std::mutex> guard(g.lock);
    // Both targets are resolved under one hold of the lock, and making the second window's surface
    // does not move the first one's pixels.
    const Target d = TargetLocked(g, dst);
    const Target s = TargetLocked(g, src);
    if (d.pixels == nullptr || s.pixels == nullptr)
        return false;
    // Clip the block to the source, then to the destination.
    if (sx < 0) { x -= sx; w += sx; sx = 0; }
    if (sy < 0) { y -= sy; h += sy; sy = 0; }
    if (x < 0) { sx -= x; w += x; x = 0; }
    if (y < 0) { sy -= y; h += y; y = 0; }
    w = std::min({w, s.width - sx, d.width - x});
    h = std::min({h, s.height - sy, d.height - y});
    // A block clipped away entirely counts as success, unlike a missing target.
    if (w <= 0 || h <= 0)
        return true;
    for (int32_t row = 0; row < h; ++row)
        std::memmove(d.pixels + size_t(y + row) * size_t(d.stride) + size_t(x) * 3,
                     s.pixels + size_t(sy + row) * size_t(s.stride) + size_t(sx) * 3, size_t(w) * 3);
    return true;
}

// ---- System -------------------------------------------------------------------------------

HostColor HostGetSysColor(int32_t index)
{
    switch (index) {
    case HOST_COLOR_BTNFACE:
        return HostRgb(240, 240, 240);
    case HOST_COLOR_WINDOW:
        return HostRgb(255, 255, 255);
    case HOST_COLOR_WINDOWTEXT:
        return HostRgb(0, 0, 0);
    default:
        return 0;
    }
}

int32_t HostGetSystemMetrics(int32_t index)
{
    // The screen of the input service (its clip rectangle is the screen
    // while the cursor is not clipped, as it never is before the game runs).
    HostRect screen {0, 0, 1024, 768};
    // The 1024 by 768 set above remains in effect if this call leaves the rectangle untouched.
    HostGetClipCursor(&screen);
    switch (index) {
    case HOST_SM_CXSCREEN:
        return screen.right - screen.left;
    case HOST_SM_CYSCREEN:
        return screen.bottom - screen.top;
    default:
        return 0;
    }
}

bool HostAdjustWindowRect(HostRect* rect, uint32_t style, bool menu)
{
    (void)style;
    (void)menu;
    // The rectangle is left as it is, so the window and client sizes are treated as equal; only a
    // null pointer fails.
    return rect != nullptr;
}

bool HostSetPriorityClass(uint32_t priorityClass)
{
    if (priorityClass != HOST_NORMAL_PRIORITY_CLASS && priorityClass != HOST_IDLE_PRIORITY_CLASS) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    // Only remembered for HostGetPriorityClass; the priority of the process itself is not changed.
    Gdi().priorityClass.store(priorityClass);
    return true;
}

uint32_t HostGetPriorityClass()
{
    return Gdi().priorityClass.load();
}

bool HostIsLeadByte(uint32_t codePage, uint8_t byte)
{
    // Resolved first, because the symbolic value matches none of the cases below and would report
    // no lead bytes at all.
    if (codePage == HOST_CP_ACP)
        codePage = HostGetAcp();
    switch (codePage) {
    case HOST_CP_932:
        // The gap between the ranges holds the single-byte half-width katakana, so 0xB1 is a
        // character of its own here, though it is a lead byte in the other three code pages.
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case HOST_CP_936:
    case HOST_CP_949:
    case HOST_CP_950:
        return byte >= 0x81 && byte <= 0xFE;
    default:
        return false;
    }
}

const char* HostCharNextA(const char* p)
{
    // Stays on the terminator, so a loop over the string must test for it rather than wait for the
    // pointer to pass it.
    if (p == nullptr || *p == '\0')
        return p;
    const uint32_t codePage = HostGetAcp();
    // The text's length is unknown, so 4 is just the longest character possible; CharBytes stops
    // at the terminator and does not read beyond it.
    const int32_t n = CharBytes(p, IsDoubleByteCodePage(codePage) || codePage == HOST_CP_UTF8 ? 4 : 1, codePage);
    return p + std::max(n, 1);
}

// ---- Tests and inspection -------------------------------------------------------------

void HostGdiUseTestFont(bool use)
{
    // Takes effect at the next measure or draw, for existing fonts too, because UseTestFont reads
    // the flag each time.
    Gdi().testFont.store(use);
}

bool HostGetWindowPixels(HHostWnd wnd, const uint8_t** pixels, int32_t* width, int32_t* height, int32_t* stride)
{
    GdiState& g = Gdi();
    std::lock_guard<std::mutex> guard(g.lock);
    const auto it = g.surfaces.find(reinterpret_cast<uintptr_t>(wnd));
    // A window that has not been drawn has no surface, and none is made here, so the call returns
    // false.
    if (it == g.surfaces.end() || it->second.pixels.empty() || !HostIsWindow(wnd))
        return false;
    const Surface& s = it->second;
    if (pixels != nullptr)
        *pixels = s.pixels.data();
    if (width != nullptr)
        *width = s.width;
    if (height != nullptr)
        *height = s.height;
    if (stride != nullptr)
        *stride = s.stride;
    return true;
}

bool HostSaveWindowPng(HHostWnd wnd, const char* path)
{
    std::vector<uint8_t> copy;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    {
        GdiState& g = Gdi();
        std::lock_guard<std::mutex> guard(g.lock);
        const auto it = g.surfaces.find(reinterpret_cast<uintptr_t>(wnd));
        if (it == g.surfaces.end() || it->second.pixels.empty())
            return false;
        // Copied under the lock so that the slow encoding and file writing below can run without
        // it, unaffected by later drawing or by the window going away.
        copy = it->second.pixels;
        width = it->second.width;
        height = it->second.height;
        stride = it->second.stride;
    }
    return HostSavePng(path, copy.data(), width, height, stride);
}

bool HostSavePng(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride)
{
    return HostPngWrite(path, pixels, width, height, stride, HOST_PNG_BGR);
}
