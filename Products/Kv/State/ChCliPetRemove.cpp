// Message 167 and the agent removal's side in the pet table; kept apart so
// the agent-removal tests can record the call in its place.
#include "Products/Kv/State/ChCliHero.h"

void PetRemove(uint32_t agent)
{
    if (ChCliContext* const context = ChCliGetContext())
        ChCliPetRemove(context, agent);
}
