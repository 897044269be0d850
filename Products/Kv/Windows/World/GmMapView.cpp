// GmMapView: see the header.
#include "Products/Kv/Windows/World/GmMapView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Text/ConstWorldMap.h"

namespace {

// The world record's words.
constexpr uint32_t kDetailColumnsWord = 1, kDetailRowsWord = 2;
constexpr uint32_t kCoarseColumnsWord = 3, kCoarseRowsWord = 4, kCoarseTileWord = 5;
constexpr uint32_t kMidColumnsWord = 6, kMidRowsWord = 7;
// First of four consecutive words: left, top, right, bottom in map units, y down. Turning them
// into a drawing rectangle negates y, so word 11 (bottom) becomes y0 and word 9 (top) becomes y1.
constexpr uint32_t kBoundsWord = 8;
// The tile table's zooms of the coarse and mid levels.
constexpr uint32_t kCoarseZoom = 1, kMidZoom = 2;
// Detail pixels per mid pixel.
constexpr uint32_t kMidReduction = 8;

// Materials (texture operation, layer flags, creation flags, sort order).
constexpr uint32_t kMaterialFlags = 0x3E0;
constexpr uint32_t kTileOp = 7, kTileLayerFlags = 410;
constexpr uint32_t kCoarseTextureFlags = 48;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr uint32_t kMidTextureFlags = 0x170;
constexpr uint32_t kMidImageFlags = GR_TEX_KEEP_IMAGE;
constexpr uint32_t kBackdropOp = 7, kBackdropBOp = 15, kBackdropLayerFlags = 3610;
constexpr uint32_t kRouteOp = 7, kRouteLayerFlags = 402, kRouteSortOrder = 15;
constexpr uint32_t kQuestOp = 7, kQuestLayerFlags = 2458;
// Describes MapQuadVertex. QuadModel's geosets use it as well as the route's dynamic set, so the
// format and that struct must change together.
constexpr uint32_t kRouteFormat = 0x101;

// The grain repeats every 192 units; the backdrop's motion per second and
// its texture scale per detail tile.
constexpr float kGrainScale = 0.0052083335f;
constexpr float kBackdropScale = 0.083333336f;
constexpr float kBackdropDrift = 0.01f, kBackdropDriftSecond = 0.005f;
// Backdrop A fades out as the zoom blend goes from 0.75 to 0.95.
constexpr float kBackdropFadeStart = 0.75f, kBackdropFadeRate = 5.0f;
constexpr float kTwoPi = 6.2831855f;

// Full colour with the given alpha in the top byte, so a model set to it keeps its own colours and
// fades through alpha.
uint32_t White(uint32_t alpha) { return alpha << 24 | 0xFFFFFFu; }
// The same value in all four channels, so colour and alpha dim together. The grain, backdrop B,
// the route and the shade fade this way.
uint32_t Grey(uint32_t value) { return value << 24 | value << 16 | value << 8 | value; }
// Clamps before scaling and rounds down: 0.5 gives 127, and 255 needs a full 1.0.
uint32_t Byte(float x) { return MathFloorToUInt(std::clamp(x, 0.0f, 1.0f) * 255.0f); }
// Infinity marks an absent quest position. Callers test x alone, so an entry's x and y have to be
// set and cleared together.
bool IsSet(float x) { return !std::isinf(x); }

HGrTexture LoadArt(uint32_t file, uint32_t flags)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(file, name);
    return GrTextureLoad(name, flags);
}

// Passes a missing texture on as a null material, which lets callers skip the model instead of
// checking each load. The caller still owns its texture handle and closes it afterwards.
HGrMaterial OneLayer(HGrTexture texture, uint32_t op, uint32_t layerFlags, uint32_t sortOrder)
{
    if (texture == nullptr) return nullptr;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, sortOrder);
}

// For geometry whose vertices are already in drawing units. The push and pop leave the caller's
// model stack as it was.
void SetIdentity(HGrModel model)
{
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_MODEL, 1);
}

// A quad of drawing rectangle r with texture coordinates (0, 0) at its
// top-left to (u, v) at its bottom-right, with one material.
HGrModel QuadModel(const MapDrawRect& r, float u, float v, HGrMaterial material)
{
    // Both buffers go to the geoset through the two ownership flags below, so they must come from
    // MEM_ALLOC and are not freed here.
    auto* const vertices = static_cast<MapQuadVertex*>(MEM_ALLOC(sizeof(MapQuadVertex) * 4, 0));
    // The order top-left, bottom-left, top-right, bottom-right is what kMapGridTileIndices
    // expects. Drawing y points up while v runs down the image, hence y1 with v = 0.
    vertices[0] = {r.x0, r.y1, 0, 0, 0};
    vertices[1] = {r.x0, r.y0, 0, 0, v};
    vertices[2] = {r.x1, r.y1, 0, u, 0};
    vertices[3] = {r.x1, r.y0, 0, u, v};
    auto* const indices = static_cast<uint16_t*>(MEM_ALLOC(sizeof kMapGridTileIndices, 0));
    std::memcpy(indices, kMapGridTileIndices, sizeof kMapGridTileIndices);
    HGrGeoset geoset =
        GrGeosetCreate(4, kRouteFormat, vertices, 6, indices, GR_GEO_OWN_INDICES | GR_GEO_OWN_VERTICES);
    HGrModel model = geoset != nullptr ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    if (model != nullptr) SetIdentity(model);
    // Closes just the local handle; a null geoset has already led to a null model above.
    HandleCloseSafe(geoset);
    return model;
}

