// InvSlot: see the header. The slot procedure lies under the item icon
// control (pushed on top at creation): control messages 64-70 are the
// icon's, 71-77 the slot's; every message the icon does not keep reaches
// the slot through the icon's call of its base.
#include "Products/Kv/Windows/Inventory/InvSlot.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"

namespace {

// The state of one slot, allocated zeroed on attach and freed on detach. Messages change a field
// and then call SendStyle, which derives the icon's look from flags, highlight, trade, cell and
// item together. Mouse messages turn into clicks or a drag; a drag passing over or dropped on the
// slot goes through InvSlotAccept and Drop.
struct CInvSlot {
    // Background cell in the shared sheet; INV_SLOT_CELL_NONE draws no background.
    uint32_t cell;
    // Where the left button last went down, in the slot's own coordinates; the drag distance is
    // measured from here.
    float press[2];
    // A handle the slot owns from BeginUse until EndDrag or Destroy closes it; null at other
    // times.
    HGrTexture toolTexture;
    uint32_t equipMask;
    HFrame frame;
    uint32_t item;
    // Set by the parent through INV_SLOT_MSG_FLAGS, except for INV_SLOT_DRAGGING, which the slot
    // sets and clears itself.
    uint32_t flags;
    uint32_t pointer;       // bit 0 pressed, bit 1 dragging from here
    uint32_t highlight;
    uint32_t trade;
    // Filled in by InvSlotAccept while something is dragged over the slot, and read when the hover
    // timer fires.
    uint32_t candidate;
};

constexpr uint32_t kPressed = 0x1;
constexpr uint32_t kDragging = 0x2;
// The squared distance, so no root is needed: the mouse must move at least 3 units.
constexpr float kDragDistanceSq = 9.0f;
constexpr float kHoverSeconds = 0.5f;
constexpr uint32_t kSlotCursor = 134684;
constexpr uint32_t kCursorMove = 9075;
constexpr uint32_t kCursorRefuse = 8957;
constexpr uint32_t kCursorRefuseNamed = 89820;
constexpr uint32_t kCursorTool = 9085;
constexpr uint32_t kCursorSalvage = 265534;
constexpr uint32_t kCursorSalvageOther = 111825;
constexpr uint32_t kSoundKit = 91622;
constexpr uint32_t kSoundDye = 91632;
constexpr uint32_t kTypeBag = 3;

// Number of live slots. The first one creates the shared picture list and the last one closes it.
uint32_t s_slots = 0;
HFrameImageList s_slotList = 0;

void CreateSlotList()
{
    // The character's field is read when the first slot appears, so a change shows once all slots
    // are gone and a new one is made.
    CompositeEquipment equipment{};
    const uint32_t appearance =
        CompositeGetEquipment(nullptr, &equipment) != 0 ? CharCliUnpackCharField(equipment.appearance, 6) : 0;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(appearance != 0 ? 157726 : 157728, name);
    // Twenty 52 x 64 cells, nine across a 512 x 256 sheet (textures have
    // sides of powers of two).
    const uint32_t cell[2] = {52, 64}, sheet[2] = {512, 256};
    s_slotList = FrImageListCreate(ImgFormat(19), 7, 410, cell, sheet, name, 20);
}

CInvSlot* Instance(const FrMsgRecord* record)
{
    return CtlInstanceOf<CInvSlot>(record);
}

// Call this after changing any of the five inputs below, or the icon keeps its old look. It also
// repaints, since the slot's own background depends on the same fields.
void SendStyle(CInvSlot* slot)
{
    FrSendMsg(slot->frame, GMCTL_ITEM_MSG_SET_STYLE,
              InvSlotIconStyle(slot->flags, slot->highlight != 0, slot->trade != 0, slot->cell, slot->item == 0),
              nullptr);
    FrInvalidate(slot->frame);
}

void CursorImage(HFrame frame, uint32_t fileId, uint32_t x, uint32_t y)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    FrSetCursorImage(frame, name, x, y);
}

// Restores the resting cursor after a drag has replaced it, and follows the item when it changes.
void RefreshCursor(CInvSlot* slot)
{
    if (slot->item != 0)
        CursorImage(slot->frame, kSlotCursor, 7, 14);
    else
        FrClearCursor(slot->frame);
}

