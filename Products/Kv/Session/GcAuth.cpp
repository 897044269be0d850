// GcAuth: the authentication-server session (see GcAuth.h).
#include "Products/Kv/Session/GcAuth.h"

#include "Base/compress/CmpApi.h"
#include "Base/platform/ExeAddr.h"
#include "Base/platform/ExeTime.h"
#include "Base/platform/OsSystemInfo.h"
#include "Base/rtl/CptRandom.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Host/HostText.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgTables.h"
#include "Products/Kv/Session/Acct.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcRecv.h"
#include "Products/Kv/Session/GcSrv.h"
#include "Products/Kv/Shell/Param.h"

#include <cstring>
#include <vector>

namespace {

// Archive record (2, 1): the machine identifier.
struct MachineIdRecord {
    uint8_t id[16];
    // Counts how many identifiers have been made for this archive. GcAuthMachineId stops replacing
    // the identifier once this reaches 3.
    uint32_t generation;
    // Hash of the computer name at the time the identifier was made; a different hash later is
    // what prompts a new identifier.
    uint32_t nameHash;
};
// ReadRecord accepts only a record of exactly this size, so a layout change would make stored
// identifiers unreadable and start again at generation 1.
static_assert(sizeof(MachineIdRecord) == 24);

// Archive record (2, 2): the last good address and when it was stored.
#pragma pack(push, 1)
struct AddressRecord {
    NetAddr address;
    // TimeGetSeconds at the moment of storing; GcAuthLastGoodAddress works out the record's age
    // from it.
    uint32_t seconds;
};
#pragma pack(pop)
static_assert(sizeof(AddressRecord) == 28);

// Handler records (the message code, then the field slots).
struct RecvHello {
    uint32_t code, challenge, motdGroup, extendedLogin, libraryRequest;
};
static_assert(sizeof(RecvHello) == 20);

// Unlike the other handler records, this one is read in place and not copied. The bytes start at
// offset 8, and only the first count of them belong to the piece.
struct RecvMotdPiece {
    uint32_t code, count;
    uint8_t bytes[4096];
};

struct RecvNotice {   // 0xb
    uint32_t code, number;
    char16_t first[20], second[20];
};
static_assert(sizeof(RecvNotice) == 88);

struct RecvText {   // 0xc
    uint32_t code, number;
    char16_t name[20], text[256];
};
static_assert(sizeof(RecvText) == 560);

struct RecvFriend {   // 0x20, 0x21
    uint32_t code, number, number16, first8, second8;
    char16_t name[20];
};
static_assert(sizeof(RecvFriend) == 60);

// Notification records.
struct NotifyNotice {
    char16_t first[20], second[20];
    uint32_t number;
};
static_assert(sizeof(NotifyNotice) == 84);

// The field order differs from RecvFriend (number16 comes last here), so OnFriendState copies
// field by field and a plain memcpy would mix them up.
struct NotifyFriend {
    char16_t name[20];
    uint32_t number, first8, second8, number16;
};
static_assert(sizeof(NotifyFriend) == 56);

// Declared ahead of its body because kDefaultEnv needs its address, State needs kDefaultEnv, and
// the body needs State.
void DefaultPost(uint32_t code, const void* data, uint32_t size);
void DefaultSetTimer(EvtHandler callback, uint32_t data, float delay) { EvtSetTimer(callback, data, delay); }
void DefaultKillTimer(EvtHandler callback, uint32_t data) { EvtKillTimer(callback, data); }

constexpr GcAuthEnv kDefaultEnv = {DefaultPost, DefaultSetTimer, DefaultKillTimer};

// The one set of data that the functions here share through S(). A session enters the list in
// GcAuthOpen, may become current in OnHello, stops being current in GcAuthLost or GcAuthForget,
// and leaves the list in DestroySession.
struct State {
    // Owns the sessions allocated by GcAuthOpen; current points to one of these or is null.
    std::vector<GcAuthSession*> sessions;
    GcAuthSession* current = nullptr;
    // Number of sessions that still carry GC_AUTH_HELLO_PENDING. The flag and this count must
    // change together, or GcAuthHelloPending and GcAuthStatus report a wait that has ended.
    uint32_t pendingCount = 0;
    uint32_t extendedLogin = 0;
    // Opened by GcAuthRegister and held only until the first SendMotdCrc has hashed it.
    HFile motdFile = nullptr;
    uint32_t motdCrc = 0;
    NetAddr lastGood {};
    // Set only by a successful store, not by a load. A loaded address is therefore read again at
    // the next query, and the first store is not skipped as a repeat, so it renews the stored
    // time.
    uint32_t lastGoodValid = 0;
    uint8_t machineId[16] {};
    uint32_t machineIdState = 0;   // 0 not made, 1 valid, 2 could not be made
    OsSystemInfo systemInfo {};
    uint32_t systemInfoMade = 0;
    CEvtContext* mainContext = nullptr;
    MsgFlushList* flushList = nullptr;
    GcAuthEnv env = kDefaultEnv;
    GcAuthRequestSink sink = nullptr;
    uint32_t language = 0;
    uint32_t passwordLength = 0;
    // Kept here so that the array handed to MsgRegisterProtocol outlives GcAuthRegister.
    std::vector<MsgHandlerEntry> handlers;
};

State& S()
{
    static State state;
    return state;
}

// Notifications are dropped while no main context is set.
void DefaultPost(uint32_t code, const void* data, uint32_t size)
{
    if (S().mainContext != nullptr)
        EvtPost(S().mainContext, 0, code, data, size);
}

void Post(uint32_t code, const void* data, uint32_t size) { S().env.post(code, data, size); }

// Reads the state at the time of the call, so callers must update the current session and its
// flags first.
void PostLoginState()
{
    const uint32_t loggedIn = GcAuthIsLoggedIn();
    Post(GC_NOTIFY_LOGIN_STATE, &loggedIn, sizeof loggedIn);
}

// Copies a terminated text of at most n - 1 characters into a zeroed buffer of n.
void CopyText(char16_t* out, uint32_t n, const char16_t* text)
{
    // Clearing the whole buffer keeps the characters after the terminator at zero, since the
    // records are posted at full size.
    std::memset(out, 0, n * sizeof(char16_t));
    StrCopyW(out, text, n);
}

// ---- Archive records --------------------------------------------------------------

// Reads record (file, stream) when it has exactly size bytes.
bool ReadRecord(uint32_t stream, void* out, uint32_t size)
{
    const HFile file = FileOpenInArchive(nullptr, GC_AUTH_RECORD_FILE, stream, FILE_OPEN_READ, nullptr);
    if (file == nullptr)
        return false;
    uint32_t got = 0;
    const void* content = FileLoad(file, &got);
    const bool ok = content != nullptr && got == size;
    if (ok)
        std::memcpy(out, content, size);
    // The content comes from the open file, so it is unloaded before the handle is closed.
    if (content != nullptr)
        FileUnload(file, content);
    HandleClose(file);
    return ok;
}

bool WriteRecord(uint32_t stream, const void* data, uint32_t size)
{
    const HFile file = FileOpenInArchive(nullptr, GC_AUTH_RECORD_FILE, stream, FILE_OPEN_WRITE, nullptr);
    if (file == nullptr)
        return false;
    FileWrite(file, data, size);
    HandleClose(file);
    return true;
}

bool HaveArchive() { return ArchiveGetDefaultNative() != nullptr; }

// ---- Keep-alive -------------------------------------------------------------------

void SendKeepAlive();

void KeepAliveTimer(const EvtEvent* /*event*/, const void* data)
{
    uint32_t id = 0;
    std::memcpy(&id, data, sizeof id);
    // A tick meant for an earlier session carries another id and is ignored, so it cannot start a
    // second chain of keep-alives on the current one.
    if (S().current != nullptr && S().current->id == id)
        SendKeepAlive();
}

// Needs a current session. Each call sends one message and sets the timer for the next, so the
// chain runs until StopBeingCurrent kills the timer.
void SendKeepAlive()
{
    GcAuthSession* const session = S().current;
    // Setting the lowest bit keeps the time from ever being sent as zero: 5000 goes out as 5001,
    // and 0 as 1.
    const uintptr_t slots[] = {0, uintptr_t(ExeTimeGetMs() | 1u)};
    MsgSendArgs(session->conn, slots, 2);
    S().env.setTimer(KeepAliveTimer, session->id, GC_AUTH_KEEPALIVE_SECONDS);
}

// Does nothing for a session that is not current, so it can be called for whichever session is
// lost. The connection stays open; the timer is killed with the same callback and id it was set
// with.
void StopBeingCurrent(GcAuthSession* session)
{
    if (S().current != session)
        return;
    S().current = nullptr;
    S().env.killTimer(KeepAliveTimer, session->id);
}

// ---- Message of the day -----------------------------------------------------------

void SendMotdCrc()
{
    State& s = S();
    if (s.motdFile != nullptr) {
        uint32_t size = 0;
        const void* content = FileLoad(s.motdFile, &size);
        if (content != nullptr) {
            s.motdCrc = CrcCompute(0, content, size);
            FileUnload(s.motdFile, content);
        }
        HandleClose(s.motdFile);
        s.motdFile = nullptr;
    }
    const uintptr_t slots[] = {35, s.motdCrc};
    MsgSendArgs(s.current->conn, slots, 2);
}

// Resets the size and capacity too, so the session can collect another transfer from the start;
// this also clears the mark of an overlong one.
void FreePieces(GcAuthSession* session)
{
    if (session->pieces != nullptr)
        MemFree(session->pieces);
    session->pieces = nullptr;
    session->pieceBytes = 0;
    session->pieceCapacity = 0;
}

// Applies a finished transfer: checks the header and sizes before anything
// is decompressed, then the CRC; only a sound file replaces file 10.
void ApplyMotd(const uint8_t* bytes, uint32_t count)
{
    // The header is two 4-byte values, the unpacked size and the CRC of the unpacked bytes. This
    // test also catches a transfer without pieces, where bytes is null.
    if (count < 8) {
        LogMsg(LOG_LEVEL_WARNING, "Message of the day discarded: %u bytes", count);
        return;
    }
    uint32_t size = 0;
    uint32_t crc = 0;
    std::memcpy(&size, bytes, 4);
    std::memcpy(&crc, bytes + 4, 4);
    const uint32_t compressed = count - 8;
    // The size bound limits the allocation below. Compressed data longer than its result is
    // refused as well: 108 bytes received leave 100 compressed, so a stated size of 80 is
    // discarded.
    if (size > GC_AUTH_MOTD_MAX || compressed > size) {
        LogMsg(LOG_LEVEL_WARNING, "Message of the day discarded: size %u, %u compressed bytes", size, compressed);
        return;
    }
    // The extra byte keeps the vector non-empty when size is 0, so data() still gives a usable
    // pointer for the CRC.
    std::vector<uint8_t> out(size + 1);
    if (size != 0 && !CmpDecompress(out.data(), size, bytes + 8, compressed, nullptr, 0)) {
        LogMsg(LOG_LEVEL_WARNING, "Message of the day discarded: bad compressed data");
        return;
    }
    if (CrcCompute(0, out.data(), size) != crc) {
        LogMsg(LOG_LEVEL_WARNING, "Message of the day discarded: CRC mismatch");
        return;
    }
    if (!HaveArchive())
        return;
    // A size of zero with a matching CRC means that there is no message any more, so the stored
    // file is removed.
    if (size == 0) {
        ArchiveFileDelete(nullptr, GC_AUTH_MOTD_FILE);
    } else {
        const HFile file = FileOpenId(GC_AUTH_MOTD_FILE, FILE_OPEN_WRITE, nullptr);
        if (file == nullptr)
            return;
        FileWrite(file, out.data(), size);
        HandleClose(file);
    }
    // Updated only after the delete or write. A discarded transfer keeps the old value, and the
    // next hello is answered with the CRC of the text still held.
    S().motdCrc = crc;
}

void AppendPiece(GcAuthSession* session, const uint8_t* bytes, uint32_t count)
{
    // Pieces past the bound can only make a transfer that is discarded.
    if (session->pieceBytes + count > GC_AUTH_MOTD_PIECES_MAX) {
        // Logs only on first crossing the bound; afterwards pieceBytes is already above it.
        if (session->pieceBytes <= GC_AUTH_MOTD_PIECES_MAX)
            LogMsg(LOG_LEVEL_WARNING, "Message of the day transfer over %u bytes", GC_AUTH_MOTD_PIECES_MAX);
        // One past the bound serves as a mark: each further piece fails the test above, and
        // OnMotdPiece discards the transfer when it ends.
        session->pieceBytes = GC_AUTH_MOTD_PIECES_MAX + 1;
        return;
    }
    if (session->pieceBytes + count > session->pieceCapacity) {
        // Doubles from 256 until the piece fits. With 200 bytes held and 800 arriving, 1000 are
        // needed, so the capacity goes 256, 512, 1024.
        uint32_t capacity = session->pieceCapacity ? session->pieceCapacity : 256;
        while (capacity < session->pieceBytes + count)
            capacity *= 2;
        uint8_t* grown = static_cast<uint8_t*>(MemAlloc(capacity, 0, __FILE_NAME__, __LINE__));
        if (session->pieceBytes != 0)
            std::memcpy(grown, session->pieces, session->pieceBytes);
        if (session->pieces != nullptr)
            MemFree(session->pieces);
        session->pieces = grown;
        session->pieceCapacity = capacity;
    }
    std::memcpy(session->pieces + session->pieceBytes, bytes, count);
    session->pieceBytes += count;
}

// ---- Handlers ---------------------------------------------------------------------

GcAuthSession* SessionOf(void* user) { return static_cast<GcAuthSession*>(user); }

// Nothing needs doing on receipt, as the client's own keep-alives are driven by the timer and not
// by the server's.
uint32_t OnKeepAlive(const void*, void*) { return 1; }

uint32_t OnHello(const void* record, void* user)
{
    State& s = S();
    GcAuthSession* const session = SessionOf(user);
    const RecvHello m = GcRecordOf<RecvHello>(record);
    s.extendedLogin = m.extendedLogin;
    LogMsg(LOG_LEVEL_WARNING, "Auth server portal use request = %u", m.libraryRequest);
    // Either parameter, when already set, overrides the server's request; the server decides only
    // if neither is.
    if (!ParamGetFlag(PARAM_OLDAUTH) && !ParamGetFlag(PARAM_NEWAUTH))
        ParamSetFlag(PARAM_NEWAUTH, m.libraryRequest);
    // MakeProof mixes this into later login and account requests, so it is stored before the
    // session can become current.
    session->challenge = m.challenge;
    // The first session to receive a hello wins. Current must be set before the two sends, because
    // both take their connection from it.
    if (s.current == nullptr) {
        s.current = session;
        SendKeepAlive();
        SendMotdCrc();
        if (session->flags & GC_AUTH_HELLO_PENDING) {
            session->flags &= ~GC_AUTH_HELLO_PENDING;
            --s.pendingCount;
        }
    }
    // Posted for each hello, whether or not this session became the current one.
    Post(GC_NOTIFY_AUTH_HELLO, &m.motdGroup, sizeof m.motdGroup);
    return 1;
}

uint32_t OnMotdPiece(const void* record, void* user)
{
    GcAuthSession* const session = SessionOf(user);
    const RecvMotdPiece* m = static_cast<const RecvMotdPiece*>(record);
    uint32_t count = 0;
    // Copied out bytewise, so the record needs no particular alignment.
    std::memcpy(&count, &m->count, sizeof count);
    // A piece with count zero marks the end of the transfer; anything else is collected.
    if (count != 0) {
        AppendPiece(session, static_cast<const uint8_t*>(record) + 8, count);
        return 1;
    }
    if (session->pieceBytes > GC_AUTH_MOTD_PIECES_MAX)
        LogMsg(LOG_LEVEL_WARNING, "Message of the day discarded: transfer too long");
    else
        ApplyMotd(session->pieces, session->pieceBytes);
    // Pieces are freed and the notification posted whether the text was applied or discarded, so
    // GC_NOTIFY_MOTD means only that the transfer has ended.
    FreePieces(session);
    Post(GC_NOTIFY_MOTD, nullptr, 0);
    return 1;
}

uint32_t OnNotice(const void* record, void*)
{
    const RecvNotice m = GcRecordOf<RecvNotice>(record);
    NotifyNotice n {};
    CopyText(n.first, 20, m.first);
    CopyText(n.second, 20, m.second);
    n.number = m.number;
    Post(GC_NOTIFY_SERVER_NOTICE, &n, sizeof n);
    return 1;
}

uint32_t OnText(const void* record, void*)
{
    const RecvText m = GcRecordOf<RecvText>(record);
    // {number, name (20), text}: the text's bytes and its terminator.
    uint8_t out[4 + 40 + 512] {};
    std::memcpy(out, &m.number, 4);
    std::memcpy(out + 4, m.name, 40);
    const uint32_t length = StrLenW(m.text);
    std::memcpy(out + 44, m.text, 2 * length);
    Post(GC_NOTIFY_SERVER_TEXT, out, 2 * length + 46);
    return 1;
}

uint32_t OnMessage(const void* record, void*)
{
    const GcServerMessageNote n = GcServerMessageNoteOf(record);
    Post(GC_NOTIFY_SERVER_MESSAGE, &n, sizeof n);
    return 1;
}

uint32_t OnFriendState(const void* record, void*)
{
    const RecvFriend m = GcRecordOf<RecvFriend>(record);
    NotifyFriend n {};
    CopyText(n.name, 20, m.name);
    n.number = m.number;
    n.first8 = m.first8;
    n.second8 = m.second8;
    n.number16 = m.number16;
    // Both message codes share this handler and record layout; only the notification code tells
    // them apart.
    Post(m.code == 0x20 ? GC_NOTIFY_FRIEND_ONLINE : GC_NOTIFY_FRIEND_OFFLINE, &n, sizeof n);
    return 1;
}

// Gathered once and kept until GcAuthReset. The pointer refers to the shared state, so it stays
// valid after the call.
const OsSystemInfo* SystemInfo()
{
    State& s = S();
    if (!s.systemInfoMade) {
        OsGetSystemInfo(&s.systemInfo);
        s.systemInfoMade = 1;
    }
    return &s.systemInfo;
}

uint32_t OnLoginData(const void* record, void* user)
{
    State& s = S();
    GcAuthSession* const session = SessionOf(user);
    // The sink sees the login data first. If it refuses, nothing is sent and the session is not
    // marked as logged in.
    if (s.sink != nullptr && !s.sink(0x11, record, session))
        return 0;
    // The two flags limit each of these messages to one per session, even when a second login
    // follows a logout on the same connection.
    if (!(session->flags & GC_AUTH_SYSINFO_SENT)) {
        session->flags |= GC_AUTH_SYSINFO_SENT;
        const uintptr_t info[] = {15, sizeof(OsSystemInfo), uintptr_t(SystemInfo()), uintptr_t(GcAuthMachineId())};
        MsgSendArgs(session->conn, info, 4);
    }
    if (!(session->flags & GC_AUTH_CLIENT_INFO_SENT)) {
        session->flags |= GC_AUTH_CLIENT_INFO_SENT;
        const uintptr_t client[] = {19, HostGetVersion(), s.passwordLength};
        MsgSendArgs(session->conn, client, 3);
    }
    session->flags |= GC_AUTH_LOGGED_IN;
    return 1;
}

// Takes the codes without a handler of their own. With no sink set, replies are accepted and
// ignored.
uint32_t OnRequestReply(const void* record, void* user)
{
    const GcAuthRequestSink sink = S().sink;
    if (sink == nullptr)
        return 1;
    uint32_t code = 0;
    std::memcpy(&code, record, sizeof code);
    return sink(code, record, SessionOf(user));
}

MsgHandler HandlerOf(uint32_t code)
{
    switch (code) {
    case 0: return OnKeepAlive;
    case 1: return OnHello;
    case 0xb: return OnNotice;
    case 0xc: return OnText;
    case 0xd: return OnMessage;
    case 0x11: return OnLoginData;
    case 0x17: return OnMotdPiece;
    case 0x20:
    case 0x21: return OnFriendState;
    default: return OnRequestReply;
    }
}

// ---- Connection callback ----------------------------------------------------------

uint32_t OnConnect(void* user, uint32_t code)
{
    if (code != 0)
        return 0;
    State& s = S();
    GcAuthSession* const session = SessionOf(user);
    char16_t userName[32] {};
    char16_t computerName[32] {};
    OsGetUserName(32, userName);
    OsGetComputerName(32, computerName);
    const uintptr_t hello[] = {1, uintptr_t(userName), uintptr_t(computerName)};
    MsgSendArgs(session->conn, hello, 3);
    const uintptr_t version[] = {2, GC_BUILD_NUMBER, uintptr_t(GcAuthMachineId())};
    MsgSendArgs(session->conn, version, 3);
    if (s.language != 0) {
        const uintptr_t language[] = {22, s.language};
        MsgSendArgs(session->conn, language, 2);
    }
    MsgFlushPending(session->conn);
    MsgConnSetDelay(session->conn, 0);
    MsgConnSetFlushList(session->conn, s.flushList);
    MsgConnSetRateLimit(session->conn, 3000, 12);
    return 1;
}

void DestroySession(GcAuthSession* session)
{
    State& s = S();
    // Goes first, while the session is still whole, to release its share of pendingCount, current
    // and the timer. Report is 0, so destroying a session posts no login state.
    GcAuthLost(session, 0);
    if (session->conn != nullptr)
        MsgConnClose(session->conn, 0, 0);
    FreePieces(session);
    for (size_t k = 0; k < s.sessions.size(); ++k) {
        if (s.sessions[k] == session) {
            s.sessions.erase(s.sessions.begin() + static_cast<ptrdiff_t>(k));
            break;
        }
    }
    MemFree(session);
}

}   // namespace

