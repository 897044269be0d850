// ZnDef: zone definitions: their layers (level and view distance from the
// footprint radius and the view class), ids with a free-id list, the name
// table, references from zones and the sweep of unused definitions.
#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/ZnInt.h"

// Keeps zone definitions in a table indexed by id, with a second index by name folded through this
// function so that lookups ignore ASCII case. ZnDefsInit must come first; ZnDefCreate then fills a
// slot, and zones hold definitions by reference count. Dropping the last reference frees nothing:
// the definition lives until ZnDefSweep, which also makes its id available again. Model data is
// looked up later, one model at a time, by ZnLayerResolveModel.
std::u16string ZnFoldName(const char16_t* name)
{
    std::u16string s(name);
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return s;
}

namespace {

// For log lines only: each UTF-16 unit outside ASCII becomes a question mark, so a surrogate pair
// gives two.
std::string ZnNarrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

void ZnDefFree(ZnDefs* defs, ZnDef* def)
{
    if (def->named) {
        const auto it = defs->byName.find(ZnFoldName(def->name.c_str()));
        // A later definition with the same folded name takes over the entry, so it is erased only
        // while it still points to this definition.
        if (it != defs->byName.end() && it->second == def)
            defs->byName.erase(it);
    }
    delete def;
}

} // namespace

// The limits are 9.6, 19.2, 38.4 and 76.8, so radius 10 gives level 1 and radius 200 gives 4. A
// NaN fails every comparison and also ends at 4.
uint32_t ZnLayerLevel(float radius)
{
    for (uint32_t i = 0; i < 5; ++i)
        if (float(96u << i) * 0.1f > radius)
            return i;
    return 4;
}

// Level 1 with class 0 gives 4416 - 500 = 3916. At level 0 with class 2 the difference is -80, so
// half the base, 960, applies.
float ZnLayerViewDistance(uint32_t level, uint32_t viewClass)
{
    static constexpr int32_t kBase[5] = {1920, 4416, 7296, 12288, 15360};
    static constexpr int32_t kReduction[3] = {500, 1000, 2000};
    const int32_t base = kBase[std::min<uint32_t>(level, 4)];
    const int32_t reduction = kReduction[viewClass < 3 ? viewClass : 1];
    return float(std::max(base - reduction, base / 2));
}

void ZnDefsInit(ZnDefs* defs)
{
    // Slot 0 stays null so that id 0 can mean no definition. The table is thus never empty between
    // here and ZnDefDestroyAll, which ZnDefSweep asserts.
    defs->table.assign(1, nullptr);
    defs->freeIds.clear();
    defs->freedCount = 0;
    defs->byName.clear();
    defs->byName.reserve(8);
}

ZnDef* ZnDefGet(const ZnDefs* defs, uint32_t id)
{
    return id != 0 && id < defs->table.size() ? defs->table[id] : nullptr;
}

