// The performance display's shared core (panels, layout, values, keys, pages)
// and its Direct3D 9 half (text textures and drawing).
#include "Engine/Dx9/Dx9PerfHud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/HostGdi.h"
#include "Host/Gfx/HostD3d9.h"

namespace {

constexpr uint32_t kKindPerfGraph = 7;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kGrid = 0xff7f7f7f;
constexpr uint32_t kToggleOff = 0xffc0c0c0;
constexpr uint32_t kTextWidth = 128;
// The font height, the texture rows and the label quads share this size, and the literal offsets
// of 8 and 16 in the layout depend on it as well.
constexpr uint32_t kRow = 16;

// Text in the display is 8-bit: characters past 0xFF become '?'.
std::string Narrow(const char16_t* text)
{
    std::string out;
    // Testing `text` itself makes a null pointer yield an empty string, which PerfHudAddValues
    // uses for graphs without line names.
    for (; text && *text; ++text)
        out += *text < 0x100 ? static_cast<char>(*text) : '?';
    return out;
}

void AddLine(std::vector<PerfHudVertex>& list, float x0, float y0, float x1, float y1, uint32_t argb)
{
    // z is 0 and rhw is 1 because the vertices are already transformed: x and y are back-buffer
    // pixels.
    list.push_back({x0, y0, 0, 1, argb});
    list.push_back({x1, y1, 0, 1, argb});
}

void AddOutline(std::vector<PerfHudVertex>& list, float l, float t, float r, float b, uint32_t argb)
{
    // Four separate segments of two vertices each, because the list is drawn as a line list and
    // not as a strip.
    AddLine(list, l, t, r, t, argb);
    AddLine(list, r, t, r, b, argb);
    AddLine(list, r, b, l, b, argb);
    AddLine(list, l, b, l, t, argb);
}

// A 128 x 16 label quad of row `row` of a texture of `rows` rows.
void AddLabel(std::vector<PerfHudTexVertex>& list, float x, float y, uint32_t row, uint32_t rows, uint32_t argb)
{
    // The divisor is the padded texture height, not the rows' own height. With 3 rows the texture
    // is 64 high, so row 2 runs from v 0.5 to 0.75.
    const float h = static_cast<float>(PerfHudTextHeight(rows));
    const float v0 = static_cast<float>(row * kRow) / h, v1 = static_cast<float>((row + 1) * kRow) / h;
    const float x1 = x + kTextWidth, y1 = y + kRow;
    const PerfHudTexVertex a{x, y, 0, 1, argb, 0, v0}, b{x1, y, 0, 1, argb, 1, v0};
    const PerfHudTexVertex c{x, y1, 0, 1, argb, 0, v1}, d{x1, y1, 0, 1, argb, 1, v1};
    list.insert(list.end(), {a, b, c, c, b, d});
}

void MakeTexture(PerfHud* hud, PerfHudPanel* panel, uint32_t which, const std::vector<std::string>& rows)
{
    // The row count is recorded even when no texture could be made. PerfHudLayout tests it to
    // build the scale just once, so a failed creation is not retried at each layout.
    panel->textureRows[which] = static_cast<uint32_t>(rows.size());
    panel->textures[which] = hud->text.create ? hud->text.create(hud->text.context, rows) : nullptr;
}

void DestroyPanel(PerfHud* hud, std::unique_ptr<PerfHudPanel>& panel)
{
    // The panel holds its textures as plain pointers that its destructor does not release, so they
    // must go back to the back end before the reset. The emptied slot is then skipped by page
    // stepping.
    for (void*& texture : panel->textures)
        if (texture && hud->text.release)
            hud->text.release(hud->text.context, std::exchange(texture, nullptr));
    panel.reset();
}

}   // namespace

uint32_t PerfHudTextHeight(uint32_t rows)
{
    // Doubling from 1 gives 64 for 3 rows (48 pixels), 256 for 10 rows (160 pixels), and 1 for no
    // rows.
    uint32_t height = 1;
    while (height < kRow * rows)
        height <<= 1;
    return height;
}