void SetHighlight(CInvSlot* slot, uint32_t on)
{
    // Drag-over messages repeat, so an unchanged highlight must not cause a new style and repaint
    // each time.
    if (slot->highlight == on) return;
    slot->highlight = on;
    SendStyle(slot);
}

// A point of the slot's client area in its parent's coordinates.
void ToParent(const CInvSlot* slot, float x, float y, float* out)
{
    // For a slot at (104, 64) in its parent, the point (10, 20) becomes (114, 84).
    float pos[2] = {0, 0};
    FrGetGeometry(slot->frame, pos, nullptr, nullptr, nullptr);
    out[0] = pos[0] + x;
    out[1] = pos[1] + y;
}

void StartDrag(CInvSlot* slot)
{
    const GmCtlItemImageCreate icon = {0, 0, slot->item, GMCTL_ITEM_KIND_ITEM};
    const float size[2] = {INV_SLOT_WIDTH, INV_SLOT_HEIGHT};
    const float offset[2] = {INV_SLOT_WIDTH / 2, INV_SLOT_HEIGHT / 2};
    // A drag image left from an earlier drag is removed before the new one is made.
    FrDestroyDragImage();
    FrCreateDragImage(0, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&icon), size, offset);
    // Bags travel under their own kind because Drop treats them differently: a bag is passed to
    // the parent even by a slot without INV_SLOT_ITEMS.
    const uint32_t kind = InvItemType(slot->item) == kTypeBag ? INV_DRAG_BAG_ITEM : INV_DRAG_ITEM;
    const uint32_t item = slot->item;
    // Both marks are set before the style is sent, so the slot already looks emptied when the drag
    // begins. The flag drives the look; the pointer bit stops a second drag and keeps the release
    // from counting as a click.
    slot->flags |= INV_SLOT_DRAGGING;
    slot->pointer |= kDragging;
    SendStyle(slot);
    FrBeginDrag(slot->frame, 0, 0, kind, &item, sizeof item);
}

// Ends drags from StartDrag and BeginUse alike. The slot is restored first and the parent told
// last, so the parent sees it in its resting state.
void EndDrag(CInvSlot* slot)
{
    slot->flags &= ~INV_SLOT_DRAGGING;
    HandleCloseSafe(slot->toolTexture);
    slot->toolTexture = nullptr;
    FrDestroyDragImage();
    RefreshCursor(slot);
    SendStyle(slot);
    FrNotifyParent(slot->frame, INV_SLOT_NOTIFY_DRAG_END, 0, 0);
}

// Starts a targeted use, in which the tool in this slot is carried to another item. No mouse press
// leads to it, so the pointer bits stay untouched and EndDrag has just the flag and the texture to
// undo.
void BeginUse(CInvSlot* slot, const InvSlotUse* use)
{
    ED_ASSERT_MSG(use != nullptr && use->kind >= INV_DRAG_UPGRADE && use->kind <= INV_DRAG_TYPE21,
                  "slot message 71 without a tool kind");
    // Overwriting a held handle would lose it without closing it, so the previous use must have
    // ended.
    ED_ASSERT_MSG(slot->toolTexture == nullptr, "a targeted use while another holds its texture");
    // The slot takes its own duplicate, leaving the caller's handle for the caller to close.
    slot->toolTexture = use->texture != nullptr ? HandleDuplicate(use->texture) : nullptr;
    slot->flags |= INV_SLOT_DRAGGING;
    SendStyle(slot);
    const uint32_t item = slot->item;
    FrBeginDrag(slot->frame, 0, 1, use->kind, &item, sizeof item);
}

