// TrnData: the Terrain chunk's layout shared by its unpacking and its import.
//
// Both forms start with the magic and the version (8 bytes, no sub-chunk
// header). The stored form follows with compact sub-chunks (id byte only):
// 0 packed header (9 bytes), 1 height stream, 2 surface indices, 4 and 5
// packed byte lists, 3 two-bit map, optionally 7 shadow records and 3 the
// shiny record, then 255. The unpacked form follows with sized sub-chunks:
// 0 header record (26 bytes), 1 heights (f32, chunk-tiled), 2 surface
// indices, 4 surface bytes, 5 surface words, 3 two-bit map, 9 intensities,
// 7 shadow records, optionally 3 the shiny record (17 bytes), then 255.
// Chunk-tiled: chunk rows from the top, chunks from the left, 32 rows of 32
// samples within a chunk.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t TRN_DATA_MAGIC = 0x87821134;
constexpr uint32_t TRN_DATA_VERSION = 17;
constexpr uint32_t TRN_DATA_HEADER_BYTES = 26;
constexpr uint32_t TRN_DATA_PACKED_HEADER_BYTES = 9;
constexpr uint32_t TRN_DATA_SHINY_BYTES = 17;
constexpr uint32_t TRN_DATA_MAX_SAMPLES = 0x1000000;
constexpr float TRN_DATA_MAX_ANGLE = 1.5707964f;

enum : uint32_t {
    TRN_SUB_HEADER = 0,
    TRN_SUB_HEIGHTS = 1,
    TRN_SUB_SURFACE_INDEX = 2,
    TRN_SUB_CELL_MAP = 3,   // and, after the shadow records, the shiny record
    TRN_SUB_SURFACE_BYTES = 4,
    TRN_SUB_SURFACE_WORDS = 5,
    TRN_SUB_SHADOWS = 7,
    TRN_SUB_INTENSITY = 9,
    TRN_SUB_END = 255,
};

// The unpacked header record.
struct TrnDataHeader {
    uint32_t width;
    uint32_t height;
    float radius;
    float angle;
    uint16_t shadowColour;
    float ambient;
    float diffuse;
};

// Little-endian fields of the chunk, at any alignment.
inline uint32_t TrnReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline float TrnReadF32(const uint8_t* p)
{
    const uint32_t v = TrnReadU32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Reads and writes the 26 packed bytes of the header record.
TrnDataHeader TrnDataHeaderRead(const uint8_t* p);
void TrnDataHeaderWrite(const TrnDataHeader& h, uint8_t* p);
