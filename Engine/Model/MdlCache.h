// MdlCache: the model cache. A model file is read into two shared halves,
// its geometry (chunk 4000 with the string chunks 4005 and 4013) and its
// skeleton (chunk 4001 with 4006, 4008 and 4014), each a cache entry keyed
// by (kind, name ignoring case).
//
// Invariants:
// - An entry lives while its reference count is above 0 or while it waits
//   in the linger list (count 0, in the order the counts dropped, oldest
//   first, each with an expiry 1000 ms after its drop).
// - ModelLoadFile returns entries without a reference; the caller takes one
//   before any other model work runs.
// - A file that could not be opened leaves no entry behind in the table
//   (its holders keep theirs until they release it), so the next lookup
//   tries again; a file that was opened but failed to read stays cached,
//   empty, as any other entry.
// - Names inside a model read from the archive must be encoded archive
//   names; a model read from a loose file (development) may name relative
//   paths without "..", which are joined to its own folder
//   (ModelResolveInnerName).
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelSequence.h"
#include "Engine/Model/Model.h"

// Geometry flag of a model read from a loose file rather than the archive.
constexpr uint32_t MDL_GEO_LOOSE_FILE = 0x40;

// The longest path the loader builds (characters with the terminator).
constexpr uint32_t MDL_PATH_CHARS = 260;

// Linger time of an entry whose last holder let go, and the model time
// between two clean-ups (units of 0.00001 s).
constexpr uint32_t MDL_LINGER_MS = 1000;
constexpr int32_t MDL_CLEANUP_UNITS = 1000000;

// The common part of a cache entry.
struct ModelCacheEntry {
    int32_t kind = 0;                // 1 geometry, 0 skeleton
    std::u16string name;
    int32_t refs = 0;
    uint32_t expiry = 0;             // milliseconds (TimeGetMs), set when refs drops to 0
    uint32_t hash = 0;               // StrHashIW of the name
    bool inTable = false;
    bool lingering = false;
    std::list<ModelCacheEntry*>::iterator lingerLink;
};

// What the first instance build of a geometry prepares for every later one
// (MdlInstance): three level-of-detail geosets per geoset (a level equal in
// index count to the one above shares its handle), each material's
// colour-track row (1-based into track set A, 0: none) and each table-1
// stage's texture-transform slot.
struct MdlBuildData {
    bool prepared = false;
    std::vector<HGrGeoset> levels[3];
    std::vector<uint32_t> colourRows;
    std::vector<uint32_t> stageAnims;
    std::vector<uint8_t> partFlags;       // per geoset: bit 0 hidden at level of detail 4 (no geometry there)
    std::vector<uint32_t> constantRows;   // per table-2 constant: 1-based track row, 0: none
    bool surfacesMade = false;            // the surface geosets, made by the first surface query (MdlApi)
    std::vector<HGrGeoset> surfaces;      // per surface mesh (null: refused by the engine)
};

// The cached geometry half: the chunk as read and the texture state that
// material building and instance builds add to it.
struct ModelCachedGeometry : ModelCacheEntry {
    ModelGeometry geometry;
    MdlTexGeometry tex;
    MdlBuildData build;
};

// The cached skeleton half with its derived values and sub-models.
struct ModelCachedSkeleton : ModelCacheEntry {
    ModelSkeleton skeleton;
    std::vector<ModelCachedSkeleton*> subModels;   // one reference each (null: empty slot)
    ModelCachedSkeleton* shared = nullptr;         // a private copy's original (one reference)
    std::vector<uint8_t> combined;                 // a private copy's bone and link records made by a combination
    std::vector<ModelSequenceMarker> markers;       // the event keys as markers, made on first query
};

// Finds or loads the requested halves of the model file name (an encoded
// archive name or a path). Missing halves are created, inserted and read.
// Pointers are returned without a reference. With file, the opened
// unpacked stream is handed over (the caller closes it); else it is closed.
void ModelLoadFile(const char16_t* name, ModelCachedGeometry** geometry, ModelCachedSkeleton** skeleton,
                   HFile* file);
// Opens the unpacked stream (stream 2) of an archive model, unpacking it
// from stream 0 when missing, or a path; flags 2: neither unpack nor log.
HFile ModelOpenUnpacked(const char16_t* name, uint32_t flags);
// Opens the collision stream (stream 11) of an archive model, unpacking
// when missing, or a path; null (logged) when there is none.
HFile ModelOpenCollisionStream(const char16_t* name, uint32_t* error);
// True when an entry of kind (1 geometry, 0 skeleton) and name is cached.
bool ModelCacheProbe(int32_t kind, const char16_t* name);

// Reference counting: add takes an entry off the linger list; release at 0
// destroys at once (now != 0) or lingers for MDL_LINGER_MS.
void ModelCacheAddRef(ModelCacheEntry* entry);
void ModelCacheRelease(ModelCacheEntry* entry, uint32_t now);
// Destroys lingering entries whose expiry has passed (oldest first).
void ModelCacheCleanup();
// Destroys every lingering entry, then frees the shared texture resources.
void ModelCacheFlush();
// Live model instances (raised by each instance, lowered at its end; at 0
// with the keep-cache switch off the cache is flushed).
void ModelCacheInstanceCreated();
void ModelCacheInstanceDestroyed();
// Advances the model clock's clean-up counter by units of 0.00001 s: every
// MDL_CLEANUP_UNITS the cache is cleaned and the material sets are ticked.
void ModelCacheAdvance(int32_t units);

// The name a model (modelName) gives inside its file, resolved for opening
// into out (MDL_PATH_CHARS): an archive model's names must be encoded
// archive names; a loose model's names must be relative paths without ".."
// and are joined to its folder. False (logged with what) when refused.
bool ModelResolveInnerName(const char16_t* modelName, const char16_t* inner, const char* what, char16_t* out);
// The model's display name for log lines: its name, or "%#08x" of its
// archive file id (out: MDL_PATH_CHARS).
void ModelDisplayName(const char16_t* name, char16_t* out);

// Test views.
uint32_t ModelCacheEntryCount();
uint32_t ModelCacheLingerCount();
