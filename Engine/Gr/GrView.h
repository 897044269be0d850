// GrView: view snapshots and the transform services of the back ends.
//
// A view snapshot freezes the view (top of stack 1) and the projection (top
// of stack 0) together with the culling volume derived from them: five
// planes (four sides, 3 the far plane last), the eye and the four far
// corners, the distance from the near plane to the far plane, and optional
// occluder volumes. Models attach to the current snapshot so that each is
// culled, sorted and drawn with the view of the moment it was set up; back
// ends read a snapshot's matrices by its resource id (kind 3).
//
// Invariants:
// - The current pointer holds one reference; every model attached holds one
//   more. A change of stack 0 or 1 drops the current snapshot, and the next
//   GrViewGetCurrent builds a fresh one. A snapshot whose last reference goes
//   is recycled: its id is released on every device slot and freed, its
//   occluders cleared, and it waits, with the pool's one reference, in the
//   spare list until the next snapshot is built.
// - A live snapshot is registered (kind 3); a spare has no id.
// - Frustum planes face outwards: a point p is outside plane (n, d) when
//   n.p + d > 0; inside the volume every plane gives a value <= 0, and the far
//   plane gives -length on the near plane. Occluder planes face the eye.
//
// Main thread only (back ends call the service entries from within a
// submission, on that thread). Misuse is an assertion.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/grint.h"

class CGrView final : public CGrIdObject {
public:
    CGrView() = default;
    ~CGrView() override;

    float length = 0.0f;     // from the centre of the near plane to the centre of the far plane
    GrMatrix view{};         // the top of stack 1 when built
    GrMatrix projection{};   // the top of stack 0
    Plane planes[5] = {};    // 0-3 the sides (0 opposite 2, 1 opposite 3), 4 the far plane
    Vec3 points[5] = {};     // the eye (near centre when orthographic), the far corners
    TArray<Plane> occluders{16};   // five planes per occluder quad
};

// The current snapshot, built from the stacks first when there is none. A
// graphics device must exist.
CGrView* GrViewGetCurrent();
// Adds a reference (a model attaching to the snapshot).
void GrViewAddRef(CGrView* view);
// Drops one reference; the last one recycles the snapshot.
void GrViewRelease(CGrView* view);
// Releases the current snapshot and destroys every spare one (the last
// graphics device is destroyed).
void GrViewReleaseAll();
// The snapshot's view matrix.
const GrMatrix* GrViewGetMatrix(const CGrView* view);
// The five planes and the five points.
void GrViewGetVolume(const CGrView* view, const Plane** planes, const Vec3** points);
// What a model needs to cull its parts: the id, the planes, the length and
// the occluder planes (occluderPlaneCount = 5 per occluder).
void GrViewGetCullData(const CGrView* view, uint32_t* id, const Plane** planes, float* length,
                       uint32_t* occluderPlaneCount, const Plane** occluderPlanes);
// Replaces the occluders of view by count quads of four points (Q0..Q3):
// per quad its plane, turned so that the eye is on its positive side, then
// one plane through the eye per edge, turned likewise.
void GrViewSetOccluders(CGrView* view, uint32_t count, const Vec3* quads);
// Drops the current snapshot (a change of stack 0 or 1).
void GrViewDropCurrent();

// Service table entry 38 -------------------------------------------------------------------

// The snapshot's view in the device layout, its projection (affine when
// orthographic, else perspective) and the eye position.
void GrViewGetDeviceMatrices(uint32_t viewId, GrMatrix4* view, GrMatrix4* projection, Vec3* eye);

// The conversions behind the model entries 39, 41, 42, 43 and the packed
// transforms: the model module hands in its matrices. ----------------------------------------

// Entry 39: c = the third row of projection x view; rows[i] = c x slots[i],
// so that rows[i] . (x, y, z, 1) of a vertex in slot i's space is its
// projected w (view depth over far distance).
void GrViewDepthRows(const CGrView* view, uint32_t count, const GrMatrix* slots, Vec4* rows);
// Entry 41: each matrix in the device layout.
void GrMatrixToDeviceRun(uint32_t count, const GrMatrix* src, GrMatrix4* out);
// The packed transforms: 12 floats per matrix.
void GrMatrixCopyPackedRun(uint32_t count, const GrMatrix* src, float* out);
// Entry 42: for i < n, code i is GR_VIEW_CODE_NONE (out[i] left as it was)
// or, in its low byte, an index below count into matrices;
// out[i] = GrMatrixToBumpEnv of that matrix.
void GrMatrixSelectBumpEnv(uint32_t n, const uint32_t* codes, uint32_t count, const GrMatrix* matrices,
                           float (*out)[4]);
// Entry 43: as entry 42, out[i] = GrMatrixToDevice of the matrix when bit i
// of projectedMask is set, else GrMatrixToDeviceTex2D.
void GrMatrixSelectTexTransforms(uint32_t n, const uint32_t* codes, uint32_t projectedMask, uint32_t count,
                                 const GrMatrix* matrices, GrMatrix4* out);

// A code that selects no matrix (-1).
constexpr uint32_t GR_VIEW_CODE_NONE = 0xFFFFFFFF;

// The number of snapshots alive, live and spare (for the tests' leak checks).
uint32_t GrViewCount();
