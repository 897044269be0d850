// The map and mission client's handlers of the mission group's messages:
// the map information, the map's flags and values, the assembled texts, the
// environment, music and fireworks, scores and mission teams; the clock,
// objectives, travel and the sub-stores have their own units.
#include "Products/Kv/State/MsCli.h"

#include "Base/rtl/File.h"
#include "Base/rtl/FileIdCheck.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgMusic.h"
#include "Engine/Map/MapEnv.h"
#include "Products/Kv/Game/MsMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateRec.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <algorithm>
#include <cstring>

namespace {

using CRec = CStateRec;

// The current context; without one the message is dropped.
MsCliContext* Ctx() { return MsCliCtx(); }

// Runs a handler's body on the current context and the message's fields;
// without a context the message is dropped. The message is always taken.
template <class Body>
uint32_t WithContext(const void* record, Body body)
{
    return StateRecWith(Ctx(), record, body);
}

// A handler whose body is one call on the context with the message's fields
// in layout order: fn(ctx, fields of the kinds K...).
template <class... K, class Fn>
uint32_t OnContext(const void* record, Fn fn)
{
    return WithContext(record, [fn](MsCliContext* ctx, CRec& r) { StateRecCall<K...>(r, fn, ctx); });
}

// The server's own player number and map file of 391, 395 and 405: the
// player's entry is looked up by the number (a number past the player
// table's cap is refused), the map file is named by its id (an id no file
// can have is refused). A refused message is reported and changes nothing.
bool MapMessageIsUsable(uint32_t code, uint32_t player, uint32_t fileId)
{
    if (player >= STATE_CAP_PLAYER) {
        StateProtocolError("MsCli", code, "own player number beyond the player table");
        return false;
    }
    if (fileId != 0 && !FileIdIsNameable(fileId)) {
        StateProtocolError("MsCli", code, "map file id no file can have");
        return false;
    }
    return true;
}

// 395's and 405's common fields, read in their order.
struct MapInfo {
    uint32_t player, mapId, instanceType, region, language, observing;
};

MapInfo ReadMapInfo(CRec& r)
{
    // Braced initialisers are evaluated in order.
    return MapInfo{r.U(), r.U(), r.U(), r.U(), r.U(), r.U()};
}

// Stores the common fields; the observing flag keeps the previous map.
void StoreMapInfo(MsCliContext* ctx, const MapInfo& info)
{
    ctx->ownPlayer = info.player;
    ctx->mapId = info.mapId;
    ctx->instanceType = info.instanceType;
    ctx->region = int32_t(info.region);
    ctx->language = info.language;
    if (info.observing != 0) {
        ctx->mapFlags |= MSCLI_MF_OBSERVING;
    } else {
        ctx->prevMapId = info.mapId;
        ctx->prevInstanceType = info.instanceType;
    }
}

// Broadcasts the assembled text (terminated), then empties it.
const char16_t* Terminated(MsCliContext* ctx) { return ctx->accumulator.c_str(); }

void FreeAccumulator(MsCliContext* ctx)
{
    ctx->accumulator.clear();
    ctx->accumulator.shrink_to_fit();
}

bool g_fireworks = false;

} // namespace

// Message 356 (mission): Int(1).
uint32_t MsCliMsg356(const void* record, void*)
{
    MsCliContext* ctx = Ctx();
    if (ctx == nullptr)
        return 1;
    const uint32_t flags = CRec(record).U();
    ctx->mapFlags &= ~(MSCLI_MF_SERVER0 | MSCLI_MF_SERVER2 | MSCLI_MF_SERVER3);
    if (flags & 1)
        ctx->mapFlags |= MSCLI_MF_SERVER0;
    if (flags & 2)
        ctx->mapFlags |= MSCLI_MF_SERVER2;
    if (flags & 4)
        ctx->mapFlags |= MSCLI_MF_SERVER3;
    if (!MapPathingInSync()) {
        LogMsg(LOG_LEVEL_ERROR, "Client pathing data out of sync with server.  You may observe your character 'warping' during "
                  "movement.");
        AgDisableSyncWarning();
    }
    StateMsgSend<UI_MSG_MAP_FLAGS>();
    return 1;
}

