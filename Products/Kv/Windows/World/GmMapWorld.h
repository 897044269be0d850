// GmMapWorld: the world map panel (GmMapWorldProc), the game view's child
// 132: the full-screen map of the world the player's map belongs to. It
// hosts the world map view (GmMapView) with the location tags of the world's
// outposts and missions (GmMapTag), the position marker, the quest marker,
// the title and the close buttons; it zooms between a whole-world overview
// and a close view at one map unit per pixel (a camera blending the two),
// pans by dragging, opens the outpost information panel (GmMapInfo) beside
// a picked location, sends travel requests and, for a map below the world's
// drawn bounds, shows the mission map (MapWindowProc) as an inset.
//
// Units: world-map units (x east, y south; 96 game units a unit) and panel
// pixels (origin at the bottom-left, y upward). Main context only.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Base/rtl/Smooth.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/World/GmMapRules.h"
#include "Products/Kv/Windows/World/GmMapView.h"

// States of the panel.
enum : uint32_t {
    MAP_WORLD_DRAGGING = 0,
    MAP_WORLD_CLOSE = 2,       // one unit per pixel
    MAP_WORLD_OVERVIEW = 3,    // the whole world
    MAP_WORLD_ZOOM_IN = 4,
    MAP_WORLD_ZOOM_OUT = 5,
    MAP_WORLD_CREATED = 6,
};

// Child ids.
enum : int32_t {
    MAP_WORLD_CHILD_CLOSE = 0,
    MAP_WORLD_CHILD_LEAVE = 1,      // leaves a map of kind 4 (a guild hall)
    MAP_WORLD_CHILD_INSET_BTN = 2,
    MAP_WORLD_CHILD_DIALOG = 3,     // a travel dialog another module creates
    MAP_WORLD_CHILD_MARKER = 4,
    MAP_WORLD_CHILD_INFO = 5,
    MAP_WORLD_CHILD_INSET = 6,
    MAP_WORLD_CHILD_TITLE = 7,
    MAP_WORLD_CHILD_TAG = 8,        // tag of mission m: child m + 8
};

// Messages: 64 opens (1) or closes (0) the panel; the travel dialog answers
// 74 with a DistrictRecord.
constexpr uint32_t MAP_WORLD_MSG_OPEN = FR_MSG_CONTROL;
// Message 65: the panel's instance, written through the argument (a CMapWorld**).
constexpr uint32_t GM_MAP_WORLD_MSG_INSTANCE = FR_MSG_CONTROL + 1;
constexpr uint32_t MAP_WORLD_DIALOG_MSG_ANSWER = FR_MSG_CONTROL + 10;
// Notifications: the close button's and the panel's own close (6); the
// travel dialog's choice (11).
constexpr uint32_t MAP_WORLD_NOTIFY_CLOSE = FR_NOTIFY_CONTROL;
constexpr uint32_t MAP_WORLD_DIALOG_NOTIFY_CHOSEN = 11;

// Timers: the close after a travel, the hold that zooms out.
enum : int32_t {
    MAP_WORLD_TIMER_CLOSE = 0,
    MAP_WORLD_TIMER_HOLD = 1,
};
constexpr float MAP_WORLD_CLOSE_DELAY = 0.5f;
constexpr float MAP_WORLD_HOLD_DELAY = 0.2f;
// A world zooms when its bounds are wider or taller than this (map units).
constexpr uint32_t MAP_WORLD_ZOOM_EXTENT = 2048;
// A zoom animation's progress per second (0.4 s in all).
constexpr float MAP_WORLD_ZOOM_RATE = 2.5f;
// The camera's smoothing time, seconds.
constexpr float MAP_WORLD_SMOOTHING = 0.25f;
// A coordinate within this of 0 counts as no position.
constexpr float MAP_WORLD_NO_POSITION = 0.0001f;
// A drag starts beyond this squared distance from the press (pixels).
constexpr float MAP_WORLD_DRAG_SQUARED = 9.0f;
// Tags in the close view: the view widened by these pixels on each side.
constexpr float MAP_WORLD_TAG_MARGIN_X = 200.0f, MAP_WORLD_TAG_MARGIN_Y = 100.0f;
// The information panel and the inset stand this far from their point.
constexpr float MAP_WORLD_INFO_OFFSET = 28.0f;
constexpr float MAP_WORLD_INSET_OFFSET = 28.0f;
// Art (image file ids) and the cursors' hot spots.
constexpr uint32_t MAP_WORLD_CURSOR_CLOSE_FILE = 52795;      // in the close view of a zoomable world
constexpr uint32_t MAP_WORLD_CURSOR_OVERVIEW_FILE = 52793;
constexpr uint32_t MAP_WORLD_CURSOR_HOT = 11;
constexpr uint32_t MAP_WORLD_MARKER_FILE = 23867;
constexpr float MAP_WORLD_MARKER_SIZE = 32.0f;
// Strings: the close button, the leave button, the inset button, the titles
// (with the map's name, observing) and the hint after the title.
constexpr uint32_t MAP_WORLD_CLOSE_STRING = 40;
constexpr uint32_t MAP_WORLD_LEAVE_STRING = 512;
constexpr uint32_t MAP_WORLD_INSET_STRING = 699;
constexpr uint32_t MAP_WORLD_TITLE_STRING = 688;
constexpr uint32_t MAP_WORLD_TITLE_OBSERVING_STRING = 689;
constexpr uint32_t MAP_WORLD_HINT_STRING = 698;
// The key that walks to the point under the pointer (with Ctrl and Shift),
// the inset's key, and the inset's on/off preference.
constexpr uint32_t MAP_WORLD_WALK_KEY = 84;
constexpr uint32_t MAP_WORLD_INSET_KEY = 182;
constexpr uint32_t MAP_WORLD_INSET_PREF = 70;

