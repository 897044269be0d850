// GmMapTile: see the header.
#include "Products/Kv/Windows/World/GmMapTile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgBlt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Text/ConstWorldMap.h"

namespace {

// The ramp and the tiles' loads: the interface art's flag; a tile texture
// adopts the decoded image and keeps one level.
constexpr uint32_t kRampLoadFlags = GR_TEX_FULL_DETAIL;
constexpr uint32_t kTileTextureFlags = GR_TEX_TAKE_OVER | GR_TEX_SINGLE_LEVEL;
constexpr uint32_t kInitialBuckets = 8;
// The detail tiles' zoom in the world map tile table.
constexpr uint32_t kDetailZoom = 0;
// Indices into a world record's words: the detail grid's size in tiles, against which MapTileName
// checks a column and row.
constexpr uint32_t kDetailColumnsWord = 1, kDetailRowsWord = 2;

// The tile material: one pass blended over the frame by its alpha, two
// layers: the tile's colour with the part colour's alpha kept, then the
// ramp's alpha (second coordinate set: the fog value) times the constant.
constexpr uint32_t kTileBlend[1] = {7};
constexpr uint32_t kTileLayerCounts[1] = {2};
constexpr uint32_t kTileArgs[2] = {0x9, 0x202};
constexpr uint32_t kTileColourModes[2] = {0, 0};
constexpr uint32_t kTileAlphaModes[2] = {16, 13};
constexpr uint32_t kTileLayerFlags[2] = {384, 384};
constexpr int32_t kTileCoordSources[2] = {0, 1};
constexpr int32_t kTileTransforms[2] = {-1, -1};
constexpr uint32_t kMaterialFlags = 0x3E0;

// The fog grid's and the shade frame's geosets own their blocks.
constexpr uint32_t kOwnBoth = GR_GEO_OWN_INDICES | GR_GEO_OWN_VERTICES;
constexpr uint32_t kQuadFormat = 0x101;

// The mid level's written image and its copy (alpha only).
constexpr uint32_t kMidImageFlags = GR_TEX_KEEP_IMAGE | GR_TEX_FULL_DETAIL | GR_TEX_SINGLE_LEVEL;
// A DXT3 block covers 4 x 4 texels: 8 bytes of alpha, four bits a texel, then 8 bytes of colour.
// MapMidFogBlock fills the alpha half and leaves the colour half zero.
constexpr uint32_t kDxt3BlockBytes = 16;

// The shade frame's ramp texture and material.
constexpr float kShadeRampStep = 0.032258064f;
constexpr uint32_t kShadeTextureFlags = GR_TEX_SINGLE_LEVEL;
constexpr uint32_t kShadeOp = 15, kShadeLayerFlags = 154, kShadeSortOrder = 15;
// Texture coordinates at the centre of the ramp's first row (full shade) and of row 31 (no shade).
// At a texel centre, filtering mixes in no neighbouring row.
constexpr float kShadeFull = 0.5f / MAP_SHADE_RAMP_SIDE, kShadeNone = 31.5f / MAP_SHADE_RAMP_SIDE;

// Tiles reached by a change of explored cells: the change's rectangle
// widened by a quarter tile on every side.
constexpr float kFogReach = 128.0f;

// Hashes both words together. Two tiles may share a key, so a lookup must still compare column and
// row, as MapTileCacheFind does.
uint32_t TileKey(uint32_t column, uint32_t row)
{
    const uint32_t words[2] = {column, row};
    return HashKeyFromBytes(words, sizeof words);
}

// The model's transform: identity (the fog grid is laid in drawing units).
void SetIdentity(HGrModel model)
{
    // The push and pop leave the caller's model transform as it was; the identity exists on the
    // stack just long enough for the model to take it.
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_MODEL, 1);
}

// Releases a tile in whatever state it is: waiting, fading, shown or failed. Pending and fading
// link through the same field, MapTile::queue, so a tile is on one of them at most and one unlink
// serves both. It must leave the list and the table before its memory is freed.
void DestroyTile(MapTileCache* cache, MapTile* tile)
{
    HandleCloseSafe(tile->file);
    HandleCloseSafe(tile->model);
    ListUnlink(&cache->pending, tile);
    HashRemove(&cache->tiles, tile);
    MemFree(tile);
}

