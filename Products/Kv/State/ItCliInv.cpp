// The item client's inventories: creation and destruction, gold, items in
// slots, the weapon sets, the carried item and the equipment record.
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ItemType.h"

#include <algorithm>
#include <cstring>

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

// The carried item of this type is announced in equipment slot 0.
constexpr uint32_t kTypeCarriedShown = 6;

// The test is by identity with the inventory's equipment pointer, not by bag type. A null
// inventory gives false, which lets ItCliItemUnplace take an item out when there is no inventory
// at all.
bool IsEquipment(const ItCliInventory* inv, const CBag* bag)
{
    return inv != nullptr && bag != nullptr && inv->equipment == bag;
}

// Whether the bag's type is announced slot by slot (0x100000eb/ee).
bool IsShownType(uint32_t type) { return type == 1 || type == 3 || type == 4 || type == 5; }

// The usable field of 0x100000ec for an item.
uint32_t Usable(const ItCliInventory* inv, const CItem* item)
{
    // The placed bit and the bag are tested first, so callers must record the placement before
    // they ask; an item not yet marked as placed reads as 0.
    if (!(item->state & ITCLI_STATE_PLACED) || item->bag == nullptr)
        return 0;
    if (!IsEquipment(inv, item->bag))
        return 1;
    // Slots 0 and 1 are blocked while the inventory carries an item; the other equipment slots are
    // not affected by it.
    if (item->slot == 0)
        return inv->carried == nullptr ? 1 : 0;
    if (item->slot == 1) {
        // Slot 1 also depends on slot 0: with an ITCLI_FLAG_TWO_HANDED item in slot 0, the item in
        // slot 1 is announced with 0 even when nothing is carried.
        const CItem* first = inv->equipment->slots.empty() ? nullptr : inv->equipment->slots[0];
        return inv->carried == nullptr && (first == nullptr || !(first->flags & ITCLI_FLAG_TWO_HANDED)) ? 1 : 0;
    }
    return 1;
}

// Re-announces equipment slot n (0 or 1).
void Announce(ItCliInventory* inv, uint32_t key, uint32_t n)
{
    // The usable value is computed from the current slots and carried item, so this runs after
    // they have changed. An empty or nonexistent slot sends nothing here.
    if (inv->equipment != nullptr && n < inv->equipment->slots.size()) {
        if (CItem* item = inv->equipment->slots[n])
            StateMsgSend<UI_MSG_ITEM_EQUIPPED>({key, item->id, n, Usable(inv, item)});
    }
    // This comes after the message for the slot's own item. With both present, slot 0 is announced
    // twice: its own item with 0, since something is carried, then the carried item with 1.
    if (n == 0 && inv->carried != nullptr && inv->carried->type == kTypeCarriedShown)
        StateMsgSend<UI_MSG_ITEM_EQUIPPED>({key, inv->carried->id, 0, 1});
}

// Weapon set `set` takes first and second (unchecked set).
void AssignSet(ItCliInventory* inv, uint32_t key, uint32_t set, CItem* first, CItem* second)
{
    // Bit 0 of foreign marks an inventory whose sets are not kept: nothing is stored and no
    // message goes out, not even the closing one.
    if (inv->foreign & 1)
        return;
    CItem* const given[2] = {first, second};
    for (int pos = 0; pos < 2; ++pos) {
        CItem* old = inv->weaponSets[set][pos];
        CItem* now = given[pos];
        // An unchanged position is skipped, so a caller can pass back the current item of one
        // position to change only the other.
        if (old == now)
            continue;
        if (old != nullptr) {
            // Bit n of the mask stands for set n. Leaving set 2 clears 0x04: a mask of 0x06
            // becomes 0x02, and membership of set 1 stays.
            old->weaponSetMask &= uint8_t(~(1u << set));
            StateMsgSend<UI_MSG_ITEM_SET_MASK>({key, old->id, old->weaponSetMask});
        }
        if (now != nullptr) {
            now->weaponSetMask |= uint8_t(1u << set);
            StateMsgSend<UI_MSG_ITEM_SET_MASK>({key, now->id, now->weaponSetMask});
        }
        inv->weaponSets[set][pos] = now;
    }
    // Sent once per call, after both positions are stored, and also when neither of them changed.
    StateMsgSend<UI_MSG_ITEM_SET_GIVEN>({key, set});
}

