// GrView: view snapshots, their pool, the occluder volumes and the service
// entries that hand view, projection and model transforms to the back ends.

#include "Engine/Gr/GrView.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTrans.h"

namespace {

CGrView* g_current = nullptr;
// Spare snapshots, taken from the front and returned at the back.
TArray<CGrView*> g_spares{4};
uint32_t g_count = 0;

// Projected point p into world space: by the inverse projection, then the
// fast inverse of the view.
Vec3 ToWorld(const GrMatrix* view, const Vec3& p)
{
    const Vec3 v = GrMatrixTransformPoint(GrTransGetInverseProjection(), p);
    return GrMatrixInverseTransformPoint(view, v.x, v.y, v.z);
}

// The plane through a, b and c whose normal is (c - b) x (a - b): the side
// from which a, b, c run counter-clockwise is positive. The frustum's
// triples below give planes facing outwards this way (a point is outside
// where its value is positive, as culling reads them), and so do the
// occluders' quad and edge planes.
Plane PlaneThrough(const Vec3& a, const Vec3& b, const Vec3& c)
{
    Vec3 n;
    Vec3PlaneNormal(&n, c, b, a);
    return Plane{n.x, n.y, n.z, -Vec3Dot(n, a)};
}

Plane Negated(const Plane& p)
{
    return Plane{-p.a, -p.b, -p.c, -p.d};
}

void Build(CGrView* view)
{
    GrIdRegister(view, GR_KIND_VIEW);
    view->view = *GrTransGetTop(GR_STACK_VIEW);
    view->projection = *GrTransGetTop(GR_STACK_PROJECTION);
    const GrMatrix* const v = &view->view;
    static const Vec3 kProjected[5] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    Vec3* const p = view->points;
    for (int i = 0; i < 5; ++i)
        p[i] = ToWorld(v, kProjected[i]);
    if (!(view->projection.flags & GR_MATRIX_ORTHO)) {
        // Four sides through the eye, then the far plane.
        view->planes[0] = PlaneThrough(p[1], p[4], p[0]);
        view->planes[1] = PlaneThrough(p[2], p[1], p[0]);
        view->planes[2] = PlaneThrough(p[3], p[2], p[0]);
        view->planes[3] = PlaneThrough(p[4], p[3], p[0]);
        view->planes[4] = PlaneThrough(p[1], p[2], p[3]);
    } else {
        // A box: the sides run through the near corners.
        static const Vec3 kNear[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        Vec3 q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = ToWorld(v, kNear[i]);
        view->planes[0] = PlaneThrough(p[1], p[4], q[3]);
        view->planes[1] = PlaneThrough(p[2], p[1], q[0]);
        view->planes[2] = PlaneThrough(p[3], p[2], q[1]);
        view->planes[3] = PlaneThrough(p[4], p[3], q[2]);
        view->planes[4] = PlaneThrough(p[3], p[4], p[1]);
    }
    const Vec3 nearCentre = ToWorld(v, Vec3{0, 0, GR_NEAR_FRACTION});
    const Vec3 farCentre = Vec3Scale(Vec3Add(Vec3Add(p[1], p[2]), Vec3Add(p[3], p[4])), 0.25f);
    view->length = std::sqrt(Vec3LengthSq(Vec3Sub(farCentre, nearCentre)));
}

}  // namespace

CGrView::~CGrView()
{
    if (Id() != GR_ID_NONE)
        GrIdFree(this);
    occluders.Free();
    --g_count;
}

CGrView* GrViewGetCurrent()
{
    if (g_current != nullptr)
        return g_current;
    ED_ASSERT(GrDeviceLiveCount() > 0);
    CGrView* view;
    if (g_spares.Count() > 0) {
        view = g_spares[0];
        const uint32_t rest = g_spares.Count() - 1;
        if (rest > 0)
            g_spares.MoveRange(0, 1, rest);
        g_spares.Shrink(rest);
    } else {
        view = new CGrView;
        view->RefAdd();
        ++g_count;
    }
    ED_ASSERT(view->RefCount() == 1);
    Build(view);
    g_current = view;
    return view;
}

void GrViewAddRef(CGrView* view)
{
    view->RefAdd();
}

void GrViewRelease(CGrView* view)
{
    ED_ASSERT(view->RefCount() != 0);
    if (view->RefCount() > 1) {
        view->RefRelease();
        return;
    }
    // The last holder: recycle, keeping the pool's reference.
    GrIdFree(view);
    view->occluders.Shrink(0);
    g_spares.Add(view);
}

void GrViewReleaseAll()
{
    GrViewDropCurrent();
    for (CGrView* view : g_spares) {
        ED_ASSERT(view->Id() == GR_ID_NONE && view->Kind() == GR_KIND_NONE);
        ED_ASSERT(view->RefCount() == 1);
        view->RefRelease();
    }
    g_spares.Free();
}

const GrMatrix* GrViewGetMatrix(const CGrView* view)
{
    return &view->view;
}

void GrViewGetVolume(const CGrView* view, const Plane** planes, const Vec3** points)
{
    *planes = view->planes;
    *points = view->points;
}

void GrViewGetCullData(const CGrView* view, uint32_t* id, const Plane** planes, float* length,
                       uint32_t* occluderPlaneCount, const Plane** occluderPlanes)
{
    *id = view->Id();
    *planes = view->planes;
    *length = view->length;
    *occluderPlaneCount = view->occluders.Count();
    *occluderPlanes = view->occluders.Data();
}

void GrViewSetOccluders(CGrView* view, uint32_t count, const Vec3* quads)
{
    // The eye: the world image of the view-space origin.
    const Vec3 eye = GrMatrixInverseTransformPoint(&view->view, 0, 0, 0);
    view->occluders.Shrink(0);
    view->occluders.Grow(5 * count, 5 * count);
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3* const q = quads + 4 * i;
        Plane* const out = &view->occluders[5 * i];
        out[0] = PlaneThrough(q[0], q[1], q[2]);
        const bool flipped = Vec3Dot(Vec3{out[0].a, out[0].b, out[0].c}, Vec3Sub(eye, q[0])) < 0.0f;
        if (flipped)
            out[0] = Negated(out[0]);
        for (uint32_t k = 0; k < 4; ++k) {
            // Through the eye and edge k: (Q(k+1) - Qk) x (E - Qk).
            const Plane edge = PlaneThrough(eye, q[k], q[(k + 1) % 4]);
            out[1 + k] = flipped ? Negated(edge) : edge;
        }
    }
}