// The tile's model on a texture: null when the device refused the first
// material (the cache is then disabled).
HGrModel BuildTileModel(MapTileCache* cache, const MapTile* tile, HGrTexture texture)
{
    // The order matches the material's two layers: the tile's picture first, then the fog ramp,
    // which is looked up with the second coordinate set.
    const HGrTexture textures[2] = {texture, cache->ramp};
    HGrMaterial material = GrMaterialCreateEx(1, kTileBlend, kTileLayerCounts, 2, kTileArgs, textures, kTileColourModes,
                                              kTileAlphaModes, kTileLayerFlags, kTileCoordSources, kTileTransforms,
                                              kMaterialFlags, 0);
    // The first tile to get this far tests the device for the whole cache. The answer is kept in
    // the state: a refusal stops later loads and new tiles, while after acceptance a null material
    // costs only the tile at hand.
    if (cache->state == MAP_TILE_CACHE_UNTESTED) {
        if (material == nullptr || GrDevicePrepareMaterial(nullptr, material) == 0) {
            LogMsg(LOG_LEVEL_ERROR, "World map: the device cannot draw the tile material; detail tiles are off");
            cache->state = MAP_TILE_CACHE_DISABLED;
            HandleCloseSafe(material);
            return nullptr;
        }
        cache->state = MAP_TILE_CACHE_ACCEPTED;
    }
    if (material == nullptr) return nullptr;
    // The grid takes the explored cells as they are now. Cells explored later reach the model
    // through MapTileCacheRefreshFog.
    HGrGeoset geoset = MapFogGridBuild(tile->column, tile->row);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    if (model != nullptr) SetIdentity(model);
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    return model;
}

// Loads a tile's file into its model; false while it must wait (the cache
// is disabled, or the read has not completed and the load is not forced).
bool LoadTile(MapTileCache* cache, MapTile* tile, bool forced)
{
    ED_ASSERT(tile->model == nullptr);
    ED_ASSERT(tile->file != nullptr);
    if (cache->state == MAP_TILE_CACHE_DISABLED) return false;
    if (!forced && !FileIsAvailable(tile->file)) return false;
    // Tracks the decoding alone. If the picture decodes but the texture or model cannot be made,
    // the file is not reported as damaged and stays open.
    bool decoded = false;
    uint32_t bytes = 0;
    const void* const data = FileLoad(tile->file, &bytes);
    if (data != nullptr) {
        uint8_t** image = nullptr;
        ImgFormat format = IMG_FORMAT_NONE;
        ImgSize size = {0, 0};
        uint32_t levels = 0;
        if (GrImageLoad(bytes, static_cast<const uint8_t*>(data), &image, nullptr, &format, &size, &levels) != 0 &&
            image != nullptr) {
            decoded = true;
            // With GR_TEX_TAKE_OVER the texture adopts the image, so there is no GrImageFree here,
            // unlike in the mid level and shade ramp code.
            HGrTexture texture = GrTextureCreateFromImage(image, format, &size, levels, kTileTextureFlags);
            if (texture != nullptr) tile->model = BuildTileModel(cache, tile, texture);
            HandleCloseSafe(texture);
        }
        FileUnload(tile->file, data);
    }
    if (!decoded) {
        // A damaged or undecodable picture leaves the tile without a model.
        LogMsg(LOG_LEVEL_ERROR, "World map: tile %u, %u of world %u does not decode", tile->column, tile->row, cache->world);
        // The tile stays in the cache with neither file nor model. Further requests find it and do
        // not open the bad file again until the tile has been evicted.
        HandleClose(tile->file);
        tile->file = nullptr;
    }
    return true;
}

// Rounds up to a power of two: 0 and 1 give 1, 13 gives 16, 16 stays 16.
uint32_t NextPowerOfTwo(uint32_t n) { return n <= 1 ? 1 : std::bit_ceil(n); }

} // namespace

const char16_t* MapTileName(uint32_t world, uint32_t column, uint32_t row)
{
    const ConstWorldRecord* const w = ConstGetWorld(world);
    // A position outside the world's grid has no name. MapTileCacheRequest then keeps an empty
    // tile for it.
    if (column >= w->words[kDetailColumnsWord] || row >= w->words[kDetailRowsWord]) return nullptr;
    return ConstGetWorldMapTile(kDetailZoom, world, ConstMapCell{column, row});
}

// Explored cells -----------------------------------------------------------------------------------

MapExplored MapExploredCurrent()
{
    uint32_t words = 0, width = 0, height = 0;
    CharCliGetMapMaskInfo(&words, &width, &height);
    // A mask too short for its stated size counts as no mask, which keeps MapExploredCell from
    // reading past the end. A 100 x 50 map has 5000 cells and needs at least 157 words (5024
    // bits). The products are formed in 64 bits so that they cannot wrap.
    if (words == 0 || uint64_t(words) * 32 < uint64_t(width) * height) return MapExplored{nullptr, 0, 0};
    return MapExplored{CharCliGetMapMask(), width, height};
}

