// GmMapLayers: see the header.
#include "Products/Kv/Windows/World/GmMapLayers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/UiTip.h"
#include "Products/Kv/Windows/World/GmMapTile.h"

// Builds and draws what a map window shows as separate layers over one shared viewport: the map
// picture or the world view, the party and hero flags, the marker icons and the agent dots.
// Constructors read the current state, and messages then keep it up to date. Update prepares
// geometry for the current view, and Render draws what has been prepared. Map y grows downwards
// while model y grows upwards, so points are negated in y on their way into geometry. Things of a
// fixed size on screen are built with a size divided by the zoom, so a zoom change means building
// or placing them again.
const MapAgentPass kMapAgentPasses[MAP_AGENT_PASSES] = {
    {0x00FC0008, 0x1}, {0x00140900, 0x1}, {0x00040001, 0x1}, {0x0001F8D0, 0x2},
    {0x0001F808, 0},   {0x0005F900, 0},   {0x00000801, 0},
};

namespace {

constexpr uint32_t kMaterialFlags = 0x3E0;
constexpr uint32_t kDotFormat = 0x109;
constexpr uint32_t kTileTextureFlags = 32, kTileOp = 7, kTileLayerFlags = 410;
constexpr uint32_t kIconFlags = 0x70, kPageOp = 7, kPageLayerFlags = 66;
constexpr uint32_t kHighlightFlags = 32, kHighlightOp = 4;
constexpr uint32_t kDotFlags = 0x20, kDotOp = 7, kDotLayerFlags = 482, kDotSort = 10;
constexpr uint32_t kRingOp = 4, kRingLayerFlags = 2458, kRingSort = 11;
// The dot texture's rows in use, and the ring's colour.
constexpr float kDotV = 0.484375f;
constexpr uint32_t kRingColour = 0xFFFFFF00;
// DXT1: 8 bytes a 4 x 4 block; a tile's block rows are 512 bytes.
constexpr uint32_t kBlockBytes = 8, kTileBlocks = MAP_IMAGE_TILE / 4;
// A page holds 4 vertices per icon.
constexpr uint32_t kPageVertices = 4 * MAP_ICONS_PER_PAGE;
// The most agent dots: their vertices stay within 16-bit indices.
// The hero flag quad's image list: 32 x 32 cells on 128 x 64.
constexpr uint32_t kFlagCell[2] = {32, 32}, kFlagSheet[2] = {128, 64};
constexpr float kTipOffset = 32.0f;

// The name is returned by value, so the pointer that callers take with c_str() lives only to the
// end of the expression that makes the call; don't store it.
std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// Only x is tested. This relies on MAP_UNSET not being finite and on an unset position having both
// coordinates unset together.
bool IsSet(Vec2 p) { return std::isfinite(p.x); }

// A vertex of format 0x109: position, colour, one texture set.
struct ColourVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// The vertices are handed to the graphics calls as raw memory in format 0x109, so padding or a new
// member would shift what is read: five floats and one colour make 6 x 4 = 24 bytes.
static_assert(sizeof(ColourVertex) == 24, "the coloured vertex's layout");

// Quads of four vertices each (top-left, top-right, bottom-left,
// bottom-right) with the triangles (a, a+1, a+2), (a+2, a+1, a+3).
HGrGeoset ColourQuads(const std::vector<ColourVertex>& vertices)
{
    // An empty list is a caller's error here: callers must know that they have at least one quad.
    ED_ASSERT(!vertices.empty() && vertices.size() % 4 == 0);
    std::vector<uint16_t> indices;
    // The second quad starts at a = 4 and gives the indices 4, 5, 6, 6, 5, 7. Indices are 16 bits
    // wide, so a list may hold 65536 vertices at the most before the cast wraps.
    for (size_t a = 0; a < vertices.size(); a += 4)
        for (uint16_t k : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(a + k));
    return GrGeosetCreate(uint32_t(vertices.size()), kDotFormat, vertices.data(), uint32_t(indices.size()),
                          indices.data(), 0);
}

HGrMaterial OneLayer(HGrTexture texture, uint32_t op, uint32_t layerFlags, uint32_t sortOrder)
{
    // A texture that did not load gives no material, so callers must be ready to pass a null
    // material on.
    if (texture == nullptr) return nullptr;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, sortOrder);
}

// The same as OneLayer but with a null pointer for the layer flags; UnitQuad takes this form when
// its caller has no flags to give, as for the marker highlight.
HGrMaterial OneLayerNoArg(HGrTexture texture, uint32_t op, uint32_t sortOrder)
{
    if (texture == nullptr) return nullptr;
    return GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, kMaterialFlags, sortOrder);
}

// A unit quad (-0.5 to 0.5) with the texture of an image file.
HGrModel UnitQuad(uint32_t file, uint32_t textureFlags, uint32_t op, const uint32_t* layerFlags, uint32_t sortOrder)
{
    HGrTexture texture = GrTextureLoad(IdName(file).c_str(), textureFlags);
    HGrMaterial material = layerFlags != nullptr ? OneLayer(texture, op, *layerFlags, sortOrder)
                                                 : OneLayerNoArg(texture, op, sortOrder);
    const float rect[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    HGrModel model = GrBuildQuadModel(rect, 0, 0, material);
    // The material and texture handles were needed only to build the model; closing them here
    // leaves the caller with one handle to own, the model's.
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    if (model != nullptr) GrModelSetLayer(model, MAP_LAYER_RENDER);
    return model;
}

// The model's transform: a translation to (x, y, 0) and a uniform scale.
void Place(HGrModel model, float x, float y, float scale)
{
    if (model == nullptr) return;
    // The model matrix stack is only borrowed: starting from the identity keeps the current
    // transform out of the result, and the pop puts it back for whoever draws next.
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransTranslate(GR_STACK_MODEL, Vec3{x, y, 0});
    GrTransScale(GR_STACK_MODEL, scale, scale, scale);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_MODEL, 1);
}

