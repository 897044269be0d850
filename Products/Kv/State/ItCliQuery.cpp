// The item client's queries: item state, modifiers, inventories and bags,
// book texts, the equipment record and the item names.
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/ItCliInt.h"

#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/Text/ItemName.h"
#include "Products/Kv/Text/ItemType.h"

#include <algorithm>
#include <cstring>

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

// Craft index of an item that has none. ItCliGetItemValue also returns it for an unknown item, so
// its callers see one result for both cases.
constexpr uint32_t kCraftNone = 1512;
// Decides which of ItCliGetItemValueA and ItCliGetItemValueB answers for an item: A without the
// flag, B with it. For a complete item exactly one of the two succeeds.
constexpr uint32_t kFlagValueB = 0x40;
constexpr uint32_t kFlagNotPlain = 0x80;
constexpr uint32_t kFlagNote = 0x40000000;
constexpr uint32_t kTypeBagItem = 3;
constexpr uint32_t kTypeUpgrade = 8;
constexpr uint32_t kEquipSlotNone = 9;
constexpr uint32_t kTypeNamed = 40;
// Words of a PvP upgrade record: its name string and its item flags.
constexpr uint32_t kPvpWordName = 1;
constexpr uint32_t kPvpWordFlags = 2;

// Option bits of the names.
constexpr uint32_t kOptFirstForm = 0x2;
constexpr uint32_t kOptExtra = 0x4;
constexpr uint32_t kOptNote = 0x10;
// All of the low eight bits except 0x2, which is left out because it only picks which of the two
// stored names is returned. 0xFD and 0xFF both match this mask; 0xFC does not, as bit 0x1 is
// missing.
constexpr uint32_t kOptCachedName = 0xFD;
// Bits 0x1, 0x4, 0x20, 0x40 and 0x80. Bit 0x2 chooses between names and so has no bearing on a
// description, and bit 0x10 is handled afterwards by AddNotes.
constexpr uint32_t kOptCachedDescription = 0xE5;
// Strings of the names' additions.
constexpr uint32_t kStrNewLine = 2;
constexpr uint32_t kStrExtra = 2503;
constexpr uint32_t kStrNote = 77462;

// Null both when there is no context and when the id is not found, so the queries built on it need
// only one test.
CItem* Known(uint32_t id)
{
    ItCliContext* ctx = ItCliCtx();
    return ctx != nullptr ? ItCliFindItem(ctx, id) : nullptr;
}

// Stricter than Known: the item must also carry the complete state bit. Queries that use this give
// their fallback for an item that is known but not yet complete, while those on Known already
// answer.
CItem* Complete(uint32_t id)
{
    CItem* item = Known(id);
    return item != nullptr && (item->state & ITCLI_STATE_COMPLETE) ? item : nullptr;
}

ItCliInventory* Own()
{
    ItCliContext* ctx = ItCliCtx();
    return ctx != nullptr ? ctx->own : nullptr;
}

// The number is checked before it indexes the array. A null result can mean no own inventory, a
// number out of range or an empty bag place.
CBag* OwnBag(uint32_t number)
{
    ItCliInventory* inv = Own();
    return inv != nullptr && number < ITCLI_BAGS ? inv->bags[number] : nullptr;
}

// def serves twice: it is returned for an item that is not complete, and it is handed on as the
// fallback of the modifier lookup. Mod10 works the same way.
uint32_t Mod18(uint32_t id, uint32_t modifier, uint32_t def)
{
    const CItem* item = Complete(id);
    return item != nullptr ? ItCliModifier18(item, modifier, def) : def;
}

uint32_t Mod10(uint32_t id, uint32_t modifier, uint32_t def)
{
    const CItem* item = Complete(id);
    return item != nullptr ? ItCliModifier10(item, modifier, def) : def;
}

// A field of an item, 0 for none.
template <typename T>
uint32_t Field(const CItem* item, T CItem::*field)
{
    return item != nullptr ? uint32_t(item->*field) : 0;
}

// The result points into the item's own vector, so it holds only as long as that text is neither
// changed nor freed. An empty text becomes null rather than a pointer to nothing.
EncodedText Cached(const std::vector<uint16_t>& text) { return text.empty() ? nullptr : text.data(); }

