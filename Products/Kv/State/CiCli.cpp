// CiCli: the cut-scene player's server messages (244-251), the start and
// the end of a cut-scene with their effects on the map, the avatars, the
// sound, the screen fade and the download service, and the calls other
// areas make (running state, stop, skip request).
#include "Products/Kv/State/CiCli.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapView.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Game/CiMsg.h"
#include "Products/Kv/State/CiCliInt.h"
#include "Products/Kv/State/StateMsg.h"

#include <string>

namespace {

// The player's sound callback: while the script has a current caption
// (command 41), the sound layer's call shows it again.
void CiCliSoundCallback(uint32_t)
{
    const CiCliContext* ctx = CiCliCtx();
    if (ctx == nullptr || ctx->player == nullptr || ctx->player->caption.empty())
        return;
    const CiCliCaptionMsg msg{ctx->player->caption.data(), 10000};
    StateMsgSend<CICLI_UI_CAPTION>(msg);
}

CiCliPlayer* CiCliPlayerCreate()
{
    auto* player = new CiCliPlayer();
    SndSetValue(CICLI_SOUND_VALUE, 1);
    SndRegisterCallback(CiCliSoundCallback, CICLI_SOUND_CALLBACK, 0);
    return player;
}

void CiCliPlayerDestroy(CiCliPlayer* player)
{
    for (uint32_t agent : player->voiceAgents)
        AvStopCharVoice(agent);
    for (HSound sound : player->sounds) {
        SndStop(sound, 500);
        HandleClose(sound);
    }
    SndSetValue(CICLI_SOUND_VALUE, 0);
    SndUnregisterCallback(CICLI_SOUND_CALLBACK);
    for (uint32_t token : player->bound) {
        const auto it = player->characters.find(token);
        if (it != player->characters.end())
            AvSetCharFade(it->second.agent, 0, 1.0f);
    }
    delete player;
    PostProcFadeOut(0);
    for (uint32_t channel = 0; channel < CICLI_LEVEL_CHANNELS; ++channel)
        SndFadeLevel(channel, 250, 1.0f);
}

// The timelines' stop: every pending item dropped, camera, field of view
// and look-at back to their start values.
void CiCliPlayerStop(CiCliPlayer* player)
{
    CiCliPlayerDropPending(player);
    player->camera = player->startCamera;
    player->fov = player->startFov;
    player->lookAt = player->startLookAt;
}

// A new cut-scene while one is loaded ends the old one first.
void CiCliEndRunning(CiCliContext* ctx)
{
    if (ctx->player == nullptr)
        return;
    LogMsg(LOG_LEVEL_INFO, "Cinematic already running (map #%d)", int(MapGetId()));
    CiCliPlayerStop(ctx->player);
    CiCliEnd(ctx, true);
}

// The context of a message that needs a loaded cut-scene; the server may
// send it out of order, which is logged and the message ignored.
CiCliContext* CiCliLoaded(const char* what)
{
    CiCliContext* ctx = CiCliCtx();
    if (ctx == nullptr || ctx->player == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "CiCli: %s without a loaded cut-scene; ignored", what);
        return nullptr;
    }
    return ctx;
}

} // namespace

void CiCliEnd(CiCliContext* ctx, bool uiMessage)
{
    CiCliPlayer* player = ctx->player;
    if (player == nullptr)
        return;
    CiCliCameraStop(player);
    MapThawViews();
    AvCinematicEnd();
    ctx->player = nullptr;
    CiCliPlayerDestroy(player);
    if (uiMessage)
        StateMsgSend<CICLI_UI_END>();
    DnSuspend(0);
}

void CiCliAbort()
{
    CiCliContext* ctx = CiCliCtx();
    if (ctx == nullptr || ctx->player == nullptr)
        return;
    ctx->player->flags |= CICLI_F_END_REQUESTED;
    CiCliPlayerStop(ctx->player);
}

