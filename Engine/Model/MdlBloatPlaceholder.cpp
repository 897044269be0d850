// Placeholder of the model unpacker until it is built: it logs once and
// reports success without writing anything, so the download service stores
// a model file as it came (a failure would make it fetch such files again
// for ever). Kept in its own unit so that tests can link a recording
// unpacker in its place.
#include "Engine/Model/Model.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
}  // namespace

uint32_t MdlBloat(uint32_t, uint32_t, const void*, void**)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Model: the model unpacker is not available yet");
    return 1;
}
