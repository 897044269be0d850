// GmMapWindow: see the header.
#include "Products/Kv/Windows/World/GmMapWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapPath.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/World/GmMapLayers.h"

namespace {

// The world record's bounds (words 8-11).
constexpr uint32_t kWorldBoundsWord = 8;
// The arrow's material and texture flags.
constexpr uint32_t kArrowTextureFlags = 16;
constexpr uint32_t kArrowOp = 7, kArrowLayerFlags = 402, kMaterialFlags = 0x3E0;
constexpr uint32_t kCalloutOp = 7, kCalloutLayerFlags = 0;
// The content layer the callout wedge is built into.
constexpr uint32_t kCalloutContentLayer = 1;
constexpr uint32_t kQuadFormat = 0x101;
// The class style bit that makes mouse points normalised (-1..1).
constexpr uint32_t kClassStyle = FR_STYLE_CLIP;
// Mouse flags at creation (wheel and middle) and at the start (drop target).
constexpr uint32_t kMouseFlagsCreate = 0x22, kMouseFlagsStart = 0x8;
// The callout's content rectangle insets (left, bottom, right, top).
constexpr float kCalloutInset[4] = {5, 4, -4, 3};
// The UI messages the window registers for.
constexpr uint32_t kRegistered[] = {UI_MSG_MAP_MASK, UI_MSG_HERO_COMMAND_POINT, UI_MSG_MARKED_POSITION, UI_MSG_GUILD_MAP_LIST, UI_MSG_QUEST_SET,
                                    UI_MSG_ACTIVE_QUEST_CLEARED, UI_MSG_QUEST_MARKER, UI_MSG_QUEST_REMOVED, UI_MSG_QUEST_ACTIVE, UI_MSG_QUEST_MARKER_KNOWN};

float Zoom(const CMapViewport* v) { return v->GetZoom(); }

bool MapRectOfGame(float* rect) { return MapGetRect(rect); }

// The name is built in a stack buffer and returned as an owning string, so a caller may take
// c_str() from the temporary within the same expression.
std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// Feeds the stored target through SetCentre again, so that it is clamped for the present zoom and
// view size. The jump flag moves the drawn centre at once instead of letting it glide.
void SetCentreJump(CMapViewport* v) { v->SetCentre(v->centre.target, 1); }

} // namespace

// The viewport -----------------------------------------------------------------------------------

void CMapViewportFollow::Adjust(float*, Vec2*) {}

// The zoom lives in the GmContext, not in the viewport. Without a context, or with a value that is
// not finite, the minimum is used; the finite test is needed because std::clamp lets a NaN
// through, and callers divide by this result.
float CMapViewportFollow::GetZoom() const
{
    const GmContext* const context = GmContextPeek();
    const float zoom = context != nullptr ? context->mapZoom : MAP_ZOOM_MIN;
    return std::isfinite(zoom) ? std::clamp(zoom, MAP_ZOOM_MIN, MAP_ZOOM_MAX) : MAP_ZOOM_MIN;
}

// The target is clamped before it is stored. Without jump only the target moves, and the
// SmoothPoint2dUpdate call in Update is left to bring the current point after it.
void CMapViewportFollow::SetCentre(Vec2 point, uint32_t jump)
{
    const Vec2 p = MapViewportClamp(this, point);
    centre.target = p;
    if (jump != 0) centre.current = p;
}

void CMapViewportFit::Adjust(float size[2], Vec2* c)
{
    // The frame's part on the screen, in pixels, back in frame units (the
    // view size is in frame units; a pixel is one unit at the design size).
    float screen[4] = {};   // left, top, right, bottom
    FrGetScreenRect(frame, screen);
    const float unit = FrGetPixelUnit();
    const float w = (screen[2] - screen[0]) * unit, h = (screen[3] - screen[1]) * unit;
    // The frame is cut off by the screen's left edge. Together with the half step below, the
    // centre ends in the middle of the part still seen: with size 400 and w 300 it moves by +100 -
    // 50 = +50, and a cut on the right alone gives -50.
    if (screen[0] < 1) c->x += size[0] - w;
    if (screen[1] < 1) c->y -= size[1] - h;
    if (w < size[0]) c->x -= (size[0] - w) / 2;
    if (h < size[1]) c->y += (size[1] - h) / 2;
    // The size is replaced last, because the shifts above need the full extent to compare with the
    // visible one.
    size[0] = w;
    size[1] = h;
}

