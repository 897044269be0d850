// Placeholders of the account client message functions until the module is built:
// each logs the first call into the module and accepts the message (returns
// 1), so the messages of a game are dropped. Every function is in this one
// unit: a program links either all of them or a complete replacement (the
// message tests' recording fake).
#include "Products/Kv/State/AcctCli.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

// Logs the first call into the module (one line for all of them).
uint32_t Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AcctCli: account client not available yet; %s and the other messages are dropped", name);
    return 1;
}

} // namespace

uint32_t AcctCliMsg4(const void*, void*) { return Once("AcctCliMsg4"); }
uint32_t AcctCliMsg5(const void*, void*) { return Once("AcctCliMsg5"); }
uint32_t AcctCliMsg6(const void*, void*) { return Once("AcctCliMsg6"); }
uint32_t AcctCliMsg7(const void*, void*) { return Once("AcctCliMsg7"); }
uint32_t AcctCliMsg8(const void*, void*) { return Once("AcctCliMsg8"); }
uint32_t AcctCliMsg9(const void*, void*) { return Once("AcctCliMsg9"); }
uint32_t AcctCliMsg10(const void*, void*) { return Once("AcctCliMsg10"); }
uint32_t AcctCliMsg11(const void*, void*) { return Once("AcctCliMsg11"); }
uint32_t AcctCliMsg12(const void*, void*) { return Once("AcctCliMsg12"); }
uint32_t AcctCliMsg13(const void*, void*) { return Once("AcctCliMsg13"); }
uint32_t AcctCliMsg14(const void*, void*) { return Once("AcctCliMsg14"); }
uint32_t AcctCliMsg15(const void*, void*) { return Once("AcctCliMsg15"); }
uint32_t AcctCliMsg16(const void*, void*) { return Once("AcctCliMsg16"); }
uint32_t AcctCliMsg17(const void*, void*) { return Once("AcctCliMsg17"); }
uint32_t AcctCliMsg18(const void*, void*) { return Once("AcctCliMsg18"); }
