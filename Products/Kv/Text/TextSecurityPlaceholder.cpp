// Placeholder of the enciphered-text set until the text tables are built:
// logs once that it is not available yet; there is no bit array, and none
// is installed.
#include "Products/Kv/Text/TextSecurity.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void TextSetSecurityBits(uint32_t, const uint8_t*)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Text: enciphered text set not available yet");
}

const uint8_t* ConstGetSecurityBits()
{
    return nullptr;
}