// Tournaments.
uint32_t MsCliMsg357(const void* record, void*) { MsCliTournMsg(357, record); return 1; }
// Message 358 (mission): no field.
uint32_t MsCliMsg358(const void* record, void*) { MsCliTournMsg(358, record); return 1; }
// Message 359 (mission): Int(4), Int(1), Int(4) x6, Int(1) x5, Int(2) x5, Int(4), Int(1) x2, Int(4), Int(1).
uint32_t MsCliMsg359(const void* record, void*) { MsCliTournMsg(359, record); return 1; }
// Message 360 (mission): Int(4).
uint32_t MsCliMsg360(const void* record, void*) { MsCliTournMsg(360, record); return 1; }
// Message 361 (mission): Int(4).
uint32_t MsCliMsg361(const void* record, void*) { MsCliTournMsg(361, record); return 1; }
// Message 362 (mission): Int(4), Int(1), Int(4) x6, Int(1) x5, Int(2) x5, Int(4), Int(1) x2, Int(4), Int(1).
uint32_t MsCliMsg362(const void* record, void*) { MsCliTournMsg(362, record); return 1; }
// Message 363 (mission): Int(4), Int(2), Int(1), String(64).
uint32_t MsCliMsg363(const void* record, void*) { MsCliTournMsg(363, record); return 1; }
// Message 364 (mission): Int(4), Int(2).
uint32_t MsCliMsg364(const void* record, void*) { MsCliTournMsg(364, record); return 1; }
// Message 365 (mission): Int(4), Int(2), Int(1), String(64).
uint32_t MsCliMsg365(const void* record, void*) { MsCliTournMsg(365, record); return 1; }
// Message 366 (mission): Int(2), String(64), String(6), Int(2), Int(1) x4, Int(2) x2, Int(1) x4, Int(2) x2, Int(4) x3, Int(1).
uint32_t MsCliMsg366(const void* record, void*) { MsCliTournMsg(366, record); return 1; }
// Message 367 (mission): Int(4), Int(2), Int(1).
uint32_t MsCliMsg367(const void* record, void*) { MsCliTournMsg(367, record); return 1; }

// Message 368 (mission): Int(1).
uint32_t MsCliMsg368(const void* record, void*)
{
    MsCliContext* ctx = Ctx();
    if (ctx == nullptr)
        return 1;
    const uint32_t success = CRec(record).U();
    const StateMsgCentreText arg {reinterpret_cast<const uint16_t*>(Terminated(ctx)), nullptr, 0, -1.0f,
                                  success != 0 ? 0xFF00FF00u : 0xFFFF0000u};
    StateMsgSend<UI_MSG_CENTRE_TEXT>(arg);
    FreeAccumulator(ctx);
    return 1;
}

// Message 369 (mission): no field.
uint32_t MsCliMsg369(const void*, void*)
{
    MsCliContext* ctx = Ctx();
    if (ctx == nullptr)
        return 1;
    const char16_t* text = Terminated(ctx);
    StateMsgSend<UI_MSG_ASSEMBLED_TEXT>(StateMsgText{text});
    FreeAccumulator(ctx);
    return 1;
}

// Code 370 has no handler of its own in the client: accepted.
uint32_t MsCliMsg370(const void*, void*) { return 1; }

// Message 371 (mission): String(20).
uint32_t MsCliMsg371(const void* record, void*)
{
    MsCliSetCharName(CRec(record).S(20));
    return 1;
}

// Message 372 (mission): no field.
uint32_t MsCliMsg372(const void* record, void*) { return OnContext<>(record, MsCliClockRemove); }

// Message 373 (mission): Int(4).
uint32_t MsCliMsg373(const void* record, void*) { return OnContext<RecU>(record, MsCliClockSetElapsed); }

// Message 374 (mission): String(122), Int(1), Int(4) x2.
uint32_t MsCliMsg374(const void* record, void*)
{
    return OnContext<RecS<122>, RecU, RecU, RecU>(record, MsCliClockStart);
}

// Message 375 (mission): Int(4).
uint32_t MsCliMsg375(const void* record, void*) { return OnContext<RecU>(record, MsCliClockStop); }

// Message 376 (mission): String(122), Int(1).
uint32_t MsCliMsg376(const void* record, void*) { return OnContext<RecS<122>, RecU>(record, MsCliClockSetText); }

// Message 377 (mission): Int(4).
uint32_t MsCliMsg377(const void* record, void*)
{
    if (MsCliContext* ctx = Ctx())
        ctx->missionValue = CRec(record).U();
    return 1;
}

// Message 378 (mission): Blob(16), String(20), Int(2), Count(1024), Array.
uint32_t MsCliMsg378(const void* record, void*)
{
    CRec r(record);
    StateMsgMission378 arg {};
    std::memcpy(arg.block, r.B(16), 16);
    arg.name = r.S(20);
    arg.value = r.U();
    arg.count = std::min<uint32_t>(r.U(), 1024);
    arg.bytes = r.B(1024);
    StateMsgSend<UI_MSG_MISSION_378>(arg);
    return 1;
}

