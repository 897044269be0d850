// PrQuery: what the map asks of its props (count, keys, models, surfaces,
// the bounds, model and near intersections) and the changes it forwards to one prop (texture restore, sequence,
// texture adjustment and callback). Each takes the map's props object.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Map/PropsInt.h"
#include "Engine/Model/ModelInstApi.h"

// The result is the exclusive upper limit for the prop indices the other functions take.
uint32_t PrGetCount(void* handle)
{
    ED_ASSERT(handle);
    return uint32_t(static_cast<Props*>(handle)->props.size());
}

// Returns the value stored for the key, or -1. Keys beyond 16 bits are turned away before the
// lookup.
int32_t PrFindByKey(void* handle, uint32_t key)
{
    ED_ASSERT(handle);
    const auto* props = static_cast<Props*>(handle);
    if (key > 0xFFFF)
        return -1;
    const auto it = props->keys.find(key);
    return it == props->keys.end() ? -1 : int32_t(it->second);
}

// Returns the index of the first prop in list order whose model is the same object, or -1. The
// scan is linear, and a null handle is answered early so that it cannot match anything.
int32_t PrFindByModel(void* handle, HModel model)
{
    ED_ASSERT(handle);
    if (!model)
        return -1;
    // Another handle of the same model finds the prop too.
    const CRefCounted* object = HandleGet(model, 0);
    const auto* props = static_cast<Props*>(handle);
    for (const Prop* prop : props->props)
        if (prop->model && HandleGet(prop->model, 0) == object)
            return prop->index;
    return -1;
}

// Returns false for an index out of range or a prop without a model. instance counts from 0 here,
// while the model query is given instance + 1, so instance 0 asks for 1.
bool PrGetAltitude(void* handle, uint32_t propId, uint32_t instance, const Vec3& point, float radius,
                   float* altitude)
{
    ED_ASSERT(handle && altitude);
    auto* props = static_cast<Props*>(handle);
    if (propId >= props->props.size())
        return false;
    const Prop* prop = props->props[propId];
    return prop->model && PR_CALL(ModelQuerySurfaceHeight, prop->model, point, instance + 1, radius, altitude) != 0;
}

// A result of 0 can also mean that the index is out of range or the prop has no model.
uint32_t PrGetModelFlags(void* handle, uint32_t propId)
{
    ED_ASSERT(handle);
    auto* props = static_cast<Props*>(handle);
    if (propId >= props->props.size() || !props->props[propId]->model)
        return 0;
    return PR_CALL(ModelGetFlags, props->props[propId]->model);
}

// Returns null for an index out of range, a missing model, or a query that leaves geoset unset.
// part is passed on unshifted, unlike instance in PrGetAltitude. The signature and changed results
// are required by the call but dropped.
HGrGeoset PrBuildSurfaceMesh(void* handle, uint32_t propId, uint32_t part, const Vec3& point, float radius)
{
    ED_ASSERT(handle);
    auto* props = static_cast<Props*>(handle);
    if (propId >= props->props.size() || !props->props[propId]->model)
        return nullptr;
    HGrGeoset geoset = nullptr;
    uint32_t signature = 0, changed = 0;
    PR_CALL(ModelQuerySurfacePatch, props->props[propId]->model, point, part, radius, &geoset, &signature, &changed);
    return geoset;
}

// Does nothing when the prop has no model or blit is 6 or more.
void PrRestoreTexture(void* handle, uint32_t index, uint32_t blit)
{
    const Prop* prop = PrGetProp(static_cast<Props*>(handle), index);
    if (prop->model && blit < 6)
        PR_CALL(ModelRestoreTexture, prop->model, blit);
}

// The pair is stored in the prop before the model is touched, so a prop without a model still
// remembers what was asked for, with seqSet marking that a request was made.
void PrSetSequence(void* handle, uint32_t index, int32_t a, int32_t b)
{
    Prop* prop = PrGetProp(static_cast<Props*>(handle), index);
    prop->seqA = a;
    prop->seqB = b;
    prop->seqSet = 1;
    if (prop->model)
        PR_CALL(ModelSetSequenceById, prop->model, uint32_t(a), uint32_t(b));
}