// The active set takes equipment slots 0 and 1.
void AssignActiveFromEquipment(ItCliInventory* inv, uint32_t key)
{
    // Nothing happens without an equipment bag of at least two slots. Empty slots are passed on as
    // null, so emptying a hand also empties that position of the active set.
    const CBag* equipment = inv->equipment;
    if (equipment == nullptr || equipment->slots.size() < 2)
        return;
    AssignSet(inv, key, inv->activeSet, equipment->slots[0], equipment->slots[1]);
}

} // namespace

// The map owns each inventory through a unique_ptr, so the returned pointer survives later
// insertions and is good until ItCliInvDestroy erases the key. The own pointer and the bags'
// inventory pointers rely on this.
ItCliInventory* ItCliFindInv(ItCliContext* ctx, uint32_t key)
{
    const auto it = ctx->inventories.find(key);
    return it != ctx->inventories.end() ? it->second.get() : nullptr;
}

const char* ItCliInvCreate(ItCliContext* ctx, uint32_t key, uint32_t foreign)
{
    if (ItCliFindInv(ctx, key) != nullptr)
        return "inventory exists";
    auto inv = std::make_unique<ItCliInventory>();
    inv->key = key;
    inv->foreign = uint8_t(foreign);
    // The raw pointer is taken here because inv is empty once it has been moved into the map. A
    // later inventory created with foreign 0 takes over as the own one.
    if (foreign == 0)
        ctx->own = inv.get();
    ctx->inventories.emplace(key, std::move(inv));
    return nullptr;
}

// Everything that points at the inventory is cut loose first, and the map entry, which owns the
// memory, is erased last.
const char* ItCliInvDestroy(ItCliContext* ctx, uint32_t key)
{
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    if (inv == nullptr)
        return "unknown inventory";
    if (ctx->own == inv)
        ctx->own = nullptr;
    for (CBag*& bag : inv->bags) {
        if (bag != nullptr)
            ItCliBagDelete(ctx, bag);
        // The entry is cleared through the reference, so the array holds no pointer to a freed bag
        // while the remaining bags are deleted.
        bag = nullptr;
    }
    // The equipment bag goes with its inventory too: kept, it would name the
    // freed inventory.
    if (inv->equipment != nullptr)
        ItCliBagDelete(ctx, inv->equipment);
    inv->equipment = nullptr;
    // Detached bags that still name the inventory forget it.
    for (CBag* bag : ctx->bags)
        if (bag != nullptr && bag->inventory == inv)
            bag->inventory = nullptr;
    // The whole mask is set to 0 at once, since all four sets go together. No set messages are
    // sent for this.
    for (auto& set : inv->weaponSets) {
        for (CItem*& position : set) {
            if (position != nullptr)
                position->weaponSetMask = 0;
            position = nullptr;
        }
    }
    // This frees the inventory; inv must not be used after it.
    ctx->inventories.erase(key);
    return nullptr;
}

// Adds amount to one of the inventory's gold counters and announces it.
template <uint32_t Id>
static const char* AddGold(ItCliContext* ctx, uint32_t key, uint32_t amount, uint32_t ItCliInventory::*gold)
{
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    if (inv == nullptr)
        return "unknown inventory";
    // The addition is modulo 2^32, so an amount can also lower the counter: 100 plus 0xFFFFFFF6
    // gives 90. The message then carries the new total, not the amount.
    inv->*gold += amount;
    StateMsgSend<Id>({key, inv->*gold});
    return nullptr;
}

