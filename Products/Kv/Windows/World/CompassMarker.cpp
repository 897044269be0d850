// CompassMarker: see the header.
#include "Products/Kv/Windows/World/CompassMarker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapPath.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Windows/World/GmMapLayers.h"
#include "Products/Kv/Windows/World/GmMapRules.h"
#include "Products/Kv/Windows/World/GmMapTile.h"

namespace {

// The ramps of the alpha: the outer band from 0.328125 to the rim, the
// inner fade below 0.1015625.
constexpr float kOuterBand = 0.328125f, kOuterSlope = 424.31992f, kOuterBase = 158.1f;
// Each ramp meets the plain alpha at its band edge: 0.1015625 * 1556.677 is about 158.1, which is
// also kOuterBase, and both floor to 158. Changing one slope or band alone makes icons jump in
// opacity as they cross the edge.
constexpr float kInnerBand = 0.1015625f, kInnerSlope = 1556.677f;
// Side of one explored cell in grid units, that is, after world units were divided by
// MAP_GAME_UNITS.
constexpr float kCellUnits = 32.0f;

} // namespace

bool CompassMarkerVisible(float x, float y, uint32_t flags, bool revealed, const CompassGrid& grid)
{
    if ((flags & COMPASS_MARKER_SHOWN) == 0) return false;
    if ((flags & COMPASS_MARKER_UNEXPLORED) != 0 || revealed) return true;
    if (grid.width == 0) return true;
    // With an empty grid rectangle the marker's own position is not used; the cell at the
    // rectangle's origin is tested instead.
    float gx = float(grid.rect[0]), gy = float(grid.rect[1]);
    if (grid.rect[0] < grid.rect[2] && grid.rect[1] < grid.rect[3]) {
        gx = (x - grid.map[0]) / MAP_GAME_UNITS + float(grid.rect[0]);
        // World y grows upwards while grid rows run down from the top, so y is measured from the
        // map's upper edge.
        gy = (grid.map[3] - y) / MAP_GAME_UNITS + float(grid.rect[1]);
    }
    // Flooring before the range test keeps -0.5 in cell -1 instead of letting a cast pull it into
    // cell 0. The negated test below also turns NaN away, so the later casts to unsigned only see
    // values in range.
    const float cx = std::floor(gx / kCellUnits), cy = std::floor(gy / kCellUnits);
    // The position comes from the server: one off the explored grid is not explored.
    if (!(cx >= 0 && cy >= 0 && cx < float(grid.width) && cy < float(grid.height))) {
        LogMsg(LOG_LEVEL_ERROR, "CompassMarker: a marker at (%g, %g) lies outside the explored grid", double(x), double(y));
        return false;
    }
    // Rows follow each other without padding: cell (3, 2) of a 40-wide grid is bit 83, so word 2,
    // bit 19.
    const uint32_t bit = uint32_t(cx) + grid.width * uint32_t(cy);
    return bit / 32 < grid.words && grid.bits != nullptr && ((grid.bits[bit / 32] >> (bit % 32)) & 1) != 0;
}

uint32_t CompassMarkerAlpha(float len, bool highlighted, bool beyondRim)
{
    // The order matters: a highlighted marker stays fully opaque even on the rim, and the rim case
    // must come before the outer ramp, because len is the unclamped distance. At len 0.4 the ramp
    // gives 30.5 + 158.1, floored to 188.
    if (highlighted) return COMPASS_ALPHA_HIGHLIGHT;
    if (beyondRim) return COMPASS_ALPHA_RIM;
    if (len > kOuterBand) return uint32_t(std::floor((len - kOuterBand) * kOuterSlope + kOuterBase));
    if (len < kInnerBand) return uint32_t(std::floor(len * kInnerSlope));
    return COMPASS_ALPHA_PLAIN;
}

