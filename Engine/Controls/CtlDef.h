// CtlDef: the default control procedure, at the bottom of every standard
// control class, and the tab-group procedure of containers.
//
// CtlDefProc gives keyboard-focus behaviour: a frame with style 0x400 is a
// tab stop that takes the focus when pressed with the left button, and Tab
// and Shift+Tab move the focus among the tab stops of the nearest ancestor
// holding CtlDefGroupProc (wrapping at the group's ends). It swallows
// requests to draw the background element (kind 0) and passes every message
// on to FrDefaultElementProc.
//
// CtlDefGroupProc, pushed on a container with FrAddProc, bounds that
// navigation, passes the focus to its first tab stop when it is activated,
// focused or pressed, and enables and disables its descendants with itself.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bit of a tab stop.
constexpr uint32_t CTL_STYLE_TAB_STOP = 0x400;

uint32_t CtlDefProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The controls' fallback drawing of a standard element: a quad of one ARGB
// colour over the rectangle in a layer being built (model: as FrAddImage's).
void CtlAddSolid(HFrame frame, const float* rect, uint32_t colour, uint32_t layer, HGrModel* model);
uint32_t CtlDefGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out);