std::vector<uint32_t> PerfHudRenderText(const std::vector<std::string>& rows)
{
    const uint32_t height = PerfHudTextHeight(static_cast<uint32_t>(rows.size()));
    // White with zero alpha. If a drawing surface cannot be made, this is returned unchanged and
    // the labels are invisible.
    std::vector<uint32_t> pixels(static_cast<size_t>(kTextWidth) * height, 0x00FFFFFF);
    HostBitmapInfoHeader header{};
    header.size = sizeof header;
    header.width = kTextWidth;
    // A negative height makes the bitmap top-down, so its first row in memory is the top one, as
    // in the texture.
    header.height = -static_cast<int32_t>(height);
    header.planes = 1;
    header.bitCount = 24;
    HHostDc dc = HostCreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HHostBitmap bitmap = HostCreateDibSection(dc, &header, &bits);
    HostLogFont logFont{};
    logFont.height = kRow;
    logFont.charSet = HOST_DEFAULT_CHARSET;
    logFont.quality = 4;   // antialiased
    std::strcpy(logFont.faceName, "Verdana");
    HHostFont font = HostCreateFontIndirect(&logFont);
    if (dc && bitmap && bits) {
        HostSelectBitmap(dc, bitmap);
        // The earlier font is kept so that it can be selected back; the new font must be out of
        // the context before it is deleted.
        HHostFont oldFont = HostSelectFont(dc, font);
        const HostRect all{0, 0, static_cast<int32_t>(kTextWidth), static_cast<int32_t>(height)};
        HostFillRect(dc, &all, 0);
        HostSetTextColor(dc, HostRgb(255, 255, 255));
        // Without this, each string would also paint a background box behind its characters.
        HostSetBkMode(dc, HOST_TRANSPARENT);
        for (size_t r = 0; r < rows.size(); ++r)
            HostTextOut(dc, 0, static_cast<int32_t>(r * kRow), rows[r].data(), static_cast<int32_t>(rows[r].size()));
        // Rows of 24-bit pixels (blue, green, red) padded to 4 bytes: alpha
        // is the red byte.
        const uint32_t stride = (kTextWidth * 3 + 3) & ~3u;
        // The text is white on black, so a colour byte measures how far a glyph covers the pixel.
        // A row takes 128 * 3 = 384 bytes, already a multiple of 4, so no padding arises at this
        // width.
        const auto* src = static_cast<const uint8_t*>(bits);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < kTextWidth; ++x)
                pixels[y * kTextWidth + x] = static_cast<uint32_t>(src[y * stride + x * 3 + 2]) << 24 | 0x00FFFFFF;
        HostSelectFont(dc, oldFont);
        HostSelectBitmap(dc, nullptr);
    }
    // Each handle is tested by itself, since one creation may have failed while the others
    // succeeded.
    if (font)
        HostDeleteFont(font);
    if (bitmap)
        HostDeleteBitmap(bitmap);
    if (dc)
        HostDeleteDC(dc);
    return pixels;
}

void PerfHudUploadText(IHostTexture9* texture, const std::vector<std::string>& rows)
{
    const uint32_t height = PerfHudTextHeight(static_cast<uint32_t>(rows.size()));
    const std::vector<uint32_t> pixels = PerfHudRenderText(rows);
    HostD3dLockedRect locked{};
    if (texture->LockRect(0, &locked, nullptr, 0) != HOST_D3D_OK)
        return;
    // Copied row by row because the texture's pitch may be larger than the 512 bytes of a row.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                    &pixels[static_cast<size_t>(y) * kTextWidth], kTextWidth * 4);
    texture->UnlockRect(0);
}

