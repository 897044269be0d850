// InvBag: the bag panel (see the header).
#include "Products/Kv/Windows/Inventory/InvBag.h"

#include <new>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/TrdCliApi.h"
#include "Products/Kv/Text/ConstItemColor.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"

namespace {

// Shows one bag as a grid of slot child frames and keeps items, the item id at each position, as
// the panel's own copy of the item client's bag. Attach reads the items, creates the slots from
// them and then registers for broadcasts. From there data flows two ways: broadcasts change items
// and resend the slots concerned, while slot notifications become item requests or INV_UI_MOVE
// broadcasts and leave items alone until the client reports back. The slot of position p is child
// p + 2, because ids 0 and 1 belong to other senders that ChildNotify also answers.
struct CInvBag : CInvBagPanel {
    void Attach(uintptr_t arg);
    void Measure(float* size) const { InvBagMeasure(uint32_t(items.size()), size); }
    void Store(uint32_t item, uint32_t split) const;
    void Broadcast(uint32_t message, uintptr_t arg);
    void Message(uint32_t message, uintptr_t arg);
};

constexpr uint32_t kMaxPositions = 256;
constexpr uint32_t kBagSlotFlags = 0xA05;
constexpr uint32_t kPanelArt = 134698;
constexpr uint32_t kTexUpgrade = 111825;
constexpr uint32_t kTexDye = 9079;
constexpr uint32_t kTexKit = 152353;
constexpr uint32_t kSoundKit = 91621;
constexpr uint32_t kSoundDye = 91633;

HFrame SlotAt(const CInvBag* bag, uint32_t position) { return FrGetChildById(bag->frame, int32_t(position + 2)); }

// An empty position gets the base flags alone, so the item client is not asked about item 0.
uint32_t SlotFlags(uint32_t item)
{
    uint32_t flags = kBagSlotFlags;
    if (item == 0) return flags;
    if (ItCliGetItemMarkFlag(item) != 0) flags |= INV_SLOT_ICON_A;
    if (ItCliGetItemStatusFlags(item) != 0) flags |= INV_SLOT_ICON_B;
    return flags;
}

// Both messages are derived from items, so the array has to be up to date before this runs;
// FollowItems writes the position first and calls this afterwards.
void ResetSlot(const CInvBag* bag, uint32_t position)
{
    const HFrame slot = SlotAt(bag, position);
    if (slot == 0) return;
    const uint32_t item = bag->items[position];
    FrSendMsg(slot, INV_SLOT_MSG_ITEM, item, nullptr);
    FrSendMsg(slot, INV_SLOT_MSG_FLAGS, SlotFlags(item), nullptr);
}

// Only sets marks and clears none; clearing is left to INV_UI_TRADE_REMOVED. It has to run after
// slots are created, because a new slot has not been told of an offer made earlier.
void MarkTrade(const CInvBag* bag)
{
    uint32_t gold = 0, count = 0;
    const TrdCliItem* offered = nullptr;
    TrdCliGetOffer(&gold, &count, &offered);
    // An offered item that lies in another bag matches no position here and is passed over. Empty
    // positions are skipped so that an offered id of 0 cannot mark one.
    for (uint32_t i = 0; i < count && offered != nullptr; ++i)
        for (uint32_t p = 0; p < bag->items.size(); ++p)
            if (bag->items[p] != 0 && bag->items[p] == offered[i].item) {
                FrSendMsg(SlotAt(bag, p), INV_SLOT_MSG_TRADE, 1, nullptr);
                break;
            }
}

// Expects that no slots exist yet: the ids depend on the position alone, so a second run over
// living slots would use the same ids twice.
void CreateSlots(CInvBag* bag)
{
    for (uint32_t p = 0; p < bag->items.size(); ++p) {
        FrCreate(bag->frame, 0, int32_t(p + 2), InvSlotProc, 0, nullptr);
        ResetSlot(bag, p);
    }
}

// Runs on attach and again whenever the key map changes. Bags above 4 get neither a title nor a
// key hint here.
void SetCaption(CInvBag* bag)
{
    if (bag->bag > 4) return;
    const uint32_t bagItem = ItCliGetBagItemId(bag->bag);
    if (bagItem != 0) FrSetTitle(bag->frame, ItCliGetItemNameSimple(bagItem, 2, 0));
    uint32_t map[FR_KEY_SLOTS] = {};
    FrKeyMapGet(FR_KEY_SLOTS, map);
    // Action 178 + bag belongs to this bag, so bag 2 looks for action 180. Going down from the
    // last key code finds the highest bound key first, the same one InvBagsKeyHints ends up with,
    // so the bar and the panel name the same key.
    for (uint32_t key = FR_KEY_SLOTS; key-- > 0;)
        if (map[key] == 178 + bag->bag) {
            FrSetTitleHint(bag->frame, ConstGetKeyText(key));
            break;
        }
}

// The position of an item in this bag, searched from the last one down.
bool FindPosition(const CInvBag* bag, uint32_t item, uint32_t* position)
{
    // The decrement in the test makes p run from size - 1 down to 0, and an empty bag never enters
    // the loop. The output is written only on a match.
    for (uint32_t p = uint32_t(bag->items.size()); p-- > 0;)
        if (bag->items[p] == item) {
            *position = p;
            return true;
        }
    return false;
}

// The caller owns the returned handle and has to close it, which UseByType does right after
// BeginUse.
HGrTexture LoadTexture(uint32_t fileId, uint32_t flags)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    return GrTextureLoad(name, flags);
}

