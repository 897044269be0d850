// MdlAnim: posing a model instance (see MdlAnim.h).
#include "Engine/Model/MdlAnim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlFx.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Model/ModelView.h"

namespace {

// Bone flags.
enum : uint32_t {
    // Turns an instance's sequence slots and the global clock into transforms, colours, constants,
    // part switches and lights of its graphics model. ModelUpdateAnimation shows the impostor,
    // re-appends an unchanged model, or runs FullUpdate, which advances the slots, poses the
    // bones, then what depends on them, and last recurses into linked children. Placement travels
    // on transform stack 2: LoadPlacement fills it, MdlPoseBones builds on its top, and a child
    // works on a pushed level. Clock, wind, view records and two nesting counters are shared by
    // the instances, so the view and time are set before the update.
    kBoneLevels = 0xFF,
    kBoneLight = 0x4000000,
    // A bone with this flag takes no transform slot; it still moves its child bones and link
    // points.
    kBoneNoSlot = 0x10000000,
    kBoneBillboard = 0x40000000,
    kBoneUpright = 0x80000000,
};
// The texture animation runs on the global clock instead of the sequence slots.
constexpr uint32_t kAnimFreeRunning = 0x8000000;
// Adds a last step that maps coordinates from -1..1 to 0..1 with y turned over.
constexpr uint32_t kAnimMapSigned = 0x20000000;

// The tracks point into the loaded block and own nothing, so the skeleton must outlive them.
struct BoneTracks {
    MdlTrack t, r, s;
};

// The translation, rotation and scale tracks of a block {u16 ka, kb, kc,
// tracks} (of a texture animation: {u16 nT, nS, tracks}, no rotation).
BoneTracks TracksOf(const uint8_t* block, bool rotation) {
    BoneTracks b;
    // Without rotation the header is two counts in 4 bytes and the scale count moves up to offset
    // 2; with rotation it is three counts in 6 bytes.
    const uint32_t ka = ModelGet16(block), kb = rotation ? ModelGet16(block + 2) : 0,
                   kc = ModelGet16(block + (rotation ? 4 : 2));
    const uint8_t* p = block + (rotation ? 6 : 4);
    // A track stores its times first and its values after them. A translation key takes 4 + 12 =
    // 16 bytes: with ka = 2 the times fill bytes 0 to 7, the values 8 to 31, and the next track
    // begins at 32.
    b.t = {ka, p, p + 4 * ka};
    p += 16 * ka;
    b.r = {kb, p, p + 4 * kb};
    // A rotation key is a time and four floats, 20 bytes.
    p += 20 * kb;
    b.s = {kc, p, p + 4 * kc};
    return b;
}

// The skeleton whose tracks a slot's sequence plays: its own, or a
// sub-model's of the same bone count.
const ModelSkeleton& AnimSet(const CModelInstance* m, int32_t sequence) {
    const ModelCachedSkeleton* const s = m->skeleton;
    const ModelSkeleton& k = s->skeleton;
    // An empty slot has sequence -1 and gets the model's own skeleton, so the callers need no
    // test.
    if (sequence < 0 || uint32_t(sequence) >= k.sequenceCount)
        return k;
    // The first value of a sequence's 23 value record names the set: 0 is the model itself and n
    // is subModels[n - 1]. A number out of range or an empty entry also falls back to the model.
    const uint32_t set = k.sequences[23 * sequence];
    if (set == 0 || set > s->subModels.size() || !s->subModels[set - 1])
        return k;
    const ModelSkeleton& sub = s->subModels[set - 1]->skeleton;
    // The caller indexes boneTracks with this model's bone numbers, so a sub-model with a
    // different bone count cannot be used.
    return sub.boneCount == k.boneCount && sub.boneTracks.size() == k.boneCount ? sub : k;
}

Vec4 Row(const float r[4]) { return {r[0], r[1], r[2], r[3]}; }

void LoadRows(const float rows[3][4]) { GrTransLoadAxes(GR_STACK_MODEL, Row(rows[0]), Row(rows[1]), Row(rows[2])); }

void Billboard(uint32_t flags, const MdlViewRows& view) {
    if (!(flags & (kBoneBillboard | kBoneUpright)))
        return;
    // Dropping the rotation gathered from the parents makes the bone face the view while its
    // position stays.
    GrTransStrip(GR_STACK_MODEL, GR_STRIP_ROTATION);
    // When both flags are set, upright wins.
    LoadRows(flags & kBoneUpright ? view.upright : view.camera);
}

// One bone from its parent: translation, rotation, billboard, scale.
void PoseBone(const float base[3], uint32_t flags, const BoneTracks& a, int32_t ta, const BoneTracks* b, int32_t tb,
              float w, const MdlViewRows& view) {
    // The tracks hold offsets from the bone's base position. With base 1, a at 2, b at 6 and w =
    // 0.25 the result is 1 + 0.75 x 2 + 0.25 x 6 = 4.
    float translation[3] = {base[0], base[1], base[2]};
    float v[3];
    if (a.t.count) {
        MdlSampleVector(a.t, ta, v);
        // With a second set present, a's offset is scaled by 1 - w even if b has no translation
        // keys; the missing track counts as no offset.
        for (int i = 0; i < 3; ++i)
            translation[i] += (b ? 1 - w : 1) * v[i];
    }
    if (b && b->t.count) {
        MdlSampleVector(b->t, tb, v);
        for (int i = 0; i < 3; ++i)
            translation[i] += w * v[i];
    }
    const bool rotated = a.r.count || (b && b->r.count);
    if (rotated) {
        // A set without rotation keys takes part in the blend as the identity rotation.
        float qa[4] = {0, 0, 0, 1}, qb[4] = {0, 0, 0, 1}, q[4];
        if (a.r.count)
            MdlSampleQuat(a.r, ta, qa);
        if (b) {
            if (b->r.count)
                MdlSampleQuat(b->r, tb, qb);
            MdlQuatBlend(qa, qb, w, q);
        } else {
            std::memcpy(q, qa, sizeof(q));
        }
        float rows[3][4];
        // The rows carry the translation as well, so the plain translate is needed just for bones
        // without rotation keys.
        MdlQuatRows(q, translation, rows);
        LoadRows(rows);
    } else {
        GrTransTranslate(GR_STACK_MODEL, {translation[0], translation[1], translation[2]});
    }
    // Stands between rotation and scale: the position is already reached, and the bone's own scale
    // then acts along the billboard's axes.
    Billboard(flags, view);
    if (a.s.count || (b && b->s.count)) {
        // A missing scale track counts as 1: with sa = 2, no keys in b and w = 0.5 the scale is
        // 1.5.
        float sa[3] = {1, 1, 1}, sb[3] = {1, 1, 1}, s[3];
        if (a.s.count)
            MdlSampleVector(a.s, ta, sa);
        if (b && b->s.count)
            MdlSampleVector(b->s, tb, sb);
        for (int i = 0; i < 3; ++i)
            s[i] = b ? (1 - w) * sa[i] + w * sb[i] : sa[i];
        GrTransScale(GR_STACK_MODEL, s[0], s[1], s[2]);
    }
}

// Whether the bones' levels keep stack 2 inside its levels from depth.
bool LevelsFit(const ModelSkeleton& k, uint32_t depth) {
    // Follows the depth through the bones without touching the stack. It is signed and 64 bits
    // wide so that d + 1 - n cannot wrap.
    int64_t d = depth;
    for (uint32_t j = 0; j < k.boneCount; ++j) {
        const uint32_t n = ModelGet32(k.bones + 16 * j + 12) & kBoneLevels;
        // A rewind by n levels changes the depth by 1 - n: from depth 1, levels 0, 0 and 2 lead to
        // 2, 3 and 2. A bone that would reach the limit, or drop more levels than there are, fails
        // the whole skeleton.
        if (d + 1 >= int64_t(GR_STACK_LEVELS) || int64_t(n) > d + 1)
            return false;
        d = d + 1 - n;
    }
    return true;
}

// Carries the instance through the untyped context pointer of MdlEvaluateSwitches.
struct SwitchContext {
    CModelInstance* m;
};

// Applies a part group's entries as its switch turns on or off.
void ApplyGroup(void* context, uint32_t track, bool on) {
    CModelInstance* const m = static_cast<SwitchContext*>(context)->m;
    const ModelGeometry& geo = m->geometry->geometry;
    // A switch track without a part group has nothing to change and is passed over without a
    // message.
    if (track >= geo.partGroups.size())
        return;
    const ModelPartGroup& group = geo.partGroups[track];
    for (uint32_t e = 0; e < group.count; ++e) {
        const uint32_t kind = ModelGet32(group.entries + 8 * e), index = ModelGet32(group.entries + 8 * e + 4);
        // Becomes true when the entry's target exists. Unknown kinds and missing targets leave it
        // false and end in the error message below.
        bool applied = false;
        switch (kind) {
        case 0:
        case 5:
            // The assignment inside the condition is intended: it records whether the target
            // exists and guards the access in the same step.
            if ((applied = index < geo.geosets.size() && m->grModel)) {
                GrModelShowPart(m->grModel, index, on ? 1 : 0);
                if ((m->flags & MDL_INST_DEBUG_TRANSFORMS) && m->debugModel)
                    GrModelShowPart(m->debugModel, index, on ? 1 : 0);
            }
            break;
        case 1:
            if ((applied = index < m->lights.size() && m->lights[index])) {
                if (on)
                    GrLightEnable(m->lights[index]);
                else
                    GrLightDisable(m->lights[index]);
            }
            break;
        case 3:
            // A link that is not live keeps its children, but UpdateChildren and AppendUnchanged
            // pass over them, apart from children flagged to update regardless.
            if ((applied = index < m->links.size()))
                m->links[index].live = on ? 1 : 0;
            break;
        case 2:
            if ((applied = index < m->clouds.size()))
                m->clouds[index].enabled = on ? 1 : 0;
            break;
        case 4:
            // Cloth parts follow the geosets and the emitter parts: with 3 geosets and 2 emitters,
            // cloth 1 is part 3 + 2 + 1 = 6.
            if ((applied = index < m->cloth.size() && m->grModel))
                GrModelShowPart(m->grModel, uint32_t(geo.geosets.size()) + geo.emitterCount + index, on ? 1 : 0);
            break;
        default:
            break;
        }
        if (!applied)
            LogMsg(LOG_LEVEL_ERROR, "Model: part group %u entry of kind %u names %u, which the model lacks", track, kind, index);
    }
}

// Places the children linked at a link point from the top of stack 2 (the
// posed bone): those placed by the link point (flag 0x8000) as by
// ModelSetPosition, the others by their transform 0 (the top moved to the
// link location) with their position at the offset.
void PlaceChildren(const ModelLinkPoint& p, const Vec3& offset) {
    for (HModel handle : p.children) {
        CModelInstance* const child = ModelInstanceOf(handle);
        if (child->flags & MDL_INST_PLACED_BY_LINK) {
            // The default up axis, turned by the posed bone. Position and direction were already
            // transformed by MdlPoseBones, so p must be filled before this call.
            Vec3 up = {0, 0, -1};
            GrTransTransformDirections(GR_STACK_MODEL, 0, 1, &up);
            const float upward[3] = {up.x, up.y, up.z};
            // Such a child gets a complete placement of its own, and UpdateChildren leaves it out.
            MdlPlaceOriented(child, p.position, p.direction, upward);
            continue;
        }
        child->position[0] = offset.x;
        child->position[1] = offset.y;
        child->position[2] = offset.z;
        if (child->grModel) {
            // The push keeps the offset away from the bone's transform, which the next child, the
            // emitter shapes and the following bones still need.
            GrTransPush(GR_STACK_MODEL);
            GrTransTranslate(GR_STACK_MODEL, offset);
            // Kept in the child's transform 0 until UpdateChildren loads it back as the base for
            // the child's own pose.
            GrModelSetTransform(child->grModel, 0);
            GrTransPop(GR_STACK_MODEL, 1);
        }
    }
}

// The emitter shapes bound to link location link (the next ones in the
// reader's order): each emitter takes the link location in the space of
// transform 0 (the root slot for an emitter of bone -1).
void PlaceShapes(CModelInstance* m, uint32_t link, const Vec3& offset, uint32_t* cursor) {
    const ModelGeometry& geo = m->geometry->geometry;
    // The cursor is shared by the calls for successive links and moves forward only, so the shapes
    // have to be stored in link order; one out of order would stop the walk there.
    for (; *cursor < geo.shapes.size() && geo.shapes[*cursor].record[16] == link; ++*cursor) {
        const ModelEmitterShape& s = geo.shapes[*cursor];
        // The shape is skipped, but the loop still moves the cursor past it, so the shapes behind
        // it are reached.
        if (s.emitter >= m->clouds.size() || *cursor >= m->shapeEmitters.size() || m->shapeEmitters[*cursor] < 0)
            continue;
        // Emitter records are 88 bytes long. The bone is read as signed because -1 stands for no
        // bone.
        const int32_t bone = int32_t(ModelGet32(geo.emitters + 88 * s.emitter + 4));
        GrTransPush(GR_STACK_MODEL);
        GrTransTranslate(GR_STACK_MODEL, offset);
        // Two levels are needed: the lower one holds the link location, the upper one the
        // reference transform, whose inverse is folded into the lower one by the pop.
        GrTransPush(GR_STACK_MODEL);
        GrModelLoadTransform(m->grModel, bone < 0 ? geo.transformSlots : 0);
        GrTransPopInverse(GR_STACK_MODEL);
        GrCloudSetEmitterTransform(m->clouds[s.emitter].cloud, m->shapeEmitters[*cursor]);
        GrTransPop(GR_STACK_MODEL, 1);
    }
}

// The streak points of link location link (the next segments whose first
// link location it is): their endpoint vectors turned by the posed bone.
void PoseStreakEnds(CModelInstance* m, uint32_t link, uint32_t* cursor) {
    const ModelGeometry& geo = m->geometry->geometry;
    // Segments are 84 bytes long and must be stored in the order of their first link, since the
    // cursor does not go back.
    for (; *cursor < geo.segmentCount && ModelGet32(geo.segments + 84 * *cursor + 12) == link; ++*cursor) {
        // The cursor advances even without a streak point to fill, because MdlPoseBones compares
        // the final count with segmentCount.
        if (*cursor >= m->streakPoints.size())
            continue;
        const uint8_t* const r = geo.segments + 84 * *cursor + 20;
        Vec3 ends[2] = {{ModelGetFloat(r), ModelGetFloat(r + 4), ModelGetFloat(r + 8)},
                        {ModelGetFloat(r + 12), ModelGetFloat(r + 16), ModelGetFloat(r + 20)}};
        // Transformed as directions, so the bone turns the two ends but its position is not added.
        GrTransTransformDirections(GR_STACK_MODEL, 0, 2, ends);
        float* const out = m->streakPoints[*cursor].ends;
        const float values[6] = {ends[0].x, ends[0].y, ends[0].z, ends[1].x, ends[1].y, ends[1].z};
        std::memcpy(out, values, sizeof(values));
    }
}

}  // namespace

