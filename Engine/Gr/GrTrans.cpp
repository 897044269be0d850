// GrTrans: the five transform stacks and the inverse projection stack.
//
// Stack 5 follows stack 0 level for level: every level operation on stack 0
// is repeated on it, and every multiplying operation on stack 0 multiplies
// the inverse of its matrix onto stack 5 from the left, so that
// entries5[top5] = inverse(entries0[top0]) without ever inverting a
// projection. The stacks are fixed arrays; nothing allocates.

#include "Engine/Gr/GrTrans.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrView.h"

namespace {

// One past the last public stack, so Public() refuses it. The public operations reach the inverse
// stack as g_stacks[kInverse], and only GrTransGetDepth, GrTransGetTopIndex and GrTransGetEntry
// accept 5 as an argument.
constexpr uint32_t kInverse = 5;

// The start of the current level is entry saved[depth], and the level's own entries lie above it.
// Entries beyond top are leftovers that later operations overwrite. A push at top 4 from depth 0
// gives saved[1] = 4 and depth 1, and the next multiplication writes entry 5.
struct Stack {
    int32_t saved[GR_STACK_LEVELS];   // the top recorded by each push; saved[0] = 0
    int32_t depth;                    // open levels
    GrMatrix entries[GR_STACK_ENTRIES];
    int32_t top;                      // the current matrix
};

// Entry 0 is the identity and saved[0], depth and top are 0, so a stack is usable before its first
// GrTransIdentity. Being constexpr, this initializes the stacks before any dynamic initializer
// runs.
constexpr Stack MakeStack()
{
    Stack stack{};
    stack.entries[0] = GrMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    return stack;
}

Stack g_stacks[6] = {MakeStack(), MakeStack(), MakeStack(), MakeStack(), MakeStack(), MakeStack()};

Stack& Public(uint32_t s)
{
    ED_ASSERT(s < GR_STACKS);
    return g_stacks[s];
}

// A change of stack 0 or 1 makes the current view snapshot stale.
void Changed(uint32_t s)
{
    if (s == GR_STACK_PROJECTION || s == GR_STACK_VIEW)
        GrViewDropCurrent();
}

// The reference names a fixed array slot, not "whatever is on top": it still refers to the old
// entry after NewEntry has moved top. The multiplying helpers depend on that.
GrMatrix& Top(Stack& stack)
{
    return stack.entries[stack.top];
}

// The entry above the top, which becomes the top.
GrMatrix& NewEntry(Stack& stack)
{
    // Each multiplication uses up one entry, and only an identity, a load, a pop or a rewind gives
    // entries back. A long chain of multiplications in one level therefore ends here.
    ED_ASSERT(stack.top + 1 < int32_t(GR_STACK_ENTRIES));
    return stack.entries[++stack.top];
}

// top = top x R.
void MultiplyRows(Stack& stack, const Vec4& r0, const Vec4& r1, const Vec4& r2, uint32_t flags)
{
    // The old top must be bound before NewEntry moves top; afterwards Top() would name the new
    // entry, which is not filled yet.
    const GrMatrix& old = Top(stack);
    GrMatrixMultiplyRows(&NewEntry(stack), &old, r0, r1, r2, flags);
}

// top = R x top (the inverse side).
void PreMultiplyRows(Stack& stack, const Vec4& r0, const Vec4& r1, const Vec4& r2, uint32_t flags)
{
    const GrMatrix& old = Top(stack);
    GrMatrixPreMultiplyRows(&NewEntry(stack), r0, r1, r2, flags, &old);
}

// Multiplies M onto stack s and, on stack 0, its inverse onto stack 5.
void Multiply(uint32_t s, const Vec4 (&m)[3], const Vec4 (&inverse)[3], uint32_t flags)
{
    MultiplyRows(Public(s), m[0], m[1], m[2], flags);
    // (A x M)^-1 = M^-1 x A^-1, hence the multiplication from the left. On other stacks the
    // inverse argument is ignored, so callers may pass zeros there. Both stacks gain one entry,
    // which keeps their top indices in step.
    if (s == GR_STACK_PROJECTION)
        PreMultiplyRows(g_stacks[kInverse], inverse[0], inverse[1], inverse[2], flags);
    Changed(s);
}

// Translation and stripping work in place; the level start must stay intact,
// so a top that is the level start is copied first.
GrMatrix& InPlaceTop(Stack& stack)
{
    // Right after a push, top equals saved[depth], and a later pop must find that entry unchanged.
    // The first in-place operation of a level thus costs one entry, and further ones reuse it.
    if (stack.top == stack.saved[stack.depth]) {
        const GrMatrix& start = Top(stack);
        NewEntry(stack) = start;
    }
    return Top(stack);
}

void IdentityOf(Stack& stack)
{
    // Counted from the level start rather than from top, so everything multiplied in this level is
    // discarded: with the level start at 4 and top at 9, top becomes 5. Entry 4 stays for the pop.
    const int32_t index = stack.saved[stack.depth] + 1;
    ED_ASSERT(index < int32_t(GR_STACK_ENTRIES));
    stack.top = index;
    GrMatrixIdentity(&stack.entries[index]);
}

// Only the index is recorded; no matrix is copied. The new level shares its start entry with the
// level outside it, which is why InPlaceTop copies before writing.
void PushOf(Stack& stack)
{
    ED_ASSERT(stack.depth + 1 < int32_t(GR_STACK_LEVELS));
    stack.saved[++stack.depth] = stack.top;
}

void PopOf(Stack& stack, uint32_t n)
{
    ED_ASSERT(n >= 1 && int32_t(n) <= stack.depth);
    stack.depth -= int32_t(n);
    // The slot just above the new depth still holds the top recorded by the outermost level being
    // left. With saved[1] = 4, saved[2] = 7 and depth 2, popping 2 gives depth 0 and top 4.
    stack.top = stack.saved[stack.depth + 1];
}

void RewindOf(Stack& stack, uint32_t n)
{
    // The push comes first, so a free level is needed even when the depth does not grow in the
    // end. With depth 1, saved[1] = 4 and top 7, n = 1 records 7 in saved[2], returns to depth 1
    // and makes 4 the top. n = 0 is a plain push.
    PushOf(stack);
    ED_ASSERT(int32_t(n) <= stack.depth);
    stack.depth -= int32_t(n);
    stack.top = stack.saved[stack.depth];
}

// Flags of a scale by (x, y, z).
uint32_t ScaleFlags(float x, float y, float z)
{
    // The differences are absolute, not relative to the factors: (1, 1, 1.02) gives 0.0004 and
    // counts as non-uniform, (1, 1, 1.005) gives 0.000025 and counts as uniform. GrTransPopInverse
    // chooses its inversion by this flag.
    return (y - z) * (y - z) + (x - y) * (x - y) >= 0.0001f ? GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM
                                                             : GR_MATRIX_SCALE;
}

// The scale factors a stack accepts: none on the view; outside the stacks in
// `free` every factor positive; on the projection none 0 (its inverse is kept).
void CheckScale(uint32_t s, bool positive, float x, float y, float z)
{
    ED_ASSERT(s != GR_STACK_VIEW);
    if (positive)
        ED_ASSERT(x > 0.0f && y > 0.0f && z > 0.0f);
    if (s == GR_STACK_PROJECTION)
        ED_ASSERT(x != 0.0f && y != 0.0f && z != 0.0f);
}

// Transforms one point or direction in place. Stack 0 can hold a frustum, so its inverse is read
// from stack 5 instead of being derived from the matrix.
void Point(uint32_t s, uint32_t inverse, Vec3* p, bool direction)
{
    const GrMatrix* const m = GrTransGetTop(s);
    if (!inverse) {
        *p = direction ? GrMatrixTransformDirection(m, *p) : GrMatrixTransformPoint(m, *p);
    } else if (s == GR_STACK_PROJECTION) {
        const GrMatrix* const m5 = GrTransGetInverseProjection();
        *p = direction ? GrMatrixTransformDirection(m5, *p) : GrMatrixTransformPoint(m5, *p);
    } else {
        *p = direction ? GrMatrixInverseTransformDirection(m, *p) : GrMatrixInverseTransformPoint(m, p->x, p->y, p->z);
    }
}

}  // namespace

