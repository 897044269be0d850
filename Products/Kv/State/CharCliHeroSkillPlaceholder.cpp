// Placeholder of a hero's skill-slot requests until they are built: the
// first call logs once; no slot is armed, and disarming or using one sends
// nothing.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/State/CharCliRequest.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "CharCli: the hero skill-slot requests are not built yet; %s does nothing", name);
}

} // namespace

uint32_t CharCliIsHeroSkillArmed(uint32_t, uint32_t)
{
    LogOnce("CharCliIsHeroSkillArmed");
    return 0;
}

void CharCliDisarmHeroSkill(uint32_t, uint32_t) { LogOnce("CharCliDisarmHeroSkill"); }

void CharCliUseHeroSkill(uint32_t, uint32_t, uint32_t) { LogOnce("CharCliUseHeroSkill"); }
