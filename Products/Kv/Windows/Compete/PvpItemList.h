// PvpItemList: the lists of the PvP item creation window's tabs. A base list
// offers the PvP items an agent may create for one equipment kind, headed by
// the item the agent holds in the kind's slot; an upgrade list offers the
// upgrades of one type mask that fit an item type. Each list shows a header
// and a scrolling column of entries (icon, name, description), filtered by
// the account's chapters and the agent's profession and sorted; one entry
// per list is selected. The record readers and the rules (filter, type fit,
// order) are exposed for the window and the tests. Main event context's
// thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

enum : uint32_t {
    PVP_PROFESSION_ANY = 11,        // a record for every profession; also "unknown"
    PVP_ITEM_TYPE_ANY = 46,         // the list's item type before configuration: every upgrade fits
    PVP_SLOT_NONE = 9,
    PVP_KIND_NONE = 8,
    PVP_KIND_COUNT = 8,
    PVP_MASK_ALL = 0xFFFFFFFFu,     // a base list's mask
    PVP_MASK_UPGRADE_A = 0x10000,   // the tab's upgrade lists 5, 6 and 3
    PVP_MASK_UPGRADE_B = 0x100000,
    PVP_MASK_UPGRADE_C = 0x4000000,
    PVP_UPGRADE_HIDDEN = 0x1,       // upgrade record flag: never listed
};

// List child ids, messages and notifications.
enum : int32_t {
    PVP_LIST_HEADER = 0,
    PVP_LIST_VIEW = 1,
};
enum : uint32_t {
    PVP_LIST_MSG_SELECTED = 64,     // out: int32_t selected id (-1 none)
    PVP_LIST_MSG_EMPTY = 65,        // out: uint32_t 1 when the list has no entries
    PVP_LIST_MSG_SELECT = 66,       // arg: id; selects it without notifying
    PVP_LIST_MSG_CONFIGURE = 67,    // arg: const PvpListConfig*
    PVP_LIST_MSG_REFRESH = 68,      // every entry refreshes
    PVP_LIST_NOTIFY_SELECTED = 6,   // arg: the chosen id
    PVP_LIST_SCROLL_TIMER = 1,
};
constexpr float PVP_LIST_SCROLL_DELAY = 0.25f;

// Entry child ids, messages and the codes it tells its list (through the
// frame list's relay, as CtlFrameListEntryNotify codes).
enum : int32_t {
    PVP_ENTRY_ICON = 0,
    PVP_ENTRY_NAME = 1,
    PVP_ENTRY_DESCRIPTION = 2,
    PVP_ENTRY_BORDER = 3,
};
enum : uint32_t {
    PVP_ENTRY_MSG_ID = 64,          // out: uint32_t id (0: the held-item entry)
    PVP_ENTRY_MSG_BORDER = 65,      // arg: 1 selected, 0 not
    PVP_ENTRY_MSG_REFRESH = 66,     // icon, usability and texts again
    PVP_ENTRY_MSG_USABLE = 67,      // out: uint32_t usable flag
    PVP_ENTRY_MSG_HELD = 68,        // out: uint32_t the held item; arg (with out null): set it
    PVP_ENTRY_NOTIFY_CHOSEN = 6,    // arg: id
    PVP_ENTRY_NOTIFY_CHOSEN_MOD = 7,
    PVP_ENTRY_NOTIFY_LOADED = 8,    // name and description are both ready
    PVP_ENTRY_NOTIFY_AGENT = 9,     // arg: uint32_t* the list writes its agent
};

// Texts and colours.
enum : uint32_t {
    PVP_TEXT_BASE_HEADER = 394,
    PVP_TEXT_UPGRADE_HEADER = 54505,
    PVP_TEXT_NO_TEXT = 99835,
    PVP_TEXT_UNAVAILABLE = 373,
    PVP_TEXT_EMPTY_HELD = 410,
};
constexpr uint32_t PVP_COLOUR_NAME = 0xFFFFEAB8u;
constexpr uint32_t PVP_COLOUR_DISABLED = 0xFF808080u;
constexpr uint32_t PVP_COLOUR_DESCRIPTION = 0xFFF0F0F0u;
constexpr uint32_t PVP_COLOUR_UNMET = 0xFFACACACu;
constexpr uint32_t PVP_COLOUR_LOCKED = 0xFFA0A0A0u;

