// The way into a game: travel requests to the authentication server, the
// game-server connection and transfers, the start and the end of a game for
// the whole game-state client, and the reconnect record.
//
// The reconnect record holds a reusable connection key, the game server's
// address and the character key, so it is kept in a file private to the
// user (HostPrivateFile), replaced whole at each write, and never logged.
#include "Products/Kv/State/MsCliApi.h"

#include "Base/rtl/Crc.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Time.h"
#include "Engine/Map/MapPath.h"
#include "Host/HostPrivateFile.h"
#include "Products/Kv/Game/MsMsg.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstSkill.h"

#include <cstring>
#include <vector>

namespace {

// The layout is fixed by the offsets in WriteRecord: version at 0, build at 1, connection key at
// 5, map at 9, map kind flag at 13, address at 17, value at 41, play flag at 45, character key at
// 49, minute at 65 and checksum at 69. A change of layout must also reach the readers below.
constexpr uint32_t kRecordBytes = 73;
constexpr uint32_t kRecordVersion = 1;
constexpr char kRecordFile[] = "reconnect.dat";
constexpr float kReconnectSeconds = 60.0f;
// Event-30 records: the kind word, then the kind's data 12 bytes on.
constexpr uint32_t kHeaderBytes = 12;
constexpr uint32_t kKindTravel = 29;
constexpr uint32_t kKindConnect = 30;
constexpr uint32_t kKindClosed = 31;
// The sizes are the least data each handler reads, without the header: the travel answer's last
// word is at 80, so it needs 84 bytes.
constexpr uint32_t kTravelBytes = 84;
constexpr uint32_t kConnectBytes = 36;
constexpr uint32_t kClosedBytes = 4;

// Copies the bytes because the words of the reconnect record are at odd offsets such as 1 and 5,
// where a direct uint32_t read would be misaligned.
uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Travel requests -------------------------------------------------------------------

void BeginTravel(MsCliContext* ctx, uint32_t kind)
{
    ctx->gameFlags |= MSCLI_GF_TRAVELLING;
    // The whole request is cleared so that no map id, key or play flag of an earlier one remains;
    // OnTravelAnswer and MsCliRepeatTravel read these fields later. Callers therefore fill in
    // their values after this call.
    ctx->travel = MsCliTravelRequest {};
    ctx->travel.kind = kind;
}

// Connect: the connection record, UI 0x1000010e and the enter-game request.
void Connect(MsCliContext* ctx, const MsCliConnRecord& record, uint32_t transfer)
{
    const uint32_t sameMap = MapIsLoaded() && record.mapId == ctx->mapId && ctx->instanceType == 0 &&
                                     record.mapKindFlag == 1
                                 ? 1
                                 : 0;
    const StateMsgConnecting arg {record.mapId, sameMap, transfer};
    StateMsgSend<UI_MSG_GAME_CONNECTING>(arg);
    ctx->conn = record;
    // Replaces whatever the record carried; the callers leave this field zero.
    ctx->conn.guildValue = GuCliGetHighMark();
    // Stays set until OnConnectAnswer. Meanwhile MsCliTransfer parks a new transfer instead of
    // connecting.
    ctx->gameFlags |= MSCLI_GF_CONNECTING;
    NetAddr address;
    std::memcpy(&address, ctx->conn.address, sizeof address);
    GcEnterGame(ctx->conn.key, ctx->conn.mapId, &address, ctx->conn.value, ctx->conn.guildValue,
                ctx->conn.playFlag);
}

// Reads 24 bytes from block. The travel and the connection answers share this message, and the
// connection answer has no value to pass, so it gives 0.
void BroadcastResult(uint32_t result, const uint8_t* block, uint32_t value)
{
    StateMsgTravelResult arg {};
    arg.result = result;
    std::memcpy(arg.block, block, 24);
    arg.value = value;
    StateMsgSend<UI_MSG_TRAVEL_RESULT>(arg);
}

// Start of a game: map flag 1, the guild's start, the skill id set once.
void StartGame(MsCliContext* ctx)
{
    if (ctx->mapFlags & MSCLI_MF_IN_GAME) {
        // A transfer's new connection answered before the old game's close
        // was seen: end the old game first, so its close cannot reset the new one.
        LogMsg(LOG_LEVEL_ERROR, "MsCli: a game started while the previous one was still open; ending the previous one");
        MsCliEndGame(ctx);
    }
    // Must follow the MsCliEndGame above, which clears this flag.
    ctx->mapFlags |= MSCLI_MF_IN_GAME;
    GuCliBeginGame();
    // A filled cache is kept, so a later game on the same context skips the loop while the count
    // is not zero.
    if (ctx->skillIds.count == 0) {
        IdCacheInit(&ctx->skillIds, CONST_SKILL_COUNT);
        for (uint32_t id = 0; id < CONST_SKILL_COUNT; ++id) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(ConstGetSkill(id));
            // The two words are read by byte offset, so 140 and 144 must follow any change in the
            // layout of the skill record.
            const uint32_t words[2] = {Load32(bytes + 140), Load32(bytes + 144)};
            IdCacheAddMany(&ctx->skillIds, 2, words);
        }
    }
}