// The namer on the item's record with the caller's quantity, extra value and options.
void Name(const CItem* item, uint32_t quantity, uint32_t extra, uint32_t options, EncodedText* first,
          EncodedText* second, EncodedText* description)
{
    // A base name of fewer than two units counts as no name. All three outputs are cleared, so
    // callers never read a stale text.
    if (item->baseName.size() < 2) {
        *first = *second = *description = nullptr;
        return;
    }
    // The context needs no null test: the callers pass an item obtained from Complete, which finds
    // none without a context.
    ItCliContext* ctx = ItCliCtx();
    // Quantity 0 stands for the item's own quantity. For a stack of 5, passing 0 names five and
    // passing 1 names a single one.
    ItemNameBuild(&ctx->namer, item->baseName.data(), quantity != 0 ? quantity : item->quantity, item->type, extra,
                  options, item->flags, item->appearance, item->statusFlags, item->ModifierWords(),
                  item->modifiers.empty() ? nullptr : item->modifiers.data(), first, second, description);
}

// Options 4 (the extra text) and 0x10 (the item's note) on a description.
EncodedText AddNotes(const CItem* item, uint32_t options, EncodedText description)
{
    // The line break is put in only when there is text before it; otherwise the addition starts a
    // new text. With options 0x14, a null description and an item that has both, the extra text
    // comes first, then a line break, then the note.
    if ((options & kOptExtra) && item->hasExtra) {
        description = description != nullptr
                          ? TextAppendIdArgs(TextAppendId(description, kStrNewLine), kStrExtra, 7,
                                             item->extraText.c_str(), 0)
                          : TextEncodeIdArgs(kStrExtra, 7, item->extraText.c_str(), 0);
    }
    if ((options & kOptNote) && (item->flags & kFlagNote)) {
        description = description != nullptr ? TextAppendId(TextAppendId(description, kStrNewLine), kStrNote)
                                              : TextEncodeId(kStrNote);
    }
    return description;
}

} // namespace

// Item state ---------------------------------------------------------------------------

bool ItCliIsItemPlaced(uint32_t id)
{
    const CItem* item = Known(id);
    return item != nullptr && (item->state & ITCLI_STATE_PLACED);
}

// Works on known items, complete or not. An unknown item is not plain, and a quantity of 0 passes
// as well as 1.
bool ItCliIsItemPlain(uint32_t id)
{
    const CItem* item = Known(id);
    return item != nullptr && item->quantity <= 1 && !item->hasExtra && !(item->flags & kFlagNotPlain);
}

bool ItCliHasItemExtra(uint32_t id)
{
    const CItem* item = Complete(id);
    return item != nullptr && item->hasExtra;
}

uint32_t ItCliGetItemQuantity(uint32_t id) { return Field(Known(id), &CItem::quantity); }

// Unlike the quantity, the class needs a complete item and reads as 0 until then.
uint32_t ItCliGetItemClass(uint32_t id) { return Field(Complete(id), &CItem::itemClass); }

uint32_t ItCliGetItemStatusFlags(uint32_t id) { return Field(Known(id), &CItem::statusFlags); }

uint32_t ItCliGetItemValue(uint32_t id)
{
    const CItem* item = Known(id);
    return item != nullptr ? item->craftIndex : kCraftNone;
}

// Tests the index first, because the craft value counts only for an item that has one; otherwise
// the result is 0.
uint32_t ItCliGetItemCraftValue(uint32_t id)
{
    const CItem* item = Known(id);
    return item != nullptr && item->craftIndex != kCraftNone ? item->craftValue : 0;
}

// The flag must match withFlag, or the output is set to 0 and the call fails. The return value is
// what tells a real value of 0 from no value.
static uint32_t ValueIf(uint32_t id, bool withFlag, uint32_t* out)
{
    const CItem* item = Complete(id);
    if (item == nullptr || ((item->flags & kFlagValueB) != 0) != withFlag) {
        *out = 0;
        return 0;
    }
    *out = item->value;
    return 1;
}

uint32_t ItCliGetItemValueA(uint32_t id, uint32_t* out) { return ValueIf(id, false, out); }
uint32_t ItCliGetItemValueB(uint32_t id, uint32_t* out) { return ValueIf(id, true, out); }

uint32_t ItCliGetItemWeaponSets(uint32_t id) { return Field(Known(id), &CItem::weaponSetMask); }
uint32_t ItCliGetItemMarkFlag(uint32_t id) { return ItCliGetItemWeaponSets(id); }