// The texture transform n of a model: a translation followed by a scale.
void SetTextureTransform(HGrModel model, uint32_t n, const Vec3& translation, float sx, float sy)
{
    // Lets callers pass models that could not be built, such as a backdrop whose art did not load.
    if (model == nullptr) return;
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    // On these stacks a later call acts on the coordinates first: they are scaled, then shifted.
    // The translation is therefore in texture widths and does not depend on the scale.
    GrTransTranslate(GR_STACK_TEXTURE, translation);
    GrTransScale(GR_STACK_TEXTURE, sx, sy, sx == sy ? sx : 1);
    GrModelSetTexTransform(model, n);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

MapDrawRect WorldRect(const CMapView* v)
{
    // The map's top edge lies at y = 0 and everything else below it: 4 x 3 detail tiles give {0,
    // -1536, 2048, 0}.
    return MapDrawRect{0, -float(v->detailRows * MAP_TILE_UNITS), float(v->detailColumns * MAP_TILE_UNITS), 0};
}

MapDrawRect Union(const MapDrawRect& a, const MapDrawRect& b)
{
    return MapDrawRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Exact comparison is enough, as it only decides whether the shade geometry has to be redone.
bool SameRect(const MapDrawRect& a, const MapDrawRect& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

void BuildShade(CMapView* v)
{
    const ConstWorldRecord* const w = ConstGetWorld(v->world);
    // Pulls the inner edge in by 4 units for each coarse tile beyond the first on the longer side:
    // 5 x 3 tiles give 4 x (5 - 1) = 16 units.
    const float inset = 4.0f * float(std::max(v->coarseColumns, v->coarseRows) - 1);
    const MapDrawRect inner = {v->bounds.x0 + inset, v->bounds.y0 + inset, v->bounds.x1 - inset, v->bounds.y1 - inset};
    // The world's own bounds (drawing units) against the view's current ones.
    const MapDrawRect world = {float(w->words[kBoundsWord]), -float(w->words[kBoundsWord + 3]),
                               float(w->words[kBoundsWord + 2]), -float(w->words[kBoundsWord + 1])};
    // Strict comparisons, so rectangles that merely share an edge do not overlap and get the
    // narrow band.
    const bool overlap = std::max(world.x0, v->bounds.x0) < std::min(world.x1, v->bounds.x1) &&
                         std::max(world.y0, v->bounds.y0) < std::min(world.y1, v->bounds.y1);
    const float width = overlap ? MAP_VIEW_SHADE_WIDE : MAP_VIEW_SHADE_NARROW;
    // The first call builds the model and later ones replace its geometry in place. The two
    // functions take width and outer rectangle in opposite order.
    if (v->shade == nullptr)
        v->shade = MapShadeFrameBuild(inner, v->shadeExtent, width);
    else
        MapShadeFrameUpdate(v->shade, inner, width, v->shadeExtent);
}

// Tiles of the window, clipped to the world's detail grid.
template <typename F>
void ForEachWindowTile(const CMapView* v, F&& f)
{
    // Signed arithmetic, because the origin goes negative when the view starts left of or above
    // the world. Origin -1 with 3 columns covers -1 to 1 and is clipped to columns 0 and 1.
    const int32_t c0 = std::max(v->windowOrigin[0], 0), r0 = std::max(v->windowOrigin[1], 0);
    const int32_t c1 = std::min(v->windowOrigin[0] + int32_t(v->windowColumns), int32_t(v->detailColumns));
    const int32_t r1 = std::min(v->windowOrigin[1] + int32_t(v->windowRows), int32_t(v->detailRows));
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c) f(uint32_t(c), uint32_t(r));
}

void RequestTiles(CMapView* v)
{
    // The first window that meets the grid loads its tiles at once, so the map does not open with
    // tiles fading in. The flag is cleared only after a tile was really requested; a call whose
    // window misses the grid leaves it set for the next one.
    const bool now = v->firstRequest != 0;
    bool any = false;
    ForEachWindowTile(v, [v, now, &any](uint32_t c, uint32_t r) {
        MapTileCacheRequest(v->tiles, c, r, v->clock, now);
        any = true;
    });
    if (any) v->firstRequest = 0;
}

MapMidLevel MidLevel(const CMapView* v)
{
    // Borrows the texture array, so the result must not be kept across a change of midTextures.
    return MapMidLevel{v->midTextures.Data(), v->midColumns, v->midRows, v->midSize};
}

void Add(CMapView* v, HGrModel model)
{
    if (model != nullptr) v->drawList.Add(model);
}

// Stores the running end of the list. With the 0 that always leads batchEnds, batch b spans
// entries batchEnds[b - 1] to batchEnds[b], and closing without adding a model gives an empty
// batch.
void CloseBatch(CMapView* v) { v->batchEnds.Add(v->drawList.Count()); }

// The drawing view of the view rectangle: drawing point (x, -y) of map
// point (x, y) lands at (x - left, top + height - y) in (0, 0)-(width, height).
void ApplyView(const CMapView* v)
{
    // Overwrites the top of both stacks, so callers push them first and pop them after rendering.
    // With left 100, top 200 and height 300, map point (150, 250) lands at (150 - 100, 200 + 300 -
    // 250) = (50, 250).
    const float width = v->view.right - v->view.left, height = v->view.bottom - v->view.top;
    GrTransIdentity(GR_STACK_VIEW);
    GrTransTranslate(GR_STACK_VIEW, Vec3{-v->view.left, v->view.top + height, 0});
    const GrRectF window = {0, 0, width, height};
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransOrtho(GR_STACK_PROJECTION, &window, 1.0f);
}

void DrawDetailLevel(CMapView* v, float x)
{
    // The coarse level goes in an earlier batch than the tiles, so it shows through wherever a
    // tile is absent, still loading or fading in.
    Add(v, v->coarse);
    CloseBatch(v);
    ForEachWindowTile(v, [v, x](uint32_t c, uint32_t r) {
        MapTileCacheDrawTile(v->tiles, c, r, &v->drawList, x * v->opacity);
    });
    CloseBatch(v);
    // The elsewhere entry takes precedence when it is set. These two values last only at a zoom
    // blend of 1, because below that DrawMidLevel runs afterwards and replaces them.
    v->questToDraw = IsSet(v->quest[0].x) ? MAP_VIEW_QUEST_ELSEWHERE : MAP_VIEW_QUEST_HERE;
    v->questAlpha = Byte(x * v->opacity);
}

void DrawMidLevel(CMapView* v, float x)
{
    // x reaches 1 only when the detail level is not drawn. In a blend DrawDetailLevel has already
    // queued the coarse model, and adding it again would draw it twice.
    if (x >= 1) {
        Add(v, v->coarse);
        CloseBatch(v);
    }
    const uint32_t alpha = Byte(x * v->opacity);
    if (v->mid != nullptr) {
        GrModelSetColor(v->mid, White(alpha));
        Add(v, v->mid);
    }
    CloseBatch(v);
    // The mid level never shows the elsewhere arrow, and the marker fades with the level's own
    // alpha.
    v->questToDraw = MAP_VIEW_QUEST_HERE;
    v->questAlpha = alpha;
}

// Renders the draw list batch by batch (empty batches are skipped; the
// list's models are cached while they are queued) and empties it.
void RenderBatches(CMapView* v)
{
    if (v->drawList.Count() != 0) {
        // Uses the view set by ApplyView, so the caller must still have it on the stacks.
        GrModelsAttachView(v->drawList.Count(), v->drawList.Data());
        GrModelsCache(v->drawList.Count(), v->drawList.Data());
        for (uint32_t b = 1; b < v->batchEnds.Count(); ++b) {
            const uint32_t start = v->batchEnds[b - 1], end = v->batchEnds[b];
            if (end > start) GrDeviceRender(nullptr, end - start, v->drawList.Data() + start, 0);
        }
        GrModelsUncache(v->drawList.Count(), v->drawList.Data());
    }
    // Both lists start afresh for the next frame, and the leading 0 has to go back in or the first
    // batch would have no start.
    v->drawList.Shrink(0);
    v->batchEnds.Shrink(0);
    v->batchEnds.Add(0);
}

void UpdateRoute(CMapView* v)
{
    // Runs at the start of each draw but rebuilds the dots only when the player has moved to
    // another trail cell, or when the grid has come back after being absent.
    if (v->routeOn == 0 || v->routeSet == nullptr) return;
    uint32_t width = 0, height = 0;
    const uint16_t* const grid = AvGetTrailGrid(&width, &height);
    if (grid == nullptr || width == 0 || height == 0) {
        // Empties the dynamic set once, when the grid disappears; with no points left, later
        // frames skip the work.
        if (!v->routePoints.Empty()) {
            v->routePoints.Shrink(0);
            GrDynasetLockVertices(v->routeSet, 0);
            const Vec3 none = {0, 0, 0};
            GrDynasetUnlockVertices(v->routeSet, &none, &none);
            GrDynasetSetIndices(v->routeSet, 0, nullptr);
        }
        // MapViewTrailCell clamps to the grid and so cannot return this value, which forces a
        // rebuild as soon as a grid is there again.
        v->routeCell[0] = v->routeCell[1] = ~0u;
        return;
    }
    uint32_t cell[2];
    MapViewTrailCell(v, width, height, cell);
    if (cell[0] == v->routeCell[0] && cell[1] == v->routeCell[1]) return;
    v->routeCell[0] = cell[0];
    v->routeCell[1] = cell[1];
    v->routePoints.Shrink(0);
    bool capped = false;
    // The break below leaves only the inner loop, so the flag is tested here to end the outer one
    // too.
    for (uint32_t i = 0; i < height && !capped; ++i) {
        for (uint32_t j = 0; j < width; ++j) {
            const uint16_t word = grid[size_t(i) * width + j];
            if (word == 0) continue;
            // Points are stored as x, y pairs, hence the halving. The indices are 16 bits wide and
            // each dot takes 4 vertices, so the limit must not go above 16384 dots.
            if (v->routePoints.Count() / 2 >= MAP_VIEW_MAX_DOTS) {
                LogMsg(LOG_LEVEL_ERROR, "World map: the route passes %u dots; the rest is left out", MAP_VIEW_MAX_DOTS);
                capped = true;
                break;
            }
            const Vec2 p = MapViewRouteDot(v, j, i, word);
            v->routePoints.Add(p.x);
            v->routePoints.Add(p.y);
        }
    }
    const uint32_t dots = v->routePoints.Count() / 2;
    auto* const vertices = static_cast<MapQuadVertex*>(GrDynasetLockVertices(v->routeSet, dots * 4));
    std::vector<uint16_t> indices(size_t(dots) * 6);
    for (uint32_t d = 0; d < dots; ++d) {
        // The points are kept in map units and flipped to drawing units here.
        const float x = v->routePoints[2 * d], y = -v->routePoints[2 * d + 1];
        const float h = MAP_VIEW_DOT_HALF;
        vertices[4 * d + 0] = {x - h, y + h, 0, 0, 0};
        vertices[4 * d + 1] = {x - h, y - h, 0, 0, 1};
        vertices[4 * d + 2] = {x + h, y + h, 0, 1, 0};
        vertices[4 * d + 3] = {x + h, y - h, 0, 1, 1};
        // Each dot repeats the quad's triangles shifted by its first vertex: dot 1 gets 4, 5, 6
        // and 6, 5, 7.
        for (uint32_t k = 0; k < 6; ++k) indices[6 * d + k] = uint16_t(4 * d + kMapGridTileIndices[k]);
    }
    // The bounds are the whole world rather than a tight box, which saves working out the extent
    // of the dots.
    const MapDrawRect world = WorldRect(v);
    const Vec3 lo = {world.x0, world.y0, 0}, hi = {world.x1, world.y1, 0};
    GrDynasetUnlockVertices(v->routeSet, &lo, &hi);
    GrDynasetSetIndices(v->routeSet, uint32_t(indices.size()), indices.data());
}

} // namespace

// Creation and destruction ----------------------------------------------------------------------------

CMapView* MapViewCreate(uint32_t world, uint32_t backdrop)
{
    ED_ASSERT(world < CONST_WORLD_COUNT);
    // BuildShade tests the shade for null before anything here assigns it, so the handles must
    // start out null.
    auto* const v = new CMapView{};
    v->world = world;
    v->tiles = MapTileCacheCreate(world);
    v->questId = -1;
    v->questToDraw = MAP_VIEW_QUEST_NONE;
    v->scale = 1.0f;
    v->firstRequest = 1;
    // No real cell has this value, so the first route update always builds.
    v->routeCell[0] = v->routeCell[1] = ~0u;
    for (MapViewQuestEntry& e : v->quest) e.x = e.y = MAP_UNSET;
    GmMapFrontierOwnerCreate(&v->frontier, world);

    const ConstWorldRecord* const w = ConstGetWorld(world);
    v->detailColumns = w->words[kDetailColumnsWord];
    v->detailRows = w->words[kDetailRowsWord];
    v->coarseColumns = w->words[kCoarseColumnsWord];
    v->coarseRows = w->words[kCoarseRowsWord];
    v->midColumns = w->words[kMidColumnsWord];
    v->midRows = w->words[kMidRowsWord];
    // Pixels per side of a mid texture: 32 detail columns over 2 mid columns give 32 x 512 / 8 / 2
    // = 1024. At 8 units a pixel a 32-unit cell covers the 4 pixels MapMidFogWrite requires. Zero
    // means the world has no mid level.
    v->midSize = v->midColumns != 0 ? v->detailColumns * MAP_TILE_UNITS / kMidReduction / v->midColumns : 0;
    v->bounds = MapDrawRect{float(w->words[kBoundsWord]), -float(w->words[kBoundsWord + 3]),
                            float(w->words[kBoundsWord + 2]), -float(w->words[kBoundsWord + 1])};
    // Starts at the bounds and is widened by MapViewSetViewRect. It must be set before BuildShade
    // below.
    v->shadeExtent = v->bounds;
    const MapDrawRect all = WorldRect(v);
    // Height over width, used as the v range of the full-map quads so their textures are not
    // stretched: 8 columns by 16 rows give 2.
    const float aspect = v->detailColumns != 0 ? float(v->detailRows) / float(v->detailColumns) : 1.0f;

    if (backdrop != 0) {
        v->backdropOn = 1;
        HGrTexture textures[2] = {LoadArt(MAP_VIEW_BACKDROP_A0_FILE, 0), LoadArt(MAP_VIEW_BACKDROP_A1_FILE, 0)};
        // The two-layer material needs both textures; if either is missing, backdrop A is left out
        // and the map draws without it.
        if (textures[0] != nullptr && textures[1] != nullptr) {
            const uint32_t ops[2] = {kBackdropOp, kBackdropOp};
            const uint32_t layerFlags[2] = {kBackdropLayerFlags, kBackdropLayerFlags};
            // Both layers read coordinate set 0 (the default), through
            // texture transforms 0 and 1.
            const uint32_t transforms[2] = {0, 1};
            // One coordinate set through two transforms lets MapViewUpdate move and scale the
            // layers independently.
            HGrMaterial a = GrMaterialCreate(2, textures, ops, layerFlags, nullptr, transforms, kMaterialFlags, 0);
            if (a != nullptr) v->backdropA = QuadModel(all, 1, aspect, a);
            HandleCloseSafe(a);
        }
        for (HGrTexture t : textures) HandleCloseSafe(t);
        HGrTexture b = LoadArt(MAP_VIEW_BACKDROP_B_FILE, 0);
        HGrMaterial bm = OneLayer(b, kBackdropBOp, kBackdropLayerFlags, 0);
        if (bm != nullptr) v->backdropB = QuadModel(all, 1, aspect, bm);
        HandleCloseSafe(bm);
        HandleCloseSafe(b);
    }

    HGrTexture grain = LoadArt(MAP_VIEW_GRAIN_FILE, 0);
    HGrMaterial gm = OneLayer(grain, kBackdropBOp, kBackdropLayerFlags, 0);
    if (gm != nullptr) v->grain = QuadModel(all, 1, aspect, gm);
    // With 12 columns and at least as many rows this is 12 x 512 / 192 = 32 repeats across the
    // width.
    const float repeat = float(std::min(v->detailColumns, v->detailRows) * MAP_TILE_UNITS) * kGrainScale;
    SetTextureTransform(v->grain, 0, Vec3{0, 0, 0}, repeat, repeat);
    HandleCloseSafe(gm);
    HandleCloseSafe(grain);

    // Depends on the bounds, the shade extent and the coarse tile counts, all set above.
    BuildShade(v);

    // The coarse level: shared edge texels between neighbouring tiles.
    {
        const uint32_t count = v->coarseColumns * v->coarseRows;
        std::vector<HGrMaterial> materials(count, nullptr);
        for (uint32_t r = 0; r < v->coarseRows; ++r) {
            for (uint32_t c = 0; c < v->coarseColumns; ++c) {
                // A tile without a name or whose image does not load becomes solid black, so its
                // place in the grid still has a texture.
                const char16_t* const name = ConstGetWorldMapTile(kCoarseZoom, world, ConstMapCell{c, r});
                HGrTexture t = name != nullptr ? GrTextureLoad(name, kCoarseTextureFlags) : nullptr;
                if (t == nullptr) t = GrBuildSolidTextureEx(&kOpaqueBlack, 0);
                // Row-major, the order in which MapGridModelBuild assigns materials to its parts.
                materials[r * v->coarseColumns + c] = OneLayer(t, kTileOp, kTileLayerFlags, 0);
                HandleCloseSafe(t);
            }
        }
        if (count != 0)
            v->coarse = MapGridModelBuild(all, v->coarseColumns, v->coarseRows, w->words[kCoarseTileWord],
                                          w->words[kCoarseTileWord], 1, materials.data());
        for (HGrMaterial m : materials) HandleCloseSafe(m);
    }

    // The mid level: DXT3 textures with the named images' colour and the fog's alpha.
    if (v->midSize != 0) {
        const uint32_t count = v->midColumns * v->midRows;
        std::vector<HGrMaterial> materials(count, nullptr);
        const ImgSize size = {v->midSize, v->midSize};
        for (uint32_t r = 0; r < v->midRows; ++r) {
            for (uint32_t c = 0; c < v->midColumns; ++c) {
                HGrTexture t = GrTextureCreate(IMG_FORMAT_DXT3, &size, 0, kMidTextureFlags);
                const char16_t* const name = ConstGetWorldMapTile(kMidZoom, world, ConstMapCell{c, r});
                if (t != nullptr && name != nullptr) {
                    HGrTexture image = GrTextureLoad(name, kMidImageFlags);
                    const GrTexelPos at = {0, 0};
                    if (image != nullptr) GrTextureCopy(t, &at, image, 0);
                    HandleCloseSafe(image);
                }
                // Added even when null, so that index row x columns + column stays right for the
                // later fog writes. The view keeps these handles until it is destroyed.
                v->midTextures.Add(t);
                materials[r * v->midColumns + c] = OneLayer(t, kTileOp, kTileLayerFlags, 0);
            }
        }
        // Comes after the image copies, so that the final alpha is the fog of the explored bitmap
        // and not whatever the images carried.
        MapMidFogWrite(MidLevel(v), 0, 0, v->midSize * v->midColumns, v->midSize * v->midRows);
        // Shared edge 0: unlike the coarse tiles, neighbouring mid tiles do not repeat an edge
        // texel.
        v->mid = MapGridModelBuild(all, v->midColumns, v->midRows, v->midSize, v->midSize, 0, materials.data());
        for (HGrMaterial m : materials) HandleCloseSafe(m);
    }

    GmMapFrontierCollectModels(&v->frontier, &v->frontierModels);

    // Created empty. The view keeps this handle besides the model's use of it, because UpdateRoute
    // refills the set in place.
    v->routeSet = GrDynasetCreate(kRouteFormat, 0);
    {
        HGrTexture dot = LoadArt(MAP_VIEW_ROUTE_DOT_FILE, 0);
        HGrMaterial m = OneLayer(dot, kRouteOp, kRouteLayerFlags, kRouteSortOrder);
        if (v->routeSet != nullptr && m != nullptr) {
            HGrGeoset source = v->routeSet;
            v->route = GrModelCreate(1, &source, &m, nullptr, nullptr);
            if (v->route != nullptr) {
                SetIdentity(v->route);
                GrModelSetLayer(v->route, MAP_VIEW_LAYER);
            }
        }
        HandleCloseSafe(m);
        HandleCloseSafe(dot);
    }

    {
        HGrTexture marker = LoadArt(MAP_VIEW_QUEST_FILE, 0);
        HGrMaterial m = OneLayer(marker, kQuestOp, kQuestLayerFlags, 0);
        for (MapViewQuestEntry& e : v->quest) {
            // A unit square centred on the origin, so MapViewDrawOverlay can turn it about its
            // middle and scale it straight to the wanted size.
            if (m != nullptr) e.model = QuadModel(MapDrawRect{-0.5f, -0.5f, 0.5f, 0.5f}, 1, 1, m);
            if (e.model != nullptr) {
                // Hidden until MapViewSetQuestMarker gives the entry a position.
                GrModelShowAllParts(e.model, 0);
                GrModelSetLayer(e.model, MAP_VIEW_LAYER);
            }
        }
        HandleCloseSafe(m);
        HandleCloseSafe(marker);
    }

    // The leading start offset that CloseBatch and RenderBatches rely on; it must be there before
    // the first draw.
    v->batchEnds.Add(0);
    MapViewUpdate(v, 0);
    return v;
}

void MapViewDestroy(CMapView* v)
{
    if (v == nullptr) return;
    for (HGrModel m : {v->backdropA, v->backdropB, v->grain, v->shade, v->route, v->coarse, v->mid, v->quest[0].model,
                       v->quest[1].model})
        HandleCloseSafe(m);
    HandleCloseSafe(v->routeSet);
    // The view owns the collected model handles separately from the frontier owner, which is
    // destroyed further down.
    for (HGrModel m : v->frontierModels) HandleCloseSafe(m);
    for (HGrTexture t : v->midTextures) HandleCloseSafe(t);
    v->frontierModels.Free();
    v->midTextures.Free();
    v->drawList.Free();
    v->batchEnds.Free();
    v->routePoints.Free();
    GmMapFrontierOwnerDestroy(&v->frontier);
    MapTileCacheDestroy(v->tiles);
    delete v;
}

// Per frame ----------------------------------------------------------------------------------------

void MapViewUpdate(CMapView* v, float dt)
{
    // The order matters: the clock advances, the window's tiles are stamped with it, and only then
    // are old tiles evicted. Evicting before the request would, after a pause of 10 s or more,
    // destroy the very tiles in view and load them again.
    v->clock += dt;
    MapTileCacheUpdate(v->tiles, dt);
    RequestTiles(v);
    MapTileCacheEvict(v->tiles, v->clock);

    if (v->backdropOn != 0) {
        // With 24 tiles on the shorter side s is 2, so backdrop A's layers repeat 2 and 3 times
        // and backdrop B 6 times across the width.
        const float s = float(std::min(v->detailColumns, v->detailRows)) * kBackdropScale;
        const float t = v->clock;
        // The offset is not scaled, so this layer shifts by one whole texture in 100 s. A's second
        // layer takes 200 s, and the difference makes the layers slide over each other.
        SetTextureTransform(v->backdropA, 0, Vec3{-kBackdropDrift * t, kBackdropDrift * t, 0}, s, s);
        SetTextureTransform(v->backdropB, 0, Vec3{-kBackdropDrift * t, kBackdropDrift * t, 0}, 3 * s, 3 * s);
        SetTextureTransform(v->backdropA, 1, Vec3{-kBackdropDriftSecond * t, kBackdropDriftSecond * t, 0}, 1.5f * s,
                            1.5f * s);
    }

    // Only the marker at the quest's own point spins; the elsewhere arrow keeps the direction
    // MapViewSetQuestMarker gave it.
    if (IsSet(v->quest[1].x)) {
        float angle = v->quest[1].angle - dt * MAP_VIEW_QUEST_SPIN;
        angle = std::fmod(angle, kTwoPi);
        // fmod keeps the sign of its input, so an angle that went below 0 comes back negative and
        // is moved up by one turn.
        if (angle < 0) angle += kTwoPi;
        // A tiny negative angle plus a full turn can round to exactly a full turn; this keeps the
        // range at 0 up to but not including it.
        if (angle >= kTwoPi) angle = 0;
        v->quest[1].angle = angle;
    }
}

void MapViewDraw(CMapView* v)
{
    // Changes the route's geometry before any model is queued or cached for this frame.
    UpdateRoute(v);
    GrTransPush(GR_STACK_VIEW);
    GrTransPush(GR_STACK_PROJECTION);
    ApplyView(v);

    const uint32_t a0 = Byte(v->opacity);
    // The coarse level follows the opacity alone and ignores the blend, so it stays a solid base
    // while the finer levels cross-fade above it.
    if (v->coarse != nullptr) GrModelSetColor(v->coarse, White(a0));
    const float b = v->zoomBlend;
    if (b > 0) {
        // The fourth root brings the detail in early: at a blend of 0.0625 it already has half its
        // strength while the mid level is still at 0.9375. This keeps the finer level clearly
        // visible for most of the transition.
        DrawDetailLevel(v, std::sqrt(std::sqrt(b)));
        if (b < 1) DrawMidLevel(v, 1 - b);
    } else {
        DrawMidLevel(v, 1);
    }

    for (HGrModel m : v->frontierModels) {
        GrModelSetColor(m, White(a0));
        Add(v, m);
    }
    CloseBatch(v);

    // The grain, backdrop B and the route belong to the close view: they are gone at blend 0 and
    // reach the full opacity at 1.
    const uint32_t faded = Byte(v->opacity * b);
    if (v->grain != nullptr) {
        GrModelSetColor(v->grain, Grey(faded));
        Add(v, v->grain);
    }
    CloseBatch(v);

    if (v->backdropOn != 0) {
        // At a blend of 0.85 this is 1 - 0.1 x 5 = 0.5. The clamp holds it at 1 below 0.75 and at
        // 0 above 0.95.
        const float keep = std::clamp(1 - (b - kBackdropFadeStart) * kBackdropFadeRate, 0.0f, 1.0f);
        if (v->backdropA != nullptr) GrModelSetColor(v->backdropA, White(Byte(keep * v->opacity)));
        if (v->backdropB != nullptr) GrModelSetColor(v->backdropB, Grey(faded));
        Add(v, v->backdropB);
        Add(v, v->backdropA);
    }
    if (v->routeOn != 0 && v->route != nullptr) {
        GrModelSetColor(v->route, Grey(faded));
        Add(v, v->route);
    }
    if (v->shade != nullptr) {
        GrModelSetColor(v->shade, Grey(a0));
        Add(v, v->shade);
    }
    CloseBatch(v);
    // Must run before the pops, while the view and projection of ApplyView are still in force.
    RenderBatches(v);
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_VIEW, 1);
}

