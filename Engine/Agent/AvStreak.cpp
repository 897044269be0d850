// AvStreak: creating streaks and advancing one streak (see AvStreak.h).
//
// A segment is six vertices, the triangles (0, 1, 2) and (3, 4, 5): 0 the
// previous B end, 1 the previous A end, 2 the new A end, 3 a copy of 0, 4 a
// copy of 2, 5 the new B end. The texture repeats every ten segments along
// the ribbon. New ends between two frames follow a curve through the
// previous, current and new points, so a fast swing gives a smooth arc.
//
// A source model that loses its link points, or whose point B reads unset,
// ends the streak in that update (the model was removed or changed).
#include "Engine/Agent/AvWeak.h"
#include "Engine/Agent/AvStreakInt.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Engine/Agent/AvUtil.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

// The engine is bound weakly: this library does not list it, and the
// avatar tests run without it (no streak is made then).
AV_WEAK(GrDynasetCreate);
AV_WEAK(GrDynasetLockVertices);
AV_WEAK(GrDynasetUnlockVertices);
AV_WEAK(GrDynasetSetIndices);
AV_WEAK(GrTextureLoad);
AV_WEAK(GrBuildSolidTextureEx);
AV_WEAK(GrTextureAdjust);
AV_WEAK(GrMaterialCreate);
AV_WEAK(GrModelCreate);
AV_WEAK(GrModelSetTransform);
AV_WEAK(GrModelSetLayer);
AV_WEAK(GrTransPush);
AV_WEAK(GrTransPop);
AV_WEAK(GrTransIdentity);

