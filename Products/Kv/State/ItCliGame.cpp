// The item client's calls at the start and the end of a game, made by the
// map and mission client. They are a unit of their own so that the map and
// mission client's tests can replace them with recording fakes.
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/MsCliNeighbour.h"

void ItCliReset()
{
    if (ItCliContext* ctx = ItCliCtx())
        ItCliContextReset(ctx);
}

void ItCliEnableFileNotify()
{
    if (ItCliContext* ctx = ItCliCtx())
        ItCliFileEnable(ctx);
}
