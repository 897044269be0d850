// The server records and the main context's handler of the network event.
#include "Products/Kv/Session/GcSrv.h"

#include "Base/platform/ExeSocket.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Shell/EvtApi.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// One connected socket's record, from notification 5 until notification 7.
struct GcSrvRecord {
    // Keys both the table lookup and the id comparison in Find.
    uint32_t id;                 // the attempt id: key of the notifications
    HashEntry entry;             // link in the record table (hash of id)
    ExeSocket* socket;           // null in playback
    CGcConnAttempt* attempt;     // null in playback
    void* session;               // filled by the kind's callback
    GcSrvSocketProc proc;        // the kind's callback
};

// The record table and the two test replacements. A null callback means the session's own
// function; ProcOf chooses when a record is opened or a failure arrives, so records already open
// keep the callback copied into them.
struct SrvState {
    Hash records;
    GcSrvSocketProc game = nullptr;
    GcSrvSocketProc auth = nullptr;

    // The table is intrusive: given the offset of entry it can work from record addresses, so its
    // lookups return the records themselves and Find can cast the result directly.
    SrvState() { HashInit(&records, static_cast<int32_t>(offsetof(GcSrvRecord, entry)), 8); }
};

SrvState& State()
{
    // Built in place on the first call and not destroyed at exit, so code running during static
    // destruction can still use the table.
    alignas(SrvState) static unsigned char storage[sizeof(SrvState)];
    static SrvState* const state = new (storage) SrvState();
    return *state;
}

// The callback of a kind; null for a kind that names no session.
GcSrvSocketProc ProcOf(uint32_t kind)
{
    const SrvState& s = State();
    if (kind == GC_KIND_GAME)
        return s.game != nullptr ? s.game : GcGameOnSocketEvent;
    if (kind == GC_KIND_AUTH)
        return s.auth != nullptr ? s.auth : GcAuthOnSocket;
    return nullptr;
}

GcSrvRecord* Find(uint32_t key)
{
    SrvState& s = State();
    // Different ids can share a hash, so each entry found is compared by id before it counts as a
    // match.
    for (void* e = HashFindFirst(&s.records, HashKey32(key)); e != nullptr; e = HashFindNext(&s.records, e)) {
        auto* const record = static_cast<GcSrvRecord*>(e);
        if (record->id == key)
            return record;
    }
    return nullptr;
}

// Code 3, the attempt's reference, the table link and the record.
void DestroyRecord(GcSrvRecord* record)
{
    // The callback runs first, while the session slot and the attempt still exist. The link lies
    // inside the record, so it must leave the table before the delete.
    record->proc(GC_SOCKET_DESTROY, record->socket, 0, nullptr, &record->session);
    GcConnRelease(record->attempt);
    HashRemove(&State().records, record);
    delete record;
}

// Notification 4: the kind's callback with code 0.
void OnFailed(uint32_t size, const uint8_t* data)
{
    uint32_t kind = 0;
    if (size < sizeof kind) {
        LogMsg(LOG_LEVEL_ERROR, "GcSrv: failure notification of %u bytes ignored", size);
        return;
    }
    std::memcpy(&kind, data, sizeof kind);
    const GcSrvSocketProc proc = ProcOf(kind);
    if (proc == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GcSrv: failure of unknown server kind %u ignored", kind);
        return;
    }
    // A failed attempt has no record, so the callback gets a temporary slot; whatever it stores
    // there is dropped on return.
    void* session = nullptr;
    proc(GC_SOCKET_FAILED, nullptr, sizeof kind, &kind, &session);
}

// Notification 5 as it was posted (its size checked, copied to be aligned).
void OnConnected(uint32_t size, const uint8_t* data)
{
    if (size != sizeof(GcConnectedRecord)) {
        LogMsg(LOG_LEVEL_ERROR, "GcSrv: connected record of %u bytes ignored", size);
        return;
    }
    GcConnectedRecord record;
    std::memcpy(&record, data, sizeof record);
    GcSrvOpen(&record);
}

}  // namespace

void GcSrvRegister()
{
    EvtRegisterHandler(EVT_NETWORK, GcSrvOnEvent, 1);
}

