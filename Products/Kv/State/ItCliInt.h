// ItCliInt: the item client's context (slot 16), its records (items, bags,
// inventories, the file table) and the calls between its units.
//
// Every operation that applies a server message checks all of its
// preconditions before it changes anything: a refused message returns a
// reason (a static text) and leaves the context as it was; the handlers turn
// the reason into a protocol-error report. Null means done.
#pragma once

#include "Engine/Agent/AgTimer.h"
#include "Products/Kv/Text/ItemName.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct ItCliInventory;

// Item ids are indexes of the item array; the server's ids stay below this.
constexpr uint32_t ITCLI_ITEM_ID_CAP = 1048576;
// The modifier list's terminator.
constexpr uint32_t ITCLI_MOD_END = 0xC0000000u;
// Book indexes: 0-32; 33 is none.
constexpr uint32_t ITCLI_BOOK_NONE = 33;
// Rows of the book text table (code 302) at most.
constexpr uint32_t ITCLI_BOOK_ROWS = 256;

// Item state bits.
enum : uint32_t {
    ITCLI_STATE_ASSIGNED = 1u << 0,
    ITCLI_STATE_COMPLETE = 1u << 1,
    ITCLI_STATE_PLACED = 1u << 2,
};

// Item flags the item client reads.
enum : uint32_t {
    ITCLI_FLAG_COMPOSITE = 0x4,
    ITCLI_FLAG_ASSIGN_END = 0x2000,
    ITCLI_FLAG_TWO_HANDED = 0x200000,
};

// Bag types the item client treats apart.
enum : uint32_t {
    ITCLI_BAG_TYPE_MAIN = 1,
    ITCLI_BAG_TYPE_EQUIPMENT = 2,
    ITCLI_BAG_TYPE_STORAGE = 4,
};

// Bag numbers of the fixed bag types, and "not attached".
enum : uint32_t {
    ITCLI_BAG_NUMBER_TYPE5 = 5,
    ITCLI_BAG_NUMBER_TYPE3 = 6,
    ITCLI_BAG_NUMBER_NONE = 16,
    ITCLI_BAGS = 16,
    ITCLI_SETS = 4,
};

namespace ItemClient {

struct CBag;

// An item the server told the client about.
struct CItem {
    uint32_t id = 0;
    uint32_t agentId = 0;
    CBag* ownBag = nullptr;            // the bag this item provides
    CBag* bag = nullptr;               // the bag it lies in
    std::vector<uint32_t> modifiers;   // terminator included; empty: none
    bool hasExtra = false;
    std::u16string extraText;
    uint32_t modelFileId = 0;
    uint8_t type = 0;
    uint8_t modelFlags = 0;
    uint16_t modelValue = 0;
    uint32_t appearance = 0;
    uint32_t flags = 0;
    uint32_t value = 0;
    std::vector<uint16_t> description;  // encoded texts with their 0 word; empty: none
    std::vector<uint16_t> baseName;
    std::vector<uint16_t> nameA;
    std::vector<uint16_t> nameB;
    ItemNameParts nameParts;           // of the last full build; not valid: none
    uint32_t state = 0;
    uint32_t statusFlags = 0;
    uint16_t craftIndex = 1512;
    uint8_t craftValue = 0;
    uint32_t quantity = 0;             // kept whole: stacks above 255 stay right
    uint8_t weaponSetMask = 0;
    uint8_t itemClass = 11;
    uint8_t slot = 0;

    uint32_t ModifierWords() const { return uint32_t(modifiers.size()); }
};

// A bag the server created.
struct CBag {
    uint32_t type = 7;
    uint32_t number = ITCLI_BAG_NUMBER_NONE;
    uint32_t bagId = 0;
    CItem* bagItem = nullptr;
    uint32_t itemCount = 0;
    ItCliInventory* inventory = nullptr;
    std::vector<CItem*> slots;
    uint32_t storeIndex = 0;
};

// Item model and book files known to the client, and the values to announce
// when the pending downloads complete.
struct CFileTable {
    std::unordered_map<uint32_t, bool> files;  // file id -> loaded
    bool enabled = false;
    bool registered = false;
    std::vector<uint32_t> pending;
};

} // namespace ItemClient

