// InvBags: the bag bar and the trash (see InvBag.h).
#include <utility>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/InvWindows.h"

namespace {

// Runs the bag bar, five slots for the bag items of bags 0 to 4, and the trash beside them. Create
// fills bagItems from the item client, and afterwards only the broadcasts change it; a drop merely
// sends a request or a move and waits for the result to come back that way. Clicks and hovers go
// up to the parent, which answers with INV_BAGS_MSG_OPEN to move the highlight. The trash keeps no
// state of its own: its verdict on a drag is read back at the drop, and the item to destroy
// travels as the user value of the confirmation box.
constexpr uint32_t kPositions = 5;
// The first id after the slots' 0 to 4, so the range test in ChildNotify leaves the trash out.
constexpr int32_t kTrashId = 5;
constexpr uint32_t kBagBarFlags = INV_SLOT_EMPTY_BAGS | INV_SLOT_FULL_BAGS | INV_SLOT_ITEMS;
// The cell each position shows while its bag is closed; Highlight puts kOpenCell in its place for
// the open one.
constexpr uint32_t kCells[kPositions] = {10, 12, 11, 11, 12};
constexpr uint32_t kOpenCell = 13;
// Lies outside the bar's positions, so it can serve as the starting value for a bag lookup and as
// the highlight argument that matches no slot.
constexpr uint32_t kBagNone = 16;

// The bar's state, bound to its frame (CtlInstanceOps::frame) by CInvBound.
struct CInvBags : CtlInstanceOps {
    uint32_t bagItems[kPositions] = {};
};

HFrame Position(const CInvBags* bar, uint32_t n) { return FrGetChildById(bar->frame, int32_t(n)); }

// Reads bagItems, so the array is changed first. The flags are the same for a full and an empty
// position, and item 0 stands for an empty one.
void ResetPosition(const CInvBags* bar, uint32_t n)
{
    const HFrame slot = Position(bar, n);
    if (slot == 0) return;
    FrSendMsg(slot, INV_SLOT_MSG_ITEM, bar->bagItems[n], nullptr);
    FrSendMsg(slot, INV_SLOT_MSG_FLAGS, kBagBarFlags, nullptr);
}

// Only the first four positions have a key action, so the fifth is sent 0.
void SetKeyHints(const CInvBags* bar)
{
    uint32_t keys[4];
    InvBagsKeyHints(keys);
    for (uint32_t n = 0; n < kPositions; ++n)
        FrSendMsg(Position(bar, n), INV_SLOT_MSG_KEY, n < 4 ? keys[n] : 0, nullptr);
}

// Each slot gets its cell again, so the previously open one needs no record. A value such as 16
// equals no position and returns all of them to their closed cells.
void Highlight(const CInvBags* bar, uint32_t open)
{
    for (uint32_t n = 0; n < kPositions; ++n)
        FrSendMsg(Position(bar, n), INV_SLOT_MSG_CELL, n == open ? kOpenCell : kCells[n], nullptr);
}

void MoveToBag(uint32_t item, uint32_t bag, uint32_t split)
{
    const uint32_t record[4] = {item, bag, 255, InvSplitFor(item, split)};
    FrUiBroadcast<INV_UI_MOVE>(record);
}

// The number n is both the position on the bar and the number of the bag that sits there, so the
// same drop can mean placing a bag at n or putting something into bag n.
void Dropped(const CInvBags* bar, uint32_t n, uint32_t item, uint32_t split)
{
    if (!InvItemKnown(item)) {
        LogMsg(LOG_LEVEL_WARNING, "InvBags: dropped item %u is not held", item);
        return;
    }
    const bool positionHoldsBag = bar->bagItems[n] != 0;
    if (InvItemType(item) == 3) {
        uint32_t bag = kBagNone, count = 0;
        ItCliGetBagItemInfo(item, &bag, &count);
        if (bag != kBagNone) {
            // A bag already on the bar goes inside another bag only when it is empty and the
            // target position is taken. An empty bag dropped on an occupied position 3 is put into
            // bag 3, but with two items in it, or with position 3 free, it is moved along the bar.
            if (count != 0 || !positionHoldsBag)
                ItCliMoveBag(item, int32_t(n));
            else
                ItCliMoveItemToSlot(item, int32_t(n), 255);
            return;
        }
        // A bag that is not on the bar yet is equipped at a free position; at an occupied one it
        // is stored like any other item.
        if (!positionHoldsBag)
            ItCliRequestEquipBag(item, n);
        else
            MoveToBag(item, n, split);
        return;
    }
    const uint32_t worn = ItCliGetItemEquipSlot(item);
    // Equip slot 9 means the item is not worn. A worn item takes a different route from a plain
    // move: it is unequipped from the agent that owns its inventory, straight into bag n.
    if (worn != 9) {
        GmItemUnequipToBag(GmItemGetInventoryAgent(ItCliGetItemInventory(item)), worn, n, 255);
        return;
    }
    MoveToBag(item, n, split);
}

void ChildNotify(CInvBags* bar, const FrNotifyRecord* notify)
{
    // The sign is tested before the cast, and the trash with id 5 stops here too, so n is a valid
    // index into bagItems from this point on.
    if (notify->childId < 0 || uint32_t(notify->childId) >= kPositions) return;
    const auto n = uint32_t(notify->childId);
    switch (notify->code) {
    case INV_SLOT_NOTIFY_CLICK:
        FrNotifyParent(bar->frame, INV_BAGS_NOTIFY_TOGGLE, n, 0);
        return;
    case INV_SLOT_NOTIFY_HOVER:
        FrNotifyParent(bar->frame, INV_BAGS_NOTIFY_OPEN, n, 0);
        return;
    case INV_SLOT_NOTIFY_DROP: {
        const auto* const drop = reinterpret_cast<const uint32_t*>(notify->arg);
        if (drop != nullptr) Dropped(bar, n, drop[0], drop[1]);
        return;
    }
    default:
        return;
    }
}

// The bag numbers in these messages index bagItems, and they can name bags the bar does not show,
// such as the material storage, so each is checked before use.
void Broadcast(CInvBags* bar, uint32_t message, uintptr_t arg)
{
    switch (message) {
    case INV_UI_BAG_ADDED: {
        const auto* r = FrUiArg<INV_UI_BAG_ADDED>(arg);
        if (r == nullptr) return;
        const auto& w = r->w;
        if (w[1] >= kPositions) return;
        bar->bagItems[w[1]] = w[2];
        ResetPosition(bar, w[1]);
        return;
    }
    case INV_UI_BAGS_SWAPPED: {
        const auto* r = FrUiArg<INV_UI_BAGS_SWAPPED>(arg);
        if (r == nullptr) return;
        const auto& w = r->w;
        if (w[1] >= kPositions || w[2] >= kPositions) return;
        // The array is swapped before either slot is reset, since both resets read their item from
        // it. If one of the two bags is outside the bar, nothing is changed.
        std::swap(bar->bagItems[w[1]], bar->bagItems[w[2]]);
        ResetPosition(bar, w[1]);
        ResetPosition(bar, w[2]);
        return;
    }
    case INV_UI_BAG_REMOVED: {
        const auto* r = FrUiArg<INV_UI_BAG_REMOVED>(arg);
        if (r == nullptr) return;
        const auto& w = r->w;
        if (w[1] >= kPositions) return;
        bar->bagItems[w[1]] = 0;
        ResetPosition(bar, w[1]);
        return;
    }
    default:
        return;
    }
}

void Create(CInvBags* bar)
{
    FrSetMouseFlags(bar->frame, 0, FR_MOUSE_LEFT | FR_MOUSE_HOVER);
    static const char16_t* const kNames[kPositions] = {u"Slot1", u"Slot2", u"Slot3", u"Slot4", u"Slot5"};
    for (uint32_t n = 0; n < kPositions; ++n) FrCreate(bar->frame, 0, int32_t(n), InvSlotProc, 0, kNames[n]);
    FrCreate(bar->frame, 0, kTrashId, InvTrashProc, 0, u"Trash");
    // The slots and the trash are created under their names before the form is applied, as it can
    // only reach children that exist.
    FrApplyForm(bar->frame, u"Inventory-Bags");
    for (uint32_t n = 0; n < kPositions; ++n) {
        // Broadcasts report changes alone, so the state at creation is asked for directly.
        bar->bagItems[n] = ItCliGetBagItemId(n);
        ResetPosition(bar, n);
        FrSendMsg(Position(bar, n), INV_SLOT_MSG_CELL, kCells[n], nullptr);
    }
    SetKeyHints(bar);
    FrRegisterMsg(bar->frame, INV_UI_BAG_ADDED);
    FrRegisterMsg(bar->frame, INV_UI_BAGS_SWAPPED);
    FrRegisterMsg(bar->frame, INV_UI_BAG_REMOVED);
    FrRegisterMsg(bar->frame, FR_MSG_KEY_MAP);
}

// The trash ------------------------------------------------------------------------------

constexpr uint32_t kTrashArt = 122676;
constexpr uint32_t kBoxStyle = 0xA2410;
constexpr uint32_t kBoxText = 793;
constexpr uint32_t kBoxConfirm = DLG_MSG_CHOSE_5;

// Returns 0 to refuse the drag. A plain item is accepted at once; a bag item has to be empty and
// must not be bag 0. An empty bag at position 2 passes, while the same bag with three items in it
// is refused.
uint32_t TrashAccept(const FrDragRecord* drag)
{
    if (drag->data == nullptr) return 0;
    const uint32_t item = *static_cast<const uint32_t*>(drag->data);
    if (drag->value == INV_DRAG_ITEM) return INV_ACCEPT_TRASH;
    if (drag->value != INV_DRAG_BAG_ITEM) return 0;
    uint32_t bag = kBagNone, count = 0;
    ItCliGetBagItemInfo(item, &bag, &count);
    return count == 0 && bag != 0 ? uint32_t(INV_ACCEPT_TRASH) : 0u;
}

void AskTrash(HFrame trash, uint32_t item)
{
    // The box uses child id 0 each time, so an earlier question that is still open is removed
    // first and only the newest item can be confirmed.
    const HFrame old = FrGetChildById(trash, 0);
    if (old != 0) FrDestroy(old);
    const TextParam param = TextParam::Text(10, ItCliGetItemNameSimple(item, 2, 0));
    const EncodedText text = TextEncodeIdPairs(kBoxText, &param, 1);
    const DlgMsgCreate create{text};
    const HFrame box = FrCreate(trash, kBoxStyle, 0, UiCtlDlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    if (box == 0 || FrIsValid(box) == 0) return;
    FrAddProc(box, UiCtlDlgProc, 0);
    // Button 5 confirms (notification 10), button 2 keeps the item.
    FrSendMsg(box, DLG_MSG_MSG_CAPTION_5, reinterpret_cast<uintptr_t>(TextEncodeIdPairs(23, nullptr, 0)), nullptr);
    FrSendMsg(box, DLG_MSG_MSG_CAPTION_2, reinterpret_cast<uintptr_t>(TextEncodeIdPairs(24, nullptr, 0)), nullptr);
    // This is the only record of which item the question concerns; InvTrashProc reads it back when
    // the answer arrives.
    FrSetUserValue(box, item);
}

} // namespace

void InvBagsKeyHints(uint32_t keys[4])
{
    uint32_t map[FR_KEY_SLOTS] = {};
    FrKeyMapGet(FR_KEY_SLOTS, map);
    for (uint32_t n = 0; n < 4; ++n) {
        keys[n] = 0;
        // The loop does not stop at a match, so the highest key code wins: with keys 20 and 66
        // both bound to action 179, keys[1] becomes 66.
        for (uint32_t key = 0; key < FR_KEY_SLOTS; ++key)
            if (map[key] == 178 + n) keys[n] = key;
    }
}

namespace {

// The messages the bar answers itself; the others go on to the base.
bool Message(CInvBags* bar, const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    *result = 0;
    // Child notifications and key map changes return false so that the base sees them as well. The
    // highlight message and the broadcasts end here.
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY:
        ChildNotify(bar, reinterpret_cast<const FrNotifyRecord*>(arg));
        return false;
    case FR_MSG_KEY_MAP:
        SetKeyHints(bar);
        return false;
    case INV_BAGS_MSG_OPEN:
        // The argument is the bag number itself, not an address.
        Highlight(bar, uint32_t(arg));
        return true;
    default:
        if (record->message < FR_MSG_UI) return false;
        Broadcast(bar, record->message, arg);
        return true;
    }
}

} // namespace

