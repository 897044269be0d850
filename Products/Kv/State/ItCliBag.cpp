// The item client's bags: the bag store, creating bags and attaching them to
// inventories, equipping and unequipping bag items, resizing, compacting,
// swapping and removing bags.
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <algorithm>

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

// Bags 0-4 are the main bags (swaps and unequips name them).
constexpr uint32_t kMainBags = 5;

// The bag number a bag of type takes (number: the message's).
uint32_t NumberOf(uint32_t type, uint32_t number)
{
    // The message's number counts for types 1 and 4 only. Types 3 and 5 have one fixed number
    // each, and other types get the none value whatever was sent.
    switch (type) {
    case 1:
    case 4:
        return number;
    case 3:
        return ITCLI_BAG_NUMBER_TYPE3;
    case 5:
        return ITCLI_BAG_NUMBER_TYPE5;
    default:
        return ITCLI_BAG_NUMBER_NONE;
    }
}

// Adds an empty bag to the store, which owns it until ItCliBagDelete. The caller still has to set
// its inventory and providing item.
CBag* NewBag(ItCliContext* ctx, uint32_t type, uint32_t number, uint32_t bagId, uint32_t slots)
{
    auto* bag = new CBag();
    bag->type = type;
    bag->number = number;
    bag->bagId = bagId;
    bag->slots.assign(slots, nullptr);
    // Holes left by deleted bags are filled first: with index 2 free the bag goes there, and with
    // none free and five entries it becomes entry 5.
    if (!ctx->freeBags.empty()) {
        bag->storeIndex = ctx->freeBags.back();
        ctx->freeBags.pop_back();
        ctx->bags[bag->storeIndex] = bag;
    } else {
        bag->storeIndex = uint32_t(ctx->bags.size());
        ctx->bags.push_back(bag);
    }
    return bag;
}

// item now provides bag (its earlier bag forgets it).
void SetOwnBag(CItem* item, CBag* bag)
{
    // The earlier bag's link is cleared only if it still names this item, as another item may
    // provide that bag by now.
    if (item->ownBag != nullptr && item->ownBag != bag && item->ownBag->bagItem == item)
        item->ownBag->bagItem = nullptr;
    item->ownBag = bag;
    // An item that provides a bag counts as placed although it lies in no slot.
    item->state |= ITCLI_STATE_PLACED;
}

// A type-1 bag was attached: 0x100000e0, then each occupied slot.
void AnnounceAttached(uint32_t key, const CBag* bag)
{
    if (bag->type != ITCLI_BAG_TYPE_MAIN)
        return;
    StateMsgSend<UI_MSG_ITEM_BAG_ATTACHED>({key, bag->number, bag->bagItem != nullptr ? bag->bagItem->id : 0});
    for (uint32_t s = 0; s < bag->slots.size(); ++s)
        if (const CItem* item = bag->slots[s])
            StateMsgSend<UI_MSG_ITEM_IN_SLOT>({key, item->id, bag->number, s});
}

// Whether bag is attached to inv.
bool AttachedTo(const ItCliInventory* inv, const CBag* bag)
{
    // The range test comes first, as a bag's number may lie beyond the array.
    return inv->equipment == bag || (bag->number < ITCLI_BAGS && inv->bags[bag->number] == bag);
}

// Takes an attached bag out of inv's equipment or bag entry.
void Unlink(ItCliInventory* inv, const CBag* bag)
{
    // The bag must be attached to inv: the second branch indexes by its number without a range
    // check.
    if (inv->equipment == bag)
        inv->equipment = nullptr;
    else
        inv->bags[bag->number] = nullptr;
    // The test for zero keeps the unsigned count from wrapping.
    if (bag->type == ITCLI_BAG_TYPE_STORAGE && inv->storageBags > 0)
        --inv->storageBags;
}

// Detaches an attached bag from inv with its broadcasts; the bag keeps its
// slots in the store.
void Detach(ItCliInventory* inv, uint32_t key, CBag* bag)
{
    // Only the item's link to the bag is cleared. The bag keeps its providing item, its inventory
    // pointer and its contents.
    if (bag->bagItem != nullptr && bag->bagItem->ownBag == bag)
        bag->bagItem->ownBag = nullptr;
    for (CItem* item : bag->slots) {
        if (item == nullptr)
            continue;
        // The items stay in the detached bag's slots but no longer count as placed, and they leave
        // the weapon sets.
        item->state &= ~ITCLI_STATE_PLACED;
        ItCliSetsRemoveItem(inv, key, item);
    }
    Unlink(inv, bag);
    if (bag->type == ITCLI_BAG_TYPE_MAIN) {
        // Sent after the unlinking, and before the bag's own message, so the slots are reported
        // empty first. The bag's number is still valid, since Unlink does not change it.
        for (uint32_t s = 0; s < bag->slots.size(); ++s)
            if (const CItem* item = bag->slots[s])
                StateMsgSend<UI_MSG_ITEM_LEFT_SLOT>({key, item->id, bag->number, s});
        StateMsgSend<UI_MSG_ITEM_BAG_DETACHED>({key, bag->number});
    }
}

} // namespace