void PerfHudAddValues(PerfHud* hud, uint32_t graphId, const float* values)
{
    // The table grows in blocks of 64 until the id is a valid index: id 70 gives (1 + 1) * 64 =
    // 128 slots. This must come before the reference to the slot is taken, as a resize moves the
    // elements.
    if (graphId >= hud->panels.size())
        hud->panels.resize((graphId / 64 + 1) * 64);
    std::unique_ptr<PerfHudPanel>& slot = hud->panels[graphId];
    if (!slot) {
        const char16_t* title = nullptr;
        uint32_t lines = 0, labelCount = 0, mask = 0;
        const char16_t* const* names = nullptr;
        const char16_t* const* labels = nullptr;
        const uint32_t* colours = nullptr;
        GrPerfRange range{};
        hud->services->perfGraphGetInfo(graphId, &title, &lines, &names, &colours, &range, &labelCount, &labels,
                                        &mask);
        // The slot stays null, so the graph's description is asked for again at its next values.
        if (lines == 0)
            return;   // a graph without lines gets no panel
        auto panel = std::make_unique<PerfHudPanel>();
        panel->graphId = graphId;
        panel->min = range.min;
        panel->max = range.max;
        panel->lineCount = lines;
        panel->toggleCount = labelCount;
        panel->toggleMask = mask;
        // The colours are copied because each resize in PerfHudLayout needs them again to rebuild
        // the lines.
        panel->colours.assign(colours, colours + lines);
        panel->lines.resize(lines);
        std::vector<std::string> rows;
        for (uint32_t i = 0; i < lines; ++i)
            rows.push_back(Narrow(names ? names[i] : nullptr));
        MakeTexture(hud, panel.get(), PERF_HUD_LEGEND, rows);
        if (labelCount) {
            rows.clear();
            for (uint32_t i = 0; i < labelCount; ++i)
                rows.push_back(Narrow(labels[i]));
            MakeTexture(hud, panel.get(), PERF_HUD_TOGGLES, rows);
        }
        // The row order matters: PerfHudLayout picks these strings as rows 0, 1 and 2 of a
        // three-row texture.
        MakeTexture(hud, panel.get(), PERF_HUD_TITLE, {Narrow(title), "Legend", "Toggles"});
        slot = std::move(panel);
        hud->services->idSetResident(hud->slot, kKindPerfGraph, graphId);
    }
    PerfHudPanel* panel = slot.get();
    // The lines have no points until PerfHudLayout sizes them. This return also keeps the modulo
    // by `points` below from dividing by zero.
    if (panel->lines.empty() || panel->lines[0].empty())
        return;   // not laid out yet
    const uint32_t points = static_cast<uint32_t>(panel->lines[0].size());
    const float span = panel->max - panel->min;
    for (uint32_t i = 0; i < panel->lineCount; ++i) {
        // Maps the value to 0..1 of the graph's range; a range of zero width gives 0 instead of a
        // division by zero. With a range of 0 to 50, a value of 20 gives 0.4, and between top 120
        // and bottom 480 it lands at y = 120 + 360 * 0.6 = 336.
        float d = span != 0 ? (values[i] - panel->min) / span : 0.0f;
        d = std::clamp(d, 0.0f, 1.0f);
        // The clamp lets a NaN through, because comparisons with it are false. NaN is the one
        // value that differs from itself.
        if (d != d)
            d = 0;   // a NaN value draws at the bottom
        panel->lines[i][panel->writeColumn].y = panel->top + (panel->bottom - panel->top) * (1 - d);
    }
    // All lines share the column, which moves on once per call and wraps at the right edge. New
    // values therefore overwrite the oldest in place, and nothing is shifted.
    panel->writeColumn = (panel->writeColumn + 1) % points;
}

