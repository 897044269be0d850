// UiArt: frame decorations shared by many windows: three border styles, the
// window-chrome buttons, a small state button, a panel border, the panel
// band, a loading bar, a logo, a corner marker and the textured quad of the
// start-menu icons. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"

// Archive texture ids of the art.
enum : uint32_t {
    UI_ART_BORDER_0 = 122679,
    UI_ART_BORDER_1 = 122681,
    UI_ART_BORDER_2 = 122683,
    UI_ART_CHROME_BUTTONS = 143762,   // 6 cells of 21 x 21 in 128 x 32
    UI_ART_STATE_BUTTON = 151338,     // 3 cells of 32 x 16 in 64 x 32
    UI_ART_PANEL = 164437,            // 128 x 128 nine-part border
    UI_ART_LOGO = 164426,             // 256 x 64
    UI_ART_CORNER_MARKER = 192402,    // 16 x 16
    UI_ART_LOADING_BAR = 205455,      // 256 x 128
};

// Style bits of the chrome buttons.
enum : uint32_t {
    UI_ART_CHROME_MINIMISE = 0x200000,
    UI_ART_CHROME_RESTORE = 0x400000,
};

// A border around rect grown by 2 units on every side, on layer: style 2
// when both flags are set, 1 when only selected, 0 when only status; nothing
// when both are clear (*model = null).
void UiArtAddBorder(HFrame frame, const float* rect, uint32_t layer, uint32_t selected, uint32_t status,
                    HGrModel* model);
// The root's exit, restore and minimise buttons (base: the button).
uint32_t UiArtChromeButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A 32 x 16 two-state button (base: the button).
uint32_t UiArtStateButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A panel: the panel border around the frame, content insets {8, 14, 16, 10}
// (left, top, right, bottom).
uint32_t UiArtPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The corner marker left of the frame's top-left corner.
uint32_t UiArtCornerMarkerProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The loading bar: a 128-unit band of three pieces (two end caps and a
// stretched middle) for a frame content of size {W, H}, on content layer 1;
// value is the model's sort layer.
void UiArtBuildLoadingBar(HFrame frame, const float* size, uint32_t value);
// The logo over {0, 0, width, 64} on content layer.
void UiArtAddLogo(HFrame frame, float width, uint32_t layer);
// The panel band: the logo art over the 64 units along rect's top, layer 7.
// flags are the callers' and change nothing.
void UiArtAddPanelBand(HFrame frame, const float* rect, uint32_t flags);

// The vertices UiArtBuildLoadingBar makes (x, y, z, u, v each) for a size,
// snapped as the frame framework snaps, and its 18 indices.
struct UiArtBarGeometry {
    float vertices[8 * 5];
    uint16_t indices[18];
};
void UiArtLoadingBarGeometry(const float* size, UiArtBarGeometry* out);

// A quad geoset of size {w, h}: corners (0, h), (w, h), (0, 0), (w, 0),
// indices 0 1 2, 1 3 2, with count (1-8) texture sets running from origins[i]
// at the first corner to origins[i] + extents[i] at the last. Null when the
// engine refuses it.
HGrGeoset UiArtBuildQuad(const float* size, uint32_t count, const float (*origins)[2], const float (*extents)[2]);
// Its vertex format word and vertices (4 x (3 + 2 count) floats).
uint32_t UiArtQuadFormat(uint32_t count);
void UiArtQuadVertices(const float* size, uint32_t count, const float (*origins)[2], const float (*extents)[2],
                       float* out);
