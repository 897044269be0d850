// BkArt: the book's look shared by every book frame: the art table (eleven
// textures, each loaded by the layouts named in its set mask), the one art
// set of the process (materials of the current layout's entries), the page
// corner, the book's text styles and a view whose scroll bar is drawn from
// book art. Main context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"

constexpr uint32_t BK_ART_COUNT = 11;

enum : uint32_t {
    BK_ART_COVER_PAGE = 0,       // page background in layout 1
    BK_ART_COVER_STRIP = 1,
    BK_ART_CIPHER_SLOT = 2,
    BK_ART_LEFT_PICTURE = 3,     // left page with a picture
    BK_ART_LEFT_PLAIN = 4,       // left page without a picture
    BK_ART_ORNAMENT = 5,
    BK_ART_RIGHT = 6,
    BK_ART_PLATE = 7,
    BK_ART_SHADOW_A = 8,
    BK_ART_SHADOW_B = 9,
    BK_ART_CORNER = 10,
};

// An art table entry: size, the layouts that load it (bit n: layout n) and
// its texture file id.
struct BkArtEntry {
    uint32_t width;
    uint32_t height;
    uint32_t sets;
    uint32_t file;
};
const BkArtEntry* BkArtTable();

// The materials' creation values.
enum : uint32_t {
    BK_ART_TEXTURE_FLAGS = 48,
    BK_ART_TEXTURE_FLAGS_GREY = 112,
    BK_ART_OP = 7,
    BK_ART_LAYER_FLAGS = 402,
    BK_ART_MATERIAL_FLAGS = 992,
};

// Releases the current set and builds the set of the layout (0-3).
void BkArtLoad(uint32_t layout);
// Closes every material of the set and frees it.
void BkArtRelease();
// A duplicate handle of the entry's material (the caller closes it); a set
// must be loaded and hold the entry.
HGrMaterial BkArtGet(uint32_t index);
// {width, height} of the entry.
void BkArtGetSize(uint32_t index, float* out);
// The page corner (art 10) in layer 1 of the frame's content at the bottom
// right of rect {x0, y0, x1, y1}, or mirrored at its bottom left.
void BkArtAddCorner(HFrame frame, bool left, const float* rect);
// A material of the texture file (flags as GrTextureLoad's) with the art
// set's creation values; null when the texture cannot be loaded.
HGrMaterial BkArtMakeMaterial(HGrTexture texture);

// The text styles: text controls with font 12, 13 and 14, and a marked-up
// text control with font 12 that takes no mouse.
uint32_t BkText12Proc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkText13Proc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkText14Proc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkMarkupProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The view control whose scroll bars are BkScrollBarProc.
uint32_t BkArtViewProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkScrollBarProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Texture files of the scroll bar.
enum : uint32_t {
    BK_ART_SCROLL_ARROWS = 329770,   // 4 cells of 16 x 16 on 64 x 16
    BK_ART_SCROLL_THUMB = 329771,    // 16 x 16
    BK_ART_SCROLL_TRACK = 329772,    // 16 x 16, drawn with borders
};
