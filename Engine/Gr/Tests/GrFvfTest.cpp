// Vertex formats: sizes, packed directions, the fast-path table against the
// generic path and both against numpy (grgeo.py), the conversion's special
// cases, texture-coordinate transforms and per-vertex depths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Tests/GrGeoTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

using grgeo::Bits;
using grgeo::Float;
using grgeo::Words;

// The fast paths, in registration order.
const GrFvfKey kFastKeys[] = {
    {0x001, 0x005, 0}, {0x005, 0x001, 0}, {0x005, 0x007, 1}, {0x101, 0x105, 0}, {0x105, 0x101, 0},
    {0x105, 0x105, 1}, {0x101, 0x103, 1}, {0x105, 0x107, 1}, {0x301, 0x305, 0}, {0x305, 0x301, 0},
    {0x305, 0x305, 1}, {0x305, 0x307, 1}, {0x701, 0x705, 0}, {0x705, 0x701, 0}, {0x705, 0x705, 1},
    {0x705, 0x707, 1}, {0xF01, 0xF05, 0}, {0xF05, 0xF01, 0}, {0xF05, 0xF05, 1}, {0xF05, 0xF07, 1},
    {0x005, 0x105, 0}, {0x005, 0x305, 0}, {0x005, 0x705, 0}, {0x005, 0xF05, 0}, {0x005, 0x107, 1},
    {0x005, 0x307, 1}, {0x005, 0x707, 1}, {0x005, 0xF07, 1}, {0x705, 0x105, 0}, {0x705, 0x305, 0},
    {0x105, 0x305, 0}, {0x705, 0x105, 1}, {0x705, 0x305, 1}, {0x105, 0x305, 1}, {0x141, 0x135, 0},
    {0x341, 0x335, 0}, {0x341, 0x337, 1}, {0x343, 0x337, 0}, {0x741, 0x735, 0}, {0x741, 0x737, 1},
    {0x743, 0x737, 0}, {0xF41, 0xF37, 1}, {0xF43, 0xF37, 0}, {0xF41, 0xF35, 0},
};

constexpr uint32_t kMatrices = 5;
constexpr uint32_t kVertices = 24;

// One conversion of random vertices, kept for the numpy check.
struct Conversion {
    GrFvfKey key;
    Words source;
    Words fast;
    Words generic;
};

Words Convert(bool fast, const GrFvfKey& key, const Words& source, const std::vector<GrMatrix>& matrices)
{
    // A guard word on each side catches writes past the vertices.
    Words out(kVertices * GrFvfGetVertexSize(key.dst) / 4 + 2, 0xDEADBEEF);
    (fast ? ConvertFvf : GrFvfConvertGeneric)(out.data() + 1, 0, key.dst, source.data(), key.src, kVertices,
                                              matrices.data(), key.transform);
    EXPECT_EQ(out.front(), 0xDEADBEEFu);
    EXPECT_EQ(out.back(), 0xDEADBEEFu);
    return Words(out.begin() + 1, out.end() - 1);
}

TEST(FvfTest, SizesAndMadeFormats)
{
    struct Row {
        GrFvf format;
        uint32_t size, storedSize, sets;
    };
    for (const Row& row : {Row{0xF37, 84, 84, 4}, Row{0x141, 32, 32, 1}, Row{0x001, 12, 12, 0},
                           Row{0xFFFF, 32 + 36 + 64, 32 + 36 + 64, 8}, Row{0x501, 28, 36, 3}, Row{0x80, 0, 0, 0}}) {
        EXPECT_EQ(GrFvfGetVertexSize(row.format), row.size) << std::hex << row.format;
        EXPECT_EQ(GrFvfGetStoredVertexSize(row.format), row.storedSize) << std::hex << row.format;
        EXPECT_EQ(GrFvfGetTexSetCount(row.format), row.sets) << std::hex << row.format;
    }
    // The sets a format has lie back to back after the frame components.
    EXPECT_EQ(GrFvfGetTexSetOffset(0xF37, 3), 84u - 8);
    EXPECT_EQ(GrFvfGetTexSetOffset(0x501, 2), 20u);

    uint32_t size = 0;
    EXPECT_EQ(GrFvfMake(1, 2, 1, &size), 0x305u);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(GrFvfMake(0, 0, 4, &size), 0x003u);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(GrFvfMake(1, 8, 2, nullptr), 0xFF07u);
}