// The equipment record of an inventory: the count, seven entries of seven
// words {a, b, n, v0, v1, v2, c}, and whether the server's answer arrived.
struct ItCliEquipRecord {
    uint32_t count = 0;
    uint32_t entries[7][7] = {};
    uint32_t valid = 0;
};

struct ItCliInventory {
    uint32_t key = 0;
    ItemClient::CBag* bags[ITCLI_BAGS] = {};
    ItemClient::CBag* equipment = nullptr;
    ItemClient::CItem* carried = nullptr;
    uint32_t storageBags = 0;
    ItemClient::CItem* weaponSets[ITCLI_SETS][2] = {};
    uint32_t activeSet = 0;
    std::unique_ptr<ItCliEquipRecord> equipRecord;
    uint8_t foreign = 0;
    uint32_t goldCharacter = 0;
    uint32_t goldStorage = 0;
};

// The timer of an assigned item: one event on the agent layer's server
// clock, the item and its assignee. Destroying it drops the event.
struct ItCliItemTimer : AgTimerLink {
    ~ItCliItemTimer() override;
    void Fire() override;
    uint32_t item = 0;
    uint16_t assignee = 0;
};

// A merchant offer: time in whole seconds of TimeGetSeconds.
struct ItCliOffer {
    uint32_t item, b, c, time;
};
struct ItCliMerchantList {
    std::vector<ItCliOffer> offers;
    uint32_t value = 0;
};
constexpr uint32_t ITCLI_MERCHANT_LISTS = 6;

struct ItCliContext {
    // Bag store: bags by store index (null: free), free indexes.
    std::vector<ItemClient::CBag*> bags;
    std::vector<uint32_t> freeBags;
    // Book texts by (book, entry): four texts a cell.
    std::vector<std::vector<std::array<std::u16string, 4>>> books;
    ItemClient::CFileTable files;
    // Items by id (null: unknown).
    std::vector<ItemClient::CItem*> items;
    std::unordered_map<uint32_t, std::unique_ptr<ItCliInventory>> inventories;
    ItCliInventory* own = nullptr;
    ItemNameState namer;
    // Assigned items' timers by item id.
    std::unordered_map<uint32_t, std::unique_ptr<ItCliItemTimer>> timers;
    // Merchant offers not yet committed, and the six lists (null: none).
    std::vector<ItCliOffer> pendingOffers;
    std::unique_ptr<ItCliMerchantList> lists[ITCLI_MERCHANT_LISTS];
};

// The current property context's item context, null without one.
ItCliContext* ItCliCtx();
// Empties the context (the game's end and the context's destruction).
void ItCliContextReset(ItCliContext* ctx);

// Items (ItCliItem.cpp) ---------------------------------------------------------------

// An item info message's fields.
struct ItCliInfo {
    uint32_t id;
    uint32_t fileId;      // the received word: bit 31 asks to register the model file
    uint32_t type;
    uint32_t modelFlags;
    uint32_t modelValue;
    uint32_t craft;
    uint32_t craftValue;
    uint32_t flags;
    uint32_t appearance;
};

// An item details message's fields (the texts as received).
struct ItCliDetails {
    uint32_t value;
    uint32_t quantity;
    const char16_t* baseName;
    uint32_t count;
    const uint32_t* modifiers;
};

