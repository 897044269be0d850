// The text channel client's game reset. (A unit of its own: the map
// client's tests replace it with a recording fake.)
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/CommCliInt.h"

void CommCliResetGame()
{
    CommCliRingClear();
}
