// PathDebug: the flood mask, the debug model of walls and obstacles, and
// the mask's texture pixels.
//
// The graphics calls are bound weakly, as the environment's are (EnvGr.h):
// a program without the engine makes no debug model.
#include "Engine/Map/PathDebug.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/PathFlood.h"

// Makes the path data visible in two forms: a cell mask that can become texture pixels, and a
// model of the ground's walls and the obstacles. PathDebugFlood fills the mask, and
// PathDebugTexturePixels scales such a mask to a square power-of-two texture. PathDebugModel
// gathers wall lines from the ground trapezoids, turns them and the obstacles into geosets and
// keeps the model in the finder, from where PathDebugDraw adds it to a draw list.
#define PATH_WEAK(f) extern decltype(f) f __attribute__((weak))
// A weak function that is not linked in has a null address. Each graphics function called below
// must therefore stand both in this list and in HaveGraphics.
PATH_WEAK(GrBuildSolidTexture);
PATH_WEAK(GrMaterialCreate);
PATH_WEAK(GrGeosetCreate);
PATH_WEAK(GrBuildCylinderGeoset);
PATH_WEAK(GrModelCreate);
PATH_WEAK(GrModelSetTransform);
PATH_WEAK(GrTransIdentity);
#undef PATH_WEAK

namespace {

// Each wall takes 6 indices and 4 vertices, so 60000 indices are 10000 walls and 40000 vertices,
// which 16-bit indices can still address.
constexpr uint32_t kMaxIndices = 60000;
constexpr float kWallHalfHeight = 100.0f;
constexpr float kAltitudeRadius = 10.0f;

struct Line {
    float x0, y0, x1, y1;
};

// Drops lines of no length, such as the top edge of a trapezoid that narrows to a point.
void AddLine(std::vector<Line>* lines, float x0, float y0, float x1, float y1)
{
    if (x0 != x1 || y0 != y1)
        lines->push_back(Line{x0, y0, x1, y1});
}

// The parts of an edge at height y from x0 to x1 that the neighbours (their
// spans on that edge) do not share.
void AddEdge(std::vector<Line>* lines, float y, float x0, float x1, PathTrapezoid* const neighbours[2], bool upper)
{
    // An upper neighbour touches this edge with its bottom edge and a lower one with its top edge,
    // so upper selects which span is taken.
    std::vector<std::pair<float, float>> spans;
    for (int i = 0; i < 2; ++i)
        if (neighbours[i])
            spans.emplace_back(upper ? neighbours[i]->bottomLeftX : neighbours[i]->topLeftX,
                               upper ? neighbours[i]->bottomRightX : neighbours[i]->topRightX);
    std::sort(spans.begin(), spans.end());
    // at is how far the edge is dealt with. For an edge from 0 to 10 with neighbours over 2 to 4
    // and 6 to 10, the gaps 0 to 2 and 4 to 6 become lines, and nothing is left after 10.
    float at = x0;
    for (const auto& [a, b] : spans) {
        if (a > at)
            AddLine(lines, at, y, a, y);
        // The maximum keeps at from moving back when one span lies inside another.
        at = std::max(at, b);
    }
    if (spans.empty() || x1 > at)
        AddLine(lines, at, y, x1, y);
}

// A side with a portal is an opening and gives no line. Top and bottom edges go through AddEdge,
// since a neighbour may cover just part of them.
void WallLines(const PathMap& ground, std::vector<Line>* lines)
{
    for (uint32_t k = 0; k < ground.trapezoidCount; ++k) {
        const PathTrapezoid& t = ground.trapezoids[k];
        if (t.leftPortal == PATH_NO_PORTAL)
            AddLine(lines, t.topLeftX, t.topY, t.bottomLeftX, t.bottomY);
        if (t.rightPortal == PATH_NO_PORTAL)
            AddLine(lines, t.topRightX, t.topY, t.bottomRightX, t.bottomY);
        AddEdge(lines, t.topY, t.topLeftX, t.topRightX, t.upper, true);
        AddEdge(lines, t.bottomY, t.bottomLeftX, t.bottomRightX, t.lower, false);
    }
}

bool HaveGraphics()
{
    return GrBuildSolidTexture && GrMaterialCreate && GrGeosetCreate && GrBuildCylinderGeoset && GrModelCreate &&
           GrModelSetTransform && GrTransIdentity;
}

} // namespace

