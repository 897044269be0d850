// The record loop both back ends share: results, the lengths a handler
// consumes, the layouts that are programming errors, and the owner thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Engine/Dx9/Dx9DdiLoop.h"

namespace {

// Records of two words plus `extra` words, opcode and size from the list.
std::vector<uint32_t> Records(std::initializer_list<std::pair<uint32_t, uint32_t>> list)
{
    std::vector<uint32_t> words;
    for (const auto& [opcode, extra] : list) {
        words.push_back(8 + 4 * extra);
        words.push_back(opcode);
        words.insert(words.end(), extra, 0);
    }
    return words;
}

TEST(Dx9DdiLoopTest, ResultsAndConsumedLengths)
{
    // Each record answers the number in its first payload word; 2 and 3 fold to 0.
    std::vector<uint32_t> words = Records({{26, 1}, {27, 1}, {6, 1}});
    words[2] = 9;
    words[5] = 3;
    words[8] = 6;
    std::vector<uint32_t> seen;
    auto run = [&](uint32_t count) {
        seen.clear();
        return Dx9DdiWalk(words.data(), count, "test", [&](const DdiRecord* head, uint32_t, uint32_t*, uint32_t) {
            seen.push_back(head->opcode);
            return reinterpret_cast<const uint32_t*>(head)[2];
        });
    };
    EXPECT_EQ(run(36), 6u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{26, 27, 6}));
    EXPECT_EQ(run(24), 0u);
    EXPECT_EQ(run(0), 0u);
    EXPECT_TRUE(seen.empty());

    // A handler that consumes the rest (a draw batch) ends the walk; one that
    // skips its record keeps the result so far.
    uint32_t calls = 0;
    uint32_t result = Dx9DdiWalk(words.data(), 36, "test",
                                 [&](const DdiRecord*, uint32_t left, uint32_t* advance, uint32_t previous) {
                                     ++calls;
                                     if (calls == 1)
                                         return 9u;
                                     *advance = left;
                                     return previous;
                                 });
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(result, 9u);
}

TEST(Dx9DdiLoopTest, BadLayoutsAssert)
{
    auto ok = [](const DdiRecord*, uint32_t, uint32_t*, uint32_t) { return 0u; };
    std::vector<uint32_t> small = {4, 26};
    EXPECT_DEATH(Dx9DdiWalk(small.data(), 8, "test", ok), "");
    std::vector<uint32_t> past = Records({{26, 2}});
    EXPECT_DEATH(Dx9DdiWalk(past.data(), 12, "test", ok), "");
    EXPECT_DEATH(Dx9DdiWalk(past.data(), 4, "test", ok), "");
    std::vector<uint32_t> createFirst = Records({{DDI_OP_CREATE_DEVICE, 0}, {26, 0}});
    EXPECT_DEATH(Dx9DdiWalk(createFirst.data(), 16, "test", ok), "");
    auto tooFar = [](const DdiRecord*, uint32_t left, uint32_t* advance, uint32_t) {
        *advance = left + 4;
        return 0u;
    };
    EXPECT_DEATH(Dx9DdiWalk(past.data(), 16, "test", tooFar), "");
}

TEST(Dx9DdiLoopTest, OwnerThread)
{
    uint32_t owner = 0;
    Dx9DdiCheckThread(&owner, "test");
    EXPECT_NE(owner, 0u);
    Dx9DdiCheckThread(&owner, "test");
    EXPECT_DEATH(std::thread([&] { Dx9DdiCheckThread(&owner, "test"); }).join(), "");
    uint32_t other = 0;
    std::thread([&] { Dx9DdiCheckThread(&other, "test"); }).join();
    EXPECT_NE(other, owner);
}

}   // namespace
