// Stand-ins of the map's ground queries and the graphics engine's vertex
// sets for the footprint tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"

struct FootprintFakeWorld {
    // The ground: altitude = ax x + ay y + c, normal (0, 0, -1).
    float ax = 0.01f;
    float ay = -0.02f;
    float c = 5.0f;
    uint32_t surface = 0;
    uint32_t caps = 0;
    bool device = true;
    uint32_t loads = 0;
    uint32_t lastLoadFlags = 0;
    // Materials made: from data (the image's first four bytes) or of layers (op).
    std::string fromData;
    uint32_t layerOp = 0;
};

FootprintFakeWorld& FootFake();
// The vertices (floats) and indices last written to a vertex set.
std::vector<float>* FootFakeVertices(HHandle vertexSet);
std::vector<uint16_t>* FootFakeIndices(HHandle vertexSet);
uint32_t FootFakeFormat(HHandle vertexSet);