void Draw(const CMapViewport* viewport, uint32_t count, HGrModel* models)
{
    // An empty list ends here, so layers can pass whatever they gathered without checking it
    // first.
    if (count == 0) return;
    MapViewportApplyView(viewport);
    GrModelsAttachView(count, models);
    // Caching and uncaching bracket the render and must name the same models, so don't return
    // between them.
    GrModelsCache(count, models);
    GrDeviceRender(nullptr, count, models, 0);
    GrModelsUncache(count, models);
}

// A mouse record's point as a map point.
Vec2 MouseMap(const CMapViewport* v, const FrMouseRecord* mouse)
{
    return MapViewportScreenToMap(v, Vec2{mouse->x, mouse->y});
}

// The tooltip of a hovered thing at the mouse: (x + 32, y - 32) with x the
// pixels from the frame's left edge and y the height from its top edge.
void SetTip(const CMapViewport* v, const FrMouseRecord* mouse, const std::u16string& text)
{
    // Mouse coordinates run from -1 to 1 with y upwards. In an 800 x 600 view the centre (0, 0)
    // gives x = 400 and y = -300, and the tip goes to (432, -332); y is 0 at the top edge and
    // negative below it.
    const float x = (mouse->x + 1) / 2 * v->viewSize[0];
    const float y = (mouse->y - 1) / 2 * v->viewSize[1];
    // The size is in bytes and counts the terminating zero, so the tip receives a complete string:
    // 5 characters make 12 bytes.
    FrSetTip(v->frame, 0, UiTipProc, text.c_str(), uint32_t((text.size() + 1) * sizeof(char16_t)));
    const float at[2] = {x + kTipOffset, y - kTipOffset};
    FrSetTipParams(v->frame, FR_TIP_REF_TOP | FR_TIP_REF_LEFT, FR_TIP_ALIGN_TOP | FR_TIP_ALIGN_LEFT, at);
}

// Whether a marker entry is shown: its flag, a map with its own image, or explored ground.
bool MarkerShown(const CMapViewport* v, const ChCliMarker& m)
{
    // The answer can change whenever more ground is explored, which is why the marker layer tests
    // its markers again on UI_MSG_MAP_MASK. The cheap tests come first, so the explored map is
    // consulted only when they fail.
    return (m.a & MAP_MARKER_FLAG_ALWAYS) != 0 || MapUsesOwnImage() ||
           MapIsExplored(MapViewportGameToMap(v, Vec2{m.position.x, m.position.y}));
}

// An image file decoded (GrImageLoad); 0 when it is missing or does not decode.
uint32_t LoadImage(uint32_t file, uint8_t*** image, ImgFormat* format, ImgSize* size, uint32_t* levels)
{
    const HFile handle = FileOpen(IdName(file).c_str(), FILE_OPEN_READ, nullptr);
    if (handle == nullptr) return 0;
    uint32_t bytes = 0;
    const void* const data = FileLoad(handle, &bytes);
    const uint32_t result =
        data != nullptr ? GrImageLoad(bytes, static_cast<const uint8_t*>(data), image, nullptr, format, size, levels) : 0;
    // The file's bytes may go only after the decoder has read them. The decoded image is a
    // separate allocation, which the caller frees with GrImageFree when the result is not 0.
    if (data != nullptr) FileUnload(handle, data);
    HandleClose(handle);
    return result;
}

} // namespace

bool MapIsExplored(Vec2 map)
{
    const MapExplored explored = MapExploredCurrent();
    // Without an explored map there is nothing to hide, so the whole map counts as explored.
    if (explored.width == 0) return true;
    // Converting an infinite or NaN value to an integer is undefined, so such points are turned
    // away before the cell is worked out.
    if (!std::isfinite(map.x) || !std::isfinite(map.y)) return false;
    // A cell covers 32 x 32 map units: x = 70 lies in column 2. Flooring puts x = -1 in column -1,
    // where plain truncation would wrongly give column 0.
    return MapExploredCell(explored, int64_t(std::floor(map.x / 32)), int64_t(std::floor(map.y / 32)));
}

// The map image ----------------------------------------------------------------------------------

CMapLayerImage::CMapLayerImage(CMapViewport* v) : IMapLayer(v)
{
    const uint32_t map = MsCliGetMapId();
    // A map id beyond the table gives file 0, the same as a mission without a picture. The
    // constructor then returns with tiles null, and Update and Render do nothing.
    const uint32_t file = map < CONST_MISSION_COUNT ? ConstGetMission(map)->fileId2 : 0;
    uint8_t** image = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size = {0, 0};
    uint32_t levels = 0;
    if (file == 0 || LoadImage(file, &image, &format, &size, &levels) == 0) return;
    // The loop below copies compressed blocks without decoding them, so it works for DXT1 only and
    // for a picture with some area.
    if (format != IMG_FORMAT_DXT1 || size.width == 0 || size.height == 0) {
        LogMsg(LOG_LEVEL_WARNING, "MapWindow: the map image %u is not a DXT1 picture; the map shows no image", file);
        GrImageFree(image);
        return;
    }
    // Rounded up so that a partly filled tile at the right or bottom edge still gets its place:
    // with tiles of 256 pixels, a picture 600 wide needs (600 + 255) / 256 = 3 columns.
    columns = (size.width + MAP_IMAGE_TILE - 1) / MAP_IMAGE_TILE;
    rows = (size.height + MAP_IMAGE_TILE - 1) / MAP_IMAGE_TILE;
    // DXT1 stores whole 4 x 4 blocks, so these counts round up as well: 600 pixels are 150 blocks,
    // 601 are 151.
    const uint32_t sourceBlocksX = (size.width + 3) / 4, sourceBlocksY = (size.height + 3) / 4;
    std::vector<HGrMaterial> materials;
    const ImgSize tileSize = {MAP_IMAGE_TILE, MAP_IMAGE_TILE};
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            uint8_t** tile = GrImageAlloc(IMG_FORMAT_DXT1, &tileSize, 1, nullptr);
            // Edge tiles are filled only in part by the copy below. The rest must be cleared
            // first, and an all-zero DXT1 block decodes to black.
            std::memset(tile[0], 0, kTileBlocks * kTileBlocks * kBlockBytes);
            const uint32_t bx0 = c * kTileBlocks, by0 = r * kTileBlocks;
            // The blocks left for this tile. With 150 source blocks and 64 to a tile, the third
            // column starts at block 128 and copies min(64, 22) = 22.
            const uint32_t nx = std::min(kTileBlocks, sourceBlocksX - bx0), ny = std::min(kTileBlocks, sourceBlocksY - by0);
            // Goes one row of blocks at a time because the strides differ: a source row has
            // sourceBlocksX blocks, a tile's row has kTileBlocks.
            for (uint32_t y = 0; y < ny; ++y)
                std::memcpy(tile[0] + size_t(y) * kTileBlocks * kBlockBytes,
                            image[0] + (size_t(by0 + y) * sourceBlocksX + bx0) * kBlockBytes, size_t(nx) * kBlockBytes);
            HGrTexture texture = GrTextureCreateFromImage(tile, IMG_FORMAT_DXT1, &tileSize, 1, kTileTextureFlags);
            GrImageFree(tile);
            // Materials are collected row by row from the top left, and MapGridModelBuild gets
            // them as one flat array; changing the loop order would put pictures on the wrong
            // tiles.
            materials.push_back(OneLayer(texture, kTileOp, kTileLayerFlags, 0));
            HandleCloseSafe(texture);
        }
    GrImageFree(image);
    // The picture's top left corner is the map's origin, and the picture extends downwards, which
    // is negative y for the model.
    const MapDrawRect rect = {0, -float(rows * MAP_IMAGE_TILE), float(columns * MAP_IMAGE_TILE), 0};
    tiles = MapGridModelBuild(rect, columns, rows, MAP_IMAGE_TILE, MAP_IMAGE_TILE, 0, materials.data());
    for (HGrMaterial m : materials) HandleCloseSafe(m);
    // Builds the shade at once, so that a Render before the first regular Update already has it.
    if (tiles != nullptr) Update(0);
}