// Coordinates are signed and 64 bits wide so that callers can ask for neighbours beyond the map's
// edge; those read as unexplored, as does everything while there is no mask.
bool MapExploredCell(const MapExplored& explored, int64_t column, int64_t row)
{
    if (explored.cells == nullptr || column < 0 || row < 0 || column >= explored.width || row >= explored.height)
        return false;
    // Cells are packed row by row, lowest bit first. In a map 100 wide, column 5 of row 2 is bit
    // 205: word 6, bit 13.
    const uint64_t bit = uint64_t(row) * explored.width + uint64_t(column);
    return ((explored.cells[bit / 32] >> (bit % 32)) & 1) != 0;
}

// Packs the 3 x 3 block around a cell into nine bits, row by row from the top left: bit 0 is the
// upper left neighbour, bit 4 the cell itself, bit 8 the lower right one. A lone explored cell
// gives 16.
uint32_t MapFogNeighbours(const MapExplored& explored, int64_t column, int64_t row)
{
    uint32_t bits = 0;
    for (int64_t dr = -1; dr <= 1; ++dr)
        for (int64_t dc = -1; dc <= 1; ++dc)
            if (MapExploredCell(explored, column + dc, row + dr)) bits |= 1u << (3 * (dr + 1) + (dc + 1));
    return bits;
}

// Each corner is the mean of the four cells that meet there. Cells sharing a corner therefore
// compute the same value for it, and the fog has no seams, even across tiles. With just bits 3 and
// 4 set, the two left corners get 0.5 and the two right ones 0.25.
MapFogCorners MapFogCornersOf(uint32_t n)
{
    const auto b = [n](uint32_t k) { return float((n >> k) & 1); };
    return MapFogCorners{(b(0) + b(1) + b(3) + b(4)) / 4, (b(1) + b(2) + b(4) + b(5)) / 4,
                         (b(3) + b(4) + b(6) + b(7)) / 4, (b(4) + b(5) + b(7) + b(8)) / 4};
}

// Writes four vertices and six indices for each cell of the tile, row by row. The caller's arrays
// must hold MAP_TILE_CELLS squared times these numbers, and the vertex count must stay within
// 65536 because the indices are 16 bits wide.
void MapFogGridFill(const MapExplored& explored, uint32_t column, uint32_t row, MapFogVertex* vertices,
                    uint16_t* indices)
{
    for (uint32_t i = 0; i < MAP_TILE_CELLS; ++i) {
        for (uint32_t j = 0; j < MAP_TILE_CELLS; ++j) {
            const uint32_t a = 4 * (MAP_TILE_CELLS * i + j);
            const MapFogCorners f = MapFogCornersOf(
                MapFogNeighbours(explored, int64_t(MAP_TILE_CELLS) * column + j, int64_t(MAP_TILE_CELLS) * row + i));
            // Positions are absolute map units, not relative to the tile, which is why the models
            // need no transform of their own. Map rows grow downwards and drawing y grows upwards,
            // hence the negated y below.
            const float x0 = float(uint64_t(MAP_TILE_UNITS) * column + MAP_CELL_UNITS * j);
            const float y0 = float(uint64_t(MAP_TILE_UNITS) * row + MAP_CELL_UNITS * i);
            const float x1 = x0 + float(MAP_CELL_UNITS), y1 = y0 + float(MAP_CELL_UNITS);
            const float u0 = float(j) / MAP_TILE_CELLS, u1 = float(j + 1) / MAP_TILE_CELLS;
            const float v0 = float(i) / MAP_TILE_CELLS, v1 = float(i + 1) / MAP_TILE_CELLS;
            // Corners go top left, top right, bottom left, bottom right. The first coordinate pair
            // spans the whole picture over the tile; the second carries the corner's fog value in
            // both components.
            vertices[a + 0] = {x0, -y0, 0, u0, v0, {f.tl, f.tl}};
            vertices[a + 1] = {x1, -y0, 0, u1, v0, {f.tr, f.tr}};
            vertices[a + 2] = {x0, -y1, 0, u0, v1, {f.bl, f.bl}};
            vertices[a + 3] = {x1, -y1, 0, u1, v1, {f.br, f.br}};
            // Two triangles that share the diagonal from top left to bottom right.
            const uint16_t q[6] = {uint16_t(a), uint16_t(a + 3), uint16_t(a + 2),
                                   uint16_t(a), uint16_t(a + 1), uint16_t(a + 3)};
            std::memcpy(indices + 6 * (MAP_TILE_CELLS * i + j), q, sizeof q);
        }
    }
}

// The geoset owns both blocks through kOwnBoth, so nothing is freed here. The blocks are not
// zeroed, and the fill writes all their elements.
HGrGeoset MapFogGridBuild(uint32_t column, uint32_t row)
{
    auto* const vertices = static_cast<MapFogVertex*>(MEM_ALLOC(sizeof(MapFogVertex) * MAP_FOG_GRID_VERTICES, 0));
    auto* const indices = static_cast<uint16_t*>(MEM_ALLOC(sizeof(uint16_t) * MAP_FOG_GRID_INDICES, 0));
    MapFogGridFill(MapExploredCurrent(), column, row, vertices, indices);
    return GrGeosetCreate(MAP_FOG_GRID_VERTICES, MAP_FOG_VERTEX_FORMAT, vertices, MAP_FOG_GRID_INDICES, indices,
                          kOwnBoth);
}

