// GmMapWorld: see the header.
#include "Products/Kv/Windows/World/GmMapWorld.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapPath.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/World/GmMapInfo.h"
#include "Products/Kv/Windows/World/GmMapLayers.h"
#include "Products/Kv/Windows/World/GmMapTag.h"
#include "Products/Kv/Windows/World/GmMapWindow.h"

namespace {

// The world record's words: detail columns and rows, bounds (8-11).
constexpr uint32_t kDetailColumnsWord = 1, kDetailRowsWord = 2, kBoundsWord = 8;
// Map units per detail column and row: Create multiplies the world record's counts by it, so a
// world of 4 columns gets a worldSize of 2048.
constexpr float kDetailUnits = 512.0f;
// The class style bit that makes mouse points normalised (-1..1).
constexpr uint32_t kClassStyle = FR_STYLE_CLIP;
// Mouse flags while the panel is open: the left and right buttons and hovering.
constexpr uint32_t kOpenMouseFlags = FR_MOUSE_LEFT | FR_MOUSE_RIGHT | FR_MOUSE_HOVER;
// Children's styles and orders.
constexpr uint32_t kCloseStyle = 0x8900, kLeaveStyle = 0x8100, kInsetBtnStyle = 0x8100;
constexpr uint32_t kTitleStyle = 0x1100, kTagStyle = 0x100, kInsetStyle = 0x700;
constexpr int32_t kButtonOrder = 2, kMarkerOrder = 1, kInfoOrder = 3, kInsetOrder = 1, kTagOrder = 0;
constexpr uint32_t kInsetDialogFlags = 7;
constexpr uint32_t kTitleFont = 8;
// The marker's texture and material.
constexpr uint32_t kMarkerTextureFlags = 16;
constexpr uint32_t kMarkerOp = 7, kMarkerLayerFlags = 2450, kMaterialFlags = 0x3E0;
// A mission without a name.
constexpr uint32_t kNoName = 99835;
// The drag cursor.
constexpr uint32_t kDragCursorFile = 89821, kDragCursorHot = 6;
// The map kind with the leave button and of a guild hall.
constexpr uint32_t kGuildHallKind = 4;
// Mission flag bit: stands for its linked mission.
constexpr uint32_t kLinkedFlag = 0x8000000;
// Key registration flags: the walk key and the inset key.
constexpr uint32_t kWalkKeyFlags = FR_KEY_PRIORITY | FR_KEY_CTRL | FR_KEY_SHIFT;
constexpr uint32_t kInsetKeyFlags = FR_KEY_ANY_MODIFIERS;
// OnKey wants both bits at once, so Ctrl or Shift alone does not send the walk order.
constexpr uint32_t kWalkModifiers = 0x2 | 0x4;
// The tag fades and the marker's.
constexpr float kFadeQuick = 0.08f, kFadeSlow = 0.16f;
// The buttons' placement: bottom right, their width taken off, at least 120 wide.
constexpr uint32_t kButtonPlace = MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH;
constexpr float kButtonWidth = 120.0f, kRightMargin = 4.0f, kInsetBtnPos = 4.0f;
// The UI messages the panel registers for.
constexpr uint32_t kRegistered[] = {UI_MSG_MAP_MASK,   UI_MSG_GUILD_JOINED,  UI_MSG_GUILD_LEFT,
                                    UI_MSG_GUILD_HALL, UI_MSG_GUILD_MAP_LIST, UI_MSG_QUEST_SET,
                                    UI_MSG_QUEST_MARKER, UI_MSG_QUEST_ACTIVE, UI_MSG_ACTIVE_QUEST_CLEARED,
                                    UI_MSG_QUEST_REMOVED};

// The position marker's point of the last panel: one for the whole program.
Vec2 g_playerPos = {0, 0};

// Returns a string that owns its characters, because the buffer FileIdName fills is local. Callers
// pass c_str() of the temporary, which lives only until the end of the calling statement.
std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// A NaN or infinite coordinate marks a point as not set. lastMouse and pressPoint are tested with
// it before they are used.
bool IsSet(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

MapRect BoundsOf(uint32_t world)
{
    const ConstWorldRecord* const r = ConstGetWorld(world);
    return MapRect{r->words[kBoundsWord], r->words[kBoundsWord + 1], r->words[kBoundsWord + 2], r->words[kBoundsWord + 3]};
}

// Gives null for ids from CONST_MISSION_COUNT up, so callers can pass the current map's id or
// CONST_MISSION_NONE unchecked and test the pointer.
const ConstMissionRecord* Record(uint32_t mission)
{
    return mission < CONST_MISSION_COUNT ? ConstGetMission(mission) : nullptr;
}

// The edges count as inside. A NaN coordinate fails every comparison and counts as outside.
bool Inside(const MapViewRect& r, Vec2 p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

void SetCursor(CMapWorld* w, uint32_t file)
{
    FrSetCursorImage(w->frame, IdName(file).c_str(), MAP_WORLD_CURSOR_HOT, MAP_WORLD_CURSOR_HOT);
}

} // namespace

// The camera ------------------------------------------------------------------------------------

MapViewRect MapWorldCameraVisible(CMapWorldCamera* c)
{
    // The rectangle is cached. Whatever changes the bounds, view size, blend or centre has to
    // clear valid, or the callers go on using the old rectangle.
    if (c->valid != 0) return c->visible;
    const float w = c->viewSize[0], h = c->viewSize[1], b = c->blend;
    const MapRect& r = c->bounds;
    const float bw = float(r.right) - float(r.left), bh = float(r.bottom) - float(r.top);
    // The longer side of the view picks the axis to fit: a portrait view fits the bounds' width, a
    // landscape or square one their height. The other axis shows whatever the view's proportions
    // give.
    const float s = h > w ? bw / w : bh / h;
    const float mx = (float(r.left) + float(r.right)) / 2, my = (float(r.top) + float(r.bottom)) / 2;
    const float cx = (1 - b) * mx + b * c->centre.current.x, cy = (1 - b) * my + b * c->centre.current.y;
    const float hw = ((1 - b) * w * s + b * w) / 2, hh = ((1 - b) * h * s + b * h) / 2;
    c->visible = MapViewRect{cx - hw, cy - hh, cx + hw, cy + hh};
    c->valid = 1;
    return c->visible;
}

// Map units per pixel, 1 at blend 1. Both half extents carry the same factor of their view side,
// so the ratio taken on x holds for y as well.
float MapWorldCameraScale(CMapWorldCamera* c)
{
    const MapViewRect r = MapWorldCameraVisible(c);
    return (r.right - r.left) / c->viewSize[0];
}

void MapWorldCameraSetViewSize(CMapWorldCamera* c, float width, float height)
{
    if (width == c->viewSize[0] && height == c->viewSize[1]) return;
    c->viewSize[0] = width;
    c->viewSize[1] = height;
    // Cleared here as well as in MapWorldCameraSetTarget, which returns early when the clamped
    // target has not changed and would then leave a rectangle of the old size in the cache.
    c->valid = 0;
    // The target is clamped again because a larger view needs more room to the edges. Without a
    // jump, the current centre glides to the corrected target.
    MapWorldCameraSetTarget(c, c->centre.target, 0);
}

void MapWorldCameraSetTarget(CMapWorldCamera* c, Vec2 p, uint32_t jump)
{
    const MapRect& r = c->bounds;
    const float left = float(r.left), right = float(r.right), top = float(r.top), bottom = float(r.bottom);
    const float w = c->viewSize[0], h = c->viewSize[1];
    // Keeps half a view between the centre and each edge, so the close view does not run past the
    // bounds: with bounds 0 to 4000 and a view 800 wide, x stays within 400 to 3600. An axis
    // shorter than the view is centred instead. The std::max keeps the upper limit from falling
    // below the lower one through rounding, which std::clamp does not allow.
    p.x = right - left > w ? std::clamp(p.x, left + w / 2, std::max(left + w / 2, right - w / 2)) : (left + right) / 2;
    p.y = bottom - top > h ? std::clamp(p.y, top + h / 2, std::max(top + h / 2, bottom - h / 2)) : (top + bottom) / 2;
    const bool same = p.x == c->centre.target.x && p.y == c->centre.target.y;
    const bool there = p.x == c->centre.current.x && p.y == c->centre.current.y;
    // An unchanged target does nothing and keeps the cached rectangle. A jump to the same target
    // still goes through while the current centre is on its way there.
    if (same && (jump == 0 || there)) return;
    c->centre.target = p;
    if (jump != 0) {
        c->centre.current = p;
        // Without this the smoothing would carry the old speed on and push the centre off the
        // point it has just jumped to.
        c->centre.velocity = Vec2{0, 0};
    }
    c->valid = 0;
}

void MapWorldCameraSetBlend(CMapWorldCamera* c, float blend)
{
    if (blend == c->blend) return;
    c->blend = blend;
    c->valid = 0;
}

// Returns true when the cached rectangle still holds, false when the camera moved or someone
// cleared valid since it was last computed. Update uses the false result to move the tiles and
// tags.
bool MapWorldCameraUpdate(CMapWorldCamera* c, float dt)
{
    // Compared before the smoothing step, so the step that reaches the target also counts as a
    // move and its final position is placed too.
    if (c->centre.current.x != c->centre.target.x || c->centre.current.y != c->centre.target.y) c->valid = 0;
    SmoothPoint2dUpdate(&c->centre, dt);
    return c->valid != 0;
}

// Conversions and positions ---------------------------------------------------------------------

Vec2 MapWorldToPixels(CMapWorld* w, Vec2 p)
{
    const MapViewRect r = MapWorldCameraVisible(&w->camera);
    // Map y grows south while frame pixels grow upward, so y is flipped below: a point on r.top
    // lands at the full view height, one on r.bottom at 0.
    const float tx = (p.x - r.left) / (r.right - r.left), ty = (p.y - r.top) / (r.bottom - r.top);
    return Vec2{tx * w->camera.viewSize[0], (1 - ty) * w->camera.viewSize[1]};
}

// The inverse of MapWorldToPixels. With 0 to 800 by 0 to 600 visible in a view of 800 x 600, pixel
// (200, 150) gives tx 0.25 and ty 0.75, so map point (200, 450).
Vec2 MapWorldFromPixels(CMapWorld* w, Vec2 px)
{
    const MapViewRect r = MapWorldCameraVisible(&w->camera);
    ED_ASSERT(r.left <= r.right && r.top <= r.bottom);
    const float tx = px.x / w->camera.viewSize[0], ty = 1 - px.y / w->camera.viewSize[1];
    return Vec2{r.left + tx * (r.right - r.left), r.top + ty * (r.bottom - r.top)};
}

// The mission's own point wins as soon as one of its coordinates is non-zero; otherwise the middle
// of its area is taken. An unknown mission gives (0, 0), which can't be told apart from a mission
// with neither point nor area.
Vec2 MapMissionWorldPos(uint32_t mission)
{
    const ConstMissionRecord* const m = Record(mission);
    if (m == nullptr) return Vec2{0, 0};
    if (m->point[0] != 0 || m->point[1] != 0) return Vec2{float(m->point[0]), float(m->point[1])};
    const MapRect a = MapMissionArea(mission);
    return Vec2{float(a.left + a.right) / 2, float(a.top + a.bottom) / 2};
}

// Three sources in order: (0, 0) for an observer, the mission's point when the map lies outside
// this world's bounds, else the player's agent. The agent's position is kept in g_playerPos, so
// while no agent exists the last known point is returned, even one found by an earlier panel,
// until MapWorldForgetPlayerPos resets it.
Vec2 MapWorldPlayerPos(CMapWorld* w)
{
    if (MsCliIsObserving()) return Vec2{0, 0};
    if (w->outside != 0) return MapMissionWorldPos(MsCliGetMapId());
    const uint32_t agent = CharCliGetPlayerAgentId();
    if (agent != 0 && AvExists(agent)) {
        Vec3 p;
        AvGetPosition(agent, &p);
        g_playerPos = MapGameToMap(Vec2{p.x, p.y}, w->content);
    }
    return g_playerPos;
}

void MapWorldForgetPlayerPos() { g_playerPos = Vec2{0, 0}; }

// The look follows from state and phase: phase counts 2, 1, 0 while zooming in and 0, 1, 2 while
// zooming out. Look 1 is the overview's; it is dropped when zooming in leaves phase 2 and taken up
// when zooming out reaches phase 1.
uint32_t MapWorldTagLook(const CMapWorld* w)
{
    switch (w->state) {
    case MAP_WORLD_OVERVIEW: return 1;
    case MAP_WORLD_ZOOM_IN: return w->phase == 2 ? 1 : 0;
    case MAP_WORLD_ZOOM_OUT: return w->phase == 1 || w->phase == 2 ? 1 : 0;
    default: return 0;
    }
}

// Tags are disabled while the map is dragged or zooming. State 1 has no name here, but OnRelease
// ends it in the same way as a drag.
uint32_t MapWorldTagEnabled(const CMapWorld* w)
{
    switch (w->state) {
    case MAP_WORLD_DRAGGING:
    case 1:
    case MAP_WORLD_ZOOM_IN:
    case MAP_WORLD_ZOOM_OUT: return 0;
    default: return 1;
    }
}

// The current map's rectangle scaled from game to map units, so 19200 game units become 200, and
// set beside the mission's point. A point at or beyond half the bounds' width gets the inset on
// its west side, otherwise on its east side; y works the same way with north and south.
MapViewRect MapWorldInsetRect(const CMapWorld* w)
{
    const uint32_t map = MsCliGetMapId();
    float rect[4] = {};
    MapGetRect(rect);
    const float width = (rect[2] - rect[0]) / MAP_GAME_UNITS, height = (rect[3] - rect[1]) / MAP_GAME_UNITS;
    const Vec2 p = MapMissionWorldPos(map);
    const MapRect& b = w->camera.bounds;
    const float x = p.x >= float(b.right - b.left) / 2 ? p.x - MAP_WORLD_INSET_OFFSET - width : p.x + MAP_WORLD_INSET_OFFSET;
    const float y = p.y >= float(b.bottom - b.top) / 2 ? p.y - MAP_WORLD_INSET_OFFSET - height : p.y + MAP_WORLD_INSET_OFFSET;
    return MapViewRect{x, y, x + width, y + height};
}

// The panel -------------------------------------------------------------------------------------

namespace {

// UpdateTags does nothing until this holds, because the visible rectangle and the scale divide by
// the view size.
bool HasSize(const CMapWorld* w) { return w->camera.viewSize[0] > 1 && w->camera.viewSize[1] > 1; }

// Runs f on every tag child.
template <class F>
void ForTags(CMapWorld* w, F&& f)
{
    for (HFrame c = FrGetRelated(w->frame, FR_REL_FIRST_CREATED); c != 0;) {
        // The next sibling is read before f runs, so f may destroy the child it is given without
        // breaking the walk.
        const HFrame next = FrGetRelated(w->frame, FR_REL_NEXT_CREATED, c);
        const int32_t id = FrGetChildId(c);
        if (id >= MAP_WORLD_CHILD_TAG && id < MAP_WORLD_CHILD_TAG + int32_t(CONST_MISSION_COUNT)) f(c);
        c = next;
    }
}

// Asks the tag itself for its mission. The result starts as CONST_MISSION_NONE and keeps that
// value when the tag writes nothing, so callers check the range before using it.
uint32_t TagMission(HFrame tag)
{
    uint32_t mission = CONST_MISSION_NONE;
    FrSendMsg(tag, GM_MAP_TAG_MSG_LOCATION, 0, &mission);
    return mission;
}

// Centres the tag on its mission's point at the tag's own measured size. The position is in
// pixels, so it has to be redone after every camera change.
void PlaceTag(CMapWorld* w, HFrame tag)
{
    const uint32_t mission = TagMission(tag);
    if (mission >= CONST_MISSION_COUNT) return;
    const Vec2 p = MapWorldToPixels(w, MapMissionWorldPos(mission));
    const float zero[2] = {0, 0};
    float size[2] = {};
    FrMeasure(tag, zero, size);
    const float pos[2] = {p.x - size[0] / 2, p.y - size[1] / 2};
    FrSetPos(tag, pos, size);
}

void PlaceTags(CMapWorld* w)
{
    ForTags(w, [w](HFrame tag) { PlaceTag(w, tag); });
}

// Look and enabled state are derived from w->state and w->phase, so this must run after those have
// been changed, not before.
void RefreshTags(CMapWorld* w)
{
    const uint32_t look = MapWorldTagLook(w), enabled = MapWorldTagEnabled(w);
    ForTags(w, [look, enabled](HFrame tag) {
        FrSendMsg(tag, GM_MAP_TAG_MSG_MODE, look, nullptr);
        FrEnable(tag, enabled);
    });
}

void FadeTags(CMapWorld* w, float from, float to, float seconds)
{
    ForTags(w, [from, to, seconds](HFrame tag) { FrFadeAlpha(tag, FR_FADE_FROM_START, from, to, seconds); });
}

// Brings the tag children in line with the world's missions: creates the missing ones, destroys
// those that no longer qualify and leaves the rest alone. Existing tags are not moved here;
// callers run PlaceTags for that. With onlyInView, tags outside the widened view are dropped too.
void UpdateTags(CMapWorld* w, bool onlyInView)
{
    if (!HasSize(w)) return;
    const MapViewRect vis = MapWorldCameraVisible(&w->camera);
    const float scale = MapWorldCameraScale(&w->camera);
    // The margins are in pixels and become map units through the scale. The wider rectangle makes
    // a tag exist shortly before its point scrolls into view.
    const MapViewRect wide = {vis.left - MAP_WORLD_TAG_MARGIN_X * scale, vis.top - MAP_WORLD_TAG_MARGIN_Y * scale,
                              vis.right + MAP_WORLD_TAG_MARGIN_X * scale, vis.bottom + MAP_WORLD_TAG_MARGIN_Y * scale};
    MapMissionList chapters{};
    MapChapterMissions(w->world, &chapters);
    const bool hasChapters = chapters.count != 0;
    const bool onlyHalls = w->world == MAP_WORLD_GUILD_HALLS && CharCliIsOwnPlayerFlag11() == 0 && !hasChapters;
    const uint32_t hall = GuCliGetGuildHallMap();
    uint32_t count = 0;
    const uint32_t* const missions = ConstGetWorldMissions(w->world, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t m = missions[i];
        const ConstMissionRecord* const r = Record(m);
        if (r == nullptr) continue;
        const MapRect a1 = {r->rect1[0], r->rect1[1], r->rect1[2], r->rect1[3]};
        const MapRect a2 = {r->rect2[0], r->rect2[1], r->rect2[2], r->rect2[3]};
        // A mission with no point and two zero rectangles has no place on the map; its tag would
        // end up at (0, 0).
        const bool placed = r->point[0] != 0 || r->point[1] != 0 || !MapRectIsZero(a1) || !MapRectIsZero(a2);
        const bool hallKind = r->mapType == kGuildHallKind;
        // A mission needs a place and one of the two tag state bits. Ports count only in a world
        // with chapters, a guild hall only when it is the player's own guild's, and under
        // onlyHalls nothing but guild halls is left.
        bool tagged = placed && ((r->flags & MAP_MISSION_FLAG_PORT) == 0 || hasChapters) && (!onlyHalls || hallKind) &&
                      (!hallKind || m == hall) && (MapMissionState(m) & (MAP_STATE_TAG | MAP_STATE_TAG_QUEST)) != 0;
        if (tagged && onlyInView) tagged = Inside(wide, MapMissionWorldPos(m));
        const int32_t id = MAP_WORLD_CHILD_TAG + int32_t(m);
        const HFrame existing = FrGetChildById(w->frame, id);
        if (!tagged) {
            if (existing != 0) FrDestroy(existing);
            continue;
        }
        if (existing != 0) continue;
        const HFrame tag = FrCreate(w->frame, kTagStyle, id, GmMapCtlLocationLabelProc, m, nullptr);
        if (tag == 0 || FrIsValid(tag) == 0) continue;
        FrSetOrder(tag, kTagOrder);
        // A new tag has not been through RefreshTags, so it gets the current look and enabled
        // state here, before it is measured and placed.
        FrSendMsg(tag, GM_MAP_TAG_MSG_MODE, MapWorldTagLook(w), nullptr);
        FrEnable(tag, MapWorldTagEnabled(w));
        PlaceTag(w, tag);
    }
}

// Compares the state's number, so the order of the MAP_WORLD_ state values matters: renumbering
// them would change in which states tags outside the view are dropped.
bool OnlyInView(const CMapWorld* w) { return w->state <= MAP_WORLD_CLOSE; }

// The view's tile window and view rectangle from the camera.
void ViewFollows(CMapWorld* w, bool window)
{
    const MapViewRect r = MapWorldCameraVisible(&w->camera);
    // A zoom step passes false and leaves the tile window alone: only the drawn rectangle changes
    // then, while the window stays as it was last set, for zooming in by OnPress.
    if (window) MapViewSetWindow(w->view, r);
    MapViewSetViewRect(w->view, r);
}

void PlaceMarker(CMapWorld* w)
{
    const Vec2 p = MapWorldPlayerPos(w);
    // The view gets the position even when the content is empty or there is no marker child; only
    // the marker itself needs those.
    MapViewSetPlayerPos(w->view, p.x, p.y);
    if (MapRectIsEmpty(w->content)) return;
    const HFrame marker = FrGetChildById(w->frame, MAP_WORLD_CHILD_MARKER);
    if (marker == 0) return;
    const Vec2 px = MapWorldToPixels(w, p);
    const float half = MAP_WORLD_MARKER_SIZE / 2;
    const float pos[2] = {px.x - half, px.y - half};
    FrMove(marker, pos);
    Vec3 d3 = {0, 1, 0};
    GmCamGetViewDirection(&d3, 0);
    const float length = std::sqrt(d3.x * d3.x + d3.y * d3.y);
    // When the camera looks straight up or down, no horizontal direction is left. North is used
    // then, which also avoids a division by zero.
    const Vec2 d = length > 0 ? Vec2{d3.x / length, d3.y / length} : Vec2{0, 1};
    CtlImgTransform t = {};
    t.stage = 0;
    // Turns the texture coordinates by the camera's heading about the image's middle; the last
    // column keeps (0.5, 0.5) in place. Looking north, d is (0, 1) and the rows are the identity.
    // Looking east, d is (1, 0), so u becomes v and v becomes 1 - u.
    const float rows[3][4] = {{d.y, d.x, 0, (1 - d.y - d.x) / 2}, {-d.x, d.y, 0, (1 + d.x - d.y) / 2}, {0, 0, 1, 0}};
    std::copy(&rows[0][0], &rows[0][0] + 12, &t.axes[0][0]);
    const CtlImgTransforms all = {1, &t};
    FrSendMsg(marker, CTL_IMG_MSG_TRANSFORMS, reinterpret_cast<uintptr_t>(&all), nullptr);
}

void PlaceInset(CMapWorld* w)
{
    const HFrame inset = FrGetChildById(w->frame, MAP_WORLD_CHILD_INSET);
    if (inset == 0) return;
    const Vec2 callout = MapWorldToPixels(w, MapMissionWorldPos(MsCliGetMapId()));
    const float point[2] = {callout.x, callout.y};
    FrSendMsg(inset, MAP_WINDOW_MSG_CALLOUT, reinterpret_cast<uintptr_t>(point), nullptr);
    const MapViewRect r = MapWorldInsetRect(w);
    // Map y grows south, so the rectangle's bottom gives the lower pixel y. FrSetPos is therefore
    // given the corner (left, bottom) as the position.
    const Vec2 lowerLeft = MapWorldToPixels(w, Vec2{r.left, r.bottom});
    const Vec2 upperRight = MapWorldToPixels(w, Vec2{r.right, r.top});
    const float pos[2] = {lowerLeft.x, lowerLeft.y};
    const float size[2] = {std::max(0.0f, upperRight.x - lowerLeft.x), std::max(0.0f, upperRight.y - lowerLeft.y)};
    FrSetPos(inset, pos, size);
    FrInvalidate(inset);
}

// An empty content rectangle keeps the marker hidden whatever the caller asks for, because there
// is no area to place it in.
void ShowMarker(CMapWorld* w, uint32_t show)
{
    const HFrame marker = FrGetChildById(w->frame, MAP_WORLD_CHILD_MARKER);
    if (marker != 0) FrShow(marker, show != 0 && !MapRectIsEmpty(w->content) ? 1 : 0);
}

void OpenInset(CMapWorld* w)
{
    ShowMarker(w, 0);
    const HFrame inset = FrCreate(w->frame, kInsetStyle, MAP_WORLD_CHILD_INSET, MapWindowProc, 0, nullptr);
    if (inset == 0 || FrIsValid(inset) == 0) return;
    FrAddProc(inset, UiCtlDlgProc, kInsetDialogFlags);
    FrSetOrder(inset, kInsetOrder);
    PlaceInset(w);
    PrefSetFlag(MAP_WORLD_INSET_PREF, 1);
    const MapViewRect r = MapWorldInsetRect(w);
    const Vec2 middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The camera moves only when the inset's middle is out of view, and it glides there instead of
    // jumping.
    if (!Inside(MapWorldCameraVisible(&w->camera), middle)) MapWorldCameraSetTarget(&w->camera, middle, 0);
}

// Closing undoes what OpenInset set up: the marker returns and the preference is cleared, so that
// Build does not reopen the inset next time. OnChild does the same when the inset reports its own
// closing.
void ToggleInset(CMapWorld* w)
{
    const HFrame inset = FrGetChildById(w->frame, MAP_WORLD_CHILD_INSET);
    if (inset == 0) {
        OpenInset(w);
        return;
    }
    FrDestroy(inset);
    ShowMarker(w, 1);
    PrefSetFlag(MAP_WORLD_INSET_PREF, 0);
}

void SetQuestMarker(CMapWorld* w, uint32_t quest, uint32_t map, Vec2 game)
{
    const bool set = std::isfinite(game.x) && std::isfinite(game.y);
    const Vec2 unset = {MAP_UNSET, MAP_UNSET};
    // A quest without a finite point, or a panel without content, gives the unset point instead of
    // a converted one.
    const Vec2 here = set && !MapRectIsEmpty(w->content) ? MapGameToMap(game, w->content) : unset;
    // A quest on the current map, or on none, has only its own point. For another map the view
    // also gets an arrow point toward that map, and the quest's point moves to the argument before
    // it.
    if (map == MsCliGetMapId() || map == CONST_MISSION_NONE)
        MapViewSetQuestMarker(w->view, int32_t(quest), unset, here);
    else
        MapViewSetQuestMarker(w->view, int32_t(quest), here, MapMissionArrowPoint(map, w->content));
    // A quest can give a mission the MAP_STATE_TAG_QUEST bit, so the set of tags may change. All
    // missions are considered, in view or not.
    UpdateTags(w, false);
}

void SetActiveQuestMarker(CMapWorld* w)
{
    uint32_t quest = 0, map = CONST_MISSION_NONE;
    ChCliPlace marker = {};
    if (CharCliGetActiveQuest(&quest, &marker, &map) == 0) return;
    SetQuestMarker(w, quest, map, Vec2{marker.x, marker.y});
}

// Sends a travel request for a mission with a district; linked: a mission
// standing for its linked one travels there.
void Travel(CMapWorld* w, uint32_t mission, int32_t region, uint32_t language, int32_t district, bool linked)
{
    const ConstMissionRecord* r = Record(mission);
    if (r == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "World map: no travel to unknown mission %u", mission);
        return;
    }
    if ((r->flags & MAP_MISSION_FLAG_PORT) != 0) return;
    // The link is resolved before the map kind is tested, so a mission linked to a guild hall
    // takes the guild hall's route. The travel dialog passes linked as false, and its mission is
    // used as answered.
    if (linked && (r->flags & kLinkedFlag) != 0) {
        ED_ASSERT(r->linked != CONST_MISSION_NONE);
        mission = r->linked;
        r = Record(mission);
        if (r == nullptr) return;
    }
    if (r->mapType == kGuildHallKind) {
        const uint8_t* const key = GuCliGetAlliance();
        if (key == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "World map: no guild hall travel record; nothing sent");
            return;
        }
        FrUiBroadcast<UI_MSG_TRAVEL_INSTANCE>(key);
    } else {
        const DistrictRecord record = {mission, region, language, district};
        FrUiBroadcast<UI_MSG_DISTRICT_TRAVEL>(record);
    }
    // Reached only after a request went out: every refusal above returns first and leaves the
    // panel open.
    FrSetTimer(w->frame, MAP_WORLD_TIMER_CLOSE, MAP_WORLD_CLOSE_DELAY);
}

void OpenInfo(CMapWorld* w, uint32_t mission)
{
    // The range check comes first, and it is also what lets the record be used below without a
    // null test.
    if (mission >= CONST_MISSION_COUNT || (MapMissionState(mission) & MAP_STATE_TRAVEL) == 0) return;
    const HFrame old = FrGetChildById(w->frame, MAP_WORLD_CHILD_INFO);
    if (old != 0) FrDestroy(old);
    const ConstMissionRecord* const r = Record(mission);
    const Vec2 px = MapWorldToPixels(w, Vec2{float(r->point[0]), float(r->point[1])});
    // The parameter lives on this function's stack, so GmMapInfoProc may read it only during the
    // calls made here and must not keep the pointer.
    GmMapInfoParam param = {mission, px.x, px.y};
    const HFrame info = FrCreate(w->frame, 0, MAP_WORLD_CHILD_INFO, GmMapInfoProc, reinterpret_cast<uintptr_t>(&param), nullptr);
    if (info == 0 || FrIsValid(info) == 0) return;
    FrSetOrder(info, kInfoOrder);
    const float zero[2] = {0, 0};
    float size[2] = {};
    FrMeasure(info, zero, size);
    float pos[2] = {px.x + MAP_WORLD_INFO_OFFSET, px.y + MAP_WORLD_INFO_OFFSET};
    // The popup opens up and to the right of the point and flips to the other side when the point
    // is in the right or upper half. At x 600 in a view 800 wide, a popup 200 wide starts at 400
    // less the offset.
    if (px.x >= w->camera.viewSize[0] / 2) pos[0] = px.x - size[0] - MAP_WORLD_INFO_OFFSET;
    if (px.y >= w->camera.viewSize[1] / 2) pos[1] = px.y - size[1] - MAP_WORLD_INFO_OFFSET;
    FrSetPos(info, pos, size);
}

// The info popup is closed because its pixel position was fixed when it opened and would not
// follow the map. The state changes before RefreshTags, which disables the tags because of it.
void StartDrag(CMapWorld* w)
{
    const HFrame info = FrGetChildById(w->frame, MAP_WORLD_CHILD_INFO);
    if (info != 0) FrDestroy(info);
    w->state = MAP_WORLD_DRAGGING;
    RefreshTags(w);
    FrSetCursorImage(w->frame, IdName(kDragCursorFile).c_str(), kDragCursorHot, kDragCursorHot);
}

// The camera and everything placed by it, after a step of a zoom.
void ApplyBlend(CMapWorld* w, float blend)
{
    // The blend comes first, since the scale, the tags, the marker and the inset below are all
    // computed from the camera it changes.
    MapWorldCameraSetBlend(&w->camera, blend);
    MapViewSetZoomBlend(w->view, std::clamp(blend, 0.0f, 1.0f));
    MapViewSetScale(w->view, MapWorldCameraScale(&w->camera));
    PlaceTags(w);
    PlaceMarker(w);
    PlaceInset(w);
    ViewFollows(w, false);
}

// Eases in and out: 0, 0.5 and 1 stay as they are, 0.25 becomes 0.15625. It needs p within 0 to 1,
// so the callers limit the progress first.
float Smoothstep(float p) { return p * p * (3 - 2 * p); }

// Runs phase from 2 to 0: the tags change look at 0.4 and fade back in with the marker at 0.8. The
// tests are separate ifs, so one long frame can pass several thresholds in a single call and skips
// none of them.
void ZoomInStep(CMapWorld* w, float dt)
{
    w->progress += dt * MAP_WORLD_ZOOM_RATE;
    if (w->progress >= 0.4f && w->phase == 2) {
        w->phase = 1;
        RefreshTags(w);
    }
    if (w->progress >= 0.8f && w->phase == 1) {
        FadeTags(w, 0, 1, kFadeQuick);
        const HFrame marker = FrGetChildById(w->frame, MAP_WORLD_CHILD_MARKER);
        if (marker != 0) FrFadeAlpha(marker, FR_FADE_FROM_START, 0, 1, kFadeQuick);
        w->phase = 0;
        RefreshTags(w);
    }
    float blend = Smoothstep(std::min(w->progress, 1.0f));
    if (w->progress >= 1) {
        w->state = MAP_WORLD_CLOSE;
        // OnTimer hid the inset and its button when the zoom out began; they come back only once
        // the close view is complete.
        for (int32_t id : {MAP_WORLD_CHILD_INSET, MAP_WORLD_CHILD_INSET_BTN}) {
            const HFrame c = FrGetChildById(w->frame, id);
            if (c != 0) FrShow(c, 1);
        }
        // The state is already MAP_WORLD_CLOSE, so the tags beyond the view are removed and
        // RefreshTags enables the remaining ones.
        UpdateTags(w, true);
        RefreshTags(w);
        SetCursor(w, MAP_WORLD_CURSOR_CLOSE_FILE);
        blend = 1;
    }
    ApplyBlend(w, blend);
}

// The counterpart of ZoomInStep, with phase going from 0 to 2. The tags, faded out when the zoom
// began, change look at 0.2 and fade in again at 0.6, while the blend falls from 1 to 0.
void ZoomOutStep(CMapWorld* w, float dt)
{
    w->progress += dt * MAP_WORLD_ZOOM_RATE;
    if (w->progress >= 0.2f && w->phase == 0) {
        w->phase = 1;
        RefreshTags(w);
    }
    if (w->progress >= 0.6f && w->phase == 1) {
        FadeTags(w, 0, 1, kFadeSlow);
        w->phase = 2;
        RefreshTags(w);
    }
    float blend = Smoothstep(1 - std::min(w->progress, 1.0f));
    if (w->progress >= 1) {
        w->state = MAP_WORLD_OVERVIEW;
        RefreshTags(w);
        SetCursor(w, MAP_WORLD_CURSOR_OVERVIEW_FILE);
        blend = 0;
    }
    ApplyBlend(w, blend);
}

// The camera goes first, then the zoom step, which works on top of the moved centre, and last the
// map view. Children are placed again only when something they depend on may have changed.
void Update(CMapWorld* w, float dt)
{
    if (!MapWorldCameraUpdate(&w->camera, dt)) {
        ViewFollows(w, true);
        UpdateTags(w, OnlyInView(w));
        PlaceTags(w);
    }
    switch (w->state) {
    case MAP_WORLD_CLOSE:
        // Done every frame in the close view even if the camera rests, because the player can walk
        // and the marker turns with the camera's direction.
        PlaceMarker(w);
        PlaceInset(w);
        break;
    case MAP_WORLD_ZOOM_IN: ZoomInStep(w, dt); break;
    case MAP_WORLD_ZOOM_OUT: ZoomOutStep(w, dt); break;
    default: break;
    }
    MapViewUpdate(w->view, dt);
    // The map is drawn by Render, so the frame's own fade has to be handed to the view every
    // frame.
    MapViewSetOpacity(w->view, std::clamp(FrGetAlpha(w->frame), 0.0f, 1.0f));
}

void Layout(CMapWorld* w, float width, float height)
{
    if (width <= 0 || height <= 0) return;
    // The size must reach the camera before anything else here, because all the placing below
    // converts through it.
    MapWorldCameraSetViewSize(&w->camera, width, height);
    ViewFollows(w, w->state <= MAP_WORLD_CLOSE);
    MapViewSetScale(w->view, MapWorldCameraScale(&w->camera));
    UpdateTags(w, OnlyInView(w));
    PlaceTags(w);
    PlaceMarker(w);
    PlaceInset(w);
    float rect[4] = {0, 0, width, height};
    MarginsInset(MARGINS_RIGHT, rect, kRightMargin);
    float e = 0;
    // Each button placed takes its width off rect, so the leave button, when present, ends up
    // beside the close button, and rect[2] becomes the right end of the free space. e keeps the
    // highest top edge among them.
    for (int32_t id : {MAP_WORLD_CHILD_CLOSE, MAP_WORLD_CHILD_LEAVE}) {
        const HFrame button = FrGetChildById(w->frame, id);
        if (button == 0) continue;
        MarginsSpec desc = {MARGINS_SPEC_WIDTH_AT_LEAST, kButtonWidth, 0, 0, 0, 0, 0};
        MarginsPlace(button, kButtonPlace, rect, &desc);
        e = std::max({e, desc.y + desc.resultHeight, 0.0f});
    }
    const HFrame title = FrGetChildById(w->frame, MAP_WORLD_CHILD_TITLE);
    if (title != 0) {
        const float zero[2] = {0, 0};
        float size[2] = {};
        FrMeasure(title, zero, size);
        const float x = (width - size[0]) / 2;
        // The title is centred on the whole width and sits at the bottom unless it would reach the
        // buttons. With a width of 800 and a title of 400 it ends at 600; if the buttons leave
        // only 560, it is raised to e, above them.
        const float pos[2] = {x, x + size[0] > rect[2] ? e : 0};
        FrSetPos(title, pos, size);
    }
    const HFrame inset = FrGetChildById(w->frame, MAP_WORLD_CHILD_INSET_BTN);
    if (inset != 0) {
        const float zero[2] = {0, 0};
        float size[2] = {};
        FrMeasure(inset, zero, size);
        size[0] = std::max(size[0], kButtonWidth);
        const float pos[2] = {kInsetBtnPos, kInsetBtnPos};
        FrSetPos(inset, pos, size);
    }
}

// Turns the normalised mouse point (-1 to 1, y up) into frame pixels: in a view 800 wide, x 0
// becomes 400, and y -1 is the bottom row 0.
Vec2 Pixels(const CMapWorld* w, const FrMouseRecord* m)
{
    return Vec2{(m->x + 1) / 2 * w->camera.viewSize[0], (m->y + 1) / 2 * w->camera.viewSize[1]};
}

void OnPress(CMapWorld* w, const FrMouseRecord* m)
{
    const Vec2 p = Pixels(w, m);
    if (w->state == MAP_WORLD_CLOSE) {
        if (m->button == 0) {
            if (w->canZoom == 0) return;
            // The zoom out starts only when this timer fires. Until then, OnMove can cancel it and
            // turn the press into a drag.
            FrSetTimer(w->frame, MAP_WORLD_TIMER_HOLD, MAP_WORLD_HOLD_DELAY);
            w->pressPoint = p;
        } else if (m->button == 2) {
            StartDrag(w);
        }
        return;
    }
    if (w->state != MAP_WORLD_OVERVIEW || m->button != 0) return;
    w->state = MAP_WORLD_ZOOM_IN;
    w->progress = 0;
    w->phase = 2;
    RefreshTags(w);
    // The clicked point is converted while the blend is still 0 and becomes the centre at once. At
    // blend 0 the visible rectangle doesn't depend on the centre, so the jump can't be seen.
    MapWorldCameraSetTarget(&w->camera, MapWorldFromPixels(w, p), 1);
    const Vec2 c = w->camera.centre.current;
    const float hw = w->camera.viewSize[0] / 2, hh = w->camera.viewSize[1] / 2;
    // Sets the tile window to the view the zoom will end in, at one unit per pixel, because the
    // zoom steps leave the window alone.
    MapViewSetWindow(w->view, MapViewRect{c.x - hw, c.y - hh, c.x + hw, c.y + hh});
    FadeTags(w, 1, 0, kFadeSlow);
}

void OnMove(CMapWorld* w, const FrMouseRecord* m)
{
    const Vec2 p = Pixels(w, m);
    // On the first move there is no earlier point; using the current one makes the first drag step
    // zero.
    if (!IsSet(w->lastMouse)) {
        w->pressPoint = p;
        w->lastMouse = p;
    }
    if (w->state == MAP_WORLD_CLOSE && (m->captured & 0x1) != 0 && IsSet(w->pressPoint)) {
        const float dx = p.x - w->pressPoint.x, dy = p.y - w->pressPoint.y;
        if (dx * dx + dy * dy >= MAP_WORLD_DRAG_SQUARED) {
            // The press has become a drag, so the pending zoom out is dropped. StartDrag changes
            // the state, and the block below then handles this same move.
            FrKillTimer(w->frame, MAP_WORLD_TIMER_HOLD);
            StartDrag(w);
        }
    }
    if (w->state == MAP_WORLD_DRAGGING) {
        // Both points are converted with the camera as it was before the move, and their
        // difference shifts the centre so that the map stays under the pointer. At one unit per
        // pixel, moving 10 pixels right shifts the centre 10 units west.
        const Vec2 from = MapWorldFromPixels(w, w->lastMouse), to = MapWorldFromPixels(w, p);
        const Vec2 t = w->camera.centre.target;
        MapWorldCameraSetTarget(&w->camera, Vec2{t.x + from.x - to.x, t.y + from.y - to.y}, 1);
        // Reading the visible rectangle makes the camera's cache valid again, so the next Update
        // sees no move. Everything that depends on the camera must therefore be placed here.
        ViewFollows(w, true);
        UpdateTags(w, true);
        PlaceTags(w);
        PlaceMarker(w);
        PlaceInset(w);
    }
    w->lastMouse = p;
}

void OnRelease(CMapWorld* w, const FrMouseRecord* m)
{
    // The drag goes on while either of the captured bits 0x1 and 0x4 is still set; only when both
    // are gone does the state return to the close view.
    if ((w->state != MAP_WORLD_DRAGGING && w->state != 1) || (m->captured & 0x5) != 0) return;
    w->state = MAP_WORLD_CLOSE;
    RefreshTags(w);
    if (w->canZoom != 0)
        SetCursor(w, MAP_WORLD_CURSOR_CLOSE_FILE);
    else
        FrClearCursor(w->frame);
}

void OnTimer(CMapWorld* w, const FrTimerMsg* t)
{
    if (t->id == MAP_WORLD_TIMER_CLOSE) {
        const HFrame close = FrGetChildById(w->frame, MAP_WORLD_CHILD_CLOSE);
        if (close != 0) FrSendMsg(close, FR_MSG_CONTROL, 0, nullptr);
        return;
    }
    // The state may have changed between the press and the timer, for instance through a
    // right-button drag, so it is tested again here.
    if (t->id != MAP_WORLD_TIMER_HOLD || w->state != MAP_WORLD_CLOSE || w->canZoom == 0) return;
    w->state = MAP_WORLD_ZOOM_OUT;
    for (int32_t id : {MAP_WORLD_CHILD_INSET, MAP_WORLD_CHILD_INSET_BTN}) {
        const HFrame c = FrGetChildById(w->frame, id);
        if (c != 0) FrShow(c, 0);
    }
    w->progress = 0;
    w->phase = 0;
    // The tags of the whole world are created before the look is refreshed and the fade starts, so
    // the new ones take part in both.
    UpdateTags(w, false);
    RefreshTags(w);
    FadeTags(w, 1, 0, kFadeQuick);
    const HFrame marker = FrGetChildById(w->frame, MAP_WORLD_CHILD_MARKER);
    if (marker != 0) FrFadeAlpha(marker, FR_FADE_FROM_START, 1, 0, kFadeQuick);
    const HFrame info = FrGetChildById(w->frame, MAP_WORLD_CHILD_INFO);
    if (info != 0) {
        // The fade destroys the popup when it ends. Until then it stays a child, so it is disabled
        // to stop it from taking clicks.
        FrFadeAlpha(info, FR_FADE_DESTROY, 1, 0, kFadeQuick);
        FrEnable(info, 0);
    }
}

void OnKey(CMapWorld* w, const FrKeyRecord* k)
{
    if (k->code == MAP_WORLD_WALK_KEY) {
        if (MsCliIsObserving() || !MsCliIsMapFlag3() || (k->modifiers & kWalkModifiers) != kWalkModifiers) return;
        if (!IsSet(w->lastMouse) || MapRectIsEmpty(w->content)) return;
        const Vec2 p = MapWorldFromPixels(w, w->lastMouse);
        float rect[4] = {};
        MapGetRect(rect);
        // The reverse of the game-to-map conversion: with content.left 100, p.x 102.5 and rect[0]
        // -4800, x is 2.5 * 96 - 4800 = -4560. Game y grows north, so y is counted down from the
        // map's upper edge rect[3].
        const float x = (p.x - float(w->content.left)) * MAP_GAME_UNITS + rect[0];
        const float y = rect[3] - (p.y - float(w->content.top)) * MAP_GAME_UNITS;
        CharCliSendMoveToPoint(x, y, 0);
    } else if (k->code == MAP_WORLD_INSET_KEY && w->state == MAP_WORLD_CLOSE && w->insetOffered != 0) {
        ToggleInset(w);
    }
}

void OnChild(CMapWorld* w, const FrNotifyRecord* n)
{
    const int32_t id = n->childId;
    // The tags' ids are MAP_WORLD_CHILD_TAG plus the mission, a range of CONST_MISSION_COUNT ids,
    // so they are handled before the switch on single ids.
    if (id >= MAP_WORLD_CHILD_TAG && id < MAP_WORLD_CHILD_TAG + int32_t(CONST_MISSION_COUNT)) {
        const uint32_t mission = TagMission(n->frame);
        if (mission >= CONST_MISSION_COUNT) return;
        if (n->code == FR_NOTIFY_CONTROL) {
            OpenInfo(w, mission);
        } else if (n->code == FR_NOTIFY_CONTROL + 1 && (MapMissionState(mission) & MAP_STATE_TRAVEL) != 0) {
            // The second notification skips the popup and travels at once, with the default region
            // and language and district 0. The first one opens the popup, where these can be
            // chosen.
            int32_t region = DISTRICT_NO_TERRITORY;
            uint32_t language = DISTRICT_NO_LANGUAGE;
            UiGetDistrictDefaults(mission, &region, &language);
            Travel(w, mission, region, language, 0, true);
        }
        return;
    }
    switch (id) {
    case MAP_WORLD_CHILD_CLOSE:
        // The panel does not close itself; it passes the request on to its parent.
        if (n->code == FR_NOTIFY_CONTROL) FrNotifyParent(w->frame, MAP_WORLD_NOTIFY_CLOSE, 0, 0);
        break;
    case MAP_WORLD_CHILD_LEAVE:
        if (n->code == FR_NOTIFY_CONTROL) FrUiBroadcast<UI_MSG_TRAVEL_NO_MISSION>();
        break;
    case MAP_WORLD_CHILD_INSET_BTN:
        if (n->code == FR_NOTIFY_CONTROL) ToggleInset(w);
        break;
    case MAP_WORLD_CHILD_DIALOG: {
        if (n->code != MAP_WORLD_DIALOG_NOTIFY_CHOSEN) break;
        DistrictRecord answer = {CONST_MISSION_NONE, DISTRICT_NO_TERRITORY, DISTRICT_NO_LANGUAGE, 0};
        FrSendMsg(n->frame, MAP_WORLD_DIALOG_MSG_ANSWER, 0, &answer);
        // The dialog is another module's: an answer without a mission is logged and dropped.
        if (answer.map >= CONST_MISSION_COUNT) {
            LogMsg(LOG_LEVEL_WARNING, "World map: the travel dialog answered no mission (%u); nothing sent", answer.map);
            break;
        }
        Travel(w, answer.map, answer.territory, answer.language, answer.district, false);
        break;
    }
    case MAP_WORLD_CHILD_INFO: {
        if (n->code != FR_NOTIFY_CONTROL) break;
        // Preset to no mission, so a popup that writes no answer causes no travel.
        GmMapInfoChoice choice = {DISTRICT_NO_LANGUAGE, DISTRICT_NO_NUMBER, CONST_MISSION_NONE, DISTRICT_NO_TERRITORY};
        FrSendMsg(n->frame, GM_MAP_INFO_MSG_CHOICE, 0, &choice);
        if (choice.location < CONST_MISSION_COUNT)
            Travel(w, choice.location, choice.region, choice.language, choice.district, true);
        // Travel sends a broadcast, and a receiver may already have destroyed the popup, so the
        // frame is checked first.
        if (FrIsValid(n->frame) != 0) FrDestroy(n->frame);
        break;
    }
    case MAP_WORLD_CHILD_INSET:
        if (n->code == FR_NOTIFY_CLOSE) {
            ShowMarker(w, 1);
            PrefSetFlag(MAP_WORLD_INSET_PREF, 0);
        }
        break;
    default: break;
    }
}

void OnUiMessage(CMapWorld* w, uint32_t id, uintptr_t arg)
{
    switch (id) {
    case UI_MSG_MAP_MASK: {
        const Vec2 p = MapWorldPlayerPos(w);
        const float k = MAP_FOG_REFRESH_REACH;
        // Only a square around the player is refreshed, reaching MAP_FOG_REFRESH_REACH map units
        // to each side, not the whole map's fog.
        MapViewRefreshFog(w->view, MapViewRect{p.x - k, p.y - k, p.x + k, p.y + k});
        break;
    }
    case UI_MSG_GUILD_JOINED:
    case UI_MSG_GUILD_LEFT:
    case UI_MSG_GUILD_HALL: UpdateTags(w, false); break;
    case UI_MSG_GUILD_MAP_LIST: MapViewRebuildFrontier(w->view); break;
    case UI_MSG_QUEST_SET:
    case UI_MSG_QUEST_MARKER:
    case UI_MSG_QUEST_ACTIVE: {
        const StateMsgQuest* const q = FrUiArgOf<UI_MSG_QUEST_SET, UI_MSG_QUEST_MARKER, UI_MSG_QUEST_ACTIVE>(id, arg);
        if (q == nullptr) break;
        uint32_t active = 0;
        // While a quest is active, messages about other quests are ignored. With no active quest,
        // the marker follows whichever quest the message names.
        if (CharCliGetActiveQuest(&active, nullptr, nullptr) == 0 || active == q->quest)
            SetQuestMarker(w, q->quest, q->map, Vec2{q->x, q->y});
        break;
    }
    case UI_MSG_ACTIVE_QUEST_CLEARED: MapViewClearQuestMarker(w->view); break;
    case UI_MSG_QUEST_REMOVED:
        // A negative questId is tested before the cast, because as an unsigned number it could
        // equal a real argument.
        if (w->view->questId >= 0 && uint32_t(w->view->questId) == FrUiArg<UI_MSG_QUEST_REMOVED>(arg))
            MapViewClearQuestMarker(w->view);
        break;
    default: break;
    }
}

HFrame CreateMarker(CMapWorld* w)
{
    HGrTexture texture = GrTextureLoad(IdName(MAP_WORLD_MARKER_FILE).c_str(), kMarkerTextureFlags);
    uint32_t op = kMarkerOp, layerFlags = kMarkerLayerFlags;
    HGrMaterial material =
        texture != nullptr ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, 0) : nullptr;
    HandleCloseSafe(texture);
    const HFrame marker = FrCreate(w->frame, 0, MAP_WORLD_CHILD_MARKER, CtlImgProc, 0, nullptr);
    if (marker != 0 && FrIsValid(marker) != 0) {
        FrSetOrder(marker, kMarkerOrder);
        const float origin[2] = {0, 0}, uv[2] = {1, 1}, size[2] = {MAP_WORLD_MARKER_SIZE, MAP_WORLD_MARKER_SIZE};
        CtlImgSetImage(marker, material, origin, uv, size);
        const float pos[2] = {0, 0};
        FrSetPos(marker, pos, size);
        // The position above is only a placeholder: PlaceMarker later moves the frame and keeps
        // this size.
        FrShow(marker, MapRectIsEmpty(w->content) ? 0 : 1);
    }
    HandleCloseSafe(material);
    return marker;
}