// Does not check that the item is placed, and an unknown item gives 0, which is also the number of
// a first slot. Callers that need to tell these apart should ask ItCliIsItemPlaced first.
uint32_t ItCliGetItemSlot(uint32_t id) { return Field(Known(id), &CItem::slot); }

uint32_t ItCliGetItemBagNumber(uint32_t id)
{
    const CItem* item = Known(id);
    // The bag pointer counts only together with the placed bit, so both are tested before the bag
    // is read.
    if (item == nullptr || !(item->state & ITCLI_STATE_PLACED) || item->bag == nullptr)
        return ITCLI_BAG_NUMBER_NONE;
    return item->bag->number;
}

uint32_t ItCliGetItemEquipSlot(uint32_t id)
{
    const CItem* item = Known(id);
    // Only a placed item in the equipment bag has an equip slot; there the slot index in that bag
    // is the answer. An item in an ordinary bag gives 9, whatever its slot.
    if (item == nullptr || !(item->state & ITCLI_STATE_PLACED) || item->bag == nullptr ||
        item->bag->type != ITCLI_BAG_TYPE_EQUIPMENT)
        return kEquipSlotNone;
    return item->slot;
}

uint32_t ItCliGetItemInventory(uint32_t id)
{
    const CItem* item = Known(id);
    if (item == nullptr)
        return 0;
    // The bag the item lies in comes first. An item that is not placed but is itself a bag in use
    // is found through the bag it provides; with neither, the result is 0.
    if (item->bag != nullptr && item->bag->inventory != nullptr && (item->state & ITCLI_STATE_PLACED))
        return item->bag->inventory->key;
    if (item->ownBag != nullptr && item->ownBag->inventory != nullptr)
        return item->ownBag->inventory->key;
    return 0;
}

// Describes the bag that this item provides, not the bag it lies in. An item of another type, or a
// bag item not in use as a bag, gives the none number and a count of 0.
void ItCliGetBagItemInfo(uint32_t id, uint32_t* number, uint32_t* count)
{
    const CItem* item = Known(id);
    if (item == nullptr || item->type != kTypeBagItem || item->ownBag == nullptr) {
        *number = ITCLI_BAG_NUMBER_NONE;
        *count = 0;
        return;
    }
    *number = item->ownBag->number;
    *count = item->ownBag->itemCount;
}

bool ItCliIsItemEquippable(uint32_t id)
{
    const CItem* item = Complete(id);
    // Items lying in the bag with this number are never equippable, whatever their type says.
    if (item == nullptr || ItCliGetItemBagNumber(id) == ITCLI_BAG_NUMBER_TYPE3)
        return false;
    return item->type != 0 && ItemTypeGetSlotKind(item->type) != ITEM_SLOT_NONE;
}

uint32_t ItCliGetItemSlotMask(uint32_t id)
{
    const CItem* item = Complete(id);
    return item != nullptr ? ItemTypeGetSlotMask(item->type) : 0;
}

uint32_t ItCliGetTypeSlot(uint32_t type) { return ItemTypeGetSlotKind(type); }

// Modifiers ------------------------------------------------------------------------------

uint32_t ItCliGetItemModifier587(uint32_t id) { return Mod10(id, 587, 14); }

// Reads modifier 590 twice with different fallbacks. When the item is not complete, the output is
// 0 but the return value is 14.
uint32_t ItCliGetItemDyes(uint32_t id, uint32_t* out)
{
    *out = Mod18(id, 590, 0);
    return Mod18(id, 590, 14);
}

uint32_t ItCliGetItemModifier592(uint32_t id) { return Mod10(id, 592, 41); }
uint32_t ItCliGetItemModifier598(uint32_t id) { return Mod18(id, 598, 0); }

uint32_t ItCliGetItemModifier603(uint32_t id)
{
    // The modifier is read only from items of the upgrade type. Others give 46, the same number as
    // an upgrade without it, so the caller handles one case.
    const CItem* item = Complete(id);
    if (item == nullptr || item->type != kTypeUpgrade)
        return 46;
    return ItCliModifier10(item, 603, 46);
}

uint32_t ItCliGetItemModifier606(uint32_t id) { return Mod10(id, 606, 8); }
uint32_t ItCliGetItemModifier614(uint32_t id) { return Mod18(id, 614, 0); }
uint32_t ItCliGetItemBookIndex(uint32_t id) { return Mod18(id, 647, ITCLI_BOOK_NONE); }
uint32_t ItCliGetItemModifier648(uint32_t id) { return Mod18(id, 648, 0); }

