// InvBag: the bag panels of the inventory windows. InvBagProc shows one bag
// (FrCreate's parameter: the bag number) as a grid of inventory slots, five
// to a row, follows the item client's broadcasts and turns the slots'
// notifications into item requests; InvElementBagProc shows the material
// storage, one element slot per material kind; InvBagsProc is the bag bar
// (five slots holding the bag items of bags 0-4, and the trash,
// InvTrashProc). Main thread only.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"

// The bag panel's size for a number of positions: 211 x (50 rows + 6),
// counting a partial last row.
void InvBagMeasure(uint32_t positions, float* size);
// The material storage panel's size for a number of element slots.
void InvElementBagMeasure(uint32_t slots, float* size);

// Bag panel: message 64 stores an item {item, split} into the bag.
constexpr uint32_t INV_BAG_MSG_STORE = 64;
// Notifications: 6 a drag from one of its slots ended, 7 it rebuilt its
// slots for a new size.
constexpr uint32_t INV_BAG_NOTIFY_DRAG_END = 6;
constexpr uint32_t INV_BAG_NOTIFY_RESIZED = 7;
uint32_t InvBagProc(const FrMsgRecord* record, uintptr_t arg, void* out);

uint32_t InvElementBagProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// What the bag panel and the material storage panel share: the panel's
// frame, its bag and the items of the bag's positions.
struct CInvBagPanel {
    HFrame frame;
    uint32_t bag;
    std::vector<uint32_t> items;

    // Reads the bag's items from the item client (at most 256 positions).
    void ReadItems();
};
// The panels' border art (the build message's layer 5).
void InvBagPanelBuild(HFrame frame, uintptr_t arg);

// The procedure both panels run, T a CInvBagPanel with the hooks
//   void Attach(uintptr_t arg);           // message 9, the panel made
//   void Measure(float* size);            // message 46
//   void Store(uint32_t item, uint32_t split);  // INV_BAG_MSG_STORE
//   void Broadcast(uint32_t message, uintptr_t arg);  // the item client's broadcasts
//   void Message(uint32_t message, uintptr_t arg);    // any other, before the base
// The panel lives in the item memory from message 9 to message 11.
template <class T>
uint32_t InvBagPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* panel = CtlInstanceOf<T>(record);
    switch (record->message) {
    case FR_MSG_ATTACH: {
        void* memory = MEM_ALLOC(sizeof(T), MEM_FLAG_ZERO);
        panel = new (memory) T{};
        panel->frame = record->frame;
        *record->param = reinterpret_cast<uintptr_t>(panel);
        panel->Attach(arg);
        return 0;
    }
    case FR_MSG_DETACH:
        if (panel != nullptr) {
            panel->~T();
            MemFree(panel);
            *record->param = 0;
        }
        return 0;
    default:
        break;
    }
    if (panel == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_BUILD:
        InvBagPanelBuild(record->frame, arg);
        break;
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure != nullptr && measure->size != nullptr) panel->Measure(measure->size);
        return 0;
    }
    case INV_BAG_MSG_STORE: {
        const auto* const store = reinterpret_cast<const uint32_t*>(arg);
        if (store != nullptr) panel->Store(store[0], store[1]);
        return 0;
    }
    default:
        if (record->message >= FR_MSG_UI) {
            panel->Broadcast(record->message, arg);
            return 0;
        }
        panel->Message(record->message, arg);
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// Bag bar: message 64 highlights the open bag (16 none); notifications 6
// {bag} toggle that bag, 7 {bag} open it while dragging.
constexpr uint32_t INV_BAGS_MSG_OPEN = 64;
constexpr uint32_t INV_BAGS_NOTIFY_TOGGLE = 6;
constexpr uint32_t INV_BAGS_NOTIFY_OPEN = 7;
uint32_t InvBagsProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The key code bound last to each of the actions 178-181 (0 when none).
void InvBagsKeyHints(uint32_t keys[4]);

uint32_t InvTrashProc(const FrMsgRecord* record, uintptr_t arg, void* out);