// Both arguments are ignored: the centre is the middle of the content, clamped, with target and
// current set together so nothing glides. Calls that pan or follow the player therefore do not
// move this viewport.
void CMapViewportFit::SetCentre(Vec2, uint32_t)
{
    const Vec2 middle = {float(content.left + content.right) / 2, float(content.top + content.bottom) / 2};
    const Vec2 p = MapViewportClamp(this, middle);
    centre.target = p;
    centre.current = p;
}

// Sets the world, the content rectangle (the current map) and the allowed rectangle (where the
// view may roam). A map id out of range gives no record: the world is then 0, and unless the map
// uses its own image both rectangles keep the values they had.
void MapViewportInit(CMapViewport* v, HFrame frame)
{
    v->frame = frame;
    const uint32_t map = MsCliGetMapId();
    const ConstMissionRecord* const m = map < CONST_MISSION_COUNT ? ConstGetMission(map) : nullptr;
    v->world = m != nullptr ? m->value1 : 0;
    if (MapUsesOwnImage()) {
        float rect[4] = {};
        MapRectOfGame(rect);
        // Negative extents are raised to 0 first, since converting a negative float to an unsigned
        // integer is undefined.
        const float w = std::max(0.0f, rect[2] - rect[0]), h = std::max(0.0f, rect[3] - rect[1]);
        // An own image gets a private map space that starts at (0, 0) and is rounded down to whole
        // map units. At 96 game units each, a map 10000 game units wide is floor(104.17) = 104
        // units wide.
        v->content = MapRect{0, 0, uint32_t(std::floor(w / MAP_GAME_UNITS)), uint32_t(std::floor(h / MAP_GAME_UNITS))};
        v->allowed = v->content;
    } else if (m != nullptr) {
        v->content = MapMissionArea(map);
        // A mission with no area shrinks to its point, a rectangle whose opposite corners are
        // equal.
        if (MapRectIsZero(v->content)) v->content = MapRect{m->point[0], m->point[1], m->point[0], m->point[1]};
        const ConstWorldRecord* const w = ConstGetWorld(v->world);
        const MapRect bounds = {w->words[kWorldBoundsWord], w->words[kWorldBoundsWord + 1],
                                w->words[kWorldBoundsWord + 2], w->words[kWorldBoundsWord + 3]};
        // No overlap on either axis means the content lies outside the world's bounds, and the
        // view is then kept to the content alone. Against bounds 0..100, content 40..60 overlaps
        // (40 < 60), but a single point 50..50 counts as apart (50 >= 50), so a content that is
        // only a point also pins the view to itself.
        const bool apart = std::max(bounds.left, v->content.left) >= std::min(bounds.right, v->content.right) ||
                           std::max(bounds.top, v->content.top) >= std::min(bounds.bottom, v->content.bottom);
        v->allowed = apart ? v->content : bounds;
    }
    // Until a position is known, MapViewportGetPlayerPos answers with the middle of the content.
    v->lastPlayer = Vec2{float(v->content.left + v->content.right) / 2, float(v->content.top + v->content.bottom) / 2};
    v->centre = SmoothPoint2d{MAP_CENTRE_SMOOTHING, {0, 0}, {0, 0}, {0, 0}};
}

// Keeps the visible area within the allowed rectangle, axis by axis. With allowed x 0..1000 and a
// view of 400 at zoom 2, w is 200 and the centre may run from 100 to 900, so 950 becomes 900. An
// axis no longer than the view is centred instead. The result holds only for the zoom and view
// size at the time of the call.
Vec2 MapViewportClamp(const CMapViewport* v, Vec2 p)
{
    const float zoom = Zoom(v);
    const float w = v->viewSize[0] / zoom, h = v->viewSize[1] / zoom;
    const MapRect& a = v->allowed;
    const float left = float(a.left), right = float(a.right), top = float(a.top), bottom = float(a.bottom);
    p.x = right - left > w ? std::max(std::min(p.x, right - w / 2), left + w / 2) : (left + right) / 2;
    p.y = bottom - top > h ? std::max(std::min(p.y, bottom - h / 2), top + h / 2) : (top + bottom) / 2;
    return p;
}

// Stores the zoom in the context, with 1 in place of a value that is not finite, then clamps the
// centre again because its range depends on the zoom. Layers are not told here: once they exist,
// the caller follows up with ZoomChangedAll.
void MapViewportSetZoom(CMapViewport* v, float zoom)
{
    GmContext* const context = GmContextPeek();
    if (context != nullptr) context->mapZoom = std::isfinite(zoom) ? std::clamp(zoom, MAP_ZOOM_MIN, MAP_ZOOM_MAX) : 1.0f;
    SetCentreJump(v);
}

