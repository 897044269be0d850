// GdCliName: the gadget table's queries: entries, gadget records and names.
#include "Products/Kv/State/GdCliName.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgAvatar.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/GdCliInt.h"

// The queries below ask for the table on each call, so they answer for the current property
// context.
GdCliContext* GdCliCtx() { return static_cast<GdCliContext*>(PropGetSlot(CLI_SLOT_GADGET)); }

// The result points into the views vector, so it can become invalid when GdCliGrow enlarges the
// table; look it up again instead of keeping it.
const GdCliEntry* GdCliFindEntry(uint32_t index)
{
    GdCliContext* ctx = GdCliCtx();
    if (ctx == nullptr || index >= ctx->views.size())
        return nullptr;
    return &ctx->views[index];
}

const GdCliEntry* GdCliGetEntry(uint32_t index)
{
    const GdCliEntry* entry = GdCliFindEntry(index);
    ED_ASSERT(entry != nullptr);
    return entry;
}

uint32_t GdCliEntryCount()
{
    GdCliContext* ctx = GdCliCtx();
    return ctx != nullptr ? uint32_t(ctx->views.size()) : 0;
}

GdCliGadget* GdCliFindGadget(uint32_t agent)
{
    uint32_t type = 0;
    void* data = nullptr;
    // The type check makes the cast below valid: GdCliGadgetFactory gives its agents a GdCliGadget
    // as data, while type 3 agents carry null.
    if (!AgGetAgentInfo(agent, &type, &data) || type != GDCLI_AGENT_TYPE)
        return nullptr;
    return static_cast<GdCliGadget*>(data);
}

EncodedText GdCliGetName(uint32_t agent)
{
    // The label asks for the agents of gadget avatars; anything else has no
    // gadget name.
    const GdCliGadget* gadget = GdCliFindGadget(agent);
    if (gadget == nullptr)
        return nullptr;
    // A name of the gadget's own wins over the name its table entry gives.
    if (gadget->ownName != nullptr)
        return reinterpret_cast<EncodedText>(gadget->ownName);
    const GdCliEntry* entry = GdCliFindEntry(gadget->tableIndex);
    return entry != nullptr ? reinterpret_cast<EncodedText>(entry->name) : nullptr;
}