CMapLayerImage::~CMapLayerImage()
{
    HandleCloseSafe(shade);
    HandleCloseSafe(tiles);
}

void CMapLayerImage::Update(float)
{
    if (tiles == nullptr) return;
    const MapVisibleRect r = MapViewportVisibleRect(viewport);
    // Flipping y also swaps the edges: the map's bottom becomes the smaller y and its top the
    // larger.
    const MapDrawRect visible = {r.left, -r.bottom, r.right, -r.top};
    // The shade is kept while the view stays inside the rectangle it was last built for. If that
    // was x 100 to 500, a view of 120 to 480 changes nothing, while one of 90 to 480 needs an
    // update. Zooming in therefore costs nothing here.
    if (shade != nullptr && visible.x0 >= lastVisible.x0 && visible.y0 >= lastVisible.y0 &&
        visible.x1 <= lastVisible.x1 && visible.y1 <= lastVisible.y1)
        return;
    lastVisible = visible;
    const MapRect& a = viewport->allowed;
    // The hole in the shade: the viewport's allowed area stays clear, and the frame fills what is
    // visible around it.
    const MapDrawRect inner = {float(a.left), -float(a.bottom), float(a.right), -float(a.top)};
    if (shade == nullptr)
        shade = MapShadeFrameBuild(inner, visible, MAP_IMAGE_SHADE_WIDTH);
    else
        MapShadeFrameUpdate(shade, inner, MAP_IMAGE_SHADE_WIDTH, visible);
}

void CMapLayerImage::Render()
{
    if (tiles == nullptr) return;
    HGrModel models[2] = {tiles, shade};
    // The tiles come first in the array, so a count of 1 leaves out a shade that could not be
    // built.
    Draw(viewport, shade != nullptr ? 2 : 1, models);
}

// The world view -----------------------------------------------------------------------------------

CMapLayerWorld::CMapLayerWorld(CMapViewport* v) : IMapLayer(v)
{
    view = MapViewCreate(v->world, 0);
    // Without a view the layer stays empty; the other methods test for this before they touch it.
    if (view == nullptr) return;
    MapViewSetFocus(view, v->content);
    const MapRect& a = v->allowed;
    MapViewSetBounds(view, MapViewRect{float(a.left), float(a.top), float(a.right), float(a.bottom)});
    const uint32_t map = MsCliGetMapId();
    const uint32_t flags = map < CONST_MISSION_COUNT ? ConstGetMission(map)->flags : 0;
    MapViewSetRouteDots(view, MapShowsRouteDots(MsCliGetInstanceType(), flags));
    MapViewSetZoomBlend(view, 1.0f);
    MapViewSetOpacity(view, 1.0f);
    uint32_t quest = 0;
    ChCliPlace marker = {};
    // OnMessage hears only of later changes, so a quest that is already active has to be fetched
    // here.
    if (CharCliGetActiveQuest(&quest, &marker, nullptr) != 0) SetQuest(quest, Vec2{marker.x, marker.y});
}

CMapLayerWorld::~CMapLayerWorld() { MapViewDestroy(view); }

void CMapLayerWorld::SetQuest(uint32_t quest, Vec2 game)
{
    // A quest without a known place returns early and leaves the view's marker untouched.
    if (view == nullptr || !IsSet(game)) return;
    const Vec2 p = MapViewportGameToMap(viewport, game);
    MapViewSetQuestMarker(view, int32_t(quest), Vec2{MAP_UNSET, MAP_UNSET}, p);
}

void CMapLayerWorld::Update(float dt)
{
    if (view == nullptr) return;
    const MapVisibleRect r = MapViewportVisibleRect(viewport);
    const MapViewRect rect = {r.left, r.top, r.right, r.bottom};
    MapViewSetWindow(view, rect);
    MapViewSetViewRect(view, rect);
    const Vec2 p = MapViewportGetPlayerPos(viewport);
    MapViewSetPlayerPos(view, p.x, p.y);
    // Comes last so that the view advances with this frame's rectangle and player position, not
    // with those of the frame before.
    MapViewUpdate(view, dt);
}