// Message 379 (mission): no field.
uint32_t MsCliMsg379(const void*, void*)
{
    MsCliContext* ctx = Ctx();
    if (ctx == nullptr)
        return 1;
    ctx->gameFlags |= MSCLI_GF_SERVER | MSCLI_GF_MAP_INFO;
    MsCliLanguageReport(ctx);
    return 1;
}

// Message 380 (mission): no field.
uint32_t MsCliMsg380(const void*, void*)
{
    MsMsgSend131();
    StateMsgSend<UI_MSG_CHARACTER_CREATION>();
    return 1;
}

// Message 381 (mission): Int(4).
uint32_t MsCliMsg381(const void* record, void*) { return StateMsgRelay<UI_MSG_MISSION_381, RecU>(record); }

// Message 382 (mission): Int(1).
uint32_t MsCliMsg382(const void* record, void*) { return StateMsgRelay<UI_MSG_MISSION_382, RecU>(record); }

// Message 384 (mission): no field.
uint32_t MsCliMsg384(const void* record, void*) { return OnContext<>(record, MsCliStartOfMap); }

// Message 385 (mission): Int(2) x2, Int(4).
uint32_t MsCliMsg385(const void* record, void*)
{
    CRec r(record);
    const uint32_t a = r.U();
    const uint32_t b = r.U();
    MapEnvFade(a, b, float(r.U()) * 0.001f);
    return 1;
}

// Message 386 (mission): Int(1), Int(4).
uint32_t MsCliMsg386(const void* record, void*) { return OnContext<RecU, RecU>(record, MsCliStatusText); }

// Message 387 (mission): Int(2).
uint32_t MsCliMsg387(const void* record, void*)
{
    const uint32_t mapId = CRec(record).U();
    const uint32_t flag = MsCliMapKindFlag(mapId);
    const uint32_t travelType = MsCliGetTravelType(mapId, flag);
    if (travelType == 17) {
        LogMsg(LOG_LEVEL_ERROR, "OnErrorRedirect: ms%d mp%d", int(mapId), int(flag));
        return 1;
    }
    RedirectMission(travelType, mapId, -3, 0, -1);
    return 1;
}

// Feat boards.
uint32_t MsCliMsg388(const void* record, void*) { MsCliFeatMsg(388, record); return 1; }
// Message 389 (mission): Int(2), Int(1).
uint32_t MsCliMsg389(const void* record, void*) { MsCliFeatMsg(389, record); return 1; }

// Message 390 (mission): Int(1).
uint32_t MsCliMsg390(const void* record, void*)
{
    const uint32_t arg[2] = {0, CRec(record).U() == 2 ? 1u : 0u};
    StateMsgSend<UI_MSG_MISSION_390>(arg);
    return 1;
}

// Message 391 (mission): Int(4), Vec2, Int(2), Int(1) x2.
uint32_t MsCliMsg391(const void* record, void*)
{
    return WithContext(record, [](MsCliContext* ctx, CRec& r) {
        const uint32_t fileId = r.U();
        const float x = r.F();
        const float y = r.F();
        const uint32_t plane = r.U();
        const uint32_t heading = r.U();
        const uint32_t flag = r.U();
        if (!MapMessageIsUsable(391, 0, fileId))
            return;
        MsCliMapPosition(ctx, fileId, x, y, plane, heading, 0, flag);
    });
}

// Manifests.
uint32_t MsCliMsg392(const void* record, void*) { MsCliManMsg(392, record); return 1; }
// Message 393 (mission): Int(1), Int(2), Int(4).
uint32_t MsCliMsg393(const void* record, void*) { MsCliManMsg(393, record); return 1; }
// Message 394 (mission): Int(1).
uint32_t MsCliMsg394(const void* record, void*) { MsCliManMsg(394, record); return 1; }

// Message 395 (mission): Word, Int(2), Int(1), Int(4), Int(1) x2.
uint32_t MsCliMsg395(const void* record, void*)
{
    return WithContext(record, [](MsCliContext* ctx, CRec& r) {
        const MapInfo info = ReadMapInfo(r);
        if (!MapMessageIsUsable(395, info.player, 0))
            return;
        StoreMapInfo(ctx, info);
        ctx->gameFlags |= MSCLI_GF_MAP_INFO;
        MsCliLanguageReport(ctx);
    });
}

// Message 396 (mission): Int(2).
uint32_t MsCliMsg396(const void* record, void*)
{
    const uint32_t n = CRec(record).U();
    if (n < 23)
        AvSetMusicState(n);
    return 1;
}