void MapViewDrawOverlay(CMapView* v)
{
    // The two drawable states serve directly as indices into the quest array; anything above them
    // means no marker. State and alpha come from the last MapViewDraw, so that call goes first in
    // a frame.
    if (v->questToDraw > MAP_VIEW_QUEST_HERE) return;
    MapViewQuestEntry& e = v->quest[v->questToDraw];
    if (!IsSet(e.x) || e.model == nullptr) return;
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransTranslate(GR_STACK_MODEL, Vec3{e.x, -e.y, 0});
    // Map units per pixel times the size in pixels: when zooming out doubles the scale, the quad
    // doubles in map units and stays the same size on screen.
    const float size = v->scale * MAP_VIEW_QUEST_PIXELS;
    GrTransScale(GR_STACK_MODEL, size, size, size);
    // The last call acts first on the vertices, so the quad is turned about its middle, then
    // scaled, then moved into place. The axis points along -z, so a positive angle turns clockwise
    // with y up.
    GrTransRotate(GR_STACK_MODEL, Vec3{0, 0, -1}, e.angle);
    GrModelSetTransform(e.model, 0);
    GrTransPop(GR_STACK_MODEL, 1);
    uint32_t alpha = v->questAlpha;
    const float dx = e.x - v->player[0], dy = e.y - v->player[1];
    const float d2 = dx * dx + dy * dy;
    const float near = MAP_VIEW_QUEST_FADE_DISTANCE * MAP_VIEW_QUEST_FADE_DISTANCE;
    // Only at full detail zoom does the marker fade as the player comes near, in proportion to the
    // distance: half the fade distance leaves half the alpha, and at the spot it vanishes.
    if (v->zoomBlend == 1.0f && d2 <= near) {
        const float d = d2 > 0 ? MathFastSqrt(d2) : 0.0f;
        alpha = MathFloorToUInt(float(alpha) * std::min(d / MAP_VIEW_QUEST_FADE_DISTANCE, 1.0f));
    }
    GrModelSetColor(e.model, White(alpha));
    GrTransPush(GR_STACK_VIEW);
    GrTransPush(GR_STACK_PROJECTION);
    // MapViewDraw has already popped its view, so the overlay sets up the same one again.
    ApplyView(v);
    GrModelsAttachView(1, &e.model);
    GrModelsCache(1, &e.model);
    GrDeviceRender(nullptr, 1, &e.model, 0);
    GrModelsUncache(1, &e.model);
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_VIEW, 1);
}