// Gives the visible extent and centre in map units, after the viewport's own Adjust has corrected
// them.
void MapViewportVisible(const CMapViewport* v, float size[2], Vec2* centre)
{
    const float zoom = Zoom(v);
    size[0] = v->viewSize[0] / zoom;
    size[1] = v->viewSize[1] / zoom;
    *centre = v->centre.current;
    // Adjust is not a const method, but both versions above write only through their parameters,
    // so the viewport itself stays unchanged.
    const_cast<CMapViewport*>(v)->Adjust(size, centre);
}

MapVisibleRect MapViewportVisibleRect(const CMapViewport* v)
{
    float size[2];
    Vec2 c;
    MapViewportVisible(v, size, &c);
    return MapVisibleRect{c.x - size[0] / 2, c.y - size[1] / 2, c.x + size[0] / 2, c.y + size[1] / 2};
}

// Replaces the tops of the view and projection stacks, so callers push both first. Drawing uses
// (x, -y), and the translation puts the visible rectangle's lower left corner at the origin: for
// left 100, top 200, right 500, bottom 500 the map point (100, 200) lands on (0, 300) and (500,
// 500) on (400, 0).
void MapViewportApplyView(const CMapViewport* v)
{
    const MapVisibleRect r = MapViewportVisibleRect(v);
    const float w = r.right - r.left, h = r.bottom - r.top;
    GrTransIdentity(GR_STACK_VIEW);
    GrTransTranslate(GR_STACK_VIEW, Vec3{-r.left, r.top + h, 0});
    const GrRectF window = {0, 0, w, h};
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransOrtho(GR_STACK_PROJECTION, &window, 1.0f);
}

// The point is normalised to -1..1 with y upwards, while map y grows downwards, hence the minus
// sign. With a visible area of 400 x 300 around (1000, 500), the point (0.5, 1) gives (1100, 350).
Vec2 MapViewportScreenToMap(const CMapViewport* v, Vec2 point)
{
    float size[2];
    Vec2 c;
    MapViewportVisible(v, size, &c);
    return Vec2{v->centre.current.x + point.x * size[0] / 2, v->centre.current.y - point.y * size[1] / 2};
}

Vec2 MapViewportGameToMap(const CMapViewport* v, Vec2 game) { return MapGameToMap(game, v->content); }

// The content's top left corner matches the game rectangle's left edge and its largest y, so y is
// flipped. With content left 100 and top 200, rect[0] = -4800, rect[3] = 9600 and 96 game units a
// map unit, map (110, 250) is game (-3840, 4800).
Vec2 MapViewportMapToGame(const CMapViewport* v, Vec2 map)
{
    float rect[4] = {};
    MapRectOfGame(rect);
    return Vec2{(map.x - float(v->content.left)) * MAP_GAME_UNITS + rect[0],
                rect[3] - (map.y - float(v->content.top)) * MAP_GAME_UNITS};
}

// Tries the controlled agent first, then the marker entry, and otherwise repeats the last position
// found. Each success is remembered in lastPlayer, so the answer does not jump away while neither
// source is available.
Vec2 MapViewportGetPlayerPos(CMapViewport* v)
{
    const uint32_t agent = AvGetControlledAgent();
    if (agent != 0 && AvExists(agent)) {
        Vec3 p;
        AvGetPosition(agent, &p);
        v->lastPlayer = MapViewportGameToMap(v, Vec2{p.x, p.y});
        return v->lastPlayer;
    }
    const uint32_t marker = AvGetMarker();
    ChCliMarker entry;
    if (marker != 0 && CharCliGetMarkerEntry(marker, &entry) != 0)
        v->lastPlayer = MapViewportGameToMap(v, Vec2{entry.position.x, entry.position.y});
    return v->lastPlayer;
}

Vec2 MapViewportGetCameraPos(const CMapViewport* v)
{
    Vec3 eye, target;
    float fov = 0;
    GmCamGetView(&eye, &target, &fov);
    // Only the eye's ground position is used; the target and the field of view are fetched because
    // the call returns all three.
    return MapViewportGameToMap(v, Vec2{eye.x, eye.y});
}

// The margin is in map units and is taken off all four sides. The edges count as outside, so a
// margin of half the visible width or more leaves no point inside.
bool MapViewportIsInside(const CMapViewport* v, Vec2 p, float margin)
{
    const MapVisibleRect r = MapViewportVisibleRect(v);
    return p.x > r.left + margin && p.x < r.right - margin && p.y > r.top + margin && p.y < r.bottom - margin;
}

// The window ---------------------------------------------------------------------------------------

