// Dx9Buffer: the vertex and index buffers of a Direct3D 9 device.
//
// The engine never hands the back end buffers: draw records name geometry
// (a geoset with its index list, or a dynaset that writes its vertices on
// demand) and the back end copies it into buffers of its own. Each device
// has one manager that sub-allocates 256 KB buffers, keeps static geometry
// resident between frames under the engine's ids, gives per-frame space
// that is recycled after the frame, and ages out buffers nobody draws from.
//
// Allocations carry a check word; an allocation whose buffer was released
// or compacted has no buffer (`block` null) and its owner builds it again.
// Render thread only. Broken invariants are assertions.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "Host/HostCom.h"

struct Dx9Device;
struct DdiDraw;
class IHostVertexBuffer9;
class IHostIndexBuffer9;

constexpr uint32_t DX9_BUFFER_SHARED_SIZE = 0x40000;
constexpr uint32_t DX9_BUFFER_DEDICATED_MIN = (2 * DX9_BUFFER_SHARED_SIZE) / 3;   // 174762
constexpr uint32_t DX9_BUFFER_AGE_LIMIT = 601;
constexpr uint32_t DX9_ALLOC_LIVE = 0xBFFBB0F0u;
constexpr uint32_t DX9_ALLOC_DEAD = 0xDEADBEEFu;

// Draw flags that sort an index list by depth every frame.
enum : uint32_t {
    DX9_SORT_MIN = 0x20000,
    DX9_SORT_SUM = 0x40000,
    DX9_SORT_MAX = 0x80000,
    DX9_SORT_MASK = 0xE0000,
};

struct Dx9BufferAlloc;

// One Direct3D vertex or index buffer (the Direct3D 8 stand-in's buffers
// are the same interfaces, so both back ends share these records).
struct Dx9BufferBlock {
    IHostIndexBuffer9* indexBuffer = nullptr;     // exactly one of the two is set
    IHostVertexBuffer9* vertexBuffer = nullptr;
    uint32_t used = 0;        // next free offset; only ever moves forward
    uint32_t live = 0;        // bytes of the live allocations
    bool perFrame = false;    // contents live one frame
    bool dedicated = false;   // made for one allocation of its exact size
    std::vector<Dx9BufferAlloc*> allocs;
    uint32_t drawnFrame = 0, lockedFrame = 0;
    uint32_t size = 0;
};

// One allocation in a buffer.
struct Dx9BufferAlloc {
    Dx9BufferBlock* block = nullptr;   // null once the buffer is gone: build again
    uint32_t code = 0;                 // vertex format code; 0 for indices
    uint32_t check = DX9_ALLOC_LIVE;
    uint32_t offset = 0;
    uint32_t taken = 0;                // bytes taken, alignment padding included
    uint32_t stride = 0;
    uint32_t size = 0;                 // stride x count
    bool index = false;
    bool perFrame = false;
    bool pendingFree = false;          // on the end-of-frame list
};

// What a draw item gets from a draw record.
struct Dx9BufferItem {
    Dx9BufferAlloc* vertices = nullptr;
    Dx9BufferAlloc* indices = nullptr;
    uint32_t code = 0;             // the vertex format code, the batching key
    uint32_t vertexCount = 0;
    uint32_t preTransformed = 0;   // vertices already in world space
};

// The pool both back ends build on: carving allocations from shared and
// dedicated buffers, locking, deferred frees and the end-of-frame upkeep.
// The back end makes the buffers (its device's calls) through `ops`.
struct Dx9BufferPoolOps {
    // One creation attempt in a Direct3D pool (0 default, 2 system memory);
    // sets the block's buffer on success.
    HostHResult (*create)(void* owner, bool index, uint32_t size, uint32_t pool, Dx9BufferBlock* block);
    // Evicts managed resources before the second attempt.
    void (*evict)(void* owner);
    // A call met the driver-internal-error code.
    void (*driverError)(void* owner);
};

