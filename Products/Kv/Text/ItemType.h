// ItemType: the item type table (types 0-45) that the item client and the
// item-name builder consult for a type's equipment slot, name text, groups
// and accepted upgrades.
#pragma once

#include <cstdint>

constexpr uint32_t ITEM_TYPE_COUNT = 46;
// The slot kind of a type that is worn in no slot.
constexpr uint32_t ITEM_SLOT_NONE = 9;

// The slot kind 0-8 of type, 9 for none (also for a type above 45).
uint32_t ItemTypeGetSlotKind(uint32_t type);
// 1 << slot kind, 0 for none (also for a type above 45).
uint32_t ItemTypeGetSlotMask(uint32_t type);
// The name string id of type 0-45 (99835 none).
uint32_t ItemTypeGetNameId(uint32_t type);
// True when group equals type, or for the group types 0, 37, 38, 39, 40 and
// 41 when type (0-45) belongs to that group.
bool ItemTypeInGroup(uint32_t group, uint32_t type);
// Whether an upgrade with the item flags upgradeFlags can go on an item of
// type targetType with the item flags targetFlags (strict: the stricter
// rules of applying a component).
bool ItemTypeAcceptsUpgrade(uint32_t upgradeFlags, uint32_t targetType, uint32_t targetFlags, bool strict);
