// GmCtlItemImage: the item icon control of the game windows. It draws a slot
// background, the item's icon, a state overlay, optional markers, a key label
// and the stack quantity as small textured models in its frame's content,
// gives the frame the item's tooltip and, while the item's model file is not
// in the archive yet, shows a placeholder child that fades away once it is.
//
// Also the icon quad and atlas-cell helpers the other icon controls share.
// Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"

// Style flags.
enum : uint32_t {
    GMCTL_ITEM_NO_BACKGROUND = 0x3,      // either bit
    GMCTL_ITEM_SLOT_B = 0x4,             // background and overlay cell 3
    GMCTL_ITEM_DIMMED = 0x8,             // overlay cell 2, icon alpha 192, tooltip untouched
    GMCTL_ITEM_QUANTITY = 0x20,
    GMCTL_ITEM_MARKER_A = 0x40,
    GMCTL_ITEM_MARKER_B = 0x80,
    GMCTL_ITEM_TIP_BELOW = 0x100,        // tooltip placement (10, 5) instead of (12, 3)
    GMCTL_ITEM_SUBSTITUTE = 0x200,       // the substitute icon replaces the item's
    GMCTL_ITEM_NO_TIP = 0x400,
    GMCTL_ITEM_OVERLAY_1 = 0x800,
    GMCTL_ITEM_BACKGROUND_2 = 0x1000,
};

// Item kinds.
enum : uint32_t {
    GMCTL_ITEM_KIND_ITEM = 0,            // an item of the item client
    GMCTL_ITEM_KIND_PVP_ITEM = 1,        // a PvP item constant
    GMCTL_ITEM_KIND_PVP_ENTRY = 2,       // a PvP item entry constant
    GMCTL_ITEM_KIND_NONE = 3,
};

// Control messages.
enum : uint32_t {
    GMCTL_ITEM_MSG_GET_ITEM = 64,        // out: uint32_t item id
    GMCTL_ITEM_MSG_GET_COUNT = 65,       // out: uint32_t count
    GMCTL_ITEM_MSG_SET_COUNT = 66,       // arg: count 0-250 or -1 (the item's own)
    GMCTL_ITEM_MSG_SET_STYLE = 67,       // arg: style flags
    GMCTL_ITEM_MSG_SET_KEY = 68,         // arg: key code (0 none)
    GMCTL_ITEM_MSG_SET_ITEM = 69,        // arg: const GmCtlItemImageItem*
    GMCTL_ITEM_MSG_SET_SIZE = 70,        // arg: const float[2] {width, height}
};

// Notification raised to the parent by the placeholder child when the file
// arrived (the item icon redraws on it).
constexpr uint32_t GMCTL_ITEM_NOTIFY_LOADED = 6;

// The creation record (FrCreate's parameter is its address).
struct GmCtlItemImageCreate {
    uint32_t style;
    uint32_t iconParam;
    uint32_t itemId;
    uint32_t kind;
};
// The record of message 69.
struct GmCtlItemImageItem {
    uint32_t iconParam;
    uint32_t itemId;
    uint32_t kind;
};
// The placeholder child's creation record.
struct GmCtlItemImageLoaderCreate {
    uint32_t itemId;
    HGrMaterial material;
    uint32_t kind;
};

uint32_t GmCtlItemImageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCtlItemImageLoaderProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Shared icon helpers -------------------------------------------------------------------

// A rectangle: x0, y0, x1, y1 (positions with y up; uv with t down).
struct GmCtlRect {
    float x0, y0, x1, y1;
};
// The icon quad: a geoset (position and one uv set) of four vertices
// (x0, y0)/(s0, t1), (x1, y0)/(s1, t1), (x0, y1)/(s0, t0), (x1, y1)/(s1, t0)
// and the triangles 0-2-1, 1-2-3.
HGrGeoset GmCtlIconQuad(const GmCtlRect& position, const GmCtlRect& uv);
// A one-part model of the geoset and material on model layer 6.
HGrModel GmCtlIconModel(HGrGeoset geoset, HGrMaterial material);
// The uv rectangle of cell n of a texture (tw x th) cut into cells (cw x ch),
// half a texel inside, or without the inset; a cell outside the atlas is a
// programming error.
GmCtlRect GmCtlAtlasCell(uint32_t tw, uint32_t th, uint32_t cw, uint32_t ch, uint32_t n, bool inset);
// Shows the cell on the model: texture transform 0 becomes a translation by
// the cell's (s0, t0).
void GmCtlShowAtlasCell(HGrModel model, const GmCtlRect& cell);
// The label cell of a key code in the 24 x 24 key-label atlas, or -1.
int32_t GmCtlItemKeyCell(uint32_t keyCode);
// The digits the quantity n shows, left to right (none for 0 and 1).
uint32_t GmCtlItemDigits(uint32_t n, uint32_t* digits);
