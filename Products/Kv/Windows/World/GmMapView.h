// GmMapView: the world map view (CMapView): one world of the world map drawn
// into whatever frame owns it (the world map panel, with an animated
// backdrop; the mission map's world layer, without one). The host feeds it
// the view rectangle, the zoom blend, the opacity and the player position
// every frame.
//
// Three picture levels cover the world's rectangle (0, -rows 512) to
// (columns 512, 0) in drawing units (x = map x, y = -map y):
// - coarse: the world record's words 3 x 4 tiles, always drawn (an opaque
//   black texture where the tile table has no name);
// - mid: words 6 x 7 DXT3 textures of S x S pixels, S = (detail columns x
//   512 / 8) / mid columns, their colour copied from the named images and
//   their alpha the fog of the explored cells; drawn while the zoom blend is
//   below 1;
// - detail: the tile cache's 512-unit tiles with their fog grids, drawn
//   while the zoom blend is above 0 (alpha b^(1/4)).
// Over them: the frontier outlines, the grain, the backdrop (two layers), the
// route dots of the trail grid and the shade frame around the bounds, all in
// one draw list of batches rendered in order; the quest marker (an arrow
// toward a quest elsewhere, or a spinning marker at the quest's point) is
// the overlay.
//
// Units: world-map units (one is 96 game units). Rectangles given in map
// units are {left, top, right, bottom} with top < bottom. Main context only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/Windows/World/GmMapFrontier.h"
#include "Products/Kv/Windows/World/GmMapRules.h"
#include "Products/Kv/Windows/World/GmMapTile.h"

// A rectangle of map units {left, top, right, bottom}.
struct MapViewRect {
    float left, top, right, bottom;
};

// Art of the view (image file ids).
constexpr uint32_t MAP_VIEW_BACKDROP_A0_FILE = 78881;
constexpr uint32_t MAP_VIEW_BACKDROP_A1_FILE = 78880;
constexpr uint32_t MAP_VIEW_BACKDROP_B_FILE = 72304;
constexpr uint32_t MAP_VIEW_GRAIN_FILE = 72168;
constexpr uint32_t MAP_VIEW_ROUTE_DOT_FILE = 66630;
constexpr uint32_t MAP_VIEW_QUEST_FILE = 111829;

// Game units of a trail cell, and the half size of a route dot in map units.
constexpr float MAP_VIEW_TRAIL_CELL = 1152.0f;
constexpr float MAP_VIEW_DOT_HALF = 4.0f;
// The quest marker: its size in pixels, its spin (pi/8 a second) and the
// distance within which it fades near the player in the close view.
constexpr float MAP_VIEW_QUEST_PIXELS = 24.0f;
constexpr float MAP_VIEW_QUEST_SPIN = 0.3926991f;
constexpr float MAP_VIEW_QUEST_FADE_DISTANCE = 36.0f;
// Shade frame border widths: the world in view, or the view elsewhere.
constexpr float MAP_VIEW_SHADE_WIDE = 85.0f;
constexpr float MAP_VIEW_SHADE_NARROW = 16.0f;
// The route and quest models' render layer.
constexpr uint32_t MAP_VIEW_LAYER = 6;
// A window size change counts beyond this (map units, per axis).
constexpr float MAP_VIEW_WINDOW_EPSILON = 0.01f;
// The mid level's fog is rewritten this many pixels beyond a changed area.
constexpr uint32_t MAP_VIEW_MID_FOG_MARGIN = 16;
// Quest entries and the value of "no entry to draw".
constexpr uint32_t MAP_VIEW_QUEST_ELSEWHERE = 0;
constexpr uint32_t MAP_VIEW_QUEST_HERE = 1;
constexpr uint32_t MAP_VIEW_QUEST_NONE = 2;
// The most route dots (four vertices each, 16-bit indices).
constexpr uint32_t MAP_VIEW_MAX_DOTS = 16383;

struct MapViewQuestEntry {
    float x, y;            // map point; MAP_UNSET when unset
    float angle;
    HGrModel model;
};

