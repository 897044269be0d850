// The test kit's fake of the pet store's removal. It has a file of its own
// because the end-to-end tests link the game library's generated message
// placeholders, which define it too: they leave this file out.
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Products/Kv/State/ChCli.h"

void PetRemove(uint32_t agent)
{
    g_stateKit.calls.push_back(StateKitCall("PetRemove", {agent}));
}
