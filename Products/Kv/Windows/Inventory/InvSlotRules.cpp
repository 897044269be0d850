// InvSlotRules: the inventory slot's pure rules (icon style, accept codes,
// upgrade sound and mode) and the item queries the slots and panels share.
#include "Products/Kv/Windows/Inventory/InvSlot.h"

#include "Base/rtl/File.h"
#include "Products/Kv/GameView/GmDye.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"

namespace {

constexpr uint32_t kTypeBag = 3;
// BagInfo writes this before asking the item client, so an empty slot and an item that is not a
// bag both read as "forms no bag".
constexpr uint32_t kBagNone = 16;
constexpr uint32_t kBagEquipmentPack = 4;
constexpr uint32_t kNoEquipPosition = 9;
constexpr uint32_t kValueNone = 1512;

// The bag a bag item forms (16 none) and the number of items it holds.
void BagInfo(uint32_t item, uint32_t* bag, uint32_t* count)
{
    *bag = kBagNone;
    *count = 0;
    if (item != 0 && InvItemType(item) == kTypeBag) ItCliGetBagItemInfo(item, bag, count);
}

// The slot holds a bag item that forms a bag.
bool HoldsFormedBag(uint32_t slotItem)
{
    uint32_t bag = 0, count = 0;
    BagInfo(slotItem, &bag, &count);
    return bag != kBagNone;
}

// True only for bag 4. InvSlotAccept uses it to refuse moves of items that cannot be equipped onto
// such a bag, after it has already chosen the move code.
bool HoldsEquipmentPack(uint32_t slotItem)
{
    uint32_t bag = 0, count = 0;
    BagInfo(slotItem, &bag, &count);
    return bag == kBagEquipmentPack;
}

// The salvage rule of kind 14 for the slot's item and the kit.
uint32_t SalvageAccept(uint32_t target, uint32_t kit)
{
    const uint32_t f = InvItemFlagWord(target), t = InvItemType(target);
    const uint32_t k = ItCliGetItemModifier606(kit);
    // m needs all three: a value other than 1512, a kit whose modifier 606 is not 6, and neither
    // 0x1000 nor 0x100 in the flag word.
    const bool m = ItCliGetItemValue(target) != kValueNone && k != 6 && (f & 0x1100) == 0;
    // This flag, the listed types and a modifier 603 other than 46 each refuse the item before m
    // is looked at, so m cannot override them.
    if ((f & 0x10000000) != 0) return INV_ACCEPT_NONE;
    if (t == 3 || t == 9 || t == 18 || t == 29 || t == 31) return INV_ACCEPT_NONE;
    if (ItCliGetItemModifier603(target) != 46) return INV_ACCEPT_NONE;
    // With m true both halves hold. Without it the item needs one of the 0x4110000 bits and must
    // lack 0x800000: f = 0x10000 passes, f = 0x810000 and f = 0 do not. Kit value 3 then gives B,
    // as does m with none of the listed bits (f = 0); everything else gives A, such as f = 0x10000
    // with kit value 2.
    if (((f & 0x800000) == 0 || m) && ((f & 0x4110000) != 0 || m)) {
        if (k == 3 || (m && (f & (0x4110000 | 0x420000)) == 0)) return INV_ACCEPT_SALVAGE_B;
        return INV_ACCEPT_SALVAGE_A;
    }
    return INV_ACCEPT_NONE;
}

} // namespace

bool InvItemKnown(uint32_t item)
{
    ItCliItemModel model{};
    return item != 0 && ItCliGetItemModel(item, &model);
}

uint32_t InvItemFlagWord(uint32_t item)
{
    ItCliItemModel model{};
    return item != 0 && ItCliGetItemModel(item, &model) ? model.itemFlags : 0;
}

uint32_t InvItemType(uint32_t item)
{
    ItCliItemModel model{};
    return item != 0 && ItCliGetItemModel(item, &model) ? model.type : 0;
}

