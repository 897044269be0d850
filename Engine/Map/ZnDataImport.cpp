// ZnDataImport: reads the imported form of the "Zones" chunk: header,
// definitions (each taking its model names from the map's list), the model
// table, the zones with their coverage ranges, the coverage bytes and the
// end marker. The chunk comes from a file: every count, index and value the
// tables depend on is checked, a bad one fails the import with one log line
// and everything built so far is destroyed. Zones that cannot be used (too
// many or too few vertices, a definition that does not exist, values that
// are not finite) are skipped with a log line and the import goes on.
#include <algorithm>
#include <cmath>
#include <string>

#include "Base/rtl/Log.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Services/MsChunk.h"

namespace {

// Rebuilds a Zones object from one chunk by running a fixed list of steps, each of which opens one
// sub-chunk, fills one part of the object and leaves the shared cursor at the next one.
// ZnImportRun carries what the steps share: the object, the read position and two name lists.
// Order matters, because definitions consume the map's names, the model table indexes the names so
// consumed, zones look up definitions by id, and the coverage check needs the zones. A step that
// returns false ends the run, and ZnImport then destroys the object.
struct ZnImportRun {
    Zones* zones;
    ZnReader r;
    std::vector<const char16_t*> list;    // the map's names
    // Index in list of the next name to hand out. It runs on across definitions and never passes
    // list.size(), since ZnReadDefinitions checks the remainder before taking any.
    size_t nextName = 0;
    std::vector<const char16_t*> taken;   // names taken by the definitions, in order
};

// Opens the sized sub-chunk id: r then spans its body; rest is what follows it.
bool ZnOpenSub(ZnImportRun* run, uint32_t id, const uint8_t** rest)
{
    uint32_t size = 0;
    if (!MsChunkRead(MS_CHUNK_MODE_SIZED, &run->r.cursor, run->r.end, id, &size)) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: sub-chunk %u missing or cut short", id);
        return false;
    }
    *rest = run->r.cursor + size;
    // The run's cursor now stands at the body, but its end is still the end of the chunk. Steps
    // that parse records therefore use a reader of their own that ends at rest, and every step
    // must move the run's cursor to rest when it is done.
    return true;
}

bool ZnReadHeader(ZnImportRun* run)
{
    uint32_t magic = 0, version = 0;
    // The version takes four bytes here but one byte in the stored form that ZnBloat reads, so the
    // two headers cannot be read with the same code.
    if (!run->r.Get(&magic) || !run->r.Get(&version) || magic != ZONES_MAGIC || version != ZONES_VERSION) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: not a zones chunk of version %u", unsigned(ZONES_VERSION));
        return false;
    }
    return true;
}

bool ZnReadDefinitions(ZnImportRun* run)
{
    const uint8_t* rest;
    if (!ZnOpenSub(run, 1, &rest))
        return false;
    ZnReader r{run->r.cursor, rest};
    uint32_t count = 0;
    if (!r.Get(&count))
        return false;
    for (uint32_t d = 0; d < count; ++d) {
        uint32_t id = 0, layers = 0, models = 0;
        // The division of the rest is 25 bytes per layer and 8 per model. The sum is taken in 64
        // bits so that huge counts cannot wrap past the check, which also bounds the allocations
        // below by the bytes really present.
        if (!r.Get(&id) || !r.Get(&layers) || !r.Get(&models) ||
            uint64_t(r.Left()) < uint64_t(layers) * 25 + uint64_t(models) * 8) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: definition record cut short");
            return false;
        }
        std::vector<ZnLayerDesc> desc(layers);
        // Layer values are stored field by field, not layer by layer. With 2 layers the view
        // classes start at byte 0, the radii at 8, the noise bytes at 40, the model counts at 42
        // and the models' thresholds at 50.
        const uint8_t* base = r.cursor;
        const auto f32 = [&](uint32_t field, uint32_t i) {
            float v;
            std::memcpy(&v, base + 4 * (size_t(field) * layers + i), 4);
            return v;
        };
        uint64_t sum = 0;
        for (uint32_t i = 0; i < layers; ++i) {
            ZnLayerDesc& l = desc[i];
            std::memcpy(&l.viewClass, base + 4 * size_t(i), 4);
            l.radius = f32(1, i);
            l.clearance = f32(2, i);
            l.density = f32(3, i);
            l.scaleVariation = f32(4, i);
            l.noise = base[20 * size_t(layers) + i];
            std::memcpy(&l.modelCount, base + 21 * size_t(layers) + 4 * size_t(i), 4);
            sum += l.modelCount;
            // Written as a negated range test so that a NaN, which fails both comparisons, is
            // rejected too. ZnDefCreate asserts the same range.
            if (!(l.scaleVariation >= 0.0f && l.scaleVariation <= 0.5f)) {
                LogMsg(LOG_LEVEL_ERROR, "Zones: definition %u has a scale variation outside 0-0.5", id);
                return false;
            }
            if (l.noise > 4) {
                LogMsg(LOG_LEVEL_ERROR, "Zones: definition %u has an unknown noise type %u", id, l.noise);
                return false;
            }
        }
        // ZnDefCreate sizes its per-model arrays from the layers' counts, while the arrays passed
        // to it are sized from models. The two must agree or it would read past their ends; the
        // 64-bit sum keeps large counts from wrapping into a match.
        if (sum != models) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: definition %u counts %u models but its layers %llu", id, models,
                   static_cast<unsigned long long>(sum));
            return false;
        }
        // The definition table is indexed by id and grows to id + 1 slots, so this limit also
        // bounds its memory.
        if (id > ZONES_MAX_DEF_ID) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: definition id %u is too large", id);
            return false;
        }
        if (ZnDefGet(&run->zones->defs, id)) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: definition id %u is used twice", id);
            return false;
        }
        if (run->list.size() - run->nextName < models) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: the map lists too few ground-cover model names");
            return false;
        }
        std::vector<float> thresholds(models);
        std::vector<uint32_t> flags(models);
        if (models) {
            std::memcpy(thresholds.data(), base + 25 * size_t(layers), 4 * size_t(models));
            std::memcpy(flags.data(), base + 25 * size_t(layers) + 4 * size_t(models), 4 * size_t(models));
        }
        std::u16string names;
        for (uint32_t m = 0; m < models; ++m) {
            // Names go to models strictly in chunk order. If the first definition has 2 models and
            // the second 3, the second gets list entries 2 to 4.
            const char16_t* name = run->list[run->nextName++];
            run->taken.push_back(name);
            names.append(name);
            names.push_back(0);
        }
        ZnDefCreate(&run->zones->defs, id, nullptr, layers, desc.data(), thresholds.data(), flags.data(),
                    names.c_str());
        r.cursor += 25 * size_t(layers) + 8 * size_t(models);
    }
    // Jumps to the end of the sub-chunk, so bytes left over after the last record are ignored.
    run->r.cursor = rest;
    return true;
}