const char* ItCliInvAddGold(ItCliContext* ctx, uint32_t key, uint32_t amount)
{
    return AddGold<UI_MSG_ITEM_GOLD>(ctx, key, amount, &ItCliInventory::goldCharacter);
}

const char* ItCliInvAddStorageGold(ItCliContext* ctx, uint32_t key, uint32_t amount)
{
    return AddGold<UI_MSG_ITEM_STORAGE_GOLD>(ctx, key, amount, &ItCliInventory::goldStorage);
}

// Having a record at all is what marks the answer as wanted: ItCliSetEquipRecord ignores an answer
// for an inventory without one. A repeated request keeps the record and its old entries but marks
// them as not valid until the next answer.
void ItCliInvPrepareEquipRecord(ItCliInventory* inv)
{
    if (inv->equipRecord == nullptr)
        inv->equipRecord = std::make_unique<ItCliEquipRecord>();
    inv->equipRecord->valid = 0;
}

uint32_t ItCliItemUsable(const ItCliInventory* inv, const CItem* item) { return Usable(inv, item); }

const char* ItCliSetEquipRecord(ItCliContext* ctx, uint32_t key, uint32_t count, const uint32_t (*entries)[7])
{
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    // An answer nobody asked for changes nothing.
    if (inv == nullptr || inv->equipRecord == nullptr)
        return nullptr;
    // The count is checked before any entry is read, and all entries are checked before the record
    // is touched, so a refused answer leaves the earlier record whole.
    if (count > 7)
        return "equipment record of more than seven entries";
    // The values sit in words 3 to 5 of an entry, which limits n to 3; a fourth would land on word
    // 6, the c field.
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i][2] > 3)
            return "equipment record entry of more than three values";
    ItCliEquipRecord* record = inv->equipRecord.get();
    *record = ItCliEquipRecord{};
    record->count = count;
    for (uint32_t i = 0; i < count; ++i) {
        // Only the n values in use are copied; the others keep the 0 from the reset above. With n
        // = 1, word 3 is copied, words 4 and 5 stay 0, and word 6 is copied in any case.
        const uint32_t n = entries[i][2];
        record->entries[i][0] = entries[i][0];
        record->entries[i][1] = entries[i][1];
        record->entries[i][2] = n;
        for (uint32_t v = 0; v < n; ++v)
            record->entries[i][3 + v] = entries[i][3 + v];
        record->entries[i][6] = entries[i][6];
    }
    // Set before the announcement, which carries only the key: whoever looks the record up because
    // of it finds it valid.
    record->valid = 1;
    StateMsgSend<UI_MSG_ITEM_EQUIP_RECORD>({key});
    return nullptr;
}

// Slots -------------------------------------------------------------------------------

const char* ItCliCheckSlotFree(const ItCliInventory* inv, const CBag* bag, uint32_t slot)
{
    // The range test must come first, because the next test indexes the slot.
    if (slot >= bag->slots.size())
        return "slot beyond the bag";
    if (bag->slots[slot] != nullptr)
        return "slot occupied";
    // As the slot is known to exist here, this refuses just one case: slot 0 of an equipment bag
    // with a single slot. The active weapon set is filled from slots 0 and 1 together and needs
    // both.
    if (IsEquipment(inv, bag) && slot < 2 && bag->slots.size() < 2)
        return "equipment bag without both hands";
    return nullptr;
}

// The caller has made sure that the slot exists and is empty and that the item lies in no other
// slot. Otherwise the old bag would keep its pointer to the item and its count.
void ItCliSlotPut(ItCliInventory* inv, uint32_t key, CBag* bag, uint32_t slot, CItem* item)
{
    bag->slots[slot] = item;
    ++bag->itemCount;
    // The placed bit, bag and slot are stored before any message, because Usable reads them for
    // the announcement below.
    item->state |= ITCLI_STATE_PLACED;
    item->bag = bag;
    item->slot = uint8_t(slot);
    if (IsEquipment(inv, bag)) {
        StateMsgSend<UI_MSG_ITEM_EQUIPPED>({key, item->id, slot, Usable(inv, item)});
        if (slot < 2) {
            // 1 - slot is the other hand. Its usable value may have changed with this item: a
            // two-handed item put in slot 0 turns slot 1 to 0.
            Announce(inv, key, 1 - slot);
            AssignActiveFromEquipment(inv, key);
        }
    } else if (IsShownType(bag->type)) {
        StateMsgSend<UI_MSG_ITEM_IN_SLOT>({key, item->id, bag->number, slot});
    }
}

