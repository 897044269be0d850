// TrnUpdateGeo: vertices of both forms, geoset creation, the swap and the
// border model.
#include "Engine/Terrain/TrnUpdateGeo.h"

#include <cstring>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"

// The graphics engine binds weakly (see the folder's CMakeLists.txt): in a
// program that does not link it these are null, and no graphics objects are
// made there or in a context that may not create them, as when the engine's
// calls fail.
#define TRN_WEAK(f) extern decltype(f) f __attribute__((weak))
TRN_WEAK(GrGeosetCreate);
TRN_WEAK(GrGeosetSetIndices);
TRN_WEAK(GrModelCreate);
TRN_WEAK(GrModelSetGeoset);
TRN_WEAK(GrModelSetMaterial);
TRN_WEAK(GrModelSetLayer);
TRN_WEAK(GrModelSetTransform);
TRN_WEAK(GrModelSetTexTransform);
TRN_WEAK(GrTransIdentity);
TRN_WEAK(GrTransTranslate);
TRN_WEAK(GrTransScale);
TRN_WEAK(GrBuildSolidTexture);
TRN_WEAK(GrMaterialCreate);
#undef TRN_WEAK

namespace {

// The engine is linked and this context may create graphics objects.
bool Graphics()
{
    // One weak function stands for the whole engine: when its address is null none of the graphics
    // calls below may be made.
    return GrGeosetCreate != nullptr && PropIsInteractive();
}

// The grid spacing inverted: neighbouring height samples lie 96 units apart.
constexpr float kInvCell = 0.010416667f;   // 1 / 96
// 1024 cells of 4 vertices make 4096, and 14 floats make 56 bytes a vertex, the layout
// TrnChunkBuildCellVertices writes.
constexpr uint32_t kCellBytes = TRN_CELL_VERTICES * TRN_CELL_VERTEX_BYTES;   // 229376

// Border display: segments of 24 units, 50 units above the terrain.
constexpr float kBorderHalfWidth = 12.0f;
constexpr float kBorderRise = 50.0f;
constexpr uint32_t kBorderFvf = 257;       // position, one texture pair: 20 bytes
constexpr uint32_t kLineColour = 0x6000ff00;   // translucent green
constexpr uint32_t kEdgeColour = 0x600f0fff;   // translucent blue

// Clears the field as well as giving up the reference, because the swap and the border code decide
// by testing these fields for null.
void Close(HHandle* h)
{
    HandleCloseSafe(*h);
    *h = nullptr;
}

float Height(const ITerrain* t, uint32_t gx, uint32_t gy)
{
    return TrnGridGet(&t->maps.heights, gx, gy);
}

// Position and slope vector of grid sample (gx, gy); a neighbour outside
// the grid is replaced by the sample itself.
void Sample(const ITerrain* t, uint32_t gx, uint32_t gy, float out[6])
{
    // Both coordinates may reach width and height themselves, since the last column and row of a
    // chunk are sample 32, shared with the next chunk.
    const float h = Height(t, gx, gy);
    const float left = gx > 0 ? Height(t, gx - 1, gy) : h;
    const float right = gx < t->width ? Height(t, gx + 1, gy) : h;
    const float up = gy > 0 ? Height(t, gx, gy - 1) : h;
    const float down = gy < t->height ? Height(t, gx, gy + 1) : h;
    out[0] = t->rect[0] + 96.0f * float(gx);
    // Grid rows run down from the top of the rectangle, so y falls as gy grows. That is why the y
    // slope below is up minus down while the x slope is right minus left.
    out[1] = t->rect[3] - 96.0f * float(gy);
    out[2] = h;
    // The difference spans two spacings but is divided by one, which the -2 in the third component
    // balances. A rise of 96 from left to right gives (1, 0, -2), the direction of (0.5, 0, -1),
    // for a slope of 96 / 192. The vector is not of unit length.
    out[3] = (right - left) * kInvCell;
    out[4] = (up - down) * kInvCell;
    out[5] = -2.0f;
}

// Two triangles for each cell over its own four vertices, numbered as in
// TrnChunkBuildCellVertices: cell 1 gives 4, 5, 6 and 6, 5, 7. The largest index is 4 * 1023 + 3 =
// 4095, so 16 bits are enough.
void CellIndices(uint16_t* idx)
{
    for (uint32_t k = 0; k < 1024; ++k) {
        const uint16_t b = uint16_t(4 * k);
        const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                 uint16_t(b + 3)};
        std::memcpy(idx + 6 * k, tri, sizeof(tri));
    }
}

