// The friend list's queries and changes: the server's lists (friends and
// ignored players) change through requests on the account connection, whose
// answers arrive as friend message 38; the client-only lists (types 3 and 4)
// change here at once.
#include "Products/Kv/State/FriendApi.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/StateMsg.h"

namespace {

// Reads and edits the shared friend table by entry number: callers walk it with FriendNext, then
// hand a number to FriendRemove or FriendSetType, which fetch the record and branch on its current
// type. A client-only entry is changed in the table on the spot and announced to the interface.
// For other entries only a request goes out, so their type and presence stay as they were when
// these calls return.
constexpr uint32_t kTypeIgnored = 2;

bool IsClientOnly(uint32_t type) { return type == 3 || type == 4; }

// The record is freed before the message goes out, so listeners get only the number and can no
// longer look the entry up by it.
void Removed(FriendTable* table, uint32_t number)
{
    FriendTableRemove(table, number);
    const FriendMsgSlot removed{number};
    StateMsgSend<UI_MSG_FRIEND_REMOVED>(removed);
}

} // namespace

uint32_t FriendWireType(uint32_t type) { return type <= 2 ? type : 3; }

FriendRecord* FriendNext(uint32_t* cursor)
{
    ED_ASSERT(cursor != nullptr);
    const FriendTable* table = FriendGetTable();
    // With slots 1 and 3 held and 2 free, a cursor of 0 gives record 1 (cursor 2), record 3
    // (cursor 4), then null. Removing the returned entry between calls does not upset the walk,
    // since removal only empties its slot.
    for (uint32_t number = *cursor; number < table->records.Count(); ++number) {
        if (FriendRecord* record = table->records[number]) {
            *cursor = number + 1;
            return record;
        }
    }
    *cursor = table->records.Count();
    return nullptr;
}

FriendRecord* FriendGet(uint32_t number)
{
    FriendRecord* record = FriendTableGet(FriendGetTable(), number);
    ED_ASSERT(record != nullptr);
    return record;
}

uint32_t FriendGetTypeCount(uint32_t type)
{
    ED_ASSERT(type < FRIEND_TYPE_COUNT);
    return FriendGetTable()->typeCounts[type];
}

FriendRecord* FriendAdd(const char16_t* characterName, const char16_t* name, uint32_t type)
{
    ED_ASSERT(characterName != nullptr && characterName[0] != 0);
    ED_ASSERT(name != nullptr && name[0] != 0);
    if (!IsClientOnly(type)) {
        GcSetFriendAlias(characterName, name, FriendWireType(type));
        return nullptr;
    }
    FriendTable* table = FriendGetTable();
    // FriendTableAdd would replace a record of the same name, so this check keeps an existing
    // entry, a server-held friend included, with its type and status.
    if (FriendRecord* existing = FriendTableFind(table, name))
        return existing;
    // FriendTableAdd takes the name before the character name, the reverse of this function.
    const FriendMsgRecord added{FriendTableAdd(table, type, 1, name, characterName)};
    StateMsgSend<UI_MSG_FRIEND_ADDED>(added);
    return nullptr;
}

void FriendAddRecentName(const char16_t* name, const char16_t* accountName, uint32_t kind)
{
    if (name == nullptr || name[0] == 0)
        return;
    FriendAdd(name, accountName != nullptr && accountName[0] != 0 ? accountName : name, kind);
}

void FriendRemove(uint32_t number)
{
    FriendRecord* record = FriendGet(number);
    if (IsClientOnly(record->type))
        Removed(FriendGetTable(), number);
    else
        GcSetFriend(record->name, 0);
}

void FriendSetType(uint32_t number, uint32_t type)
{
    FriendRecord* record = FriendGet(number);
    if (type == kTypeIgnored)
        record->mapId = 0;
    if (IsClientOnly(record->type)) {
        // The request must precede the removal, which frees the record that both names are read
        // from.
        GcSetFriendAlias(record->characterName, record->name, FriendWireType(type));
        Removed(FriendGetTable(), number);
    } else {
        GcSetFriend(record->name, FriendWireType(type));
    }
}