// Level operations ------------------------------------------------------------------

void GrTransIdentity(uint32_t s)
{
    IdentityOf(Public(s));
    if (s == GR_STACK_PROJECTION)
        IdentityOf(g_stacks[kInverse]);
    Changed(s);
}

void GrTransLoad(uint32_t s, const GrMatrix* matrix)
{
    Stack& stack = Public(s);
    const int32_t index = stack.saved[stack.depth] + 1;
    ED_ASSERT(index < int32_t(GR_STACK_ENTRIES));
    stack.top = index;
    // The matrix is copied into the stack, so the caller's need not outlive the call. Stack 5 is
    // not updated, so after a load on stack 0 it still holds the inverse of the earlier matrix.
    stack.entries[index] = *matrix;
}

// The pointer leads into the stack itself. A translation or strip may change the matrix behind it,
// and entries given up by a pop or identity are reused, so read or copy it before the next
// operation on the stack.
const GrMatrix* GrTransGetTop(uint32_t s)
{
    return &Top(Public(s));
}

void GrTransPush(uint32_t s)
{
    PushOf(Public(s));
    if (s == GR_STACK_PROJECTION)
        PushOf(g_stacks[kInverse]);
    Changed(s);
}

void GrTransPop(uint32_t s, uint32_t n)
{
    PopOf(Public(s), n);
    if (s == GR_STACK_PROJECTION)
        PopOf(g_stacks[kInverse], n);
    Changed(s);
}