struct CMapView {
    uint32_t coarseColumns, coarseRows;
    uint32_t midColumns, midRows;
    uint32_t midSize;                  // S pixels
    uint32_t detailColumns, detailRows;
    MapTileCache* tiles;
    HGrModel backdropA, backdropB;     // only with the animated backdrop
    HGrModel grain;
    uint32_t backdropOn;
    uint32_t firstRequest;             // 1 until the first tile request
    HGrModel shade;
    MapDrawRect shadeExtent;           // left, bottom, right, top (drawing units)
    GmMapFrontierOwner frontier;
    TArray<HGrModel> frontierModels{64};
    uint32_t windowColumns, windowRows;
    HGrDynaset routeSet;
    uint32_t routeOn;
    HGrModel route;
    uint32_t routeCell[2];             // the player's trail cell at the last rebuild
    HGrModel coarse;
    float player[2];                   // map point; (0, 0) until given
    int32_t questId;                   // -1 when none
    MapViewQuestEntry quest[2];        // 0: arrow toward a quest elsewhere; 1: marker at its point
    uint32_t questToDraw;              // MAP_VIEW_QUEST_*
    uint32_t questAlpha;               // 0-255
    TArray<uint32_t> batchEnds{64};
    TArray<HGrModel> drawList{64};
    TArray<float> routePoints{32};     // x, y pairs
    float clock;
    float opacity;
    float lastViewSize[2];
    MapViewRect view;                  // the area to draw
    uint32_t world;
    TArray<HGrTexture> midTextures;
    HGrModel mid;
    int32_t windowOrigin[2];           // the window's first tile column and row
    float viewOrigin[2];
    MapRect focus;                     // the current map's content rectangle
    MapDrawRect bounds;                // left, -bottom, right, -top (drawing units)
    float zoomBlend;                   // 0 overview .. 1 close view
    float scale;                       // map units per pixel
};

// Builds everything of a world 0-6 view; backdrop adds the animated backdrop.
CMapView* MapViewCreate(uint32_t world, uint32_t backdrop);
// Closes every model, vertex set and texture, the frontier and the tile cache (null is ignored).
void MapViewDestroy(CMapView* view);
// The frame's work: clock, tile loading and eviction, backdrop motion, the marker's spin.
void MapViewUpdate(CMapView* view, float dt);
// Draws the levels, frontier, grain, backdrop, route dots and shade frame.
void MapViewDraw(CMapView* view);
// Draws the quest marker.
void MapViewDrawOverlay(CMapView* view);
void MapViewSetViewRect(CMapView* view, const MapViewRect& rect);
void MapViewSetWindow(CMapView* view, const MapViewRect& rect);
void MapViewSetBounds(CMapView* view, const MapViewRect& rect);
void MapViewSetFocus(CMapView* view, const MapRect& rect);
void MapViewSetPlayerPos(CMapView* view, float x, float y);
// Opacity and zoom blend lie in [0, 1] (assertions: the callers clamp).
void MapViewSetOpacity(CMapView* view, float value);
void MapViewSetZoomBlend(CMapView* view, float value);
void MapViewSetScale(CMapView* view, float unitsPerPixel);
void MapViewSetRouteDots(CMapView* view, uint32_t on);
// Points in map units, MAP_UNSET x for unset.
void MapViewSetQuestMarker(CMapView* view, int32_t questId, Vec2 elsewhere, Vec2 point);
void MapViewClearQuestMarker(CMapView* view);
// After the explored cells changed in a rectangle of map units: the detail
// tiles it reaches rebuild their fog grids, the mid level rewrites its alpha.
void MapViewRefreshFog(CMapView* view, const MapViewRect& rect);
// After location states changed: the frontier reloads its sources and its
// models are collected again.
void MapViewRebuildFrontier(CMapView* view);

// Pieces the drawing uses, for the tests ------------------------------------------------------------

// The mid level's pixel rectangle the fog refresh of an area rewrites.
struct MapViewPixels {
    uint32_t x0, y0, x1, y1;
};
MapViewPixels MapViewMidFogPixels(const CMapView* view, const MapViewRect& rect);
// The player's trail cell, clamped into a grid of width x height.
void MapViewTrailCell(const CMapView* view, uint32_t width, uint32_t height, uint32_t cell[2]);
// The map point of a route dot of trail cell (column, row) with word G.
Vec2 MapViewRouteDot(const CMapView* view, uint32_t column, uint32_t row, uint16_t word);
