// The item client's requests: each checks what the server needs to make sense
// of it and sends its client message of the item group; a refused request
// sends nothing and logs why (the caller's error).
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/ItCliInt.h"

#include "Base/rtl/Log.h"
#include "Products/Kv/Game/ItMsg.h"
#include "Products/Kv/Text/ConstItemPvp.h"

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

constexpr uint32_t kTypeBagItem = 3;
constexpr uint32_t kMaxA96 = 17;
constexpr uint32_t kMaxPvpUpgrades = 3;
constexpr uint32_t kMaxPvpB = 9;
// These two limits are exclusive, unlike kMaxA96 and kMaxPvpB: the largest accepted values are 8
// and 13.
constexpr uint32_t kMax125A = 9;
constexpr uint32_t kMax125B = 14;
constexpr int32_t kFirstFreeBag = -1;
constexpr uint32_t kLastMainBag = 4;

// Returns false so that a caller can log and leave in one statement; in functions that return
// uint32_t it becomes 0.
bool Refused(uint32_t code, const char* reason)
{
    LogMsg(LOG_LEVEL_ERROR, "ItCli: request %u not sent: %s", code, reason);
    return false;
}

// Id 0 stands for no item and is turned away without a lookup.
CItem* Known(uint32_t id)
{
    ItCliContext* ctx = ItCliCtx();
    return ctx != nullptr && id != 0 ? ItCliFindItem(ctx, id) : nullptr;
}

// Stops at the first unknown id, so a refused request logs one line even if several ids are
// unknown.
bool AllKnown(uint32_t code, std::initializer_list<uint32_t> ids)
{
    for (uint32_t id : ids)
        if (Known(id) == nullptr)
            return Refused(code, "unknown item");
    return true;
}

ItCliInventory* Inv(uint32_t key)
{
    ItCliContext* ctx = ItCliCtx();
    return ctx != nullptr ? ItCliFindInv(ctx, key) : nullptr;
}

// The number is signed because callers pass -1. Negative values are refused before the cast that
// compares it with the bag count.
CBag* OwnBag(int32_t number)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr || ctx->own == nullptr || number < 0 || uint32_t(number) >= ITCLI_BAGS)
        return nullptr;
    return ctx->own->bags[number];
}

// The bag a move or split goes to: own bag n, or for -1 the first of own
// bags 0-4 with a free slot. Null when there is none, the bag does not exist
// or the item lies at that place already.
CBag* Target(const CItem* item, int32_t number, uint32_t slot)
{
    CBag* bag = nullptr;
    if (number == kFirstFreeBag) {
        for (uint32_t n = 0; n <= kLastMainBag && bag == nullptr; ++n) {
            CBag* candidate = OwnBag(int32_t(n));
            // A bag has room while its item count is below its slot count. The first such bag
            // wins, so bag 0 is preferred over bag 4.
            if (candidate != nullptr && candidate->itemCount < candidate->slots.size())
                bag = candidate;
        }
    } else {
        bag = OwnBag(number);
    }
    if (bag == nullptr)
        return nullptr;
    // The item's bag and slot are compared only if it is placed.
    if ((item->state & ITCLI_STATE_PLACED) && item->bag == bag && item->slot == slot)
        return nullptr;
    return bag;
}

} // namespace

void ItCliSendRequest94(uint32_t item)
{
    if (AllKnown(94, {item}))
        ItMsgSend94(item);
}

void ItCliSendRequest95(uint32_t item, uint32_t other, uint32_t a)
{
    if (AllKnown(95, {item, other}))
        ItMsgSend95(item, other, a);
}

void ItCliSendRequest96(uint32_t item, uint32_t a, int32_t bag, uint32_t b)
{
    if (!AllKnown(96, {item}))
        return;
    if (a > kMaxA96) {
        Refused(96, "value above 17");
        return;
    }
    uint32_t bagId = 0;
    // Both -1 and the none number mean no bag and are sent as bag id 0. Any other number must name
    // an existing own bag.
    if (bag != -1 && bag != int32_t(ITCLI_BAG_NUMBER_NONE)) {
        const CBag* found = OwnBag(bag);
        if (found == nullptr) {
            Refused(96, "no such bag");
            return;
        }
        bagId = found->bagId;
    }
    ItMsgSend96(item, a, bagId, b);
}

void ItCliRequestTrash(uint32_t item)
{
    if (AllKnown(98, {item}))
        ItMsgSend98(item);
}

void ItCliSetItemGroup(uint32_t item, uint32_t count, const uint32_t* items)
{
    // The count is checked before the list is read, so the loop below never goes past the largest
    // list the message can hold.
    if (count < 1 || count > IT_MSG_LIST_MAX) {
        Refused(99, "one to four further items");
        return;
    }
    if (!AllKnown(99, {item}))
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (!AllKnown(99, {items[i]}))
            return;
    ItMsgSend99(item, count, items);
}

void ItCliRequestEquipBag(uint32_t item, uint32_t bag)
{
    const CItem* record = Known(item);
    // Accepts only a bag item that is not yet in use as a bag; ItCliMoveBag takes the opposite
    // case.
    if (record == nullptr || record->type != kTypeBagItem || record->ownBag != nullptr) {
        Refused(100, "no bag item without a bag");
        return;
    }
    // The message counts bag places from 1, so bag 0 is sent as 1.
    ItMsgSend100(item, bag + 1);
}