struct BorderVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(BorderVertex) == 20, "format 257 vertices are 20 bytes");

// Appends the two quads of a segment from sample a to sample b (grid
// coordinates), one on each side of the centre line.
void AddSegment(const ITerrain* t, TArray<BorderVertex>* v, TArray<uint16_t>* idx, uint32_t ax, uint32_t ay,
                uint32_t bx, uint32_t by)
{
    const float x0 = t->rect[0] + 96.0f * float(ax), y0 = t->rect[3] - 96.0f * float(ay);
    const float x1 = t->rect[0] + 96.0f * float(bx), y1 = t->rect[3] - 96.0f * float(by);
    const float z0 = Height(t, ax, ay), z1 = Height(t, bx, by);
    // The side offset is across the segment (segments run along x or y).
    const float ox = ay == by ? 0.0f : kBorderHalfWidth, oy = ay == by ? kBorderHalfWidth : 0.0f;
    for (float sign : {1.0f, -1.0f}) {
        // Indices count from the vertices already in the array, so the array must be empty when a
        // new geoset is begun. Each segment adds 8 vertices; the two chunk lines together make 64
        // * 8 = 512, well within 16 bits.
        const uint16_t base = uint16_t(v->Count());
        v->Add(BorderVertex{x0, y0, z0, 0, 0});
        v->Add(BorderVertex{x1, y1, z1, 0, 0});
        // Smaller z is higher here, so subtracting lifts the outer edge 50 units while the centre
        // line stays on the terrain. The two quads form a shallow V along the segment.
        v->Add(BorderVertex{x0 + sign * ox, y0 + sign * oy, z0 - kBorderRise, 0, 0});
        v->Add(BorderVertex{x1 + sign * ox, y1 + sign * oy, z1 - kBorderRise, 0, 0});
        for (uint16_t i : {0, 1, 2, 2, 1, 3})
            idx->Add(uint16_t(base + i));
    }
}

// 32 segments from sample (gx, gy) along x (alongX) or y.
void BorderLine(const ITerrain* t, uint32_t gx, uint32_t gy, bool alongX, TArray<BorderVertex>* v,
                TArray<uint16_t>* idx)
{
    // The last segment ends at sample 32, where the next chunk's line starts, so lines of adjacent
    // chunks join without a gap.
    for (uint32_t k = 0; k < 32; ++k) {
        if (alongX)
            AddSegment(t, v, idx, gx + k, gy, gx + k + 1, gy);
        else
            AddSegment(t, v, idx, gx, gy + k, gx, gy + k + 1);
    }
}

// Passes no ownership flags, so the arrays stay with the caller. Emptying them lets the next part
// reuse them with indices that start at 0 again.
HGrGeoset BorderGeoset(TArray<BorderVertex>* v, TArray<uint16_t>* idx)
{
    HGrGeoset g = GrGeosetCreate(v->Count(), kBorderFvf, v->begin(), idx->Count(), idx->begin(), 0);
    v->Shrink(0);
    idx->Shrink(0);
    return g;
}

// Returns a reference the caller must close, or null when the texture cannot be made. The local
// texture reference is given up once the material has been created from it.
HGrMaterial SolidMaterial(uint32_t colour)
{
    HGrTexture tex = GrBuildSolidTexture(&colour);
    if (!tex)
        return nullptr;
    const uint32_t op = 7;
    HGrMaterial m = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 192, 0);
    HandleClose(tex);
    return m;
}

}  // namespace

// Maps 0 to 32 onto 1/2048 to 2047/2048, staying 1/2048 clear of both texture borders; k = 16
// gives exactly 0.5.
float TrnTexCoord(uint32_t k)
{
    return 0.00048828125f + (float(k) / 32.0f) * (2046.0f / 2048.0f);
}

void TrnChunkBuildVertices(TrnUpdateState* u, ITerrain* t, uint32_t cx, uint32_t cy)
{
    ED_ASSERT(u && t);
    // Only the chunk coordinates are compared, so changed heights go unnoticed here. Whoever
    // changes them must reset sharedChunk to -1 to have the same chunk built afresh.
    if (u->sharedChunk[0] == int32_t(cx) && u->sharedChunk[1] == int32_t(cy))
        return;
    for (uint32_t i = 0; i < TRN_VERTEX_COUNT; ++i) {
        uint32_t col, row;
        // Vertex i lies where TrnLodVertexPos puts it, so an index list for this form has to use
        // the same numbering.
        TrnLodVertexPos(i, &col, &row);
        float* out = u->sharedVertices + 8 * i;
        Sample(t, 32 * cx + col, 32 * cy + row, out);
        out[6] = TrnTexCoord(col);
        out[7] = TrnTexCoord(row);
    }
    u->sharedChunk[0] = int32_t(cx);
    u->sharedChunk[1] = int32_t(cy);
}