// Filters the quest messages for the map: the result is null for another kind of message and for a
// quest that is not the active one. With quest 12 active, a message about 15 gives null and one
// about 12 passes. When no quest is active, the message is let through.
const StateMsgQuest* MapActiveQuestMsg(uint32_t id, uintptr_t arg)
{
    const StateMsgQuest* const q =
        FrUiArgOf<UI_MSG_QUEST_SET, UI_MSG_QUEST_MARKER, UI_MSG_QUEST_ACTIVE, UI_MSG_QUEST_MARKER_KNOWN>(id, arg);
    if (q == nullptr) return nullptr;
    uint32_t active = 0;
    return CharCliGetActiveQuest(&active, nullptr, nullptr) == 0 || active == q->quest ? q : nullptr;
}

void CMapLayerWorld::OnMessage(uint32_t id, uintptr_t arg)
{
    if (view == nullptr) return;
    switch (id) {
    case UI_MSG_MAP_MASK: {
        // Only a square around the player is refreshed, reaching k map units each way, rather than
        // the fog of the whole map.
        const Vec2 p = MapViewportGetPlayerPos(viewport);
        const float k = MAP_FOG_REFRESH_REACH;
        MapViewRefreshFog(view, MapViewRect{p.x - k, p.y - k, p.x + k, p.y + k});
        break;
    }
    case UI_MSG_GUILD_MAP_LIST: MapViewRebuildFrontier(view); break;
    case UI_MSG_QUEST_SET:
    case UI_MSG_QUEST_MARKER:
    case UI_MSG_QUEST_ACTIVE:
    case UI_MSG_QUEST_MARKER_KNOWN:
        if (const StateMsgQuest* const q = MapActiveQuestMsg(id, arg)) SetQuest(q->quest, Vec2{q->x, q->y});
        break;
    case UI_MSG_ACTIVE_QUEST_CLEARED: MapViewClearQuestMarker(view); break;
    case UI_MSG_QUEST_REMOVED:
        // The view's quest id is signed, and a negative one must not match. The sign is tested
        // before the unsigned comparison, since -1 would turn into 0xFFFFFFFF.
        if (view->questId >= 0 && uint32_t(view->questId) == FrUiArg<UI_MSG_QUEST_REMOVED>(arg))
            MapViewClearQuestMarker(view);
        break;
    default: break;
    }
}

void CMapLayerWorld::Render()
{
    if (view == nullptr) return;
    MapViewportApplyView(viewport);
    MapViewDraw(view);
}

void CMapLayerWorld::RenderOverlay()
{
    if (view == nullptr) return;
    // Applied again here so that the overlay doesn't depend on which view was set last; other
    // layers may have drawn since Render.
    MapViewportApplyView(viewport);
    MapViewDrawOverlay(view);
}

// Flags --------------------------------------------------------------------------------------------

namespace {

HGrModel FlagModel(HFrameImageList images, uint32_t i, uint32_t nearRow)
{
    float uvSize[2] = {}, uvOrigin[2] = {};
    HGrMaterial material = images != nullptr ? FrImageListGetCell(images, i, uvSize, uvOrigin) : nullptr;
    // The sheet has 128 / 32 = 4 columns and 64 / 32 = 2 rows, so a cell is 0.25 wide and 0.5
    // high. Flag 2 in the near row covers u 0.5 to 0.75 and v 0.5 to 1. These coordinates are
    // fixed in the vertices, so changing the row takes a new model.
    const float u0 = 0.25f * float(i), v0 = nearRow != 0 ? 0.5f : 0.0f;
    const float h = MAP_FLAG_HALF;
    const std::vector<ColourVertex> vertices = {{-h, h, 0, 0xFFFFFFFF, u0, v0},
                                                {h, h, 0, 0xFFFFFFFF, u0 + 0.25f, v0},
                                                {-h, -h, 0, 0xFFFFFFFF, u0, v0 + 0.5f},
                                                {h, -h, 0, 0xFFFFFFFF, u0 + 0.25f, v0 + 0.5f}};
    HGrGeoset geoset = ColourQuads(vertices);
    HGrModel model = geoset != nullptr ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    if (model != nullptr) GrModelSetLayer(model, MAP_LAYER_RENDER);
    return model;
}

} // namespace

CMapLayerFlags::CMapLayerFlags(CMapViewport* v) : IMapLayer(v)
{
    // The list must exist before the first FlagModel call, which takes its material from it.
    images = FrImageListCreate(IMG_FORMAT_ARGB_8888, 7, 0, kFlagCell, kFlagSheet, IdName(MAP_LAYER_FLAGS_FILE).c_str(),
                               8);
    for (uint32_t i = 0; i < MAP_FLAG_COUNT; ++i) flags[i] = Flag{FlagModel(images, i, 0), {MAP_UNSET, MAP_UNSET}, 0};
    // Flag 0 is the party's marked position; the flags from 1 on belong to the heroes.
    ChCliPlace party = {};
    CharCliGetMarkedPosition(&party);
    Place(0, Vec2{party.x, party.y});
    uint32_t cursor = 0;
    for (uint32_t i = 1; i < MAP_FLAG_COUNT; ++i) {
        // Flag i goes to the i-th activated hero. OnMessage counts through the same list, so both
        // must keep to its order or a command point would move another hero's flag.
        const ChCliActiveHero* const hero = CharCliNextActiveHero(&cursor);
        Place(i, hero != nullptr ? Vec2{hero->commandX, hero->commandY} : Vec2{MAP_UNSET, MAP_UNSET});
    }
}

CMapLayerFlags::~CMapLayerFlags()
{
    for (Flag& f : flags) HandleCloseSafe(f.model);
    HandleCloseSafe(images);
}

void CMapLayerFlags::Place(uint32_t i, Vec2 game)
{
    ED_ASSERT(i < MAP_FLAG_COUNT);
    Flag& f = flags[i];
    // Stored even when it is unset: Render leaves out a flag without a position, and its model
    // stays ready for the next one.
    f.position = game;
    if (!IsSet(game)) return;
    uint32_t nearRow = 0;
    uint32_t cursor = 0;
    ChCliMarker m;
    // Looks for a shown marker close to the flag and stops at the first. Distances are in game
    // units and compared squared, which saves the square root. A marker that is not shown doesn't
    // count, so the flag gives nothing away about it.
    while (nearRow == 0 && CharCliNextMarker(&cursor, &m) != 0) {
        const float dx = m.position.x - game.x, dy = m.position.y - game.y;
        if (dx * dx + dy * dy < MAP_FLAG_NEAR_SQUARED && MarkerShown(viewport, m)) nearRow = 1;
    }
    // The model is made again only when the row changes or there is none yet; otherwise moving it
    // is enough.
    if (f.model == nullptr || nearRow != f.nearRow) {
        HandleCloseSafe(f.model);
        f.model = FlagModel(images, i, nearRow);
        f.nearRow = nearRow;
    }
    // The scale 1 / zoom keeps the flag's size on screen: at zoom 2 it covers half as many map
    // units. The free Place needs its leading colons because this method's name hides it.
    const Vec2 p = MapViewportGameToMap(viewport, game);
    ::Place(f.model, p.x, -p.y, 1.0f / viewport->GetZoom());
}