// ---- Set-up ---------------------------------------------------------------------------

void GcAuthRegister()
{
    State& s = S();
    const MsgTableGroup* group = MsgTablesFind("auth");
    ED_ASSERT(group != nullptr);
    s.handlers.clear();
    for (uint32_t k = 0; k < group->recvCount; ++k) {
        const MsgDef& def = group->recv[k];
        s.handlers.push_back(MsgHandlerEntry {def.codes, def.length, HandlerOf(def.codes[0])});
    }
    // The vector must be complete by now, because a later push_back could move the array passed
    // here.
    MsgRegisterProtocol(MSG_PROTOCOL_AUTH, MSG_SIDE_CLIENT, group->send, group->sendCount, s.handlers.data(),
                        uint32_t(s.handlers.size()));
    if (s.motdFile == nullptr && HaveArchive())
        s.motdFile = FileOpenId(GC_AUTH_MOTD_FILE, FILE_OPEN_READ, nullptr);
}

void GcAuthUnregister()
{
    State& s = S();
    MsgUnregisterProtocol(MSG_PROTOCOL_AUTH, MSG_SIDE_CLIENT);
    if (s.motdFile != nullptr)
        HandleClose(s.motdFile);
    s.motdFile = nullptr;
}

void GcAuthSetMainContext(CEvtContext* context, MsgFlushList* flushList)
{
    S().mainContext = context;
    S().flushList = flushList;
}

