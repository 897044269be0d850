// The random generator and the shuffle against Python models of their
// definitions. The generator's step is not the textbook minimal-standard
// one, so the test also shows that the textbook generator differs.
#include "Services/Random/Random.h"

#include "Core/Basics/Tests/PythonOracle.h"
#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <sstream>
#include <vector>

namespace {

// Runs fixed Python models of a seeded generator and a shuffle and holds the C++ code to the
// numbers they print. The script writes five lines in a set order: a fold count with a comparison
// flag, 1000 values from seed 0, 50 from seed 987654321, and two shuffled index lists. Each test
// runs the script afresh and reads its lines from the top, so the order of the prints and of the
// ReadLine calls must change together.
const char kModels[] = R"(
import sys
def step(x):
    v = (48271 * x - 2147483647 * (x // 44488)) & 0xFFFFFFFF
    folded = v > 0x7FFFFFFF
    if folded:
        v = (v + 0x80000000) & 0xFFFFFFFF
    if v == 0:
        v = 123459876
    return v, folded
def sequence(seed, n):
    x = seed or 123459876
    out, folds = [], 0
    for i in range(n):
        x, f = step(x)
        folds += f
        out.append(x)
    return out, folds
def shuffle(seed, items):
    items = list(items)
    x = seed or 123459876
    for i in range(len(items) - 1):
        x, _ = step(x)
        r = x % (len(items) - i)
        if r:
            items[i], items[i + r] = items[i + r], items[i]
    return items
ours, folds = sequence(0, 1000)
textbook = []
x = 123459876
for i in range(1000):
    x = x * 48271 % 2147483647
    textbook.append(x)
print(folds, int(ours == textbook))
print(' '.join(map(str, ours)))
print(' '.join(map(str, sequence(987654321, 50)[0])))
print(' '.join(map(str, shuffle(77, range(10)))))
print(' '.join(map(str, shuffle(5, range(3)))))
)";

// Takes one line off the stream and splits it into numbers, so successive calls walk through the
// script's output. An empty line, or a stream at its end, gives an empty vector rather than an
// error.
std::vector<uint32_t> ReadLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    std::istringstream words(line);
    std::vector<uint32_t> values;
    for (uint32_t v; words >> v;)
        values.push_back(v);
    return values;
}

TEST(RandomLcg, SequencesMatchTheModelOfTheStep)
{
    std::istringstream model(coretest::RunPython(kModels));
    uint32_t folds = 0, textbookEqual = 1;
    model >> folds >> textbookEqual;
    // The extraction stops in front of the newline that ends the first line. Without dropping it,
    // the next ReadLine would return an empty vector.
    model.ignore();
    // The run takes the folding branch, and the textbook generator gives
    // another sequence.
    EXPECT_GT(folds, 0u);
    EXPECT_EQ(textbookEqual, 0u);

    const std::vector<uint32_t> expected = ReadLine(model);
    // Stops the test on short output, since the loop below would otherwise pass without comparing
    // anything.
    ASSERT_EQ(expected.size(), 1000u);
    // Two generators run in step: seed 0 must be replaced by 123459876, so both have to give the
    // same values throughout.
    RandomLcg zero, named;
    RandomLcgSeed(&zero, 0);
    RandomLcgSeed(&named, 123459876);
    EXPECT_EQ(zero.seed, 123459876u);
    for (uint32_t want : expected) {
        const uint32_t a = RandomLcgNext(&zero);
        EXPECT_EQ(a, want);
        EXPECT_EQ(RandomLcgNext(&named), a);
        EXPECT_GE(a, 1u);
        EXPECT_LE(a, 0x7FFFFFFFu);
    }
    // A second seed covers a start other than the default; its values are the next unread line.
    RandomLcg other;
    RandomLcgSeed(&other, 987654321);
    for (uint32_t want : ReadLine(model))
        EXPECT_EQ(RandomLcgNext(&other), want);
}

TEST(ShuffleArray, PermutesAsTheModelDoes)
{
    std::istringstream model(coretest::RunPython(kModels));
    for (int i = 0; i < 3; ++i)   // the generator's lines
        ReadLine(model);
    const std::vector<uint32_t> ten = ReadLine(model);
    const std::vector<uint32_t> three = ReadLine(model);

    std::vector<uint32_t> items(10);
    std::iota(items.begin(), items.end(), 0u);
    // The result is the count less one, which is also the number of draws in the model: 10 items
    // give 9.
    EXPECT_EQ(ShuffleArray(77, 10, sizeof(uint32_t), items.data()), 9);
    EXPECT_EQ(items, ten);

    // Elements larger than the swap buffer move whole.
    struct Big {
        uint32_t id;
        uint8_t fill[600];
    };
    std::vector<Big> bigs(3);
    for (uint32_t i = 0; i < 3; ++i) {
        bigs[i].id = i;
        // The fill byte is tied to the id (id 0 has bytes of 1, id 2 has bytes of 3), so an
        // element moved only in part shows up as a mismatch.
        std::memset(bigs[i].fill, static_cast<int>(i + 1), sizeof(bigs[i].fill));
    }
    EXPECT_EQ(ShuffleArray(5, 3, sizeof(Big), bigs.data()), 2);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bigs[i].id, three[i]);
        for (uint8_t b : bigs[i].fill)
            ASSERT_EQ(b, bigs[i].id + 1);
    }

    uint32_t one = 42;
    EXPECT_EQ(ShuffleArray(1, 1, sizeof(one), &one), 0);
    EXPECT_EQ(one, 42u);
    // The same rule carried down to no elements gives -1, and the array pointer may then be null.
    EXPECT_EQ(ShuffleArray(1, 0, sizeof(one), nullptr), -1);
}

} // namespace
