// The composite data file read back through CompositeDataLoad from files
// written by Tools/CpsWrite.py: lists with the default-race fallback, field
// masks, trailing bytes, and damaged or missing files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Products/Kv/Composite/CpsData.h"
#include "Products/Kv/Composite/Tests/CpsTestKit.h"

namespace {

constexpr uint32_t kCpsTestFile = 4242;

void CpsLoadJson(const std::string& json) {
    cpstest::Store(kCpsTestFile, cpstest::CpsFile(json));
    CompositeDataLoad(kCpsTestFile);
}

std::vector<uint16_t> CpsList(uint32_t kind, uint32_t race, uint32_t profession) {
    uint32_t count = 99;
    const uint16_t* ids = CompositeDataGetList(kind, race, profession, &count);
    if (ids == nullptr) {
        EXPECT_EQ(count, 0u);
        return {};
    }
    EXPECT_NE(count, 0u);
    return std::vector<uint16_t>(ids, ids + count);
}

uint32_t CpsRecordCount() {
    uint32_t count = 0;
    CompositeDataGetRecords(&count);
    return count;
}

}  // namespace

TEST(CpsData, NoRacesGivesNoListsButRecordsLoad) {
    CpsLoadJson(R"({"race_count": 0, "records": [{}, {"kind": 3, "profession": 2, "fields": {"0": 500, "3": 600}}]})");
    EXPECT_EQ(CompositeDataGetRaceCount(), 0u);
    for (uint32_t kind : {0u, 1u, 19u})
        for (uint32_t profession : {0u, 7u, 10u})
            EXPECT_TRUE(CpsList(kind, 0, profession).empty()) << kind << "/" << profession;
    ASSERT_EQ(CpsRecordCount(), 2u);
    const CompositeRecord* r = CompositeDataGetRecord(1);
    EXPECT_EQ(CompositeHeaderKind(r->header), 3u);
    EXPECT_EQ(CompositeHeaderProfession(r->header), 2u);
    EXPECT_EQ(r->fields[0], 500u);
    EXPECT_EQ(r->fields[3], 600u);
    EXPECT_EQ(r->fields[1], 0u);
}

// Profession 9's default race is 2 (its table value 3), profession 7's is
// race 1, profession 1's race 0.
TEST(CpsData, EmptyListFallsBackToTheProfessionsDefaultRace) {
    CpsLoadJson(R"({"race_count": 3, "lists": [
        {"race": 2, "profession": 9, "kind": 3, "ids": [5, 6]},
        {"race": 1, "profession": 9, "kind": 3, "ids": [7]},
        {"race": 1, "profession": 7, "kind": 11, "ids": [8, 9, 10]},
        {"race": 0, "profession": 1, "kind": 4, "ids": [11]},
        {"race": 2, "profession": 1, "kind": 5, "ids": [12]}],
      "records": [{}]})");
    struct Case {
        uint32_t kind, race, profession;
        std::vector<uint16_t> ids;
    };
    const Case cases[] = {
        {3, 1, 9, {7}},            // the race's own list
        {3, 0, 9, {5, 6}},         // empty: race 2 stands in
        {11, 2, 7, {8, 9, 10}},    // empty: race 1 stands in
        {4, 2, 1, {11}},           // empty: race 0 stands in
        {5, 0, 1, {}},             // empty in race 0 and in the default race 0
        {5, 1, 1, {}},             // race 2 has one, but it is not the default
        {3, 3, 9, {}},             // race beyond the table
        {19, 0, 10, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CpsList(c.kind, c.race, c.profession), c.ids) << c.kind << "/" << c.race << "/" << c.profession;
}

TEST(CpsData, FieldMasksTrailingBytesAndRecordOrder) {
    CpsLoadJson(R"({"race_count": 1, "lists": [{"race": 0, "profession": 0, "kind": 1, "ids": [2]}],
      "records": [{}, {"kind": 15, "dev": true},
                  {"kind": 1, "fields": {"0": 9000, "5": 9001, "10": 9002}},
                  {"kind": 20, "dyeable": true, "combine": true, "fields": {"4": 0, "9": 77}}],
      "trailing": [1, 2, 3]})");
    ASSERT_EQ(CpsRecordCount(), 4u);
    const CompositeRecord* bare = CompositeDataGetRecord(1);
    EXPECT_EQ(bare->header, (15u << 22) | COMPOSITE_HEADER_DEV);
    for (uint32_t f = 0; f < COMPOSITE_FIELDS; ++f)
        EXPECT_EQ(bare->fields[f], 0u) << f;
    const CompositeRecord* skeleton = CompositeDataGetRecord(2);
    const uint32_t expected[COMPOSITE_FIELDS] = {9000, 0, 0, 0, 0, 9001, 0, 0, 0, 0, 9002};
    for (uint32_t f = 0; f < COMPOSITE_FIELDS; ++f)
        EXPECT_EQ(skeleton->fields[f], expected[f]) << f;
    const CompositeRecord* last = CompositeDataGetRecord(3);
    EXPECT_EQ(last->header & 0x7FF, (1u << 4) | (1u << 9));
    EXPECT_NE(last->header & COMPOSITE_HEADER_DYEABLE, 0u);
    EXPECT_NE(last->header & COMPOSITE_HEADER_COMBINE, 0u);
    EXPECT_EQ(last->fields[9], 77u);
    EXPECT_EQ(CpsList(1, 0, 0), std::vector<uint16_t>{2});
}

