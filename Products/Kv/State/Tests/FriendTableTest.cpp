// The friend table on a table of the test's own: slots and their reuse,
// replacement by name, exact names, cut names, the per-type counters, the
// character-name hash, and the assertions on programming errors.
#include "Products/Kv/State/FriendTable.h"

#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises the friend table through its public functions, on a fresh table for each test. SetUp
// initialises and clears the table, the tests add, change and remove records, and TearDown clears
// it before destroying it. Slots are handed out in a predictable order, so the tests address
// records by literal slot numbers that follow from the order of the Add calls; inserting or
// reordering an Add shifts the numbers used after it. Counts gives a snapshot of the per-type
// counters to compare after each step.
class FriendTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FriendTableInit(&table);
        FriendTableClear(&table);
    }
    void TearDown() override
    {
        // Destroying asserts that no record is still in use, so the table has to be emptied first.
        FriendTableClear(&table);
        FriendTableDestroy(&table);
    }

    // Adds with status 4 and hands back only the slot. With the default empty character name, the
    // record takes the name as its character name too.
    uint32_t Add(const char16_t* name, uint32_t type = 1, const char16_t* character = u"")
    {
        return FriendTableAdd(&table, type, 4, name, character)->slot;
    }
    // Copies the counters into a vector indexed by type, so one comparison checks them all and a
    // failure prints the whole set.
    std::vector<uint32_t> Counts() const { return {table.typeCounts, table.typeCounts + FRIEND_TYPE_COUNT}; }

    FriendTable table;
};

TEST_F(FriendTableTest, SlotsStartAtOneAndTheLastFreedIsReusedFirst)
{
    EXPECT_EQ(table.ownStatus, FRIEND_STATUS_NONE);
    EXPECT_EQ(FriendTableGet(&table, 0), nullptr);
    EXPECT_EQ(Add(u"Ann"), 1u);
    EXPECT_EQ(Add(u"Bob"), 2u);
    EXPECT_EQ(Add(u"Cy"), 3u);
    FriendTableRemove(&table, 1);
    FriendTableRemove(&table, 3);
    EXPECT_EQ(FriendTableGet(&table, 1), nullptr);
    EXPECT_EQ(FriendTableFind(&table, u"Ann"), nullptr);
    // Slot 1 was freed before slot 3, so 3 comes back first and then 1. Only when both are used up
    // does the table grow to slot 4.
    EXPECT_EQ(Add(u"Dee"), 3u);
    EXPECT_EQ(Add(u"Eve"), 1u);
    EXPECT_EQ(Add(u"Fay"), 4u);
    EXPECT_EQ(FriendTableCount(&table), 4u);
    EXPECT_EQ(FriendTableGet(&table, 1), FriendTableFind(&table, u"Eve"));

    // Emptied, the table numbers from 1 again and reads own status 4.
    table.ownStatus = 2;
    FriendTableClear(&table);
    EXPECT_EQ(FriendTableCount(&table), 0u);
    EXPECT_EQ(table.ownStatus, FRIEND_STATUS_NONE);
    EXPECT_EQ(Counts(), (std::vector<uint32_t> {0, 0, 0, 0, 0}));
    EXPECT_EQ(Add(u"Gil"), 1u);
    EXPECT_EQ(Add(u"Hal"), 2u);
}

TEST_F(FriendTableTest, AddingAKnownNameReplacesItAndNamesAreExact)
{
    FriendRecord* first = FriendTableAdd(&table, 1, 2, u"Pal", u"Hero");
    EXPECT_EQ(first->slot, 1u);
    EXPECT_EQ(first->mapId, 0u);
    EXPECT_EQ(std::u16string(first->characterName), u"Hero");
    FriendTableSetMapId(&table, 1, 77);

    // Same name, so slot 1 is kept but the rest starts afresh: the map id 77 set above returns to
    // 0, and the counter for type 1 drops as the one for type 2 rises.
    FriendRecord* again = FriendTableAdd(&table, 2, 4, u"Pal", u"");
    EXPECT_EQ(FriendTableCount(&table), 1u);
    EXPECT_EQ(FriendTableFind(&table, u"Pal"), again);
    EXPECT_EQ(again->slot, 1u);
    EXPECT_EQ(again->type, 2u);
    EXPECT_EQ(again->status, 4u);
    EXPECT_EQ(again->mapId, 0u);
    EXPECT_EQ(std::u16string(again->characterName), u"Pal");   // the name stands in
    // The replaced record must also leave the character-name hash, or the old character would
    // still lead to this slot.
    EXPECT_EQ(FriendTableFindCharacter(&table, u"Hero"), nullptr);
    EXPECT_EQ(Counts(), (std::vector<uint32_t> {0, 0, 1, 0, 0}));

    // Letter case makes another name.
    FriendRecord* lower = FriendTableAdd(&table, 1, 4, u"pal", u"");
    EXPECT_NE(lower, again);
    EXPECT_EQ(FriendTableFind(&table, u"pal"), lower);
    EXPECT_EQ(FriendTableFind(&table, u"Pal"), again);
    EXPECT_EQ(FriendTableFind(&table, u"PAL"), nullptr);
    EXPECT_EQ(FriendTableCount(&table), 2u);
}