// Observed matches.
uint32_t MsCliMsg398(const void* record, void*) { MsCliObserveMsg(398, record); return 1; }
// Message 399 (mission): no field.
uint32_t MsCliMsg399(const void* record, void*) { MsCliObserveMsg(399, record); return 1; }
// Message 400 (mission): Repeat(16), Int(2), Int(4).
uint32_t MsCliMsg400(const void* record, void*) { MsCliManMsg(400, record); return 1; }

// Message 401 (mission): Int(1), String(122) x2, Int(1), Int(4) x4.
uint32_t MsCliMsg401(const void* record, void*)
{
    return OnContext<RecU, RecS<122>, RecS<122>, RecU, RecU, RecU, RecU, RecU>(record, MsCliObjectiveAdd);
}

// Message 402 (mission): Int(1).
uint32_t MsCliMsg402(const void* record, void*) { return OnContext<RecU>(record, MsCliObjectiveRemove); }

// Message 403 (mission): Int(1) x2, Int(4) x4.
uint32_t MsCliMsg403(const void* record, void*)
{
    return OnContext<RecU, RecU, RecU, RecU, RecU, RecU>(record, MsCliObjectiveUpdate);
}

// Message 404 (mission): Int(1), String(122) x2.
uint32_t MsCliMsg404(const void* record, void*)
{
    return OnContext<RecU, RecS<122>, RecS<122>>(record, MsCliObjectiveSetTexts);
}

// Message 405 (mission): Word, Int(2), Int(1), Int(4), Int(1) x2, Int(4), Vec2, Int(2), Int(1) x2, String(20).
uint32_t MsCliMsg405(const void* record, void*)
{
    return WithContext(record, [](MsCliContext* ctx, CRec& r) {
        const MapInfo info = ReadMapInfo(r);
        const uint32_t fileId = r.U();
        const float x = r.F();
        const float y = r.F();
        const uint32_t plane = r.U();
        const uint32_t heading = r.U();
        const uint32_t spawn = r.U();
        const char16_t* name = r.S(20);
        if (!MapMessageIsUsable(405, info.player, fileId))
            return;
        StoreMapInfo(ctx, info);
        MsCliSetCharName(name);
        MsCliMapPosition(ctx, fileId, x, y, plane, heading, spawn, 0);
    });
}

// Message 406 (mission): Blob(24), Int(4), Int(1), Int(2), Int(1), Int(4).
uint32_t MsCliMsg406(const void* record, void*)
{
    return OnContext<RecB<24>, RecU, RecU, RecU, RecU, RecU>(record, MsCliTransfer);
}

// Message 407 (mission): Int(1) x2, Int(4), String(122), Int(4), String(122), Int(4), Int(1) x2.
uint32_t MsCliMsg407(const void* record, void*)
{
    return WithContext(record, [](MsCliContext* ctx, CRec& r) {
        const uint32_t slot = r.U();
        MsnScoreData data {};
        data.flags = r.U();
        data.limit = r.U();
        data.text1 = r.S(122);
        data.value = r.U();
        data.text2 = r.S(122);
        data.values[0] = r.U();
        data.values[1] = r.U();
        data.values[2] = r.U();
        MsnScoreSet(&ctx->scores, slot, &data);
        StateMsgSend<UI_MSG_SCORE_ADDED>(StateMsgScore{slot, MsnScoreGet(&ctx->scores, slot)});
    });
}

// Message 408 (mission): Int(1).
uint32_t MsCliMsg408(const void* record, void*)
{
    MsCliContext* ctx = Ctx();
    if (ctx == nullptr)
        return 1;
    const uint32_t slot = CRec(record).U();
    MsnScoreRemove(&ctx->scores, slot);
    StateMsgSend<UI_MSG_SCORE_REMOVED>({slot});
    return 1;
}

// Message 409 (mission): Int(1), Int(4).
uint32_t MsCliMsg409(const void* record, void*)
{
    if (MsCliContext* ctx = Ctx()) {
        uint32_t elapsed = 0;
        MsnScoreResume(&ctx->scores, CRec(record).U(), &elapsed);
    }
    return 1;
}

// Message 410 (mission): Int(1), Int(4).
uint32_t MsCliMsg410(const void* record, void*)
{
    if (MsCliContext* ctx = Ctx()) {
        CRec r(record);
        const uint32_t slot = r.U();
        MsnScoreStop(&ctx->scores, slot, r.U());
    }
    return 1;
}