namespace {

constexpr uint32_t kFormat = 265;          // position, colour, one coordinate pair
constexpr uint32_t kTextureFlags = 64;
constexpr uint32_t kSolidColour = 0xFFC04040;   // alpha 255, red 192, green 64, blue 64
// A hue of 100 units is a full turn, so 25 units are about 1.571 radians.
constexpr float kHueStep = 0.06283186f;    // 2 pi / 100
constexpr uint32_t kTextureOp = 7;
constexpr uint32_t kLayerFlags = 66;
constexpr uint32_t kMaterialFlags = 194;
constexpr uint32_t kLayer = 2;
constexpr uint32_t kTransformStack = 2;
constexpr float kMaxDuration = 60.0f;
constexpr float kU = 0.1f;
// Serves both as the mask that keeps a colour's lower three bytes and as the white given to new
// vertices.
constexpr uint32_t kRgb = 0x00FFFFFFu;

// A weakly bound function that is absent has a null address. StreakCreate asks once, before it
// makes anything, so the code that updates existing streaks can call the engine without further
// tests.
bool CanDraw()
{
    return GrDynasetCreate && GrDynasetLockVertices && GrDynasetUnlockVertices && GrDynasetSetIndices && GrTextureLoad &&
           GrBuildSolidTextureEx && GrTextureAdjust && GrMaterialCreate && GrModelCreate && GrModelSetTransform &&
           GrModelSetLayer && GrTransPush && GrTransPop && GrTransIdentity;
}

// An unset point is recognised by an infinite x alone, of either sign.
bool Unset(const Vec3& p) { return std::isinf(p.x); }

uint8_t AlphaOf(uint32_t colour) { return static_cast<uint8_t>(colour >> 24); }
uint32_t WithAlpha(uint32_t colour, uint32_t alpha) { return (colour & kRgb) | (alpha << 24); }

// The bounds start inverted, minimum at plus and maximum at minus infinity, so the first point
// sets both. They only ever grow, and points of faded segments stay inside. An infinite point
// would spoil them for good, hence the assertion.
void Extend(CStreak* s, const Vec3& p)
{
    ED_ASSERT(!Unset(p));
    s->boundsMin = Vec3{std::min(s->boundsMin.x, p.x), std::min(s->boundsMin.y, p.y), std::min(s->boundsMin.z, p.z)};
    s->boundsMax = Vec3{std::max(s->boundsMax.x, p.x), std::max(s->boundsMax.y, p.y), std::max(s->boundsMax.z, p.z)};
}

// Points A and B of the model; false when it has not both.
bool ReadPoints(HModel model, Vec3* a, Vec3* b)
{
    Vec3 points[2];
    if (!AvUtilGetLinkPoints(model, AVSTREAK_LINK_KEY, 2, points)) return false;
    *a = points[0];
    *b = points[1];
    return true;
}

// Loads the row's file, or builds a one-colour texture when the row names none, then applies the
// row's colour shifts. The caller owns the returned handle.
HGrTexture MakeTexture(const ConstStreakRecord* row)
{
    HGrTexture texture;
    if (row->file != 0) {
        char16_t name[FILE_ID_NAME_CHARS + 1] = {};
        FileIdName(row->file, name);
        texture = GrTextureLoad(name, kTextureFlags);
    } else {
        const uint32_t colour = kSolidColour;
        texture = GrBuildSolidTextureEx(&colour, kTextureFlags);
    }
    if (texture == nullptr) return nullptr;
    // Negative hues wrap once into the same turn: -25 becomes 75. Saturation and brightness are
    // percentages around 1, so 20 gives a factor of 1.2 and -100 gives 0.
    const int h = row->hue < 0 ? row->hue + 100 : row->hue;
    GrTextureAdjust(texture, 0, 1.0f, static_cast<float>(h) * kHueStep, 1.0f + row->saturation * 0.01f,
                    1.0f + row->brightness * 0.01f);
    return texture;
}

// Sizes the vertex set for count segments, the triangles listed in order.
AvStreakVertex* Grow(CStreak* s, AvStreakVertex* locked)
{
    // The set is unlocked before its indices and size change, and locked again at the new size.
    // The old pointer is dead afterwards, so the caller must go on with the returned one. It is
    // null on the first segment, when nothing is locked yet.
    if (locked != nullptr) GrDynasetUnlockVertices(s->vertexSet, &s->boundsMin, &s->boundsMax);
    ++s->allocated;
    std::vector<uint16_t> indices(s->allocated * 6);
    // Vertices are not shared between triangles, so the index list simply counts up. Sixteen bits
    // reach 65536 vertices, which is 10922 whole segments.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i);
    GrDynasetSetIndices(s->vertexSet, static_cast<uint32_t>(indices.size()), indices.data());
    return static_cast<AvStreakVertex*>(GrDynasetLockVertices(s->vertexSet, s->allocated * 6));
}

// Writes one segment into slot index, from the end of the last built segment to the point at
// fraction d of the way from the current pair to the new one. The slot is only storage: the order
// along the ribbon comes from last and emitted.
void BuildSegment(CStreak* s, AvStreakVertex* v, uint32_t index, float d, const Vec3& newA, const Vec3& newB)
{
    Vec3 prevEndA = s->curA, prevEndB = s->curB;
    uint32_t prevAlphaA = s->startAlpha, prevAlphaB = s->startAlpha;
    // The chain is read back from the vertices, so it carries their faded alpha and joins without
    // a seam. With no last segment the ribbon starts afresh at the current points with full alpha.
    if (s->last >= 0) {
        const AvStreakVertex* l = v + s->last * 6;
        prevEndA = Vec3{l[4].x, l[4].y, l[4].z};
        prevEndB = Vec3{l[5].x, l[5].y, l[5].z};
        prevAlphaA = AlphaOf(l[4].colour);
        prevAlphaB = AlphaOf(l[5].colour);
    }
    Vec3 endA, endB;
    uint32_t alphaA, alphaB;
    // The exact comparison works because AvStreakUpdate passes a literal 1 for the final step,
    // which then lands on the new points without rounding.
    if (d == 1.0f) {
        endA = newA;
        endB = newB;
        alphaA = alphaB = s->startAlpha;
    } else {
        // The weights of new, current and previous point add up to 1. At d = 0.5 they are 0.40625,
        // 0.6875 and -0.09375; at d = 0 only the current point counts, and at d = 1 only the new
        // one.
        const float d2 = d * d, d3 = d2 * d;
        const float w1 = 0.5f * d + 0.75f * d2 - 0.25f * d3;
        const float w2 = 1.0f - 1.5f * d2 + 0.5f * d3;
        const float w3 = 0.75f * d2 - 0.25f * d3 - 0.5f * d;
        auto mix = [&](const Vec3& n, const Vec3& c, const Vec3& p) {
            return Vec3{w1 * n.x + w2 * c.x + w3 * p.x, w1 * n.y + w2 * c.y + w3 * p.y, w1 * n.z + w2 * c.z + w3 * p.z};
        };
        endA = mix(newA, s->curA, s->prevA);
        endB = mix(newB, s->curB, s->prevB);
        // Alpha moves from the previous end's value towards the start value: from 100 to 200 at d
        // = 0.5 gives 150.
        auto blend = [&](uint32_t from) {
            const float a = d * (static_cast<float>(s->startAlpha) - static_cast<float>(from)) + static_cast<float>(from);
            return static_cast<uint32_t>(std::clamp(std::lround(a), 0L, 255L));
        };
        alphaA = blend(prevAlphaA);
        alphaB = blend(prevAlphaB);
    }
    // u follows the number of segments emitted, not the slot, so the texture runs on smoothly when
    // a faded slot is reused.
    const float u0 = static_cast<float>(s->emitted) * kU, u1 = u0 + kU;
    AvStreakVertex* q = v + index * 6;
    q[0] = AvStreakVertex{prevEndB.x, prevEndB.y, prevEndB.z, WithAlpha(kRgb, prevAlphaB), u0, 0};
    q[1] = AvStreakVertex{prevEndA.x, prevEndA.y, prevEndA.z, WithAlpha(kRgb, prevAlphaA), u0, 1};
    q[2] = AvStreakVertex{endA.x, endA.y, endA.z, WithAlpha(kRgb, alphaA), u1, 1};
    q[3] = q[0];
    q[4] = q[2];
    q[5] = AvStreakVertex{endB.x, endB.y, endB.z, WithAlpha(kRgb, alphaB), u1, 0};
    Extend(s, endA);
    Extend(s, endB);
}

} // namespace

