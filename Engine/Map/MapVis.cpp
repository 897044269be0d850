// MapVis: the visibility window, its block cache and height grid, the ray
// cast over the height ranges, the frustum step and the pyramids.
//
// Every grid is static: the window's size is fixed, and the cache keeps the
// terrain blocks read while the camera moves inside its 17-block window.
// The graphics engine's culler is bound weakly (as the environment's
// graphics calls are, EnvGr.h): without it or without a device every
// column counts as inside the frustum.
#include "Engine/Map/MapVis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Terrain/TrnCreate.h"

// A weak declaration leaves the function's address null when nothing in the link defines it, so
// EngineSpans has to test the name itself before it calls.
extern decltype(GrCullGridSpans) GrCullGridSpans __attribute__((weak));
extern decltype(GrDeviceExists) GrDeviceExists __attribute__((weak));

namespace {

constexpr uint32_t kSide = MAP_VIS_SIDE;
constexpr uint32_t kWords = MAP_VIS_ROW_WORDS;
// One more than the 17 blocks the window spans, so two blocks of the same window never share a
// slot when their coordinates are taken modulo 18.
constexpr uint32_t kSlots = 18;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDefaultMargin = 240.0f;
constexpr uint32_t kMagic = 0x44534956u;

// One cached terrain block of 16 x 16 cells. Heights follow z, where a smaller number is higher
// ground, so "high" is the smaller of the pair. Column and row name the block held, because blocks
// 18 apart map to the same slot.
struct Slot {
    float cells[256][2];   // high, low; row by row
    float lowestHigh;
    uint32_t valid;
    int32_t column, row;
};

// Set 0 of each grid pair holds the cells seen directly, set 1 those kept for the reflection. The
// cast grids hold the rays' result before the frustum is applied, and level0 to level4 are derived
// from them again on each frustum step. A lowestHigh of infinity marks the height grid as not
// built.
struct State {
    float bounds[kSide][288][2];          // the height grid
    Slot slots[kSlots * kSlots];
    uint32_t cast[2][kSide * kWords];     // the working grids
    uint32_t level0[2][kSide * kWords];
    uint32_t level1[2][136 * 5];
    uint32_t level2[2][68 * 3];
    uint32_t level3[2][34 * 2];
    uint32_t level4[2][17 * 1];
    uint8_t pairs[65536];                 // 16 bits -> the OR of their 8 pairs
    int32_t lastOrigin[2];
    uint32_t lastCell[2];
    float reference;                      // camera z - 50 at the last cast
    float plane;
    float lowestHigh;
    float margin;
    bool dataOn;
    float windowX, windowY;
    uint32_t blockReads, casts;
};

// The state is allocated on first use and never freed. The value-initialising new zeroes the
// grids, counters and slot valid flags, so only the non-zero defaults are set by hand. All
// functions here share this one instance without a lock.
State& S()
{
    static State* s = [] {
        auto* state = new State();
        for (uint32_t v = 0; v < 65536; ++v) {
            uint8_t out = 0;
            // Bit k of the result is set when bit 2k or 2k + 1 of v is. For example v = 0b1001 has
            // one bit in pair 0 and one in pair 1, which gives 0b11.
            for (uint32_t k = 0; k < 8; ++k)
                if (v >> (2 * k) & 3u)
                    out |= uint8_t(1u << k);
            state->pairs[v] = out;
        }
        state->lastOrigin[0] = state->lastOrigin[1] = std::numeric_limits<int32_t>::min();
        state->lastCell[0] = state->lastCell[1] = 0xFFFFFFFFu;
        state->reference = kInf;
        state->plane = kInf;
        state->lowestHigh = kInf;
        state->margin = kDefaultMargin;
        state->dataOn = true;
        return state;
    }();
    return *s;
}

uint32_t* Level(uint32_t set, uint32_t level)
{
    State& s = S();
    switch (level) {
    case 0: return s.level0[set];
    case 1: return s.level1[set];
    case 2: return s.level2[set];
    case 3: return s.level3[set];
    default: return s.level4[set];
    }
}

// Fills one span per culler row in the half-open range from firstRow to firstRow + rows. On false
// the spans are not written, and the frustum step then keeps each cell the rays saw.
bool EngineSpans(int32_t firstRow, int32_t rows, GrCullSpan* spans)
{
    if (!GrCullGridSpans || !GrDeviceExists || !GrDeviceExists())
        return false;
    GrCullGridSpans(Vec2{MAP_VIS_CELL, MAP_VIS_CELL}, GrCullRows{firstRow, firstRow + rows}, spans, nullptr);
    return true;
}

MapVisSpanSource g_spans = EngineSpans;

void SetBit(uint32_t* grid, uint32_t row, uint32_t column)
{
    grid[row * kWords + column / 32] |= 1u << (column % 32);
}

// Reads block (bx, by) of the terrain into its cache slot.
void FillSlot(Slot* slot, ITerrain* terrain, const MapVisData* data, int32_t bx, int32_t by)
{
    State& s = S();
    ++s.blockReads;
    // 33 samples a side, because the block's last cells also need the vertices on the edge shared
    // with the next block.
    float samples[33][33];
    for (uint32_t j = 0; j < 33; ++j)
        for (uint32_t i = 0; i < 33; ++i) {
            const uint32_t x = uint32_t(bx) * 32 + i, y = uint32_t(by) * 32 + j;
            float h = 0;
            // A grid of width quads has width + 1 vertices, hence the inclusive test. Points past
            // the terrain, or a null terrain, count as height 0.
            if (terrain && x <= terrain->width && y <= terrain->height)
                h = TrnGridGet(&terrain->maps.heights, x, y);
            // Ground below height 0 is treated as lying at 0.
            samples[j][i] = std::fmin(h, 0.0f);
        }
    slot->lowestHigh = kInf;
    for (uint32_t v = 0; v < 16; ++v)
        for (uint32_t u = 0; u < 16; ++u) {
            float lo = -kInf, hi = kInf;
            // A cell covers two quads each way, so it takes nine vertices, and neighbours share
            // those on their common edge. The smallest z becomes its high and the largest its low.
            for (uint32_t j = 0; j < 3; ++j)
                for (uint32_t i = 0; i < 3; ++i) {
                    const float h = samples[2 * v + j][2 * u + i];
                    hi = std::fmin(hi, h);
                    lo = std::fmax(lo, h);
                }
            // Subtracting the margin raises the high, so a cell is hidden only when the space
            // above its ground is hidden too. The low stays at the bare ground, as it is what
            // blocks the view.
            slot->cells[v * 16 + u][0] = hi - s.margin;
            slot->cells[v * 16 + u][1] = lo;
        }
    // This comes after the margin, so heights from the data are compared with highs that are
    // already raised and do not get the margin themselves.
    if (data && s.dataOn)
        MapVisDataApply(data, uint32_t(bx), uint32_t(by), slot->cells);
    for (const auto& cell : slot->cells)
        slot->lowestHigh = std::fmin(slot->lowestHigh, cell[0]);
    slot->column = bx;
    slot->row = by;
    slot->valid = 1;
}

// Refills the whole height grid for window w, reading terrain only for blocks that are not already
// in their slot. It must run before any cast for that window, as CastRays takes its end limit from
// the lowestHigh found here.
void RebuildHeights(ITerrain* terrain, const MapVisData* data, const MapVisWindow& w)
{
    State& s = S();
    s.margin = data && s.dataOn ? data->margin : kDefaultMargin;
    for (uint32_t r = 0; r < kSide; ++r)
        for (uint32_t c = 0; c < kSide; ++c)
            s.bounds[r][c][0] = s.bounds[r][c][1] = MAP_VIS_OUTSIDE;
    // The window's origin is block-aligned; the map's far edges need not be
    // (the map's rectangle comes from its file): a block the edge cuts
    // copies only its cells inside the map, the rest stay outside.
    ED_ASSERT(w.inside[0] % 32 == 0 && w.inside[1] % 32 == 0);
    s.lowestHigh = kInf;
    for (int32_t by = w.inside[1] / 32; by * 32 < w.inside[3]; ++by)
        for (int32_t bx = w.inside[0] / 32; bx * 32 < w.inside[2]; ++bx) {
            // The block numbers are never negative here, because the inside rectangle is clamped
            // to 0, so the modulo is a valid index.
            Slot& slot = s.slots[uint32_t(by % kSlots) * kSlots + uint32_t(bx % kSlots)];
            if (!slot.valid || slot.column != bx || slot.row != by)
                FillSlot(&slot, terrain, data, bx, by);
            const uint32_t row = uint32_t(by * 32 - w.originRow) / 2, column = uint32_t(bx * 32 - w.originColumn) / 2;
            // The division rounds up, so a cell only half inside the map is still copied. With the
            // map ending at row 101 and the block starting at 96, (5 + 1) / 2 gives 3 rows of
            // cells.
            const uint32_t rows = uint32_t(std::min<int32_t>(16, (w.inside[3] - by * 32 + 1) / 2));
            const uint32_t columns = uint32_t(std::min<int32_t>(16, (w.inside[2] - bx * 32 + 1) / 2));
            for (uint32_t v = 0; v < rows; ++v) {
                std::memcpy(s.bounds[row + v][column], slot.cells[v * 16], sizeof(float) * 2 * columns);
                for (uint32_t u = 0; u < columns; ++u)
                    s.lowestHigh = std::fmin(s.lowestHigh, slot.cells[v * 16 + u][0]);
            }
        }
    // The outermost ring is made infinitely high after the copy, so it overrides real terrain. A
    // ray that reaches it gets a slope of minus infinity and stops there. The ring is left out of
    // lowestHigh, which would otherwise be useless as a limit.
    for (uint32_t k = 0; k < kSide; ++k)
        for (const uint32_t edge : {0u, kSide - 1}) {
            s.bounds[edge][k][0] = s.bounds[edge][k][1] = -kInf;
            s.bounds[k][edge][0] = s.bounds[k][edge][1] = -kInf;
        }
}

// One ray from the continuous point (x0, y0) to (x1, y1), in cell units
// (column, row). Returns the first step at which a hidden cell was met,
// 0 for none.
struct Ray {
    float start, limit, plane;
};

// Walks one cell at a time along the longer axis and keeps the slope of a horizon line from the
// start height; what lies below that line is hidden. With start -100, a low of -60 at step 4 gives
// slope 10. At step 8 the line is at -20, so a cell with high -15 is hidden and one with high -30
// is seen. Slopes are per step, so they only compare within one ray.
uint32_t CastRay(const Ray& ray, uint32_t camColumn, uint32_t camRow, float x0, float y0, float x1, float y1)
{
    State& s = S();
    const float dx = x1 - x0, dy = y1 - y0;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    const float major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const int32_t step = dMajor >= 0 ? 1 : -1;
    const int32_t majorStart = int32_t(xMajor ? camColumn : camRow);
    int32_t minorPrev = int32_t(xMajor ? camRow : camColumn);
    // Infinity means nothing blocks the view yet. Steps begin at 1, which avoids both infinity
    // times zero here and a division by zero when the slope is set.
    float slope = kInf;
    bool reflect = false;
    uint32_t firstHidden = 0;
    // Tests cell (major, minor) at step r; false when the ray ends.
    auto test = [&](int32_t major, int32_t minor, uint32_t r) {
        const uint32_t column = uint32_t(xMajor ? major : minor), row = uint32_t(xMajor ? minor : major);
        const float high = s.bounds[row][column][0], low = s.bounds[row][column][1];
        float h = ray.start + slope * float(r);
        // The limit is no lower than neither start nor lowest terrain: it lies at or above the
        // ray's start and above each copied cell's high. A line that reaches it no longer
        // descends, so no terrain further along can rise over it.
        if (h <= ray.limit)
            return false;
        // Even the cell's raised top is at or below the horizon. The cell is not marked and the
        // slope stays, but the ray goes on, since higher ground behind it may show again.
        if (h <= high) {
            if (!firstHidden)
                firstHidden = r;
            return true;
        }
        const float before = slope;
        bool ends = false;
        // The line passes below the cell's lowest ground, so that ground lifts the horizon. Using
        // the low and not the high keeps the test cautious: a cell blocks only what its whole
        // surface blocks.
        if (h > low) {
            h = low;
            slope = (low - ray.start) / float(r);
            ends = h <= ray.limit;
        }
        // Once the line, after any lift, is at or below the plane, the flag stays set, and each
        // later cell this ray sees is entered in set 1 as well.
        if (h >= ray.plane)
            reflect = true;
        if (reflect)
            SetBit(s.cast[1], row, column);
        SetBit(s.cast[0], row, column);
        // A line that was still descending when a cell outside the map ended it enters that cell
        // in set 1 too, even if it had not reached the plane. The slope from before the lift is
        // needed, because the lifted one no longer descends.
        if (ends && high == MAP_VIS_OUTSIDE && before > 0)
            SetBit(s.cast[1], row, column);
        return !ends;
    };
    for (uint32_t r = 1;; ++r) {
        const int32_t major = majorStart + step * int32_t(r);
        if (major < 0 || major >= int32_t(kSide))
            break;
        // The minor coordinate where the line crosses the middle of the
        // major cell.
        const float t = (float(major) + 0.5f - major0) / dMajor;
        int32_t minor = int32_t(std::floor(minor0 + t * dMinor));
        // A ray may aim at the far corner of a border cell, which is coordinate kSide itself, so
        // the result is clamped back into the grid.
        minor = minor < 0 ? 0 : (minor >= int32_t(kSide) ? int32_t(kSide) - 1 : minor);
        // When the line changes its minor cell, the old minor cell is tested at the new major step
        // first. Without it the ray would slip diagonally between two cells and miss a blocker or
        // a visible cell.
        if (minor != minorPrev && !test(major, minorPrev, r))
            break;
        if (!test(major, minor, r))
            break;
        minorPrev = minor;
    }
    return firstHidden;
}

// Rebuilds both cast grids by sending rays from the camera's cell to each cell of the window's
// border. The camera's exact place inside its cell is not used, so the result holds until it
// leaves the cell, rises by more than 50 or the plane changes.
void CastRays(float cameraZ, float plane, uint32_t camColumn, uint32_t camRow)
{
    State& s = S();
    ++s.casts;
    std::memset(s.cast, 0, sizeof(s.cast));
    // Rays start 50 above the camera, which lets the result stand while the camera rises by up to
    // that much.
    const Ray ray = {cameraZ - 50.0f, std::fmin(cameraZ - 50.0f, s.lowestHigh - 1.0f), plane};
    // The camera's own cell is always seen.
    SetBit(s.cast[0], camRow, camColumn);
    const uint32_t last = kSide - 1;
    // The border in order: down the right edge from the camera's row, left
    // along the bottom, up the left edge, right along the top, down the
    // right edge to the camera's row.
    auto border = [&](uint32_t k, uint32_t* column, uint32_t* row) {
        // With n = 271 and camRow = 130, k = 0 gives row 130 of the right edge and k = 141 gives
        // its bottom corner. The 4n = 1084 values visit each border cell once, corners included.
        const uint32_t n = last;
        k = (k + camRow) % (4 * n);
        if (k < n) { *column = last; *row = k; }
        else if (k < 2 * n) { *column = last - (k - n); *row = last; }
        else if (k < 3 * n) { *column = 0; *row = last - (k - 2 * n); }
        else { *column = k - 3 * n; *row = 0; }
    };
    bool second = false;
    for (uint32_t k = 0; k < 4 * last; ++k) {
        uint32_t column, row;
        border(k, &column, &row);
        const float cx = float(camColumn), cy = float(camRow), bx = float(column), by = float(row);
        // Ray 1 joins the camera cell's corner nearest the grid's origin
        // with the border cell's far corner, ray 2 the two other corners.
        const uint32_t hidden = CastRay(ray, camColumn, camRow, cx, cy, bx + 1.0f, by + 1.0f);
        // The second ray is cast when the first met a hidden cell within 10 steps, and also for
        // the border cell right after such a one. That carry-over relies on consecutive k being
        // neighbours on the border.
        if ((hidden && hidden <= 10) || second) {
            CastRay(ray, camColumn, camRow, cx + 1.0f, cy, bx, by + 1.0f);
            second = hidden && hidden <= 10;
        }
    }
}

// Writes level 0 of a set as the cast grid masked by the culler's spans. The cast grid itself is
// left alone, so a camera that only turns needs no new rays.
void Frustum(uint32_t set, const GrCullSpan* spans, bool culled, int32_t firstColumn)
{
    State& s = S();
    uint32_t* out = s.level0[set];
    for (uint32_t i = 0; i < kSide; ++i) {
        int32_t begin = 0, end = int32_t(kSide);
        if (culled) {
            // spans[k] holds culler row firstRow + k; window row i is culler
            // row firstRow + 271 - i.
            const GrCullSpan& span = spans[kSide - 1 - i];
            begin = span.first - firstColumn;
            end = span.end - firstColumn;
            if (span.end <= span.first)
                begin = end = 0;
        }
        // Clamping to the grid also clears the padding bits past column 271 in each row's last
        // word, which the pyramid would otherwise pick up.
        begin = begin < 0 ? 0 : begin;
        end = end > int32_t(kSide) ? int32_t(kSide) : end;
        // For a span of columns 5 to 40, end excluded, word 0 keeps bits 5 to 31 and word 1 keeps
        // bits 0 to 7.
        for (uint32_t w = 0; w < kWords; ++w) {
            uint32_t mask = 0;
            for (uint32_t b = 0; b < 32; ++b) {
                const int32_t column = int32_t(w * 32 + b);
                if (column >= begin && column < end)
                    mask |= 1u << b;
            }
            out[i * kWords + w] = s.cast[set][i * kWords + w] & mask;
        }
    }
}

} // namespace