// The structure is copied, so the caller's need not live on; null restores the defaults.
void GcAuthSetEnv(const GcAuthEnv* env) { S().env = env != nullptr ? *env : kDefaultEnv; }

void GcAuthSetRequestSink(GcAuthRequestSink sink) { S().sink = sink; }

void GcAuthSetLanguage(uint32_t language) { S().language = language; }

void GcAuthSetPasswordLength(uint32_t length) { S().passwordLength = length; }

void GcAuthReset()
{
    State& s = S();
    // DestroySession removes the session from the list, which is what ends this loop. It must run
    // before env is reset, so that the timer is killed through the same environment that set it.
    while (!s.sessions.empty())
        DestroySession(s.sessions.back());
    if (s.motdFile != nullptr)
        HandleClose(s.motdFile);
    s.motdFile = nullptr;
    s.current = nullptr;
    s.pendingCount = 0;
    s.extendedLogin = 0;
    s.motdCrc = 0;
    s.lastGood = NetAddr {};
    s.lastGoodValid = 0;
    std::memset(s.machineId, 0, sizeof s.machineId);
    s.machineIdState = 0;
    s.systemInfoMade = 0;
    s.mainContext = nullptr;
    s.flushList = nullptr;
    s.env = kDefaultEnv;
    s.sink = nullptr;
    s.language = 0;
    s.passwordLength = 0;
}

