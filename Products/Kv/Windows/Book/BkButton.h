// BkButton: the book's buttons and page pieces: the corner button (a cell
// of a 5-row image list chosen by row and state), the book button (close
// and contents, two looks), the page background every book page is built
// on, the picture control that shows a page's picture, and the two fold
// shadows of a turning page. Main context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Control messages.
enum : uint32_t {
    BK_CORNER_MSG_LOOK = 75,         // arg: 0-2 a fixed state, 3 automatic
    BK_CORNER_MSG_ROW = 76,          // arg: row 0-5 (5: invisible)
    BK_PAGE_BACK_MSG_PLAIN = 64,     // arg: 1 a left page without a picture
    BK_PAGE_BACK_MSG_SIDE = 65,      // arg: 0 left, 1 right, 2 none
    BK_PICTURE_MSG_SHOW = 64,        // arg: BkPictureRequest
    BK_SHADOW_MSG_MIRROR = 64,       // arg: mirror flag
};

enum : uint32_t {
    BK_CORNER_LOOK_AUTO = 3,
    BK_CORNER_ROW_NONE = 5,
    BK_SIDE_LEFT = 0,
    BK_SIDE_RIGHT = 1,
    BK_SIDE_NONE = 2,
    BK_BUTTON_FIRST_LOOK = 0x200000,   // style bit of the book button's first look
};

// Texture files of the buttons.
enum : uint32_t {
    BK_ART_CORNER_CELLS = 329741,    // 15 cells of 32 x 32 on 256 x 64
    BK_ART_BUTTON_FIRST = 329767,    // 3 cells of 64 x 36 on 64 x 128
    BK_ART_BUTTON_SECOND = 332772,
};

// The picture control's request.
struct BkPictureRequest {
    uint32_t source;      // 1 a texture file, 0 a model file's interface texture
    uint32_t file;
    uint32_t sizeKind;    // 0 64 x 64, 1 240 x 330 (part of a 256 x 512 texture), else no size
    uint32_t greyed;
};

uint32_t BkCornerButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkPageBackProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkPictureProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkFoldShadowAProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkFoldShadowBProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The cell a corner button of row and state shows (capped at 15: none).
uint32_t BkCornerButtonCell(uint32_t row, uint32_t state);
// The state of a button: the look when it is 0-2; with look 3, 2 when
// disabled or pressed, else 1 while hovered, else 0.
uint32_t BkButtonState(uint32_t look, bool enabled, bool pressed, bool hovered);
