// GcGame: the game-server session (see GcGame.h).
#include "Products/Kv/Session/GcGame.h"

#include "Base/platform/ExeAddr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgTrack.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgTables.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcRecv.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/GcSrv.h"

#include <cstring>
#include <vector>

namespace {

// Handler records (the message code, then the field slots).
struct RecvWord {   // 0 end code, 2 round-trip sample
    uint32_t code, value;
};
// The handlers read raw message records through this layout, so padding or a wider field would
// shift the values.
static_assert(sizeof(RecvWord) == 8);

struct RecvResult {   // 481
    uint32_t code, transactionId, result;
};
static_assert(sizeof(RecvResult) == 12);

// Message codes of the session's part of protocol 0.
enum : uint32_t {
    // Codes are separate for each direction: 2 is the leave message when sent and a round-trip
    // sample when received.
    SEND_LEAVE = 2,
    SEND_FRAME_TIME = 3,
    RECV_END = 0,
    RECV_FRAME_QUERY = 1,
    RECV_PING = 2,
    RECV_MESSAGE = 3,
    RECV_RESULT = 481,
};

// Declared ahead of its body because kDefaultEnv needs its address, while the body needs S(),
// which is defined after State.
void DefaultPost(uint32_t code, const void* data, uint32_t size);
void DefaultSetTimer(EvtHandler callback, uint32_t data, float delay) { EvtSetTimer(callback, data, delay); }
void DefaultKillTimer(EvtHandler callback, uint32_t data) { EvtKillTimer(callback, data); }
// Until the graphics engine reports frame rates the frame time is the default.
uint32_t DefaultPerfCounter(uint32_t, uint32_t) { return 0; }
// The agent tracker sends its pacing messages on the game connection.
void DefaultSetAgentConnection(CMsgConn* connection) { AgTrackSetContext(connection); }

constexpr GcGameEnv kDefaultEnv = {DefaultPost, DefaultSetTimer, DefaultKillTimer, DefaultPerfCounter,
                                   DefaultSetAgentConnection};

struct State {
    // Set by OnConnected and cleared by OnDestroy or GcGameReset; a socket close alone leaves it
    // set.
    CMsgConn* conn = nullptr;
    uint32_t sessionId = 0;
    // Set by GcGameOpen; cleared when the attempt fails, when the carrying record is destroyed, on
    // a reset, or by a leave that finds no connection.
    uint32_t enterTransaction = 0;
    // The first reason wins: events write it only while it is GC_GAME_END_NONE. GcGameOpen sets it
    // back to that value for a new session.
    uint32_t endCode = 0;
    uint32_t handshakeDone = 0;
    // Permits one leave message: granted when the handshake succeeds, used up by the first
    // GcGameLeave.
    uint32_t leaveAllowed = 0;
    uint32_t leaveTimer = 0;
    // Newest sample first; a zero marks the end of the used part.
    uint32_t ping[GC_GAME_PING_SAMPLES] {};
    CEvtContext* mainContext = nullptr;
    MsgFlushList* flushList = nullptr;
    GcGameEnv env = kDefaultEnv;
    std::vector<MsgHandlerEntry> handlers;
};

State& S()
{
    static State state;
    return state;
}

// The word a server record's session slot holds while the record carries
// the session's connection.
void* SessionMarker() { return &S(); }

void DefaultPost(uint32_t code, const void* data, uint32_t size)
{
    // Without a main context the notification is dropped.
    if (S().mainContext != nullptr)
        EvtPost(S().mainContext, 0, code, data, size);
}

void Post(uint32_t code, const void* data, uint32_t size) { S().env.post(code, data, size); }

// ---- Handlers ---------------------------------------------------------------------

uint32_t OnEnd(const void* record, void*)
{
    const RecvWord m = GcRecordOf<RecvWord>(record);
    State& s = S();
    // If the player has already left, the server's code is logged but does not replace the stored
    // reason.
    if (s.endCode == GC_GAME_END_NONE)
        s.endCode = m.value;
    LogMsg(LOG_LEVEL_WARNING, "Game server ended the session: code %u", m.value);
    return 0;
}

uint32_t OnFrameQuery(const void*, void*)
{
    State& s = S();
    const uint32_t rate = s.env.perfCounter(GC_GAME_FRAME_COUNTER, GC_GAME_FRAME_FORM);
    // Whole milliseconds, rounded down: a rate of 60 gives 16. A rate of 0 means none is known and
    // also must not reach the division.
    const uint32_t ms = rate != 0 ? 1000 / rate : GC_GAME_DEFAULT_FRAME_MS;
    const uintptr_t slots[] = {SEND_FRAME_TIME, ms};
    MsgSendArgs(s.conn, slots, 2);
    return 1;
}

uint32_t OnPing(const void* record, void*)
{
    const RecvWord m = GcRecordOf<RecvWord>(record);
    // A sample above the limit is not stored, yet the notification is still posted.
    if (m.value <= GC_GAME_PING_MAX)
        GcGameAddPing(m.value);
    Post(GC_NOTIFY_GAME_PING, nullptr, 0);
    return 1;
}

uint32_t OnMessage(const void* record, void*)
{
    const GcServerMessageNote n = GcServerMessageNoteOf(record);
    Post(GC_NOTIFY_GAME_MESSAGE, &n, sizeof n);
    return 1;
}

uint32_t OnResult(const void* record, void*)
{
    const RecvResult m = GcRecordOf<RecvResult>(record);
    GcRequestDone(m.transactionId, m.result);
    return 1;
}

// Called for each table entry during GcGameRegister, so a session message added to the tables
// without a case here fails at registration, not when it first arrives.
MsgHandler HandlerOf(uint32_t code)
{
    switch (code) {
    case RECV_END: return OnEnd;
    case RECV_FRAME_QUERY: return OnFrameQuery;
    case RECV_PING: return OnPing;
    case RECV_MESSAGE: return OnMessage;
    case RECV_RESULT: return OnResult;
    default: ED_FAIL("GcGame: no handler for a session message");
    }
}

// ---- Leaving ----------------------------------------------------------------------

void LeaveTimer(const EvtEvent*, const void*)
{
    // The timer has fired, so the flag is cleared first; KillLeaveTimer then has nothing to kill
    // and a later leave can arm it again.
    S().leaveTimer = 0;
    // The server did not close the connection in time. The drop only starts the closing; the
    // session state is cleared when OnDestroy runs.
    GcConnDrop(GC_KIND_GAME);
}

void KillLeaveTimer()
{
    State& s = S();
    if (s.leaveTimer) {
        s.env.killTimer(LeaveTimer, 0);
        s.leaveTimer = 0;
    }
}

// ---- Socket codes -----------------------------------------------------------------

uint32_t OnFailed()
{
    State& s = S();
    if (s.endCode == GC_GAME_END_NONE)
        s.endCode = GC_GAME_END_FAILED;
    // GcGameOpen asserts that this is zero, so a failed attempt must release it before the next
    // one.
    s.enterTransaction = 0;
    return 0;
}

uint32_t OnConnected(ExeSocket* socket, uint32_t size, const void* data, void** slot)
{
    State& s = S();
    ED_ASSERT(data != nullptr && size == sizeof(GcConnectedRecord) && slot != nullptr);
    // The game was left or ended meanwhile, or another record carries the
    // session: the socket is refused.
    if (s.endCode != GC_GAME_END_NONE || s.conn != nullptr)
        return 0;
    // Works on a local copy so that the key-agreement bytes can be wiped after use; the incoming
    // data is const.
    GcConnectedRecord record;
    std::memcpy(&record, data, sizeof record);
    uint32_t paramsSize = 0;
    const void* params = MsgGetDhParams(&paramsSize);
    // The random bytes serve as this side's secret, and GcGameOnConnect is the callback that
    // receives the handshake's result.
    s.conn = MsgConnOpen(socket, MSG_PROTOCOL_GAME, GcGameOnConnect, paramsSize, params, MSG_SECRET_BYTES,
                         record.random);
    std::memset(record.random, 0, sizeof record.random);
    ED_ASSERT(s.conn != nullptr);
    s.sessionId = record.attemptId;
    *slot = SessionMarker();
    return 1;
}

// True when the record carries the session's connection. A record whose
// socket was refused (or any other record) leaves the session alone.
bool CarriesSession(void** slot) { return slot != nullptr && *slot == SessionMarker(); }

// Records why the session ended and reports it, but keeps the connection and the slot marker,
// which OnDestroy still needs to recognise the record.
uint32_t OnClosed(void** slot)
{
    State& s = S();
    if (!CarriesSession(slot))
        return 0;
    if (s.endCode == GC_GAME_END_NONE)
        s.endCode = GC_GAME_END_CLOSED;
    // A connection closed before its handshake finished posts no game-ended notification.
    if (s.handshakeDone)
        Post(GC_NOTIFY_GAME_ENDED, &s.endCode, sizeof s.endCode);
    return 0;
}

// Closes the connection and returns the session to its unconnected state. The end code and the
// ping samples are left alone, so GcGameEndCode still gives the reason afterwards.
uint32_t OnDestroy(void** slot)
{
    State& s = S();
    if (!CarriesSession(slot))
        return 0;
    if (s.conn != nullptr)
        MsgConnClose(s.conn, 0, 0);
    s.conn = nullptr;
    *slot = nullptr;
    s.sessionId = 0;
    s.enterTransaction = 0;
    s.handshakeDone = 0;
    s.leaveAllowed = 0;
    KillLeaveTimer();
    // The agent tracker was given this connection in GcGameOnConnect and must not go on using it
    // once closed.
    s.env.setAgentConnection(nullptr);
    return 0;
}

uint32_t OnData(uint32_t size, const void* data, void** slot)
{
    if (!CarriesSession(slot))
        return 0;
    return MsgOnReceive(S().conn, data, size, nullptr);
}

}   // namespace