// Equal sets of five values share one entry in props->adjusts, and the prop stores only its 16-bit
// index. Entries are only added here, never removed, so indices held by other props stay valid.
void PrSetTextureAdjust(void* handle, uint32_t index, const float values[5])
{
    auto* props = static_cast<Props*>(handle);
    Prop* prop = PrGetProp(props, index);
    ED_ASSERT(values);
    uint32_t hash = 0;
    for (int i = 0; i < 5; ++i) {
        // -0.0 and 0.0 compare equal, so they must hash alike.
        const float v = values[i] == 0.0f ? 0.0f : values[i];
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // XOR ignores order: (1,2,0,0,0) and (2,1,0,0,0) both hash to 0x7F800000. The hash
        // therefore only rules entries out, and the value comparison below decides.
        hash ^= bits;
    }
    uint32_t found = 0;
    // The search starts at 1 because 0 means not found, so slot 0 must already be occupied before
    // the first entry is added.
    for (uint32_t e = 1; e < props->adjusts.size() && !found; ++e) {
        const PropAdjust& a = props->adjusts[e];
        if (a.hash != hash)
            continue;
        bool same = true;
        for (int i = 0; i < 5; ++i)
            same &= a.values[i] == values[i];
        if (same)
            found = e;
    }
    if (!found) {
        // The new index has to fit the 16-bit prop->adjust.
        ED_ASSERT(props->adjusts.size() < 0xFFFF);
        PropAdjust a{hash, {}};
        std::memcpy(a.values, values, sizeof a.values);
        found = uint32_t(props->adjusts.size());
        props->adjusts.push_back(a);
    }
    // The texture is applied again only when the index changes, so repeating the same values costs
    // just the search.
    const bool changed = prop->adjust != found;
    prop->adjust = uint16_t(found);
    if (changed && prop->model)
        PrApplyTexture(props, prop);
}

// Entries are shared by callerKey, and the prop keeps a 16-bit index as with texture adjustments.
// Key 0 detaches the prop by selecting index 0, whatever callback is passed.
void PrSetTextureCallback(void* handle, uint32_t index, uint32_t callerKey, MapPropTextureCallback callback)
{
    auto* props = static_cast<Props*>(handle);
    Prop* prop = PrGetProp(props, index);
    uint32_t found = 0;
    if (callerKey != 0) {
        // A key seen before reuses its entry, and the callback stored there stays. Slot 0 is
        // skipped because it stands for no callback.
        for (uint32_t e = 1; e < props->callbacks.size() && !found; ++e)
            if (props->callbacks[e].key == callerKey)
                found = e;
        if (!found) {
            ED_ASSERT(props->callbacks.size() < 0xFFFF);
            found = uint32_t(props->callbacks.size());
            props->callbacks.push_back(PropCallback{callerKey, callback});
        }
    }
    prop->callback = uint16_t(found);
    // Applied on every call, even if the index did not change, unlike in PrSetTextureAdjust.
    if (prop->model)
        PrApplyTexture(props, prop);
}

// The returned text belongs to the prop's file entry, so it is good only as long as that entry and
// its name are unchanged. Null means a bad index, no file or an empty name.
const char16_t* PrGetLabel(void* handle, uint32_t index)
{
    ED_ASSERT(handle);
    auto* props = static_cast<Props*>(handle);
    ED_ASSERT(index < props->props.size());
    if (index >= props->props.size())
        return nullptr;
    const PropFile* file = props->props[index]->file;
    return file && !file->name.empty() ? file->name.c_str() : nullptr;
}

