// The preference tables: record ids and profile keys, walks by store, the
// clamp rules and the default sets.
#include "Products/Kv/Shell/PrConst.h"

#include "Base/platform/OsLocale.h"
#include "Products/Kv/Shell/PrInt.h"
#include "Products/Kv/Shell/Tests/PrefFakes.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The indexes of a kind that belong to store, walked as the storage walks them.
template <typename Next>
std::vector<uint32_t> Walk(Next next, uint32_t store, uint32_t count)
{
    // next(store, from) gives the first index at or after from that belongs to store, so each step
    // resumes at i + 1, and a result of count or more ends the walk. When the last entry matches,
    // next is called with from equal to count, which it must accept, unlike the single-entry
    // lookups that assert on it.
    std::vector<uint32_t> found;
    for (uint32_t i = next(store, 0); i < count; i = next(store, i + 1)) found.push_back(i);
    return found;
}

// Takes each index to its record id and back through the lookup, so both an id shared by two rows
// and a lookup that lands on the wrong row fail.
TEST(PrConstTest, RecordIdsFindTheirRowsAndUnknownIdsFindNone)
{
    // The lambdas below capture nothing, so they convert to plain function pointers and one loop
    // can serve all three tables.
    struct Kind {
        const char* name;
        uint32_t count;
        uint32_t (*id)(uint32_t);
        uint32_t (*find)(uint32_t);
    };
    const Kind kinds[] = {
        {"flag", PREF_FLAGS, [](uint32_t i) { return PrConstFlag(i)->recordId; }, PrConstFlagByRecordId},
        {"value", PREF_VALUES, [](uint32_t i) { return PrConstValue(i)->recordId; }, PrConstValueByRecordId},
        {"window", PREF_WINDOWS, [](uint32_t i) { return PrConstWindow(i)->recordId; }, PrConstWindowByRecordId},
    };
    for (const Kind& kind : kinds) {
        // The set is fresh for each kind: a flag and a window may share an id, two flags may not.
        std::set<uint32_t> ids;
        for (uint32_t i = 0; i < kind.count; ++i) {
            const uint32_t id = kind.id(i);
            EXPECT_TRUE(ids.insert(id).second) << kind.name << " " << i << " repeats record id " << id;
            EXPECT_EQ(kind.find(id), i) << kind.name << " " << i;
            // Ids fit the id sets of the records (at most 32 bytes).
            EXPECT_LT(id, 256u) << kind.name << " " << i;
        }
        // 1000 is above the limit of 255 checked in the loop, so no row can have it. Not found is
        // reported as the table's count, which callers must test for before using the result as an
        // index.
        EXPECT_EQ(kind.find(1000), kind.count) << kind.name;
    }
    // Spot checks across each table.
    EXPECT_EQ(PrConstFlag(0)->recordId, 72u);
    EXPECT_EQ(PrConstFlag(82)->recordId, 91u);
    // Id 0 is a real id, so zero cannot stand for "no entry". Value 10 having it also shows that
    // ids do not follow table positions.
    EXPECT_EQ(PrConstValue(10)->recordId, 0u);
    EXPECT_EQ(PrConstValue(35)->recordId, 35u);
    EXPECT_EQ(PrConstWindow(0)->recordId, 49u);
    EXPECT_EQ(PrConstWindow(69)->recordId, 66u);
    EXPECT_EQ(PrConstWindow(100)->recordId, 102u);
}

TEST(PrConstTest, ProfileKeysAreDistinctAndOnlyLocalEntriesHaveThem)
{
    // One set serves all four kinds, because their keys sit side by side in one section of the
    // profile and equal names would collide there.
    std::set<std::u16string> keys;
    auto key = [&](const char* kind, uint32_t i, const char16_t* name, uint32_t store) {
        if (store != PREF_STORE_LOCAL) return;
        // ASSERT_NE returns from the lambda only. That keeps a null name out of the string set,
        // while the loops below go on to the next entry.
        ASSERT_NE(name, nullptr) << kind << " " << i;
        EXPECT_TRUE(keys.insert(name).second) << kind << " " << i << " repeats its profile key";
    };
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
        const PrefFlagDef* def = PrConstFlag(i);
        key("flag", i, def->name, def->store);
        if (def->store != PREF_STORE_LOCAL) {
            EXPECT_EQ(def->name, nullptr) << i;
        }
    }
    for (uint32_t i = 0; i < PREF_OPTIONS; ++i) key("option", i, PrConstOption(i)->name, PrConstOption(i)->store);
    for (uint32_t i = 0; i < PREF_VALUES; ++i) key("value", i, PrConstValue(i)->name, PrConstValue(i)->store);
    for (uint32_t i = 0; i < PREF_STRINGS; ++i) key("text", i, PrConstText(i)->name, PrConstText(i)->store);
    // Literal names catch a key that was renamed but is still unique, which the checks above would
    // let through.
    EXPECT_TRUE(keys.count(u"LanguageAudioMatchText"));
    EXPECT_TRUE(keys.count(u"SecurityCharacterName"));
    EXPECT_TRUE(keys.count(u"UiScale"));
    EXPECT_TRUE(keys.count(u"SealedCount"));
}

