// GrModel: models, their parts and transforms, the device render queues and
// ray tests (see GrModel.h and GrModelInt.h).
#include "Engine/Gr/GrModel.h"

#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrView.h"

namespace {

constexpr const char16_t* kTypeName = u"HGrModel";
constexpr uint32_t kLayers = 9;
// Bad transforms are logged for the first few of the process only.
constexpr uint32_t kBadTransformLogs = 8;
// Merged geometry is drawn with 16-bit indices.
constexpr uint32_t kMaxMergedVertices = 65536;

uint32_t g_badTransforms = 0;
// The render queue of each device slot: the models queued since its last
// scene close.
std::vector<std::vector<CGrModel*>> g_queues;

GrModelPart& PartOf(CGrModel* model, uint32_t part)
{
    ED_ASSERT(part < model->parts.size());
    return model->parts[part];
}

void ReleaseGeometry(GrModelPart* part)
{
    if (part->dynamic != nullptr)
        part->dynamic->RefRelease();
    if (part->geoset != nullptr)
        part->geoset->RefRelease();
    if (part->rayGeoset != nullptr)
        part->rayGeoset->RefRelease();
    part->dynamic = nullptr;
    part->geoset = part->rayGeoset = nullptr;
    part->dynamicId = part->geosetId = part->vertexSetId = GR_ID_NONE;
}

// A geoset takes both geoset roles; any other geometry is a dynamic source.
void AttachGeometry(GrModelPart* part, CGrIdObject* geometry)
{
    ED_ASSERT(geometry != nullptr);
    if (geometry->Kind() == GR_KIND_GEOSET) {
        auto* const geoset = static_cast<CGrGeoset*>(geometry);
        geoset->RefAdd();
        geoset->RefAdd();
        part->geoset = part->rayGeoset = geoset;
        GrGeosetGetIds(geoset, &part->geosetId, &part->vertexSetId);
        part->dynamicId = GR_ID_NONE;
        return;
    }
    ED_ASSERT(geometry->Kind() == GR_KIND_DYNASET);
    auto* const source = static_cast<CGrDynGeometry*>(geometry);
    source->RefAdd();
    part->dynamic = source;
    part->dynamicId = source->Id();
    part->geosetId = part->vertexSetId = GR_ID_NONE;
}

void AttachMaterial(GrModelPart* part, CGrMaterial* material)
{
    ED_ASSERT(material != nullptr);
    GrMaterialAddRef(material);
    part->material = material;
    GrMaterialRenderInfo info{};
    GrMaterialGetRenderInfo(material, &info);
    part->definitionId = info.definitionId;
    part->definitionFlags = info.definitionFlags;
    part->collageId = info.collageId;
    part->materialFlags = info.materialFlags;
    part->renderList = info.sortOrder;
}

// Grows a matrix array to count entries, the new ones zero.
void GrowMatrices(TArray<GrMatrix>* matrices, uint32_t count)
{
    if (matrices->Count() < count)
        matrices->GrowZero(count);
}

// Sizes the bump-environment and texture-transform arrays for the parts'
// materials.
void SizeMaterialArrays(CGrModel* model)
{
    for (GrModelPart& part : model->parts) {
        const uint32_t n = GrMaterialGetTransformCount(part.material);
        GrowMatrices(&model->texTransforms, n);
        if (part.materialFlags & GR_MODEL_MAT_BUMP_ENV)
            GrowMatrices(&model->bumpEnv, n);
    }
}

CGrIdObject* ResolveGeometry(HGrGeoset geometry)
{
    CGrIdObject* const object = HandleGetAs<CGrIdObject>(geometry, GR_KEY_GEOMETRY);
    ED_ASSERT_MSG(object != nullptr, "geometry handle");
    return object;
}

CGrModel* NewModel(uint32_t count, CGrIdObject* const* geometry, CGrMaterial* const* materials,
                   const uint32_t* shown, const uint32_t* colours)
{
    ED_ASSERT(count != 0);
    auto* const model = new CGrModel();
    model->parts.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        GrModelPart& part = model->parts[i];
        part.modelId = model->Id();
        part.partIndex = i;
        AttachGeometry(&part, geometry[i]);
        AttachMaterial(&part, materials[i]);
        part.shown = shown != nullptr ? shown[i] : 1;
        part.colour = colours != nullptr ? colours[i] : 0xFFFFFFFF;
    }
    SizeMaterialArrays(model);
    GrCombinerBuild(model, count, model->parts.data());
    return model;
}