// Inventories and bags ---------------------------------------------------------------------

bool ItCliHasOwnInventory() { return Own() != nullptr; }
uint32_t ItCliGetOwnInventoryId() { return Own() != nullptr ? Own()->key : 0; }
uint32_t ItCliGetGold() { return Own() != nullptr ? Own()->goldCharacter : 0; }
uint32_t ItCliGetGoldStorage() { return Own() != nullptr ? Own()->goldStorage : 0; }
uint32_t ItCliGetStorageBagCount() { return Own() != nullptr ? Own()->storageBags : 0; }
uint32_t ItCliGetActiveWeaponSet() { return Own() != nullptr ? Own()->activeSet : 0; }

void ItCliGetWeaponSet(uint32_t set, uint32_t* first, uint32_t* second)
{
    const ItCliInventory* inv = Own();
    *first = *second = 0;
    if (inv == nullptr || set >= ITCLI_SETS)
        return;
    const CItem* a = inv->weaponSets[set][0];
    const CItem* b = inv->weaponSets[set][1];
    *first = a != nullptr ? a->id : 0;
    // The second hand is reported only if the first item is not two-handed. With a two-handed
    // first item the second stays 0 even when the set has an item there.
    if (b != nullptr && (a == nullptr || !(a->flags & ITCLI_FLAG_TWO_HANDED)))
        *second = b->id;
}

// Checks the number alone. A valid number may still have no bag behind it, for which ItCliGetBagId
// returns 0.
bool ItCliIsBagValid(int32_t number) { return number >= 0 && number <= 4; }

uint32_t ItCliGetBagId(int32_t number)
{
    if (number < 0)
        return 0;
    const CBag* bag = OwnBag(uint32_t(number));
    return bag != nullptr ? bag->bagId : 0;
}

uint32_t ItCliGetBagItemId(uint32_t number)
{
    const CBag* bag = OwnBag(number);
    return bag != nullptr && bag->bagItem != nullptr ? bag->bagItem->id : 0;
}

uint32_t ItCliGetBagItemCount(uint32_t number)
{
    const CBag* bag = OwnBag(number);
    return bag != nullptr ? bag->itemCount : 0;
}

uint32_t ItCliGetBagSlotCount(uint32_t number)
{
    const CBag* bag = OwnBag(number);
    return bag != nullptr ? uint32_t(bag->slots.size()) : 0;
}

// Positions in the output are slot numbers, so an empty slot is written as 0 and not skipped. The
// return value is the bag's full slot count, not the number written: a bag of 20 slots with max 5
// fills five entries and returns 20.
uint32_t ItCliGetBagItems(uint32_t number, uint32_t* out, uint32_t max)
{
    const CBag* bag = OwnBag(number);
    if (bag == nullptr)
        return 0;
    for (uint32_t i = 0; i < bag->slots.size() && i < max; ++i)
        out[i] = bag->slots[i] != nullptr ? bag->slots[i]->id : 0;
    return uint32_t(bag->slots.size());
}

uint32_t ItCliGetEquippedItem(uint32_t key, uint32_t slot, uint32_t* usable)
{
    // A caller that only wants the item passes no place for its usability.
    uint32_t ignored = 0;
    if (usable == nullptr)
        usable = &ignored;
    *usable = 0;
    ItCliContext* ctx = ItCliCtx();
    const ItCliInventory* inv = ctx != nullptr ? ItCliFindInv(ctx, key) : nullptr;
    // The slot is held against the actual size of the equipment bag before it is used as an index.
    if (inv == nullptr || inv->equipment == nullptr || slot >= inv->equipment->slots.size())
        return 0;
    const CItem* item = inv->equipment->slots[slot];
    if (item == nullptr)
        return 0;
    *usable = ItCliItemUsable(inv, item);
    return item->id;
}