void Build(CMapWorld* w)
{
    FrSetInterfaceFrame(w->frame, 0);
    const bool observing = MsCliIsObserving();
    const uint32_t map = MsCliGetMapId();
    const ConstMissionRecord* const m = Record(map);
    uint32_t routeDots = 0;
    EncodedText title = nullptr;
    if (observing || m == nullptr) {
        // An empty content rectangle switches off what needs a current map: the marker stays
        // hidden, quest points stay unset and the walk key does nothing.
        w->content = MapRect{};
        title = TextEncodeId(MAP_WORLD_TITLE_OBSERVING_STRING);
    } else {
        w->content = MapMissionArea(map);
        // A mission without an area is reduced to a rectangle of no size at its point.
        if (MapRectIsZero(w->content)) w->content = MapRect{m->point[0], m->point[1], m->point[0], m->point[1]};
        routeDots = MapShowsRouteDots(MsCliGetInstanceType(), m->flags);
        title = m->name != kNoName ? TextEncodeIdArgs(MAP_WORLD_TITLE_STRING, 10, TextEncodeId(m->name), 0)
                                         : TextEncodeId(MAP_WORLD_TITLE_STRING);
        const MapRect area = MapMissionArea(map);
        const uint32_t top = MapRectIsZero(area) ? 0 : area.top;
        // The map's area starts south of this world's bounds, so the live position would fall
        // outside them. From here on MapWorldPlayerPos gives the mission's point instead, and the
        // inset is offered if that point is set. A zero area counts as top 0 and so never gets
        // here.
        if (w->camera.bounds.bottom < top) {
            w->outside = 1;
            w->insetOffered = m->point[0] != 0 || m->point[1] != 0 ? 1 : 0;
        }
    }
    const MapRect& b = w->camera.bounds;
    w->canZoom = b.right - b.left > MAP_WORLD_ZOOM_EXTENT || b.bottom - b.top > MAP_WORLD_ZOOM_EXTENT ? 1 : 0;
    const Vec2 p = MapWorldPlayerPos(w);
    // Both coordinates must be clear of zero, because (0, 0) is what MapWorldPlayerPos returns
    // when it has no position.
    const bool known = std::fabs(p.x) > MAP_WORLD_NO_POSITION && std::fabs(p.y) > MAP_WORLD_NO_POSITION;
    // A world too small to zoom always opens in the close view, centred on the player or, without
    // a position, on the middle. A larger one opens close only when the position is known,
    // otherwise as the overview.
    if (w->canZoom == 0 || known) {
        w->state = MAP_WORLD_CLOSE;
        w->camera.blend = 1;
        const Vec2 middle = {(float(b.left) + float(b.right)) / 2, (float(b.top) + float(b.bottom)) / 2};
        MapWorldCameraSetTarget(&w->camera, known ? p : middle, 1);
        if (w->canZoom != 0) SetCursor(w, MAP_WORLD_CURSOR_CLOSE_FILE);
    } else {
        w->state = MAP_WORLD_OVERVIEW;
        w->camera.blend = 0;
        SetCursor(w, MAP_WORLD_CURSOR_OVERVIEW_FILE);
    }
    // The blend was written directly, not through MapWorldCameraSetBlend, so the cached rectangle
    // has to be dropped by hand before the scale is read.
    w->camera.valid = 0;
    MapViewSetZoomBlend(w->view, w->camera.blend);
    MapViewSetScale(w->view, MapWorldCameraScale(&w->camera));
    MapViewSetFocus(w->view, w->content);
    MapViewSetRouteDots(w->view, routeDots);
    SetActiveQuestMarker(w);
    CreateMarker(w);
    const HFrame text = FrCreate(w->frame, kTitleStyle, MAP_WORLD_CHILD_TITLE, CtlTextProc, 0, nullptr);
    if (text != 0 && FrIsValid(text) != 0) {
        FrSetOrder(text, kButtonOrder);
        // The title stands on the front end's light panel (the tooltip look).
        FrAddProc(text, UiCtlTipProc, 0);
        TArray<uint16_t> buffer;
        TextBufferConcat(&buffer, title);
        TextBufferAppendId(&buffer, 2);
        TextBufferAppendId(&buffer, MAP_WORLD_HINT_STRING);
        CtlTextSetText(text, buffer.Data());
        FrSetFont(text, kTitleFont);
    }
    const HFrame close = UiCtlBtnCreate(w->frame, kCloseStyle, MAP_WORLD_CHILD_CLOSE, MAP_WORLD_CLOSE_STRING);
    if (close != 0) FrSetOrder(close, kButtonOrder);
    if (MsCliGetMapKind() == kGuildHallKind) {
        const HFrame leave = UiCtlBtnCreate(w->frame, kLeaveStyle, MAP_WORLD_CHILD_LEAVE, MAP_WORLD_LEAVE_STRING);
        if (leave != 0) FrSetOrder(leave, kButtonOrder);
    }
    if (MsCliIsMapFlag3()) FrRegisterKey(w->frame, MAP_WORLD_WALK_KEY, kWalkKeyFlags);
    FrRegisterMsg(w->frame, FR_MSG_FRAME_TIME);
    for (uint32_t id : kRegistered) FrRegisterMsg(w->frame, id);
    if (w->insetOffered != 0) {
        FrRegisterKey(w->frame, MAP_WORLD_INSET_KEY, kInsetKeyFlags);
        const HFrame button = UiCtlBtnCreate(w->frame, kInsetBtnStyle, MAP_WORLD_CHILD_INSET_BTN, MAP_WORLD_INSET_STRING);
        if (button != 0) FrSetOrder(button, kButtonOrder);
        // Comes after CreateMarker, because OpenInset hides the marker and can do so only if it
        // already exists.
        if (PrefGetFlag(MAP_WORLD_INSET_PREF) != 0) OpenInset(w);
    }
}

