// Placeholders of the trade client message functions until the module is built:
// each logs the first call into the module and accepts the message (returns
// 1), so the messages of a game are dropped. Every function is in this one
// unit: a program links either all of them or a complete replacement (the
// message tests' recording fake).
#include "Products/Kv/State/TrdCli.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

// Logs the first call into the module (one line for all of them).
uint32_t Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "TrdCli: trade client not available yet; %s and the other messages are dropped", name);
    return 1;
}

} // namespace

uint32_t TrdCliMsg471(const void*, void*) { return Once("TrdCliMsg471"); }
uint32_t TrdCliMsg472(const void*, void*) { return Once("TrdCliMsg472"); }
uint32_t TrdCliMsg473(const void*, void*) { return Once("TrdCliMsg473"); }
uint32_t TrdCliMsg474(const void*, void*) { return Once("TrdCliMsg474"); }
uint32_t TrdCliMsg475(const void*, void*) { return Once("TrdCliMsg475"); }
uint32_t TrdCliMsg476(const void*, void*) { return Once("TrdCliMsg476"); }
uint32_t TrdCliMsg477(const void*, void*) { return Once("TrdCliMsg477"); }
uint32_t TrdCliMsg478(const void*, void*) { return Once("TrdCliMsg478"); }
uint32_t TrdCliMsg479(const void*, void*) { return Once("TrdCliMsg479"); }
uint32_t TrdCliMsg480(const void*, void*) { return Once("TrdCliMsg480"); }