// Can be called repeatedly to walk through all matches: start with previous 0, then pass the id
// last returned. With matches 7 and 9 in bag order the calls return 7, then 9, then 0.
uint32_t ItCliFindItemByValue(uint32_t value, uint32_t previous)
{
    const ItCliInventory* inv = Own();
    if (inv == nullptr)
        return 0;
    bool started = previous == 0;
    for (uint32_t n = 0; n < ITCLI_BAGS; ++n) {
        const CBag* bag = inv->bags[n];
        if (bag == nullptr)
            continue;
        if (bag->type != ITCLI_BAG_TYPE_MAIN) {
            // Stopping here relies on the bags array being ordered by type. A main bag placed
            // after one of a higher type would not be searched.
            if (bag->type > ITCLI_BAG_TYPE_MAIN)
                break;
            continue;
        }
        for (const CItem* item : bag->slots) {
            if (item == nullptr)
                continue;
            // Skips everything up to and including the previous item. If that item is no longer in
            // a main bag, the search never starts and the result is 0.
            if (!started) {
                started = item->id == previous;
                continue;
            }
            if (item->value == value)
                return item->id;
        }
    }
    return 0;
}

void ItCliGetInventoryItems(uint32_t key, uint32_t max, uint32_t* out, uint32_t* count)
{
    *count = 0;
    ItCliContext* ctx = ItCliCtx();
    const ItCliInventory* inv = ctx != nullptr ? ItCliFindInv(ctx, key) : nullptr;
    if (inv == nullptr)
        return;
    // Appends the items of one bag without gaps for empty slots. Once max ids are written the rest
    // are dropped, so the count never exceeds max.
    const auto take = [&](const CBag* bag) {
        for (const CItem* item : bag->slots)
            if (item != nullptr && *count < max)
                out[(*count)++] = item->id;
    };
    // Main bags go first and equipment last, so when the output is too small it is the equipped
    // items that are lost first.
    for (const CBag* bag : inv->bags)
        if (bag != nullptr && bag->type == ITCLI_BAG_TYPE_MAIN)
            take(bag);
    if (inv->equipment != nullptr)
        take(inv->equipment);
}

// Books and the equipment record -------------------------------------------------------------

uint32_t ItCliGetBookText(uint32_t id, uint32_t entry, const char16_t* out[4])
{
    static const char16_t kEmpty[] = u"";
    // All four lines are set before the first possible return, so a caller can print them without
    // a null test even when the call fails.
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = kEmpty;
    ItCliContext* ctx = ItCliCtx();
    const CItem* item = Complete(id);
    if (item == nullptr)
        return 0;
    const uint32_t book = ItCliModifier18(item, 647, ITCLI_BOOK_NONE);
    // A missing book modifier has no test of its own; it is this size check that deals with
    // ITCLI_BOOK_NONE. The context can be used here because a complete item was found through it.
    if (book >= ctx->books.size() || entry >= ctx->books[book].size())
        return 0;
    // The pointers lead into the context's book table and hold only while that table is unchanged.
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = ctx->books[book][entry][i].c_str();
    return 1;
}

// A record that exists but is not marked valid counts as none.
bool ItCliHasEquipRecord(uint32_t key)
{
    ItCliContext* ctx = ItCliCtx();
    const ItCliInventory* inv = ctx != nullptr ? ItCliFindInv(ctx, key) : nullptr;
    return inv != nullptr && inv->equipRecord != nullptr && inv->equipRecord->valid != 0;
}

uint32_t ItCliGetEquipRecord(uint32_t key, void* out200)
{
    static_assert(sizeof(uint32_t) * (1 + 7 * 7) == 200, "the equipment record is 200 bytes");
    // The output is cleared before the check, so a failed call leaves 200 zero bytes. The caller
    // must provide that much space in any case.
    std::memset(out200, 0, 200);
    if (!ItCliHasEquipRecord(key))
        return 0;
    // The chain is followed without null tests because ItCliHasEquipRecord has just checked each
    // link.
    const ItCliEquipRecord* record = ItCliFindInv(ItCliCtx(), key)->equipRecord.get();
    auto* words = static_cast<uint8_t*>(out200);
    std::memcpy(words, &record->count, 4);
    // The entries follow the 4-byte count and must fit into the remaining 196 bytes.
    std::memcpy(words + 4, record->entries, sizeof(record->entries));
    return 1;
}

// Names and texts ------------------------------------------------------------------------------

EncodedText ItCliGetItemNameSimple(uint32_t id, uint32_t options, uint32_t quantity)
{
    const CItem* item = Complete(id);
    if (item == nullptr)
        return nullptr;
    // Takes the stored first form when bits 0x1 and 0x2 are both set and no quantity is given. A
    // quantity of the caller's own always needs a newly built name.
    if ((options & 0x3) == 0x3 && quantity == 0)
        return Cached(item->nameA);
    EncodedText first = nullptr, second = nullptr, description = nullptr;
    Name(item, quantity, 0, options, &first, &second, &description);
    return (options & kOptFirstForm) ? first : second;
}

