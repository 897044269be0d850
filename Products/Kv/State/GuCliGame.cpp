// The guild client's calls at the start and the end of a game and its high
// mark, in their own unit so the map client's tests keep their fakes.
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliNeighbour.h"

void GuCliResetGame() { GuCliResetGameOf(GuCliCtx()); }

void GuCliBeginGame() { GuCliBeginGameOf(GuCliCtx()); }

uint32_t GuCliGetHighMark()
{
    const GuCliContext* ctx = GuCliCtx();
    return ctx != nullptr ? ctx->highMark : 0;
}