// Setters ----------------------------------------------------------------------------------------------

void MapViewSetViewRect(CMapView* v, const MapViewRect& rect)
{
    v->view = rect;
    // Map y points down, so the rectangle's bottom becomes the lower drawing edge. The extent only
    // ever grows here, which keeps the shade covering every view rectangle since the bounds last
    // changed.
    const MapDrawRect grown = Union(v->shadeExtent, MapDrawRect{rect.left, -rect.bottom, rect.right, -rect.top});
    if (!SameRect(grown, v->shadeExtent)) {
        v->shadeExtent = grown;
        BuildShade(v);
    }
}

void MapViewSetWindow(CMapView* v, const MapViewRect& rect)
{
    const float width = rect.right - rect.left, height = rect.bottom - rect.top;
    // The tile counts change only with the size of the view, so small rounding differences while
    // panning do not make the window flicker between two counts.
    if (std::fabs(width - v->lastViewSize[0]) > MAP_VIEW_WINDOW_EPSILON ||
        std::fabs(height - v->lastViewSize[1]) > MAP_VIEW_WINDOW_EPSILON) {
        v->lastViewSize[0] = width;
        v->lastViewSize[1] = height;
        // The extra tile covers a view that starts inside one: a width of 1000 gives 2 + 1 = 3
        // columns, and from x = 500 it reaches 1500, touching tiles 0, 1 and 2.
        v->windowColumns = uint32_t(std::max(0.0f, std::ceil(width / float(MAP_TILE_UNITS)))) + 1;
        v->windowRows = uint32_t(std::max(0.0f, std::ceil(height / float(MAP_TILE_UNITS)))) + 1;
    }
    v->viewOrigin[0] = rect.left;
    v->viewOrigin[1] = rect.top;
    // Rounds towards minus infinity: -10 belongs to column -1, where a plain conversion would give
    // 0 and shift the window by one tile.
    v->windowOrigin[0] = int32_t(std::floor(rect.left / float(MAP_TILE_UNITS)));
    v->windowOrigin[1] = int32_t(std::floor(rect.top / float(MAP_TILE_UNITS)));
    RequestTiles(v);
}