// ---- Socket callback ------------------------------------------------------------------

uint32_t GcAuthOpen(ExeSocket* socket, uint32_t attemptId, const NetAddr* address, const uint8_t* random,
                    void** slot)
{
    State& s = S();
    ED_ASSERT(address != nullptr && random != nullptr && slot != nullptr);
    if (s.current != nullptr)
        return 0;
    // No constructor runs, so the zeroed memory is what gives the session its cleared flags and
    // null pieces.
    auto* session = static_cast<GcAuthSession*>(MemAlloc(sizeof(GcAuthSession), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
    session->id = attemptId;
    session->socket = socket;
    uint32_t paramsSize = 0;
    const void* params = MsgGetDhParams(&paramsSize);
    session->conn = MsgConnOpen(socket, MSG_PROTOCOL_AUTH, OnConnect, paramsSize, params, MSG_SECRET_BYTES, random);
    ED_ASSERT(session->conn != nullptr);
    s.sessions.push_back(session);
    session->flags |= GC_AUTH_HELLO_PENDING;
    ++s.pendingCount;
    *slot = session;
    // An address counts as good once the socket connects, without waiting for the hello.
    GcAuthStoreLastGoodAddress(address);
    return 1;
}

// May run more than once for a session, for example on close and again on destroy. The flags are
// cleared the first time, so the count drops once and the lost login is reported at most once.
void GcAuthLost(GcAuthSession* session, uint32_t report)
{
    State& s = S();
    if (session->flags & GC_AUTH_HELLO_PENDING) {
        session->flags &= ~GC_AUTH_HELLO_PENDING;
        --s.pendingCount;
    }
    // Done before PostLoginState, so a lost current session is no longer seen as logged in.
    StopBeingCurrent(session);
    if (session->flags & GC_AUTH_LOGGED_IN) {
        session->flags &= ~GC_AUTH_LOGGED_IN;
        if (report) {
            LogMsg(LOG_LEVEL_INFO, "Login server connection lost");
            PostLoginState();
        }
    }
}

uint32_t GcAuthOnSocket(uint32_t code, ExeSocket* socket, uint32_t size, const void* data, void** slot)
{
    GcAuthSession* const session = slot != nullptr ? static_cast<GcAuthSession*>(*slot) : nullptr;
    switch (code) {
    case GC_SOCKET_FAILED: {
        const NetAddr zero {};
        // Overwrites the remembered address with zeros, so a failed one is not offered again by
        // GcAuthLastGoodAddress.
        GcAuthStoreLastGoodAddress(&zero);
        return 0;
    }
    case GC_SOCKET_CONNECTED: {
        ED_ASSERT(data != nullptr && size == sizeof(GcConnectedRecord));
        GcConnectedRecord record;
        std::memcpy(&record, data, sizeof record);
        return GcAuthOpen(socket, record.attemptId, &record.address, record.random, slot);
    }
    case GC_SOCKET_CLOSED:
        // Only the state is given up here; the memory and the slot last until GC_SOCKET_DESTROY.
        if (session != nullptr)
            GcAuthLost(session, 1);
        return 0;
    case GC_SOCKET_DESTROY:
        if (session != nullptr) {
            DestroySession(session);
            *slot = nullptr;
        }
        return 0;
    case GC_SOCKET_DATA:
        if (session == nullptr)
            return 0;
        // A failed receive is treated like a closed connection: the loss is reported and 0
        // returned.
        if (MsgOnReceive(session->conn, data, size, session) == 0) {
            GcAuthLost(session, 1);
            return 0;
        }
        return 1;
    default:
        ED_FAIL("GcAuthOnSocket: unknown code");
    }
}

// ---- Queries --------------------------------------------------------------------------

GcAuthSession* GcAuthCurrent() { return S().current; }

CMsgConn* GcAuthConn() { return S().current != nullptr ? S().current->conn : nullptr; }

uint32_t GcAuthIsLoggedIn() { return S().current != nullptr && (S().current->flags & GC_AUTH_LOGGED_IN) ? 1 : 0; }

uint32_t GcAuthHelloPending() { return S().pendingCount != 0 ? 1 : 0; }

uint32_t GcAuthExtendedLogin() { return S().extendedLogin; }

// The session loses its current role but stays in the list with its connection open; its socket's
// destroy callback still frees it.
void GcAuthForget()
{
    if (S().current != nullptr)
        StopBeingCurrent(S().current);
}

void GcAuthLastGoodAddress(NetAddr* out)
{
    State& s = S();
    ED_ASSERT(out != nullptr);
    if (!s.lastGoodValid && HaveArchive()) {
        AddressRecord record;
        if (ReadRecord(2, &record, sizeof record)) {
            // Signed 64-bit values keep the difference right when the clock was set back: now 100
            // and stored 160 give -60, which passes as recent and does not wrap to a huge age.
            const int64_t age = int64_t(TimeGetSeconds()) - int64_t(record.seconds);
            s.lastGood = age <= int64_t(GC_AUTH_ADDRESS_MAX_AGE) ? record.address : NetAddr {};
        }
    }
    *out = s.lastGood;
}

void GcAuthStoreLastGoodAddress(const NetAddr* address)
{
    State& s = S();
    ED_ASSERT(address != nullptr);
    // Storing the same address again is skipped, which also leaves its stored time as it was.
    if (s.lastGoodValid && std::memcmp(&s.lastGood, address, sizeof(NetAddr)) == 0)
        return;
    if (!HaveArchive())
        return;
    AddressRecord record;
    record.address = *address;
    record.seconds = TimeGetSeconds();
    // The copy in memory changes only after the record was written, so without an archive no new
    // address is remembered.
    if (!WriteRecord(2, &record, sizeof record))
        return;
    s.lastGood = *address;
    s.lastGoodValid = 1;
}

const uint8_t* GcAuthMachineId()
{
    State& s = S();
    // The outcome is kept until GcAuthReset, including a failure, which gives an identifier of
    // zeros.
    if (s.machineIdState != 0)
        return s.machineId;
    char16_t name[32] {};
    OsGetComputerName(32, name);
    const uint32_t hash = StrHashIW(name);
    MachineIdRecord record {};
    const bool have = HaveArchive() && ReadRecord(1, &record, sizeof record);
    // The stored identifier is kept while the computer name is unchanged. A new name replaces it
    // at generation 1 and again at 2; from generation 3 on it stays whatever the name is.
    if (have && (record.nameHash == hash || record.generation >= 3)) {
        std::memcpy(s.machineId, record.id, 16);
        s.machineIdState = 1;
        return s.machineId;
    }
    if (OsCreateGuid(s.machineId) == 0) {
        std::memset(s.machineId, 0, sizeof s.machineId);
        s.machineIdState = 2;
        return s.machineId;
    }
    MachineIdRecord fresh {};
    std::memcpy(fresh.id, s.machineId, 16);
    // Starts at 1 without a usable record, otherwise one above the stored generation.
    fresh.generation = (have ? record.generation : 0) + 1;
    fresh.nameHash = hash;
    // Without an archive the identifier serves only until the state is reset or the process ends.
    if (HaveArchive())
        WriteRecord(1, &fresh, sizeof fresh);
    s.machineIdState = 1;
    return s.machineId;
}

uint32_t GcAuthMotdCrc() { return S().motdCrc; }

// ---- Senders --------------------------------------------------------------------------

void GcAuthSend(const uintptr_t* slots, uint32_t count)
{
    if (S().current != nullptr)
        MsgSendArgs(S().current->conn, slots, count);
}

void GcAuthLogout()
{
    GcAuthSession* const session = S().current;
    if (session == nullptr)
        return;
    const uintptr_t slots[] = {13, 0};
    MsgSendArgs(session->conn, slots, 2);
    // Cleared at once without waiting for a reply. The session stays current, so another login can
    // use the same connection.
    session->flags &= ~GC_AUTH_LOGGED_IN;
}

// Tells only the current server. The value that OnConnect sends on later connections is set by
// GcAuthSetLanguage.
void GcAuthSendLanguage(uint32_t language)
{
    const uintptr_t slots[] = {22, language};
    GcAuthSend(slots, 2);
}

namespace {

// A fresh nonce and the proof of digest against the session's challenge.
uint32_t MakeProof(const uint8_t digest[20], uint8_t proof[ACCT_DIGEST_BYTES])
{
    uint32_t nonce = 0;
    CptRandomBytes(sizeof nonce, &nonce);
    AcctAuthDigest(nonce, S().current->challenge, digest, proof);
    return nonce;
}

}   // namespace

void GcAuthSendLogin(uint32_t transactionId, const uint8_t digest[20], const char16_t* account,
                     const char16_t* password, const char16_t* character, const char16_t* securityCode)
{
    if (S().current == nullptr)
        return;
    uint8_t proof[ACCT_DIGEST_BYTES];
    const uint32_t nonce = MakeProof(digest, proof);
    // The server's last hello chooses the form: message 4 carries the proof only, message 18 also
    // a password text of at most 100 characters, empty if none was given.
    if (S().extendedLogin == 0) {
        const uintptr_t slots[] = {4, transactionId, nonce, uintptr_t(proof), uintptr_t(account),
                                   uintptr_t(character), uintptr_t(securityCode)};
        GcAuthSend(slots, 7);
    } else {
        char16_t text[101] {};
        StrCopyW(text, password != nullptr ? password : u"", 101);
        const uintptr_t slots[] = {18, transactionId, nonce, uintptr_t(proof), uintptr_t(account),
                                   uintptr_t(text), uintptr_t(character), uintptr_t(securityCode)};
        GcAuthSend(slots, 8);
        // The slots point at this buffer, so it may be cleared only after the send; the same goes
        // for proof below.
        std::memset(text, 0, sizeof text);
    }
    std::memset(proof, 0, sizeof proof);
}

void GcAuthSendChangeEmail(uint32_t transactionId, const uint8_t digest[20], const uint8_t newDigest[20],
                           const char16_t* account, const char16_t* email)
{
    if (S().current == nullptr)
        return;
    uint8_t proof[ACCT_DIGEST_BYTES];
    const uint32_t nonce = MakeProof(digest, proof);
    const char16_t* sent = StrCmpNW(email, account) == 0 ? u"" : email;
    const uintptr_t slots[] = {5, transactionId, nonce, uintptr_t(proof), uintptr_t(newDigest), uintptr_t(sent)};
    GcAuthSend(slots, 6);
    std::memset(proof, 0, sizeof proof);
}

void GcAuthSendChangePassword(uint32_t transactionId, const uint8_t oldDigest[20], const uint8_t newDigest[20])
{
    if (S().current == nullptr)
        return;
    uint8_t proof[ACCT_DIGEST_BYTES];
    // The proof is made from the old digest, while the new one travels as a field of its own.
    const uint32_t nonce = MakeProof(oldDigest, proof);
    const uintptr_t slots[] = {25, transactionId, nonce, uintptr_t(proof), uintptr_t(newDigest)};
    GcAuthSend(slots, 5);
    std::memset(proof, 0, sizeof proof);
}

// ---- Connection state -----------------------------------------------------------------

int32_t GcAuthStatus(uint32_t* id)
{
    ED_ASSERT(id != nullptr);
    if (S().current != nullptr) {
        *id = S().current->id;
        return 0;
    }
    *id = 0;
    if (S().pendingCount != 0)
        return -1;
    const int32_t status = GcConnStatus();
    ED_ASSERT(status != 0);
    return status;
}

uint32_t GcAuthReconnect(uint32_t mode)
{
    NetAddr lastGood;
    GcAuthLastGoodAddress(&lastGood);
    const uint32_t changed = GcConnEnsure(mode, &lastGood);
    // If the connection attempt changed, the old session must stop being current, because
    // GcAuthOpen refuses a new one as long as any is.
    if (changed)
        GcAuthForget();
    return changed;
}
