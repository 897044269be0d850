// The asynchronous key state (GetAsyncKeyState): one atomic flag per
// virtual-key code, set and cleared by the window layer's key events.
#include "Host/HostExecKeys.h"

#include <atomic>

namespace {

constexpr uint32_t kKeys = 256;
std::atomic<bool> gDown[kKeys] {};

} // namespace

int16_t HostGetAsyncKeyState(uint32_t virtualKey)
{
    if (virtualKey >= kKeys)
        return 0;
    return gDown[virtualKey].load(std::memory_order_relaxed) ? static_cast<int16_t>(0x8000) : 0;
}

void HostKeySetAsyncState(uint32_t virtualKey, bool down)
{
    if (virtualKey < kKeys)
        gDown[virtualKey].store(down, std::memory_order_relaxed);
}