// Gives every cell four vertices of its own, so that cells meeting at a corner can carry different
// blend values there. The result waits in u->cellVertices until TrnChunkCreateGeoset hands it on.
void TrnChunkBuildCellVertices(TrnUpdateState* u, ITerrain* t, uint32_t cx, uint32_t cy)
{
    ED_ASSERT(u && t);
    TrnChunkRec* rec = TrnChunkGet(&t->chunks, cx, cy);
    // The cells' two-bit values: row-major, width / 4 bytes a row, sample
    // column c in bits 2 (c mod 4) and 2 (c mod 4) + 1 of byte c / 4.
    uint8_t twoBit[1024];
    const uint32_t stride = t->width / 4;
    for (uint32_t row = 0; row < 32; ++row) {
        for (uint32_t col = 0; col < 32; ++col) {
            const uint32_t gx = 32 * cx + col, gy = 32 * cy + row;
            const size_t at = size_t(gy) * stride + gx / 4;
            // With a width of 128, sample (37, 2) is in byte 2 * 32 + 9 = 73, shifted right by 2.
            // A map that is absent or too short reads as 0.
            const uint8_t byte = at < t->maps.cellMap.Count() ? t->maps.cellMap[uint32_t(at)] : 0;
            twoBit[row * 32 + col] = uint8_t((byte >> (2 * (gx % 4))) & 3);
        }
    }
    // Zeroed because nothing fills it when the chunk has no record or the seam is null.
    float* blend = static_cast<float*>(MemAlloc(1024 * 24 * sizeof(float), MEM_FLAG_ZERO, "TrnUpdateGeo", __LINE__));
    if (rec && TrnSeamsGet()->cellBlend)
        TrnSeamsGet()->cellBlend(t, rec, twoBit, blend);
    // A buffer from an earlier build that no geoset took over is still owned here.
    MemFree(u->cellVertices);
    u->cellVertices = static_cast<uint8_t*>(MemAlloc(kCellBytes, 0, "TrnUpdateGeo", __LINE__));
    float* out = reinterpret_cast<float*>(u->cellVertices);
    for (uint32_t row = 0; row < 32; ++row) {
        for (uint32_t col = 0; col < 32; ++col) {
            for (uint32_t corner = 0; corner < 4; ++corner) {
                // Bit 0 of the corner steps one column right and bit 1 one row down, so corner 2
                // of a cell is (col, row + 1).
                const uint32_t c = col + (corner & 1), r = row + (corner >> 1);
                Sample(t, 32 * cx + c, 32 * cy + r, out);
                // Floats 0-5 come from Sample, 6-11 are the corner's blend values and 12-13 the
                // texture coordinates. Corner 3 of the cell at row 1, column 2 reads from 24 * 34
                // + 18 = 834.
                std::memcpy(out + 6, blend + 24 * (row * 32 + col) + 6 * corner, 6 * sizeof(float));
                out[12] = float(c) / 32.0f;
                out[13] = float(r) / 32.0f;
                out += 14;
            }
        }
    }
    MemFree(blend);
}

// The form follows the argument, while TrnChunkCreateGeoset goes by TRN_CHUNK_CELLS. The two must
// agree, or the per-cell branch there finds no buffer.
void TrnUpdatePrepareVertices(ITerrain* t, TrnChunkRec* rec, bool cells)
{
    if (cells)
        TrnChunkBuildCellVertices(&t->update, t, rec->cx, rec->cy);
    else
        TrnChunkBuildVertices(&t->update, t, rec->cx, rec->cy);
}

