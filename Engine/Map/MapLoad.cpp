// MapLoad: building map objects from map files through the chunk-type
// table, making one current, the one re-unpack of a damaged unpacked
// stream, and the unpacking entries of the content downloader.
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Riff.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Terrain/TrnPrefs.h"

// The model layer's texture setting, reset when a map is destroyed.
void ModelSetTextureSetting(int32_t value);

// The event system's replay flag: while a recorded event file is replayed
// the load messages are not logged.
uint32_t EvtIsPlayback();
// The terrain's texture-file unpacking.
uint32_t TrnTexFileBloat(uint32_t size, const void* data, Array* out);

namespace {

// Stands for "no file": MapLoadFile compares the name with it and builds a default map without
// opening anything.
const char16_t kNullName[] = u"(null)";
uint32_t g_visDebug = 0;
uint32_t g_reflectionDetail = 2;
// A copy of the terrain detail; the terrain preference is what is read.
uint32_t g_terrainDetail = 3;

// Walks both strings while they agree, then compares the characters it stopped on; they are equal
// only when both strings ended together. Neither pointer may be null.
bool SameName(const char16_t* a, const char16_t* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// Tells the caller's callback where progress stands now; without a progress or a callback it does
// nothing.
void Report(MsProgress* progress)
{
    if (progress && progress->callback)
        progress->callback(0, progress->user, progress->current);
}

// Destroys the components of the profile's first `done` types, last first.
void DestroyTypes(MapContext* map, const MapProfile* p, uint32_t done, uint32_t stage)
{
    // The test decrements, so the unsigned index never wraps inside the body: done 3 visits types
    // 2, 1, 0, and done 0 visits none.
    for (uint32_t e = done; e-- > 0;) {
        const MapChunkOps& ops = MapChunkTypeGet(p->types[e])->ops;
        if (ops.destroy)
            ops.destroy(map, stage);
    }
}

// Used where a map must come back: a refused default trips the assertion here instead of surfacing
// later as a null current map.
MapContext* CreateDefaultChecked(uint32_t profile, MsProgress* progress)
{
    MapContext* map = MapDataCreateDefault(profile, MAP_DEFAULT_SIZE, MAP_DEFAULT_SIZE, progress);
    ED_ASSERT(map);
    return map;
}

// One attempt at the unpacked stream (or the plain path).
MapContext* LoadAttempt(const char16_t* name, uint32_t id, uint32_t profile, Array* data, MsProgress* progress)
{
    // A nonzero id opens stream 1 of the archive entry, the unpacked form that MapBloatFile
    // writes; id 0 means the name is a plain path.
    HFile file = id ? FileOpenInArchive(nullptr, id, 1, FILE_OPEN_READ, nullptr)
                    : FileOpen(name, FILE_OPEN_READ, nullptr);
    if (!file)
        return nullptr;
    MapContext* map = nullptr;
    uint32_t size = 0;
    const void* content = FileLoad(file, &size);
    if (content && size) {
        // The bytes are copied out before the import, so the caller's array holds them even when
        // the import fails. Emptying it first keeps a second attempt from appending to the first
        // one's bytes.
        if (data) {
            ArrayShrinkCount(data, 0);
            ArrayAppend(data, 1, content, size);
        }
        map = MapDataImport(profile, name, size, content, progress);
    }
    if (content)
        FileUnload(file, content);
    HandleClose(file);
    return map;
}

// A property context's map is destroyed with the context.
void DestroySlot(void* state)
{
    MapDataDestroy(static_cast<MapContext*>(state));
}

// Runs during static initialisation: the comma expression makes the call for its effect, and the
// constant merely holds true.
const bool g_registered = (PropRegisterDtor(MAP_SLOT, DestroySlot), true);

} // namespace

uint32_t MapLoad(const char16_t* name, MsProgressCallback callback, uint32_t user)
{
    ED_ASSERT(name);
    if (!name)
        return 0;
    MapVisReset();
    MsProgress progress;
    progress.callback = callback;
    progress.user = user;
    return MapLoadOrCreate(name, 0, true, &progress);
}

// Builds the new map while the old one is still current and swaps only at the end. When loading
// fails and no default is allowed, it returns 0 with the old map untouched. Unlike the import, it
// needs a progress that is not null once it falls back to the default.
uint32_t MapLoadOrCreate(const char16_t* name, uint32_t profile, bool allowDefault, MsProgress* progress)
{
    MapContext* map = MapLoadFile(name, profile, nullptr, progress);
    uint32_t loaded = 1;
    if (!map) {
        if (!allowDefault)
            return 0;
        if (!EvtIsPlayback())
            LogMsg(LOG_LEVEL_ERROR, "Creating default map");
        // The failed load may have advanced the progress, so it goes back to its start before the
        // default map is counted.
        progress->current = progress->start;
        Report(progress);
        map = CreateDefaultChecked(profile, progress);
        // The game still needs a current map, but the caller learns that the
        // named one did not load.
        loaded = 0;
    }
    MapSetCurrent(map);
    return loaded;
}

// Returns a map the caller owns, not yet current. An array that already holds bytes is imported as
// it stands and no file is opened; an empty one is filled with the file's content by LoadAttempt.
MapContext* MapLoadFile(const char16_t* name, uint32_t profile, Array* data, MsProgress* progress)
{
    if (data && data->count)
        return MapDataImport(profile, name, data->count, data->data, progress);
    if (SameName(name, kNullName))
        return CreateDefaultChecked(profile, progress);
    const uint32_t id = FileIdDecode(name, nullptr);
    MapContext* map = nullptr;
    // At most two attempts. The second happens only for an archive file, and only after its stored
    // form was unpacked again and written back; a plain path (id 0) has no stored form, so it
    // leaves after the first.
    for (uint32_t attempt = 1; attempt <= 2 && !map; ++attempt) {
        map = LoadAttempt(name, id, profile, data, progress);
        if (map || !id || attempt == 2)
            break;
        char shown[800];
        MapNameForLog(name, shown, sizeof(shown));
        LogMsg(LOG_LEVEL_WARNING, "Map file '%s' failed to load.  Attempting to re-bloat.", shown);
        // Stream 0 is the stored form, the source from which stream 1 is rebuilt.
        HFile stored = FileOpenInArchive(nullptr, id, 0, FILE_OPEN_READ, nullptr);
        if (!stored)
            break;
        uint32_t size = 0;
        const void* content = FileLoad(stored, &size);
        bool bloated = false;
        if (content && size) {
            // The repair gets its own progress and output array, so neither the caller's progress
            // nor its data array sees the unpacking.
            MsProgress scratchProgress;
            TArray<uint8_t> scratch(256);
            bloated = MapBloatFile(id, profile, size, content, &scratch, &scratchProgress) != 0;
        }
        if (content)
            FileUnload(stored, content);
        HandleClose(stored);
        if (!bloated)
            break;
    }
    if (!map && !EvtIsPlayback()) {
        char shown[800];
        MapNameForLog(name, shown, sizeof(shown));
        LogMsg(LOG_LEVEL_ERROR, "Map '%s' failed to load", shown);
    }
    return map;
}

// Unpacks the stored bytes into out and writes them to stream 1 of the file. It returns 0 when the
// unpacking fails or the stream cannot be opened for writing; in the latter case out still holds
// the unpacked bytes.
uint32_t MapBloatFile(uint32_t fileId, uint32_t profile, uint32_t size, const void* data, Array* out,
                      MsProgress* progress)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    ArrayShrinkCount(out, 0);
    if (!MapDataBloat(name, profile, size, data, 2, progress, out, nullptr, 0))
        return 0;
    HFile file = FileOpenInArchive(nullptr, fileId, 1, FILE_OPEN_WRITE, nullptr);
    if (!file) {
        if (!EvtIsPlayback()) {
            char shown[800];
            MapNameForLog(name, shown, sizeof(shown));
            LogMsg(LOG_LEVEL_ERROR, "Map '%s' could not be opened for writing", shown);
        }
        return 0;
    }
    FileWrite(file, out->data, out->count);
    HandleClose(file);
    return 1;
}

