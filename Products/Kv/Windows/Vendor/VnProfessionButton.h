// VnProfessionButton: a 32 x 32 button showing a profession's icon, the
// filter button of the trader and the skill unlock vendor
// (VnProfessionButtonProc, over the engine button; its creator gives it the
// check or radio style). It draws the icon cell, the checked overlay while
// checked and the hover overlay under the pointer, from three image lists
// shared by every profession button (made at class start, closed at class
// shutdown). A click raises the button's notifications (7 checked,
// 8 unchecked, 6 the click). Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Control messages.
enum : uint32_t {
    VN_PROFESSION_MSG_GET = 75,   // out: uint32_t profession
    VN_PROFESSION_MSG_SET = 76,   // arg: profession 0-10; the tooltip names it
};
// The profession of a new button (none).
constexpr uint32_t VN_PROFESSION_NONE = 11;
// The art: the icons (22 cells of 32 x 32 in 256 x 128), the checked and the
// hover overlays (32 x 32).
enum : uint32_t {
    VN_PROFESSION_ART_ICONS = 152638,
    VN_PROFESSION_ART_CHECKED = 152641,
    VN_PROFESSION_ART_HOVER = 152639,
};
constexpr uint32_t VN_PROFESSION_ICON_CELLS = 22;

// The icon cell of profession 0-11, the next cell while held down.
uint32_t VnProfessionCell(uint32_t profession, bool held);

uint32_t VnProfessionButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
