// ConstMission: mission records, groups and lists.
#include "Products/Kv/Text/ConstMission.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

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
