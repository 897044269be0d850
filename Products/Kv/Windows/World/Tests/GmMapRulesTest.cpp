// The world map's rules over scripted mission records and game state (the
// windows' kit): location states by kind, openness, flag and position; the
// chapter entries; the world-2 allegiance; the arrow point; the
// conversions and the mission map's two choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/GmMapRules.h"
#include "TestSupport/KvTest.h"

namespace {

// Runs the world map's rule functions against a game state that the tests write into the kits:
// mission records, open-map bits, the active quest, chapter access, the balance, the party and the
// instance type. The rules take a mission or world id, or a few plain values, and read the rest
// from that shared state, so a test scripts first and calls second. Tables of rows then pair one
// state with one expected answer. The state outlives a test, so the fixture clears it on both
// sides, and loops reset it per row or overwrite the fields their rows vary.
constexpr uint32_t kNone = CONST_MISSION_NONE;

class GmMapRulesTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The state sits in two places, the windows' kit and the UI kit's map state. Clearing only one
    // would let a value such as observing or instanceType leak from one row into the next.
    static void Reset()
    {
        WinKitReset();
        WinKitWorldReset();
        UiKitMap() = UiKitMapState{};
    }
    // A mission record of the world, kind and flag word at a position with
    // two area rectangles; the rest as mission 0's.
    static ConstMissionRecord& Script(uint32_t id, uint32_t world, uint32_t kind, uint32_t flags, uint32_t x,
                                      uint32_t y)
    {
        // Starting from mission 0 gives the fields a row does not name the values of a table
        // record. The rectangles rect1 and rect2 also stay mission 0's, so tests about areas write
        // them through the returned reference.
        ConstMissionRecord r = *ConstGetMission(0);
        r.value1 = world;
        r.mapType = kind;
        r.flags = flags;
        r.linked = kNone;
        r.point[0] = x;
        r.point[1] = y;
        WinKitWorld().missions[id] = r;
        // The reference is to the stored record, not to the local copy, so later writes by a test
        // are seen by the rules.
        return WinKitWorld().missions[id];
    }
    // Sets the mission's bit in a vector of 32-bit words: mission 100 is bit 4 of word 3, so the
    // vector needs at least four words.
    static void Open(uint32_t mission)
    {
        std::vector<uint32_t>& bits = WinKitWorld().openMaps;
        // Only ever grows the vector, so bits set by earlier calls stay.
        if (bits.size() <= mission / 32) bits.resize(mission / 32 + 1, 0);
        bits[mission / 32] |= 1u << (mission % 32);
    }
    static void Quest(uint32_t map)
    {
        WinKitWorld().quest = 3;
        WinKitWorld().questMap = map;
    }
    // Copies the filled part of the list into a vector, so that a comparison checks the count, the
    // ids and their order at once.
    static std::vector<uint32_t> Chapters(uint32_t world)
    {
        MapMissionList list = {};
        MapChapterMissions(world, &list);
        return std::vector<uint32_t>(list.ids, list.ids + list.count);
    }
};

