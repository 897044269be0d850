// AvPrefs: the avatars' preference interface for the options dialogs; its
// one preference, number 0, is the shadow quality.
#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvUtil.h"

uint32_t AvPrefGet(uint32_t preference)
{
    ED_ASSERT(preference == 0);
    return ShadowGetQuality();
}

void AvPrefSet(uint32_t preference, uint32_t value)
{
    ED_ASSERT(preference == 0);
    ShadowSetQuality(value);
}