namespace {

void ForLayers(CMapWindow* w, void (*f)(IMapLayer*, uintptr_t), uintptr_t arg)
{
    for (uint32_t i = 0; i < w->layers.Count(); ++i) f(w->layers[i], arg);
}

void ZoomChangedAll(CMapWindow* w)
{
    ForLayers(w, [](IMapLayer* l, uintptr_t) { l->ZoomChanged(); }, 0);
}

HGrModel BuildArrow()
{
    // The image is chosen once, when the arrow is built; a later change of the observing state
    // does not swap it.
    const uint32_t file = MsCliIsObserving() ? MAP_ARROW_OBSERVER_FILE : MAP_ARROW_FILE;
    HGrTexture texture = GrTextureLoad(IdName(file).c_str(), kArrowTextureFlags);
    uint32_t op = kArrowOp, layerFlags = kArrowLayerFlags;
    HGrMaterial material =
        texture != nullptr ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, 0) : nullptr;
    // The texture's handle is closed as soon as the material has been made from it, and the geoset
    // and material likewise after the model, so the model's handle is the only one left to the
    // caller.
    HandleCloseSafe(texture);
    // The texture coordinates stop 1/64 short of either end, which keeps the quad's corners off
    // the image's outermost edge.
    constexpr float t0 = 1.0f / 64, t1 = 63.0f / 64;
    // Both arrays come from the heap because the GR_GEO_OWN flags hand them to the geoset; nothing
    // here frees them.
    auto* const vertices = static_cast<float*>(MEM_ALLOC(sizeof(float) * 5 * 4, 0));
    // Four vertices of five floats: position x, y, z, then the texture coordinates. Their order is
    // top left, top right, bottom left, bottom right, and the two triangles share the edge between
    // vertices 1 and 2.
    const float quad[20] = {-MAP_ARROW_HALF_WIDTH, MAP_ARROW_TOP,    0, t0, t0, MAP_ARROW_HALF_WIDTH,  MAP_ARROW_TOP,
                            0,                     t1,               t0, -MAP_ARROW_HALF_WIDTH, MAP_ARROW_BOTTOM, 0, t0,
                            t1,                    MAP_ARROW_HALF_WIDTH, MAP_ARROW_BOTTOM, 0, t1,  t1};
    std::memcpy(vertices, quad, sizeof quad);
    auto* const indices = static_cast<uint16_t*>(MEM_ALLOC(sizeof(uint16_t) * 6, 0));
    const uint16_t tri[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(indices, tri, sizeof tri);
    HGrGeoset geoset = GrGeosetCreate(4, kQuadFormat, vertices, 6, indices, GR_GEO_OWN_INDICES | GR_GEO_OWN_VERTICES);
    HGrModel model = geoset != nullptr ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    if (model != nullptr) GrModelSetLayer(model, MAP_LAYER_RENDER);
    return model;
}

// Places the arrow at the camera while observing and at the player otherwise, turned to the view
// direction. The three stacks are pushed first because MapViewportApplyView and the model matrix
// overwrite their tops, and they are popped again in reverse order.
void UpdateArrow(CMapWindow* w)
{
    if (w->arrow == nullptr) return;
    CMapViewport* const v = w->viewport;
    const bool observing = MsCliIsObserving();
    const Vec2 p = observing ? MapViewportGetCameraPos(v) : MapViewportGetPlayerPos(v);
    Vec3 d3 = {0, 1, 0};
    GmCamGetViewDirection(&d3, observing ? 1 : 0);
    // Only the horizontal part of the direction counts. A view straight down has none, and
    // dividing by its zero length is avoided by falling back to (0, 1).
    const float length = std::sqrt(d3.x * d3.x + d3.y * d3.y);
    const Vec2 d = length > 0 ? Vec2{d3.x / length, d3.y / length} : Vec2{0, 1};
    GrTransPush(GR_STACK_VIEW);
    GrTransPush(GR_STACK_PROJECTION);
    MapViewportApplyView(v);
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    // At (x, -y): the quad's +y (its tip) onto d and its +x onto (d.y, -d.x).
    GrTransLoadAxes(GR_STACK_MODEL, Vec4{d.y, d.x, 0, p.x}, Vec4{-d.x, d.y, 0, -p.y}, Vec4{0, 0, 1, 0});
    // Undoes the zoom so that the arrow keeps its size on the screen: at zoom 2 a map unit covers
    // twice as much, so the quad is drawn at half scale.
    const float k = 1.0f / Zoom(v);
    GrTransScale(GR_STACK_MODEL, k, k, k);
    GrModelSetTransform(w->arrow, 0);
    GrTransPop(GR_STACK_MODEL, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_VIEW, 1);
    const float alpha = std::clamp(FrGetAlpha(w->frame) * w->arrowOpacity, 0.0f, 1.0f);
    // The alpha goes into the top byte over white. An alpha of 0.5 gives floor(127.5) = 127, so
    // the colour is 0x7FFFFFFF; the clamp above keeps the value within the byte.
    GrModelSetColor(w->arrow, uint32_t(std::floor(alpha * 255)) << 24 | 0xFFFFFFu);
}

// The viewport must exist and be initialised before the layers, since each is created with it. The
// order in which layers are added is the order they are updated and drawn in, and presses are
// offered in reverse, so moving a line here changes what lies on top.
void Create(CMapWindow* w)
{
    w->arrowOpacity = 1.0f;
    if (FrTestStyle(w->frame, MAP_WINDOW_STYLE_FIT) != 0)
        w->viewport = new CMapViewportFit();
    else
        w->viewport = new CMapViewportFollow();
    MapViewportInit(w->viewport, w->frame);
    if (MapUsesOwnImage()) {
        MapViewportSetZoom(w->viewport, MAP_ZOOM_OWN_IMAGE);
        w->layers.Add(MapLayerImageCreate(w->viewport));
    } else {
        w->layers.Add(MapLayerWorldCreate(w->viewport));
    }
    if (MapFlagsAvailable()) w->layers.Add(MapLayerFlagsCreate(w->viewport));
    w->layers.Add(MapLayerMarkersCreate(w->viewport));
    if (MsCliIsObserving()) w->layers.Add(MapLayerAgentsCreate(w->viewport));
    FrSetMouseFlags(w->frame, kMouseFlagsCreate, 0);
}

// Runs after Create, because the arrow and the first centring both need the viewport.
void Start(CMapWindow* w)
{
    const uint32_t map = MsCliGetMapId();
    const ConstMissionRecord* const m = map < CONST_MISSION_COUNT ? ConstGetMission(map) : nullptr;
    const EncodedText own = TextEncodeId(MAP_TITLE_STRING);
    if (m != nullptr && m->name != 0)
        FrSetTitle(w->frame, TextEncodeIdArgs(MAP_TITLE_WITH_MAP_STRING, 10, own, 11, TextEncodeId(m->name), 0));
    else
        FrSetTitle(w->frame, own);
    FrSetMouseFlags(w->frame, kMouseFlagsStart, 0);
    // This message carries the frame time that drives Update; without it nothing glides, follows
    // the player or moves the arrow.
    FrRegisterMsg(w->frame, FR_MSG_FRAME_TIME);
    for (uint32_t id : kRegistered) FrRegisterMsg(w->frame, id);
    w->arrow = BuildArrow();
    UpdateArrow(w);
    // Jumps so that a following view opens on the player instead of gliding there from the origin.
    // The client size message clamps the centre again once the view size is known.
    w->viewport->SetCentre(MapViewportGetPlayerPos(w->viewport), 1);
}

// The layers go before the viewport they were created with.
void Destroy(CMapWindow* w)
{
    HandleCloseSafe(w->arrow);
    for (uint32_t i = 0; i < w->layers.Count(); ++i) delete w->layers[i];
    w->layers.Free();
    delete w->viewport;
    w->viewport = nullptr;
}

void Update(CMapWindow* w, float dt)
{
    CMapViewport* const v = w->viewport;
    const Vec2 p = MapViewportGetPlayerPos(v);
    // The step is measured from the previous frame, not from the last recentring, so a movement
    // too slow to pass the limit within one frame does not count as moved.
    const float dx = p.x - w->lastPlayer.x, dy = p.y - w->lastPlayer.y;
    const bool moved = dx * dx + dy * dy > MAP_MOVED_SQUARED;
    w->lastPlayer = p;
    // The countdown stops at exactly 0, which the tests below compare with.
    if (w->recentreHold != 0) w->recentreHold = std::max(0.0f, w->recentreHold - dt);
    // Smoothing runs before a new target is chosen, so a target set further down is first followed
    // in the next frame.
    SmoothPoint2dUpdate(&v->centre, dt);
    const bool observing = MsCliIsObserving();
    // The view is not recentred during a drag. Instead the hold is renewed, in every frame while
    // observing but only when the player moves while playing, so that the map does not snap back
    // as soon as the button is released.
    if (w->dragging != 0) {
        if (moved)
            w->recentreHold = observing ? MAP_HOLD_OBSERVING : MAP_HOLD_PLAYING;
        else if (observing)
            w->recentreHold = MAP_HOLD_OBSERVING;
    } else if (observing) {
        // The margin is a share of the shorter view side, divided by the zoom to turn it into the
        // map units MapViewportIsInside expects. While observing, the view follows only once the
        // point leaves this inner area; while playing, any counted movement recentres it.
        const float margin = MAP_OBSERVER_MARGIN * std::min(v->viewSize[0], v->viewSize[1]) / Zoom(v);
        if (!MapViewportIsInside(v, p, margin) && w->recentreHold == 0) v->SetCentre(p, 0);
    } else if (moved && w->recentreHold == 0) {
        v->SetCentre(p, 0);
    }
    for (uint32_t i = 0; i < w->layers.Count(); ++i) w->layers[i]->Update(dt);
    UpdateArrow(w);
}

// Draws in two passes, so one layer's overlay also lies above the pictures of layers added after
// it; the arrow comes last, over everything. The pushes and pops give the caller back its view and
// projection.
void Render(CMapWindow* w)
{
    GrTransPush(GR_STACK_VIEW);
    GrTransPush(GR_STACK_PROJECTION);
    for (uint32_t i = 0; i < w->layers.Count(); ++i) w->layers[i]->Render();
    for (uint32_t i = 0; i < w->layers.Count(); ++i) w->layers[i]->RenderOverlay();
    if (w->arrow != nullptr && !MapRectIsEmpty(w->viewport->content)) {
        // The view is applied anew for the arrow, so it does not depend on what the layers left on
        // the stacks.
        MapViewportApplyView(w->viewport);
        GrModelsAttachView(1, &w->arrow);
        GrModelsCache(1, &w->arrow);
        GrDeviceRender(nullptr, 1, &w->arrow, 0);
        GrModelsUncache(1, &w->arrow);
    }
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_VIEW, 1);
}

