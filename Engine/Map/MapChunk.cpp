// MapChunk: chunk ids, the chunk-type table, the load profiles, the
// dependencies lists and the unpacking driver.
#include "Engine/Map/MapChunk.h"

#include <cstdio>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"

namespace {

// Converts a map file from one stage to the next, chunk by chunk, and holds the tables that steer
// this. MapDataBloat walks the type list of a profile, finds each type's operations through
// MapChunkTypeGet, reads data and dependencies under ids from MapChunkId, and writes both under
// the ids of the output stage. MapPathRead and MapPathWrite convert dependencies between their
// stored form and a run of zero-terminated names closed by an empty one. Problems are logged with
// readable map, type and stage names, and the first corrupt or missing chunk ends the run.
const MapChunkTypeInfo kTypes[MAP_TYPE_COUNT] = {
    {u"Header", kMapOpsHeader},
    {u"Editor (old)", {}},
    {u"Terrain", kMapOpsTerrain},
    {u"Zones", kMapOpsZones},
    {u"Props", kMapOpsProps},
    {u"Obsolete (1)", {}},
    {u"Water", kMapOpsWater},
    {u"Mission", kMapOpsMission},
    {u"Path", kMapOpsPath},
    {u"Environment", kMapOpsEnvironment},
    {u"Locations", kMapOpsLocations},
    {u"Obsolete (2)", {}},
    {u"Map Parameters", kMapOpsParams},
    {u"Editor", {}},
    {u"Collision", kMapOpsCollision},
    {u"Light", kMapOpsLight},
    {u"Shore", kMapOpsShore},
    {u"Sight", kMapOpsSight},
    {u"Sound", kMapOpsSound},
    {u"CubeMap", kMapOpsCubeMap},
    {u"VisData", kMapOpsVisData},
    {u"Occluders", kMapOpsOccluders},
    {u"PathEngine", kMapOpsPathEngine},
};

// Chunk types in the order MapDataBloat handles them. One MapBloatState passes through the whole
// run, so reordering changes which types have already run when an operation is called.
const uint8_t kClientTypes[] = {0, 12, 4, 3, 14, 19, 2, 7, 6, 8, 9, 10, 15, 16, 17, 18, 20, 21, 22};
const uint8_t kClientFlags[sizeof(kClientTypes)] = {};
const uint8_t kEditorTypes[] = {0, 12, 1, 4, 3, 14, 19, 2, 7, 6, 8, 9, 10, 15, 16, 17, 18, 20, 21, 22, 13};
const uint8_t kEditorFlags[sizeof(kEditorTypes)] = {};
const uint8_t kServerTypes[] = {0, 12, 4, 2, 7, 8, 10, 17, 22};
// Runs parallel to kServerTypes. Bit 0 makes MapDataBloat ignore a type's dependencies; here it is
// set for types 4 and 2, Props and Terrain.
const uint8_t kServerFlags[sizeof(kServerTypes)] = {0, 0, 1, 1, 0, 0, 0, 0, 0};

// Indexed by profile number. MapDataBloat takes the output file's kind from here, not from the
// input file.
const MapProfile kProfiles[MAP_PROFILE_COUNT] = {
    {2, MAP_KIND_CLIENT, sizeof(kClientTypes), kClientTypes, kClientFlags},
    {0, MAP_KIND_SERVER, sizeof(kEditorTypes), kEditorTypes, kEditorFlags},
    {2, MAP_KIND_SERVER, sizeof(kServerTypes), kServerTypes, kServerFlags},
    {2, MAP_KIND_SERVER, sizeof(kEditorTypes), kEditorTypes, kEditorFlags},
};

const char* const kStageNames[3] = {"Raw", "Stripped", "Bloated"};

// The types whose operations a test replaced, and their rows.
bool g_replaced[MAP_TYPE_COUNT] = {};
MapChunkTypeInfo g_replacedTypes[MAP_TYPE_COUNT] = {};

uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A UTF-16 name as UTF-8 for a log line (characters outside the BMP's
// single units are shown as '?').
void NarrowName(const char16_t* name, uint32_t limit, char* out, uint32_t capacity)
{
    uint32_t o = 0;
    // Each unit writes at most three bytes, so the margin of four leaves room for the terminator.
    // The capacity must be at least 1.
    for (uint32_t i = 0; i < limit && name[i] && o + 4 < capacity; ++i) {
        const char16_t c = name[i];
        if (c < 0x80) {
            out[o++] = char(c);
        } else if (c < 0x800) {
            // Two-byte form: 0xE9 becomes C3 A9.
            out[o++] = char(0xC0 | (c >> 6));
            out[o++] = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xE000) {
            out[o++] = '?';
        } else {
            out[o++] = char(0xE0 | (c >> 12));
            out[o++] = char(0x80 | ((c >> 6) & 0x3F));
            out[o++] = char(0x80 | (c & 0x3F));
        }
    }
    out[o] = 0;
}

} // namespace

uint32_t MapChunkId(uint32_t stage, uint32_t type, bool deps)
{
    ED_ASSERT(type <= 0xFFFFFF);
    ED_ASSERT(stage <= 15);
    // The stage fills the top four bits and the type the low 24: stage 1, type 12 without
    // dependencies gives 0x1000000C.
    return (stage << 28) | type | (deps ? uint32_t(MAP_CHUNK_DEPS) : 0u);
}

const MapChunkTypeInfo* MapChunkTypeGet(uint32_t type)
{
    ED_ASSERT(type < MAP_TYPE_COUNT);
    // Row 0 stands in for a type out of range if the assertion lets execution go on.
    const uint32_t at = type < MAP_TYPE_COUNT ? type : 0;
    return g_replaced[at] ? &g_replacedTypes[at] : &kTypes[at];
}

void MapChunkTypeSetOps(uint32_t type, const MapChunkOps* ops)
{
    ED_ASSERT(type < MAP_TYPE_COUNT);
    if (type >= MAP_TYPE_COUNT)
        return;
    // Null operations bring the built-in row back. The name stays that of kTypes either way, so
    // log lines do not change.
    g_replaced[type] = ops != nullptr;
    g_replacedTypes[type] = {kTypes[type].name, ops ? *ops : kTypes[type].ops};
}

const MapProfile* MapProfileGet(uint32_t profile)
{
    ED_ASSERT(profile < MAP_PROFILE_COUNT);
    return &kProfiles[profile < MAP_PROFILE_COUNT ? profile : 0];
}

const char* MapStageName(uint32_t stage)
{
    return stage < 3 ? kStageNames[stage] : "?";
}

void MapNameForLog(const char16_t* name, char* out, uint32_t capacity)
{
    const uint32_t id = name ? FileIdDecode(name, nullptr) : 0;
    // The width of 8 includes the prefix: id 0x1234 prints as 0x001234.
    if (id)
        std::snprintf(out, capacity, "%#08x", id);
    else if (name)
        NarrowName(name, 260, out, capacity);
    else
        std::snprintf(out, capacity, "(null)");
}

void MapReportChunk(const char16_t* mapName, const char* what, uint32_t type, uint32_t stage, bool deps)
{
    char name[800];
    char typeName[64];
    MapNameForLog(mapName, name, sizeof(name));
    NarrowName(MapChunkTypeGet(type)->name, 64, typeName, sizeof(typeName));
    // Reads for example as chunk 'Terrain Raw Data'.
    LogMsg(LOG_LEVEL_ERROR, "Map '%s' %s chunk '%s %s %s'", name, what, typeName, MapStageName(stage),
           deps ? "Dependencies" : "Data");
}

bool MapPathCheckName(const char16_t* name, uint32_t* length)
{
    const uint32_t n = StrLenW(name);
    if (length)
        *length = n;
    if (n >= 1 && n <= MAP_PATH_MAX_NAME)
        return true;
    char shown[800];
    MapNameForLog(name, shown, sizeof(shown));
    LogMsg(LOG_LEVEL_ERROR, "MapPath: Invalid filename '%s'", shown);
    return false;
}

bool MapPathRead(uint32_t size, const uint8_t* data, TArray<char16_t>* list)
{
    ED_ASSERT(list && (data || size == 0));
    if (size < 5) {
        LogMsg(LOG_LEVEL_ERROR, "MapPath: Invalid size");
        return false;
    }
    const uint32_t signature = Read32(data);
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogMsg(LOG_LEVEL_ERROR, "MapPath: Invalid signature (expected %x, found %x)", uint32_t(MAP_PATH_SIGNATURE), signature);
        return false;
    }
    if (data[4] != 1) {
        LogMsg(LOG_LEVEL_ERROR, "MapPath: Invalid version (found %u, expected %u)", uint32_t(data[4]), 1u);
        return false;
    }
    // Names are appended to what the list already holds. On a bad name the list is cut back to
    // this count, so a failed read adds nothing.
    const uint32_t kept = list->Count();
    uint32_t pos = 5;
    for (;;) {
        // The name's characters up to its terminator; none before the end
        // ends the list.
        uint32_t end = pos;
        // Steps by whole two-byte units until both bytes are zero; testing end + 1 keeps the read
        // inside the data.
        while (end + 1 < size && (data[end] | data[end + 1]))
            end += 2;
        // The list ends with the data, not with an empty name. Bytes left without a terminator are
        // dropped without an error, and a chunk of just the five header bytes gives an empty list.
        if (end + 1 >= size)
            return true;
        const uint32_t chars = (end - pos) / 2;
        char16_t name[MAP_PATH_MAX_NAME + 2];
        // A longer name is cut to one character over the limit: it fits the buffer and still fails
        // the length check below. An empty name fails there too.
        const uint32_t copied = chars <= MAP_PATH_MAX_NAME + 1 ? chars : MAP_PATH_MAX_NAME + 1;
        for (uint32_t i = 0; i < copied; ++i)
            name[i] = char16_t(data[pos + 2 * i] | data[pos + 2 * i + 1] << 8);
        name[copied] = 0;
        if (!MapPathCheckName(name, nullptr)) {
            list->Shrink(kept);
            return false;
        }
        // The terminator is copied along, as it is what separates the names in the list.
        list->Append(name, copied + 1);
        // Skips the terminator: "ab" at 5 has its terminator at 9, so the next name starts at 11.
        pos = end + 2;
    }
}

