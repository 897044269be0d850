// MdlApi: the handle-level calls on model instances that are neither the
// update, the sequences nor the materials: linking, blit textures,
// opacity, sort layer and impostor distance, the file-data queries and the
// surface-mesh queries (see ModelInstApi.h).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlDebug.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlLink.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelInstApi.h"

namespace {

// The link key of a model's slot point (bounding cylinder 2).
constexpr uint32_t kSlotPointKey = 0x64B0B3FA;
constexpr uint32_t kSlotPointSlot = 2;
// How far above a point the vertical casts start.
constexpr float kCastLift = 12000.0f;
// z grows downwards: the vertical casts start at z minus kCastLift and run along +z, so a smaller
// z lies higher.
const Vec3 kDown = {0, 0, 1};

// Shared scratch of the patch and slot-point queries (growth 21 and 128).
TArray<Vec3>& PatchPoints() {
    // The array outlives the call. Each query empties it before filling, so its contents hold only
    // until the next query.
    static TArray<Vec3> points(21);
    return points;
}
TArray<Vec3>& SlotPoints() {
    static TArray<Vec3> points(21);
    return points;
}

// Callers dereference the result at once, so the handle must name a live instance.
// ModelIsRenderable and ModelIsPosed go to ModelInstanceOf themselves because they answer 0 for
// null.
CModelInstance* Of(HModel model) {
    CModelInstance* const m = ModelInstanceOf(model);
    ED_ASSERT(m != nullptr);
    return m;
}

// The surface meshes as position-only geosets, made once per geometry on
// the first query (a mesh the engine refuses stays null and meets nothing).
const std::vector<HGrGeoset>& SurfaceGeosets(ModelCachedGeometry* g) {
    MdlBuildData& b = g->build;
    if (b.surfacesMade)
        return b.surfaces;
    // Set before the loop, so a geometry with no meshes, or with refused ones, is not built again
    // on each query. The list sits in the cached geometry, so the instances that use it share it.
    b.surfacesMade = true;
    for (const ModelSurfaceMesh& mesh : g->geometry.surfaces) {
        std::vector<Vec3> positions(mesh.vertexCount);
        // An empty vector may hand out a null pointer, which memcpy must not get even for a length
        // of 0.
        if (mesh.vertexCount)
            std::memcpy(positions.data(), mesh.positions, sizeof(Vec3) * mesh.vertexCount);
        std::vector<uint16_t> indices(mesh.indexCount);
        if (mesh.indexCount)
            std::memcpy(indices.data(), mesh.indices, 2ull * mesh.indexCount);
        HGrGeoset geoset = nullptr;
        // Below three indices there is no triangle to hit, and the geoset stays null.
        if (mesh.vertexCount && mesh.indexCount >= 3)
            geoset = GrGeosetCreate(mesh.vertexCount, GR_FVF_POSITION, positions.data(), mesh.indexCount,
                                    indices.data(), 0);
        // Null entries are pushed too. Callers number surfaces from 1 and read entry surface - 1,
        // so a skipped mesh would shift the numbers of those after it.
        b.surfaces.push_back(geoset);
    }
    return b.surfaces;
}

// Runs cast with the model's current placement on top of stack 2.
template <typename F>
void WithPlacement(const CModelInstance* m, F cast) {
    // MdlLoadPlacement overwrites the top of the stack. The push keeps the caller's matrix and the
    // pop brings it back, so whatever needs the placement has to happen inside cast.
    GrTransPush(GR_STACK_MODEL);
    MdlLoadPlacement(m);
    cast();
    GrTransPop(GR_STACK_MODEL, 1);
}

// Copies the bit pattern without converting the value, so the patch signature reacts to the
// smallest change of a coordinate.
uint32_t FloatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

}  // namespace

// Linking ---------------------------------------------------------------------------------------------

void ModelLinkModels(HModel parent, uint32_t key, HModel child, uint32_t options) {
    ModelLink(Of(parent), key, Of(child), options);
}

void ModelUnlinkModels(HModel parent, uint32_t key, HModel child) { MdlUnlink(Of(parent), key, Of(child)); }

void ModelListLinkKeys(HModel model, TArray<uint32_t>* keys) {
    ED_ASSERT(keys != nullptr);
    const ModelSkeleton& k = Of(model)->skeleton->skeleton;
    // Link records are 24 bytes with the key in the first four. Keys are appended in file order
    // with repeats kept, and the caller's list is not emptied first.
    for (uint32_t i = 0; i < k.linkCount; ++i)
        keys->Add(ModelGet32(k.links + 24 * i));
}