// The lower edges belong to the map and the upper ones do not: with x from 0 to 9600, 0 is inside
// and 9600 is outside. Without a map rectangle no point is inside.
bool InsideMap(Vec2 game)
{
    float rect[4] = {};
    if (!MapRectOfGame(rect)) return false;
    return rect[0] <= game.x && game.x < rect[2] && rect[1] <= game.y && game.y < rect[3];
}

void OnPress(CMapWindow* w, const FrMouseRecord* mouse)
{
    const Vec2 point = {mouse->x, mouse->y};
    // All bits of the modifier mask must be set, not just one. The press then sends a move order
    // to the point and neither reaches the layers nor starts a drag.
    if (MsCliIsMapFlag2() && (mouse->modifiers & MAP_WALK_MODIFIERS) == MAP_WALK_MODIFIERS) {
        const Vec2 game = MapViewportMapToGame(w->viewport, MapViewportScreenToMap(w->viewport, point));
        CharCliSendMoveToPoint(game.x, game.y, 0);
        return;
    }
    // Runs from the topmost layer down. The first layer to answer with a nonzero value takes the
    // press, and no drag starts. The decrement inside the test lets the unsigned index end at 0
    // and copes with an empty list.
    for (uint32_t i = w->layers.Count(); i-- > 0;)
        if (w->layers[i]->OnPress(mouse) != 0) return;
    w->lastMouse = point;
    w->dragging = 1;
    FrSetCursorImage(w->frame, IdName(MAP_DRAG_CURSOR_FILE).c_str(), MAP_DRAG_CURSOR_HOT, MAP_DRAG_CURSOR_HOT);
}