void MapViewSetBounds(CMapView* v, const MapViewRect& rect)
{
    const MapDrawRect b = {rect.left, -rect.bottom, rect.right, -rect.top};
    // Besides saving a rebuild, this keeps the extent that earlier view rectangles have widened.
    if (SameRect(b, v->bounds)) return;
    v->bounds = b;
    // Drops that widening, so the shade starts again from the new bounds until the next
    // MapViewSetViewRect.
    v->shadeExtent = b;
    BuildShade(v);
}

// Set this before the quest marker: the arrow's angle is worked out from the focus in
// MapViewSetQuestMarker and is not redone here.
void MapViewSetFocus(CMapView* v, const MapRect& rect) { v->focus = rect; }

void MapViewSetPlayerPos(CMapView* v, float x, float y)
{
    // Position (0, 0) stands for not yet known. A marker set before the first real position got
    // its angle from that placeholder, so it is set again once; later moves do not turn the arrow.
    const bool wasUnset = v->player[0] == 0 && v->player[1] == 0;
    v->player[0] = x;
    v->player[1] = y;
    if (wasUnset)
        MapViewSetQuestMarker(v, v->questId, Vec2{v->quest[0].x, v->quest[0].y}, Vec2{v->quest[1].x, v->quest[1].y});
}

void MapViewSetOpacity(CMapView* v, float value)
{
    ED_ASSERT(value >= 0 && value <= 1);
    v->opacity = value;
}