void GcSrvOnEvent(const EvtEvent* event, const void* data)
{
    // The header is three 32-bit words: code, key and payload size. Requiring 12 bytes first also
    // keeps the subtraction below from wrapping; a 20-byte event that states 100 payload bytes
    // yields 8.
    if (event->size < 12 || data == nullptr)
        return;
    uint32_t header[3];
    std::memcpy(header, data, sizeof header);
    const uint32_t code = header[0];
    const uint32_t key = header[1];
    const uint8_t* const bytes = static_cast<const uint8_t*>(data) + sizeof header;
    // The stated size never reaches past the event.
    const uint32_t size = header[2] <= event->size - 12 ? header[2] : event->size - 12;
    switch (code) {
    case GC_NOTIFY_FAILED:
        OnFailed(size, bytes);
        break;
    case GC_NOTIFY_CONNECTED:
        OnConnected(size, bytes);
        break;
    case GC_NOTIFY_CLOSED:
        GcSrvClose(key);
        break;
    case GC_NOTIFY_DESTROY:
        GcSrvDestroy(key);
        break;
    case GC_NOTIFY_DATA:
        GcSrvOnData(key, bytes, size);
        break;
    // Nothing is dispatched, but the break still marks the event handled and runs the request
    // queue, unlike the return for unknown codes.
    case GC_NOTIFY_LOOKUP:
        break;
    default:
        return;
    }
    if (event->consumed != nullptr)
        *event->consumed = 1;
    GcProcessRequests();
}

void GcSrvOpen(const GcConnectedRecord* connected)
{
    ED_ASSERT(connected != nullptr);
    const GcSrvSocketProc proc = ProcOf(connected->kind);
    if (proc == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GcSrv: connection of unknown server kind %u ignored", connected->kind);
        return;
    }
    const bool playback = EvtIsPlayback() != 0;
    // The parentheses zero the record, so the callback finds a null session slot on code 1.
    auto* const record = new GcSrvRecord();
    record->id = connected->attemptId;
    record->socket = playback ? nullptr : connected->socket;
    record->attempt = playback ? nullptr : connected->attempt;
    record->proc = proc;
    SrvState& s = State();
    HashEntryInit(&s.records, record);
    // Added before the callback runs, so that code reached from it can already find the record by
    // key.
    HashAdd(&s.records, record, HashKey32(record->id));
    const uint32_t accepted =
        proc(GC_SOCKET_CONNECTED, record->socket, sizeof *connected, connected, &record->session);
    // A refused record stays in the table and leaves later through DestroyRecord. In playback the
    // null socket skips the shutdown.
    if (accepted == 0 && record->socket != nullptr)
        SocketShutdown(record->socket, 1);
}

void GcSrvClose(uint32_t key)
{
    GcSrvRecord* const record = Find(key);
    if (record == nullptr)
        return;
    record->proc(GC_SOCKET_CLOSED, record->socket, 0, nullptr, &record->session);
    // Destruction is posted, not done here, so it comes with a later event. After the callback
    // just the key is used, not the record.
    CEvtContext* const context = EvtGetContext();
    if (context != nullptr)
        EvtPost(context, key, GC_NOTIFY_DESTROY, nullptr, 0);
}

void GcSrvDestroy(uint32_t key)
{
    GcSrvRecord* const record = Find(key);
    if (record != nullptr)
        DestroyRecord(record);
}

void GcSrvOnData(uint32_t key, const void* bytes, uint32_t size)
{
    GcSrvRecord* const record = Find(key);
    if (record == nullptr)
        return;
    if (record->proc(GC_SOCKET_DATA, record->socket, size, bytes, &record->session) == 0 &&
        record->socket != nullptr)
        SocketShutdown(record->socket, 1);
}

void GcSrvShutdownAll()
{
    SrvState& s = State();
    // The step to the next entry reads the current record after its shutdown call, so no record
    // may be deleted during this walk.
    for (void* e = HashFirst(&s.records); e != nullptr; e = HashNext(&s.records, e)) {
        auto* const record = static_cast<GcSrvRecord*>(e);
        if (record->socket != nullptr)
            SocketShutdown(record->socket, 1);
    }
}

void GcSrvDestroyAll()
{
    SrvState& s = State();
    // Each pass removes the first record and starts over, because a step from a freed record would
    // read released memory.
    while (void* e = HashFirst(&s.records))
        DestroyRecord(static_cast<GcSrvRecord*>(e));
}

void GcSrvTestSetProcs(GcSrvSocketProc game, GcSrvSocketProc auth)
{
    SrvState& s = State();
    s.game = game;
    s.auth = auth;
}

uint32_t GcSrvTestCount()
{
    return HashCount(&State().records);
}