// Reconnect record ----------------------------------------------------------------------

void WriteRecord(MsCliContext* ctx)
{
    // A game that must not be resumed also removes the file of an earlier one, so that
    // MsCliReconnect cannot pick up old values.
    if (ctx->conn.mapKindFlag == 0 || (ctx->gameFlags & MSCLI_GF_SERVER)) {
        MsCliDeleteReconnectRecord();
        return;
    }
    uint8_t record[kRecordBytes] {};
    record[0] = kRecordVersion;
    Store32(record + 1, PathGetBuildNumber());
    Store32(record + 5, ctx->conn.key);
    Store32(record + 9, ctx->conn.mapId);
    Store32(record + 13, ctx->conn.mapKindFlag);
    std::memcpy(record + 17, ctx->conn.address, 24);
    Store32(record + 41, ctx->conn.value);
    Store32(record + 45, ctx->conn.playFlag);
    std::memcpy(record + 49, ctx->charKey, 16);
    // The reconnect timer renews this minute while the game is open, which keeps the record inside
    // the ten minutes that ReadRecord allows.
    Store32(record + 65, TimeGetMinutes());
    // Covers the 69 bytes before it, so it has to be computed after all other fields are stored.
    Store32(record + 69, CrcCompute(0, record, 69));
    if (!HostPrivateFileWrite(kRecordFile, record, sizeof record))
        LogMsg(LOG_LEVEL_ERROR, "MsCli: the reconnect record could not be written");
}

// The record if it is valid, else 73 zero bytes (false).
bool ReadRecord(uint8_t out[kRecordBytes])
{
    // Cleared before any test, because MsCliGetReconnectAddress uses the buffer without looking at
    // the result.
    std::memset(out, 0, kRecordBytes);
    std::vector<uint8_t> bytes;
    // The limit is one byte above the record's size, so that a longer file does not pass for a
    // record of exactly 73 bytes.
    if (!HostPrivateFileRead(kRecordFile, kRecordBytes + 1, &bytes) || bytes.size() != kRecordBytes)
        return false;
    const uint32_t now = TimeGetMinutes();
    const uint32_t minute = Load32(&bytes[65]);
    // The version, build and checksum must match, and the age is counted in whole minutes: a
    // record of minute 1000 is accepted from 1000 to 1010 and refused at 1011, or at 999 after the
    // clock was set back.
    if (bytes[0] != kRecordVersion || Load32(&bytes[1]) != PathGetBuildNumber() ||
        Load32(&bytes[69]) != CrcCompute(0, bytes.data(), 69) || minute > now || now - minute > 10)
        return false;
    std::memcpy(out, bytes.data(), kRecordBytes);
    return true;
}

} // namespace

void MsCliOnReconnectTimer(const EvtEvent*, const void*)
{
    MsCliContext* ctx = MsCliCtx();
    // The timer is armed for one run at a time, so returning here once the flag is cleared also
    // ends the repetition.
    if (ctx == nullptr || !(ctx->gameFlags & MSCLI_GF_RECONNECT_TIMER))
        return;
    WriteRecord(ctx);
    EvtSetTimer(MsCliOnReconnectTimer, 0, kReconnectSeconds);
}

