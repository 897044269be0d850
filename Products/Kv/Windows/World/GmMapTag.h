// GmMapTag: the location tags of the world map panel. A tag
// (GmMapCtlLocationTagProc) is the icon of one location: a short stack of
// image layers (GmMapTagRules) drawn by image controls, each one cell of the
// 58 shared tag image sets, a side base tinted in the colour of the
// location's side, the owning guild's emblem or a placeholder square. The
// layers follow the hover state and the tag's mode, pulse while the location
// is highlighted and are rebuilt when the game state they read changes. A
// labelled tag (GmMapCtlLocationLabelProc) stacks the tag over the
// location's name.
//
// Both take the location id (below 877) as their creation parameter and
// raise notification 6 on a press of the left button, 7 on a double click.
// The image sets are made once for the class (class message 5) and closed at
// the framework's end (6). Main context.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/Windows/World/GmMapTagRules.h"

// Messages of both procedures.
enum : uint32_t {
    GM_MAP_TAG_MSG_LOCATION = 64,   // out: uint32_t location id
    GM_MAP_TAG_MSG_MODE = 65,       // arg: mode (0 normal, 1 the alternative icons; the label takes no other)
};

// Child ids: the tag's layer image frames, and the labelled tag's children.
constexpr int32_t GM_MAP_TAG_LAYER_CHILD = 0x1000000;
enum : int32_t {
    GM_MAP_LABEL_TAG = 0,
    GM_MAP_LABEL_NAME = 1,
};

// The cursor over a location one can travel to (archive file id).
constexpr uint32_t GM_MAP_TAG_CURSOR_FILE = 36880;
// Pulse: the start delay is drawn below this (seconds); the rise 0.2 -> 0.5
// and the fall 0.5 -> 0.2 take these times.
constexpr float GM_MAP_TAG_PULSE_DELAY = 1.3000001f;
constexpr float GM_MAP_TAG_PULSE_LOW = 0.2f, GM_MAP_TAG_PULSE_HIGH = 0.5f;
constexpr float GM_MAP_TAG_PULSE_RISE = 0.2f, GM_MAP_TAG_PULSE_FALL = 1.1f;
enum : int32_t {
    GM_MAP_TAG_TIMER_RISE = 0,
    GM_MAP_TAG_TIMER_FALL = 1,
};
// The name's colour while the location is the active quest's (ARGB).
constexpr uint32_t GM_MAP_TAG_QUEST_COLOUR = 0xFF00FF00u;
// A location whose name is coloured while the active quest lies in another.
constexpr uint32_t GM_MAP_TAG_QUEST_ALIAS = 17, GM_MAP_TAG_QUEST_ALIAS_OF = 837;

// A tag image set: the cell point that sits on the tag's centre, the cells,
// the cell size, the image list and the insets {left, top, right, bottom}
// that do not count for the tag's size; the creation values (format, op).
struct GmMapTagImageSet {
    uint32_t anchor[2];
    uint32_t cells;
    uint32_t cellSize[2];
    HFrameImageList list;
    uint32_t insets[4];
    uint32_t format, op;
};
// Set 0-57 once the class is started, else null.
const GmMapTagImageSet* GmMapTagGetImageSet(uint32_t set);

// What a layer draws: the material (null when not drawn or not known), its
// texture coordinates, the image control's texture transforms, the anchor,
// the size and the insets {left, top, right, bottom}.
struct GmMapTagDrawing {
    HGrMaterial material = nullptr;
    float uvSize[2] = {1, 1};
    float uvOrigin[2] = {0, 0};
    uint32_t transformCount = 0;
    CtlImgTransform transform = {};
    uint32_t anchor[2] = {0, 0};
    uint32_t size[2] = {0, 0};
    uint32_t insets[4] = {0, 0, 0, 0};
};
// The drawing of a layer of location's tag; with draw false no material is
// made (layout and measure). The caller closes the material.
GmMapTagDrawing GmMapTagDraw(uint32_t location, const GmMapTagLayer& layer, bool draw);

uint32_t GmMapCtlLocationTagProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmMapCtlLocationLabelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