void ItCliGetItemName(uint32_t id, uint32_t options, uint32_t quantity, uint32_t extra, EncodedText* name,
                      EncodedText* description)
{
    *name = nullptr;
    if (description != nullptr)
        *description = nullptr;
    const CItem* item = Complete(id);
    if (item == nullptr)
        return;
    EncodedText desc = nullptr;
    // Options 0xFF with quantity 0 return the stored nameA and 0xFD the stored nameB. Clearing
    // another of the low bits or passing a quantity goes through the namer instead.
    if ((options & kOptCachedName) == kOptCachedName && quantity == 0) {
        *name = Cached((options & kOptFirstForm) ? item->nameA : item->nameB);
        desc = Cached(item->description);
    } else {
        EncodedText first = nullptr, second = nullptr;
        Name(item, quantity, extra, options, &first, &second, &desc);
        *name = (options & kOptFirstForm) ? first : second;
    }
    // The notes are added on both paths, stored or built, and only when the caller wants a
    // description at all.
    if (description != nullptr)
        *description = AddNotes(item, options, desc);
}

void ItCliGetItemNameEx(uint32_t id, uint32_t options, uint32_t quantity, EncodedText* name,
                        EncodedText* description)
{
    ItCliGetItemName(id, options, quantity, 0, name, description);
}

EncodedText ItCliGetItemNameFlags(uint32_t id, uint32_t options, uint32_t extra)
{
    const CItem* item = Complete(id);
    if (item == nullptr)
        return nullptr;
    EncodedText desc = nullptr;
    // Options 0xE5 with no extra value use the stored description. 0xE1 lacks bit 0x4 and is
    // built, as is any call with an extra value.
    if (extra == 0 && (options & kOptCachedDescription) == kOptCachedDescription) {
        desc = Cached(item->description);
    } else {
        EncodedText first = nullptr, second = nullptr;
        Name(item, 0, extra, options, &first, &second, &desc);
    }
    return AddNotes(item, options, desc);
}

EncodedText ItCliGetItemTypeName(uint32_t type)
{
    // Type 40 is the last one with a name; the check keeps higher numbers away from the name
    // table.
    return type <= kTypeNamed ? TextEncodeId(ItemTypeGetNameId(type)) : nullptr;
}

EncodedText ItCliFormatGold(uint32_t amount, bool longForm) { return ItemNameFormatMoney(amount, longForm); }

void ItCliGetPvpUpgradeName(uint32_t upgrade, uint32_t options, uint32_t count, const uint32_t* modifiers,
                            EncodedText* name, EncodedText* description)
{
    *name = nullptr;
    if (description != nullptr)
        *description = nullptr;
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr || upgrade >= CONST_PVP_ITEM_ENTRY_COUNT)
        return;
    const ConstPvpItemEntry* record = ConstGetPvpItemEntry(upgrade);
    EncodedText first = nullptr, second = nullptr, desc = nullptr;
    // There is no item behind this name, so the namer gets fixed values: quantity 1, the upgrade
    // type, no appearance and no status flags. Bit 0 of the record's flags is masked out. With
    // count 0 the modifiers pointer is replaced by null, whatever the caller passed.
    ItemNameBuild(&ctx->namer, TextEncodeId(record->w[kPvpWordName]), 1, kTypeUpgrade, 0, options,
                  record->w[kPvpWordFlags] & ~1u, 0, 0, count, count != 0 ? modifiers : nullptr, &first, &second,
                  &desc);
    *name = (options & kOptFirstForm) ? first : second;
    if (description != nullptr)
        *description = desc;
}

// PvP items and upgrades ---------------------------------------------------------------------

namespace {

// Words of a PvP item record: name string, type, flags, modifier count, modifiers.
constexpr uint32_t kPvpItemName = 1;
constexpr uint32_t kPvpItemType = 2;
constexpr uint32_t kPvpItemFlags = 3;
constexpr uint32_t kPvpItemCount = 4;
constexpr uint32_t kPvpItemMods = 5;
constexpr uint32_t kPvpItemModsMax = 4;
constexpr uint32_t kFlagPvp = 0x10000000;
constexpr uint32_t kClassAny = 11;
constexpr uint32_t kModPvpId = 630;
constexpr uint32_t kModSlot = 633;
constexpr uint32_t kModUpgradeTypes = 603;
constexpr uint32_t kSlotNone = 46;

// Caps the record's own count at the four modifier words w[5] to w[8]. A count of 6 is treated as
// 4, so loops over the modifiers stay within those words.
uint32_t PvpModCount(const ConstPvpItem* record) { return std::min(record->w[kPvpItemCount], kPvpItemModsMax); }

} // namespace