// Finds detached bags as well as attached ones; null entries are the holes ItCliBagDelete leaves.
CBag* ItCliFindBag(ItCliContext* ctx, uint32_t bagId)
{
    for (CBag* bag : ctx->bags)
        if (bag != nullptr && bag->bagId == bagId)
            return bag;
    return nullptr;
}

// The inventory pointer alone proves nothing, because Detach leaves it set. The inventory must
// still name the bag.
bool ItCliBagAttached(const CBag* bag) { return bag->inventory != nullptr && AttachedTo(bag->inventory, bag); }

// Frees the bag after clearing the links that items and its inventory hold to it. It sends no
// messages.
void ItCliBagDelete(ItCliContext* ctx, CBag* bag)
{
    for (CItem* item : bag->slots) {
        // An item that names another bag by now keeps its place there.
        if (item != nullptr && item->bag == bag) {
            item->state &= ~ITCLI_STATE_PLACED;
            item->bag = nullptr;
            item->slot = 0;
        }
    }
    if (CItem* item = bag->bagItem; item != nullptr && item->ownBag == bag) {
        item->ownBag = nullptr;
        // The providing item stays placed if it also lies in a slot.
        if (!ItCliInSlot(item))
            item->state &= ~ITCLI_STATE_PLACED;
    }
    if (ItCliInventory* inv = bag->inventory; inv != nullptr && AttachedTo(inv, bag))
        Unlink(inv, bag);
    // The entry becomes a hole instead of being erased, so the store indices of the other bags
    // stay valid.
    ctx->bags[bag->storeIndex] = nullptr;
    ctx->freeBags.push_back(bag->storeIndex);
    delete bag;
}

// Returns null on success, else the reason. All checks come before the first change, so a refused
// message leaves everything as it was.
const char* ItCliBagCreate(ItCliContext* ctx, uint32_t key, uint32_t type, uint32_t number, uint32_t bagId,
                           uint32_t slots, uint32_t bagItemId)
{
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    if (inv == nullptr)
        return "unknown inventory";
    // The id may belong to a detached bag still in the store; that one is replaced. An attached
    // one is an error.
    CBag* old = ItCliFindBag(ctx, bagId);
    if (old != nullptr && ItCliBagAttached(old))
        return "bag id of an attached bag";
    const uint32_t n = NumberOf(type, number);
    if (type == ITCLI_BAG_TYPE_EQUIPMENT) {
        if (inv->equipment != nullptr)
            return "equipment bag exists";
    } else if (n < ITCLI_BAGS && inv->bags[n] != nullptr) {
        return "bag number taken";
    }
    if (old != nullptr)
        ItCliBagDelete(ctx, old);
    CBag* bag = NewBag(ctx, type, n, bagId, slots);
    // An unknown item is no error; the bag then simply has no providing item.
    if (CItem* item = ItCliFindItem(ctx, bagItemId)) {
        bag->bagItem = item;
        SetOwnBag(item, bag);
    }
    // A bag whose number has no entry in the inventory stays in the store only: it gets no
    // inventory, nothing is announced, and the call still succeeds.
    if (type == ITCLI_BAG_TYPE_EQUIPMENT)
        inv->equipment = bag;
    else if (n < ITCLI_BAGS)
        inv->bags[n] = bag;
    else
        return nullptr;
    if (type == ITCLI_BAG_TYPE_STORAGE)
        ++inv->storageBags;
    bag->inventory = inv;
    AnnounceAttached(key, bag);
    return nullptr;
}

// Turns a placed item into the provider of a new type-1 bag. The item leaves its slot and the
// weapon sets, and the checks again precede every change.
const char* ItCliBagEquip(ItCliContext* ctx, uint32_t key, uint32_t number, uint32_t bagId, uint32_t slots,
                          uint32_t itemId)
{
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    CItem* item = ItCliFindItem(ctx, itemId);
    if (inv == nullptr)
        return "unknown inventory";
    if (item == nullptr)
        return "unknown item";
    if (!(item->state & ITCLI_STATE_PLACED))
        return "item not placed";
    if (number >= kMainBags)
        return "bag number beyond 4";
    if (inv->bags[number] != nullptr)
        return "bag number taken";
    CBag* old = ItCliFindBag(ctx, bagId);
    if (old != nullptr && ItCliBagAttached(old))
        return "bag id of an attached bag";
    // A placed item need not lie in a slot, as it may already provide a bag.
    if (ItCliInSlot(item))
        ItCliSlotTakeOut(inv, key, item);
    ItCliSetsRemoveItem(inv, key, item);
    // If the old bag was provided by this item, deleting it clears the item's placed flag;
    // SetOwnBag below sets it again.
    if (old != nullptr)
        ItCliBagDelete(ctx, old);
    CBag* bag = NewBag(ctx, ITCLI_BAG_TYPE_MAIN, number, bagId, slots);
    bag->bagItem = item;
    bag->inventory = inv;
    inv->bags[number] = bag;
    SetOwnBag(item, bag);
    item->bag = nullptr;
    item->slot = 0;
    AnnounceAttached(key, bag);
    return nullptr;
}

