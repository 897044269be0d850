// Placeholders of the avatar calls whose avatar parts are not built yet:
// nothing is updated; the first call logs once.
#include "Engine/Agent/AgAvatar.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

// Shared by the placeholders in this unit alone; the own-party refresh placeholders keep a flag of
// their own, so a program with both can log two lines.
std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    // The exchange sets the flag and returns its old value in one step, so of two threads calling
    // at once only one sees false and logs.
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: agents and avatars are not available yet; %s and the other agent and avatar calls do nothing", name);
}

} // namespace

// AgAvatarCmd.cpp defines these same functions, so a program links one unit or the other; both
// together would be duplicate definitions.
void AvCharCommand77(uint32_t, uint32_t, uint32_t) { Once("AvCharCommand77"); }

void AvCharCommand60(uint32_t, uint32_t) { Once("AvCharCommand60"); }
void AvCharCommand80(uint32_t, uint32_t) { Once("AvCharCommand80"); }
void AvCharCommand178(uint32_t) { Once("AvCharCommand178"); }

void AvSetRelation(uint32_t, uint32_t) { Once("AvSetRelation"); }

void AvSetCharAura(uint32_t, uint32_t, uint32_t) { Once("AvSetCharAura"); }
void AvSetCharNpcName(uint32_t, uint32_t) { Once("AvSetCharNpcName"); }
void AvClearCharNpcName(uint32_t) { Once("AvClearCharNpcName"); }
// No argument is checked here, so agent 0 or an unknown pool gets no error line of its own.
void AvSetPoolBar(uint32_t, uint32_t, float, float) { Once("AvSetPoolBar"); }

void AvCharCommand42(uint32_t, uint32_t, uint32_t) { Once("AvCharCommand42"); }
void AvCharCommand228(uint32_t, uint32_t) { Once("AvCharCommand228"); }
void AvCharCommand229(uint32_t, uint32_t) { Once("AvCharCommand229"); }


