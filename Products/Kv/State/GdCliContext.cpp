// GdCliContext: the gadget table's context (slot 14), its agent types 2 and
// 3 and the gadget agents' notifications, which create and remove the
// gadget avatars.
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/GdCliInt.h"

namespace {

// Type 3 agents are silent: their notifications change nothing.
void GdCliSilentNotify(const AgNotification*) {}

} // namespace

void* GdCliContextCreate()
{
    // The agent manager (slot 2) of the context being built is current.
    AgRegisterType(GDCLI_AGENT_TYPE, GdCliGadgetFactory);
    AgRegisterType(GDCLI_SILENT_TYPE, GdCliSilentFactory);
    return new GdCliContext();
}

void GdCliContextDestroy(void* context)
{
    delete static_cast<GdCliContext*>(context);
}

bool GdCliGrow(GdCliContext* ctx, uint32_t index, const char* what)
{
    if (index >= GDCLI_MAX_ENTRIES) {
        LogMsg(LOG_LEVEL_WARNING, "GdCli: %s for gadget table index %u refused (the table holds fewer than %u)", what, index,
               GDCLI_MAX_ENTRIES);
        return false;
    }
    if (index >= ctx->entries.size()) {
        const size_t old = ctx->entries.size();
        ctx->entries.resize(size_t(index) + 1);
        ctx->views.resize(size_t(index) + 1);
        for (size_t i = old; i < ctx->entries.size(); ++i)
            GdCliRefreshView(ctx, uint32_t(i));
    }
    return true;
}

void GdCliRefreshView(GdCliContext* ctx, uint32_t index)
{
    const GdCliSlotEntry& e = ctx->entries[index];
    ctx->views[index] = {e.word0, e.entryFlags, e.word2, e.name ? e.name->c_str() : nullptr};
}

AgFactoryResult GdCliGadgetFactory(uint32_t agent, uint32_t typeWord, uint32_t)
{
    auto* record = new GdCliGadget{agent, 0, typeWord, 0, nullptr};
    if (const GdCliEntry* entry = GdCliFindEntry(typeWord)) {
        record->entryFlags = entry->entryFlags;
    } else {
        // A kind the table does not describe cannot be built: no avatar.
        LogMsg(LOG_LEVEL_WARNING, "GdCli: gadget agent %u names table index %u beyond the table; it gets no avatar", agent, typeWord);
        record->entryFlags = GDCLI_ENTRY_NO_AVATAR;
    }
    return {GdCliGadgetNotify, record};
}

AgFactoryResult GdCliSilentFactory(uint32_t, uint32_t, uint32_t)
{
    return {GdCliSilentNotify, nullptr};
}

void GdCliGadgetNotify(const AgNotification* n)
{
    auto* record = static_cast<GdCliGadget*>(n->data);
    if (record == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "GdCli: gadget agent %u notified without its record", n->agent);
        return;
    }
    const bool withAvatar = (record->entryFlags & GDCLI_ENTRY_NO_AVATAR) == 0;
    if (n->kind == 0) {
        if (withAvatar && AvGadgetCanCreate(n->agent))
            AvCreateGadget(n->agent, record->tableIndex);
        return;
    }
    if (n->kind != 1)
        return;
    if (withAvatar && AvGadgetExists(n->agent))
        AvRemoveGadget(n->agent);
    delete[] record->ownName;
    delete record;
}