// The record lives on this function's stack and is valid only while FrSendMsg runs. A null texture
// is a legal value: the salvage kinds pass one.
void BeginUse(HFrame slot, uint32_t kind, HGrTexture texture)
{
    const InvSlotUse use = {kind, texture};
    FrSendMsg(slot, INV_SLOT_MSG_BEGIN_USE, reinterpret_cast<uintptr_t>(&use), nullptr);
}

// Either starts a use mode on the item's slot, to be finished on a target, or sends a request at
// once. The position is looked up before the type is examined, so even the types that need no slot
// do nothing when the item is not in this bag.
void UseByType(const CInvBag* bag, uint32_t item)
{
    if (!InvItemKnown(item)) {
        LogMsg(LOG_LEVEL_WARNING, "InvBag: item %u to use is not held", item);
        return;
    }
    uint32_t position = 0;
    if (!FindPosition(bag, item, &position)) return;
    const HFrame slot = SlotAt(bag, position);
    switch (InvItemType(item)) {
    case 8: {
        HGrTexture texture = LoadTexture(kTexUpgrade, 4);
        BeginUse(slot, INV_DRAG_UPGRADE, texture);
        HandleCloseSafe(texture);
        return;
    }
    case 9:
    case 31:
    case 33:
    case 34:
    case 43:
        // These types need no target, so the request goes out without a use mode.
        ItCliSendRequest119(item);
        return;
    case 10: {
        HGrTexture texture = LoadTexture(kTexDye, 0x44);
        ItCliItemModel model{};
        ItCliGetItemModel(item, &model);
        // The tint is applied before the slot receives the texture. An item without a colour keeps
        // the plain texture, and a failed load skips the adjustment but still begins the use.
        if (texture != nullptr && !ConstIsItemColorNone(model.colour, model.itemFlags)) {
            ConstDyeParams params{};
            ConstGetItemColorDefault(model.colour, model.itemFlags, model.flags, &params);
            GrTextureAdjust(texture, params.p[0], params.p[1], params.p[2], params.p[3], params.p[4]);
        }
        BeginUse(slot, INV_DRAG_DYE, texture);
        HandleCloseSafe(texture);
        InvPlaySound(kSoundDye);
        return;
    }
    case 21: {
        HGrTexture texture = LoadTexture(kTexDye, 4);
        BeginUse(slot, INV_DRAG_TYPE21, texture);
        HandleCloseSafe(texture);
        return;
    }
    // The modifier selects the kit's behaviour: 7 is requested at once, 2, 3 and 6 begin a salvage
    // without a texture, 1 uses kTexKit, and the remaining values, such as 0 or 4, use
    // kTexUpgrade. Kinds 7 and 8 return before the sound is played.
    case 29: {
        const uint32_t kind = ItCliGetItemModifier606(item);
        if (kind == 8) {
            // The kit kind comes from the server: a kind this panel has no
            // use for is logged and ignored.
            LogMsg(LOG_LEVEL_WARNING, "InvBag: kit %u of kind 8 cannot be used here", item);
            return;
        }
        if (kind == 7) {
            ItCliSendRequest119(item);
            return;
        }
        if (kind == 2 || kind == 3 || kind == 6) {
            BeginUse(slot, INV_DRAG_SALVAGE_KIT, nullptr);
        } else {
            HGrTexture texture = LoadTexture(kind == 1 ? kTexKit : kTexUpgrade, 4);
            BeginUse(slot, INV_DRAG_KIT, texture);
            HandleCloseSafe(texture);
        }
        InvPlaySound(kSoundKit);
        return;
    }
    default:
        return;
    }
}

