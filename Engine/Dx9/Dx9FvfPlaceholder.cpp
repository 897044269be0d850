// Placeholder of the vertex-format module (Dx9Fvf): setting a vertex format
// logs once and does nothing, so a draw keeps the declaration already set.
// Alone in its file so that the module's own definition replaces it whole.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Shader.h"

void Dx9FvfSet(Dx9Device*, uint32_t)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "Dx9: vertex formats not available yet");
}