uint32_t InvBagsProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CInvBound<CInvBags, Create, Message>>::Proc(record, arg, out);
}

// Works without an instance. The drag messages return 0 directly, while drawing and child
// notifications continue to the base procedure.
uint32_t InvTrashProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrSetMouseFlags(record->frame, FR_MOUSE_DROP, 0);
        return 0;
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if ((build->layers & 0x1) != 0) {
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdName(kTrashArt, name);
            const uint32_t texSize[2] = {32, 32};
            const float src[2] = {0, 0}, srcSize[2] = {32, 32};
            FrAddTexture(record->frame, build->client, name, texSize, src, srcSize, 7, 410, 0, nullptr);
        }
        break;
    }
    case FR_MSG_DRAG_OVER: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        // The record carries the address of the verdict as an integer, and 0 means there is
        // nowhere to write it. The drop message reads the value back from the same field.
        if (drag->acceptance != 0) *reinterpret_cast<uint32_t*>(drag->acceptance) = TrashAccept(drag);
        return 0;
    }
    case FR_MSG_DROP: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        const uint32_t accept = drag->acceptance != 0 ? *reinterpret_cast<const uint32_t*>(drag->acceptance) : 0;
        // The kind and the data pointer are tested again before the item id is read, so a nonzero
        // verdict alone is not enough to open the box.
        if (accept != 0 && (drag->value == INV_DRAG_ITEM || drag->value == INV_DRAG_BAG_ITEM) && drag->data != nullptr)
            AskTrash(record->frame, *static_cast<const uint32_t*>(drag->data));
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (notify->childId == 0 && notify->code == kBoxConfirm) {
            // The box closes itself; its user value is the item.
            const uint32_t item = FrGetUserValue(notify->frame);
            if (item != 0) ItCliRequestTrash(item);
        }
        break;
    }
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