HGrModel Wrap(CGrModel* model)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(model, kTypeName, GR_KEY_MODEL, nullptr, nullptr);
}

void RunPendingCombine(CGrModel* model)
{
    if (model->combinePending)
        GrCombinerRun(model, uint32_t(model->parts.size()), model->parts.data(), model->tag);
}

void AssertNotQueued(const CGrModel* model)
{
    ED_ASSERT_MSG(model->queuedCount == 0, "model is queued for render");
}

// Replaces one part's geometry (the caller rebuilds the combine state).
void ReplaceGeometry(CGrModel* model, uint32_t part, HGrGeoset geometry)
{
    CGrIdObject* const object = ResolveGeometry(geometry);
    GrModelPart& p = PartOf(model, part);
    object->RefAdd();   // the old geometry may be the new one
    ReleaseGeometry(&p);
    AttachGeometry(&p, object);
    object->RefRelease();
}

void RebuildAfterGeometry(CGrModel* model)
{
    GrCombinerSaveTransforms(model);
    GrCombinerBuild(model, uint32_t(model->parts.size()), model->parts.data());
    GrCombinerRestoreTransforms(model);
    GrIdRelease(GR_KIND_MODEL, model->Id());
}

void ReplaceMaterial(CGrModel* model, GrModelPart* part, CGrMaterial* material)
{
    GrMaterialAddRef(material);   // the old material may be the new one
    GrMaterialRelease(part->material);
    AttachMaterial(part, material);
    GrMaterialRelease(material);
    const uint32_t n = GrMaterialGetTransformCount(material);
    GrowMatrices(&model->bumpEnv, n);
    GrowMatrices(&model->texTransforms, n);
}

bool RowsAcceptable(const GrMatrix& m, float lengths[3])
{
    bool ok = true;
    for (uint32_t r = 0; r < 3; ++r) {
        lengths[r] = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
        if (std::isinf(lengths[r]) || std::fabs(m.m[r][3]) >= 1000000.0f)
            ok = false;
    }
    return ok;
}

// Whether ray test options skip the part.
bool RayTests(const GrModelPart& part, uint32_t options)
{
    if (!part.shown || part.rayGeoset == nullptr)
        return false;
    return !((options & 0x1) && (part.materialFlags & GR_MODEL_MAT_NO_RAY));
}

// The part's triangles and vertices as queued.
void PartSize(const GrModelPart& part, uint32_t* triangles, uint32_t* vertices)
{
    if (part.geoset != nullptr) {
        *triangles = GrGeosetGetIndexCount(part.geoset) / 3;
        *vertices = GrGeosetGetVertexCount(part.geoset);
        return;
    }
    *vertices = part.dynamic->GetVertexCount();
    const uint32_t indices = part.dynamic->GetIndexCount();
    *triangles = indices != 0 ? indices / 3 : *vertices / 3;
}

}  // namespace

CGrModel::CGrModel()
{
    GrIdRegister(this, GR_KIND_MODEL);
}