void Create(CMapWorld* w, uintptr_t param)
{
    ED_ASSERT(param <= 7);
    w->world = uint32_t(param);
    const ConstWorldRecord* const r = ConstGetWorld(w->world);
    // The world's size, bounds and view must be set before Build, which reads the bounds to choose
    // the state and passes its settings to the view.
    w->camera.worldSize[0] = uint32_t(float(r->words[kDetailColumnsWord]) * kDetailUnits);
    w->camera.worldSize[1] = uint32_t(float(r->words[kDetailRowsWord]) * kDetailUnits);
    w->camera.bounds = BoundsOf(w->world);
    w->view = MapViewCreate(w->world, 1);
    Build(w);
}

// The drawing view of the visible rectangle: x = map x, y = -map y.
void ApplyView(CMapWorld* w)
{
    const MapViewRect r = MapWorldCameraVisible(&w->camera);
    const float width = r.right - r.left, height = r.bottom - r.top;
    GrTransIdentity(GR_STACK_VIEW);
    // Moves the visible rectangle to the origin. With 100 to 900 by 50 to 650 visible, map point
    // (100, 650) is drawn at y -650 and lands at (0, 0), the lower left corner; a point on the top
    // edge lands at 600.
    GrTransTranslate(GR_STACK_VIEW, Vec3{-r.left, r.top + height, 0});
    const GrRectF window = {0, 0, width, height};
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransOrtho(GR_STACK_PROJECTION, &window, 1.0f);
}