namespace {

// Event-30 notifications --------------------------------------------------------------

void OnTravelAnswer(MsCliContext* ctx, const uint8_t* data)
{
    // Cleared for every result, so that MsCliIsTravelPending no longer counts this request and a
    // later one can be given up in its turn.
    ctx->gameFlags &= ~(MSCLI_GF_TRAVEL_GIVEN_UP | MSCLI_GF_TRAVELLING);
    const uint32_t result = Load32(data);
    if (result == 0) {
        MsCliConnRecord record {};
        record.key = Load32(data + 4);
        record.mapId = Load32(data + 8);
        // The answer does not carry the map kind flag, so it is derived from the map id;
        // WriteRecord later keeps a record only when it is not 0.
        record.mapKindFlag = MsCliMapKindFlag(record.mapId);
        std::memcpy(record.address, data + 56, 24);
        record.value = Load32(data + 80);
        // The play flag is not in the answer either; it comes from the request, which must not be
        // cleared before this point.
        record.playFlag = ctx->travel.playFlag;
        Connect(ctx, record, 1);
        return;
    }
    // A travel with a key, or a redirect to a named map, falls back to a redirect without a map.
    // That request has kind 3 and map id 0, so a second result 20 fails this test and is broadcast
    // instead of looping.
    if (result == 20 && (ctx->travel.kind == 2 || ctx->travel.mapId != 0)) {
        RedirectMission(1, 0, -3, 0, -1);
        return;
    }
    // Result 1 ends the request without a broadcast.
    if (result == 1)
        return;
    BroadcastResult(result, data + 56, Load32(data + 12));
}

void OnConnectAnswer(MsCliContext* ctx, const uint8_t* data)
{
    ctx->gameFlags &= ~(MSCLI_GF_CONN_GIVEN_UP | MSCLI_GF_CONNECTING);
    const uint32_t result = Load32(data);
    // The game is started before the result is broadcast, so receivers of a result 0 find the
    // in-game flag set.
    if (result == 0)
        StartGame(ctx);
    BroadcastResult(result, data + 12, 0);
    // A transfer that arrived during the connection is started now, whether this connection
    // succeeded or not. The answered flag and the language report are left to the answer of that
    // next connection.
    if (ctx->gameFlags & MSCLI_GF_PENDING_TRANSFER) {
        ctx->gameFlags &= ~MSCLI_GF_PENDING_TRANSFER;
        Connect(ctx, ctx->pending, 1);
    } else {
        ctx->gameFlags |= MSCLI_GF_CONN_ANSWERED;
        MsCliLanguageReport(ctx);
    }
}

void OnClosed(MsCliContext* ctx, const uint8_t* data)
{
    const uint32_t reason = Load32(data);
    ctx->gameFlags |= MSCLI_GF_CONN_ANSWERED;
    // Reason 7 during a running map keeps the record for a reconnect, with a fresh minute; any
    // other close removes it. This must come before the timer flag is cleared below, since the
    // flag is part of the test.
    if (reason == 7 && (ctx->gameFlags & MSCLI_GF_RECONNECT_TIMER))
        WriteRecord(ctx);
    else
        MsCliDeleteReconnectRecord();
    if (ctx->gameFlags & MSCLI_GF_RECONNECT_TIMER) {
        ctx->gameFlags &= ~MSCLI_GF_RECONNECT_TIMER;
        EvtKillTimer(MsCliOnReconnectTimer, 0);
    }
    // Sent before MsCliEndGame resets the game state of the clients.
    StateMsgSend<UI_MSG_GAME_CLOSED>({reason});
    MsCliEndGame(ctx);
}

} // namespace

void MsCliOnEvent(const EvtEvent* event, const void* data)
{
    MsCliContext* ctx = MsCliCtx();
    // The size test also protects the subtraction below, which is unsigned and would wrap for an
    // event shorter than its header.
    if (ctx == nullptr || data == nullptr || event->size < kHeaderBytes)
        return;
    const auto* record = static_cast<const uint8_t*>(data);
    const uint32_t kind = Load32(record);
    uint32_t need = 0;
    void (*apply)(MsCliContext*, const uint8_t*) = nullptr;
    switch (kind) {
    case kKindTravel: need = kTravelBytes; apply = OnTravelAnswer; break;
    case kKindConnect: need = kConnectBytes; apply = OnConnectAnswer; break;
    case kKindClosed: need = kClosedBytes; apply = OnClosed; break;
    default: return;
    }
    // Longer data is accepted, shorter data is dropped: a connect event of 40 bytes has 28 bytes
    // of data, but its handler reads 36.
    if (event->size - kHeaderBytes < need) {
        LogMsg(LOG_LEVEL_ERROR, "MsCli: event %u of %u bytes ignored, its data needs %u", kind, event->size - kHeaderBytes, need);
        return;
    }
    apply(ctx, record + kHeaderBytes);
}

// Hooks -------------------------------------------------------------------------------

void MsCliHookEvents() { EvtRegisterHandler(EVT_NETWORK, MsCliOnEvent, 0); }

void MsCliUnhookEvents()
{
    // The handler goes first, so that no network event reaches the context during the steps below.
    // The record is deleted even when there is no context.
    EvtUnregisterHandler(EVT_NETWORK, MsCliOnEvent);
    if (MsCliContext* ctx = MsCliCtx()) {
        if (ctx->gameFlags & MSCLI_GF_RECONNECT_TIMER) {
            ctx->gameFlags &= ~MSCLI_GF_RECONNECT_TIMER;
            EvtKillTimer(MsCliOnReconnectTimer, 0);
        }
        MsCliEndGame(ctx);
    }
    MsCliDeleteReconnectRecord();
}