ItemClient::CItem* ItCliFindItem(ItCliContext* ctx, uint32_t id);
// Whether the current context knows the item (false without a context).
bool ItCliIsItemKnown(uint32_t id);
// Why an info message for id cannot be applied, null when it can.
const char* ItCliCheckInfo(const ItCliInfo& info);
// Why details cannot be applied to a (known or about to be created) item.
const char* ItCliCheckDetails(const ItCliDetails& details);
// Applies an info message (checked); *existed tells whether the item was known.
ItemClient::CItem* ItCliItemInfo(ItCliContext* ctx, const ItCliInfo& info, bool* existed);
// Applies a details message (checked) to a known item.
void ItCliItemDetails(ItCliContext* ctx, ItemClient::CItem* item, const ItCliDetails& details);
// Deletes a known item; every bag, inventory and set that still names it
// forgets it.
void ItCliItemDelete(ItCliContext* ctx, ItemClient::CItem* item);
// Rebuilds the cached names (a complete item).
void ItCliItemBuildNames(ItCliContext* ctx, ItemClient::CItem* item);
// Code 303: the new quantity; nameA and the description follow it.
void ItCliItemSetQuantity(ItCliContext* ctx, ItemClient::CItem* item, uint32_t quantity);
// Codes 331, 332.
void ItCliItemSetStatus(ItCliContext* ctx, ItemClient::CItem* item, uint32_t statusFlags);
// The interface, the item's world avatar and the composites learn that the
// item changed.
void ItCliNotifyItemChanged(ItemClient::CItem* item);
// The first modifier word with id: its 18-bit or 10-bit value, def when none.
uint32_t ItCliModifier18(const ItemClient::CItem* item, uint32_t id, uint32_t def);
uint32_t ItCliModifier10(const ItemClient::CItem* item, uint32_t id, uint32_t def);
// The item's composite files are fetched (a composite item placed).
void ItCliRequestCompositeFiles(const ItemClient::CItem* item);

// File table (ItCliItem.cpp).
void ItCliFileRegister(ItCliContext* ctx, uint32_t value, uint32_t count, const uint32_t* fileIds);
void ItCliFileEnable(ItCliContext* ctx);
void ItCliFileReset(ItCliContext* ctx);
// The download manager's completion callback.
void ItCliFileOnDownloaded();

// Book texts (code 302).
const char* ItCliBookSet(ItCliContext* ctx, uint32_t book, uint32_t entry, const char16_t* const texts[4]);

// Inventories (ItCliInv.cpp) ----------------------------------------------------------

ItCliInventory* ItCliFindInv(ItCliContext* ctx, uint32_t key);
const char* ItCliInvCreate(ItCliContext* ctx, uint32_t key, uint32_t foreign);
const char* ItCliInvDestroy(ItCliContext* ctx, uint32_t key);
const char* ItCliInvAddGold(ItCliContext* ctx, uint32_t key, uint32_t amount);
const char* ItCliInvAddStorageGold(ItCliContext* ctx, uint32_t key, uint32_t amount);
// The inventory's equipment record is requested (code 126): from now on the
// server's answer (338) is kept.
void ItCliInvPrepareEquipRecord(ItCliInventory* inv);
// The usability of an item in its slot, as 0x100000ec announces it.
uint32_t ItCliItemUsable(const ItCliInventory* inv, const ItemClient::CItem* item);
const char* ItCliSetEquipRecord(ItCliContext* ctx, uint32_t key, uint32_t count, const uint32_t (*entries)[7]);

// Slots and sets.
const char* ItCliItemPlace(ItCliContext* ctx, uint32_t key, uint32_t itemId, uint32_t bagId, uint32_t slot);
const char* ItCliItemMove(ItCliContext* ctx, uint32_t key, uint32_t itemId, uint32_t bagId, uint32_t slot);
const char* ItCliItemTakeOut(ItCliContext* ctx, uint32_t key, uint32_t itemId);
const char* ItCliItemSwap(ItCliContext* ctx, uint32_t key, uint32_t itemA, uint32_t itemB);
const char* ItCliSetWeaponSet(ItCliContext* ctx, uint32_t key, uint32_t set, uint32_t first, uint32_t second);
const char* ItCliSetActiveSet(ItCliContext* ctx, uint32_t key, uint32_t set);
const char* ItCliSetCarried(ItCliContext* ctx, uint32_t key, uint32_t itemId);
// Takes an item out of its slot and its weapon sets, with their broadcasts,
// under the key of its bag's inventory (else the own inventory's): the item
// exchange and the replacement of an item.
void ItCliItemUnplace(ItCliContext* ctx, ItemClient::CItem* item);

