// The dependency list: the parse results and what stays loaded after an
// error, the resolution order (dependencies first, each BaseId once, the
// no-expansion form), missing dependencies and cycles ending with a log line
// instead of the program, the first of two records of one BaseId kept,
// FcDep2's pairs, and random and mutated lists that must end cleanly.
#include "Products/Kv/Content/FcDep.h"

#include "Products/Kv/Content/Tests/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

std::vector<uint8_t> Bytes(const Words& words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    if (!words.empty())
        std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

uint32_t Load(const Words& words)
{
    const std::vector<uint8_t> bytes = Bytes(words);
    return FcDepLoad(static_cast<uint32_t>(bytes.size()), bytes.data());
}

Pairs ToPairs(const TArray<FcDepPair>& array)
{
    Pairs out;
    for (uint32_t i = 0; i < array.Count(); ++i)
        out.emplace_back(array[i].fileId, array[i].baseId);
    return out;
}

// Resolves the BaseIds in one call of a fresh pass.
Pairs Resolve(const Words& baseIds, uint32_t noExpansion = 0)
{
    TArray<FcDepPair> pairs;
    for (uint32_t id : baseIds)
        pairs.Add(FcDepPair {0, id});
    FcDepSort* sort = nullptr;
    FcDepResolve(&pairs, &sort, noExpansion);
    FcDepSortDestroy(sort);
    return ToPairs(pairs);
}

Pairs All()
{
    TArray<FcDepPair> pairs;
    FcDepGetAll(&pairs);
    return ToPairs(pairs);
}

class FcDepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FcDepFreeAll();
        m_log.Clear();
    }
    void TearDown() override { FcDepFreeAll(); }

    content::LogCapture m_log;
};

// File ids A..E of the Part's example: {A, B, C, 0} and {E, C, 0}.
constexpr uint32_t A = 0x10001, B = 0x2001, C = 0x2002, E = 0x10002;