// Rebuilds the panel's vertices when the back-buffer size changed or a toggle marked it dirty.
// Only a size change resets the value lines; a toggle keeps their history. The width must be at
// least PERF_HUD_MIN_WIDTH, or the unsigned subtractions wrap; PerfHudPrepare checks this first.
void PerfHudLayout(PerfHud* hud, PerfHudPanel* panel, uint32_t width, uint32_t height)
{
    // A new panel has size 0 x 0, so its first layout counts as a resize and creates the points.
    const bool resized = width != panel->width || height != panel->height;
    if (!resized && !panel->dirty)
        return;
    // The graph takes 60 percent of the height, centred. For 800 x 600 that is 360 pixels from top
    // 120 to bottom 480, with left 4 and right 612.
    const uint32_t g = height * 60 / 100;
    panel->left = 4;
    panel->right = static_cast<float>(width - PERF_HUD_MIN_WIDTH + 4);
    panel->top = static_cast<float>((height - g) / 2);
    panel->bottom = panel->top + static_cast<float>(g);
    if (resized) {
        // One point per two pixels: a width of 800 gives 304 points, the last at x = 610, just
        // inside the right edge. Widths of 192 and 193 give none, and PerfHudAddValues then stores
        // nothing.
        const uint32_t points = (width - PERF_HUD_MIN_WIDTH) / 2;
        for (uint32_t i = 0; i < panel->lineCount; ++i) {
            panel->lines[i].assign(points, PerfHudVertex{0, panel->bottom, 0, 1, panel->colours[i]});
            for (uint32_t j = 0; j < points; ++j)
                panel->lines[i][j].x = static_cast<float>(4 + 2 * j);
        }
        // The old column could lie beyond the end of the shorter lines.
        panel->writeColumn = 0;
        panel->width = width;
        panel->height = height;
    }
    const float l = panel->left, r = panel->right, t = panel->top, b = panel->bottom;
    auto& list = panel->lineList;
    list.clear();
    for (auto& quads : panel->quads)
        quads.clear();
    AddOutline(list, l, t, r, b, kWhite);
    for (uint32_t k = 1; k <= 9; ++k) {
        const float y = t + static_cast<float>(k) * (b - t) / 10;
        AddLine(list, l + 1, y, r, y, kGrid);
    }
    // Scale: row j holds min + span * (j + 1) / 10; the top label shows max.
    const float span = panel->max - panel->min;
    // Built once per panel, since the range is fixed when the panel is made and does not depend on
    // the back-buffer size.
    if (!panel->textureRows[PERF_HUD_SCALE]) {
        // Whole numbers are used when the span is a multiple of 10, because the ten steps are then
        // whole as well. A span of 50 has steps of 5, while one of 25 has steps of 2.5 and gets
        // two decimals.
        const char* format = std::fmod(span, 10.0f) >= 0.01f ? "%0.2f" : "%0.0f";
        std::vector<std::string> rows;
        for (uint32_t j = 1; j <= 10; ++j) {
            char text[64];
            std::snprintf(text, sizeof text, format, static_cast<double>(panel->min + span * static_cast<float>(j) / 10));
            rows.push_back(text);
        }
        MakeTexture(hud, panel, PERF_HUD_SCALE, rows);
    }
    // k counts down from the top while the texture rows count up from the smallest value, hence 9
    // - k. The minimum itself, at the bottom edge, has no label. Subtracting 8 centres the
    // 16-pixel label on its grid line.
    for (uint32_t k = 0; k <= 9; ++k) {
        const float y = t + static_cast<float>(k) * (b - t) / 10;
        AddLabel(panel->quads[PERF_HUD_SCALE], r + 1, y - 8, 9 - k, 10, kWhite);
    }
    // Legend.
    const float x = static_cast<float>(width) - 124, xr = static_cast<float>(width) - 4;
    const float legendBottom = t + static_cast<float>(kRow * panel->lineCount);
    AddOutline(list, x, t, xr, legendBottom, kWhite);
    // The text texture is white, so the vertex colour tints each name to match its line.
    for (uint32_t i = 0; i < panel->lineCount; ++i)
        AddLabel(panel->quads[PERF_HUD_LEGEND], x + 2, t + static_cast<float>(kRow * i), i, panel->lineCount,
                 panel->colours[i]);
    // Toggles.
    const float toggleTop = legendBottom + 20;
    if (panel->toggleCount) {
        // Each toggle takes 20 pixels: a 16-pixel box with 2 above and 2 below. The second box
        // runs from 22 to 38 below the frame's top, inside its 40.
        AddOutline(list, x, toggleTop, xr, toggleTop + static_cast<float>(20 * panel->toggleCount), kWhite);
        for (uint32_t i = 0; i < panel->toggleCount; ++i) {
            const float bl = x + 2, bt = toggleTop + 2 + static_cast<float>(20 * i), br = bl + 16, bb = bt + 16;
            AddOutline(list, bl, bt, br, bb, kWhite);
            // The mask has 32 bits and a shift by 32 or more is undefined, so toggles past the
            // 32nd show as off.
            const bool on = i < 32 && (panel->toggleMask >> i & 1);
            if (on) {
                // The check mark is two strokes: down to a point a third of the way across near
                // the bottom, then up to the top right corner.
                const float mx = bl + 16.0f / 3, my = bb - 2;
                AddLine(list, bl + 1, bt + 8, mx, my, kWhite);
                AddLine(list, mx, my, br - 1, bt + 1, kWhite);
            }
            AddLabel(panel->quads[PERF_HUD_TOGGLES], x + 20, bt, i, panel->toggleCount, on ? kWhite : kToggleOff);
        }
    }
    AddLabel(panel->quads[PERF_HUD_TITLE], l + 1, t - 16, 0, 3, kWhite);
    AddLabel(panel->quads[PERF_HUD_TITLE], x + 1, t - 16, 1, 3, kWhite);
    if (panel->toggleCount)
        AddLabel(panel->quads[PERF_HUD_TITLE], x + 1, toggleTop - 16, 2, 3, kWhite);
    panel->dirty = false;
}