uint32_t ModelGetAttachKey(HModel model) { return Of(model)->skeleton->skeleton.attachKey; }

// Textures ---------------------------------------------------------------------------------------------

// Either output may be null: a caller that only wants the instance's texture
// (the props' recolouring) passes no place for the file's.
void ModelGetTexture(HModel model, uint32_t blit, HGrTexture* instance, HGrTexture* alternate) {
    ED_ASSERT(blit < MDL_BLIT_SLOTS);
    const CModelInstance* const m = Of(model);
    const HGrTexture own = m->textures[blit];
    const HGrTexture paired = m->geometry->tex.paired[blit];
    // The caller gets a duplicate and not the handle the instance holds. Null means the instance
    // has no texture of its own in this slot.
    if (instance)
        *instance = own ? GrTextureDuplicate(own) : nullptr;
    if (alternate)
        *alternate = paired ? GrTextureDuplicate(paired) : nullptr;
}

void ModelRestoreTexture(HModel model, uint32_t blit) {
    ED_ASSERT(blit < MDL_BLIT_SLOTS);
    const CModelInstance* const m = Of(model);
    const HGrTexture file = m->geometry->tex.defaults[blit];
    // The copy needs both ends. An instance without its own texture, or a file without a default,
    // is left as it is.
    if (!m->textures[blit] || !file)
        return;
    const GrTexelPos origin = {0, 0};
    GrTextureCopy(m->textures[blit], &origin, file, 0);
}

uint32_t ModelSetMaterialDebugMode(HModel model, uint32_t mode) { return MdlDebugSetMaterialMode(Of(model), mode); }

void ModelSetDebugDisplay(HModel model, uint32_t mode) {
    ED_ASSERT(mode <= MDL_DEBUG_DISPLAY_MODES);
    MdlDebugSetDisplay(Of(model), mode);
}

// Opacity and drawing ----------------------------------------------------------------------------------

void ModelSetOpacity(HModel model, uint32_t opacity) { MdlSetOpacity(Of(model), int32_t(opacity & 0xFF)); }

void ModelSetSortLayer(HModel model, uint32_t layer) {
    const CModelInstance* const m = Of(model);
    if (!(m->flags & MDL_INST_RENDERABLE))
        return;
    if (m->grModel)
        GrModelSetLayer(m->grModel, layer);
    // The debug model follows to the same layer, so the two are not sorted apart.
    if (m->debugModel)
        GrModelSetLayer(m->debugModel, layer);
}

void ModelSetImpostorDistance(HModel model, float distance) {
    CModelInstance* const m = Of(model);
    const ModelSkeleton& k = m->skeleton->skeleton;
    if (!(k.flags & MDL_SKEL_IMPOSTOR) || !(m->flags & MDL_INST_RENDERABLE))
        return;
    // A distance of 0 asks for the skeleton's own distance.
    const float d = distance == 0 ? k.impostorDistance : distance;
    // The square keeps the sign: 50 gives 2500 and -50 gives -2500. A plain square would turn a
    // negative distance into a positive one.
    m->impostorDistance2 = d * std::fabs(d);
    // Positive infinity switches the impostor off and marks the instance changed. Other distances
    // switch it on, provided the instance has an impostor id.
    if (std::isinf(d) && d > 0) {
        m->flags = (m->flags & ~MDL_INST_IMPOSTOR) | MDL_INST_CHANGED;
    } else if (m->impostorId != 0) {
        m->flags |= MDL_INST_IMPOSTOR;
    }
}

uint32_t ModelIsRenderable(HModel model) {
    const CModelInstance* const m = ModelInstanceOf(model);
    ED_ASSERT(m != nullptr);
    return m && (m->flags & MDL_INST_RENDERABLE) ? 1 : 0;
}

uint32_t ModelIsPosed(HModel model) {
    const CModelInstance* const m = ModelInstanceOf(model);
    ED_ASSERT(m != nullptr);
    return m && (m->flags & MDL_INST_POSED) ? 1 : 0;
}

// File data ---------------------------------------------------------------------------------------------

void ModelGetVector(HModel model, uint32_t slot, float* radius, float* top, float* bottom) {
    ED_ASSERT(slot < 3 && radius != nullptr && top != nullptr && bottom != nullptr);
    // Past the assert, a slot above 2 reads cylinder 2 instead of running off the array.
    const ModelCylinder& c = Of(model)->skeleton->skeleton.cylinders[std::min(slot, 2u)];
    *radius = c.radius;
    *top = c.top;
    *bottom = c.bottom;
}

