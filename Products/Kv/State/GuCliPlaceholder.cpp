// Placeholders of the guild client message functions until the module is built:
// each logs the first call into the module and accepts the message (returns
// 1), so the messages of a game are dropped. Every function is in this one
// unit: a program links either all of them or a complete replacement (the
// message tests' recording fake).
#include "Products/Kv/State/GuCli.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

// Logs the first call into the module (one line for all of them).
uint32_t Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "GuCli: guild client not available yet; %s and the other messages are dropped", name);
    return 1;
}

} // namespace

uint32_t GuCliMsg268(const void*, void*) { return Once("GuCliMsg268"); }
uint32_t GuCliMsg269(const void*, void*) { return Once("GuCliMsg269"); }
uint32_t GuCliMsg270(const void*, void*) { return Once("GuCliMsg270"); }
uint32_t GuCliMsg271(const void*, void*) { return Once("GuCliMsg271"); }
uint32_t GuCliMsg272(const void*, void*) { return Once("GuCliMsg272"); }
uint32_t GuCliMsg273(const void*, void*) { return Once("GuCliMsg273"); }
uint32_t GuCliMsg274(const void*, void*) { return Once("GuCliMsg274"); }
uint32_t GuCliMsg275(const void*, void*) { return Once("GuCliMsg275"); }
uint32_t GuCliMsg276(const void*, void*) { return Once("GuCliMsg276"); }
uint32_t GuCliMsg277(const void*, void*) { return Once("GuCliMsg277"); }
uint32_t GuCliMsg278(const void*, void*) { return Once("GuCliMsg278"); }
uint32_t GuCliMsg279(const void*, void*) { return Once("GuCliMsg279"); }
uint32_t GuCliMsg280(const void*, void*) { return Once("GuCliMsg280"); }
uint32_t GuCliMsg281(const void*, void*) { return Once("GuCliMsg281"); }
uint32_t GuCliMsg282(const void*, void*) { return Once("GuCliMsg282"); }
uint32_t GuCliMsg283(const void*, void*) { return Once("GuCliMsg283"); }
uint32_t GuCliMsg284(const void*, void*) { return Once("GuCliMsg284"); }
uint32_t GuCliMsg285(const void*, void*) { return Once("GuCliMsg285"); }
uint32_t GuCliMsg286(const void*, void*) { return Once("GuCliMsg286"); }
uint32_t GuCliMsg287(const void*, void*) { return Once("GuCliMsg287"); }
uint32_t GuCliMsg288(const void*, void*) { return Once("GuCliMsg288"); }
uint32_t GuCliMsg289(const void*, void*) { return Once("GuCliMsg289"); }
uint32_t GuCliMsg290(const void*, void*) { return Once("GuCliMsg290"); }
uint32_t GuCliMsg291(const void*, void*) { return Once("GuCliMsg291"); }
uint32_t GuCliMsg292(const void*, void*) { return Once("GuCliMsg292"); }
uint32_t GuCliMsg293(const void*, void*) { return Once("GuCliMsg293"); }
uint32_t GuCliMsg294(const void*, void*) { return Once("GuCliMsg294"); }
uint32_t GuCliMsg295(const void*, void*) { return Once("GuCliMsg295"); }
uint32_t GuCliMsg296(const void*, void*) { return Once("GuCliMsg296"); }
uint32_t GuCliMsg297(const void*, void*) { return Once("GuCliMsg297"); }
uint32_t GuCliMsg298(const void*, void*) { return Once("GuCliMsg298"); }
