// The test kit's fakes of the map client's instance queries, apart from the
// rest of the kit: the unit tests answer them from g_stateKit, the
// end-to-end tests leave this unit out and run the real map client, whose
// instance type the game server's message 395 sets.
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

uint32_t MsCliGetInstanceType()
{
    return g_stateKit.instanceType;
}

uint32_t MsCliFindInstanceEntry(uint32_t key, uint32_t n)
{
    for (size_t i = 0; i < g_stateKit.teamKeys.size(); ++i)
        if (g_stateKit.teamKeys[i] == key && n-- == 0)
            return g_stateKit.teamParties[i];
    return 0;
}
