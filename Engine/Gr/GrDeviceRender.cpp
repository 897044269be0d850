// GrDeviceRender: turns a list of models into draw batches of one device.
//
// The models drop their visible parts into 17 render lists (by the parts'
// materials); the lists are sorted by their mode, walked from list 1 to list
// 16, and cut into batches: a batch ends before a lit part whose lights no
// longer fit the 32 device light slots beside those the batch has claimed.
// Each batch is DDI_OP_DRAW_BATCH followed, per part, by DDI_OP_SET_MATERIAL
// and DDI_OP_SET_TEXTURES when the definition or the collage changes, and
// the part's draw record.
//
// The lists and the nearest-depth tables are process-wide and only grow, so
// the call is not re-entrant (main thread only).
#include <algorithm>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrPerf.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Every layer; bit 9 also allows point lights.
constexpr uint32_t kAllLayers = 0xFFFFFFFF;
constexpr uint32_t kPointLightsBit = 0x200;
// The command list draw batches go to.
constexpr uint32_t kDrawList = 2;

// The sort mode of each list: 1 by nearest depth of definition and collage,
// 2 far to near (ties in the order queued), 3 by definition and collage;
// list 0 must stay empty.
constexpr uint8_t kListMode[GR_RENDER_LISTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

GrRenderLists g_lists;
TArray<float> g_collageDepth{64};
TArray<float> g_definitionDepth{64};

// Grows a depth table to cover id, new entries fill.
void Cover(TArray<float>* table, uint32_t id, float fill)
{
    while (table->Count() <= id)
        table->Add(fill);
}

void ComputeNearestDepths(bool keep)
{
    if (!keep) {
        for (float& d : g_collageDepth)
            d = kInf;
        for (float& d : g_definitionDepth)
            d = kInf;
    }
    for (uint32_t l = GR_RENDER_LISTS - 1; l >= 1; --l) {
        for (const GrModelPart* part : g_lists.lists[l]) {
            Cover(&g_collageDepth, part->collageId, keep ? 0.0f : kInf);
            Cover(&g_definitionDepth, part->definitionId, keep ? 0.0f : kInf);
            if (keep)
                continue;
            g_collageDepth[part->collageId] = std::min(g_collageDepth[part->collageId], part->depth);
            g_definitionDepth[part->definitionId] = std::min(g_definitionDepth[part->definitionId], part->depth);
        }
    }
}

// Three-way comparisons; modes 1 and 3 order totally over their keys, mode
// 2 leaves equal depths to the stable sort.
template <typename T>
int Compare(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareIds(const GrModelPart* a, const GrModelPart* b)
{
    if (int c = Compare(a->definitionId, b->definitionId))
        return c;
    if (int c = Compare(a->collageId, b->collageId))
        return c;
    return Compare(a->viewId, b->viewId);
}

int CompareMode(uint32_t mode, const GrModelPart* a, const GrModelPart* b)
{
    if (mode == 1) {
        if (a->definitionId != b->definitionId) {
            if (int c = Compare(g_definitionDepth[a->definitionId], g_definitionDepth[b->definitionId]))
                return c;
            return Compare(a->definitionId, b->definitionId);
        }
        if (a->collageId != b->collageId) {
            if (int c = Compare(g_collageDepth[a->collageId], g_collageDepth[b->collageId]))
                return c;
            return Compare(a->collageId, b->collageId);
        }
        return Compare(a->viewId, b->viewId);
    }
    // Far to near; parts at one depth keep the order they were queued in
    // (the caller's painting order): the ids of definitions and collages
    // follow the order they were first made in, which the rest of the scene
    // decides, so breaking such ties by id could flip two overlapping
    // interface parts from one run to the next.
    if (mode == 2)
        return Compare(b->depth, a->depth);
    return CompareIds(a, b);
}

struct Entry {
    GrModelPart* part;
    uint32_t list;
};

bool HasNormals(const GrModelPart* part)
{
    return part->dynamic == nullptr || (part->dynamic->GetFvf() & 0x4) != 0;
}

template <typename T>
T* Append(uint32_t slot, uint32_t opcode)
{
    auto* const record = static_cast<T*>(GrDeviceSlotAppendRecord(slot, kDrawList, sizeof(T)));
    record->head.opcode = opcode;
    return record;
}

// Writes the batch of entries [first, end).
void WriteBatch(uint32_t slot, uint32_t ambient, const Entry* first, const Entry* end)
{
    // The batch's size first: its records are fixed in size.
    uint32_t bytes = sizeof(DdiDrawBatch);
    uint32_t definition = GR_ID_NONE, collage = GR_ID_NONE;
    bool any = false;
    for (const Entry* e = first; e != end; ++e) {
        if (!any || e->part->definitionId != definition)
            bytes += sizeof(DdiSetMaterial);
        if (!any || e->part->collageId != collage)
            bytes += sizeof(DdiSetTextures);
        bytes += sizeof(DdiDraw);
        definition = e->part->definitionId;
        collage = e->part->collageId;
        any = true;
    }
    auto* const batch = Append<DdiDrawBatch>(slot, DDI_OP_DRAW_BATCH);
    batch->ambient = ambient;
    batch->batchSize = bytes;

    uint32_t group = 0, previousList = 0;
    any = false;
    for (const Entry* e = first; e != end; ++e) {
        const GrModelPart* const part = e->part;
        if (!any || part->definitionId != definition) {
            auto* const record = Append<DdiSetMaterial>(slot, DDI_OP_SET_MATERIAL);
            record->definitionId = part->definitionId;
            record->definitionFlags = part->definitionFlags;
        }
        if (!any || part->collageId != collage) {
            auto* const record = Append<DdiSetTextures>(slot, DDI_OP_SET_TEXTURES);
            record->collageId = part->collageId;
            record->priority = g_collageDepth[part->collageId];
        }
        definition = part->definitionId;
        collage = part->collageId;
        any = true;
        if (e->list != previousList || kListMode[e->list] == 2)
            ++group;
        previousList = e->list;
        const bool dynamic = part->dynamicId != GR_ID_NONE;
        auto* const draw = Append<DdiDraw>(slot, dynamic ? DDI_OP_DRAW_DYNASET : DDI_OP_DRAW_GEOSET);
        draw->modelId = part->modelId;
        draw->part = part->partIndex;
        draw->sourceId = dynamic ? part->dynamicId : part->geosetId;
        draw->vertexSetId = dynamic ? GR_ID_NONE : part->vertexSetId;
        draw->viewId = part->viewId;
        draw->materialFlags = part->materialFlags;
        draw->colour = (part->materialFlags & GR_MAT_HALF_COLOUR) ? (part->colour >> 1) & 0x7F7F7F7Fu : part->colour;
        draw->group = group;
        draw->lights = part->lights;
        draw->constants = part->constants.Data();
        draw->constantCount = part->constants.Count();
    }
}

}  // namespace

void GrDeviceRender(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags)
{
    CGrDevice* const object = GrDevResolve(device);
    const uint32_t slot = GrDevSlot(object);
    GrDevOpenScene(object);
    g_grPerfCounters[GR_PERF_MODELS] += count;
    g_grPerfCounters[GR_PERF_RENDER_CALLS] += 1;

    for (TArray<GrModelPart*>& list : g_lists.lists)
        list.Shrink(0);
    ED_ASSERT(count == 0 || models != nullptr);
    float* const sums = GrDevLayerTriangles(object);
    for (uint32_t i = 0; i < count; ++i)
        GrModelQueue(slot, GrModelFromHandle(models[i]), sums, kAllLayers, flags, &g_lists);

    ComputeNearestDepths((flags & 0x1) != 0);
    ED_ASSERT_MSG(g_lists.lists[0].Empty(), "GrDev");
    for (uint32_t l = 1; l < GR_RENDER_LISTS; ++l) {
        TArray<GrModelPart*>& list = g_lists.lists[l];
        const uint32_t mode = kListMode[l];
        std::stable_sort(list.begin(), list.end(),
                         [mode](const GrModelPart* a, const GrModelPart* b) { return CompareMode(mode, a, b) < 0; });
    }

    // The walk: list 1 first, list 16 last.
    static TArray<Entry> entries{64};
    entries.Shrink(0);
    for (uint32_t l = 1; l < GR_RENDER_LISTS; ++l)
        for (GrModelPart* part : g_lists.lists[l])
            entries.Add(Entry{part, l});
    if (entries.Empty())
        return;

    const uint32_t ambient = GrLightGetAmbient();
    const bool debugDisplay = GrDevHasDebugDisplay(object);
    const uint32_t pointLights = kAllLayers & kPointLightsBit;
    uint32_t at = 0;
    while (at < entries.Count()) {
        uint32_t claimed = 0, end = at;
        for (; end < entries.Count(); ++end) {
            GrModelPart* const part = entries[end].part;
            const bool lit = (debugDisplay || (part->definitionFlags & GR_MODEL_DEF_LIT)) && HasNormals(part);
            if (!lit) {
                part->lights = 0;
                continue;
            }
            if (!GrLightGather(slot, part->zone, part->secondZone, part->world, pointLights, &part->lights,
                               &claimed) &&
                end != at)
                break;
        }
        WriteBatch(slot, ambient, entries.Data() + at, entries.Data() + end);
        at = end;
    }
}