TEST_F(FcDepTest, ParseResultsAndWhatStaysLoaded)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t error;
        Pairs loaded;
    };
    auto withTail = [](const Words& words, std::vector<uint8_t> tail) {
        std::vector<uint8_t> bytes = Bytes(words);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    const std::vector<Case> cases = {
        {"version only", Bytes({0}), FCDEP_OK, {}},
        {"three bytes", {0, 0, 0}, FCDEP_ERROR_SHORT, {}},
        {"empty", {}, FCDEP_ERROR_SHORT, {}},
        {"version 1", Bytes({1, A, B, 0}), FCDEP_ERROR_VERSION, {}},
        {"two records", Bytes({0, A, B, C, 0, E, C, 0}), FCDEP_OK, {{A, B}, {E, C}}},
        {"FileId 0 after a record", Bytes({0, E, C, 0, 0, B, 0}), FCDEP_ERROR_FILE_ID, {{E, C}}},
        {"BaseId 0", Bytes({0, E, C, 0, A, 0, 0}), FCDEP_ERROR_BASE_ID, {{E, C}}},
        {"no terminator at the end", Bytes({0, E, C, 0, A, B, C}), FCDEP_ERROR_UNTERMINATED, {{E, C}}},
        {"no room for a dependency list", Bytes({0, A, B}), FCDEP_ERROR_UNTERMINATED, {}},
        {"BaseId past the end", Bytes({0, E, C, 0, A}), FCDEP_ERROR_SHORT, {{E, C}}},
        {"stray bytes after the last record", withTail({0, E, C, 0}, {1, 2}), FCDEP_ERROR_SHORT, {{E, C}}},
        {"a dependency word cut short", withTail({0, A, B}, {5, 0}), FCDEP_ERROR_UNTERMINATED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FcDepFreeAll();
        EXPECT_EQ(FcDepLoad(static_cast<uint32_t>(c.bytes.size()), c.bytes.data()), c.error);
        EXPECT_EQ(All(), c.loaded);
        TArray<FcDepPair> parsed;
        EXPECT_EQ(FcDep2(static_cast<uint32_t>(c.bytes.size()), c.bytes.data(), &parsed), c.error);
        EXPECT_EQ(ToPairs(parsed), c.loaded);
    }
    EXPECT_EQ(FcDepLoad(16, nullptr), FCDEP_ERROR_SHORT);
    TArray<FcDepPair> none;
    EXPECT_EQ(FcDep2(16, nullptr, &none), FCDEP_ERROR_SHORT);
    EXPECT_EQ(none.Count(), 0u);
}

TEST_F(FcDepTest, ResolvesDependenciesFirstAndEachBaseIdOnce)
{
    ASSERT_EQ(Load({0, A, B, C, 0, E, C, 0}), FCDEP_OK);
    EXPECT_EQ(Resolve({B}), (Pairs {{E, C}, {A, B}}));
    EXPECT_EQ(Resolve({B, B}), (Pairs {{E, C}, {A, B}}));
    EXPECT_EQ(Resolve({B}, 1), (Pairs {{A, B}}));
    EXPECT_EQ(Resolve({C, B}), (Pairs {{E, C}, {A, B}}));
    EXPECT_EQ(Resolve({0x9999, B}), (Pairs {{E, C}, {A, B}}));   // a BaseId the list does not name is dropped
    EXPECT_EQ(m_log.Count("FcDep"), 0);
}

TEST_F(FcDepTest, TheFirstRequestedBaseIdResolvesFirstAndDiamondsEmitOnce)
{
    // 1 -> {2, 3}, 2 -> {4}, 3 -> {4}, 5 -> {}: dependencies are walked from
    // the last listed one, so 3's branch comes out before 2's.
    ASSERT_EQ(Load({0, 0x101, 1, 2, 3, 0, 0x102, 2, 4, 0, 0x103, 3, 4, 0, 0x104, 4, 0, 0x105, 5, 0}), FCDEP_OK);
    EXPECT_EQ(Resolve({5, 1}), (Pairs {{0x105, 5}, {0x104, 4}, {0x103, 3}, {0x102, 2}, {0x101, 1}}));
    EXPECT_EQ(Resolve({1, 5}), (Pairs {{0x104, 4}, {0x103, 3}, {0x102, 2}, {0x101, 1}, {0x105, 5}}));
}

TEST_F(FcDepTest, MissingDependenciesAndCyclesEndWithALogLine)
{
    // 1 -> {2, 7 (no record)}, 2 -> {3}, 3 -> {1, 3}: a cycle back to 1 and one onto itself.
    ASSERT_EQ(Load({0, 0x101, 1, 2, 7, 0, 0x102, 2, 3, 0, 0x103, 3, 1, 3, 0}), FCDEP_OK);
    EXPECT_EQ(Resolve({1}), (Pairs {{0x103, 3}, {0x102, 2}, {0x101, 1}}));
    EXPECT_EQ(m_log.Count("FcDep (0x7, 0x101:0x1)"), 1);
    EXPECT_EQ(m_log.Count("cyclic dependency at 0x101:0x1"), 1);
    EXPECT_EQ(m_log.Count("cyclic dependency at 0x103:0x3"), 1);
    // The marks of the cut expansion are gone: the next pass cuts the cycle
    // where it closes from its own start.
    EXPECT_EQ(Resolve({2}), (Pairs {{0x101, 1}, {0x103, 3}, {0x102, 2}}));
}

TEST_F(FcDepTest, ASecondRecordOfOneBaseIdKeepsTheFirst)
{
    ASSERT_EQ(Load({0, A, B, 0, E, B, C, 0}), FCDEP_OK);
    EXPECT_EQ(All(), (Pairs {{A, B}}));
    EXPECT_EQ(Resolve({B}), (Pairs {{A, B}}));
    EXPECT_EQ(m_log.Count("second record of 0x2001"), 1);
    // A later list adds to the loaded records; its own repeat is ignored too.
    ASSERT_EQ(Load({0, E, C, 0, 0x10003, B, 0}), FCDEP_OK);
    EXPECT_EQ(All(), (Pairs {{A, B}, {E, C}}));
    EXPECT_EQ(FcDepCount(), 2u);
}

TEST_F(FcDepTest, OneScratchSetServesSeveralResolutionsOfAPass)
{
    ASSERT_EQ(Load({0, A, B, C, 0, E, C, 0}), FCDEP_OK);
    FcDepSort* sort = nullptr;
    TArray<FcDepPair> first;
    first.Add(FcDepPair {0, B});
    FcDepResolve(&first, &sort, 0);
    ASSERT_NE(sort, nullptr);
    FcDepSort* const kept = sort;
    TArray<FcDepPair> second;
    second.Add(FcDepPair {0, C});
    FcDepResolve(&second, &sort, 0);
    EXPECT_EQ(sort, kept);
    EXPECT_EQ(ToPairs(first), (Pairs {{E, C}, {A, B}}));
    EXPECT_EQ(ToPairs(second), (Pairs {{E, C}}));
    FcDepSortDestroy(sort);
}

// A large random acyclic list: every output file comes after the files it
// depends on, and each requested BaseId's closure comes out exactly once.
TEST_F(FcDepTest, RandomListsResolveInDependencyOrder)
{
    std::mt19937 random(7);
    constexpr uint32_t kRecords = 3000;
    std::map<uint32_t, Words> deps;
    Words list = {0};
    for (uint32_t base = 1; base <= kRecords; ++base) {
        list.push_back(0x100000 + base);
        list.push_back(base);
        const uint32_t count = base > 1 ? random() % 5 : 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t dep = 1 + random() % (base - 1);   // only older records: acyclic
            list.push_back(dep);
            deps[base].push_back(dep);
        }
        list.push_back(0);
    }
    ASSERT_EQ(Load(list), FCDEP_OK);
    ASSERT_EQ(FcDepCount(), kRecords);

    const Words requested = {kRecords, kRecords / 2, 17, kRecords};
    const Pairs out = Resolve(requested);
    std::set<uint32_t> closure;
    Words todo(requested);
    while (!todo.empty()) {
        const uint32_t base = todo.back();
        todo.pop_back();
        if (closure.insert(base).second)
            todo.insert(todo.end(), deps[base].begin(), deps[base].end());
    }
    std::map<uint32_t, size_t> position;
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].first, 0x100000 + out[i].second);
        EXPECT_TRUE(position.emplace(out[i].second, i).second) << "twice: " << out[i].second;
    }
    EXPECT_EQ(position.size(), closure.size());
    for (const auto& [base, at] : position) {
        for (uint32_t dep : deps[base])
            EXPECT_LT(position.at(dep), at) << base << " before its dependency " << dep;
    }
}