// Cursor feedback of a drag from this slot (message 31).
void DragFeedback(CInvSlot* slot, uint32_t kind, uint32_t accept)
{
    const HFrame frame = slot->frame;
    char16_t named[FILE_ID_NAME_CHARS];
    FileIdName(kCursorRefuseNamed, named);
    switch (kind) {
    case INV_DRAG_ITEM:
    case INV_DRAG_BAG_ITEM:
        if (accept != 0) {
            CursorImage(frame, kCursorMove, 0, 0);
        } else {
            CursorImage(frame, kCursorRefuse, 0, 0);
            FrSetCursorByName(frame, named);
        }
        return;
    case INV_DRAG_UPGRADE:
    case INV_DRAG_DYE:
    case INV_DRAG_KIT:
    case INV_DRAG_TYPE21:
        CursorImage(frame, kCursorTool, 0, 0);
        if (slot->toolTexture != nullptr) FrSetCursorTexture(frame, slot->toolTexture);
        if (accept == 0) FrSetCursorByName(frame, named);
        return;
    case INV_DRAG_SALVAGE_KIT:
        // Three outcomes: INV_ACCEPT_SALVAGE_A has its own cursor, any other non-zero acceptance
        // the second one, and 0 the second one plus the refusal cursor.
        if (accept == INV_ACCEPT_SALVAGE_A) {
            CursorImage(frame, kCursorSalvage, 0, 0);
        } else {
            CursorImage(frame, kCursorSalvageOther, 0, 0);
            if (accept == 0) FrSetCursorByName(frame, named);
        }
        return;
    default:
        // StartDrag and BeginUse yield just the kinds handled above; a new kind started there
        // needs a case here.
        ED_ASSERT_MSG(false, "cursor feedback for a drag kind the slot never starts");
    }
}

void DyeAction(const CInvSlot* slot, uint32_t dye)
{
    // Items of type slot 9 are dyed directly, with the dye sent as a group of one. For other items
    // the dye and target are broadcast, and what follows is up to the receivers.
    if (ItCliGetTypeSlot(InvItemType(slot->item)) == 9) {
        ItCliSetItemGroup(slot->item, 1, &dye);
        InvPlaySound(kSoundDye);
    } else {
        const uint32_t record[2] = {dye, slot->item};
        FrUiBroadcast<INV_UI_DYE_EQUIPMENT>(record);
    }
}

void KitAction(const CInvSlot* slot, uint32_t kit)
{
    ItCliSendRequest101(kit, slot->item);
    InvPlaySound(kSoundKit);
}

void SalvageAction(const CInvSlot* slot, uint32_t kit)
{
    // The target is announced before the request goes out. Mind the order: the record holds the
    // target first, the request the kit first.
    const uint32_t record[2] = {slot->item, kit};
    FrUiBroadcast<INV_UI_SALVAGE_TARGET>(record);
    ItCliSendRequest112(ItCliGetItemInventory(slot->item), kit, slot->item);
    InvPlaySound(kSoundKit);
}

// Plays the sound and broadcasts the pair; no request is sent from here. The record lists the
// target before the component, the reverse of the parameters.
void ApplyUpgrade(uint32_t component, uint32_t target)
{
    const uint32_t flagWord = InvItemFlagWord(component);
    InvPlaySound(InvSlotUpgradeSound(ItCliGetItemModifier603(component), flagWord));
    const uint32_t record[4] = {0, InvSlotUpgradeMode(flagWord), target, component};
    FrUiBroadcast<INV_UI_UPGRADE>(record);
}

void Drop(CInvSlot* slot, const FrDragRecord* drag)
{
    // In a drop, acceptance is the address of the word that the drag-over handling wrote; no
    // address counts as 0.
    const uint32_t accept = drag->acceptance != 0 ? *reinterpret_cast<const uint32_t*>(drag->acceptance) : 0;
    const uint32_t dragged = drag->data != nullptr ? *static_cast<const uint32_t*>(drag->data) : 0;
    // Tools need an item to work on, and not themselves: a kit dropped back on its own slot does
    // nothing.
    const bool occupiedByOther = slot->item != 0 && slot->item != dragged;
    if (accept != INV_ACCEPT_BAG_IN_USE) {
        // Bit 2 of the modifiers asks to split a stack. The pair below lives on this stack frame,
        // so the parent must read it during the notification.
        const uint32_t split = (drag->modifiers & 0x4) != 0 ? 1 : 0;
        const uint32_t drop[2] = {dragged, split};
        switch (drag->value) {
        case INV_DRAG_BOOK_PAGE:
            FrNotifyParent(slot->frame, INV_SLOT_NOTIFY_PAGE, reinterpret_cast<uintptr_t>(drag->data), 0);
            break;
        case INV_DRAG_ITEM:
            // Acceptance for equipping passes the bare item id, whereas an ordinary drop passes
            // the address of the item and split pair. Slots without INV_SLOT_ITEMS ignore the
            // ordinary drop.
            if (accept == INV_ACCEPT_EQUIP)
                FrNotifyParent(slot->frame, INV_SLOT_NOTIFY_EQUIP, dragged, 0);
            else if ((slot->flags & INV_SLOT_ITEMS) != 0)
                FrNotifyParent(slot->frame, INV_SLOT_NOTIFY_DROP, reinterpret_cast<uintptr_t>(drop), 0);
            break;
        case INV_DRAG_BAG_ITEM:
            FrNotifyParent(slot->frame, INV_SLOT_NOTIFY_DROP, reinterpret_cast<uintptr_t>(drop), 0);
            break;
        case INV_DRAG_UPGRADE:
            if (occupiedByOther) ApplyUpgrade(dragged, slot->item);
            break;
        case INV_DRAG_DYE:
            if (occupiedByOther) DyeAction(slot, dragged);
            break;
        case INV_DRAG_KIT:
            if (occupiedByOther) KitAction(slot, dragged);
            break;
        case INV_DRAG_SALVAGE_KIT:
            if (occupiedByOther) SalvageAction(slot, dragged);
            break;
        default:
            break;
        }
    }
    if (FrIsValid(slot->frame) != 0) SetHighlight(slot, 0);
}

