// Placeholders of the character client's sub-stores (heroes and
// pets) until they are built:
// each holds nothing, so the messages that feed them change nothing and
// the pet query finds no pet. The first call logs once.
#include "Products/Kv/State/ChCliInt.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "ChCli: the character sub-stores are not available yet; %s and the others keep nothing", name);
}

} // namespace

void HeroRemoveAgent(uint32_t) { Once("HeroRemoveAgent"); }
void HeroSetAiMode(uint32_t, uint32_t) { Once("HeroSetAiMode"); }
void HeroSetTarget(uint32_t, uint32_t) { Once("HeroSetTarget"); }
void PetSetAiMode(uint32_t, uint32_t) { Once("PetSetAiMode"); }
void PetSetTarget(uint32_t, uint32_t) { Once("PetSetTarget"); }

uint32_t CharCliGetPet(uint32_t, ChCliPetEntry*)
{
    Once("CharCliGetPet");
    return 0;
}