// The tile cache ------------------------------------------------------------------------------------

MapTileCache* MapTileCacheCreate(uint32_t world)
{
    ED_ASSERT(world < CONST_WORLD_COUNT);
    auto* const cache = new MapTileCache;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(MAP_FOG_RAMP_FILE, name);
    cache->ramp = GrTextureLoad(name, kRampLoadFlags);
    HashInit(&cache->tiles, int32_t(offsetof(MapTile, entry)), kInitialBuckets);
    cache->tiles.maxBuckets = HASH_MAX_BUCKETS;
    // Both lists use the same link field of the tile. A tile can wait or fade, but never be on
    // both lists.
    ListInitAt(&cache->pending, int32_t(offsetof(MapTile, queue)));
    ListInitAt(&cache->fading, int32_t(offsetof(MapTile, queue)));
    cache->state = MAP_TILE_CACHE_UNTESTED;
    cache->world = world;
    return cache;
}

void MapTileCacheDestroy(MapTileCache* cache)
{
    if (cache == nullptr) return;
    while (auto* const tile = static_cast<MapTile*>(HashFirst(&cache->tiles))) DestroyTile(cache, tile);
    // The tiles go first, while the table they unlink themselves from still exists; the loop takes
    // the first entry afresh each time because DestroyTile removes it.
    HandleCloseSafe(cache->ramp);
    HashDestroy(&cache->tiles);
    delete cache;
}

MapTile* MapTileCacheFind(const MapTileCache* cache, uint32_t column, uint32_t row)
{
    for (void* e = HashFindFirst(&cache->tiles, TileKey(column, row)); e != nullptr;
         e = HashFindNext(&cache->tiles, e)) {
        auto* const tile = static_cast<MapTile*>(e);
        if (tile->column == column && tile->row == row) return tile;
    }
    return nullptr;
}

// Creates the tile on its first request; later requests only renew its time of use. loadNow
// therefore matters just for a tile that this call creates, and one already waiting stays in the
// queue.
void MapTileCacheRequest(MapTileCache* cache, uint32_t column, uint32_t row, float time, bool loadNow)
{
    MapTile* tile = MapTileCacheFind(cache, column, row);
    if (tile == nullptr) {
        // Once the device has refused the material no new tiles are made. Tiles already in the
        // table can still be found and keep their time of use.
        if (cache->state == MAP_TILE_CACHE_DISABLED) return;
        tile = static_cast<MapTile*>(MEM_ALLOC(sizeof(MapTile), MEM_FLAG_ZERO));
        tile->column = column;
        tile->row = row;
        // The whole fade time is left, so a tile that loads in the background starts out fully
        // transparent.
        tile->fade = MAP_TILE_FADE_SECONDS;
        HashEntryInit(&cache->tiles, tile);
        ListLinkInitAt(tile, int32_t(offsetof(MapTile, queue)));
        HashAdd(&cache->tiles, tile, TileKey(column, row));
        // A tile without a name or file is still kept in the table, so the lookup and the open are
        // not repeated at each request.
        if (const char16_t* const name = MapTileName(cache->world, column, row)) {
            tile->file = FileOpen(name, FILE_OPEN_READ, nullptr);
            if (tile->file != nullptr) ListLink(&cache->pending, tile, LIST_LINK_BEFORE, nullptr);
        }
        if (loadNow && tile->file != nullptr) {
            // A forced load does not ask whether the read has completed. The tile then leaves the
            // queue whatever the outcome, and the zero fade shows it at full strength at once.
            LoadTile(cache, tile, true);
            ListUnlink(&cache->pending, tile);
            tile->fade = 0;
        }
    }
    tile->lastUse = time;
}

void MapTileCacheUpdate(MapTileCache* cache, float dt)
{
    // Finishes at most one tile a call, which spreads the cost of decoding over several calls.
    // Tiles still being read are skipped, so a slow file does not hold up those behind it. The
    // break also matters for the walk: the tile has just left this list, and its link no longer
    // leads to the next one waiting.
    for (auto* tile = ListHeadT<MapTile>(&cache->pending); tile != nullptr;
         tile = static_cast<MapTile*>(ListNext(&cache->pending, tile))) {
        if (!LoadTile(cache, tile, false)) continue;
        // There is no unlink before this: as the two lists share one link field, linking to fading
        // has to take the tile off pending.
        if (tile->model != nullptr)
            ListLink(&cache->fading, tile, LIST_LINK_BEFORE, nullptr);
        else
            ListUnlink(&cache->pending, tile);
        break;
    }
    for (auto* tile = ListHeadT<MapTile>(&cache->fading); tile != nullptr;) {
        // Fetched before the tile may be unlinked, since its link is of no use for this list
        // afterwards. A tile moved here by the loop above already loses dt in the same call.
        auto* const next = static_cast<MapTile*>(ListNext(&cache->fading, tile));
        tile->fade -= dt;
        if (tile->fade <= 0) ListUnlink(&cache->fading, tile);
        tile = next;
    }
}