void GrTransRewind(uint32_t s, uint32_t n)
{
    RewindOf(Public(s), n);
    if (s == GR_STACK_PROJECTION)
        RewindOf(g_stacks[kInverse], n);
    Changed(s);
}

// Multiplying operations ---------------------------------------------------------------

void GrTransTranslate(uint32_t s, const Vec3& v)
{
    GrMatrix& top = InPlaceTop(Public(s));
    GrMatrixTranslate(&top, &top, v);
    if (s == GR_STACK_PROJECTION) {
        // (A x T(v))^-1 = T(-v) x A^-1. Since both stacks keep the same indices, InPlaceTop copies
        // the level start on both or on neither.
        GrMatrix& inverse = InPlaceTop(g_stacks[kInverse]);
        GrMatrixPreTranslate(&inverse, &inverse, Vec3{-v.x, -v.y, -v.z});
    }
    Changed(s);
}

void GrTransRotate(uint32_t s, const Vec3& axis, float angle)
{
    const float x = axis.x, y = axis.y, z = axis.z;
    ED_ASSERT(std::fabs(x * x + y * y + z * z - 1.0f) < 0.02f);
    const float c = std::cos(angle), sn = std::sin(angle), u = 1.0f - c;
    // With p = M p, a positive angle about +z turns +x towards -y: for 90 degrees c = 0, sn = 1
    // and u = 1, so the rows are (0, 1, 0), (-1, 0, 0), (0, 0, 1) and (1, 0, 0) becomes (0, -1,
    // 0).
    const Vec4 m[3] = {{c + x * x * u, x * y * u + z * sn, x * z * u - y * sn, 0},
                       {x * y * u - z * sn, c + y * y * u, y * z * u + x * sn, 0},
                       {x * z * u + y * sn, y * z * u - x * sn, c + z * z * u, 0}};
    // The inverse of a rotation is its transpose, which holds only for a unit axis.
    const Vec4 t[3] = {{m[0].x, m[1].x, m[2].x, 0}, {m[0].y, m[1].y, m[2].y, 0}, {m[0].z, m[1].z, m[2].z, 0}};
    Multiply(s, m, t, GR_MATRIX_ROTATION);
}

