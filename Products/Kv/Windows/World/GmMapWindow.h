// GmMapWindow: the mission map window (MapWindowProc): the map the player is
// on seen from above, built from an ordered list of map layers (GmMapLayers)
// over one viewport that maps frame pixels to map points. One procedure
// serves two hosts: the game window "MapWindow" of the game view's registry
// (a follow viewport: it follows the player and zooms) and child 6 of the
// world map panel (style bit 0x400: a fit viewport showing the whole mission
// area, with a callout wedge toward the map's place on the world map).
//
// Map points are world-map units (x east, y south; 96 game units a unit);
// the layers draw at x = map x, y = -map y. Main context only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Smooth.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/Windows/World/GmMapRules.h"

// Frame style bit of the world panel's child: the fit viewport and the callout.
constexpr uint32_t MAP_WINDOW_STYLE_FIT = 0x400;
// Message 64: the callout point (two floats, parent coordinates).
constexpr uint32_t MAP_WINDOW_MSG_CALLOUT = FR_MSG_CONTROL;
// Message 65: the window's instance, written through the argument (a CMapWindow**).
constexpr uint32_t MAP_WINDOW_MSG_INSTANCE = FR_MSG_CONTROL + 1;
// Notification of a drop inside the map, with a pointer to the game point.
constexpr uint32_t MAP_WINDOW_NOTIFY_DROP = FR_NOTIFY_CONTROL;
// The UI messages the window passes on to its layers.
constexpr uint32_t MAP_WINDOW_UI_FIRST = FR_MSG_UI;
constexpr uint32_t MAP_WINDOW_UI_LAST = UI_MSG_TRADE_ACCEPTED;
// Zoom (pixels per map unit): its range, the start value of a map with its
// own image, the wheel's step (120 a notch: half a zoom step) and the
// right-drag's factor per normalised unit.
constexpr float MAP_ZOOM_MIN = 1.0f;
constexpr float MAP_ZOOM_MAX = 3.5f;
constexpr float MAP_ZOOM_OWN_IMAGE = 2.5f;
constexpr float MAP_ZOOM_PER_WHEEL = 0.004166667f;
constexpr float MAP_ZOOM_PER_DRAG = 0.25f;
// Recentring is held back this long after a drag (observing: longer).
constexpr float MAP_HOLD_PLAYING = 1.0f;
constexpr float MAP_HOLD_OBSERVING = 6.0f;
// The centre's smoothing time, seconds.
constexpr float MAP_CENTRE_SMOOTHING = 1.0f;
// A player point counts as moved beyond this squared distance (map units).
constexpr float MAP_MOVED_SQUARED = 0.0004f;
// An observer's view recentres once the point leaves the visible rectangle
// less this share of its smaller side.
constexpr float MAP_OBSERVER_MARGIN = 0.125f;
// The mouse record's modifier bits of the walk order (Ctrl and Shift).
constexpr uint32_t MAP_WALK_MODIFIERS = 0x2 | 0x4;
// The drag cursor and its hot spot.
constexpr uint32_t MAP_DRAG_CURSOR_FILE = 89821;
constexpr uint32_t MAP_DRAG_CURSOR_HOT = 6;
// The arrow: its art (own, observing) and its quad (drawing units, tip up).
constexpr uint32_t MAP_ARROW_FILE = 23867;
constexpr uint32_t MAP_ARROW_OBSERVER_FILE = 158487;
constexpr float MAP_ARROW_HALF_WIDTH = 16.0f;
constexpr float MAP_ARROW_TOP = 20.5f;
constexpr float MAP_ARROW_BOTTOM = -11.5f;
// The title's strings: the window's name, and "name: map" with parameters 10 and 11.
constexpr uint32_t MAP_TITLE_STRING = 699;
constexpr uint32_t MAP_TITLE_WITH_MAP_STRING = 55784;
// The callout wedge: the content rectangle's insets (left, bottom, right,
// top) and its colour (black, alpha 96).
constexpr uint32_t MAP_CALLOUT_COLOUR = 0x60000000;
// The render layer of the map's models.
constexpr uint32_t MAP_LAYER_RENDER = 6;

// The viewport: the mapping between the frame's pixels and map points.
class CMapViewport {
public:
    Vec2 lastPlayer = {0, 0};          // map point; the content's centre until a position is known
    HFrame frame = 0;
    float viewSize[2] = {0, 0};        // the frame's size in pixels (message 45)
    SmoothPoint2d centre = {};         // the view centre and its target
    MapRect allowed = {};              // the centre is clamped within
    uint32_t world = 0;                // the current map's world
    MapRect content = {};              // the current map's area on the world map