CGrModel::~CGrModel()
{
    if (queuedCount != 0) {
        LogMsg(LOG_LEVEL_ERROR, "Model 0x%x closed while queued for render.\n", tag);
        ED_FAIL("Model closed while in render queue");
    }
    if (cacheCount != 0) {
        LogMsg(LOG_LEVEL_ERROR, "Model 0x%x closed while cached.\n", tag);
        ED_FAIL("Model closed while cached");
    }
    for (size_t i = parts.size(); i-- > 0;) {
        GrMaterialRelease(parts[i].material);
        ReleaseGeometry(&parts[i]);
    }
    if (view != nullptr)
        GrViewRelease(view);
    if (zone != nullptr)
        GrLightZoneRelease(zone);
    if (secondZone != nullptr)
        GrLightZoneRelease(secondZone);
    GrIdFree(this);
}

CGrModel* GrModelFromHandle(HGrModel model)
{
    return GrIdResolveAs<CGrModel>(GR_KIND_MODEL, model);
}

// Creation -------------------------------------------------------------------------

HGrModel GrModelCreate(uint32_t count, const HGrGeoset* geometry, const HGrMaterial* materials, const uint32_t* shown,
                       const uint32_t* colours)
{
    ED_ASSERT(geometry != nullptr && materials != nullptr);
    std::vector<CGrIdObject*> objects(count);
    std::vector<CGrMaterial*> mats(count);
    for (uint32_t i = 0; i < count; ++i) {
        objects[i] = ResolveGeometry(geometry[i]);
        mats[i] = GrMaterialFromHandle(materials[i]);
    }
    return Wrap(NewModel(count, objects.data(), mats.data(), shown, colours));
}

CGrModel* GrModelCreateObject(uint32_t count, CGrIdObject* const* geometry, CGrMaterial* const* materials,
                              const uint32_t* shown, const uint32_t* colours)
{
    ED_ASSERT(geometry != nullptr && materials != nullptr);
    CGrModel* const model = NewModel(count, geometry, materials, shown, colours);
    model->RefAdd();
    return model;
}

HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset* geosets, HGrMaterial material, const Vec4* r0,
                             const Vec4* r1, const Vec4* r2, const Vec3* u, const Vec3* v, uint32_t texOptions)
{
    ED_ASSERT(geosets != nullptr && r0 != nullptr && r1 != nullptr && r2 != nullptr && u != nullptr && v != nullptr);
    ED_ASSERT(count != 0);
    CGrMaterial* const mat = GrMaterialFromHandle(material);
    std::vector<CGrGeoset*> sources(count);
    uint64_t vertices = 0, indices = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sources[i] = GrGeosetFromHandle(geosets[i]);
        ED_ASSERT_MSG(GrGeosetGetGroupCount(sources[i]) <= 1, "merged geoset has one palette");
        vertices += sources[i]->vertices->vertexCount;
        indices += GrGeosetGetIndexCount(sources[i]);
    }
    // Every vertex of a source is placed by its one placement matrix: a
    // vertex whose index word selects another (a palette left inactive by
    // an index change) has none.
    for (const CGrGeoset* source : sources) {
        const CGrGeoVertices* const data = source->vertices;
        if (GrFvfGetMatrixBound(data->bytes.Data(), data->format, data->vertexCount) > 1) {
            LogMsg(LOG_LEVEL_ERROR, "GrModel: merged geoset has vertices beyond its one palette");
            return nullptr;
        }
    }
    // The merged geoset is drawn with 16-bit indices: more vertices than
    // they can address would wrap and draw the wrong triangles.
    if (vertices > kMaxMergedVertices) {
        LogMsg(LOG_LEVEL_ERROR, "GrModel: merged geometry too large (%u vertices)",
               static_cast<uint32_t>(vertices > 0xFFFFFFFFu ? 0xFFFFFFFFu : vertices));
        return nullptr;
    }
    uint32_t optionSets = 0;
    for (uint32_t s = 0; s < 8; ++s)
        if ((texOptions >> (4 * s)) & 0xF)
            optionSets = s + 1;
    const uint32_t coordSets = GrMaterialGetCoordSetCount(mat);
    const uint32_t texSets = coordSets > optionSets ? coordSets : optionSets;

    uint8_t* bytes = nullptr;
    GrFvf format = 0;
    uint16_t* out = nullptr;
    CGrGeoset* const merged = GrGeosetCreateForCombine(uint32_t(vertices), texSets, uint32_t(indices), &bytes,
                                                       &format, &out);
    const uint32_t stride = merged->vertexSize;
    uint32_t vertexPos = 0, indexPos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        GrMatrix placement{}, tex{};
        GrMatrixFromRows(&placement, r0[i], r1[i], r2[i]);
        GrMatrixFrom2D(&tex, u[i], v[i]);
        uint8_t* const first = bytes + size_t(vertexPos) * stride;
        GrGeosetWriteVertices(sources[i], bytes, format, out, &vertexPos, &indexPos, &placement, &tex);
        for (uint32_t s = 0; s < texSets && s < 8; ++s) {
            const uint32_t option = (texOptions >> (4 * s)) & 0xF;
            if (option == 1)
                GrGeosetFillTexSet(sources[i], first, format, stride, placement.m[0][3], placement.m[1][3], s);
            else if (option == 2)
                GrGeosetZeroTexSet(sources[i], first, format, stride, s);
        }
    }
    ED_ASSERT(vertexPos == vertices && indexPos == indices);
    CGrIdObject* const geometry = merged;
    CGrModel* const model = NewModel(1, &geometry, &mat, nullptr, nullptr);
    merged->RefRelease();
    return Wrap(model);
}