// Destroys tiles not requested for MAP_TILE_KEEP_SECONDS, including ones still waiting for their
// file. now must come from the same clock as the time given to MapTileCacheRequest.
void MapTileCacheEvict(MapTileCache* cache, float now)
{
    for (auto* tile = static_cast<MapTile*>(HashFirst(&cache->tiles)); tile != nullptr;) {
        // The successor is taken first because DestroyTile frees the current entry.
        auto* const next = static_cast<MapTile*>(HashNext(&cache->tiles, tile));
        if (now - tile->lastUse >= MAP_TILE_KEEP_SECONDS) DestroyTile(cache, tile);
        tile = next;
    }
}

void MapTileCacheDrawTile(MapTileCache* cache, uint32_t column, uint32_t row, TArray<HGrModel>* drawList,
                          float alpha)
{
    MapTile* const tile = MapTileCacheFind(cache, column, row);
    // A tile that is not loaded adds nothing to the draw list.
    if (tile == nullptr || tile->model == nullptr) return;
    // fade is the time left, so the share shown grows from 0 to alpha. With half the time left and
    // alpha 1 this gives 0.5, which becomes 127 below and the colour 0x7FFFFFFF: white, with the
    // alpha in the top byte.
    const float shown = tile->fade > 0 ? alpha * (1 - tile->fade / MAP_TILE_FADE_SECONDS) : alpha;
    const uint32_t a = uint32_t(std::floor(std::clamp(shown, 0.0f, 1.0f) * 255));
    GrModelSetColor(tile->model, (a << 24) | 0x00FFFFFFu);
    drawList->Add(tile->model);
}

// Rebuilds the fog of loaded tiles inside the rectangle, whose right and bottom are exclusive.
// Tiles without a model are passed over, as they read the current cells when they load.
void MapTileCacheRefreshFog(MapTileCache* cache, const MapTileRect& tiles)
{
    const int64_t left = std::max(tiles.left, 0), top = std::max(tiles.top, 0);
    for (auto* tile = static_cast<MapTile*>(HashFirst(&cache->tiles)); tile != nullptr;
         tile = static_cast<MapTile*>(HashNext(&cache->tiles, tile))) {
        if (tile->model == nullptr || tile->column < left || tile->column >= int64_t(tiles.right) || tile->row < top ||
            tile->row >= int64_t(tiles.bottom))
            continue;
        HGrGeoset geoset = MapFogGridBuild(tile->column, tile->row);
        // Only the geoset is exchanged; picture and material stay. If the new grid cannot be made,
        // the old one remains.
        if (geoset != nullptr) GrModelSetGeoset(tile->model, 0, geoset);
        HandleCloseSafe(geoset);
    }
}

// The margin is needed because a cell's corners depend on its neighbours, so a change near a
// border alters the next tile too. With tiles of 512 units, a change from 520 to 540 gives left 0
// and right 2: tiles 0 and 1, though the change lies in tile 1. Near the map's edge left or top
// can be -1.
MapTileRect MapTileRectOfArea(float left, float top, float right, float bottom)
{
    const float tile = float(MAP_TILE_UNITS);
    return MapTileRect{int32_t(std::floor((left - kFogReach) / tile)), int32_t(std::floor((top - kFogReach) / tile)),
                       int32_t(std::ceil((right + kFogReach) / tile)), int32_t(std::ceil((bottom + kFogReach) / tile))};
}

// The mid level ---------------------------------------------------------------------------------------