void MdlViewRowsFromDirection(const float v[3], MdlViewRows* rows) {
    // The rows face back along the view direction. The vector must not be zero, since its length
    // is divided by below; ModelSetView ensures that by skipping vertical and zero directions.
    const float d[3] = {-v[0], -v[1], -v[2]};
    const float s2 = std::sqrt(d[1] * d[1] + d[0] * d[0]);
    // The horizontal unit vector at right angles to d. For a vertical direction, where none can be
    // derived, it falls back to (1, 0).
    const float s[2] = {s2 > 0 ? d[1] / s2 : 1, s2 > 0 ? -d[0] / s2 : 0};
    const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float f[3] = {d[0] / dl, d[1] / dl, d[2] / dl};
    // The columns are the side vector, the facing vector and their cross product. For v = (0, 1,
    // 0) the side is (-1, 0, 0) and the facing is (0, -1, 0), a half turn about z.
    const float camera[3][4] = {{s[0], f[0], f[2] * s[1], 0},
                                {s[1], f[1], -f[2] * s[0], 0},
                                {0, f[2], s[0] * f[1] - s[1] * f[0], 0}};
    // Uses the side vector alone, so this version turns about z and does not tilt with the camera.
    const float upright[3][4] = {{s[0], -s[1], 0, 0}, {s[1], s[0], 0, 0}, {0, 0, 1, 0}};
    std::memcpy(rows->camera, camera, sizeof(camera));
    std::memcpy(rows->upright, upright, sizeof(upright));
}

