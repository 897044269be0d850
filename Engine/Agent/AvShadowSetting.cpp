// AvShadowSetting: the interface's shadow setting (the options' shadow
// quality, 0-3) is the shadows' quality. The value can come from the stored
// preferences, so one above 3 is logged and taken as 3 rather than reaching
// the quality's assertion. In a unit of its own so the interface's tests can
// link a recording fake in its place.
#include "Engine/Agent/AvShadow.h"

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvNeighbour.h"

void AvSetShadowSetting(uint32_t value)
{
    if (value > 3) {
        LogMsg(LOG_LEVEL_ERROR, "AvShadow: shadow setting %u is out of range; using 3", value);
        value = 3;
    }
    ShadowSetQuality(value);
}

uint32_t AvGetShadowSetting() { return ShadowGetQuality(); }
