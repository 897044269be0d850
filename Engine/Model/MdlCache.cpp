// MdlCache: the model cache, the loading sequence and the derived values of
// a newly read model (see MdlCache.h for the invariants).
#include "Engine/Model/MdlCache.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelPreload.h"

namespace {

// The table: entries by hash, compared by kind and name ignoring case.
std::unordered_multimap<uint32_t, ModelCacheEntry*> g_table;
// Kept in expiry order: Linger appends at the end and adds the same delay each time, so the front
// entry is the next to expire.
std::list<ModelCacheEntry*> g_linger;
uint32_t g_keepCache = 0;
uint32_t g_liveInstances = 0;
// Model time gathered since the last clean-up, in the units ModelCacheAdvance receives.
int32_t g_cleanupUnits = 0;

// The hash only narrows the search. The geometry and the skeleton of one file share name and hash,
// so kind must be compared as well as the name.
ModelCacheEntry* Find(int32_t kind, const char16_t* name, uint32_t hash) {
    const auto range = g_table.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->kind == kind && StrCmpNIW(it->second->name.c_str(), name) == 0)
            return it->second;
    return nullptr;
}

// The entry itself stays alive, so pointers held elsewhere remain valid. Clearing inTable also
// tells ModelCacheRelease to destroy the entry at its last release instead of letting it linger.
void RemoveFromTable(ModelCacheEntry* entry) {
    if (!entry->inTable)
        return;
    const auto range = g_table.equal_range(entry->hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == entry) {
            g_table.erase(it);
            break;
        }
    entry->inTable = false;
}

void Unlink(ModelCacheEntry* entry) {
    RemoveFromTable(entry);
    // lingerLink is a valid iterator only while lingering is set, so the flag must be tested
    // before the erase and cleared with it.
    if (entry->lingering) {
        g_linger.erase(entry->lingerLink);
        entry->lingering = false;
    }
}

void Linger(ModelCacheEntry* entry) {
    // The sum may wrap past the 32-bit limit; ModelCacheCleanup compares by signed difference to
    // allow for that.
    entry->expiry = TimeGetMs() + MDL_LINGER_MS;
    entry->lingering = true;
    // A std::list iterator stays valid while other nodes come and go, so the entry can later be
    // taken out without a search.
    entry->lingerLink = g_linger.insert(g_linger.end(), entry);
}

// A new entry starts unheld, so it starts on the linger list: one that no
// caller takes (a sub-model refused for want of sequences) still ends.
void Insert(ModelCacheEntry* entry, int32_t kind, const char16_t* name) {
    entry->kind = kind;
    entry->name = name;
    entry->hash = StrHashIW(name);
    entry->inTable = true;
    g_table.emplace(entry->hash, entry);
    Linger(entry);
}

// Releases the sub-models a skeleton holds and empties it.
void EmptySkeleton(ModelCachedSkeleton* s) {
    // Releasing with 0 lets a sub-model that is still in the table linger for a later load.
    // Clearing the list afterwards makes a second call harmless, which ModelLoadFile relies on
    // when it empties a skeleton ReadSkeleton has already emptied.
    for (ModelCachedSkeleton* sub : s->subModels)
        if (sub)
            ModelCacheRelease(sub, 0);
    s->subModels.clear();
    ModelSkeletonClear(&s->skeleton);
}

void Destroy(ModelCacheEntry* entry) {
    // Must come before the delete, or the table and the linger list would keep a dangling pointer.
    Unlink(entry);
    // ModelCacheEntry has no virtual destructor, so kind picks the derived type to delete.
    // Releasing sub-models or the shared original can append to g_linger or destroy further
    // entries, so callers must not hold a list iterator across this call.
    if (entry->kind == 1) {
        auto* g = static_cast<ModelCachedGeometry*>(entry);
        MdlTexFreeGeometry(g);
        for (std::vector<HGrGeoset>& level : g->build.levels)
            for (HGrGeoset geoset : level)
                HandleCloseSafe(geoset);
        for (HGrGeoset geoset : g->build.surfaces)
            HandleCloseSafe(geoset);
        delete g;
    } else {
        auto* s = static_cast<ModelCachedSkeleton*>(entry);
        EmptySkeleton(s);
        if (s->shared)
            ModelCacheRelease(s->shared, 0);
        delete s;
    }
}

