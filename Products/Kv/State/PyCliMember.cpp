// The character client's own-party member tests (skill-target type 6): a
// player or a henchman listed in the own party. A unit of its own: the
// character client's tests replace them with fakes.
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/PyCliApi.h"

uint32_t PyCliFindPartyPlayer(uint32_t player) { return PyCliFindPartyPlayer(0, player, nullptr) ? 1 : 0; }
uint32_t PyCliFindPartyMember(uint32_t agent) { return PyCliFindPartyMember(0, agent, nullptr) ? 1 : 0; }