// The slot's children offer the same actions as dropping a tool: child 0 confirms an upgrade,
// children 1 to 3 name a salvage kit, a kit or a dye in the notification's argument.
void ChildNotify(CInvSlot* slot, const FrNotifyRecord* notify)
{
    if (notify->childId == 0 && notify->code == 11) {
        // The child fills in the component first and the target second. Both must still be known
        // items, as either may have gone while the question was open. The slot's own item plays no
        // part, so this comes before the empty-slot test.
        uint32_t ids[2] = {0, 0};
        FrSendMsg(notify->frame, INV_UPGRADE_CONFIRM_MSG_ITEMS, 0, ids);
        if (InvItemKnown(ids[0]) && InvItemKnown(ids[1])) ApplyUpgrade(ids[0], ids[1]);
        return;
    }
    if (notify->code != 6 || slot->item == 0) return;
    const auto tool = uint32_t(notify->arg);
    if (notify->childId == 1) SalvageAction(slot, tool);
    if (notify->childId == 2) KitAction(slot, tool);
    if (notify->childId == 3) DyeAction(slot, tool);
}

void Create(const FrMsgRecord* record)
{
    // Zeroed memory means no item, flags or texture. The cell is set by hand below so that a new
    // slot draws no background until the parent picks one.
    auto* slot = static_cast<CInvSlot*>(MEM_ALLOC(sizeof(CInvSlot), MEM_FLAG_ZERO));
    slot->frame = record->frame;
    slot->cell = INV_SLOT_CELL_NONE;
    *record->param = reinterpret_cast<uintptr_t>(slot);
    FrRegisterMsg(record->frame, INV_UI_ICON_READY);
    if (s_slots++ == 0) CreateSlotList();
    FrSetMouseFlags(record->frame, FR_MOUSE_DROP, 0);
    // The icon control must be in place before SendStyle runs, because the style message is the
    // icon's. The instance is stored earlier, so messages arriving meanwhile find it.
    FrAddProc(record->frame, GmCtlItemImageProc, 0);
    FrRegisterMsg(record->frame, INV_UI_ITEM_REMOVED);
    SendStyle(slot);
    slot->candidate = 0;
}

void Destroy(const FrMsgRecord* record, CInvSlot* slot)
{
    // Without an instance the slot was never counted, so the counter must stay as it is.
    if (slot == nullptr) return;
    HandleCloseSafe(slot->toolTexture);
    MemFree(slot);
    *record->param = 0;
    // Clearing the handle along with the last slot lets the next first slot create the list
    // afresh.
    if (--s_slots == 0) {
        HandleCloseSafe(s_slotList);
        s_slotList = 0;
    }
}