// Growing adds empty slots. Shrinking from 20 to 15 first takes the items out of slots 15 to 19.
const char* ItCliBagResize(ItCliContext* ctx, uint32_t key, uint32_t bagId, uint32_t slots)
{
    CBag* bag = ItCliFindBag(ctx, bagId);
    if (bag == nullptr)
        return "unknown bag";
    // Items in the slots that go are taken out, so none keeps naming a slot
    // the bag no longer has.
    for (uint32_t s = slots; s < bag->slots.size(); ++s) {
        CItem* item = bag->slots[s];
        if (item == nullptr)
            continue;
        if (item->bag == bag) {
            item->state &= ~ITCLI_STATE_PLACED;
            item->bag = nullptr;
            item->slot = 0;
        }
        // The count follows occupied slots, so it drops even when the item names another bag.
        --bag->itemCount;
    }
    bag->slots.resize(slots, nullptr);
    StateMsgSend<UI_MSG_ITEM_BAG_RESIZED>({key, bag->number, slots});
    return nullptr;
}

// Slides the items to the front in their order: A, empty, B, empty, C becomes A, B, C in slots 0
// to 2. The item count does not change.
const char* ItCliBagCompact(ItCliContext* ctx, uint32_t key, uint32_t bagId)
{
    CBag* bag = ItCliFindBag(ctx, bagId);
    if (bag == nullptr)
        return "unknown bag";
    uint32_t to = 0;
    for (uint32_t s = 0; s < bag->slots.size(); ++s) {
        CItem* item = bag->slots[s];
        if (item == nullptr)
            continue;
        // Clearing comes before writing. When s equals to, the reverse order would wipe the item
        // just stored.
        bag->slots[s] = nullptr;
        bag->slots[to] = item;
        if (item->bag == bag)
            item->slot = uint8_t(to);
        ++to;
    }
    if (bag->type == ITCLI_BAG_TYPE_MAIN)
        StateMsgSend<UI_MSG_ITEM_BAG_COMPACTED>({key, bag->number});
    return nullptr;
}

// Also serves as a move: with bag 1 present and entry 3 empty, entry 1 becomes empty and the bag
// gets number 3. Items point to their bag, not to its number, so they need no update.
const char* ItCliBagSwap(ItCliContext* ctx, uint32_t key, uint32_t a, uint32_t b)
{
    if (a == b)
        return nullptr;
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    if (inv == nullptr)
        return "unknown inventory";
    if (a >= kMainBags || b >= kMainBags)
        return "bag number beyond 4";
    // Only a must hold a bag. After the swap that bag is at b, which is why b is used below
    // without a null check.
    if (inv->bags[a] == nullptr)
        return "no bag to swap";
    std::swap(inv->bags[a], inv->bags[b]);
    if (inv->bags[a] != nullptr)
        inv->bags[a]->number = a;
    inv->bags[b]->number = b;
    StateMsgSend<UI_MSG_ITEM_BAGS_SWAPPED>({key, a, b});
    return nullptr;
}

// The bag stays in the store and can be found by its id, until a create or equip with the same id
// deletes it.
const char* ItCliBagRemove(ItCliContext* ctx, uint32_t key, uint32_t bagId)
{
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    CBag* bag = ItCliFindBag(ctx, bagId);
    if (inv == nullptr)
        return "unknown inventory";
    if (bag == nullptr)
        return "unknown bag";
    // Detach relies on this, since Unlink would otherwise clear an entry that is not this bag's.
    if (!AttachedTo(inv, bag))
        return "bag not attached";
    Detach(inv, key, bag);
    return nullptr;
}

// The reverse of ItCliBagEquip: the item's bag is detached with its contents, and the item goes
// into a slot of the target bag.
const char* ItCliBagUnequip(ItCliContext* ctx, uint32_t key, uint32_t itemId, uint32_t bagId, uint32_t slot)
{
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    CItem* item = ItCliFindItem(ctx, itemId);
    CBag* target = ItCliFindBag(ctx, bagId);
    if (inv == nullptr)
        return "unknown inventory";
    if (item == nullptr)
        return "unknown item";
    CBag* own = item->ownBag;
    // The number is tested before it is used as an index, and the last comparison shows that the
    // bag is attached to this very inventory.
    if (own == nullptr || own->number >= kMainBags || inv->bags[own->number] != own)
        return "item provides no attached bag 0-4";
    if (target == nullptr)
        return "unknown bag";
    if (target == own)
        return "bag unequipped into itself";
    if (ItCliInSlot(item))
        return "item already in a slot";
    // Checked before Detach, so an occupied slot refuses the request while the bag is still
    // attached.
    if (const char* error = ItCliCheckSlotFree(inv, target, slot))
        return error;
    Detach(inv, key, own);
    // Detach clears this link only when the bag names the item as its provider, so it is cleared
    // here in either case.
    item->ownBag = nullptr;
    ItCliSlotPut(inv, key, target, slot, item);
    return nullptr;
}
