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

constexpr uint32_t kKinds = 41;
constexpr uint32_t kKindNone = 41;
constexpr uint32_t kStorageBag = 5;
constexpr uint32_t kMaxPositions = 256;

struct CInvElementBag {
    HFrame frame;
    uint32_t bag;
    std::vector<uint32_t> items;
    std::vector<HFrame> slots;       // creation order
    uint32_t highlighted;
};

// Whether material kind m has a slot (its record's flag word lacks 0x2).
bool KindHasSlot(uint32_t kind) { return kind < kKinds && (ConstGetItemInfoA(kind)->kind & 0x2) == 0; }

HFrame KindSlot(const CInvElementBag* panel, uint32_t kind)
{
    if (!KindHasSlot(kind)) return 0;
    return FrGetChildById(panel->frame, int32_t(ConstGetItemInfoA(kind)->value + 1));
}

void ReadItems(CInvElementBag* panel)
{
    uint32_t ids[kMaxPositions] = {};
    const uint32_t count = ItCliGetBagItems(panel->bag, ids, kMaxPositions);
    panel->items.assign(ids, ids + (count < kMaxPositions ? count : kMaxPositions));
}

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

void Store(CInvElementBag* panel, uint32_t item, uint32_t split)
{
    const uint32_t kind = ItCliGetItemModifier592(item);
    if (!KindHasSlot(kind)) return;
    SetHighlight(panel, kKindNone);
    const uint32_t record[4] = {item, panel->bag, kind, InvSplitFor(item, split)};
    FrUiBroadcast<INV_UI_MOVE>(record);
}

void Create(CInvElementBag* panel)
{
    ReadItems(panel);
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
        if (!KindHasSlot(kind)) continue;
        const HFrame slot = FrCreate(panel->frame, 0, int32_t(ConstGetItemInfoA(kind)->value + 1), InvElementSlotProc,
                                     kind, nullptr);
        panel->slots.push_back(slot);
        FrSendMsg(slot, INV_ELEMENT_MSG_ITEM, ItemOfKind(panel, kind), nullptr);
    }
    static constexpr uint32_t kBroadcasts[] = {INV_UI_BAG_CHANGED, INV_UI_ITEM_PLACED, INV_UI_ITEM_REMOVED,
                                               INV_UI_ITEM_CHANGED};
    for (const uint32_t id : kBroadcasts) FrRegisterMsg(panel->frame, id);
}

void Broadcast(CInvElementBag* panel, uint32_t message, uintptr_t arg)
{
    switch (message) {
    case INV_UI_BAG_CHANGED: {
        const auto* r = FrUiArg<INV_UI_BAG_CHANGED>(arg);
        if (r == nullptr) return;
        const auto& w = r->w;
        if (w[1] != panel->bag) return;
        ReadItems(panel);
        ResetAll(panel);
        return;
    }
    case INV_UI_ITEM_PLACED:
    case INV_UI_ITEM_REMOVED: {
        const auto* r = FrUiArgOf<INV_UI_ITEM_PLACED, INV_UI_ITEM_REMOVED>(message, arg);
        if (r == nullptr) return;
        const auto& w = r->w;
        if (w[2] != panel->bag) return;
        const uint32_t position = w[3];
        if (position >= panel->items.size()) {
            LogMsg(LOG_LEVEL_WARNING, "InvElementBag: message 0x%08x names position %u of %u", message, position,
                   uint32_t(panel->items.size()));
            return;
        }
        panel->items[position] = message == INV_UI_ITEM_PLACED ? w[1] : 0;
        const HFrame slot = KindSlot(panel, position);
        if (slot != 0) FrSendMsg(slot, INV_ELEMENT_MSG_ITEM, panel->items[position], nullptr);
        return;
    }
    case INV_UI_ITEM_CHANGED: {
        const auto* r = FrUiArg<INV_UI_ITEM_CHANGED>(arg);
        if (r == nullptr) return;
        const auto& w = r->w;
        ReadItems(panel);
        for (uint32_t kind = 0; kind < kKinds && kind < panel->items.size(); ++kind)
            if (w[0] != 0 && panel->items[kind] == w[0]) {
                const HFrame slot = KindSlot(panel, kind);
                if (slot != 0) FrSendMsg(slot, INV_ELEMENT_MSG_ITEM, w[0], nullptr);
            }
        return;
    }
    default:
        return;
    }
}

} // namespace

