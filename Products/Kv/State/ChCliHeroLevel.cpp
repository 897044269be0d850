// Agent value 37's side in the hero store; kept apart so the agent-value
// tests can record the call in its place.
#include "Products/Kv/State/ChCliHero.h"

void HeroSetLevelByAgent(uint32_t agent, uint32_t level)
{
    if (ChCliContext* const context = ChCliGetContext())
        ChCliHeroSetLevel(context, agent, level);
}