void MapViewSetZoomBlend(CMapView* v, float value)
{
    ED_ASSERT(value >= 0 && value <= 1);
    v->zoomBlend = value;
}

void MapViewSetScale(CMapView* v, float unitsPerPixel) { v->scale = unitsPerPixel; }

void MapViewSetRouteDots(CMapView* v, uint32_t on) { v->routeOn = on; }

void MapViewSetQuestMarker(CMapView* v, int32_t questId, Vec2 elsewhere, Vec2 point)
{
    v->questId = questId;
    v->quest[0].x = elsewhere.x;
    v->quest[0].y = elsewhere.y;
    v->quest[1].x = point.x;
    v->quest[1].y = point.y;
    v->quest[0].angle = 0;
    // Without a focus rectangle there is no middle to point away from, and the angle stays 0.
    if (IsSet(elsewhere.x) && !MapRectIsEmpty(v->focus)) {
        const float cx = (float(v->focus.left) + float(v->focus.right)) / 2;
        const float cy = (float(v->focus.top) + float(v->focus.bottom)) / 2;
        // p runs from the player to the arrow and q from the focus middle to it. With the middle
        // at (0, 0) and the arrow at (10, 0), a player at (15, 0) gives p = (-5, 0) and a dot
        // product of -50, so the arrow points along p, to the left. A player at (5, 0) gives +50
        // and it points along q, to the right.
        const float px = elsewhere.x - v->player[0], py = elsewhere.y - v->player[1];
        const float qx = elsewhere.x - cx, qy = elsewhere.y - cy;
        // Away from the player when the player stands beyond the arrow, else
        // away from the focus rectangle's middle.
        const bool beyond = px * qx + py * qy < 0;
        const float dx = beyond ? px : qx, dy = beyond ? py : qy;
        // Negates dy because map y points down and drawing y up.
        v->quest[0].angle = std::atan2(-dy, dx);
    }
    for (uint32_t n = 0; n < 2; ++n) {
        MapViewQuestEntry& e = v->quest[n];
        if (e.model == nullptr) continue;
        if (IsSet(e.x)) {
            GrModelShowAllParts(e.model, 1);
            // The two markers share one texture side by side: u is halved, and the elsewhere arrow
            // is shifted by 0.5 into the right half.
            SetTextureTransform(e.model, 0, Vec3{n == MAP_VIEW_QUEST_ELSEWHERE ? 0.5f : 0.0f, 0, 0}, 0.5f, 1);
        } else {
            GrModelShowAllParts(e.model, 0);
        }
    }
}