bool ZnReadModels(ZnImportRun* run)
{
    const uint8_t* rest;
    if (!ZnOpenSub(run, 2, &rest))
        return false;
    ZnReader r{run->r.cursor, rest};
    uint8_t count = 0;
    // Each model has a 4-byte index, and two models share one byte of size codes, rounded up: 5
    // models need 20 + 3 = 23 bytes. This check covers the unchecked reads in both loops below.
    if (!r.Get(&count) || r.Left() < size_t(count) * 4 + (size_t(count) + 1) / 2) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: model table cut short");
        return false;
    }
    std::vector<const char16_t*> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        r.Get(&index);
        // The index counts the names of all definitions in the order they were taken, not the
        // map's whole list.
        if (index >= run->taken.size()) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: model table index %u past the %zu model names", index, run->taken.size());
            return false;
        }
        names[i] = run->taken[index];
    }
    std::vector<uint32_t> sizes(2 * size_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        // After the index loop the cursor stands at the size codes. Even entries use the low four
        // bits and odd ones the high four, so entry 3 is the high half of byte 1.
        const uint8_t byte = r.cursor[i / 2];
        ZnTextureSize(i % 2 ? byte >> 4 : byte & 15, &sizes[2 * i], &sizes[2 * i + 1]);
    }
    ZnModelRegister(&run->zones->models, count, names.data(), sizes.data());
    run->r.cursor = rest;
    return true;
}

bool ZnFinite(const Vec2* v, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y))
            return false;
    return true;
}

// Whether a coverage range is ordered and lies within the map rectangle's
// 192-unit squares, as every range the conversion computes does.
bool ZnRangeFits(const float rect[4], const int32_t range[4])
{
    // About 1 / 192. A rectangle from -1000 to 1000 gives -5.2 and 5.2, rounded outwards to
    // columns -6 to 6, so squares that are only partly covered count as inside.
    constexpr float kScale = 0.0052083335f;
    const int32_t c0 = int32_t(std::floor(rect[0] * kScale)), r0 = int32_t(std::floor(rect[1] * kScale));
    const int32_t c1 = int32_t(std::ceil(rect[2] * kScale)), r1 = int32_t(std::ceil(rect[3] * kScale));
    return c0 <= range[0] && range[0] <= range[2] && range[2] <= std::max(c0, c1) && r0 <= range[1] &&
           range[1] <= range[3] && range[3] <= std::max(r0, r1);
}

