// The layer-to-stage compiler against the worked examples of its behaviour:
// each case compiles every pass under the given limits, completes the
// records as the layer form does (texture = the layer, coordinate source =
// the layer's, no transform) and compares all words.

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrStage.h"

namespace {

using Words = std::vector<int64_t>;   // 9 words per record, compared as signed
// The coordinate source expected in records that have no texture, those with -1 in the fifth word.
constexpr int64_t X = 0x7FFFFFFF;

struct StageCase {
    const char* name;
    std::vector<uint32_t> ops;
    std::vector<uint32_t> flags;
    // Coordinate source per layer; empty means 0 for every layer.
    std::vector<int32_t> sources;
    std::vector<uint32_t> limits;           // one per pass asked for
    std::vector<std::vector<Words>> passes;  // expected records per pass
    bool lastAtEnd;
};

// The order of the words here is the order in the expected tables below. Widening to 64 bits keeps
// -1 as -1 and lets large flag words stay positive.
Words WordsOf(const GrLayerRecord& r)
{
    return {int64_t(r.argFlags), int64_t(r.colourMode), int64_t(r.alphaMode), int64_t(r.layerFlags),
            r.texture, r.coordSource, r.transform, r.pixelProgram, r.vertexProgram};
}

// The pass's limit goes in as the room for records and comes back as the number written. Passes
// must therefore be compiled in order on the same limits array, because a later pass relies on the
// counts left by the earlier ones.
std::vector<Words> CompilePass(const StageCase& c, uint32_t pass, std::vector<uint32_t>* limits, uint32_t* last)
{
    std::vector<GrLayerRecord> records((*limits)[pass]);
    EXPECT_TRUE(GrStageCompile(uint32_t(c.ops.size()), c.ops.data(), c.flags.data(), pass, limits->data(),
                               records.data(), last));
    // Cut to the written count before completing, so that unused records are neither filled in nor
    // compared. At this stage texture holds the layer's index, which is what picks the source
    // below.
    records.resize((*limits)[pass]);
    for (GrLayerRecord& r : records)
        if (r.texture >= 0) {
            r.coordSource = c.sources.empty() ? 0 : c.sources[size_t(r.texture)];
            r.transform = -1;
        }
    GrStageComplete(records.data(), uint32_t(records.size()));
    std::vector<Words> out;
    for (const GrLayerRecord& r : records)
        out.push_back(WordsOf(r));
    return out;
}

TEST(GrStageTest, WorkedExamples)
{
    // The plain end record: no texture, and 24 as alpha mode. The end record counts towards the
    // limit, so limit 3 leaves room for two layers.
    const Words end0 = {0, 0, 24, 0, -1, X, -1, -1, -1};
    // A layer that opens a later pass gets mode 0, and its own mode moves to the end record: in
    // "0,3,3 under limit 3" layer 2 becomes {0x1, 0, ...} and the end record carries the 3. In
    // "own combine drawn first" layer 1 comes first and layer 0 follows with 22, the converse of
    // mode 7. When limit 2 splits that pair, layer 0 has a pass to itself and the end record
    // carries 7 unchanged.
    const std::vector<StageCase> cases = {
        {"modulate with vertex colour", {0}, {0x22}, {}, {8},
         {{{0x401, 13, 16, 0x22, 0, 0, -1, -1, -1}, end0}}, true},
        {"0,3,3 under limit 3", {0, 3, 3}, {0, 0, 0}, {}, {3, 8},
         {{{0x1, 0, 16, 0, 0, 0, -1, -1, -1}, {0x1, 3, 16, 0, 1, 0, -1, -1, -1}, end0},
          {{0x1, 0, 16, 0, 2, 0, -1, -1, -1}, {0, 3, 24, 0, -1, X, -1, -1, -1}}},
         true},
        {"new pass is wireframe throughout", {0, 0}, {0, 0x400000}, {}, {8, 8},
         {{{0x1, 0, 16, 0, 0, 0, -1, -1, -1}, end0},
          {{0x1, 0, 16, 0x400000, 1, 0, -1, -1, -1}, {0, 0, 24, 0x400000, -1, X, -1, -1, -1}}},
         true},
        {"own combine drawn first", {0, 7}, {0, 0x22}, {0, 1}, {8},
         {{{0x403, 13, 0, 0x22, 1, 1, -1, -1, -1}, {0x1, 22, 16, 0, 0, 0, -1, -1, -1}, end0}}, true},
        {"own combine split by limits 2, 8", {0, 7}, {0, 0x22}, {0, 1}, {2, 8},
         {{{0x403, 13, 0, 0x22, 1, 1, -1, -1, -1}, end0},
          {{0x3, 0, 0, 0, 0, 0, -1, -1, -1}, {0, 7, 24, 0, -1, X, -1, -1, -1}}},
         true},
        {"3,3,3 one additive pass", {3, 3, 3}, {0, 0, 0}, {}, {8},
         {{{0x1, 0, 16, 0, 0, 0, -1, -1, -1}, {0x1, 3, 16, 0, 1, 0, -1, -1, -1}, {0x1, 3, 16, 0, 2, 0, -1, -1, -1},
           {0, 3, 24, 0, -1, X, -1, -1, -1}}},
         true},
        {"3,13 two passes", {3, 13}, {0, 0}, {}, {8, 8},
         {{{0x1, 0, 16, 0, 0, 0, -1, -1, -1}, {0, 3, 24, 0, -1, X, -1, -1, -1}},
          {{0x1, 0, 16, 0, 1, 0, -1, -1, -1}, {0, 13, 24, 0, -1, X, -1, -1, -1}}},
         true},
        {"texture-less layer selects the vertex colour", {0}, {0x200022}, {}, {8},
         {{{0x10, 0, 16, 0x200022, -1, X, -1, -1, -1}, end0}}, true},
        {"carried flag 0x80000 reaches later passes", {3, 13}, {0x80000, 0}, {}, {8, 8},
         {{{0x1, 0, 16, 0x80000, 0, 0, -1, -1, -1}, {0, 3, 24, 0x80000, -1, X, -1, -1, -1}},
          {{0x1, 0, 16, 0x80000, 1, 0, -1, -1, -1}, {0, 13, 24, 0x80000, -1, X, -1, -1, -1}}},
         true},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because compiling overwrites the limits; it is shared by all passes of the case
        // so that pass 1 sees the count of pass 0.
        std::vector<uint32_t> limits = c.limits;
        for (uint32_t p = 0; p < c.passes.size(); ++p) {
            // Neither 0 nor 1, so a call that leaves the flag unwritten fails the check.
            uint32_t last = 7;
            EXPECT_EQ(CompilePass(c, p, &limits, &last), c.passes[p]) << "pass " << p;
            EXPECT_EQ(limits[p], c.passes[p].size());
            EXPECT_EQ(last, p + 1 == c.passes.size() && c.lastAtEnd ? 1u : 0u) << "pass " << p;
        }
    }
}

TEST(GrStageTest, PassBeyondTheLastIsRefused)
{
    const uint32_t ops[] = {0};
    const uint32_t flags[] = {0};
    // The 2 is the count pass 0 has for one layer: its record and the end record. Nothing is left
    // for pass 1, so the call returns false and still reports the last pass as reached.
    uint32_t limits[] = {2, 8};
    GrLayerRecord records[8];
    uint32_t last = 0;
    EXPECT_FALSE(GrStageCompile(1, ops, flags, 1, limits, records, &last));
    EXPECT_EQ(last, 1u);
}

TEST(GrStageTest, BlendModeProperties)
{
    // Indexed by mode. Modes 0, 3, 6, 13 and 14 are their own converse, 9 and 10 swap, as do 11
    // and 12, and the others map to values above 15. Mode 16, past the table, gives GR_BLEND_NONE.
    const uint32_t converse[] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, 24};
    for (uint32_t m = 0; m < 16; ++m)
        EXPECT_EQ(GrStageConverse(m), converse[m]) << m;
    EXPECT_EQ(GrStageConverse(16), GR_BLEND_NONE);
    EXPECT_TRUE(GrStageIsAlphaCoupled(7));
    EXPECT_TRUE(GrStageIsAlphaCoupled(11));
    EXPECT_FALSE(GrStageIsAlphaCoupled(0));
    EXPECT_FALSE(GrStageIsAlphaCoupled(13));
    // The bits are judged together: 0x2 gives 3 beside 0x1 but 7 beside 0x100000. 0x8 alone asks
    // for no combine.
    EXPECT_EQ(GrStageCombineMode(0x1 | 0x2), 3u);
    EXPECT_EQ(GrStageCombineMode(0x100000 | 0x2), 7u);
    EXPECT_EQ(GrStageCombineMode(0x4), 14u);
    EXPECT_EQ(GrStageCombineMode(0x8), GR_BLEND_NONE);
}