struct Dx9BufferPool {
    const Dx9BufferPoolOps* ops = nullptr;
    void* owner = nullptr;
    const char* name = "";                          // the module, for the log
    uint32_t sharedSize = 0, dedicatedMin = 0;
    std::vector<Dx9BufferAlloc*> live;              // every live allocation
    std::vector<Dx9BufferBlock*> blocks;            // least recently drawn from first
    std::vector<Dx9BufferBlock*> pools[2][2];       // [index][dedicated]
    std::vector<Dx9BufferAlloc*> endOfFrame;
    std::vector<Dx9BufferAlloc*> spare;             // released records, kept dead
    uint32_t frame = 1;                             // never 0

    Dx9BufferPool(const Dx9BufferPoolOps* ops, void* owner, const char* name, uint32_t sharedSize,
                  uint32_t dedicatedMin);
    Dx9BufferPool(const Dx9BufferPool&) = delete;
    Dx9BufferPool& operator=(const Dx9BufferPool&) = delete;
    ~Dx9BufferPool();
};

// An allocation of stride x count bytes, or null when no buffer could be made.
Dx9BufferAlloc* Dx9BufferPoolCarve(Dx9BufferPool* pool, bool index, uint32_t stride, uint32_t count, bool perFrame);
// The write pointer (lock flags by the compatibility flags), or null.
void* Dx9BufferPoolLock(Dx9BufferPool* pool, Dx9BufferAlloc* alloc, uint32_t compatFlags);
// Puts a live allocation on the end-of-frame list (once).
void Dx9BufferPoolFree(Dx9BufferPool* pool, Dx9BufferAlloc* alloc);
// Records a draw from the block: this frame, the end of the list.
void Dx9BufferPoolMarkDrawn(Dx9BufferPool* pool, Dx9BufferBlock* block);
// The end-of-frame upkeep.
void Dx9BufferPoolTrim(Dx9BufferPool* pool);
// Locks an allocation, runs the writer under the guard and unlocks; false
// when the lock failed or the writer faulted.
bool Dx9BufferPoolFill(Dx9BufferPool* pool, Dx9BufferAlloc* alloc, uint32_t compatFlags, const char* lifetime,
                       const char* source, const char* what, const std::function<void(void*)>& writer);

// Draw-record helpers both back ends share (their service tables differ).
struct GrDdiServiceTable;
// The sort flag of a draw's flags in force (the smallest bit), or 0.
uint32_t Dx9BufferSortFlag(uint32_t drawFlags);
// One depth per vertex of a geoset in the record's view and model part.
std::vector<float> Dx9BufferDepths(const GrDdiServiceTable& services, const DdiDraw* record, const uint8_t* vertices,
                                   uint32_t format, uint32_t count);
// Whether the record's part has a matrix for every matrix index word of
// the first count vertices, as skinning them on the processor needs (the
// words come from model files). When it has not, logs "<module>: vertex set
// %u selects matrix %u of a part with %u; not drawn" once per process and
// answers false: the item is dropped.
bool Dx9BufferSkinSlotsCover(const GrDdiServiceTable& services, const char* module, const DdiDraw* record,
                             const uint8_t* vertices, uint32_t format, uint32_t count);
// Forgets that the line was logged (tests).
void Dx9BufferSkinSlotsTestReset();
// Locks a dynaset's per-frame ranges (indices may be null) and lets the
// engine write them under the guard; false when a lock failed or the
// engine faulted.
bool Dx9BufferOutputDynaset(Dx9BufferPool* pool, uint32_t compatFlags, const GrDdiServiceTable& services,
                            const DdiDraw* record, uint32_t format, Dx9BufferAlloc* vertices, uint32_t count,
                            Dx9BufferAlloc* indices, uint32_t indexCount, uint32_t* worldSpace);

// The buffers bound in the running batch (the draw code keeps one per
// batch, zeroed at its start).
struct Dx9BufferBinding {
    IHostVertexBuffer9* stream = nullptr;
    uint32_t stride = 0;
    IHostIndexBuffer9* indices = nullptr;
};

// Allocation; null when no buffer could be made.
Dx9BufferAlloc* Dx9BufferAllocate(Dx9Device* dev, bool index, uint32_t stride, uint32_t count, bool perFrame);
Dx9BufferAlloc* Dx9BufferAllocVertices(Dx9Device* dev, uint32_t code, uint32_t stride, uint32_t count,
                                       uint32_t* outCode, bool perFrame);