void GrTransScaleUniform(uint32_t s, float k)
{
    if (s != GR_STACK_TEXTURE)
        ED_ASSERT(k > 0.0f && k < 10000.0f);
    CheckScale(s, false, k, k, k);
    const Vec4 m[3] = {{k, 0, 0, 0}, {0, k, 0, 0}, {0, 0, k, 0}};
    // The texture stack accepts k = 0, so the reciprocal is taken only where the inverse is used.
    const float r = s == GR_STACK_PROJECTION ? 1.0f / k : 0.0f;
    const Vec4 inverse[3] = {{r, 0, 0, 0}, {0, r, 0, 0}, {0, 0, r, 0}};
    Multiply(s, m, inverse, GR_MATRIX_SCALE);
}

void GrTransScale(uint32_t s, float x, float y, float z)
{
    CheckScale(s, s != GR_STACK_TEXTURE && s != GR_STACK_BUMP, x, y, z);
    const Vec4 m[3] = {{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}};
    Vec4 inverse[3] = {};
    if (s == GR_STACK_PROJECTION)
        inverse[0].x = 1.0f / x, inverse[1].y = 1.0f / y, inverse[2].z = 1.0f / z;
    Multiply(s, m, inverse, ScaleFlags(x, y, z));
}

void GrTransScaleTranslate(uint32_t s, const Vec3& scale, const Vec3& offset)
{
    CheckScale(s, s != GR_STACK_TEXTURE, scale.x, scale.y, scale.z);
    const Vec4 m[3] = {{scale.x, 0, 0, offset.x}, {0, scale.y, 0, offset.y}, {0, 0, scale.z, offset.z}};
    Vec4 inverse[3] = {};
    if (s == GR_STACK_PROJECTION) {
        // x' = s x + o is undone by x = x' / s - o / s. With s = 2 and o = 6, 5 becomes 16, and 16
        // / 2 - 3 gives 5 again.
        inverse[0] = Vec4{1.0f / scale.x, 0, 0, -offset.x / scale.x};
        inverse[1] = Vec4{0, 1.0f / scale.y, 0, -offset.y / scale.y};
        inverse[2] = Vec4{0, 0, 1.0f / scale.z, -offset.z / scale.z};
    }
    Multiply(s, m, inverse, ScaleFlags(scale.x, scale.y, scale.z));
}

// The axes must be orthonormal. With scaled or skewed axes the transpose would not be their
// inverse, and on stack 0 the inverse projection would no longer match.
void GrTransLoadAxes(uint32_t s, const Vec4& r0, const Vec4& r1, const Vec4& r2)
{
    const Vec4 m[3] = {r0, r1, r2};
    // The orthonormal inverse: the transposed axes and the offset taken back.
    const Vec4 inverse[3] = {{r0.x, r1.x, r2.x, -(r0.x * r0.w + r1.x * r1.w + r2.x * r2.w)},
                             {r0.y, r1.y, r2.y, -(r0.y * r0.w + r1.y * r1.w + r2.y * r2.w)},
                             {r0.z, r1.z, r2.z, -(r0.z * r0.w + r1.z * r1.w + r2.z * r2.w)}};
    Multiply(s, m, inverse, GR_MATRIX_ROTATION);
}

void GrTransLookAt(uint32_t s, const Vec3& eye, const Vec3& target, const Vec3& up)
{
    ED_ASSERT(std::fabs(std::sqrt(Vec3LengthSq(up)) - 1.0f) < 0.01f);
    Vec3 f, r, u;
    // up must not be parallel to the viewing direction, and eye must differ from target, or a zero
    // vector would be normalized. u is derived again because up need not be perpendicular to f.
    // Eye (0, 0, -5), target at the origin and up (0, 1, 0) give f = (0, 0, 1), r = (1, 0, 0), u =
    // (0, 1, 0), and the origin lands at view z = 5.
    Vec3Normalize(&f, Vec3Sub(target, eye));
    Vec3Normalize(&r, Vec3Cross(up, f));
    Vec3Normalize(&u, Vec3Cross(f, r));
    const Vec4 m[3] = {{r.x, r.y, r.z, -Vec3Dot(r, eye)},
                       {u.x, u.y, u.z, -Vec3Dot(u, eye)},
                       {f.x, f.y, f.z, -Vec3Dot(f, eye)}};
    // Camera to world.
    const Vec4 inverse[3] = {{r.x, u.x, f.x, eye.x}, {r.y, u.y, f.y, eye.y}, {r.z, u.z, f.z, eye.z}};
    Multiply(s, m, inverse, GR_MATRIX_ROTATION);
}