void OnMove(CMapWindow* w, const FrMouseRecord* mouse)
{
    const Vec2 point = {mouse->x, mouse->y};
    // The layers hear of the pointer only outside a drag.
    if (w->dragging == 0) {
        for (uint32_t i = 0; i < w->layers.Count(); ++i) w->layers[i]->OnHover(mouse);
        return;
    }
    CMapViewport* const v = w->viewport;
    if ((mouse->captured & 0x1) != 0) {
        // Both points are converted under the same centre before it changes. Shifting the centre
        // by from - to keeps the grabbed spot under the pointer: a move of 20 map units to the
        // right lowers the centre's x by 20, unless the clamp stops it.
        const Vec2 from = MapViewportScreenToMap(v, w->lastMouse), to = MapViewportScreenToMap(v, point);
        const Vec2 c = v->centre.current;
        v->SetCentre(Vec2{c.x + from.x - to.x, c.y + from.y - to.y}, 1);
    } else if ((mouse->captured & 0x2) != 0) {
        // The mouse points are normalised, so a drag over the full height changes the zoom by the
        // same amount whatever the window's size.
        MapViewportSetZoom(v, v->GetZoom() + (point.y - w->lastMouse.y) * MAP_ZOOM_PER_DRAG);
        ZoomChangedAll(w);
    }
    w->lastMouse = point;
}