bool HasDotDot(const char16_t* name) {
    // Refuses two adjacent dots anywhere, so a name such as "a..b" is turned down as well. Reading
    // p[1] is within bounds because p[0] is not the terminator.
    for (const char16_t* p = name; *p; ++p)
        if (p[0] == u'.' && p[1] == u'.')
            return true;
    return false;
}

bool IsAbsolute(const char16_t* name) {
    // The test of name[0] before name[1] keeps an empty name from being read past its terminator.
    return name[0] == u'/' || name[0] == u'\\' || (name[0] && name[1] == u':');
}

// Reads the skeleton (without the derived values of the caller).
uint32_t ReadSkeleton(ModelCachedSkeleton* s, const char16_t* name, HRiff riff) {
    char16_t shown[MDL_PATH_CHARS];
    ModelDisplayName(name, shown);
    uint32_t code = ModelLoadSkeleton(&s->skeleton, riff);
    if (code != 0) {
        LogMsg(LOG_LEVEL_ERROR, "Model: load failed on '%S' (%u)", shown, code);
        EmptySkeleton(s);
        for (ModelCylinder& c : s->skeleton.cylinders)
            c = ModelCylinder();
        return code;
    }
    const ModelStringTable& names = s->skeleton.modelNames;
    // Slots start as null so that a failure halfway releases just the sub-models already taken.
    s->subModels.assign(names.count, nullptr);
    for (uint32_t i = 0; i < names.count; ++i) {
        char16_t path[MDL_PATH_CHARS];
        ModelCachedSkeleton* sub = nullptr;
        // Only the skeleton half is requested. A refused name or a file that gives no sequences
        // fails the whole model below, and the nonzero result makes ModelLoadFile unpack and try
        // once more.
        if (ModelResolveInnerName(name, names.strings[i], "sub-model", path))
            ModelLoadFile(path, nullptr, &sub, nullptr);
        if (!sub || sub->skeleton.sequenceCount == 0) {
            LogMsg(LOG_LEVEL_ERROR, "Model: load failed on '%S' (%u)", shown, 2u);
            s->subModels[i] = nullptr;
            EmptySkeleton(s);
            return 4;
        }
        // ModelLoadFile returns the sub-model without a reference. It must be taken before the
        // slot is filled, since EmptySkeleton gives one back for each filled slot.
        ModelCacheAddRef(sub);
        s->subModels[i] = sub;
    }
    // The default impostor distance from the size of cylinder 0.
    ModelSkeleton& k = s->skeleton;
    // The negated comparison also catches NaN. The larger of the diameter and the top of cylinder
    // 0 is scaled by about 6.79 and held between 3000 and 16000: radius 50 with top 60 gives 100,
    // then about 679, raised to 3000; radius 300 with top 400 gives 600, then about 4073, kept as
    // it is.
    if (!(k.impostorDistance > 0.0f)) {
        const ModelCylinder& c = k.cylinders[0];
        const float d = 2.0f * c.radius > c.top ? 2.0f * c.radius : c.top;
        float distance = d * 5.2083335f * 1.3032253f;
        if (!(distance >= 3000.0f))
            distance = 3000.0f;
        if (distance > 16000.0f)
            distance = 16000.0f;
        k.impostorDistance = distance;
    }
    return 0;
}

void ReadGeometry(ModelCachedGeometry* g, const char16_t* name, HRiff riff) {
    const uint32_t code = ModelLoadGeometry(&g->geometry, riff);
    if (code != 0) {
        char16_t shown[MDL_PATH_CHARS];
        ModelDisplayName(name, shown);
        LogMsg(LOG_LEVEL_ERROR, "Model: load failed on '%S' (%u)", shown, code);
        ModelGeometryClear(&g->geometry);
    }
    // Set after the load and the clear, so that neither can wipe it; an empty geometry from a
    // loose file carries the flag too.
    if (FileNameToId(name) == 0)
        g->geometry.flags |= MDL_GEO_LOOSE_FILE;
}

