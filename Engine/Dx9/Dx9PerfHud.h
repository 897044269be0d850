// The performance display over the frame, shared by both Direct3D back ends:
// one page per engine graph with scrolling value lines, a value scale, a
// legend of the lines and a list of toggles switched from the keyboard. This
// core owns the panels, their layout and vertices, the values, the keys and
// page stepping; each back end supplies the text textures and the drawing
// (Dx9PerfHud.cpp's Direct3D 9 half, Engine/Dx's DxPerfHud for Direct3D 8).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GrDdiServiceTable;

// Pre-transformed vertices: untextured (FVF 0x44) and textured (FVF 0x144).
struct PerfHudVertex {
    float x, y, z, rhw;
    uint32_t argb;
};
struct PerfHudTexVertex {
    float x, y, z, rhw;
    uint32_t argb;
    float u, v;
};
static_assert(sizeof(PerfHudVertex) == 20 && sizeof(PerfHudTexVertex) == 28);

constexpr uint32_t PERF_HUD_FVF = 0x44;
constexpr uint32_t PERF_HUD_TEX_FVF = 0x144;
// The narrowest back buffer the display is laid out on: the graph's width
// is W - 192.
constexpr uint32_t PERF_HUD_MIN_WIDTH = 192;

// The text textures of a panel.
enum : uint32_t {
    PERF_HUD_TITLE = 0,   // title, "Legend", "Toggles"
    PERF_HUD_SCALE = 1,   // 10 scale values, built at the first layout
    PERF_HUD_LEGEND = 2,  // one row per line label
    PERF_HUD_TOGGLES = 3, // one row per toggle label
    PERF_HUD_TEXTURES = 4,
};

// The back end's text textures: make one from rows of text (null when it
// cannot be made) and release one.
struct PerfHudTextApi {
    void* (*create)(void* context, const std::vector<std::string>& rows);
    void (*release)(void* context, void* texture);
    void* context;
};

struct PerfHudPanel {
    uint32_t graphId = 0;
    uint32_t width = 0, height = 0;       // the back buffer the layout was made for
    float left = 0, bottom = 0, right = 0, top = 0;
    bool dirty = false;
    uint32_t writeColumn = 0;
    float min = 0, max = 0;
    std::vector<uint32_t> colours;        // one per line
    uint32_t lineCount = 0, toggleCount = 0;
    uint32_t toggleMask = 0;
    uint32_t textureRows[PERF_HUD_TEXTURES] = {};
    void* textures[PERF_HUD_TEXTURES] = {};
    std::vector<std::vector<PerfHudVertex>> lines;
    std::vector<PerfHudTexVertex> quads[PERF_HUD_TEXTURES];
    std::vector<PerfHudVertex> lineList;  // outlines, grid lines, check marks
};

struct PerfHud {
    uint32_t page = 0;                    // graph id, 0 = none
    std::vector<std::unique_ptr<PerfHudPanel>> panels{1};   // by graph id
    uint32_t on = 1;
    PerfHudTextApi text{};
    const GrDdiServiceTable* services = nullptr;   // graph descriptions, toggles, residency
    uint32_t slot = 0;                             // the device's slot
};

// Text texture height for `rows` rows of 16 pixels: the next power of two.
uint32_t PerfHudTextHeight(uint32_t rows);
// Renders rows of text into 128 x PerfHudTextHeight(rows) A8R8G8B8 pixels:
// white, alpha = coverage (DejaVu Sans through the Host's drawing surfaces).
std::vector<uint32_t> PerfHudRenderText(const std::vector<std::string>& rows);

// Opcode 30: the panel is made at the graph's first values (none for a graph
// without lines); values are stored only once the panel has been laid out.
void PerfHudAddValues(PerfHud* hud, uint32_t graphId, const float* values);
// The panel to draw on a back buffer of W x H, laid out for it, or null
// (display off, no page, or a back buffer narrower than PERF_HUD_MIN_WIDTH).
PerfHudPanel* PerfHudPrepare(PerfHud* hud, uint32_t width, uint32_t height);
void PerfHudLayout(PerfHud* hud, PerfHudPanel* panel, uint32_t width, uint32_t height);
void PerfHudStepPage(PerfHud* hud, bool backward);
// A character typed with Alt: '0'-'9' and 'a'-'v' toggle bits 0-31 of the
// current page; the mask goes back to the engine as the graph's display item.
void PerfHudKey(PerfHud* hud, uint32_t key);
void PerfHudRelease(PerfHud* hud, uint32_t graphId);
void PerfHudDestroy(PerfHud* hud);

// The window procedures' and opcode 14's entries, on the display object.
void DxPerfHudSetShown(void* display, uint32_t shown);
void DxPerfHudOnKey(void* display, uint32_t backwards);
void DxPerfHudOnChar(void* display, uint32_t character);
