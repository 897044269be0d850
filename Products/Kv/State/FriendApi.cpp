// The friend list's head: the process-wide table's life, the start-up and
// shutdown entry points and the handler of the friend messages.
//
// The handler reads the friend messages as the account session posts them;
// names arrive in 20-unit fields that are copied with at most 19 characters
// and a terminator, so a field the server filled without one is cut, never
// read past. A change message carries the type and status the entry had
// before the handler touched it, read before any change.
#include "Products/Kv/State/FriendApi.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// The posted event's header: code, value, payload size.
constexpr uint32_t kHeaderBytes = 12;

// The friend messages' codes and payload sizes.
constexpr uint32_t kCodeRequest = 38;
constexpr uint32_t kCodeMap = 40;
constexpr uint32_t kCodeStatus = 44;
constexpr uint32_t kRequestBytes = 88;
constexpr uint32_t kMapBytes = 56;
constexpr uint32_t kStatusBytes = 84;

// Types a request outcome can carry once mapped.
constexpr uint32_t kTypeRemoved = 0;
constexpr uint32_t kTypeNone = 5;

// The table: built before main, emptied and destroyed at exit.
struct CFriendTableOwner {
    CFriendTableOwner()
    {
        FriendTableInit(&table);
        FriendTableClear(&table);
    }
    ~CFriendTableOwner()
    {
        FriendTableClear(&table);
        FriendTableDestroy(&table);
    }
    CFriendTableOwner(const CFriendTableOwner&) = delete;
    CFriendTableOwner& operator=(const CFriendTableOwner&) = delete;

    FriendTable table;
};
CFriendTableOwner g_friends;

uint32_t Load32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void BroadcastChange(const FriendMsgChange& change) { StateMsgSend<UI_MSG_FRIEND_CHANGED>(change); }

// Code 38: {u32 result, u32 type, character name (20), name (20)}.
void OnRequestOutcome(const uint8_t* payload)
{
    FriendTable* const table = &g_friends.table;
    char16_t name[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    FriendCopyNameField(name, payload + 48);
    FriendCopyNameField(characterName, payload + 8);

    const uint32_t result = Load32(payload);
    if (result != 0) {
        CommCliShowText(FRIEND_CHAT_CHANNEL, TextEncodeIdArgs(CommText(result), 7, name, 0));
        StateMsgSend<UI_MSG_FRIEND_REQUEST_FAILED>();
        return;
    }

    const uint32_t type = FriendMapType(Load32(payload + 4));
    FriendRecord* const record = FriendTableFind(table, name);
    if (record == nullptr) {
        // A type that is no list (5) makes no entry: the table has no kind
        // to count it under, as a known entry keeps its type for it.
        if (type == kTypeRemoved || type == kTypeNone)
            return;
        FriendMsgRecord added {FriendTableAdd(table, type, FRIEND_STATUS_NONE, name, characterName)};
        StateMsgSend<UI_MSG_FRIEND_ADDED>(added);
        return;
    }

    const FriendMsgChange change {record, record->type, record->status};
    FriendTableSetCharacterName(table, record->slot, characterName);
    if (type == kTypeRemoved) {
        const FriendMsgSlot removed {record->slot};
        FriendTableRemove(table, removed.slot);
        StateMsgSend<UI_MSG_FRIEND_REMOVED>(removed);
        return;
    }
    if (type != kTypeNone)
        FriendTableSetType(table, record->slot, type);
    BroadcastChange(change);
}

// Code 40: {name (20), u32 map id, ...}.
void OnMap(const uint8_t* payload)
{
    FriendTable* const table = &g_friends.table;
    char16_t name[FRIEND_NAME_CHARS];
    FriendCopyNameField(name, payload);
    FriendRecord* const record = FriendTableFind(table, name);
    if (record == nullptr)
        return;
    const FriendMsgChange change {record, record->type, record->status};
    FriendTableSetMapId(table, record->slot, Load32(payload + 40));
    BroadcastChange(change);
}

// Code 44: {name (20), character name (20), u32 status}. A status message
// never makes an entry.
void OnStatus(const uint8_t* payload)
{
    FriendTable* const table = &g_friends.table;
    char16_t name[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    FriendCopyNameField(name, payload);
    FriendCopyNameField(characterName, payload + 40);
    FriendRecord* const record = FriendTableFind(table, name);
    if (record == nullptr)
        return;
    const FriendMsgChange change {record, record->type, record->status};
    FriendTableSetStatus(table, record->slot, FriendMapStatus(Load32(payload + 80)));
    FriendTableSetCharacterName(table, record->slot, characterName);
    BroadcastChange(change);
}

} // namespace

FriendTable* FriendGetTable() { return &g_friends.table; }

FriendRecord* FriendFindByName(const char16_t* name) { return FriendTableFind(&g_friends.table, name); }

void FriendClearTable() { FriendTableClear(&g_friends.table); }

void FriendStartup()
{
    FriendTableClear(&g_friends.table);
    EvtRegisterHandler(EVT_NETWORK, FriendOnEvent, 0);
}

void FriendShutdown()
{
    FriendSetOwnStatus(0);
    EvtUnregisterHandler(EVT_NETWORK, FriendOnEvent);
    FriendTableClear(&g_friends.table);
}

void FriendOnEvent(const EvtEvent* event, const void* data)
{
    // A record without the header's code is no friend message.
    if (event->size < kHeaderBytes || data == nullptr)
        return;
    const auto* const record = static_cast<const uint8_t*>(data);
    const uint32_t code = Load32(record);
    uint32_t need = 0;
    void (*apply)(const uint8_t*) = nullptr;
    switch (code) {
    case kCodeRequest: need = kRequestBytes; apply = OnRequestOutcome; break;
    case kCodeMap: need = kMapBytes; apply = OnMap; break;
    case kCodeStatus: need = kStatusBytes; apply = OnStatus; break;
    default: return;
    }
    if (event->size - kHeaderBytes < need) {
        LogMsg(LOG_LEVEL_WARNING, "Friend: event %u of %u bytes ignored, its payload needs %u", code, event->size - kHeaderBytes, need);
        return;
    }
    apply(record + kHeaderBytes);
}

uint32_t FriendGetOwnStatus() { return g_friends.table.ownStatus; }

void FriendSetOwnStatus(uint32_t status)
{
    ED_ASSERT(status <= 3);
    g_friends.table.ownStatus = status;
    GcSetOnlineStatus(status);
}

uint32_t FriendMapStatus(uint32_t status) { return status <= 3 ? status : FRIEND_STATUS_NONE; }

uint32_t FriendMapType(uint32_t type) { return type <= 2 ? type : kTypeNone; }