void GrViewDropCurrent()
{
    if (g_current == nullptr)
        return;
    CGrView* const view = g_current;
    g_current = nullptr;
    GrViewRelease(view);
}

// Service table entry 38 -------------------------------------------------------------------

void GrViewGetDeviceMatrices(uint32_t viewId, GrMatrix4* view, GrMatrix4* projection, Vec3* eye)
{
    const CGrView* const snapshot = GrIdGetAs<CGrView>(GR_KIND_VIEW, viewId);
    ED_ASSERT(snapshot != nullptr);
    GrMatrixToDevice(&snapshot->view, view);
    if (snapshot->projection.flags & GR_MATRIX_ORTHO)
        GrMatrixToDevice(&snapshot->projection, projection);
    else
        GrMatrixToDeviceProjection(&snapshot->projection, projection);
    *eye = GrMatrixInverseTransformPoint(&snapshot->view, 0, 0, 0);
}

// Model transform conversions -------------------------------------------------------------

void GrViewDepthRows(const CGrView* view, uint32_t count, const GrMatrix* slots, Vec4* rows)
{
    GrMatrix pv;
    GrMatrixMultiply(&pv, &view->projection, &view->view);
    const float* const c = pv.m[2];
    for (uint32_t i = 0; i < count; ++i) {
        const auto& m = slots[i].m;
        rows[i] = Vec4{c[0] * m[0][0] + c[1] * m[1][0] + c[2] * m[2][0],
                       c[0] * m[0][1] + c[1] * m[1][1] + c[2] * m[2][1],
                       c[0] * m[0][2] + c[1] * m[1][2] + c[2] * m[2][2],
                       c[0] * m[0][3] + c[1] * m[1][3] + c[2] * m[2][3] + c[3]};
    }
}

void GrMatrixToDeviceRun(uint32_t count, const GrMatrix* src, GrMatrix4* out)
{
    for (uint32_t i = 0; i < count; ++i)
        GrMatrixToDevice(&src[i], &out[i]);
}

void GrMatrixCopyPackedRun(uint32_t count, const GrMatrix* src, float* out)
{
    for (uint32_t i = 0; i < count; ++i)
        GrMatrixCopyPacked(&src[i], out + 12 * i);
}

namespace {

// The matrix code selects, or null for GR_VIEW_CODE_NONE.
const GrMatrix* Selected(uint32_t code, uint32_t count, const GrMatrix* matrices)
{
    if (code == GR_VIEW_CODE_NONE)
        return nullptr;
    const uint32_t index = code & 0xFF;
    ED_ASSERT(index < count);
    return &matrices[index];
}

}  // namespace

void GrMatrixSelectBumpEnv(uint32_t n, const uint32_t* codes, uint32_t count, const GrMatrix* matrices,
                           float (*out)[4])
{
    for (uint32_t i = 0; i < n; ++i)
        if (const GrMatrix* const m = Selected(codes[i], count, matrices))
            GrMatrixToBumpEnv(m, out[i]);
}

void GrMatrixSelectTexTransforms(uint32_t n, const uint32_t* codes, uint32_t projectedMask, uint32_t count,
                                 const GrMatrix* matrices, GrMatrix4* out)
{
    for (uint32_t i = 0; i < n; ++i) {
        const GrMatrix* const m = Selected(codes[i], count, matrices);
        if (m == nullptr)
            continue;
        if (i < 32 && (projectedMask >> i) & 1)
            GrMatrixToDevice(m, &out[i]);
        else
            GrMatrixToDeviceTex2D(m, &out[i]);
    }
}

uint32_t GrViewCount()
{
    return g_count;
}
