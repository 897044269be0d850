// ItCliApi: what the interface reads of the item client and the requests it
// makes. Queries read the current property context's item context; a
// request never changes it (the server answers with item messages) except
// code 126, which prepares the inventory's equipment record for its answer.
//
// An item the query names must be known (complete where said): the queries
// answer their neutral value (0, an empty text, the default) for an item
// that is not, so a stale id in a window shows nothing. Requests whose
// preconditions fail send nothing. Encoded texts are the thread's pool texts
// (TextApi.h). Main event context's thread.
#pragma once

#include "Products/Kv/Text/TextApi.h"

#include <cstdint>

// Item state --------------------------------------------------------------------------
bool ItCliIsItemPlaced(uint32_t item);
// Quantity at most 1, no extra text and flag 0x80 clear.
bool ItCliIsItemPlain(uint32_t item);
bool ItCliHasItemExtra(uint32_t item);
uint32_t ItCliGetItemQuantity(uint32_t item);
uint32_t ItCliGetItemClass(uint32_t item);
uint32_t ItCliGetItemStatusFlags(uint32_t item);
// The craft index (1512 none) and its value (0 when none).
uint32_t ItCliGetItemValue(uint32_t item);
uint32_t ItCliGetItemCraftValue(uint32_t item);
// The item's value for a complete item without (A) or with (B) flag 0x40,
// returning 1; else 0 with *out = 0.
uint32_t ItCliGetItemValueA(uint32_t item, uint32_t* out);
uint32_t ItCliGetItemValueB(uint32_t item, uint32_t* out);
uint32_t ItCliGetItemWeaponSets(uint32_t item);
// The marker the bag panels show as icon marker A: non-zero while the item
// belongs to one of its inventory's weapon sets (the weapon-set mask).
uint32_t ItCliGetItemMarkFlag(uint32_t item);
uint32_t ItCliGetItemSlot(uint32_t item);
// Number of the bag the item lies in, 16 when not placed.
uint32_t ItCliGetItemBagNumber(uint32_t item);
// The slot in an equipment bag, else 9.
uint32_t ItCliGetItemEquipSlot(uint32_t item);
// Key of the inventory whose bag holds the item or whose bag it provides, 0 none.
uint32_t ItCliGetItemInventory(uint32_t item);
// For a type-3 item that provides a bag: its number and item count; else 16, 0.
void ItCliGetBagItemInfo(uint32_t item, uint32_t* number, uint32_t* count);
bool ItCliIsItemEquippable(uint32_t item);
uint32_t ItCliGetItemSlotMask(uint32_t item);
// The equipment slot of an item type, 9 for none.
uint32_t ItCliGetTypeSlot(uint32_t type);

// Modifiers (their defaults when missing).
uint32_t ItCliGetItemModifier587(uint32_t item);
uint32_t ItCliGetItemDyes(uint32_t item, uint32_t* out);
uint32_t ItCliGetItemModifier592(uint32_t item);
uint32_t ItCliGetItemModifier598(uint32_t item);
uint32_t ItCliGetItemModifier603(uint32_t item);
uint32_t ItCliGetItemModifier606(uint32_t item);
uint32_t ItCliGetItemModifier614(uint32_t item);
uint32_t ItCliGetItemBookIndex(uint32_t item);
uint32_t ItCliGetItemModifier648(uint32_t item);

// Inventories and bags (the own inventory unless a key is given) ----------------------------
bool ItCliHasOwnInventory();
uint32_t ItCliGetOwnInventoryId();
uint32_t ItCliGetGold();
uint32_t ItCliGetGoldStorage();
uint32_t ItCliGetStorageBagCount();
uint32_t ItCliGetActiveWeaponSet();
// The ids of set 0-3's items; second is 0 when first is two-handed.
void ItCliGetWeaponSet(uint32_t set, uint32_t* first, uint32_t* second);
bool ItCliIsBagValid(int32_t number);
// The bag's id; 0 for -1 or no bag.
uint32_t ItCliGetBagId(int32_t number);
uint32_t ItCliGetBagItemId(uint32_t number);
uint32_t ItCliGetBagItemCount(uint32_t number);
uint32_t ItCliGetBagSlotCount(uint32_t number);
// The slots' item ids (0 empty) into out (at most max) and the slot count; 0 when no bag.
uint32_t ItCliGetBagItems(uint32_t number, uint32_t* out, uint32_t max);
// The item in equipment slot 0-8 of inventory key and its usability (usable may be null).
uint32_t ItCliGetEquippedItem(uint32_t key, uint32_t slot, uint32_t* usable);
// The next own item of the type-1 bags after previous (0: from the start)
// whose value is value; 0 when none.
uint32_t ItCliFindItemByValue(uint32_t value, uint32_t previous);
// Up to max ids: the items of the type-1 bags, then the equipment's.
void ItCliGetInventoryItems(uint32_t key, uint32_t max, uint32_t* out, uint32_t* count);

