// AvComposite: the composite of an agent's avatar for the interface's
// figures of agents is the avatar interface's portrait of the character:
// a new composite and model of its look (a morph's, a player's with the
// parts it wears, or its NPC kind's), which the caller closes.
#include "Engine/Agent/AvComposite.h"

#include "Engine/Agent/AvApi.h"

uint32_t AvGetComposite(uint32_t agent, HHandle* composite, HModel* model)
{
    HHandle made = nullptr, shape = nullptr;
    AvCreateCharPortrait(agent, &shape, &made);
    if (composite != nullptr)
        *composite = made;
    else if (made != nullptr)
        HandleClose(made);
    if (model != nullptr)
        *model = shape;
    else if (shape != nullptr)
        HandleClose(shape);
    return made != nullptr ? 1 : 0;
}

uint32_t AvGetPortrait(uint32_t agent, HHandle* handle, HHandle* model)
{
    HHandle made = nullptr, shape = nullptr;
    AvCreateCharPortrait(agent, &shape, &made);
    if (made == nullptr && shape != nullptr) {
        HandleClose(shape);
        shape = nullptr;
    }
    *handle = made;
    *model = shape;
    return made != nullptr ? 1 : 0;
}