// ---- Set-up ---------------------------------------------------------------------------

void GcGameRegister()
{
    State& s = S();
    const MsgTableGroup* group = MsgTablesFind("session");
    ED_ASSERT(group != nullptr && group->protocol == MSG_PROTOCOL_GAME);
    // Registering again rebuilds the list instead of appending duplicates.
    s.handlers.clear();
    for (uint32_t k = 0; k < group->recvCount; ++k) {
        const MsgDef& def = group->recv[k];
        s.handlers.push_back(MsgHandlerEntry {def.codes, def.length, HandlerOf(def.codes[0])});
    }
    // The array's address is taken only after the loop, because push_back may move the entries.
    MsgRegisterProtocol(MSG_PROTOCOL_GAME, MSG_SIDE_CLIENT, group->send, group->sendCount, s.handlers.data(),
                        uint32_t(s.handlers.size()));
}

void GcGameUnregister() { MsgUnregisterProtocol(MSG_PROTOCOL_GAME, MSG_SIDE_CLIENT); }

void GcGameSetMainContext(CEvtContext* context, MsgFlushList* flushList)
{
    S().mainContext = context;
    S().flushList = flushList;
}

// The callbacks are copied, so env need not outlive the call; null restores the defaults.
void GcGameSetEnv(const GcGameEnv* env) { S().env = env != nullptr ? *env : kDefaultEnv; }

