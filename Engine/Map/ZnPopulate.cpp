// ZnPopulate: one zone map cell populated from the zones that cover it:
// the instances' height, orientation, visible distance and fade, their
// models (levels 1-4, outside export mode) and, in export mode, the list
// of the instances of every cell populated for the first time.
#include <cmath>

#include "Engine/Map/ZnCalls.h"
#include "Base/rtl/Ed.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Map/Zones.h"

namespace {

// Answers the questions ZnPlaceWorkItem asks while it places one layer of one zone in one cell.
// Populate fills a fresh one on its stack for each matching layer, so the zone, cell and zone
// height here belong to that work item alone.
struct ItemHooks : ZnPlaceHooks {
    ZnPopulation* pop;
    const ZnZone* zone;
    uint32_t level;
    int32_t x, y;
    float zoneHeight;
    bool Inside(float px, float py, float r) override
    {
        return ZnZoneCircleInside(&pop->zones->set, zone, Vec2{px, py}, r) != 0;
    }
    bool OverlapsCoarser(float px, float py, float r) override
    {
        return ZnOverlapsCoarser(pop->map, px, py, r, level, x, y) != 0;
    }
    uint32_t Surface(float px, float py, float r, uint32_t flags, Vec3* normal) override
    {
        // Without a ground every spot is taken, unshadowed, and the normal is left unwritten.
        if (pop->ground == nullptr)
            return 0;
        return ZnPlaceSurfaceTest(pop->zones->rect, pop->ground, px, py, r, zoneHeight, flags, normal);
    }
};

// The model of an instance of levels 1-4, placed, scaled and faded; made
// with creation flag 64 when it stands in full shadow.
void MakeModel(const char16_t* name, ZnInstance* in, uint32_t shadow)
{
    // Returning here or on a failed create leaves the instance without a model; the draw pass
    // tests the handle for null before it animates.
    if (!ModelSetTexture)
        return;
    const float at[3] = {in->position.x, in->position.y, in->position.z};
    HModel model = ModelCreate(name, at, shadow ? 64u : 0u, nullptr);
    if (model == nullptr)
        return;
    // The instance holds the handle from here on, until Release closes it.
    in->handle = model;
    ZN_CALL(ModelSetSortLayer, model, 8);
    ZN_CALL(ModelSetPosition, model, in->position, in->forward, in->up);
    ZN_CALL(ModelSetScale, model, in->scale);
    ZN_CALL(ModelSetImpostorDistance, model, in->visible);
    // Opacity runs from 0 to 255, so a fade of 0.5 gives 128. ZnInstanceUpdate sends it again only
    // when the fade changes, so the starting value has to be set here.
    ZN_CALL(ModelSetOpacity, model, uint32_t(std::lround(in->fade * 255.0f)));
}

} // namespace

void ZnPopulation::Release(ZnInstance* instances, uint32_t count)
{
    // Clearing the handle keeps a record that is still around from naming a closed model.
    for (uint32_t i = 0; i < count; ++i) {
        HandleCloseSafe(instances[i].handle);
        instances[i].handle = nullptr;
    }
}

void ZnPopulation::ExportDone()
{
    // The list belongs to the caller and is only let go. With the pointer null, Populate makes
    // models again and records nothing.
    exportOut = nullptr;
    exported.clear();
}

