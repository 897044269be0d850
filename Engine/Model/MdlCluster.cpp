// MdlCluster: cluster models (one geometry source, one texture and a few
// flags per small model file, for the map's ground cover) and the preload
// cache of models announced before they are needed.
//
// Invariants of the preload cache:
// - One entry per archive file id, found through the hash by id.
// - An entry is pending (on the pending list, its file open for the
//   background read, no model) until its read has finished; then it holds
//   its model and no file. Pending entries are never evicted.
// - The LRU list holds every entry, the least recently requested first.
// - Background reads are polled (FileIsAvailable), never waited on.
//
// Main thread only; nothing is locked.
#include "Engine/Model/MdlCluster.h"

#include <cstddef>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelPreload.h"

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

// ---- Cluster models ----

void DisplayName(const ModelCachedGeometry* g, char16_t* out) { ModelDisplayName(g->name.c_str(), out); }

bool IsAbsolute(const std::u16string& path) {
    return !path.empty() && (path[0] == u'/' || path[0] == u'\\' || (path.size() > 1 && path[1] == u':'));
}

std::u16string Directory(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && StrCmpNIW(a.c_str(), b.c_str()) == 0;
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

// ---- Cluster models ----

uint32_t GetClusterInfo(const ModelCachedGeometry* g, const char16_t** modelName, const char16_t** textureName) {
    ED_ASSERT(g != nullptr);
    if (modelName)
        *modelName = nullptr;
    if (textureName)
        *textureName = nullptr;
    const ModelGeometry& geo = g->geometry;
    char16_t shown[MDL_PATH_CHARS];
    DisplayName(g, shown);
    bool accepted = geo.geosets.size() == 1 && geo.materialCount1 + geo.materialCount2 == 1 && geo.blitIds == 0 &&
                    !geo.materials.empty();
    if (accepted && geo.materials[0].table == 1) {
        const ModelMaterial& material = geo.materials[0];
        accepted = (material.flags & ~0x80u) == 0 && material.stageCount >= 1 &&
                   material.firstStage < geo.stages1.size();
        if (accepted) {
            const ModelStage& stage = geo.stages1[material.firstStage];
            accepted = (stage.flags & ~0x40000u) == 0 && stage.op == 7;
        }
        if (accepted && !(material.flags & 0x80))
            LogMsg(1, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", shown);
    }
    if (!accepted) {
        LogMsg(2, "Model: GetClusterInfo failed on '%S' %s", shown, "(undefined)");
        return 0;
    }
    if (modelName)
        *modelName = g->name.c_str();
    if (textureName)
        *textureName = geo.textureNames.count > 0 ? geo.textureNames.strings[0] : nullptr;
    return 1;
}

void ModelLoadClusters(uint32_t n, const char16_t* const* names, ModelClusterOutput* out) {
    ED_ASSERT(n > 0 && names && out && out->geosets && out->flags && out->textures && out->textureIndex);
    std::vector<ModelCachedGeometry*> held(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        out->geosets[i] = nullptr;
        out->flags[i] = 0;
        out->textureIndex[i] = 0;
        HFile file = ModelOpenUnpacked(names[i], 0);
        if (!file)
            continue;
        HandleClose(file);
        ModelCachedGeometry* g = nullptr;
        ModelLoadFile(names[i], &g, nullptr, nullptr);
        if (!g)
            continue;
        ModelCacheAddRef(g);
        if (g->geometry.geosets.empty()) {
            ModelCacheRelease(g, 0);
            continue;
        }
        held[i] = g;
    }
    struct Distinct {
        std::u16string directory, name;
    };
    std::vector<Distinct> distinct;
    for (uint32_t i = 0; i < n; ++i) {
        ModelCachedGeometry* g = held[i];
        const char16_t* modelName = nullptr;
        const char16_t* textureName = nullptr;
        if (!g || !GetClusterInfo(g, &modelName, &textureName))
            continue;
        const ModelGeometry& geo = g->geometry;
        ED_ASSERT(geo.geosets.size() == 1);
        const ModelGeoset& source = geo.geosets[0];
        // The file's index list is not aligned: copied out first.
        std::vector<uint16_t> indices(source.levelCounts[0]);
        if (!indices.empty())
            std::memcpy(indices.data(), source.levelIndices[0], indices.size() * sizeof(uint16_t));
        out->geosets[i] = GrGeosetCreate(source.vertexCount, source.format, source.vertices,
                                         uint32_t(indices.size()), indices.data(), 0);
        out->flags[i] = ((geo.flags & 0x20) ? 1u : 0u) | ((geo.geosets[0].format & 0x300) ? 2u : 0u);
        const std::u16string directory = Directory(modelName);
        const std::u16string texture = textureName ? textureName : u"";
        uint32_t slot = 0;
        while (slot < distinct.size() &&
               !(SameNoCase(distinct[slot].name, texture) && SameNoCase(distinct[slot].directory, directory)))
            ++slot;
        if (slot == distinct.size()) {
            distinct.push_back({directory, texture});
            const std::u16string path = IsAbsolute(texture) || directory.empty() ? texture : directory + texture;
            out->textures[slot] = GrTextureLoad(path.c_str(), 2);
        }
        out->textureIndex[i] = slot;
    }
    out->textureCount = uint32_t(distinct.size());
    for (uint32_t i = out->textureCount; i < n; ++i)
        out->textures[i] = nullptr;
    for (ModelCachedGeometry* g : held)
        if (g)
            ModelCacheRelease(g, 0);
}