// Tests the segment against an upright cylinder around the prop: first the circle in x and y, then
// the height range. length holds the reach on entry and is changed only on a hit. The prop must
// have a file, which supplies the radius and heights.
bool PrIntersectBounds(void* handle, uint32_t index, const Vec3& origin, const Vec3& direction, float* length)
{
    ED_ASSERT(handle && length);
    auto* props = static_cast<Props*>(handle);
    const Prop* prop = PrGetProp(props, index);
    const float len = *length;
    // Also turns away negative and NaN lengths.
    if (!(len >= 0.1f))
        return false;
    const float r = prop->file->radius * prop->scale;
    const Vec2 d{direction.x * len, direction.y * len};
    float t0, t1;
    if (!MathSegmentCircle2d(Circle2{prop->pos[0], prop->pos[1], r}, Vec2{origin.x, origin.y}, d, &t0, &t1))
        return false;
    // t0 and t1 are fractions of the segment where it crosses the circle. Clamping cuts them to
    // the segment: -0.3 and 0.4 become 0 and 0.4, so a start inside the circle counts from the
    // origin.
    const float a = std::clamp(t0, 0.0f, 1.0f), b = std::clamp(t1, 0.0f, 1.0f);
    const float za = origin.z + direction.z * len * a, zb = origin.z + direction.z * len * b;
    // Heights are subtracted, so a smaller z is higher. With position z 100, scale 2, top 30 and
    // bottom 0, the range is 40 to 100.
    const float top = prop->pos[2] - prop->scale * prop->file->top;
    const float bottom = prop->pos[2] - prop->scale * prop->file->bottom;
    // z changes evenly along the segment, so it misses only if both ends lie on the same outer
    // side. In the range 40 to 100, ends at 20 and 30 miss, while 20 and 50 hit.
    if ((za <= top && zb <= top) || (za >= bottom && zb >= bottom))
        return false;
    *length = a * std::sqrt(d.x * d.x + d.y * d.y);
    return true;
}

bool PrIntersectModel(void* handle, uint32_t index, const Vec3& origin, const Vec3& direction, float* length)
{
    ED_ASSERT(handle && length);
    auto* props = static_cast<Props*>(handle);
    const Prop* prop = PrGetProp(props, index);
    // first and count index props->models only while the prop's stamp equals listStamp; with
    // another stamp the range belongs to a different list and must not be used.
    // GrModelIntersectRay is itself tested because it may be unset.
    if (!prop->model || prop->stamp != props->listStamp || prop->count == 0 || !GrModelIntersectRay)
        return false;
    bool hit = false;
    // The |= does not short-circuit, so each model in the range is tried even after a hit, all
    // with the same length pointer.
    for (uint32_t i = 0; i < prop->count; ++i)
        hit |= PR_CALL(GrModelIntersectRay, props->models[prop->first + i], origin, direction, 0.0f, length, 0) != 0;
    return hit;
}

// Finds the closest hit among the props in nearList. On a miss propId and instance are both 0,
// which is also a valid prop index, so callers must go by the return value.
bool PrIntersectNear(void* handle, const Vec3& origin, const Vec3& direction, float* length, uint32_t* propId,
                     uint32_t* instance)
{
    ED_ASSERT(handle && length && propId && instance);
    auto* props = static_cast<Props*>(handle);
    *propId = 0;
    *instance = 0;
    bool hit = false;
    for (const Prop* prop : props->nearList) {
        if (!prop->model)
            continue;
        // The end point is rebuilt from the current length for each prop, so after a hit the later
        // props are tested only up to that hit. From 100, a fraction of 0.4 leaves 40, and a
        // further hit at 0.5 leaves 20. Computing end once before the loop would break this.
        const Vec3 end{origin.x + direction.x * *length, origin.y + direction.y * *length,
                       origin.z + direction.z * *length};
        float fraction = 1.0f;
        uint32_t surface = 0;
        if (PR_CALL(ModelIntersectSurfaces, prop->model, origin, end, 0.0f, &fraction, &surface)) {
            *length *= fraction;
            *propId = uint32_t(prop->index);
            *instance = surface;
            hit = true;
        }
    }
    return hit;
}
