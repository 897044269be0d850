// InvBag: the bag panels of the inventory windows. InvBagProc shows one bag
// (FrCreate's parameter: the bag number) as a grid of inventory slots, five
// to a row, follows the item client's broadcasts and turns the slots'
// notifications into item requests; InvElementBagProc shows the material
// storage, one element slot per material kind; InvBagsProc is the bag bar
// (five slots holding the bag items of bags 0-4, and the trash,
// InvTrashProc). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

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
// frame (CtlInstanceOps::frame), its bag and the items of the bag's
// positions.
struct CInvBagPanel : CtlInstanceOps {
    uint32_t bag = 0;
    std::vector<uint32_t> items;

    // Reads the bag's items from the item client (at most 256 positions).
    void ReadItems();

    // Follows the item client's broadcasts about the bag's items: the bag
    // read again (showAll()), an item placed at or taken from a position of
    // it, an item of it changed (show(position) for each position whose
    // slot shows its item anew). A position out of range (the server's
    // data) is logged, who naming the panel, and ignored. True when the
    // message was one of them.
    template <class ShowAll, class Show>
    bool FollowItems(uint32_t message, uintptr_t arg, const char* who, ShowAll&& showAll, Show&& show)
    {
        switch (message) {
        case INV_UI_BAG_CHANGED:
            if (const auto* r = FrUiArg<INV_UI_BAG_CHANGED>(arg); r != nullptr && r->w[1] == bag) {
                ReadItems();
                showAll();
            }
            return true;
        case INV_UI_ITEM_PLACED:
        case INV_UI_ITEM_REMOVED: {
            const auto* r = FrUiArgOf<INV_UI_ITEM_PLACED, INV_UI_ITEM_REMOVED>(message, arg);
            if (r == nullptr || r->w[2] != bag) return true;
            const uint32_t position = r->w[3];
            if (position >= items.size()) {
                LogMsg(LOG_LEVEL_WARNING, "%s: message 0x%08x names position %u of bag %u, which has %u", who, message,
                       position, bag, uint32_t(items.size()));
                return true;
            }
            items[position] = message == INV_UI_ITEM_PLACED ? r->w[1] : 0;
            show(position);
            return true;
        }
        case INV_UI_ITEM_CHANGED: {
            const auto* r = FrUiArg<INV_UI_ITEM_CHANGED>(arg);
            if (r == nullptr) return true;
            ReadItems();
            for (uint32_t p = 0; p < items.size(); ++p)
                if (r->w[0] != 0 && items[p] == r->w[0]) show(p);
            return true;
        }
        default:
            return false;
        }
    }
};
// The panels' border art (the build message's layer 5).
void InvBagPanelBuild(HFrame frame, uintptr_t arg);

// The procedure both panels run, T a CInvBagPanel with the hooks
//   void Attach(uintptr_t arg);           // message 9, the panel made
//   void Measure(float* size);            // message 46
//   void Store(uint32_t item, uint32_t split);  // INV_BAG_MSG_STORE
//   void Broadcast(uint32_t message, uintptr_t arg);  // the item client's broadcasts
//   void Message(uint32_t message, uintptr_t arg);    // any other, before the base
// The panel is T's instance (CtlInstance) from message 9 to message 11.
template <class T>
class CInvBagPanelCtl final : public T {
public:
    void OnAttach(const uintptr_t* param) override { T::Attach(reinterpret_cast<uintptr_t>(param)); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_BUILD:
            InvBagPanelBuild(record->frame, arg);
            return false;
        case FR_MSG_MEASURE: {
            const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (measure != nullptr && measure->size != nullptr) T::Measure(measure->size);
            return true;
        }
        case INV_BAG_MSG_STORE: {
            const auto* const store = reinterpret_cast<const uint32_t*>(arg);
            if (store != nullptr) T::Store(store[0], store[1]);
            return true;
        }
        default:
            if (record->message >= FR_MSG_UI) {
                T::Broadcast(record->message, arg);
                return true;
            }
            T::Message(record->message, arg);
            return false;
        }
    }
};
template <class T>
uint32_t InvBagPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CInvBagPanelCtl<T>>::Proc(record, arg, out);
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
