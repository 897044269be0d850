// MdlPreload: the preload cache of models announced before they are needed
// (ModelPreload.h; its test view is in MdlCluster.h).
//
// Invariants:
// - One entry per archive file id, found through the hash by id.
// - An entry is pending (its file open for the background read, no model)
//   until its read has finished; then it holds its model and no file.
//   Pending entries are never evicted.
// - The LRU list holds every entry, the least recently requested first.
// - Background reads are polled (FileIsAvailable), never waited on.
//
// Main thread only; nothing is locked.
#include "Engine/Model/ModelPreload.h"

#include <cstddef>
#include <list>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlCluster.h"
#include "Engine/Model/Model.h"

namespace {

// ---- Preload cache ----

constexpr uint32_t kKeptPreloads = 32;

struct PreloadEntry {
    HashEntry link{};
    uint32_t fileId = 0;
    HFile file = nullptr;
    HModel model = nullptr;
    bool pending = false;
    std::list<PreloadEntry*>::iterator lru;
};

struct Preloads {
    Hash hash;
    std::list<PreloadEntry*> lru;   // oldest first
    uint32_t count = 0;
    Preloads() { HashInit(&hash, int32_t(offsetof(PreloadEntry, link)), 8); }
};

Preloads& P() {
    static Preloads p;
    return p;
}

PreloadEntry* FindPreload(uint32_t id) {
    Preloads& p = P();
    for (void* e = HashFindFirst(&p.hash, HashKey32(id)); e; e = HashFindNext(&p.hash, e))
        if (static_cast<PreloadEntry*>(e)->fileId == id)
            return static_cast<PreloadEntry*>(e);
    return nullptr;
}

// Creates the model once the background read has finished.
void Complete(PreloadEntry* e) {
    if (!e->pending || !FileIsAvailable(e->file))
        return;
    char16_t name[32];
    FileIdName(e->fileId, name);
    const float origin[3] = {0, 0, 0};
    e->model = ModelCreate(name, origin);
    e->pending = false;
    HandleCloseSafe(e->file);
    e->file = nullptr;
}

void FreePreload(PreloadEntry* e) {
    Preloads& p = P();
    HandleCloseSafe(e->file);
    HandleCloseSafe(e->model);
    HashRemove(&p.hash, e);
    p.lru.erase(e->lru);
    --p.count;
    delete e;
}

}  // namespace

// ---- Preload cache ----

uint32_t ModelPreload(const char16_t* name) {
    ED_ASSERT(name != nullptr);
    const uint32_t id = FileNameToId(name);
    if (id == 0)
        return 1;
    Preloads& p = P();
    if (PreloadEntry* e = FindPreload(id)) {
        Complete(e);
        p.lru.splice(p.lru.end(), p.lru, e->lru);
        return e->model ? 1 : 0;
    }
    // Without an archive (a tool or a test that opened none) there is
    // nothing to read ahead.
    if (ArchiveGetDefaultNative() == nullptr)
        return 1;
    if (ModelCacheProbe(1, name) || !ArchiveStreamExists(nullptr, id, 2))
        return 1;
    uint32_t error = 0;
    HFile file = FileOpenInArchive(nullptr, id, 2, FILE_OPEN_READ, &error);
    if (!file)
        return 1;
    auto* e = new PreloadEntry();
    e->fileId = id;
    e->file = file;
    e->pending = true;
    HashEntryInit(&p.hash, e);
    HashAdd(&p.hash, e, HashKey32(id));
    e->lru = p.lru.insert(p.lru.end(), e);
    ++p.count;
    Complete(e);
    return e->model ? 1 : 0;
}

void ModelPreloadService() {
    Preloads& p = P();
    for (PreloadEntry* e : p.lru)
        Complete(e);
    for (auto it = p.lru.begin(); p.count > kKeptPreloads && it != p.lru.end();) {
        PreloadEntry* e = *it++;
        if (!e->pending)
            FreePreload(e);
    }
}

void ModelPreloadFlush() {
    Preloads& p = P();
    while (!p.lru.empty())
        FreePreload(p.lru.front());
}

uint32_t ModelPreloadCount() { return P().count; }

bool ModelPreloadHas(uint32_t fileId, bool* ready) {
    const PreloadEntry* e = FindPreload(fileId);
    if (e && ready)
        *ready = e->model != nullptr;
    return e != nullptr;
}

std::vector<uint32_t> ModelPreloadOrder() {
    std::vector<uint32_t> ids;
    for (const PreloadEntry* e : P().lru)
        ids.push_back(e->fileId);
    return ids;
}

