/*
 * Compiles palettes of transform indices into an integer program, then runs it over one array of
 * matrices that holds the inputs and receives the results. Compilation also gives a map from
 * transform to slot and a slot count, so a caller sizes the array, writes each transform to its
 * mapped slot and only then executes. Fixed layouts pin exact words, while random ones check
 * length, means and flags.
 */
#include "Engine/Gr/GrCombiner.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Engine/Gr/GrMatrix.h"

namespace {

struct Layout {
    // Palettes lie end to end in indices: sizes {1, 2} with indices {0, 0, 1} give palette 0
    // transform 0, and palette 1 transforms 0 and 1.
    std::vector<uint32_t> sizes, indices;
    uint32_t transforms;
};

std::vector<int32_t> Program(const Layout& l, TArray<int32_t>* map = nullptr, uint32_t* slots = nullptr)
{
    TArray<int32_t> ownMap, program;
    const uint32_t n = GrCombinerCompile(static_cast<uint32_t>(l.sizes.size()), l.sizes.data(), l.indices.data(),
                                         l.transforms, map ? map : &ownMap, &program);
    if (slots)
        *slots = n;
    return std::vector<int32_t>(program.begin(), program.end());
}

TEST(GrCombinerTest, ProgramsOfTheExampleLayouts)
{
    struct Row {
        Layout layout;
        std::vector<int32_t> program;
    } rows[] = {
        {{{1}, {0}, 1}, {-1, -1, -1, -1}},
        {{{1, 2}, {0, 0, 1}, 2}, {-1, -1, 1, 0, 1, -1, -1}},
        {{{2}, {0, 1}, 2}, {-1, -1, 0, 0, 1, -1, -1}},
        {{{1, 1}, {0, 0}, 1}, {-1, -1, -1, 0, 1, -1}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Program(r.layout), r.program);
}

TEST(GrCombinerTest, RandomLayoutsHaveTheProgramLengthAndMeans)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        Layout l;
        l.transforms = 1 + random() % 12;
        const uint32_t palettes = 1 + random() % 8;
        uint32_t references = 0;
        for (uint32_t g = 0; g < palettes; ++g) {
            const uint32_t n = 1 + random() % 4;
            l.sizes.push_back(n);
            references += n;
            for (uint32_t i = 0; i < n; ++i)
                l.indices.push_back(random() % l.transforms);
        }
        TArray<int32_t> map;
        uint32_t slotCount = 0;
        const std::vector<int32_t> words = Program(l, &map, &slotCount);
        // The transforms each palette names, and which indices sit alone in
        // their best palette (fewest indices, then highest slot).
        uint32_t alone = 0;
        for (uint32_t t = 0; t < l.transforms; ++t) {
            // Sizes go up to 4, so 5 marks a transform that no palette names, which must not count
            // as alone.
            uint32_t bestSize = 5, at = 0;
            for (uint32_t g = 0; g < palettes; ++g) {
                for (uint32_t i = 0; i < l.sizes[g]; ++i)
                    if (l.indices[at + i] == t && l.sizes[g] <= bestSize)
                        bestSize = l.sizes[g];
                at += l.sizes[g];
            }
            alone += bestSize == 1;
        }
        // For sizes {1, 2} and indices {0, 0, 1} this is 3 - 2 + 2 + 4 = 7. A lone index gives 1 -
        // 2, which wraps as unsigned until 1 + 4 brings it to 4.
        ASSERT_EQ(words.size(), references - 2 * alone + palettes + 4);

        // Set each transform, run, and compare each palette slot with the
        // mean of its transforms.
        std::vector<GrMatrix> slots(slotCount);
        std::vector<GrMatrix> transforms(l.transforms);
        for (uint32_t t = 0; t < l.transforms; ++t) {
            for (auto& row : transforms[t].m)
                for (float& v : row)
                    v = static_cast<float>(random() % 1000) / 8.0f;
            transforms[t].flags = 1u << (t % 5);
            // Execution overwrites slots in place, so the untouched copies in transforms serve for
            // the expected values.
            slots[map[t]] = transforms[t];
        }
        TArray<int32_t> program;
        program.Append(words.data(), static_cast<uint32_t>(words.size()));
        ASSERT_EQ(GrCombinerExecute(program, slots.data(), slotCount), -1);
        uint32_t at = 0;
        for (uint32_t g = 0; g < palettes; ++g) {
            const uint32_t n = l.sizes[g];
            uint32_t flags = 0;
            for (uint32_t i = 0; i < n; ++i)
                flags |= transforms[l.indices[at + i]].flags;
            EXPECT_EQ(slots[g].flags, flags);
            for (uint32_t r = 0; r < 3; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    double sum = 0;
                    // An index repeated within a palette counts each time in both sum and n, but
                    // changes nothing in the OR of the flags.
                    for (uint32_t i = 0; i < n; ++i)
                        sum += transforms[l.indices[at + i]].m[r][c];
                    EXPECT_NEAR(slots[g].m[r][c], sum / n, 1e-3) << round << " palette " << g;
                }
            }
            at += n;
        }
    }
}

TEST(GrCombinerTest, BadSlotStopsAtItsInstruction)
{
    TArray<int32_t> program;
    const int32_t words[] = {-1, -1, 0, 7, 1, -1, -1};
    program.Append(words, 7);
    GrMatrix slots[4]{};
    // Slot 7 is outside the 4 given; the result is 2, where the instruction starts, not 3, where
    // the 7 stands.
    EXPECT_EQ(GrCombinerExecute(program, slots, 4), 2);
}

}  // namespace