// Runs the unpacker on stream 0 of id; true when it ran.
bool Rebloat(uint32_t id) {
    // The result says only that stream 0 could be read, not that unpacking worked. Callers find
    // that out by opening the output stream again.
    const HFile packed = FileOpenInArchive(nullptr, id, MDL_STREAM_PACKED, FILE_OPEN_READ, nullptr);
    if (!packed)
        return false;
    uint32_t size = 0;
    const void* bytes = FileLoad(packed, &size);
    if (bytes) {
        MdlBloat(id, size, bytes, nullptr);
        FileUnload(packed, bytes);
    }
    HandleClose(packed);
    return bytes != nullptr;
}

// The impostor rule: a small model, or a flat cylinder 0, never gets one.
void DecideImpostor(ModelCachedGeometry* g, ModelCachedSkeleton* s) {
    const ModelGeometry& geo = g->geometry;
    ModelSkeleton& k = s->skeleton;
    if (!(k.flags & MDL_SKEL_IMPOSTOR) || geo.geosets.empty())
        return;
    // With at least one geoset present, fewer than two parts means exactly one geoset and no
    // emitter, cloth, lightning or streak. Such a model loses the flag at 299 in levelCounts[2]
    // and keeps it at 300, unless cylinder 0 is less than 2 high; with two parts the count no
    // longer matters.
    const uint64_t parts = geo.geosets.size() + geo.emitterCount + geo.cloth.size() + geo.lightningCount +
                           geo.streakCount;
    uint64_t level2 = 0;
    for (const ModelGeoset& set : geo.geosets)
        level2 += set.levelCounts[2];
    const bool small = level2 < 300 && parts < 2;
    if (small || std::fabs(k.cylinders[0].top - k.cylinders[0].bottom) < 2.0f)
        k.flags &= ~MDL_SKEL_IMPOSTOR;
}

}  // namespace

void ModelDisplayName(const char16_t* name, char16_t* out) {
    const uint32_t id = FileNameToId(name);
    if (id)
        StrPrintfW(out, MDL_PATH_CHARS, u"%#08x", id);
    else
        StrCopyW(out, name, MDL_PATH_CHARS);
}

// The model's own name decides which kind of inner name is allowed, so an archive model cannot
// reach loose files and a loose model cannot reach the archive by id. When a name is refused, out
// is left unwritten.
bool ModelResolveInnerName(const char16_t* modelName, const char16_t* inner, const char* what, char16_t* out) {
    char16_t shown[MDL_PATH_CHARS];
    if (FileNameToId(modelName) != 0) {
        if (FileNameToId(inner) != 0) {
            StrCopyW(out, inner, MDL_PATH_CHARS);
            return true;
        }
        ModelDisplayName(modelName, shown);
        LogMsg(LOG_LEVEL_ERROR, "Model: %s name in '%S' is not an archive name; refused", what, shown);
        return false;
    }
    if (!inner[0] || IsAbsolute(inner) || HasDotDot(inner) || FileNameToId(inner) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "Model: %s name '%S' in '%S' is not a relative path; refused", what, inner, modelName);
        return false;
    }
    char16_t directory[MDL_PATH_CHARS];
    PathGetDirectory(directory, modelName, MDL_PATH_CHARS);
    if (directory[0])
        PathMake(out, directory, inner, MDL_PATH_CHARS);
    else
        StrCopyW(out, inner, MDL_PATH_CHARS);
    return true;
}

HFile ModelOpenUnpacked(const char16_t* name, uint32_t flags) {
    uint32_t error = 0;
    const uint32_t id = FileNameToId(name);
    if (id) {
        HFile file = FileOpenInArchive(nullptr, id, MDL_STREAM_BLOATED_MODEL, FILE_OPEN_READ, &error);
        if (file)
            return file;
        // With flag 2 a missing file is an expected answer, so this returns before the unpacker or
        // the log is reached.
        if (flags & 2)
            return nullptr;
        if (Rebloat(id)) {
            file = FileOpenInArchive(nullptr, id, MDL_STREAM_BLOATED_MODEL, FILE_OPEN_READ, &error);
            if (file)
                return file;
        }
    } else {
        const HFile file = FileOpen(name, FILE_OPEN_READ, &error);
        if (file)
            return file;
        if (flags & 2)
            return nullptr;
    }
    char16_t shown[MDL_PATH_CHARS];
    ModelDisplayName(name, shown);
    LogMsg(LOG_LEVEL_ERROR, "Model: file '%S' could not be opened (%u)", shown, error);
    return nullptr;
}

