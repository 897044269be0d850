// ZnPopulate: one zone map cell populated from the zones that cover it.
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"

namespace {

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
        if (pop->ground == nullptr)
            return 0;
        return ZnPlaceSurfaceTest(pop->zones->rect, pop->ground, px, py, r, zoneHeight, flags, normal);
    }
};

} // namespace

uint32_t ZnPopulation::Populate(uint32_t level, int32_t x, int32_t y, ZnInstance out[5], uint32_t* taken)
{
    *taken = 0;
    ZnZoneSet& set = zones->set;
    if (!set.partitioned)
        return 0;
    // The partition cells (1536 units, rows from the top) under the level cell.
    const ZnLevel& l = map->levels[level];
    const int32_t k = 4 - int32_t(level);
    const int32_t c0 = (x - l.limits[0]) >> k;
    const int32_t r0 = (l.limits[3] - 1 - y) >> k;
    if (c0 < 0 || r0 < 0)
        return 0;
    PartitionGatherCells(&set.partition, PartitionRange{uint32_t(c0), uint32_t(r0), uint32_t(c0 + 1), uint32_t(r0 + 1)});
    TArray<void*> found(16);
    PartitionCollectObjects(&set.partition, &found);
    uint32_t count = 0;
    for (uint32_t z = 0; z < found.Count(); ++z) {
        const ZnZone* zone = static_cast<const ZnZone*>(found[z]);
        if (zone->def == nullptr)
            continue;
        const uint32_t code = ZnCoverageTest(&set, zone, level, x, y);
        if (code == 0)
            continue;
        ZnDef* def = zone->def;
        for (const ZnLayer& layer : def->layers) {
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
                ZnInstance& in = out[count++];
                in = ZnInstance{};
                in.level = uint8_t(level);
                in.modelIndex = uint8_t(p.model);
                const float z = (flags & 0x40) || ground == nullptr ? zone->height : ground->Altitude(p.x, p.y);
                in.position = Vec3{p.x, p.y, z};
                Vec3 n = p.normal;
                if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f && ground != nullptr)
                    n = ground->Normal(p.x, p.y);
                ZnPlaceOrient(n, flags, p.angle, &in.forward, &in.up);
                in.layer = &layer;
                in.scale = p.scale;
                // The fade at creation, over the layer's visible distance.
                const Vec3& f = map->focus;
                const float dx = p.x - f.x, dy = p.y - f.y, dz = z - f.z;
                in.fade = level > 0 ? ZnInstanceFade(level, layer.viewDistance, std::sqrt(dx * dx + dy * dy + dz * dz))
                                    : 1.0f;
            }
        }
    }
    return count;
}
