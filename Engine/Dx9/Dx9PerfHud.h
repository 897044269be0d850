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

#include "Host/Gfx/HostD3d9.h"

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

// Writes the rendered rows into level 0 of a 128-pixel-wide A8R8G8B8
// texture of PerfHudTextHeight(rows) rows (Direct3D 8 and 9 textures alike).
void PerfHudUploadText(IHostTexture9* texture, const std::vector<std::string>& rows);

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

// Draws a laid-out panel on a Direct3D 8 or 9 device between BeginScene and
// EndScene: lines untextured, labels with their text textures blended by
// their alpha. The render and stage-0 states it sets are read first and put
// back afterwards, so the back end's state caches stay true; stage 0 is left
// without a texture (the caller restores it where it can). `setFormat` sets
// the vertex format (SetFVF, or SetVertexShader in Direct3D 8).
template <class Device, class SetFormat>
void PerfHudDrawPanel(Device* d, const PerfHudPanel* panel, SetFormat setFormat)
{
    constexpr uint32_t renderStates[] = {HOST_D3DRS_ZENABLE, HOST_D3DRS_CULLMODE, HOST_D3DRS_ALPHATESTENABLE,
                                         HOST_D3DRS_ALPHABLENDENABLE, HOST_D3DRS_SRCBLEND, HOST_D3DRS_DESTBLEND,
                                         HOST_D3DRS_FOGENABLE};
    constexpr uint32_t renderValues[] = {0, 1, 0, 1, HOST_D3DBLEND_SRCALPHA, HOST_D3DBLEND_INVSRCALPHA, 0};
    constexpr uint32_t stageStates[] = {HOST_D3DTSS_COLOROP, HOST_D3DTSS_COLORARG1, HOST_D3DTSS_COLORARG2,
                                        HOST_D3DTSS_ALPHAOP, HOST_D3DTSS_ALPHAARG1, HOST_D3DTSS_ALPHAARG2};
    constexpr size_t renderCount = sizeof renderStates / sizeof renderStates[0];
    constexpr size_t stageCount = sizeof stageStates / sizeof stageStates[0];
    uint32_t savedRender[renderCount] = {}, savedStage[stageCount] = {};
    for (size_t i = 0; i < renderCount; ++i)
        d->GetRenderState(renderStates[i], &savedRender[i]);
    for (size_t i = 0; i < stageCount; ++i)
        d->GetTextureStageState(0, stageStates[i], &savedStage[i]);
    auto setStage = [&](uint32_t op, uint32_t arg1) {
        const uint32_t values[stageCount] = {op, arg1, HOST_D3DTA_DIFFUSE, op, arg1, HOST_D3DTA_DIFFUSE};
        for (size_t i = 0; i < stageCount; ++i)
            d->SetTextureStageState(0, stageStates[i], values[i]);
    };
    for (size_t i = 0; i < renderCount; ++i)
        d->SetRenderState(renderStates[i], renderValues[i]);
    d->BeginScene();
    setFormat(PERF_HUD_FVF);
    d->SetTexture(0, nullptr);
    setStage(HOST_D3DTOP_SELECTARG1, HOST_D3DTA_DIFFUSE);
    if (!panel->lineList.empty())
        d->DrawPrimitiveUP(HOST_D3DPT_LINELIST, static_cast<uint32_t>(panel->lineList.size() / 2),
                           panel->lineList.data(), sizeof(PerfHudVertex));
    for (const auto& line : panel->lines)
        if (line.size() > 1)
            d->DrawPrimitiveUP(HOST_D3DPT_LINESTRIP, static_cast<uint32_t>(line.size() - 1), line.data(),
                               sizeof(PerfHudVertex));
    setFormat(PERF_HUD_TEX_FVF);
    setStage(HOST_D3DTOP_MODULATE, HOST_D3DTA_TEXTURE);
    for (uint32_t which : {PERF_HUD_SCALE, PERF_HUD_TITLE, PERF_HUD_LEGEND, PERF_HUD_TOGGLES}) {
        const auto& quads = panel->quads[which];
        if (quads.empty())
            continue;
        d->SetTexture(0, static_cast<IHostBaseTexture9*>(static_cast<IHostTexture9*>(panel->textures[which])));
        d->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, static_cast<uint32_t>(quads.size() / 3), quads.data(),
                           sizeof(PerfHudTexVertex));
    }
    d->SetTexture(0, nullptr);
    d->EndScene();
    for (size_t i = 0; i < renderCount; ++i)
        d->SetRenderState(renderStates[i], savedRender[i]);
    for (size_t i = 0; i < stageCount; ++i)
        d->SetTextureStageState(0, stageStates[i], savedStage[i]);
}
