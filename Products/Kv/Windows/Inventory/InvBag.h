// InvBag: the bag panels of the inventory windows. InvBagProc shows one bag
// (FrCreate's parameter: the bag number) as a grid of inventory slots, five
// to a row, follows the item client's broadcasts and turns the slots'
// notifications into item requests; InvElementBagProc shows the material
// storage, one element slot per material kind; InvBagsProc is the bag bar
// (five slots holding the bag items of bags 0-4, and the trash,
// InvTrashProc). Main thread only.
#pragma once

#include <cstdint>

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

// Bag bar: message 64 highlights the open bag (16 none); notifications 6
// {bag} toggle that bag, 7 {bag} open it while dragging.
constexpr uint32_t INV_BAGS_MSG_OPEN = 64;
constexpr uint32_t INV_BAGS_NOTIFY_TOGGLE = 6;
constexpr uint32_t INV_BAGS_NOTIFY_OPEN = 7;
uint32_t InvBagsProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The key code bound last to each of the actions 178-181 (0 when none).
void InvBagsKeyHints(uint32_t keys[4]);

uint32_t InvTrashProc(const FrMsgRecord* record, uintptr_t arg, void* out);
