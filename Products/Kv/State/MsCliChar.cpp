// The map and mission client's queries of the mission-team table that the
// character client makes (declared in ChCliInt.h).
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/MsCliInt.h"

uint32_t MsCliGetInstanceType()
{
    const MsCliContext* ctx = MsCliCtx();
    return ctx != nullptr ? ctx->instanceType : 2;
}

uint32_t MsCliFindInstanceEntry(uint32_t key, uint32_t n)
{
    const MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr || ctx->instanceType != 1)
        return 0;
    const MsnTeamEntry* entry = MsnTeamFind(&ctx->teams, key, n);
    return entry != nullptr ? entry->index : 0;
}
