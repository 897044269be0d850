#include "Products/Kv/Content/DnApi.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_enabled {1};

} // namespace

void DnEnable(uint32_t flag)
{
    g_enabled = flag ? 1u : 0u;
}

uint32_t DnIsEnabled()
{
    return g_enabled;
}
