// Placeholder of the text channel client until it is built: each call logs
// once; no result code has a text yet (string id 0) and no chat exists to
// show a line in, so the line is dropped.
#include "Products/Kv/State/CommCli.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_textLogged{false};
std::atomic<bool> g_showLogged{false};
} // namespace

uint32_t CommText(uint32_t)
{
    if (!g_textLogged.exchange(true)) LogMsg(1, "CommCli: result texts not available yet");
    return 0;
}

void CommCliShowText(uint32_t, EncodedText)
{
    if (!g_showLogged.exchange(true)) LogMsg(1, "CommCli: chat not available yet, line dropped");
}