// StreakCreate also deletes half-built streaks, whose later handles are still null, hence the safe
// close.
CStreak::~CStreak()
{
    HandleCloseSafe(source);
    HandleCloseSafe(vertexSet);
    HandleCloseSafe(model);
}

AvStreakState& AvStreakStateRef()
{
    static AvStreakState state;
    return state;
}

HStreak StreakCreate(uint32_t kind, HModel source, float seconds, uint32_t flags)
{
    ED_ASSERT(kind <= 8);
    // The upper limit is only asserted; the test below refuses zero, negative and NaN durations.
    ED_ASSERT(seconds < kMaxDuration);
    // Kind 0 has no segments and no fade: it makes no streak.
    if (kind == 0 || source == nullptr || !(seconds > 0)) return nullptr;
    Vec3 a, b;
    if (!ReadPoints(source, &a, &b) || Unset(b)) return nullptr;
    if (!CanDraw()) return nullptr;
    const ConstStreakRecord* row = ConstGetStreak(kind);
    auto* s = new CStreak;
    s->row = row;
    s->startAlpha = row->alpha;
    // With 20 segments over 2 seconds the rate is 10 a second. In the same way, alpha 200 with a
    // width of 0.5 loses 400 a second.
    s->rate = static_cast<float>(row->segments) / seconds;
    s->fadeTime = row->width;
    s->alphaLoss = static_cast<float>(row->alpha) / row->width;
    s->prevA = s->curA = a;
    s->prevB = s->curB = b;
    // The streak keeps its own handle, so the caller may close source right after the call, as
    // StreakDrawWeapon does.
    s->source = HandleDuplicate(source);
    s->vertexSet = GrDynasetCreate(static_cast<GrFvf>(kFormat), 0);
    HGrTexture texture = MakeTexture(row);
    HGrMaterial material = nullptr;
    if (texture != nullptr) {
        const uint32_t op = kTextureOp, layerFlags = kLayerFlags;
        material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, 0);
        HandleClose(texture);
    }
    if (s->vertexSet != nullptr && material != nullptr) {
        const HGrGeoset geoset = s->vertexSet;
        s->model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    }
    HandleCloseSafe(material);
    if (s->model == nullptr) {
        delete s;
        return nullptr;
    }
    // The vertices hold the link points as read, so the model gets an identity transform. The push
    // and pop leave the stack as it was found.
    GrTransPush(kTransformStack);
    GrTransIdentity(kTransformStack);
    GrModelSetTransform(s->model, 0);
    GrTransPop(kTransformStack, 1);
    GrModelSetLayer(s->model, kLayer);
    // This reference belongs to the live list; StreakUpdateAll or StreakShutdown gives it back.
    s->RefAdd();
    AvStreakStateRef().live.push_back(s);
    // Null here does not mean failure: the streak is live and the list alone keeps it.
    if (flags & AVSTREAK_LIST_ONLY) return nullptr;
    return HandleCreate(s, u"HStreak", HANDLE_KEY_NONE, nullptr, nullptr);
}