void Mouse(CInvSlot* slot, uint32_t message, const FrMouseRecord* mouse)
{
    if (message == FR_MSG_MOUSE_DOWN) {
        if (mouse->button != 0) return;
        // A double press does not set the pressed bit, so its release is not reported as another
        // click. The point is given in the parent's coordinates and is valid during the
        // notification.
        if (mouse->doubleClick != 0) {
            if (slot->item == 0) return;
            float point[2];
            ToParent(slot, mouse->x, mouse->y, point);
            FrNotifyParent(slot->frame, INV_SLOT_NOTIFY_DOUBLE, reinterpret_cast<uintptr_t>(point), 0);
            return;
        }
        slot->press[0] = mouse->x;
        slot->press[1] = mouse->y;
        slot->pointer |= kPressed;
        return;
    }
    if (message == FR_MSG_MOUSE_MOVE) {
        // Movement matters only after a press on this slot and before a drag has begun.
        if ((slot->pointer & kPressed) == 0 || (slot->pointer & kDragging) != 0) return;
        if ((mouse->captured & 0x1) == 0) return;   // the left button is held on this slot
        const float dx = mouse->x - slot->press[0], dy = mouse->y - slot->press[1];
        // A move of (2, 2) gives 8 and stays a click; (3, 0) gives 9 and starts the drag. Empty
        // and locked slots start none, though a press on them still counts as a click.
        if (dx * dx + dy * dy < kDragDistanceSq || slot->item == 0 || (slot->flags & INV_SLOT_LOCKED) != 0) return;
        StartDrag(slot);
        return;
    }
    if (message == FR_MSG_MOUSE_UP && mouse->button == 0) {
        // A click needs the press on this slot, no drag since, and the release over the slot. The
        // bits are cleared before the parent is told, ready for the next press.
        const bool click = (slot->pointer & kPressed) != 0 && (slot->pointer & kDragging) == 0 && mouse->over != 0;
        slot->pointer &= ~(kPressed | kDragging);
        if (click) {
            float point[2];
            ToParent(slot, mouse->x, mouse->y, point);
            FrNotifyParent(slot->frame, INV_SLOT_NOTIFY_CLICK, reinterpret_cast<uintptr_t>(point), 0);
        }
    }
}