void MapViewClearQuestMarker(CMapView* v) { MapViewSetQuestMarker(v, -1, Vec2{MAP_UNSET, MAP_UNSET}, Vec2{MAP_UNSET, MAP_UNSET}); }

MapViewPixels MapViewMidFogPixels(const CMapView* v, const MapViewRect& rect)
{
    const uint32_t totalX = v->midSize * v->midColumns, totalY = v->midSize * v->midRows;
    // Without a mid level this returns an empty rectangle and avoids dividing by zero below.
    if (totalX == 0) return MapViewPixels{};
    const float u = float(v->detailColumns * MAP_TILE_UNITS) / float(totalX);
    const float margin = float(MAP_VIEW_MID_FOG_MARGIN);
    // Negative values are raised to 0 before the conversion to unsigned, as a rectangle near the
    // map's edge goes below 0 once the margin is taken off.
    const auto low = [](float x) { return MathFloorToUInt(std::max(0.0f, x)); };
    const auto high = [](float x, uint32_t total) { return std::min(total, MathFloorToUInt(std::max(0.0f, x))); };
    // The result is half open and clipped to the level. A rectangle wholly outside it ends up
    // empty, which MapViewRefreshFog checks before writing.
    return MapViewPixels{std::min(low(rect.left / u - margin), totalX), std::min(low(rect.top / u - margin), totalY),
                         high(rect.right / u + margin, totalX), high(rect.bottom / u + margin, totalY)};
}