bool PathDebugFlood(const PathFinder* finder, const float rect[4], uint32_t* columns, uint32_t* rows,
                    TArray<uint8_t>* mask)
{
    ED_ASSERT(finder && rect && columns && rows && mask);
    *columns = MathRoundToUInt((rect[2] - rect[0]) * FLOOD_INV_CELL);
    *rows = MathRoundToUInt((rect[3] - rect[1]) * FLOOD_INV_CELL);
    // Emptied first so that nothing of an earlier mask is left; the fill then sets each cell to 1
    // before the ground is marked. A false return still leaves a mask of full size, all ones.
    mask->Shrink(0);
    mask->Grow(*columns * *rows, *columns * *rows);
    std::fill(mask->begin(), mask->end(), uint8_t(1));
    if (!finder->data || finder->data->maps.empty())
        return false;
    PathFloodMarkGround(finder->data, rect[0], rect[3], *columns, *rows, mask->Data());
    return true;
}

void PathDebugModel(PathFinder* finder, uint32_t build, uint32_t colour)
{
    ED_ASSERT(finder);
    // A zero build drops the model. Otherwise an existing model is kept as it is, so a new colour
    // takes effect only after a drop.
    if (!build) {
        HandleCloseSafe(finder->debugModel);
        finder->debugModel = nullptr;
        return;
    }
    if (finder->debugModel || !finder->data || finder->data->maps.empty() || !HaveGraphics())
        return;

    std::vector<Line> lines;
    WallLines(finder->data->maps[0], &lines);

    std::vector<HGrGeoset> pieces;
    std::vector<Vec3> vertices;
    std::vector<uint16_t> indices;
    auto flush = [&] {
        // Also covers the last call when there were no walls at all.
        if (indices.empty())
            return;
        if (HGrGeoset g = GrGeosetCreate(uint32_t(vertices.size()), GR_FVF_POSITION, vertices.data(),
                                         uint32_t(indices.size()), indices.data(), 0))
            pieces.push_back(g);
        vertices.clear();
        indices.clear();
    };
    for (const Line& l : lines) {
        // Tested before the wall is added, so its four vertices and six indices always land in the
        // same geoset.
        if (indices.size() + 6 > kMaxIndices)
            flush();
        const float a0 = MapGetAltitude(l.x0, l.y0, 0, kAltitudeRadius);
        const float a1 = MapGetAltitude(l.x1, l.y1, 0, kAltitudeRadius);
        const uint16_t n = uint16_t(vertices.size());
        vertices.push_back(Vec3{l.x0, l.y0, a0 + kWallHalfHeight});
        vertices.push_back(Vec3{l.x0, l.y0, a0 - kWallHalfHeight});
        vertices.push_back(Vec3{l.x1, l.y1, a1 - kWallHalfHeight});
        vertices.push_back(Vec3{l.x1, l.y1, a1 + kWallHalfHeight});
        // Two triangles make up the upright quad: with n = 4 the indices are 4, 5, 6 and 4, 6, 7.
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(n + i));
    }
    flush();
    const PathObstacleGrid& grid = finder->data->obstacles;
    for (const PathObstacle& o : grid.obstacles) {
        const float centre[2] = {o.x, o.y};
        const float a = MapGetAltitude(o.x, o.y, 0, kAltitudeRadius);
        // The cylinder ends at the sampled altitude a, while the walls reach 100 to either side of
        // theirs.
        if (HGrGeoset g = GrBuildCylinderGeoset(centre, a - kWallHalfHeight, a, o.radius, 16))
            pieces.push_back(g);
    }
    if (pieces.empty())
        return;
    const HGrTexture texture = GrBuildSolidTexture(&colour);
    const uint32_t op = 7, zero = 0;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &zero, &zero, &zero, 0, 0);
    if (material) {
        // GrModelCreate is given one material per piece, so the single handle is repeated.
        const std::vector<HGrMaterial> materials(pieces.size(), material);
        finder->debugModel = GrModelCreate(uint32_t(pieces.size()), pieces.data(), materials.data(), nullptr, nullptr);
        // The walls are in world coordinates: the model's transform is the
        // identity (a model without one is not placed and draws nothing).
        if (finder->debugModel) {
            GrTransIdentity(GR_STACK_MODEL);
            GrModelSetTransform(finder->debugModel, 0);
        }
    }
    // The handles made here are closed whether or not a model came out; finder->debugModel is the
    // one that stays.
    for (HGrGeoset g : pieces)
        HandleClose(g);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
}