// The first test that holds decides: an item with flag 0x1000000 goes to UseByType even if it
// could also be equipped, and a bag item is equipped only when neither earlier test applies.
void UseAt(const CInvBag* bag, uint32_t position)
{
    ED_ASSERT_MSG(position < bag->items.size(), "bag position beyond its items");
    const uint32_t item = bag->items[position];
    if (!InvItemKnown(item)) return;
    if ((InvItemFlagWord(item) & 0x1000000) != 0) {
        UseByType(bag, item);
    } else if (ItCliIsItemEquippable(item)) {
        uint32_t agent = CharCliGetPlayerAgentId();
        // The address of agent travels with the question, so a listener can put another agent
        // there; without an answer the player's own id remains.
        FrUiBroadcast<INV_UI_ASK_AGENT>({agent}, &agent);
        const uint32_t equip[2] = {item, agent};
        FrUiBroadcast<INV_UI_EQUIP>(equip);
    } else if (InvItemType(item) == 3) {
        // The bag bar passes the position a bag was dropped on; -1 stands in its place here
        // because a double click names none.
        ItCliRequestEquipBag(item, uint32_t(-1));
    }
}

// Only announces the move. The slots change later, when the item client's broadcasts reach
// FollowBroadcast.
void Move(const CInvBag* bag, uint32_t item, uint32_t position, uint32_t split)
{
    const uint32_t record[4] = {item, bag->bag, position, InvSplitFor(item, split)};
    FrUiBroadcast<INV_UI_MOVE>(record);
}

void ChildNotify(CInvBag* bag, const FrNotifyRecord* notify)
{
    const int32_t id = notify->childId;
    // A slot id beyond the current items falls through to the code below, where it equals neither
    // 0 nor 1 and so has no effect.
    if (id >= 2 && uint32_t(id - 2) < bag->items.size()) {
        const uint32_t position = uint32_t(id - 2);
        switch (notify->code) {
        case INV_SLOT_NOTIFY_PAGE: {
            // For this code and for a drop, arg is the address of two words, so it is checked for
            // null before it is read.
            const auto* const page = reinterpret_cast<const uint32_t*>(notify->arg);
            if (page != nullptr) ItCliSendRequest96(page[0], page[1], int32_t(bag->bag), position);
            return;
        }
        case INV_SLOT_NOTIFY_DOUBLE:
            UseAt(bag, position);
            return;
        case INV_SLOT_NOTIFY_DROP: {
            const auto* const drop = reinterpret_cast<const uint32_t*>(notify->arg);
            if (drop != nullptr) Move(bag, drop[0], position, drop[1]);
            return;
        }
        case INV_SLOT_NOTIFY_DRAG_END:
            FrNotifyParent(bag->frame, INV_BAG_NOTIFY_DRAG_END, 0, 0);
            return;
        default:
            return;
        }
    }
    if (notify->code != 6) return;
    // Here arg is the item id itself and not an address, unlike the slots' page and drop
    // notifications.
    const auto item = uint32_t(notify->arg);
    if (!InvItemKnown(item)) return;
    if (id == 0) {
        // Child 0 sends its request before the use begins; child 1 has the item equipped as a bag
        // instead.
        ItCliSendRequest105(item);
        UseByType(bag, item);
    } else if (id == 1) {
        ItCliRequestEquipBag(item, uint32_t(-1));
    }
}