HFile ModelOpenCollisionStream(const char16_t* name, uint32_t* error) {
    uint32_t code = 0;
    HFile file = nullptr;
    const uint32_t id = FileNameToId(name);
    if (id) {
        file = FileOpenInArchive(nullptr, id, MDL_STREAM_COLLISION, FILE_OPEN_READ, &code);
        // One attempt to unpack, then one more open; code keeps the result of the last open tried.
        if (!file && Rebloat(id))
            file = FileOpenInArchive(nullptr, id, MDL_STREAM_COLLISION, FILE_OPEN_READ, &code);
    } else {
        file = FileOpen(name, FILE_OPEN_READ, &code);
    }
    if (!file) {
        char16_t shown[MDL_PATH_CHARS];
        ModelDisplayName(name, shown);
        LogMsg(LOG_LEVEL_ERROR, "Model: collision data for model file '%S' could not be opened (%u)", shown, code);
    }
    if (error)
        *error = file ? 0 : code;
    return file;
}

// Both halves come from one read of the file. New entries enter the table before reading starts,
// so a nested load of the same name finds them instead of reading the file again.
void ModelLoadFile(const char16_t* name, ModelCachedGeometry** geometry, ModelCachedSkeleton** skeleton,
                   HFile* file) {
    // Stays null when every requested half was already cached, so a null handle does not by itself
    // mean failure.
    if (file)
        *file = nullptr;
    const uint32_t hash = StrHashIW(name);
    ModelCachedGeometry* newGeometry = nullptr;
    ModelCachedSkeleton* newSkeleton = nullptr;
    if (geometry) {
        *geometry = static_cast<ModelCachedGeometry*>(Find(1, name, hash));
        if (!*geometry) {
            newGeometry = new ModelCachedGeometry();
            Insert(newGeometry, 1, name);
            *geometry = newGeometry;
        }
    }
    if (skeleton) {
        *skeleton = static_cast<ModelCachedSkeleton*>(Find(0, name, hash));
        if (!*skeleton) {
            newSkeleton = new ModelCachedSkeleton();
            Insert(newSkeleton, 0, name);
            *skeleton = newSkeleton;
        }
    }
    if (!newGeometry && !newSkeleton)
        return;

    const HFile stream = ModelOpenUnpacked(name, 1);
    if (!stream) {
        // Not opened (its download may still be on its way): the new entries
        // leave the table so that the next lookup tries again; they stay on
        // the linger list until a caller takes them.
        for (ModelCacheEntry* entry : {static_cast<ModelCacheEntry*>(newGeometry),
                                       static_cast<ModelCacheEntry*>(newSkeleton)}) {
            if (entry)
                RemoveFromTable(entry);
        }
        return;
    }
    char16_t shown[MDL_PATH_CHARS];
    ModelDisplayName(name, shown);
    uint32_t size = 0;
    const void* bytes = FileLoad(stream, &size);
    const uint32_t kind = bytes ? RiffGetType(size, bytes) : 0;
    if (kind != 2 && kind != 5) {
        LogMsg(LOG_LEVEL_ERROR, "Model: invalid model file '%S'", shown);
    } else {
        HRiff riff = RiffOpen(RIFF_FLAG_IN_PLACE, size, bytes);
        // The skeleton goes first because its failure replaces the file image, and the geometry
        // must then be read from the new one.
        if (newSkeleton && ReadSkeleton(newSkeleton, name, riff) != 0) {
            LogMsg(LOG_LEVEL_WARNING, "Model: rebloating '%S'", shown);
            EmptySkeleton(newSkeleton);
            // The riff was opened in place over bytes, so it has to be closed before they are
            // unloaded.
            HandleClose(riff);
            riff = nullptr;
            FileUnload(stream, bytes);
            bytes = nullptr;
            const uint32_t id = FileNameToId(name);
            if (id)
                Rebloat(id);
            // A loose file has no packed stream and is simply read again. There is one retry only:
            // if it fails too, ReadSkeleton leaves the skeleton empty and the geometry is still
            // read from this image.
            bytes = FileLoad(stream, &size);
            if (bytes && RiffGetType(size, bytes) != 0) {
                riff = RiffOpen(RIFF_FLAG_IN_PLACE, size, bytes);
                ReadSkeleton(newSkeleton, name, riff);
            }
        }
        if (newGeometry && riff) {
            ReadGeometry(newGeometry, name, riff);
            if (newSkeleton)
                DecideImpostor(newGeometry, newSkeleton);
        }
        if (riff)
            HandleClose(riff);
    }
    if (bytes)
        FileUnload(stream, bytes);
    // The stream is handed over even when its contents were refused as invalid.
    if (file)
        *file = stream;
    else
        HandleClose(stream);
}

