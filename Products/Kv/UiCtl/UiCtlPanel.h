// UiCtlPanel: the front end's framed panels and small text looks: the light
// panel with an optional close box (UiCtlTipProc), the hint panel
// (UiCtlHintProc), a text on a banner (UiCtlBannerTextProc), the textured bar
// behind column titles (UiCtlHeaderBarProc) and the web link text
// (UiCtlUrlProc) with its table of links. Shared image lists live from the
// procedure's class start (message 5) to the framework's shutdown (6).
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Parameter bits of UiCtlTipProc and UiCtlHintProc.
enum : uint32_t {
    UI_CTL_PANEL_CLOSE_BOX = 0x1,
    UI_CTL_HINT_VARIANT_1 = 0x2,
    UI_CTL_HINT_VARIANT_2 = 0x4,
};

// Archive texture ids of the panels.
enum : uint32_t {
    UI_CTL_ART_TIP = 143005,             // 32 x 32 border
    UI_CTL_ART_TIP_FILLED = 284000,      // 32 x 32 border, with a background colour
    UI_CTL_ART_HINT = 151817,            // 32 x 32 borders
    UI_CTL_ART_HINT_1 = 151819,
    UI_CTL_ART_HINT_2 = 344369,
    UI_CTL_ART_HINT_CLOSE = 151818,      // 2 cells of 16 x 16 in 32 x 16
    UI_CTL_ART_HINT_CLOSE_ALT = 151820,  // 2 cells of 16 x 16 in 32 x 16
    UI_CTL_ART_BANNER = 164469,          // 512 x 32 border
    UI_CTL_ART_HEADER_BAR = 900001,      // 32 x 32 border (the front end's own id)
};

// The number of links of UiCtlUrlProc (creation parameter 0 to 25).
constexpr uint32_t UI_CTL_URL_COUNT = 26;
// Message of UiCtlUrlProc: argument = a new link index.
constexpr uint32_t UI_CTL_URL_MSG_SET = 75;

// A light framed panel; parameter bit 0 adds a close box (hit code 2); the
// background colour is set with message 0x7FFFFFFF as the dialog's.
uint32_t UiCtlTipProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A framed hint panel; parameter bit 0 close box, bits 1 and 2 variants.
uint32_t UiCtlHintProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A white text on a banner (base: the engine text).
uint32_t UiCtlBannerTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The textured bar behind column titles.
uint32_t UiCtlHeaderBarProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A web link text (base: the engine text button); the creation parameter is
// the link index 0-25; clicking opens the index's web link (UiOpenUrl).
uint32_t UiCtlUrlProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The link table: the web link id and the caption's string id of an index.
struct UiCtlUrlLink {
    uint32_t linkId;
    uint32_t captionId;
};
const UiCtlUrlLink& UiCtlUrlGetLink(uint32_t index);