PerfHudPanel* PerfHudPrepare(PerfHud* hud, uint32_t width, uint32_t height)
{
    if (!hud->on)
        return nullptr;
    // No page is chosen yet, so the display moves to the first graph that has a panel. The page
    // stays 0 if there is none, and the next test returns null.
    if (hud->page == 0)
        PerfHudStepPage(hud, false);
    if (hud->page == 0 || hud->page >= hud->panels.size() || !hud->panels[hud->page])
        return nullptr;
    // A back buffer narrower than the side column has no room for a graph.
    if (width < PERF_HUD_MIN_WIDTH || height == 0)
        return nullptr;
    PerfHudPanel* panel = hud->panels[hud->page].get();
    PerfHudLayout(hud, panel, width, height);
    return panel;
}

void PerfHudStepPage(PerfHud* hud, bool backward)
{
    // The count is never zero, because the table starts with one slot and only grows. The modulo
    // below depends on that.
    const uint32_t count = static_cast<uint32_t>(hud->panels.size());
    const uint32_t start = hud->page % count;
    uint32_t cur = start;
    // Walks the table in a ring, passing empty slots, until it meets a panel or is back at the
    // start. With 64 slots, stepping back from 0 goes to 63. If the current page has the only
    // panel, the walk ends on it again.
    do {
        cur = backward ? (cur == 0 ? count - 1 : cur - 1) : (cur + 1) % count;
    } while (!hud->panels[cur] && cur != start);
    // The start slot itself may be empty after a full round, for instance when its panel has just
    // been released; the page then becomes 0.
    hud->page = hud->panels[cur] ? cur : 0;
}

void PerfHudKey(PerfHud* hud, uint32_t key)
{
    if (hud->page >= hud->panels.size() || !hud->panels[hud->page])
        return;
    // The digits give bits 0 to 9 and the letters 10 to 31 ('v' is 21 + 10). Other characters
    // return early, so the shift below stays under 32.
    uint32_t bit;
    if (key >= '0' && key <= '9')
        bit = key - '0';
    else if (key >= 'a' && key <= 'v')
        bit = key - 'a' + 10;
    else
        return;
    PerfHudPanel* panel = hud->panels[hud->page].get();
    panel->toggleMask ^= 1u << bit;
    hud->services->perfGraphSetHudItem(panel->graphId, panel->toggleMask);
    // The next PerfHudPrepare rebuilds the check marks and label colours from the new mask.
    panel->dirty = true;
}

void PerfHudRelease(PerfHud* hud, uint32_t graphId)
{
    if (graphId >= hud->panels.size())
        return;
    if (hud->panels[graphId])
        DestroyPanel(hud, hud->panels[graphId]);
    // Stepping comes after the panel is destroyed, so that the search cannot settle on it again.
    if (hud->page == graphId)
        PerfHudStepPage(hud, false);
}

void PerfHudDestroy(PerfHud* hud)
{
    // The textures are released through the text functions stored in the display, so this must
    // precede its deletion. The caller's pointer is invalid afterwards.
    for (auto& panel : hud->panels)
        if (panel)
            DestroyPanel(hud, panel);
    delete hud;
}