// The pointer leads into the shared state, so its contents change with the next frustum step. Each
// row takes a whole number of words, rounded up from the level's side.
const uint32_t* MapVisLevelWords(uint32_t set, uint32_t level)
{
    ED_ASSERT(set <= 1 && level <= 4);
    return Level(set > 1 ? 1 : set, level > 4 ? 4 : level);
}

// Places the 17-block window so that the camera's block is in the middle, with 8 blocks on each
// side. Rows count down from the rectangle's top edge, so y and row run opposite ways. On false,
// out is not written.
bool MapVisComputeWindow(const float rect[4], float x, float y, MapVisWindow* out)
{
    if (!MapRectIsUsable(rect))
        return false;
    const int32_t columns = int32_t(std::lround((rect[2] - rect[0]) / 96.0f));
    const int32_t rows = int32_t(std::lround((rect[3] - rect[1]) / 96.0f));
    if (columns <= 0 || rows <= 0)
        return false;
    int32_t cx = int32_t(std::floor((x - rect[0]) / 96.0f));
    int32_t cy = int32_t(std::floor((rect[3] - y) / 96.0f));
    // A camera outside the map is treated as standing in the nearest edge cell.
    cx = cx < 0 ? 0 : (cx >= columns ? columns - 1 : cx);
    cy = cy < 0 ? 0 : (cy >= rows ? rows - 1 : cy);
    // For cx = 100 the block is 3 and the origin (3 - 8) * 32 = -160, so the camera's column is
    // (100 + 160) / 2 = 130. The origin is negative near the map's start, which is why the inside
    // rectangle is clamped separately.
    out->originColumn = (cx / 32 - 8) * 32;
    out->originRow = (cy / 32 - 8) * 32;
    out->originX = rect[0] + float(out->originColumn) * 96.0f;
    out->originY = rect[3] - float(out->originRow) * 96.0f;
    out->inside[0] = out->originColumn > 0 ? out->originColumn : 0;
    out->inside[1] = out->originRow > 0 ? out->originRow : 0;
    out->inside[2] = columns < out->originColumn + 544 ? columns : out->originColumn + 544;
    out->inside[3] = rows < out->originRow + 544 ? rows : out->originRow + 544;
    out->cameraColumn = uint32_t(cx - out->originColumn) / 2;
    out->cameraRow = uint32_t(cy - out->originRow) / 2;
    ED_ASSERT(out->cameraColumn >= 128 && out->cameraColumn <= 143);
    ED_ASSERT(out->cameraRow >= 128 && out->cameraRow <= 143);
    return true;
}