// Whether the item lies in the slot of its bag that it names.
bool ItCliInSlot(const ItemClient::CItem* item);

// Internal steps shared with the bags (unchecked).
void ItCliSlotPut(ItCliInventory* inv, uint32_t key, ItemClient::CBag* bag, uint32_t slot, ItemClient::CItem* item);
void ItCliSlotTakeOut(ItCliInventory* inv, uint32_t key, ItemClient::CItem* item);
void ItCliSetsRemoveItem(ItCliInventory* inv, uint32_t key, ItemClient::CItem* item);
// Whether placing an item at (bag, slot) is allowed: the slot exists and is
// empty, and the equipment bag has both hands when slot 0 or 1 is used.
const char* ItCliCheckSlotFree(const ItCliInventory* inv, const ItemClient::CBag* bag, uint32_t slot);

// Bags (ItCliBag.cpp) -----------------------------------------------------------------

ItemClient::CBag* ItCliFindBag(ItCliContext* ctx, uint32_t bagId);
// Whether the bag is attached to its inventory (equipment or its bag entry).
bool ItCliBagAttached(const ItemClient::CBag* bag);
// Empties a bag (its items forget it) and frees it.
void ItCliBagDelete(ItCliContext* ctx, ItemClient::CBag* bag);
const char* ItCliBagCreate(ItCliContext* ctx, uint32_t key, uint32_t type, uint32_t number, uint32_t bagId,
                           uint32_t slots, uint32_t bagItemId);
const char* ItCliBagEquip(ItCliContext* ctx, uint32_t key, uint32_t number, uint32_t bagId, uint32_t slots,
                          uint32_t itemId);
const char* ItCliBagResize(ItCliContext* ctx, uint32_t key, uint32_t bagId, uint32_t slots);
const char* ItCliBagCompact(ItCliContext* ctx, uint32_t key, uint32_t bagId);
const char* ItCliBagSwap(ItCliContext* ctx, uint32_t key, uint32_t a, uint32_t b);
const char* ItCliBagRemove(ItCliContext* ctx, uint32_t key, uint32_t bagId);
const char* ItCliBagUnequip(ItCliContext* ctx, uint32_t key, uint32_t itemId, uint32_t bagId, uint32_t slot);

// Assignment and merchant lists (built apart) --------------------------------------------

// Starts the item's assignment to assignee for ms milliseconds (code 299).
void ItCliAssign(uint32_t item, uint32_t assignee, uint32_t ms);
// Stops the item's assignment (code 335, and an info or delete of an
// assigned item).
void ItCliUnassign(uint32_t item);
// Code 333: an offer joins the pending merchant list; 334 commits it.
void ItCliMarketAdd(uint32_t item, uint32_t b, uint32_t c, uint32_t age);
void ItCliMarketCommit(uint32_t list, uint32_t value);
// The item leaves every merchant list (its record is replaced).
void ItCliMarketRemoveItem(uint32_t item);
// Every merchant list is emptied (the reset).
void ItCliMarketClear();

// The same on a given context (the reset, which may run while the context is
// not the current one), and the item-level forms.
void ItCliMarketReset(ItCliContext* ctx);
void ItCliTimersReset(ItCliContext* ctx);
// Ends an assigned item's assignment: its timer goes, its avatar shows no
// assignee, the assigned bit clears. Nothing for an item not assigned.
void ItCliUnassignItem(ItCliContext* ctx, ItemClient::CItem* item);
// The milliseconds of code 299's seconds: rounded, with a time that is no
// number or negative read as 0 and one beyond the rounding's range as its
// maximum (4,194,303 ms).
uint32_t ItCliAssignMs(float seconds);
// The type-4 agent factory (registered by the context's constructor).
struct AgFactoryResult ItCliAgentFactory(uint32_t agent, uint32_t typeWord, uint32_t reserved);
constexpr uint32_t ITCLI_AGENT_TYPE = 4;