void ModelGetLinkPoints(HModel model, uint32_t key, TArray<Vec3>* points, TArray<Vec3>* directions) {
    ED_ASSERT(points != nullptr);
    const CModelInstance* const m = Of(model);
    if (!(m->flags & MDL_INST_RENDERABLE))
        return;
    const ModelSkeleton& k = m->skeleton->skeleton;
    // Until the instance is posed its link records are not used: the model's own position and
    // forward vector stand in for each matching link.
    const bool posed = (m->flags & MDL_INST_POSED) != 0;
    // Bounded by both the file's link count and the instance's own array. Several links may carry
    // the key, and each adds one point and, if asked for, one direction at the same index.
    for (uint32_t i = 0; i < k.linkCount && i < m->links.size(); ++i) {
        if (ModelGet32(k.links + 24 * i) != key)
            continue;
        const float* const p = posed ? m->links[i].position : m->position;
        const float* const d = posed ? m->links[i].direction : m->forward;
        points->Add({p[0], p[1], p[2]});
        if (directions)
            directions->Add({d[0], d[1], d[2]});
    }
}

uint32_t ModelGetSlotPoint(HModel model, uint32_t slot, Vec3* position, float* radius) {
    ED_ASSERT(position != nullptr && radius != nullptr);
    if (slot != kSlotPointSlot)
        return 0;
    TArray<Vec3>& points = SlotPoints();
    // ModelGetLinkPoints appends, so points left from the last query would spoil the count below.
    points.Shrink(0);
    ModelGetLinkPoints(model, kSlotPointKey, &points, nullptr);
    // The point must be unique. With none (also for a model that is not renderable) or several,
    // the result is 0 and the outputs stay untouched.
    if (points.Count() != 1)
        return 0;
    *position = points[0];
    *radius = Of(model)->skeleton->skeleton.cylinders[kSlotPointSlot].radius;
    return 1;
}

void ModelGetFileName(HModel model, uint32_t length, char16_t* buffer) {
    ED_ASSERT(buffer != nullptr || length == 0);
    // Also keeps length - 1 below from wrapping round.
    if (length == 0)
        return;
    const std::u16string& name = Of(model)->skeleton->name;
    // One place is kept for the terminator: a length of 8 and a name of 12 characters copy 7 and
    // put the zero at index 7.
    const size_t n = std::min<size_t>(name.size(), length - 1);
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
}

uint32_t ModelGetFlags(HModel model) { return Of(model)->geometry->geometry.modelFlags; }

uint32_t ModelGetSkeletonFlags(HModel model) { return Of(model)->skeleton->skeleton.optionFlags; }

float ModelGetFileScale(HModel model) {
    const float scale = Of(model)->skeleton->skeleton.scale;
    // A stored 0 reads as 1, so the caller never gets a zero scale.
    return scale == 0 ? 1.0f : scale;
}

void ModelGetEventSounds(HModel model, uint32_t key, TArray<const char16_t*>* names) {
    ED_ASSERT(names != nullptr);
    const ModelSkeleton& k = Of(model)->skeleton->skeleton;
    // The records are sorted by key: the first at or above it by bisection.
    uint32_t low = 0;
    uint32_t high = k.eventSoundCount;
    // Records are 12 bytes, name index first and key at offset 8. For key 5 in keys 3, 5, 5, 9 the
    // bounds go 0-4, 0-2, 0-1, 1-1. The loop after it then takes records 1 and 2 and stops at 9.
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (ModelGet32(k.eventSounds + 12 * mid + 8) < key)
            low = mid + 1;
        else
            high = mid;
    }
    for (uint32_t i = low; i < k.eventSoundCount && ModelGet32(k.eventSounds + 12 * i + 8) == key; ++i) {
        const uint32_t name = ModelGet32(k.eventSounds + 12 * i);
        if (name < k.soundNames.count)
            names->Add(k.soundNames.strings[name]);
        else
            LogMsg(LOG_LEVEL_ERROR, "Model: event sound name %u beyond the %u names", name, k.soundNames.count);
    }
}

// Surface meshes ----------------------------------------------------------------------------------------

