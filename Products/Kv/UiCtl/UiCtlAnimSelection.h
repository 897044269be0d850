// UiCtlAnimSelection: a frame control that draws a marching border: a
// textured band along the four edges of its frame whose texture scrolls
// round the border. The band is built once on the unit square and scaled to
// the frame's rectangle, so it keeps its thickness relative to the frame.
// Style bit 1024 makes it thin and slow. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

uint32_t UiCtlAnimSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The thin, slow look.
constexpr uint32_t UI_CTL_ANIM_SELECTION_THIN = 1024;
// The band picture.
constexpr uint32_t UI_CTL_ANIM_SELECTION_ART = 164397;

// Scroll speed (texture units a second) and band thickness (fraction of the
// unit square) of a style.
float UiCtlAnimSelectionSpeed(uint32_t style);
float UiCtlAnimSelectionThickness(uint32_t style);
// The offset after seconds at speed: the fractional part of
// offset + seconds x speed.
float UiCtlAnimSelectionAdvance(float offset, float seconds, float speed);

// One band geometry: 10 vertices {x, y, u, v} round the unit square (outer
// corner, inner corner, going round, the first pair repeated at the end; u
// 0, 0.25, 0.5, 0.75, 1 at the corners; v v0 outside, v1 inside) and 24
// indices of its four quads.
struct UiCtlAnimSelectionVertex {
    float x, y, u, v;
};
void UiCtlAnimSelectionBand(float thickness, float v0, float v1, UiCtlAnimSelectionVertex* vertices,
                            uint16_t* indices);
