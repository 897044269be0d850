// CtlImg and CtlImageList: the two passive picture controls.
//
// The image-list control (CtlImageListProc) shows one cell of an image list
// in content layer 5, for icons; it passes every message on to whatever lies
// below it. The image control (CtlImgProc) shows a material's region
// stretched (no style), fitted and centred (0x2000), or filling its frame
// and cropped at the far sides (0x1000) or centred (0x800), with optional
// texture transforms, and maps points between the picture's normalised
// coordinates and the frame's (maps, pickers); it passes nothing on.
// Neither takes the mouse until its owner sets mouse flags; both notify
// their parent: 6 hover (the record), 7 pressed (the record), 8 drag ended
// (the record).
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits of the image control.
enum : uint32_t {
    CTL_IMG_FILL_CENTRED = 0x800,
    CTL_IMG_FILL = 0x1000,
    CTL_IMG_FIT = 0x2000,
};

// Image control messages.
enum : uint32_t {
    CTL_IMG_MSG_TO_FRAME = 64,       // arg: float {u, v}; out: float {x, y}
    CTL_IMG_MSG_TO_IMAGE = 65,       // arg: float {x, y}; out: float {u, v}
    CTL_IMG_MSG_SET_IMAGE = 66,      // arg: CtlImgImage
    CTL_IMG_MSG_TRANSFORMS = 67,     // arg: CtlImgTransforms
};

// Argument of message 66 (and the creation parameter).
struct CtlImgImage {
    HGrMaterial image;     // duplicated; may be null
    float uvOrigin[2];
    float uvSize[2];
    float size[2];         // the picture's natural size
};
// One texture transform: the texture stage and the three rows loaded into
// the texture transform stack.
struct CtlImgTransform {
    uint32_t stage;
    float axes[3][4];
};
// Argument of message 67 (copied).
struct CtlImgTransforms {
    uint32_t count;
    const CtlImgTransform* records;
};

uint32_t CtlImgProc(const FrMsgRecord* record, uintptr_t arg, void* out);
void CtlImgSetImage(HFrame frame, HGrMaterial image, const float* uvOrigin, const float* uvSize, const float* size);

// Image-list control messages.
enum : uint32_t {
    CTL_IMAGELIST_MSG_GET = 64,      // out: CtlImageListCell (a new reference to the list)
    CTL_IMAGELIST_MSG_GET_CELL = 65, // out: int32_t
    CTL_IMAGELIST_MSG_SET_CELL = 66, // arg: cell
    CTL_IMAGELIST_MSG_SET = 67,      // arg: pointer to CtlImageListCell
};
struct CtlImageListCell {
    HFrameImageList list;
    int32_t cell;          // -1: none
};

// The creation parameter points to a CtlImageListCell or is 0.
uint32_t CtlImageListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// {a new reference to the list (the caller closes it), the cell}.
CtlImageListCell CtlImageListGet(HFrame frame);
int32_t CtlImageListGetCell(HFrame frame);
