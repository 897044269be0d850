// The item client's context (slot 16): its construction, destruction and
// reset.
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgType.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/StateMsg.h"

#include <algorithm>

using ItemClient::CBag;
using ItemClient::CItem;

void* ItCliContextCreate()
{
    // The agent manager (slot 2) of the context being built is current.
    AgRegisterType(ITCLI_AGENT_TYPE, ItCliAgentFactory);
    auto* ctx = new ItCliContext();
    ItemNameStateInit(&ctx->namer);
    ItCliContextReset(ctx);
    return ctx;
}

void ItCliContextDestroy(void* context)
{
    auto* ctx = static_cast<ItCliContext*>(context);
    if (ctx == nullptr)
        return;
    ItCliContextReset(ctx);
    delete ctx;
}

ItCliContext* ItCliCtx() { return static_cast<ItCliContext*>(PropGetSlot(CLI_SLOT_ITEM)); }

void ItCliContextReset(ItCliContext* ctx)
{
    // Inventories first (their bags go with them), then the bags left in the
    // store, then the items, so nothing is freed while something names it.
    std::vector<uint32_t> keys;
    keys.reserve(ctx->inventories.size());
    for (const auto& entry : ctx->inventories)
        keys.push_back(entry.first);
    for (uint32_t key : keys)
        ItCliInvDestroy(ctx, key);
    ctx->own = nullptr;
    for (CBag* bag : ctx->bags)
        if (bag != nullptr)
            ItCliBagDelete(ctx, bag);
    ctx->bags.clear();
    ctx->freeBags.clear();
    for (CItem* item : ctx->items)
        if (item != nullptr)
            ItCliItemDelete(ctx, item);
    ctx->items.clear();
    ctx->books.clear();
    ItCliFileReset(ctx);
    ItCliTimersReset(ctx);
    ItCliMarketReset(ctx);
}