bool ModelCacheProbe(int32_t kind, const char16_t* name) {
    return Find(kind, name, StrHashIW(name)) != nullptr;
}

void ModelCacheAddRef(ModelCacheEntry* entry) {
    if (entry->lingering) {
        g_linger.erase(entry->lingerLink);
        entry->lingering = false;
    }
    ++entry->refs;
}

// The count must be above 0 on entry, and the pointer may be dead on return, so the caller must
// not use it again without a new lookup.
void ModelCacheRelease(ModelCacheEntry* entry, uint32_t now) {
    ED_ASSERT(entry->refs > 0);
    if (--entry->refs > 0)
        return;
    if (now != 0 || !entry->inTable) {
        // Entries that left the table (their file could not be opened) are
        // not found again, so nothing is gained by keeping them.
        Destroy(entry);
        return;
    }
    Linger(entry);
}

void ModelCacheCleanup() {
    const uint32_t now = TimeGetMs();
    while (!g_linger.empty()) {
        ModelCacheEntry* entry = g_linger.front();
        // The signed difference survives the clock wrapping: with expiry 0x100 and now 0xFFFFFF00
        // it is -512, so the entry stays. The list is in expiry order, so the first entry not yet
        // due ends the loop.
        if (int32_t(now - entry->expiry) <= 0)
            break;
        Destroy(entry);
    }
}

void ModelCacheFlush() {
    // Taking the front anew each time also drains sub-models that Destroy has just put on the
    // list. Entries with references are not on it and survive.
    while (!g_linger.empty())
        Destroy(g_linger.front());
    MdlTexFreeIdleSets();
    MdlTexFreeDefaults();
}

void ModelCacheInstanceCreated() { ++g_liveInstances; }

void ModelCacheInstanceDestroyed() {
    ED_ASSERT(g_liveInstances > 0);
    // A nonzero g_keepCache skips the flush, leaving unheld entries to the timed clean-up.
    if (--g_liveInstances == 0 && g_keepCache == 0)
        ModelCacheFlush();
}

void ModelSetKeepCache(uint32_t value) { g_keepCache = value; }

void ModelCacheAdvance(int32_t units) {
    // The texture side receives the units on each call; only the cache clean-up waits for the
    // threshold.
    MdlTexTick(units);
    g_cleanupUnits += units;
    if (g_cleanupUnits >= MDL_CLEANUP_UNITS) {
        // Any surplus is dropped: two steps of 600000 reach 1200000, clean once and start again
        // from 0. The threshold of 1000000 units is 10 seconds of model time.
        g_cleanupUnits = 0;
        ModelCacheCleanup();
    }
}

void ModelShutdown() {
    // Runs first because ModelCacheFlush destroys only unheld entries; a reference given up after
    // it would leave its entry lingering.
    ModelPreloadFlush();
    ModelCacheFlush();
}

// Entries removed from the table after a failed open are not counted here, though they may still
// be held or lingering.
uint32_t ModelCacheEntryCount() { return uint32_t(g_table.size()); }
uint32_t ModelCacheLingerCount() { return uint32_t(g_linger.size()); }