HGrModel GrModelClone(HGrModel source)
{
    CGrModel* const from = GrModelFromHandle(source);
    auto* const model = new CGrModel();
    model->dynLinks = from->dynLinks;
    model->localBounds = from->localBounds;
    model->combinePending = from->combinePending;
    model->slotStarts = from->slotStarts;
    model->slots = from->slots;
    model->spheres = from->spheres;
    model->program = from->program;
    model->map = from->map;
    model->bumpEnv = from->bumpEnv;
    model->texTransforms = from->texTransforms;
    model->view = from->view;
    if (model->view != nullptr)
        GrViewAddRef(model->view);
    model->zone = from->zone;
    if (model->zone != nullptr)
        GrLightZoneAddRef(model->zone);
    if (from->secondZone != nullptr) {
        model->secondZone = GrLightZoneClone(from->secondZone);
        GrLightZoneAddRef(model->secondZone);
    }
    model->parts = from->parts;
    for (GrModelPart& part : model->parts) {
        part.modelId = model->Id();
        if (part.dynamic != nullptr)
            part.dynamic->RefAdd();
        if (part.geoset != nullptr)
            part.geoset->RefAdd();
        if (part.rayGeoset != nullptr)
            part.rayGeoset->RefAdd();
        GrMaterialAddRef(part.material);
    }
    return Wrap(model);
}

// Transforms ---------------------------------------------------------------------

void GrModelSetTransform(HGrModel handle, uint32_t index)
{
    CGrModel* const model = GrModelFromHandle(handle);
    GrMatrix m = *GrTransGetTop(GR_STACK_MODEL);
    ED_ASSERT(!(m.flags & GR_MATRIX_SHIFT));
    float lengths[3];
    if (!RowsAcceptable(m, lengths)) {
        if (g_badTransforms < kBadTransformLogs) {
            ++g_badTransforms;
            LogMsg(LOG_LEVEL_ERROR, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", int32_t(index), model->tag,
                   double(lengths[0]), double(lengths[1]), double(lengths[2]));
            for (uint32_t r = 0; r < 3; ++r)
                LogMsg(LOG_LEVEL_ERROR, "(%f, %f, %f, %f)", double(m.m[r][0]), double(m.m[r][1]), double(m.m[r][2]),
                       double(m.m[r][3]));
        }
        GrMatrixIdentity(&m);
    }
    ED_ASSERT(index < model->map.Count());
    model->slots[uint32_t(model->map[index])] = m;
    model->combinePending = 1;
}

