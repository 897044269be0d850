// The party client's member tests for the character client's tests: the
// players and agents listed in g_charCliParty are members of the own party.
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/Tests/CharCliKit.h"

CharCliKit g_charCliParty;

uint32_t PyCliFindPartyPlayer(uint32_t player)
{
    return g_charCliParty.players.count(player) != 0 ? 1 : 0;
}

uint32_t PyCliFindPartyMember(uint32_t agent)
{
    return g_charCliParty.agents.count(agent) != 0 ? 1 : 0;
}