// The camera: the close view's centre following its target, blended with
// the whole world's fit by the zoom blend (0 overview, 1 close view).
struct CMapWorldCamera {
    SmoothPoint2d centre = {MAP_WORLD_SMOOTHING, {0, 0}, {0, 0}, {0, 0}};
    float viewSize[2] = {1, 1};     // pixels
    float blend = 0;
    MapViewRect visible = {};       // cached while valid
    uint32_t valid = 0;
    uint32_t worldSize[2] = {};     // detail columns x 512, detail rows x 512
    MapRect bounds = {};            // the world record's words 8-11
};

// The visible rectangle (computed when not valid, then cached).
MapViewRect MapWorldCameraVisible(CMapWorldCamera* camera);
// Map units per pixel.
float MapWorldCameraScale(CMapWorldCamera* camera);
void MapWorldCameraSetViewSize(CMapWorldCamera* camera, float width, float height);
// The target clamped into the bounds at the close scale; jump sets the centre too.
void MapWorldCameraSetTarget(CMapWorldCamera* camera, Vec2 point, uint32_t jump);
void MapWorldCameraSetBlend(CMapWorldCamera* camera, float blend);
// The centre follows the target; whether the cached rectangle is still valid.
bool MapWorldCameraUpdate(CMapWorldCamera* camera, float dt);

// The panel's instance (bound to its frame: CtlInstanceOps::frame).
struct CMapWorld : CtlInstanceOps {
    uint32_t world = 0;
    uint32_t canZoom = 1;
    Vec2 pressPoint = {MAP_UNSET, MAP_UNSET};
    CMapWorldCamera camera;
    Vec2 lastMouse = {MAP_UNSET, MAP_UNSET};
    CMapView* view = nullptr;
    uint32_t outside = 0;
    uint32_t state = MAP_WORLD_CREATED;
    float progress = 1.0f;
    MapRect content = {};
    uint32_t phase = 3;
    uint32_t insetOffered = 0;
};

uint32_t GmMapWorldProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Pieces of the panel, for the tests ------------------------------------------------------------

// The panel of a frame (null when the frame has none).
CMapWorld* MapWorldOf(HFrame frame);
// A world-map point in panel pixels and back.
Vec2 MapWorldToPixels(CMapWorld* w, Vec2 point);
Vec2 MapWorldFromPixels(CMapWorld* w, Vec2 pixels);
// A mission's point on the world map: its position, else its area's middle.
Vec2 MapMissionWorldPos(uint32_t mission);
// The position marker's point (remembered across panels while the avatar is gone).
Vec2 MapWorldPlayerPos(CMapWorld* w);
// Forgets the remembered position (a new session's start).
void MapWorldForgetPlayerPos();
// The tags' look (1 the overview's) and enabling for the current state and phase.
uint32_t MapWorldTagLook(const CMapWorld* w);
uint32_t MapWorldTagEnabled(const CMapWorld* w);
// The inset's rectangle in map units.
MapViewRect MapWorldInsetRect(const CMapWorld* w);
