// The pet and hero stores' sides of the messages other character units
// handle (86, 87, the agent removal) and the pet query; kept apart so the
// tests of those units can record the calls in their place.
#include "Products/Kv/State/ChCliHero.h"

void PetSetAiMode(uint32_t agent, uint32_t mode)
{
    if (ChCliContext* const context = ChCliGetContext())
        ChCliPetSetAiMode(context, agent, mode);
}

void PetSetTarget(uint32_t agent, uint32_t target)
{
    if (ChCliContext* const context = ChCliGetContext())
        ChCliPetSetTarget(context, agent, target);
}

void HeroSetAiMode(uint32_t agent, uint32_t mode)
{
    if (ChCliContext* const context = ChCliGetContext())
        ChCliHeroSetAiMode(context, agent, mode);
}

void HeroSetTarget(uint32_t agent, uint32_t target)
{
    if (ChCliContext* const context = ChCliGetContext())
        ChCliHeroSetTarget(context, agent, target);
}

void HeroRemoveAgent(uint32_t agent)
{
    if (ChCliContext* const context = ChCliGetContext())
        ChCliHeroRemoveAgent(context, agent);
}

uint32_t CharCliGetPet(uint32_t agent, ChCliPetEntry* out)
{
    return ChCliPetGet(ChCliGetContext(), agent, out);
}