TEST(FvfTest, PackedDirectionsMatchTheFloatBitView)
{
    // The Part's bytes, then the mend beyond [-1, 1] (clamped, not an
    // unrelated byte).
    const float values[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f, -3.0f, 0.25f, -0.999f, 0.3333f, 0.999999f};
    const uint32_t expected[] = {0, 64, 128, 191, 255, 255, 0};
    GrOracle oracle("grgeo.py");
    oracle.Ask("pack");
    for (float v : values)
        oracle << v;
    GrRandom rng(7);
    std::vector<float> random(200);
    for (float& v : random) {
        v = rng.Uniform(-1.2f, 1.2f);
        oracle << v;
    }
    const std::vector<double> bytes = oracle.Run()[0];
    ASSERT_EQ(bytes.size(), std::size(values) + random.size());
    for (size_t i = 0; i < std::size(values); ++i) {
        const uint32_t packed = GrFvfPackDirection({values[i], 0, 0}) >> 16;
        if (i < std::size(expected)) {
            EXPECT_EQ(packed, expected[i]) << values[i];
        }
        EXPECT_EQ(packed, uint32_t(bytes[i])) << values[i];
    }
    for (size_t i = 0; i < random.size(); ++i)
        EXPECT_EQ(GrFvfPackDirection({0, 0, random[i]}), 0x808000u | uint32_t(bytes[std::size(values) + i])) << random[i];
    EXPECT_EQ(GrFvfPackDirection({1, 0, 0}), 0x00FF8080u);
    EXPECT_EQ(GrFvfPackDirection({0, 0, -1}), 0x00808000u);
}

// The table holds exactly the 44 keys; every fast path writes the generic
// path's bytes, and the generic path (for these keys and keys without a
// fast path) writes what numpy computes from the format table.
TEST(FvfTest, FastPathsEqualTheGenericPathAndNumpy)
{
    std::vector<GrFvfKey> table;
    for (const GrFvfConverter* c = GrFvfFirstConverter(); c != nullptr; c = GrFvfNextConverter(c))
        table.push_back(c->Key());
    ASSERT_EQ(table.size(), std::size(kFastKeys));
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_TRUE(GrFvfIsEqual(table[i], kFastKeys[i])) << "entry " << i;

    std::vector<GrFvfKey> keys(std::begin(kFastKeys), std::end(kFastKeys));
    // Without a fast path: the packed frame from a source without tangents;
    // every component kind with the index dropped (so transformed and packed
    // from transformed directions); an index and a set written as zeros; a
    // source without index under transform 1 (matrices[0]); 0x107 -> 0x105
    // with transform 0 requested (the table's (0x105, 0x107, 1) serves it).
    const GrFvfKey others[] = {{0x141, 0x105, 0}, {0x17D, 0x33F, 0}, {0x30B, 0x149, 0},
                               {0x005, 0x001, 1}, {0x105, 0x107, 0}, {0x3FF, 0x3FF, 0}};
    keys.insert(keys.end(), std::begin(others), std::end(others));
    EXPECT_EQ(GrFvfFindConverter(others[0]), nullptr);
    EXPECT_NE(GrFvfFindConverter({0x105, 0x107, 1}), nullptr);

    GrRandom rng(44);
    const std::vector<GrMatrix> matrices = grgeo::RandomMatrices(kMatrices, rng);
    std::vector<Conversion> runs;
    GrOracle oracle("grgeo.py");
    for (const GrFvfKey& key : keys) {
        Conversion run{key, grgeo::RandomVertices(key.src, kVertices, kMatrices, rng), {}, {}};
        run.fast = Convert(true, key, run.source, matrices);
        run.generic = Convert(false, key, run.source, matrices);
        EXPECT_EQ(run.fast, run.generic) << std::hex << key.dst << " <- " << key.src << " t" << key.transform;
        oracle.Ask("convert") << key.dst << key.src << key.transform << kVertices << kMatrices;
        for (const GrMatrix& m : matrices)
            for (const auto& row : m.m)
                for (float v : row)
                    oracle.Word(Bits(v));
        for (uint32_t w : run.source)
            oracle.Word(w);
        runs.push_back(std::move(run));
    }
    const auto rows = oracle.Run();
    for (size_t r = 0; r < runs.size(); ++r) {
        const Conversion& run = runs[r];
        const std::vector<double>& row = rows[r];
        ASSERT_EQ(row.size(), run.generic.size() * 2) << r;
        for (size_t i = 0; i < run.generic.size(); ++i) {
            const uint32_t kind = uint32_t(row[2 * i]);
            const double want = row[2 * i + 1];
            const uint32_t got = run.generic[i];
            if (kind == 0) {
                ASSERT_EQ(got, uint32_t(want)) << std::hex << run.key.dst << " <- " << run.key.src << " word " << i;
            } else if (kind == 1) {
                ASSERT_NEAR(Float(got), want, 1e-5 * std::max(1.0, std::fabs(want)))
                    << std::hex << run.key.dst << " <- " << run.key.src << " word " << i;
            } else {
                for (uint32_t shift : {0, 8, 16})
                    ASSERT_LE(std::abs(int((got >> shift) & 0xFF) - int((uint32_t(want) >> shift) & 0xFF)), 1);
                ASSERT_EQ(got >> 24, 0u);
            }
        }
    }
}

