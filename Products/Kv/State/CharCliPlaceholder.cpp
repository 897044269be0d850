// Placeholder of the character module until it is built: logs once; with no
// character session the record is dropped.
#include "Products/Kv/State/CharCli.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void CharCliSavePreferences(uint32_t, const void*)
{
    if (!g_logged.exchange(true)) LogMsg(1, "CharCli: character module not available yet");
}
