// UiCtlSkin: the front end's look for the engine's standard controls. Each
// skin procedure names an engine control as its base (message 4), answers
// the non-client insets (message 13), draws the control's standard parts
// (message 1) or content layers (message 8) from the interface art and
// answers the control's look requests. A screen creates a control with a
// skin procedure (or pushes one with FrAddProc) and gets the engine's
// behaviour with the front end's art. Shared image lists live from the
// procedure's class start (message 5) to the framework's shutdown (6).
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Parameter bits of UiCtlBtnProc.
enum : uint32_t {
    UI_CTL_BTN_ALT_LOOK = 0x1,
    UI_CTL_BTN_MIN_100 = 0x2,
    UI_CTL_BTN_MIN_120 = 0x4,
};
// Style bit of a framed button (the background is drawn only with it).
constexpr uint32_t UI_CTL_BTN_FRAMED = 0x8000;

// Parameter bits of UiCtlPanelProc.
enum : uint32_t {
    UI_CTL_PANEL_ALT = 0x01,       // drawn in layer 9, insets from the base
    UI_CTL_PANEL_VARIANT_1 = 0x02,
    UI_CTL_PANEL_VARIANT_2 = 0x04,
    UI_CTL_PANEL_PLAIN = 0x08,
    UI_CTL_PANEL_VARIANT_4 = 0x10,
    UI_CTL_PANEL_HALF = 0x20,      // border coloured 0x80FFFFFF
};

// Archive texture ids of the skins.
enum : uint32_t {
    UI_CTL_ART_CHECK_BOX = 134699,     // cells of 21 x 21 in 128 x 32
    UI_CTL_ART_HIGHLIGHT = 134700,     // 32 x 32
    UI_CTL_ART_BTN = 134705,           // 32 x 32 borders from here on
    UI_CTL_ART_BTN_ACTIVE = 134704,
    UI_CTL_ART_BTN_DISABLED = 134703,
    UI_CTL_ART_BTN_KEYS = 134702,
    UI_CTL_ART_BTN_KEYS_ACTIVE = 195338,
    UI_CTL_ART_BTN_ALT = 134709,
    UI_CTL_ART_BTN_ALT_ACTIVE = 134708,
    UI_CTL_ART_BTN_ALT_DISABLED = 134707,
    UI_CTL_ART_PANEL = 134698,
    UI_CTL_ART_PANEL_1 = 134696,
    UI_CTL_ART_PANEL_2 = 134697,
    UI_CTL_ART_PANEL_4 = 191395,
    UI_CTL_ART_PANEL_PLAIN = 156340,
    UI_CTL_ART_PANEL_ALT = 144524,
    UI_CTL_ART_SQUARE_CHECK = 157942,  // 64 x 64
    UI_CTL_ART_DROP = 134713,          // 128 x 32
    UI_CTL_ART_DROP_OPEN = 134715,     // 128 x 32
    UI_CTL_ART_DROP_DISABLED = 300838, // 128 x 32
    UI_CTL_ART_DROP_FRAME = 134714,    // 32 x 32
    UI_CTL_ART_SCROLL_ARROWS_V = 134723,  // 4 cells of 16 x 16 in 64 x 16
    UI_CTL_ART_SCROLL_ARROWS_H = 134724,
    UI_CTL_ART_SCROLL_TRACK_V = 134725,   // 16 x 16
    UI_CTL_ART_SCROLL_TRACK_H = 134726,
    UI_CTL_ART_SCROLL_THUMB_V = 134727,   // 16 x 16 border
    UI_CTL_ART_SCROLL_THUMB_H = 134728,
    UI_CTL_ART_EXPAND = 193142,           // 4 cells of 16 x 16 in 32 x 32
    UI_CTL_ART_PAGE_PANEL = 134720,       // 32 x 32 borders
    UI_CTL_ART_PAGE_TAB_SELECTED = 134721,
    UI_CTL_ART_PAGE_TAB = 134722,
};

// Push button and check box (base: the engine button).
uint32_t UiCtlBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A push button of the skin with the caption of string caption.
HFrame UiCtlBtnCreate(HFrame parent, uint32_t style, int32_t id, uint32_t caption, const char16_t* name = nullptr);
// The square page buttons of the candidate window (base: UiCtlBtnProc).
uint32_t UiCtlSquareBtnProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A panel background pushed on any frame (FrAddProc with the parameter bits
// as the slot flags).
uint32_t UiCtlPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Expand or collapse toggle (base: UiCtlBtnProc; a check box).
uint32_t UiCtlBtnExpandProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Drop list (base: the engine drop list) and its opened list's frame (base:
// UiCtlListProc), which the drop list's look record names.
uint32_t UiCtlDropListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlDropListFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Page control (base: the engine page); its look record pushes the page
// panel on every page and the tab look on every tab.
uint32_t UiCtlPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlPagePanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlPageTabProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Scroll bar (base: the engine scroll bar).
uint32_t UiCtlScrollProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The check-box cell of a button's state.
uint32_t UiCtlBtnCheckCell(uint32_t enabled, uint32_t checked, uint32_t pressed);
// The drop list's background texture: open, else by the enabled state.
uint32_t UiCtlDropListTexture(uint32_t open, uint32_t enabled);
// The background texture of a framed button.
uint32_t UiCtlBtnTexture(uint32_t param, uint32_t style, uint32_t enabled, uint32_t active);