// Runs the stages in order: window, heights, rays, frustum. The first two costly ones are skipped
// while their inputs hold, but the frustum step runs on each call with a usable window. Rebuilt
// reports new heights or new rays, not a mere change of frustum.
void MapVisUpdateOn(ITerrain* terrain, const float rect[4], const MapVisData* data, float x, float y, float z,
                    float plane, bool* rebuilt, bool* reflection)
{
    State& s = S();
    bool built = false;
    MapVisWindow w;
    if (!MapVisComputeWindow(rect, x, y, &w)) {
        if (rebuilt)
            *rebuilt = false;
        if (reflection)
            *reflection = false;
        return;
    }
    // The origin moves only when the camera enters another block. The infinity test catches the
    // first call and any call after MapVisReset, which leaves lastOrigin as it was.
    if (w.originColumn != s.lastOrigin[0] || w.originRow != s.lastOrigin[1] || s.lowestHigh == kInf) {
        s.lastOrigin[0] = w.originColumn;
        s.lastOrigin[1] = w.originRow;
        built = true;
        RebuildHeights(terrain, data, w);
        // Forces a new cast below, since the old rays used the old heights.
        s.reference = kInf;
    }
    s.windowX = w.originX;
    s.windowY = w.originY;
    // After a cast at z = -400 the reference is -450: rising to -440 keeps the result, rising to
    // -460 casts again. Descending inside the cell does not, as the cast was made from a higher
    // point.
    if (w.cameraColumn != s.lastCell[0] || w.cameraRow != s.lastCell[1] || z < s.reference || plane != s.plane) {
        s.lastCell[0] = w.cameraColumn;
        s.lastCell[1] = w.cameraRow;
        s.plane = plane;
        s.reference = z - 50.0f;
        built = true;
        CastRays(z, plane, w.cameraColumn, w.cameraRow);
    }
    MapVisApplyFrustum();
    if (rebuilt)
        *rebuilt = built;
    if (reflection) {
        // The coarsest level holds the OR of everything: 17 rows of a word.
        uint32_t any = 0;
        for (const uint32_t word : s.level4[1])
            any |= word;
        *reflection = any != 0;
    }
}