// Books and the equipment record.
uint32_t ItCliGetBookText(uint32_t item, uint32_t entry, const char16_t* out[4]);
bool ItCliHasEquipRecord(uint32_t key);
// 200 bytes: the count, seven entries of seven words.
uint32_t ItCliGetEquipRecord(uint32_t key, void* out200);

// Names and texts --------------------------------------------------------------------------
EncodedText ItCliGetItemNameSimple(uint32_t item, uint32_t options, uint32_t quantity);
void ItCliGetItemName(uint32_t item, uint32_t options, uint32_t quantity, uint32_t extra, EncodedText* name,
                      EncodedText* description);
void ItCliGetItemNameEx(uint32_t item, uint32_t options, uint32_t quantity, EncodedText* name,
                        EncodedText* description);
EncodedText ItCliGetItemNameFlags(uint32_t item, uint32_t options, uint32_t extra);
// The name string of item type 0-40.
EncodedText ItCliGetItemTypeName(uint32_t type);
EncodedText ItCliFormatGold(uint32_t amount, bool longForm);

// Requests (the item group's client messages) --------------------------------------------
void ItCliSendRequest94(uint32_t item);
void ItCliSendRequest95(uint32_t item, uint32_t other, uint32_t a);
void ItCliSendRequest96(uint32_t item, uint32_t a, int32_t bag, uint32_t b);
void ItCliRequestTrash(uint32_t item);
void ItCliSetItemGroup(uint32_t item, uint32_t count, const uint32_t* items);
void ItCliRequestEquipBag(uint32_t item, uint32_t bag);
void ItCliSendRequest101(uint32_t item, uint32_t other);
void ItCliSendRequest102(uint32_t item, uint32_t value);
void ItCliSendRequest105(uint32_t item);
// 1 when the move was sent.
uint32_t ItCliMoveItemToSlot(uint32_t item, int32_t bag, uint32_t slot);
void ItCliSendRequest108(uint32_t bag);
void ItCliSendRequest109(int32_t bag, int32_t value);
uint32_t ItCliSplitItem(uint32_t item, uint32_t quantity, int32_t bag, uint32_t slot);
void ItCliSendRequest112(uint32_t key, uint32_t item, uint32_t other);
void ItCliSendRequest113();
void ItCliSendRequest114();
void ItCliSendRequest115();
void ItCliSendRequest116(uint32_t a);
void ItCliRequestGoldSplit(uint32_t character, uint32_t storage);
void ItCliMoveBag(uint32_t item, int32_t bag);
void ItCliSendRequest119(uint32_t item);
void ItCliSendRequest120(uint32_t a, uint32_t item);
void ItCliSendRequest121(uint32_t key, uint32_t item);
void ItCliSendRequest122();
void ItCliSendRequest123();
void ItCliSendRequest125(uint32_t a, uint32_t b);
void ItCliRequestEquipRecord(uint32_t key);
void ItCliRequestPvpItem(uint32_t key, uint32_t pvpItem, uint32_t count, const uint16_t* upgrades, uint32_t a,
                         uint32_t b, uint32_t c);

// The name and description of PvP upgrade 0-389 with the given modifiers
// (count words), built by the namer as an upgrade item; null texts for an
// id beyond the table.
void ItCliGetPvpUpgradeName(uint32_t upgrade, uint32_t options, uint32_t count, const uint32_t* modifiers,
                            EncodedText* name, EncodedText* description);

// PvP items and upgrades ---------------------------------------------------------------------
// For a complete item with flag 0x10000000: its PvP item id (modifier 630)
// when below 340 and that record is set; else 0.
uint32_t ItCliGetItemPvpId(uint32_t item);
// The attribute requirement of PvP item 0-339: 1 with the attribute and the
// value it needs, 0 when it has none.
uint32_t ItCliGetItemRequirement(uint32_t pvpItem, uint32_t* attribute, uint32_t* value);
// The name and description of PvP item 0-339 (null texts beyond).
void ItCliGetPvpItemName(uint32_t pvpItem, uint32_t options, EncodedText* name, EncodedText* description);
// The PvP item's slot modifier (633): 1 with its 10-bit value and low byte;
// a modifier 1 met on the way writes them too; 0 with 46 and 0 when neither.
uint32_t ItCliGetPvpItemSlotInfo(uint32_t pvpItem, uint32_t* value, uint32_t* byte);
// 1 when the upgrade item (type 8, its class 11 or the target's) fits the
// target by its flags and one of its 603 modifiers names the target's type
// or a group of it; both items complete.
uint32_t ItCliCanApplyUpgrade(uint32_t target, uint32_t upgrade);