// The list's creation record.
struct PvpListCreate {
    uint32_t agent;
    uint32_t mask;
    uint32_t upgrade;               // 1: an upgrade list
};
// Message 67's record.
struct PvpListConfig {
    uint32_t agent;
    uint32_t kind;
    uint32_t itemType;
    uint32_t profession;            // at most 10, or 11 (any)
    uint32_t slot;                  // at most 8, or 9 (none)
};
// The entry's creation record.
struct PvpEntryCreate {
    uint32_t agent;
    uint32_t id;
    uint32_t held;                  // the item in the slot (held-item entry)
    uint32_t slot;
    uint32_t upgrade;
};

// The fields of the PvP item and upgrade records the lists read (one reading
// of the built tables, see docs/names.md).
struct PvpItemDesc {
    bool present;
    uint32_t type;
    uint32_t profession;
    uint32_t chapter;
    uint32_t kindMask;
};
struct PvpUpgradeDesc {
    bool present;
    uint32_t type;                  // the item type it applies to (0: the base items of a few types)
    uint32_t chapter;
    uint32_t mask;
    uint32_t flags;
    uint32_t profession;
    uint32_t sort;
};
PvpItemDesc PvpItemRead(uint32_t id);          // id below 340
PvpUpgradeDesc PvpUpgradeRead(uint32_t id);    // id below 390

// The equipment kinds: slot (9 for kinds above 7), whether an item type
// belongs to the kind, and the kind's upgrade item type.
uint32_t PvpKindSlot(uint32_t kind);
bool PvpKindHasType(uint32_t kind, uint32_t type);
uint32_t PvpKindUpgradeType(uint32_t kind);
// The first kind (0-7) the item type belongs to, 8 when none.
uint32_t PvpKindOfType(uint32_t type);

// Whether an upgrade for item type u fits a list of item type t.
bool PvpUpgradeFits(uint32_t listType, uint32_t upgradeType);
// 1 when the account's unlocked-upgrade set lacks upgrade n (n <= 389).
uint32_t PvpUpgradeIsLocked(uint32_t upgrade);
// The filters of the lists: whether id passes a list so configured
// (chapters from MsCliGetChapterSet).
bool PvpBaseFilter(uint32_t id, uint32_t mask, uint32_t kind, uint32_t profession, uint32_t slot);
bool PvpUpgradeFilter(uint32_t id, uint32_t mask, uint32_t itemType, uint32_t profession);
// Whether the agent meets the PvP item's attribute requirement (none: yes).
bool PvpItemRequirementMet(uint32_t agent, uint32_t pvpItem);
// The agent's profession: the primary profession of the character or hero,
// 11 when unknown.
uint32_t PvpItemAgentProfession(uint32_t agent);
// An item's flag word (0 without an item or model): the flag of a PvP item
// and of one stripped of its upgrades.
constexpr uint32_t PVP_ITEM_FLAG_PVP = 0x10000000, PVP_ITEM_FLAG_STRIP = 0x10;
uint32_t PvpItemFlags(uint32_t item);
// Whether the agent is the player's own (not a hero).
bool PvpIsPlayer(uint32_t agent);
// The item the agent holds in an equipment slot (0 beyond slot 8).
uint32_t PvpHeldItem(uint32_t agent, uint32_t slot);

// The orders: 1 when the first entry belongs after the second. Base: the
// held-item entry first, then met requirements, then ascending ids.
// Upgrade: unlocked first, then ascending sort words.
uint32_t PvpBaseOrder(uint32_t idA, bool metA, uint32_t idB, bool metB);
uint32_t PvpUpgradeOrder(uint32_t idA, uint32_t idB);

uint32_t PvpItemListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PvpItemEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PvpUpgradeEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
