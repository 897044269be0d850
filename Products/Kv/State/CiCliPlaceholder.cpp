// Placeholders of the cut-scene player functions that the message stubs call, until
// the module is built: each logs the first call into the module and does
// nothing, so the messages of a game are dropped. Every function is in this
// one unit: a program links either all of them or a complete replacement
// (the message tests' recording fake).
#include "Products/Kv/State/CiCli.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

// Logs the first call into the module (one line for all of them).
void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "CiCli: cut-scene player not available yet; %s and the other messages are dropped", name);
}

} // namespace

void CiCliAbort() { Once("CiCliAbort"); }
void CiCliUiEvent(uint32_t, uint32_t) { Once("CiCliUiEvent"); }
void CiCliPlayScene(uint32_t) { Once("CiCliPlayScene"); }
void CiCliStart(uint32_t) { Once("CiCliStart"); }
void CiCliBindCharacter(uint32_t, uint32_t, const char16_t*) { Once("CiCliBindCharacter"); }
void CiCliBegin(uint32_t) { Once("CiCliBegin"); }
void CiCliReceiveData(uint32_t, const uint8_t*) { Once("CiCliReceiveData"); }
void CiCliRequestEnd() { Once("CiCliRequestEnd"); }
