// MdlAnim: posing a model instance (see MdlAnim.h).
#include "Engine/Model/MdlAnim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlPose.h"

namespace {

// Bone flags.
enum : uint32_t {
    kBoneLevels = 0xFF,
    kBoneLight = 0x4000000,
    kBoneNoSlot = 0x10000000,
    kBoneBillboard = 0x40000000,
    kBoneUpright = 0x80000000,
};
constexpr uint32_t kAnimFreeRunning = 0x8000000;
constexpr uint32_t kAnimMapSigned = 0x20000000;

struct BoneTracks {
    MdlTrack t, r, s;
};

// The translation, rotation and scale tracks of a block {u16 ka, kb, kc,
// tracks} (of a texture animation: {u16 nT, nS, tracks}, no rotation).
BoneTracks TracksOf(const uint8_t* block, bool rotation) {
    BoneTracks b;
    const uint32_t ka = ModelGet16(block), kb = rotation ? ModelGet16(block + 2) : 0,
                   kc = ModelGet16(block + (rotation ? 4 : 2));
    const uint8_t* p = block + (rotation ? 6 : 4);
    b.t = {ka, p, p + 4 * ka};
    p += 16 * ka;
    b.r = {kb, p, p + 4 * kb};
    p += 20 * kb;
    b.s = {kc, p, p + 4 * kc};
    return b;
}

// The skeleton whose tracks a slot's sequence plays: its own, or a
// sub-model's of the same bone count.
const ModelSkeleton& AnimSet(const CModelInstance* m, int32_t sequence) {
    const ModelCachedSkeleton* const s = m->skeleton;
    const ModelSkeleton& k = s->skeleton;
    if (sequence < 0 || uint32_t(sequence) >= k.sequenceCount)
        return k;
    const uint32_t set = k.sequences[23 * sequence];
    if (set == 0 || set > s->subModels.size() || !s->subModels[set - 1])
        return k;
    const ModelSkeleton& sub = s->subModels[set - 1]->skeleton;
    return sub.boneCount == k.boneCount && sub.boneTracks.size() == k.boneCount ? sub : k;
}

Vec4 Row(const float r[4]) { return {r[0], r[1], r[2], r[3]}; }

void LoadRows(const float rows[3][4]) { GrTransLoadAxes(GR_STACK_MODEL, Row(rows[0]), Row(rows[1]), Row(rows[2])); }

void Billboard(uint32_t flags, const MdlViewRows& view) {
    if (!(flags & (kBoneBillboard | kBoneUpright)))
        return;
    GrTransStrip(GR_STACK_MODEL, GR_STRIP_ROTATION);
    LoadRows(flags & kBoneUpright ? view.upright : view.camera);
}

// One bone from its parent: translation, rotation, billboard, scale.
void PoseBone(const float base[3], uint32_t flags, const BoneTracks& a, int32_t ta, const BoneTracks* b, int32_t tb,
              float w, const MdlViewRows& view) {
    float translation[3] = {base[0], base[1], base[2]};
    float v[3];
    if (a.t.count) {
        MdlSampleVector(a.t, ta, v);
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
        MdlQuatRows(q, translation, rows);
        LoadRows(rows);
    } else {
        GrTransTranslate(GR_STACK_MODEL, {translation[0], translation[1], translation[2]});
    }
    Billboard(flags, view);
    if (a.s.count || (b && b->s.count)) {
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
    int64_t d = depth;
    for (uint32_t j = 0; j < k.boneCount; ++j) {
        const uint32_t n = ModelGet32(k.bones + 16 * j + 12) & kBoneLevels;
        if (d + 1 >= int64_t(GR_STACK_LEVELS) || int64_t(n) > d + 1)
            return false;
        d = d + 1 - n;
    }
    return true;
}

struct SwitchContext {
    CModelInstance* m;
};

// Applies a part group's entries as its switch turns on or off.
void ApplyGroup(void* context, uint32_t track, bool on) {
    CModelInstance* const m = static_cast<SwitchContext*>(context)->m;
    const ModelGeometry& geo = m->geometry->geometry;
    if (track >= geo.partGroups.size())
        return;
    const ModelPartGroup& group = geo.partGroups[track];
    for (uint32_t e = 0; e < group.count; ++e) {
        const uint32_t kind = ModelGet32(group.entries + 8 * e), index = ModelGet32(group.entries + 8 * e + 4);
        bool applied = false;
        switch (kind) {
        case 0:
        case 5:
            if ((applied = index < geo.geosets.size() && m->grModel))
                GrModelShowPart(m->grModel, index, on ? 1 : 0);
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
            if ((applied = index < m->links.size()))
                m->links[index].live = on ? 1 : 0;
            break;
        case 2:
            if ((applied = index < m->clouds.size()))
                m->clouds[index].enabled = on ? 1 : 0;
            break;
        case 4:
            if ((applied = index < m->cloth.size() && m->grModel))
                GrModelShowPart(m->grModel, uint32_t(geo.geosets.size()) + geo.emitterCount + index, on ? 1 : 0);
            break;
        default:
            break;
        }
        if (!applied)
            LogMsg(2, "Model: part group %u entry of kind %u names %u, which the model lacks", track, kind, index);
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
            Vec3 up = {0, 0, -1};
            GrTransTransformDirections(GR_STACK_MODEL, 0, 1, &up);
            const float forward[3] = {p.direction[0], p.direction[1], p.direction[2]};
            const float upward[3] = {up.x, up.y, up.z};
            const float f2 = forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2];
            const float u2 = upward[0] * upward[0] + upward[1] * upward[1] + upward[2] * upward[2];
            std::memcpy(child->position, p.position, sizeof(child->position));
            if (std::fabs(f2 - 1) >= 0.01f || std::fabs(u2 - 1) >= 0.01f) {
                LogMsg(2, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f",
                       double(forward[0]), double(forward[1]), double(forward[2]), double(f2), double(upward[0]),
                       double(upward[1]), double(upward[2]), double(u2));
                const float f[3] = {0, 1, 0}, u[3] = {0, 0, -1};
                std::memcpy(child->forward, f, sizeof(f));
                std::memcpy(child->up, u, sizeof(u));
            } else {
                std::memcpy(child->forward, forward, sizeof(forward));
                std::memcpy(child->up, upward, sizeof(upward));
            }
            child->flags |= MDL_INST_ORIENTED | MDL_INST_CHANGED;
            continue;
        }
        child->position[0] = offset.x;
        child->position[1] = offset.y;
        child->position[2] = offset.z;
        if (child->grModel) {
            GrTransPush(GR_STACK_MODEL);
            GrTransTranslate(GR_STACK_MODEL, offset);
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
    for (; *cursor < geo.shapes.size() && geo.shapes[*cursor].record[16] == link; ++*cursor) {
        const ModelEmitterShape& s = geo.shapes[*cursor];
        if (s.emitter >= m->clouds.size() || *cursor >= m->shapeEmitters.size() || m->shapeEmitters[*cursor] < 0)
            continue;
        const int32_t bone = int32_t(ModelGet32(geo.emitters + 88 * s.emitter + 4));
        GrTransPush(GR_STACK_MODEL);
        GrTransTranslate(GR_STACK_MODEL, offset);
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
    for (; *cursor < geo.segmentCount && ModelGet32(geo.segments + 84 * *cursor + 12) == link; ++*cursor) {
        if (*cursor >= m->streakPoints.size())
            continue;
        const uint8_t* const r = geo.segments + 84 * *cursor + 20;
        Vec3 ends[2] = {{ModelGetFloat(r), ModelGetFloat(r + 4), ModelGetFloat(r + 8)},
                        {ModelGetFloat(r + 12), ModelGetFloat(r + 16), ModelGetFloat(r + 20)}};
        GrTransTransformDirections(GR_STACK_MODEL, 0, 2, ends);
        float* const out = m->streakPoints[*cursor].ends;
        const float values[6] = {ends[0].x, ends[0].y, ends[0].z, ends[1].x, ends[1].y, ends[1].z};
        std::memcpy(out, values, sizeof(values));
    }
}

}  // namespace

void MdlViewRowsFromDirection(const float v[3], MdlViewRows* rows) {
    const float d[3] = {-v[0], -v[1], -v[2]};
    const float s2 = std::sqrt(d[1] * d[1] + d[0] * d[0]);
    const float s[2] = {s2 > 0 ? d[1] / s2 : 1, s2 > 0 ? -d[0] / s2 : 0};
    const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float f[3] = {d[0] / dl, d[1] / dl, d[2] / dl};
    const float camera[3][4] = {{s[0], f[0], f[2] * s[1], 0},
                                {s[1], f[1], -f[2] * s[0], 0},
                                {0, f[2], s[0] * f[1] - s[1] * f[0], 0}};
    const float upright[3][4] = {{s[0], -s[1], 0, 0}, {s[1], s[0], 0, 0}, {0, 0, 1, 0}};
    std::memcpy(rows->camera, camera, sizeof(camera));
    std::memcpy(rows->upright, upright, sizeof(upright));
}

void MdlPoseBones(CModelInstance* m, float w, const MdlViewRows& view) {
    if (!(m->flags & MDL_INST_RENDERABLE))
        return;
    const ModelSkeleton& k = m->skeleton->skeleton;
    const ModelGeometry& geo = m->geometry->geometry;
    const uint32_t depth = GrTransGetDepth(GR_STACK_MODEL);
    if (!LevelsFit(k, depth)) {
        LogMsg(2, "Model: bone levels beyond the transform stack; not posed");
        return;
    }
    const ModelSkeleton& setA = AnimSet(m, m->slots[0].sequence);
    const ModelSkeleton& setB = AnimSet(m, m->slots[1].sequence);
    uint32_t slot = 0, link = 0, light = 0, shape = 0, segment = 0;
    for (uint32_t j = 0; j < k.boneCount; ++j) {
        const uint8_t* const bone = k.bones + 16 * j;
        const uint32_t flags = ModelGet32(bone + 12);
        const float base[3] = {ModelGetFloat(bone), ModelGetFloat(bone + 4), ModelGetFloat(bone + 8)};
        GrTransRewind(GR_STACK_MODEL, flags & kBoneLevels);
        const BoneTracks a = TracksOf(setA.boneTracks[j], true);
        if (w != 0) {
            const BoneTracks b = TracksOf(setB.boneTracks[j], true);
            PoseBone(base, flags, a, m->slots[0].time, &b, m->slots[1].time, w, view);
        } else {
            PoseBone(base, flags, a, m->slots[0].time, nullptr, 0, 0, view);
        }
        if ((flags & kBoneLight) && light < geo.lightCount) {
            const uint8_t* const r = geo.lights + 28 * light;
            const Vec3 v = {ModelGetFloat(r + 16), ModelGetFloat(r + 20), ModelGetFloat(r + 24)};
            if (HGrLight handle = light < m->lights.size() ? m->lights[light] : nullptr) {
                if (r[0] == 0)   // a directional light
                    GrLightSetDirection(handle, v, 1);
                else
                    GrLightSetPosition(handle, v, 1);
            }
            ++light;
        }
        const uint32_t links = (flags >> 8) & 0x1F;
        for (uint32_t l = 0; l < links && link < k.linkCount; ++l, ++link) {
            const uint8_t* const r = k.links + 24 * link;
            Vec3 at = {ModelGetFloat(r + 4), ModelGetFloat(r + 8), ModelGetFloat(r + 12)};
            Vec3 forward = {0, 1, 0};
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
            PlaceChildren(p, offset);
            PlaceShapes(m, link, offset, &shape);
            PoseStreakEnds(m, link, &segment);
        }
        GrTransTranslate(GR_STACK_MODEL, {-base[0], -base[1], -base[2]});
        // A slot no part names has no place in the graphics model.
        if (!(flags & kBoneNoSlot) && slot++ < m->transformCount)
            GrModelSetTransform(m->grModel, slot - 1);
    }
    if (link != k.linkCount)
        LogMsg(2, "Model: the bones own %u of the %u link locations", link, k.linkCount);
    if (segment != geo.segmentCount)
        LogMsg(2, "Model: the link locations own %u of the %u streak segments", segment, geo.segmentCount);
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
        GrTransIdentity(GR_STACK_TEXTURE);
        // Translation base + sum of weight x T, scale sum of weight x S.
        float t[3] = {ModelGetFloat(r), ModelGetFloat(r + 4), ModelGetFloat(r + 8)};
        float s[3] = {0, 0, 0};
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
            const int32_t last = std::max(MdlTrackLastTime(tr.t), MdlTrackLastTime(tr.s));
            add(last > 0 ? int32_t(int64_t(clock) % last) : 0, 1);
        } else if (w != 0) {
            add(m->slots[0].time, 1 - w);
            add(m->slots[1].time, w);
        } else {
            add(m->slots[0].time, 1);
        }
        GrTransTranslate(GR_STACK_TEXTURE, {t[0], t[1], t[2]});
        if (scaled)
            GrTransScale(GR_STACK_TEXTURE, s[0], s[1], s[2]);
        GrTransTranslate(GR_STACK_TEXTURE, {-0.5f, -0.5f, 0});
        if (flags & kAnimMapSigned) {
            GrTransTranslate(GR_STACK_TEXTURE, {0.5f, 0.5f, 0});
            GrTransScale(GR_STACK_TEXTURE, 0.5f, -0.5f, 1);
        }
        GrModelSetTexTransform(m->grModel, i);
    }
}

