// The party client's updates from the character client: player marks
// (message 41) and minions (messages 158 and 50 in a combat instance). A
// unit of their own: the character client's tests replace them with
// recording fakes.
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/PyCliInt.h"

void PyCliSetPlayerMark(uint32_t player, uint32_t mark) { PyCliSetPlayerMarkOf(PyCliCtx(), player, mark); }
void PyCliAddMinion(uint32_t party, uint32_t agent) { PyCliAddMinionOf(PyCliCtx(), party, agent); }
void PyCliRemoveMinion(uint32_t party, uint32_t agent) { PyCliRemoveMinionOf(PyCliCtx(), party, agent); }
