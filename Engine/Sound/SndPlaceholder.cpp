// Placeholder of the sound system until it is built: each call logs once
// that sound is not available yet and does nothing, as with no sound device.
#include "Engine/Sound/Snd.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Snd: sound not available yet");
}

} // namespace

void SndSetOutputDevice(uint32_t) { LogOnce(); }
void SndSetValue(uint32_t, uint32_t) { LogOnce(); }
void SndLoadCategoryProfile(const char16_t*) { LogOnce(); }
void SndLoadReverbProfile(const char16_t*) { LogOnce(); }
void SndStartup(const void*) { LogOnce(); }
void SndShutdown() { LogOnce(); }
void SndSetFocus(uint32_t) { LogOnce(); }
void SndRefreshVolumes() { LogOnce(); }