void MapMidFogBlock(const MapExplored& explored, int64_t column, int64_t row, uint8_t block[16])
{
    // Zero alpha is unexplored, and the nibbles below are merged with OR, so the block has to
    // start empty.
    std::memset(block, 0, kDxt3BlockBytes);
    const uint32_t neighbours = MapFogNeighbours(explored, column, row);
    if (neighbours == 0) return;
    const MapFogCorners f = MapFogCornersOf(neighbours);
    // Blends the four corner values over the block at steps 0, 0.25, 0.5 and 0.75. The step to 1
    // is the first texel of the next cell, which has the same corner value, so blocks join
    // smoothly.
    for (uint32_t r = 0; r < 4; ++r) {
        const float wr = 0.25f * float(r);
        const float left = (1 - wr) * f.tl + wr * f.bl;
        const float right = (1 - wr) * f.tr + wr * f.br;
        for (uint32_t c = 0; c < 4; ++c) {
            const float wc = 0.25f * float(c);
            // Scales to the four bits DXT3 has for alpha: a corner value of 0.25 gives 3.75 and is
            // stored as 3. The limit of 15 keeps the value inside its nibble.
            const uint32_t alpha = std::min(15u, uint32_t(std::floor((left + (right - left) * wc) * 15)));
            const uint32_t texel = 4 * r + c;
            // Two texels share a byte, the first in the low nibble: texel 5 goes to the high
            // nibble of byte 2.
            block[texel / 2] |= uint8_t(alpha << (4 * (texel % 2)));
        }
    }
}

// Finds the part of one tile's texture to rewrite for a changed rectangle. Input and result are in
// pixels of the whole mid level, with x1 and y1 exclusive. Returns false and leaves out untouched
// if the rectangle misses the tile.
bool MapMidWriteOf(const MapMidLevel& level, uint32_t tileColumn, uint32_t tileRow, uint32_t x0, uint32_t y0,
                   uint32_t x1, uint32_t y1, MapMidWrite* out)
{
    const uint32_t s = level.size;
    const uint32_t tx0 = tileColumn * s, ty0 = tileRow * s, tx1 = tx0 + s, ty1 = ty0 + s;
    // The start is rounded down to a cell border, because fog is written in whole blocks, one for
    // each cell.
    uint32_t ax0 = std::max(x0 - x0 % MAP_MID_PIXELS_PER_CELL, tx0);
    uint32_t ay0 = std::max(y0 - y0 % MAP_MID_PIXELS_PER_CELL, ty0);
    const uint32_t ax1 = std::min(x1, tx1), ay1 = std::min(y1, ty1);
    if (ax0 >= ax1 || ay0 >= ay1) return false;
    ED_ASSERT(ax0 % MAP_MID_PIXELS_PER_CELL == 0 && ay0 % MAP_MID_PIXELS_PER_CELL == 0);
    // Sizes become powers of two, at least a cell and at most the tile. In a 256 pixel tile with 4
    // pixels a cell, x from 234 to 256 starts at 232 and is 24 wide; the width becomes 32, and as
    // 264 would pass the edge, the start moves back to 224.
    const uint32_t width = std::clamp(NextPowerOfTwo(ax1 - ax0), MAP_MID_PIXELS_PER_CELL, s);
    const uint32_t height = std::clamp(NextPowerOfTwo(ay1 - ay0), MAP_MID_PIXELS_PER_CELL, s);
    // The raised size stays inside the tile's texture.
    if (ax0 + width > tx1) ax0 = tx1 - width;
    if (ay0 + height > ty1) ay0 = ty1 - height;
    *out = MapMidWrite{ax0, ay0, width, height};
    return true;
}

void MapMidFogWriteFrom(const MapExplored& explored, const MapMidLevel& level, uint32_t x0, uint32_t y0, uint32_t x1,
                        uint32_t y1)
{
    // Nothing is written before the server sent the bitmap.
    if (explored.cells == nullptr || explored.width == 0) return;
    // One explored cell must match one block of the mid level exactly, or the fog would land in
    // the wrong place. With 4 pixels a cell, four textures of 256 pixels need a map 256 cells
    // wide.
    if (uint64_t(level.size) * level.columns != uint64_t(MAP_MID_PIXELS_PER_CELL) * explored.width) {
        LogMsg(LOG_LEVEL_ERROR, "World map: the explored cells (%u wide) do not fit the mid level (%u x %u pixels wide); its fog is "
                  "not written",
               explored.width, level.columns, level.size);
        return;
    }
    // Makes the textures' borders fall on cell borders, on which the alignment in MapMidWriteOf
    // depends.
    ED_ASSERT(level.size % MAP_MID_PIXELS_PER_CELL == 0);
    for (uint32_t i = 0; i < level.rows; ++i) {
        for (uint32_t j = 0; j < level.columns; ++j) {
            // Textures are stored row by row. A null entry is skipped and the rest are still
            // written.
            const HGrTexture target = level.textures[i * level.columns + j];
            MapMidWrite w;
            if (target == nullptr || !MapMidWriteOf(level, j, i, x0, y0, x1, y1, &w)) continue;
            const ImgSize size = {w.width, w.height};
            uint8_t** const image = GrImageAlloc(IMG_FORMAT_DXT3, &size, 1, nullptr);
            const uint32_t blocksAcross = w.width / MAP_MID_PIXELS_PER_CELL;
            for (uint32_t by = 0; by < w.height / MAP_MID_PIXELS_PER_CELL; ++by)
                for (uint32_t bx = 0; bx < blocksAcross; ++bx)
                    MapMidFogBlock(explored, (w.x / MAP_MID_PIXELS_PER_CELL) + bx, (w.y / MAP_MID_PIXELS_PER_CELL) + by,
                                   image[0] + (by * blocksAcross + bx) * kDxt3BlockBytes);
            HGrTexture alpha = GrTextureCreateFromImage(image, IMG_FORMAT_DXT3, &size, 1, kMidImageFlags);
            // The texture was made without GR_TEX_TAKE_OVER, so the image is still ours, even if
            // the creation failed.
            GrImageFree(image);
            if (alpha == nullptr) continue;
            // MapMidWriteOf answers in pixels of the whole level; the copy needs the position
            // inside this texture.
            const GrTexelPos at = {w.x - j * level.size, w.y - i * level.size};
            // Replaces the alpha and keeps the map's colours. Without IMG_BLT_PRESERVE_RGB the
            // zero colour halves of the blocks would overwrite the picture.
            GrTextureCopy(target, &at, alpha, IMG_BLT_PRESERVE_RGB);
            HandleClose(alpha);
        }
    }
}