// Travel --------------------------------------------------------------------------------

void MsCliRequestPlay(uint32_t flag)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    BeginTravel(ctx, 1);
    // Reduced to 0 or 1 and kept in the request, from where OnTravelAnswer copies it into the
    // connection record.
    ctx->travel.playFlag = flag != 0 ? 1 : 0;
    GcTravelHome();
}

void MsCliRequestTravel(uint32_t travelType, const uint8_t key[16])
{
    ED_ASSERT(key != nullptr);
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    BeginTravel(ctx, 2);
    ctx->travel.travelType = travelType;
    std::memcpy(ctx->travel.key, key, 16);
    GcTravel(travelType, 0, 0, -3, ctx->charName, ctx->charKey, ctx->travel.key, uint32_t(-1));
}

void RedirectMission(uint32_t travelType, uint32_t mapId, int32_t region, uint32_t district, int32_t language)
{
    // Only the low five bits are limited: 0x30 gives 16 and passes, 0x31 gives 17 and is refused
    // before the current request is touched.
    if ((travelType & 31) > 16) {
        LogMsg(LOG_LEVEL_ERROR, "RedirectMission: %d %08x", int(mapId), travelType);
        ED_ASSERT(!"RedirectMission: travel type above 16");
        return;
    }
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    BeginTravel(ctx, 3);
    ctx->travel.travelType = travelType;
    ctx->travel.mapId = mapId;
    ctx->travel.region = region;
    ctx->travel.district = district;
    ctx->travel.language = language;
    const uint8_t zero[16] {};
    GcTravel(travelType, mapId, district, region, ctx->charName, ctx->charKey, zero, uint32_t(language));
}

void MsCliRepeatTravel()
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    // A copy is needed because each call below clears ctx->travel in BeginTravel. With a
    // reference, the key and the other arguments would be wiped before they are used.
    const MsCliTravelRequest last = ctx->travel;
    switch (last.kind) {
    case 1: MsCliRequestPlay(last.playFlag); break;
    case 2: MsCliRequestTravel(last.travelType, last.key); break;
    case 3: RedirectMission(last.travelType, last.mapId, last.region, last.district, last.language); break;
    default: break;
    }
}

// A request that was given up still counts as pending, because giving up sets a separate flag and
// only the answer clears these two.
bool MsCliIsTravelPending()
{
    const MsCliContext* ctx = MsCliCtx();
    return ctx != nullptr && (ctx->gameFlags & (MSCLI_GF_CONNECTING | MSCLI_GF_TRAVELLING)) != 0;
}

namespace {

// Cancels a connection at most once. The connecting flag stays set until OnConnectAnswer, which
// clears it together with the given-up flag.
void GiveUpConnection(MsCliContext* ctx)
{
    if ((ctx->gameFlags & MSCLI_GF_CONNECTING) && !(ctx->gameFlags & MSCLI_GF_CONN_GIVEN_UP)) {
        ctx->gameFlags |= MSCLI_GF_CONN_GIVEN_UP;
        GcCancelRequestType(GC_REQ_ENTER_GAME);
    }
}

} // namespace

void MsCliGiveUpRequests()
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    if ((ctx->gameFlags & MSCLI_GF_TRAVELLING) && !(ctx->gameFlags & MSCLI_GF_TRAVEL_GIVEN_UP)) {
        ctx->gameFlags |= MSCLI_GF_TRAVEL_GIVEN_UP;
        GcCancelRequestType(GC_REQ_TRAVEL);
    }
    GiveUpConnection(ctx);
}

// Gives up only the connection; a travel request goes on. The leave call is made even without a
// context.
void MsCliLeaveGame()
{
    if (MsCliContext* ctx = MsCliCtx())
        GiveUpConnection(ctx);
    GcGameLeave();
}

// Transfers, start of the map, end of the game --------------------------------------------

void MsCliTransfer(MsCliContext* ctx, const uint8_t address[24], uint32_t key, uint32_t territory, uint32_t mapId,
                   uint32_t mapKindFlag, uint32_t value)
{
    // Only the low byte counts, taken as signed: 0xFF becomes -1 and 5 stays 5.
    GcSetTerritory(int32_t(int8_t(uint8_t(territory))));
    MsCliConnRecord record {};
    record.key = key;
    record.mapId = mapId;
    record.mapKindFlag = mapKindFlag;
    std::memcpy(record.address, address, 24);
    record.value = value;
    // There is one pending place, so a further transfer during the same connection replaces the
    // one before. OnConnectAnswer starts it.
    if (ctx->gameFlags & MSCLI_GF_CONNECTING) {
        ctx->pending = record;
        ctx->gameFlags |= MSCLI_GF_PENDING_TRANSFER;
        return;
    }
    Connect(ctx, record, 1);
}