void MdlPoseBones(CModelInstance* m, float w, const MdlViewRows& view) {
    if (!(m->flags & MDL_INST_RENDERABLE))
        return;
    const ModelSkeleton& k = m->skeleton->skeleton;
    const ModelGeometry& geo = m->geometry->geometry;
    // Remembered so that the levels added by the bones can be taken off at the end.
    const uint32_t depth = GrTransGetDepth(GR_STACK_MODEL);
    // Checked before the first bone, so that a skeleton that does not fit leaves the stack and the
    // old pose untouched.
    if (!LevelsFit(k, depth)) {
        LogMsg(LOG_LEVEL_ERROR, "Model: bone levels beyond the transform stack; not posed");
        return;
    }
    const ModelSkeleton& setA = AnimSet(m, m->slots[0].sequence);
    const ModelSkeleton& setB = AnimSet(m, m->slots[1].sequence);
    // Running positions in the slots, links, lights, emitter shapes and streak segments. The file
    // stores these in bone order, so one pass over the bones serves them without a search.
    uint32_t slot = 0, link = 0, light = 0, shape = 0, segment = 0;
    size_t next = 0;   // the next deformer record
    for (uint32_t j = 0; j < k.boneCount; ++j) {
        const uint8_t* const bone = k.bones + 16 * j;
        const uint32_t flags = ModelGet32(bone + 12);
        const float base[3] = {ModelGetFloat(bone), ModelGetFloat(bone + 4), ModelGetFloat(bone + 8)};
        // The low byte of the flags says how many levels to go back to reach the parent, so bones
        // have to be posed in file order.
        GrTransRewind(GR_STACK_MODEL, flags & kBoneLevels);
        const BoneTracks a = TracksOf(setA.boneTracks[j], true);
        // The bone's deformer records (the list is sorted by bone): each
        // blends its sequence's block of the bone at its own time in with
        // its weight; the last one on a bone determines the pose.
        const ModelDeformer* deformer = nullptr;
        // The test is <= j, so records of earlier bones are passed over as well and the cursor
        // cannot get stuck on one.
        for (; next < m->deformers.size() && m->deformers[next].bone <= j; ++next)
            if (m->deformers[next].bone == j)
                deformer = &m->deformers[next];
        if (deformer) {
            // A deformer takes the place of slot 1 in the blend: on this bone the cross-fade
            // weight w has no effect.
            const BoneTracks d = TracksOf(AnimSet(m, deformer->slot.sequence).boneTracks[j], true);
            PoseBone(base, flags, a, m->slots[0].time, &d, deformer->slot.time, deformer->weight, view);
        } else if (w != 0) {
            const BoneTracks b = TracksOf(setB.boneTracks[j], true);
            PoseBone(base, flags, a, m->slots[0].time, &b, m->slots[1].time, w, view);
        } else {
            PoseBone(base, flags, a, m->slots[0].time, nullptr, 0, 0, view);
        }
        // Lights belong to the flagged bones in order: the first such bone carries light 0, the
        // next one light 1.
        if ((flags & kBoneLight) && light < geo.lightCount) {
            const uint8_t* const r = geo.lights + 28 * light;
            const Vec3 v = {ModelGetFloat(r + 16), ModelGetFloat(r + 20), ModelGetFloat(r + 24)};
            if (HGrLight handle = light < m->lights.size() ? m->lights[light] : nullptr) {
                if (r[0] == 0)   // a directional light
                    GrLightSetDirection(handle, v, 1);
                else
                    GrLightSetPosition(handle, v, 1);
            }
            // Counted even without a handle, so that later bones keep their lights.
            ++light;
        }
        // Bits 8 to 12 of the flags hold the number of link locations, at most 31.
        const uint32_t links = (flags >> 8) & 0x1F;
        for (uint32_t l = 0; l < links && link < k.linkCount; ++l, ++link) {
            const uint8_t* const r = k.links + 24 * link;
            Vec3 at = {ModelGetFloat(r + 4), ModelGetFloat(r + 8), ModelGetFloat(r + 12)};
            Vec3 forward = {0, 1, 0};
            // Changes the vector in place, which is why the untouched offset is read again from
            // the record further down.
            GrTransTransformPoints(GR_STACK_MODEL, 0, 1, &at);
            GrTransTransformDirections(GR_STACK_MODEL, 0, 1, &forward);
            ModelLinkPoint& p = m->links[link];
            p.position[0] = at.x;
            p.position[1] = at.y;
            p.position[2] = at.z;
            p.direction[0] = forward.x;
            p.direction[1] = forward.y;
            p.direction[2] = forward.z;
            p.id = ModelGet32(r);
            const Vec3 offset = {ModelGetFloat(r + 4), ModelGetFloat(r + 8), ModelGetFloat(r + 12)};
            // The three helpers work on the posed bone at the top of the stack, so they must run
            // before the base is taken off.
            PlaceChildren(p, offset);
            PlaceShapes(m, link, offset, &shape);
            PoseStreakEnds(m, link, &segment);
        }
        // Moves the origin back from the bone's base, so geometry and child bases can be given in
        // model space. A bone with base z = 2 and no motion ends as the identity, and a child with
        // base z = 5 still lands at 5. Link offsets count from the base and are therefore handled
        // earlier.
        GrTransTranslate(GR_STACK_MODEL, {-base[0], -base[1], -base[2]});
        // A slot no part names has no place in the graphics model.
        if (!(flags & kBoneNoSlot) && slot++ < m->transformCount) {
            GrModelSetTransform(m->grModel, slot - 1);
            // A debug copy of the model (flag 0x400) takes the bones too.
            if ((m->flags & MDL_INST_DEBUG_TRANSFORMS) && m->debugModel)
                GrModelSetTransform(m->debugModel, slot - 1);
        }
    }
    // A difference means that the bones' counts and the link table disagree; the links that were
    // reached are posed all the same.
    if (link != k.linkCount)
        LogMsg(LOG_LEVEL_ERROR, "Model: the bones own %u of the %u link locations", link, k.linkCount);
    if (segment != geo.segmentCount)
        LogMsg(LOG_LEVEL_ERROR, "Model: the link locations own %u of the %u streak segments", segment, geo.segmentCount);
    // Takes off the levels the bones left, so that the placement is on top again for the steps
    // that follow.
    const uint32_t grown = GrTransGetDepth(GR_STACK_MODEL) - depth;
    if (grown)
        GrTransPop(GR_STACK_MODEL, grown);
    m->flags |= MDL_INST_POSED;   // the link points are current
}