void MapMidFogWrite(const MapMidLevel& level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    MapMidFogWriteFrom(MapExploredCurrent(), level, x0, y0, x1, y1);
}

// The grid model -------------------------------------------------------------------------------------

const uint16_t kMapGridTileIndices[6] = {0, 1, 2, 2, 1, 3};

void MapGridTileFill(const MapDrawRect& rect, uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th,
                     uint32_t sharedEdge, uint32_t column, uint32_t row, MapQuadVertex vertices[4])
{
    ED_ASSERT(columns > 0 && rows > 0 && tw > sharedEdge && th > sharedEdge);
    // Drawing units per pixel, taken from the width and used for both axes so that pixels stay
    // square. Neighbouring tiles repeat sharedEdge pixels, so the step is shorter than a tile: at
    // scale 1, with 256 pixel tiles and one shared pixel, column 2 starts at 510.
    const float k = (rect.x1 - rect.x0) / float(columns * tw);
    const float tileWidth = k * float(tw - sharedEdge), tileHeight = k * float(th - sharedEdge);
    const float left = rect.x0 + float(column) * tileWidth, right = left + tileWidth;
    const float top = rect.y1 - float(row) * tileHeight, bottom = top - tileHeight;
    // Half a texel is cut off on each side, so that filtering does not reach over the texture's
    // edge and draw a seam.
    const float u0 = 0.5f / float(tw), u1 = 1 - 0.5f / float(tw);
    const float v0 = 0.5f / float(th), v1 = 1 - 0.5f / float(th);
    // The order is top left, bottom left, top right, bottom right, unlike the fog grid's;
    // kMapGridTileIndices depends on it.
    vertices[0] = {left, top, 0, u0, v0};
    vertices[1] = {left, bottom, 0, u0, v1};
    vertices[2] = {right, top, 0, u1, v0};
    vertices[3] = {right, bottom, 0, u1, v1};
}

// Makes one geoset for each tile, row by row. materials must hold columns times rows entries in
// the same order.
HGrModel MapGridModelBuild(const MapDrawRect& rect, uint32_t columns, uint32_t rows, uint32_t tw, uint32_t th,
                           uint32_t sharedEdge, const HGrMaterial* materials)
{
    std::vector<HGrGeoset> geosets;
    geosets.reserve(size_t(columns) * rows);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            MapQuadVertex vertices[4];
            MapGridTileFill(rect, columns, rows, tw, th, sharedEdge, c, r, vertices);
            auto* const indices = static_cast<uint16_t*>(MEM_ALLOC(sizeof kMapGridTileIndices, 0));
            std::memcpy(indices, kMapGridTileIndices, sizeof kMapGridTileIndices);
            // The vertices are on the stack, so only the indices are handed over to the geoset;
            // they are allocated separately for each tile for that reason.
            geosets.push_back(GrGeosetCreate(4, kQuadFormat, vertices, 6, indices, GR_GEO_OWN_INDICES));
        }
    }
    HGrModel model = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials, nullptr, nullptr);
    if (model != nullptr) SetIdentity(model);
    for (HGrGeoset g : geosets) HandleCloseSafe(g);
    return model;
}

// The shade frame -------------------------------------------------------------------------------------

const uint16_t kMapShadeIndices[MAP_SHADE_INDICES] = {
    0, 1, 3,   0, 3, 2,    4, 5, 7,     4, 7, 6,    0, 5, 9,   0, 9, 8,   10, 11, 7, 10, 7, 2,
    12, 0, 2,  12, 2, 14,  13, 15, 5,   5, 15, 7,   12, 13, 5, 12, 5, 0,  14, 2, 15, 2, 7, 15,
};