void DxPerfHudSetShown(void* display, uint32_t shown)
{
    // `display` must be a live object here, whereas the two key entries below accept null.
    static_cast<PerfHud*>(display)->on = shown ? 1 : 0;
}

void DxPerfHudOnKey(void* display, uint32_t backwards)
{
    if (display)
        PerfHudStepPage(static_cast<PerfHud*>(display), backwards != 0);
}

void DxPerfHudOnChar(void* display, uint32_t character)
{
    if (display)
        PerfHudKey(static_cast<PerfHud*>(display), character);
}

// ---- Direct3D 9 ---------------------------------------------------------------------

namespace {

void* Dx9TextCreate(void* context, const std::vector<std::string>& rows)
{
    auto* dev = static_cast<Dx9Device*>(context);
    // Without a Direct3D device the result is null, and MakeTexture stores that as a panel without
    // this texture.
    if (!dev->device)
        return nullptr;
    const uint32_t height = PerfHudTextHeight(static_cast<uint32_t>(rows.size()));
    IHostTexture9* texture = nullptr;
    // One mip level in the managed pool: Direct3D keeps a system copy of such textures, so they
    // outlast a device reset and the panels need not rebuild them.
    if (dev->device->CreateTexture(kTextWidth, height, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture,
                                   nullptr) != HOST_D3D_OK)
        return nullptr;   // its labels are drawn without a texture
    PerfHudUploadText(texture, rows);
    return texture;
}

void Dx9TextRelease(void*, void* texture)
{
    static_cast<IHostTexture9*>(texture)->Release();
}

}   // namespace

void* Dx9PerfHudCreate(Dx9Device* dev)
{
    // The caller receives the new object; it is not stored in the device here, though the
    // functions below look for it in `perfHud`.
    auto* hud = new PerfHud;
    hud->text = {Dx9TextCreate, Dx9TextRelease, dev};
    hud->services = &g_dx9Services;
    hud->slot = dev->slot;
    return hud;
}

void Dx9PerfHudDestroy(Dx9Device* dev)
{
    // The device's pointer is cleared before the display is destroyed, so a second call does
    // nothing.
    if (dev->perfHud)
        PerfHudDestroy(static_cast<PerfHud*>(std::exchange(dev->perfHud, nullptr)));
}

void Dx9PerfHudRelease(Dx9Device* dev, uint32_t graphId)
{
    if (dev->perfHud)
        PerfHudRelease(static_cast<PerfHud*>(dev->perfHud), graphId);
}

uint32_t Dx9PerfHudAddValues(Dx9Device* dev, const DdiPerfGraph* record)
{
    // Without a display the values are dropped and the record still succeeds.
    if (dev->perfHud)
        PerfHudAddValues(static_cast<PerfHud*>(dev->perfHud), record->graphId, record->values);
    return DDI_OK;
}

// Must be called outside a scene, since PerfHudDrawPanel begins and ends one of its own.
void Dx9PerfHudDraw(void* display, Dx9Device* dev)
{
    auto* hud = static_cast<PerfHud*>(display);
    IHostDevice9* d = dev->device;
    if (!hud->on || !d)
        return;
    // The size is read at each draw, so the layout follows a changed back buffer.
    IHostSurface9* back = nullptr;
    if (d->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &back) != HOST_D3D_OK || !back)
        return;
    HostD3dSurfaceDesc9 desc{};
    back->GetDesc(&desc);
    // Only the description is needed, and a back-buffer reference still held would make a later
    // device reset fail.
    back->Release();
    PerfHudPanel* panel = PerfHudPrepare(hud, desc.width, desc.height);
    if (!panel)
        return;
    // GetTexture adds a reference, which is given up at the end once the texture is bound again.
    // The panel drawing leaves stage 0 empty, so the texture has to be put back here.
    IHostBaseTexture9* savedTexture = nullptr;
    d->GetTexture(0, &savedTexture);
    PerfHudDrawPanel(d, panel, [d](uint32_t fvf) { d->SetFVF(fvf); });
    d->SetTexture(0, savedTexture);
    if (savedTexture)
        savedTexture->Release();
}