// The item must lie in the slot it names, which callers check with ItCliInSlot; its bag is used
// without a null test.
void ItCliSlotTakeOut(ItCliInventory* inv, uint32_t key, CItem* item)
{
    CBag* bag = item->bag;
    // Bag and slot are copied first, as the item's fields are cleared below while the messages
    // still need the old place.
    const uint32_t slot = item->slot;
    bag->slots[slot] = nullptr;
    --bag->itemCount;
    item->state &= ~ITCLI_STATE_PLACED;
    item->bag = nullptr;
    item->slot = 0;
    if (IsEquipment(inv, bag)) {
        StateMsgSend<UI_MSG_ITEM_UNEQUIPPED>({key, item->id, slot});
        // The slot is already empty here, so the other hand is announced with its new value: slot
        // 1 can become usable once a two-handed item has left slot 0.
        if (slot < 2)
            Announce(inv, key, 1 - slot);
        StateMsgSend<UI_MSG_ITEM_LEFT_SLOT>({key, item->id, ITCLI_BAG_NUMBER_NONE, slot});
        // The active set is filled again from the slots, so the item that left a hand drops out of
        // that set too. Other sets keep it until ItCliSetsRemoveItem is called.
        if (slot < 2)
            AssignActiveFromEquipment(inv, key);
    } else if (IsShownType(bag->type)) {
        StateMsgSend<UI_MSG_ITEM_LEFT_SLOT>({key, item->id, bag->number, slot});
    }
}

void ItCliSetsRemoveItem(ItCliInventory* inv, uint32_t key, CItem* item)
{
    if (inv == nullptr || (inv->foreign & 1) || item->weaponSetMask == 0)
        return;
    // The slot kind decides the position: kind 0 is looked for in the first one, kind 1 in the
    // second. Items of other kinds are left alone.
    const uint32_t kind = ItemTypeGetSlotKind(item->type);
    if (kind > 1)
        return;
    for (uint32_t set = 0; set < ITCLI_SETS; ++set) {
        if (!(item->weaponSetMask & (1u << set)))
            continue;
        // Only the position that holds the item is emptied.
        CItem* first = inv->weaponSets[set][0];
        CItem* second = inv->weaponSets[set][1];
        if (kind == 0 && first == item)
            first = nullptr;
        else if (kind == 1 && second == item)
            second = nullptr;
        else
            continue;
        // The other position is handed back unchanged, so AssignSet touches only this item. For a
        // kind 0 item in set 2 beside X, the call passes null and X: the item loses bit 0x04, and
        // X gets no message.
        AssignSet(inv, key, set, first, second);
    }
}

// The bag's slot array decides, not the item's own fields. The range test keeps the lookup within
// the slots the bag has now.
bool ItCliInSlot(const CItem* item)
{
    return item->bag != nullptr && item->slot < item->bag->slots.size() && item->bag->slots[item->slot] == item;
}

void ItCliItemUnplace(ItCliContext* ctx, CItem* item)
{
    // Inventory and key are worked out before the item is taken out, since that clears item->bag.
    // Both steps below accept a null inventory, for which the key is 0.
    ItCliInventory* inv = item->bag != nullptr && item->bag->inventory != nullptr ? item->bag->inventory : ctx->own;
    const uint32_t key = inv != nullptr ? inv->key : 0;
    if ((item->state & ITCLI_STATE_PLACED) && ItCliInSlot(item))
        ItCliSlotTakeOut(inv, key, item);
    ItCliSetsRemoveItem(inv, key, item);
}

