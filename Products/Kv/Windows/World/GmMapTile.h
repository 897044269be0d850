// GmMapTile: the world map's detail tiles and fog, and two geometry builders
// the world map view and the mission map's image layer share.
//
// - The tile cache holds the detail tiles of one world (512 x 512 world-map
//   units each, tile (c, r) covering x 512c..512c+512, y 512r..512r+512):
//   a request creates a tile and only opens its file (an asynchronous read);
//   an update loads at most one tile whose read completed, and a loaded tile
//   fades in over 0.25 s (a tile loaded at once shows at once); a tile not
//   requested for 10 s is destroyed. A tile whose file is missing or does
//   not decode stays without a model until then. The first tile material
//   the device cannot prepare disables the cache for good.
// - Fog: the character client's explored-cell bitmap (cells of 32 units,
//   bit column + width x row) gives each cell corner the explored share of
//   the four cells touching it. A detail tile draws its 16 x 16 cells as
//   quads whose corners carry that value, which indexes the fog ramp
//   texture; the mid level's DXT3 alpha is rewritten block by block (a
//   4 x 4 block per cell) where the cells changed.
// - The grid model lays textures of tw x th texels over a rectangle, one
//   part per tile; the shade frame darkens a border band inside a rectangle
//   and everything between it and an outer rectangle.
//
// Drawing space: x = map x, y = -map y (y up), z = 0. Invariants: a tile is
// in the hash (and its ordered list, the tile list) from its request to its
// eviction, and in at most one of the pending and fading lists; a pending
// tile has a file and no model. Main context only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Gr/GrTypes.h"

// Units of a detail tile and of an explored cell; cells per tile side.
constexpr uint32_t MAP_TILE_UNITS = 512;
constexpr uint32_t MAP_CELL_UNITS = 32;
constexpr uint32_t MAP_TILE_CELLS = MAP_TILE_UNITS / MAP_CELL_UNITS;
// Seconds of a loaded tile's fade-in, and of use after which it is evicted.
constexpr float MAP_TILE_FADE_SECONDS = 0.25f;
constexpr float MAP_TILE_KEEP_SECONDS = 10.0f;
// The fog ramp's image file id (loaded with the interface art's flag 16).
constexpr uint32_t MAP_FOG_RAMP_FILE = 52024;
// Mid-level pixels per explored cell (one 4 x 4 DXT3 block).
constexpr uint32_t MAP_MID_PIXELS_PER_CELL = 4;

// States of the tile cache.
enum : uint32_t {
    MAP_TILE_CACHE_DISABLED = 0,   // the device refused a tile material: no further tiles
    MAP_TILE_CACHE_UNTESTED = 1,   // no tile material offered to the device yet
    MAP_TILE_CACHE_ACCEPTED = 2,
};

// The explored-cell bitmap: width (a multiple of 32) x height bits, row
// after row; cells is null when there is none.
struct MapExplored {
    const uint32_t* cells;
    uint32_t width;
    uint32_t height;
};
// The character client's bitmap of the current world.
MapExplored MapExploredCurrent();
// Whether a cell lies in the bitmap and is explored.
bool MapExploredCell(const MapExplored& explored, int64_t column, int64_t row);
// The 9-bit neighbourhood of a cell: bit 3 (dr + 1) + (dc + 1) is set when
// cell (column + dc, row + dr) exists and is explored; 0 for an empty bitmap.
uint32_t MapFogNeighbours(const MapExplored& explored, int64_t column, int64_t row);
// The fog values (0-1) of a cell's corners: each the explored share of the
// four cells touching it ("top" is the row of smaller map y).
struct MapFogCorners {
    float tl, tr, bl, br;
};
MapFogCorners MapFogCornersOf(uint32_t neighbours);

