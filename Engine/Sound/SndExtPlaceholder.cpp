// Placeholders of the sound areas not built yet: sound scripts. They log
// once; scripts give no code (their sounds fail to start).
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"

namespace {

void LogOnce(std::atomic<bool>& flag, const char* what)
{
    if (!flag.exchange(true)) LogMsg(1, "Snd: %s not available yet", what);
}

std::atomic<bool> g_scriptsLogged{false};

} // namespace

void SndScriptsRun() { LogOnce(g_scriptsLogged, "sound scripts"); }
uint32_t SndScriptsScheduledCount() { return 0; }