void MapVisUpdate(float x, float y, float z, float plane, bool* rebuilt, bool* reflection)
{
    MapContext* map = MapGetCurrent();
    if (!map) {
        if (rebuilt)
            *rebuilt = false;
        if (reflection)
            *reflection = false;
        return;
    }
    MapVisUpdateOn(map->terrain, map->params.rect, static_cast<const MapVisData*>(map->visData), x, y, z, plane,
                   rebuilt, reflection);
}

// Can be called alone when only the view direction changed. It reads the last cast and window
// position, then rebuilds all five levels of both sets.
void MapVisApplyFrustum()
{
    State& s = S();
    static GrCullSpan spans[kSide];
    const int32_t firstColumn = int32_t(std::lround(s.windowX / MAP_VIS_CELL));
    const int32_t topRow = int32_t(std::lround(s.windowY / MAP_VIS_CELL));
    // The culler's rows grow with y while the window's grow downwards, so the request starts kSide
    // rows below the window's top edge.
    const bool culled = g_spans && g_spans(topRow - int32_t(kSide), int32_t(kSide), spans);
    for (uint32_t set = 0; set < 2; ++set) {
        Frustum(set, spans, culled, firstColumn);
        uint32_t* levels[5] = {Level(set, 0), Level(set, 1), Level(set, 2), Level(set, 3), Level(set, 4)};
        MapVisBuildPyramid(levels);
    }
}

