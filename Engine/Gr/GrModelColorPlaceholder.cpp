// Placeholder of GrModelSetColor until models are built: no model can exist
// yet, so there is nothing to colour; logs once. (Kept apart from the other
// model placeholders so that the module building models deletes this file.)
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrModel.h"

void GrModelSetColor(HGrModel, uint32_t)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) LogMsg(1, "GrModelSetColor: placeholder, models are not built");
}