TEST(CpsData, CutShortFileIsDeletedAndLeavesEmptyTables) {
    CpsLoadJson(R"({"race_count": 1, "lists": [{"race": 0, "profession": 0, "kind": 1, "ids": [1]}],
      "records": [{}, {"fields": {"0": 1, "1": 2}}]})");
    ASSERT_EQ(CpsRecordCount(), 2u);
    struct Case {
        const char* json;
    };
    // A record's last field cut short, and a list cut inside its ids.
    const Case cases[] = {
        {R"({"race_count": 1, "lists": [{"race": 0, "profession": 0, "kind": 1, "ids": [1]}],
            "records": [{}, {"fields": {"0": 1, "1": 2}}], "cut": 2})"},
        {R"({"race_count": 1, "lists": [{"race": 0, "profession": 10, "kind": 19, "ids": [1, 2, 3]}], "cut": 3})"},
    };
    for (const Case& c : cases) {
        cpstest::Store(kCpsTestFile, cpstest::CpsFile(c.json));
        ASSERT_TRUE(cpstest::Held(kCpsTestFile));
        cpstest::CpsLog log;
        CompositeDataLoad(kCpsTestFile);
        EXPECT_TRUE(log.Has("E Failed to parse composite data file (corrupt)")) << c.json;
        EXPECT_FALSE(cpstest::Held(kCpsTestFile)) << "the damaged copy is fetched again";
        EXPECT_EQ(CpsRecordCount(), 0u);
        EXPECT_EQ(CompositeDataGetRaceCount(), 0u);
        EXPECT_TRUE(CpsList(1, 0, 0).empty());
    }
}

TEST(CpsData, MissingFileIsLoggedAndLeavesEmptyTables) {
    CpsLoadJson(R"({"race_count": 1, "lists": [{"race": 0, "profession": 0, "kind": 1, "ids": [1]}], "records": [{}, {}]})");
    ASSERT_EQ(CpsRecordCount(), 2u);
    cpstest::Remove(kCpsTestFile);
    cpstest::CpsLog log;
    CompositeDataLoad(kCpsTestFile);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines().at(0).rfind("E Failed to open composite data file", 0), 0u);
    EXPECT_EQ(CpsRecordCount(), 0u);
    EXPECT_TRUE(CpsList(1, 0, 0).empty());
}

TEST(CpsData, TextureFieldsAreOneToFourAndSixToNine) {
    const bool expected[COMPOSITE_FIELDS] = {false, true, true, true, true, false, true, true, true, true, false};
    for (uint32_t f = 0; f < COMPOSITE_FIELDS; ++f)
        EXPECT_EQ(CompositeDataIsTextureField(f), expected[f]) << f;
}

TEST(CpsData, FileNameIsTheEncodedArchiveName) {
    char16_t name[8] = {};
    CompositeDataGetFileName(65281, name, 8);
    // (65281 - 1) mod 65280 + 256, (65281 - 1) / 65280 + 256.
    EXPECT_EQ(std::u16string(name), std::u16string({char16_t(256), char16_t(257)}));
}

// Damaged copies of a valid file (cut at every length, bytes flipped) load
// or fail cleanly: never a crash, and a failed load leaves empty tables.
TEST(CpsData, DamagedFilesLoadOrFailCleanly) {
    const std::vector<uint8_t> good = cpstest::CpsFile(R"({"race_count": 2, "lists": [
        {"race": 1, "profession": 3, "kind": 9, "ids": [1, 2]}, {"race": 0, "profession": 0, "kind": 0, "ids": [3]}],
      "records": [{}, {"kind": 9, "fields": {"1": 10, "6": 11}}, {"kind": 16, "fields": {"10": 12}}, {}]})");
    std::vector<std::vector<uint8_t>> inputs;
    for (size_t cut = 0; cut < good.size(); cut += 7)
        inputs.emplace_back(good.begin(), good.begin() + cut);
    uint32_t seed = 12345;
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> bytes = good;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            bytes[(seed >> 8) % bytes.size()] ^= uint8_t(1u << ((seed >> 4) & 7));
        }
        inputs.push_back(bytes);
    }
    cpstest::CpsLog log;
    volatile uint32_t sink = 0;
    for (const std::vector<uint8_t>& bytes : inputs) {
        cpstest::Store(kCpsTestFile, bytes);
        CompositeDataLoad(kCpsTestFile);
        if (!cpstest::Held(kCpsTestFile)) {
            EXPECT_EQ(CpsRecordCount(), 0u);
            EXPECT_EQ(CompositeDataGetRaceCount(), 0u);
        }
        for (uint32_t race = 0; race < CompositeDataGetRaceCount(); ++race)
            for (uint32_t kind : {0u, 9u, 19u}) {
                uint32_t count = 0;
                const uint16_t* ids = CompositeDataGetList(kind, race, 3, &count);
                // Every id of a list lies inside the pool (the sanitizer sees any other read).
                for (uint32_t i = 0; ids != nullptr && i < count; ++i)
                    sink = sink + ids[i];
            }
    }
}