ZnDef* ZnDefCreate(ZnDefs* defs, uint32_t id, const char16_t* name, uint32_t layerCount, const ZnLayerDesc* layers,
                   const float* thresholds, const uint32_t* flags, const char16_t* names)
{
    uint32_t models = 0;
    for (uint32_t i = 0; i < layerCount; ++i) models += layers[i].modelCount;
    // Only a warning: the definition is still created, with empty per-model arrays, and the
    // threshold, flag and name pointers are not read.
    if (models == 0) {
        if (name)
            LogMsg(LOG_LEVEL_WARNING, "Zones: Zone definition %s has zero models", ZnNarrow(name).c_str());
        else
            LogMsg(LOG_LEVEL_WARNING, "Zones: Zone id #%d has zero models", int(id));
    }

    if (id == 0) {
        if (!defs->freeIds.empty()) {
            // The last freed id is reused first: after a sweep frees 3 and then 7, the next
            // definition gets 7.
            id = defs->freeIds.back();
            defs->freeIds.pop_back();
        } else {
            id = uint32_t(std::max<size_t>(defs->table.size(), 1));
        }
    }
    // Ids may leave gaps. Creating id 9 in a table of 4 slots grows it to 10, and slots 4 to 8
    // stay null, so ZnDefGet finds nothing there.
    if (defs->table.size() <= id)
        defs->table.resize(size_t(id) + 1, nullptr);
    ED_ASSERT_MSG(defs->table[id] == nullptr, "ZnDefCreate: the id is taken");

    auto* def = new ZnDef;
    def->id = id;
    if (models) {
        def->thresholds.assign(thresholds, thresholds + models);
        def->flags.assign(flags, flags + models);
    }
    const char16_t* p = names;
    for (uint32_t i = 0; i < models; ++i) {
        const size_t length = std::char_traits<char16_t>::length(p);
        def->nameText.append(p, length + 1);
        p += length + 1;
    }
    // The pointers are taken in a second pass because appending can move the text. From here on
    // nameText must not change, or names would dangle.
    for (size_t at = 0, i = 0; i < models; ++i) {
        def->names.push_back(def->nameText.c_str() + at);
        at += std::char_traits<char16_t>::length(def->nameText.c_str() + at) + 1;
    }
    // Sized now, so that ZnLayerResolveModel can write to an index directly.
    def->infos.assign(models, nullptr);
    def->regs.assign(models, nullptr);
    def->distances.assign(models, 0.0f);

    uint32_t first = 0;
    for (uint32_t i = 0; i < layerCount; ++i) {
        const ZnLayerDesc& d = layers[i];
        ED_ASSERT_MSG(d.scaleVariation >= 0.0f && d.scaleVariation <= 0.5f, "ZnDefCreate: scale variation");
        ZnLayer layer{};
        layer.radius = d.radius;
        layer.viewClass = d.viewClass;
        layer.level = ZnLayerLevel(d.radius);
        layer.viewDistance = ZnLayerViewDistance(layer.level, d.viewClass);
        layer.clearance = d.clearance;
        layer.density = d.density;
        layer.scaleVariation = d.scaleVariation;
        layer.noise = d.noise;
        layer.modelCount = d.modelCount;
        // A running sum: layers with 2, 3 and 1 models start at 0, 2 and 5.
        layer.firstModel = first;
        first += d.modelCount;
        def->layers.push_back(layer);
    }

    if (name) {
        def->name = name;
        def->named = true;
        defs->byName[ZnFoldName(name)] = def;
    }
    defs->table[id] = def;
    return def;
}

void ZnDefAddRef(ZnDef* def)
{
    ++def->refs;
}

void ZnDefRelease(ZnDef* def)
{
    ED_ASSERT_MSG(def->refs != 0, "ZnDefRelease: no reference");
    --def->refs;
}

void ZnDefSweep(ZnDefs* defs)
{
    ED_ASSERT(!defs->table.empty());
    for (size_t id = 1; id < defs->table.size(); ++id) {
        ZnDef* def = defs->table[id];
        if (!def || def->refs != 0)
            continue;
        ZnDefFree(defs, def);
        // The slot is cleared but the table does not shrink, so the other ids keep their places.
        defs->table[id] = nullptr;
        defs->freeIds.push_back(uint32_t(id));
        ++defs->freedCount;
    }
}

void ZnDefDestroyAll(ZnDefs* defs)
{
    // An empty table means the definitions were never set up or are already destroyed; ZnDefSweep
    // would assert on it.
    if (defs->table.empty())
        return;
    // Frees only unreferenced definitions, so zones must have released theirs before this call.
    ZnDefSweep(defs);
    for (ZnDef* def : defs->table) ED_ASSERT_MSG(def == nullptr, "ZnDefDestroyAll: a definition is still used");
    defs->table.clear();
    defs->freeIds.clear();
    defs->byName.clear();
}

void ZnDefCollectCoverTextures(const ZnDefs* defs, bool onlyUsed, std::vector<const char16_t*>* out)
{
    for (const ZnDef* def : defs->table) {
        if (!def || (onlyUsed && def->refs == 0))
            continue;
        // The pointers handed out lead into each definition's own text and end with it at a sweep.
        // A model used by several layers is listed once for each.
        for (const ZnLayer& layer : def->layers)
            if (layer.level == 0)
                for (uint32_t i = 0; i < layer.modelCount; ++i) out->push_back(def->names[layer.firstModel + i]);
    }
}

void ZnLayerResolveModel(ZnDef* def, ZnModels* models, uint32_t layerIndex, uint32_t model)
{
    ED_ASSERT(layerIndex < def->layers.size());
    const ZnLayer& layer = def->layers[layerIndex];
    ED_ASSERT(model < layer.modelCount);
    const uint32_t i = layer.firstModel + model;
    // Level 0 fills only regs and leaves the distance at 0. On other levels a layer distance of
    // 3916 and a model distance of 3000 give 3000.
    if (layer.level > 0) {
        ZnModelInfo* info = ZnModelInfoGet(models, def->names[i]);
        def->infos[i] = info;
        def->distances[i] = std::min(layer.viewDistance, info->distance);
    } else {
        def->regs[i] = ZnModelFindRegistration(models, def->names[i]);
    }
}
