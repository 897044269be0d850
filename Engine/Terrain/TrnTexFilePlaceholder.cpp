// Placeholder of the terrain texture-file unpacking until the terrain
// texturing is built: the download stores such a file as it came (success
// without output), so it is not fetched again; the first call logs once.
#include <atomic>
#include <cstdint>

#include "Base/rtl/Log.h"

struct Array;

namespace {
std::atomic<bool> g_logged{false};
} // namespace

uint32_t TrnTexFileBloat(uint32_t, const void*, Array*)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Terrain: texture files cannot be unpacked yet; they are stored as they came");
    return 1;
}