void MapPathWrite(const char16_t* list, Array* out)
{
    ED_ASSERT(list && out);
    const uint8_t head[5] = {0x30, 0x98, 0x93, 0x29, 1};
    // Five bytes precede the names: Read32 would give 0x29939830 for the first four, and the fifth
    // is the version.
    ArrayAppend(out, 1, head, 5);
    // The list must close with an empty name, which stops the loop and is not written itself.
    for (const char16_t* p = list; *p;) {
        uint32_t n = 0;
        const bool good = MapPathCheckName(p, &n);
        ED_ASSERT(good);
        // Runs up to and including n so that the terminator is written too, each unit low byte
        // first.
        for (uint32_t i = 0; i <= n; ++i) {
            const uint8_t c[2] = {uint8_t(p[i]), uint8_t(p[i] >> 8)};
            ArrayAppend(out, 1, c, 2);
        }
        p += n + 1;
    }
}

namespace {

// Holds the chunk files, lists and unpacking state of one MapDataBloat run.
struct BloatRun {
    HRiff in = 0;
    HRiff out = 0;
    MapBloatState state{};
    TArray<char16_t> deps{128};
    TArray<char16_t> translated{128};

    // MapDataBloat has several early returns and relies on this to release the files and the state
    // on each of them.
    ~BloatRun()
    {
        MapBloatStateDestroy(&state);
        if (in)
            HandleClose(in);
        if (out)
            HandleClose(out);
    }
};

} // namespace