void OnDragOver(CMapWindow* w, const FrDragRecord* drag)
{
    // The acceptance field holds the address of the answer. When value is not 0 or there is no
    // address, nothing is written.
    if (drag->value != 0 || drag->acceptance == 0) return;
    const Vec2 game = MapViewportMapToGame(w->viewport, MapViewportScreenToMap(w->viewport, Vec2{drag->x, drag->y}));
    *reinterpret_cast<uint32_t*>(drag->acceptance) = InsideMap(game) ? 1 : 0;
}

void OnDrop(CMapWindow* w, const FrDragRecord* drag)
{
    Vec2 game = MapViewportMapToGame(w->viewport, MapViewportScreenToMap(w->viewport, Vec2{drag->x, drag->y}));
    // The parent receives the address of a local, which is valid only during the notification; it
    // must copy the point to keep it. A drop outside the map is not reported.
    if (InsideMap(game)) FrNotifyParent(w->frame, MAP_WINDOW_NOTIFY_DROP, reinterpret_cast<uintptr_t>(&game), 0);
}

void BuildCallout(CMapWindow* w, const FrBuildRecord* build)
{
    // The wedge is only for a viewport that does not follow the player, and only when the build
    // asks for the content layer it goes into.
    if (w->viewport->FollowsPlayer() != 0 || (build->layers & (1u << kCalloutContentLayer)) == 0) return;
    const HFrame parent = FrGetParent(w->frame);
    // The callout point is in the parent's coordinates, so a frame that is its own parent has
    // nothing to convert from.
    if (parent == w->frame) return;
    MapWindowAddCallout(w->frame, parent, w->calloutPoint, build, MAP_CALLOUT_COLOUR, kCalloutContentLayer);
}

} // namespace

void MapWindowAddCallout(HFrame frame, HFrame parent, Vec2 point, const FrBuildRecord* build, uint32_t colour,
                         uint32_t layer)
{
    const float from[2] = {point.x, point.y};
    float to[2] = {};
    FrMapPoint(parent, from, frame, to);
    Vec2 tri[6];
    // Yields at most two triangles, which is why six points are enough. None are returned when the
    // point lies inside the inset rectangle, and nothing is built then.
    const uint32_t count = MapWindowCalloutTriangles(Vec2{to[0], to[1]}, build->client, tri);
    if (count == 0) return;
    auto* const vertices = static_cast<float*>(MEM_ALLOC(sizeof(float) * 5 * 3 * count, 0));
    auto* const indices = static_cast<uint16_t*>(MEM_ALLOC(sizeof(uint16_t) * 3 * count, 0));
    for (uint32_t i = 0; i < 3 * count; ++i) {
        // The triangles share no vertices, so the indices simply count up. The texture coordinates
        // can all be 0 because the texture is a single colour.
        const float v[5] = {tri[i].x, tri[i].y, 0, 0, 0};
        std::memcpy(vertices + 5 * i, v, sizeof v);
        indices[i] = uint16_t(i);
    }
    HGrGeoset geoset =
        GrGeosetCreate(3 * count, kQuadFormat, vertices, 3 * count, indices, GR_GEO_OWN_INDICES | GR_GEO_OWN_VERTICES);
    HGrTexture texture = GrBuildSolidTexture(&colour);
    uint32_t op = kCalloutOp, layerFlags = kCalloutLayerFlags;
    HGrMaterial material =
        texture != nullptr ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, 0) : nullptr;
    HGrModel model = geoset != nullptr ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    // The model is handed to the frame before the local handles are closed.
    if (model != nullptr) FrAddModels(frame, 1, &model, layer);
    HandleCloseSafe(model);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    HandleCloseSafe(geoset);
}