uint32_t ModelQuerySurfaceHeight(HModel model, const Vec3& point, uint32_t surface, float radius, float* height) {
    ED_ASSERT(surface >= 1 && height != nullptr);
    CModelInstance* const m = Of(model);
    const std::vector<HGrGeoset>& meshes = SurfaceGeosets(m->geometry);
    // Zero is tested first because surface - 1 would wrap. A null entry is a mesh that could not
    // be made, and counts as no hit.
    if (surface == 0 || surface > meshes.size() || !meshes[surface - 1])
        return 0;
    const Vec3 origin = {point.x, point.y, point.z - kCastLift};
    // Infinity sets no limit on the cast. The distance found counts from the lifted origin: for a
    // point at z 100 the origin is -11900, and a hit at 12050 gives height 150.
    float nearest = INFINITY;
    uint32_t hit = 0;
    WithPlacement(m, [&] { hit = GrGeosetCastCylinder(meshes[surface - 1], origin, kDown, radius, &nearest); });
    if (!hit)
        return 0;
    *height = origin.z + nearest;
    return 1;
}

void ModelQuerySurfacePatch(HModel model, const Vec3& point, uint32_t surface, float radius, HGrGeoset* geoset,
                            uint32_t* signature, uint32_t* changed) {
    ED_ASSERT(geoset != nullptr && signature != nullptr && changed != nullptr);
    CModelInstance* const m = Of(model);
    const std::vector<HGrGeoset>& meshes = SurfaceGeosets(m->geometry);
    ED_ASSERT(surface >= 1 && surface <= meshes.size());
    TArray<Vec3>& points = PatchPoints();
    // The caller keeps geoset and signature between calls, and both are read here as the result of
    // the last one.
    points.Shrink(0);
    if (surface >= 1 && surface <= meshes.size() && meshes[surface - 1]) {
        const Vec3 origin = {point.x, point.y, point.z - kCastLift};
        WithPlacement(m, [&] {
            GrGeosetCollectHits(meshes[surface - 1], origin, kDown, radius, &points);
            // The hits are moved through the placement on the stack, so this must run before
            // WithPlacement pops it.
            if (points.Count())
                GrTransTransformPoints(GR_STACK_MODEL, 0, points.Count(), points.Data());
        });
    }
    // Fewer than three points make no triangle: the old geoset is closed, and the patch is
    // reported as changed with signature 0.
    if (points.Count() < 3) {
        HandleCloseSafe(*geoset);
        *geoset = nullptr;
        *signature = 0;
        *changed = 1;
        return;
    }
    // The count is the seed, and the shift makes the order of the points matter. An equal
    // signature is taken as the same patch, and the geoset is kept.
    uint32_t sig = points.Count();
    for (const Vec3& p : points)
        sig = FloatBits(p.z) ^ (sig << 4) ^ FloatBits(p.x) ^ FloatBits(p.y);
    if (sig == *signature) {
        *changed = 0;
        return;
    }
    static TArray<uint16_t> indices(128);
    indices.Shrink(0);
    for (uint32_t i = 0; i < points.Count() && i <= 0xFFFF; ++i)
        indices.Add(uint16_t(i));
    // Each point is its own vertex, so the indices just count up. 16-bit indices reach 65536
    // points, and the count is cut to whole triangles: 100 points give 99, and 65536 give 65535.
    const uint32_t count = std::min<uint32_t>(points.Count(), 0x10000) / 3 * 3;
    HandleCloseSafe(*geoset);
    *geoset = GrGeosetCreate(count, GR_FVF_POSITION, points.Data(), count, indices.Data(), 0);
    *signature = sig;
    *changed = 1;
}

uint32_t ModelIntersectSurfaces(HModel model, const Vec3& start, const Vec3& end, float radius, float* fraction,
                                uint32_t* surface) {
    ED_ASSERT(fraction != nullptr && surface != nullptr);
    CModelInstance* const m = Of(model);
    const std::vector<HGrGeoset>& meshes = SurfaceGeosets(m->geometry);
    *surface = 0;
    // The casts measure along a unit direction: the fraction becomes a
    // distance and back.
    Vec3 direction = {end.x - start.x, end.y - start.y, end.z - start.z};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Without a length there is no direction, and the division below would be by zero.
    if (length == 0)
        return 0;
    direction = {direction.x / length, direction.y / length, direction.z / length};
    uint32_t hit = 0;
    WithPlacement(m, [&] {
        // Meshes are tried in list order and the first one met ends the search. The number
        // reported is i + 1, the numbering the other surface queries take.
        for (uint32_t i = 0; i < meshes.size() && !hit; ++i) {
            if (!meshes[i])
                continue;
            // The incoming fraction limits the search. With length 200 and fraction 0.5 the cast
            // looks 100 far, and a hit at 50 returns 0.25. A miss leaves the caller's fraction
            // alone.
            float nearest = *fraction * length;
            if (GrGeosetCastCylinder(meshes[i], start, direction, radius, &nearest)) {
                *fraction = nearest / length;
                *surface = i + 1;
                hit = 1;
            }
        }
    });
    return hit;
}