void TrnChunkCreateGeoset(ITerrain* t, TrnChunkRec* rec)
{
    ED_ASSERT(t && rec);
    TrnUpdateState& u = t->update;
    HGrGeoset geoset = nullptr;
    if (!Graphics()) {
        // No geoset will take the buffer over, so it is freed here, and the chunk is left without
        // a pending geoset.
        MemFree(u.cellVertices);
        u.cellVertices = nullptr;
    } else if (rec->flags & TRN_CHUNK_CELLS) {
        ED_ASSERT_MSG(u.cellVertices, "TrnUpdate: no per-cell vertices");
        uint16_t* idx = static_cast<uint16_t*>(MemAlloc(TRN_CELL_INDICES * 2, 0, "TrnUpdate", __LINE__));
        CellIndices(idx);
        geoset = GrGeosetCreate(TRN_CELL_VERTICES, TRN_FVF_CELLS, u.cellVertices, TRN_CELL_INDICES, idx,
                                GR_GEO_OWN_INDICES | GR_GEO_OWN_VERTICES);
        // The geoset now owns the vertices; a pointer kept here would be freed a second time by
        // the next per-cell build.
        u.cellVertices = nullptr;
        rec->flags |= TRN_CHUNK_GEOSET_CELLS;
    } else {
        // The buffer holds this chunk unless another was built in between.
        TrnChunkBuildVertices(&u, t, rec->cx, rec->cy);
        // Made without indices, which arrive later through pendingIndices in TrnChunkSwap. The
        // vertices are part of the update record, so ownership is not passed.
        geoset = GrGeosetCreate(TRN_VERTEX_COUNT, TRN_FVF_SHARED, u.sharedVertices, 0, nullptr, 0);
        rec->flags &= ~TRN_CHUNK_GEOSET_CELLS;
    }
    // A pending geoset that was never swapped in is replaced, not queued.
    Close(&rec->pendingGeoset);
    rec->pendingGeoset = geoset;
}

// Moves pending objects into the chunk's model. A model's geoset and material must be of one form,
// so a piece matching the model is exchanged in place, and one of the other form waits for its
// partner. If a per-cell geoset arrives while the model is shared, the old model stays until the
// per-cell material is pending too; then a new model replaces it.
void TrnChunkSwap(ITerrain* t, TrnChunkRec* rec)
{
    ED_ASSERT_MSG(t && rec && (rec->flags & TRN_CHUNK_BUILT), "TrnUpdate: swapping a chunk that is not built");
    const auto form = [&](uint32_t flag) { return (rec->flags & flag) != 0; };
    bool needModel = false;
    if (rec->pendingGeoset) {
        // The border lines follow the terrain heights, and TrnChunkBorderModel keeps an existing
        // model, so it must go for a new one to be built.
        Close(&rec->borderModel);
        if (!rec->model || form(TRN_CHUNK_MODEL_CELLS) != form(TRN_CHUNK_GEOSET_CELLS)) {
            needModel = true;
        } else {
            GrModelSetGeoset(rec->model, 0, rec->pendingGeoset);
            Close(&rec->geoset);
            // The pending reference becomes the current one, so nothing is closed for it here.
            rec->geoset = rec->pendingGeoset;
            rec->pendingGeoset = nullptr;
        }
    }
    if (rec->pendingMaterial) {
        if (rec->model && form(TRN_CHUNK_MODEL_CELLS) == form(TRN_CHUNK_MATERIAL_CELLS)) {
            GrModelSetMaterial(rec->model, 0, rec->pendingMaterial);
            Close(&rec->material);
            rec->material = rec->pendingMaterial;
            rec->pendingMaterial = nullptr;
        } else {
            needModel = true;
        }
    }
    if (needModel && rec->pendingGeoset && rec->pendingMaterial &&
        form(TRN_CHUNK_GEOSET_CELLS) == form(TRN_CHUNK_MATERIAL_CELLS)) {
        Close(&rec->geoset);
        Close(&rec->material);
        Close(&rec->model);
        rec->geoset = rec->pendingGeoset;
        rec->material = rec->pendingMaterial;
        rec->pendingGeoset = rec->pendingMaterial = nullptr;
        rec->model = GrModelCreate(1, &rec->geoset, &rec->material, nullptr, nullptr);
        if (rec->model) {
            // The vertices already hold map positions, so the model needs no transform of its own.
            GrTransIdentity(GR_STACK_MODEL);
            GrModelSetTransform(rec->model, 0);
            GrModelSetLayer(rec->model, TRN_CHUNK_LAYER);
        }
        if (form(TRN_CHUNK_GEOSET_CELLS))
            rec->flags |= TRN_CHUNK_MODEL_CELLS;
        else
            rec->flags &= ~TRN_CHUNK_MODEL_CELLS;
    }
    if (rec->pendingIndices) {
        // Index lists belong to the shared form only; a per-cell geoset is created with its fixed
        // indices.
        if (form(TRN_CHUNK_CELLS) || form(TRN_CHUNK_MODEL_CELLS)) {
            MemFree(rec->pendingIndices);
            rec->pendingIndices = nullptr;
        } else if (rec->geoset && !form(TRN_CHUNK_MODEL_CELLS)) {
            // The geoset takes the list over (flag 1), also when it refuses it.
            GrGeosetSetIndices(rec->geoset, rec->indexCount, rec->pendingIndices, rec->indexRange,
                               GR_GEO_OWN_INDICES);
            rec->pendingIndices = nullptr;
            rec->triangleCount = rec->indexCount / 3;
        }
        // Without a current geoset the list waits for the chunk's first model.
    }
    // Cleared even when a piece is still waiting for its partner, so the chunk must be listed
    // again when that arrives.
    rec->flags &= ~(TRN_CHUNK_SWAP_LISTED | TRN_CHUNK_NEAR_PENDING);
    if (t->tex.displayMode == 1 && rec->model) {
        // Each chunk shows its own 1 / cols by 1 / rows part of a texture laid over the whole map.
        // With 4 chunks across, chunk 1 starts at 0.25 - 1/256 = 0.24609375.
        const float cols = float(t->chunksAcross), rows = float(t->chunksDown);
        GrTransIdentity(GR_STACK_TEXTURE);
        GrTransTranslate(GR_STACK_TEXTURE, Vec3{float(rec->cx) / cols - 1.0f / (64.0f * cols),
                                                float(rec->cy) / rows - 1.0f / (64.0f * rows), 0.0f});
        GrTransScale(GR_STACK_TEXTURE, 1.0f / cols, 1.0f / rows, 0.0f);
        GrModelSetTexTransform(rec->model, 0);
    }
}

