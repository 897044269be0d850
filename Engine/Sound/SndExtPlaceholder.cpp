// Placeholders of the sound areas not built yet: sound scripts and reverb
// presets. Each logs once; scripts give no code (their sounds fail to
// start), reverb does nothing.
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
std::atomic<bool> g_reverbLogged{false};

} // namespace

void SndScriptsRun() { LogOnce(g_scriptsLogged, "sound scripts"); }
uint32_t SndScriptsScheduledCount() { return 0; }
void SndLoadEnvironments(const char16_t*) { LogOnce(g_reverbLogged, "reverb presets"); }
void SndReverbBlend() { LogOnce(g_reverbLogged, "reverb presets"); }
void SndReverbStep() {}
void SndReverbNeutral() {}