void GrModelLoadTransform(HGrModel handle, uint32_t index)
{
    CGrModel* const model = GrModelFromHandle(handle);
    ED_ASSERT(index < model->map.Count());
    GrTransLoad(GR_STACK_MODEL, &model->slots[uint32_t(model->map[index])]);
}

namespace {

const GrMatrix* SetFromStack(TArray<GrMatrix>* matrices, uint32_t n, uint32_t stack)
{
    GrowMatrices(matrices, n + 1);
    (*matrices)[n] = *GrTransGetTop(stack);
    return &(*matrices)[n];
}

}  // namespace

const GrMatrix* GrModelSetTexTransform(HGrModel model, uint32_t n)
{
    return SetFromStack(&GrModelFromHandle(model)->texTransforms, n, GR_STACK_TEXTURE);
}

void GrModelSetBumpEnvMatrix(HGrModel model, uint32_t n)
{
    SetFromStack(&GrModelFromHandle(model)->bumpEnv, n, GR_STACK_BUMP);
}

// Geometry and materials ------------------------------------------------------------

void GrModelSetGeoset(HGrModel handle, uint32_t part, HGrGeoset geometry)
{
    CGrModel* const model = GrModelFromHandle(handle);
    AssertNotQueued(model);
    ReplaceGeometry(model, part, geometry);
    RebuildAfterGeometry(model);
}

void GrModelSetGeosets(HGrModel handle, uint32_t count, const HGrGeoset* geometry)
{
    CGrModel* const model = GrModelFromHandle(handle);
    AssertNotQueued(model);
    ED_ASSERT(count != 0 && count <= model->parts.size() && geometry != nullptr);
    for (uint32_t i = 0; i < count; ++i)
        ReplaceGeometry(model, i, geometry[i]);
    RebuildAfterGeometry(model);
}

void GrModelSetMaterial(HGrModel handle, uint32_t part, HGrMaterial material)
{
    CGrModel* const model = GrModelFromHandle(handle);
    AssertNotQueued(model);
    ReplaceMaterial(model, &PartOf(model, part), GrMaterialFromHandle(material));
    GrIdRelease(GR_KIND_MODEL, model->Id());
}

void GrModelSetAllMaterials(HGrModel handle, HGrMaterial material)
{
    CGrModel* const model = GrModelFromHandle(handle);
    AssertNotQueued(model);
    CGrMaterial* const object = GrMaterialFromHandle(material);
    for (GrModelPart& part : model->parts)
        ReplaceMaterial(model, &part, object);
    GrIdRelease(GR_KIND_MODEL, model->Id());
}

// Colours, visibility, constants ------------------------------------------------------

void GrModelSetPartColor(HGrModel model, uint32_t part, uint32_t colour)
{
    PartOf(GrModelFromHandle(model), part).colour = colour;
}

void GrModelSetColor(HGrModel model, uint32_t colour)
{
    for (GrModelPart& part : GrModelFromHandle(model)->parts)
        part.colour = colour;
}

void GrModelSetAlpha(HGrModel model, uint32_t alpha)
{
    ED_ASSERT(alpha <= 255);
    for (GrModelPart& part : GrModelFromHandle(model)->parts)
        part.colour = (part.colour & 0x00FFFFFFu) | (alpha << 24);
}

void GrModelShowPart(HGrModel model, uint32_t part, uint32_t shown)
{
    PartOf(GrModelFromHandle(model), part).shown = shown;
}

void GrModelShowAllParts(HGrModel model, uint32_t shown)
{
    for (GrModelPart& part : GrModelFromHandle(model)->parts)
        part.shown = shown;
}