// The ids a downloaded list may use: the client's own range (below 4096)
// and the staging space (bit 31) are refused, and so is an id two records
// share in any role; one record may name one id as its FileId and BaseId.
TEST_F(FcDepTest, CheckIdsRefusesTheClientsRangeAndSharedIds)
{
    struct Case {
        const char* name;
        Words words;
        uint32_t error;
    };
    const Case cases[] = {
        {"two good records", {0, 0x5001, 0x4001, 0x4002, 0, 0x5002, 0x4002, 0}, FCDEP_OK},
        {"a FileId equal to its own BaseId", {0, 0x4001, 0x4001, 0}, FCDEP_OK},
        {"the list's own BaseIds", {0, 0x5001, 4096, 0, 0x5002, 4102, 0}, FCDEP_OK},
        {"BaseId 1", {0, 0x5001, 1, 0}, FCDEP_ERROR_IDS},
        {"BaseId 4095", {0, 0x5001, 4095, 0}, FCDEP_ERROR_IDS},
        {"FileId 3", {0, 3, 0x4001, 0}, FCDEP_ERROR_IDS},
        {"a staging FileId", {0, 0x80005001, 0x4001, 0}, FCDEP_ERROR_IDS},
        {"a staging BaseId", {0, 0x5001, 0x80004001, 0}, FCDEP_ERROR_IDS},
        {"two records of one BaseId", {0, 0x5001, 0x4001, 0, 0x5002, 0x4001, 0}, FCDEP_ERROR_IDS},
        {"two records of one FileId", {0, 0x5001, 0x4001, 0, 0x5001, 0x4002, 0}, FCDEP_ERROR_IDS},
        {"a BaseId that is another's FileId", {0, 0x5001, 0x4001, 0, 0x5002, 0x5001, 0}, FCDEP_ERROR_IDS},
        {"a parse error first", {0, 0x5001, 1}, FCDEP_ERROR_UNTERMINATED},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Bytes(c.words);
        EXPECT_EQ(FcDepCheck(static_cast<uint32_t>(bytes.size()), bytes.data()), c.error) << c.name;
    }
    EXPECT_EQ(m_log.Count("FcDep: record 0x5001:0x1 names an id outside the downloads"), 1);
    EXPECT_EQ(m_log.Count("FcDep: id 0x4001 is named by two records"), 1);
}

// Random and mutated lists load and resolve without a crash or a hang.
TEST_F(FcDepTest, RandomAndMutatedListsEndCleanly)
{
    std::mt19937 random(11);
    const Words good = {0, 0x101, 1, 2, 3, 0, 0x102, 2, 3, 0, 0x103, 3, 1, 0, 0x104, 4, 0};
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes;
        if (round % 2 == 0) {
            bytes = Bytes(good);
            const uint32_t flips = 1 + random() % 4;
            for (uint32_t k = 0; k < flips; ++k)
                bytes[random() % bytes.size()] = static_cast<uint8_t>(random() % 6);
            bytes.resize(random() % (bytes.size() + 1));
        } else {
            Words words(random() % 24);
            for (uint32_t& w : words)
                w = random() % 6;
            bytes = Bytes(words);
        }
        FcDepLoad(static_cast<uint32_t>(bytes.size()), bytes.data());
        TArray<FcDepPair> parsed;
        FcDep2(static_cast<uint32_t>(bytes.size()), bytes.data(), &parsed);
        const Pairs out = Resolve({1, 2, 3, 4, 5});
        std::set<uint32_t> seen;
        for (const auto& [file, base] : out)
            EXPECT_TRUE(seen.insert(base).second);
        if (round % 50 == 49)
            FcDepFreeAll();
    }
}

} // namespace