// Kinds 2, 14, 17, 18 and a plain kind (5) against openness, flag 0x20, a
// position of (0, 0) and the active quest's map.
TEST_F(GmMapRulesTest, StateFollowsKindOpennessFlagPositionAndQuest)
{
    struct Case {
        uint32_t kind;
        bool open;
        uint32_t flags;
        bool atOrigin;
        bool questMap;
        // The bits add up: 7 is 0x1, 0x2 and 0x4 together, while 4 means that just 0x4 is left, as
        // for a closed kind 5 that is the active quest's map.
        uint32_t state;
    };
    const Case cases[] = {
        // A plain kind: all three bits, blocked by closed, 0x20 or (0, 0); the quest keeps 0x4.
        {5, true, 0, false, false, 7},       {5, false, 0, false, false, 0},     {5, false, 0, false, true, 4},
        {5, true, 0x20, false, false, 0},    {5, true, 0x20, false, true, 4},    {5, true, 0, true, false, 0},
        {5, true, 0, true, true, 4},         {5, true, 0, false, true, 7},
        // A port is open without its bit.
        {5, false, MAP_MISSION_FLAG_PORT, false, false, 7},
        // Kind 2: only 0x4, the position does not count.
        {2, true, 0, false, false, 4},       {2, true, 0, true, false, 4},       {2, false, 0, false, false, 0},
        {2, false, 0, false, true, 4},       {2, true, 0x20, false, false, 0},
        // Kind 14 never shows.
        {14, true, 0, false, false, 0},      {14, false, 0, false, true, 0},
        // Kinds 17 and 18: only 0x2, the position counts, the quest gives nothing.
        {17, true, 0, false, false, 2},      {17, true, 0, true, false, 0},      {17, false, 0, false, true, 0},
        {18, true, 0, false, false, 2},      {18, true, 0x20, false, false, 0},  {18, true, 0, false, true, 2},
    };
    for (const Case& c : cases) {
        // Open bits and the quest would otherwise carry over, and a row that expects a closed
        // mission would find it opened by the row before.
        Reset();
        Script(100, 1, c.kind, c.flags, c.atOrigin ? 0 : 120, c.atOrigin ? 0 : 340);
        if (c.open) Open(100);
        if (c.questMap) Quest(100);
        EXPECT_EQ(MapMissionState(100), c.state) << "kind " << c.kind << " open " << c.open << " flags " << c.flags
                                                 << " origin " << c.atOrigin << " quest " << c.questMap;
    }
}

// A mission standing for its linked mission answers with that one's state.
TEST_F(GmMapRulesTest, StandInAnswersWithItsLinkedMission)
{
    Script(200, 1, 5, 0, 50, 60);
    // Kind 2 could give at most 0x4 by itself, so a 7 below can only come from the linked
    // mission's kind 5.
    ConstMissionRecord& standIn = Script(201, 1, 2, CONST_MISSION_FLAG_STANDS_FOR_LINKED, 0, 0);
    standIn.linked = 200;
    EXPECT_EQ(MapMissionState(201), 0u) << "the linked mission is closed";
    Open(200);
    EXPECT_EQ(MapMissionState(201), 7u) << "kind 5 of the linked mission, not kind 2 of the stand-in";
    Open(201);
    // One zero word closes mission 200 again: its bit belongs in word 6, past the new end, and a
    // missing word counts as closed. With the quest on 200, only 0x4 remains.
    WinKitWorld().openMaps.assign(1, 0);
    Quest(200);
    EXPECT_EQ(MapMissionState(201), 4u) << "the quest's map is the linked one";
}

// Runs without the fixture, so it has to clear the scripted record itself at the end.
TEST(GmMapRulesDeathTest, StandInWithoutLinkAsserts)
{
    ConstMissionRecord r = *ConstGetMission(0);
    r.flags = CONST_MISSION_FLAG_STANDS_FOR_LINKED;
    r.linked = kNone;
    WinKitWorld().missions[300] = r;
    KV_EXPECT_ASSERTS("GmMapRules\\.cpp", "m->linked != CONST_MISSION_NONE", MapMissionState(300));
    WinKitWorldReset();
}