void CMapLayerFlags::OnMessage(uint32_t id, uintptr_t arg)
{
    if (id == UI_MSG_MARKED_POSITION) {
        const StateMsgPoint* const p = FrUiArg<UI_MSG_MARKED_POSITION>(arg);
        if (p != nullptr) Place(0, Vec2{p->x, p->y});
        return;
    }
    if (id != UI_MSG_HERO_COMMAND_POINT) return;
    const StateMsgHeroPoint* const h = FrUiArg<UI_MSG_HERO_COMMAND_POINT>(arg);
    if (h == nullptr) return;
    // The hero's place among the activated heroes; an agent not among them
    // takes the place after the last of them.
    uint32_t place = 0, count = 0, cursor = 0;
    while (const ChCliActiveHero* hero = CharCliNextActiveHero(&cursor)) {
        ++count;
        // Counting goes on after the hero is found; only the first match is kept, since place is
        // no longer 0 then.
        if (place == 0 && hero->agent == h->agent) place = count;
    }
    // With heroes 40 and 52 activated, a message for agent 52 moves flag 2 and one for agent 77
    // takes flag 3. A place past the last flag is ignored.
    if (place == 0) place = count + 1;
    if (place < MAP_FLAG_COUNT) Place(place, Vec2{h->x, h->y});
}

void CMapLayerFlags::ZoomChanged()
{
    // The zoom is part of each flag's transform, so the flags that are set are placed again at
    // their stored positions.
    for (uint32_t i = 0; i < MAP_FLAG_COUNT; ++i)
        if (IsSet(flags[i].position)) Place(i, flags[i].position);
}

void CMapLayerFlags::Render()
{
    HGrModel models[MAP_FLAG_COUNT];
    uint32_t n = 0;
    for (const Flag& f : flags)
        if (f.model != nullptr && IsSet(f.position)) models[n++] = f.model;
    Draw(viewport, n, models);
}

// Markers ------------------------------------------------------------------------------------------

CMapLayerMarkers::CMapLayerMarkers(CMapViewport* v) : IMapLayer(v)
{
    highlight = UnitQuad(MAP_LAYER_HIGHLIGHT_FILE, kHighlightFlags, kHighlightOp, nullptr, 0);
    uint32_t cursor = 0;
    ChCliMarker m;
    while (CharCliNextMarker(&cursor, &m) != 0) Refresh(m.number);
    // The markers present now were added above; from here on, changes to single markers arrive as
    // this message.
    FrRegisterMsg(v->frame, UI_MSG_MARKER);
}

CMapLayerMarkers::~CMapLayerMarkers()
{
    HandleCloseSafe(highlight);
    HandleCloseSafe(markers);
    // The pages hold their own handles to what the markers model was built from, so they are
    // closed in addition to the model.
    for (uint32_t i = 0; i < pages.Count(); ++i) {
        HandleCloseSafe(pages[i].geoset);
        HandleCloseSafe(pages[i].material);
        HandleCloseSafe(pages[i].texture);
    }
}

// Brings one marker's slot in line with the marker table. A new marker gets the next free icon
// cell, a changed visibility marks its page stale, and a marker that has gone is hidden but keeps
// its cell. A page without a geoset counts as stale, and Update fills it again.
void CMapLayerMarkers::Refresh(uint32_t id)
{
    // Indexing creates an empty slot for an id not seen before; marker 0 tells it apart from one
    // that already owns an icon.
    Slot& slot = slots[id];
    ChCliMarker m;
    if (CharCliGetMarkerEntry(id, &m) == 0) {
        if (slot.marker != 0) {
            slot.shown = 0;
            HandleCloseSafe(pages[slot.icon / MAP_ICONS_PER_PAGE].geoset);
            pages[slot.icon / MAP_ICONS_PER_PAGE].geoset = nullptr;
        } else {
            // Removes the empty slot that the lookup has just made. The reference to it is dead
            // from here on, so nothing may use it before the return.
            slots.erase(id);
        }
        return;
    }
    const uint32_t shown = MarkerShown(viewport, m) ? 1 : 0;
    if (slot.marker == 0) {
        // Icon numbers only go up, and icon n lies on page n / MAP_ICONS_PER_PAGE, so a new page
        // is due exactly when the count reaches a multiple of that.
        if (iconCount % MAP_ICONS_PER_PAGE == 0) {
            HGrTexture texture = MapIconPageCreate();
            pages.Add(Page{nullptr, OneLayer(texture, kPageOp, kPageLayerFlags, 0), texture});
            // The model has one geoset and material per page, so an added page calls for a new
            // model and not just an exchanged geoset.
            rebuild = 1;
        }
        slot = Slot{id, iconCount++, shown};
        HandleCloseSafe(pages[slot.icon / MAP_ICONS_PER_PAGE].geoset);
        pages[slot.icon / MAP_ICONS_PER_PAGE].geoset = nullptr;
    } else if (slot.shown != shown) {
        slot.shown = shown;
        HandleCloseSafe(pages[slot.icon / MAP_ICONS_PER_PAGE].geoset);
        pages[slot.icon / MAP_ICONS_PER_PAGE].geoset = nullptr;
    }
    // The image is copied on each refresh, also when the slot itself is unchanged, because the
    // marker's icon or colour may have changed.
    MapIconPageCopy(pages[slot.icon / MAP_ICONS_PER_PAGE].texture, slot.icon % MAP_ICONS_PER_PAGE, m);
}