TEST(PrConstTest, WalksByStoreFollowTableOrder)
{
    EXPECT_EQ(Walk(PrConstNextFlag, PREF_STORE_CHARACTER, PREF_FLAGS),
              (std::vector<uint32_t> {11, 12, 13, 14, 15, 16, 48, 49}));
    // Window 69 is the single local window, so the account walk on the next line has to step over
    // it.
    EXPECT_EQ(Walk(PrConstNextWindow, PREF_STORE_LOCAL, PREF_WINDOWS), (std::vector<uint32_t> {69}));
    EXPECT_EQ(Walk(PrConstNextWindow, PREF_STORE_ACCOUNT, PREF_WINDOWS).size(), 100u);
    EXPECT_TRUE(Walk(PrConstNextWindow, PREF_STORE_CHARACTER, PREF_WINDOWS).empty());
    EXPECT_EQ(Walk(PrConstNextText, PREF_STORE_ACCOUNT, PREF_STRINGS), (std::vector<uint32_t> {1}));
    EXPECT_EQ(Walk(PrConstNextText, PREF_STORE_LOCAL, PREF_STRINGS), (std::vector<uint32_t> {0, 2}));
    EXPECT_EQ(Walk(PrConstNextValue, PREF_STORE_ACCOUNT, PREF_VALUES),
              (std::vector<uint32_t> {0, 3, 4, 5, 6, 16, 17, 18, 29}));
    EXPECT_TRUE(Walk(PrConstNextValue, PREF_STORE_CHARACTER, PREF_VALUES).empty());
    EXPECT_EQ(Walk(PrConstNextOption, PREF_STORE_LOCAL, PREF_OPTIONS).size(), PREF_OPTIONS);
    // Every flag belongs to exactly one store.
    size_t flags = 0;
    // A flag whose store number is out of range would turn up in no walk and leave the sum short
    // of the table size.
    for (uint32_t s = 0; s < PREF_STORES; ++s) flags += Walk(PrConstNextFlag, s, PREF_FLAGS).size();
    EXPECT_EQ(flags, PREF_FLAGS);
}