TEST(FvfTest, ConversionCases)
{
    GrRandom rng(3);
    const uint32_t size = GrFvfGetVertexSize(0x105);
    // Equal formats: a byte move, also over overlapping ranges.
    {
        Words buffer = grgeo::RandomVertices(0x105, 10, 1, rng);
        Words expected = buffer;
        std::memmove(reinterpret_cast<uint8_t*>(expected.data()) + 2 * size, expected.data(), 6 * size);
        ConvertFvf(buffer.data(), 2, 0x105, buffer.data(), 0x105, 6, nullptr, 0);
        EXPECT_EQ(buffer, expected);
    }
    // Count 0 writes nothing, through a fast path and the generic path.
    {
        Words buffer(16, 0xABABABAB);
        const Words source(16, 0);
        const GrMatrix m = grgeo::Identity();
        ConvertFvf(buffer.data(), 0, 0x105, source.data(), 0x107, 0, &m, 0);
        ConvertFvf(buffer.data(), 0, 0x141, source.data(), 0x105, 0, nullptr, 0);
        EXPECT_EQ(buffer, Words(16, 0xABABABAB));
    }
    // 0x107 -> 0x105 with transform 0 requested: each vertex by the matrix
    // its index byte selects.
    {
        const std::vector<GrMatrix> m = {grgeo::Translation(1, 2, 3), grgeo::Translation(10, 0, 0)};
        const float n = 0.6f;
        const Words source = {Bits(1), Bits(1), Bits(1), 0x100, Bits(n), 0, 0, Bits(0.25f), Bits(0.5f),
                              Bits(1), Bits(1), Bits(1), 0xFF01, Bits(0), Bits(n), 0, Bits(1), Bits(2)};
        Words out(2 * size / 4);
        GrFvfConvert(out.data(), 0, 0x105, source.data(), 0x107, 2, m.data(), 0);
        const Words expected = {Bits(2), Bits(3), Bits(4), Bits(n), 0, 0, Bits(0.25f), Bits(0.5f),
                                Bits(11), Bits(1), Bits(1), Bits(0), Bits(n), 0, Bits(1), Bits(2)};
        EXPECT_EQ(out, expected);
    }
    // The packed frame of a source without tangent and binormal is zeros.
    {
        const Words source = {Bits(1), Bits(2), Bits(3), Bits(0), Bits(0), Bits(1), Bits(0.5f), Bits(0.75f)};
        Words out(8, 0xABABABAB);
        GrFvfConvertVertices(out.data(), 0x141, source.data(), 0x105, 1, nullptr);
        EXPECT_EQ(out, (Words{Bits(1), Bits(2), Bits(3), 0, 0, 0, Bits(0.5f), Bits(0.75f)}));
    }
    // A transform with the index kept is refused; so are keys that drop the
    // index without transforming, and a second converter of a key.
    KV_EXPECT_ASSERTS("GrFvf\\.cpp", "!\\(dstFormat & GR_FVF_MATRIX_INDEX\\)", Words buffer(64); const GrMatrix m = grgeo::Identity();
                      ConvertFvf(buffer.data(), 0, 0x107, buffer.data(), 0x105, 1, &m, 1));
    struct Probe final : GrFvfConverter {
        explicit Probe(const GrFvfKey& key) : GrFvfConverter(key) {}
        void Convert(uint8_t*, uint8_t*, const uint8_t*, uint32_t, const GrMatrix*) const override {}
    };
    KV_EXPECT_ASSERTS("GrFvf\\.cpp", "key\\.transform == 1.*", Probe probe({0x105, 0x107, 0}));
    KV_EXPECT_ASSERTS("GrFvf\\.cpp", "GrFvfFindConverter\\(key\\) == nullptr", Probe probe({0x001, 0x005, 0}));
}