namespace {

// The inventory, item and bag a placing message names; error is the reason
// to refuse it when one of them is unknown.
struct Named {
    ItCliInventory* inv;
    CItem* item;
    CBag* bag;
    const char* error;
};

// All three lookups are made, and the first one missing, in the order inventory, item, bag, gives
// the reason. Callers test error before they use a pointer.
Named Find(ItCliContext* ctx, uint32_t key, uint32_t itemId, uint32_t bagId)
{
    Named n {ItCliFindInv(ctx, key), ItCliFindItem(ctx, itemId), ItCliFindBag(ctx, bagId), nullptr};
    if (n.inv == nullptr)
        n.error = "unknown inventory";
    else if (n.item == nullptr)
        n.error = "unknown item";
    else if (n.bag == nullptr)
        n.error = "unknown bag";
    return n;
}

} // namespace

const char* ItCliItemPlace(ItCliContext* ctx, uint32_t key, uint32_t itemId, uint32_t bagId, uint32_t slot)
{
    const auto [inv, item, bag, error] = Find(ctx, key, itemId, bagId);
    if (error != nullptr)
        return error;
    if (ItCliInSlot(item))
        return "item already in a slot";
    if (const char* error = ItCliCheckSlotFree(inv, bag, slot))
        return error;
    ItCliSlotPut(inv, key, bag, slot, item);
    if (item->flags & ITCLI_FLAG_COMPOSITE)
        ItCliRequestCompositeFiles(item);
    return nullptr;
}

const char* ItCliItemMove(ItCliContext* ctx, uint32_t key, uint32_t itemId, uint32_t bagId, uint32_t slot)
{
    const auto [inv, item, bag, error] = Find(ctx, key, itemId, bagId);
    if (error != nullptr)
        return error;
    if (slot >= bag->slots.size())
        return "slot beyond the bag";
    // An item that lies in no slot is accepted as well; it is then only put, with nothing to
    // leave.
    const bool placed = (item->state & ITCLI_STATE_PLACED) && ItCliInSlot(item);
    // The item's own slot counts as free: it is left first.
    if (bag->slots[slot] != nullptr && !(placed && bag->slots[slot] == item))
        return "slot occupied";
    // The slot tests are written out here because ItCliCheckSlotFree would refuse a move onto the
    // item's own slot.
    if (IsEquipment(inv, bag) && slot < 2 && bag->slots.size() < 2)
        return "equipment bag without both hands";
    // Leaving comes before putting: for a move onto the same slot, the reverse order would wipe
    // the entry just written. Every check has passed by now, so the item cannot end up without a
    // place.
    if (placed)
        ItCliSlotTakeOut(inv, key, item);
    ItCliSlotPut(inv, key, bag, slot, item);
    // An item put into storage leaves its weapon sets, the inactive ones included.
    if (bag->type == ITCLI_BAG_TYPE_STORAGE)
        ItCliSetsRemoveItem(inv, key, item);
    return nullptr;
}

const char* ItCliItemTakeOut(ItCliContext* ctx, uint32_t key, uint32_t itemId)
{
    CItem* item = ItCliFindItem(ctx, itemId);
    // An unknown item counts as done rather than refused, and this is tested before the inventory,
    // so the key does not matter then.
    if (item == nullptr)
        return nullptr;
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    if (inv == nullptr)
        return "unknown inventory";
    if (!(item->state & ITCLI_STATE_PLACED) || !ItCliInSlot(item))
        return "item not in a slot";
    ItCliSlotTakeOut(inv, key, item);
    ItCliSetsRemoveItem(inv, key, item);
    return nullptr;
}