// The table's entries: chapter 0 -> 10 (world 1), 1 -> 230 (2), 2 -> 450
// (3), 3 -> 670 (4), 4 -> none, 5 -> 671 (5); mission 857 lies in world 5.
TEST_F(GmMapRulesTest, ChapterEntriesFollowAccessOpennessAndFlag11)
{
    // These come from the constant table, not from the script. The rows below are built on them,
    // so a changed table stops the test here instead of failing row after row.
    ASSERT_EQ(ConstGetChapterEntry(0), 10u);
    ASSERT_EQ(ConstGetChapterEntry(4), kNone);
    ASSERT_EQ(ConstGetMission(857)->value1, 5u);
    ASSERT_EQ(ConstGetMission(671)->value1, 5u);
    struct Case {
        const char* name;
        // Bit n grants chapter n: 0x3E is chapters 1 to 5, 0x08 is chapter 3 alone, and 0x06 is
        // chapters 1 and 2.
        uint32_t access;
        std::vector<uint32_t> open;
        uint32_t flag11;
        uint32_t world;
        bool observing;
        std::vector<uint32_t> listed;
    };
    // Chapter 0's entry 10 follows the other chapters even when its own open bit is clear, but is
    // dropped when no other chapter is listed. Mission 857 needs its open bit and a listed world-5
    // entry: 671 brings it in, 670 in world 4 does not.
    const std::vector<Case> cases = {
        {"every chapter, 5 down to 1, then 0", 0x3E, {10, 230, 450, 670, 671}, 0, 1, false, {671, 670, 450, 230, 10}},
        {"857 after a world-5 entry", 0x3E, {230, 671, 857}, 0, 1, false, {671, 230, 10, 857}},
        {"857 without a world-5 entry", 0x08, {670, 857}, 0, 1, false, {670, 10}},
        {"857 closed", 0x20, {671}, 0, 1, false, {671, 10}},
        {"a closed entry is left out", 0x06, {230}, 0, 1, false, {230, 10}},
        {"chapter 0 never alone", 0x3E, {10}, 0, 1, false, {}},
        {"no access", 0x01, {10, 230, 450, 670, 671}, 0, 1, false, {}},
        {"flag 11: chapter 0 alone", 0x3E, {230, 671, 857}, 1, 1, false, {10}},
        {"flag 11 in world 3: nothing", 0x3E, {230, 671}, 1, 3, false, {}},
        {"observing: nothing", 0x3E, {10, 230, 450, 670, 671}, 0, 1, true, {}},
    };
    for (const Case& c : cases) {
        Reset();
        WinKitWorld().chapterAccess = c.access;
        for (uint32_t m : c.open) Open(m);
        WinKitWorld().ownFlag11 = c.flag11;
        UiKitMap().observing = c.observing;
        EXPECT_EQ(Chapters(c.world), c.listed) << c.name;
    }
}

TEST(GmMapRulesDeathTest, ChapterListChecksItsArguments)
{
    MapMissionList list = {};
    KV_EXPECT_ASSERTS("GmMapRules\\.cpp", "world < CONST_WORLD_COUNT", MapChapterMissions(8, &list));
    // World 0 passes the range check, so the null list is what trips the assertion.
    KV_EXPECT_ASSERTS("GmMapRules\\.cpp", "list != nullptr", MapChapterMissions(0, nullptr));
}

// A world-2 location of code 4 flips sides as the balance crosses its threshold.
TEST_F(GmMapRulesTest, AllegianceFollowsTheBalanceInWorldTwo)
{
    struct Case {
        uint32_t world, code, threshold, balance, allegiance;
    };
    // The balance counts only for code 4 with a threshold above zero: 499 against 500 gives side
    // 1, and 500 already gives side 0. With threshold 0 the code stays 4. Other codes in world 2
    // come back unchanged, and outside world 2 the answer is 4 whatever the code.
    const Case cases[] = {
        {2, 4, 500, 0, 1},   {2, 4, 500, 499, 1}, {2, 4, 500, 500, 0}, {2, 4, 500, 70000, 0},
        {2, 4, 0, 0, 4},     {2, 4, 0, 900, 4},   {2, 0, 500, 0, 0},   {2, 1, 500, 900, 1},
        {2, 3, 0, 0, 3},     {1, 0, 500, 0, 4},   {3, 1, 0, 0, 4},
    };
    for (const Case& c : cases) {
        ConstMissionRecord& r = Script(400, c.world, 5, 0, 10, 10);
        r.value11 = c.code;
        r.value10 = c.threshold;
        WinKitWorld().balance = c.balance;
        EXPECT_EQ(MapMissionAllegiance(400), c.allegiance)
            << "world " << c.world << " code " << c.code << " threshold " << c.threshold << " balance " << c.balance;
    }
    // Sides 0 and 1 have styles of their own; the remaining allegiances share style 5.
    const uint32_t styles[][2] = {{0, 1}, {1, 2}, {2, 5}, {3, 5}, {4, 5}};
    for (const auto& s : styles) EXPECT_EQ(MapAllegianceStyle(s[0]), s[1]) << s[0];
}

