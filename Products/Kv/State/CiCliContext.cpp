// CiCliContext: the cut-scene player's context (slot 12) and its agent type
// 5, whose one agent is the cut-scene actor. Creating the first context also
// fills the script command table (start-up).
#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgType.h"
#include "Products/Kv/State/CiCliInt.h"
#include "Products/Kv/State/CiCliParse.h"
#include "Products/Kv/State/CliContext.h"

namespace {

// Kind 0 makes the agent the actor, kind 1 ends it.
void CiCliActorNotify(const AgNotification* n)
{
    CiCliContext* ctx = CiCliCtx();
    if (ctx == nullptr)
        return;
    if (n->kind == 0)
        ctx->actor = n->agent;
    else if (n->kind == 1 && ctx->actor == n->agent)
        ctx->actor = 0;
}

AgFactoryResult CiCliActorFactory(uint32_t agent, uint32_t, uint32_t reserved)
{
    ED_ASSERT(reserved == 0);
    if (CiCliContext* ctx = CiCliCtx())
        ctx->actor = agent;
    return {CiCliActorNotify, nullptr};
}

} // namespace

CiCliContext* CiCliCtx() { return static_cast<CiCliContext*>(PropGetSlot(CLI_SLOT_CINEMATIC)); }

void* CiCliContextCreate()
{
    CiCliParseInit();
    // The agent manager (slot 2) of the context being built is current.
    AgRegisterType(CICLI_AGENT_TYPE, CiCliActorFactory);
    return new CiCliContext();
}

void CiCliContextDestroy(void* context)
{
    auto* ctx = static_cast<CiCliContext*>(context);
    // A cut-scene still loaded ends without telling the interface, so that
    // its sounds, fades and the download hold do not outlive the context.
    if (ctx->player != nullptr)
        CiCliEnd(ctx, false);
    delete ctx;
}