TEST(GrStageDeathTest, EarlierPassWithAnotherCountAsserts)
{
    // {3, 13}: pass 0 comes out with 2 records, not the 3 recorded for it.
    const uint32_t ops[] = {3, 13};
    const uint32_t flags[] = {0, 0};
    // As room for pass 0 the 3 would do, but in a call for pass 1 this entry must be the count
    // pass 0 really came out with.
    uint32_t limits[] = {3, 8};
    GrLayerRecord records[8];
    uint32_t last = 0;
    EXPECT_DEATH(GrStageCompile(2, ops, flags, 1, limits, records, &last), "");
}

TEST(GrStageTest, RandomLayersEndAndRespectLimits)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        // The fixed seed gives the same layers on every run. The low 8 bits are dropped because
        // they repeat after short periods in a generator of this kind, and the modulo operations
        // below would use exactly those.
        seed = seed * 1103515245 + 12345;
        return seed >> 8;
    };
    const uint32_t combine[] = {0, 0x1, 0x2, 0x4, 0x100000};
    const uint32_t source[] = {0, 0x8, 0x20, 0x10, 0x40, 0x8 | 0x10, 0x20 | 0x40};
    for (int round = 0; round < 3000; ++round) {
        const uint32_t n = 1 + next() % 6;
        std::vector<uint32_t> ops(n), flags(n);
        for (uint32_t i = 0; i < n; ++i) {
            ops[i] = next() % 16;
            uint32_t f = combine[next() % 5];
            // Combine bits 0x1, 0x2 and 0x4 get a source as well; the index starts at 1 to skip
            // the empty entry.
            if (f != 0 && f != 0x100000)
                f |= source[1 + next() % 6];
            if (f != 0 && next() % 4 == 0)
                f |= 0x200000;
            if (next() % 8 == 0)
                f |= 0x400000;
            if (next() % 8 == 0)
                f |= 0x80000;
            flags[i] = f;
        }
        // One limit from 2 to 8 for all passes. 2 is the least that can work: one layer and the
        // end record.
        std::vector<uint32_t> limits(64, 2 + next() % 7);
        for (uint32_t p = 0; p < 64; ++p) {
            // Kept because the call replaces limits[p] with the count written, which must not
            // exceed it.
            const uint32_t limit = limits[p];
            std::vector<GrLayerRecord> records(limit);
            uint32_t last = 0;
            if (!GrStageCompile(n, ops.data(), flags.data(), p, limits.data(), records.data(), &last))
                break;
            ASSERT_LE(limits[p], limit);
            ASSERT_EQ(records[limits[p] - 1].alphaMode, GR_BLEND_END);
            if (last)
                break;
            // 64 passes are far more than 6 layers can need, so reaching the last one without the
            // final flag means the compiler does not come to an end.
            ASSERT_LT(p, 63u) << "no final pass";
        }
    }
}

}  // namespace