void GcGameReset()
{
    State& s = S();
    if (s.conn != nullptr)
        MsgConnClose(s.conn, 0, 0);
    s.conn = nullptr;
    s.sessionId = 0;
    s.enterTransaction = 0;
    s.endCode = 0;
    s.handshakeDone = 0;
    s.leaveAllowed = 0;
    s.leaveTimer = 0;
    std::memset(s.ping, 0, sizeof s.ping);
    s.mainContext = nullptr;
    s.flushList = nullptr;
    s.env = kDefaultEnv;
}

// ---- The enter-game request's side ------------------------------------------------------

void GcGameMakePreamble(GcGamePreamble* out, uint32_t value1, uint32_t value2, uint32_t value3,
                        uint32_t value4, uint32_t value5, const uint8_t* account, const uint8_t* character)
{
    ED_ASSERT(out != nullptr);
    // Fields not set below, and the account or character when its pointer is null, go out as
    // zeros.
    std::memset(out, 0, sizeof *out);
    out->server = 5;
    out->size = 12;
    out->build = GC_BUILD_NUMBER;
    out->one = 1;
    out->value1 = value1;
    out->value2 = value2;
    out->value3 = value3;
    if (account != nullptr)
        std::memcpy(out->account, account, sizeof out->account);
    if (character != nullptr)
        std::memcpy(out->character, character, sizeof out->character);
    out->value4 = value4;
    out->value5 = value5;
}

void GcGameOpen(uint32_t transactionId, const NetAddr* address, uint32_t size, const void* preamble)
{
    State& s = S();
    ED_ASSERT(s.enterTransaction == 0);
    ED_ASSERT(address != nullptr);
    s.enterTransaction = transactionId;
    // OnConnected refuses every socket while another end code stands, so this must be reset before
    // a new connection can be accepted.
    s.endCode = GC_GAME_END_NONE;
    GcConnOpenGame(address, preamble, size);
}