TEST(FvfTest, TextureTransformsMatchNumpy)
{
    GrRandom rng(11);
    const GrFvf format = 0x305;
    const uint32_t size = GrFvfGetVertexSize(format);
    const Words original = grgeo::RandomVertices(format, 12, 1, rng);

    // Flags 0 without translation leaves every byte alone.
    Words untouched = original;
    GrMatrix still = grgeo::Identity();
    still.m[0][0] = 7;
    GrFvfTransformTexCoords(untouched.data(), 0, format, 1, 12, &still);
    EXPECT_EQ(untouched, original);

    // Translation only (both, or one of them zero: a scroll along u or v
    // alone), scale only (flags 2: the cross terms are ignored) and the
    // general form, on set 1 of vertices 3..9.
    GrOracle oracle("grgeo.py");
    std::vector<Words> results;
    struct Case {
        uint32_t flags;
        int zeroRow;   // the row whose translation is zero, or -1
    };
    const Case flagsCases[] = {{0, -1}, {0, 1}, {0, 0}, {GR_MATRIX_SCALE, -1}, {GR_MATRIX_ROTATION, -1},
                               {GR_MATRIX_ROTATION | GR_MATRIX_SCALE, -1}};
    for (const auto [flags, zeroRow] : flagsCases) {
        GrMatrix m = grgeo::RandomMatrices(1, rng)[0];
        m.flags = flags;
        if (zeroRow >= 0) m.m[zeroRow][3] = 0.0f;
        Words vertices = original;
        GrFvfTransformTexCoords(vertices.data(), 3, format, 1, 7, &m);
        for (uint32_t i = 0; i < 12; ++i) {
            const uint32_t at = (i * size + GrFvfGetTexSetOffset(format, 1)) / 4;
            oracle.Ask("texcoords") << flags << m.m[0][0] << m.m[0][1] << m.m[0][3] << m.m[1][0] << m.m[1][1]
                                    << m.m[1][3] << Float(original[at]) << Float(original[at + 1]);
        }
        results.push_back(vertices);
    }
    const auto rows = oracle.Run();
    for (size_t c = 0; c < results.size(); ++c) {
        for (uint32_t i = 0; i < 12; ++i) {
            const uint32_t first = i * size / 4;
            const uint32_t at = (i * size + GrFvfGetTexSetOffset(format, 1)) / 4;
            const bool inRange = i >= 3 && i < 10;
            const std::vector<double>& row = rows[c * 12 + i];
            ASSERT_EQ(row.size(), 2u);
            for (uint32_t k = 0; k < 2; ++k) {
                if (inRange) {
                    EXPECT_NEAR(Float(results[c][at + k]), row[k], 1e-5) << "case " << c << " vertex " << i;
                } else {
                    EXPECT_EQ(results[c][at + k], original[at + k]);
                }
            }
            // Everything but set 1 is left alone.
            for (uint32_t w = first; w < first + size / 4; ++w) {
                if (w != at && w != at + 1) {
                    EXPECT_EQ(results[c][w], original[w]);
                }
            }
        }
    }
    KV_EXPECT_ASSERTS("GrFvf\\.cpp", "set < GrFvfGetTexSetCount\\(format\\)", Words v = original; const GrMatrix m = grgeo::Identity();
                      GrFvfTransformTexCoords(v.data(), 0, format, 2, 1, &m));
}

