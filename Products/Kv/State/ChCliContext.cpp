// The character client's context: built and destroyed with its property
// context (slot 11), and its two resets.
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgType.h"
#include "Engine/Sound/SndStop.h"

#include <utility>

namespace {

// The fade of the sounds stopped by the reset.
constexpr uint32_t kResetFadeMs = 500;

} // namespace

void* ChCliContextCreate()
{
    // The agent manager (slot 2) of the context being built is current.
    AgRegisterType(CHCLI_AGENT_TYPE, ChCliCharFactory);
    return new ChCliContext();
}

void ChCliContextDestroy(void* context)
{
    ChCliContext* const record = static_cast<ChCliContext*>(context);
    if (record == nullptr)
        return;
    // Character objects left by an agent layer that did not remove them.
    while (!record->chars.empty())
        ChCliCharDestroy(record, record->chars.back());
    // Sounds of message 156 a reset did not stop: their handles are the
    // context's.
    for (HHandle sound : record->sounds)
        HandleClose(sound);
    delete record;
}

ChCliContext* ChCliGetContext()
{
    return static_cast<ChCliContext*>(PropGetSlot(CLI_SLOT_CHARACTER));
}

ChCliContext* ChCliContextOf(uint32_t code)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        StateProtocolError("ChCli", code, "no character context");
    return context;
}

void ChCliContextReset()
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    for (HHandle sound : context->sounds) {
        SndStop(sound, kResetFadeMs);
        HandleClose(sound);
    }
    context->sounds.clear();

    // What survives a reset; everything else starts as the constructor left
    // it. The character objects belong to their agents, which remove them.
    ChCliContext fresh;
    fresh.chars = std::move(context->chars);
    fresh.completedQuests = std::move(context->completedQuests);
    fresh.mapMask = std::move(context->mapMask);
    fresh.mapMaskWidth = context->mapMaskWidth;
    fresh.mapMaskHeight = context->mapMaskHeight;
    for (int i = 0; i < 6; ++i)
        fresh.locationTags[i] = std::move(context->locationTags[i]);
    fresh.titleTracks = std::move(context->titleTracks);
    fresh.score = std::move(context->score);
    fresh.faction[3] = context->faction[3];
    fresh.observer = std::move(context->observer);
    *context = std::move(fresh);
    ChCliObserverReset();
}

void ChCliContextMapReset(ChCliContext* context)
{
    context->damageMonitor.clear();
    context->objectiveLog.clear();
    context->steering = ChCliPlace{};
    StateMsgSend<UI_MSG_AGENT_INIT_REPORTING>();
}

ChCliPlayer* ChCliPlayerGrow(ChCliContext* context, uint32_t n)
{
    if (n >= context->players.size())
        context->players.resize(static_cast<size_t>(n) + 1);
    return &context->players[n];
}

const ChCliPlayer* ChCliKnownPlayer(const ChCliContext* context, uint32_t n)
{
    // A player report always sets the display name, and the player's
    // removal (78) keeps it.
    if (n == 0 || n >= context->players.size() || context->players[n].displayName.empty())
        return nullptr;
    return &context->players[n];
}

ChCliAgentChar* ChCliAgentCharGrow(ChCliContext* context, uint32_t agent)
{
    if (agent >= context->agentChars.size())
        context->agentChars.resize(static_cast<size_t>(agent) + 1);
    return &context->agentChars[agent];
}
