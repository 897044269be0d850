// InvElementBag: the material storage panel (see InvBag.h): one element
// slot per material kind that has one, three to a row; a drop target that
// highlights the kind of a dragged material stack and stores it.
#include <new>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"

namespace {

// Shows the material storage as one slot per material kind, with the kind number serving both as
// the position in items and as the index of the kind's record. Create reads the bag and makes the
// slots; their child ids come from the records, while the slots array keeps creation order for the
// layout. Drops, store messages and child notifications all end in StoreItem, which broadcasts a
// move, and the slots change only when FollowItems passes on the client's answer. The highlighted
// field remembers the one lit slot during a drag.
constexpr uint32_t kKinds = 41;
// One past the last kind, so KindHasSlot rejects it and KindSlot returns 0. SetHighlight can
// therefore take it as the value for no slot without a special case.
constexpr uint32_t kKindNone = 41;
constexpr uint32_t kStorageBag = 5;

struct CInvElementBag : CInvBagPanel {
    std::vector<HFrame> slots;       // creation order
    uint32_t highlighted;

    void Attach(uintptr_t arg);
    void Measure(float* size) const { InvElementBagMeasure(uint32_t(slots.size()), size); }
    void Store(uint32_t item, uint32_t split);
    void Broadcast(uint32_t message, uintptr_t arg);
    void Message(uint32_t message, uintptr_t arg);
};

// Whether material kind m has a slot (its record's flag word lacks 0x2).
bool KindHasSlot(uint32_t kind) { return kind < kKinds && (ConstGetItemInfoA(kind)->kind & 0x2) == 0; }

// The child id is the record's value plus 1 and not the kind: a kind whose record holds 7 is child
// 8.
HFrame KindSlot(const CInvElementBag* panel, uint32_t kind)
{
    if (!KindHasSlot(kind)) return 0;
    return FrGetChildById(panel->frame, int32_t(ConstGetItemInfoA(kind)->value + 1));
}

// The client may report fewer positions than there are kinds; a kind past the end counts as empty.
uint32_t ItemOfKind(const CInvElementBag* panel, uint32_t kind)
{
    return kind < panel->items.size() ? panel->items[kind] : 0;
}

void ResetAll(const CInvElementBag* panel)
{
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
        const HFrame slot = KindSlot(panel, kind);
        if (slot != 0) FrSendMsg(slot, INV_ELEMENT_MSG_ITEM, ItemOfKind(panel, kind), nullptr);
    }
}

// Returns early for the same kind, which spares the messages while a drag stays over the panel.
// The old slot is looked up before highlighted is overwritten, or it would stay lit.
void SetHighlight(CInvElementBag* panel, uint32_t kind)
{
    if (kind == panel->highlighted) return;
    const HFrame old = KindSlot(panel, panel->highlighted);
    if (old != 0) FrSendMsg(old, INV_ELEMENT_MSG_HIGHLIGHT, 0, nullptr);
    panel->highlighted = kind;
    const HFrame now = KindSlot(panel, kind);
    if (now != 0) FrSendMsg(now, INV_ELEMENT_MSG_HIGHLIGHT, 1, nullptr);
    FrInvalidate(panel->frame);
}

void StoreItem(CInvElementBag* panel, uint32_t item, uint32_t split)
{
    const uint32_t kind = ItCliGetItemModifier592(item);
    // An item whose modifier names no kind with a slot is dropped without a move. The highlight is
    // then left for the caller to clear.
    if (!KindHasSlot(kind)) return;
    SetHighlight(panel, kKindNone);
    // The kind is sent as the position, because each material has a fixed place in this bag; the
    // ordinary bags send 255 when no place is chosen.
    const uint32_t record[4] = {item, panel->bag, kind, InvSplitFor(item, split)};
    FrUiBroadcast<INV_UI_MOVE>(record);
}

void Create(CInvElementBag* panel)
{
    panel->ReadItems();
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
        if (!KindHasSlot(kind)) continue;
        const HFrame slot = FrCreate(panel->frame, 0, int32_t(ConstGetItemInfoA(kind)->value + 1), InvElementSlotProc,
                                     kind, nullptr);
        // Kinds without a slot are skipped, so an index into slots is not a kind. Measure and the
        // layout need the number of slots really made, which this array gives.
        panel->slots.push_back(slot);
        FrSendMsg(slot, INV_ELEMENT_MSG_ITEM, ItemOfKind(panel, kind), nullptr);
    }
    static constexpr uint32_t kBroadcasts[] = {INV_UI_BAG_CHANGED, INV_UI_ITEM_PLACED, INV_UI_ITEM_REMOVED,
                                               INV_UI_ITEM_CHANGED};
    for (const uint32_t id : kBroadcasts) FrRegisterMsg(panel->frame, id);
}