TEST(FvfTest, DepthsUseThePlaneOfTheIndexWord)
{
    GrRandom rng(5);
    struct Case {
        GrFvf format;
        Words vertices;
    };
    Case cases[] = {{0x107, grgeo::RandomVertices(0x107, 20, 3, rng)}, {0x105, grgeo::RandomVertices(0x105, 20, 1, rng)}};
    // Depths read the whole index word: 300 planes, and index words that
    // differ from planes 0-2 only above the low byte (256-258) among them.
    std::vector<Vec4> planes(300);
    for (Vec4& p : planes) p = {rng.Uniform(-2, 2), rng.Uniform(-2, 2), rng.Uniform(-2, 2), rng.Uniform(-5, 5)};
    for (uint32_t i = 0; i < 20; ++i)
        cases[0].vertices[i * 9 + 3] = i % 2 == 0 ? 256 + i % 3 : rng.Below(300);
    GrOracle oracle("grgeo.py");
    std::vector<std::vector<float>> depths;
    for (const Case& c : cases) {
        std::vector<float> out(20);
        GrFvfComputeDepths(out.data(), c.vertices.data(), c.format, 20, planes.data());
        const uint32_t stride = GrFvfGetVertexSize(c.format) / 4;
        for (uint32_t i = 0; i < 20; ++i) {
            const uint32_t plane = (c.format & GR_FVF_MATRIX_INDEX) ? c.vertices[i * stride + 3] : 0;
            const Vec4& p = planes[plane];
            oracle.Ask("depth") << p.x << p.y << p.z << p.w << Float(c.vertices[i * stride])
                                << Float(c.vertices[i * stride + 1]) << Float(c.vertices[i * stride + 2]);
        }
        depths.push_back(out);
    }
    const auto rows = oracle.Run();
    for (size_t c = 0; c < depths.size(); ++c)
        for (uint32_t i = 0; i < 20; ++i)
            EXPECT_NEAR(depths[c][i], rows[c * 20 + i][0], 1e-5) << "case " << c << " vertex " << i;
}

// The matrices a skinning conversion may select: the highest index word + 1,
// wherever the word sits in the format.
TEST(FvfTest, MatrixBoundIsTheHighestIndexWordPlusOne)
{
    struct Case {
        GrFvf format;
        std::vector<uint32_t> words;
        uint32_t count, bound;
    };
    const Case cases[] = {
        {0x107, {0, 0, 1, 2}, 4, 3},
        {0x107, {5, 0, 1}, 3, 6},            // not only the last vertex
        {0x107, {0, 7, 9}, 2, 8},            // only the first count vertices
        {0x107, {0x12345678}, 1, 0x12345679},
        {0x107, {0xFFFFFFFF}, 1, 0xFFFFFFFF},
        {0x103, {255, 256}, 2, 257},         // the whole word, not its low byte
        {0x002, {4, 1}, 2, 5},               // no position: the word comes first
        {0x105, {9}, 1, 0},                  // no matrix index
        {0x107, {3}, 0, 0},                  // no vertices
    };
    for (const Case& c : cases) {
        const uint32_t stride = GrFvfGetStoredVertexSize(c.format);
        const uint32_t at = (c.format & GR_FVF_POSITION) ? 12 : 0;
        std::vector<uint8_t> bytes(size_t(stride) * c.words.size(), 0xAB);
        for (size_t i = 0; i < c.words.size(); ++i)
            std::memcpy(bytes.data() + i * stride + at, &c.words[i], 4);
        EXPECT_EQ(GrFvfGetMatrixBound(bytes.data(), c.format, c.count), c.bound)
            << std::hex << c.format << " " << c.words[0];
    }
}

}  // namespace