// Each level halves the side, 272, 136, 68, 34, 17, and a bit is set when any of the four bits
// under it is. Level 0 is only read; the other four buffers are overwritten. The sides being
// halved are all even, so row 2y + 1 always exists.
void MapVisBuildPyramid(uint32_t* levels[5])
{
    const State& s = S();
    for (uint32_t level = 1; level < 5; ++level) {
        const uint32_t below = kSide >> (level - 1), side = kSide >> level;
        const uint32_t belowWords = (below + 31) / 32, words = (side + 31) / 32;
        const uint32_t* in = levels[level - 1];
        uint32_t* out = levels[level];
        std::memset(out, 0, sizeof(uint32_t) * side * words);
        // 16-bit halves of a row below, padded with a zero half when odd.
        const uint32_t halves = (below + 15) / 16;
        for (uint32_t y = 0; y < side; ++y) {
            const uint32_t* a = in + 2 * y * belowWords;
            const uint32_t* b = in + (2 * y + 1) * belowWords;
            for (uint32_t k = 0; k < halves; ++k) {
                const uint32_t shift = (k % 2) * 16;
                const uint32_t va = a[k / 2] >> shift & 0xFFFFu, vb = b[k / 2] >> shift & 0xFFFFu;
                // The two rows are joined first and the table then joins neighbouring columns:
                // 0b0001 over 0b1000 becomes 0b1001 and yields 0b11. The 8 resulting bits start at
                // a multiple of 8, so they never cross a word.
                const uint32_t bits = s.pairs[va | vb];
                // Half k gives columns 8 k .. 8 k + 7 of this level.
                const uint32_t column = 8 * k;
                out[y * words + column / 32] |= bits << (column % 32);
            }
        }
    }
}

