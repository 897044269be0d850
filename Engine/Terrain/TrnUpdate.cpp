// TrnUpdate: the update record's radius and the preference step.
#include "Engine/Terrain/TrnUpdate.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Terrain/TrnCreate.h"

void TrnUpdateCreate(TrnUpdateState* update)
{
    ED_ASSERT(update);
    update->radius = 8;
}

void TrnUpdateDestroy(TrnUpdateState* update)
{
    ED_ASSERT(update);
    update->radius = 0;
}

void TrnUpdateSetRadius(TrnUpdateState* update, float units)
{
    const float chunks = std::nearbyint(units * 0.00032552084f);
    update->radius = chunks > 3.0f ? (chunks < 4096.0f ? uint32_t(chunks) : 4096u) : 3u;
}

void TrnPrefsApply(ITerrain* terrain)
{
    ED_ASSERT(terrain);
    ED_ASSERT(terrain->busy == 0);
}