// Joins the point to the rectangle edges that face it and returns the number of triangles; out
// needs room for six points. For rect {0, 0, 100, 50} the inset edges are 5, 4, 96, 53. The point
// (120, 20) gives one triangle on the right edge, with (96, 4) and (96, 53); the point (120, -10)
// gives a second one on the bottom edge.
uint32_t MapWindowCalloutTriangles(Vec2 p, const float* rect, Vec2* out)
{
    const float left = rect[0] + kCalloutInset[0], bottom = rect[1] + kCalloutInset[1];
    const float right = rect[2] + kCalloutInset[2], top = rect[3] + kCalloutInset[3];
    const float midX = (rect[0] + rect[2]) / 2, midY = (rect[1] + rect[3]) / 2;
    // The corner nearest the point is a; b and c are its neighbours along the horizontal and the
    // vertical edge. Both triangles contain a, so for a diagonal point they join without a gap.
    const float nearX = p.x >= midX ? right : left, farX = p.x >= midX ? left : right;
    const float nearY = p.y >= midY ? top : bottom, farY = p.y >= midY ? bottom : top;
    const Vec2 a = {nearX, nearY}, b = {farX, nearY}, c = {nearX, farY};
    uint32_t n = 0;
    if (p.y > top || p.y < bottom) {
        out[3 * n] = p, out[3 * n + 1] = b, out[3 * n + 2] = a;
        ++n;
    }
    if (p.x < left || p.x > right) {
        out[3 * n] = p, out[3 * n + 1] = a, out[3 * n + 2] = c;
        ++n;
    }
    return n;
}

// Asks the frame for its instance by message. The result stays null when the frame does not answer
// it, so callers must check for that.
CMapWindow* MapWindowOf(HFrame frame)
{
    CMapWindow* found = nullptr;
    FrSendMsg(frame, MAP_WINDOW_MSG_INSTANCE, reinterpret_cast<uintptr_t>(&found), nullptr);
    return found;
}

namespace {

// The window bound to its frame: made at message 9, released at message 11.
// The messages it answers end there; the build and the client size go on
// to the base afterwards.
class CMapWindowCtl final : public CMapWindow {
public:
    static void ClassInfo(FrClassInfo* info) { *info->style |= kClassStyle; }

    void OnAttach(const uintptr_t*) override
    {
        Create(this);
        Start(this);
    }
    void OnDetach() override { Destroy(this); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_BUILD:
            BuildCallout(this, reinterpret_cast<const FrBuildRecord*>(arg));
            return false;
        case FR_MSG_MOUSE_DOWN: OnPress(this, reinterpret_cast<const FrMouseRecord*>(arg)); return true;
        case FR_MSG_DROP: OnDrop(this, reinterpret_cast<const FrDragRecord*>(arg)); return true;
        case FR_MSG_DRAG_OVER: OnDragOver(this, reinterpret_cast<const FrDragRecord*>(arg)); return true;
        case FR_MSG_MOUSE_MOVE: OnMove(this, reinterpret_cast<const FrMouseRecord*>(arg)); return true;
        case FR_MSG_MOUSE_UP:
            // The release of any button ends the drag. The hold set during it keeps running, so
            // the view does not return to the player at once.
            dragging = 0;
            FrClearCursor(frame);
            return true;
        case FR_MSG_WHEEL: {
            const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
            // The wheel's amount arrives in the button field and is read as signed, so 0xFFFFFFFF
            // counts as -1 and not as a huge step.
            MapViewportSetZoom(viewport, viewport->GetZoom() + float(int32_t(mouse->button)) * MAP_ZOOM_PER_WHEEL);
            ZoomChangedAll(this);
            return true;
        }
        case FR_MSG_CUSTOM_DRAW: Render(this); return true;
        case FR_MSG_CLIENT_SIZE: {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            frameSize[0] = uint32_t(std::max(0.0f, size->width));
            frameSize[1] = uint32_t(std::max(0.0f, size->height));
            viewport->viewSize[0] = size->width;
            viewport->viewSize[1] = size->height;
            // The clamp range depends on the view size, so the centre is fitted again at once,
            // without gliding.
            SetCentreJump(viewport);
            return false;
        }
        case FR_MSG_FRAME_TIME: Update(this, arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f); return true;
        case MAP_WINDOW_MSG_CALLOUT: {
            const auto* const p = reinterpret_cast<const float*>(arg);
            // Only stores the point; the wedge takes it up when BuildCallout next runs. A null
            // argument keeps the old point.
            if (p != nullptr) calloutPoint = Vec2{p[0], p[1]};
            return true;
        }
        case MAP_WINDOW_MSG_INSTANCE:
            *reinterpret_cast<CMapWindow**>(arg) = this;
            *result = 1;
            return true;
        default:
            // Messages in this range go to each layer in turn and end here, whether or not a layer
            // had a use for them.
            if (record->message >= MAP_WINDOW_UI_FIRST && record->message <= MAP_WINDOW_UI_LAST) {
                for (uint32_t i = 0; i < layers.Count(); ++i) layers[i]->OnMessage(record->message, arg);
                return true;
            }
            return false;
        }
    }
};

} // namespace

uint32_t MapWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CMapWindowCtl>::Proc(record, arg, out);
}
