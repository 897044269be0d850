// Placeholder of the impostor registrations until the impostor module is
// built: a registration logs once and answers 0, so every instance is drawn
// as itself at every distance.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Model/MdlImpostor.h"

namespace {

std::atomic<bool> g_logged{false};

}  // namespace

uint32_t MdlImpostorRegister(ModelCachedGeometry*, ModelCachedSkeleton*, const float*, const float*, const float*,
                             uint32_t, uint32_t) {
    if (!g_logged.exchange(true))
        LogMsg(1, "Model: impostors not available yet");
    return 0;
}

void MdlImpostorUnregister(uint32_t) {}

// With no registration there is nothing to tick or place.
void MdlImpostorTick(int32_t) {}
void MdlImpostorPlace(uint32_t, const float*, const float*, const float*) {}