uint32_t GcGameIsOpening() { return S().enterTransaction != 0 ? 1 : 0; }

uint32_t GcGameEndCode() { return S().endCode; }

void GcGameClearPing() { std::memset(S().ping, 0, sizeof S().ping); }

// ---- Queries and leaving ----------------------------------------------------------------

CMsgConn* GcGetGameConnection() { return S().conn; }

void GcPollConnection()
{
    CMsgConn* const conn = S().conn;
    // Pending messages are flushed only once the connection is keyed and sending is enabled;
    // before that the call does nothing.
    if (conn != nullptr && conn->state == MSG_CONN_KEYED && conn->sendEnabled != 0)
        MsgFlushPending(conn);
}

void GcGetPing(uint32_t* latest, uint32_t* average)
{
    ED_ASSERT(latest != nullptr && average != nullptr);
    const State& s = S();
    uint64_t sum = 0;
    uint32_t count = 0;
    // Stops at the first zero so that unused slots do not pull the average down: samples 40, 50,
    // 60 and then 0 give latest 40 and average 50.
    while (count < GC_GAME_PING_SAMPLES && s.ping[count] != 0)
        sum += s.ping[count++];
    *latest = s.ping[0];
    *average = count != 0 ? uint32_t(sum / count) : 0;
}

// Asks the server to end the session, then waits a limited time for the close. With no connection
// yet, it drops the attempt instead.
void GcGameLeave()
{
    State& s = S();
    if (s.endCode == GC_GAME_END_NONE)
        s.endCode = GC_GAME_END_LEFT;
    if (s.leaveAllowed) {
        // Cleared before sending, so a second call sends no second leave message.
        s.leaveAllowed = 0;
        const uintptr_t slots[] = {SEND_LEAVE};
        MsgSendArgs(s.conn, slots, 1);
        // Sends the message now instead of leaving it for the next GcPollConnection.
        MsgFlushPending(s.conn);
    }
    if (s.conn == nullptr) {
        // An attempt closed while its connect completes is reported neither
        // as connected nor as failed, so the pending enter-game transaction
        // ends here; otherwise the next enter-game request would wait for ever.
        GcConnDrop(GC_KIND_GAME);
        s.enterTransaction = 0;
        return;
    }
    // A repeated leave keeps the first deadline instead of extending it.
    if (s.leaveTimer)
        return;
    s.env.setTimer(LeaveTimer, 0, GC_GAME_LEAVE_SECONDS);
    s.leaveTimer = 1;
}

// ---- Socket callback ----------------------------------------------------------------------

uint32_t GcGameOnSocketEvent(uint32_t code, ExeSocket* socket, uint32_t size, const void* data, void** session)
{
    switch (code) {
    case GC_SOCKET_FAILED: return OnFailed();
    case GC_SOCKET_CONNECTED: return OnConnected(socket, size, data, session);
    case GC_SOCKET_CLOSED: return OnClosed(session);
    case GC_SOCKET_DESTROY: return OnDestroy(session);
    case GC_SOCKET_DATA: return OnData(size, data, session);
    default: ED_FAIL("GcGameOnSocketEvent: unknown code");
    }
}

uint32_t GcGameOnConnect(void*, uint32_t code)
{
    State& s = S();
    // On a 0 the handshake flags stay clear, so a later close posts no game-ended notification and
    // a leave sends no message.
    if (GcRequestDone(s.enterTransaction, code) == 0)
        return 0;
    MsgConnSetDelay(s.conn, 0);
    MsgConnSetFlushList(s.conn, s.flushList);
    MsgConnSetRateLimit(s.conn, 3000, 12);
    s.handshakeDone = 1;
    s.leaveAllowed = 1;
    // The tracker gets the connection only now, after the handshake, since it sends its own
    // messages on it.
    s.env.setAgentConnection(s.conn);
    return 1;
}

void GcGameAddPing(uint32_t ms)
{
    State& s = S();
    // The ranges overlap, hence memmove. The oldest sample falls off the end: with four slots,
    // adding 30 to 40, 50, 60, 70 leaves 30, 40, 50, 60.
    std::memmove(s.ping + 1, s.ping, sizeof s.ping - sizeof s.ping[0]);
    s.ping[0] = ms;
}

uint32_t GcGameLeaveTimerArmed() { return S().leaveTimer; }