void CiCliUiEvent(uint32_t a, uint32_t b)
{
    CiCliContext* ctx = CiCliCtx();
    if (ctx == nullptr || ctx->player == nullptr || (ctx->player->flags & CICLI_F_BEGUN) == 0)
        return;
    const CiCliUiEventMsg msg{a, b};
    StateMsgSend<CICLI_UI_EVENT>(msg);
}

void CiCliPlayScene(uint32_t scene)
{
    CiCliContext* ctx = CiCliLoaded("scene request (246)");
    if (ctx == nullptr || scene >= ctx->player->script.scenes.size())
        return;
    CiCliPlayerPlayScene(ctx->player, scene);
}

void CiCliStart(uint32_t flag)
{
    CiCliContext* ctx = CiCliCtx();
    if (ctx == nullptr)
        return;
    CiCliEndRunning(ctx);
    ctx->player = CiCliPlayerCreate();
    ctx->data.clear();
    ctx->dataDropped = false;
    CiCliBegin(0);
    if (flag != 0)
        StateMsgSend<CICLI_UI_START>();
}

void CiCliBindCharacter(uint32_t tokenId, uint32_t agentId, const char16_t* name)
{
    CiCliContext* ctx = CiCliLoaded("character binding (248)");
    if (ctx == nullptr)
        return;
    CiCliPlayer* player = ctx->player;
    const auto offset = uint32_t(player->script.pool.size());
    player->script.pool.append(name != nullptr ? name : u"");
    player->script.pool.push_back(u'\0');
    player->characters[tokenId] = CiCliCharacter{tokenId, agentId, offset};
    player->bound.push_back(tokenId);
}

void CiCliBegin(uint32_t flag)
{
    CiCliContext* ctx = CiCliLoaded("begin (249)");
    if (ctx == nullptr)
        return;
    CiCliCameraStart(ctx->player);
    MapFreezeViews();
    AvCinematicBegin();
    StateMsgSend<CICLI_UI_BEGIN>(flag);
    DnSuspend(1);
}

void CiCliReceiveData(uint32_t length, const uint8_t* bytes)
{
    CiCliContext* ctx = CiCliCtx();
    if (ctx == nullptr)
        return;
    CiCliEndRunning(ctx);
    if (length > 0) {
        if (ctx->dataDropped)
            return;
        if (ctx->data.size() + length > CICLI_DATA_MAX) {
            LogMsg(LOG_LEVEL_ERROR, "CiCli: cut-scene script larger than %u bytes; the script is dropped", unsigned(CICLI_DATA_MAX));
            ctx->data.clear();
            ctx->data.shrink_to_fit();
            ctx->dataDropped = true;
            return;
        }
        ctx->data.insert(ctx->data.end(), bytes, bytes + length);
        return;
    }
    if (ctx->dataDropped) {
        // The script was dropped: no cut-scene is loaded, and the messages
        // that follow for it are ignored with their log lines.
        ctx->dataDropped = false;
        return;
    }
    CiCliPlayer* player = CiCliPlayerCreate();
    CiCliParse(ctx->data.data(), ctx->data.size(), &player->script);
    ctx->player = player;
    ctx->data.clear();
    ctx->data.shrink_to_fit();
}

void CiCliRequestEnd()
{
    if (CiCliContext* ctx = CiCliLoaded("end request (251)"))
        ctx->player->flags |= CICLI_F_END_REQUESTED;
}

void CiCliStop()
{
    CiCliContext* ctx = CiCliCtx();
    if (ctx == nullptr)
        return;
    CiCliEnd(ctx, false);
    ctx->data.clear();
    ctx->data.shrink_to_fit();
    ctx->dataDropped = false;
    ctx->actor = 0;
}

void CiCliRequestSkip()
{
    CiCliContext* ctx = CiCliCtx();
    if (ctx != nullptr && ctx->player != nullptr)
        CiMsgSend92();
}