void GrModelSetPartConstant(HGrModel model, uint32_t part, uint32_t key, const float values[4])
{
    ED_ASSERT(values != nullptr);
    TArray<GrPartConstant>& constants = PartOf(GrModelFromHandle(model), part).constants;
    uint32_t lo = 0, hi = constants.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (constants[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    GrPartConstant entry{key, {values[0], values[1], values[2], values[3]}};
    if (lo < constants.Count() && constants[lo].key == key) {
        constants[lo] = entry;
        return;
    }
    constants.Add(entry);
    const uint32_t last = constants.Count() - 1;
    if (lo < last) {
        constants.MoveRange(lo + 1, lo, last - lo);
        constants[lo] = entry;
    }
}

void GrModelSetLayer(HGrModel model, uint32_t layer)
{
    GrModelObjSetLayer(GrModelFromHandle(model), layer);
}

void GrModelObjSetLayer(CGrModel* model, uint32_t layer)
{
    ED_ASSERT(layer < kLayers);
    model->layer = layer;
}

void GrModelSetTag(HGrModel model, uint32_t tag)
{
    GrModelFromHandle(model)->tag = tag;
}

void GrModelObjResetTransform(CGrModel* model, uint32_t index)
{
    ED_ASSERT(index < model->map.Count());
    GrMatrixIdentity(&model->slots[uint32_t(model->map[index])]);
    model->combinePending = 1;
}

// Views, light zones, caching ---------------------------------------------------------

namespace {

void AttachView(CGrModel* model, CGrView* view)
{
    AssertNotQueued(model);
    GrViewAddRef(view);
    if (model->view != nullptr)
        GrViewRelease(model->view);
    model->view = view;
}

void SetZone(CGrModel* model, CGrLightZone* zone)
{
    AssertNotQueued(model);
    if (zone != nullptr)
        GrLightZoneAddRef(zone);
    if (model->zone != nullptr)
        GrLightZoneRelease(model->zone);
    model->zone = zone;
}

}  // namespace

void GrModelAttachView(HGrModel model)
{
    AttachView(GrModelFromHandle(model), GrViewGetCurrent());
}

CGrView* GrModelsAttachView(uint32_t count, const HGrModel* models)
{
    CGrView* const view = GrViewGetCurrent();
    for (uint32_t i = 0; i < count; ++i)
        AttachView(GrModelFromHandle(models[i]), view);
    return view;
}

void GrModelsSetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone)
{
    CGrLightZone* const object = zone != nullptr ? GrLightZoneFromHandle(zone) : nullptr;
    for (uint32_t i = 0; i < count; ++i)
        SetZone(GrModelFromHandle(models[i]), object);
}

void GrModelsSetCurrentLightZone(uint32_t count, const HGrModel* models)
{
    CGrLightZone* const zone = GrLightZoneGetCurrent();
    for (uint32_t i = 0; i < count; ++i)
        SetZone(GrModelFromHandle(models[i]), zone);
}

void GrModelsCache(uint32_t count, const HGrModel* models)
{
    for (uint32_t i = 0; i < count; ++i)
        ++GrModelFromHandle(models[i])->cacheCount;
}

void GrModelsUncache(uint32_t count, const HGrModel* models)
{
    for (uint32_t i = 0; i < count; ++i) {
        CGrModel* const model = GrModelFromHandle(models[i]);
        ED_ASSERT_MSG(model->cacheCount > 0, "model cache count below 0");
        --model->cacheCount;
    }
}

// Ray tests -------------------------------------------------------------------------

uint32_t GrModelIntersectRay(HGrModel handle, const Vec3& origin, const Vec3& direction, float slope, float* distance,
                             uint32_t options)
{
    CGrModel* const model = GrModelFromHandle(handle);
    ED_ASSERT(distance != nullptr);
    const float squared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    if (std::fabs(squared - 1.0f) > 0.02f) {
        LogMsg(LOG_LEVEL_ERROR, "(%g, %g, %g) magnitude %g", double(direction.x), double(direction.y), double(direction.z),
               double(std::sqrt(squared)));
        ED_FAIL("Invalid unit vector");
    }
    RunPendingCombine(model);
    uint32_t hit = 0;
    for (size_t j = model->parts.size(); j-- > 0;) {
        const GrModelPart& part = model->parts[j];
        if (!RayTests(part, options))
            continue;
        const GrSphere sphere = GrBoundSphere(part.world);
        const bool candidate = slope == 0.0f ? GrBoundRayEntry(sphere, origin, direction) < *distance
                                             : GrBoundTouchesCone(sphere, origin, direction, slope) != 0;
        if (!candidate)
            continue;
        hit |= GrGeosetConeCast(part.rayGeoset, &model->slots[model->slotStarts[uint32_t(j)]], origin, direction,
                                slope, distance);
    }
    return hit;
}

// The render queue ----------------------------------------------------------------------

void GrModelQueue(uint32_t deviceSlot, CGrModel* model, float* layerSums, uint32_t layerMask, uint32_t flags,
                  GrRenderLists* lists)
{
    ++model->queuedCount;
    if (g_queues.size() <= deviceSlot)
        g_queues.resize(deviceSlot + 1);
    g_queues[deviceSlot].push_back(model);
    if (!(layerMask & (1u << (model->layer % 32))))
        return;
    if (model->combinePending || !model->dynLinks.Empty())
        GrCombinerRun(model, uint32_t(model->parts.size()), model->parts.data(), model->tag);
    ED_ASSERT_MSG(model->view != nullptr, "model has no view");
    uint32_t viewId = 0, occluderPlanes = 0;
    const Plane* planes = nullptr;
    const Plane* occluders = nullptr;
    float length = 0.0f;
    GrViewGetCullData(model->view, &viewId, &planes, &length, &occluderPlanes, &occluders);
    const uint32_t level = GrDeviceSlotGetMaterialLevel(deviceSlot);
    const bool onlyLast = (flags & 0x2) != 0;
    for (GrModelPart& part : model->parts) {
        ++g_grPerfCounters[GR_PERF_PARTS_SEEN];
        if (!part.shown || !GrMaterialCanDraw(part.material))
            continue;
        float depth = 0.0f;
        if (!GrBoundCull(&part.world, planes, length, occluderPlanes / 5, occluders, &depth))
            continue;
        part.depth = depth >= 0.0f ? depth : 0.0f;
        if ((part.renderList == GR_RENDER_LISTS - 1) != onlyLast)
            continue;
        uint32_t triangles = 0, vertices = 0;
        PartSize(part, &triangles, &vertices);
        if (triangles == 0)
            continue;
        ED_ASSERT(vertices != 0);
        part.viewId = viewId;
        part.zone = model->zone;
        part.secondZone = model->secondZone;
        ED_ASSERT(part.renderList < GR_RENDER_LISTS);
        lists->lists[part.renderList].Add(&part);
        GrMaterialTouch(part.material, deviceSlot, level, part.depth);
        layerSums[model->layer] += float(triangles);
        ++g_grPerfCounters[GR_PERF_PARTS_QUEUED];
        g_grPerfCounters[GR_PERF_TRIANGLES] += triangles;
        g_grPerfCounters[GR_PERF_VERTICES] += vertices;
    }
}

void GrModelQueueFlush(uint32_t slot)
{
    if (slot >= g_queues.size())
        return;
    for (CGrModel* model : g_queues[slot]) {
        ED_ASSERT(model->queuedCount > 0);
        --model->queuedCount;
    }
    g_queues[slot].clear();
}

// Reads for other modules and the service table ------------------------------------------

const GrMatrix* GrModelGetPartTransforms(CGrModel* model, uint32_t part, uint32_t* count)
{
    ED_ASSERT(part < model->parts.size());
    RunPendingCombine(model);
    *count = model->slotStarts[part + 1] - model->slotStarts[part];
    return &model->slots[model->slotStarts[part]];
}

CGrIdObject* GrModelGetPartGeometry(CGrModel* model, uint32_t part)
{
    const GrModelPart& p = PartOf(model, part);
    return p.dynamic != nullptr ? static_cast<CGrIdObject*>(p.dynamic) : p.geoset;
}

const GrMatrix* GrModelGetTransformMatrix(CGrModel* model, uint32_t index)
{
    ED_ASSERT(index < model->map.Count());
    return &model->slots[uint32_t(model->map[index])];
}

const GrSphere* GrModelGetSlotSpheres(HGrModel handle, uint32_t* count)
{
    CGrModel* const model = GrModelFromHandle(handle);
    if (model->combinePending || !model->dynLinks.Empty())
        GrCombinerRun(model, uint32_t(model->parts.size()), model->parts.data(), model->tag);
    *count = model->spheres.Count();
    return model->spheres.Data();
}

const GrMatrix* GrModelGetBumpEnvArray(CGrModel* model, uint32_t* count)
{
    *count = model->bumpEnv.Count();
    return model->bumpEnv.Data();
}

const GrMatrix* GrModelGetTexTransformArray(CGrModel* model, uint32_t* count)
{
    *count = model->texTransforms.Count();
    return model->texTransforms.Data();
}

namespace {

CGrModel* ModelOfId(uint32_t modelId)
{
    return GrIdGetAs<CGrModel>(GR_KIND_MODEL, modelId);
}

// Scratch of the converting entries: valid until the entry's next call.
TArray<GrMatrix4> g_device{16};
TArray<float> g_packed{64};

}  // namespace

uint32_t GrModelGetTag(uint32_t modelId)
{
    return ModelOfId(modelId)->tag;
}

void GrModelGetDepthRows(uint32_t viewId, uint32_t modelId, uint32_t part, Vec4* rows)
{
    const CGrView* const view = GrIdGetAs<CGrView>(GR_KIND_VIEW, viewId);
    uint32_t count = 0;
    const GrMatrix* const slots = GrModelGetPartTransforms(ModelOfId(modelId), part, &count);
    GrViewDepthRows(view, count, slots, rows);
}

void GrModelGetTransforms(uint32_t modelId, uint32_t part, const GrMatrix** matrices)
{
    uint32_t count = 0;
    *matrices = GrModelGetPartTransforms(ModelOfId(modelId), part, &count);
}

void GrModelGetDeviceTransforms(uint32_t modelId, uint32_t part, uint32_t* count, const GrMatrix4** matrices)
{
    const GrMatrix* const slots = GrModelGetPartTransforms(ModelOfId(modelId), part, count);
    g_device.Shrink(0);
    g_device.GrowZero(*count);
    GrMatrixToDeviceRun(*count, slots, g_device.Data());
    *matrices = g_device.Data();
}

void GrModelGetBumpEnvMatrices(uint32_t modelId, uint32_t n, const uint32_t* codes, float (*out)[4])
{
    uint32_t count = 0;
    const GrMatrix* const matrices = GrModelGetBumpEnvArray(ModelOfId(modelId), &count);
    GrMatrixSelectBumpEnv(n, codes, count, matrices, out);
}

void GrModelGetDeviceTexTransforms(uint32_t modelId, uint32_t n, const uint32_t* codes, uint32_t projectedMask,
                                   GrMatrix4* out)
{
    uint32_t count = 0;
    const GrMatrix* const matrices = GrModelGetTexTransformArray(ModelOfId(modelId), &count);
    GrMatrixSelectTexTransforms(n, codes, projectedMask, count, matrices, out);
}

void GrModelGetPackedTransforms(uint32_t modelId, uint32_t part, uint32_t* count, const float** matrices)
{
    const GrMatrix* const slots = GrModelGetPartTransforms(ModelOfId(modelId), part, count);
    g_packed.Shrink(0);
    g_packed.GrowZero(*count * 12);
    GrMatrixCopyPackedRun(*count, slots, g_packed.Data());
    *matrices = g_packed.Data();
}