    virtual ~CMapViewport() = default;
    // Fits a visible size and centre to the frame (the fit viewport only).
    virtual void Adjust(float size[2], Vec2* centre) = 0;
    // Pixels per map unit.
    virtual float GetZoom() const = 0;
    virtual uint32_t FollowsPlayer() const { return 0; }
    virtual void SetCentre(Vec2 point, uint32_t jump) = 0;
};

// The game window's viewport: the zoom of the game UI context, follows the player.
class CMapViewportFollow : public CMapViewport {
public:
    void Adjust(float size[2], Vec2* centre) override;
    float GetZoom() const override;
    uint32_t FollowsPlayer() const override { return 1; }
    void SetCentre(Vec2 point, uint32_t jump) override;
};

// The world panel child's viewport: zoom 1, centred on the content, fitted
// to the part of the frame on the screen.
class CMapViewportFit : public CMapViewport {
public:
    void Adjust(float size[2], Vec2* centre) override;
    float GetZoom() const override { return 1.0f; }
    void SetCentre(Vec2 point, uint32_t jump) override;
};

// The visible map rectangle {left, top, right, bottom}.
struct MapVisibleRect {
    float left, top, right, bottom;
};

// Content and allowed rectangles, world and start position from the current map.
void MapViewportInit(CMapViewport* viewport, HFrame frame);
// The centre clamped into the allowed rectangle at the current zoom.
Vec2 MapViewportClamp(const CMapViewport* viewport, Vec2 point);
// The zoom clamped to [1, 3.5] into the game UI context, then SetCentre(target, jump).
void MapViewportSetZoom(CMapViewport* viewport, float zoom);
// The visible size (view size / zoom, through Adjust) and the centre it goes with.
void MapViewportVisible(const CMapViewport* viewport, float size[2], Vec2* centre);
MapVisibleRect MapViewportVisibleRect(const CMapViewport* viewport);
// The drawing view of the visible rectangle (view and projection stacks).
void MapViewportApplyView(const CMapViewport* viewport);
// A normalised frame point (-1..1, y up) as a map point.
Vec2 MapViewportScreenToMap(const CMapViewport* viewport, Vec2 point);
// Game point to map point and back, over the content rectangle and the map's rectangle.
Vec2 MapViewportGameToMap(const CMapViewport* viewport, Vec2 game);
Vec2 MapViewportMapToGame(const CMapViewport* viewport, Vec2 map);
// The player's map point (controlled avatar, else the followed marker, else the last one).
Vec2 MapViewportGetPlayerPos(CMapViewport* viewport);
// The camera's eye as a map point.
Vec2 MapViewportGetCameraPos(const CMapViewport* viewport);
// Strictly inside the visible rectangle shrunk by margin on every side.
bool MapViewportIsInside(const CMapViewport* viewport, Vec2 point, float margin);

// A layer of the map (GmMapLayers.h).
class IMapLayer;

// The window's instance (bound to its frame: CtlInstanceOps::frame).
struct CMapWindow : CtlInstanceOps {
    uint32_t frameSize[2] = {};
    uint32_t dragging = 0;
    Vec2 lastMouse = {};               // normalised frame point of the last press or move
    Vec2 lastPlayer = {};              // the player's map point of the previous frame
    TArray<IMapLayer*> layers{64};     // drawing order
    float arrowOpacity = 0;
    HGrModel arrow = nullptr;
    float recentreHold = 0;            // seconds
    CMapViewport* viewport = nullptr;
    Vec2 calloutPoint = {};            // parent coordinates (message 64)
};

uint32_t MapWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Pieces of the window, for the tests ----------------------------------------------------------

// The window of a frame (null when the frame has none).
CMapWindow* MapWindowOf(HFrame frame);
// The callout wedge's triangles for a point (window coordinates) and a
// content rectangle {left, bottom, right, top} (the build record's client): 0, 1 or 2 triangles of
// three points each, written to out (room for 6 points); the count.
uint32_t MapWindowCalloutTriangles(Vec2 point, const float* content, Vec2* out);
// Adds the callout wedge toward a point of the parent frame to the frame's
// content: its triangles (MapWindowCalloutTriangles on the build record's
// client) filled with one colour, as a model in the given layer.
void MapWindowAddCallout(HFrame frame, HFrame parent, Vec2 point, const FrBuildRecord* build, uint32_t colour,
                         uint32_t layer);