uint32_t MapBloat(uint32_t fileId, uint32_t size, const void* data, Array* output, MsProgressCallback callback,
                  uint32_t user)
{
    MsProgress progress;
    progress.callback = callback;
    progress.user = user;
    // Takes the unpacked bytes when the caller wants only the file written and passes no output.
    TArray<uint8_t> local(256);
    return MapBloatFile(fileId, 0, size, data, output ? output : &local, &progress);
}

uint32_t MapBloatTerrainTexture(uint32_t size, const void* data, Array* output)
{
    return TrnTexFileBloat(size, data, output);
}

// Takes ownership of map; null just drops the current one. The map passed must not already be
// current, because the old map is destroyed before the new one is stored.
void MapSetCurrent(MapContext* map)
{
    if (MapContext* old = MapGetCurrent()) {
        // The slot is cleared first, so component destructors that ask for the current map get
        // null and not one half torn down.
        PropSetSlot(MAP_SLOT, nullptr);
        MapDataDestroy(old);
    }
    PropSetSlot(MAP_SLOT, map);
}

void MapUnload()
{
    MapVisRelease();
    SndStopAll(500);
    MapSetCurrent(nullptr);
}

// Runs the create function of each type in the profile's order, skipping types that have none. Any
// failure gives null.
MapContext* MapDataCreateDefault(uint32_t profile, uint32_t width, uint32_t height, MsProgress* progress)
{
    const MapProfile* p = MapProfileGet(profile);
    auto* map = new MapContext;
    map->profile = profile;
    MsProgress local;
    MsProgress* tracker = progress ? progress : &local;
    for (uint32_t e = 0; e < p->count; ++e) {
        // Every type gets an equal share of the progress: with 4 types, each push covers 0.25.
        MsProgressPush(tracker, 1.0f / float(p->count));
        const MapChunkOps& ops = MapChunkTypeGet(p->types[e])->ops;
        if (ops.create && !ops.create(map, width, height, profile, p->stage, tracker)) {
            MsProgressPop(tracker);
            // Only the e types before the failing one are destroyed, so a create function that
            // fails has to clean up after itself.
            DestroyTypes(map, p, e, p->stage);
            delete map;
            return nullptr;
        }
        MsProgressPop(tracker);
    }
    return map;
}

