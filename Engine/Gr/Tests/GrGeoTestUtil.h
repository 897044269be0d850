// Helpers of the vertex-format, geoset and dynamic-geometry tests.
//
// Vertices travel as vectors of 32-bit words (floats by their bits), so that
// they compare byte for byte and reach the numpy oracle (grgeo.py) exactly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Tests/GrOracle.h"

namespace grgeo {

using Words = std::vector<uint32_t>;

inline uint32_t Bits(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

inline float Float(uint32_t w)
{
    float v;
    std::memcpy(&v, &w, 4);
    return v;
}

// count random vertices of format: floats in [-2, 2] (so that packing meets
// values beyond [-1, 1]), index words whose low byte is below matrixCount
// and whose upper bytes are noise, colours and packed words of noise.
inline Words RandomVertices(GrFvf format, uint32_t count, uint32_t matrixCount, GrRandom& rng)
{
    Words words;
    for (uint32_t i = 0; i < count; ++i) {
        auto floats = [&](uint32_t n) {
            for (uint32_t k = 0; k < n; ++k)
                words.push_back(Bits(rng.Uniform(-2, 2)));
        };
        auto noise = [&](uint32_t n) {
            for (uint32_t k = 0; k < n; ++k)
                words.push_back(rng.Below(0xFFFFFFFFu));
        };
        if (format & GR_FVF_POSITION)
            floats(3);
        if (format & GR_FVF_MATRIX_INDEX)
            words.push_back((rng.Below(0x1000000) << 8) | rng.Below(matrixCount));
        if (format & GR_FVF_NORMAL)
            floats(3);
        if (format & GR_FVF_DIFFUSE)
            noise(1);
        if (format & GR_FVF_TANGENT)
            floats(3);
        if (format & GR_FVF_BINORMAL)
            floats(3);
        if (format & GR_FVF_PACKED_FRAME)
            noise(3);
        for (uint32_t set = 0; set < GR_FVF_MAX_TEX_SETS; ++set) {
            if (format & (GR_FVF_TEX0 << set))
                floats(2);
        }
    }
    EXPECT_EQ(words.size() * 4, size_t(count) * GrFvfGetVertexSize(format));
    return words;
}

// count random affine matrices (rotation-ish rows with a scale and a shift).
inline std::vector<GrMatrix> RandomMatrices(uint32_t count, GrRandom& rng)
{
    std::vector<GrMatrix> matrices(count);
    for (GrMatrix& m : matrices) {
        for (auto& row : m.m)
            for (float& v : row)
                v = rng.Uniform(-1.5f, 1.5f);
        m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM;
    }
    return matrices;
}

// A matrix of rows (r0, r1, r2) and flags.
inline GrMatrix Rows(const Vec4& r0, const Vec4& r1, const Vec4& r2, uint32_t flags)
{
    return GrMatrix{{{r0.x, r0.y, r0.z, r0.w}, {r1.x, r1.y, r1.z, r1.w}, {r2.x, r2.y, r2.z, r2.w}}, flags};
}

inline GrMatrix Translation(float x, float y, float z)
{
    return Rows({1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}, 0);
}

inline GrMatrix Identity()
{
    return Translation(0, 0, 0);
}

}  // namespace grgeo
