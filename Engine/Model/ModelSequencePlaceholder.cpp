// Placeholder of the model sequence queries until model sequences are
// built: no model has a sequence or an event, and the alias table is not
// kept; the first call logs once.
#include "Engine/Model/ModelSequence.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: sequences are not available yet; no model has one");
}

} // namespace

void ModelGetSequenceInfo(HModel, uint32_t, uint32_t* first, uint32_t* count)
{
    LogOnce();
    *first = 0;
    *count = 0;
}

uint32_t ModelGetSequenceState(HModel, uint32_t, ModelSequenceState* out)
{
    LogOnce();
    *out = ModelSequenceState{0, 0.0f, 0};
    return 0;
}

const ModelSequenceMarker* ModelGetSequenceMarkers(HModel, uint32_t, uint32_t* count)
{
    LogOnce();
    *count = 0;
    return nullptr;
}

void ModelInitSequenceAliases(uint32_t, const ModelSequenceAlias*) { LogOnce(); }