// A fog vertex (vertex format 0x301): position, the tile texture's
// coordinates and, as the second coordinate set, the fog value twice.
struct MapFogVertex {
    float x, y, z;
    float u, v;
    float fog[2];
};
static_assert(sizeof(MapFogVertex) == 28, "the fog vertex's layout");
constexpr uint32_t MAP_FOG_VERTEX_FORMAT = 0x301;
constexpr uint32_t MAP_FOG_GRID_VERTICES = MAP_TILE_CELLS * MAP_TILE_CELLS * 4;
constexpr uint32_t MAP_FOG_GRID_INDICES = MAP_TILE_CELLS * MAP_TILE_CELLS * 6;
// The fog grid of tile (column, row): the quad of cell (i, j) (row i, column
// j) has the vertices top-left, top-right, bottom-left, bottom-right at a =
// 4 (16 i + j), texture coordinates (j/16, i/16) to ((j+1)/16, (i+1)/16),
// the fog of explored cell (16 column + j, 16 row + i), and the triangles
// (a, a+3, a+2), (a, a+1, a+3).
void MapFogGridFill(const MapExplored& explored, uint32_t column, uint32_t row, MapFogVertex* vertices,
                    uint16_t* indices);
// That grid of the current bitmap as a geoset (null when the engine refuses it).
HGrGeoset MapFogGridBuild(uint32_t column, uint32_t row);

// A detail tile (the first two words are its key).
struct MapTile {
    uint32_t column, row;
    HashEntry entry;    // hash value, link in the tile list, link in its bucket
    ListNode queue;     // link in the pending or the fading list
    float fade;         // seconds of fade-in left
    HFile file;         // null when the tile has no file
    float lastUse;      // the view's clock at the last request
    HGrModel model;     // null until loaded
};

struct MapTileCache {
    HGrTexture ramp;
    Hash tiles;         // by the 8 bytes of (column, row); its list is the tile list
    List pending;       // tiles whose file is being read
    List fading;        // tiles fading in
    uint32_t state;
    uint32_t world;
};

// An empty cache for world 0-7 with the fog ramp loaded.
MapTileCache* MapTileCacheCreate(uint32_t world);
// The file name of detail tile (column, row) of a world (0-7), null beyond
// the world's detail grid or where the tile table names none (world 7).
const char16_t* MapTileName(uint32_t world, uint32_t column, uint32_t row);
// Destroys every tile, closes the ramp and frees the cache (null is ignored).
void MapTileCacheDestroy(MapTileCache* cache);
// Creates tile (column, row) when it is absent (not while disabled) and
// opens its file; with loadNow a tile with a file is loaded at once and
// shown without a fade. Stamps the tile's use time.
void MapTileCacheRequest(MapTileCache* cache, uint32_t column, uint32_t row, float time, bool loadNow);
// Loads the first pending tile whose read completed (at most one), then
// advances the fades by dt seconds.
void MapTileCacheUpdate(MapTileCache* cache, float dt);
// Destroys the tiles last requested 10 s or more before now.
void MapTileCacheEvict(MapTileCache* cache, float now);
// Appends a loaded tile's model to a draw list, white with alpha x (the
// share of its fade done) in floor(x 255); nothing for a tile without one.
void MapTileCacheDrawTile(MapTileCache* cache, uint32_t column, uint32_t row, TArray<HGrModel>* drawList,
                          float alpha);
// The tile with that key, or null.
MapTile* MapTileCacheFind(const MapTileCache* cache, uint32_t column, uint32_t row);

// A rectangle of detail tiles: columns left..right - 1, rows top..bottom - 1.
struct MapTileRect {
    int32_t left, top, right, bottom;
};
// Rebuilds the fog of the loaded tiles in a tile rectangle (negative starts
// taken as 0) from the current bitmap.
void MapTileCacheRefreshFog(MapTileCache* cache, const MapTileRect& tiles);
// The detail tiles whose fog an explored-cell change in a rectangle of
// world-map units reaches: from floor((left - 128) / 512), floor((top -
// 128) / 512) up to ceil((right + 128) / 512), ceil((bottom + 128) / 512).
MapTileRect MapTileRectOfArea(float left, float top, float right, float bottom);