// Fills out from index 0 and returns how many instances were written, at most 5 over all zones and
// layers together. The value behind taken is reset once and then handed to each work item in turn,
// so the layers of a cell share it.
uint32_t ZnPopulation::Populate(uint32_t level, int32_t x, int32_t y, ZnInstance out[5], uint32_t* taken)
{
    *taken = 0;
    ZnZoneSet& set = zones->set;
    if (!set.partitioned)
        return 0;
    // The partition cells (1536 units, rows from the top) under the level cell.
    const ZnLevel& l = map->levels[level];
    // A level 4 cell matches one partition cell, and each level below halves the side. At level 2
    // the shift is 2: with limits[0] = -8, x = -3 gives column 5 >> 2 = 1. Rows are flipped, since
    // y grows upward and partition rows count down from the top.
    const int32_t k = 4 - int32_t(level);
    const int32_t c0 = (x - l.limits[0]) >> k;
    const int32_t r0 = (l.limits[3] - 1 - y) >> k;
    // A negative index would wrap to a huge one in the unsigned range below.
    if (c0 < 0 || r0 < 0)
        return 0;
    PartitionGatherCells(&set.partition, PartitionRange{uint32_t(c0), uint32_t(r0), uint32_t(c0 + 1), uint32_t(r0 + 1)});
    TArray<void*> found(16);
    PartitionCollectObjects(&set.partition, &found);
    uint32_t count = 0;
    // Read before the loop because the cell is entered in the set only at the end; all instances
    // of its first population are recorded, and a later one adds none.
    const bool listed = exportOut != nullptr && exported.count({level, x, y}) != 0;
    for (uint32_t z = 0; z < found.Count(); ++z) {
        const ZnZone* zone = static_cast<const ZnZone*>(found[z]);
        if (zone->def == nullptr)
            continue;
        const uint32_t code = ZnCoverageTest(&set, zone, level, x, y);
        if (code == 0)
            continue;
        ZnDef* def = zone->def;
        for (uint32_t li = 0; li < def->layers.size(); ++li) {
            const ZnLayer& layer = def->layers[li];
            if (layer.level != level)
                continue;
            ZnPlaceItem item;
            item.x = x;
            item.y = y;
            item.level = level;
            item.value = zone->value;
            item.code = code;
            item.radius = layer.radius;
            item.density = layer.density;
            item.scaleVariation = layer.scaleVariation;
            item.noise = layer.noise;
            item.modelCount = layer.modelCount;
            // Thresholds and flags are arrays of the whole definition, shifted here so that
            // p.model counts from the layer's first model. Names, regs and infos are not shifted
            // and take mi: firstModel 3 and p.model 1 give 4.
            item.thresholds = def->thresholds.data() + layer.firstModel;
            item.flags = def->flags.data() + layer.firstModel;
            ItemHooks hooks;
            hooks.pop = this;
            hooks.zone = zone;
            hooks.level = level;
            hooks.x = x;
            hooks.y = y;
            hooks.zoneHeight = zone->height;
            std::vector<ZnPlacement> placed;
            ZnPlaceWorkItem(item, taken, &hooks, &placed);
            for (const ZnPlacement& p : placed) {
                ED_ASSERT(count < 5);
                const uint32_t flags = item.flags[p.model];
                // The model is resolved before its entry in regs or infos is read below.
                ZnLayerResolveModel(def, &zones->models, li, p.model);
                const uint32_t mi = layer.firstModel + p.model;
                ZnInstance& in = out[count++];
                in = ZnInstance{};
                in.level = uint8_t(level);
                in.modelIndex = uint8_t(p.model);
                // Flag 0x40 sets the instance at the zone's height instead of on the terrain.
                const float z = (flags & 0x40) || ground == nullptr ? zone->height : ground->Altitude(p.x, p.y);
                in.position = Vec3{p.x, p.y, z};
                Vec3 n = p.normal;
                // A zero normal means the surface test had no slope flag and never fetched one.
                if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f && ground != nullptr)
                    n = ground->Normal(p.x, p.y);
                ZnPlaceOrient(n, flags, p.angle, &in.forward, &in.up);
                // This points into the definition's layer array, so the instance must not outlive
                // it.
                in.layer = &layer;
                in.scale = p.scale;
                if (level == 0) {
                    // Registration ids start at 1, which leaves 0 for a model that has none.
                    in.model = def->regs[mi] != nullptr ? def->regs[mi]->id : 0;
                } else {
                    in.info = def->infos[mi];
                    // The model's distance when it is finite and beyond the layer's.
                    const float md = in.info != nullptr ? in.info->distance : INFINITY;
                    // With a layer distance of 5000, a model distance of 3000 gives 5000 and one
                    // of 16000 gives 16000; a missing info counts as infinite and gives 5000.
                    in.visible = !std::isfinite(md) || md <= layer.viewDistance ? layer.viewDistance : md;
                    const Vec3& f = map->focus;
                    const float dx = p.x - f.x, dy = p.y - f.y, dz = z - f.z;
                    in.fade = ZnInstanceFade(level, in.visible, std::sqrt(dx * dx + dy * dy + dz * dz));
                    if (exportOut == nullptr)
                        MakeModel(def->names[mi], &in, p.shadow);
                }
                if (exportOut != nullptr && !listed && !(flags & 2)) {
                    // Looked up by name because level 0 instances carry no info. The first lookup
                    // may read the model file, later ones find the stored entry.
                    const ZnModelInfo* info = ZnModelInfoGet(&zones->models, def->names[mi]);
                    const float footprint = in.scale * info->footprint;
                    if (!(exportFilter != 0 && footprint == 0.0f)) {
                        ZnExportRecord r{};
                        r.model = def->names[mi];
                        const Vec3* v[3] = {&in.position, &in.forward, &in.up};
                        float* d[3] = {r.position, r.forward, r.up};
                        for (int k = 0; k < 3; ++k) {
                            d[k][0] = v[k]->x;
                            d[k][1] = v[k]->y;
                            d[k][2] = v[k]->z;
                        }
                        r.radius = footprint;
                        r.scale = in.scale;
                        exportOut->Add(r);
                    }
                }
            }
        }
    }
    // A cell is entered even when it produced no record, so the sweep and the repopulation after
    // it cannot list it twice.
    if (exportOut != nullptr && !listed)
        exported.emplace(level, x, y);
    return count;
}
