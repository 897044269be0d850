// PrView: the props' view pass. The prepare step lists the props of the
// visible partition cells (near list by the first visibility grid, far list
// by the second, global props in both); the near pass makes models lazily,
// animates them at one of seven staggered rates, fades props that stand
// between the camera and its target and fills the draw lists; the far pass
// only animates. The intersection queries are in PrQuery.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/PropsInt.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

// Work is split in two steps that share state in Props: PrPrepareView stores the camera and
// refills the lists, then PrUpdateView walks one of them as the last prepare left it. In the near
// pass the graphics models of all listed props go into one shared array, where first and count
// mark each prop's slice; the occlusion test and the draw lists both read that slice. The frame
// number stored in a prop keeps the two passes from advancing its animation twice in one frame.
constexpr float kRates[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};
constexpr float kMaxReach = 21504.0f;
constexpr float kFadeTop = 36.0f, kFadeFloor = 0.2f, kHold = 1.5f, kHoldClear = 0.5f;

// Whether the prop stands between the camera and its target.
bool PrOccludes(const Props* props, const Prop* prop)
{
    const PropFile* file = prop->file;
    // The negated comparison also refuses a NaN top, and a file whose bounds are not read yet has
    // top 0 and so does not block.
    if (!props->fading || !GrModelIntersectRay || (file->flags & PROP_FILE_NO_FADE) || !(file->top > kFadeTop))
        return false;
    const Vec3& u = props->unit;
    const float len2 = u.x * u.x + u.y * u.y + u.z * u.z;
    // A camera at its target has no view direction: nothing can block it.
    if (!(len2 >= 0.8f && len2 <= 1.2f))
        return false;
    float t0, t1;
    // A flat test on the ground plane spares the ray test for props off the line of sight. The
    // segment is given as start and extent, not as two end points.
    if (!MathSegmentCircle2d(Circle2{prop->pos[0], prop->pos[1], file->radius}, Vec2{props->camera.x, props->camera.y},
                             Vec2{props->targetVec.x, props->targetVec.y}, &t0, &t1))
        return false;
    for (uint32_t i = 0; i < prop->count; ++i) {
        float length = props->distance;
        if (PR_CALL(GrModelIntersectRay, props->models[prop->first + i], props->camera, u, 0.0f, &length, 0))
            return true;
    }
    return false;
}

// hold delays both directions. A clear, opaque prop has hold 1.5: once blocking, it stays opaque
// for 1.5 s, then loses 2 per second and reaches 0.2 after 0.4 s. Once clear again, hold climbs
// from 0 to 0.5 in half a second, then opacity gains 4 per second and is back at 1 after 0.2 s,
// which sets hold to 1.5.
void PrUpdateOpacity(Props* props, Prop* prop, float dt)
{
    const float before = prop->opacity;
    if (PrOccludes(props, prop)) {
        if (prop->hold == 0.0f)
            prop->opacity = std::max(prop->opacity - 2.0f * dt, kFadeFloor);
        else
            prop->hold = std::max(prop->hold - dt, 0.0f);
    } else if (prop->hold >= kHoldClear) {
        prop->opacity += 4.0f * dt;
        if (prop->opacity >= 1.0f) {
            prop->opacity = 1.0f;
            prop->hold = kHold;
        }
    } else {
        prop->hold = std::min(prop->hold + dt, kHoldClear);
    }
    if (prop->opacity != before)
        PR_CALL(ModelSetOpacity, prop->model, MathRoundToUInt(prop->opacity * 255.0f));
}

// Walks all props, not just the listed ones, so a model outside the current lists does not keep
// the old target.
void PrRebindReflection(Props* props)
{
    HGrTexture target = PostProcGetTarget ? PR_CALL(PostProcGetTarget, 3) : nullptr;
    if (target == props->reflection)
        return;
    props->reflection = target;
    for (Prop* prop : props->props)
        if ((prop->flags & PROP_REFLECTIVE) && prop->model)
            PR_CALL(ModelSetTexture, prop->model, 5, target);
}

} // namespace