void Layout(const CInvBag* bag, const FrClientSizeMsg* size)
{
    const float extent[2] = {INV_SLOT_WIDTH, INV_SLOT_HEIGHT};
    for (uint32_t p = 0; p < bag->items.size(); ++p) {
        const HFrame slot = SlotAt(bag, p);
        if (slot == 0) continue;
        // Heights count from the bottom edge, so later rows get smaller values. Position 7 is
        // column 2 of row 1: x is 4 + 82 = 86, and y is the height less 4, 50 and the slot's own
        // height. The remainder and the division are done on integers before the conversion to
        // float.
        const float pos[2] = {4.0f + 41.0f * float(p % 5), size->height - 4.0f - 50.0f * float(p / 5) - INV_SLOT_HEIGHT};
        FrSetPos(slot, pos, extent);
    }
}

// FollowItems gets the message first; what it leaves concerns the panel as a whole or the trade
// marks. After FrDestroy on the panel's own frame the cases return at once, since bag must not be
// used any more.
void FollowBroadcast(CInvBag* bag, uint32_t message, uintptr_t arg)
{
    const auto reset = [bag](uint32_t p) { ResetSlot(bag, p); };
    const auto resetAll = [bag] {
        for (uint32_t p = 0; p < bag->items.size(); ++p) ResetSlot(bag, p);
    };
    if (bag->FollowItems(message, arg, "InvBag", resetAll, reset)) return;
    switch (message) {
    case INV_UI_BAGS_SWAPPED: {
        const auto* r = FrUiArg<INV_UI_BAGS_SWAPPED>(arg);
        if (r == nullptr) return;
        const auto& w = r->w;
        // A swap closes the panel whichever side names its bag, rather than loading the other
        // bag's items into it.
        if (w[1] == bag->bag || w[2] == bag->bag) FrDestroy(bag->frame);
        return;
    }
    case INV_UI_BAG_REMOVED: {
        const auto* r = FrUiArg<INV_UI_BAG_REMOVED>(arg);
        if (r == nullptr) return;
        const auto& w = r->w;
        if (w[1] == bag->bag) FrDestroy(bag->frame);
        return;
    }
    case INV_UI_BAG_RESIZED: {
        const auto* r = FrUiArg<INV_UI_BAG_RESIZED>(arg);
        if (r == nullptr) return;
        const auto& w = r->w;
        if (w[1] != bag->bag) return;
        // The old slots are destroyed while items still has the old size. If ReadItems came first
        // and the bag had shrunk from 10 to 5, the slots of positions 5 to 9 would never be
        // visited.
        for (uint32_t p = 0; p < bag->items.size(); ++p) {
            const HFrame slot = SlotAt(bag, p);
            if (slot != 0) FrDestroy(slot);
        }
        bag->ReadItems();
        CreateSlots(bag);
        MarkTrade(bag);
        // The size depends on the row count, so it is measured anew before the layout and before
        // the parent hears of the change.
        FrInvalidateSize(bag->frame);
        FrRequestLayout(bag->frame);
        FrNotifyParent(bag->frame, INV_BAG_NOTIFY_RESIZED, 0, 0);
        return;
    }
    case INV_UI_TRADE_ADDED:
    case INV_UI_TRADE_REMOVED: {
        const auto* r = FrUiArgOf<INV_UI_TRADE_ADDED, INV_UI_TRADE_REMOVED>(message, arg);
        if (r == nullptr) return;
        const auto& w = r->w;
        for (uint32_t p = 0; p < bag->items.size(); ++p)
            if (w[0] != 0 && bag->items[p] == w[0]) {
                FrSendMsg(SlotAt(bag, p), INV_SLOT_MSG_TRADE, message == INV_UI_TRADE_ADDED ? 1 : 0, nullptr);
                return;
            }
        return;
    }
    default:
        return;
    }
}

