// StInt: the sight set's records, shared by its import (StApi) and its
// query (StQuery). The import checks every offset and index once, so the
// query reads the bytes without checks.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

struct Sight {
    std::vector<uint8_t> tree;        // sub-chunk 0
    std::vector<uint8_t> instances;   // sub-chunk 1, 56 bytes an instance
    std::vector<uint8_t> meshes;      // sub-chunk 2
    std::unordered_map<int32_t, uint32_t> keys;   // instance key -> index
    float rects[2][4] = {};
    std::vector<uint32_t> stamps;     // the query that last tested each instance
    std::vector<uint32_t> states;
    uint32_t counter = 0;
    uint32_t lastTests = 0;           // instances tested by the last query
};

inline uint32_t StGet32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

inline float StGetF(const std::vector<uint8_t>& b, size_t at)
{
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