// Works through the profile's types in table order, not the file's chunk order. Each type is
// imported from its chunk, created when the file has neither data nor dependencies for it, or
// reported missing when it cannot be created. The first failure ends the import and discards the
// whole map.
MapContext* MapDataImport(uint32_t profile, const char16_t* name, uint32_t size, const void* data,
                          MsProgress* progress)
{
    const uint32_t kind = data ? RiffGetType(size, data) : 0;
    if (kind != MAP_KIND_CLIENT && kind != MAP_KIND_SERVER) {
        char shown[800];
        MapNameForLog(name, shown, sizeof(shown));
        LogMsg(LOG_LEVEL_ERROR, "Map '%s' is not a valid riff type", shown);
        return nullptr;
    }
    const MapProfile* p = MapProfileGet(profile);
    const uint32_t stage = p->stage;
    HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, size, data);
    auto* map = new MapContext;
    map->profile = profile;
    MsProgress local;
    MsProgress* tracker = progress ? progress : &local;
    TArray<char16_t> deps(4096);
    uint32_t e = 0;
    for (; e < p->count; ++e) {
        const uint32_t type = p->types[e];
        const MapChunkOps& ops = MapChunkTypeGet(type)->ops;
        ED_ASSERT(ops.import);
        MsProgressPush(tracker, 1.0f / float(p->count));
        // The array is shared by all types, so the previous type's paths are dropped before this
        // type's are read.
        deps.Shrink(0);
        const uint32_t depsId = MapChunkId(stage, type, true);
        uint32_t depsSize = 0;
        const void* depsData = RiffGetChunk(riff, depsId, &depsSize);
        if (depsData) {
            const bool read = MapPathRead(depsSize, static_cast<const uint8_t*>(depsData), &deps);
            RiffReleaseChunk(riff, depsId);
            if (!read) {
                MapReportChunk(name, "corrupt", type, stage, true);
                break;
            }
        }
        // Decided before the extra 0 is added, since that terminator alone would make the count
        // nonzero.
        const bool haveDeps = deps.Count() != 0;
        if (haveDeps)
            deps.Add(0);
        const uint32_t dataId = MapChunkId(stage, type, false);
        uint32_t chunkSize = 0;
        const uint8_t* chunk = static_cast<const uint8_t*>(RiffGetChunk(riff, dataId, &chunkSize));
        bool ok;
        // Dependencies alone are enough to call the import, so an import function has to cope with
        // a null chunk.
        if (chunk || haveDeps) {
            ok = ops.import && ops.import(map, stage, name, profile, chunkSize, chunk,
                                          haveDeps ? deps.Data() : nullptr, tracker);
            if (chunk)
                RiffReleaseChunk(riff, dataId);
            if (!ok)
                MapReportChunk(name, "corrupt", type, stage, false);
        } else if (ops.create) {
            // The size comes from the map's rectangle as it stands at this point: x from -3072 to
            // 3072 gives a width of 6144. A type that sets the rectangle must therefore come
            // earlier in the profile.
            const float* r = map->params.rect;
            ok = ops.create(map, uint32_t(r[2] - r[0]), uint32_t(r[3] - r[1]), profile, stage, tracker);
            if (!ok)
                MapReportChunk(name, "corrupt", type, stage, false);
        } else {
            MapReportChunk(name, "missing", type, stage, false);
            ok = false;
        }
        if (!ok)
            break;
        MsProgressPop(tracker);
    }
    HandleClose(riff);
    // The index stops short of the count only when the loop broke off.
    if (e < p->count) {
        // The types done, and the failed one (which may have built part of
        // its component), are destroyed last first.
        DestroyTypes(map, p, e + 1, stage);
        delete map;
        return nullptr;
    }
    MapParamsApplyModelSetting(&map->params);
    return map;
}

