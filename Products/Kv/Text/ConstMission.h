// ConstMission: the mission records (one per map of the game), the mission
// groups and the mission lists.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_MISSION_COUNT = 877;
// The mission id that means no mission (and no map).
constexpr uint32_t CONST_MISSION_NONE = 877;
constexpr uint32_t CONST_MISSION_GROUP_COUNT = 6;
constexpr uint32_t CONST_MISSION_LIST_COUNT = 6;

// Map types (word 3) the client tells apart.
enum : uint32_t {
    CONST_MAP_TYPE_EXPLORABLE = 2,
};

// Mission flags (word 4). The bits not named here are read by their modules.
enum : uint32_t {
    CONST_MISSION_FLAG_PARTY_CHECK = 0x100,          // the party size is checked on entry
    CONST_MISSION_FLAG_NO_LIMITED = 0x40000,         // limited-group skills are refused
    CONST_MISSION_FLAG_NO_PARTY_CHECK = 0x80000,     // no party-size check
    CONST_MISSION_FLAG_STANDS_FOR_LINKED = 0x8000000, // the map stands for its linked map (word 15)
};

// A mission record (124 bytes, little-endian). The content values (value0-2,
// value10, value11, value14, value27, value28) are read by the modules that
// know them.
struct ConstMissionRecord {
    uint32_t value0;     // 0-5
    uint32_t value1;     // 0-5
    uint32_t value2;     // 0-27
    uint32_t mapType;    // 0-21
    uint32_t flags;      // CONST_MISSION_FLAG_*
    uint32_t fileId;
    uint32_t party[4];   // words 6-9: party sizes 1-12 (6 checked on entry, 7 reported, 7 - 8 shown)
    uint32_t value10;    // 0-18
    uint32_t value11;    // 0-4
    uint32_t number1;    // words 12, 13: numbers 1 and 2 of one text;
    uint32_t number2;    //   the elite-skill rule tests number2 against 20
    uint32_t value14;
    uint32_t linked;     // word 15: linked map, CONST_MISSION_NONE for none
    uint32_t point[2];   // words 16, 17: the map's point in world-map pixels
    uint32_t rect1[4];   // words 18-21: {left, top, right, bottom} in world-map pixels
    uint32_t rect2[4];   // words 22-25: a second rectangle
    uint32_t fileId2;    // word 26: file id, 0 none
    uint32_t value27;    // 0-25
    uint32_t value28;    // 0-11
    uint32_t name;       // word 29: name string id
    uint32_t desc;       // word 30: description string id
};
static_assert(sizeof(ConstMissionRecord) == 124, "the mission record's layout");

// A mission group: three mission ids (CONST_MISSION_NONE for none) and a
// list of mission ids.
struct ConstMissionGroup {
    uint32_t missions[3];
    uint32_t count;
    const uint32_t* list;
};

// A mission list: count mission ids.
struct ConstMissionList {
    uint32_t count;
    const uint32_t* list;
};

// Mission 0-876 (above is an assertion: a map id from a server is checked
// against CONST_MISSION_COUNT first).
const ConstMissionRecord* ConstGetMission(uint32_t mission);
// Group 0-5 and list 0-5 (above is an assertion).
const ConstMissionGroup* ConstGetMissionGroup(uint32_t group);
const ConstMissionList* ConstGetMissionList(uint32_t list);
// The worlds a mission record names (word 1: 0-5).
constexpr uint32_t CONST_MISSION_WORLD_COUNT = 6;
// The ids of the missions of world 0-5 (above is an assertion) in id order,
// their number in *count: the records whose word 1 is the world.
const uint32_t* ConstGetWorldMissions(uint32_t world, uint32_t* count);