HGrTexture MapIconPageCreate()
{
    const ImgSize size = {MAP_PAGE_SIDE, MAP_PAGE_SIDE};
    return GrTextureCreate(IMG_FORMAT_ARGB_8888, &size, 0, kIconFlags);
}

bool MapIconPageCopy(HGrTexture page, uint32_t cell, const ChCliMarker& m)
{
    HGrTexture icon = m.b != 0 && page != nullptr ? GrTextureLoad(IdName(m.b).c_str(), kIconFlags) : nullptr;
    // No icon to load or no page to copy to: the page stays as it was.
    if (icon == nullptr) return false;
    // The dye is applied before the copy, so the page holds finished pixels and the markers need
    // no colouring when drawn.
    if (m.byteValue != 0) {
        const ConstColorRecord* const c = ConstGetColorRecord(m.byteValue);
        GrTextureAdjust(icon, c->dye[0], c->dye[1], c->dye[2], c->dye[3], c->dye[4]);
    }
    // Cells run four to a row: cell 6 goes to column 2, row 1.
    const GrTexelPos at = {cell % 4 * MAP_ICON_SIDE, cell / 4 * MAP_ICON_SIDE};
    GrTextureCopy(page, &at, icon, 0);
    HandleClose(icon);
    return true;
}

void CMapLayerMarkers::Update(float)
{
    bool stale = false;
    // One page without a geoset is enough to start the work below; with none, the existing
    // geometry is used as it is.
    for (uint32_t i = 0; i < pages.Count(); ++i) stale = stale || pages[i].geoset == nullptr;
    if (stale) {
        const float s = MAP_ICON_HALF / viewport->GetZoom();
        std::vector<std::vector<ColourVertex>> lists(pages.Count());
        // Lists are gathered for all pages, although only the stale ones are turned into geosets
        // below.
        for (const auto& [id, slot] : slots) {
            if (slot.marker == 0) continue;
            ChCliMarker m;
            Vec2 p = {0, 0};
            // A marker that has left the table stays at (0, 0). It doesn't show, because Refresh
            // has cleared its shown flag and the colour below then has alpha 0.
            if (CharCliGetMarkerEntry(id, &m) != 0) p = MapViewportGameToMap(viewport, Vec2{m.position.x, m.position.y});
            const float x = p.x, y = -p.y;
            const uint32_t n = slot.icon % MAP_ICONS_PER_PAGE;
            const float u0 = float(n % 4 * MAP_ICON_SIDE) / MAP_PAGE_SIDE, v0 = float(n / 4 * MAP_ICON_SIDE) / MAP_PAGE_SIDE;
            const float u1 = u0 + float(MAP_ICON_SIDE) / MAP_PAGE_SIDE, v1 = v0 + float(MAP_ICON_SIDE) / MAP_PAGE_SIDE;
            // A hidden marker keeps its quad and only turns transparent, so a page's list is never
            // empty.
            const uint32_t colour = slot.shown != 0 ? 0xFFFFFFFF : 0x00FFFFFF;
            std::vector<ColourVertex>& list = lists[slot.icon / MAP_ICONS_PER_PAGE];
            ED_ASSERT(list.size() + 4 <= kPageVertices);
            const float corners[4][4] = {{x - s, y + s, u0, v0}, {x + s, y + s, u1, v0}, {x - s, y - s, u0, v1}, {x + s, y - s, u1, v1}};
            for (const auto& c : corners) list.push_back(ColourVertex{c[0], c[1], 0, colour, c[2], c[3]});
        }
        for (uint32_t i = pages.Count(); i-- > 0;) {
            if (pages[i].geoset != nullptr) continue;
            // ColourQuads demands at least one quad. A page is added only together with its first
            // slot, and slots that own an icon are not erased, so the list has one.
            pages[i].geoset = ColourQuads(lists[i]);
            // Without a new page the model can stay and just takes the new geoset. With one, the
            // whole model is made again below.
            if (markers != nullptr && rebuild == 0 && pages[i].geoset != nullptr)
                GrModelSetGeoset(markers, i, pages[i].geoset);
        }
        if (rebuild != 0) {
            std::vector<HGrGeoset> geosets;
            std::vector<HGrMaterial> materials;
            for (uint32_t i = 0; i < pages.Count(); ++i) {
                geosets.push_back(pages[i].geoset);
                materials.push_back(pages[i].material);
            }
            HandleCloseSafe(markers);
            markers = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr, nullptr);
            if (markers != nullptr) {
                GrModelSetLayer(markers, MAP_LAYER_RENDER);
                // The vertices are already in map coordinates, so the model itself is neither
                // moved nor scaled.
                Place(markers, 0, 0, 1);
            }
            rebuild = 0;
        }
    }
    // Decided anew on each update, so the highlight disappears once no marker is followed.
    highlightShown = 0;
    const uint32_t followed = AvGetMarker();
    if (followed != 0) {
        ChCliMarker m;
        if (CharCliGetMarkerEntry(followed, &m) == 0) {
            LogMsg(LOG_LEVEL_WARNING, "MapWindow: the followed marker %u is not in the marker table; no highlight", followed);
        } else {
            // The highlight is a quad of edge 1, so a scale of twice the icon's half size gives it
            // the same edge as an icon.
            const Vec2 p = MapViewportGameToMap(viewport, Vec2{m.position.x, m.position.y});
            ::Place(highlight, p.x, -p.y, 2 * MAP_ICON_HALF / viewport->GetZoom());
            highlightShown = 1;
        }
    }
}

uint32_t CMapLayerMarkers::Pick(Vec2 map) const
{
    // The reach is a fixed distance on screen, so at zoom 2 it is half as many map units as at
    // zoom 1.
    const float reach = MAP_MARKER_PICK / viewport->GetZoom();
    // Starting from the squared reach makes one comparison do both jobs: a marker must be within
    // reach and nearer than the best so far. With none, the result is 0.
    float best = reach * reach;
    uint32_t found = 0;
    for (const auto& [id, slot] : slots) {
        ChCliMarker m;
        if (slot.marker == 0 || slot.shown == 0 || CharCliGetMarkerEntry(id, &m) == 0) continue;
        const Vec2 p = MapViewportGameToMap(viewport, Vec2{m.position.x, m.position.y});
        const float d = (p.x - map.x) * (p.x - map.x) + (p.y - map.y) * (p.y - map.y);
        if (d < best) {
            best = d;
            found = id;
        }
    }
    return found;
}