// Message 411 (mission): Int(1).
uint32_t MsCliMsg411(const void* record, void*)
{
    const uint32_t mode = CRec(record).U();
    if (mode == 0 || mode == 1) {
        if (g_fireworks)
            return 1;
        static constexpr uint32_t kFiles[5] = {158346, 277110, 33265, 277110, 158358};
        char16_t names[5][FILE_ID_NAME_CHARS];
        const char16_t* pointers[5];
        for (uint32_t i = 0; i < 5; ++i) {
            FileIdName(kFiles[i], names[i]);
            pointers[i] = names[i];
        }
        char16_t sky[FILE_ID_NAME_CHARS];
        FileIdName(277110, sky);
        MapEnvFireworksStart(pointers, sky, mode);
        g_fireworks = true;
    } else if (mode == 2) {
        MapEnvFireworksStop();
        g_fireworks = false;
    }
    return 1;
}

// Message 412 (mission): Int(4).
uint32_t MsCliMsg412(const void* record, void*)
{
    ItCliEnableFileNotify();
    if (MsCliContext* ctx = Ctx())
        ctx->mapValue = CRec(record).U();
    return 1;
}

// Message 413 (mission): Int(2), Int(4) x2, String(20).
uint32_t MsCliMsg413(const void* record, void*)
{
    return WithContext(record, [](MsCliContext* ctx, CRec& r) {
        const uint32_t index = r.U();
        const uint32_t a = r.U();
        const uint32_t b = r.U();
        const char16_t* name = r.S(20);
        const MsnTeamEntry* entry = MsnTeamGet(&ctx->teams, index);
        if (entry == nullptr || !(entry->flags & MSN_TEAM_FLAG_EXTRA1)) {
            StateProtocolError("MsCli", 413, "no mission team with a player record at the index");
            return;
        }
        MsnTeamSetExtra1(&ctx->teams, index, a, b, name);
    });
}

// Message 414 (mission): Int(2), Int(4), Int(1) x3, String(20).
uint32_t MsCliMsg414(const void* record, void*)
{
    return WithContext(record, [](MsCliContext* ctx, CRec& r) {
        const uint32_t index = r.U();
        const uint32_t key = r.U();
        const uint32_t flags = r.U();
        const uint32_t colour = r.U();
        const uint32_t kind = r.U();
        const char16_t* name = r.S(20);
        if (MsnTeamGet(&ctx->teams, index) != nullptr || index >= 0x10000) {
            StateProtocolError("MsCli", 414, "mission team index taken");
            return;
        }
        MsnTeamAdd(&ctx->teams, index, key, flags, colour, kind, name);
    });
}

// Message 415 (mission): Int(2), Int(1) x5, Int(2), Int(1), Int(4) x2, String(32), String(6).
uint32_t MsCliMsg415(const void* record, void*)
{
    return WithContext(record, [](MsCliContext* ctx, CRec& r) {
        const uint32_t index = r.U();
        uint32_t words[MSN_TEAM_WORDS];
        for (uint32_t& word : words)
            word = r.U();
        const uint32_t a = r.U();
        const uint32_t b = r.U();
        const char16_t* name = r.S(32);
        const char16_t* tag = r.S(6);
        const MsnTeamEntry* entry = MsnTeamGet(&ctx->teams, index);
        if (entry == nullptr || !(entry->flags & MSN_TEAM_FLAG_EXTRA2)) {
            StateProtocolError("MsCli", 415, "no mission team with a guild record at the index");
            return;
        }
        MsnTeamSetExtra2(&ctx->teams, index, a, b, words, name, tag);
    });
}

// Message 416 (mission): String(122).
uint32_t MsCliMsg416(const void* record, void*)
{
    MsCliContext* ctx = Ctx();
    if (ctx == nullptr)
        return 1;
    const char16_t* text = CRec(record).S(122);
    const size_t length = std::char_traits<char16_t>::length(text);
    if (ctx->accumulator.size() + length > MSCLI_ACCUMULATOR_MAX) {
        LogMsg(LOG_LEVEL_ERROR, "MsCli: assembled text over %u characters; the part of %u is dropped", MSCLI_ACCUMULATOR_MAX,
               uint32_t(length));
        return 1;
    }
    ctx->accumulator.append(text, length);
    return 1;
}

// Message 417 (mission): Int(4).
uint32_t MsCliMsg417(const void* record, void*)
{
    MsCliContext* ctx = Ctx();
    if (ctx == nullptr)
        return 1;
    const uint32_t region = CRec(record).U();
    ctx->region = int32_t(region);
    StateMsgSend<UI_MSG_DISTRICT_REGION>(region);
    return 1;
}

// Message 418 (mission): Int(2), Int(1), Int(4).
uint32_t MsCliMsg418(const void* record, void*)
{
    return StateMsgRelay<UI_MSG_MISSION_418, RecU, RecU, RecU>(record);
}