void MdlPoseTextures(CModelInstance* m, float w, int32_t clock) {
    if (!(m->flags & MDL_INST_RENDERABLE))
        return;
    const ModelSkeleton& k = m->skeleton->skeleton;
    for (uint32_t i = 0; i < k.textureAnimCount; ++i) {
        const uint8_t* const r = k.textureAnims + 20 * i;
        const uint32_t flags = ModelGet32(r + 12);
        const BoneTracks tr = TracksOf(k.textureAnimTracks[i], false);
        // Texture animations do not inherit from one another, so each starts from the identity.
        GrTransIdentity(GR_STACK_TEXTURE);
        // Translation base + sum of weight x T, scale sum of weight x S.
        float t[3] = {ModelGetFloat(r), ModelGetFloat(r + 4), ModelGetFloat(r + 8)};
        float s[3] = {0, 0, 0};
        // Without scale keys s stays 0, and applying it would collapse the texture to a point, so
        // the scale step is left out.
        const bool scaled = tr.s.count != 0;
        auto add = [&](int32_t time, float weight) {
            float v[3];
            if (tr.t.count) {
                MdlSampleVector(tr.t, time, v);
                for (int c = 0; c < 3; ++c)
                    t[c] += weight * v[c];
            }
            if (scaled) {
                MdlSampleVector(tr.s, time, v);
                for (int c = 0; c < 3; ++c)
                    s[c] += weight * v[c];
            }
        };
        if (flags & kAnimFreeRunning) {
            // The animation repeats after the later of its two last keys: with a last key at
            // 40000, clock 100000 gives time 20000. If both tracks end at 0 the time is 0, which
            // also avoids a division by zero.
            const int32_t last = std::max(MdlTrackLastTime(tr.t), MdlTrackLastTime(tr.s));
            add(last > 0 ? int32_t(int64_t(clock) % last) : 0, 1);
        } else if (w != 0) {
            // The two weights add up to 1, so equal values in both slots give the same result as
            // one slot alone.
            add(m->slots[0].time, 1 - w);
            add(m->slots[1].time, w);
        } else {
            add(m->slots[0].time, 1);
        }
        GrTransTranslate(GR_STACK_TEXTURE, {t[0], t[1], t[2]});
        if (scaled)
            GrTransScale(GR_STACK_TEXTURE, s[0], s[1], s[2]);
        // Moves the texture's centre to the origin before the scale applies, so scaling works
        // about (0.5, 0.5) and t is where the centre ends up.
        GrTransTranslate(GR_STACK_TEXTURE, {-0.5f, -0.5f, 0});
        if (flags & kAnimMapSigned) {
            // The last step added acts first on a coordinate: (-1, 1) is scaled to (-0.5, -0.5)
            // and shifted to (0, 0).
            GrTransTranslate(GR_STACK_TEXTURE, {0.5f, 0.5f, 0});
            GrTransScale(GR_STACK_TEXTURE, 0.5f, -0.5f, 1);
        }
        GrModelSetTexTransform(m->grModel, i);
    }
}

void MdlPoseColours(CModelInstance* m, int32_t clock) {
    // Without colour tracks the work is needed once after a change, which the pending flag asks
    // for.
    if (!(m->flags & MDL_INST_RENDERABLE) || !(m->flags & (MDL_INST_COLOURS_ANIMATED | MDL_INST_COLOURS_PENDING)))
        return;
    const bool pending = (m->flags & MDL_INST_COLOURS_PENDING) != 0;
    // Cleared before the test for fixed colours, so an instance with fixed colours does not keep
    // the request.
    m->flags &= ~MDL_INST_COLOURS_PENDING;
    const uint32_t base = ModelBaseColour(m);
    if (m->flags & MDL_INST_FIXED_COLOURS)
        return;
    const ModelGeometry& geo = m->geometry->geometry;
    const ModelSkeleton& k = m->skeleton->skeleton;
    const std::vector<ModelTrackRecord>& setA = k.trackSets[0];
    const float alphaScale = float(m->alpha) / 255.0f;
    // Static, cloud, cloth and bolt parts in drawing order (streaks keep
    // their own colours). Static and cloth parts of a programmed table-1
    // material, and cloud and bolt parts whose material has its own colour
    // track, have no row.
    const std::vector<uint32_t> parts = ModelPartMaterials(m);
    // Part numbers run through the geosets, clouds, cloth pieces and bolts in this order; the
    // streaks come after them and are left out by the loop's limit.
    const uint32_t clouds = uint32_t(geo.geosets.size()), cloth = clouds + uint32_t(m->clouds.size());
    const uint32_t bolts = cloth + uint32_t(m->cloth.size()), streaks = bolts + uint32_t(m->bolts.size());
    for (uint32_t part = 0; part < streaks && part < parts.size(); ++part) {
        const uint32_t material = parts[part];
        const ModelMaterial& mat = geo.materials[material];
        // Rows count from 1, and 0 means that the material has no colour track.
        uint32_t row = material < m->geometry->build.colourRows.size() ? m->geometry->build.colourRows[material] : 0;
        const bool ownTrack = (part >= clouds && part < cloth) || part >= bolts;
        if (ownTrack ? (mat.flags2 & 0x01) != 0 : (mat.table == 1 && mat.shaderKind != 0))
            row = 0;
        if (row) {
            // White at the instance's alpha, used when the row lies beyond the track set.
            uint8_t c[4] = {255, 255, 255, uint8_t(255 * alphaScale)};
            if (row - 1 < setA.size()) {
                const ModelTrackRecord& r = setA[row - 1];
                const MdlTrack track = {r.count, r.times, r.values};
                // A material either follows the main sequence or runs on the global clock, so it
                // can keep moving while the sequence is held.
                const int32_t t = (mat.flags2 & 0x04) ? m->slots[0].time : MdlTrackFreeTime(track, clock);
                MdlSampleColour(track, t, alphaScale, c);
            }
            // Packed with the first component in the lowest byte and alpha in the highest.
            GrModelSetPartColor(m->grModel, part,
                                uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24);
        } else if (pending) {
            GrModelSetPartColor(m->grModel, part, base);
        }
    }
}