void Handle(const FrMsgRecord* record, uintptr_t arg)
{
    // The instance is null before attach has run, so attach and detach are dealt with first and
    // other messages are dropped while there is none.
    CInvSlot* slot = Instance(record);
    switch (record->message) {
    case FR_MSG_ATTACH:
        Create(record);
        return;
    case FR_MSG_DETACH:
        Destroy(record, slot);
        return;
    default:
        break;
    }
    if (slot == nullptr) return;
    switch (record->message) {
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if ((build->layers & 0x1) == 0 || s_slotList == 0) return;
        // A slot whose item is being dragged, a plain slot and one marked for trade show no
        // background.
        if ((slot->flags & (INV_SLOT_DRAGGING | INV_SLOT_PLAIN)) != 0 || slot->trade != 0) return;
        if (slot->cell == INV_SLOT_CELL_NONE) return;
        // Cells 13 and 16 are drawn behind an item too; any other cell shows just while the slot
        // is empty. Cell 5, for example, vanishes once an item is set.
        if (slot->cell == 13 || slot->cell == 16 || slot->item == 0)
            FrAddImageListItem(record->frame, build->client, s_slotList, slot->cell, 0, nullptr);
        return;
    }
    case FR_MSG_MOUSE_DOWN:
    case FR_MSG_MOUSE_MOVE:
    case FR_MSG_MOUSE_UP:
        Mouse(slot, record->message, reinterpret_cast<const FrMouseRecord*>(arg));
        return;
    case FR_MSG_DRAG_END:
        // The dragging bit stays to the release, which is then no click.
        EndDrag(slot);
        return;
    case FR_MSG_DRAG_MOVE: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        // Here acceptance is the value itself, not an address as in the drag-over and drop
        // messages.
        DragFeedback(slot, uint32_t(drag->value), uint32_t(drag->acceptance));
        return;
    }
    case FR_MSG_DRAG_OVER: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        const uint32_t dragged = drag->data != nullptr ? *static_cast<const uint32_t*>(drag->data) : 0;
        // The verdict is written back through the drag record, from where Drop reads it, and the
        // highlight follows it. The call also updates the candidate for the hover timer.
        const uint32_t accept =
            InvSlotAccept(uint32_t(drag->value), dragged, slot->item, slot->flags, slot->equipMask, &slot->candidate);
        if (drag->acceptance != 0) *reinterpret_cast<uint32_t*>(drag->acceptance) = accept;
        SetHighlight(slot, accept != 0 ? 1 : 0);
        return;
    }
    case FR_MSG_DROP_TARGET:
        // Entering starts the hover timer; leaving must stop it, or the parent would get a hover
        // notice for a slot no longer under the drag.
        if (arg != 0) {
            FrSetTimer(record->frame, 0, kHoverSeconds);
        } else {
            FrKillTimer(record->frame, 0);
            SetHighlight(slot, 0);
        }
        return;
    case FR_MSG_TIMER: {
        if (reinterpret_cast<const FrTimerMsg*>(arg)->id != 0) return;
        // The starting value differs from 4, so a slot without a bag passes the test below.
        uint32_t bag = 16, count = 0;
        if (slot->item != 0 && InvItemType(slot->item) == kTypeBag) ItCliGetBagItemInfo(slot->item, &bag, &count);
        // A bag reporting 4 gives no hover notice while the dragged candidate cannot be equipped.
        if (bag == 4 && slot->candidate != 0 && !ItCliIsItemEquippable(slot->candidate)) return;
        FrNotifyParent(record->frame, INV_SLOT_NOTIFY_HOVER, slot->item, 0);
        return;
    }
    case FR_MSG_DROP:
        Drop(slot, reinterpret_cast<const FrDragRecord*>(arg));
        return;
    case FR_MSG_CHILD_NOTIFY:
        ChildNotify(slot, reinterpret_cast<const FrNotifyRecord*>(arg));
        return;
    case INV_SLOT_MSG_BEGIN_USE:
        BeginUse(slot, reinterpret_cast<const InvSlotUse*>(arg));
        return;
    case INV_SLOT_MSG_CELL:
        ED_ASSERT_MSG(s_slotList != 0, "slot cell set before the slot image list exists");
        slot->cell = uint32_t(arg);
        SendStyle(slot);
        return;
    case INV_SLOT_MSG_EQUIP_MASK:
        // No repaint is needed: the mask is used just to judge the next drag over the slot.
        slot->equipMask = uint32_t(arg);
        return;
    case INV_SLOT_MSG_FLAGS: {
        // The dragging flag is the slot's own.
        const uint32_t flags = (uint32_t(arg) & ~INV_SLOT_DRAGGING) | (slot->flags & INV_SLOT_DRAGGING);
        if (flags == slot->flags) return;
        slot->flags = flags;
        SendStyle(slot);
        return;
    }
    case INV_SLOT_MSG_KEY:
        // Passed straight on to the icon; the slot keeps no copy.
        FrSendMsg(record->frame, GMCTL_ITEM_MSG_SET_KEY, arg, nullptr);
        FrInvalidate(record->frame);
        return;
    case INV_SLOT_MSG_ITEM: {
        if (uint32_t(arg) == slot->item) return;
        slot->item = uint32_t(arg);
        const GmCtlItemImageItem icon = {0, slot->item, GMCTL_ITEM_KIND_ITEM};
        FrSendMsg(record->frame, GMCTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&icon), nullptr);
        // The trade mark belonged to the previous item. It is cleared before the style is sent, so
        // the new item does not appear marked.
        slot->trade = 0;
        SendStyle(slot);
        RefreshCursor(slot);
        return;
    }
    case INV_SLOT_MSG_TRADE: {
        // Reduced to 0 or 1 so the comparison works for any non-zero argument: 5 and then 1 count
        // as no change.
        const uint32_t trade = arg != 0 ? 1 : 0;
        if (trade == slot->trade) return;
        slot->trade = trade;
        SendStyle(slot);
        return;
    }
    case INV_UI_ICON_READY:
        // The notice reaches every registered slot, so each one compares the item. The zero test
        // keeps empty slots from matching an id of 0.
        if (arg != 0 && FrUiArg<INV_UI_ICON_READY>(arg)->w[0] == slot->item && slot->item != 0)
            FrInvalidate(record->frame);
        return;
    case INV_UI_ITEM_REMOVED: {
        const auto* const removed = FrUiArg<INV_UI_ITEM_REMOVED>(arg);
        // The drag is ended only by the slot it started from, when its own item is the one
        // removed; the clean-up follows in EndDrag when the drag-end message arrives.
        if (removed != nullptr && removed->w[1] == slot->item && slot->item != 0 &&
            (slot->flags & INV_SLOT_DRAGGING) != 0 && FrGetDragSource() == record->frame)
            FrEndDrag();
        return;
    }
    default:
        return;
    }
}

} // namespace

// The slot acts first, then the message goes on to the base procedure, whose result is returned.
// Attach and detach stop here with 0; after detach the instance no longer exists.
uint32_t InvSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    Handle(record, arg);
    if (record->message == FR_MSG_ATTACH || record->message == FR_MSG_DETACH) return 0;
    return FrCallBaseProc(record, arg, out);
}
