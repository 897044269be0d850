// Placeholders of the model instance queries the model layer is adding: no
// sort layer is set, a model's data flags read 0 and its file scale 1.0, so
// effects are linked at their own scale. The first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: the model's sort layer, flags and file scale are not available yet; %s and the others "
                  "answer defaults",
               name);
}

} // namespace

void ModelSetSortLayer(HModel, uint32_t) { Once("ModelSetSortLayer"); }
uint32_t ModelGetFlags(HModel)
{
    Once("ModelGetFlags");
    return 0;
}
float ModelGetFileScale(HModel)
{
    Once("ModelGetFileScale");
    return 1.0f;
}