uint32_t CMapLayerMarkers::OnPress(const FrMouseRecord* mouse)
{
    const uint32_t marker = Pick(MouseMap(viewport, mouse));
    if (marker == 0) return 0;
    // The request goes out only while observing, but the press counts as taken either way.
    if (MsCliIsObserving()) CharCliSendRequest60(marker);
    return 1;
}

void CMapLayerMarkers::OnHover(const FrMouseRecord* mouse)
{
    const uint32_t marker = Pick(MouseMap(viewport, mouse));
    if (marker == hovered) return;
    ChCliMarker m;
    // The hovered field holds the marker whose tip is up. A marker without a name never gets
    // there, and moving onto one clears the tip of the last.
    if (marker != 0 && CharCliGetMarkerEntry(marker, &m) != 0 && !m.name.empty()) {
        hovered = marker;
        SetTip(viewport, mouse, m.name);
    } else if (hovered != 0) {
        hovered = 0;
        FrClearTip(viewport->frame);
    }
}

void CMapLayerMarkers::OnMessage(uint32_t id, uintptr_t arg)
{
    if (id == UI_MSG_MAP_MASK) {
        // Newly explored ground can uncover any marker, so the whole table is gone through.
        uint32_t cursor = 0;
        ChCliMarker m;
        while (CharCliNextMarker(&cursor, &m) != 0) Refresh(m.number);
    } else if (id == UI_MSG_MARKER) {
        Refresh(FrUiArg<UI_MSG_MARKER>(arg));
    }
}

void CMapLayerMarkers::ZoomChanged()
{
    // The icon size in the vertices depends on the zoom. Dropping the geosets makes the next
    // Update build them for the new one.
    for (uint32_t i = 0; i < pages.Count(); ++i) {
        HandleCloseSafe(pages[i].geoset);
        pages[i].geoset = nullptr;
    }
}

void CMapLayerMarkers::Render()
{
    HGrModel models[2];
    uint32_t n = 0;
    if (highlightShown != 0 && highlight != nullptr) models[n++] = highlight;
    if (markers != nullptr) models[n++] = markers;
    Draw(viewport, n, models);
}

// Agents -------------------------------------------------------------------------------------------

CMapLayerAgents::CMapLayerAgents(CMapViewport* v) : IMapLayer(v)
{
    HGrTexture texture = GrTextureLoad(IdName(MAP_LAYER_DOT_FILE).c_str(), kDotFlags);
    HGrMaterial material = OneLayer(texture, kDotOp, kDotLayerFlags, kDotSort);
    HandleCloseSafe(texture);
    dots = GrDynasetCreate(GrFvf(kDotFormat), 0);
    // The dynamic set is handed to the model as its geoset, so the dots that Update writes into it
    // are drawn without making a new model. The layer keeps its own handle for locking.
    HGrGeoset geoset = reinterpret_cast<HGrGeoset>(dots);
    dotsModel = dots != nullptr ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(material);
    if (dotsModel != nullptr) {
        GrModelSetLayer(dotsModel, MAP_LAYER_RENDER);
        Place(dotsModel, 0, 0, 1);
    }
    const uint32_t ringFlags = kRingLayerFlags;
    ring = UnitQuad(MAP_LAYER_RING_FILE, kDotFlags, kRingOp, &ringFlags, kRingSort);
    if (ring != nullptr) {
        Place(ring, 0, 0, MAP_DOT_HALF);
        // Colour 0 hides the ring until Update finds the followed agent among the dots.
        GrModelSetColor(ring, 0);
    }
    FrRegisterMsg(v->frame, AV_MSG_CONTROLLED);
}

CMapLayerAgents::~CMapLayerAgents()
{
    HandleCloseSafe(dotsModel);
    HandleCloseSafe(ring);
    HandleCloseSafe(dots);
}

