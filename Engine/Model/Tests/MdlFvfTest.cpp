// The vertex formats of model files: the engine form, making a format,
// component offsets, interleaving and the texture-coordinate comparison.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Model/MdlFvf.h"

// Checks vertex formats against sums done by hand: a format word is built in its file form, turned
// into the engine form, and that form then drives the offsets, the interleaving and the
// comparison. In the formats used here the components follow one another in bit order after the
// 12-byte position. The tests share no state.
TEST(MdlFvf, MakeEngineFormAndOffsets) {
    uint32_t size = 0;
    const uint32_t file = MdlFvfMake(true, false, false, false, 2, 2, &size);
    EXPECT_EQ(file, 0x37u);
    EXPECT_EQ(MdlFvfToEngine(file), 0x307u);
    // Position 12, group number 4, normal 12 and two texture sets of 8 each make 44, so the second
    // set starts at 12 + 4 + 12 + 8 = 36.
    EXPECT_EQ(size, 44u);
    EXPECT_EQ(MdlFvfComponentOffset(0x307, GR_FVF_NORMAL), 16u);
    EXPECT_EQ(MdlFvfComponentOffset(0x307, GR_FVF_TEX0 << 1), 36u);
    EXPECT_EQ(MdlFvfMake(false, false, false, false, 2, 1, &size), 0x31u);
    EXPECT_EQ(size, 28u);
    // The fourth flag sets bit 1 although the last argument is 1; in the first call a last
    // argument of 2 set it. A null size is accepted.
    EXPECT_EQ(MdlFvfMake(false, false, false, true, 0, 1, nullptr), 0x03u);
    // The further vectors move from bits 12-13 to bits 4-5, ahead of the texture sets.
    const uint32_t both = MdlFvfMake(true, true, true, false, 1, 1, &size);
    EXPECT_EQ(both, 0x3015u);
    EXPECT_EQ(MdlFvfToEngine(both), 0x135u);
    EXPECT_EQ(size, 12u * 4 + 8);
    EXPECT_EQ(MdlFvfComponentOffset(0x135, GR_FVF_TEX0), 48u);
    // The eight texture-set bits move from 4-11 to 8-15, while bit 3 stays in place.
    EXPECT_EQ(MdlFvfToEngine(0x0FF8), 0xFF08u);
}

TEST(MdlFvf, InterleaveNumbersVerticesByGroup) {
    const uint32_t format = MdlFvfToEngine(MdlFvfMake(true, false, false, true, 1, 1, nullptr));
    const uint32_t stride = 40;   // 36 bytes of vertex and 4 spare
    std::vector<float> positions, normals, uvs;
    for (int v = 0; v < 5; ++v) {
        positions.insert(positions.end(), {float(v), 10.0f + v, 20.0f + v});
        normals.insert(normals.end(), {0.0f, 0.0f, -float(v)});
        uvs.insert(uvs.end(), {0.5f * v, 0.25f * v});
    }
    MdlFvfSources sources;
    sources.position = positions.data();
    sources.normal = normals.data();
    sources.texSets[0] = uvs.data();
    std::vector<uint8_t> out(5 * stride, 0xEE);
    // The groups cover nine vertices but only five exist: vertices 0 and 1 get number 0, vertices
    // 2 to 4 get number 1, and the third group is not reached.
    const uint32_t groups[] = {2, 3, 4};
    MdlFvfInterleave(out.data(), format, stride, 5, sources, 3, groups);
    for (uint32_t v = 0; v < 5; ++v) {
        const uint8_t* const p = out.data() + v * stride;
        float f[8];
        uint32_t bone = 0;
        memcpy(f, p, 12);
        memcpy(&bone, p + 12, 4);
        memcpy(f + 3, p + 16, 20);
        EXPECT_EQ(bone, v < 2 ? 0u : 1u) << v;
        EXPECT_EQ(f[1], 10.0f + v);
        EXPECT_EQ(f[5], -float(v));
        EXPECT_EQ(f[7], 0.25f * v);
        EXPECT_EQ(p[36], 0xEE) << "bytes beyond the vertex stay";
    }
}

TEST(MdlFvf, SameTexCoordsWithinOne256th) {
    const uint32_t format = 0x301;   // position, two texture sets
    float a[7] = {1, 2, 3, 0.5f, 0.25f, 0.0f, 1.0f};
    float b[7];
    memcpy(b, a, sizeof(a));
    b[0] = 99.0f;   // positions are not compared
    EXPECT_TRUE(MdlFvfSameTexCoords(format, 28, a, b));
    b[6] = 1.0f + 0.00390625f;
    EXPECT_TRUE(MdlFvfSameTexCoords(format, 28, a, b)) << "a difference of exactly 1/256";
    b[6] = std::nextafter(b[6], 2.0f);
    EXPECT_FALSE(MdlFvfSameTexCoords(format, 28, a, b)) << "one ulp above";
    // Equal again, so that only the first set's coordinate decides the next two results.
    b[6] = 1.0f;
    b[3] = 0.5f - 0.00390625f;
    EXPECT_TRUE(MdlFvfSameTexCoords(format, 28, a, b));
    b[3] = std::nextafter(b[3], 0.0f);
    EXPECT_FALSE(MdlFvfSameTexCoords(format, 28, a, b));
}
