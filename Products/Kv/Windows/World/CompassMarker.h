// CompassMarker: the rules of the compass's marker icons: whether a map
// marker is shown (its flags, the explored cells of the map), where on the
// disc it sits and how opaque (markers beyond the compass's range stay on
// the rim), where its icon lies on the icon pages, and which marker lies
// under a disc point or near a world position. Main context.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Math.h"
#include "Products/Kv/Windows/World/Compass.h"

// Marker flag bits: shown on the compass; shown where the map is unexplored.
enum : uint32_t {
    COMPASS_MARKER_UNEXPLORED = 0x1,
    COMPASS_MARKER_SHOWN = 0x2,
};
// Icon pages: 128 x 128 textures of 16 icons of 32 x 32 in a 4 x 4 grid.
constexpr uint32_t COMPASS_ICONS_PER_PAGE = 16;
constexpr uint32_t COMPASS_ICON_SIDE = 32;
constexpr uint32_t COMPASS_ICON_PAGE_SIDE = 128;
// A held marker without an icon slot yet.
constexpr uint32_t COMPASS_NO_ICON = 0xFFFFFFFFu;
// Picking: squared distance in disc shares, below (pick) or at most (near) this.
constexpr float COMPASS_PICK_RANGE = 0.0021972656f;
// Alpha of markers on the rim, of the highlighted one, and the inner ramp.
constexpr uint32_t COMPASS_ALPHA_RIM = 191;
constexpr uint32_t COMPASS_ALPHA_HIGHLIGHT = 255;
constexpr uint32_t COMPASS_ALPHA_PLAIN = 158;

// The explored cells of the current map as a marker test reads them: the
// grid rectangle {x0, y0, x1, y1} in grid units, the map's rectangle in game
// units {x0, y0, x1, y1} (y up), the grid size in cells and its bitmap (one
// bit per 32-unit cell, row after row).
struct CompassGrid {
    uint32_t rect[4] = {};
    float map[4] = {};
    uint32_t width = 0, height = 0;
    const uint32_t* bits = nullptr;
    uint32_t words = 0;
};
// Whether a marker at world (x, y) with its flags is shown: never without
// COMPASS_MARKER_SHOWN; always with COMPASS_MARKER_UNEXPLORED, on a map shown
// whole (revealed) or without an explored grid; else where its cell is
// explored (a cell outside the grid counts as unexplored, logged).
bool CompassMarkerVisible(float x, float y, uint32_t flags, bool revealed, const CompassGrid& grid);

// A marker as the disc shows it: its frame point and its alpha.
struct CompassMarkerSpot {
    Vec2 point;
    uint32_t alpha;
};
CompassMarkerSpot CompassMarkerPlace(const Vec2& marker, const Vec2& centre, const Vec2& direction,
                                     const CompassRect& disc, bool highlighted);
// The alpha of a marker at len (disc shares from the middle, up to the rim).
uint32_t CompassMarkerAlpha(float len, bool highlighted, bool beyondRim);

// Icon slot n: its page and its pixel origin on that page.
struct CompassIconCell {
    uint32_t page, x, y;
};
CompassIconCell CompassIconCellOf(uint32_t slot);

// A marker held by the layer: its id, its world position and its disc point.
struct CompassHeldMarker {
    uint32_t id;
    Vec2 world;
    Vec2 point;
};
// The marker under a frame point: the nearest disc point within the pick
// range (squared distance over the disc height squared, below the range;
// the first in the given order on a tie); 0 for none.
uint32_t CompassMarkerPick(const std::vector<CompassHeldMarker>& markers, const Vec2& point, float discHeight);
// The marker near a world position: the nearest within the pick range in
// disc shares (at most the range, about 519 world units; the later in the
// given order on a tie); 0 for none.
uint32_t CompassMarkerNear(const std::vector<CompassHeldMarker>& markers, const Vec2& world);

// The marker layer's object: holds the markers of the character client's
// table by id (ids come from the server), their icons on 128 x 128 pages
// (a page's model on content layer 9), and each frame draws the visible
// ones as quads of a sixteenth of the disc size around their disc points.
#include <map>

#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/State/ChCliInt.h"

// A quad's vertex on an icon page: position, colour (ARGB), texture coordinates.
struct CompassIconVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

class CompassMarker {
public:
    explicit CompassMarker(const CompassRect& disc);
    ~CompassMarker();
    CompassMarker(const CompassMarker&) = delete;
    CompassMarker& operator=(const CompassMarker&) = delete;

    void SetDisc(const CompassRect& rect) { disc = rect; }
    // Marker id added, changed or removed in the table.
    void Update(uint32_t id);
    // The explored cells changed: every held marker's visibility again.
    void Retest();
    void Build(HFrame frame);
    void Tick(const Vec2& centre, const Vec2& direction);
    // The visible marker under a frame point (its disc point through at), 0 for none.
    uint32_t Pick(const Vec2& point, Vec2* at) const;
    // The visible marker near a world position, 0 for none.
    uint32_t Near(const Vec2& world) const;

    struct Slot {
        uint32_t visible = 0;
        uint32_t icon = 0;
        Vec2 point = {0, 0};      // the disc point, infinite until drawn
    };
    struct Page {
        HGrDynaset vertices = nullptr;
        HGrModel model = nullptr;
        HGrTexture texture = nullptr;
        std::vector<CompassIconVertex> quads;   // the last tick's, 4 a marker
    };
    CompassRect disc;
    CompassGrid grid;
    uint32_t highlighted = 0;
    uint32_t iconCount = 0;
    std::map<uint32_t, Slot> slots;
    std::vector<Page> pages;

private:
    bool Visible(const ChCliMarker& entry) const;
    std::vector<CompassHeldMarker> Held() const;
};