Dx9BufferAlloc* Dx9BufferAllocIndices(Dx9Device* dev, uint32_t count, bool perFrame);
// The write pointer of an allocation, or null (driver error noted).
void* Dx9BufferLock(Dx9Device* dev, Dx9BufferAlloc* alloc);
void Dx9BufferUnlock(Dx9BufferAlloc* alloc);
// Puts an allocation on the end-of-frame list.
void Dx9BufferFree(Dx9Device* dev, Dx9BufferAlloc* alloc);
// First element and element count of an allocation.
void Dx9BufferRange(const Dx9BufferAlloc* alloc, uint32_t* first, uint32_t* count);
// Bind for drawing; the calls happen only when the binding changes.
void Dx9BufferSetStream(Dx9Device* dev, Dx9BufferBinding* binding, Dx9BufferAlloc* alloc);
void Dx9BufferSetIndices(Dx9Device* dev, Dx9BufferBinding* binding, Dx9BufferAlloc* alloc);
// Draw records 23 (dynaset) and 24 (geoset) as buffer allocations; false
// when the item cannot be drawn (no buffer, a failed lock, or a fault while
// the engine wrote its data).
bool Dx9BufferFromDynaset(Dx9Device* dev, const DdiDraw* record, Dx9BufferItem* item);
bool Dx9BufferFromGeoset(Dx9Device* dev, const DdiDraw* record, uint32_t programFlags, Dx9BufferItem* item);
// End-of-frame upkeep: frees the frame's allocations, ages out, recycles
// and compacts buffers, and steps the frame counter.
void Dx9BufferEndFrame(Dx9Device* dev);
// Opcode 28 kinds 4 (index list) and 5 (geoset vertices).
void Dx9BufferRelease(Dx9Device* dev, uint32_t kind, uint32_t id);
// Releases every buffer and both resident tables (before a reset, at destroy).
void Dx9BufferDestroyAll(Dx9Device* dev);

// Statistics of a pool (tests and the performance display).
struct Dx9BufferStats {
    uint32_t blocks = 0, used = 0, live = 0, allocs = 0;
    uint32_t frame = 0;
};
Dx9BufferStats Dx9BufferPoolStats(const Dx9BufferPool* pool);
Dx9BufferStats Dx9BufferGetStats(const Dx9Device* dev);
// The buffers, least recently drawn from first.
const std::vector<Dx9BufferBlock*>* Dx9BufferBlocks(const Dx9Device* dev);
// The resident allocation of a geoset (kind 5) or index list (kind 4), or null.
Dx9BufferAlloc* Dx9BufferResident(const Dx9Device* dev, uint32_t kind, uint32_t id);

// Depth-sorted triangle lists, shared by both back ends. Triangles (three
// 16-bit indices each) are ordered by a key per triangle, larger first;
// equal keys order by the index triples ascending.
struct Dx9SortTriangle {
    float key;
    uint16_t v[3];
};
// Orders two triangles: true when a comes first.
bool Dx9TriangleCompare(const Dx9SortTriangle& a, const Dx9SortTriangle& b);
// The key of a triangle under a sort flag: the smallest, sum or largest of
// its vertices' depths (Dx9TriangleCompareMin is the flag 0x20000 key).
float Dx9TriangleKey(uint32_t sortFlag, float d0, float d1, float d2);
inline float Dx9TriangleCompareMin(float d0, float d1, float d2)
{
    return Dx9TriangleKey(DX9_SORT_MIN, d0, d1, d2);
}
// Sorts count / 3 triangles of indices in place by the flag (one of
// DX9_SORT_*) and the vertices' depths. Fewer than two triangles stay.
void Dx9SortTriangles(uint16_t* indices, uint32_t count, const float* depths, uint32_t vertexCount,
                      uint32_t sortFlag);

// The exception guard around the engine writing into a locked buffer:
// runs the writer and reports whether it finished. A fault (a C++
// exception, the Host's scripted fault among them) logs "Exception while
// outputting <what> to 0x<address> size <size>." once per process.
bool Dx9BufferGuard(const std::function<void()>& writer, const char* lifetime, const char* source, const char* what,
                    const void* address, uint32_t size);
// Forgets that the guard's line was logged (tests).
void Dx9BufferGuardTestReset();
