// The game view's gadget flags: the flag word of the gadget-table entry
// behind a gadget avatar (its word 1). The interface asserts a gadget
// avatar; the hovered agent may have gone, so without one the flags are 0.
#include "Engine/Agent/AvView.h"

#include <cstdint>

#include "Engine/Agent/AvApi.h"

uint32_t AvGetGadgetFlags(uint32_t agent)
{
    return AvGadgetExists(agent) ? AvGetGadgetEntryValue(agent) : 0;
}