void GrTransFrustum(uint32_t s, const GrRectF* rect, float d)
{
    ED_ASSERT(s != GR_STACK_VIEW);
    const float w = rect->x1 - rect->x0, h = rect->y1 - rect->y0;
    // The off-centre part multiplies z, so it survives the division by w = z / d as a constant
    // shift. For x0 = -1, x1 = 3, d = 2: w = 4 and cx = -0.25, so x = 3 at z = 2 gives 1.5 - 0.5 =
    // 1, and x = -1 gives -1. The rectangle's width and height and d must not be 0.
    const float cx = -(rect->x0 + rect->x1) / (w * d), cy = -(rect->y0 + rect->y1) / (h * d);
    const uint32_t flags = cx != 0.0f || cy != 0.0f ? GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM | GR_MATRIX_SHIFT
                                                    : GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM;
    const Vec4 m[3] = {{2.0f / w, 0, cx, 0}, {0, 2.0f / h, cy, 0}, {0, 0, 1.0f / d, 0}};
    const Vec4 inverse[3] = {
        {w / 2, 0, -(w / 2) * d * cx, 0}, {0, h / 2, -(h / 2) * d * cy, 0}, {0, 0, d, 0}};
    Multiply(s, m, inverse, flags);
}

void GrTransPerspective(uint32_t s, float fov, float d)
{
    // The window's shape: the default device's render-target size. Without
    // a device (or before it knows its size) the window is square.
    float aspect = 1.0f;
    if (GrDeviceExists()) {
        const uint32_t width = GrDeviceGetState(nullptr, GR_STATE_WIDTH);
        const uint32_t height = GrDeviceGetState(nullptr, GR_STATE_HEIGHT);
        if (width != 0 && height != 0)
            aspect = float(width) / float(height);
    }
    float t = std::tan(fov / 2);
    // A zero angle would make an empty rectangle, and GrTransFrustum divides by its width and
    // height.
    ED_ASSERT(t != 0.0f);
    // tan(fov / 2) x d is half the window's diagonal; dividing by sqrt(aspect^2 + 1) leaves half
    // its height. For 4:3, 90 degrees and d = 1 the divisor is 1.667, giving half-height 0.6 and
    // half-width 0.8, whose diagonal is 1.
    t = t * d / std::sqrt(aspect * aspect + 1.0f);
    const GrRectF rect = {-aspect * t, -t, aspect * t, t};
    GrTransFrustum(s, &rect, d);
}

void GrTransOrtho(uint32_t s, const GrRectF* rect, float z)
{
    const float w = rect->x1 - rect->x0, h = rect->y1 - rect->y0;
    // The centring offset stands in the translation column, unlike in a frustum, so it does not
    // depend on z. For x0 = 0 and x1 = 640, x = 0 maps to -1 and x = 640 to 1; the inverse adds
    // the centre, 320, back.
    const Vec4 m[3] = {
        {2.0f / w, 0, 0, -(rect->x0 + rect->x1) / w}, {0, 2.0f / h, 0, -(rect->y0 + rect->y1) / h}, {0, 0, 1.0f / z, 0}};
    const Vec4 inverse[3] = {
        {w / 2, 0, 0, (rect->x0 + rect->x1) / 2}, {0, h / 2, 0, (rect->y0 + rect->y1) / 2}, {0, 0, z, 0}};
    Multiply(s, m, inverse, GR_MATRIX_ORTHO | GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM);
}