TEST_F(GmMapRulesTest, ArrowPointRisesFallsBackToTheAreaOrIsUnset)
{
    const MapRect content = {100, 100, 300, 250};
    // Missions of world 1 can have an arrow; the last row puts its mission in world 2 to show that
    // it gets none.
    WinKitWorld().worldIndex = 1;
    struct Case {
        const char* name;
        uint32_t mission, world, x, y;
        MapRect first;
        MapRect second;
        uint32_t instanceType;
        MapRect view;
        float ax, ay;   // infinity: unset
    };
    const float u = MAP_UNSET;
    // A position is raised by 35, so 720 becomes 685, and it counts as set when either coordinate
    // is nonzero. An area's middle is not raised and rounds down: (10 + 31) / 2 is 20 and (20 +
    // 41) / 2 is 30.
    const Case cases[] = {
        {"35 units above the position", 500, 1, 640, 720, {}, {}, 0, content, 640, 685},
        {"a position with one coordinate", 500, 1, 0, 20, {}, {}, 0, content, 0, -15},
        {"the area's integer middle", 500, 1, 0, 0, {10, 20, 31, 41}, {}, 0, content, 20, 30},
        {"the second area in an instance", 500, 1, 0, 0, {10, 20, 31, 41}, {100, 100, 201, 301}, 1, content, 150, 200},
        {"no position, no area", 500, 1, 0, 0, {}, {}, 0, content, u, u},
        {"mission 877", kNone, 1, 0, 0, {}, {}, 0, content, u, u},
        {"an empty content rectangle", 500, 1, 640, 720, {}, {}, 0, MapRect{300, 100, 300, 250}, u, u},
        {"another world", 500, 2, 640, 720, {}, {}, 0, content, u, u},
    };
    for (const Case& c : cases) {
        UiKitMap().instanceType = c.instanceType;
        if (c.mission != kNone) {
            ConstMissionRecord& r = Script(c.mission, c.world, 5, 0, c.x, c.y);
            // Both rectangles are written even when a row leaves them empty, because the record
            // would otherwise keep mission 0's areas and the fallback would find one.
            const MapRect* areas[2] = {&c.first, &c.second};
            uint32_t* words[2] = {r.rect1, r.rect2};
            for (int k = 0; k < 2; ++k) {
                words[k][0] = areas[k]->left;
                words[k][1] = areas[k]->top;
                words[k][2] = areas[k]->right;
                words[k][3] = areas[k]->bottom;
            }
        }
        const Vec2 p = MapMissionArrowPoint(c.mission, c.view);
        // An unset point has both coordinates infinite, so ax alone is enough to choose the check.
        if (std::isinf(c.ax)) {
            EXPECT_TRUE(std::isinf(p.x) && std::isinf(p.y)) << c.name << ": " << p.x << ", " << p.y;
        } else {
            EXPECT_EQ(p.x, c.ax) << c.name;
            EXPECT_EQ(p.y, c.ay) << c.name;
        }
    }
}

TEST_F(GmMapRulesTest, AreaAndGameToMapConversion)
{
    ConstMissionRecord& r = Script(600, 1, 5, 0, 0, 0);
    const uint32_t first[4] = {10, 20, 30, 40}, second[4] = {50, 60, 70, 80};
    struct Case {
        uint32_t instanceType;
        bool firstZero, secondZero;
        uint32_t left;
    };
    // The left edge tells which rectangle was chosen: 10 is the first, 50 the second. Instance
    // type 0 prefers the first and types 1 and 2 the second; an all-zero choice falls back to the
    // other, and two zero rectangles give 0.
    const Case cases[] = {{0, false, false, 10}, {0, true, false, 50}, {1, false, false, 50}, {1, false, true, 10},
                          {2, true, false, 50},  {0, true, true, 0}};
    const uint32_t zero[4] = {};
    for (const Case& c : cases) {
        UiKitMap().instanceType = c.instanceType;
        std::copy(c.firstZero ? zero : first, (c.firstZero ? zero : first) + 4, r.rect1);
        std::copy(c.secondZero ? zero : second, (c.secondZero ? zero : second) + 4, r.rect2);
        EXPECT_EQ(MapMissionArea(600).left, c.left) << c.instanceType << c.firstZero << c.secondZero;
    }

    // The map's rectangle: x -960..1920, y -480 (south) .. 1440 (north).
    WinKitWorld().mapLoaded = true;
    const float rect[4] = {-960, -480, 1920, 1440};
    std::copy(rect, rect + 4, WinKitWorld().mapRect);
    const MapRect content = {100, 200, 130, 220};
    const Vec2 northWest = MapGameToMap(Vec2{-960, 1440}, content);
    EXPECT_FLOAT_EQ(northWest.x, 100);
    EXPECT_FLOAT_EQ(northWest.y, 200);
    const Vec2 southEast = MapGameToMap(Vec2{1920, -480}, content);
    EXPECT_NEAR(southEast.x, 130, 1e-4);
    EXPECT_NEAR(southEast.y, 220, 1e-4);
    // The y axis flips, since north is the top of the map. For (0, 0), x is 100 + 960 / 2880 * 30
    // = 110 and y is 200 + 1440 / 1920 * 20 = 215.
    const Vec2 inside = MapGameToMap(Vec2{0, 0}, content);
    EXPECT_NEAR(inside.x, 110, 1e-4);
    EXPECT_NEAR(inside.y, 215, 1e-4);
    // With no width the answer is the top left corner: y is 200, not the 215 that scaling the
    // height alone would give.
    const Vec2 collapsed = MapGameToMap(Vec2{0, 0}, MapRect{100, 200, 100, 220});
    EXPECT_EQ(collapsed.x, 100);
    EXPECT_EQ(collapsed.y, 200);
}