void Render(CMapWorld* w)
{
    // Both stacks are saved first and restored in reverse order, so the panel's view does not leak
    // into whatever is drawn next.
    GrTransPush(GR_STACK_VIEW);
    GrTransPush(GR_STACK_PROJECTION);
    ApplyView(w);
    MapViewDraw(w->view);
    MapViewDrawOverlay(w->view);
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_VIEW, 1);
}

} // namespace

// The instance writes itself through the pointer in the argument. A frame that does not answer the
// message leaves the result null.
CMapWorld* MapWorldOf(HFrame frame)
{
    CMapWorld* found = nullptr;
    FrSendMsg(frame, GM_MAP_WORLD_MSG_INSTANCE, reinterpret_cast<uintptr_t>(&found), nullptr);
    return found;
}

namespace {

// The panel bound to its frame: made at message 9 (the world in the
// creation parameter), its view destroyed at message 11. The messages it
// answers end there; the child notifications and the client size go on to
// the base afterwards.
class CMapWorldCtl final : public CMapWorld {
public:
    static void ClassInfo(FrClassInfo* info) { *info->style |= kClassStyle; }

    void OnAttach(const uintptr_t* param) override { Create(this, param != nullptr ? *param : 0); }
    void OnDetach() override
    {
        MapViewDestroy(view);
        view = nullptr;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_KEY_DOWN: OnKey(this, reinterpret_cast<const FrKeyRecord*>(arg)); return true;
        case FR_MSG_MOUSE_DOWN: OnPress(this, reinterpret_cast<const FrMouseRecord*>(arg)); return true;
        case FR_MSG_MOUSE_MOVE: OnMove(this, reinterpret_cast<const FrMouseRecord*>(arg)); return true;
        case FR_MSG_MOUSE_UP: OnRelease(this, reinterpret_cast<const FrMouseRecord*>(arg)); return true;
        case FR_MSG_CHILD_NOTIFY: OnChild(this, reinterpret_cast<const FrNotifyRecord*>(arg)); return false;
        case FR_MSG_CUSTOM_DRAW: Render(this); return true;
        case FR_MSG_CLIENT_SIZE: {
            const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
            Layout(this, size->width, size->height);
            return false;
        }
        case FR_MSG_MEASURE: {
            const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
            m->size[0] = m->width;
            m->size[1] = m->height;
            return true;
        }
        case FR_MSG_TIMER: ::OnTimer(this, reinterpret_cast<const FrTimerMsg*>(arg)); return true;
        // A message without an argument counts as a step of zero seconds.
        case FR_MSG_FRAME_TIME: Update(this, arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f); return true;
        case MAP_WORLD_MSG_OPEN:
            if (arg != 0)
                FrSetMouseFlags(frame, kOpenMouseFlags, 0);
            else
                FrSetMouseFlags(frame, 0, kOpenMouseFlags);
            return true;
        case GM_MAP_WORLD_MSG_INSTANCE:
            *reinterpret_cast<CMapWorld**>(arg) = this;
            *result = 1;
            return true;
        default:
            // Must stay in the default branch, after the panel's own messages, so that only ids
            // not handled above are treated as UI messages.
            if (record->message >= FR_MSG_UI) {
                OnUiMessage(this, record->message, arg);
                return true;
            }
            return false;
        }
    }
};

} // namespace

uint32_t GmMapWorldProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CMapWorldCtl>::Proc(record, arg, out);
}