void TrnChunkBorderModel(ITerrain* t, TrnChunkRec* rec)
{
    ED_ASSERT(t && rec);
    if (t->borderDisplay == 0) {
        Close(&rec->borderModel);
        return;
    }
    // An existing model is kept as it is; to refresh it, close it first, as TrnChunkSwap does.
    if (rec->borderModel || !Graphics())
        return;
    HGrMaterial lines = SolidMaterial(kLineColour);
    HGrMaterial edge = SolidMaterial(kEdgeColour);
    TArray<BorderVertex> v;
    TArray<uint16_t> idx;
    HGrGeoset geosets[3] = {};
    HGrMaterial materials[3] = {};
    uint32_t parts = 0;
    const uint32_t gx = 32 * rec->cx, gy = 32 * rec->cy;
    // Chunk lines: along the top edge and down the left edge.
    BorderLine(t, gx, gy, true, &v, &idx);
    // The right and bottom edges are left to the neighbouring chunks, whose left and top lines lie
    // there.
    BorderLine(t, gx, gy, false, &v, &idx);
    geosets[parts] = BorderGeoset(&v, &idx);
    materials[parts++] = lines;
    // Map edge walls at the middle of a chunk of the second or second-to-last
    // column (running down it) and row (running across it).
    const uint32_t cols = t->chunksAcross, rows = t->chunksDown;
    // With 10 columns this picks chunks 1 and 8, and the wall of chunk 1 runs down grid column 48.
    // The first and last rows are left out, so the walls end with the second and second-to-last
    // chunks.
    if ((rec->cx == 1 || rec->cx + 2 == cols) && rec->cy != 0 && rec->cy + 1 != rows) {
        BorderLine(t, gx + 16, gy, false, &v, &idx);
        geosets[parts] = BorderGeoset(&v, &idx);
        materials[parts++] = edge;
    }
    if ((rec->cy == 1 || rec->cy + 2 == rows) && rec->cx != 0 && rec->cx + 1 != cols) {
        BorderLine(t, gx, gy + 16, true, &v, &idx);
        geosets[parts] = BorderGeoset(&v, &idx);
        materials[parts++] = edge;
    }
    rec->borderModel = GrModelCreate(parts, geosets, materials, nullptr, nullptr);
    if (rec->borderModel) {
        GrTransIdentity(GR_STACK_MODEL);
        GrModelSetTransform(rec->borderModel, 0);
    }
    // These are this function's own references; they are closed whether or not the model was
    // created.
    for (uint32_t i = 0; i < parts; ++i)
        HandleCloseSafe(geosets[i]);
    HandleCloseSafe(lines);
    HandleCloseSafe(edge);
    v.Free();
    idx.Free();
}
