// AvApiHud: the heads-up readings of AvHud.h over the character bars.
#include "Engine/Agent/AvHud.h"

#include "Engine/Agent/AvApi.h"

void AvGetCharHealth(uint32_t agent, AvBarInfo* out)
{
    AvGetCharBar1(agent, out);
}

void AvGetCharEnergy(uint32_t agent, AvBarInfo* out)
{
    AvGetCharBar0(agent, out);
}

uint32_t AvGetCharColorIndex(uint32_t agent)
{
    return AvGetCharTeamColor(agent);
}
