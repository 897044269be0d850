// DxBuffer: the vertex and index buffers of a Direct3D 8 device, on the
// pool and records both back ends share (Engine/Dx9/Dx9Buffer.h): 1 MB
// shared blocks, blocks of their own for requests of half that or more,
// static geoset data cached by the geoset's ids, per-frame ranges for
// dynasets, processor-skinned geosets and depth-sorted index lists, and the
// trim at each frame end.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Dx9/Dx9Buffer.h"

struct DxDevice;
struct DdiDraw;

constexpr uint32_t DX_BUFFER_SHARED_SIZE = 1048576;
constexpr uint32_t DX_BUFFER_DEDICATED_MIN = DX_BUFFER_SHARED_SIZE / 2;

// What a draw-list entry gets from a draw record.
struct DxBufferItem {
    Dx9BufferAlloc* vertices = nullptr;
    Dx9BufferAlloc* indices = nullptr;   // null for a dynaset without indices
    uint32_t fvf = 0;                     // the draw-list key
    uint32_t vertexCount = 0;
    uint32_t worldSpace = 0;              // vertices already in world space
    uint32_t shaderPath = 0;              // skinned by the vertex shader
};

// Allocation, locking and freeing on the device's pool (made on first use).
Dx9BufferAlloc* DxBufferAllocVertices(DxDevice* dev, uint32_t fvf, uint32_t stride, uint32_t count, bool dynamic);
Dx9BufferAlloc* DxBufferAllocIndices(DxDevice* dev, uint32_t count, bool dynamic);
void* DxBufferLock(DxDevice* dev, Dx9BufferAlloc* alloc);
void DxBufferFree(DxDevice* dev, Dx9BufferAlloc* alloc);
// Draw records 24 (geoset, with the material's flags) and 23 (dynaset);
// false when the entry cannot be drawn.
bool DxBufferOutputGeoset(DxDevice* dev, uint32_t materialFlags, const DdiDraw* record, DxBufferItem* item);
bool DxBufferOutputDynaset(DxDevice* dev, const DdiDraw* record, DxBufferItem* item);
// Bind for drawing: the stream only when block or stride changed; the
// indices with the vertex range's first vertex as base.
void DxBufferSetStream(DxDevice* dev, Dx9BufferBinding* binding, Dx9BufferAlloc* vertices);
void DxBufferSetIndices(DxDevice* dev, Dx9BufferAlloc* indices, Dx9BufferAlloc* vertices);
// Frame-end upkeep.
void DxBufferTrim(DxDevice* dev);
// Opcode 28 kinds 4 (index set) and 5 (vertex set).
void DxBufferRelease(DxDevice* dev, uint32_t kind, uint32_t id);
// Destroys the pool and empties both caches (before every reset, at
// destroy); inside a draw batch it asserts.
void DxBufferReleaseAll(DxDevice* dev);

// Tests: the pool's figures, its blocks, and a cache entry's allocation.
Dx9BufferStats DxBufferGetStats(const DxDevice* dev);
const std::vector<Dx9BufferBlock*>* DxBufferBlocks(const DxDevice* dev);
Dx9BufferAlloc* DxBufferCached(const DxDevice* dev, uint32_t kind, uint32_t id);