uint32_t InvSplitFor(uint32_t item, uint32_t split)
{
    // Any nonzero split becomes 1: a split of 5 on a stack of 3 gives 1, on a single item 0.
    return split != 0 && ItCliGetItemQuantity(item) >= 2 ? 1 : 0;
}

void InvPlaySound(uint32_t fileId)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    UiPlaySound(name, 0);
}

uint32_t InvSlotIconStyle(uint32_t flags, bool highlight, bool trade, uint32_t cell, bool empty)
{
    uint32_t style = 0;
    if ((flags & INV_SLOT_ICON_A) != 0) style |= GMCTL_ITEM_MARKER_A;
    if ((flags & INV_SLOT_ICON_B) != 0) style |= GMCTL_ITEM_MARKER_B;
    if ((flags & INV_SLOT_QUANTITY) != 0) style |= GMCTL_ITEM_QUANTITY;
    // The overlay is added, not or-ed, so the two highlight sources are joined first; adding it
    // once for each would produce a different style number.
    if (highlight || (flags & INV_SLOT_HIGHLIGHT) != 0) style += GMCTL_ITEM_OVERLAY_1;
    if ((flags & INV_SLOT_DRAGGING) != 0 || trade) style |= GMCTL_ITEM_BACKGROUND_2;
    if ((flags & INV_SLOT_TIP_BELOW) != 0) style |= GMCTL_ITEM_TIP_BELOW;
    // A dragged or traded slot keeps its own background and skips this choice. Otherwise the first
    // match wins: a plain slot gets 0x6 whatever its cell, an empty slot gets 0x3 with cell 13,
    // 0x1 with cell 4 and nothing with cell 15.
    if ((style & GMCTL_ITEM_BACKGROUND_2) == 0) {
        if ((flags & INV_SLOT_PLAIN) != 0)
            style |= 0x6;
        else if (cell == 13 || cell == 16)
            style |= 0x3;
        else if (empty && cell != INV_SLOT_CELL_NONE)
            style |= 0x1;
    }
    return style;
}

