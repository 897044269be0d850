// Geosets: palettes from the vertices' index words, index changes and their
// release to the back ends, invalid model data, combining parts, texture
// sets of combined vertices, shared vertex data and taken-over blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/Tests/GrGeoTestUtil.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"

namespace {

using grgeo::Bits;
using grgeo::Float;
using grgeo::Words;

// Checks that a test closes every handle it made.
class GeoTest : public GrTest {
protected:
    // The count is taken after the base set-up and compared before the base tear-down, so handles
    // the base class holds for itself don't enter into it.
    void SetUp() override
    {
        GrTest::SetUp();
        m_handles = HandleLiveCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(HandleLiveCount(), m_handles) << "a test left a handle open";
        GrTest::TearDown();
    }

private:
    // Handles live when the test body starts.
    uint32_t m_handles = 0;
};

// Vertices of format 0x107 (position, index, normal, set 0) at x = i, with
// the given palette numbers.
Words Skinned(const std::vector<uint32_t>& palettes)
{
    // Nine words, 36 bytes, a vertex: position in words 0 to 2, palette number in 3, normal in 4
    // to 6, texture coordinates in 7 and 8. The palette goes in as a plain integer, the rest as
    // float bits. Vertex 2 lies at (2, 4, -2).
    Words words;
    for (uint32_t i = 0; i < palettes.size(); ++i) {
        const float x = float(i);
        words.insert(words.end(), {Bits(x), Bits(2 * x), Bits(-x), palettes[i], Bits(0), Bits(0), Bits(1),
                                   Bits(0.1f * x), Bits(0.2f)});
    }
    return words;
}

// The tests count whole log lines, so this text has to match what the geoset code logs.
std::string InvalidLine(const char* reason)
{
    return std::string("GrGeo: invalid geoset data: ") + reason;
}

// The RELEASE records of kind recorded so far, as ids.
std::vector<uint32_t> Released(uint32_t kind)
{
    // Order and repeats are kept, so comparing the result with a list of one id also proves that
    // the release was sent just once.
    std::vector<uint32_t> ids;
    for (const ddirec::Exec& exec : ddirec::RecordsOf(DDI_OP_RELEASE)) {
        if (exec.As<DdiRelease>().kind == kind)
            ids.push_back(exec.As<DdiRelease>().id);
    }
    return ids;
}

// Follows one skinned geoset from creation through index changes to the services a back end reads
// it by. Six vertices on palettes 0, 0, 1, 2, 2, 2 give vertex counts of 2, 1 and 3, and the
// palette sizes 1 + 2 + 1 use up the four transform indices.
TEST_F(GeoTest, PalettesFollowTheIndexWords)
{
    const Words vertices = Skinned({0, 0, 1, 2, 2, 2});
    const uint16_t indices[] = {0, 1, 2, 3, 4, 5};
    const uint32_t sizes[] = {1, 2, 1};
    const uint32_t transforms[] = {0, 4, 1, 2};
    const HGrGeoset handle = GrGeosetCreateEx(6, 0x107, vertices.data(), 6, indices, 3, sizes, 4, transforms, 0);
    ASSERT_NE(handle, nullptr);
    CGrGeoset* const geoset = GrGeosetFromHandle(handle);
    EXPECT_EQ(geoset->paletteVertexCounts.Count(), 3u);
    EXPECT_EQ(geoset->paletteVertexCounts[0], 2u);
    EXPECT_EQ(geoset->paletteVertexCounts[1], 1u);
    EXPECT_EQ(geoset->paletteVertexCounts[2], 3u);
    EXPECT_EQ(GrGeosetGetGroupCount(geoset), 3u);
    EXPECT_EQ(GrGeosetGetVertexCount(geoset), 6u);
    EXPECT_EQ(GrGeosetGetIndexCount(geoset), 6u);
    // One more than the highest transform index: the list 0, 4, 1, 2 needs matrices 0 to 4, so 5.
    EXPECT_EQ(GrGeosetGetRefBound(geoset), 5u);
    const uint32_t* gotSizes = nullptr;
    const uint32_t* gotTransforms = nullptr;
    GrGeosetGetGroupArrays(geoset, &gotSizes, &gotTransforms);
    EXPECT_EQ(std::vector<uint32_t>(gotSizes, gotSizes + 3), std::vector<uint32_t>(sizes, sizes + 3));
    EXPECT_EQ(std::vector<uint32_t>(gotTransforms, gotTransforms + 4), std::vector<uint32_t>(transforms, transforms + 4));

    // One bound per palette over its own vertices.
    GrBound bounds[3];
    ASSERT_EQ(GrGeosetGetGroupBounds(geoset, bounds), 3u);
    // Vertices of a palette lie next to each other, so each bound covers one run: palette 2 starts
    // at vertex 3, word 27, and has three vertices 36 bytes apart. The comparison is of bytes, so
    // the bounds must agree exactly.
    const uint32_t first[] = {0, 2, 3}, count[] = {2, 1, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        GrBound expected;
        GrBoundFromPoints(&expected, count[i], vertices.data() + 9 * first[i], 36);
        EXPECT_EQ(std::memcmp(&bounds[i], &expected, sizeof expected), 0) << "palette " << i;
    }

    // Fewer active vertices keep the palettes that start at or before them,
    // and the back ends holding the geoset are told to fetch it again.
    GrScopedDevice device;
    uint32_t geosetId = 0, dataId = 0;
    GrGeosetGetIds(geoset, &geosetId, &dataId);
    EXPECT_EQ(GrGeosetGetVertexDataId(geoset), dataId);
    // Marks the geoset as held by this device's slot. Releases go to back ends that hold an
    // object, so the later check for a RELEASE record depends on this.
    GrDdiServices.idSetResident(device.Slot(), GR_KIND_GEOSET, geosetId);
    const uint16_t fewer[] = {0, 1, 2};
    const uint16_t fewest[] = {0, 1, 0};
    // The palettes start at vertices 0, 2 and 3. Three active vertices therefore keep all three,
    // two keep those starting at 0 and 2, and none still leaves palette 0. The second list avoids
    // index 2, which would not be below its active count.
    EXPECT_TRUE(GrGeosetSetIndices(handle, 3, fewer, 3, 0));
    EXPECT_EQ(GrGeosetGetGroupCount(geoset), 3u);
    EXPECT_TRUE(GrGeosetSetIndices(handle, 3, fewest, 2, 0));
    EXPECT_EQ(GrGeosetGetGroupCount(geoset), 2u);
    EXPECT_TRUE(GrGeosetSetIndices(handle, 0, nullptr, 0, 0));
    EXPECT_EQ(GrGeosetGetGroupCount(geoset), 1u);
    GrDeviceFlush(device.Get());
    // Three index changes were made while the geoset was marked as held, yet a single release is
    // expected.
    EXPECT_EQ(Released(GR_KIND_GEOSET), std::vector<uint32_t>{geosetId});

    // The back ends' view of it (entries 16 and 17).
    uint32_t indexCount = 9, vertexCount = 9, dataCount = 0;
    const uint16_t* gotIndices = nullptr;
    const uint8_t* gotVertices = nullptr;
    GrFvf format = 0;
    // Four active vertices out of six separate the two counts: the index service reports the
    // active 4, while the vertex data service still reports the 6 stored. The counts start at
    // other values, so a getter that wrote nothing would be noticed.
    EXPECT_TRUE(GrGeosetSetIndices(handle, 3, fewer, 4, 0));
    GrGeosetGetIndexInfo(geosetId, &indexCount, &gotIndices, &vertexCount);
    EXPECT_EQ(indexCount, 3u);
    EXPECT_EQ(std::vector<uint16_t>(gotIndices, gotIndices + 3), std::vector<uint16_t>(fewer, fewer + 3));
    EXPECT_EQ(vertexCount, 4u);
    GrGeosetGetInfo(dataId, &dataCount, &gotVertices, &format);
    EXPECT_EQ(dataCount, 6u);
    EXPECT_EQ(format, 0x107u);
    EXPECT_EQ(std::memcmp(gotVertices, vertices.data(), 6 * 36), 0);
    HandleClose(handle);
    device.Close();
}

// With no vertices to read palette numbers from, a geoset still has one palette, of zero vertices,
// and needs one matrix. This holds for a format with the palette word (0x107) and for one without
// it (0x105).
TEST_F(GeoTest, AnEmptyGeosetHasOnePalette)
{
    for (GrFvf format : {0x105u, 0x107u}) {
        const HGrGeoset handle = GrGeosetCreate(0, format, nullptr, 0, nullptr, 0);
        ASSERT_NE(handle, nullptr);
        const CGrGeoset* const geoset = GrGeosetFromHandle(handle);
        EXPECT_EQ(GrGeosetGetGroupCount(geoset), 1u);
        EXPECT_EQ(geoset->paletteVertexCounts.Count(), 1u);
        EXPECT_EQ(geoset->paletteVertexCounts[0], 0u);
        EXPECT_EQ(GrGeosetGetRefBound(geoset), 1u);
        EXPECT_EQ(GrGeosetGetVertexCount(geoset), 0u);
        GrBound bound;
        EXPECT_EQ(GrGeosetGetGroupBounds(geoset, &bound), 1u);
        HandleClose(handle);
    }
}

// Model files are outside data: what breaks the geoset's invariants fails
// the call with a log line, and blocks handed over are freed all the same.
TEST_F(GeoTest, InvalidModelDataFailsWithALogLine)
{
    // With three palettes the numbers 0 to 2 are valid, so the last vertex's 3 is the first one
    // refused.
    const Words three = Skinned({0, 1, 3});
    const Words ten = Skinned({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The last index is 10, one past the last of ten vertices.
    const uint16_t tenIndices[] = {0, 1, 2, 7, 8, 10};
    const uint16_t fine[] = {0, 1, 2};
    const uint32_t zeroSize[] = {1, 0};
    // One broken input and the reason its log line must give. The creators are plain function
    // pointers, so the lambdas can't capture and get the shared data as arguments.
    struct Row {
        const char* reason;
        HGrGeoset (*create)(const Words& three, const Words& ten, const uint16_t* tenIndices, const uint16_t* fine,
                            const uint32_t* zeroSize);
    };
    const Row rows[] = {
        {"palette number not below the palette count",
         [](const Words& v, const Words&, const uint16_t*, const uint16_t* i, const uint32_t*) {
             return GrGeosetCreateEx(3, 0x107, v.data(), 3, i, 3, nullptr, 0, nullptr, 0);
         }},
        {"palette numbers out of order",
         [](const Words&, const Words&, const uint16_t*, const uint16_t* i, const uint32_t*) {
             // Vertex 0 on palette 1 ahead of palette 0's: with one palette
             // active it would be skinned by a matrix the part lacks.
             const Words v = Skinned({1, 0, 1});
             return GrGeosetCreateEx(3, 0x107, v.data(), 3, i, 2, nullptr, 0, nullptr, 0);
         }},
        {"index not below the vertex count",
         [](const Words&, const Words& v, const uint16_t* i, const uint16_t*, const uint32_t*) {
             return GrGeosetCreate(10, 0x107, v.data(), 6, i, 0);
         }},
        {"palette size 0",
         [](const Words&, const Words& v, const uint16_t*, const uint16_t* i, const uint32_t* sizes) {
             // The vertices sit on palette 0, which is in order for two palettes, so the second
             // size, 0, is what fails.
             return GrGeosetCreateEx(10, 0x107, v.data(), 3, i, 2, sizes, 0, nullptr, 0);
         }},
        {"palette sizes name more transform indices than given",
         [](const Words&, const Words&, const uint16_t*, const uint16_t* i, const uint32_t*) {
             // Three palettes of 2, 2 and 1 transforms with three indices
             // (max(g, h)): the combiner would read two past them.
             const Words v = Skinned({0, 1, 2});
             const uint32_t sizes[] = {2, 2, 1};
             const uint32_t transforms[] = {0, 1, 2};
             return GrGeosetCreateEx(3, 0x107, v.data(), 3, i, 3, sizes, 3, transforms, 0);
         }},
        {"palette sizes name more transform indices than given",
         [](const Words&, const Words&, const uint16_t*, const uint16_t* i, const uint32_t*) {
             const Words v = Skinned({0, 1, 1});
             const uint32_t sizes[] = {1, 2};
             // Sizes 1 and 2 ask for three transform indices, but without a list two palettes
             // provide for just two.
             return GrGeosetCreateEx(3, 0x107, v.data(), 3, i, 2, sizes, 0, nullptr, 0);
         }},
        {"palette size above 4",
         [](const Words&, const Words&, const uint16_t*, const uint16_t* i, const uint32_t*) {
             const Words v = Skinned({0, 0, 0});
             const uint32_t sizes[] = {6};
             const uint32_t transforms[] = {0, 1, 2, 3, 4, 5};
             // Six transform indices are given for the size of 6, so the count of indices is in
             // order and the limit of 4 is what refuses it.
             return GrGeosetCreateEx(3, 0x107, v.data(), 3, i, 1, sizes, 6, transforms, 0);
         }},
        {"several palettes without matrix indices",
         [](const Words&, const Words& v, const uint16_t*, const uint16_t* i, const uint32_t*) {
             // Format 0x105 has no palette word, so nothing could say which vertex belongs to the
             // second palette.
             return GrGeosetCreateEx(4, 0x105, v.data(), 3, i, 2, nullptr, 0, nullptr, 0);
         }},
        {"several palettes without matrix indices",
         [](const Words&, const Words&, const uint16_t*, const uint16_t*, const uint32_t*) {
             // Here the format has the palette word, but there are no vertices to carry it, and
             // the call fails for the same reason.
             return GrGeosetCreateEx(0, 0x107, nullptr, 0, nullptr, 2, nullptr, 0, nullptr, 0);
         }},
        {"format without position",
         [](const Words&, const Words& v, const uint16_t*, const uint16_t* i, const uint32_t*) {
             return GrGeosetCreate(3, 0x104, v.data(), 3, i, 0);
         }},
        {"index not below the vertex count",
         [](const Words&, const Words& v, const uint16_t* i, const uint16_t*, const uint32_t*) {
             // Both blocks handed over: freed by the failing call.
             void* const vertices = MemDup(v.data(), 10 * 36, 0, __FILE_NAME__, __LINE__);
             void* const indices = MemDup(i, 12, 0, __FILE_NAME__, __LINE__);
             return GrGeosetCreate(10, 0x107, vertices, 6, static_cast<uint16_t*>(indices),
                                   GR_GEO_OWN_VERTICES | GR_GEO_OWN_INDICES);
         }},
    };
    // Cleared before each row, since several rows share a reason and each must log its own line
    // exactly once.
    grtex::LogCapture log;
    for (const Row& row : rows) {
        log.Clear();
        EXPECT_EQ(row.create(three, ten, tenIndices, fine, zeroSize), nullptr) << row.reason;
        EXPECT_EQ(log.Count(InvalidLine(row.reason)), 1u) << row.reason;
    }
    log.Clear();
    // GrGeosetNew takes no palette count and makes a single palette, so already the second
    // vertex's number 1 is too high. It fails in the same way as the calls that return handles.
    EXPECT_EQ(GrGeosetNew(3, 0x107, three.data(), 3, fine, 0), nullptr);
    EXPECT_EQ(log.Count(InvalidLine("palette number not below the palette count")), 1u);

    // Index changes and shared index lists are checked against the active
    // vertices; a refused change leaves the geoset as it was.
    const HGrGeoset handle = GrGeosetCreate(10, 0x107, ten.data(), 3, fine, 0);
    ASSERT_NE(handle, nullptr);
    const CGrGeoset* const geoset = GrGeosetFromHandle(handle);
    log.Clear();
    // Three refusals on a geoset of ten vertices: index 10 with ten active, eleven active
    // vertices, and index 9 with nine active. The last index names a stored vertex, but the limit
    // is the active count. Two of them log the index reason and one the count reason.
    EXPECT_FALSE(GrGeosetSetIndices(handle, 6, tenIndices, 10, 0));
    EXPECT_FALSE(GrGeosetSetIndices(handle, 3, fine, 11, 0));
    const uint16_t nine[] = {0, 1, 9};
    EXPECT_FALSE(GrGeosetSetIndices(handle, 3, nine, 9, 0));
    EXPECT_EQ(log.Count(InvalidLine("index not below the vertex count")), 2u);
    EXPECT_EQ(log.Count(InvalidLine("active vertex count beyond the vertices")), 1u);
    // The counts from creation are still there, so the checks come before anything is replaced.
    EXPECT_EQ(GrGeosetGetIndexCount(geoset), 3u);
    EXPECT_EQ(GrGeosetGetVertexCount(geoset), 10u);
    EXPECT_TRUE(GrGeosetSetIndices(handle, 3, fine, 3, 0));
    // The change just made left three vertices active, so index 9 is refused for the shared geoset
    // although the data holds ten vertices.
    EXPECT_EQ(GrGeosetCreateShared(handle, 3, nine, 0), nullptr);
    EXPECT_EQ(log.Count(InvalidLine("index not below the vertex count")), 3u);
    HandleClose(handle);
}

// Writes a part of ten vertices and twelve indices into the middle of a larger geoset, as happens
// when parts are joined. Format 0x105 has eight floats a vertex: position, normal and one texture
// set.
TEST_F(GeoTest, WritingVerticesCombinesParts)
{
    GrRandom rng(21);
    const Words vertices = grgeo::RandomVertices(0x105, 10, 1, rng);
    std::vector<uint16_t> indices(12);
    for (uint16_t& index : indices)
        index = uint16_t(rng.Below(10));
    const HGrGeoset handle = GrGeosetCreate(10, 0x105, vertices.data(), 12, indices.data(), 0);
    const CGrGeoset* const part = GrGeosetFromHandle(handle);

    uint8_t* bytes = nullptr;
    uint16_t* combinedIndices = nullptr;
    GrFvf format = 0;
    // The two pointers lead into the new geoset's own storage, which is written directly. No
    // handle is made, so the test lets go of it with RefRelease.
    CGrGeoset* const combined = GrGeosetCreateForCombine(200, 1, 60, &bytes, &format, &combinedIndices);
    EXPECT_EQ(format, 0x105u);
    EXPECT_EQ(GrGeosetGetVertexCount(combined), 200u);
    EXPECT_EQ(GrGeosetGetIndexCount(combined), 60u);
    EXPECT_EQ(GrGeosetGetRefBound(combined), 1u);

    // Placed by a translation, texture coordinates shifted by the texture
    // matrix, indices moved by the vertex position.
    const GrMatrix place = grgeo::Translation(5, 6, 7);
    const GrMatrix shift = grgeo::Translation(0.5f, 0.25f, 0);
    // Both positions are read and moved on: 100 + 10 vertices gives 110 and 30 + 12 indices gives
    // 42, where the next part would start. The indices written are raised by 100 to name the
    // vertices' new places.
    uint32_t vertexPos = 100, indexPos = 30;
    GrGeosetWriteVertices(part, bytes, format, combinedIndices, &vertexPos, &indexPos, &place, &shift);
    EXPECT_EQ(vertexPos, 110u);
    EXPECT_EQ(indexPos, 42u);
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(combinedIndices[30 + i], indices[i] + 100);
    const float* const out = reinterpret_cast<const float*>(bytes) + 100 * 8;
    for (uint32_t v = 0; v < 10; ++v) {
        const float* const want = reinterpret_cast<const float*>(vertices.data()) + v * 8;
        const float* const got = out + v * 8;
        // The translation moves the position but not the normal, which is a direction, and the
        // texture matrix adds 0.5 and 0.25 to the coordinates.
        const float expected[8] = {want[0] + 5, want[1] + 6, want[2] + 7, want[3], want[4], want[5],
                                   want[6] + 0.5f, want[7] + 0.25f};
        for (uint32_t k = 0; k < 8; ++k)
            EXPECT_EQ(got[k], expected[k]) << "vertex " << v << " float " << k;
    }
    // Without matrices the vertices are copied; indices wrap at 16 bits.
    uint32_t vertexPos2 = 0, indexPos2 = 0;
    GrGeosetWriteVertices(part, bytes, format, combinedIndices, &vertexPos2, &indexPos2, nullptr, &shift);
    for (uint32_t k = 0; k < 6; ++k)
        EXPECT_EQ(reinterpret_cast<const float*>(bytes)[k], Float(vertices[k]));
    // Ten vertices from position 65530 would end at 65540, beyond what a 16-bit index can name, so
    // the call asserts instead of wrapping.
    KV_EXPECT_ASSERTS("GrGeo\\.cpp", ".*kMaxCombinedVertices", uint32_t at = 65530; uint32_t i = 0;
                      GrGeosetWriteVertices(part, bytes, format, combinedIndices, &at, &i, nullptr, &shift));
    combined->RefRelease();
    HandleClose(handle);
}

// Valid skinned data is accepted as it stands and each vertex is moved by
// the matrix of its palette, bit for bit what the translation gives.
TEST_F(GeoTest, SkinnedVerticesTakeTheMatrixOfTheirPalette)
{
    // Uneven runs of two, one and two vertices, so taking the matrix by vertex number instead of
    // palette number would give wrong positions.
    const std::vector<uint32_t> palettes = {0, 0, 1, 2, 2};
    const Words vertices = Skinned(palettes);
    const uint16_t indices[] = {0, 2, 4};
    const HGrGeoset handle = GrGeosetCreateEx(5, 0x107, vertices.data(), 3, indices, 3, nullptr, 0, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    const CGrGeoset* const part = GrGeosetFromHandle(handle);
    // The stored bytes equal the input: creation checks the palette numbers but doesn't rewrite
    // them.
    EXPECT_EQ(std::memcmp(part->vertices->bytes.Data(), vertices.data(), vertices.size() * 4), 0);

    uint8_t* bytes = nullptr;
    uint16_t* combinedIndices = nullptr;
    GrFvf format = 0;
    CGrGeoset* const combined = GrGeosetCreateForCombine(5, 1, 3, &bytes, &format, &combinedIndices);
    // Vertex 2, at (2, 4, -2) on palette 1, is moved by (-4, 0.5, 0) to (-2, 4.5, -2). The values
    // are compared exactly, without a tolerance.
    const GrMatrix matrices[3] = {grgeo::Translation(1, 2, 3), grgeo::Translation(-4, 0.5f, 0),
                                  grgeo::Translation(0, 0, 8)};
    const GrMatrix none = grgeo::Identity();
    uint32_t vertexPos = 0, indexPos = 0;
    GrGeosetWriteVertices(part, bytes, format, combinedIndices, &vertexPos, &indexPos, matrices, &none);
    const float* const out = reinterpret_cast<const float*>(bytes);
    for (uint32_t v = 0; v < 5; ++v) {
        const uint32_t* const in = vertices.data() + v * 9;
        const float(*m)[4] = matrices[palettes[v]].m;
        // Input has nine words and output eight: the palette word in[3] is used to choose the
        // matrix and then dropped, so what follows it moves down by one place.
        const float expected[8] = {Float(in[0]) + m[0][3], Float(in[1]) + m[1][3], Float(in[2]) + m[2][3],
                                   Float(in[4]),           Float(in[5]),           Float(in[6]),
                                   Float(in[7]),           Float(in[8])};
        for (uint32_t k = 0; k < 8; ++k)
            EXPECT_EQ(out[v * 8 + k], expected[k]) << "vertex " << v << " float " << k;
    }
    combined->RefRelease();
    HandleClose(handle);
}

// A set is filled with a constant where the part lacks it and left alone where the part has it.
// One part has two sets (ten words a vertex), the other just position and normal (six words).
TEST_F(GeoTest, TextureSetsAreFilledOnlyWhereAPartHasNone)
{
    const Words twoSets(6 * 10, Bits(3.0f));
    const Words noSets(6 * 6, Bits(3.0f));
    const uint16_t indices[] = {0, 1, 0};
    const HGrGeoset withSets = GrGeosetCreate(6, 0x305, twoSets.data(), 3, indices, 0);
    const HGrGeoset without = GrGeosetCreate(6, 0x005, noSets.data(), 3, indices, 0);
    ASSERT_NE(withSets, nullptr);
    ASSERT_NE(without, nullptr);
    // The destination: format 0x305 inside a wider stride of 48 bytes.
    Words dst(6 * 12, 0);
    // This part brings its own set 1, so the destination must stay untouched, here all zeros.
    GrGeosetFillTexSet(GrGeosetFromHandle(withSets), dst.data(), 0x305, 48, 0.5f, 0.75f, 1);
    EXPECT_EQ(dst, Words(6 * 12, 0));
    GrGeosetFillTexSet(GrGeosetFromHandle(without), dst.data(), 0x305, 48, 0.5f, 0.75f, 1);
    for (uint32_t v = 0; v < 6; ++v) {
        // Set 1 follows six words of position and normal and two of set 0, so it lies in words 8
        // and 9. Words 10 and 11 belong to the wider stride and must not be written.
        for (uint32_t w = 0; w < 12; ++w) {
            const uint32_t want = w == 8 ? Bits(0.5f) : w == 9 ? Bits(0.75f) : 0;
            EXPECT_EQ(dst[v * 12 + w], want) << "vertex " << v << " word " << w;
        }
    }
    // Takes back just what the fill wrote, which leaves the buffer all zeros again.
    GrGeosetZeroTexSet(GrGeosetFromHandle(without), dst.data(), 0x305, 48, 1);
    EXPECT_EQ(dst, Words(6 * 12, 0));
    // The destination has sets 0 and 1, so 2 is the first number out of range.
    KV_EXPECT_ASSERTS("GrGeo\\.cpp", "set < GrFvfGetTexSetCount\\(dstFormat\\)",
                      GrGeosetZeroTexSet(GrGeosetFromHandle(without), dst.data(), 0x305, 48, 2));
    HandleClose(withSets);
    HandleClose(without);
}

// Two geosets with their own indices use one block of vertex data. Each has its own id, the data
// has a third, and the data goes away with the last geoset that uses it, not with the one that
// created it.
TEST_F(GeoTest, SharedVertexDataLivesWhileAGeosetUsesIt)
{
    const Words vertices = Skinned({0, 0, 0, 0});
    const uint16_t full[] = {0, 1, 2, 1, 3, 2};
    const uint16_t lower[] = {0, 1, 2};
    const HGrGeoset first = GrGeosetCreate(4, 0x107, vertices.data(), 6, full, 0);
    const HGrGeoset second = GrGeosetCreateShared(first, 3, lower, 0);
    ASSERT_NE(second, nullptr);
    uint32_t firstId = 0, secondId = 0, dataId = 0, secondDataId = 0;
    GrGeosetGetIds(GrGeosetFromHandle(first), &firstId, &dataId);
    GrGeosetGetIds(GrGeosetFromHandle(second), &secondId, &secondDataId);
    EXPECT_NE(firstId, secondId);
    EXPECT_EQ(dataId, secondDataId);
    EXPECT_EQ(GrGeosetGetIndexCount(GrGeosetFromHandle(second)), 3u);
    // The second geoset's indices reach only vertex 2, but its vertex count is that of the shared
    // data.
    EXPECT_EQ(GrGeosetGetVertexCount(GrGeosetFromHandle(second)), 4u);

    GrScopedDevice device;
    // Both the geoset and the vertex data are marked as held, so a release of the data that came
    // too early would show up in the records.
    GrDdiServices.idSetResident(device.Slot(), GR_KIND_GEOSET, firstId);
    GrDdiServices.idSetResident(device.Slot(), GR_KIND_GEOSET_VERTICES, dataId);
    // Closing the creator ends its own id at once, while the data must still be found and readable
    // through the second geoset.
    HandleClose(first);
    EXPECT_EQ(GrIdFind(GR_KIND_GEOSET, firstId), nullptr);
    ASSERT_NE(GrIdFind(GR_KIND_GEOSET_VERTICES, dataId), nullptr);
    uint32_t count = 0;
    const uint8_t* data = nullptr;
    GrFvf format = 0;
    GrGeosetGetInfo(dataId, &count, &data, &format);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::memcmp(data, vertices.data(), 4 * 36), 0);
    GrDeviceFlush(device.Get());
    EXPECT_EQ(Released(GR_KIND_GEOSET), std::vector<uint32_t>{firstId});
    EXPECT_TRUE(Released(GR_KIND_GEOSET_VERTICES).empty());

    // The last user is gone, so the data's id ends too, and the next flush brings its one release.
    HandleClose(second);
    EXPECT_EQ(GrIdFind(GR_KIND_GEOSET_VERTICES, dataId), nullptr);
    GrDeviceFlush(device.Get());
    EXPECT_EQ(Released(GR_KIND_GEOSET_VERTICES), std::vector<uint32_t>{dataId});
    device.Close();
}

// With the OWN flags the geoset takes over the caller's blocks instead of copying them, so the
// services must return the very same addresses. Such a block must hold the data it is said to: the
// 8 bytes at the end can't hold three vertices of 36 bytes, 108 in all.
TEST_F(GeoTest, HandedOverBlocksAreUsedInPlace)
{
    const Words vertices = Skinned({0, 0, 0});
    const uint16_t indices[] = {0, 1, 2};
    void* const vertexBlock = MemDup(vertices.data(), 3 * 36, 0, __FILE_NAME__, __LINE__);
    void* const indexBlock = MemDup(indices, 6, 0, __FILE_NAME__, __LINE__);
    CGrGeoset* const geoset = GrGeosetNew(3, 0x107, vertexBlock, 3, static_cast<uint16_t*>(indexBlock),
                                          GR_GEO_OWN_VERTICES | GR_GEO_OWN_INDICES);
    ASSERT_NE(geoset, nullptr);
    // GrGeosetNew returns an object with one reference, which belongs to the caller and is given
    // up by the RefRelease below.
    EXPECT_EQ(geoset->RefCount(), 1u);
    uint32_t geosetId = 0, dataId = 0, count = 0;
    GrGeosetGetIds(geoset, &geosetId, &dataId);
    const uint8_t* data = nullptr;
    const uint16_t* gotIndices = nullptr;
    GrFvf format = 0;
    GrGeosetGetInfo(dataId, &count, &data, &format);
    EXPECT_EQ(data, vertexBlock);
    // Both counts go into the same variable because the address of the indices is what matters
    // here.
    GrGeosetGetIndexInfo(geosetId, &count, &gotIndices, &count);
    EXPECT_EQ(gotIndices, indexBlock);
    // Replacing the indices frees the block taken over before.
    void* const replacement = MemDup(indices, 4, 0, __FILE_NAME__, __LINE__);
    // SetIndices works on a handle, so one is made for the object. Closing it does not replace the
    // RefRelease after it, which gives up the test's own reference.
    const HGrGeoset handle = HandleCreate(geoset, u"HGrGeoset", GR_KEY_GEOMETRY, nullptr, nullptr);
    EXPECT_TRUE(GrGeosetSetIndices(handle, 2, static_cast<uint16_t*>(replacement), 3, GR_GEO_OWN_INDICES));
    HandleClose(handle);
    geoset->RefRelease();

    // A block smaller than its data is a programming error.
    KV_EXPECT_ASSERTS("GrGeo\\.cpp", ".*MemSize.*", void* const small = MemAlloc(8, 0, __FILE_NAME__, __LINE__);
                      GrGeosetCreate(3, 0x107, small, 0, nullptr, GR_GEO_OWN_VERTICES));
    // A service asked for an id that names nothing.
    KV_EXPECT_ASSERTS("GrId\\.cpp", "Dereferenced id object is null", uint32_t n = 0; const uint8_t* p = nullptr;
                      GrFvf f = 0; GrGeosetGetInfo(0, &n, &p, &f));
}

}  // namespace