void MsCliStartOfMap(MsCliContext* ctx)
{
    if (ctx->instanceType == 0 && !(ctx->mapFlags & MSCLI_MF_OBSERVING))
        MsCliManStartOfMap();
    // A second start of a map without a close in between would otherwise set a timer while the old
    // one is still running.
    if (ctx->gameFlags & MSCLI_GF_RECONNECT_TIMER)
        EvtKillTimer(MsCliOnReconnectTimer, 0);
    ctx->gameFlags |= MSCLI_GF_RECONNECT_TIMER;
    // Written at once so that a reconnect is possible before the first 60 seconds have passed. It
    // takes its values from ctx->conn, which Connect filled.
    WriteRecord(ctx);
    EvtSetTimer(MsCliOnReconnectTimer, 0, kReconnectSeconds);
}

// OnClosed, StartGame and MsCliUnhookEvents can each call this for the same game; the in-game flag
// lets only the first call do the resets.
void MsCliEndGame(MsCliContext* ctx)
{
    if (!(ctx->mapFlags & MSCLI_MF_IN_GAME))
        return;
    MsCliManEndGame();
    MsCliResetMapState(ctx);
    AcctCliResetGame();
    CiCliStopGame();
    CommCliResetGame();
    PyCliReset();
    ChCliContextReset();
    ItCliReset();
    GuCliResetGame();
    TrdCliReset();
    ctx->mapFlags &= ~MSCLI_MF_IN_GAME;
}

void MsCliMapPosition(MsCliContext* ctx, uint32_t fileId, float x, float y, uint32_t plane, uint32_t heading,
                      uint32_t spawn, uint32_t flag)
{
    StateMsgMapPositionRecord record {};
    record.position[0] = x;
    record.position[1] = y;
    record.position[2] = float(plane);
    // Scales the whole number by about 0.02464, so a heading of 100 becomes about 2.464 and 255
    // about 6.283.
    record.heading = float(heading) * 2.0f * 0.012319972f;
    record.spawn = spawn;
    record.flag = flag;
    char16_t name[FILE_ID_NAME_CHARS] {};
    if (fileId != 0)
        FileIdName(fileId, name);
    // The name and the record are locals of this call, so a receiver that needs them later must
    // copy them.
    const StateMsgMapPosition arg {name, ctx->mapId, ctx->instanceType, x, y, record.heading, spawn, &record};
    StateMsgSend<UI_MSG_MAP_POSITION>(arg);
    if (flag) {
        const uint8_t block[16] {};
        MsMsgSend137(block);
    }
}

// Reconnect ------------------------------------------------------------------------------

uint32_t MsCliReconnect()
{
    MsCliContext* ctx = MsCliCtx();
    uint8_t bytes[kRecordBytes];
    // Returns 0 without sending anything when there is no valid record; 1 means only that the
    // connection was requested, and its result comes through OnConnectAnswer.
    if (ctx == nullptr || !ReadRecord(bytes))
        return 0;
    GuCliBeginGame();
    MsCliConnRecord record {};
    record.key = Load32(bytes + 5);
    record.mapId = Load32(bytes + 9);
    record.mapKindFlag = Load32(bytes + 13);
    std::memcpy(record.address, bytes + 17, 24);
    record.value = Load32(bytes + 41);
    record.playFlag = Load32(bytes + 45);
    // The last argument is 0 only here; the travel answer and the transfers pass 1, and the
    // connecting message carries it to its receivers.
    Connect(ctx, record, 0);
    return 1;
}

void MsCliGetReconnectAddress(uint8_t out[24])
{
    ED_ASSERT(out != nullptr);
    uint8_t bytes[kRecordBytes];
    // The result is ignored on purpose: without a valid record the buffer is all zero, so the
    // caller gets 24 zero bytes.
    ReadRecord(bytes);
    std::memcpy(out, bytes + 17, 24);
}

bool MsCliIsReconnectFor(const uint8_t key[16])
{
    ED_ASSERT(key != nullptr);
    uint8_t bytes[kRecordBytes];
    // Offset 49 holds the character key that WriteRecord stored. The comparison runs only after a
    // valid read, so the zeros of a failed one never match a key.
    return ReadRecord(bytes) && std::memcmp(bytes + 49, key, 16) == 0;
}

void MsCliDeleteReconnectRecord() { HostPrivateFileDelete(kRecordFile); }