void PathDebugDraw(const PathFinder* finder, TArray<HGrModel>* models)
{
    ED_ASSERT(finder && models);
    if (finder->debugModel)
        models->Add(finder->debugModel);
}

void PathDebugTexturePixels(uint32_t columns, uint32_t rows, const uint8_t* mask, uint32_t* side,
                            TArray<uint16_t>* pixels)
{
    ED_ASSERT(side && pixels && (mask || !columns || !rows));
    // The smallest power of two not below v: 100 gives 128, and 0 gives 1, so even an empty mask
    // yields one pixel.
    auto pow2 = [](uint32_t v) {
        uint32_t p = 1;
        while (p < v)
            p <<= 1;
        return p;
    };
    *side = std::max(pow2(columns), pow2(rows));
    const uint32_t s = *side;
    pixels->Shrink(0);
    pixels->Grow(s * s, s * s);
    if (columns == s && rows == s) {
        // 0x7800 is 15 << 11, the value the scaling path below gives for a fully set area.
        for (uint32_t i = 0; i < s * s; ++i)
            (*pixels)[i] = mask[i] ? 0x7800 : 0;
        return;
    }
    // Clamping repeats the border cells outwards, for samples that fall just outside the mask.
    auto cell = [&](int64_t c, int64_t r) {
        c = std::clamp<int64_t>(c, 0, int64_t(columns) - 1);
        r = std::clamp<int64_t>(r, 0, int64_t(rows) - 1);
        return mask[size_t(r) * columns + size_t(c)] ? 255.0 : 0.0;
    };
    for (uint32_t y = 0; y < s; ++y)
        for (uint32_t x = 0; x < s; ++x) {
            uint16_t value = 0;
            // With no columns or rows there is no cell to clamp to, so the pixels stay 0.
            if (columns && rows) {
                // Pixel centres are mapped to cell centres. With 100 columns on 128 pixels, x = 0
                // gives u = -0.109, which lies between cells -1 and 0, both clamped to 0.
                const double u = (x + 0.5) * columns / s - 0.5, v = (y + 0.5) * rows / s - 0.5;
                // floor and not a cast, which would round -0.109 to 0 and make the weight tu
                // negative.
                const double fu = std::floor(u), fv = std::floor(v);
                const double tu = u - fu, tv = v - fv;
                const int64_t c = int64_t(fu), r = int64_t(fv);
                const double a = (cell(c, r) * (1 - tu) + cell(c + 1, r) * tu) * (1 - tv) +
                                 (cell(c, r + 1) * (1 - tu) + cell(c + 1, r + 1) * tu) * tv;
                // Scales 0 to 255 down to 0 to 15 with rounding: 255 gives 3953 >> 8 = 15, and an
                // even blend, rounded to 128, gives 2048 >> 8 = 8.
                value = uint16_t(((uint32_t(std::lround(a)) * 15 + 128) >> 8) << 11);
            }
            (*pixels)[y * s + x] = value;
        }
}
