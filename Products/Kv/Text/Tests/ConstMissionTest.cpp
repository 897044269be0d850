// The mission tables: sizes, the groups as given, the lists' lengths, every
// record's bytes against the data file as the generator's reader reads it,
// and the generator's checks of these tables.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

using namespace consttest;

TEST(ConstMission, GroupsAndListsAsGiven)
{
    // Each row holds three mission ids and then the length of the group's own list. Groups 4 and 5
    // give 877 for all three, one past 876, the last record, so these three fields are compared as
    // they stand and not held below the count.
    const uint32_t groups[6][4] = {{248, 315, 280, 2}, {55, 316, 148, 2},   {194, 317, 416, 1},
                                   {449, 498, 514, 2}, {877, 877, 877, 3}, {877, 877, 877, 3}};
    for (uint32_t g = 0; g < CONST_MISSION_GROUP_COUNT; ++g) {
        const ConstMissionGroup* group = ConstGetMissionGroup(g);
        // Comparing whole vectors prints all four words when one differs. The extra parentheses
        // keep the commas within the braces from splitting the macro's arguments.
        EXPECT_EQ((std::vector<uint32_t>{group->missions[0], group->missions[1], group->missions[2], group->count}),
                  (std::vector<uint32_t>(std::begin(groups[g]), std::end(groups[g]))))
            << g;
        // The count belongs to list and not to missions: group 2 names three missions but lists
        // one id.
        for (uint32_t i = 0; i < group->count; ++i)
            EXPECT_LT(group->list[i], CONST_MISSION_COUNT);
    }
    const uint32_t lengths[6] = {362, 15, 168, 185, 123, 24};
    for (uint32_t l = 0; l < CONST_MISSION_LIST_COUNT; ++l) {
        const ConstMissionList* list = ConstGetMissionList(l);
        EXPECT_EQ(list->count, lengths[l]) << l;
        // A set drops duplicates, so its size equals the count only when no id is listed twice.
        std::set<uint32_t> ids(list->list, list->list + list->count);
        EXPECT_EQ(ids.size(), list->count) << l;
        // The last element of the ordered set is the largest id, so this one comparison bounds the
        // whole list. It needs a list with at least one id.
        EXPECT_LT(*ids.rbegin(), CONST_MISSION_COUNT) << l;
    }
}

TEST(ConstMission, RecordsAreTheDataFilesRecords)
{
    // The script prints one line of hex per record, in table order, so line m belongs to mission
    // m.
    const std::vector<std::string> python = Lines(KvRunPython(TablesScript() + R"(
import ConstGenRecords
t = tables['missions']
for r in t.data:
    print(ConstGenRecords.pack(t.fields, r).hex())
)"));
    // Without this check a failed Python run would let the loop index past the end of the lines.
    ASSERT_EQ(python.size(), CONST_MISSION_COUNT);
    for (uint32_t m = 0; m < CONST_MISSION_COUNT; ++m) {
        // The raw bytes are compared, so a change to the record's field order, widths or padding
        // fails here as well as a wrong value.
        const auto* bytes = reinterpret_cast<const uint8_t*>(ConstGetMission(m));
        std::string hex;
        for (size_t i = 0; i < sizeof(ConstMissionRecord); ++i) {
            static const char digits[] = "0123456789abcdef";
            // The high four bits come first, as in Python's hex(): byte 0x2f becomes "2f".
            hex += digits[bytes[i] >> 4];
            hex += digits[bytes[i] & 15];
        }
        ASSERT_EQ(hex, python[m]) << "mission " << m;
    }
    // A map that stands for its linked map has one.
    for (uint32_t m = 0; m < CONST_MISSION_COUNT; ++m) {
        const ConstMissionRecord* r = ConstGetMission(m);
        // The linked id is judged only under this flag; a record without it may hold a value
        // outside the table.
        if (r->flags & CONST_MISSION_FLAG_STANDS_FOR_LINKED) {
            EXPECT_LT(r->linked, CONST_MISSION_COUNT) << m;
        }
    }
}

// The world lists split the records by their world word, each in id order.
TEST(ConstMission, WorldMissionsSplitTheRecordsByWorld)
{
    uint32_t listed = 0;
    for (uint32_t w = 0; w < CONST_MISSION_WORLD_COUNT; ++w) {
        uint32_t count = 0;
        const uint32_t* ids = ConstGetWorldMissions(w, &count);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(ConstGetMission(ids[i])->value1, w) << ids[i];
            // Strictly rising ids rule out a repeat within one list, and the world check above
            // rules out an id in two lists. The sum after the loop therefore equals the record
            // count only if each record is listed exactly once.
            if (i > 0) EXPECT_LT(ids[i - 1], ids[i]) << w;
        }
        listed += count;
    }
    EXPECT_EQ(listed, CONST_MISSION_COUNT) << "every record names a world 0-5";
    uint32_t count = 0;
    const uint32_t* first = ConstGetWorldMissions(1, &count);
    // Must stop the test before first[219] is read. With 220 rising ids, a first of 0 and a last
    // of 219 leave no room for other ids.
    ASSERT_EQ(count, 220u) << "maps 0-219 lie in world 1";
    EXPECT_EQ(first[0], 0u);
    EXPECT_EQ(first[219], 219u);
}

