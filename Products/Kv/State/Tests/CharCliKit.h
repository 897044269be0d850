// The character client queries' test kit: the own party's members that the
// party client's fakes report.
#pragma once

#include <cstdint>
#include <set>

struct CharCliKit {
    std::set<uint32_t> players;
    std::set<uint32_t> agents;
};

extern CharCliKit g_charCliParty;