void MdlPoseConstants(CModelInstance* m, int32_t clock) {
    if (!(m->flags & MDL_INST_RENDERABLE) || !(m->flags & MDL_INST_CONSTANTS_ANIMATED))
        return;
    const ModelGeometry& geo = m->geometry->geometry;
    const ModelSkeleton& k = m->skeleton->skeleton;
    const std::vector<uint32_t>& rows = m->geometry->build.constantRows;
    // The value of constant i: scalar kinds (flag 0x02) give (v, v, v, v),
    // the byte track v / 255; colours give bytes 2, 1, 0, 3 / 255.
    auto value = [&](uint32_t i, float out[4]) {
        // Zeros remain for a constant without a row or with a row beyond its track set.
        out[0] = out[1] = out[2] = out[3] = 0;
        const ModelConstant& c = geo.constants[i];
        const uint32_t kind = c.value0 & 0x06;
        // The two kind bits choose the track set: 6 takes set 3 (bytes), 2 takes set 2 (scalars),
        // 4 takes set 0 (colours) and 0 takes set 4 (four floats). The sampler chosen below must
        // match the set.
        const uint32_t set = kind == 0x06 ? 3 : kind == 0x02 ? 2 : kind == 0x04 ? 0 : 4;
        const uint32_t row = i < rows.size() ? rows[i] : 0;
        if (row == 0 || row > k.trackSets[set].size())
            return;
        const ModelTrackRecord& r = k.trackSets[set][row - 1];
        const MdlTrack track = {r.count, r.times, r.values};
        // Bit 0 ties the constant to the main sequence; without it the track runs on the global
        // clock.
        const int32_t t = (c.value0 & 0x01) ? m->slots[0].time : MdlTrackFreeTime(track, clock);
        if (kind == 0x06) {
            out[0] = out[1] = out[2] = out[3] = float(MdlSampleByte(track, t)) / 255.0f;
        } else if (kind == 0x02) {
            out[0] = out[1] = out[2] = out[3] = MdlSampleScalar(track, t);
        } else if (kind == 0x04) {
            uint8_t bytes[4];
            MdlSampleColour(track, t, 1.0f, bytes);
            // Swaps the first and third component; alpha stays last.
            const uint8_t order[4] = {bytes[2], bytes[1], bytes[0], bytes[3]};
            for (int j = 0; j < 4; ++j)
                out[j] = float(order[j]) / 255.0f;
        } else {
            MdlSampleFloat4(track, t, out);
        }
    };
    // Has to match the materials being drawn: a model below full alpha uses the second set unless
    // its colours are fixed. The value ranges are read from that same set.
    const MdlMaterialSet* const set =
        !(m->flags & MDL_INST_FIXED_COLOURS) && m->alpha < 255 ? m->sets[1] : m->sets[0];
    const std::vector<uint32_t> parts = ModelPartMaterials(m);
    for (uint32_t part = 0; part < parts.size(); ++part) {
        const uint32_t material = parts[part];
        if (material >= set->rangeFirst.size())
            continue;
        // The material's constants are the entries from rangeFirst up to, but not including,
        // rangeEnd; equal bounds mean that it has none.
        for (uint32_t v = set->rangeFirst[material]; v < set->rangeEnd[material]; ++v) {
            const uint32_t index = set->values[v];
            if (index >= geo.constants.size())
                continue;
            float out[4];
            value(index, out);
            GrModelSetPartConstant(m->grModel, part, geo.constants[index].id, out);
        }
    }
}

void MdlPoseSwitches(CModelInstance* m) {
    SwitchContext context{m};
    // Switches follow the time of slot 0 alone; the fading partner and the deformers have no
    // influence.
    MdlEvaluateSwitches(m->skeleton->skeleton, m->slots[0].time, &m->switches, ApplyGroup, &context);
}

MdlLightValues MdlSampleLightTrack(const uint8_t* track, const uint8_t* light, int32_t t) {
    // Starts from the light's fixed record, so a value without a track keeps it. The record holds
    // the type in byte 0, the colour in bytes 1 to 3 and three floats from byte 4.
    MdlLightValues v;
    v.rgb[0] = light[1];
    v.rgb[1] = light[2];
    v.rgb[2] = light[3];
    v.intensity = ModelGetFloat(light + 4);
    v.rangeNear = ModelGetFloat(light + 8);
    v.rangeFar = ModelGetFloat(light + 12);
    // Colour, intensity, near and far tracks follow one another: n times,
    // then n values of 3 bytes (colour) or a float.
    const uint8_t* p = track + 24;
    float* const scalars[3] = {&v.intensity, &v.rangeNear, &v.rangeFar};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t n = ModelGet32(track + 8 + 4 * i);
        const MdlTrack tr = {n, p, p + 4ull * n};
        if (n && i == 0)
            MdlSampleColour3(tr, t, v.rgb);
        else if (n)
            *scalars[i - 1] = MdlSampleScalar(tr, t);
        // A colour key takes 4 + 3 = 7 bytes, the others 4 + 4 = 8. Two colour keys take 14 bytes,
        // so the intensity track then starts at 38 and need not be aligned.
        p += (i == 0 ? 7ull : 8ull) * n;
    }
    return v;
}

void MdlPoseLights(CModelInstance* m) {
    const ModelGeometry& geo = m->geometry->geometry;
    for (const uint8_t* track : geo.lightTracks) {
        // Lights are numbered from 1 here, so 0 is rejected with the numbers that are too large.
        const uint32_t number = ModelGet32(track);
        if (number < 1 || number > m->lights.size() || number > geo.lightCount) {
            LogMsg(LOG_LEVEL_ERROR, "Model: a light track of light %u of the %u lights", number, uint32_t(m->lights.size()));
            continue;
        }
        const HGrLight light = m->lights[number - 1];
        if (!light)
            continue;
        const MdlLightValues v = MdlSampleLightTrack(track, geo.lights + 28 * (number - 1), m->slots[0].time);
        GrLightSetColor(light, uint32_t(v.rgb[0]) << 16 | uint32_t(v.rgb[1]) << 8 | v.rgb[2], v.intensity);
        // A far range of 0 means that none is given, and the light keeps the range it has.
        if (v.rangeFar != 0)
            GrLightSetRange(light, v.rangeNear, v.rangeFar);
    }
}

// ---- The per-frame driver ----------------------------------------------------------------------------