TEST_F(FriendTableTest, NamesAreCutToNineteenCharacters)
{
    const char16_t* const longName = u"ABCDEFGHIJKLMNOPQRSTUVWXY";
    FriendRecord* record = FriendTableAdd(&table, 1, 4, longName, longName);
    EXPECT_EQ(std::u16string(record->name), u"ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(std::u16string(record->characterName), u"ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(FriendTableFind(&table, u"ABCDEFGHIJKLMNOPQRS"), record);
    EXPECT_EQ(FriendTableFindCharacter(&table, u"ABCDEFGHIJKLMNOPQRS"), record);
    // The same long name again replaces the entry.
    EXPECT_EQ(FriendTableAdd(&table, 2, 4, u"ABCDEFGHIJKLMNOPQRSZZ", u"")->slot, 1u);
    // The 21-character name shares its first 19 characters with the stored one, so it matches only
    // because the name is cut before the lookup.
    EXPECT_EQ(FriendTableCount(&table), 1u);

    // A 20-unit field with no terminator (bytes of a message).
    char16_t field[FRIEND_NAME_CHARS + 4];
    // Fills all 24 units with the letters a to x, leaving no zero anywhere. The copy must
    // therefore stop by itself after 19 characters and add the terminator as the 20th unit.
    for (uint32_t k = 0; k < FRIEND_NAME_CHARS + 4; ++k)
        field[k] = char16_t(u'a' + k);
    char16_t out[FRIEND_NAME_CHARS];
    FriendCopyNameField(out, field);
    EXPECT_EQ(std::u16string(out), u"abcdefghijklmnopqrs");
}

TEST_F(FriendTableTest, TypesAreCountedAndCharacterNamesRehashed)
{
    Add(u"Ann", 1);
    Add(u"Bob", 2, u"Bobby");
    Add(u"Cy", 3);
    Add(u"Dee", 4);
    EXPECT_EQ(Counts(), (std::vector<uint32_t> {0, 1, 1, 1, 1}));
    // Ann in slot 1 moves from type 1 to 2, and Dee in slot 4 from type 4 to 0, so {0,1,1,1,1}
    // becomes {1,0,2,1,0}.
    FriendTableSetType(&table, 1, 2);
    FriendTableSetType(&table, 4, 0);
    EXPECT_EQ(Counts(), (std::vector<uint32_t> {1, 0, 2, 1, 0}));
    // A type outside 0..4 is counted nowhere, and leaving it touches no counter.
    Add(u"Odd", 7);
    EXPECT_EQ(Counts(), (std::vector<uint32_t> {1, 0, 2, 1, 0}));
    // Odd sits in slot 5 with the uncounted type 7, so only the counter for type 3 goes up, from 1
    // to 2.
    FriendTableSetType(&table, 5, 3);
    EXPECT_EQ(Counts(), (std::vector<uint32_t> {1, 0, 2, 2, 0}));
    FriendTableRemove(&table, 2);
    EXPECT_EQ(Counts(), (std::vector<uint32_t> {1, 0, 1, 2, 0}));

    FriendTableSetStatus(&table, 3, 9);
    EXPECT_EQ(FriendTableGet(&table, 3)->status, 9u);
    // Renaming the character moves the record in the character-name hash only; the lookup by name
    // at the end still finds Cy.
    FriendTableSetCharacterName(&table, 3, u"Cyrus");
    EXPECT_EQ(FriendTableFindCharacter(&table, u"Cyrus"), FriendTableGet(&table, 3));
    EXPECT_EQ(FriendTableFindCharacter(&table, u"Cy"), nullptr);
    // Empty or equal texts change nothing.
    FriendTableSetCharacterName(&table, 3, u"");
    FriendTableSetCharacterName(&table, 3, u"Cyrus");
    EXPECT_EQ(std::u16string(FriendTableGet(&table, 3)->characterName), u"Cyrus");
    EXPECT_EQ(FriendTableFindCharacter(&table, u"Cyrus"), FriendTableGet(&table, 3));
    EXPECT_EQ(FriendTableFind(&table, u"Cy"), FriendTableGet(&table, 3));
}

TEST_F(FriendTableTest, ProgrammingErrorsAssert)
{
    // With Ann in slot 1 and the reserved slot 0, the table holds two records. Slot 0 therefore
    // fails as a null record and slot 2 as out of range.
    Add(u"Ann");
    KV_EXPECT_ASSERTS("FriendTable\\.cpp", "record != nullptr", FriendTableRemove(&table, 0));
    KV_EXPECT_ASSERTS("FriendTable\\.cpp", "slot < table->records.Count\\(\\)", FriendTableSetStatus(&table, 2, 1));
    // Changing a type is stricter than adding: type 5 asserts here, while adding a record with
    // type 7 is accepted.
    KV_EXPECT_ASSERTS("FriendTable\\.cpp", "type < FRIEND_TYPE_COUNT", FriendTableSetType(&table, 1, 5));
    KV_EXPECT_ASSERTS("FriendTable\\.cpp", "text != nullptr", FriendTableSetCharacterName(&table, 1, nullptr));
    // Ann is still in use, so there are 0 free slots and 0 + 1 differs from the 2 records.
    KV_EXPECT_ASSERTS("FriendTable\\.cpp", "table->freeSlots.Count\\(\\) \\+ 1 == table->records.Count\\(\\)",
                      FriendTableDestroy(&table));
}

} // namespace