// The mid level: one DXT3 texture of size x size pixels per mid tile (rows
// outer, columns inner), four pixels a side per explored cell.
struct MapMidLevel {
    const HGrTexture* textures;
    uint32_t columns, rows;
    uint32_t size;
};
// Rewrites the alpha of the mid textures in the pixel rectangle [x0, x1) x
// [y0, y1) of the whole level from the current bitmap; colours stay. Skipped
// (and logged) when the level is not four pixels wide per explored cell.
void MapMidFogWrite(const MapMidLevel& level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
// The same from a given bitmap.
void MapMidFogWriteFrom(const MapExplored& explored, const MapMidLevel& level, uint32_t x0, uint32_t y0, uint32_t x1,
                        uint32_t y1);
// The 16-byte DXT3 block of an explored cell: 4-bit alphas floor((L + (R -
// L) wc) 15) with L and R the corner values interpolated down the block's
// rows (weights 0, 0.25, 0.5, 0.75), row by row, least significant first;
// all 0 for a cell without an explored neighbour; the colour half is 0.
void MapMidFogBlock(const MapExplored& explored, int64_t column, int64_t row, uint8_t block[16]);
// Where a mid tile's sub-rectangle is written: its origin and its size, a
// power of two in [4, size]; the origin moves back when the raised size
// would pass the tile's end. False when the tile and the rectangle (its
// start taken down to a multiple of 4) do not meet.
struct MapMidWrite {
    uint32_t x, y;           // pixel origin in the whole level
    uint32_t width, height;
};
bool MapMidWriteOf(const MapMidLevel& level, uint32_t tileColumn, uint32_t tileRow, uint32_t x0, uint32_t y0,
                   uint32_t x1, uint32_t y1, MapMidWrite* out);

// A rectangle in drawing units {x0, y0, x1, y1} (y0 the lower edge).
struct MapDrawRect {
    float x0, y0, x1, y1;
};

// A vertex of vertex format 0x101.
struct MapQuadVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(MapQuadVertex) == 20, "the quad vertex's layout");

// Tile (c, r) of a grid of columns x rows textures of tw x th texels over a
// rectangle: k = (x1 - x0) / (columns tw) units a texel, a tile k (tw - e)
// wide and k (th - e) high (e = 1: neighbours share their edge texel), laid
// from the top-left corner row by row; vertices top-left, bottom-left,
// top-right, bottom-right with coordinates inset by half a texel.
void MapGridTileFill(const MapDrawRect& rect, uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th,
                     uint32_t sharedEdge, uint32_t column, uint32_t row, MapQuadVertex vertices[4]);
// The triangles of a grid tile: (0, 1, 2), (2, 1, 3).
extern const uint16_t kMapGridTileIndices[6];
// The grid model: one part per tile with the materials in row-major order.
HGrModel MapGridModelBuild(const MapDrawRect& rect, uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th,
                           uint32_t sharedEdge, const HGrMaterial* materials);

// The shade frame: 16 vertices (u = v = the shade coordinate) and 16
// triangles; full shade at the inner rectangle's corners and the outer
// corners, none w inside the inner corners along its edges.
constexpr uint32_t MAP_SHADE_VERTICES = 16;
constexpr uint32_t MAP_SHADE_INDICES = 48;
constexpr uint32_t MAP_SHADE_RAMP_SIDE = 32;
void MapShadeFrameFill(const MapDrawRect& inner, const MapDrawRect& outer, float width,
                       MapQuadVertex vertices[MAP_SHADE_VERTICES]);
extern const uint16_t kMapShadeIndices[MAP_SHADE_INDICES];
// Row i of the shade ramp texture: 255 - floor(i 0.032258064 255).
uint8_t MapShadeRampValue(uint32_t row);
// The shade frame model (its ramp texture and material made here), and the
// new geometry of an existing one.
HGrModel MapShadeFrameBuild(const MapDrawRect& inner, const MapDrawRect& outer, float width);
void MapShadeFrameUpdate(HGrModel model, const MapDrawRect& inner, float width, const MapDrawRect& outer);