TEST(PrConstTest, OptionsAllowTheirValues)
{
    // One row per option in table order, compared with order and length. The position in a row
    // matters as well as the value: choice 3 of the last option is the value 2, because its list
    // starts at -1.
    const std::vector<std::vector<int32_t>> allowed = {
        {0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, {-1, 0, 1, 2}};
    // A new option needs its own row in allowed, or allowed[i] reads past the end of the vector.
    for (uint32_t i = 0; i < PREF_OPTIONS; ++i) {
        const PrefOptionDef* def = PrConstOption(i);
        EXPECT_EQ(std::vector<int32_t>(def->allowed, def->allowed + def->count), allowed[i]) << i;
    }
}

TEST(PrConstTest, ClampRules)
{
    struct Case {
        uint32_t index;
        uint32_t given;
        uint32_t stored;
    };
    // Some expected results depend on the language of the machine that runs the test, so they are
    // worked out here with the same rules. With user 7 a text language falls back to 0 but a
    // spoken one stays 7; with user 6 it is the other way round.
    const uint32_t user = OsGetUserLanguage();
    const uint32_t userText = user == 7 ? 0 : user;
    const uint32_t userAudio = (user <= 5 || user == 7) ? user : 0;
    // Two kinds of rule appear. Most values fall to 0 when out of range (value 7: 101 gives 0),
    // while 14, 15, 32 and 33 are raised to their minimum (value 14: 639 gives 640). Negative
    // numbers arrive as large unsigned words, so -5 for value 30 ends as 0.
    for (const Case c : {
             Case {7, 100, 100}, Case {7, 101, 0}, Case {24, 0, 0}, Case {28, 0xFFFFFFFF, 0},
             Case {8, 229376, 229376}, Case {8, 229377, 0}, Case {8, 300000, 0},
             Case {9, 5, 5}, Case {9, 6, 0}, Case {12, 65535, 65535}, Case {12, 65536, 0},
             Case {14, 640, 640}, Case {14, 639, 640}, Case {14, 320, 640}, Case {14, 0xFFFFFFFF, 0xFFFFFFFF},
             Case {15, 479, 480}, Case {15, 1080, 1080},
             Case {19, 4, 4}, Case {19, 5, 0}, Case {20, 7, 7}, Case {20, 8, 0}, Case {21, 6, 6}, Case {21, 7, 0},
             Case {22, 2, 2}, Case {22, 3, 0},
             Case {30, 0x7FFFFFFF, 0x7FFFFFFF}, Case {30, uint32_t(-5), 0}, Case {31, 0x80000000, 0},
             Case {32, 19, 20}, Case {33, 20, 20}, Case {33, 0, 20},
             Case {1, 0xFFFFFFFF, 0xFFFFFFFF}, Case {23, 12345, 12345}, Case {35, 7, 7},
             // Text language: 0-10 and 17 kept, 7 becomes 0, the rest the user's language.
             Case {10, 3, 3}, Case {10, 10, 10}, Case {10, 17, 17}, Case {10, 7, 0}, Case {10, 12, userText},
             Case {10, 11, userText}, Case {10, 0xFFFFFFFF, userText},
             // Spoken language: 0-5 and 7 kept, the rest the user's language when valid, else 0.
             Case {11, 5, 5}, Case {11, 7, 7}, Case {11, 6, userAudio}, Case {11, 17, userAudio},
         }) {
        const PrefValueDef* def = PrConstValue(c.index);
        // Stops the test before a null clamp would be called on the next line.
        ASSERT_NE(def->clamp, nullptr) << c.index;
        EXPECT_EQ(def->clamp(c.given), c.stored) << "value " << c.index << " given " << c.given;
    }
    // No rule at all: the account values 3-6 and the code-mapped ones.
    for (uint32_t i : {0u, 3u, 4u, 5u, 6u, 16u, 17u, 18u}) EXPECT_EQ(PrConstValue(i)->clamp, nullptr) << i;
    // Checked values (a clamp that changes them is a caller error).
    std::set<uint32_t> checked;
    for (uint32_t i = 0; i < PREF_VALUES; ++i)
        if (PrConstValue(i)->flags & PREF_VALUE_CHECKED) checked.insert(i);
    // Having a clamp does not make a value checked: 8 and 14 have one and are not in this set.
    EXPECT_EQ(checked, (std::set<uint32_t> {7, 9, 10, 11, 12, 19, 24, 25, 26, 27, 28}));
}

TEST(PrConstTest, DefaultSetsTouchOnlyTheirOwnEntries)
{
    PrefFakesReset();
    g_pref.initialised = true;
    // Every flag word becomes 0xEEEEEEEE, which counts as on but differs from 1, so a reset that
    // rewrites a flag already on would show.
    std::memset(g_pref.flags, 0xEE, sizeof(g_pref.flags));
    PrefResetCharacterDefaults();
    // Only flag 49 is turned off; flags 11-16 and 48, already on, keep their
    // word, and no other flag is touched.
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) EXPECT_EQ(g_pref.flags[i], i == 49 ? 0u : 0xEEEEEEEEu) << i;
    // The same reset again from all zeros. The first pass shows what it turns off, this one what
    // it turns on.
    std::memset(g_pref.flags, 0, sizeof(g_pref.flags));
    PrefResetCharacterDefaults();
    std::set<uint32_t> character;
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        if (g_pref.flags[i] != 0) character.insert(i);
    EXPECT_EQ(character, (std::set<uint32_t> {11, 12, 13, 14, 15, 16, 48}));
    // Cleared again so that the character flags just set do not appear among the account defaults.
    std::memset(g_pref.flags, 0, sizeof(g_pref.flags));
    // Text 1 belongs to the account and text 0 to the local store, so the account reset must empty
    // the first and leave the second.
    PrefLoadString(1, u"slots");
    PrefLoadString(0, u"kept@example.org");
    PrefResetAccountDefaults();
    EXPECT_EQ(g_pref.texts[1][0], 0);
    EXPECT_EQ(std::u16string(g_pref.texts[0]), u"kept@example.org");
    std::set<uint32_t> on;
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        if (g_pref.flags[i] != 0) on.insert(i);
    EXPECT_EQ(on, (std::set<uint32_t> {18, 21, 23, 24, 47, 50, 57, 58, 59, 61, 62, 63, 64, 70, 79}));
    PrefResetLocalDefaults();
    on.clear();
    // The flags were not cleared after the account reset, so its flags are still on and the store
    // filter is needed to see the local ones alone.
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        if (PrConstFlag(i)->store == PREF_STORE_LOCAL && g_pref.flags[i] != 0) on.insert(i);
    // Recommended post-processing is off with no capabilities.
    EXPECT_EQ(on, (std::set<uint32_t> {19, 45, 65, 67, 68, 71, 72, 73, 74, 75, 76, 77}));
}

TEST(PrConstTest, IndexesBeyondTheTablesAssert)
{
    // Each table's count is the first index past its end, so these calls check the bound exactly.
    KV_EXPECT_ASSERTS("PrConst\\.cpp", "index < PREF_FLAGS", PrConstFlag(PREF_FLAGS));
    KV_EXPECT_ASSERTS("PrConst\\.cpp", "index < PREF_OPTIONS", PrConstOption(PREF_OPTIONS));
    KV_EXPECT_ASSERTS("PrConst\\.cpp", "index < PREF_VALUES", PrConstValue(PREF_VALUES));
    KV_EXPECT_ASSERTS("PrConst\\.cpp", "index < PREF_STRINGS", PrConstText(PREF_STRINGS));
    KV_EXPECT_ASSERTS("PrConst\\.cpp", "index < PREF_WINDOWS", PrConstWindow(PREF_WINDOWS));
}

} // namespace