bool MapDataBloat(const char16_t* name, uint32_t profile, uint32_t size, const void* data, uint32_t outStage,
                  MsProgress* progress, Array* out, MapNameTranslator translate, uint32_t user)
{
    // Profile 1 is accepted only with output stage 0.
    if (!name || !data || !out || profile >= MAP_PROFILE_COUNT || outStage > 2 || (profile == 1 && outStage != 0)) {
        ED_ASSERT(!"MapDataBloat: bad arguments");
        return false;
    }
    out->hint = 0x20000;
    const uint32_t kind = RiffGetType(size, data);
    if (kind != MAP_KIND_CLIENT && kind != MAP_KIND_SERVER) {
        char shown[800];
        MapNameForLog(name, shown, sizeof(shown));
        LogMsg(LOG_LEVEL_ERROR, "Map '%s' is not a valid riff type", shown);
        return false;
    }
    // Stage 2 is made from stage 1 and stage 1 from stage 0; stage 0 has none below it and is read
    // from itself.
    const uint32_t inStage = outStage ? outStage - 1 : 0;
    const MapProfile* p = MapProfileGet(profile);
    BloatRun run;
    run.in = RiffOpen(RIFF_FLAG_IN_PLACE, size, data);
    run.out = RiffCreate(p->kind);
    // Each type gets an equal share of the progress whatever its size, 1/19 for the client list.
    const float step = 1.0f / float(p->count);
    for (uint32_t e = 0; e < p->count; ++e) {
        const uint32_t type = p->types[e];
        const MapChunkTypeInfo* info = MapChunkTypeGet(type);
        if (progress)
            MsProgressPush(progress, step);
        // The list is reused for every type; without this, names of the previous type would carry
        // over.
        run.deps.Shrink(0);
        if (!(p->flags[e] & 1)) {
            const uint32_t depsId = MapChunkId(inStage, type, true);
            uint32_t depsSize = 0;
            const void* depsData = RiffGetChunk(run.in, depsId, &depsSize);
            if (depsData) {
                const bool read = MapPathRead(depsSize, static_cast<const uint8_t*>(depsData), &run.deps);
                // The names have been copied into the list, so the chunk can go before the result
                // is looked at.
                RiffReleaseChunk(run.in, depsId);
                if (!read) {
                    MapReportChunk(name, "corrupt", type, inStage, true);
                    return false;
                }
            }
        }
        const bool haveDeps = run.deps.Count() != 0;
        // Adds the empty name that closes the list. It comes after the count was tested, since it
        // would make an empty list look filled.
        if (haveDeps)
            run.deps.Add(0);
        const uint32_t dataId = MapChunkId(inStage, type, false);
        uint32_t chunkSize = 0;
        const uint8_t* chunk = static_cast<const uint8_t*>(RiffGetChunk(run.in, dataId, &chunkSize));
        // Dependencies alone are enough to make an output chunk; the operation then gets a null
        // chunk of size 0.
        if (chunk || haveDeps) {
            const uint32_t outId = MapChunkId(outStage, type, false);
            TArray<uint8_t>* bytes = RiffAddChunk(run.out, outId);
            bytes->hint = 0x20000;
            bool ok = true;
            if (info->ops.bloat)
                ok = info->ops.bloat(outStage, profile, chunkSize, chunk, haveDeps ? run.deps.Data() : nullptr,
                                     &run.state, progress, bytes);
            // A type without a bloat operation, or one whose operation succeeds but writes
            // nothing, keeps its input bytes unchanged. The size test also leaves out a null
            // chunk.
            if (ok && bytes->Count() == 0 && chunkSize)
                bytes->Append(chunk, chunkSize);
            // Released only now because the operation and the copy above read from it.
            if (chunk)
                RiffReleaseChunk(run.in, dataId);
            RiffCloseChunk(run.out, outId);
            if (!ok) {
                MapReportChunk(name, "corrupt", type, inStage, false);
                return false;
            }
            if (haveDeps) {
                const char16_t* list = run.deps.Data();
                if (translate) {
                    run.translated.Shrink(0);
                    for (const char16_t* n = list; *n; n += StrLenW(n) + 1) {
                        char16_t buffer[260];
                        const char16_t* t = translate(n, 260, buffer, user);
                        ED_ASSERT(t);
                        if (!t)
                            t = n;
                        // Appended at once, since the result may lie in the buffer, which is gone
                        // after this pass. A null result keeps the original name.
                        run.translated.Append(t, StrLenW(t) + 1);
                    }
                    // The translated list needs its own closing empty name for MapPathWrite.
                    run.translated.Add(0);
                    list = run.translated.Data();
                }
                const uint32_t outDepsId = MapChunkId(outStage, type, true);
                TArray<uint8_t>* depsOut = RiffAddChunk(run.out, outDepsId);
                MapPathWrite(list, depsOut);
                RiffCloseChunk(run.out, outDepsId);
            }
        } else if (!info->ops.create) {
            // With neither data nor dependencies, a type counts as missing only if it has no
            // create operation; otherwise it is left out of the output and the loop goes on.
            MapReportChunk(name, "missing", type, inStage, false);
            return false;
        }
        if (progress)
            MsProgressPop(progress);
    }
    // The caller's earlier contents are dropped only here, so a run that failed above leaves them
    // in place.
    out->count = 0;
    RiffSave(run.out, out);
    return true;
}