// Lays a full shade band between the outer and inner rectangles, and inside the inner one four
// strips of width w that fade to nothing. y1 is the top edge. The vertex numbers are fixed by
// kMapShadeIndices: 0 to 7 make the side strips, 8 to 11 complete the top and bottom ones, 12 to
// 15 are the outer corners. If w exceeds half the inner size, opposite strips overlap.
void MapShadeFrameFill(const MapDrawRect& inner, const MapDrawRect& outer, float w,
                       MapQuadVertex vertices[MAP_SHADE_VERTICES])
{
    const auto at = [](float x, float y, float t) { return MapQuadVertex{x, y, 0, t, t}; };
    const float x0 = inner.x0, y0 = inner.y0, x1 = inner.x1, y1 = inner.y1;
    vertices[0] = at(x0, y1, kShadeFull);
    vertices[1] = at(x0 + w, y1, kShadeNone);
    vertices[2] = at(x0, y0, kShadeFull);
    vertices[3] = at(x0 + w, y0, kShadeNone);
    vertices[4] = at(x1 - w, y1, kShadeNone);
    vertices[5] = at(x1, y1, kShadeFull);
    vertices[6] = at(x1 - w, y0, kShadeNone);
    vertices[7] = at(x1, y0, kShadeFull);
    vertices[8] = at(x0, y1 - w, kShadeNone);
    vertices[9] = at(x1, y1 - w, kShadeNone);
    vertices[10] = at(x0, y0 + w, kShadeNone);
    vertices[11] = at(x1, y0 + w, kShadeNone);
    vertices[12] = at(outer.x0, outer.y1, kShadeFull);
    vertices[13] = at(outer.x1, outer.y1, kShadeFull);
    vertices[14] = at(outer.x0, outer.y0, kShadeFull);
    vertices[15] = at(outer.x1, outer.y0, kShadeFull);
}

uint8_t MapShadeRampValue(uint32_t row)
{
    // In float, as the ramp was always made: row 31 gives 0.
    const float share = float(row) * kShadeRampStep;
    // Falls from 255 at row 0; row 16 gives 0.516 of 255, floored to 131, and so 124. Valid for
    // rows 0 to 31.
    return uint8_t(255 - uint32_t(std::floor(share * 255.0f)));
}

namespace {

HGrGeoset ShadeGeoset(const MapDrawRect& inner, const MapDrawRect& outer, float width)
{
    auto* const vertices = static_cast<MapQuadVertex*>(MEM_ALLOC(sizeof(MapQuadVertex) * MAP_SHADE_VERTICES, 0));
    auto* const indices = static_cast<uint16_t*>(MEM_ALLOC(sizeof kMapShadeIndices, 0));
    MapShadeFrameFill(inner, outer, width, vertices);
    std::memcpy(indices, kMapShadeIndices, sizeof kMapShadeIndices);
    return GrGeosetCreate(MAP_SHADE_VERTICES, kQuadFormat, vertices, MAP_SHADE_INDICES, indices, kOwnBoth);
}

} // namespace

HGrModel MapShadeFrameBuild(const MapDrawRect& inner, const MapDrawRect& outer, float width)
{
    const ImgSize size = {MAP_SHADE_RAMP_SIDE, MAP_SHADE_RAMP_SIDE};
    uint8_t** const image = GrImageAlloc(IMG_FORMAT_L_8, &size, 1, nullptr);
    // All texels of a row are equal, so only the v coordinate decides the shade.
    for (uint32_t row = 0; row < MAP_SHADE_RAMP_SIDE; ++row)
        std::memset(image[0] + row * MAP_SHADE_RAMP_SIDE, MapShadeRampValue(row), MAP_SHADE_RAMP_SIDE);
    HGrTexture texture = GrTextureCreateFromImage(image, IMG_FORMAT_L_8, &size, 1, kShadeTextureFlags);
    GrImageFree(image);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &kShadeOp, &kShadeLayerFlags, nullptr, nullptr, kMaterialFlags, kShadeSortOrder);
    HGrGeoset geoset = ShadeGeoset(inner, outer, width);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    if (model != nullptr) SetIdentity(model);
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    return model;
}

// Lays the frame anew for other rectangles and keeps material and ramp texture. The model should
// come from MapShadeFrameBuild, whose single geoset is number 0. Note the argument order: width
// comes before outer here, but after it in MapShadeFrameBuild.
void MapShadeFrameUpdate(HGrModel model, const MapDrawRect& inner, float width, const MapDrawRect& outer)
{
    HGrGeoset geoset = ShadeGeoset(inner, outer, width);
    if (geoset != nullptr) GrModelSetGeoset(model, 0, geoset);
    HandleCloseSafe(geoset);
}