void MapViewRefreshFog(CMapView* v, const MapViewRect& rect)
{
    // Both levels carry their own copy of the fog, so a change in the explored cells has to be
    // written to the loaded detail tiles and to the mid textures.
    MapTileCacheRefreshFog(v->tiles, MapTileRectOfArea(rect.left, rect.top, rect.right, rect.bottom));
    if (v->midTextures.Empty()) return;
    const MapViewPixels p = MapViewMidFogPixels(v, rect);
    if (p.x1 > p.x0 && p.y1 > p.y0) MapMidFogWrite(MidLevel(v), p.x0, p.y0, p.x1, p.y1);
}

void MapViewRebuildFrontier(CMapView* v)
{
    // Releases the old handles before the frontier is updated, then collects the new set; the list
    // must not keep closed handles.
    for (HGrModel m : v->frontierModels) HandleCloseSafe(m);
    v->frontierModels.Shrink(0);
    GmMapFrontierOwnerUpdate(&v->frontier);
    GmMapFrontierCollectModels(&v->frontier, &v->frontierModels);
}

void MapViewTrailCell(const CMapView* v, uint32_t width, uint32_t height, uint32_t cell[2])
{
    const float k = MAP_GAME_UNITS / MAP_VIEW_TRAIL_CELL;
    const float cx = std::floor((v->player[0] - float(v->focus.left)) * k);
    // Trail rows count upwards from the focus rectangle's bottom, against the direction of map y.
    const float cy = std::floor((float(v->focus.bottom) - v->player[1]) * k);
    // A player outside the focus rectangle is given the nearest edge cell. Width and height must
    // not be 0, or the subtraction would wrap; UpdateRoute returns before that.
    cell[0] = uint32_t(std::clamp(cx, 0.0f, float(width - 1)));
    cell[1] = uint32_t(std::clamp(cy, 0.0f, float(height - 1)));
}

Vec2 MapViewRouteDot(const CMapView* v, uint32_t column, uint32_t row, uint16_t word)
{
    const float cell = MAP_VIEW_TRAIL_CELL / MAP_GAME_UNITS;
    // The low 6 bits place the dot across its cell and the next 6 up it, as fractions from 0 to 1:
    // a word of 63 puts it on the cell's right edge at the bottom. A word of 0 means no dot and is
    // skipped by UpdateRoute.
    const float fx = float(word & 63) / 63.0f, fy = float((word >> 6) & 63) / 63.0f;
    return Vec2{(float(column) + fx) * cell + float(v->focus.left), float(v->focus.bottom) - (float(row) + fy) * cell};
}
