// Dx9ShaderCache: one per Direct3D 9 device. Keeps the shader records that
// material binaries carry under small ids with reference counts (one entry
// for byte-identical records, freed ids reused last freed first), creates
// their pixel and vertex shaders on first request, and keeps every vertex
// shader the generator built, keyed by the description it was built from;
// a generated program the device refuses is lowered (fewer point lights,
// then fewer directional lights, then no fog) until the device takes it.
// Each shader comes with its constant map: {id, first register | count <<
// 16}, ids 0-53 built-in, 54 + n material constant n.
//
// Memory only; runs on the back end's one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Dx9/Dx9ShaderGen.h"

class IHostDevice9;
class IHostPixelShader9;
class IHostVertexShader9;
struct Dx9ShaderCache;

// Constant map entries (the generator's layout).
using Dx9ConstantMap = std::vector<Dx9ShaderGenConstant>;

// The record id of a generated shader.
constexpr uint32_t DX9_SHADER_GENERATED = 0xFFFFFFFFu;

// A shader record, as stored in a "DX9S" chunk: u32 not read, u32 length
// after the first 8 bytes, u32 token count, i32 token offset, u32 constant
// count, i32 constant-word offset, i32 name-table offset (offsets relative
// to their own field; each name offset relative to itself).
struct Dx9ShaderRecord {
    uint32_t reserved;
    uint32_t length;
    uint32_t tokenCount;
    int32_t tokenOffset;
    uint32_t constantCount;
    int32_t constantOffset;
    int32_t nameOffset;
};

Dx9ShaderCache* Dx9ShaderCacheCreate(IHostDevice9* device);
// Frees every instance and record and releases their shaders.
void Dx9ShaderCacheRelease(Dx9ShaderCache* cache);
// The id of the entry of an equal record (made when missing); counts one
// reference. The record must be non-null with a token count above 0.
uint32_t Dx9ShaderCacheAddRecord(Dx9ShaderCache* cache, const Dx9ShaderRecord* record);
void Dx9ShaderCacheReleaseRecord(Dx9ShaderCache* cache, uint32_t id);
// The pixel shader of a pixel record (null when the device refused it;
// the next request tries again) and its map.
IHostPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, uint32_t id, const Dx9ConstantMap** map);
// The vertex shader of a record id (options, format and stages ignored)
// or of a generated description (DX9_SHADER_GENERATED); null when none
// could be had.
IHostVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const Dx9ConstantMap** map,
                                                  uint32_t recordId, uint32_t options, uint32_t format,
                                                  uint32_t stageCount, const uint32_t* stages, uint32_t boneCount);

// Tests: the reference count of an id (0 for a free id); the instances held.
uint32_t Dx9ShaderCacheRefCount(const Dx9ShaderCache* cache, uint32_t id);
uint32_t Dx9ShaderCacheInstanceCount(const Dx9ShaderCache* cache);