bool AvStreakUpdate(CStreak* s, float seconds)
{
    // One scratch list serves all streaks, so it is cleared for each and its slot numbers mean
    // nothing after this call.
    std::vector<uint32_t>& freeSegments = AvStreakStateRef().freeSegments;
    freeSegments.clear();
    bool finished = true;
    AvStreakVertex* v = nullptr;
    if (s->allocated != 0) {
        v = static_cast<AvStreakVertex*>(GrDynasetLockVertices(s->vertexSet, s->allocated * 6));
        // One rounded step serves the whole streak: 0.016 s at 400 a second is 6.4, so each alpha
        // drops by 6 and stops at 0.
        const long fade = std::lround(seconds * s->alphaLoss);
        for (uint32_t i = 0; i < s->allocated; ++i) {
            AvStreakVertex* q = v + i * 6;
            for (uint32_t k : {0u, 1u, 2u, 5u}) {
                const long a = static_cast<long>(AlphaOf(q[k].colour)) - fade;
                q[k].colour = WithAlpha(q[k].colour, static_cast<uint32_t>(a > 0 ? a : 0));
            }
            q[3].colour = WithAlpha(q[3].colour, AlphaOf(q[0].colour));
            q[4].colour = WithAlpha(q[4].colour, AlphaOf(q[2].colour));
            // Testing the new ends is enough: the previous ends start no brighter and lose the
            // same amount, so they are gone by then.
            if (AlphaOf(q[2].colour) > 0 || AlphaOf(q[5].colour) > 0) {
                finished = false;
            } else {
                freeSegments.push_back(i);
                // The slot may be overwritten below, so the next segment must not take its start
                // from it.
                if (s->last == static_cast<int32_t>(i)) s->last = -1;
            }
        }
    }
    // A streak that has not emitted yet has nothing to show but is still waiting for its first
    // segment.
    if (s->emitted == 0) finished = false;
    ED_ASSERT(seconds >= 0 && s->rate >= 0);
    s->age += seconds;
    const float maxSegments = static_cast<float>(s->row->segments);
    // due is the total owed since creation, capped at the row's segment count. At 10 a second and
    // age 0.25 it is 2.
    const uint32_t due = static_cast<uint32_t>(std::floor(std::min(s->age * s->rate, maxSegments)));
    if (s->emitted < due) {
        Vec3 a, b;
        if (!ReadPoints(s->source, &a, &b) || Unset(b)) {
            finished = true;
        } else {
            finished = false;
            if (s->emitted == 0) {
                Extend(s, a);
                Extend(s, b);
            }
            const uint32_t k = due - s->emitted;
            const float step = 1.0f / static_cast<float>(k);
            for (uint32_t j = 1; j <= k; ++j) {
                // With 2 emitted and 5 due, d runs 1/3, 2/3, 1. The last is written as a literal,
                // since a rounded product might miss 1.
                const float d = j == k ? 1.0f : static_cast<float>(j) * step;
                uint32_t index;
                // Faded slots are used up before the vertex set grows. Growing locks it anew, so v
                // has to be replaced.
                if (!freeSegments.empty()) {
                    index = freeSegments.front();
                    freeSegments.erase(freeSegments.begin());
                } else {
                    v = Grow(s, v);
                    index = s->allocated - 1;
                }
                BuildSegment(s, v, index, d, a, b);
                s->last = static_cast<int32_t>(index);
                ++s->emitted;
            }
            // The points shift only after the loop, because every step of the curve needs the same
            // three pairs. Updates that emit nothing leave them alone.
            s->prevA = s->curA;
            s->prevB = s->curB;
            s->curA = a;
            s->curB = b;
        }
    }
    // Reached also when the source has lost its points, so the set is never left locked.
    if (v != nullptr) GrDynasetUnlockVertices(s->vertexSet, &s->boundsMin, &s->boundsMax);
    return finished;
}