namespace {

// A view record: the camera position and the billboard rows of its
// direction.
struct ViewRecord {
    float position[3] = {};
    MdlViewRows rows;
};
// The base record and up to eight pushed ones.
constexpr uint32_t kMaxViews = 9;
// Flag bits of the update.
constexpr uint32_t kCallerKeepDetail = 0x2;
// Also makes UpdateChildren leave out the drawing of children whose options belong to the cloud
// group.
constexpr uint32_t kCallerHideClouds = 0x4;
// The model is still advanced and posed, and its children are still handled; just its own graphics
// model stays off the list.
constexpr uint32_t kCallerNoSelf = 0x8;
constexpr uint32_t kCallerHideStatic = 0x10;
// Flags that make the update do more than re-append the graphics model.
constexpr uint32_t kUpdateFlags = 0xFC000000;
// A child result with any of these makes the parent changed.
constexpr uint32_t kChildChangedFlags = ~uint32_t(0x3FFFFFF);
// Skeleton option flags of a child: its clouds hide with the parent's
// (0xf2), it sits at the parent's position unturned (0x40), it takes the
// parent's rows (0x80 and up).
constexpr uint32_t kSkelCloudChild = 0xF2;
constexpr uint32_t kSkelTranslateOnly = 0x40;
constexpr uint32_t kSkelParentRows = ~uint32_t(0x7F);
// Flags an unlink clears on the child.
constexpr uint32_t kLinkFlags = MDL_INST_LINKED | MDL_INST_LINK_FINISH | MDL_INST_PLACED_BY_LINK | MDL_INST_FOLLOWS |
                                MDL_INST_SHARES_OPACITY;

// Model time in units. It wraps, so sums and differences are formed in unsigned arithmetic.
int32_t g_clock = 0;
float g_wind[3] = {};
// This and g_fullDetail are counters rather than flags, so that requests may nest.
int32_t g_deferUpdates = 0;
int32_t g_fullDetail = 0;

std::vector<ViewRecord>& Views() {
    // Starts with one record, and ModelPopView asserts that it stays, so back() has something to
    // return.
    static std::vector<ViewRecord> views(1);
    return views;
}

const float kForward[3] = {0, 1, 0};
const float kUp[3] = {0, 0, -1};

float Length2(const float v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// The impostor keeps a placement of its own, so the functions that set position and axes end with
// this call.
void Inform(const CModelInstance* m) { MdlImpostorPlace(m->impostorId, m->position, m->forward, m->up); }

// Stack 2 holds the model's placement: its rows (or a translation), scaled.
void LoadPlacement(const CModelInstance* m) {
    // Starts from the identity, so nothing left on the stack by an earlier model enters the
    // placement.
    GrTransIdentity(GR_STACK_MODEL);
    if (m->flags & MDL_INST_ORIENTED) {
        float rows[3][4];
        ModelMakeTransformRows(m->position, m->forward, m->up, 1, rows);
        LoadRows(rows);
    } else {
        GrTransTranslate(GR_STACK_MODEL, {m->position[0], m->position[1], m->position[2]});
    }
    // Comes last and therefore acts in the model's own space: the size changes, the position does
    // not.
    if (m->scale != 1.0f)
        GrTransScaleUniform(GR_STACK_MODEL, m->scale);
}

}  // namespace

void MdlLoadPlacement(const CModelInstance* m) { LoadPlacement(m); }

namespace {

// The top of stack 2 becomes transform 0 of the graphics model and of the
// debug model.
void StoreTransform(const CModelInstance* m) {
    if (m->grModel)
        GrModelSetTransform(m->grModel, 0);
    if (m->debugModel)
        GrModelSetTransform(m->debugModel, 0);
}

void Append(Array* list, HGrModel model) { ArrayAdd(list, sizeof(HGrModel), &model); }

// Appends the graphics model (unless fully transparent) and the debug model.
void AppendSelf(const CModelInstance* m, Array* list) {
    // A fully transparent model is left off the list, but its debug model is still shown.
    if (m->grModel && m->alpha != 0)
        Append(list, m->grModel);
    if (m->debugModel)
        Append(list, m->debugModel);
}

// An unchanged model only re-appends what it draws, and that of its live
// linked children.
void AppendUnchanged(const CModelInstance* m, Array* list) {
    // The transforms of the last full update are still valid, so this walk does not pose anything.
    AppendSelf(m, list);
    if (!(m->flags & MDL_INST_RENDERABLE))
        return;
    for (const ModelLinkPoint& link : m->links)
        if (link.live)
            for (HModel child : link.children)
                AppendUnchanged(ModelInstanceOf(child), list);
}

void ShowParts(CModelInstance* m, uint32_t first, uint32_t count, bool shown) {
    for (uint32_t i = 0; i < count; ++i)
        GrModelShowPart(m->grModel, first + i, shown ? 1 : 0);
}

// The fade-in of a drawing update: a model waits for its materials and
// then fades in over 0.4 s from the moment they were ready; one whose
// materials were ready at once shows its target alpha.
void FadeIn(HModel handle, CModelInstance* m) {
    // Until the materials are ready the model is marked as fading. If they are ready at the first
    // drawing update that mark is missing, and the model goes straight to its target.
    if (!(m->buildFlags & MDL_BUILD_READY)) {
        if (ModelMaterialsReady(handle)) {
            m->buildFlags |= MDL_BUILD_READY;
            m->fadeStart = g_clock;
        } else {
            m->buildFlags |= MDL_BUILD_FADING;
        }
        m->flags |= MDL_CREATE_READY;
    }
    if ((m->buildFlags & MDL_BUILD_READY) && (m->buildFlags & MDL_BUILD_FADING)) {
        const float target = float(m->opacity) / 255.0f;
        int32_t alpha;
        // The clock wraps: the time since the fade began is taken modulo 2^32.
        const int32_t since = int32_t(uint32_t(g_clock) - uint32_t(m->fadeStart));
        if (since < MDL_FADE_IN_UNITS) {
            // The factor reaches 1 after 40000 units. With opacity 255 and 10000 units gone the
            // alpha is 0.25 x 255, cut to 63.
            alpha = int32_t(target * float(since) * 0.000025f * 255.0f);
        } else {
            m->buildFlags &= ~MDL_BUILD_FADING;
            alpha = int32_t(target * 255.0f);
        }
        ModelSetInstanceAlpha(m, alpha);
    } else if (m->alpha != m->opacity && !(m->flags & MDL_INST_IMPOSTOR)) {
        ModelSetInstanceAlpha(m, m->opacity);
    }
}

// Drops child (at index i of the link's list) from the parent.
void Unlink(CModelInstance* parent, ModelLinkPoint* link, size_t i) {
    const HModel handle = link->children[i];
    // The last child moves into place i. The order of the list changes, and a caller that loops
    // over it must look at i again.
    link->children[i] = link->children.back();
    link->children.pop_back();
    CModelInstance* const c = ModelInstanceOf(handle);
    MdlFxUnbindSurfaceShapes(c);
    // Marked as changed so that the next update of the child is a full one.
    c->flags = (c->flags & ~kLinkFlags) | MDL_INST_CHANGED;
    --parent->linkedChildren;
    // Gives up the link's hold on the child, which may end its life, so it comes after the last
    // use of c.
    HandleClose(handle);
}

uint32_t FullUpdate(HModel handle, CModelInstance* m, int32_t units, Array* list, uint32_t callerFlags);

// The linked children of a posed model: each on the transform its link
// point gave it, at its level of detail, updated with the parent's time.
void UpdateChildren(CModelInstance* m, int32_t units, Array* list, uint32_t callerFlags) {
    uint32_t results = 0;
    for (ModelLinkPoint& link : m->links) {
        for (size_t i = 0; i < link.children.size();) {
            const HModel handle = link.children[i];
            CModelInstance* const c = ModelInstanceOf(handle);
            const uint32_t options = c->skeleton->skeleton.optionFlags;
            // Children of a link that is switched off are normally left alone; a flag on the
            // instance or its skeleton keeps them running.
            const bool updated = link.live || (c->flags & MDL_INST_UPDATE_UNLINKED) ||
                                 (c->skeleton->skeleton.flags & MDL_SKEL_FLAG_0x01);
            // A child placed by its link point already has a placement of its own and is not
            // updated from here.
            if (!updated || (c->flags & MDL_INST_PLACED_BY_LINK)) {
                ++i;
                continue;
            }
            // A copy for this child, so that the added bit does not reach its siblings.
            uint32_t flags = callerFlags;
            if ((callerFlags & kCallerHideClouds) && (options & kSkelCloudChild))
                flags |= kCallerNoSelf;
            GrTransPush(GR_STACK_MODEL);
            // Loads what PlaceChildren stored while the bones were posed, so the parent must be
            // posed first.
            if (c->grModel)
                GrModelLoadTransform(c->grModel, 0);
            if (c->scale != 1.0f)
                GrTransScaleUniform(GR_STACK_MODEL, c->scale);
            // The child's level of detail is judged by the distance from this position, here the
            // parent's.
            std::memcpy(c->position, m->position, sizeof(c->position));
            // Replaces the link transform, scale included, by the parent's bare position.
            if (options & kSkelTranslateOnly) {
                GrTransIdentity(GR_STACK_MODEL);
                GrTransTranslate(GR_STACK_MODEL, {m->position[0], m->position[1], m->position[2]});
                StoreTransform(c);
            }
            // Comes after the translation case and wins when both options are set: the parent's
            // position and axes, without the bone's motion.
            if (options & kSkelParentRows) {
                float rows[3][4];
                ModelMakeTransformRows(m->position, m->forward, m->up, 1, rows);
                GrTransIdentity(GR_STACK_MODEL);
                LoadRows(rows);
                StoreTransform(c);
            }
            MdlChooseDetail(c, flags);
            // Length of the list before the child, needed for the check on a finished child below.
            const uint32_t before = list ? list->count : 0;
            const uint32_t result = FullUpdate(handle, c, units, list, flags);
            GrTransPop(GR_STACK_MODEL, 1);
            // A child that was told to finish leaves once its update no longer reports a change.
            if ((c->flags & MDL_INST_LINK_FINISH) && !(result & MDL_INST_CHANGED)) {
                // A finished child leaves; it must not be on the list.
                ED_ASSERT(!list || list->count == before);
                Unlink(m, &link, i);
                // No step to the next index, because Unlink has put another child in this place.
                continue;
            }
            results |= result;
            ++i;
        }
    }
    // An active child marks its parent as changed. Otherwise the parent would count as unchanged
    // next time and the child would no longer be advanced.
    if (results & kChildChangedFlags)
        m->flags |= MDL_INST_CHANGED;
}

uint32_t FullUpdate(HModel handle, CModelInstance* m, int32_t units, Array* list, uint32_t callerFlags) {
    // Comes before the early return, so the sounds are still handled when the animation has
    // nothing to do.
    if (m->flags & MDL_INST_SOUNDS)
        MdlFxMoveSounds(m);
    if (!(m->flags & MDL_INST_RENDERABLE) || !(m->flags & (MDL_INST_CHANGED | MDL_INST_PER_FRAME))) {
        if (list) {
            // A linked child can come here with a new place on the stack, so transform 0 is stored
            // although nothing is posed.
            StoreTransform(m);
            AppendSelf(m, list);
        }
        return m->flags;
    }
    // Cleared just when drawing. An update without a list leaves the mark for the next one that
    // draws.
    if (list)
        m->flags &= ~MDL_INST_CHANGED;
    const float w = MdlSeqAdvance(m, units);
    // Nothing has marked the finishing model as changed, so its sequence has run out. The
    // remaining effects decide: with none left it returns before anything is appended, as
    // UpdateChildren expects.
    if ((m->flags & MDL_INST_LINK_FINISH) && !(m->flags & MDL_INST_CHANGED)) {
        if (ModelFinishEffects(handle, 1) == 0)
            return m->flags;
        m->flags |= MDL_INST_CHANGED;
    }
    if (list) {
        // Runs before the append because it sets both the alpha and the ready flag that decide
        // whether the model is drawn.
        FadeIn(handle, m);
        if (!(callerFlags & kCallerNoSelf) && (m->buildFlags & MDL_BUILD_READY))
            AppendSelf(m, list);
    }
    MdlViewRows view;
    ModelGetView(nullptr, &view);
    // Bones come first: they fill the link points, the emitter transforms, the streak ends and the
    // children's transforms that later steps work with.
    MdlPoseBones(m, w, view);
    MdlPoseTextures(m, w, g_clock);
    MdlPoseColours(m, g_clock);
    MdlPoseConstants(m, g_clock);
    // Must come before UpdateChildren, which reads the live marks of the links set here.
    MdlPoseSwitches(m);
    if (MdlFxUpdateClouds(m, units, g_wind))
        m->flags |= MDL_INST_CLOUDS_ACTIVE;
    else
        m->flags &= ~MDL_INST_CLOUDS_ACTIVE;
    MdlFxUpdateCloth(m, units, (callerFlags & kCallerKeepDetail) ? 0 : 1, g_wind);
    MdlFxUpdateLightning(m, units);
    MdlFxUpdateStreaks(m, units, g_clock);
    MdlPoseLights(m);
    // Last, because it needs the posed links and may mark this instance as changed, which the
    // returned flags have to show.
    UpdateChildren(m, units, list, callerFlags);
    return m->flags;
}

}  // namespace

void MdlPlaceOriented(CModelInstance* m, const float position[3], const float forward[3], const float up[3]) {
    // Squared lengths save the root. The tolerance of 0.01 applies to the square: a length of
    // 1.004 gives 1.008 and passes, 1.01 gives 1.0201 and does not.
    const float f2 = Length2(forward), u2 = Length2(up);
    std::memcpy(m->position, position, sizeof(m->position));
    if (std::fabs(f2 - 1) >= 0.01f || std::fabs(u2 - 1) >= 0.01f) {
        LogMsg(LOG_LEVEL_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", double(forward[0]),
               double(forward[1]), double(forward[2]), double(f2), double(up[0]), double(up[1]), double(up[2]),
               double(u2));
        // Both axes fall back together, so a valid one is not combined with a default. The
        // position is still taken.
        std::memcpy(m->forward, kForward, sizeof(kForward));
        std::memcpy(m->up, kUp, sizeof(kUp));
    } else {
        std::memcpy(m->forward, forward, sizeof(m->forward));
        std::memcpy(m->up, up, sizeof(m->up));
    }
    m->flags |= MDL_INST_ORIENTED | MDL_INST_CHANGED;
    Inform(m);
}

void ModelSetPositionOnly(HModel model, const Vec3& position) {
    CModelInstance* const m = ModelInstanceOf(model);
    const float p[3] = {position.x, position.y, position.z};
    std::memcpy(m->position, p, sizeof(p));
    std::memcpy(m->forward, kForward, sizeof(kForward));
    std::memcpy(m->up, kUp, sizeof(kUp));
    // Without the oriented flag LoadPlacement uses a plain translation, in which the axes play no
    // part.
    m->flags = (m->flags & ~MDL_INST_ORIENTED) | MDL_INST_CHANGED;
    Inform(m);
}

void ModelSetPositionForward(HModel model, const Vec3& position, const Vec3& forward) {
    CModelInstance* const m = ModelInstanceOf(model);
    const float f[3] = {forward.x, forward.y, forward.z};
    const float f2 = Length2(f);
    // A wrong length is logged here, but the vector is still taken; MdlPlaceOriented falls back to
    // the default axes instead.
    if (std::fabs(f2 - 1) >= 0.01f)
        LogMsg(LOG_LEVEL_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", double(f[0]), double(f[1]), double(f[2]));
    const float p[3] = {position.x, position.y, position.z};
    std::memcpy(m->position, p, sizeof(p));
    std::memcpy(m->forward, f, sizeof(f));
    std::memcpy(m->up, kUp, sizeof(kUp));
    m->flags |= MDL_INST_ORIENTED | MDL_INST_CHANGED;
    Inform(m);
}

void ModelSetPosition(HModel model, const Vec3& position, const Vec3& forward, const Vec3& up) {
    const float p[3] = {position.x, position.y, position.z};
    const float f[3] = {forward.x, forward.y, forward.z};
    const float u[3] = {up.x, up.y, up.z};
    MdlPlaceOriented(ModelInstanceOf(model), p, f, u);
}

float ModelGetScale(HModel model) { return ModelInstanceOf(model)->scale; }

void ModelSetScale(HModel model, float scale) {
    // The scale must be greater than 0 and less than 10000.
    ED_ASSERT(scale > 0 && scale < 10000);
    CModelInstance* const m = ModelInstanceOf(model);
    m->scale = scale;
    m->flags |= MDL_INST_CHANGED;
}

int32_t ModelGetClock() { return g_clock; }
const float* ModelGetWind() { return g_wind; }

void ModelSetWind(const Vec3& wind) {
    g_wind[0] = wind.x;
    g_wind[1] = wind.y;
    g_wind[2] = wind.z;
}

void ModelUpdateTime(float seconds) {
    // Gets the clock as it was before this step.
    MdlImpostorTick(g_clock);
    // Fractions of a unit are dropped, so many short steps can add up to slightly less than one
    // long one.
    const int32_t units = int32_t(seconds * MDL_UNITS_PER_SECOND);
    // Added as unsigned numbers, so that the clock wraps instead of overflowing a signed one.
    g_clock = int32_t(uint32_t(g_clock) + uint32_t(units));
    ModelPreloadService();
    // The cache's clean-up every 10 s of model time and the material sets'
    // clock.
    ModelCacheAdvance(units);
}

void ModelSetView(const Vec3& position, const Vec3& direction) {
    // Changes the top record alone; views below it come back when this one is popped.
    ViewRecord& top = Views().back();
    top.position[0] = position.x;
    top.position[1] = position.y;
    top.position[2] = position.z;
    // A vertical camera has no horizontal direction for the rows: they keep
    // their previous values.
    if (direction.x == 0 && direction.y == 0)
        return;
    const float v[3] = {direction.x, direction.y, direction.z};
    MdlViewRowsFromDirection(v, &top.rows);
}

void ModelPushView() {
    std::vector<ViewRecord>& views = Views();
    ED_ASSERT(views.size() + 1 <= kMaxViews);
    // The new view begins as a copy, so what ModelSetView does not change still applies.
    const ViewRecord top = views.back();
    views.push_back(top);
}

void ModelPopView() {
    std::vector<ViewRecord>& views = Views();
    // The base record has to stay, since the other functions read back() without a test.
    ED_ASSERT(views.size() > 1);
    views.pop_back();
}

void ModelGetView(float position[3], MdlViewRows* rows) {
    const ViewRecord& top = Views().back();
    if (position)
        std::memcpy(position, top.position, sizeof(top.position));
    if (rows)
        *rows = top.rows;
}

uint32_t ModelViewDepth() { return uint32_t(Views().size()); }

// Calls have to be paired: a flag other than 0 adds a request, and 0 takes one back.
void ModelDeferUpdates(uint32_t flag) { g_deferUpdates += flag ? 1 : -1; }

void ModelForceFullDetail(uint32_t flag) { g_fullDetail += flag ? 1 : -1; }

void MdlChooseDetail(CModelInstance* m, uint32_t callerFlags) {
    if (!(m->flags & MDL_INST_RENDERABLE) || !m->grModel)
        return;
    const ModelGeometry& geo = m->geometry->geometry;
    const uint32_t parts = uint32_t(geo.geosets.size());
    if (!(callerFlags & kCallerKeepDetail)) {
        const float* const c = Views().back().position;
        const float d[3] = {m->position[0] - c[0], m->position[1] - c[1], m->position[2] - c[2]};
        const ModelCylinder& cylinder = m->skeleton->skeleton.cylinders[0];
        // The larger of the cylinder's diameter and height, so flat and tall models are judged
        // alike.
        const float size = std::max(2 * cylinder.radius, cylinder.top - cylinder.bottom);
        // A skeleton without a size gives nothing to judge the distance by.
        const float q = size > 0 ? Length2(d) * (MDL_DETAIL_SIZE / size) : 0;
        // q grows with the square of the distance and shrinks with the size: at twice the distance
        // it is four times as large. The levels are 1, 2 and 4, from full to coarse.
        uint32_t level = q < MDL_DETAIL_LEVEL2 ? 1 : q < MDL_DETAIL_LEVEL4 ? 2 : 4;
        if (g_fullDetail != 0 || (m->flags & MDL_CREATE_FULL_DETAIL))
            level = 1;
        // The current level is kept in buildFlags, so the geosets are exchanged just when it
        // changes.
        if (level != (m->buildFlags & MDL_BUILD_LEVEL)) {
            const MdlBuildData& b = m->geometry->build;
            const std::vector<HGrGeoset>& run = b.levels[level == 1 ? 0 : level == 2 ? 1 : 2];
            std::vector<HGrGeoset> sources(parts);
            // A part without a geoset at this level keeps its full detail one, so no part
            // disappears for lack of a coarse version.
            for (uint32_t i = 0; i < parts; ++i)
                sources[i] = run[i] ? run[i] : b.levels[0][i];
            GrModelSetGeosets(m->grModel, parts, sources.data());
            for (uint32_t i = 0; i < parts; ++i)
                if (b.partFlags[i] & 1)
                    GrModelShowPart(m->grModel, i, level != 4 ? 1 : 0);
            m->buildFlags = (m->buildFlags & ~MDL_BUILD_LEVEL) | level;
            m->flags |= MDL_INST_CHANGED;
        }
    }
    const uint32_t clouds = uint32_t(m->clouds.size());
    if (callerFlags & kCallerHideClouds) {
        ShowParts(m, parts, clouds, false);
        // Remembers that the clouds were hidden here, so they are shown again once, when the
        // caller stops asking for it.
        m->buildFlags |= MDL_BUILD_CLOUDS_HIDDEN;
    } else if (m->buildFlags & MDL_BUILD_CLOUDS_HIDDEN) {
        ShowParts(m, parts, clouds, true);
        m->buildFlags &= ~MDL_BUILD_CLOUDS_HIDDEN;
    }
    // A finishing instance hides its static parts as well.
    if ((callerFlags & kCallerHideStatic) || (m->flags & MDL_INST_FINISHING)) {
        ShowParts(m, 0, parts, false);
        m->buildFlags |= MDL_BUILD_STATIC_HIDDEN;
    } else if (m->buildFlags & MDL_BUILD_STATIC_HIDDEN) {
        ShowParts(m, 0, parts, true);
        m->buildFlags &= ~MDL_BUILD_STATIC_HIDDEN;
    }
}

namespace {

// The impostor branch of an update: when the impostor shows and the
// model's materials were ready, the quad is appended and turned to the
// camera; while the cross-fade runs the real model is drawn too, with the
// alpha the quad leaves. True with *result to hand back; false when the
// model itself is updated as usual.
bool ImpostorBranch(HModel model, CModelInstance* m, Array* list, uint32_t callerFlags, uint32_t* result) {
    const ViewRecord& view = Views().back();
    // The height difference is left out, so the quad is turned about the vertical axis alone.
    const float d[3] = {m->position[0] - view.position[0], m->position[1] - view.position[1], 0};
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // With the camera exactly above or below there is no horizontal direction, and (0, 1, 0)
    // stands in.
    const float direction[3] = {l > 0 ? d[0] / l : 0, l > 0 ? d[1] / l : 1, 0};
    uint32_t use = 0;
    const uint32_t shown =
        MdlImpostorUpdate(m->impostorId, view.position, m->impostorDistance2, g_clock, callerFlags & 0x3, &use);
    // Until the materials are ready the function returns false and the model takes the usual path,
    // where it waits and fades in.
    if (shown && ((m->buildFlags & MDL_BUILD_READY) || ModelMaterialsReady(model))) {
        *result = shown;
        if (!list)
            return true;
        const HGrModel quad = MdlImpostorQuad(m->impostorId);
        ED_ASSERT(quad != nullptr);
        Append(list, quad);
        MdlImpostorPlaceQuad(m->impostorId, view.rows, direction, m->scale);
        // With this flag the quad is drawn alone and no cross-fade is computed.
        if (callerFlags & 0x1)
            return true;
        int32_t alpha = m->opacity;
        // Yields the alpha that is left for the real model. When the fade is complete the quad
        // suffices; otherwise the caller goes on to update and draw the model too.
        const bool complete = MdlImpostorCrossFade(m->impostorId, &alpha, m->opacity);
        if (alpha != m->alpha)
            ModelSetInstanceAlpha(m, alpha);
        return complete;
    }
    // No fade is running, so the alpha that a cross-fade left behind is brought back to the
    // target.
    if (MdlImpostorFade(m->impostorId) == 0 && m->alpha != m->opacity)
        ModelSetInstanceAlpha(m, m->opacity);
    return false;
}

}  // namespace

uint32_t ModelUpdateAnimation(HModel model, Array* list, float seconds, uint32_t callerFlags) {
    CModelInstance* const m = ModelInstanceOf(model);
    const int32_t units = int32_t(seconds * MDL_UNITS_PER_SECOND);
    if ((m->flags & MDL_INST_IMPOSTOR) && MdlImpostorEnabled()) {
        if (g_deferUpdates != 0) {
            // While impostor updates are deferred a model that may use one
            // shows as itself at its target alpha.
            if (m->alpha != m->opacity)
                ModelSetInstanceAlpha(m, m->opacity);
        } else if (uint32_t result = 0; ImpostorBranch(model, m, list, callerFlags, &result)) {
            return result;
        }
    }
    // Comes before the flags are tested, because a new level of detail marks the instance as
    // changed.
    MdlChooseDetail(m, callerFlags);
    if (m->flags & kUpdateFlags) {
        // Stack 2 holds the placement the bones are posed on.
        LoadPlacement(m);
        // Transform 0 is stored for drawing; an update without a list goes straight to the pose.
        if (list)
            StoreTransform(m);
        return FullUpdate(model, m, units, list, callerFlags);
    }
    if (list)
        AppendUnchanged(m, list);
    return m->flags;
}