// Fills the padding bits as well and leaves the cast grids alone, so the next frustum step
// replaces this result.
void MapVisSetAllVisible()
{
    State& s = S();
    std::memset(s.level0, 0xFF, sizeof(s.level0));
    std::memset(s.level1, 0xFF, sizeof(s.level1));
    std::memset(s.level2, 0xFF, sizeof(s.level2));
    std::memset(s.level3, 0xFF, sizeof(s.level3));
    std::memset(s.level4, 0xFF, sizeof(s.level4));
}

// Makes the next update reread the terrain and cast again. The grids, the counters and the data
// switch keep their values.
void MapVisReset()
{
    State& s = S();
    for (Slot& slot : s.slots)
        slot.valid = 0;
    s.margin = kDefaultMargin;
    s.reference = kInf;
    s.plane = kInf;
    s.lowestHigh = kInf;
    s.lastCell[0] = s.lastCell[1] = 0xFFFFFFFFu;
}

// Returns false, with the outputs untouched, until an update has both built the heights and cast
// the rays since the start or the last reset.
bool MapVisGetView(float* originX, float* originY, uint32_t* cameraColumn, uint32_t* cameraRow, float* plane)
{
    const State& s = S();
    if (s.lastCell[0] == 0xFFFFFFFFu || s.lowestHigh == kInf)
        return false;
    *originX = s.windowX;
    *originY = s.windowY;
    *cameraColumn = s.lastCell[0];
    *cameraRow = s.lastCell[1];
    *plane = s.plane;
    return true;
}

