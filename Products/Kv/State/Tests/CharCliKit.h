// The character client queries' test kit: the own party's members that the
// party client's fakes report.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "Products/Kv/State/CharCliApi.h"

struct CharCliKit {
    std::set<uint32_t> players;
    std::set<uint32_t> agents;
    std::vector<PartyPlayer> partyPlayers;   // the own party's player entries
};

extern CharCliKit g_charCliParty;