const char* ItCliItemSwap(ItCliContext* ctx, uint32_t key, uint32_t itemA, uint32_t itemB)
{
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    CItem* a = ItCliFindItem(ctx, itemA);
    CItem* b = ItCliFindItem(ctx, itemB);
    if (inv == nullptr)
        return "unknown inventory";
    if (a == nullptr || b == nullptr)
        return "unknown item";
    // A swap with itself would take the item out twice, and the second time its bag would already
    // be null.
    if (a == b)
        return "item swapped with itself";
    if (!(a->state & ITCLI_STATE_PLACED) || !ItCliInSlot(a) || !(b->state & ITCLI_STATE_PLACED) || !ItCliInSlot(b))
        return "item not in a slot";
    CBag* bagA = a->bag;
    CBag* bagB = b->bag;
    // Both places are saved now, because taking the items out clears them.
    const uint32_t slotA = a->slot, slotB = b->slot;
    // The tests are crosswise: b is going to a's bag, so it is b that leaves its sets when a's bag
    // is storage.
    if (bagA->type == ITCLI_BAG_TYPE_STORAGE)
        ItCliSetsRemoveItem(inv, key, b);
    if (bagB->type == ITCLI_BAG_TYPE_STORAGE)
        ItCliSetsRemoveItem(inv, key, a);
    // Both items leave before either is put, so each target slot is empty. With a in slot 3 of one
    // bag and b in slot 0 of another, a ends in slot 0 of the second and b in slot 3 of the first.
    ItCliSlotTakeOut(inv, key, a);
    ItCliSlotTakeOut(inv, key, b);
    ItCliSlotPut(inv, key, bagB, slotB, a);
    ItCliSlotPut(inv, key, bagA, slotA, b);
    return nullptr;
}

// Weapon sets and the carried item ----------------------------------------------------

namespace {

// The inventory whose weapon set a message names: null with the reason to
// refuse the message, or with none for a foreign inventory, whose sets are
// not kept (the message is taken and changes nothing).
struct SetOwner {
    ItCliInventory* inv;
    const char* error;
};

SetOwner WeaponSetOwner(ItCliContext* ctx, uint32_t key, uint32_t set)
{
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    if (inv == nullptr)
        return {nullptr, "unknown inventory"};
    // Tested before the set number, so a message for a foreign inventory is taken even when its
    // set is out of range.
    if (inv->foreign & 1)
        return {nullptr, nullptr};
    if (set >= ITCLI_SETS)
        return {nullptr, "weapon set beyond 3"};
    return {inv, nullptr};
}

} // namespace

const char* ItCliSetWeaponSet(ItCliContext* ctx, uint32_t key, uint32_t set, uint32_t first, uint32_t second)
{
    const auto [inv, error] = WeaponSetOwner(ctx, key, set);
    // The error may be null here, which reports the message as done for a foreign inventory.
    if (inv == nullptr)
        return error;
    // An id whose lookup gives null empties its position.
    AssignSet(inv, key, set, ItCliFindItem(ctx, first), ItCliFindItem(ctx, second));
    return nullptr;
}

const char* ItCliSetActiveSet(ItCliContext* ctx, uint32_t key, uint32_t set)
{
    const auto [inv, error] = WeaponSetOwner(ctx, key, set);
    if (inv == nullptr)
        return error;
    // Only a real change is announced. The set's items are not put into the equipment slots here;
    // later changes of slots 0 and 1 are recorded in the newly active set.
    if (set != inv->activeSet) {
        inv->activeSet = set;
        StateMsgSend<UI_MSG_ITEM_ACTIVE_SET>({key, set});
    }
    return nullptr;
}

const char* ItCliSetCarried(ItCliContext* ctx, uint32_t key, uint32_t itemId)
{
    ItCliInventory* inv = ItCliFindInv(ctx, key);
    if (inv == nullptr)
        return "unknown inventory";
    // Stored before the announcements, which read it. A lookup that gives null means nothing is
    // carried, and both hands are then announced without that block.
    inv->carried = ItCliFindItem(ctx, itemId);
    Announce(inv, key, 0);
    Announce(inv, key, 1);
    return nullptr;
}
