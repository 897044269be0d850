// MdlCluster: cluster models for the map's ground cover (one geometry
// source, one texture slot and two flags per model file, after a check that
// the model is simple enough) and the queries of the preload cache
// (ModelPreload.h holds its entry points).
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Gr/GrTypes.h"

struct ModelCachedGeometry;

// The outputs of ModelLoadClusters for n model names; every array holds n
// slots and is required.
struct ModelClusterOutput {
    HGrGeoset* geosets = nullptr;      // a geometry source per model (none when rejected); the caller's
    uint32_t textureCount = 0;         // distinct textures found
    uint32_t* flags = nullptr;         // bit 0: geometry flag 0x20; bit 1: the geoset's format has bits 0x300
    HGrTexture* textures = nullptr;    // the first textureCount hold the distinct textures; the caller's
    uint32_t* textureIndex = nullptr;  // per model: its index into textures
};

// 1 when the geometry is a cluster model (one static part, one material,
// no blit ids; a table-1 material with only flag 0x80, first stage flags
// only 0x40000 and op 7), with its model name and first texture name; 0
// (logged at level 2, outputs null) otherwise.
uint32_t GetClusterInfo(const ModelCachedGeometry* geometry, const char16_t** modelName,
                        const char16_t** textureName);
// Loads the n (> 0) models and fills out; rejected or unreadable models
// leave their slots empty.
void ModelLoadClusters(uint32_t n, const char16_t* const* names, ModelClusterOutput* out);

// Test view of the preload cache: its entry count, whether it holds fileId
// (and whether that entry has its model), and the ids from the least
// recently requested on.
uint32_t ModelPreloadCount();
bool ModelPreloadHas(uint32_t fileId, bool* ready);
std::vector<uint32_t> ModelPreloadOrder();