void MdlPoseColours(CModelInstance* m, int32_t clock) {
    if (!(m->flags & MDL_INST_RENDERABLE) || !(m->flags & (MDL_INST_COLOURS_ANIMATED | MDL_INST_COLOURS_PENDING)))
        return;
    const bool pending = (m->flags & MDL_INST_COLOURS_PENDING) != 0;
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
    const uint32_t clouds = uint32_t(geo.geosets.size()), cloth = clouds + uint32_t(m->clouds.size());
    const uint32_t bolts = cloth + uint32_t(m->cloth.size()), streaks = bolts + uint32_t(m->bolts.size());
    for (uint32_t part = 0; part < streaks && part < parts.size(); ++part) {
        const uint32_t material = parts[part];
        const ModelMaterial& mat = geo.materials[material];
        uint32_t row = material < m->geometry->build.colourRows.size() ? m->geometry->build.colourRows[material] : 0;
        const bool ownTrack = (part >= clouds && part < cloth) || part >= bolts;
        if (ownTrack ? (mat.flags2 & 0x01) != 0 : (mat.table == 1 && mat.shaderKind != 0))
            row = 0;
        if (row) {
            uint8_t c[4] = {255, 255, 255, uint8_t(255 * alphaScale)};
            if (row - 1 < setA.size()) {
                const ModelTrackRecord& r = setA[row - 1];
                const MdlTrack track = {r.count, r.times, r.values};
                const int32_t t = (mat.flags2 & 0x04) ? m->slots[0].time : MdlTrackFreeTime(track, clock);
                MdlSampleColour(track, t, alphaScale, c);
            }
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
        out[0] = out[1] = out[2] = out[3] = 0;
        const ModelConstant& c = geo.constants[i];
        const uint32_t kind = c.value0 & 0x06;
        const uint32_t set = kind == 0x06 ? 3 : kind == 0x02 ? 2 : kind == 0x04 ? 0 : 4;
        const uint32_t row = i < rows.size() ? rows[i] : 0;
        if (row == 0 || row > k.trackSets[set].size())
            return;
        const ModelTrackRecord& r = k.trackSets[set][row - 1];
        const MdlTrack track = {r.count, r.times, r.values};
        const int32_t t = (c.value0 & 0x01) ? m->slots[0].time : MdlTrackFreeTime(track, clock);
        if (kind == 0x06) {
            out[0] = out[1] = out[2] = out[3] = float(MdlSampleByte(track, t)) / 255.0f;
        } else if (kind == 0x02) {
            out[0] = out[1] = out[2] = out[3] = MdlSampleScalar(track, t);
        } else if (kind == 0x04) {
            uint8_t bytes[4];
            MdlSampleColour(track, t, 1.0f, bytes);
            const uint8_t order[4] = {bytes[2], bytes[1], bytes[0], bytes[3]};
            for (int j = 0; j < 4; ++j)
                out[j] = float(order[j]) / 255.0f;
        } else {
            MdlSampleFloat4(track, t, out);
        }
    };
    const MdlMaterialSet* const set =
        !(m->flags & MDL_INST_FIXED_COLOURS) && m->alpha < 255 ? m->sets[1] : m->sets[0];
    const std::vector<uint32_t> parts = ModelPartMaterials(m);
    for (uint32_t part = 0; part < parts.size(); ++part) {
        const uint32_t material = parts[part];
        if (material >= set->rangeFirst.size())
            continue;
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
    MdlEvaluateSwitches(m->skeleton->skeleton, m->slots[0].time, &m->switches, ApplyGroup, &context);
}

MdlLightValues MdlSampleLightTrack(const uint8_t* track, const uint8_t* light, int32_t t) {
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
        p += (i == 0 ? 7ull : 8ull) * n;
    }
    return v;
}

void MdlPoseLights(CModelInstance* m) {
    const ModelGeometry& geo = m->geometry->geometry;
    for (const uint8_t* track : geo.lightTracks) {
        const uint32_t number = ModelGet32(track);
        if (number < 1 || number > m->lights.size() || number > geo.lightCount) {
            LogMsg(2, "Model: a light track of light %u of the %u lights", number, uint32_t(m->lights.size()));
            continue;
        }
        const HGrLight light = m->lights[number - 1];
        if (!light)
            continue;
        const MdlLightValues v = MdlSampleLightTrack(track, geo.lights + 28 * (number - 1), m->slots[0].time);
        GrLightSetColor(light, uint32_t(v.rgb[0]) << 16 | uint32_t(v.rgb[1]) << 8 | v.rgb[2], v.intensity);
        if (v.rangeFar != 0)
            GrLightSetRange(light, v.rangeNear, v.rangeFar);
    }
}