bool ZnReadZones(ZnImportRun* run)
{
    const uint8_t* rest;
    if (!ZnOpenSub(run, 3, &rest))
        return false;
    ZnReader r{run->r.cursor, rest};
    uint32_t count = 0;
    if (!r.Get(&count))
        return false;
    ZnZoneSet* set = &run->zones->set;
    std::vector<Vec2> vertices;
    for (uint32_t z = 0; z < count; ++z) {
        uint32_t defId = 0, n = 0;
        uint8_t value = 0;
        float height = 0.0f;
        // The extra 20 bytes are the coverage offset and the four range values behind the
        // vertices, which are then read without a check of their own.
        if (!r.Get(&defId) || !r.Get(&value) || !r.Get(&height) || !r.Get(&n) ||
            uint64_t(r.Left()) < uint64_t(n) * 8 + 20) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: zone record cut short");
            return false;
        }
        vertices.resize(n);
        if (n)
            std::memcpy(vertices.data(), r.cursor, size_t(n) * 8);
        // The whole record is consumed before any test that may skip the zone, so that a continue
        // leaves the reader at the start of the next record.
        r.cursor += size_t(n) * 8;
        ZnStoredCover cover{};
        r.Get(&cover.offset);
        for (int i = 0; i < 4; ++i) r.Get(&cover.range[i]);
        if (n > ZONES_MAX_VERTICES) {
            LogMsg(LOG_LEVEL_ERROR, "Zone vertex count exceeded 100");
            continue;
        }
        if (n < 3) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: zone %u has fewer than 3 vertices and is skipped", z);
            continue;
        }
        // Id 0 is allowed and means a zone without a definition. Other ids must exist, as
        // ZnZoneAdd requires.
        if (defId != 0 && !ZnDefGet(&run->zones->defs, defId)) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: zone %u names the undefined definition %u and is skipped", z, defId);
            continue;
        }
        if (!std::isfinite(height) || !ZnFinite(vertices.data(), n)) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: zone %u has a value that is not a number and is skipped", z);
            continue;
        }
        // Also guarantees ordered ranges, on which the row count in ZnReadCoverage depends.
        if (!ZnRangeFits(run->zones->rect, cover.range)) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: zone %u has a coverage range outside the map and is skipped", z);
            continue;
        }
        // The height is rounded to a whole number; halves go to the even neighbour in the default
        // rounding mode, so 2.5 becomes 2. Passing the stored cover keeps ZnZoneAdd from computing
        // the coverage again.
        ZnZone* zone = ZnZoneAdd(set, &run->zones->defs, defId, n, vertices.data(), value, std::nearbyint(height),
                                 &cover);
        ZnZonePlace(set, zone);
    }
    ZnZoneSetTrim(set);
    run->r.cursor = rest;
    return true;
}

bool ZnReadCoverage(ZnImportRun* run)
{
    const uint8_t* rest;
    if (!ZnOpenSub(run, 4, &rest))
        return false;
    ZnZoneSet* set = &run->zones->set;
    ZnCoverageSet(set, uint32_t(rest - run->r.cursor), run->r.cursor);
    // Each zone's slice must lie within the bytes: the population reads it.
    for (const ZnZone* zone : set->zones) {
        // Not negative, because ZnRangeFits has put the first row at or before the end row. A
        // slice at offset 40 with 3 rows of 2 bytes ends at 46, so at least 46 coverage bytes are
        // needed.
        const uint64_t rows = uint64_t(int64_t(zone->cover[3]) - zone->cover[1]);
        const uint64_t end = uint64_t(zone->coverOffset) + rows * ZnCoverageRowBytes(zone->cover[0], zone->cover[2]);
        if (end > set->coverage.size()) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: a zone's coverage runs past the coverage bytes");
            return false;
        }
    }
    run->r.cursor = rest;
    return true;
}

bool ZnReadEnd(ZnImportRun* run)
{
    const uint8_t* rest;
    if (!ZnOpenSub(run, 255, &rest))
        return false;
    run->r.cursor = rest;
    return true;
}

} // namespace

Zones* ZnImport(const float rect[4], uint32_t param, const uint8_t* data, uint32_t size, const char16_t* names)
{
    if (!data || size == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: the chunk is empty");
        return nullptr;
    }
    // Made with a partition, unlike the scratch object of ZnBloat, because ZnReadZones places each
    // zone in it.
    Zones* zones = ZnObjectCreate(rect, param, true);
    if (!zones)
        return nullptr;
    ZnImportRun run{zones, ZnReader{data, data + size}, {}, 0, {}};
    // The names lie one after the other, each zero-terminated, and an empty name ends the list.
    // Only pointers are kept, so the text must stay in place during the import. Without names, any
    // definition that has models fails.
    if (names)
        for (const char16_t* p = names; *p; p += std::char_traits<char16_t>::length(p) + 1)
            run.list.push_back(p);
    bool (*const steps[])(ZnImportRun*) = {ZnReadHeader, ZnReadDefinitions, ZnReadModels,
                                           ZnReadZones,  ZnReadCoverage,    ZnReadEnd};
    // Destroying the object on failure also covers definitions and zones added by earlier steps,
    // so the steps need no cleanup of their own.
    for (auto* step : steps) {
        if (!step(&run)) {
            ZnDestroy(zones);
            return nullptr;
        }
    }
    return zones;
}
