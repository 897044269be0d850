// The trade client's end of a game, in its own unit so the map client's
// tests keep their recording fake of it.
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/TrdCliApi.h"

void TrdCliReset() { TrdCliResetContext(TrdCliCtx()); }
