// Dynamic geometry: the base's sub-parts and bounds, dynamic vertex sets
// (locks, relocks, indices, output by copy or conversion), the kind check
// of the shared handle key, and the back ends' reading of geosets and
// dynamic sets by id through the recorded service table, against numpy.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/Tests/GrGeoTestUtil.h"
#include "Engine/Gr/Tests/GrStackTest.h"

namespace {

using grgeo::Bits;
using grgeo::Float;
using grgeo::Words;

using DynTest = GrStackTest;

// The id names the set to GrDynasetOutput and to the back ends' service table, which take ids
// where the lock calls take handles.
uint32_t IdOf(HHandle handle)
{
    return GrDynResolve(handle)->Id();
}

// A kind with several sub-parts, as cloth builds its base.
class CSubParts final : public CGrDynGeometry {
public:
    // The sizes say how many of the indices belong to each sub-part in turn, so they should add up
    // to count.
    CSubParts(uint32_t subParts, const uint32_t* sizes, uint32_t count, const uint32_t* indices)
        : CGrDynGeometry(subParts, sizes, count, indices)
    {
    }
    // The format is fixed and there are no vertices: only the palettes and bounds kept by the base
    // matter to this kind.
    GrFvf GetFvf() const override { return 0x105; }
    uint32_t GetVertexCount() const override { return 0; }
    void OutputVertices(uint32_t, void*, GrFvf, uint32_t, uint16_t*, const GrMatrix*, const GrMatrix*, uint32_t*,
                        uint32_t) override
    {
    }
};

TEST_F(DynTest, SubPartsPalettesAndBounds)
{
    {
        // Asking for zero sub-parts still gives one, and it counts one transform although no index
        // was passed.
        CSubParts none(0, nullptr, 0, nullptr);
        EXPECT_EQ(none.subPartCount, 1u);
        EXPECT_EQ(none.transformCount, 1u);
        EXPECT_EQ(none.GetOwnerTag(), 0u);
        EXPECT_EQ(none.GetIndexCount(), 0u);
    }
    // The sizes split the four indices into the palettes {0, 5}, {2} and {1}. The highest index is
    // 5, so the transform count checked below is 5 + 1 = 6, not the number of indices.
    const uint32_t sizes[] = {2, 1, 1};
    const uint32_t indices[] = {0, 5, 2, 1};
    auto* const parts = new CSubParts(3, sizes, 4, indices);
    // This reference is the one given back by RefRelease below; parts must not be used after that.
    parts->RefAdd();
    EXPECT_EQ(parts->subPartCount, 3u);
    EXPECT_EQ(parts->transformCount, 6u);
    const uint32_t* gotSizes = nullptr;
    const uint32_t* gotIndices = nullptr;
    GrDynGetPalettes(parts, &gotSizes, &gotIndices);
    EXPECT_EQ(std::vector<uint32_t>(gotSizes, gotSizes + 3), std::vector<uint32_t>(sizes, sizes + 3));
    EXPECT_EQ(std::vector<uint32_t>(gotIndices, gotIndices + 4), std::vector<uint32_t>(indices, indices + 4));

    // Bounds within +-1e6 are kept (the same for every sub-part); a corner
    // beyond, or one that is not a number, clears them.
    GrDynSetBounds(parts, {-1, -2, -3}, {1, 2, 3});
    // One bound is written per sub-part, so the array needs room for all three.
    GrBound bounds[3];
    GrDynGetSubPartBounds(parts, bounds);
    GrBound box;
    GrBoundFromBox(&box, {-1, -2, -3}, {1, 2, 3});
    for (const GrBound& b : bounds)
        EXPECT_EQ(std::memcmp(&b, &box, sizeof box), 0);
    const GrBound empty{};
    // One corner fails at the low end, one at the high end, and one through a NaN, for which every
    // ordered comparison is false; a range test written the wrong way round would let that one
    // pass.
    const Vec3 corners[][2] = {{{-2e6f, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1.5e6f}}, {{std::nanf(""), 0, 0}, {1, 1, 1}}};
    for (const auto& corner : corners) {
        // Good bounds go in first, so that finding them empty afterwards shows that the second
        // call cleared them and did not merely leave them unset.
        GrDynSetBounds(parts, {-1, -2, -3}, {1, 2, 3});
        GrDynSetBounds(parts, corner[0], corner[1]);
        EXPECT_EQ(std::memcmp(&parts->bounds, &empty, sizeof empty), 0);
    }
    // The limit itself still counts as inside: corners at exactly 1e6 are kept.
    GrDynSetBounds(parts, {-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f});
    EXPECT_NE(std::memcmp(&parts->bounds, &empty, sizeof empty), 0);
    GrDynClearBounds(parts);
    EXPECT_EQ(std::memcmp(&parts->bounds, &empty, sizeof empty), 0);
    parts->RefRelease();
    // The second sub-part has no indices, which the constructor refuses with an assertion.
    const uint32_t zero[] = {1, 0};
    KV_EXPECT_ASSERTS("GrDyn\\.cpp", ".*sizes\\[i\\] != 0", CSubParts bad(2, zero, 0, nullptr));
}

// Shows log lines on stderr, where a death test can read them.
void LogToStderr(int32_t, const char16_t* text)
{
    // The text is UTF-16; units outside ASCII are written as a question mark each, so the output
    // stays plain for the pattern match.
    for (const char16_t* p = text; *p; ++p)
        std::fputc(*p < 128 ? char(*p) : '?', stderr);
    std::fputc('\n', stderr);
}

// Passes a geoset's handle to a call that wants a dynamic set. The handle types share one key, so
// this compiles and only the kind check at run time can catch it.
void LockAGeosetAsADynamicSet()
{
    // The sink has to be in place before the lock, because the message is logged on the way to the
    // exit.
    LogAddSink(LogToStderr);
    const float points[9] = {};
    const uint16_t indices[3] = {0, 1, 2};
    GrDynasetLockVertices(GrGeosetCreate(3, GR_FVF_POSITION, points, 3, indices, 0), 1);
}

TEST_F(DynTest, AGeosetIsNotADynamicSource)
{
    // The statement runs in a child process, so the crash hook and the log sink set there do not
    // reach the other tests. The message gives kind 2 for the dynamic set that was expected and
    // kind 4 for the geoset that came.
    EXPECT_EXIT(
        {
            EdSetCrashDialogHook(KvReportOnStderr);
            LockAGeosetAsADynamicSet();
        },
        ::testing::ExitedWithCode(1), "Unexpected type on id object.  Expected 2, got 4\\.");
}

TEST_F(DynTest, LocksKeepTheirContentAndCheckTheirState)
{
    // The second argument becomes the single palette entry. With index 3 the set needs transforms
    // 0 to 3, hence the transform count of 4 below.
    const HGrDynaset handle = GrDynasetCreate(0x105, 3);
    CGrDynGeometry* const source = GrDynResolve(handle);
    EXPECT_EQ(source->GetFvf(), 0x105u);
    EXPECT_EQ(source->transformCount, 4u);
    EXPECT_EQ(source->transformIndices[0], 3u);

    auto* vertices = static_cast<float*>(GrDynasetLockVertices(handle, 4));
    // A vertex of format 0x105 takes eight floats, so four vertices are 32 values, each holding
    // its own position in the buffer.
    for (uint32_t i = 0; i < 32; ++i)
        vertices[i] = float(i);
    uint16_t* indices = GrDynasetLockIndices(handle, 6);
    for (uint16_t i = 0; i < 6; ++i)
        indices[i] = uint16_t(i % 4);
    // The two locks are independent: the indices are closed here while the vertices are still
    // open.
    GrDynasetUnlockIndices(handle);
    // The caller supplies the box. These corners are the positions of the first and last vertex,
    // which start at floats 0 and 24.
    const Vec3 lo{0, 1, 2}, hi{24, 25, 26};
    GrDynasetUnlockVertices(handle, &lo, &hi);
    EXPECT_EQ(source->GetVertexCount(), 4u);
    EXPECT_EQ(source->GetIndexCount(), 6u);
    GrBound box;
    GrBoundFromBox(&box, lo, hi);
    EXPECT_EQ(std::memcmp(&source->bounds, &box, sizeof box), 0);

    // Fewer vertices keep the leading bytes; so do fewer indices.
    vertices = static_cast<float*>(GrDynasetLockVertices(handle, 2));
    // Two vertices of eight floats are the first 16 values of the earlier lock, which must survive
    // the relock unchanged.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(vertices[i], float(i));
    indices = GrDynasetLockIndices(handle, 3);
    EXPECT_EQ(indices[2], 2u);
    GrDynasetUnlockIndices(handle);
    // One coordinate lies beyond 1e6, so this unlock drops the bounds set by the one before; the
    // radius of 0 below shows it.
    const Vec3 far{0, 0, 2e6f};
    GrDynasetUnlockVertices(handle, &lo, &far);
    EXPECT_EQ(source->GetVertexCount(), 2u);
    EXPECT_EQ(source->GetIndexCount(), 3u);
    EXPECT_EQ(source->bounds.radius, 0.0f);

    // Setting indices ignores the open flag; 0 frees them.
    const uint16_t three[] = {1, 0, 1};
    GrDynasetSetIndices(handle, 3, three);
    EXPECT_EQ(source->GetIndexCount(), 3u);
    GrDynasetSetIndices(handle, 0, nullptr);
    EXPECT_EQ(source->GetIndexCount(), 0u);

    // The first lock of the statement succeeds and the second one asserts. The checks after it
    // count on the set being unlocked again.
    KV_EXPECT_ASSERTS("GrDyn\\.cpp", "!dynaset->verticesOpen", GrDynasetLockVertices(handle, 1);
                      GrDynasetLockVertices(handle, 1));
    KV_EXPECT_ASSERTS("GrDyn\\.cpp", "dynaset->verticesOpen", GrDynasetUnlockVertices(handle, &lo, &hi));
    KV_EXPECT_ASSERTS("GrDyn\\.cpp", "!dynaset->indicesOpen", GrDynasetLockIndices(handle, 1);
                      GrDynasetLockIndices(handle, 1));
    KV_EXPECT_ASSERTS("GrDyn\\.cpp", "dynaset->indicesOpen", GrDynasetUnlockIndices(handle));
    HandleClose(handle);
}

TEST_F(DynTest, OutputCopiesOrConvertsThroughTheServices)
{
    GrScopedDevice device;
    // The camera, matrices and vertices all draw from this one seeded generator, so adding or
    // reordering a draw changes all the data after it.
    GrRandom rng(13);
    GrRandomCamera(rng, false);
    const uint32_t viewId = GrViewGetCurrent()->Id();
    const std::vector<GrMatrix> matrices = grgeo::RandomMatrices(3, rng);

    const HGrDynaset handle = GrDynasetCreate(0x107, 0);
    const Words vertices = grgeo::RandomVertices(0x107, 5, 3, rng);
    // Words are four bytes each. A vertex of format 0x107 is nine words, with the matrix index in
    // word 3, so this copies 5 * 9 * 4 = 180 bytes.
    std::memcpy(GrDynasetLockVertices(handle, 5), vertices.data(), vertices.size() * 4);
    const uint16_t indices[] = {0, 1, 2, 2, 3, 4};
    std::memcpy(GrDynasetLockIndices(handle, 6), indices, sizeof indices);
    GrDynasetUnlockIndices(handle);
    const Vec3 lo{-2, -2, -2}, hi{2, 2, 2};
    GrDynasetUnlockVertices(handle, &lo, &hi);
    const uint32_t id = IdOf(handle);

    // The same format: the bytes as they stand, in the source's own space.
    Words out(vertices.size(), 0);
    uint16_t gotIndices[6] = {};
    // Starts at a value that is neither 0 nor 1, so the 0 expected below proves that the call
    // wrote it.
    uint32_t world = 7;
    GrDynasetOutput(5, out.data(), 0x107, 6, gotIndices, id, viewId, matrices.data(), &world, 0);
    EXPECT_EQ(out, vertices);
    EXPECT_EQ(std::memcmp(gotIndices, indices, sizeof indices), 0);
    EXPECT_EQ(world, 0u);

    // Dropping the matrix index converts into world space.
    Words converted(5 * 8, 0), expected(5 * 8, 0);
    // The expected words come from calling the converter directly with the same matrices. Without
    // the matrix index a vertex shrinks from nine words to eight, which sets the buffer sizes.
    GrFvfConvertGeneric(expected.data(), 0, 0x105, vertices.data(), 0x107, 5, matrices.data(), 1);
    GrDynasetOutput(5, converted.data(), 0x105, 6, gotIndices, id, viewId, matrices.data(), &world, 0);
    EXPECT_EQ(converted, expected);
    EXPECT_EQ(world, 1u);
    // A conversion that keeps the index stays in the source's space.
    Words kept(5 * 4, 0);
    GrDynasetOutput(5, kept.data(), 0x003, 6, gotIndices, id, viewId, matrices.data(), &world, 0);
    EXPECT_EQ(world, 0u);
    // Compares the matrix index of vertex 1: word 3 of a four-word vertex in the output and of a
    // nine-word vertex in the source.
    EXPECT_EQ(kept[4 + 3], vertices[9 + 3]);

    // A lock of no vertices and no indices outputs nothing.
    GrDynasetLockVertices(handle, 0);
    GrDynasetUnlockVertices(handle, &lo, &hi);
    GrDynasetSetIndices(handle, 0, nullptr);
    Words untouched(8, 0xABABABAB);
    // With an index count of 0 the index pointer may be null. The fill pattern shows that not a
    // word of the buffer was written.
    GrDynasetOutput(0, untouched.data(), 0x107, 0, nullptr, id, viewId, matrices.data(), &world, 0);
    EXPECT_EQ(untouched, Words(8, 0xABABABAB));

    // The set is empty by now, so asking for one vertex does not match its count of 0.
    KV_EXPECT_ASSERTS("GrDyn\\.cpp", "count == vertexCount", Words buffer(64);
                      GrDynasetOutput(1, buffer.data(), 0x107, 0, nullptr, id, viewId, matrices.data(), &world, 0));
    // The vertex count of 0 is right this time, so it is the index count, 4 against 0, that trips.
    KV_EXPECT_ASSERTS("GrDyn\\.cpp", "indexCount == indices.Count\\(\\)", Words buffer(64); uint16_t i[4];
                      GrDynasetOutput(0, buffer.data(), 0x107, 4, i, id, viewId, matrices.data(), &world, 0));
    HandleClose(handle);
    device.Close();
}

// A back end reads a geoset and a dynamic set by id while it executes a
// record, through its copy of the service table: formats, counts, vertices
// converted into its own format, depths per vertex; checked against numpy.
TEST_F(DynTest, ABackEndReadsGeometryById)
{
    GrScopedDevice device;
    GrRandom rng(17);
    GrRandomCamera(rng, false);
    const uint32_t viewId = GrViewGetCurrent()->Id();

    // A skinned geoset of two palettes and a plain dynamic set.
    std::vector<uint32_t> palettes = {0, 0, 0, 1, 1, 1, 1};
    // The generated matrix indices are replaced by the palettes: vertices 0 to 2 belong to bone 0
    // and 3 to 6 to bone 1.
    Words geoVertices = grgeo::RandomVertices(0x107, 7, 1, rng);
    for (uint32_t i = 0; i < 7; ++i)
        geoVertices[i * 9 + 3] = palettes[i];
    // The first triangle uses only vertices of bone 0, the other two only those of bone 1, so no
    // triangle mixes palettes.
    const uint16_t geoIndices[] = {0, 1, 2, 3, 4, 5, 4, 5, 6};
    const HGrGeoset geoset = GrGeosetCreateEx(7, 0x107, geoVertices.data(), 9, geoIndices, 2, nullptr, 0, nullptr, 0);
    ASSERT_NE(geoset, nullptr);
    // A geoset has two ids: the service table gives its indices under the first and its vertices
    // under the second.
    uint32_t geosetId = 0, dataId = 0;
    GrGeosetGetIds(GrGeosetFromHandle(geoset), &geosetId, &dataId);
    const HGrDynaset dynaset = GrDynasetCreate(0x305, 1);
    const Words dynVertices = grgeo::RandomVertices(0x305, 3, 1, rng);
    std::memcpy(GrDynasetLockVertices(dynaset, 3), dynVertices.data(), dynVertices.size() * 4);
    const Vec3 lo{-2, -2, -2}, hi{2, 2, 2};
    GrDynasetUnlockVertices(dynaset, &lo, &hi);
    const uint32_t dynId = IdOf(dynaset);

    const std::vector<GrMatrix> bones = grgeo::RandomMatrices(2, rng);
    // One plane per bone; a vertex is measured against the plane that its matrix index selects.
    const Vec4 planes[2] = {{0.2f, -0.4f, 0.8f, 3}, {-1, 0.25f, 0.5f, -2}};
    // The script below only fills this in; the values are checked once the frame has ended. world
    // starts at 9 so that a 0 must have been written.
    struct Read {
        uint32_t indexCount = 0, activeVertices = 0, vertexCount = 0, format = 0;
        std::vector<uint16_t> indices;
        Words converted;
        std::vector<float> depths;
        uint32_t dynFormat = 0, dynVertexCount = 0, dynIndexCount = 0, world = 9;
        Words dynOut;
    } read;
    // The script runs when the back end executes the end-of-frame record. It captures by
    // reference, so the ids, bones, planes and read must outlive the GrDeviceEndFrame call below.
    ddirec::SetScript(DDI_OP_END_FRAME, [&](const ddirec::Context& context, DdiRecord*) {
        const GrDdiServiceTable* const s = context.services;
        const uint16_t* indices = nullptr;
        s->geosetGetIndexInfo(geosetId, &read.indexCount, &indices, &read.activeVertices);
        // The service hands out a pointer, so the indices are copied here for the checks after the
        // frame.
        read.indices.assign(indices, indices + read.indexCount);
        const uint8_t* vertices = nullptr;
        s->geosetGetInfo(dataId, &read.vertexCount, &vertices, &read.format);
        // Skinned on the processor: the index dropped, each vertex by its bone.
        read.converted.assign(read.vertexCount * 8, 0);
        s->fvfConvertVertices(read.converted.data(), 0x105, vertices, read.format, read.vertexCount, bones.data());
        read.depths.assign(read.vertexCount, 0);
        s->fvfComputeDepths(read.depths.data(), vertices, read.format, read.vertexCount, planes);

        read.dynFormat = s->dynasetGetFvf(dynId);
        read.dynVertexCount = s->dynasetGetVertexCount(dynId);
        read.dynIndexCount = s->dynasetGetIndexCount(dynId);
        read.dynOut.assign(read.dynVertexCount * 8, 0);
        // Format 0x305 carries no matrix index that could be dropped, so although bones are passed
        // the output stays in the source's space and world becomes 0. With no indices, the index
        // pointer is null.
        s->dynasetOutput(read.dynVertexCount, read.dynOut.data(), 0x105, read.dynIndexCount, nullptr, dynId, viewId,
                         bones.data(), &read.world, 0);
        return uint32_t(DDI_OK);
    });
    GrDeviceEndFrame(device.Get());

    EXPECT_EQ(read.indexCount, 9u);
    EXPECT_EQ(read.indices, std::vector<uint16_t>(geoIndices, geoIndices + 9));
    EXPECT_EQ(read.activeVertices, 7u);
    EXPECT_EQ(read.vertexCount, 7u);
    EXPECT_EQ(read.format, 0x107u);
    EXPECT_EQ(read.dynFormat, 0x305u);
    EXPECT_EQ(read.dynVertexCount, 3u);
    EXPECT_EQ(read.dynIndexCount, 0u);
    EXPECT_EQ(read.world, 0u);

    GrOracle oracle("grgeo.py");
    // Queues one conversion for the oracle: formats, counts and the two bones, then matrices and
    // vertices as raw 32-bit patterns, so that no precision is lost in decimal text.
    auto ask = [&](GrFvf dst, GrFvf src, uint32_t count, const Words& source) {
        oracle.Ask("convert") << dst << src << 0 << count << 2;
        for (const GrMatrix& m : bones)
            for (const auto& row : m.m)
                for (float v : row)
                    oracle.Word(Bits(v));
        for (uint32_t w : source)
            oracle.Word(w);
    };
    // The answers come back in the order of the requests: rows 0 and 1 are these conversions, rows
    // 2 to 8 the depths of the seven vertices.
    ask(0x105, 0x107, 7, geoVertices);
    ask(0x105, 0x305, 3, dynVertices);
    for (uint32_t i = 0; i < 7; ++i) {
        const Vec4& p = planes[palettes[i]];
        oracle.Ask("depth") << p.x << p.y << p.z << p.w << Float(geoVertices[i * 9]) << Float(geoVertices[i * 9 + 1])
                            << Float(geoVertices[i * 9 + 2]);
    }
    const auto rows = oracle.Run();
    const Words* const outputs[2] = {&read.converted, &read.dynOut};
    for (uint32_t r = 0; r < 2; ++r) {
        // The oracle answers with two numbers per output word, a tag and a value; seven vertices
        // of eight words make 112 numbers.
        ASSERT_EQ(rows[r].size(), outputs[r]->size() * 2);
        for (size_t i = 0; i < outputs[r]->size(); ++i) {
            // A double holds every 32-bit integer exactly, so words that must match bit for bit
            // pass through it unharmed.
            const double want = rows[r][2 * i + 1];
            // Tag 0 marks a word compared exactly; the others are floats. Their tolerance grows
            // with the value but not below 1e-5: a wanted 50 allows 5e-4, a wanted 0.1 still 1e-5.
            if (rows[r][2 * i] == 0)
                EXPECT_EQ((*outputs[r])[i], uint32_t(want)) << "output " << r << " word " << i;
            else
                EXPECT_NEAR(Float((*outputs[r])[i]), want, 1e-5 * std::max(1.0, std::fabs(want)))
                    << "output " << r << " word " << i;
        }
    }
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_NEAR(read.depths[i], rows[2 + i][0], 1e-5) << "vertex " << i;

    HandleClose(geoset);
    HandleClose(dynaset);
    device.Close();
}

}  // namespace