// A message handled in FollowBroadcast or FollowItems has to be listed here as well, or the panel
// is not registered for it.
constexpr uint32_t kBroadcasts[] = {
    INV_UI_BAG_CHANGED, INV_UI_BAGS_SWAPPED, INV_UI_BAG_REMOVED, INV_UI_BAG_RESIZED, INV_UI_ITEM_PLACED,
    INV_UI_ITEM_REMOVED, INV_UI_TRADE_ADDED, INV_UI_TRADE_REMOVED, INV_UI_ITEM_CHANGED,
};

void CInvBag::Attach(uintptr_t arg)
{
    // The argument is the address of the creation parameter, not the bag number; a null address
    // selects bag 0. The bag has to be set before ReadItems, which asks for it.
    bag = arg != 0 ? uint32_t(*reinterpret_cast<const uintptr_t*>(arg)) : 0;
    FrSetMouseFlags(frame, 0, FR_MOUSE_LEFT | FR_MOUSE_HOVER);
    ReadItems();
    CreateSlots(this);
    SetCaption(this);
    for (const uint32_t id : kBroadcasts) FrRegisterMsg(frame, id);
    MarkTrade(this);
    FrRegisterMsg(frame, FR_MSG_KEY_MAP);
}

// 255 is sent in place of a particular position, as the bag bar does when it moves an item into a
// bag.
void CInvBag::Store(uint32_t item, uint32_t split) const { Move(this, item, 255, split); }

void CInvBag::Broadcast(uint32_t message, uintptr_t arg) { FollowBroadcast(this, message, arg); }

void CInvBag::Message(uint32_t message, uintptr_t arg)
{
    switch (message) {
    case FR_MSG_CLIENT_SIZE:
        Layout(this, reinterpret_cast<const FrClientSizeMsg*>(arg));
        return;
    case FR_MSG_CHILD_NOTIFY:
        ChildNotify(this, reinterpret_cast<const FrNotifyRecord*>(arg));
        return;
    case FR_MSG_KEY_MAP:
        SetCaption(this);
        return;
    default:
        return;
    }
}

} // namespace

// Replaces the whole array, its size included, so slots already created may no longer match it.
// The count is clamped before the copy, so a larger answer cannot make assign read past ids.
void CInvBagPanel::ReadItems()
{
    uint32_t ids[kMaxPositions] = {};
    const uint32_t count = ItCliGetBagItems(bag, ids, kMaxPositions);
    items.assign(ids, ids + (count < kMaxPositions ? count : kMaxPositions));
}

void InvBagPanelBuild(HFrame frame, uintptr_t arg)
{
    const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
    // The message may cover several layers, and the border is added only when bit 5 is among them.
    if ((build->layers & (1u << 5)) == 0) return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kPanelArt, name);
    const uint32_t texSize[2] = {32, 32};
    FrAddTextureBorder(frame, build->client, name, texSize, 7, 410, 5, nullptr);
}

void InvBagMeasure(uint32_t positions, float* size)
{
    // Rows are counted up: a bag of 7 positions shows two rows.
    const uint32_t rows = (positions + 4) / 5;
    // Five columns of 41 and a margin of 6 make 211. With 7 positions the height is 2 * 50 + 6 =
    // 106, and with none it is 6. Layout uses the same steps of 41 and 50, so the two have to
    // change together.
    size[0] = 211.0f;
    size[1] = 50.0f * float(rows) + 6.0f;
}

uint32_t InvBagProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return InvBagPanelProc<CInvBag>(record, arg, out);
}