// The reset is needed because cached slots have the data's heights and margin worked into them.
void MapVisToggleData()
{
    S().dataOn = !S().dataOn;
    MapVisReset();
}

bool MapVisDataEnabled()
{
    return S().dataOn;
}

void MapVisGetBounds(uint32_t row, uint32_t column, float* high, float* low)
{
    ED_ASSERT(row < kSide && column < kSide);
    *high = S().bounds[row][column][0];
    *low = S().bounds[row][column][1];
}

const uint32_t* MapVisGetCast(uint32_t set)
{
    return S().cast[set > 1 ? 1 : set];
}

uint32_t MapVisBlockReads()
{
    return S().blockReads;
}

uint32_t MapVisCastCount()
{
    return S().casts;
}

void MapVisSetSpanSource(MapVisSpanSource source)
{
    g_spans = source ? source : EngineSpans;
}

// ---- VisData ----

bool MapVisDecodeCells(const uint8_t* stream, uint32_t size, uint8_t out[256])
{
    uint32_t count = 0, at = 0;
    int32_t previous = -1;
    while (count < 256) {
        if (at >= size)
            return false;
        const uint8_t b = stream[at++];
        out[count++] = b;
        if (int32_t(b) != previous) {
            previous = b;
            continue;
        }
        // The count byte is required even when the pair ends exactly at 256, and must then be 0.
        if (at >= size)
            return false;
        const uint32_t more = stream[at++];
        if (count + more > 256)
            return false;
        for (uint32_t k = 0; k < more; ++k)
            out[count++] = b;
        // Forgetting the value makes the next byte start afresh, so an equal byte after a run is
        // not taken for the second of a pair.
        previous = -1;
    }
    return true;
}

namespace {

// Copying the bytes avoids a misaligned read, as offsets in the data need not be multiples of 4.
// The host's byte order is assumed.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float ReadF32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// A block is 32 * 96 = 3072 units wide, and a part block at the far edge counts as one: a width of
// 10000 gives 4.
void BlocksOf(const float rect[4], uint32_t* w, uint32_t* h)
{
    *w = uint32_t(std::ceil((rect[2] - rect[0]) / 3072.0f));
    *h = uint32_t(std::ceil((rect[3] - rect[1]) / 3072.0f));
}

} // namespace

