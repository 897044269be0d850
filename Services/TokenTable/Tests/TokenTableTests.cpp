// Token tables: sizes, lookups both ways with the "Channel" method table
// (whose shortest names make "Join" and "JoinExisting" share a hash), case,
// duplicate values, misses, and the assertions of a bad entry array.
#include "Services/TokenTable/TokenTable.h"

#include "Core/Basics/Str.h"
#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// The shortest names, "Join" and "Talk", have four letters, which sets the hash length to 4.
// Fourteen entries need at least 28 slots, so the table gets 32. The values run from 1 to 14
// without gaps, which leaves 0, -1 and 15 free to serve as misses.
const TokenEntry kChannel[] = {
    {"GetChannelInfo", 1}, {"Invite", 2},        {"Join", 3},      {"JoinExisting", 4},     {"SetChannelData", 5},
    {"SetPassword", 6},    {"SetRole", 7},       {"SetRoleData", 8}, {"Talk", 9},           {"ChannelInfo", 10},
    {"BackTalk", 11},      {"SetWatch", 12},     {"SendChannelInfo", 13}, {"UserInfo", 14},
};

// Only the first count entries are handed over, so one array serves each size. Three entries ask
// for 6 slots and get 8, four ask for exactly 8 and get 8, five ask for 10 and get 16.
TEST(TokenTable, SlotCountIsTwiceTheEntriesRaisedToAPowerOfTwo)
{
    const TokenEntry entries[] = {{"One", 1}, {"Two", 2}, {"Three", 3}, {"Four", 4}, {"Five", 5}};
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 2}, {3, 8}, {4, 8}, {5, 16}};
    for (const auto& [count, slots] : sizes) {
        TokenTable table;
        TokenTableInit(&table, count, entries);
        EXPECT_EQ(table.m_slots.Count(), slots) << count;
        EXPECT_EQ(table.m_reverse.Count(), slots) << count;
        EXPECT_EQ(table.m_mask, slots - 1);
    }
}

TEST(TokenTable, ChannelMethodsBothWaysInAnyCase)
{
    TokenTable table;
    TokenTableInit(&table, std::size(kChannel), kChannel);
    EXPECT_EQ(table.m_hashLength, 4u);
    EXPECT_EQ(table.m_slots.Count(), 32u);
    // "Join" and "JoinExisting" hash alike: only four characters count.
    EXPECT_EQ(StrHashI("Join", 4), StrHashI("JoinExisting", 4));

    for (const TokenEntry& entry : kChannel) {
        int32_t value = 0;
        EXPECT_TRUE(TokenTableFindName(&table, entry.name, &value)) << entry.name;
        EXPECT_EQ(value, entry.value) << entry.name;
        // Both spellings are changed in full, so the hash and the full comparison each have to
        // ignore case for the lookup to succeed.
        std::string lower = entry.name, upper = entry.name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(TokenTableFindName(&table, lower.c_str(), &value) && value == entry.value) << lower;
        EXPECT_TRUE(TokenTableFindName(&table, upper.c_str(), &value) && value == entry.value) << upper;

        const char* name = nullptr;
        EXPECT_TRUE(TokenTableFindValue(&table, entry.value, &name));
        // This compares pointers, not text: the table must hand back the very string of the entry
        // array.
        EXPECT_EQ(name, entry.name);
    }

    int32_t value = 0;
    // The hash covers "Join" only, so the probe meets the slots of "Join" and "JoinExisting" with
    // an equal hash. The comparison of whole names has to reject both before an empty slot ends
    // the search.
    EXPECT_FALSE(TokenTableFindName(&table, "JoinEx", &value));   // same hash, other name
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(TokenTableFindName(&table, "Jo", &value));
    EXPECT_FALSE(TokenTableFindName(&table, "", &value));
    // The pointer starts non-null so that the miss is seen to overwrite it.
    const char* name = "x";
    EXPECT_FALSE(TokenTableFindValue(&table, 15, &name));
    EXPECT_EQ(name, nullptr);
    // As an unsigned number -1 masks to slot 31, the last of the 32, which no value from 1 to 14
    // occupies.
    EXPECT_FALSE(TokenTableFindValue(&table, -1, &name));
    EXPECT_FALSE(TokenTableFindValue(&table, 0, &name));
}

TEST(TokenTable, FirstEntryOfAValueIsFound)
{
    // Five entries give 16 slots. "Sms" takes reverse slot 1, so "Text" with the same value moves
    // on to slot 2, and a search for 1 stops at "Sms" first.
    const TokenEntry entries[] = {{"None", 0}, {"Sms", 1}, {"Text", 1}, {"Phone", 9}, {"Vasco", 3}};
    TokenTable table;
    TokenTableInit(&table, std::size(entries), entries);
    const char* name = nullptr;
    EXPECT_TRUE(TokenTableFindValue(&table, 1, &name));
    EXPECT_STREQ(name, "Sms");
    // 9 probes from slot 9 & 15 = 9; both names still find their values.
    int32_t value = 0;
    EXPECT_TRUE(TokenTableFindName(&table, "Text", &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(TokenTableFindValue(&table, 9, &name));
    EXPECT_STREQ(name, "Phone");
}

TEST(TokenTable, AnEmptyTableFindsNothing)
{
    // The table is never initialized, so it has no slots at all and both lookups must return
    // before they index one.
    TokenTable table;
    int32_t value = 0;
    const char* name = "x";
    EXPECT_FALSE(TokenTableFindName(&table, "Join", &value));
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(TokenTableFindValue(&table, 3, &name));
    EXPECT_EQ(name, nullptr);
}

TEST(TokenTableDeathTest, BadEntryArraysAssert)
{
    // Each assertion ends a child process with exit code 1. The parent reads the text from the
    // report folder, because nothing else comes back from the child.
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            TokenTable table;
            TokenTableInit(&table, 0, kChannel);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): count\r\n"), std::string::npos);
    // One empty name is enough to bring the shortest length to 0, which trips the hash length
    // assertion before any slot is allocated.
    static const TokenEntry kEmptyName[] = {{"Name", 1}, {"", 2}};
    EXPECT_EXIT(
        {
            TokenTable table;
            TokenTableInit(&table, 2, kEmptyName);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): table->m_hashLength\r\n"), std::string::npos);
}

} // namespace