void GrTransRemapRect(uint32_t s, const GrRectF* a, const GrRectF* b, const Vec2& offset, const Vec2& factors,
                      uint32_t projective)
{
    ED_ASSERT(s != GR_STACK_VIEW);
    const float sx = (b->x1 - b->x0) / (a->x1 - a->x0) * factors.x;
    const float sy = (b->y1 - b->y0) / (a->y1 - a->y0) * factors.y;
    // The shift is the distance between the centres and is not multiplied by sx. With a = -1..1
    // and b = 0..1, sx and tx are both 0.5, so -1 goes to 0 and 1 to 1.
    const float tx = ((b->x0 + b->x1) - (a->x0 + a->x1)) / 2 + offset.x;
    const float ty = ((b->y0 + b->y1) - (a->y0 + a->y1)) / 2 + offset.y;
    uint32_t flags = 0;
    if (sx != 1.0f || sy != 1.0f)
        flags = sx != sy ? GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM : GR_MATRIX_SCALE;
    if (projective) {
        if (tx != 0.0f || ty != 0.0f)
            flags |= GR_MATRIX_SHIFT;
        // After a projection the third component carries w, so a shift in that column becomes tx x
        // w, and dividing by w leaves exactly tx. The factors must not be 0, since the inverse
        // divides by them.
        const Vec4 m[3] = {{sx, 0, tx, 0}, {0, sy, ty, 0}, {0, 0, 1, 0}};
        const Vec4 inverse[3] = {{1 / sx, 0, -tx / sx, 0}, {0, 1 / sy, -ty / sy, 0}, {0, 0, 1, 0}};
        Multiply(s, m, inverse, flags);
    } else {
        const Vec4 m[3] = {{sx, 0, 0, tx}, {0, sy, 0, ty}, {0, 0, 1, 0}};
        const Vec4 inverse[3] = {{1 / sx, 0, 0, -tx / sx}, {0, 1 / sy, 0, -ty / sy}, {0, 0, 1, 0}};
        Multiply(s, m, inverse, flags);
    }
}

void GrTransStrip(uint32_t s, uint32_t parts)
{
    GrMatrixStrip(&InPlaceTop(Public(s)), parts);
    if (s == GR_STACK_PROJECTION)
        GrMatrixStrip(&InPlaceTop(g_stacks[kInverse]), parts);
    Changed(s);
}

void GrTransMultiplyInverseView(uint32_t s)
{
    Stack& stack = Public(s);
    // Held by value because the view is needed twice, once inverted and once as it is: (P x
    // V^-1)^-1 = V x P^-1, so stack 5 takes the view itself from the left.
    const GrMatrix view = Top(g_stacks[GR_STACK_VIEW]);
    GrMatrix inverseView = view;
    GrMatrixInvertFast(&inverseView);
    const GrMatrix old = Top(stack);
    GrMatrixMultiply(&NewEntry(stack), &old, &inverseView);
    if (s == GR_STACK_PROJECTION) {
        Stack& inverse = g_stacks[kInverse];
        const GrMatrix oldInverse = Top(inverse);
        GrMatrixMultiply(&NewEntry(inverse), &view, &oldInverse);
    }
    Changed(s);
}

void GrTransPopInverse(uint32_t s)
{
    Stack& stack = Public(s);
    // A copy, not a reference: after the pop NewEntry may hand out the very slot this matrix stood
    // in. With the level start at 5 and the held matrix at 6, the result is written to 6.
    const GrMatrix held = Top(stack);
    GrMatrix inverse;
    if (s == GR_STACK_PROJECTION) {
        // The inverse is at hand on stack 5, which leaves its level and takes
        // what stack 0 held, multiplied onto its own level start.
        Stack& stack5 = g_stacks[kInverse];
        inverse = Top(stack5);
        PopOf(stack5, 1);
        const GrMatrix start = Top(stack5);
        GrMatrixMultiply(&NewEntry(stack5), &held, &start);
    } else {
        inverse = held;
        // A frustum, an orthographic projection or uneven scaling sets one of these flags and
        // takes the general inversion; the rest take the fast one.
        if (held.flags & (GR_MATRIX_NONUNIFORM | GR_MATRIX_SHIFT))
            GrMatrixInvert(&inverse);
        else
            GrMatrixInvertFast(&inverse);
    }
    PopOf(stack, 1);
    const GrMatrix start = Top(stack);
    GrMatrixMultiply(&NewEntry(stack), &inverse, &start);
    Changed(s);
}