uint32_t InvSlotAccept(uint32_t kind, uint32_t dragged, uint32_t slotItem, uint32_t flags, uint32_t equipMask,
                       uint32_t* candidate)
{
    *candidate = 0;
    // False for an empty slot and for an item held over its own slot, so an upgrade, kit or
    // salvage kit cannot be applied to itself.
    const bool occupiedByOther = slotItem != 0 && slotItem != dragged;
    uint32_t accept = INV_ACCEPT_NONE;
    // The starting code is what every refused case below hands back: 8 over a formed bag,
    // otherwise none. Book pages return before using it, so the bag query is skipped for them.
    if (kind != INV_DRAG_BOOK_PAGE && HoldsFormedBag(slotItem)) accept = INV_ACCEPT_BAG_IN_USE;
    switch (kind) {
    case INV_DRAG_BOOK_PAGE:
        return slotItem == 0 ? INV_ACCEPT_MOVE : INV_ACCEPT_NONE;
    case INV_DRAG_ITEM: {
        const bool known = InvItemKnown(dragged);
        // Equipping is tested first and wins over moving and over code 8. One shared mask bit is
        // enough, and *candidate stays 0.
        if (known && (ItCliGetItemSlotMask(dragged) & equipMask) != 0 && (flags & INV_SLOT_LOCKED) == 0)
            return INV_ACCEPT_EQUIP;
        if ((flags & INV_SLOT_ITEMS) == 0) return accept;
        if (dragged == slotItem) return accept;
        // The equipped-item ban applies only when the slot is occupied; an empty slot still takes
        // an equipped item. Position 9 means the item is not equipped.
        if (slotItem != 0 && (flags & INV_SLOT_NO_EQUIPPED) != 0 && known &&
            ItCliGetItemEquipSlot(dragged) != kNoEquipPosition)
            return accept;
        *candidate = dragged;
        // The move code replaces code 8, so a loose item can be dropped on a formed bag. When the
        // equipment pack refuses it, *candidate is still set, so callers must go by the returned
        // code.
        accept = INV_ACCEPT_MOVE;
        if (HoldsEquipmentPack(slotItem) && !ItCliIsItemEquippable(dragged)) accept = INV_ACCEPT_NONE;
        return accept;
    }
    case INV_DRAG_BAG_ITEM: {
        if (dragged == slotItem) return accept;
        uint32_t bag = 0, count = 0;
        BagInfo(dragged, &bag, &count);
        // Each flag admits one state of the dragged bag: a count of 0 needs the empty-bags flag, a
        // count of 3 the full-bags flag. With both flags set either is taken.
        if (((flags & INV_SLOT_EMPTY_BAGS) != 0 && count == 0) || ((flags & INV_SLOT_FULL_BAGS) != 0 && count != 0)) {
            *candidate = dragged;
            accept = INV_ACCEPT_MOVE;
            if (HoldsEquipmentPack(slotItem) && !ItCliIsItemEquippable(dragged)) accept = INV_ACCEPT_NONE;
        }
        return accept;
    }
    case INV_DRAG_UPGRADE:
        if (occupiedByOther && ItCliCanApplyUpgrade(slotItem, dragged) != 0) {
            // An upgrade carrying 0x4000000 fits only a target carrying 0x8000000; other upgrades
            // need just the item client's consent.
            const bool needsMark = (InvItemFlagWord(dragged) & 0x4000000) != 0;
            if (!needsMark || (InvItemFlagWord(slotItem) & 0x8000000) != 0) accept = INV_ACCEPT_UPGRADE;
        }
        return accept;
    case INV_DRAG_DYE:
        if (slotItem != 0 && GmDyeCanDyeItem(slotItem)) accept = INV_ACCEPT_DYE;
        return accept;
    case INV_DRAG_KIT:
        // A formed bag refuses every tool (code 8), kits included.
        if (occupiedByOther && accept != INV_ACCEPT_BAG_IN_USE) accept = INV_ACCEPT_KIT;
        return accept;
    case INV_DRAG_SALVAGE_KIT:
        if (occupiedByOther) {
            // A formed bag is type 3, which SalvageAccept refuses, so its code 8 survives because
            // a none result is not copied.
            const uint32_t code = SalvageAccept(slotItem, dragged);
            if (code != INV_ACCEPT_NONE) accept = code;
        }
        return accept;
    default:
        return accept;
    }
}

uint32_t InvSlotUpgradeSound(uint32_t modifier603, uint32_t flagWord)
{
    // {modifier, with 0x10000, else with 0x100000, otherwise}
    static constexpr uint32_t kTable[][4] = {
        {2, 144763, 144764, 144762},  {5, 144765, 144762, 144766},  {15, 144767, 144762, 144768},
        {26, 144769, 144762, 144770}, {27, 144771, 144762, 144772}, {32, 144771, 144762, 144772},
        {35, 144770, 144762, 144770}, {36, 144770, 144762, 144770},
    };
    // Modifier 5 with 0x100000 gives 144762, with neither bit 144766. 0x10000 is tested first, so
    // with both bits set it gives 144765. A modifier outside the table falls to 144762.
    for (const auto& row : kTable) {
        if (row[0] != modifier603) continue;
        if ((flagWord & 0x10000) != 0) return row[1];
        if ((flagWord & 0x100000) != 0) return row[2];
        return row[3];
    }
    return 144762;
}

uint32_t InvSlotUpgradeMode(uint32_t flagWord)
{
    // The order matters when several bits are set: 0x4100000 gives 1, not 2.
    if ((flagWord & 0x10000) != 0) return 0;
    if ((flagWord & 0x100000) != 0) return 1;
    if ((flagWord & 0x4000000) != 0) return 2;
    return 3;
}
