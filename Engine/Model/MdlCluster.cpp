// MdlCluster: cluster models (one geometry source, one texture and a few
// flags per small model file, for the map's ground cover).
//
// Main thread only; nothing is locked.
#include "Engine/Model/MdlCluster.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"

namespace {

// ---- Cluster models ----

void DisplayName(const ModelCachedGeometry* g, char16_t* out) { ModelDisplayName(g->name.c_str(), out); }

// A leading slash of either kind or a colon as second character counts, so "C:x" is absolute too.
bool IsAbsolute(const std::u16string& path) {
    return !path.empty() && (path[0] == u'/' || path[0] == u'\\' || (path.size() > 1 && path[1] == u':'));
}

// Keeps the closing slash, so a file name can be appended directly: "a/b" gives "a/", and a bare
// "b" gives an empty string.
std::u16string Directory(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && StrCmpNIW(a.c_str(), b.c_str()) == 0;
}

}  // namespace

// ---- Cluster models ----

uint32_t GetClusterInfo(const ModelCachedGeometry* g, const char16_t** modelName, const char16_t** textureName) {
    ED_ASSERT(g != nullptr);
    // Both outputs are optional and cleared first, so a refused model leaves them null. On success
    // they point into g and hold only as long as the caller keeps g in the cache.
    if (modelName)
        *modelName = nullptr;
    if (textureName)
        *textureName = nullptr;
    const ModelGeometry& geo = g->geometry;
    char16_t shown[MDL_PATH_CHARS];
    DisplayName(g, shown);
    // The counts are settled first, so materials[0] below is read only when it exists.
    bool accepted = geo.geosets.size() == 1 && geo.materialCount1 + geo.materialCount2 == 1 && geo.blitIds == 0 &&
                    !geo.materials.empty();
    // A material of another table is accepted on the counts alone. For table 1, only bit 0x80 may
    // be set in the flags, and firstStage is checked before it indexes stages1.
    if (accepted && geo.materials[0].table == 1) {
        const ModelMaterial& material = geo.materials[0];
        accepted = (material.flags & ~0x80u) == 0 && material.stageCount >= 1 &&
                   material.firstStage < geo.stages1.size();
        if (accepted) {
            const ModelStage& stage = geo.stages1[material.firstStage];
            accepted = (stage.flags & ~0x40000u) == 0 && stage.op == 7;
        }
        // A missing 0x80 is only worth a warning; the model is still accepted.
        if (accepted && !(material.flags & 0x80))
            LogMsg(LOG_LEVEL_WARNING, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", shown);
    }
    if (!accepted) {
        LogMsg(LOG_LEVEL_ERROR, "Model: GetClusterInfo failed on '%S' %s", shown, "(undefined)");
        return 0;
    }
    if (modelName)
        *modelName = g->name.c_str();
    // Null here still counts as success; ModelLoadClusters turns it into an empty name.
    if (textureName)
        *textureName = geo.textureNames.count > 0 ? geo.textureNames.strings[0] : nullptr;
    return 1;
}

void ModelLoadClusters(uint32_t n, const char16_t* const* names, ModelClusterOutput* out) {
    // Each output array needs n entries, textures included, since every model may bring its own
    // texture.
    ED_ASSERT(n > 0 && names && out && out->geosets && out->flags && out->textures && out->textureIndex);
    // Keeps one reference per loaded model until the last loop, because the second pass reads
    // names and mesh data inside the cached geometry.
    std::vector<ModelCachedGeometry*> held(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        out->geosets[i] = nullptr;
        out->flags[i] = 0;
        out->textureIndex[i] = 0;
        // Opened only to see whether the file can be had. If not, the entry keeps its null geoset
        // and the other models still load.
        HFile file = ModelOpenUnpacked(names[i], 0);
        if (!file)
            continue;
        HandleClose(file);
        ModelCachedGeometry* g = nullptr;
        ModelLoadFile(names[i], &g, nullptr, nullptr);
        if (!g)
            continue;
        // Each reference taken here is given back once: just below for a model without geosets,
        // else at the end.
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
        // Bit 0 follows flag 0x20 of the geometry, bit 1 is set when the format has 0x100 or
        // 0x200.
        out->flags[i] = ((geo.flags & 0x20) ? 1u : 0u) | ((geo.geosets[0].format & 0x300) ? 2u : 0u);
        const std::u16string directory = Directory(modelName);
        const std::u16string texture = textureName ? textureName : u"";
        uint32_t slot = 0;
        // Models share a texture slot when directory and name both match without regard to case.
        // "a/x" and "a/y" naming the same texture share slot 0, while "b/x" with that name gets
        // slot 1. Reaching the end of the list means a new slot.
        while (slot < distinct.size() &&
               !(SameNoCase(distinct[slot].name, texture) && SameNoCase(distinct[slot].directory, directory)))
            ++slot;
        if (slot == distinct.size()) {
            distinct.push_back({directory, texture});
            // A relative texture name is taken from the model's own directory: "t" named by "a/x"
            // loads "a/t".
            const std::u16string path = IsAbsolute(texture) || directory.empty() ? texture : directory + texture;
            out->textures[slot] = GrTextureLoad(path.c_str(), 2);
        }
        out->textureIndex[i] = slot;
    }
    out->textureCount = uint32_t(distinct.size());
    // Clears the slots past the distinct textures. A model that failed still has texture index 0,
    // so its null geoset is what tells it apart.
    for (uint32_t i = out->textureCount; i < n; ++i)
        out->textures[i] = nullptr;
    for (ModelCachedGeometry* g : held)
        if (g)
            ModelCacheRelease(g, 0);
}