void CMapLayerAgents::Update(float)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // The bounds start inside out, so the first dot sets both corners, whatever its position.
    boundsMax = Vec3{-inf, -inf, -inf};
    boundsMin = Vec3{inf, inf, inf};
    followed = AvGetControlledAgent();
    if (ring != nullptr) GrModelSetColor(ring, 0);
    uint32_t counts[MAP_AGENT_PASSES] = {};
    // Gathers the agents in pass order with their counts per pass. The callback supplies the
    // positions already negated in y, ready for the vertices; Pick has to allow for that.
    MapCollectAgentDots(&scratch, &agents, &positions, counts, "MapWindow", [&](uint32_t agent, Vec2* at) {
        Vec3 p;
        AvGetPosition(agent, &p);
        const Vec2 m = MapViewportGameToMap(viewport, Vec2{p.x, p.y});
        *at = Vec2{m.x, -m.y};
        return true;
    });
    const uint32_t total = agents.Count();
    // Comes after the collecting, so agents can still be picked when there is nothing to draw them
    // with.
    if (dots == nullptr) return;
    const float s = MAP_DOT_HALF / viewport->GetZoom();
    auto* const vertices = static_cast<ColourVertex*>(GrDynasetLockVertices(dots, 4 * total));
    uint32_t written = 0, at = 0;
    for (uint32_t pass = 0; pass < MAP_AGENT_PASSES; ++pass) {
        const uint32_t style = kMapAgentPasses[pass].style;
        // The index at runs on across the passes: with counts of 2, 0 and 3, pass 0 covers entries
        // 0 and 1 and pass 2 entries 2 to 4.
        for (uint32_t i = 0; i < counts[pass]; ++i, ++at) {
            const Vec2 p = positions[at];
            uint32_t colour = 0;
            AvGetCharColor(&colour, agents[at], 0);
            // Halves red, green and blue and keeps alpha: 0xFF80C040 becomes 0xFF406020. The mask
            // removes the bit that the shift carries from one channel into the next.
            if ((style & 0x1) != 0) colour = (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu);
            // Style bit 0x2 picks the right half of the dot texture, otherwise the left half is
            // used.
            const float u0 = (style & 0x2) != 0 ? 0.5f : 0.0f, u1 = u0 + 0.5f;
            if (vertices != nullptr) {
                vertices[written++] = {p.x - s, p.y + s, 0, colour, u0, 0};
                vertices[written++] = {p.x + s, p.y + s, 0, colour, u1, 0};
                vertices[written++] = {p.x - s, p.y - s, 0, colour, u0, kDotV};
                vertices[written++] = {p.x + s, p.y - s, 0, colour, u1, kDotV};
            }
            boundsMax = Vec3{std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), 0};
            boundsMin = Vec3{std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), 0};
            if (agents[at] == followed && ring != nullptr) {
                GrTransPush(GR_STACK_MODEL);
                GrTransIdentity(GR_STACK_MODEL);
                GrTransTranslate(GR_STACK_MODEL, Vec3{p.x, p.y, 0});
                // On a quad of edge 1 this makes the ring 3 x s wide, one and a half times the
                // dot's edge of 2 x s.
                GrTransScale(GR_STACK_MODEL, 3 * s, 3 * s, 3 * s);
                GrModelSetTransform(ring, 0);
                GrTransPop(GR_STACK_MODEL, 1);
                GrTransPush(GR_STACK_TEXTURE);
                GrTransIdentity(GR_STACK_TEXTURE);
                // Moves the ring's texture to the same half as the dot's, so the ring fits the
                // dot's shape; the scale then limits it to that quarter of the image.
                GrTransTranslate(GR_STACK_TEXTURE, Vec3{u0, 0, 0});
                GrTransScale(GR_STACK_TEXTURE, 0.5f, 0.5f, 1);
                GrModelSetTexTransform(ring, 0);
                GrTransPop(GR_STACK_TEXTURE, 1);
                GrModelSetColor(ring, kRingColour);
            }
        }
    }
    // Unlocked however many were written: no dots give no memory, and a set
    // left locked would fail the next frame's lock; no dots bound nothing.
    ED_ASSERT(vertices == nullptr || written == 4 * total);
    const Vec3 none = {0, 0, 0};
    GrDynasetUnlockVertices(dots, total != 0 ? &boundsMin : &none, total != 0 ? &boundsMax : &none);
    std::vector<uint16_t> indices;
    indices.reserve(size_t(total) * 6);
    // Rewritten for the current number of dots: 3 dots use 12 vertices and 18 indices, and none
    // leave the list empty.
    for (uint32_t a = 0; a < 4 * total; a += 4)
        for (uint16_t k : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(a + k));
    GrDynasetSetIndices(dots, uint32_t(indices.size()), indices.data());
}

uint32_t CMapLayerAgents::Pick(Vec2 map) const
{
    const float reach = MAP_DOT_HALF / viewport->GetZoom();
    float best = reach * reach;
    uint32_t found = 0;
    for (uint32_t i = 0; i < agents.Count(); ++i) {
        // The stored y is the negated map y, so the difference is a sum: a dot at map y 118 is
        // stored as -118, and with the mouse at 120 dy is 2.
        const float dx = positions[i].x - map.x, dy = positions[i].y + map.y;
        const float d = dx * dx + dy * dy;
        // The list dates from the last Update, and an agent may have gone since then.
        if (d < best && AvExists(agents[i])) {
            best = d;
            found = agents[i];
        }
    }
    return found;
}

uint32_t CMapLayerAgents::OnPress(const FrMouseRecord* mouse)
{
    const uint32_t agent = Pick(MouseMap(viewport, mouse));
    if (agent == 0) return 0;
    // Remembers that the press came from the map: the next AV_MSG_CONTROLLED then leaves the view
    // where it is.
    pressTaken = 1;
    const uint32_t mode = (mouse->doubleClick & 0x1) != 0 ? MAP_SELECT_MODE_FLAGGED : MAP_SELECT_MODE_PLAIN;
    FrUiBroadcast<UI_MSG_SELECT_AGENT>({mode, agent});
    return 1;
}

void CMapLayerAgents::OnHover(const FrMouseRecord* mouse)
{
    const uint32_t agent = Pick(MouseMap(viewport, mouse));
    if (agent == hovered) return;
    const CharCliName name = agent != 0 ? CharCliGetAgentName(agent) : CharCliName{};
    // As with the markers, hovered names the agent whose tip is up, and an agent without a name
    // clears the tip instead of showing an empty one.
    if (agent != 0 && name.plain != nullptr && name.plain[0] != 0) {
        hovered = agent;
        SetTip(viewport, mouse, name.plain);
    } else if (hovered != 0) {
        hovered = 0;
        FrClearTip(viewport->frame);
    }
}

void CMapLayerAgents::OnMessage(uint32_t id, uintptr_t)
{
    if (id != AV_MSG_CONTROLLED) return;
    // The flag is used up by one message. After a press on a dot the map stays under the mouse,
    // while a change of agent from elsewhere centres the view on the player.
    if (pressTaken != 0) {
        pressTaken = 0;
        return;
    }
    viewport->SetCentre(MapViewportGetPlayerPos(viewport), 0);
}

void CMapLayerAgents::Render()
{
    HGrModel models[2];
    uint32_t n = 0;
    if (dotsModel != nullptr) models[n++] = dotsModel;
    if (ring != nullptr) models[n++] = ring;
    Draw(viewport, n, models);
}

// These functions let the window make layers without knowing their classes. Nothing here keeps the
// pointer, so deleting the layer is up to the caller.
IMapLayer* MapLayerImageCreate(CMapViewport* viewport) { return new CMapLayerImage(viewport); }
IMapLayer* MapLayerWorldCreate(CMapViewport* viewport) { return new CMapLayerWorld(viewport); }
IMapLayer* MapLayerFlagsCreate(CMapViewport* viewport) { return new CMapLayerFlags(viewport); }
IMapLayer* MapLayerMarkersCreate(CMapViewport* viewport) { return new CMapLayerMarkers(viewport); }
IMapLayer* MapLayerAgentsCreate(CMapViewport* viewport) { return new CMapLayerAgents(viewport); }