void PrPrepareView(Props* props, const Vec3& camera, const Vec3& target, float farDistance)
{
    ED_ASSERT(props);
    props->camera = camera;
    props->targetVec = Vec3{target.x - camera.x, target.y - camera.y, target.z - camera.z};
    const Vec3& t = props->targetVec;
    props->distance = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    props->unit = props->distance > 0.0f
                      ? Vec3{t.x / props->distance, t.y / props->distance, t.z / props->distance}
                      : Vec3{0, 0, 0};
    props->nearList.clear();
    props->farList.clear();
    Partition* part = &props->partition;
    // NaN and negative distances end as reach 0, because converting them to unsigned would be
    // undefined; 30000 is cut to 21504.
    const float reach = std::min(std::isnan(farDistance) ? 0.0f : farDistance, kMaxReach);
    part->reach = reach > 0.0f ? uint32_t(std::ceil(reach * part->scale)) : 0;
    const uint32_t* first = PR_CALL(MapVisGetGrid, 0, 3);
    const uint32_t* second = PR_CALL(MapVisGetGrid, 1, 3);
    if (first && second) {
        PartitionQueryMasked(part, camera.x, camera.y, first, second);
        // A new stamp makes earlier marks stale. A prop tagged in several cells then enters each
        // list once, and the separate A and B marks let it enter both.
        ++part->stamp;
        for (PartitionCell* const cell : part->result) {
            for (auto* tag = ListHeadT<PartitionTag>(&cell->tags); tag; tag = ListNextT(&cell->tags, tag)) {
                auto* prop = static_cast<Prop*>(tag->object);
                if ((cell->flags & 1) && prop->entry.stampA != part->stamp) {
                    prop->entry.stampA = part->stamp;
                    props->nearList.push_back(prop);
                }
                if ((cell->flags & 2) && prop->entry.stampB != part->stamp) {
                    prop->entry.stampB = part->stamp;
                    props->farList.push_back(prop);
                }
            }
        }
    }
    // Global props need no grids: when either is missing, the lists hold just these.
    for (Prop* prop : props->global) {
        props->nearList.push_back(prop);
        props->farList.push_back(prop);
    }
}

void PrUpdateView(Props* props, uint32_t full, float seconds, uint32_t frame, TArray<HGrModel>* list,
                  TArray<HGrModel>* reflection)
{
    ED_ASSERT(props && list);
    PrRebindReflection(props);
    if (full) {
        for (Prop* prop : props->farList) {
            if (!PrEnsureModel(props, prop))
                continue;
            const float dt = prop->frame == frame ? 0.0f : seconds;
            PR_CALL(ModelUpdateAnimation, prop->model, list, dt, 2);
            prop->frame = frame;
        }
        return;
    }
    ++props->listStamp;
    ArrayShrinkCount(&props->models, 0);
    // The starting rate shifts with the frame, so a list place does not keep one rate: in frame 8
    // the first prop gets 1.04 and the second 1.01.
    uint32_t rate = frame % 7;
    for (Prop* prop : props->nearList) {
        if (PrEnsureModel(props, prop)) {
            prop->first = props->models.count;
            const float dt = prop->frame == frame ? 0.0f : seconds * kRates[rate];
            PR_CALL(ModelUpdateAnimation, prop->model, &props->models, dt, 0);
            // Must be set before PrUpdateOpacity, whose ray test reads this slice.
            prop->count = props->models.count - prop->first;
            prop->frame = frame;
            prop->stamp = props->listStamp;
            // Takes plain seconds, so fade times do not depend on the staggered rate.
            PrUpdateOpacity(props, prop, seconds);
            list->Append(props->models.Data() + prop->first, prop->count);
            if ((prop->flags & PROP_REFLECTIVE) && reflection)
                reflection->Append(props->models.Data() + prop->first, prop->count);
        }
        rate = rate == 6 ? 0 : rate + 1;
    }
}

// Turning fading off does not restore opacity at once: faded props recover through the clear
// branches of PrUpdateOpacity in later near passes.
void PrEnableFading(Props* props, uint32_t on)
{
    ED_ASSERT(props);
    props->fading = on;
}
