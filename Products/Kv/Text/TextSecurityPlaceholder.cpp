// Placeholder of the enciphered-text set until the constant tables are
// built: logs once that it is not available yet and answers no bit array,
// so the start-up installs no set.
#include "Products/Kv/Text/TextSecurity.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

const uint8_t* ConstGetSecurityBits()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Const: enciphered text set not available yet");
    return nullptr;
}
