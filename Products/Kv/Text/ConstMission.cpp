// ConstMission: mission records, groups and lists, and the missions of each world.
#include "Products/Kv/Text/ConstMission.h"

#include <array>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Returns pointers into the constant mission tables after asserting the index. The missions of a
// world have no table of their own: they are grouped from the mission records on first request and
// kept.
const ConstMissionRecord* ConstGetMission(uint32_t mission)
{
    ED_ASSERT(mission < CONST_MISSION_COUNT);
    return &kConstMissions[mission];
}

const ConstMissionGroup* ConstGetMissionGroup(uint32_t group)
{
    ED_ASSERT(group < CONST_MISSION_GROUP_COUNT);
    return &kConstMissionGroups[group];
}

const ConstMissionList* ConstGetMissionList(uint32_t list)
{
    ED_ASSERT(list < CONST_MISSION_LIST_COUNT);
    return &kConstMissionLists[list];
}

const uint32_t* ConstGetWorldMissions(uint32_t world, uint32_t* count)
{
    ED_ASSERT(world < CONST_MISSION_WORLD_COUNT);
    ED_ASSERT(count != nullptr);
    // Sorted out of the records once; the records never change.
    static const std::array<std::vector<uint32_t>, CONST_MISSION_WORLD_COUNT> worlds = [] {
        // Runs once even if threads make the first call together, as C++ guards a local static's
        // initialisation.
        std::array<std::vector<uint32_t>, CONST_MISSION_WORLD_COUNT> out;
        // Walking ids upward keeps each world's list ascending.
        for (uint32_t m = 0; m < CONST_MISSION_COUNT; ++m)
            if (kConstMissions[m].value1 < CONST_MISSION_WORLD_COUNT) out[kConstMissions[m].value1].push_back(m);
        return out;
    }();
    *count = uint32_t(worlds[world].size());
    // The vectors stay unchanged after they are built, so the pointer remains valid between calls;
    // with a count of 0 it must not be read.
    return worlds[world].data();
}