uint32_t ItCliGetItemPvpId(uint32_t id)
{
    const CItem* item = Complete(id);
    if (item == nullptr || !(item->flags & kFlagPvp))
        return 0;
    // The fallback is one past the last valid index, so an item without the modifier fails the
    // range test below before the table is read.
    const uint32_t pvp = ItCliModifier18(item, kModPvpId, CONST_PVP_ITEM_COUNT);
    return pvp < CONST_PVP_ITEM_COUNT && ConstGetPvpItem(pvp)->w[0] != 0 ? pvp : 0;
}

void ItCliGetPvpItemName(uint32_t pvpItem, uint32_t options, EncodedText* name, EncodedText* description)
{
    *name = nullptr;
    if (description != nullptr)
        *description = nullptr;
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr || pvpItem >= CONST_PVP_ITEM_COUNT)
        return;
    const ConstPvpItem* record = ConstGetPvpItem(pvpItem);
    EncodedText first = nullptr, second = nullptr, desc = nullptr;
    // The capped count goes to the namer together with a pointer into the record itself; the
    // modifiers are not copied here.
    const uint32_t count = PvpModCount(record);
    ItemNameBuild(&ctx->namer, TextEncodeId(record->w[kPvpItemName]), 1, record->w[kPvpItemType], 0, options,
                  record->w[kPvpItemFlags] & ~1u, 0, 0, count, count != 0 ? &record->w[kPvpItemMods] : nullptr,
                  &first, &second, &desc);
    *name = (options & kOptFirstForm) ? first : second;
    if (description != nullptr)
        *description = desc;
}

uint32_t ItCliGetPvpItemSlotInfo(uint32_t pvpItem, uint32_t* value, uint32_t* byte)
{
    *value = kSlotNone;
    *byte = 0;
    if (pvpItem >= CONST_PVP_ITEM_COUNT)
        return 0;
    const ConstPvpItem* record = ConstGetPvpItem(pvpItem);
    for (uint32_t i = 0; i < PvpModCount(record); ++i) {
        const uint32_t word = record->w[kPvpItemMods + i];
        // A modifier word holds the modifier number in bits 20 to 29, a value in bits 8 to 17 and
        // a byte in bits 0 to 7. Example: 0x27901205 gives modifier 633, value 18 and byte 5.
        const uint32_t modifier = (word >> 20) & 0x3FF;
        if (modifier != kModSlot && modifier != 1)
            continue;
        *value = (word >> 8) & 0x3FF;
        *byte = word & 0xFF;
        // Modifier 633 settles the answer. Modifier 1 only fills the outputs for the time being
        // and the scan goes on, so a later 633 overwrites them. If none follows, the return value
        // is 0 although the outputs are set.
        if (modifier == kModSlot)
            return 1;
    }
    return 0;
}

uint32_t ItCliCanApplyUpgrade(uint32_t targetId, uint32_t upgradeId)
{
    const CItem* target = Complete(targetId);
    const CItem* upgrade = Complete(upgradeId);
    if (target == nullptr || upgrade == nullptr || upgrade->type != kTypeUpgrade)
        return 0;
    // An upgrade of class 11 fits targets of every class; any other class must equal the target's.
    if (upgrade->itemClass != kClassAny && upgrade->itemClass != target->itemClass)
        return 0;
    if (!ItemTypeAcceptsUpgrade(upgrade->flags, target->type, target->flags, true))
        return 0;
    // One modifier 603 whose value is a group containing the target's type is enough. An upgrade
    // with no such word before the end mark cannot be applied, even if the earlier checks passed.
    for (uint32_t word : upgrade->modifiers) {
        if (word == ITCLI_MOD_END)
            break;
        if (((word >> 20) & 0x3FF) == kModUpgradeTypes && ItemTypeInGroup((word >> 8) & 0x3FF, target->type))
            return 1;
    }
    return 0;
}