void CInvElementBag::Attach(uintptr_t arg)
{
    // A missing parameter and a bag number of 0 both select the storage bag, so this panel cannot
    // show bag 0.
    bag = arg != 0 && *reinterpret_cast<const uintptr_t*>(arg) != 0 ? uint32_t(*reinterpret_cast<const uintptr_t*>(arg))
                                                                     : kStorageBag;
    // The field has no initial value in the struct, and SetHighlight compares against it, so it
    // has to be set before any drag message arrives.
    highlighted = kKindNone;
    FrSetMouseFlags(frame, FR_MOUSE_DROP, 0);
    Create(this);
}

void CInvElementBag::Store(uint32_t item, uint32_t split) { StoreItem(this, item, split); }

void CInvElementBag::Broadcast(uint32_t message, uintptr_t arg)
{
    // FollowItems has already checked the position against items and stored the new id, so
    // indexing by kind is in range here. A position without a slot is ignored.
    FollowItems(message, arg, "InvElementBag", [this] { ResetAll(this); }, [this](uint32_t kind) {
        if (const HFrame slot = KindSlot(this, kind); slot != 0) FrSendMsg(slot, INV_ELEMENT_MSG_ITEM, items[kind], nullptr);
    });
}

void CInvElementBag::Message(uint32_t message, uintptr_t arg)
{
    switch (message) {
    case FR_MSG_CLIENT_SIZE: {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        const float extent[2] = {50, 16};
        for (uint32_t i = 0; i < slots.size(); ++i) {
            // Slot 4 is column 1 of row 1: x is 4 + 72 = 76, and y is the height - 4 - 20 - 16,
            // which is 40 below the top edge.
            const float pos[2] = {4.0f + 72.0f * float(i % 3), size->height - 4.0f - 20.0f * float(i / 3) - 16.0f};
            FrSetPos(slots[i], pos, extent);
        }
        return;
    }
    case FR_MSG_DRAG_OVER: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        auto* const accept = reinterpret_cast<uint32_t*>(drag->acceptance);
        // Refusal is written first, so each early return below leaves the drag refused.
        if (accept != nullptr) *accept = INV_ACCEPT_NONE;
        if (drag->value != INV_DRAG_ITEM || drag->data == nullptr) return;
        const uint32_t kind = ItCliGetItemModifier592(*static_cast<const uint32_t*>(drag->data));
        if (!KindHasSlot(kind)) return;
        if (accept != nullptr) *accept = INV_ACCEPT_MOVE;
        SetHighlight(this, kind);
        return;
    }
    case FR_MSG_DROP_TARGET:
        if (arg == 0) SetHighlight(this, kKindNone);
        return;
    case FR_MSG_DROP: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        // Only item drags are accepted; any other kind never gets here.
        if (drag->value == INV_DRAG_ITEM && drag->data != nullptr)
            StoreItem(this, *static_cast<const uint32_t*>(drag->data), (drag->modifiers & 0x4) != 0 ? 1 : 0);
        // StoreItem clears the highlight only when it goes through with the move; this covers its
        // early return and costs nothing otherwise.
        SetHighlight(this, kKindNone);
        return;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (notify->code == INV_ELEMENT_NOTIFY_DRAG_END) FrNotifyParent(frame, INV_BAG_NOTIFY_DRAG_END, 0, 0);
        if (notify->code == 8 && notify->arg != 0) {
            // Code 8 brings the address of an item and split pair, the same layout
            // INV_BAG_MSG_STORE uses.
            const auto* const store = reinterpret_cast<const uint32_t*>(notify->arg);
            StoreItem(this, store[0], store[1]);
        }
        return;
    }
    default:
        return;
    }
}

} // namespace

// Adding 2 before the division counts a partial row: 7 slots make 3 rows and a height of 64. The
// width is the layout's last column at 4 + 144, its 50 wide slot and a right margin of 4.
void InvElementBagMeasure(uint32_t slots, float* size)
{
    size[0] = 202.0f;
    size[1] = 20.0f * float((slots + 2) / 3) + 4.0f;
}

uint32_t InvElementBagProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return InvBagPanelProc<CInvElementBag>(record, arg, out);
}