CompassMarkerSpot CompassMarkerPlace(const Vec2& marker, const Vec2& centre, const Vec2& direction,
                                     const CompassRect& disc, bool highlighted)
{
    // Scales world units to disc shares, so that a marker COMPASS_RANGE away lands exactly on the
    // rim.
    Vec2 o = {(marker.x - centre.x) * COMPASS_RIM / COMPASS_RANGE, (marker.y - centre.y) * COMPASS_RIM / COMPASS_RANGE};
    const float len = std::sqrt(o.x * o.x + o.y * o.y);
    const bool beyond = len > COMPASS_RIM;
    // Only the offset is pulled back to the rim, keeping its bearing; len stays as measured.
    if (beyond) o = {o.x * COMPASS_RIM / len, o.y * COMPASS_RIM / len};
    const float s = std::fmin(disc.x1 - disc.x0, disc.y1 - disc.y0);
    // Turns the offset so that the view direction points up the disc: v is the part along it, u
    // the part to its right. Direction (0, 1) leaves the offset as it is, (1, 0) gives (-o.y,
    // o.x). It must have unit length, or markers would leave the rim.
    const float u = o.x * direction.y - o.y * direction.x, v = o.y * direction.y + o.x * direction.x;
    return {{(u + 0.5f) * s, (v + 0.5f) * s + disc.y0}, CompassMarkerAlpha(len, highlighted, beyond)};
}

CompassIconCell CompassIconCellOf(uint32_t slot)
{
    // Slot 22 gives page 1, column 22 & 3 = 2 and row (22 >> 2) & 3 = 1, so pixel origin (64, 32).
    return {slot / COMPASS_ICONS_PER_PAGE, (slot & 3) * COMPASS_ICON_SIDE, ((slot >> 2) & 3) * COMPASS_ICON_SIDE};
}

uint32_t CompassMarkerPick(const std::vector<CompassHeldMarker>& markers, const Vec2& point, float discHeight)
{
    uint32_t best = 0;
    float bestD2 = COMPASS_PICK_RANGE;
    for (const CompassHeldMarker& m : markers) {
        const float dx = point.x - m.point.x, dy = point.y - m.point.y;
        // A marker not drawn yet has an infinite point, so its distance never passes the test
        // below. The range is the square of 0.046875, which is 12 units on a disc 256 high.
        const float d2 = (dx * dx + dy * dy) / (discHeight * discHeight);
        if (d2 < bestD2) best = m.id, bestD2 = d2;
    }
    return best;
}

uint32_t CompassMarkerNear(const std::vector<CompassHeldMarker>& markers, const Vec2& world)
{
    uint32_t best = 0;
    float bestD2 = COMPASS_PICK_RANGE;
    for (const CompassHeldMarker& m : markers) {
        // Works on world positions, so unlike CompassMarkerPick it can also find a visible marker
        // that no tick has placed yet.
        const float dx = (world.x - m.world.x) * COMPASS_SCALE, dy = (world.y - m.world.y) * COMPASS_SCALE;
        const float d2 = dx * dx + dy * dy;
        if (d2 <= bestD2) best = m.id, bestD2 = d2;
    }
    return best;
}

// The marker layer's object ------------------------------------------------------------------------

namespace {

constexpr uint32_t kPageFormat = 0x109;
constexpr uint32_t kPageOp = 7, kPageLayerFlags = 482, kMaterialFlags = 992, kPageSort = 11;
constexpr uint32_t kRenderLayer = 6, kContentLayer = 9;
// Half the quad's side as a share of the disc: on a 256-unit disc a quad reaches 16 units each way
// and is 32 wide, one unit a texel.
constexpr float kIconHalf = 0.0625f;
constexpr float kBounds = 256.0f;

// The explored grid of the current map: the grid rectangle in grid units
// (the whole map's cells when it is shown whole, else the mission record's
// first rectangle, the second in an instance) and the map's rectangle; the
// bitmap is read at each test.
CompassGrid CurrentGrid(bool revealed)
{
    CompassGrid g;
    MapGetRect(g.map);
    if (revealed) {
        // Clamped at zero because converting a negative float to unsigned is undefined. The
        // rectangle's origin stays (0, 0).
        g.rect[2] = uint32_t(std::max(0.0f, std::floor((g.map[2] - g.map[0]) / MAP_GAME_UNITS)));
        g.rect[3] = uint32_t(std::max(0.0f, std::floor((g.map[3] - g.map[1]) / MAP_GAME_UNITS)));
    } else {
        const uint32_t map = MsCliGetMapId();
        // The id is checked against the table's size before the lookup; without a record the
        // rectangle stays empty.
        const ConstMissionRecord* const m = map < CONST_MISSION_COUNT ? ConstGetMission(map) : nullptr;
        if (m != nullptr) {
            const uint32_t* const r = MsCliGetInstanceType() != 0 ? m->rect2 : m->rect1;
            std::copy(r, r + 4, g.rect);
        }
    }
    return g;
}

} // namespace