TEST_F(GmMapRulesTest, RouteDotsOwnImageAndFlags)
{
    EXPECT_EQ(MapShowsRouteDots(0, 0), 0u);
    EXPECT_EQ(MapShowsRouteDots(1, 0), 1u);
    EXPECT_EQ(MapShowsRouteDots(1, MAP_MISSION_FLAG_OWN_IMAGE), 0u);
    // The answer is 1 and not the argument's 2, and flag 0x20 does not suppress the dots.
    EXPECT_EQ(MapShowsRouteDots(2, 0x20), 1u);

    // The own image: a map naming an image, with flag 0x40000, in an instance.
    ConstMissionRecord& r = Script(700, 1, 3, MAP_MISSION_FLAG_OWN_IMAGE, 10, 10);
    r.fileId2 = 0x270000 + 700;
    struct ImageCase {
        uint32_t map, file, flags, instanceType;
        bool observing, uses;
    };
    // Without observing, three things are needed together: an image file, the flag and a nonzero
    // instance type. Each of the next three rows takes one away. Observing is enough without them,
    // even with no map.
    const ImageCase images[] = {
        {700, 0x2702BC, MAP_MISSION_FLAG_OWN_IMAGE, 1, false, true},
        {700, 0, MAP_MISSION_FLAG_OWN_IMAGE, 1, false, false},
        {700, 0x2702BC, 0, 1, false, false},
        {700, 0x2702BC, MAP_MISSION_FLAG_OWN_IMAGE, 0, false, false},
        {kNone, 0, 0, 1, false, false},
        {kNone, 0, 0, 0, true, true},
    };
    for (const ImageCase& c : images) {
        UiKitMap().mapId = c.map;
        UiKitMap().instanceType = c.instanceType;
        UiKitMap().observing = c.observing;
        // The loop edits mission 700 in place, which does not matter to the rows whose map is
        // none.
        r.fileId2 = c.file;
        r.flags = c.flags;
        EXPECT_EQ(MapUsesOwnImage(), c.uses) << c.map << " " << c.file << " " << c.flags << " " << c.instanceType;
    }

    // The flag layer: an instance with heroes, or a leading party with henchmen.
    struct FlagCase {
        uint32_t instanceType, heroes;
        bool leader;
        uint32_t members;
        bool available;
    };
    // One hero is enough inside an instance. Without heroes the player must lead and have members,
    // so either alone fails, and instance type 0 fails even with three heroes.
    const FlagCase flags[] = {{1, 1, false, 0, true}, {1, 0, true, 2, true},  {1, 0, true, 0, false},
                              {1, 0, false, 2, false}, {0, 3, true, 2, false}, {1, 0, false, 0, false}};
    for (const FlagCase& c : flags) {
        UiKitMap().instanceType = c.instanceType;
        WinKitWorld().activeHeroes = c.heroes;
        WinKitWorld().leader = c.leader;
        WinKitWorld().partyMembers = c.members;
        EXPECT_EQ(MapFlagsAvailable(), c.available)
            << c.instanceType << " " << c.heroes << " " << c.leader << " " << c.members;
    }
}

} // namespace
