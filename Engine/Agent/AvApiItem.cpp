// AvApiItem: the avatar interface's gadget, item and mannequin entries
// (called by the gadget table, the item module and the equipment preview).
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"

namespace {

// Item avatars with a pickup under way are removed by the pickup.
constexpr uint32_t kItemPickupPending = 0x10000;
// A gadget that cannot be selected or targeted.
constexpr uint32_t kGadgetUnselectable = 0x20000;

CAvatar* AssertedGadget(uint32_t agent)
{
    // For entries that require a gadget; those that may be called without one use
    // AvManagerGetGadget directly and do nothing on null.
    CAvatar* g = AvManagerGetGadget(agent);
    ED_ASSERT(g != nullptr);
    return g;
}

} // namespace

// ---- gadgets ----

void AvCreateGadget(uint32_t agent, uint32_t entry)
{
    // The agent must have no avatar of any kind, which AvGadgetCanCreate lets a caller test
    // beforehand. If creation returns null, nothing is added.
    ED_ASSERT(AvManagerGetAvatar(agent) == nullptr);
    if (CAvatar* g = AvGadgetCreate(agent, entry)) AvManagerAdd(g);
}

void AvRemoveGadget(uint32_t agent)
{
    AvManagerRemove(AssertedGadget(agent));
}

void AvGadgetPlayActivate(uint32_t agent, uint32_t flags)
{
    // Not a recursion: the pointer argument selects the overload that takes an avatar instead of
    // an agent id. The other gadget entries that share a name with their worker rely on the same
    // rule.
    AvGadgetPlayActivate(AssertedGadget(agent), flags);
}

void AvGadgetPlayIdle(uint32_t agent, uint32_t flags)
{
    AvGadgetPlayIdle(AssertedGadget(agent), flags);
}

void AvGadgetLaunch(uint32_t agent)
{
    if (CAvatar* g = AvManagerGetGadget(agent)) AvGadgetLaunch(g);
}

void AvGadgetQueueShot(uint32_t agent, const Vec3& point, float flightTime, uint32_t effect, uint32_t c)
{
    if (CAvatar* g = AvManagerGetGadget(agent)) AvGadgetQueueShot(g, point, flightTime, effect, c);
}

void AvGadgetQueueHit(uint32_t agent, uint32_t impact, uint32_t b)
{
    if (CAvatar* g = AvManagerGetGadget(agent)) AvGadgetQueueHit(g, impact, b);
}

uint32_t AvGetGadgetEntryValue(uint32_t agent)
{
    return AvGadgetGetEntryValue(AssertedGadget(agent));
}

void AvGadgetSetColor(uint32_t agent, uint32_t colour)
{
    AvGadgetSetColor(AssertedGadget(agent), colour);
}

void AvGadgetSetInstanceDye(uint32_t agent, uint32_t key)
{
    AvGadgetSetInstanceDye(AssertedGadget(agent), key);
}

void AvGadgetSetUnselectable(uint32_t agent, uint32_t on)
{
    CAvatar* g = AssertedGadget(agent);
    AvGadgetSetStateBits(g, kGadgetUnselectable, on);
    // Switching the state on also drops any present selection and targeting; switching it off
    // brings neither back.
    if (!on) return;
    AvAgentSetSelected(g, 0);
    AvAgentSetTargeted(g, 0);
}

uint32_t AvGadgetExists(uint32_t agent)
{
    // The manager must be started before the lookup is made; the && stops early otherwise.
    return AvManagerIsStarted() && AvManagerGetGadget(agent) != nullptr ? 1 : 0;
}

uint32_t AvGadgetCanCreate(uint32_t agent)
{
    // Tested first, so that the avatar lookup below runs only with a started manager. This case
    // logs a warning, the next one an error.
    if (!AvManagerIsStarted()) {
        LogMsg(LOG_LEVEL_WARNING, "AvCreateGadget: no map is shown, agent %u gets no avatar", agent);
        return 0;
    }
    // Any kind of avatar blocks creation, not just a gadget, matching the assert in
    // AvCreateGadget.
    if (agent == 0 || AvManagerGetAvatar(agent) != nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "AvCreateGadget: agent %u already has an avatar or is invalid", agent);
        return 0;
    }
    return 1;
}

// ---- items ----

void AvCreateItem(uint32_t agent, uint32_t item)
{
    if (CAvatar* old = AvManagerGetAvatar(agent)) {
        // The kind is read for the message before the old avatar is removed. Should the creation
        // below return null, the agent ends up with no avatar at all.
        LogMsg(LOG_LEVEL_ERROR, "Agentview type %d replaced by item", static_cast<int>(old->kind));
        AvManagerRemove(old);
    }
    if (CAvatar* a = ItemAvatarCreate(agent, item)) AvManagerAdd(a);
}

void AvRemoveItem(uint32_t agent)
{
    CAvatar* item = AvManagerGetItem(agent);
    // With the pending bit set this does nothing and leaves the avatar to the pickup that is under
    // way.
    if (item != nullptr && !(ItemAvatarGetFlags(item) & kItemPickupPending)) AvManagerRemove(item);
}

void AvItemSetHolder(uint32_t agent, uint32_t picker)
{
    CAvatar* item = AvManagerGetItem(agent);
    if (item == nullptr) return;
    // A pickup needs a picker with a character avatar; without one the item goes straight to
    // ItemAvatarRemove.
    if (AvManagerGetChar(picker) != nullptr)
        ItemAvatarStartPickup(item, picker);
    else
        ItemAvatarRemove(item);
}

void AvItemSetValue(uint32_t agent, uint32_t owner)
{
    if (CAvatar* item = AvManagerGetItem(agent)) ItemAvatarSetOwner(item, owner);
}

uint32_t AvGetItemData(uint32_t agent)
{
    CAvatar* item = AvManagerGetItem(agent);
    return item ? ItemAvatarGetItemId(item) : 0;
}

void AvItemReloadModel(uint32_t agent)
{
    CAvatar* item = AvManagerGetItem(agent);
    if (item == nullptr) return;
    // The old model is released before a new one is built; an item that has no model yet skips
    // this step.
    if (item->model != nullptr) AvAgentReleaseModel(item);
    ItemAvatarBuildModel(item);
}

void AvAttachItem(uint32_t itemAgent, uint32_t dropper)
{
    CAvatar* holder = AvManagerGetAvatar(dropper);
    if (holder == nullptr) return;
    // Announced before the link is made, and for a holder of any kind, even one that is neither
    // character nor gadget and so gets no link.
    ItemAvatarExpectDrop(itemAgent);
    if (holder->kind == AV_KIND_CHAR)
        AvCharAddItemLink(itemAgent, dropper);
    else if (holder->kind == AV_KIND_GADGET)
        AvGadgetAddPending(holder, itemAgent, dropper);
}

// ---- mannequins ----

void AvDressMannequin(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* items,
                      const uint32_t* valuesA, const uint32_t* valuesB)
{
    // Mannequins are addressed by index, not agent id, so no avatar lookup takes part in these
    // three entries.
    AvMannequinDress(index, appearance, count, items, valuesA, valuesB);
}

void AvUndressMannequin(uint32_t index)
{
    AvMannequinUndress(index);
}

void AvPlaceMannequin(uint32_t index, const Vec3& position, const Vec2& facing)
{
    AvMannequinPlace(index, position, facing);
}
