// CiCliStopGame: the map and mission client's per-game reset of the
// cut-scene player, which is its stop. Its own unit, so that the map
// client's tests link a recording fake in its place.
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/MsCliNeighbour.h"

void CiCliStopGame() { CiCliStop(); }
