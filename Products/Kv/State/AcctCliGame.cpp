// The end of a game for the account client: the staged upgrade table goes.
// A unit of its own, so the map and mission client's tests keep their fake.
#include "Products/Kv/State/AcctCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/MsCliNeighbour.h"

#include "Base/rtl/Prop.h"

void AcctCliResetGame()
{
    if (auto* ctx = static_cast<AcctCliContext*>(PropGetSlot(CLI_SLOT_ACCOUNT)))
        ctx->staged = AcctCliUpgradeTable{};
}
