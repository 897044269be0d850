// Internals of the Direct3D 9 buffer manager shared by its two files (the
// pool, Dx9Buffer.cpp, and the draw records, Dx9BufferDraw.cpp).
#pragma once

#include <vector>

#include "Engine/Dx9/Dx9Buffer.h"

struct Dx9GeosetEntry {
    Dx9BufferAlloc* alloc = nullptr;
    uint32_t code = 0;
    uint32_t preTransformed = 0;
};
struct Dx9IndexEntry {
    Dx9BufferAlloc* alloc = nullptr;
    uint32_t vertexCount = 0;
};

struct Dx9BufferManager {
    std::vector<Dx9BufferAlloc*> live;              // every live allocation
    std::vector<Dx9BufferBlock*> blocks;            // least recently drawn from first
    std::vector<Dx9BufferBlock*> pools[2][2];       // [index][dedicated]
    std::vector<Dx9BufferAlloc*> endOfFrame;
    std::vector<Dx9BufferAlloc*> spare;             // released records, kept dead
    std::vector<Dx9GeosetEntry> geosets;            // by kind-5 id
    std::vector<Dx9IndexEntry> indexLists;          // by kind-4 id
    uint32_t frame = 1;

    Dx9BufferManager() = default;
    Dx9BufferManager(const Dx9BufferManager&) = delete;
    Dx9BufferManager& operator=(const Dx9BufferManager&) = delete;
    ~Dx9BufferManager();
};

// The device's manager, made on first use.
Dx9BufferManager* Dx9BufferManagerOf(Dx9Device* dev);