void InvElementBagMeasure(uint32_t slots, float* size)
{
    size[0] = 202.0f;
    size[1] = 20.0f * float((slots + 2) / 3) + 4.0f;
}

uint32_t InvElementBagProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* panel = CtlInstanceOf<CInvElementBag>(record);
    switch (record->message) {
    case FR_MSG_ATTACH: {
        void* memory = MEM_ALLOC(sizeof(CInvElementBag), MEM_FLAG_ZERO);
        panel = new (memory) CInvElementBag{};
        panel->frame = record->frame;
        panel->bag = arg != 0 && *reinterpret_cast<const uintptr_t*>(arg) != 0
                         ? uint32_t(*reinterpret_cast<const uintptr_t*>(arg))
                         : kStorageBag;
        panel->highlighted = kKindNone;
        *record->param = reinterpret_cast<uintptr_t>(panel);
        FrSetMouseFlags(record->frame, FR_MOUSE_DROP, 0);
        Create(panel);
        return 0;
    }
    case FR_MSG_DETACH:
        if (panel != nullptr) {
            panel->~CInvElementBag();
            MemFree(panel);
            *record->param = 0;
        }
        return 0;
    default:
        break;
    }
    if (panel == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if ((build->layers & (1u << 5)) != 0) {
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdName(134698, name);
            const uint32_t texSize[2] = {32, 32};
            FrAddTextureBorder(record->frame, build->client, name, texSize, 7, 410, 5, nullptr);
        }
        break;
    }
    case FR_MSG_CLIENT_SIZE: {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        const float extent[2] = {50, 16};
        for (uint32_t i = 0; i < panel->slots.size(); ++i) {
            const float pos[2] = {4.0f + 72.0f * float(i % 3), size->height - 4.0f - 20.0f * float(i / 3) - 16.0f};
            FrSetPos(panel->slots[i], pos, extent);
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure != nullptr && measure->size != nullptr)
            InvElementBagMeasure(uint32_t(panel->slots.size()), measure->size);
        return 0;
    }
    case FR_MSG_DRAG_OVER: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        auto* const accept = reinterpret_cast<uint32_t*>(drag->acceptance);
        if (accept != nullptr) *accept = INV_ACCEPT_NONE;
        if (drag->value != INV_DRAG_ITEM || drag->data == nullptr) break;
        const uint32_t kind = ItCliGetItemModifier592(*static_cast<const uint32_t*>(drag->data));
        if (!KindHasSlot(kind)) break;
        if (accept != nullptr) *accept = INV_ACCEPT_MOVE;
        SetHighlight(panel, kind);
        break;
    }
    case FR_MSG_DROP_TARGET:
        if (arg == 0) SetHighlight(panel, kKindNone);
        break;
    case FR_MSG_DROP: {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        // Only item drags are accepted; any other kind never gets here.
        if (drag->value == INV_DRAG_ITEM && drag->data != nullptr)
            Store(panel, *static_cast<const uint32_t*>(drag->data), (drag->modifiers & 0x4) != 0 ? 1 : 0);
        SetHighlight(panel, kKindNone);
        break;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (notify->code == INV_ELEMENT_NOTIFY_DRAG_END) FrNotifyParent(record->frame, INV_BAG_NOTIFY_DRAG_END, 0, 0);
        if (notify->code == 8 && notify->arg != 0) {
            const auto* const store = reinterpret_cast<const uint32_t*>(notify->arg);
            Store(panel, store[0], store[1]);
        }
        break;
    }
    case INV_BAG_MSG_STORE: {
        const auto* const store = reinterpret_cast<const uint32_t*>(arg);
        if (store != nullptr) Store(panel, store[0], store[1]);
        return 0;
    }
    default:
        if (record->message >= FR_MSG_UI) {
            Broadcast(panel, record->message, arg);
            return 0;
        }
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