void ItCliSendRequest101(uint32_t item, uint32_t other)
{
    if (AllKnown(101, {item, other}))
        ItMsgSend101(item, other);
}

void ItCliSendRequest102(uint32_t item, uint32_t value)
{
    if (AllKnown(102, {item}))
        ItMsgSend102(item, value);
}

void ItCliSendRequest105(uint32_t item)
{
    if (AllKnown(105, {item}))
        ItMsgSend105(item);
}

uint32_t ItCliMoveItemToSlot(uint32_t item, int32_t bag, uint32_t slot)
{
    const CItem* record = Known(item);
    if (record == nullptr)
        return Refused(107, "unknown item");
    const CBag* target = Target(record, bag, slot);
    // No target is an ordinary outcome, for example when all bags are full, so it returns 0
    // without a log line.
    if (target == nullptr)
        return 0;
    ItMsgSend107(item, target->bagId, slot);
    return 1;
}

void ItCliSendRequest108(uint32_t bag)
{
    // Only this one bag number leads to a message; others are ignored without a log line.
    if (bag != ITCLI_BAG_NUMBER_TYPE3)
        return;
    if (const CBag* found = OwnBag(int32_t(bag)))
        ItMsgSend108(found->bagId);
}

void ItCliSendRequest109(int32_t bag, int32_t value)
{
    if (bag < 0 || value < 0 || OwnBag(bag) == nullptr) {
        Refused(109, "no such bag");
        return;
    }
    // The bag's number itself is sent here, not its bag id as in the move and split requests.
    ItMsgSend109(uint32_t(bag), uint32_t(value));
}

uint32_t ItCliSplitItem(uint32_t item, uint32_t quantity, int32_t bag, uint32_t slot)
{
    const CItem* record = Known(item);
    if (record == nullptr)
        return Refused(110, "unknown item");
    // Splitting off the whole stack passes; asking for more than it holds returns 0 without a log
    // line.
    if (quantity > record->quantity)
        return 0;
    const CBag* target = Target(record, bag, slot);
    if (target == nullptr)
        return 0;
    ItMsgSend110(item, quantity, target->bagId, slot);
    return 1;
}

void ItCliSendRequest112(uint32_t key, uint32_t item, uint32_t other)
{
    if (Inv(key) == nullptr) {
        Refused(112, "no such inventory");
        return;
    }
    if (AllKnown(112, {item, other}))
        ItMsgSend112(key, item, other);
}

// These requests name no item or inventory, so there is nothing to look up and they are sent
// unchecked.
void ItCliSendRequest113() { ItMsgSend113(); }
void ItCliSendRequest114() { ItMsgSend114(); }
void ItCliSendRequest115() { ItMsgSend115(); }
void ItCliSendRequest116(uint32_t a) { ItMsgSend116(a); }
void ItCliRequestGoldSplit(uint32_t character, uint32_t storage) { ItMsgSend117(character, storage); }

void ItCliMoveBag(uint32_t item, int32_t bag)
{
    const CItem* record = Known(item);
    if (record == nullptr || record->type != kTypeBagItem || record->ownBag == nullptr || bag < -1) {
        Refused(118, "no bag item with a bag");
        return;
    }
    // The target may be missing. Bag 2 is sent as its bag id and 3, an empty place 2 as 0 and 3,
    // and -1 as 0 and 0.
    const CBag* target = OwnBag(bag);
    ItMsgSend118(item, target != nullptr ? target->bagId : 0, uint32_t(bag + 1));
}

void ItCliSendRequest119(uint32_t item)
{
    if (AllKnown(119, {item}))
        ItMsgSend119(item);
}

void ItCliSendRequest120(uint32_t a, uint32_t item)
{
    if (AllKnown(120, {item}))
        ItMsgSend120(a, item);
}

void ItCliSendRequest121(uint32_t key, uint32_t item)
{
    if (Inv(key) == nullptr) {
        Refused(121, "no such inventory");
        return;
    }
    if (AllKnown(121, {item}))
        ItMsgSend121(key, item);
}

void ItCliSendRequest122() { ItMsgSend122(); }
void ItCliSendRequest123() { ItMsgSend123(); }

void ItCliSendRequest125(uint32_t a, uint32_t b)
{
    if (a >= kMax125A || b >= kMax125B) {
        Refused(125, "value out of range");
        return;
    }
    ItMsgSend125(a, b);
}

void ItCliRequestEquipRecord(uint32_t key)
{
    ItCliInventory* inv = Inv(key);
    if (inv == nullptr) {
        Refused(126, "no such inventory");
        return;
    }
    // The preparation comes before the send, so the inventory is ready before an answer to the
    // request can arrive.
    ItCliInvPrepareEquipRecord(inv);
    ItMsgSend126(key);
}

void ItCliRequestPvpItem(uint32_t key, uint32_t pvpItem, uint32_t count, const uint16_t* upgrades, uint32_t a,
                         uint32_t b, uint32_t c)
{
    // The count is limited to 3 here, before the loop below reads the upgrades. A count of 0 is
    // allowed and reads none of them.
    if (Inv(key) == nullptr || pvpItem >= CONST_PVP_ITEM_COUNT || count > kMaxPvpUpgrades || b > kMaxPvpB) {
        Refused(127, "no such inventory or a value out of range");
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (upgrades[i] >= CONST_PVP_ITEM_ENTRY_COUNT) {
            Refused(127, "no such upgrade");
            return;
        }
    ItMsgSend127(key, pvpItem, count, upgrades, a, b, c);
}