void MapDataDestroy(MapContext* map)
{
    if (!map)
        return;
    ModelSetTextureSetting(0);
    // Overlays first: their ground meshes come from the terrain.
    MapOverlayListDestroy(map->overlays);
    map->overlays = nullptr;
    // The profile stored at creation selects the types to destroy, so it must not change during
    // the map's life.
    const MapProfile* p = MapProfileGet(map->profile);
    DestroyTypes(map, p, p->count, p->stage);
    delete map;
}

uint32_t MapGetDetailSetting(uint32_t kind)
{
    switch (kind) {
    case 0: return g_visDebug;
    case 1: return g_reflectionDetail;
    case 2: return TrnPrefsGet(2);
    default: ED_ASSERT(!"MapGetDetailSetting: unknown kind"); return TrnPrefsGet(2);
    }
}

// Stores the value only; MapApplyTerrainDetail is what hands the terrain preferences to a loaded
// terrain. An unknown kind is ignored here, while MapGetDetailSetting asserts on it.
void MapSetDetailSetting(uint32_t kind, uint32_t value)
{
    if (kind == 0) {
        g_visDebug = value;
    } else if (kind == 1) {
        g_reflectionDetail = value;
        TrnPrefsSet(1, value);
    } else if (kind == 2) {
        g_terrainDetail = value;
        TrnPrefsSet(2, value);
    }
}

void MapApplyTerrainDetail()
{
    const MapContext* map = MapGetCurrent();
    if (map && map->terrain)
        TrnPrefsApply(map->terrain);
}
