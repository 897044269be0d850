// The party client's calls from the map and mission client: the end of a
// game's reset and the own party's id (a unit of their own: the map client's
// tests replace them with recording fakes).
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/PyCliInt.h"

void PyCliReset() { PyCliResetOf(PyCliCtx()); }

uint32_t PyCliGetOwnPartyId() { return PyCliGetOwnPartyIdOf(PyCliCtx()); }
