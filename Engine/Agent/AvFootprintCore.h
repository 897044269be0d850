// AvFootprintCore: the footprint module's state shared by its units (the
// cells, the quad cutting and the travel trail). Main game thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"

constexpr float FOOTPRINT_CELL = 3072.0f;
constexpr uint32_t FOOTPRINT_RING = 512;
constexpr uint32_t FOOTPRINT_MAX_CELLS = 256;
constexpr float TRAIL_CELL = 1152.0f;

// A footprint vertex as cut: position and texture coordinates.
struct FootprintVertex {
    float x, y, z, u, v;
};

// Cuts the footprint quad of foot position p on the ground with normal n and
// forward f (unit, on the ground) for the scale, foot code 0-3, texture row
// and variant (0 or 1: which of the foot's two prints of the texture) along
// the terrain's 96-unit grid lines and diagonals; appends the vertices and
// the triangle indices (base + local index).
void FootprintBuildQuad(const Vec3& p, const Vec3& n, const Vec3& f, float scale, uint32_t foot, uint32_t row,
                        uint32_t variant, uint32_t base, std::vector<FootprintVertex>* vertices,
                        std::vector<uint16_t>* indices);
// The variant (0 or 1) of the print of foot code at the foot position: drawn
// from a generator of the footprints' own, seeded from the print's place (whole
// units) and foot, so that a replayed walk leaves the same prints whatever
// other modules draw from the shared generator meanwhile, and in whatever
// order the characters' footfalls come within a frame.
uint32_t FootprintVariant(const Vec3& foot, uint32_t code);
// Splits polygon (indices into vertices) by the plane (a, b, c, d); true with
// front and back parts, false when all of it lies on one side.
bool FootprintSplit(const float plane[4], const std::vector<uint32_t>& polygon, std::vector<FootprintVertex>* vertices,
                    std::vector<uint32_t>* front, std::vector<uint32_t>* back);

// The surface's texture row and tangent scale in the mode.
void FootprintSurfaceLook(uint32_t surface, bool detailed, uint32_t* row, float* tangentScale);

// The module: started with the map rectangle and the device's capability
// word; whether detailed vertices are kept.
void FootprintStartWith(const float rect[4], uint32_t caps);
bool FootprintIsDetailed();
// Cells: count, vertex count, ring cursor and index count of the cell at
// (cx, cy) (false when it does not exist).
struct FootprintCellState {
    uint32_t vertices;
    uint32_t indices;
    uint32_t cursor;
    uint32_t footprints;
};
uint32_t FootprintCellCount();
bool FootprintCellInspect(int32_t cx, int32_t cy, FootprintCellState* out);
// The cell's vertex set and model (null when it does not exist).
HHandle FootprintCellModel(int32_t cx, int32_t cy);
HHandle FootprintCellVertexSet(int32_t cx, int32_t cy);
// Appends the models of the 3 x 3 cells around eye to list.
void FootprintDrawAround(const Vec3& eye, TArray<HHandle>* list);

// The travel trail grid.
void FootprintTrailReset(const float rect[4]);
void FootprintTrailFree();
const uint16_t* FootprintTrailCells(uint32_t* width, uint32_t* height);