// Expects a 16-byte header, then a body of n bytes that opens with one offset per block, counted
// from the body's start. Returns a copy that the caller frees with MapVisDataDestroy, or null on
// failure. An unusable rectangle gives a table of 0 x 0 blocks, which applies to nothing.
MapVisData* MapVisDataImport(const float rect[4], uint32_t size, const uint8_t* data)
{
    if (!data || size < 16 || ReadU32(data) != kMagic || ReadU32(data + 4) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the visibility data's header is not readable; the map has no visibility data");
        return nullptr;
    }
    const float margin = ReadF32(data + 8);
    const uint32_t n = ReadU32(data + 12);
    uint32_t w = 0, h = 0;
    if (MapRectIsUsable(rect))
        BlocksOf(rect, &w, &h);
    // The subtraction cannot wrap, as size is at least 16 by now. The table's size is computed in
    // 64 bits so that a huge rectangle cannot overflow it.
    if (n > size - 16 || uint64_t(w) * h * 4 > n || !std::isfinite(margin)) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the visibility data is shorter than its table; the map has no visibility data");
        return nullptr;
    }
    const uint8_t* body = data + 16;
    // Each block is decoded once and thrown away, so a bad one rejects the whole data now. The
    // offset 0xFFFFFFFF marks a block without an entry.
    for (uint32_t k = 0; k < w * h; ++k) {
        const uint32_t offset = ReadU32(body + 4 * k);
        if (offset == 0xFFFFFFFFu)
            continue;
        uint8_t cells[256];
        // The order matters: offset < n must hold before n - offset is formed, and 8 bytes must
        // remain for base and scale before the cells are decoded.
        if (offset >= n || n - offset < 8 || !MapVisDecodeCells(body + offset + 8, n - offset - 8, cells)) {
            LogMsg(LOG_LEVEL_ERROR, "Map: the visibility data of block %u does not decode; the map has no visibility data", k);
            return nullptr;
        }
    }
    auto* out = new MapVisData;
    out->width = w;
    out->height = h;
    out->margin = margin;
    out->size = n;
    out->data = new uint8_t[n ? n : 1];
    std::memcpy(out->data, body, n);
    return out;
}

void MapVisDataDestroy(MapVisData* data)
{
    if (!data)
        return;
    delete[] data->data;
    delete data;
}

// Can only raise a cell's high, never lower it, and leaves the low alone, so the data makes cells
// easier to see without making them block more. Blocks beyond the table are left as they are.
void MapVisDataApply(const MapVisData* data, uint32_t column, uint32_t row, float cells[256][2])
{
    if (!data || column >= data->width || row >= data->height)
        return;
    const uint32_t offset = ReadU32(data->data + 4 * (column + data->width * row));
    if (offset == 0xFFFFFFFFu)
        return;
    // Checked at import.
    const float base = ReadF32(data->data + offset), scale = ReadF32(data->data + offset + 4);
    uint8_t values[256];
    if (!MapVisDecodeCells(data->data + offset + 8, data->size - offset - 8, values))
        return;
    for (uint32_t k = 0; k < 256; ++k) {
        // The value 0 means no height for this cell. Otherwise, with base -50 and scale -100, a 3
        // gives -350, which replaces a high of -200 but not one of -400.
        if (!values[k])
            continue;
        const float height = float(values[k]) * scale + base;
        if (height < cells[k][0])
            cells[k][0] = height;
    }
}

// ---- The chunk-table row ----

namespace {

bool VisRowCreate(MapContext*, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    return true;
}

// Clearing the pointer keeps a later destroy or import from freeing the same data twice.
void VisRowDestroy(MapContext* map, uint32_t)
{
    MapVisDataDestroy(static_cast<MapVisData*>(map->visData));
    map->visData = nullptr;
}

// The map's rectangle must be set before this runs, because it decides how many table entries are
// expected. Data from an earlier import is freed first.
bool VisRowImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                  const char16_t*, MsProgress*)
{
    MapVisDataDestroy(static_cast<MapVisData*>(map->visData));
    // A chunk that does not read leaves the map without visibility data;
    // the load goes on.
    map->visData = MapVisDataImport(map->params.rect, size, data);
    return true;
}

} // namespace

const MapChunkOps kMapOpsVisData = {VisRowCreate, VisRowDestroy, VisRowImport, nullptr};