// Reading -----------------------------------------------------------------------------

Vec2 GrTransGetProjectionScale()
{
    const GrMatrix& p = Top(g_stacks[GR_STACK_PROJECTION]);
    // For a frustum this is (1 / d) / (2 / w) = w / (2d): a window 4 wide at distance 2 gives 1.
    return Vec2{p.m[2][2] / p.m[0][0], p.m[2][2] / p.m[1][1]};
}

void GrTransTransformPoints(uint32_t s, uint32_t inverse, uint32_t count, Vec3* points)
{
    for (uint32_t i = 0; i < count; ++i)
        Point(s, inverse, &points[i], false);
}

void GrTransTransformDirections(uint32_t s, uint32_t inverse, uint32_t count, Vec3* directions)
{
    for (uint32_t i = 0; i < count; ++i)
        Point(s, inverse, &directions[i], true);
}

void GrTransTransformVec4(uint32_t count, Vec4* vectors)
{
    GrMatrix4 d;
    GrMatrixToDeviceProjection(&Top(g_stacks[GR_STACK_PROJECTION]), &d);
    for (uint32_t i = 0; i < count; ++i) {
        // Copied first because each result component needs all four inputs, and the result
        // overwrites the vector.
        const float v[4] = {vectors[i].x, vectors[i].y, vectors[i].z, vectors[i].w};
        float r[4];
        for (int j = 0; j < 4; ++j)
            r[j] = v[0] * d.m[0][j] + v[1] * d.m[1][j] + v[2] * d.m[2][j] + v[3] * d.m[3][j];
        vectors[i] = Vec4{r[0], r[1], r[2], r[3]};
    }
}

void GrTransUnproject(Vec3* result, uint32_t far, float x, float y)
{
    const float e = far ? 1.0f : GR_NEAR_FRACTION;
    // The point is given before the division by w, so x and y are multiplied by e, which takes the
    // place of w. For a frustum the inverse then yields view z = e x d: the far distance d for e =
    // 1, and GR_NEAR_FRACTION of it otherwise.
    const Vec3 v = GrMatrixTransformPoint(GrTransGetInverseProjection(), Vec3{e * x, e * y, e});
    *result = GrMatrixInverseTransformPoint(&Top(g_stacks[GR_STACK_VIEW]), v.x, v.y, v.z);
}

void GrTransScreenRay(Vec3* result, float x, float y)
{
    // Under a frustum the rays start at the eye, so the view-space point at w = 1 is also the
    // ray's direction. Transforming it as a direction leaves out the camera's position, and its
    // length is normalized last.
    const Vec3 d = GrMatrixTransformDirection(GrTransGetInverseProjection(), Vec3{x, y, 1.0f});
    Vec3NormalizeTo(result, GrMatrixInverseTransformDirection(&Top(g_stacks[GR_STACK_VIEW]), d));
}

void GrTransSetOccluders(uint32_t count, const Vec3* quads)
{
    // The quads go to the snapshot that is current now. A later change of stack 0 or 1 drops that
    // snapshot, so set up the projection and view first.
    GrViewSetOccluders(GrViewGetCurrent(), count, quads);
}

// The engine's side ----------------------------------------------------------------------

const GrMatrix* GrTransGetInverseProjection()
{
    return &Top(g_stacks[kInverse]);
}

uint32_t GrTransGetDepth(uint32_t s)
{
    ED_ASSERT(s <= kInverse);
    return uint32_t(g_stacks[s].depth);
}

uint32_t GrTransGetTopIndex(uint32_t s)
{
    ED_ASSERT(s <= kInverse);
    return uint32_t(g_stacks[s].top);
}

// Entries above the top can be read too; they hold whatever earlier operations left there.
// GrTransGetTopIndex tells which entry is current.
const GrMatrix* GrTransGetEntry(uint32_t s, uint32_t index)
{
    ED_ASSERT(s <= kInverse && index < GR_STACK_ENTRIES);
    return &g_stacks[s].entries[index];
}
