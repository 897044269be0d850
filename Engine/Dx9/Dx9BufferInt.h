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
    Dx9BufferPool pool;
    std::vector<Dx9GeosetEntry> geosets;            // by kind-5 id
    std::vector<Dx9IndexEntry> indexLists;          // by kind-4 id

    explicit Dx9BufferManager(Dx9Device* dev);
};

// The device's manager, made on first use.
Dx9BufferManager* Dx9BufferManagerOf(Dx9Device* dev);
