// GmDoll: the game's 3D character doll control: one animated character
// (the player's own composite built from an appearance word, or a composite
// handed to it) lit by two lights, seen by its own perspective camera,
// turned by dragging, zoomed toward camera presets, optionally standing on a
// glowing floor (style 0x400). Owners drive it with the messages below.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/Fr.h"

// Style bits the doll reads.
enum : uint32_t {
    GM_DOLL_STYLE_FLOOR = 0x400,        // a floor under the figure (messages 66)
    GM_DOLL_STYLE_HALF = 0x800,         // the own composite is built at half texture resolution
    GM_DOLL_STYLE_CLOSE = 0x1000,       // close framing; animation speed normalised
    GM_DOLL_STYLE_OWN_DEPTH = 0x2000,   // clears depth itself; floor drawn with its own camera
    GM_DOLL_STYLE_KIND7 = 0x4000,       // the own composite is of kind 7 instead of 6
    GM_DOLL_STYLE_NO_SLOTS = 0x8000,    // equipment slot changes are ignored
};

enum : uint32_t {
    GM_DOLL_MSG_PHASE = 64,         // float*: seconds the animation holds still
    GM_DOLL_MSG_APPEARANCE = 65,    // appearance word (0: the default one)
    GM_DOLL_MSG_FLOOR_COLOUR = 66,  // const GmDollFloorColour*
    GM_DOLL_MSG_PART_MASK = 67,     // hidden-part mask (-1 also stops the animation)
    GM_DOLL_MSG_COMPOSITE = 68,     // const HHandle* composite, or null: the own one
    GM_DOLL_MSG_PORTRAIT = 69,      // as 68, portrait framing
    GM_DOLL_MSG_SLOT = 70,          // const GmDollSlot*
    GM_DOLL_MSG_FRAMING = 71,       // const GmDollFraming*
    GM_DOLL_MSG_OPACITY = 72,       // float* 0-1
    GM_DOLL_MSG_CAPE = 73,          // const uint32_t[7], or null
    GM_DOLL_MSG_DYE = 74,           // dye index
    GM_DOLL_MSG_DISPLAY = 75,       // const GmDollDisplay*
    GM_DOLL_MSG_VIEW = 76,          // const GmDollView*
    GM_DOLL_MSG_ITEM = 77,          // const GmDollItem*
    GM_DOLL_MSG_FLAG = 81,          // an owner's flag word (a picker cell's selection), passed to the base
};

// Notifications raised to the parent: the mouse button record (message 28)
// and the enter/leave word (message 29).
enum : uint32_t {
    GM_DOLL_NOTIFY_BUTTON = 6,
    GM_DOLL_NOTIFY_HOVER = 7,
};

// Display flags (message 75).
enum : uint32_t {
    GM_DOLL_SHOW_NO_CAPE = 0x1,     // no cape colours
    GM_DOLL_HIDE_HEAD = 0x2,        // slot 4 shows nothing
    GM_DOLL_HIDE_COSTUME = 0x4,     // slot 7
    GM_DOLL_HIDE_HEAD_COSTUME = 0x8,  // slot 8
};

constexpr uint32_t GM_DOLL_PRESET_NONE = 14;
constexpr uint32_t GM_DOLL_PRESET_COUNT = 14;
// Composite item ids a server may name on the own composite (message 77).
constexpr uint32_t GM_DOLL_ITEM_LIMIT = 3803;

struct GmDollFloorColour {
    uint8_t bytes[4];       // the colour's four bytes in memory order
    uint32_t jump;          // 1: no glide
};
struct GmDollSlot {
    uint32_t item;          // 0 empties the slot
    uint32_t slot;          // 0-8
    uint32_t colour;
};
struct GmDollFraming {
    uint32_t interaction;   // 1: dragging turns, the mouse is captured
    uint32_t cursor;        // 1: the hand cursor
    uint32_t preset;        // preset in use, GM_DOLL_PRESET_NONE for none
};
struct GmDollDisplay {
    uint32_t mask;
    uint32_t values;
};
struct GmDollView {
    uint32_t preset;
    uint32_t jump;
};
struct GmDollItem {
    uint32_t compositeItem; // below GM_DOLL_ITEM_LIMIT
    uint32_t value;
    uint32_t colour;
};

// A camera preset row: the link location framed, how far the focus lies
// below it, the field of view (infinity: fit the model), the eye's height
// offset and whether the figure turns to the link's facing.
struct GmDollPreset {
    uint32_t linkKey;
    float height;
    float fov;
    float eyeHeight;
    uint32_t takeFacing;
};
const GmDollPreset& GmDollGetPreset(uint32_t preset);

// The camera of a doll: focus P, rotation r, zoom z and eye height offset
// give the eye; the camera looks at P with up (0, 0, -1).
Vec3 GmDollEye(const Vec3& focus, float rotation, float zoom, float eyeHeight);
// The target rotation of a facing preset: atan2(-fy, -fx) moved by whole
// turns to the value nearest to current.
float GmDollFacingRotation(float current, float fx, float fy);
// The field of view that fits a figure of half height h: max(2 atan2(h, 110), 10 degrees).
float GmDollFitFov(float h);

// What the doll shows, for its owners' checks and the debug display.
struct GmDollState {
    float fov, fovTarget;
    float rotation, rotationTarget;
    float zoom, zoomTarget;
    Vec3 focus, focusTarget;
    Vec3 eye;
    float eyeHeight;
    uint32_t presetInUse, lastPreset, pendingPreset;
    uint32_t ready;
    uint32_t hasFloor;
    float floorColour[4], floorTarget[4];
    float floorScroll;
    uint32_t floorLayers;   // the floor material's texture layers: 2 multi-texture, 3 plain, 0 none
    uint32_t items[9], colours[9];
    uint32_t display;
    uint32_t partMask;
    uint32_t mouseFlags;
    uint32_t portrait;
    uint32_t ownComposite;      // 1 while the doll shows a composite it built itself
    uint32_t givenComposite;    // 1 while it shows a composite handed to it
    HHandle model;              // the model shown (no reference added), null for none
    float lightIntensity[2], lightAltIntensity[2];
};
// 1 with the doll's state, 0 when frame is no doll.
uint32_t GmDollGetState(HFrame frame, GmDollState* out);

uint32_t GmDollProc(const FrMsgRecord* record, uintptr_t arg, void* out);