CompassMarker::CompassMarker(const CompassRect& rect) : disc(rect)
{
    // Must come before the loop, since Update tests each marker against this grid. The rectangles
    // are read only here; Visible fetches the bitmap and its size anew.
    grid = CurrentGrid(MapUsesOwnImage());
    uint32_t cursor = 0;
    ChCliMarker m;
    while (CharCliNextMarker(&cursor, &m) != 0) Update(m.number);
}

CompassMarker::~CompassMarker()
{
    for (Page& p : pages) {
        HandleCloseSafe(p.model);
        HandleCloseSafe(p.vertices);
        HandleCloseSafe(p.texture);
    }
}

// Completes a local copy of the grid, so the bitmap pointer is not kept beyond the call.
bool CompassMarker::Visible(const ChCliMarker& m) const
{
    // The bitmap may have grown since the grid was read.
    CompassGrid now = grid;
    const MapExplored explored = MapExploredCurrent();
    uint32_t words = 0, width = 0, height = 0;
    CharCliGetMapMaskInfo(&words, &width, &height);
    now.width = explored.width;
    now.height = explored.height;
    now.bits = explored.cells;
    now.words = explored.width != 0 ? words : 0;
    return CompassMarkerVisible(m.position.x, m.position.y, m.a, MapUsesOwnImage(), now);
}

void CompassMarker::Update(uint32_t id)
{
    ChCliMarker m;
    if (CharCliGetMarkerEntry(id, &m) == 0) {
        // Gone from the table: tick, pick and near skip it.
        if (auto it = slots.find(id); it != slots.end()) it->second.visible = 0;
        return;
    }
    // Looked up before slots[id], which inserts the missing entry.
    const bool fresh = slots.find(id) == slots.end();
    Slot& slot = slots[id];
    if (fresh) {
        const float inf = std::numeric_limits<float>::infinity();
        slot.point = {inf, inf};
        // The default icon, 0, is a real slot on the first page, so a new entry has to be marked
        // as having none.
        slot.icon = COMPASS_NO_ICON;
    }
    slot.visible = Visible(m) ? 1 : 0;
    // Tests the flag, not slot.visible: a marker on unexplored ground still gets its icon painted
    // now, because Retest later only switches visibility.
    if ((m.a & COMPASS_MARKER_SHOWN) == 0) return;
    if (slot.icon == COMPASS_NO_ICON) {
        // Numbers are handed out in rising order and not taken back; a marker that leaves the
        // table and returns finds its old icon slot again.
        slot.icon = iconCount++;
        // Icon 15 still fits the first page; icon 16 with one page held meets 16 >= 16 and opens
        // the second.
        if (slot.icon >= COMPASS_ICONS_PER_PAGE * pages.size()) {
            Page page;
            page.texture = MapIconPageCreate();
            uint32_t op = kPageOp, layerFlags = kPageLayerFlags;
            HGrMaterial material =
                page.texture != nullptr
                    ? GrMaterialCreate(1, &page.texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, kPageSort)
                    : nullptr;
            page.vertices = GrDynasetCreate(GrFvf(kPageFormat), 0);
            HGrGeoset geoset = reinterpret_cast<HGrGeoset>(page.vertices);
            page.model = page.vertices != nullptr && material != nullptr
                             ? GrModelCreate(1, &geoset, &material, nullptr, nullptr)
                             : nullptr;
            HandleCloseSafe(material);
            if (page.model != nullptr) {
                GrModelSetLayer(page.model, kRenderLayer);
                // Tick writes vertices in frame points already, so the model gets an identity
                // transform; push and pop leave the caller's stack as it was.
                GrTransPush(GR_STACK_MODEL);
                GrTransIdentity(GR_STACK_MODEL);
                GrModelSetTransform(page.model, 0);
                GrTransPop(GR_STACK_MODEL, 1);
            }
            // Added even when its model could not be made, so that page numbers keep matching icon
            // numbers; Build and Tick test the handles.
            pages.push_back(std::move(page));
        }
    }
    // Runs on each update of a shown marker, so a changed marker is repainted in its own cell.
    const CompassIconCell cell = CompassIconCellOf(slot.icon);
    MapIconPageCopy(pages[cell.page].texture, slot.icon % COMPASS_ICONS_PER_PAGE, m);
}