TEST(ConstMissionDeathTest, AccessorsAssertPastTheirLastElement)
{
    EXPECT_NE(ConstGetMission(876), nullptr);
    uint32_t count = 0;
    KV_EXPECT_ASSERTS("ConstMission\\.cpp", "world < CONST_MISSION_WORLD_COUNT", ConstGetWorldMissions(6, &count));
    // The "none" id is refused like other ids past the end, so a caller has to compare with it
    // before the lookup.
    KV_EXPECT_ASSERTS("ConstMission\\.cpp", "mission < CONST_MISSION_COUNT", ConstGetMission(CONST_MISSION_NONE));
    KV_EXPECT_ASSERTS("ConstMission\\.cpp", "group < CONST_MISSION_GROUP_COUNT", ConstGetMissionGroup(6));
    KV_EXPECT_ASSERTS("ConstMission\\.cpp", "list < CONST_MISSION_LIST_COUNT", ConstGetMissionList(6));
}

TEST(ConstMission, BrokenDataStopsTheGenerator)
{
    // Each function edits the lines of a copy in place and returns the index of the line it
    // changed or inserted. In list_length, 853-876 is 24 ids and 853-875 is 23, while the stated
    // length stays 24.
    const std::vector<std::string> output = BrokenCopies(R"(
def linked_missing(lines):           # a map that stands for a linked map it lacks
    i = find(lines, '837-876 ')
    lines.insert(i + 1, '5 flags=0x8000000')
    return i + 1

def party_zero(lines):               # a party size of 0
    i = find(lines, '837-876 ')
    lines.insert(i + 1, '6 party=0')
    return i + 1

def list_length(lines):              # a list one id short of its length
    i = find(lines, '24  853-876')
    lines[i] = '24  853-875'
    return i

def group_mission(lines):            # a mission id past the table
    i = find(lines, '449 498 514')
    lines[i] = lines[i].replace('449 498 514', '449 498 878', 1)
    return i

def unknown_field(lines):            # a field the record does not have
    i = find(lines, '837-876 ')
    lines[i] += ' speed=3'
    return i

CASES = [('ConstMission.txt', linked_missing), ('ConstMission.txt', party_zero), ('ConstMission.txt', list_length),
         ('ConstMission.txt', group_mission), ('ConstMission.txt', unknown_field)]
)");
    // The results come in the order of CASES, so a new case needs its name added here at the same
    // position.
    EXPECT_EQ(output, (std::vector<std::string>{"linked_missing ok", "party_zero ok", "list_length ok",
                                                "group_mission ok", "unknown_field ok"}));
}
