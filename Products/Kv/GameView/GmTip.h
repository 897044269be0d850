// GmTip: the game view's item tooltips that the game windows set on their
// frames with FrSetTip. Each shows a name line (font 7) and a description
// below it, worded by the item module; the records are 32-bit words:
// - GmTipItemTypeProc {item type 0-40}: the type's name and one of two
//   fixed texts;
// - GmTipItemProc {item id, name flags}: an inventory item; with tip style
//   0x400 it is named at the level of its bag's owner;
// - GmTipPvpItemProc {PvP item, name flags}: a PvP item of the item module;
// - GmTipAcctPvpItemProc {PvP item, name flags}: one of the account module;
// - GmTipItemPairProc {item A, item B, name flags}: two items;
// - GmTipItemQuantityProc {item id, quantity, name flags}: an item named for
//   a quantity;
// - GmTipItemStackProc {item id, stack size (not 0), name flags}: an item
//   with a line that counts its stacks.
// All but the type tip refill their texts when the item client reports that
// their item changed. Main context.
#pragma once

#include "Engine/Controls/Fr.h"

// The tip style that names an item at its bag owner's level.
constexpr uint32_t GMTIP_ITEM_OWNER_LEVEL = 0x400;
// The font of the name lines.
constexpr uint32_t GMTIP_ITEM_NAME_FONT = 7;

uint32_t GmTipItemTypeProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmTipItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmTipPvpItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmTipAcctPvpItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmTipItemPairProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmTipItemQuantityProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmTipItemStackProc(const FrMsgRecord* record, uintptr_t arg, void* out);