void CompassMarker::Retest()
{
    for (auto& [id, slot] : slots) {
        ChCliMarker m;
        slot.visible = CharCliGetMarkerEntry(id, &m) != 0 && Visible(m) ? 1 : 0;
    }
}

void CompassMarker::Build(HFrame frame)
{
    for (const Page& p : pages)
        if (p.model != nullptr) FrAddModels(frame, 1, &p.model, kContentLayer);
}

void CompassMarker::Tick(const Vec2& centre, const Vec2& direction)
{
    const float s = std::fmin(disc.x1 - disc.x0, disc.y1 - disc.y0);
    const float h = s * kIconHalf;
    for (Page& p : pages) p.quads.clear();
    for (auto& [id, slot] : slots) {
        ChCliMarker m;
        // A skipped marker keeps its last disc point; Held leaves it out by the same visibility
        // and table tests.
        if (slot.visible == 0 || slot.icon == COMPASS_NO_ICON || CharCliGetMarkerEntry(id, &m) == 0) continue;
        const CompassMarkerSpot spot =
            CompassMarkerPlace(Vec2{m.position.x, m.position.y}, centre, direction, disc, id == highlighted);
        slot.point = spot.point;
        const CompassIconCell cell = CompassIconCellOf(slot.icon);
        const float u0 = float(cell.x) / COMPASS_ICON_PAGE_SIDE, v0 = float(cell.y) / COMPASS_ICON_PAGE_SIDE;
        const float u1 = float(cell.x + COMPASS_ICON_SIDE) / COMPASS_ICON_PAGE_SIDE;
        const float v1 = float(cell.y + COMPASS_ICON_SIDE) / COMPASS_ICON_PAGE_SIDE;
        // Alpha goes in the top byte over white, so 158 gives 0x9EFFFFFF.
        const uint32_t colour = spot.alpha << 24 | 0xFFFFFFu;
        const float x = spot.point.x, y = spot.point.y;
        std::vector<CompassIconVertex>& q = pages[cell.page].quads;
        // Corners go top left, top right, bottom left, bottom right; the index pattern below
        // relies on this order.
        q.push_back({x - h, y + h, 0, colour, u0, v0});
        q.push_back({x + h, y + h, 0, colour, u1, v0});
        q.push_back({x - h, y - h, 0, colour, u0, v1});
        q.push_back({x + h, y - h, 0, colour, u1, v1});
    }
    const Vec3 low = {0, 0, 0}, high = {kBounds, kBounds, kBounds};
    // Pages without quads are rewritten too, otherwise icons from the previous tick would stay on
    // screen.
    for (Page& p : pages) {
        if (p.vertices == nullptr) continue;
        const uint32_t count = uint32_t(p.quads.size());
        void* const out = GrDynasetLockVertices(p.vertices, count);
        if (out != nullptr && count != 0) std::memcpy(out, p.quads.data(), count * sizeof(CompassIconVertex));
        GrDynasetUnlockVertices(p.vertices, &low, &high);
        std::vector<uint16_t> indices;
        // Each marker has its own icon cell, so a page holds at most 16 quads, or 64 vertices,
        // well within 16-bit indices.
        for (uint32_t a = 0; a < count; a += 4)
            for (uint16_t k : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(a + k));
        GrDynasetSetIndices(p.vertices, uint32_t(indices.size()), indices.data());
    }
}

std::vector<CompassHeldMarker> CompassMarker::Held() const
{
    std::vector<CompassHeldMarker> held;
    // The map iterates by rising id, which settles ties: Pick returns the lowest id, Near the
    // highest.
    for (const auto& [id, slot] : slots) {
        ChCliMarker m;
        if (slot.visible == 0 || CharCliGetMarkerEntry(id, &m) == 0) continue;
        held.push_back({id, Vec2{m.position.x, m.position.y}, slot.point});
    }
    return held;
}

uint32_t CompassMarker::Pick(const Vec2& point, Vec2* at) const
{
    const uint32_t id = CompassMarkerPick(Held(), point, disc.y1 - disc.y0);
    // The point is written only on a hit. The id came from slots through Held, so at() finds it.
    if (at != nullptr && id != 0) *at = slots.at(id).point;
    return id;
}

uint32_t CompassMarker::Near(const Vec2& world) const { return CompassMarkerNear(Held(), world); }
